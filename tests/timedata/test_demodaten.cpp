// The demo installation looks like one in use: every working day booked, plausible balances from
// the calculation library, leave requests in every state with matching decisions, bookings,
// messages and accounts, and a group at its minimum staffing next month.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#include <QDate>
#include <QSet>

#include "dataaccess/tsstatement.h"
#include "foundation/clock.h"
#include "foundation/converters.h"
#include "support/msgresponder.h"
#include "support/testdatabase.h"
#include "timedata/monatsblatt.h"
#include "timedata/ztberechnung.h"

namespace {

using Rows = QList<QStringList>;

// "-12:34" -> seconds
qint64 DurationSeconds(const QString &text)
{
    // The sign is taken off before the split and put back at the end, because the hours alone
    // would lose it: in "-0:30" they parse as 0. "-12:34" becomes 12 * 3600 + 34 * 60 = 45240,
    // returned as -45240.
    const bool negative = text.startsWith(u'-');
    const QStringList parts = text.mid(negative ? 1 : 0).split(u':');
    if (parts.size() != 2)
        return std::numeric_limits<qint64>::min();
    const qint64 s = parts[0].toLongLong() * 3600 + parts[1].toLongLong() * 60;
    return negative ? -s : s;
}

// Text for failure messages, one line a row. The cut keeps a rule broken on thousands of days
// readable.
QString Joined(const Rows &rows, int max = 10)
{
    QStringList lines;
    for (const QStringList &r : rows.mid(0, max))
        lines << r.join(u' ');
    // With 25 rows and the default limit, ten are shown, followed by "... 15 more".
    if (rows.size() > max)
        lines << QStringLiteral("... %1 more").arg(rows.size() - max);
    return lines.join(u'\n');
}

// Shares one demo database between the tests of the suite. They are written as readers of it: a
// test that changed data would alter what the later ones find, and the result would then depend on
// their order.
class DemoData : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite, so s_db is set whenever a test body or Select
    // uses it.
    static void SetUpTestSuite()
    {
        TestDatabase::Options options;
        options.demo = true;
        s_db = std::make_unique<TestDatabase>(options);
    }
    // Drops the database after the last test of the suite rather than leaving it to the
    // destruction of static objects at program exit.
    static void TearDownTestSuite() { s_db.reset(); }

    // Every row of a select, each value as text.
    static Rows Select(const QString &sql)
    {
        // The statement works in the database's default transaction, which is shared, so each call
        // has to finish it before returning.
        TsDatabase &db = s_db->Db();
        TsStatement q(&db, db.DefaultTransaction());
        q.SetStartTransaction(true);
        q.SetTrimCharFields(true);
        q.SetSQL(sql);
        q.ExecQuery();
        Rows rows;
        while (q.Next()) {
            QStringList row;
            for (int i = 0; i < q.FieldCount(); ++i)
                row << q.FieldText(i);
            // Values stand in the order of the select list, and callers pick them by index.
            // Changing the columns of a select therefore means changing the r[0] or a[3] that
            // reads them.
            rows << row;
        }
        // The cursor is closed before the commit ends its transaction. The rows are already copied
        // into the list, so they outlive both.
        q.Close();
        db.DefaultTransaction()->Commit();
        return rows;
    }

    static std::unique_ptr<TestDatabase> s_db;
    // Made anew for each test, unlike the database, so messages collected in one test do not carry
    // over to the next.
    TMsgResponder m_msgs;
};
std::unique_ptr<TestDatabase> DemoData::s_db;

// A working day: a day model with target time that is no counting holiday.
const QString kArbeitstag = QStringLiteral(
    "T.SOLLZEIT > 0 AND NOT EXISTS (SELECT 1 FROM CM_FEIERTAG F WHERE F.DATUM = K.DATUM AND F.FILIALE = 0 "
    "AND F.OK = '1')");

