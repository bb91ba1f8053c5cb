#pragma once
#include <QAbstractTableModel>

#include "leave/gruppenansicht.h"

// TM_M for the grid: column 0 "Pnr.", 1 "Mitarbeiter", then one column per day.
class TGruppenModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum { SpaltePnr = 0, SpalteName = 1, ErsteTagSpalte = 2 };

    explicit TGruppenModel(QObject *parent = nullptr);
    void SetView(const TGruppenansicht &g);
    const TGruppenansicht &View() const { return m_g; }
    QString FieldName(int column) const;  // "PersonalNr", "Name1", "T" + yyyymmdd

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    TGruppenansicht m_g;
    QList<int> m_band;  // band of each day column
};
