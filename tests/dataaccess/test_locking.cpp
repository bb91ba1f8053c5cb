// Record and operator locks through QOR_LOCK20 against a real installation database: a second
// connection plays the other workstation or the other program instance.
#include <QFile>
#include <gtest/gtest.h>

#include "dataaccess/fberror.h"
#include "dataaccess/sqlscript.h"
#include "dataaccess/tsquery.h"
#include "dataaccess/tstable.h"
#include "foundation/basisdef.h"
#include "foundation/clock.h"
#include "foundation/converters.h"
#include "foundation/eabort.h"
#include "foundation/textutils.h"
#include "support/msgresponder.h"
#include "support/testdatabase.h"

namespace {

// Operator and program in one text, joined by an underscore. Lock rows hold the whole, while
// messages to the user show just "tester".
const QString kOperator = "tester_Stechkonsole";

// Runs a statement and drops its result. Parameter names are separated by semicolons and matched
// to the values in the same order, as in "N;B" with a list of two. No database is passed; the
// fixtures make theirs the default one beforehand.
void Sql(const QString &sql, const QString &names = {}, const QVariant &values = {})
{
    QVariant ignored;
    ExecSQLVariant(sql, names, ignored, false, QString(), values);
}

// Runs a query and returns one named column of the result as text, which allows direct comparison
// with texts in messages and program variables.
QString Column(const QString &sql, const QString &column, const QString &names = {}, const QVariant &values = {})
{
    QVariant result;
    ExecSQLVariant(sql, names, result, false, QString(), values);
    return VarField(result, column).toString();
}

// Every lock row as "DATEI|REFERENZ|BEDIENER|RECHNER", in key order.
QStringList LockRows(TsDatabase &db)
{
    // Reads the table itself through the given connection, so the tests compare what is stored in
    // the database rather than what a TsTable believes it holds.
    TsTable t;
    t.SetDatabase(&db);
    t.SetSelectSQL("select DATEI, REFERENZ, BEDIENER, RECHNER from LOCKING order by DATEI, REFERENZ");
    t.Open();
    QStringList rows;
    for (t.First(); !t.Eof(); t.Next())
        rows << QStringList{t.FieldByName("DATEI")->AsString(), t.FieldByName("REFERENZ")->AsString(),
                            t.FieldByName("BEDIENER")->AsString(), t.FieldByName("RECHNER")->AsString()}
                    .join('|');
    return rows;
}

// The program variables a lock call reads, set for one "program instance" and put back after.
struct Instance {
    Instance() = default;
    Instance(const QString &b, const QString &c, const QString &s = {}) : bedProg(b), client(c), startdatum(s) {}
    QString bedProg = kOperator;
    QString client = "PC-1";
    QString startdatum;  // text as the variable holds it; empty: left as it is
};

class Vars
{
public:
    Vars()
    {
        // Has to cover every variable that Become or a test changes. STARTDATUMS1 belongs to the
        // session "S1" used in one of the tests.
        for (const char *n : {"BED_PROG", "Bedname", "ClientName", "STARTDATUM", "STARTDATUMS1"})
            m_saved << qMakePair(QString(n), BasisDef.GetVar(n));
    }
    ~Vars()
    {
        for (const auto &[n, v] : m_saved)
            BasisDef.SetVar(n, v);
    }

private:
    QList<QPair<QString, QString>> m_saved;
};

// Makes the process act as the given program instance by setting the variables. The part before
// the first underscore becomes Bedname, so "tester_Stechkonsole" gives "tester". The change lasts
// until the next call; nothing here switches back.
void Become(const Instance &i)
{
    BasisDef.SetVar("BED_PROG", i.bedProg);
    BasisDef.SetVar("Bedname", i.bedProg.section('_', 0, 0));
    BasisDef.SetVar("ClientName", i.client);
    if (!i.startdatum.isEmpty())
        BasisDef.SetVar("STARTDATUM", i.startdatum);
}

class LockingTest : public ::testing::Test
{
protected:
    static std::unique_ptr<TestDatabase> s_db;
    static std::unique_ptr<TsDatabase> s_other;  // the other workstation
    // One database serves all tests of the suite, which is why SetUp clears the tables instead of
    // creating them anew.
    static void SetUpTestSuite()
    {
        s_db = std::make_unique<TestDatabase>();
        s_other = s_db->NewConnection();
        s_other->Connect();
    }
    static void TearDownTestSuite()
    {
        // The second connection is closed before the database object it came from is destroyed.
        s_other.reset();
        s_db.reset();
    }