// A rule holds when its select returns nothing, so a new rule has to be written as a search for
// its breaches. Rules about totals use HAVING without GROUP BY: such a select gives a single row,
// and HAVING lets it through only on a breach. For the request statuses, a count of 5 returns
// nothing and a count of 4 returns one row.
TEST_F(DemoData, RulesHold)
{
    // Each select lists the rows that break its rule.
    const struct {
        // Shown with a failure through SCOPED_TRACE; it states what must hold, while the select
        // looks for the opposite.
        const char *rule;
        // Selects that insert kArbeitstag must name the calendar K and the day model T, since the
        // fragment refers to both. A VON of 1899-12-30, the zero of TDateTime, marks a whole-day
        // booking; VON > '2000-01-01' picks the timed ones. 'TODAY' is the server's date, so the
        // same rules hold on whatever day the tests run. In LIKE 'Sp_tschicht' the underscore
        // matches any one character and so covers the umlaut.
        QString sql;
    } rules[] = {
        {"every working day up to yesterday is booked (the night shift of last night may still run)",
         "SELECT K.PERSONALNR, K.DATUM FROM ZT_KALENDER K JOIN ZT_TM T ON T.GUID = K.TM_GUID "
         "WHERE K.DATUM < CAST('TODAY' AS DATE) AND " + kArbeitstag +
             " AND NOT EXISTS (SELECT 1 FROM ZT_BUCHUNG B WHERE B.PERSONALNR = K.PERSONALNR AND B.DATUM = K.DATUM) "
             "AND NOT (T.TAGESMODELL = 'NS' AND K.DATUM = CAST('TODAY' AS DATE) - 1)"},
        {"bookings cover 1 January of last year on",
         "SELECT MIN(DATUM) FROM ZT_BUCHUNG HAVING MIN(DATUM) > "
         "DATEADD(-1 YEAR TO CAST(EXTRACT(YEAR FROM CAST('TODAY' AS DATE)) || '-01-07' AS DATE))"},
        {"no booking on a free day or holiday",
         "SELECT B.PERSONALNR, B.DATUM FROM ZT_BUCHUNG B JOIN ZT_KALENDER K ON K.PERSONALNR = B.PERSONALNR "
         "AND K.DATUM = B.DATUM JOIN ZT_TM T ON T.GUID = K.TM_GUID WHERE NOT (" + kArbeitstag + ")"},
        {"from today on only leave of requests",
         "SELECT PERSONALNR, DATUM, ZEITART FROM ZT_BUCHUNG WHERE DATUM >= CAST('TODAY' AS DATE) "
         "AND (ANTRAG IS NULL AND PERSONALNR <> 1001 OR VON <> '1899-12-30')"},
        {"closed pairs: the duration is the time between",
         "SELECT PERSONALNR, DATUM, VON, BIS, STD FROM ZT_BUCHUNG WHERE KG = 0 AND VON > '2000-01-01' "
         "AND (BIS <= VON OR STD <> DATEDIFF(SECOND FROM VON TO BIS))"},
        {"whole-day bookings count the target of their day",
         "SELECT B.PERSONALNR, B.DATUM, B.STD FROM ZT_BUCHUNG B JOIN ZT_KALENDER K ON K.PERSONALNR = B.PERSONALNR "
         "AND K.DATUM = B.DATUM JOIN ZT_TM T ON T.GUID = K.TM_GUID "
         "WHERE B.VON = '1899-12-30' AND (B.BIS <> B.VON OR B.STD <> T.SOLLZEIT OR B.ZEITART NOT IN ('U', 'K'))"},
        {"one whole-day booking a day at most, never beside a clock-in",
         "SELECT B.PERSONALNR, B.DATUM FROM ZT_BUCHUNG B WHERE B.VON = '1899-12-30' AND EXISTS "
         "(SELECT 1 FROM ZT_BUCHUNG C WHERE C.PERSONALNR = B.PERSONALNR AND C.DATUM = B.DATUM AND C.GUID <> B.GUID)"},
        // The library counts an open clock-in as worked up to now: an old one would swamp the balance.
        {"open clock-ins are the last timed booking of their employee, on the last working day before today",
         "SELECT B.PERSONALNR, B.DATUM FROM ZT_BUCHUNG B WHERE B.KG = 1 AND (B.DATUM >= CAST('TODAY' AS DATE) "
         "OR B.STD <> 0 OR B.BIS <> B.VON OR EXISTS (SELECT 1 FROM ZT_BUCHUNG L WHERE L.PERSONALNR = B.PERSONALNR "
         "AND L.VON > B.VON) OR EXISTS (SELECT 1 FROM ZT_KALENDER K JOIN ZT_TM T ON T.GUID = K.TM_GUID "
         "WHERE K.PERSONALNR = B.PERSONALNR AND K.DATUM > B.DATUM AND K.DATUM < CAST('TODAY' AS DATE) AND " +
             kArbeitstag + "))"},
        // The month sheet marks what breaks the working-time law: the demo's marks are few, and true.
        {"working days keep the law: breaks of 30 minutes over 6 hours and 45 over 9, at most 10 hours "
         "but on the long days (Inventur), which are",
         "SELECT PERSONALNR, DATUM, ARBEIT, PAUSE, LANG FROM (SELECT PERSONALNR, DATUM, SUM(STD) AS ARBEIT, "
         "DATEDIFF(SECOND FROM MIN(VON) TO MAX(BIS)) - SUM(STD) AS PAUSE, MAX(IIF(TEXT = 'Inventur', 1, 0)) AS LANG "
         "FROM ZT_BUCHUNG WHERE VON > '2000-01-01' GROUP BY PERSONALNR, DATUM) "
         "WHERE ARBEIT > 21600 AND PAUSE < 1800 OR ARBEIT > 32400 AND PAUSE < 2700 "
         "OR ARBEIT > 36000 AND LANG = 0 OR LANG = 1 AND ARBEIT <= 36000"},
        {"less than 11 hours of rest only after a late shift (Sp\u00e4tschicht) the day before, and always then",
         "SELECT PERSONALNR, DATUM, BEGINN, VORENDE, VORSPAET FROM (SELECT PERSONALNR, DATUM, BEGINN, "
         "LAG(ENDE) OVER (PARTITION BY PERSONALNR ORDER BY DATUM) AS VORENDE, "
         "LAG(SPAET) OVER (PARTITION BY PERSONALNR ORDER BY DATUM) AS VORSPAET, "
         "LAG(DATUM) OVER (PARTITION BY PERSONALNR ORDER BY DATUM) AS VORTAG FROM "
         "(SELECT PERSONALNR, DATUM, MIN(VON) AS BEGINN, MAX(BIS) AS ENDE, "
         "MAX(IIF(TEXT LIKE 'Sp_tschicht', 1, 0)) AS SPAET FROM ZT_BUCHUNG WHERE VON > '2000-01-01' GROUP BY 1, 2)) "
         "WHERE VORENDE IS NOT NULL AND IIF(DATEDIFF(SECOND FROM VORENDE TO BEGINN) < 39600, 1, 0) <> "
         "IIF(VORSPAET = 1 AND DATUM = VORTAG + 1, 1, 0)"},
        {"long days and late shifts are there, one in 20 working days at most",
         "SELECT L, S, N FROM (SELECT SUM(IIF(TEXT = 'Inventur', 1, 0)) AS L, "
         "SUM(IIF(TEXT LIKE 'Sp_tschicht', 1, 0)) AS S, COUNT(DISTINCT PERSONALNR || ' ' || DATUM) AS N "
         "FROM ZT_BUCHUNG WHERE VON > '2000-01-01') WHERE L = 0 OR S = 0 OR (L + S) * 20 > N"},
        {"a few forgotten clock-outs, none of the demo operators gerd and anna",
         "SELECT COUNT(*), LIST(PERSONALNR) FROM ZT_BUCHUNG WHERE KG = 1 "
         "HAVING COUNT(*) < 2 OR COUNT(*) > 5 OR SUM(IIF(PERSONALNR IN (1001, 1007), 1, 0)) > 0"},
        // Firebird compares 'A ' equal to 'A', the terminal's lists do not.
        {"codes are stored without blanks around them",
         "SELECT 'ZT_BUCHUNG', ZEITART, COUNT(*) FROM ZT_BUCHUNG WHERE CHAR_LENGTH(ZEITART) <> CHAR_LENGTH(TRIM(ZEITART)) "
         "OR CHAR_LENGTH(KOSTENTRAEGER) <> CHAR_LENGTH(TRIM(KOSTENTRAEGER)) GROUP BY 2 "
         "UNION ALL SELECT 'ZT_ANTRAG', ZEITART, COUNT(*) FROM ZT_ANTRAG "
         "WHERE CHAR_LENGTH(ZEITART) <> CHAR_LENGTH(TRIM(ZEITART)) GROUP BY 2 "
         "UNION ALL SELECT 'ZT_ANTRAG_STATUS', STATUS, COUNT(*) FROM ZT_ANTRAG_STATUS "
         "WHERE CHAR_LENGTH(STATUS) <> CHAR_LENGTH(TRIM(STATUS)) GROUP BY 2 "
         "UNION ALL SELECT 'CM_PERSONAL', STAMMZEITART, COUNT(*) FROM CM_PERSONAL "
         "WHERE CHAR_LENGTH(STAMMZEITART) <> CHAR_LENGTH(TRIM(STAMMZEITART)) GROUP BY 2"},
        {"every request status from 0 to 4",
         "SELECT COUNT(DISTINCT STATUS) FROM ZT_ANTRAG WHERE STATUS BETWEEN 0 AND 4 HAVING COUNT(DISTINCT STATUS) < 5"},
        {"decision rows only for submitted and decided requests, one per group of the requester",
         "SELECT A.PERSONALNR, A.VON, A.STATUS FROM ZT_ANTRAG A WHERE "
         "(SELECT COUNT(*) FROM ZT_ANTRAG_STATUS S WHERE S.A_GUID = A.GUID) <> IIF(A.STATUS IN (0, 4), 0, "
         "(SELECT COUNT(DISTINCT M.PARENT) FROM ZT_MG M WHERE M.SATZART = 'B' AND M.PERSONALNR = A.PERSONALNR "
         "AND M.ABDATUM <= A.BIS AND M.BISDATUM >= A.VON))"},
        {"decisions follow the status: open while submitted, all approved, one rejected",
         "SELECT A.PERSONALNR, A.VON, A.STATUS, S.STATUS FROM ZT_ANTRAG A JOIN ZT_ANTRAG_STATUS S ON S.A_GUID = A.GUID "
         "WHERE NOT (A.STATUS = 1 AND S.STATUS = '' AND S.PERSONALNR IS NULL "
         "OR A.STATUS = 2 AND S.STATUS = '2' AND S.PERSONALNR > 0 AND S.BEARBEITETAM IS NOT NULL "
         "OR A.STATUS = 3 AND S.STATUS IN ('', '1'))"},
        {"a rejected request has a rejecting group",
         "SELECT A.PERSONALNR, A.VON FROM ZT_ANTRAG A WHERE A.STATUS = 3 AND NOT EXISTS "
         "(SELECT 1 FROM ZT_ANTRAG_STATUS S WHERE S.A_GUID = A.GUID AND S.STATUS = '1')"},
        {"submitted and approved requests have their leave bookings, the others none",
         "SELECT A.PERSONALNR, A.VON, A.STATUS FROM ZT_ANTRAG A WHERE "
         "IIF(EXISTS (SELECT 1 FROM ZT_BUCHUNG B WHERE B.ANTRAG = A.GUID), 1, 0) <> IIF(A.STATUS IN (1, 2), 1, 0)"},
        {"leave bookings of a request lie within it, released exactly when it is approved",
         "SELECT B.PERSONALNR, B.DATUM, A.STATUS, B.FREIGABEVON FROM ZT_BUCHUNG B LEFT JOIN ZT_ANTRAG A "
         "ON A.GUID = B.ANTRAG WHERE B.ANTRAG IS NOT NULL AND (A.GUID IS NULL OR B.PERSONALNR <> A.PERSONALNR "
         "OR B.DATUM < A.VON OR B.DATUM > A.BIS OR B.ZEITART <> A.ZEITART OR B.AUTOBUCHTYP <> 1 "
         "OR IIF(A.STATUS = 2, 1, 0) <> IIF(B.FREIGABEVON > '' AND B.FREIGABEAM IS NOT NULL, 1, 0))"},
        {"every leader and deputy of a group with an open decision is reminded",
         "SELECT G.GRUPPE, P.PERSONALNR FROM ZT_ANTRAG_STATUS S JOIN ZT_MG G ON G.GUID = S.MG_GUID "
         "JOIN CM_PERSONAL P ON P.PERSONALNR IN (G.GRUPPENLEITER, G.STELLVERTETER) WHERE S.STATUS = '' "
         "AND NOT EXISTS (SELECT 1 FROM ZT_NACHRICHTEN N WHERE N.PERSONALNR = P.PERSONALNR AND N.TYP = 1 "
         "AND N.ERINNERN = '1')"},
        {"one message of type 1 per person at most",
         "SELECT PERSONALNR, COUNT(*) FROM ZT_NACHRICHTEN WHERE TYP = 1 GROUP BY PERSONALNR HAVING COUNT(*) > 1"},
        {"leave and sickness accounts count the whole-day bookings (half days, up to today taken)",
         "SELECT Z.PERSONALNR, Z.ZEITTYP, Z.JAHR, Z.TAGE, Z.GEPLANT, X.TAGE, X.GEPLANT FROM ZT_ZEITTYP Z "
         "JOIN (SELECT B.PERSONALNR, A.ZEITTYP, EXTRACT(YEAR FROM B.DATUM) AS JAHR, "
         "SUM(IIF(B.DATUM <= CAST('TODAY' AS DATE), IIF(B.AUTOBUCHTYP = 2, 1, 2), 0)) AS TAGE, "
         "SUM(IIF(B.DATUM > CAST('TODAY' AS DATE), IIF(B.AUTOBUCHTYP = 2, 1, 2), 0)) AS GEPLANT "
         "FROM ZT_BUCHUNG B JOIN ZT_ZEITART A ON A.ZEITART = B.ZEITART WHERE B.VON = '1899-12-30' GROUP BY 1, 2, 3) X "
         "ON X.PERSONALNR = Z.PERSONALNR AND X.ZEITTYP = Z.ZEITTYP AND X.JAHR = Z.JAHR "
         "WHERE X.TAGE <> Z.TAGE OR X.GEPLANT <> Z.GEPLANT"},
        {"whole-day bookings have an account",
         "SELECT B.PERSONALNR, B.DATUM, B.ZEITART FROM ZT_BUCHUNG B JOIN ZT_ZEITART A ON A.ZEITART = B.ZEITART "
         "WHERE B.VON = '1899-12-30' AND NOT EXISTS (SELECT 1 FROM ZT_ZEITTYP Z WHERE Z.PERSONALNR = B.PERSONALNR "
         "AND Z.ZEITTYP = A.ZEITTYP AND Z.JAHR = EXTRACT(YEAR FROM B.DATUM))"},
        {"leave left over in every year, last year carried into this one",
         "SELECT Z.PERSONALNR, Z.JAHR, Z.VORJAHR + Z.ANSPRUCH - Z.VERFALLEN - (Z.TAGE + Z.GEPLANT) / 2 FROM ZT_ZEITTYP Z "
         "LEFT JOIN ZT_ZEITTYP V ON V.ZEITTYP = Z.ZEITTYP AND V.PERSONALNR = Z.PERSONALNR AND V.JAHR = Z.JAHR - 1 "
         "WHERE Z.ZEITTYP = 'U' AND (Z.VORJAHR + Z.ANSPRUCH - Z.VERFALLEN - (Z.TAGE + Z.GEPLANT) / 2 < 0 "
         "OR Z.JAHR = EXTRACT(YEAR FROM CAST('TODAY' AS DATE)) "
         "AND ABS(Z.VORJAHR - (V.VORJAHR + V.ANSPRUCH - V.VERFALLEN - (V.TAGE + V.GEPLANT) / 2)) > 0.001)"},
    };
    // Durations in the rules are seconds: 21600 is 6 hours, 32400 is 9, 36000 is 10 and 39600 is
    // 11. Some rules work in both directions, so a day marked Inventur with 10 hours or less is a
    // breach as well. Accounts count half days: a whole day adds 2, AUTOBUCHTYP 2 adds 1, and the
    // leave rule halves the sum. TAGE 20 and GEPLANT 10 thus use up 15 days of leave. The limit
    // for long days and late shifts allows 20 such bookings in 400 working days.
    for (const auto &r : rules) {
        SCOPED_TRACE(r.rule);
        const Rows rows = Select(r.sql);
        // EXPECT rather than ASSERT, so one broken rule does not hide the ones after it. The
        // offending rows are printed, which usually tells person and day.
        EXPECT_TRUE(rows.isEmpty()) << Joined(rows).toStdString();
    }
}

