/*
 * Checks the data behind a day cell: the in-memory booking cache and the database procedure that
 * decides for each day whether a request can book it. The procedure runs beside a simpler
 * reference procedure on the same data, and Rows and Differences turn both results into text lines
 * and compare them. Further tests pin single days to known values and read the result through
 * LoadCheck. The CheckProcedure tests share one database, filled once before the first of them, so
 * they must only read from it.
 */
#include <QFile>
#include <gtest/gtest.h>

#include "dataaccess/tsstatement.h"
#include "tagzelle_fixture.h"

using namespace kalender;

namespace {

TEST(BookingCache, TwoOrdersOfADay)
{
    // Person 1002 and day 6 are mixed in between, so a lookup that ignores half of its key would
    // return extra letters.
    TBuchungsCache c;
    c.Append({1001, 5, 0.5, 100, "A", 0, 0, 0});
    c.Append({1001, 5, 0.2, 300, "B", 0, 0, 0});
    c.Append({1002, 5, 0.1, 200, "C", 0, 0, 0});
    c.Append({1001, 5, 0.3, 50, "D", 0, 0, 0});
    c.Append({1001, 6, 0.0, 10, "E", 0, 0, 0});
    auto zeitarten = [&](const QList<int> &rows) {
        QString s;
        for (int r : rows)
            s += c.Row(r).Zeitart;
        return s;
    };
    EXPECT_EQ(c.IndexName(), "Haupt");
    EXPECT_EQ(zeitarten(c.DayRows(1001, 5)), "BDA");  // by Von
    // Switching the index changes the order within a day, not its rows: the Std values 50, 100 and
    // 300 give D, A, B, where the Von values 0.2, 0.3 and 0.5 gave B, D, A.
    c.SetIndexName("Zeit");
    EXPECT_EQ(zeitarten(c.DayRows(1001, 5)), "DAB");  // by Std
    EXPECT_EQ(zeitarten(c.DayRows(1002, 5)), "C");
    EXPECT_TRUE(c.DayRows(1002, 6).isEmpty());
    // The same lookup was empty just before, so an index kept from then would still miss the new
    // row.
    c.Append({1002, 6, 0.0, 10, "F", 0, 0, 0});  // appending reindexes
    EXPECT_EQ(zeitarten(c.DayRows(1002, 6)), "F");
}

// ---- the per-day check against a straightforward reference

QString ReferenceSql()
{
    QFile f(QStringLiteral(STECH_SOURCE_DIR "/tests/leave/tagzelle_checkreferenz.sql"));
    // ADD_FAILURE records the failure without returning; a fatal assertion cannot be used in a
    // function that returns a value.
    if (!f.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "reference procedure missing";
    return QString::fromUtf8(f.readAll());
}

QStringList Rows(TsDatabase &db, const QString &proc, qint32 pnr, TDateTime ab, TDateTime bis, const QString &guid)
{
    TsStatement q(&db, db.DefaultTransaction());
    q.SetStartTransaction(true);
    // A procedure name cannot be a bound parameter, so it is joined into the text; both procedures
    // therefore need the same parameters and result columns. Nothing sorts the rows here, so each
    // procedure has to yield its days in the same order.
    q.SetSQL("SELECT DATUM, BUCHEN, FEIERTAG FROM " + proc + "(:P, :AB, :BIS, 'U', :G)");
    q.SetParam("P", pnr);
    q.SetParam("AB", QVariant::fromValue(ab));
    q.SetParam("BIS", QVariant::fromValue(bis));
    q.SetParam("G", guid);
    q.ExecQuery();
    QStringList rows;
    while (q.Next())
        rows << q.FieldText(0) + " " + q.FieldText(1) + " " + q.FieldText(2);
    return rows;
}

// The rows that differ, as "got / want", at most ten.
QStringList Differences(const QStringList &got, const QStringList &want)
{
    // An empty list means equal. Differing sizes take the first entry, and the pairs are then
    // compared only as far as both lists reach. As rows are matched by position, one missing day
    // makes the rows after it differ as well, which the limit of ten keeps readable.
    QStringList d;
    if (got.size() != want.size())
        d << QStringLiteral("%1 rows / %2 rows").arg(got.size()).arg(want.size());
    for (qsizetype i = 0; i < std::min(got.size(), want.size()) && d.size() < 10; ++i)
        if (got[i] != want[i])
            d << got[i] + " / " + want[i];
    return d;
}

class CheckProcedure : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The order matters: the fixture's tables must exist before the reference procedure and
        // the extra rows that build on them. The script ends with COMMIT, so that the statements
        // of the tests see its rows.
        db = new TestDatabase;
        InstallFixture(db->Db());
        TsSqlScript::Run(db->Db(), ReferenceSql(), "reference");
        // Edge cases of memberships and absences beyond the fixture: open ends, a membership
        // ending at noon, a request ending mid-range, overlapping absences.
        TsSqlScript::Run(db->Db(), R"SQL(
INSERT INTO ZT_MG (GUID, SATZART, GRUPPE, BEZEICHNUNG, MINIMALBESETZUNG) VALUES ('G-X', 'A', 'X', 'X', 2);
INSERT INTO ZT_MG (GUID, SATZART, PARENT, PERSONALNR, ABDATUM, BISDATUM) VALUES ('X1', 'B', 'G-X', 1002, NULL, NULL);
INSERT INTO ZT_MG (GUID, SATZART, PARENT, PERSONALNR, ABDATUM, BISDATUM) VALUES ('X2', 'B', 'G-X', 1005, '2026-07-01 12:00', '2026-08-15 12:00');
INSERT INTO ZT_MG (GUID, SATZART, PARENT, PERSONALNR, ABDATUM, BISDATUM) VALUES ('X3', 'B', 'G-X', 1003, '2026-06-01', NULL);
INSERT INTO ZT_MG (GUID, SATZART, PARENT, PERSONALNR, ABDATUM, BISDATUM) VALUES ('X4', 'B', 'G-X', 1006, '2026-06-01', '2026-07-10');
INSERT INTO ZT_MG (GUID, SATZART, PARENT, PERSONALNR, ABDATUM, BISDATUM) VALUES ('X5', 'B', 'G-X', 1006, '2026-07-05', '2026-09-01');
INSERT INTO ZT_ANTRAG (GUID, PERSONALNR, VON, BIS, STATUS) VALUES ('RX1', 1005, '2026-07-20', '2026-08-20', 2);
INSERT INTO ZT_ANTRAG (GUID, PERSONALNR, VON, BIS, STATUS) VALUES ('RX2', 1006, '2026-07-08 10:00', '2026-07-09 10:00', 1);
INSERT INTO ZT_BUCHUNG (GUID, PERSONALNR, DATUM, VON, BIS, STD, ZEITART, ANTRAG) VALUES ('BX1', 1006, '2026-07-08', '1899-12-30', '1899-12-30', 28800, 'K', '');
INSERT INTO ZT_BUCHUNG (GUID, PERSONALNR, DATUM, VON, BIS, STD, ZEITART, ANTRAG) VALUES ('BX2', 1006, '2026-07-20 06:00', '1899-12-30', '1899-12-30', 28800, 'K', '');
INSERT INTO ZT_BUCHUNG (GUID, PERSONALNR, DATUM, VON, BIS, STD, ZEITART, ANTRAG) VALUES ('BX3', 1003, '2026-06-01', '1899-12-30', '1899-12-30', 28800, 'K', '');
INSERT INTO ZT_BUCHUNG (GUID, PERSONALNR, DATUM, VON, BIS, STD, ZEITART, ANTRAG) VALUES ('BX4', 1002, '2026-07-21', '1899-12-30', '1899-12-30', 28800, 'U', 'RQ');
INSERT INTO ZT_BUCHUNG (GUID, PERSONALNR, DATUM, VON, BIS, STD, ZEITART, ANTRAG) VALUES ('BX5', 1001, '2026-08-03', '1899-12-30', '1899-12-30', 14400, 'U', 'REQ-1005');
INSERT INTO ZT_BUCHUNG (GUID, PERSONALNR, DATUM, VON, BIS, STD, ZEITART, ANTRAG) VALUES ('BX6', 1001, '2026-08-04', '1899-12-30', '1899-12-30', 28800, 'U', '');
INSERT INTO ZT_BUCHUNG (GUID, PERSONALNR, DATUM, VON, BIS, STD, ZEITART, ANTRAG) VALUES ('BX7', 1001, '2026-08-05', '1899-12-30', '1899-12-30', 28800, 'K', 'REQ-1005');
COMMIT;
)SQL");
    }
    static void TearDownTestSuite()
    {
        delete db;
        db = nullptr;
    }
    // Static, because the suite hooks run without a test object; SetUpTestSuite creates the
    // database and TearDownTestSuite deletes it.
    static TestDatabase *db;
};
TestDatabase *CheckProcedure::db = nullptr;

