/*
 * Builds the data of the group overview: a column per day, month bands above the columns, and one
 * row per colleague whose cells hold the days of membership. LoadGroupView drives the work: it
 * takes the range from the request, has SetupDayColumns lay out the columns, reads the memberships
 * into rows and loads the colleagues' bookings into the shared d.TM_BU. The columns must exist
 * before the first row, because a row's Tage is sized by them and indexed by day minus S. The GUID
 * of an entry from LoadGroupChoices decides whether one group or all of the requester's groups are
 * read.
 */
#include "gruppenansicht.h"

#include <QHash>
#include <QSet>
#include <QVariant>
#include <algorithm>
#include <cmath>

#include "dataaccess/tsstatement.h"
#include "foundation/formatsettings.h"

namespace {

struct ReadStatement : TsStatement {
    ReadStatement(TsDatabase &db, const QString &sql) : TsStatement(&db, db.DefaultTransaction())
    {
        SetStartTransaction(true);
        SetSQL(sql);
    }
};

// Floor drops the time of day in the same direction on both sides of zero: 46000.75 gives 46000
// and -0.25 gives -1, where a plain cast would give 0.
int floorDay(TDateTime d) { return int(std::floor(double(d))); }

}  // namespace

// In ZT_MG the "A" rows are groups and the "B" rows memberships that point to their group through
// PARENT. A membership overlaps the request when it starts no later than the request ends and ends
// no earlier than it starts; a NULL date is an open end. DISTINCT leaves one entry for a person
// with two memberships in the same group.
QString GroupChoiceSql()
{
    return QStringLiteral(
        "SELECT DISTINCT A.GUID, A.Gruppe, A.Bezeichnung FROM ZT_MG A    JOIN ZT_MG B ON B.Satzart = \"B\" AND "
        "B.PARENT = A.GUID AND B.PersonalNr = :PersonalNr AND (B.AbDatum <= :BisDatum OR B.AbDatum IS NULL) AND "
        "(B.BisDatum >= :AbDatum OR B.BisDatum IS NULL) WHERE A.SATZART = \"A\"");
}

QList<TGruppenWahl> LoadGroupChoices(TsDatabase &db, const TKalenderAntrag &antrag)
{
    // The first entry carries an empty GUID, which LoadGroupView takes as the sign to read all
    // groups.
    QList<TGruppenWahl> list{{QStringLiteral("-Alle-"), QString()}};
    ReadStatement q(db, GroupChoiceSql());
    q.SetParam(QStringLiteral("PersonalNr"), antrag.Personalnr);
    q.SetParam(QStringLiteral("AbDatum"), QVariant::fromValue(antrag.Von));
    q.SetParam(QStringLiteral("BisDatum"), QVariant::fromValue(antrag.Bis));
    q.ExecQuery();
    while (q.Next())
        list.append({q.FieldText(1) + QStringLiteral(" <") + q.FieldText(2) + u'>', q.FieldText(0)});
    return list;
}

QString DayFieldName(int day)
{
    return u'T' + ToQDate(TDateTime(day)).toString(QStringLiteral("yyyyMMdd"));
}

int DayFromFieldName(const QString &field)
{
    // Year from characters 2 to 5, month from 6 and 7, day from 8 and 9.
    if (field.size() != 9 || !field.startsWith(u'T'))
        return 0;
    // toInt gives 0 for text that is no number, so the flags are tested besides the date itself.
    // They are read after the call that fills them, as || evaluates from left to right.
    // "T20261301" fails on month 13 and gives 0.
    bool y = false, m = false, d = false;
    TDateTime r;
    if (!TryEncodeDate(field.mid(1, 4).toInt(&y), field.mid(5, 2).toInt(&m), field.mid(7, 2).toInt(&d), r) ||
        !(y && m && d))
        return 0;
    return int(double(r));
}

