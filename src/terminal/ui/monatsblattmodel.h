#pragma once
#include <QAbstractTableModel>

#include "timedata/monatsblatt.h"

// The days of a month sheet as a read-only table: a finding's day carries "!" in the last column
// and its reasons as the row's tooltip; absences are coloured as in the chart.
class TMonatsblattModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TMonatsblattModel(QObject *parent = nullptr) : QAbstractTableModel(parent) {}

    void SetBlatt(const TMonatsblatt &blatt);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    TMonatsblatt m_blatt;
};