TEST_F(CheckProcedure, SameRowsAsTheReference)
{
    struct Case {
        qint32 pnr;
        TDateTime ab, bis;
        const char *guid;
    };
    // The same person appears with different request GUIDs because the request's own bookings are
    // treated differently from those of others. The range from the 20th at 18:00 to the 25th at
    // 12:00 checks that times of day do not shift or drop a day.
    const Case cases[] = {
        {1001, D(2026, 6, 11), D(2027, 12, 31), "REQ-1001"},
        {1001, D(2026, 6, 11), D(2027, 12, 31), "REQ-OLD"},
        {1001, D(2026, 6, 11), D(2026, 9, 30), ""},
        {1002, D(2026, 6, 11), D(2027, 12, 31), "REQ-1002"},
        {1003, D(2026, 6, 11), D(2026, 12, 31), "REQ-1003"},
        {1005, D(2026, 6, 11), D(2026, 12, 31), "REQ-1005"},
        {1006, D(2026, 6, 1), D(2026, 9, 30), "X"},
        {1004, D(2026, 6, 11), D(2026, 7, 31), "X"},
        {1001, EncodeDate(2026, 6, 20) + 0.75, EncodeDate(2026, 6, 25) + 0.5, "X"},  // times are cut
        {1001, D(2026, 6, 25), D(2026, 6, 24), "X"},                                  // empty range
        {9999, D(2026, 6, 11), D(2026, 7, 31), "X"},                                  // nobody
    };
    for (const Case &c : cases) {
        const QStringList want = Rows(db->Db(), "CHECK_REFERENZ", c.pnr, c.ab, c.bis, c.guid);
        const QStringList got = Rows(db->Db(), "ZT_MG_CHECKANTRAG", c.pnr, c.ab, c.bis, c.guid);
        EXPECT_EQ(Differences(got, want), QStringList()) << c.pnr << " " << DateToStr(c.ab) << " " << c.guid;
    }
}

