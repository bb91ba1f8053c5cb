/*
 * Turns entitlement records into a read-only table: two caption columns, then two value columns
 * for each record. One static table of captions and member pointers drives both directions.
 * SetRecords walks it to build the rows, and ValueText walks it again in the same order to read a
 * shown text back, so both must count rows and columns alike. The copy of the records serves that
 * lookup as the index from year to column.
 */
#include "anspruchpanel.h"

#include <QFontMetrics>
#include <QHeaderView>

#include "foundation/formatsettings.h"

namespace {

// One line of the overview: one or two fields.
struct Line {
    const char *caption1;
    std::optional<double> TInfoSatz::*field1;
    const char *caption2;
    std::optional<double> TInfoSatz::*field2;
};
// The order here is the row order on screen. Where the second caption is null the second field is
// null too: SetRecords tests the caption to widen the caption cell and the field to widen the
// value cells.
const Line kLines[] = {
    {"Vorjahr", &TInfoSatz::Vorjahr, "Ansp. Akt.", &TInfoSatz::Anspruch},
    {"Verfallen", &TInfoSatz::Verfallen, "Genommen", &TInfoSatz::Genommen},
    {"Geplant", &TInfoSatz::Geplant, nullptr, nullptr},
    {"Beantragt", &TInfoSatz::Beantragt, nullptr, nullptr},
    {"Rest", &TInfoSatz::Rest, nullptr, nullptr},
};
constexpr int kHeaderRows = 2;  // category, "Jahr"

QTableWidgetItem *makeItem(const QString &text, bool caption)
{
    auto *i = new QTableWidgetItem(text);
    i->setFlags(Qt::ItemIsEnabled);
    i->setTextAlignment(caption ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
    if (caption)
        i->setBackground(QColor(236, 236, 236));
    return i;
}

}  // namespace

TAnspruchPanel::TAnspruchPanel(QWidget *parent) : QTableWidget(parent)
{
    setObjectName(QStringLiteral("GV_Info"));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(20);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    SetRecords({});
}

// Writes two decimals, then trims. 3.5 gives "3.50" and then "3.5"; 10 gives "10.00", "10." and
// then "10", because the loop stops at the point and so spares the zero of the ten. A tiny
// negative such as -0.001 ends as "-0" and is turned into "0".
QString TAnspruchPanel::FormatDays(const std::optional<double> &value)
{
    if (!value)
        return {};
    QString t = QString::number(*value, 'f', 2);
    while (t.endsWith(u'0'))
        t.chop(1);
    if (t.endsWith(u'.'))
        t.chop(1);
    if (t == QLatin1String("-0"))
        t = QStringLiteral("0");
    return t.replace(u'.', FormatSettings().DecimalSeparator);
}

void TAnspruchPanel::SetRecords(const QList<TInfoSatz> &records)
{
    m_records = records;
    clear();
    // clear() drops the items but leaves the spans, which would otherwise carry over into the new
    // layout.
    clearSpans();
    // An empty list still builds one blank year, so there are four columns for none or one record
    // and six for two.
    const int years = std::max<int>(1, int(records.size()));
    setRowCount(kHeaderRows + int(std::size(kLines)));
    setColumnCount(2 + 2 * years);
    auto *category = makeItem(QStringLiteral("Anspruch"), true);
    QFont bold = font();
    bold.setBold(true);
    category->setFont(bold);
    setItem(0, 0, category);
    setSpan(0, 0, 1, columnCount());
    setItem(1, 0, makeItem(QStringLiteral("Jahr"), true));
    setSpan(1, 0, 1, 2);
    for (int y = 0; y < years; ++y) {
        const int c = 2 + 2 * y;
        setItem(1, c, makeItem(y < records.size() ? QString::number(records[y].Jahr) : QString(), false));
        setSpan(1, c, 1, 2);
    }
    int row = kHeaderRows;
    for (const Line &l : kLines) {
        setItem(row, 0, makeItem(QString::fromUtf8(l.caption1), true));
        if (l.caption2)
            setItem(row, 1, makeItem(QString::fromUtf8(l.caption2), true));
        else
            setSpan(row, 0, 1, 2);
        for (int y = 0; y < years; ++y) {
            const int c = 2 + 2 * y;
            const TInfoSatz *s = y < records.size() ? &records[y] : nullptr;
            setItem(row, c, makeItem(s ? FormatDays(s->*l.field1) : QString(), false));
            if (l.field2)
                setItem(row, c + 1, makeItem(s ? FormatDays(s->*l.field2) : QString(), false));
            else
                setSpan(row, c, 1, 2);
        }
        ++row;
    }
    const QFontMetrics fm(font());
    setColumnWidth(0, fm.horizontalAdvance(QStringLiteral("Verfallen")) + 12);
    setColumnWidth(1, std::max(fm.horizontalAdvance(QStringLiteral("Ansp. Akt.")), fm.horizontalAdvance(QStringLiteral("Genommen"))) + 12);
    const int value = fm.horizontalAdvance(QStringLiteral("-00,5")) + 10;
    for (int y = 0; y < years; ++y) {
        setColumnWidth(2 + 2 * y, value);
        setColumnWidth(3 + 2 * y, value);
    }
}

// Reads the table items, not the records. "Genommen" of the second record is at row 3, column 5:
// two header rows plus one line, and 2 + 2 * 1 plus one for the right half. An unknown year or
// caption gives an empty string.
QString TAnspruchPanel::ValueText(int jahr, const QString &caption) const
{
    for (int y = 0; y < m_records.size(); ++y) {
        if (m_records[y].Jahr != jahr)
            continue;
        const int c = 2 + 2 * y;
        if (caption == QLatin1String("Jahr"))
            return item(1, c) ? item(1, c)->text() : QString();
        int row = kHeaderRows;
        for (const Line &l : kLines) {
            if (caption == QString::fromUtf8(l.caption1))
                return item(row, c) ? item(row, c)->text() : QString();
            if (l.caption2 && caption == QString::fromUtf8(l.caption2))
                return item(row, c + 1) ? item(row, c + 1)->text() : QString();
            ++row;
        }
    }
    return {};
}