    void SetUp() override
    {
        m_previous = BasisDef.DefaultDatabase();
        BasisDef.SetDefaultDatabase(&s_db->Db());
        Become(Instance{});
        // Become leaves STARTDATUM alone for a default Instance, so a current start time is set
        // separately.
        BasisDef.SetVarDate("STARTDATUM", Now());
        Sql("delete from LOCKING");
        Sql("delete from KST");
        Sql("delete from USERTABLE");
        for (int nr : {100, 200, 300})
            Sql("insert into KST (KSTNR, BEZEICH1) values (:N, :B)", "N;B", QVariantList{nr, QString("KST %1").arg(nr)});
    }

    void TearDown() override
    {
        // A handler set by a test may refer to its local variables, so it must not survive the
        // test.
        BasisDef.OnAction = nullptr;
        BasisDef.SetDefaultDatabase(m_previous);
    }

    // A lock taken by another program instance through the other connection.
    bool LockElsewhere(const Instance &who, const QString &datei, const QString &referenz)
    {
        // The identity stays switched after the return. A caller that wants to go on as itself has
        // to call Become again. The lock is a row in the database, so it outlasts the local table
        // object.
        Become(who);
        TsTable t;
        t.SetDatabase(s_other.get());
        return t.LockRecord(datei, referenz);
    }

    std::unique_ptr<TsTable> Kst(const QString &session = {})
    {
        auto t = std::make_unique<TsTable>();
        t->setObjectName("TA_Kst");
        t->SessionName = session;
        // Locking makes Edit request a record lock first. The update table name and the key value
        // then form the entry, for example "KST" and "100".
        t->Locking = true;
        t->SetSelectSQL("select * from KST order by KSTNR");
        t->SetUpdateTableName("KST");
        t->Open();
        return t;
    }