// The month sheet of last month, as each person sees it: a mark only where the demo means one (a
// long day over 10 hours, the morning after a late shift), and few of them.
TEST_F(DemoData, LastMonthsWorkingTimeMarksAreFewAndTrue)
{
    // Only year and month are used, so it does no harm that addMonths shortens the day, as from 31
    // March to the end of February. In January this gives December of the year before.
    const QDate vormonat = QDate::currentDate().addMonths(-1);
    // Turns rows into keys of the form "number date" for quick lookup. The select has to deliver
    // the person first and the date second, and the date text must match what DateToStr gives, or
    // no key built below is ever found.
    const auto tage = [](const Rows &rows) {
        QSet<QString> s;
        for (const QStringList &r : rows)
            s.insert(r[0] + u' ' + r[1]);
        return s;
    };
    // Gathered once for the whole staff and over all dates, so the loop needs no query of its own
    // for each mark.
    const QSet<QString> lang = tage(Select("SELECT PERSONALNR, DATUM FROM ZT_BUCHUNG WHERE TEXT = 'Inventur'"));
    const QSet<QString> spaet = tage(Select("SELECT PERSONALNR, DATUM FROM ZT_BUCHUNG WHERE TEXT LIKE 'Sp_tschicht'"));
    // People with a leaving date are left out; the bound on the number of marks below scales with
    // this list.
    const Rows people = Select("SELECT PERSONALNR FROM CM_PERSONAL WHERE AUSTRITT IS NULL ORDER BY 1");
    // Taken once, so that loading and building use the same moment for every person even if the
    // loop runs past midnight.
    const TDateTime jetzt = Now();
    int marks = 0;
    for (const QStringList &p : people) {
        const TMonatsblatt blatt =
            BuildMonatsblatt(LoadMonatsDaten(s_db->Db(), p[0].toInt(), vormonat.year(), vormonat.month(), jetzt), jetzt);
        // Starts on the day before the first of the month. A late shift on 31 October explains a
        // short rest on 1 November, though the sheet of November has no entry for the day before.
        QString vorher = QString("%1 %2").arg(p[0], DateToStr(EncodeDate(vormonat.year(), vormonat.month(), 1) - 1));
        for (const TMonatsTag &t : blatt.Tage) {
            const QString tag = p[0] + u' ' + DateToStr(t.Datum);
            for (const TZeitBefund &b : t.Befunde) {
                ++marks;
                // Long hours must be explained by the day itself, a short rest by the booked day
                // before it. A finding of another kind, such as a missing break, has no excuse in
                // the demo and fails.
                const bool wahr = (b.Art == TBefundArt::UeberZehnStunden && lang.contains(tag)) ||
                                  (b.Art == TBefundArt::Ruhezeit && spaet.contains(vorher));
                EXPECT_TRUE(wahr) << tag.toStdString() << ": " << b.Text.toStdString();
            }
            // Moved on only after the findings of the day are judged, otherwise a short rest would
            // be compared with its own day. Days without bookings are passed over, so vorher stays
            // on the last day worked. This relies on blatt.Tage running in date order.
            if (!t.Buchungen.isEmpty())
                vorher = tag;
        }
    }
    // Few: fewer than two a person (the demo's rate is about one in three person-months).
    EXPECT_LT(marks, 2 * people.size());
    // Written to the test report as information; it does not decide whether the test passes.
    RecordProperty("Befunde", marks);
}

