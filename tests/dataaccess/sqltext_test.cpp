// Pure text functions of the database layer: parameter translation, statement classification,
// database names, script splitting and date conversion.
#include <gtest/gtest.h>
#include "dataaccess/fbclient.h"
#include "dataaccess/sqlparams.h"
#include "dataaccess/sqlscript.h"
#include "dataaccess/tsdatabase.h"
#include "dataaccess/tsquery.h"
#include "dataaccess/tstransaction.h"
#include "foundation/tdatetime.h"

// Checks the parts of the database layer that need no connection, mostly with tables of input and
// expected output. Named parameters are covered in two stages: TranslateNamedParams replaces each
// by a question mark and lists the names by position, and TsStatement then merges repeated names
// into one parameter. The other tests cover recognising statements and database names, building
// transaction parameter blocks, splitting scripts and converting dates. The tests share no state
// and can run in any order.
TEST(NamedParams, Translation)
{
    // names holds one entry per question mark of the translated text, in order; a question mark
    // already in the statement counts with an empty name.
    struct Case {
        const char *sql;
        const char *expected;
        QStringList names;
    };
    // A colon starts a parameter only outside quotes and comments and only when a name follows at
    // once: "a:b" gives the parameter b, ": b" gives none. A doubled quote does not end a string,
    // and an unterminated string reaches to the end of the text. A name may contain $ and _.
    const Case cases[] = {
        {"select * from T where A = :A", "select * from T where A = ?", {"A"}},
        {"insert into T (A,B) values (:Guid,:Datum)", "insert into T (A,B) values (?,?)", {"Guid", "Datum"}},
        {"select * from T where A = :X or B = :x", "select * from T where A = ? or B = ?", {"X", "x"}},
        {"select ':Nope', \"a :b\" from T where C = :C", "select ':Nope', \"a :b\" from T where C = ?", {"C"}},
        {"select 'it''s :x' from T where D = :D", "select 'it''s :x' from T where D = ?", {"D"}},
        {"select \"say \"\":x\"\"\" from T", "select \"say \"\":x\"\"\" from T", {}},
        {"select 1 -- :x comment\nfrom T where E = :E", "select 1 -- :x comment\nfrom T where E = ?", {"E"}},
        {"select /* :y\n :z */ 1 from T where F=:F_1", "select /* :y\n :z */ 1 from T where F=?", {"F_1"}},
        {"where Satzart = :$S_SATZART and X = :$E0", "where Satzart = ? and X = ?", {"$S_SATZART", "$E0"}},
        {"select * from QOR_LOCK20 (:Datei,:Referenz,\"1\") ", "select * from QOR_LOCK20 (?,?,\"1\") ",
         {"Datei", "Referenz"}},
        {"select a from T where b = ? and c = :c", "select a from T where b = ? and c = ?", {"", "c"}},
        {"select '10:30' from T where t=:t", "select '10:30' from T where t=?", {"t"}},
        {"select x from T where y = 'unterminated :p", "select x from T where y = 'unterminated :p", {}},
        {"select a:b from T", "select a? from T", {"b"}},
        {"select 1 from T where a = : b", "select 1 from T where a = : b", {}},
        // DDL: PSQL variables stay as they are.
        {"CREATE PROCEDURE P (A INTEGER) AS BEGIN SELECT 1 FROM T WHERE X = :A INTO :B; END",
         "CREATE PROCEDURE P (A INTEGER) AS BEGIN SELECT 1 FROM T WHERE X = :A INTO :B; END",
         {}},
        {"  /* lead */ alter trigger X as begin new.a = :b; end", "  /* lead */ alter trigger X as begin new.a = :b; end",
         {}},
        // EXECUTE BLOCK: its input parameters are statement parameters, its body is PSQL.
        {"execute block (x int = :x) returns (y int) as begin y = :x; suspend; end",
         "execute block (x int = ?) returns (y int) as begin y = :x; suspend; end",
         {"x"}},
    };
    for (const Case &c : cases) {
        const TsParsedSql parsed = TranslateNamedParams(QString::fromUtf8(c.sql));
        EXPECT_EQ(parsed.sql, QString::fromUtf8(c.expected)) << c.sql;
        // The names keep their spelling and their repeats here, so :X and :x give two entries.
        EXPECT_EQ(parsed.positions, c.names) << c.sql;
    }
}

