/*
 * Presents the loaded months as a table with one row per month. The column index is passed
 * unchanged to ColumnDate and ColumnInMonth, which work out the date from year, month and
 * position, so no dates are stored here. The TagZelleRolle roles carry these results to whoever
 * draws the cells.
 */
#include "monatskalendermodel.h"

#include "leave/ui/tagzelledelegate.h"

TMonatskalenderModel::TMonatskalenderModel(const TKalenderDaten &daten, QObject *parent)
    : QAbstractTableModel(parent), m_daten(daten)
{
}

void TMonatskalenderModel::SetMonths(const QList<TMonatZeile> &monate)
{
    beginResetModel();
    m_monate = monate;
    endResetModel();
}

int TMonatskalenderModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_monate.size()); }
int TMonatskalenderModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : Spalten; }

QVariant TMonatskalenderModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_monate.size())
        return {};
    const TMonatZeile &m = m_monate[index.row()];
    const int k = index.column();
    // Column 0 and the two columns after the days are not days, which also keeps them from being
    // reported as outside the month.
    const bool tag = k >= 1 && k <= kTagSpalten;
    switch (role) {
    case Qt::DisplayRole:
        if (k == SpalteJahrMonat)
            return m.JahrMonat;
        if (k == SpalteJahr)
            return m.Jahr;
        if (k == SpalteMonat)
            return m.Monat;
        return {};  // the day positions' content is never shown
    case TagZelleRolle::IstTag:
        return tag;
    case TagZelleRolle::Datum:
        return int(double(ColumnDate(m.Jahr, m.Monat, k)));
    case TagZelleRolle::Person:
        // Read from the shared request at each call and the same for all rows, so a new requester
        // needs no SetMonths to show up here.
        return m_daten.Antrag.Personalnr;
    case TagZelleRolle::Ausserhalb:
        return tag && !ColumnInMonth(m.Jahr, m.Monat, k);
    default:
        return {};
    }
}

QVariant TMonatskalenderModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical || role != Qt::DisplayRole)
        return {};
    if (section == SpalteJahrMonat)
        return QStringLiteral("Jahr.Monat");
    if (section == SpalteJahr)
        return QStringLiteral("Jahr");
    if (section == SpalteMonat)
        return QStringLiteral("Monat");
    // The three named columns are dealt with above, so the section is a day position here.
    return DayColumnCaption(section);
}

Qt::ItemFlags TMonatskalenderModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
