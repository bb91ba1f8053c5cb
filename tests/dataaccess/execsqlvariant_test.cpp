// The one-shot statement routine on the installation schema, embedded and through the server.
#include <QRegularExpression>
#include <map>
#include <gtest/gtest.h>
#include "dataaccess/tsquery.h"
#include "foundation/basisdef.h"
#include "foundation/clock.h"
#include "foundation/converters.h"
#include "foundation/eabort.h"
#include "foundation/textutils.h"
#include "support/msgresponder.h"
#include "support/testdatabase.h"

namespace {

// Runs ExecSQLVariant against two CM_PERSONAL rows, once per DbMode, and reads the results back
// through VarField and VarElement. Sql names no connection, so a statement goes to whatever
// BasisDef holds as default database; SetUp points that at the mode's database and TearDown puts
// the former one back. The databases are kept until the suite ends, so SetUp deletes and inserts
// the rows again before a test. The plain tests at the end bring their own conditions: no database
// at all, or one made for the test alone.
QVariant Sql(const QString &sql, const QString &names = {}, const QVariant &values = {})
{
    QVariant result;
    ExecSQLVariant(sql, names, result, false, QString(), values);
    return result;
}

// The type is checked as well as the content, because an unset QVariant also converts to an empty
// string. Only a variant that really holds text passes.
bool IsEmptyText(const QVariant &v)
{
    return v.typeId() == QMetaType::QString && v.toString().isEmpty();
}

// Restores the default database a test replaced.
struct DefaultDatabaseScope {
    // The initialiser runs before the constructor body, so the old default is remembered before it
    // is replaced.
    TsDatabase *previous = BasisDef.DefaultDatabase();
    explicit DefaultDatabaseScope(TsDatabase *db) { BasisDef.SetDefaultDatabase(db); }
    ~DefaultDatabaseScope() { BasisDef.SetDefaultDatabase(previous); }
};
}  // namespace

// SetUp resets just ZT_ANTRAG_STATUS and CM_PERSONAL. A test that writes to another table has to
// remove its own rows, as ServerClock does with QORDEF, or the next test in the same mode finds
// them.
class ExecSqlVariant : public ::testing::TestWithParam<DbMode>
{
protected:
    static PerModeDatabases s_dbs;
    static void TearDownTestSuite() { s_dbs.Clear(); }

    void SetUp() override
    {
        if (GetParam() == DbMode::Server)
            STECH_SERVER_OR_SKIP();
        // Has to come before the first Sql call; the deletes and inserts would otherwise run on
        // the former default database.
        m_scope = std::make_unique<DefaultDatabaseScope>(&s_dbs.Get(GetParam(), {}).Db());
        Sql("delete from ZT_ANTRAG_STATUS");
        Sql("delete from CM_PERSONAL");
        // The expected counts of 2 and 1 rest on exactly these two rows. Person 7 has a name and
        // an entry date, person 8 has NULL in both.
        Sql("insert into CM_PERSONAL (PERSONALNR, NAME1, EINTRITT) values (7, 'Müller', '01.02.2020')");
        Sql("insert into CM_PERSONAL (PERSONALNR, NAME1) values (8, NULL)");
    }
    // GoogleTest also calls this when SetUp skipped the test before the scope was made; resetting
    // the empty pointer then does nothing.
    void TearDown() override { m_scope.reset(); }

    std::unique_ptr<DefaultDatabaseScope> m_scope;
};
PerModeDatabases ExecSqlVariant::s_dbs;

TEST_P(ExecSqlVariant, SelectWithoutRowGivesEmptyText)
{
    const QVariant r = Sql("select NAME1 from CM_PERSONAL where PERSONALNR = :Nr", "Nr", -1);
    EXPECT_TRUE(IsEmptyText(r));
    // VarField accepts the plain text of a rowless result and gives empty text, so a caller may
    // read a field without first asking whether a row came.
    EXPECT_EQ(VarField(r, "NAME1"), QVariant(QString()));
}

