#pragma once
// The terminal's window on a demo database of a Firebird server of the test's own, which the test
// may stop, hang and start again.
#include <QDateEdit>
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
        db = std::make_unique<TestDatabase>(server->DatabaseOptions(true));
        db->Db().Disconnect();
    }
    // tina (2001) with one booking of today from 07:00 to 11:00 with the text given, signed on
    // at the bookings page of a terminal on this server (Zeitlimit 2 s); guid: the booking's.
    void OpenTinasDay(const QString &text, QString &guid)
    {
        ASSERT_NO_FATAL_FAILURE(CreateDatabaseOnOwnServer());
        db->Db().Connect();
        CreateEmployee(2001, "tina");
        const TDateTime today = Date();
        guid = InsertBooking(2001, today, today + EncodeTime(7, 0, 0), today + EncodeTime(11, 0, 0), 0, text);
        db->Db().Disconnect();
        WriteConfig({"Zeitlimit=2"});
        Start();
        window->activateWindow();
        SignOn("tina", "");
        ASSERT_EQ(window->Core().PersonalNr(), 2001) << msgs.Texts().join('\n').toStdString();
        ShowPage("TS_Detail");
        ASSERT_EQ(Child<QTableView>(window, "GR_VBuch")->model()->rowCount(), 1);
    }
    // The server stops; then tina types a reason and the end 12:30 into her booking and leaves
    // the grid: the correction is kept, nothing is said.
    void KeepTinasCorrection()
    {
        ASSERT_TRUE(server->Run("stop")) << server->Output().toStdString();
        auto *grid = Child<QTableView>(window, "GR_VBuch");
        EditCell(grid, 0, 6, "Arzttermin");
        EditCell(grid, 0, 2, "123000");
        Child<QDateEdit>(window, "ED_Tagesdatum")->setFocus();
        ProcessEvents();
        EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();
        ASSERT_EQ(window->Core().Journal()->Count(), 1);
    }
    int OpenClockIns()
    {
        return CountIn(*db, "select count(*) from ZT_BUCHUNG where KG = 1 and PERSONALNR = " +
                                QString::number(window->Core().PersonalNr()));
    }
};