QString BandCaption(int day)
{
    return QString::number(YearOf(TDateTime(day))) + u'.' + FormatSettings().LongMonthNames.value(MonthOf(TDateTime(day)) - 1);
}

void SetupDayColumns(TGruppenansicht &g, int s, int e)
{
    g.S = s;
    g.E = e;
    g.Spalten.clear();
    g.Baender.clear();
    for (int day = s; day <= e; ++day) {
        TTagSpalte c;
        c.Datum = day;
        // DayOfWeek counts from Sunday = 1. Sunday becomes (1 + 5) % 7 + 1 = 7 and Monday (2 + 5)
        // % 7 + 1 = 1.
        c.Wochentag = (DayOfWeek(TDateTime(day)) + 5) % 7 + 1;
        c.Feld = DayFieldName(day);
        c.Caption = QStringLiteral("%1").arg(DayOf(TDateTime(day)), 2, 10, QLatin1Char('0'));
        const QString band = BandCaption(day);
        // The caption holds year and month, so it identifies the band. A new band takes the
        // current column count as its first column, which is why it is made before the day's
        // column is appended. 30 December to 2 January gives two bands of two columns, starting at
        // 0 and 2.
        auto it = std::find_if(g.Baender.begin(), g.Baender.end(), [&](const TMonatsBand &b) { return b.Caption == band; });
        if (it == g.Baender.end()) {
            g.Baender.append({band, int(double(EncodeDate(YearOf(TDateTime(day)), MonthOf(TDateTime(day)), 1))),
                              int(g.Spalten.size()), 0});
            it = g.Baender.end() - 1;
        }
        ++it->Spalten;
        g.Spalten.append(c);
    }
}

QString MinimumStaffingSql()
{
    return QStringLiteral("SELECT Minimalbesetzung FROM ZT_MG WHERE Satzart = \"A\" AND GUID = :GUID");
}

QString GroupMembersSql()
{
    return QStringLiteral(
        "SELECT DISTINCT B.PersonalNr, B.AbDatum, B.BisDatum, B.Parent FROM ZT_MG B WHERE B.Parent = :GUID AND "
        "B.SATZART = \"B\" ");
}

// B finds the groups the requester belongs to during the request, and A then yields the
// memberships in those groups, the requester's own included. Both sides must overlap the request,
// whereas GroupMembersSql sets no date condition, so there a colleague can get a row with no
// filled cell.
QString AllMembersSql()
{
    return QStringLiteral(
        "SELECT DISTINCT A.PersonalNr, A.AbDatum, A.BisDatum, A.Parent FROM ZT_MG A    JOIN ZT_MG B ON B.Satzart = "
        "\"B\" AND B.PARENT = A.PARENT AND B.PersonalNr = :PersonalNr AND (B.AbDatum <= :BisDatum OR B.AbDatum IS "
        "NULL) AND (B.BisDatum >= :AbDatum OR B.BisDatum IS NULL) WHERE A.SATZART = \"B\" AND (A.AbDatum <= "
        ":BisDatum OR A.AbDatum IS NULL) AND (A.BisDatum >= :AbDatum OR A.BisDatum IS NULL)");
}

QString NameSql(qint32 personalNr)
{
    return QStringLiteral("SELECT Name1 FROM CM_Personal WHERE PersonalNr = ") + QString::number(personalNr);
}