TEST_F(CheckProcedure, LongRangeInPieces)
{
    // Over 4000 days: worked in pieces, still one row per day, the same as the reference.
    const TDateTime ab = D(2025, 1, 1), bis = D(2036, 12, 31);
    const QStringList got = Rows(db->Db(), "ZT_MG_CHECKANTRAG", 1001, ab, bis, "REQ-1001");
    // Both ends count, hence the + 1: twelve years with the leap years 2028, 2032 and 2036 make 12
    // * 365 + 3 = 4383 rows. A piece boundary that lost or doubled a day would change this number.
    EXPECT_EQ(got.size(), qsizetype(double(bis) - double(ab) + 1));
    EXPECT_EQ(Differences(got, Rows(db->Db(), "CHECK_REFERENZ", 1001, ab, bis, "REQ-1001")), QStringList());
}

TEST_F(CheckProcedure, DaysOfTheFixture)
{
    const QStringList rows = Rows(db->Db(), "ZT_MG_CHECKANTRAG", 1001, D(2026, 6, 11), D(2026, 12, 31), "REQ-1001");
    // Finds the line of a day and returns its second part, BUCHEN. A day without a row gives "?",
    // which matches none of the expected values.
    auto buchen = [&](int y, int m, int d) {
        for (const QString &r : rows)
            if (r.startsWith(DateToStr(D(y, m, d)) + " "))
                return r.section(' ', 1, 1);
        return QStringLiteral("?");
    };
    EXPECT_EQ(buchen(2026, 6, 12), "1");
    EXPECT_EQ(buchen(2026, 6, 13), "0") << "Saturday: no target time";
    EXPECT_EQ(buchen(2026, 6, 15), "0") << "leave booking of another request";
    EXPECT_EQ(buchen(2026, 7, 1), "1") << "a booking of the request itself does not block";
    EXPECT_EQ(buchen(2026, 6, 22), "2") << "Bernd away, Dieter gone: 2 of 3";
    EXPECT_EQ(buchen(2026, 6, 24), "2") << "Clara's submitted request";
    EXPECT_EQ(buchen(2026, 6, 29), "1") << "a withdrawn request of Eva does not count";
    EXPECT_EQ(buchen(2026, 12, 24), "1") << "holiday with OK 0";
    EXPECT_EQ(buchen(2026, 12, 25), "0") << "holiday";
    // The third part is FEIERTAG, so the row also tells that the holiday is what closes the day.
    // Without a matching row value(0) gives an empty text and the check fails instead of reading
    // past the list.
    EXPECT_EQ(rows.filter(DateToStr(D(2026, 12, 25))).value(0).section(' ', 2, 2), "1");
}

TEST_F(CheckProcedure, LoadCheckReadsTomorrowToEndOfNextYear)
{
    const TCheckDaten c = LoadCheck(db->Db(), AnnasRequest(), kHeute);
    EXPECT_TRUE(c.Offen);
    // The keys span the same days as the check rows built in memory for the entitlement tests, so
    // a change of this range has to be made there too.
    EXPECT_EQ(c.Buchen.firstKey(), Day(2026, 6, 11));
    EXPECT_EQ(c.Buchen.lastKey(), Day(2027, 12, 31));
    EXPECT_EQ(c.Buchen.value(Day(2026, 6, 22)), "2");
}

}  // namespace
