/*
 * Supplies the month calendar with its rows and with the date arithmetic that places days in
 * weekday columns. LoadMonths refills the shared TKalenderDaten with bookings, holidays and the
 * check, and returns the month rows and the group choice. The rows carry only year and month;
 * ColumnDate and ColumnInMonth work out a cell's day from them and the column number.
 */
#include "monatskalender.h"

#include "dataaccess/tsstatement.h"
#include "foundation/formatsettings.h"

QString MonthCaption(int jahr, int monat)
{
    return QString::number(jahr) + u'.' + FormatSettings().ShortMonthNames.value(monat - 1);
}

QList<TMonatZeile> BuildMonthRows(const QList<int> &jahre)
{
    QList<TMonatZeile> rows;
    for (int jahr : jahre)
        for (int m = 1; m <= 12; ++m)
            rows.append({MonthCaption(jahr, m), m, jahr});
    return rows;
}

QString DayColumnCaption(int k)
{
    static const char *const names[] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
    // The second modulo keeps the index in range for k below 1 too: column 0 gives 6, "So", and
    // column 8 gives 0, "Mo".
    return QString::fromLatin1(names[((k - 1) % 7 + 7) % 7]);
}

namespace {
int mondayWeekday(TDateTime d) { return (DayOfWeek(d) + 5) % 7 + 1; }  // Monday = 1 ... Sunday = 7
}  // namespace

TDateTime ColumnDate(int jahr, int monat, int k)
{
    const TDateTime first = EncodeDate(jahr, monat, 1);
    // 1 January 2026 is a Thursday, weekday 4, so column 4 is the 1st and column 1 is 29 December
    // 2025.
    return double(first) + (k - mondayWeekday(first));
}

bool ColumnInMonth(int jahr, int monat, int k)
{
    const int w = mondayWeekday(EncodeDate(jahr, monat, 1));
    // A month that starts on a Sunday and has 31 days ends in column 7 + 31 - 1 = 37, the last one
    // shown.
    return k >= w && k < w + DaysInMonth(jahr, monat);
}

int CurrentMonthRow(const QList<TMonatZeile> &monate, TDateTime today)
{
    const QString caption = MonthCaption(YearOf(today), MonthOf(today));
    for (int i = 0; i < monate.size(); ++i)
        if (monate[i].JahrMonat == caption)
            return i;
    return -1;
}

QString YearSql()
{
    return QStringLiteral(
        "SELECT * FROM ZT_Jahr WHERE PersonalNr = :PersonalNr and Jahr >= :AbJahr AND Jahr <= :BisJahr ORDER BY Jahr");
}

TMonatsDaten LoadMonths(TsDatabase &db, TKalenderDaten &d, TDateTime today)
{
    TMonatsDaten r;
    const int Y = YearOf(today);
    const TKalenderAntrag &a = d.Antrag;

    d.TM_BU.Clear();
    d.TM_BU.Load(db, a.Personalnr, EncodeDate(Y - 1, 1, 1), EncodeDate(Y + 1, 12, 31));
    d.TM_BU.SetIndexName(QStringLiteral("Haupt"));
    r.Statements += d.TM_BU.Statements();

    // The holidays stay in d between loads, so a later load saves this statement.
    if (!d.Feiertage.Loaded) {
        d.Feiertage = LoadHolidays(db, today);
        ++r.Statements;
    }

    TsStatement q(&db, db.DefaultTransaction());
    q.SetStartTransaction(true);
    q.SetSQL(YearSql());
    q.SetParam(QStringLiteral("PersonalNr"), a.Personalnr);
    q.SetParam(QStringLiteral("AbJahr"), Y - 1);
    q.SetParam(QStringLiteral("BisJahr"), Y + 1);
    q.ExecQuery();
    ++r.Statements;
    // Only years with a record in ZT_Jahr get rows, so a missing current year makes
    // CurrentMonthRow return -1.
    QList<int> jahre;
    const int fJahr = q.FieldIndex(QStringLiteral("JAHR"));
    while (q.Next())
        jahre.append(q.FieldValue(fJahr).toInt());
    q.Close();
    r.TM_Monate = BuildMonthRows(jahre);

    r.Gruppen = LoadGroupChoices(db, a);
    ++r.Statements;

    d.Check = d.ReloadCheck(db, today);
    ++r.Statements;
    return r;
}
