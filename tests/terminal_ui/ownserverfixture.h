#pragma once
// The terminal's window on a demo database of a Firebird server of the test's own, which the test
// may stop, hang and start again.
#include <QString>

#include "support/ownserver.h"
#include "terminalfixture.h"

// A one-value select through a connection of its own (the terminal's may be cut or hung).
inline int CountIn(TestDatabase &db, const QString &sql)
{
    auto connection = db.NewConnection();
    connection->Connect();
    TsDatabase *previous = BasisDef.DefaultDatabase();
    BasisDef.SetDefaultDatabase(connection.get());
    QVariant result;
    ExecSQLVariant(sql, {}, result, true);
    BasisDef.SetDefaultDatabase(previous);
    return ToInt(VarElement(result, 1).toString());
}

class TerminalServerRestartTest : public TerminalTest
{
protected:
    void TearDown() override
    {
        TerminalTest::TearDown();  // drops the database while its server still runs
        server.reset();
    }
    std::unique_ptr<OwnServer> server = std::make_unique<OwnServer>();

    // A demo database on this test's own server, which it may stop and start.
    void CreateDatabaseOnOwnServer()
    {
        ASSERT_TRUE(server->Run("start")) << server->Output().toStdString();
        TestDatabase::Options o;
        o.server = true;
        o.demo = true;
        o.port = server->Port();
        db = std::make_unique<TestDatabase>(o);
        db->Db().Disconnect();
    }
    int OpenClockIns()
    {
        return CountIn(*db, "select count(*) from ZT_BUCHUNG where KG = 1 and PERSONALNR = " +
                                QString::number(window->Core().PersonalNr()));
    }
};
