/*
 * Turns a month sheet into table cells, one row per day and one column per entry of Spalte.
 * SetBlatt replaces the model's copy of the sheet, and data works out text, colours, font and
 * alignment from that copy each time a view asks. Nothing is cached between calls, so a new sheet
 * needs no more than the model reset.
 */
#include "terminal/ui/monatsblattmodel.h"

#include <QBrush>
#include <QFont>

#include "terminal/monatschart.h"
#include "timedata/zeitformat.h"

namespace {
// The values are column numbers and also index kTitel, so both lists must keep the same order;
// Anzahl stays last because it serves as the column count, 8.
enum Spalte { Tag, Buchungen, Soll, Ist, Differenz, Abwesenheit, Saldo, Befund, Anzahl };
const char *const kTitel[] = {"Tag", "Buchungen", "Soll", "Ist", "Differenz", "Abwesenheit", "Saldo", "AZG"};
}  // namespace

void TMonatsblattModel::SetBlatt(const TMonatsblatt &blatt)
{
    // The sheet is swapped between the two reset calls, so that views drop their old indexes
    // before the number of days changes.
    beginResetModel();
    m_blatt = blatt;
    endResetModel();
}

int TMonatsblattModel::rowCount(const QModelIndex &parent) const
{
    // A cell has no children in a flat table, hence 0 rows below any valid parent.
    return parent.isValid() ? 0 : int(m_blatt.Tage.size());
}

int TMonatsblattModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : Anzahl; }

QVariant TMonatsblattModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_blatt.Tage.size())
        return {};
    const TMonatsTag &t = m_blatt.Tage[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Tag:
            return t.Wochentag + QLatin1Char(' ') + ToQDate(t.Datum).toString(QStringLiteral("dd.MM."));
        case Buchungen:
            return t.Buchungen;
        case Soll:
            return FormatSeconds(t.Soll);
        case Ist:
            // A day that does not count shows its Soll but leaves Ist and Saldo blank, so that no
            // 0 is taken for a result.
            return t.Gezaehlt ? FormatSeconds(t.Ist) : QString();
        case Differenz:
            return DifferenzText(t);
        case Abwesenheit:
            return t.Abwesenheit;
        case Saldo:
            return t.Gezaehlt ? FormatSeconds(t.Saldo) : QString();
        case Befund:
            return t.Befunde.isEmpty() ? QString() : QStringLiteral("!");
        }
        return {};
    // The column is not looked at, so every cell of the row gives the same tip, one finding per
    // line.
    case Qt::ToolTipRole: {
        QStringList gruende;
        for (const TZeitBefund &b : t.Befunde)
            gruende.append(b.Text);
        return gruende.isEmpty() ? QVariant() : QVariant(gruende.join(u'\n'));
    }
    case Qt::BackgroundRole: {
        // The absence colour comes first: an absence on a Saturday shows its own colour, and the
        // weekend grey is left for days without one.
        const QColor farbe = AbwesenheitsFarbe(t);
        if (farbe.isValid())
            return QBrush(farbe);
        if (t.Wochentag == u"Sa" || t.Wochentag == u"So")
            return QBrush(QColor(240, 240, 240));
        return {};
    }
    case Qt::ForegroundRole:
        if (index.column() == Befund)
            return QBrush(QColor(200, 0, 0));
        return t.Gezaehlt ? QVariant() : QVariant(QBrush(Qt::gray));
    case Qt::FontRole:
        if (index.column() == Befund) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    case Qt::TextAlignmentRole:
        // Covers columns 2 to 4 as a range and relies on their order; Saldo is asked for
        // separately because Abwesenheit lies between.
        if (index.column() >= Soll && index.column() <= Differenz)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        if (index.column() == Saldo)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        if (index.column() == Befund)
            return int(Qt::AlignCenter);
        return {};
    }
    return {};
}

QVariant TMonatsblattModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= Anzahl)
        return {};
    return QString::fromLatin1(kTitel[section]);
}