    // Saved when the fixture is constructed, before SetUp changes the variables, and put back when
    // it is destroyed, after TearDown.
    Vars vars;
    TMsgResponder msgs;
    TsDatabase *m_previous = nullptr;
};

std::unique_ptr<TestDatabase> LockingTest::s_db;
std::unique_ptr<TsDatabase> LockingTest::s_other;

TEST_F(LockingTest, EditOfARecordLockedElsewhereStaysInBrowse)
{
    // Runs once without and once with a session name. The name is appended to the start time
    // variable, to the operator in the lock row and appears as the message caption.
    for (const QString session : {"", "S1"}) {
        SCOPED_TRACE(session.toStdString());
        Sql("delete from LOCKING");
        msgs.Clear();
        // The file name is given in lower case but stored as "KST", so the spelling of the caller
        // does not lead to two separate locks.
        ASSERT_TRUE(LockElsewhere(Instance{"other_Stechkonsole", "PC-2"}, "kst", "100"));
        const QString since = Column("select DATUM from LOCKING where REFERENZ = '100'", "DATUM");
        Become(Instance{});
        BasisDef.SetVarDate("STARTDATUM" + session, Now());

        auto t = Kst(session);
        ASSERT_TRUE(t->Locate("KSTNR", 100));
        // The user is told by the message, after which EAbort ends the edit silently. The record
        // is not held, so LockReference stays empty and the state is still browsing.
        EXPECT_THROW(t->Edit(), EAbort);
        EXPECT_EQ(t->State(), TDataSetState::dsBrowse);
        EXPECT_EQ(t->LastLockError, 3);
        EXPECT_TRUE(t->LockReference.isEmpty());
        ASSERT_EQ(msgs.messages.size(), 1u);
        EXPECT_EQ(msgs.Last().kind, "!");
        EXPECT_EQ(msgs.Last().caption, session);
        EXPECT_EQ(msgs.Last().key, "sTable_1536");
        EXPECT_EQ(msgs.Last().text, "Der Datensatz 100 in Tabelle KST ist von Bediener other_Stechkonsole \r\n"
                                    "auf Rechner PC-2 seit " + since + " gesperrt!");

        // Another record is free: the lock is held while editing, under this program's operator.
        ASSERT_TRUE(t->Locate("KSTNR", 200));
        t->Edit();
        EXPECT_EQ(t->LockReference, "200");
        EXPECT_TRUE(LockRows(s_db->Db()).contains("KST|200|" + kOperator + session + "|PC-1"));
        // Cancel gives back this table's own lock and leaves the other operator's row in place.
        t->Cancel();
        EXPECT_EQ(LockRows(s_db->Db()), QStringList{"KST|100|other_Stechkonsole|PC-2"});
    }
}

TEST_F(LockingTest, RecordLockEndsWithTheEdit)
{
    // Four ways out of an edit, all of which must release the lock. In the insert case it is the
    // move to a new record that ends the edit, and Cancel then drops the new record.
    const struct {
        const char *name;
        std::function<void(TsTable &)> end;
    } cases[] = {
        {"post", [](TsTable &t) { t.FieldByName("BEZEICH1")->SetAsString("geändert"); t.Post(); }},
        {"cancel", [](TsTable &t) { t.Cancel(); }},
        {"delete", [](TsTable &t) { t.Delete(); }},
        {"insert", [](TsTable &t) { t.Insert(); t.Cancel(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto t = Kst();
        ASSERT_TRUE(t->Locate("KSTNR", 300));
        t->Edit();
        EXPECT_EQ(LockRows(s_db->Db()).size(), 1);
        c.end(*t);
        EXPECT_TRUE(t->LockReference.isEmpty());
        EXPECT_TRUE(LockRows(s_db->Db()).isEmpty());
        EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();
        // The next case looks for record 300 again, so it has to be put back.
        if (std::string(c.name) == "delete")
            Sql("insert into KST (KSTNR) values (300)");
    }
}

TEST_F(LockingTest, LockReferenceOfSeveralKeysAndOfNone)
{
    // The two key values are joined without a separator: "12" and "7" give the reference "127".
    Sql("insert into USERTABLE (PROGRAMM, BEDIENERNR) values ('12', '7')");
    TsTable user;
    user.Locking = true;
    user.SetSelectSQL("select * from USERTABLE");
    user.SetUpdateTableName("USERTABLE");
    user.Open();
    user.Edit();
    EXPECT_EQ(LockRows(s_db->Db()), QStringList{"USERTABLE|127|" + kOperator + "|PC-1"});
    user.Cancel();

    // Without key fields there is nothing to name: no lock, the edit goes ahead.
    TsTable plain;
    plain.Locking = true;
    // The query leaves out KSTNR, so there is no key value from which a reference could be built.
    plain.SetSelectSQL("select BEZEICH1 from KST");
    plain.Open();
    plain.Edit();
    EXPECT_EQ(plain.State(), TDataSetState::dsEdit);
    EXPECT_TRUE(LockRows(s_db->Db()).isEmpty());
    plain.Cancel();

    // A lock without a file or a reference is reported as granted but writes no row, so callers
    // need no special case for it.
    EXPECT_TRUE(user.LockRecord("KST", ""));
    EXPECT_TRUE(user.LockRecord("", "100"));
    EXPECT_TRUE(LockRows(s_db->Db()).isEmpty());
}

TEST_F(LockingTest, OperatorLockGrantedSetsTheReferenceTime)
{
    // An old start time is set on purpose. The grant replaces it with the time stored in the lock
    // row, and later calls are measured against that value.
    BasisDef.SetVar("STARTDATUM", "01.01.2020 10:00:00");
    TsTable t;
    ASSERT_TRUE(t.LockRecord("$BEDIENER$", kOperator));
    EXPECT_EQ(t.LastLockError, 0);
    EXPECT_EQ(LockRows(s_db->Db()), QStringList{"$BEDIENER$|" + kOperator + "|" + kOperator + "|PC-1"});
    EXPECT_EQ(BasisDef.GetVar("STARTDATUM"), Column("select DATUM from LOCKING", "DATUM"));
    EXPECT_NE(BasisDef.GetVar("STARTDATUM"), "01.01.2020 10:00:00");
    EXPECT_TRUE(msgs.messages.empty());
}

TEST_F(LockingTest, OperatorActiveElsewhereAsksTwiceBeforeTakingOver)
{
    // Two questions have to be answered with yes before a session is taken over. A no or a cancel
    // at either point leaves the rows as they were and the call returns false with LastLockError
    // 1.
    const struct {
        const char *name;
        std::vector<int> answers;
        size_t questions;
        bool result;
    } cases[] = {
        {"no", {mrNo}, 1, false},
        {"yes, then no", {mrYes, mrNo}, 2, false},
        {"escape", {mrCancel}, 1, false},
        {"yes, yes", {mrYes, mrYes}, 2, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Sql("delete from LOCKING");
        msgs.Clear();
        // The other instance of the same operator holds the session and a record.
        const Instance other{kOperator, "PC-2"};
        ASSERT_TRUE(LockElsewhere(other, "$BEDIENER$", kOperator));
        ASSERT_TRUE(LockElsewhere(other, "KST", "100"));
        const QString since = Column("select DATUM from LOCKING where DATEI = '$BEDIENER$'", "DATUM");
        // Taken before this instance acts, so that a refused takeover can be shown to have changed
        // nothing.
        const QStringList before = LockRows(s_db->Db());

        Become(Instance{});
        // The answers are queued up front, because the questions are asked inside LockRecord.
        for (int a : c.answers)
            msgs.Answer(a);
        TsTable t;
        EXPECT_EQ(t.LockRecord("$BEDIENER$", kOperator), c.result);
        ASSERT_EQ(msgs.messages.size(), c.questions);
        EXPECT_EQ(msgs.messages[0].kind, "?J_N");
        EXPECT_EQ(msgs.messages[0].caption, "LOGIN ");
        EXPECT_EQ(msgs.messages[0].key, "sTable_1520");
        EXPECT_EQ(msgs.messages[0].text, "Der Bediener tester ist seit dem " + since +
                                             " auf dem Rechner PC-2 aktiv.\r\n\r\nSoll dieser Bediener beendet werden?");
        // The second message exists only when the first question was answered with yes; without
        // this check the access would run past the end.
        if (c.questions > 1) {
            EXPECT_EQ(msgs.messages[1].kind, "?J_N");
            EXPECT_EQ(msgs.messages[1].caption, "A C H T U N G  ");
            EXPECT_EQ(msgs.messages[1].key, "sTable_1524");
            EXPECT_EQ(msgs.messages[1].text, "Sind Sie absolut sicher,\r\n\r\nden Bediener  -tester-  zu beenden?");
        }
        if (c.result) {
            // Every row of the operator went; the session is this instance's now.
            EXPECT_EQ(LockRows(s_db->Db()), QStringList{"$BEDIENER$|" + kOperator + "|" + kOperator + "|PC-1"});
            EXPECT_EQ(t.LastLockError, 0);
            EXPECT_EQ(BasisDef.GetVar("STARTDATUM"), Column("select DATUM from LOCKING", "DATUM"));
        } else {
            EXPECT_EQ(LockRows(s_db->Db()), before);
            EXPECT_EQ(t.LastLockError, 1);
        }
        EXPECT_EQ(msgs.endProgramCalls, 0);
    }
}

TEST_F(LockingTest, SupersededInstanceIsToldAndEnds)
{
    // The session is taken through the other connection, and the grant sets STARTDATUM to the time
    // the server holds. That time is the reference for both cases.
    ASSERT_TRUE(LockElsewhere(Instance{}, "$BEDIENER$", kOperator));
    const QString reference = Column("select DATUM from LOCKING", "DATUM");
    const TDateTime ref = GetVarDate("STARTDATUM");
    const struct {
        const char *name;
        QString startdatum;  // what this instance passes
        bool result;
        const char *key;
        QString text;
    } cases[] = {
        // The server tells the difference (600 ms), the seconds shown do not.
        {"same second", reference + ",600", true, "sTable_1546",
         "Startzeit: " + reference + " <> Referenzzeit: " + reference},
        {"other time", DateTimeToStr(TDateTime(ref.value + 5.0 / 86400)), false, "sTable_1554",
         "Keine Berechtigung. Das Programm wird beendet!\r\n\r\nStartzeit: " +
             DateTimeToStr(TDateTime(ref.value + 5.0 / 86400)) + " <> Referenzzeit: " + reference +
             "\r\n\r\nBediener: " + kOperator},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        msgs.Clear();
        Become(Instance{kOperator, "PC-1", c.startdatum});
        TsTable t;
        EXPECT_EQ(t.LockRecord("KST", "100"), c.result);
        // Both cases report 2, because the start time differs from the reference in both. A
        // difference below one second gives a message and the lock is still granted; five seconds
        // refuse it and end the program.
        EXPECT_EQ(t.LastLockError, 2);
        ASSERT_EQ(msgs.messages.size(), 1u);
        EXPECT_EQ(msgs.Last().kind, "!O");
        EXPECT_EQ(msgs.Last().key, c.key);
        EXPECT_EQ(msgs.Last().text, c.text);
        EXPECT_EQ(msgs.endProgramCalls, c.result ? 0 : 1);
    }
}

TEST_F(LockingTest, ReleasingTheOperatorSessionDropsAllItsLocks)
{
    TsTable t;
    ASSERT_TRUE(t.LockRecord("$BEDIENER$", kOperator));
    ASSERT_TRUE(t.LockRecord("KST", "100"));
    ASSERT_TRUE(LockElsewhere(Instance{"other_Stechkonsole", "PC-2"}, "KST", "200"));
    // LockElsewhere left the other operator's identity in place. STARTDATUM is passed on
    // unchanged, so this instance still matches its session row.
    Become(Instance{kOperator, "PC-1", BasisDef.GetVar("STARTDATUM")});

    // Giving up the operator entry also removes the operator's record lock on KST 100, while the
    // other operator's row stays. The marker is recognised in lower case too.
    EXPECT_TRUE(t.UnlockRecord("$bediener$", kOperator));
    EXPECT_EQ(LockRows(s_db->Db()), QStringList{"KST|200|other_Stechkonsole|PC-2"});

    // A lock that is gone is reported.
    EXPECT_FALSE(t.UnlockRecord("kst", "100"));
    EXPECT_EQ(t.LastLockError, 4);
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().kind, "!O");
    EXPECT_EQ(msgs.Last().key, "sTable_1602");
    EXPECT_EQ(msgs.Last().text, "Die Satzsperre 100 in Tabelle KST ist nicht mehr vorhanden");
}

TEST_F(LockingTest, TakenOverInstanceLeavesTheNewSessionAlone)
{
    // Instance A started a minute ago on PC-1.
    TsTable a;
    ASSERT_TRUE(a.LockRecord("$BEDIENER$", kOperator));
    // 1.0 / 1440 of a day is one minute. The row is set back to the same time, so A's session
    // looks as if it really had begun then.
    const TDateTime startA(GetVarDate("STARTDATUM").value - 1.0 / 1440);
    Sql("update LOCKING set DATUM = :D", "D", QVariant::fromValue(startA));

    // Instance B of the same operator on PC-2 takes the session over and locks a record.
    Become(Instance{kOperator, "PC-2"});
    // One answer for each of the two takeover questions that B's request raises.
    msgs.Answer(mrYes);
    msgs.Answer(mrYes);
    TsTable b;
    b.SetDatabase(s_other.get());
    ASSERT_TRUE(b.LockRecord("$BEDIENER$", kOperator));
    ASSERT_TRUE(b.LockRecord("KST", "100"));
    const QStringList sessionB = LockRows(s_db->Db());
    ASSERT_EQ(sessionB.size(), 2);

    // A shuts down: it is not entitled any more and must not remove B's rows.
    msgs.Clear();
    // Brings back A's identity together with its old start time, since B's grant had overwritten
    // the variable.
    Become(Instance{kOperator, "PC-1", DateTimeToStr(startA)});
    EXPECT_FALSE(a.UnlockRecord("$BEDIENER$", kOperator));
    EXPECT_EQ(a.LastLockError, 2);
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().key, "sTable_1608");
    EXPECT_EQ(msgs.Last().text, "Keine Berechtigung. Das Programm wird beendet!");
    EXPECT_EQ(msgs.endProgramCalls, 1);
    // A's start time is a minute older than the one B stored, which is how the release is
    // recognised as foreign. Only the comparison of times can tell, because both instances use the
    // same operator.
    EXPECT_EQ(LockRows(s_db->Db()), sessionB);
}

// A database of its own whose lock procedure has gone missing.
class MissingLockProcedureTest : public ::testing::Test
{
protected:
    // Creates a database for each test, because dropping the procedure would break the tests that
    // share one.
    void SetUp() override
    {
        m_previous = BasisDef.DefaultDatabase();
        db = std::make_unique<TestDatabase>();
        BasisDef.SetDefaultDatabase(&db->Db());
        Become(Instance{});
        TsSqlScript::Run(db->Db(), "drop procedure QOR_LOCK20;");
    }
    void TearDown() override
    {
        BasisDef.OnAction = nullptr;
        BasisDef.SetDefaultDatabase(m_previous);
        db.reset();
    }

    // The reorganisation a host would run: the procedure as the installation defines it, or a
    // stand-in that answers no row.
    static void Restore(TsDatabase &database, bool real)
    {
        QString body = "CREATE PROCEDURE QOR_LOCK20 (DATEI VARCHAR(64), REFERENZ VARCHAR(250), BEDIENER VARCHAR(100), "
                       "RECHNER VARCHAR(100), DATUM DATE, SPERREN VARCHAR(5)) RETURNS (ERRCODE INTEGER, "
                       "ABEDIENER VARCHAR(100), ARECHNER VARCHAR(100), ADATUM DATE) AS BEGIN IF (1 = 0) THEN SUSPEND; END";
        if (real) {
            // Takes the procedure from the installation script, so the test uses the real
            // definition and not a copy of it.
            for (const TsScriptStatement &s :
                 TsSqlScript::Split(TsSqlScript::ReadScript(STECH_SOURCE_DIR "/db/03_procedures.sql")))
                if (s.text.startsWith("CREATE PROCEDURE QOR_LOCK20"))
                    body = s.text;
        }
        // The body contains semicolons of its own, so the statement terminator is switched to ^
        // around it and back afterwards.
        TsSqlScript::Run(database, "SET TERM ^ ;\n" + body + "^\nSET TERM ; ^\n");
    }

    std::unique_ptr<TestDatabase> db;
    Vars vars;
    TMsgResponder msgs;
    QStringList actions;
    TsDatabase *m_previous = nullptr;
};

TEST_F(MissingLockProcedureTest, ReorganisationRequestAndOneRetry)
{
    // A missing procedure leads to one message and one request for a reorganisation, followed by
    // one more attempt. If that fails too, the database error reaches the caller; the handler is
    // not called a second time.
    const struct {
        const char *name;
        int repair;  // 0 none, 1 the installation's procedure, 2 a procedure without a row
        int sqlCode;  // of the error that reaches the caller, 0 none
        int rows;
    } cases[] = {
        {"not repaired", 0, -204, 0},
        {"repaired", 1, 0, 1},
        {"no row counts as granted", 2, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        msgs.Clear();
        actions.clear();
        TsDatabase *database = &db->Db();
        // Plays the host program. Whether it restores the procedure, and which one, decides how
        // the second attempt ends.
        BasisDef.OnAction = [&](QObject *, const QString &name, int, QString &, const QString &s1, const QString &,
                                const QString &, const QString &, const QString &, QObject *, int, int) {
            actions << name + "|" + s1;
            if (c.repair)
                Restore(*database, c.repair == 1);
        };
        TsTable t;
        int sqlCode = 0;
        try {
            EXPECT_TRUE(t.LockRecord("KST", "100"));
            EXPECT_EQ(t.LastLockError, 0);
        } catch (const EFBError &e) {
            sqlCode = e.SqlCode();
            if (sqlCode != c.sqlCode)
                ADD_FAILURE() << e.Message().toStdString();
        }
        EXPECT_EQ(sqlCode, c.sqlCode);
        EXPECT_EQ(actions, QStringList{"TReorg|NoCloseAllForms"});
        ASSERT_EQ(msgs.messages.size(), 1u);
        EXPECT_EQ(msgs.Last().kind, "!");
        EXPECT_EQ(msgs.Last().caption, "Fehler in QOR_LOCK20() ");
        EXPECT_EQ(msgs.Last().key, "sTable_1488");
        EXPECT_EQ(msgs.Last().text, "Eine wichtige QOR-Datenbankfunktion fehlt!\r\nBitte führen Sie eine "
                                    "Reorganisation durch, um das Problem zu beheben!");
        EXPECT_EQ(Column("select count(*) N from LOCKING", "N"), QString::number(c.rows));
        // The next case needs the procedure to be missing again.
        if (c.repair)
            TsSqlScript::Run(db->Db(), "drop procedure QOR_LOCK20;");
        Sql("delete from LOCKING");
    }
}

TEST_F(MissingLockProcedureTest, EditDoesNotStartAndTheSessionRowsGoAnyway)
{
    Sql("insert into KST (KSTNR) values (100)");
    TsTable t;
    t.Locking = true;
    t.SetSelectSQL("select * from KST");
    t.SetUpdateTableName("KST");
    t.Open();
    // The database error leaves Edit as it is, not as an EAbort, and the table has not entered the
    // edit state.
    EXPECT_THROW(t.Edit(), EFBError);
    EXPECT_EQ(t.State(), TDataSetState::dsBrowse);
    EXPECT_TRUE(t.LockReference.isEmpty());

    // Releasing the operator session has no repair path, but the operator's rows are deleted.
    Sql("insert into LOCKING (DATEI, REFERENZ, BEDIENER) values ('$BEDIENER$', :B, :B)", "B", kOperator);
    Sql("insert into LOCKING (DATEI, REFERENZ, BEDIENER) values ('KST', '100', 'jemand')");
    msgs.Clear();
    // A try block is used instead of EXPECT_THROW because the SQL code of the error is checked as
    // well.
    try {
        t.UnlockRecord("$BEDIENER$", kOperator);
        FAIL() << "release without the procedure succeeded";
    } catch (const EFBError &e) {
        EXPECT_EQ(e.SqlCode(), -204);
    }
    EXPECT_TRUE(msgs.messages.empty());
    // The operator's session row has gone despite the error, and the single row left belongs to
    // "jemand". max() is needed to read a name next to count(*) without grouping.
    EXPECT_EQ(Column("select count(*) N, max(BEDIENER) B from LOCKING", "N"), "1");
    EXPECT_EQ(Column("select count(*) N, max(BEDIENER) B from LOCKING", "B"), "jemand");
}

}  // namespace
