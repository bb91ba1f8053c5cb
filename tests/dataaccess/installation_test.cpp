// The installation's procedures as this layer calls them: operator and record locks from two
// connections, the per-day check of a leave request, and database events.
#include "support/waitfor.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include "dataaccess/tsevents.h"
#include "dataaccess/tsquery.h"
#include "foundation/basisdef.h"
#include "foundation/clock.h"
#include "foundation/converters.h"
#include "foundation/textutils.h"
#include "support/testdatabase.h"

namespace {
// Calls the installation's lock and leave request procedures and listens for its events, using
// real connections. RunOn makes the given database the default for one statement, which lets a
// test alternate between two connections; Lock builds on it and turns the procedure's row into a
// LockAnswer. The fixture's tests share one database for the whole suite, so rows left by one are
// visible to the next. CheckEvents takes its database as an argument and therefore serves both the
// fixture's database and one opened through the server.
struct DefaultDatabaseScope {
    TsDatabase *previous = BasisDef.DefaultDatabase();
    explicit DefaultDatabaseScope(TsDatabase *db) { BasisDef.SetDefaultDatabase(db); }
    ~DefaultDatabaseScope() { BasisDef.SetDefaultDatabase(previous); }
};

// The scope gives the former default back even when the statement throws, as it does in the test
// of the missing procedure. ExecSQLVariant commits each statement, so the other connection can see
// its effect straight away.
QVariant RunOn(TsDatabase &db, const QString &sql, const QString &names = {}, const QVariant &values = {})
{
    DefaultDatabaseScope scope(&db);
    QVariant result;
    ExecSQLVariant(sql, names, result, false, QString(), values);
    return result;
}

// Codes as the tests meet them: 0 granted or released, 1 the operator already has a session, 2 the
// time passed is not the session's reference time, 3 the record is held by another operator, 4
// there is no such lock to release. With 1, rechner and datum describe the holding session; with
// 3, bediener and rechner name the holder.
struct LockAnswer {
    int errCode = 0;
    QString bediener;
    QString rechner;
    TDateTime datum;
};

// The lock call as the dataset layer makes it.
LockAnswer Lock(TsDatabase &db, const QString &datei, const QString &referenz, const QString &bediener,
                const QString &rechner, TDateTime datum, bool lock)
{
    // The last argument is written into the text as a dialect 1 string constant: "1" takes the
    // lock, "0" releases it. The other five are parameters, and their names and values have to
    // stay in the same order.
    const QString sql = QStringLiteral("Select * from QOR_LOCK20 (:Datei,:Referenz,:Bediener,:Rechner,:Datum,\"%1\") ")
                            .arg(lock ? "1" : "0");
    const QVariant r = RunOn(db, sql, "Datei;Referenz;Bediener;Rechner;Datum",
                             QVariantList{datei, referenz, bediener, rechner, QVariant::fromValue(datum)});
    LockAnswer a;
    a.errCode = ToInt(VarField(r, "ErrCode").toString());
    a.bediener = VarField(r, "ABediener").toString();
    a.rechner = VarField(r, "ARechner").toString();
    a.datum = ToDateTime(VarField(r, "ADatum"));
    return a;
}

}  // namespace

class Installation : public ::testing::Test
{
protected:
    static std::unique_ptr<TestDatabase> s_db;
    // Created once, because the tests of this fixture share the database rather than each building
    // its own.
    static void SetUpTestSuite() { s_db = std::make_unique<TestDatabase>(); }
    static void TearDownTestSuite() { s_db.reset(); }
    TsDatabase &Db() { return s_db->Db(); }
};
std::unique_ptr<TestDatabase> Installation::s_db;