TEST(NamedParams, RepeatedNameIsOneParameter)
{
    TsStatement st;
    st.SetSQL("select * from T where A = :Pers or B = :PERS or C = :other or D = :pers");
    // Four places but two parameters: Pers, PERS and pers are one at index 0, other is at index 1.
    // The spelling met first is the one kept.
    ASSERT_EQ(st.ParamCount(), 2);
    EXPECT_EQ(st.ParamName(0), "Pers");
    EXPECT_EQ(st.ParamIndex("pErS"), 0);
    EXPECT_EQ(st.ParamIndex("OTHER"), 1);
    // Looking up an unknown name gives -1, while setting a value for it raises.
    EXPECT_EQ(st.ParamIndex("missing"), -1);
    EXPECT_THROW(st.SetParam("missing", 1), EFBError);
}

TEST(SqlText, SelectDetection)
{
    struct Case {
        const char *sql;
        bool select;
    };
    // The word has to be complete, so "Selectx" does not count, and it has to come first, so the
    // select inside an insert does not count either. Blanks, tabs and line breaks around it are
    // allowed.
    const Case cases[] = {
        {"Select 1 from T", true},         {"   SELECT * from T", true},  {"select\n* from T", true},
        {"\tselect count(*) from T", true}, {"Selectx from T", false},     {"update T set A = 1", false},
        {"insert into T select * from U", false}, {"", false},
        {"execute procedure P", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsSelectStatement(QString::fromUtf8(c.sql)), c.select) << c.sql;
}

TEST(SqlText, FirstWord)
{
    // Comments of both kinds before the word are skipped and the word is returned in upper case;
    // an empty text gives an empty word.
    EXPECT_EQ(FirstSqlWord("  -- note\n /* x */ select 1"), "SELECT");
    EXPECT_EQ(FirstSqlWord("Recreate table T (A int)"), "RECREATE");
    EXPECT_EQ(FirstSqlWord(""), "");
}

TEST(DatabaseName, RemoteOrEmbedded)
{
    struct Case {
        const char *name;
        bool remote;
    };
    // A single letter before the colon is a drive, so "C:\Daten" is local, while a longer name
    // before it is a host. With a host in front, a later drive letter changes nothing:
    // "server/gds_db:C:\Daten" is remote.
    const Case cases[] = {
        {"/var/lib/db/zeit.fdb", false},
        {"zeit.fdb", false},
        {"C:\\Daten\\zeit.fdb", false},
        {"c:/daten/zeit.fdb", false},
        {"localhost:/var/db/zeit.fdb", true},
        {"127.0.0.1/3050:/tmp/zeit.fdb", true},
        {"server/gds_db:C:\\Daten\\zeit.fdb", true},
        {"server:zeit", true},
        {"inet://server:3050/zeit", true},
        {"./data/zeit.fdb", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TsDatabase::IsRemoteDatabaseName(QString::fromUtf8(c.name)), c.remote) << c.name;
}

TEST(Transaction, ParametersBecomeTpbTagsInOrder)
{
    // The version tag comes first without being asked for, then one tag per parameter in the order
    // given.
    const QByteArray tpb = TsTransaction::BuildTpb({"rec_version", "nowait", "read_committed", "write"});
    const char expected[] = {isc_tpb_version3, isc_tpb_rec_version, isc_tpb_nowait, isc_tpb_read_committed,
                             isc_tpb_write};
    // The length is passed explicitly, because the array holds tag bytes and has no terminating
    // zero.
    EXPECT_EQ(tpb, QByteArray(expected, sizeof expected));
    const char expected2[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed};
    // The prefix isc_tpb_ may be present or missing, and case and surrounding blanks are ignored.
    EXPECT_EQ(TsTransaction::BuildTpb({"isc_tpb_read", " READ_COMMITTED "}), QByteArray(expected2, sizeof expected2));
    // An unknown word raises even beside a valid one, so a misspelt option is not silently
    // dropped.
    EXPECT_THROW(TsTransaction::BuildTpb({"read", "autocommit_please"}), EFBError);
    // The lock time-out carries its seconds as a four-byte little-endian value.
    const char expected3[] = {isc_tpb_version3, isc_tpb_wait, isc_tpb_lock_timeout, 4, 4, 1, 0, 0};
    // After the tag come the length 4 and the value 260 = 1 x 256 + 4, lowest byte first: 4, 1, 0,
    // 0.
    EXPECT_EQ(TsTransaction::BuildTpb({"wait", "lock_timeout=260"}), QByteArray(expected3, sizeof expected3));
    // A missing, zero or non-numeric time-out is refused.
    for (const char *bad : {"lock_timeout=", "lock_timeout=0", "lock_timeout=x"})
        EXPECT_THROW(TsTransaction::BuildTpb({"wait", bad}), EFBError) << bad;
}

TEST(SqlScript, Split)
{
    // Puts semicolons where they must not split: in comments, in strings of both quote styles and
    // in a procedure body.
    const QString script = QStringLiteral(
        "/* header; with a semicolon */\n"
        "SET SQL DIALECT 1;\n"
        "SET NAMES WIN1252;\n"
        "CREATE TABLE T (A VARCHAR(10) DEFAULT ';', B INTEGER); -- trailing; comment\n"
        "INSERT INTO T VALUES ('x;y', 1);\n"
        "INSERT INTO T VALUES (\"a \"\";\"\" b\", 2);\n"
        "COMMIT;\n"
        "SET TERM ^ ;\n"
        "CREATE PROCEDURE P RETURNS (X INTEGER) AS\n"
        "BEGIN\n"
        "  X = 1; /* ^ inside a comment */\n"
        "  SUSPEND;\n"
        "END^\n"
        "SET TERM ; ^\n"
        "commit work;\n"
        "rollback;\n"
        "SET GENERATOR G TO 5;\n"
        "SELECT 1 FROM RDB$DATABASE");
    const QList<TsScriptStatement> st = TsSqlScript::Split(script);
    // SET SQL DIALECT, SET NAMES and the two SET TERM lines steer the splitter or are dropped and
    // give no entry; SET GENERATOR is passed on as a statement.
    ASSERT_EQ(st.size(), 9);
    EXPECT_EQ(st[0].text, "CREATE TABLE T (A VARCHAR(10) DEFAULT ';', B INTEGER)");
    // Lines are counted from 1 and the skipped lines count too: the header and the two SET lines
    // come before this one.
    EXPECT_EQ(st[0].line, 4);
    EXPECT_EQ(st[1].text, "INSERT INTO T VALUES ('x;y', 1)");
    EXPECT_EQ(st[1].line, 5);  // the comment of line 4 belongs to no statement
    EXPECT_EQ(st[2].text, "INSERT INTO T VALUES (\"a \"\";\"\" b\", 2)");
    EXPECT_EQ(st[3].kind, TsScriptStatement::Commit);
    EXPECT_EQ(st[4].kind, TsScriptStatement::Sql);
    EXPECT_TRUE(st[4].text.startsWith("CREATE PROCEDURE P"));
    EXPECT_TRUE(st[4].text.endsWith("END"));
    // While ^ is the terminator, the semicolons of the body belong to the statement, and a ^
    // inside a comment does not end it.
    EXPECT_TRUE(st[4].text.contains("X = 1; /* ^ inside a comment */"));
    EXPECT_EQ(st[4].line, 9);
    // "commit work" in lower case is the same kind as COMMIT.
    EXPECT_EQ(st[5].kind, TsScriptStatement::Commit);
    EXPECT_EQ(st[6].kind, TsScriptStatement::Rollback);
    EXPECT_EQ(st[7].text, "SET GENERATOR G TO 5");
    // A last statement without its terminator still runs rather than being lost.
    EXPECT_EQ(st[8].text, "SELECT 1 FROM RDB$DATABASE");
}

TEST(FbDate, TimestampConversion)
{
    // value counts days from 30.12.1899, and ticks are ten-thousandths of a second, so noon is
    // 43200 x 10000 = 432000000.
    struct Case {
        double value;
        int isqlDate;  // days since 17.11.1858
        unsigned ticks;
    };
    // The day number is the whole part plus 15018: 2.5 gives 15020. Before 1899-12-30 the fraction
    // is still counted forwards within the day: -1.25 is day 15017 with a quarter of a day, 21600
    // x 10000 = 216000000 ticks.
    const Case cases[] = {
        {0.0, 15018, 0},                       // 30.12.1899
        {2.5, 15020, 432000000},               // 01.01.1900 12:00
        {-1.25, 15017, 216000000},             // 29.12.1899 06:00: the time stays positive
        {45000.0 + 10.0 / 24, 60018, 360000000},
        {45000.999999999999, 60019, 0},        // rounds up to the next midnight
    };
    for (const Case &c : cases) {
        const ISC_TIMESTAMP ts = FbEncodeTimestamp(c.value);
        EXPECT_EQ(ts.timestamp_date, c.isqlDate) << c.value;
        EXPECT_EQ(ts.timestamp_time, c.ticks) << c.value;
        // A value with a fraction but no ticks was rounded to midnight and cannot come back
        // unchanged, so the way back is not compared for it.
        if (c.ticks != 0 || c.value == std::trunc(c.value)) {
            EXPECT_DOUBLE_EQ(FbDecodeTimestamp(ts), c.value);
        }
    }
    // The last second of a leap day has to survive both conversions without slipping into the next
    // day.
    EXPECT_EQ(DateTimeToStr(FbDecodeTimestamp(FbEncodeTimestamp(EncodeDate(2024, 2, 29) + EncodeTime(23, 59, 59)))),
              "29.02.2024 23:59:59");
}