TEST_P(ExecSqlVariant, AliasedCountIsAThreeElementArrayReadInAnyCase)
{
    const QVariant r = Sql("SELECT COUNT(*) Anzahl FROM CM_PERSONAL WHERE PersonalNr > :PersonalNr", "PersonalNr", 0);
    ASSERT_TRUE(IsVarArray(r));
    const QVariantList list = r.toList();
    // One column makes three elements: the column names, the value as text, and an invalid element
    // at the end.
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0], QVariant("ANZAHL"));
    EXPECT_EQ(list[1], QVariant("2"));
    EXPECT_FALSE(list[2].isValid());
    for (const char *name : {"Anzahl", "ANZAHL", "anzahl"})
        EXPECT_EQ(VarField(r, name).toString(), "2") << name;
}

TEST_P(ExecSqlVariant, RowValuesAsText)
{
    // The leading blanks and the parameter given as "p" for :P are deliberate: neither may matter.
    const QVariant r = Sql("  SELECT PERSONALNR, NAME1, EINTRITT, AUSTRITT, 2.5 Faktor from CM_PERSONAL where PERSONALNR = :P",
                           "p", 7);
    ASSERT_TRUE(IsVarArray(r));
    // Element 0 joins all column names with semicolons in upper case, whatever their spelling in
    // the statement. The values follow from element 1 on.
    EXPECT_EQ(VarElement(r, 0).toString(), "PERSONALNR;NAME1;EINTRITT;AUSTRITT;FAKTOR");
    EXPECT_EQ(VarField(r, "personalnr"), QVariant("7"));
    EXPECT_EQ(VarField(r, "Name1"), QVariant("Müller"));
    EXPECT_EQ(VarField(r, "Eintritt"), QVariant("01.02.2020"));
    EXPECT_EQ(VarField(r, "Austritt"), QVariant(""));  // NULL
    // Numbers are turned into text with a decimal comma, so 2.5 reads as "2,5".
    EXPECT_EQ(VarField(r, "Faktor"), QVariant("2,5"));
}

TEST_P(ExecSqlVariant, ParameterNamesAndValues)
{
    struct Case {
        const char *sql;
        const char *names;
        QVariant values;
        const char *expected;  // the first column's text; "" when no row
    };
    // Values go to names by their place in the names list, not by their place in the statement:
    // "A; B" with {"Müller", 7} puts 7 into :B although :B stands first in the SQL. Where a count
    // of 2 is expected, the null test holds for every row and both persons are counted.
    const Case cases[] = {
        // Two names, two elements, in order.
        {"select count(*) from CM_PERSONAL where PERSONALNR = :B and NAME1 = :A", "A; B", QVariantList{"Müller", 7},
         "1"},
        // A double-quoted item, blanks after the separator.
        {"select count(*) from CM_PERSONAL where PERSONALNR = :B and NAME1 = :A", "\"a\";   b",
         QVariantList{"Müller", 7}, "1"},
        // One scalar serves every listed name, and a name used twice gets it in both places.
        {"select count(*) from CM_PERSONAL where PERSONALNR = :X and PERSONALNR = :Y and PERSONALNR = :x", "X;Y", 7,
         "1"},
        // A name beyond the array reads as empty text: NULL for a number.
        {"select count(*) from CM_PERSONAL where PERSONALNR = :A or :B is null", "A;B", QVariantList{7}, "2"},
        // A null element is empty text too.
        {"select count(*) from CM_PERSONAL where :A is null", "A", QVariantList{QVariant()}, "2"},
        // A parameter not listed stays unset (NULL).
        {"select count(*) from CM_PERSONAL where :Unlisted is null and PERSONALNR = :P", "P", 8, "1"},
        // The dataset's lookup passes "$$$$;" first so that name n lines up with element n.
        {"select NAME1 from CM_PERSONAL where PERSONALNR = :P", "$$$$;P", QVariantList{"P", 7}, "Müller"},
        // Dialect 1: "..." is a string constant.
        {"select count(*) from CM_PERSONAL where NAME1 = \"Müller\" and PERSONALNR = :p", "P", 7, "1"},
    };
    for (const Case &c : cases) {
        const QVariant r = Sql(c.sql, c.names, c.values);
        // Element 1 is the first column, as element 0 holds the names. On a rowless result it has
        // to read as empty text.
        EXPECT_EQ(VarElement(r, 1).toString(), QString::fromUtf8(c.expected)) << c.sql << " / " << c.names;
    }
}