TEST_F(Installation, LockCodesFromTwoConnections)
{
    auto second = s_db->NewConnection();
    second->Connect();
    TsDatabase &a = Db();
    TsDatabase &b = *second;
    const TDateTime start = Now();

    // 0: operator session granted; ADatum is the session's reference time.
    const LockAnswer session = Lock(a, "$BEDIENER$", "OP1", "OP1", "PC-A", start, true);
    // Asserted rather than expected: without a granted session there is no reference time, and the
    // remaining calls would mean nothing.
    ASSERT_EQ(session.errCode, 0);
    EXPECT_LT(std::abs(session.datum.value - start.value) * 86400, 120.0);
    // This value has to accompany every later call of the session; a different time is answered
    // with 2.
    const TDateTime ref = session.datum;

    // 1: the same operator from another connection: holder's computer and time.
    const LockAnswer again = Lock(b, "$BEDIENER$", "OP1", "OP1", "PC-B", Now(), true);
    EXPECT_EQ(again.errCode, 1);
    EXPECT_EQ(again.rechner, "PC-A");
    // Compared as text and so to the second, which leaves out differences in the fraction of the
    // day.
    EXPECT_EQ(DateTimeToStr(again.datum), DateTimeToStr(ref));

    // 0 for a record lock of the session's operator.
    EXPECT_EQ(Lock(a, "ZT_ANTRAG", "G1", "OP1", "PC-A", ref, true).errCode, 0);

    // 3: another operator meets the record lock.
    const LockAnswer op2 = Lock(b, "$BEDIENER$", "OP2", "OP2", "PC-B", Now(), true);
    ASSERT_EQ(op2.errCode, 0);
    // OP2 passes the reference time of its own session, so the refusal comes from OP1's lock and
    // not from a wrong time.
    const LockAnswer held = Lock(b, "ZT_ANTRAG", "G1", "OP2", "PC-B", op2.datum, true);
    EXPECT_EQ(held.errCode, 3);
    EXPECT_EQ(held.bediener, "OP1");
    EXPECT_EQ(held.rechner, "PC-A");

    // 2: a Datum that is not the session's reference time (a superseded instance).
    EXPECT_EQ(Lock(a, "ZT_ANTRAG", "G2", "OP1", "PC-A", ref.value + 1.0 / 24, true).errCode, 2);
    // An hour off (1.0 / 24 of a day) is refused for a release too, so the session of OP1 stays in
    // place.
    EXPECT_EQ(Lock(a, "$BEDIENER$", "OP1", "OP1", "PC-A", ref.value + 1.0 / 24, false).errCode, 2);

    // 0 release, 4 a lock that no longer exists.
    EXPECT_EQ(Lock(a, "ZT_ANTRAG", "G1", "OP1", "PC-A", ref, false).errCode, 0);
    // The same release a second time: the first one removed the lock, so this one finds nothing.
    EXPECT_EQ(Lock(a, "ZT_ANTRAG", "G1", "OP1", "PC-A", ref, false).errCode, 4);

    // Every call committed on its own: the other connection sees the rows at once.
    EXPECT_EQ(VarField(RunOn(b, "select count(*) N from Locking where Bediener = :B", "B", "OP1"), "N"), QVariant("1"));
    // The single row counted for OP1 is its session, as G1 was released and G2 was not granted.
    // Both sessions are deleted here because the database outlives this test.
    RunOn(a, "Delete from Locking where Bediener = :Bediener ", "Bediener", "OP1");
    RunOn(b, "Delete from Locking where Bediener = :Bediener ", "Bediener", "OP2");
    second->Disconnect();
}

TEST_F(Installation, MissingProcedureIsSqlCode204)
{
    try {
        RunOn(Db(), "Select * from QOR_LOCK99 (:Datei) ", "Datei", "X");
        ADD_FAILURE() << "no error";
    } catch (const EFBError &e) {
        // Firebird reports a select from an unknown procedure with SQLCODE -204, the code for an
        // unknown object.
        EXPECT_EQ(e.SqlCode(), -204) << e.what();
    }
}

TEST_F(Installation, LeaveRequestDayCheck)
{
    // Week of Monday 03.06.2024; Wednesday a holiday; a group of three needing two present.
    const QStringList setup = {
        "insert into ZT_TM (GUID, SATZART, SOLLZEIT) values ('TM8', 'A', 28800)",
        "insert into ZT_TM (GUID, SATZART, SOLLZEIT) values ('TM0', 'A', 0)",
        "insert into CM_FEIERTAG (DATUM, FILIALE, OK) values ('05.06.2024', 0, '1')",
        "insert into CM_FEIERTAG (DATUM, FILIALE, OK) values ('04.06.2024', 3, '1')",  // another branch only
        "insert into ZT_MG (GUID, SATZART, GRUPPE, MINIMALBESETZUNG) values ('G', 'A', 'G', 2)",
        "insert into ZT_MG (GUID, SATZART, PARENT, PERSONALNR, ABDATUM, BISDATUM) values ('M1', 'B', 'G', 1, '01.01.2024', '31.12.2024')",
        "insert into ZT_MG (GUID, SATZART, PARENT, PERSONALNR, ABDATUM, BISDATUM) values ('M2', 'B', 'G', 2, '01.01.2024', '31.12.2024')",
        "insert into ZT_MG (GUID, SATZART, PARENT, PERSONALNR, ABDATUM, BISDATUM) values ('M3', 'B', 'G', 3, '01.01.2024', '31.12.2024')",
        // Person 2 on approved leave on Thursday, person 3 with a whole-day booking on Friday.
        "insert into ZT_ANTRAG (GUID, PERSONALNR, VON, BIS, STATUS) values ('A2', 2, '06.06.2024', '06.06.2024', 2)",
        "insert into ZT_BUCHUNG (GUID, PERSONALNR, DATUM, VON, BIS) values ('B3', 3, '07.06.2024', '30.12.1899', '30.12.1899')",
        // The request being checked itself does not count against its own days.
        "insert into ZT_ANTRAG (GUID, PERSONALNR, VON, BIS, STATUS) values ('AX', 1, '03.06.2024', '09.06.2024', 1)",
    };
    for (const QString &sql : setup)
        RunOn(Db(), sql);
    // Monday to Friday get the model with a target of 28800 (8 x 3600), Saturday and Sunday the
    // one with 0.
    for (int d = 3; d <= 9; ++d)
        RunOn(Db(), "insert into ZT_KALENDER (PERSONALNR, DATUM, TM_GUID) values (1, :D, :TM)", "D;TM",
              QVariantList{QVariant::fromValue(EncodeDate(2024, 6, d)), d <= 7 ? "TM8" : "TM0"});

    DefaultDatabaseScope scope(&Db());
    TsQuery q(nullptr);
    q.SetSQL("select * from ZT_MG_CHECKANTRAG(:PersonalNr, :AbDatum, :BisDatum, :Zeitart, :A_GUID)");
    q.SetParam("PersonalNr", 1);
    q.SetParam("AbDatum", QVariant::fromValue(EncodeDate(2024, 6, 3)));
    q.SetParam("BisDatum", QVariant::fromValue(EncodeDate(2024, 6, 9)));
    q.SetParam("Zeitart", "U");
    q.SetParam("A_GUID", "AX");
    q.ExecQuery();
    QStringList days;
    // One entry per day: the date, a blank, then BUCHEN and FEIERTAG side by side, so "05.06.2024
    // 01" means BUCHEN 0 and FEIERTAG 1.
    while (q.Next())
        days << q.FieldText(q.FieldIndex("DATUM")) + u' ' + q.FieldByName("BUCHEN").toString() + q.FieldByName("FEIERTAG").toString();
    // Tuesday stays at 10, as its holiday belongs to branch 3. Wednesday is a holiday and gives
    // 01. On Thursday person 2 is away and on Friday person 3; with person 1 gone too, one of
    // three would remain where two are needed, so BUCHEN is 2. The weekend has no target time and
    // gives 00.
    EXPECT_EQ(days, QStringList({"03.06.2024 10", "04.06.2024 10", "05.06.2024 01", "06.06.2024 20", "07.06.2024 20",
                                 "08.06.2024 00", "09.06.2024 00"}));
}

