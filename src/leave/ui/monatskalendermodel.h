#pragma once
#include <QAbstractTableModel>

#include "leave/monatskalender.h"

// TM_Monate for the grid: column 0 "Jahr.Monat", 1 to 37 the day columns, 38 and 39 the hidden
// "Jahr" and "Monat". A day column's index is its k of the column-to-date rule.
class TMonatskalenderModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum { SpalteJahrMonat = 0, SpalteJahr = kTagSpalten + 1, SpalteMonat = kTagSpalten + 2, Spalten };

    explicit TMonatskalenderModel(const TKalenderDaten &daten, QObject *parent = nullptr);
    void SetMonths(const QList<TMonatZeile> &monate);
    const QList<TMonatZeile> &Months() const { return m_monate; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    const TKalenderDaten &m_daten;
    QList<TMonatZeile> m_monate;
};
