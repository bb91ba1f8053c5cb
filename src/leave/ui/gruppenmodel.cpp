/*
 * Presents one loaded group view as a table: a row per member, two person columns and then the
 * days. SetView replaces the whole content and spreads the month bands over the day columns, so
 * that headerData can look up the band of a section directly. Cells hand out the day number and
 * the person through the TagZelleRolle roles, next to the usual display text.
 */
#include "gruppenmodel.h"

#include <QGuiApplication>

#include "leave/ui/tagzelledelegate.h"

TGruppenModel::TGruppenModel(QObject *parent) : QAbstractTableModel(parent) {}

void TGruppenModel::SetView(const TGruppenansicht &g)
{
    beginResetModel();
    m_g = g;
    m_band.clear();
    // Bands of 3 and 2 columns give 0, 0, 0, 1, 1, one entry per day column. This stays inside the
    // reset so that views never see new columns with old bands.
    for (int b = 0; b < m_g.Baender.size(); ++b)
        for (int i = 0; i < m_g.Baender[b].Spalten; ++i)
            m_band.append(b);
    endResetModel();
}

QString TGruppenModel::FieldName(int column) const
{
    if (column == SpaltePnr)
        return QStringLiteral("PersonalNr");
    if (column == SpalteName)
        return QStringLiteral("Name1");
    // value() yields a default entry for a column outside the list, so the name is empty there.
    return m_g.Spalten.value(column - ErsteTagSpalte).Feld;
}

int TGruppenModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_g.TM_M.size()); }
int TGruppenModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ErsteTagSpalte + int(m_g.Spalten.size());
}

QVariant TGruppenModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_g.TM_M.size())
        return {};
    const TMitgliedZeile &z = m_g.TM_M[index.row()];
    const int c = index.column();
    const bool tag = c >= ErsteTagSpalte;
    const int day = tag ? z.Tage[size_t(c - ErsteTagSpalte)] : 0;
    switch (role) {
    case Qt::DisplayRole:
        if (c == SpaltePnr)
            return z.PersonalNr;
        if (c == SpalteName)
            return z.Name1;
        // Day 0 marks an empty cell and shows as no text instead of a date.
        return day ? DateToStr(TDateTime(day)) : QString();
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ToolTipRole:
        // The grid elides long text, so the tooltip carries the full name.
        return c == SpalteName ? z.Name1 : QVariant();
    case TagZelleRolle::IstTag:
        return tag;
    case TagZelleRolle::Datum:
        return day;  // an empty cell reads as day 0
    case TagZelleRolle::Person:
        return z.PersonalNr;
    default:
        return {};
    }
}

QVariant TGruppenModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical)
        return {};
    if (role == TagZelleRolle::Band || role == TagZelleRolle::BandErste || role == TagZelleRolle::BandLetzte) {
        if (section < ErsteTagSpalte)
            return role == TagZelleRolle::Band ? QVariant(QStringLiteral("Personaldaten"))
                                               : QVariant(role == TagZelleRolle::BandErste ? 0 : ErsteTagSpalte - 1);
        // A day column beyond the bands gets -1 and then reports no band at all.
        const int b = m_band.value(section - ErsteTagSpalte, -1);
        if (b < 0)
            return {};
        const TMonatsBand &band = m_g.Baender[b];
        if (role == TagZelleRolle::Band)
            return band.Caption;
        // Band columns count from the first day, sections from the first person column. A band
        // with ErsteSpalte 3 and Spalten 2 reaches from section 5 to section 6.
        return ErsteTagSpalte + (role == TagZelleRolle::BandErste ? band.ErsteSpalte : band.ErsteSpalte + band.Spalten - 1);
    }
    if (role != Qt::DisplayRole)
        return {};
    if (section == SpaltePnr)
        return QStringLiteral("Pnr.");
    if (section == SpalteName)
        return QStringLiteral("Mitarbeiter");
    return m_g.Spalten.value(section - ErsteTagSpalte).Caption;
}

Qt::ItemFlags TGruppenModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
