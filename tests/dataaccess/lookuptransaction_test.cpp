// One-row selects in the connection's kept read transaction, through the server and embedded:
// they see what others committed, and the transaction is started afresh after an error, after a
// lost connection and once it is old.
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include "dataaccess/fberror.h"
#include "dataaccess/tsquery.h"
#include "dataaccess/tstransaction.h"
#include "foundation/basisdef.h"
#include "foundation/textutils.h"
#include "support/msgresponder.h"
#include "support/testdatabase.h"

namespace {

// Tests LookupSQLVariant, which runs one-row selects in a read transaction that the connection
// keeps between calls. CurrentTransaction asks for the transaction's number through the same
// route: an equal number means it was kept, a different one that it was started afresh. Exec does
// the writing and commits outside that transaction. Each test gets a new database holding person 7
// alone.
QVariant Lookup(TsDatabase &db, const QString &sql, const QString &names = {}, const QVariant &values = {})
{
    QVariant row;
    LookupSQLVariant(db, sql, names, row, values);
    return row;
}

// Asking is itself a read in the kept transaction, so it starts one when there is none.
qint64 CurrentTransaction(TsDatabase &db)
{
    return VarField(Lookup(db, "select CURRENT_TRANSACTION as T from RDB$DATABASE"), "T").toLongLong();
}

// ExecSQLVariant takes no connection, so the default database is exchanged for the length of the
// call.
void Exec(TsDatabase &db, const QString &sql)
{
    TsDatabase *previous = BasisDef.DefaultDatabase();
    BasisDef.SetDefaultDatabase(&db);
    QVariant ignored;
    ExecSQLVariant(sql, {}, ignored, true);
    BasisDef.SetDefaultDatabase(previous);
}

}  // namespace

class LookupTransaction : public ::testing::TestWithParam<DbMode>
{
protected:
    void SetUp() override
    {
        if (GetParam() == DbMode::Server)
            STECH_SERVER_OR_SKIP();
        TestDatabase::Options o;
        o.server = GetParam() == DbMode::Server;
        db = std::make_unique<TestDatabase>(o);
        Exec(db->Db(), "insert into CM_PERSONAL (PERSONALNR, NAME1) values (7, 'Müller')");
    }
    std::unique_ptr<TestDatabase> db;
    TMsgResponder msgs;
};

TEST_P(LookupTransaction, SeesWhatOthersCommittedWithoutStartingAnotherTransaction)
{
    TsDatabase &mine = db->Db();
    const qint64 transaction = CurrentTransaction(mine);
    // Person 8 is not there yet. This read also makes sure that the transaction was in use before
    // the other connection commits.
    const QVariant before = Lookup(mine, "select NAME1 from CM_PERSONAL where PERSONALNR = :P", "P", 8);
    EXPECT_EQ(VarField(before, "NAME1").toString(), "");

    // Another terminal's connection: what it committed shows at the next read.
    auto other = db->NewConnection();
    other->Connect();
    Exec(*other, "insert into CM_PERSONAL (PERSONALNR, NAME1) values (8, 'Jäger')");
    Exec(*other, "update CM_PERSONAL set NAME1 = 'Möller' where PERSONALNR = 7");
    EXPECT_EQ(VarField(Lookup(mine, "select NAME1 from CM_PERSONAL where PERSONALNR = :P", "P", 8), "NAME1").toString(),
              "Jäger");
    EXPECT_EQ(VarField(Lookup(mine, "select NAME1 from CM_PERSONAL where PERSONALNR = :P", "P", 7), "NAME1").toString(),
              "Möller");
    // The same number as at the start: the new rows were seen by the old transaction, not by a new
    // one.
    EXPECT_EQ(CurrentTransaction(mine), transaction);
    EXPECT_TRUE(msgs.messages.empty());
}

TEST_P(LookupTransaction, StartsAfreshAfterAnErrorAndWhenOld)
{
    TsDatabase &mine = db->Db();
    const qint64 first = CurrentTransaction(mine);
    // The division by zero fails on the server; the next read has to work without any help from
    // the caller.
    EXPECT_THROW(Lookup(mine, "select 1/0 as X from RDB$DATABASE"), EFBError);
    const qint64 afterError = CurrentTransaction(mine);
    EXPECT_NE(afterError, first);

    mine.SetLookupLifetime(200);
    // Shortening the lifetime does not by itself end the transaction that is running.
    EXPECT_EQ(CurrentTransaction(mine), afterError);
    // qWait keeps the event loop going, which a time-out needs in order to fire.
    QTest::qWait(250);  // idle that long: rolled back by its time-out
    const qint64 afterIdle = CurrentTransaction(mine);
    EXPECT_NE(afterIdle, afterError);
    // Busy all the time: the age alone ends it.
    QElapsedTimer busy;
    busy.start();
    qint64 last = afterIdle;
    // A read about every 20 ms keeps the idle time far below 200 ms, so a new number can only come
    // from the age limit. The loop gives up after 300 ms.
    while (busy.elapsed() < 300 && last == afterIdle) {
        QThread::msleep(20);
        last = CurrentTransaction(mine);
    }
    EXPECT_NE(last, afterIdle);
}

TEST_P(LookupTransaction, ConnectionCutByTheServerIsOpenedAgainForTheNextRead)
{
    TsDatabase &mine = db->Db();
    const qint64 attachment =
        VarField(Lookup(mine, "select CURRENT_CONNECTION as C from RDB$DATABASE"), "C").toLongLong();
    // The administrator ends the connection (as a restarted server would have).
    auto other = db->NewConnection();
    other->Connect();
    // In Firebird, deleting a row of MON$ATTACHMENTS ends that connection.
    Exec(*other, "delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = " + QString::number(attachment));
    const QVariant row = Lookup(mine, "select NAME1, CURRENT_CONNECTION as C from CM_PERSONAL where PERSONALNR = :P",
                                "P", 7);
    EXPECT_EQ(VarField(row, "NAME1").toString(), "Müller");
    // A new connection number proves that the read reconnected; the caller got its row without an
    // error or a message.
    EXPECT_NE(VarField(row, "C").toLongLong(), attachment);
    EXPECT_TRUE(msgs.messages.empty());
}

TEST_P(LookupTransaction, OnlySelects)
{
    EXPECT_THROW(Lookup(db->Db(), "delete from CM_PERSONAL"), EFBError);
    // The count is still 1, so the delete was refused before it did anything, and lookups go on
    // working after the refusal.
    EXPECT_EQ(VarField(Lookup(db->Db(), "select count(*) as N from CM_PERSONAL"), "N").toString(), "1");
}

INSTANTIATE_TEST_SUITE_P(Modes, LookupTransaction, ::testing::Values(DbMode::Embedded, DbMode::Server), DbModeName);
