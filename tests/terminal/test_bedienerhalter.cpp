// The holder of an operator session as another attachment of the server sees it: alive while its
// attachment lives (whatever the renewals), gone once the server has ended the attachment, alive
// again once the connection is open again.
#include <gtest/gtest.h>

#include "dataaccess/fberror.h"
#include "dataaccess/tsquery.h"
#include "dataaccess/tstransactionscope.h"
#include "support/testdatabase.h"
#include "support/waitfor.h"
#include "terminal/bedienerhalter.h"

namespace {

using Z = TBedienerHalter::TZustand;
const QString kBedProg = QStringLiteral("tina_Stechkonsole");

QVariant One(TsDatabase &db, const QString &sql, const QString &names = {}, const QVariant &values = {})
{
    TsTransactionScope scope(&db);
    const QVariantHash row = scope.Row(sql, names, values);
    scope.Commit();
    return row.isEmpty() ? QVariant() : row.begin().value();
}

void Exec(TsDatabase &db, const QString &sql, const QString &names = {}, const QVariant &values = {})
{
    TsTransactionScope scope(&db);
    scope.Exec(sql, names, values);
    scope.Commit();
}

TEST(BedienerHalter, TellsALiveHolderFromAGoneOne)
{
    STECH_SERVER_OR_SKIP();
    TestDatabase::Options o;
    o.server = true;
    TestDatabase db(o);
    auto terminal = db.NewConnection();
    terminal->Connect();
    auto starter = db.NewConnection();  // a terminal that starts and finds the session taken
    starter->Connect();
    TBedienerHalter halter(terminal.get());
    TBedienerHalter frager(starter.get());

    EXPECT_EQ(frager.Pruefen(kBedProg), Z::Unbekannt) << "never held: nothing to tell by";
    ASSERT_TRUE(halter.Halten(kBedProg, "KASSE1"));
    EXPECT_EQ(frager.Pruefen(kBedProg), Z::Lebt);
    EXPECT_EQ(frager.Pruefen(kBedProg), Z::Lebt) << "asking takes nothing away";
    EXPECT_EQ(One(db.Db(), "select count(*) from ZT_BEDIENER_HALTER where BED_PROG = :B and RECHNER = 'KASSE1'", "B",
                  kBedProg)
                  .toInt(),
              0)
        << "the holder's row is not committed while held";

    // Renewed again and again, each time on the other row: seen alive at every moment, and its
    // oldest transaction moves on.
    const qint64 attachment = One(*terminal, "select CURRENT_CONNECTION from RDB$DATABASE").toLongLong();
    const auto oldest = [&] {
        return One(db.Db(), "select min(MON$TRANSACTION_ID) from MON$TRANSACTIONS where MON$ATTACHMENT_ID = :A", "A",
                   attachment)
            .toLongLong();
    };
    const qint64 first = oldest();
    halter.SetErneuerung(15);
    int renewals = 0;
    qint64 last = first;
    bool alwaysAlive = true;
    WaitFor(
        [&] {
            alwaysAlive = alwaysAlive && frager.Pruefen(kBedProg) == Z::Lebt;
            const qint64 now = oldest();
            renewals += now != last ? 1 : 0;
            last = now;
            return renewals >= 4;
        },
        10000);
    EXPECT_GE(renewals, 4);
    EXPECT_TRUE(alwaysAlive);
    EXPECT_TRUE(halter.Haelt());
    halter.SetErneuerung(60000);

    // The server ends the holder's attachment (the terminal was killed, or its connection cut).
    Exec(db.Db(), "delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = :A", "A", attachment);
    EXPECT_TRUE(WaitFor([&] { return frager.Pruefen(kBedProg) == Z::Weg; }, 5000));
    EXPECT_GE(One(db.Db(), "select count(*) from ZT_BEDIENER_HALTER where BED_PROG = :B and RECHNER = 'KASSE1'", "B",
                  kBedProg)
                  .toInt(),
              1)
        << "a renewal committed the row it let go: it names the holder";

    // A terminal that still runs finds its connection again at its next statement and takes its
    // row again.
    QVariant row;
    LookupSQLVariant(*terminal, "select 1 as X from RDB$DATABASE", {}, row);
    EXPECT_TRUE(WaitFor([&] { return frager.Pruefen(kBedProg) == Z::Lebt; }, 5000));

    halter.Loslassen();
    EXPECT_EQ(frager.Pruefen(kBedProg), Z::Weg);
    EXPECT_FALSE(halter.Haelt());
    EXPECT_EQ(frager.Pruefen("anderer_Stechkonsole"), Z::Unbekannt);
}

// An installation from before the table: nothing is told, and holding fails without an error.
TEST(BedienerHalter, WithoutTheTableNothingIsTold)
{
    STECH_SERVER_OR_SKIP();
    TestDatabase::Options o;
    o.server = true;
    TestDatabase db(o);
    Exec(db.Db(), "drop table ZT_BEDIENER_HALTER");
    auto terminal = db.NewConnection();
    terminal->Connect();
    TBedienerHalter halter(terminal.get());
    TBedienerHalter frager(&db.Db());
    EXPECT_FALSE(halter.Halten(kBedProg, "KASSE1"));
    EXPECT_FALSE(halter.Haelt());
    EXPECT_EQ(frager.Pruefen(kBedProg), Z::Unbekannt);
}

}  // namespace
