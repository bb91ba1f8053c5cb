#pragma once
#include <QObject>
#include <QStringList>
#include <optional>

#include "timedata/monatsblatt.h"
#include "timedata/ztcontext.h"

class QPagedPaintDevice;
class TsDatabase;

// The month page without widgets: the signed-on person's time sheet of a month, paged by month,
// with the rest of the leave entitlement; printing, the PDF and, for leaders, the payroll export
// of their groups. Refusals and failures go through ShowMsg.
class TMonatsseite : public QObject
{
    Q_OBJECT
public:
    TMonatsseite(const TZTContext &context, TsDatabase *database, QObject *parent = nullptr);

    // Shows a month of the person; reports Loaded.
    void Show(qint32 personalNr, int jahr, int monat);
    void Page(int months);  // -1: the month before, 1: the next
    void Clear();           // nobody signed on

    qint32 PersonalNr() const { return m_personalNr; }
    int Jahr() const { return m_blatt.Jahr; }
    int Monat() const { return m_blatt.Monat; }
    const TMonatsblatt &Blatt() const { return m_blatt; }
    // The leave left in the month's year, by the rule of the entitlement overview; empty without
    // an account.
    std::optional<double> Urlaubsrest() const { return m_urlaubsrest; }
    // The groups the person leads or deputises: the only ones the payroll export takes.
    const QStringList &Gruppen() const { return m_gruppen; }

    bool ExportPayroll(const QString &gruppe, const QString &datei);
    bool SavePdf(const QString &datei);
    void Print(QPagedPaintDevice &device) const;

signals:
    void Loaded();

private:
    std::optional<double> LoadUrlaubsrest(const TMonatsDaten &daten) const;

    TZTContext m_context;
    TsDatabase *m_database;
    qint32 m_personalNr = 0;
    TMonatsblatt m_blatt;
    std::optional<double> m_urlaubsrest;
    QStringList m_gruppen;
};