// The period is built from the first of the current month: today less its day number plus 1, then
// one and two months on. On 16 December that is from 1 January up to, but not including, 1
// February. A request must lie wholly inside to be picked.
TEST_F(DemoData, StaffingNextMonth)
{
    // The created request lies next month on days where its group is at its minimum staffing:
    // the check refuses some of its days.
    const Rows created = Select(
        "SELECT A.PERSONALNR, A.VON, A.BIS, A.GUID FROM ZT_ANTRAG A WHERE A.STATUS = 0 "
        "AND A.VON >= DATEADD(1 MONTH TO CAST('TODAY' AS DATE) - EXTRACT(DAY FROM CAST('TODAY' AS DATE)) + 1) "
        "AND A.BIS < DATEADD(2 MONTH TO CAST('TODAY' AS DATE) - EXTRACT(DAY FROM CAST('TODAY' AS DATE)) + 1)");
    // Without such a request the sum below would stay 0 and the failure would wrongly point to the
    // staffing.
    ASSERT_FALSE(created.isEmpty());
    int refused = 0;
    // The procedure returns rows by day, and a BUCHEN other than '0' or '1' counts here as a
    // refusal. The four values go into a single arg call, which replaces the markers in one pass,
    // so text in a value is not taken for a marker.
    for (const QStringList &a : created)
        refused += Select(QStringLiteral("SELECT DATUM FROM ZT_MG_CHECKANTRAG(%1, '%2', '%3', 'U', '%4') "
                                         "WHERE BUCHEN NOT IN ('0', '1')")
                              .arg(a[0], a[1], a[2], a[3]))
                       .size();
    // One refused day among the created requests is enough; it need not be found in each of them.
    EXPECT_GT(refused, 0);

    // Submitted and approved requests still to come kept the staffing when they were made.
    const Rows coming = Select("SELECT A.PERSONALNR, A.VON, A.BIS, A.GUID FROM ZT_ANTRAG A "
                               "WHERE A.STATUS IN (1, 2) AND A.VON > CAST('TODAY' AS DATE)");
    // An empty list would let the loop below pass without having checked anything.
    ASSERT_FALSE(coming.isEmpty());
    // Stricter than the part above: here each request must come through without a single refused
    // day. Its own GUID goes along as the last argument, as it did there.
    for (const QStringList &a : coming) {
        const Rows days = Select(QStringLiteral("SELECT DATUM, BUCHEN FROM ZT_MG_CHECKANTRAG(%1, '%2', '%3', 'U', '%4') "
                                                "WHERE BUCHEN NOT IN ('0', '1')")
                                     .arg(a[0], a[1], a[2], a[3]));
        EXPECT_TRUE(days.isEmpty()) << a.join(u' ').toStdString() << '\n' << Joined(days).toStdString();
    }
}

