// Prepared statements kept per connection: one-shot statements and datasets reuse them, results
// and errors stay as they were, a change of tables or procedures and a lost connection drop them.
// Embedded and through the loopback server.
#include <gtest/gtest.h>
#include "dataaccess/tsquery.h"
#include "dataaccess/tstable.h"
#include "foundation/basisdef.h"
#include "foundation/textutils.h"
#include "support/testdatabase.h"

namespace {

QVariant Sql(const QString &sql, const QString &names = {}, const QVariant &values = {})
{
    QVariant result;
    ExecSQLVariant(sql, names, result, false, QString(), values);
    return result;
}

QString Field(const QVariant &row, const char *name)
{
    return VarField(row, QString::fromLatin1(name)).toString();
}

struct DefaultDatabaseScope {
    TsDatabase *previous = BasisDef.DefaultDatabase();
    explicit DefaultDatabaseScope(TsDatabase *db) { BasisDef.SetDefaultDatabase(db); }
    ~DefaultDatabaseScope() { BasisDef.SetDefaultDatabase(previous); }
};

}  // namespace

class StatementCache : public ::testing::TestWithParam<DbMode>
{
protected:
    void SetUp() override
    {
        if (GetParam() == DbMode::Server)
            STECH_SERVER_OR_SKIP();
        TestDatabase::Options o;
        o.scripts = false;
        o.server = GetParam() == DbMode::Server;
        m_db = std::make_unique<TestDatabase>(o);
        m_scope = std::make_unique<DefaultDatabaseScope>(&Db());
        Sql("create table T_C (ID integer not null primary key, NAME varchar(20))");
        Sql("insert into T_C values (1, 'eins')");
        Sql("insert into T_C values (2, 'zwei')");
        Sql("insert into T_C values (3, 'drei')");
        Sql("create procedure P_C (N integer) returns (R integer) as begin R = N; suspend; end");
    }
    void TearDown() override
    {
        m_scope.reset();
        m_db.reset();
    }

    TsDatabase &Db() { return m_db->Db(); }
    TsStatementCache &Cache() { return Db().StatementCache(); }

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<DefaultDatabaseScope> m_scope;
};

TEST_P(StatementCache, PreparedOnceThenReusedWithinTheBound)
{
    const QString a = "select NAME from T_C where ID = :Id";
    const QString b = "select count(*) N from T_C where ID > :Id";
    const QString c = "select max(ID) N from T_C where ID < :Id";
    const struct {
        int capacity;
        QString sql;
        int id;
        const char *field;
        const char *value;
        bool prepares;
    } steps[] = {
        {2, a, 1, "NAME", "eins", true},
        {2, a, 2, "NAME", "zwei", false},  // another value, the same handle
        {2, b, 1, "N", "2", true},
        {2, c, 3, "N", "2", true},         // the third text: a, the least recently used, goes
        {2, b, 2, "N", "1", false},
        {2, a, 3, "NAME", "drei", true},
        {2, c, 2, "N", "1", true},         // went when a came back
        {0, a, 1, "NAME", "eins", true},   // nothing kept
        {0, a, 1, "NAME", "eins", true},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.sql + " / " + QString::number(s.capacity));
        Cache().SetCapacity(s.capacity);
        const quint64 before = Cache().Prepares();
        const QVariant row = Sql(s.sql, "Id", s.id);
        EXPECT_EQ(Field(row, s.field), s.value);
        EXPECT_EQ(Cache().Prepares() - before, s.prepares ? 1u : 0u);
        EXPECT_LE(Cache().Size(), s.capacity);
    }
}

TEST_P(StatementCache, ReusedStatementCommitsAndFailsAsAFreshOne)
{
    const QString insert = "insert into T_C (ID, NAME) values (:Id, :Name)";
    const struct {
        int id;
        const char *name;
        int sqlCode;
    } calls[] = {{10, "zehn", 0}, {11, "eins", 0}, {10, "noch mal", -803}, {10, "und noch mal", -803}, {12, "zwölf", 0}};
    QString firstError;
    for (const auto &c : calls) {
        SCOPED_TRACE(c.id);
        int sqlCode = 0;
        try {
            Sql(insert, "Id;Name", QVariantList{c.id, QString::fromUtf8(c.name)});
        } catch (const EFBError &e) {
            sqlCode = e.SqlCode();
            if (firstError.isEmpty())
                firstError = e.Message();
            EXPECT_EQ(e.Message(), firstError);  // the same text every time
        }
        EXPECT_EQ(sqlCode, c.sqlCode);
    }
    // Each call was a transaction of its own: the good ones stay, the failed ones left nothing.
    EXPECT_EQ(Field(Sql("select list(NAME, ',') L from (select NAME from T_C where ID >= 10 order by ID)"), "L"),
              QString::fromUtf8("zehn,eins,zwölf"));
}

