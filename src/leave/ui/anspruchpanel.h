#pragma once
#include <QTableWidget>

#include "leave/anspruch.h"

// The entitlement overview GV_Info (category "Anspruch"): one column per year of TM_Info, the
// rows "Vorjahr" and "Ansp. Akt." sharing a line, as do "Verfallen" and "Genommen". Read-only.
class TAnspruchPanel : public QTableWidget
{
    Q_OBJECT
public:
    explicit TAnspruchPanel(QWidget *parent = nullptr);
    void SetRecords(const QList<TInfoSatz> &records);
    const QList<TInfoSatz> &Records() const { return m_records; }
    // The text shown for a field of a year ("Rest" of 2026 ...); empty when not shown.
    QString ValueText(int jahr, const QString &caption) const;

    static QString FormatDays(const std::optional<double> &value);  // "3,5"; empty stays empty

private:
    QList<TInfoSatz> m_records;
};