TGruppenansicht LoadGroupView(TsDatabase &db, TKalenderDaten &d, const QString &groupGuid, int vorlauf,
                              int nachlauf, TDateTime today)
{
    TGruppenansicht g;
    const TKalenderAntrag &a = d.Antrag;
    // With Von 46010, Bis 46012, a lead of 7 and a trail of 3, the range is 46003 to 46015, which
    // makes 13 columns.
    const int s = int(std::lround(double(a.Von) - vorlauf));
    const int e = int(std::lround(double(a.Bis) + nachlauf));
    SetupDayColumns(g, s, e);
    // Clear also resets the cache's statement count, so the sum added further down covers this
    // load alone.
    d.TM_BU.Clear();

    ReadStatement members(db, groupGuid.isEmpty() ? AllMembersSql() : GroupMembersSql());
    if (!groupGuid.isEmpty()) {
        ReadStatement m(db, MinimumStaffingSql());
        m.SetParam(QStringLiteral("GUID"), groupGuid);
        m.ExecQuery();
        ++g.Statements;
        if (m.Next())
            g.Minimalbesetzung = m.FieldText(0);
        members.SetParam(QStringLiteral("GUID"), groupGuid);
    } else {
        members.SetParam(QStringLiteral("PersonalNr"), a.Personalnr);
        members.SetParam(QStringLiteral("AbDatum"), QVariant::fromValue(a.Von));
        members.SetParam(QStringLiteral("BisDatum"), QVariant::fromValue(a.Bis));
    }
    members.ExecQuery();
    ++g.Statements;

    ReadStatement bookings(db, TBuchungsCache::BookingSql());
    QHash<qint32, int> rowOf;
    QSet<qint32> booked;  // a colleague's bookings are read once, whatever his memberships
    // A colleague can come up several times, once per membership. The first record creates the row
    // and sets its GR_GUID; later ones only fill further cells of the same row.
    while (members.Next()) {
        const qint32 pnr = members.FieldValue(0).toInt();
        if (!booked.contains(pnr)) {
            booked.insert(pnr);
            d.TM_BU.Load(bookings, pnr, TDateTime(s), TDateTime(e));
        }
        // Clip the membership to the range; an open end runs to its edge.
        const QVariant ab = members.FieldValue(1), bis = members.FieldValue(2);
        const int from = ab.isNull() ? s : std::max(floorDay(ab.value<TDateTime>()), s);
        // In a range from 46003 to 46015, a membership from 46000 to 46010 fills cells 0 to 7. One
        // that lies wholly outside the range leaves from greater than to, so the loop below writes
        // nothing.
        const int to = bis.isNull() || double(bis.value<TDateTime>()) >= e ? e : floorDay(bis.value<TDateTime>());

        auto it = rowOf.constFind(pnr);
        int row;
        if (it == rowOf.cend()) {
            TMitgliedZeile z;
            z.PersonalNr = pnr;
            z.GR_GUID = members.FieldText(3);
            z.Tage.assign(size_t(g.Spalten.size()), 0);
            ReadStatement n(db, NameSql(pnr));
            n.ExecQuery();
            ++g.Statements;
            if (n.Next())
                z.Name1 = n.FieldText(0);
            row = int(g.TM_M.size());
            rowOf.insert(pnr, row);
            g.TM_M.append(z);
        } else {
            row = *it;
        }
        for (int day = from; day <= to; ++day)
            g.TM_M[row].Tage[size_t(day - s)] = day;
    }
    g.Statements += d.TM_BU.Statements();
    // Sorting has to wait until all memberships are read, because rowOf holds positions in TM_M
    // that the sort makes stale. Rows with equal names keep the order in which they were read.
    std::stable_sort(g.TM_M.begin(), g.TM_M.end(), [](const TMitgliedZeile &x, const TMitgliedZeile &y) {
        return QString::localeAwareCompare(x.Name1, y.Name1) < 0;
    });

    d.Check = d.ReloadCheck(db, today);
    ++g.Statements;
    return g;
}

// The absolute difference makes the order of the two dates irrelevant, and a request with equal
// dates counts 0 days. For a span of 10 days, changed 200 and other 60, the sum 270 exceeds the
// limit and the result is 250 - 10 - 60 = 180.
int CorrectedLeadValue(TDateTime von, TDateTime bis, int changed, int other)
{
    const int days = int(std::trunc(std::abs(double(bis) - double(von))));
    if (days + changed + other < 251)
        return -1;
    return 250 - days - other;
}