TEST_P(StatementCache, ChangedTablesAndProceduresArePreparedAgain)
{
    // Firebird 3 runs a prepared statement on the definitions it was prepared with, without an
    // error, also after they were dropped: a statement kept over a change would answer the old way.
    const struct {
        const char *name;
        QString query;
        QStringList change;
        const char *field;
        const char *before;
        const char *after;
        bool keepHeld;  // a handle held across a drop of its table makes the drop fail
    } cases[] = {
        {"procedure altered", "select * from P_C(5)",
         {"alter procedure P_C (N integer) returns (R integer) as begin R = N * 10; suspend; end"}, "R", "5", "50", true},
        {"procedure dropped and created",
         "select * from P_C(5)",
         {"drop procedure P_C", "create procedure P_C (N integer) returns (R varchar(9)) as begin R = 'neu' || N; suspend; end"},
         "R", "50", "neu5", true},
        {"column added", "select * from T_C where ID = 1", {"alter table T_C add EXTRA integer default 7 not null"}, "EXTRA", "",
         "7", true},
        {"table dropped and created", "select * from T_C where ID = 1",
         {"drop table T_C", "create table T_C (ID integer, NAME varchar(20), NEU varchar(5))",
          "insert into T_C values (1, 'eins', 'ja')"},
         "NEU", "", "ja", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Also one held by a statement that keeps its handle, as a dataset does.
        TsTransaction tr(nullptr, &Db(), {"read", "rec_version", "read_committed"});
        TsStatement held(&Db(), &tr);
        held.SetStartTransaction(true);
        held.SetSQL(c.query);
        held.ExecQuery();
        held.Close();
        tr.Commit();
        EXPECT_EQ(Field(Sql(c.query), c.field), c.before);
        if (!c.keepHeld)
            held.FreeHandle();
        for (const QString &ddl : c.change)
            Sql(ddl);
        EXPECT_EQ(Field(Sql(c.query), c.field), c.after);
        held.ExecQuery();
        ASSERT_TRUE(held.Next());
        EXPECT_EQ(held.FieldByName(c.field).toString(), c.after);
        held.Close();
        tr.Commit();
    }
}

TEST_P(StatementCache, SameTextInUseElsewhereGetsAHandleOfItsOwn)
{
    const QString sql = "select ID, NAME from T_C order by ID";
    Sql(sql);  // one handle idle in the cache
    TsTransaction tr(nullptr, &Db(), {"read", "rec_version", "read_committed"});
    TsStatement open(&Db(), &tr);
    open.SetStartTransaction(true);
    open.SetSQL(sql);
    open.ExecQuery();
    ASSERT_TRUE(open.Next());
    EXPECT_EQ(open.FieldValue(0), QVariant(1));

    // While its cursor is open: a one-shot statement and a dataset with the same text.
    const quint64 before = Cache().Prepares();
    EXPECT_EQ(Field(Sql(sql), "NAME"), "eins");
    TsTable table;
    table.SetSelectSQL(sql);
    table.Open();
    EXPECT_EQ(table.RecordCount(), 3);
    EXPECT_EQ(Field(Sql(sql), "NAME"), "eins");
    EXPECT_EQ(Cache().Prepares() - before, 2u);  // one for the one-shot statements, one for the dataset

    QStringList rest;
    while (open.Next())
        rest << open.FieldText(1);
    EXPECT_EQ(rest, QStringList({"zwei", "drei"}));
    open.Close();
    tr.Commit();
    table.Close();
}

TEST_P(StatementCache, KilledConnectionDropsTheCacheAndTheNextCallWorks)
{
    if (GetParam() != DbMode::Server)
        GTEST_SKIP() << "the server ends the connection";
    const QString sql = "select NAME from T_C where ID = :Id";
    EXPECT_EQ(Field(Sql(sql, "Id", 1), "NAME"), "eins");
    EXPECT_EQ(Field(Sql(sql, "Id", 2), "NAME"), "zwei");
    ASSERT_GT(Cache().Size(), 0);
    const QString id = Field(Sql("select CURRENT_CONNECTION C from RDB$DATABASE"), "C");

    std::unique_ptr<TsDatabase> admin = m_db->NewConnection();
    admin->Connect();
    {
        TsTransaction tr(nullptr, admin.get(), {"write", "nowait", "rec_version", "read_committed"});
        TsStatement kill(admin.get(), &tr);
        kill.SetStartTransaction(true);
        kill.SetSQL("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = :Id");
        kill.SetParam("Id", id.toLongLong());
        kill.ExecQuery();
        tr.Commit();
    }

    const quint64 before = Cache().Prepares();
    EXPECT_EQ(Field(Sql(sql, "Id", 3), "NAME"), "drei");
    EXPECT_EQ(Cache().Prepares() - before, 1u);  // prepared anew on the new connection
    EXPECT_NE(Field(Sql("select CURRENT_CONNECTION C from RDB$DATABASE"), "C"), id);
    EXPECT_EQ(Field(Sql(sql, "Id", 1), "NAME"), "eins");
}

INSTANTIATE_TEST_SUITE_P(Firebird, StatementCache, ::testing::Values(DbMode::Embedded, DbMode::Server), DbModeName);