TEST_F(DemoData, BalancesOfTheCalculationLibraryArePlausible)
{
    // Declared before calc and so destroyed after it: the directory handed over in the load
    // parameters is still there while calc exists.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TZTBerechnung calc;
    calc.SetProgramDir(QStringLiteral(STECH_BINARY_DIR "/bin"));
    // Both settings are made before the first Berech_ call. The name of the suite's database is
    // passed on, so the balances come from the same demo data that the rules above examine.
    calc.SetLoadParameters("demo", "STECHKONSOLE", dir.path() + u'/', s_db->Name());

    // The forgotten clock-outs of the demo lie in the past: they count nothing until corrected.
    const Rows people = Select("SELECT P.PERSONALNR FROM CM_PERSONAL P WHERE P.AUSTRITT IS NULL ORDER BY 1");
    // Fixes the number of people without a leaving date. Whoever adds or removes one in the demo
    // data has to change it here as well.
    ASSERT_EQ(people.size(), 14);
    // 60 hours in seconds, 216000, to match the unit of DurationSeconds.
    constexpr qint64 kToleranz = 60 * 3600;
    QStringList all;
    for (const QStringList &p : people) {
        // The answer is one text with lines separated by CR LF. Splitting at the line feed alone
        // would leave a carriage return at the end of each value and spoil the parsing.
        const QStringList lines = calc.Berech_PersonalSalden(p[0].toInt()).split(QStringLiteral("\r\n"));
        // Looked at before the text is taken apart, so a failure shows the library's own reason
        // and not merely a wrong line count.
        ASSERT_TRUE(calc.LastErrors().isEmpty()) << calc.LastErrors().join(u'\n').toStdString();
        // Guards the access to lines[4] and lines[5]; a shorter answer ends the test here.
        ASSERT_EQ(lines.size(), 6) << p[0].toStdString();
        ASSERT_TRUE(lines[4].startsWith(QStringLiteral("Saldo")));
        ASSERT_TRUE(lines[5].startsWith(QStringLiteral("Urlaub")));
        // The label fills the first ten characters, and the value starts at index 10. The two
        // checks above make sure that the right line is read.
        const qint64 saldo = DurationSeconds(lines[4].mid(10));
        const double urlaub = ToFloat(lines[5].mid(10));
        all << QStringLiteral("%1 %2 %3").arg(p[0], lines[4].mid(10), lines[5].mid(10));
        // The absolute value bounds credit and debt alike: a balance of "-12:34" counts as 45240
        // seconds, well within the tolerance.
        EXPECT_LE(std::llabs(saldo), kToleranz) << all.last().toStdString();
        // Together with the next line this allows 0 to 45, both ends included; a negative
        // remainder would mean more leave taken than granted.
        EXPECT_GE(urlaub, 0.0) << all.last().toStdString();
        EXPECT_LE(urlaub, 45.0) << all.last().toStdString();
    }
    RecordProperty("Salden", all.join(QStringLiteral(", ")).toStdString());
    // Unloaded while the temporary directory and the demo database still exist; the database goes
    // only when the suite is torn down.
    calc.Unload();
}

} // namespace