// The changes are made on the database's own connection and heard on a second one, as between two
// workstations. Both the signal and the per-name handler are tested.
void CheckEvents(TestDatabase &tdb)
{
    auto listener = tdb.NewConnection();
    listener->Connect();
    TsEvents events(nullptr, listener.get());
    events.SetEvents({"ZTZEITART", "ZTPERSONAL", "ZTTM", "ZTFEIERTAG", "ZTKOSTENSTELLE", "ZTKOSTENTRAEGER"});
    QStringList alerts;
    int personal = 0;
    QObject::connect(&events, &TsEvents::EventAlert, [&](const QString &name, int count) {
        alerts << QStringLiteral("%1:%2").arg(name).arg(count);
    });
    // Registered in lower case although the event is ZTPERSONAL: the name is matched without
    // regard to case.
    events.OnEvent("ztpersonal", [&](int count) { personal += count; });
    // Comes after both receivers are attached, so that no report can arrive before there is
    // somebody to take it.
    events.RegisterEvents();

    RunOn(tdb.Db(), "insert into ZT_ZEITART (ZEITART, BEZEICHNUNG) values ('E1', 'Ereignis')");
    ASSERT_TRUE(WaitFor([&] { return !alerts.isEmpty(); }, 5000));
    // Exactly one alert with a count of 1; an alert for any of the other five names would make the
    // list longer.
    EXPECT_EQ(alerts, QStringList({"ZTZEITART:1"}));

    // Two commits: the handler receives both postings, in one report or two.
    RunOn(tdb.Db(), "insert into CM_PERSONAL (PERSONALNR, NAME1) values (901, 'E')");
    RunOn(tdb.Db(), "update CM_PERSONAL set NAME1 = 'F' where PERSONALNR = 901");
    ASSERT_TRUE(WaitFor([&] { return personal >= 2; }, 5000));
    // The wait ends at 2 or more, so this comparison is what catches a posting counted twice.
    EXPECT_EQ(personal, 2);

    // Nothing after unregistering.
    events.UnregisterEvents();
    // Drops the alerts of the person changes, so that anything in the list afterwards came after
    // unregistering.
    alerts.clear();
    RunOn(tdb.Db(), "delete from ZT_ZEITART where ZEITART = 'E1'");
    // The condition is never true, so this waits the full 300 ms and gives a late event the time
    // to show up. The result is of no interest.
    WaitFor([] { return false; }, 300);
    EXPECT_TRUE(alerts.isEmpty());
    listener->Disconnect();
}

TEST_F(Installation, MasterDataChangesArriveAsEvents)
{
    CheckEvents(*s_db);
}

TEST(InstallationServer, EventsArriveThroughTheServer)
{
    // Stands before the database is created, so nothing is set up when the server is not
    // available.
    STECH_SERVER_OR_SKIP();
    TestDatabase::Options o;
    o.server = true;
    TestDatabase tdb(o);
    CheckEvents(tdb);
}
