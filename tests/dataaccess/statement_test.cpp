// The statement class against a real Firebird: values both ways, result columns, procedures,
// DDL, errors and transactions. Embedded, and the value suite also through the loopback server.
#include "support/waitfor.h"
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cmath>
#include <map>
#include <gtest/gtest.h>
#include "dataaccess/fbclient.h"
#include "dataaccess/sqlscript.h"
#include "dataaccess/tsstatement.h"
#include "foundation/tdatetime.h"
#include "foundation/win1252.h"
#include "support/testdatabase.h"

namespace {
// One column for each kind of value under test. The insert in the value test fills only ID and one
// other column, so every column but ID must allow NULL. D_DATE is declared DATE, yet the cases
// expect a time of day back from it, which holds only where DATE carries a time, as in SQL dialect
// 1.
const char *kValuesTable =
    "CREATE TABLE T_VALUES ("
    " ID INTEGER NOT NULL PRIMARY KEY,"
    " I_SMALL SMALLINT, I_INT INTEGER, N_SCALED NUMERIC(9,2), N_BIG NUMERIC(15,2),"
    " F_FLOAT FLOAT, F_DOUBLE DOUBLE PRECISION, C_CHAR CHAR(10), V_TEXT VARCHAR(300),"
    " V_OCTETS VARCHAR(16) CHARACTER SET OCTETS, D_DATE DATE, BOOL_B BOOLEAN,"
    " B_TEXT BLOB SUB_TYPE 1, B_BIN BLOB SUB_TYPE 0)";

// Runs one statement in a transaction of its own and commits it, so that the next call, even on
// another transaction, finds the new table or row. An error leaves as an exception before Commit
// is reached. The statement is declared after the transaction and is therefore destroyed before
// it.
void Exec(TsDatabase &db, const QString &sql, const std::map<QString, QVariant> &params = {})
{
    TsTransaction tr(nullptr, &db, {"write", "nowait", "rec_version", "read_committed"});
    TsStatement st(&db, &tr);
    st.SetSQL(sql);
    for (const auto &[name, value] : params)
        st.SetParam(name, value);
    tr.StartTransaction();
    st.ExecQuery();
    st.Close();
    tr.Commit();
}

QString AllUndefinedBytes()
{
    // Windows-1252 assigns no character to these five byte values, so they show whether the
    // conversion keeps a byte it has no character for.
    return FromWin1252(QByteArray("\x81\x8D\x8F\x90\x9D", 5));
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Values both ways, embedded and through the server.

class ValueRoundTrip : public ::testing::TestWithParam<DbMode>
{
protected:
    // Shared by all tests of the suite. The tests hold only a pointer into it, so it must stay
    // filled until the last one has ended.
    static PerModeDatabases s_dbs;

    static void TearDownTestSuite() { s_dbs.Clear(); }

    void SetUp() override
    {
        if (GetParam() == DbMode::Server)
            STECH_SERVER_OR_SKIP();
        TestDatabase::Options o;
        o.scripts = false;
        // The table is created and committed by the callback, so it can run only once on the same
        // database: a second CREATE TABLE would fail. Tests have to leave the table as empty as
        // they found it.
        m_db = &s_dbs.Get(GetParam(), o, [](TestDatabase &db) { Exec(db.Db(), kValuesTable); }).Db();
    }

    TsDatabase *m_db = nullptr;
};
PerModeDatabases ValueRoundTrip::s_dbs;

TEST_P(ValueRoundTrip, ValuesSurviveAndReadBackAsText)
{
    // A TDateTime counts days, with the time as a fraction: 10:30:15 is 37815 of 86400 seconds,
    // about 0.43767 of a day, added to the whole number of the date.
    const TDateTime stamp = EncodeDate(2024, 3, 31) + EncodeTime(10, 30, 15);
    // Holds every byte value from 0 to 255. The zero at the front shows at once if a binary value
    // is treated as a terminated string.
    QByteArray allBytes;
    for (int i = 0; i < 256; ++i)
        allBytes.append(char(i));
    // Comes to 268890 characters: nine fixed ones in each of 20000 rounds plus 88890 digits. That
    // is more than the 65535 bytes one blob segment can hold, so writing and reading must work in
    // several pieces.
    QString longText;
    for (int i = 0; i < 20000; ++i)
        longText += QStringLiteral("Größe %1 € ").arg(i);

    // The type of the expected value matters as much as the value itself: it selects the
    // comparison in the loop below, and an invalid one asks for NULL.
    struct Case {
        const char *column;
        QVariant input;
        QVariant expected;  // invalid: NULL
        QString text;       // the library's text form
    };
    // Texts are read the German way when they hold a comma: "1.234,56" gives 1234.56, with the dot
    // as grouping. Without a comma the dot is the decimal point, so "0.25" stays 0.25. The double
    // 3.6 is rounded to 4 for an integer column, not cut to 3. Dates count from 30.12.1899, and
    // midnight is left out of the text. In a negative date the fraction still runs forward: -1.25
    // is one day back, 29.12.1899, and then a quarter day on, 06:00.
    const Case cases[] = {
        {"I_SMALL", 42, 42, "42"},
        {"I_SMALL", QString("-7"), -7, "-7"},
        {"I_INT", qlonglong(2147483647), 2147483647, "2147483647"},
        {"I_INT", QString(), QVariant(), ""},  // an empty text is NULL for a number
        {"I_INT", QVariant(), QVariant(), ""},
        {"I_INT", 3.6, 4, "4"},
        {"I_INT", true, 1, "1"},
        {"N_SCALED", 12.5, 12.5, "12,5"},
        {"N_SCALED", QString("1.234,56"), 1234.56, "1234,56"},
        {"N_SCALED", QString("0.25"), 0.25, "0,25"},
        {"N_SCALED", 7, 7.0, "7"},
        {"N_BIG", 0.1, 0.1, "0,1"},
        {"F_FLOAT", 1.1, 1.1, "1,1"},
        {"F_DOUBLE", 1.0 / 3, 1.0 / 3, "0,333333333333333"},
        {"F_DOUBLE", QString("2,5"), 2.5, "2,5"},
        {"F_DOUBLE", 1e20, 1e20, "1E20"},
        {"C_CHAR", QString("ab"), QString("ab"), "ab"},  // trimmed
        {"V_TEXT", QString("Äöüß € „Grüße“ – é"), QString("Äöüß € „Grüße“ – é"), "Äöüß € „Grüße“ – é"},
        {"V_TEXT", AllUndefinedBytes(), AllUndefinedBytes(), AllUndefinedBytes()},
        {"V_TEXT", QByteArray("a\x81\x9D" "b"), FromWin1252("a\x81\x9D" "b"), FromWin1252("a\x81\x9D" "b")},
        {"V_TEXT", QString(""), QString(""), ""},  // an empty text stays a text
        {"V_TEXT", 42, QString("42"), "42"},
        {"V_TEXT", 2.5, QString("2,5"), "2,5"},
        {"V_TEXT", QVariant::fromValue(stamp), QString("31.03.2024 10:30:15"), "31.03.2024 10:30:15"},
        {"V_OCTETS", QByteArray("\x00\xFF\x81", 3), QByteArray("\x00\xFF\x81", 3), FromWin1252(QByteArray("\x00\xFF\x81", 3))},
        {"D_DATE", QVariant::fromValue(stamp), QVariant::fromValue(stamp), "31.03.2024 10:30:15"},
        {"D_DATE", QDate(2024, 1, 2), QVariant::fromValue(EncodeDate(2024, 1, 2)), "02.01.2024"},
        {"D_DATE", QDateTime(QDate(2023, 12, 24), QTime(18, 0, 1)),
         QVariant::fromValue(TDateTime(EncodeDate(2023, 12, 24) + EncodeTime(18, 0, 1))), "24.12.2023 18:00:01"},
        {"D_DATE", QString("24.12.2023 18:00:00"),
         QVariant::fromValue(TDateTime(EncodeDate(2023, 12, 24) + EncodeTime(18, 0, 0))), "24.12.2023 18:00:00"},
        {"D_DATE", QVariant::fromValue(TDateTime(0)), QVariant::fromValue(TDateTime(0)), "30.12.1899"},
        {"D_DATE", QVariant::fromValue(TDateTime(-1.25)), QVariant::fromValue(TDateTime(-1.25)), "29.12.1899 06:00:00"},
        {"D_DATE", QString(), QVariant(), ""},
        {"BOOL_B", true, true, "True"},
        {"B_TEXT", longText, longText, longText},
        {"B_TEXT", AllUndefinedBytes(), AllUndefinedBytes(), AllUndefinedBytes()},
        {"B_TEXT", QVariant(), QVariant(), ""},
        {"B_BIN", allBytes, allBytes, FromWin1252(allBytes)},
    };

    // Both statements share this transaction, so the select sees each inserted row without a
    // commit, and a single rollback at the end removes them all.
    TsTransaction tr(nullptr, m_db, {"write", "nowait", "rec_version", "read_committed"});
    TsStatement ins(m_db, &tr);
    TsStatement sel(m_db, &tr);
    // Needed for the CHAR(10) case: "ab" is stored padded with eight blanks and would otherwise
    // not compare equal.
    sel.SetTrimCharFields(true);
    tr.StartTransaction();
    int id = 0;
    for (const Case &c : cases) {
        ++id;
        SCOPED_TRACE(QStringLiteral("%1 <- %2").arg(c.column, c.input.toString()).toStdString());
        // A column name cannot be a parameter, so it is put into the text, and the statement
        // changes from case to case. Only the values are bound.
        ins.SetSQL(QStringLiteral("insert into T_VALUES (ID, %1) values (:ID, :V)").arg(c.column));
        ins.SetParam("ID", id);
        // Bound in lower case although the text says :V, since parameter names are matched without
        // regard to case.
        ins.SetParam("v", c.input);
        ins.ExecQuery();
        EXPECT_EQ(ins.RowsAffected(), 1);

        sel.SetSQL(QStringLiteral("select %1 from T_VALUES where ID = :ID").arg(c.column));
        sel.SetParam("ID", id);
        sel.ExecQuery();
        ASSERT_TRUE(sel.Next());
        const QVariant got = sel.FieldValue(0);
        if (!c.expected.isValid()) {
            EXPECT_TRUE(sel.FieldIsNull(0));
            EXPECT_FALSE(got.isValid());
        } else if (c.expected.typeId() == qMetaTypeId<TDateTime>()) {
            ASSERT_EQ(got.typeId(), qMetaTypeId<TDateTime>());
            // The tolerance is in days: 1e-9 is about 86 microseconds, less than the 100
            // microseconds of one Firebird time unit. Sums of a date and a time fraction are not
            // exact enough for a plain comparison.
            EXPECT_NEAR(got.value<TDateTime>().value, c.expected.value<TDateTime>().value, 1e-9);
        } else if (c.expected.typeId() == QMetaType::Double) {
            ASSERT_EQ(got.typeId(), QMetaType::Double);
            // Allows only a few units in the last place. The FLOAT case therefore needs 1.1
            // itself: the stored single precision value merely widened to double would be about
            // 1.10000002 and fail.
            EXPECT_DOUBLE_EQ(got.toDouble(), c.expected.toDouble());
        } else {
            // Checked separately because QVariant compares numbers of different types by value: a
            // 64-bit 42 would equal an int 42.
            EXPECT_EQ(got.typeId(), c.expected.typeId());
            EXPECT_EQ(got, c.expected);
        }
        EXPECT_EQ(sel.FieldText(0), c.text);
        EXPECT_FALSE(sel.Next());
        sel.Close();
    }
    tr.Rollback();
}

// Trimming is not switched on here, so this also fixes the default: 'ab' as char(5) comes back
// with three blanks, while the varchar has none to lose.
TEST_P(ValueRoundTrip, UntrimmedCharKeepsItsBlanks)
{
    TsTransaction tr(nullptr, m_db, {"write", "nowait", "rec_version", "read_committed"});
    TsStatement st(m_db, &tr);
    // Lets ExecQuery start the transaction, which is why there is no StartTransaction call as in
    // the test above.
    st.SetStartTransaction(true);
    st.SetSQL("select cast('ab' as char(5)) C, cast('ab' as varchar(5)) V from RDB$DATABASE");
    st.ExecQuery();
    ASSERT_TRUE(st.Next());
    EXPECT_EQ(st.FieldValue(0).toString(), "ab   ");
    EXPECT_EQ(st.FieldValue(1).toString(), "ab");
    st.Close();
    tr.Rollback();
}

INSTANTIATE_TEST_SUITE_P(Firebird, ValueRoundTrip, ::testing::Values(DbMode::Embedded, DbMode::Server), DbModeName);

// ---------------------------------------------------------------------------------------------
// Statements of every kind, embedded.

class Statement : public ::testing::Test
{
protected:
    // One database for the whole suite. Several tests count on T_KEY holding just the row (1,
    // 'eins'), so each test must roll back its changes or drop what it created.
    static std::unique_ptr<TestDatabase> s_db;

    static void SetUpTestSuite()
    {
        TestDatabase::Options o;
        o.scripts = false;
        s_db = std::make_unique<TestDatabase>(o);
        TsDatabase &db = s_db->Db();
        Exec(db, "CREATE TABLE T_KEY (ID INTEGER NOT NULL, NAME VARCHAR(20), CONSTRAINT PK_T_KEY PRIMARY KEY (ID))");
        // A plain index beside the primary key constraint, so that the error test can provoke a
        // duplicate in either and look for its name in the message.
        Exec(db, "CREATE UNIQUE INDEX UX_T_KEY_NAME ON T_KEY (NAME)");
        // SUSPEND hands out one row for each round, which makes the procedure usable in a select.
        // P_ADD has none and returns its single row through "execute procedure".
        Exec(db, "CREATE PROCEDURE P_ROWS (N INTEGER) RETURNS (I INTEGER, TXT VARCHAR(20)) AS "
                 "BEGIN I = 1; WHILE (I <= N) DO BEGIN TXT = 'Zeile ' || I; SUSPEND; I = I + 1; END END");
        Exec(db, "CREATE PROCEDURE P_ADD (A INTEGER, B INTEGER) RETURNS (S INTEGER, T VARCHAR(10)) AS "
                 "BEGIN S = A + B; T = 'Summe'; END");
        Exec(db, "insert into T_KEY (ID, NAME) values (1, 'eins')");
    }
    static void TearDownTestSuite() { s_db.reset(); }

    TsDatabase &Db() { return s_db->Db(); }
};
std::unique_ptr<TestDatabase> Statement::s_db;

TEST_F(Statement, ColumnNamesAsTheDatabaseReportsThem)
{
    TsTransaction tr(nullptr, &Db(), {"read", "rec_version", "read_committed"});
    TsStatement st(&Db(), &tr);
    st.SetStartTransaction(true);
    // Covers the sources of a column name: an unquoted alias, which Firebird turns into upper
    // case, an aggregate without alias, a plain column and a renamed one. For the renamed one
    // FieldInfo still gives the real column and table, T_KEY and not the alias k.
    st.SetSQL("select count(*) Anzahl, max(ID), NAME, k.ID as Nummer from T_KEY k group by NAME, k.ID");
    st.ExecQuery();
    ASSERT_EQ(st.FieldCount(), 4);
    EXPECT_EQ(st.FieldName(0), "ANZAHL");
    EXPECT_EQ(st.FieldName(1), "MAX");
    EXPECT_EQ(st.FieldName(2), "NAME");
    EXPECT_EQ(st.FieldName(3), "NUMMER");
    EXPECT_EQ(st.FieldInfo(3).fieldName, "ID");
    EXPECT_EQ(st.FieldInfo(3).relation, "T_KEY");
    EXPECT_EQ(st.FieldIndex("anzahl"), 0);
    ASSERT_TRUE(st.Next());
    EXPECT_EQ(st.FieldByName("Nummer"), QVariant(1));
    // An unknown name gives an invalid value and no exception, so a misspelt column does not show
    // up as an error.
    EXPECT_FALSE(st.FieldByName("missing").isValid());
    tr.Commit();
}

TEST_F(Statement, SelectableAndExecutedProcedures)
{
    TsTransaction tr(nullptr, &Db(), {"read", "rec_version", "read_committed"});
    TsStatement st(&Db(), &tr);
    st.SetStartTransaction(true);
    st.SetSQL("select * from P_ROWS(:N)");
    st.SetParam("N", 3);
    st.ExecQuery();
    EXPECT_TRUE(st.IsSelect());
    QStringList rows;
    while (st.Next())
        rows << st.FieldText(0) + u'=' + st.FieldByName("TXT").toString();
    EXPECT_EQ(rows, QStringList({"1=Zeile 1", "2=Zeile 2", "3=Zeile 3"}));

    // The same statement object takes a new text while its transaction is still active, after the
    // first cursor was read to its end.
    st.SetSQL("execute procedure P_ADD(:A, :B)");
    st.SetParam("A", 40);
    // A text for an integer parameter is converted on the way: 40 and "2" give 42, not a joined
    // text.
    st.SetParam("B", "2");
    st.ExecQuery();
    EXPECT_FALSE(st.IsSelect());
    ASSERT_TRUE(st.Next());
    EXPECT_EQ(st.FieldByName("S"), QVariant(42));
    EXPECT_EQ(st.FieldByName("T"), QVariant("Summe"));
    EXPECT_FALSE(st.Next());
    tr.Commit();
}

TEST_F(Statement, DdlRunsAndIsUsableAfterCommit)
{
    Exec(Db(), "CREATE TABLE T_NEW (A VARCHAR(5))");
    // Works only because the call before has committed: a new table cannot be filled before its
    // DDL is committed.
    Exec(Db(), "insert into T_NEW values (:a)", {{"a", "neu"}});
    TsTransaction tr(nullptr, &Db(), {"read", "rec_version", "read_committed"});
    TsStatement st(&Db(), &tr);
    st.SetStartTransaction(true);
    st.SetSQL("select A from T_NEW");
    st.ExecQuery();
    ASSERT_TRUE(st.Next());
    EXPECT_EQ(st.FieldValue(0), QVariant("neu"));
    tr.Commit();
    st.FreeHandle();  // a prepared statement keeps its table in use
    Exec(Db(), "DROP TABLE T_NEW");
}

TEST_F(Statement, ErrorsCarrySqlCodeGdsCodesAndServerText)
{
    struct Case {
        const char *sql;
        int sqlCode;
        const char *textPart;
    };
    const Case cases[] = {
        {"insert into T_KEY (ID, NAME) values (2, 'eins')", -803, "UX_T_KEY_NAME"},
        {"insert into T_KEY (ID, NAME) values (1, 'zwei')", -803, "PK_T_KEY"},
        {"select * from NO_SUCH_PROC(1)", -204, "NO_SUCH_PROC"},
        {"execute procedure NO_SUCH_PROC", -204, "NO_SUCH_PROC"},
        {"selekt 1 from RDB$DATABASE", -104, "selekt"},
        {"insert into T_KEY (ID, NAME) values ('x', 'y')", -413, "conversion error"},
    };
    // A parameter longer than its column: the server's truncation error, not a silent cut.
    {
        TsTransaction tr(nullptr, &Db(), {"write", "nowait", "rec_version", "read_committed"});
        TsStatement st(&Db(), &tr);
        st.SetStartTransaction(true);
        st.SetSQL("insert into T_KEY (ID, NAME) values (5, :N)");
        // One character more than the 20 that NAME can hold.
        st.SetParam("N", QString(21, u'x'));
        try {
            st.ExecQuery();
            ADD_FAILURE() << "no error";
        } catch (const EFBError &e) {
            EXPECT_TRUE(e.Message().contains("string right truncation")) << e.what();
        }
        tr.Rollback();
    }
    for (const Case &c : cases) {
        // A new transaction and statement for each case, so no failure can influence the next one.
        TsTransaction tr(nullptr, &Db(), {"write", "nowait", "rec_version", "read_committed"});
        TsStatement st(&Db(), &tr);
        st.SetStartTransaction(true);
        st.SetSQL(c.sql);
        try {
            st.ExecQuery();
            ADD_FAILURE() << "no error: " << c.sql;
        } catch (const EFBError &e) {
            EXPECT_EQ(e.SqlCode(), c.sqlCode) << c.sql << "\n" << e.what();
            EXPECT_TRUE(e.Message().contains(c.textPart, Qt::CaseInsensitive)) << e.what();
            // fromStdString reads UTF-8, so what() has to carry the same message in that encoding,
            // umlauts included.
            EXPECT_EQ(QString::fromStdString(e.what()), e.Message());
            EXPECT_FALSE(e.GdsCodes().isEmpty());
            if (c.sqlCode == -803) {
                // Either code will do, as one of the two -803 cases breaks the primary key and the
                // other the separate unique index.
                EXPECT_TRUE(e.HasGdsCode(335544665) || e.HasGdsCode(335544349)) << e.what();
            }
        }
        tr.Rollback();
    }
}

// Both failures must arrive as EFBError, the same type as errors from the server, so that callers
// need only one handler.
TEST_F(Statement, ClientErrorsBeforeTheServer)
{
    TsTransaction tr(nullptr, &Db(), {"read"});
    TsStatement st(&Db(), &tr);
    st.SetSQL("select 1 from RDB$DATABASE");
    EXPECT_THROW(st.ExecQuery(), EFBError);  // transaction not started, no auto-start
    TsDatabase unconnected;
    TsStatement lonely(&unconnected, &tr);
    lonely.SetSQL("select 1 from RDB$DATABASE");
    EXPECT_THROW(lonely.ExecQuery(), EFBError);
}

TEST_F(Statement, DefaultTransactions)
{
    TsTransaction *read = Db().DefaultTransaction();
    TsTransaction *write = Db().DefaultUpdateTransaction();
    EXPECT_EQ(read->Params(), QStringList({"read", "rec_version", "read_committed"}));
    EXPECT_EQ(write->Params(), QStringList({"write", "nowait", "rec_version", "read_committed"}));

    // The read transaction cannot write.
    TsStatement st(&Db(), read);
    st.SetStartTransaction(true);
    // Changes no value, but an update is a write all the same and must be refused.
    st.SetSQL("update T_KEY set NAME = NAME where ID = 1");
    EXPECT_THROW(st.ExecQuery(), EFBError);
    read->Rollback();

    // "nowait": a second writer of the same row fails at once instead of waiting.
    auto other = s_db->NewConnection();
    other->Connect();
    TsStatement first(other.get(), other->DefaultUpdateTransaction());
    first.SetStartTransaction(true);
    first.SetSQL("update T_KEY set NAME = 'eins' where ID = 1");
    // Left uncommitted on purpose: the open change is what the second writer runs into, although
    // both write the same value.
    first.ExecQuery();
    TsStatement second(&Db(), write);
    second.SetStartTransaction(true);
    second.SetSQL("update T_KEY set NAME = 'eins' where ID = 1");
    QElapsedTimer timer;
    timer.start();
    try {
        second.ExecQuery();
        ADD_FAILURE() << "no lock conflict";
    } catch (const EFBError &e) {
        EXPECT_TRUE(e.HasGdsCode(isc_lock_conflict) || e.HasGdsCode(isc_update_conflict) ||
                    e.HasGdsCode(isc_deadlock))
            << e.what();
    }
    // The conflict alone would not prove "nowait", since a waiting transaction could also end in
    // an error, only later.
    EXPECT_LT(timer.elapsed(), 2000);
    write->Rollback();
    other->Disconnect();  // rolls back its open transaction
    EXPECT_FALSE(other->DefaultUpdateTransaction()->Active());
}

TEST_F(Statement, TimedOutTransactionRollsBack)
{
    TsTransaction tr(nullptr, &Db(), {"write", "nowait", "rec_version", "read_committed"});
    tr.SetTimeout(100);
    bool timedOut = false;
    QObject::connect(&tr, &TsTransaction::TimedOut, [&] { timedOut = true; });
    TsStatement st(&Db(), &tr);
    st.SetStartTransaction(true);
    st.SetSQL("insert into T_KEY (ID, NAME) values (99, 'vergessen')");
    st.ExecQuery();
    // Nothing in the test ends the transaction, so Active can turn false only through the timeout.
    EXPECT_TRUE(WaitFor([&] { return !tr.Active(); }, 3000));
    EXPECT_TRUE(timedOut);

    // Uses the timed-out transaction again, which shows that it can be restarted. A count of 0
    // proves that the insert was rolled back and not committed.
    TsStatement check(&Db(), &tr);
    check.SetStartTransaction(true);
    check.SetSQL("select count(*) from T_KEY where ID = 99");
    check.ExecQuery();
    ASSERT_TRUE(check.Next());
    EXPECT_EQ(check.FieldValue(0), QVariant(0));
    check.Close();
    tr.Commit();
}

TEST_F(Statement, RepeatedParameterGetsOneValue)
{
    TsTransaction tr(nullptr, &Db(), {"read", "rec_version", "read_committed"});
    TsStatement st(&Db(), &tr);
    st.SetStartTransaction(true);
    // Three spellings of one name, all filled by a single SetParam. The value has to fit two
    // integer places and one text place, as the last comparison is with NAME.
    st.SetSQL("select count(*) from T_KEY where ID = :id and (ID = :ID or NAME = :Id)");
    st.SetParam("iD", 1);
    st.ExecQuery();
    ASSERT_TRUE(st.Next());
    EXPECT_EQ(st.FieldValue(0), QVariant(1));
    tr.Commit();
}

TEST_F(Statement, ScriptRunsDdlAtOnceAndNamesTheFailingStatement)
{
    // The procedure uses the table of the statement before: only committed DDL makes that work.
    const QString script = QStringLiteral(
        "CREATE TABLE T_SCRIPT (A INTEGER);\n"
        "SET TERM ^ ;\n"
        "CREATE PROCEDURE P_SCRIPT RETURNS (N INTEGER) AS\n"
        "BEGIN SELECT COUNT(*) FROM T_SCRIPT INTO :N; SUSPEND; END^\n"
        "SET TERM ; ^\n"
        "INSERT INTO T_SCRIPT VALUES (1);\n"
        "COMMIT;\n"
        "INSERT INTO T_SCRIPT VALUES (2);\n"
        "\n"
        "INSERT INTO T_NOWHERE\n"
        "  VALUES (3);\n");
    try {
        TsSqlScript::Run(Db(), script, "99_test.sql");
        ADD_FAILURE() << "no error";
    } catch (const ESqlScriptError &e) {
        EXPECT_EQ(e.Script(), "99_test.sql");
        EXPECT_EQ(e.Line(), 10);
        EXPECT_EQ(e.StatementLine(), "INSERT INTO T_NOWHERE");
        EXPECT_EQ(e.SqlCode(), -204);
        EXPECT_TRUE(e.ServerMessage().contains("T_NOWHERE"));
    }
    // Work before the COMMIT stays, the rest of the failed part is rolled back.
    TsTransaction tr(nullptr, &Db(), {"read", "rec_version", "read_committed"});
    TsStatement st(&Db(), &tr);
    st.SetStartTransaction(true);
    st.SetSQL("select N from P_SCRIPT");
    st.ExecQuery();
    ASSERT_TRUE(st.Next());
    // The procedure counts the rows itself: the 1 was committed, the 2 was inserted after the
    // COMMIT and went with the failed insert.
    EXPECT_EQ(st.FieldValue(0), QVariant(1));
    tr.Commit();
    st.FreeHandle();
    // The procedure goes first, because Firebird refuses to drop a table that a procedure still
    // depends on.
    Exec(Db(), "DROP PROCEDURE P_SCRIPT");
    Exec(Db(), "DROP TABLE T_SCRIPT");
}