TEST_P(ExecSqlVariant, NullAsTheOneScalarIsEmptyText)
{
    // A Null value given for every name writes an empty text, as an element that is Null does.
    Sql("update CM_PERSONAL set NAME1 = :A where PERSONALNR = 8", "A", QVariant());
    // In SQL a NULL does not equal '', so a count of 1 shows that empty text was stored and the
    // former NULL is gone.
    const QVariant r = Sql("select count(*) from CM_PERSONAL where NAME1 = '' and PERSONALNR = 8");
    EXPECT_EQ(VarElement(r, 1).toString(), "1");
}

TEST_P(ExecSqlVariant, UpdateIsCommittedAndGivesEmptyText)
{
    const QVariant r = Sql("update CM_PERSONAL set NAME1 = :Name where PERSONALNR = :Nr", "Name;Nr",
                           QVariantList{"Maier", 8});
    EXPECT_TRUE(IsEmptyText(r));
    // Another connection sees it: committed.
    auto other = s_dbs.Get(GetParam(), {}).NewConnection();
    other->Connect();
    {
        // The inner scope ends before the second connection is closed, so the default database is
        // the fixture's again by then.
        DefaultDatabaseScope scope(other.get());
        EXPECT_EQ(VarField(Sql("select NAME1 from CM_PERSONAL where PERSONALNR = 8"), "NAME1"), QVariant("Maier"));
    }
    other->Disconnect();
}

TEST_P(ExecSqlVariant, UniqueViolationRaisesAndChangesNothing)
{
    // Both rows share A1 and differ in MG_GUID only, so the update below aims both at the same
    // pair A1/G9.
    Sql("insert into ZT_ANTRAG_STATUS (A_GUID, MG_GUID, STATUS) values (:A_GUID, :MG_GUID, '')", "A_GUID; MG_GUID",
        QVariantList{"A1", "G1"});
    Sql("insert into ZT_ANTRAG_STATUS (A_GUID, MG_GUID, STATUS) values (:A_GUID, :MG_GUID, '')", "A_GUID; MG_GUID",
        QVariantList{"A1", "G2"});
    // The first row would be changed, the second clashes with it: the whole statement is undone.
    try {
        Sql("update ZT_ANTRAG_STATUS set MG_GUID = :G, STATUS = '2' where A_GUID = :A", "A;G", QVariantList{"A1", "G9"});
        ADD_FAILURE() << "no error";
    } catch (const EFBError &e) {
        // -803 is Firebird's SQLCODE for a duplicate value in a unique key.
        EXPECT_EQ(e.SqlCode(), -803) << e.what();
    }
    const QVariant r = Sql("select count(*) Anzahl, min(MG_GUID) Erste, max(STATUS) S from ZT_ANTRAG_STATUS");
    EXPECT_EQ(VarField(r, "Anzahl"), QVariant("2"));
    // Had the change to the first row survived, its MG_GUID would be G9, the minimum would be G2
    // and the highest STATUS would be '2'.
    EXPECT_EQ(VarField(r, "Erste"), QVariant("G1"));
    EXPECT_EQ(VarField(r, "S"), QVariant(""));
    // The connection is still usable: nothing is left open.
    EXPECT_FALSE(BasisDef.DefaultDatabase()->DefaultUpdateTransaction()->Active());
}

TEST_P(ExecSqlVariant, ServerClock)
{
    // Clears a row that an earlier, interrupted run may have left in the table.
    Sql("delete from QORDEF where SATZART = 'TEST'");
    // The select below reads from QORDEF and needs at least one row there to return anything;
    // "first 1" cuts the answer to one row.
    Sql("insert into QORDEF (SATZART, IND1) values ('TEST', 'UHR')");
    const QVariant r = Sql("Select first 1 Datetimetostr(\"now\") Zeit from QORDEF");
    ASSERT_TRUE(IsVarArray(r));
    const QString text = VarField(r, "Zeit").toString();
    EXPECT_TRUE(QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$").match(text).hasMatch()) << text.toStdString();
    TDateTime server;
    ASSERT_TRUE(TryStrToDateTime(text, server));
    // TDateTime counts in days, so the difference times 86400 is in seconds; up to two minutes are
    // tolerated.
    EXPECT_LT(std::abs(server.value - Now().value) * 86400.0, 120.0);  // same machine
    Sql("delete from QORDEF where SATZART = 'TEST'");
}

TEST_P(ExecSqlVariant, NotConnectedShowsMessageAndRunsNothing)
{
    TsDatabase closed;
    closed.SetDatabaseName("/nirgends/zeit.fdb");
    DefaultDatabaseScope scope(&closed);
    TMsgResponder msgs;
    // Starts with an old value to show that the result is overwritten even though no statement
    // runs.
    QVariant result = QStringList{"stale"};
    ExecSQLVariant("select 1 from RDB$DATABASE", "", result, false, "S1", {});
    EXPECT_TRUE(IsEmptyText(result));
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().kind, "O!");
    EXPECT_EQ(msgs.Last().key, "sTable_392");
    EXPECT_EQ(msgs.Last().text, "ExecSQLVariant:\r\n\r\nselect 1 from RDB$DATABASE\r\n\r\nDie Session [S1] hat keinen "
                                "Zugriff auf die Datenbank [/nirgends/zeit.fdb]");

    // With the silent argument set, the message count stays at the 1 from the call before.
    ExecSQLVariant("select 1 from RDB$DATABASE", "", result, true, "", {});
    EXPECT_EQ(msgs.messages.size(), 1u);  // silent
}

INSTANTIATE_TEST_SUITE_P(Firebird, ExecSqlVariant, ::testing::Values(DbMode::Embedded, DbMode::Server), DbModeName);

TEST(TsQueryNoDatabase, ConstructorRaises)
{
    // TsQuery(nullptr) uses the default database; with none set, the constructor itself raises.
    DefaultDatabaseScope scope(nullptr);
    try {
        TsQuery q(nullptr);
        ADD_FAILURE() << "no error";
    } catch (const EStechError &e) {
        EXPECT_EQ(e.message(), "Die Database ist an die TsQuery nicht angeschlossen! []");
        EXPECT_TRUE(e.key().isEmpty());
    }
    QVariant result;
    // Having no database raises, unlike a database that is merely not connected, which is reported
    // by message and gives empty text.
    EXPECT_THROW(ExecSQLVariant("select 1 from RDB$DATABASE", "", result), EStechError);
}

TEST(TsQueryLifetime, DestructorCommits)
{
    TestDatabase::Options o;
    o.scripts = false;
    TestDatabase tdb(o);
    DefaultDatabaseScope scope(&tdb.Db());
    QVariant r;
    // Runs and commits on its own, so the table exists when the query below starts its
    // transaction.
    ExecSQLVariant("create table T (A integer)", "", r);
    {
        TsQuery q(nullptr);  // the component constructor: transaction started at once
        EXPECT_TRUE(q.OwnTransaction()->Active());
        EXPECT_EQ(q.OwnTransaction()->Params(), QStringList({"rec_version", "nowait", "read_committed", "write"}));
        q.SetSQL("insert into T values (:A)");
        // Lower case on purpose: parameter names are matched without regard to case.
        q.SetParam("a", 5);
        q.ExecQuery();
    }
    // The query went out of scope with no explicit commit. This select runs in another transaction
    // and finds the row only if the destructor committed it.
    ExecSQLVariant("select count(*) N from T where A = 5", "", r);
    EXPECT_EQ(VarField(r, "N"), QVariant("1"));
}
