// The terminal with a login of its own that holds only the role STECHKONSOLE, on the loopback
// server: the operators' passwords and the bookings are out of its reach, and everything the
// terminal does still works, in queue mode and in direct mode (the library with its own login).
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTableView>
#include <QUuid>

#include "dataaccess/fberror.h"
#include "dataaccess/tsquery.h"
#include "leave/ui/ztantrag.h"
#include "terminalfixture.h"

namespace {

constexpr qint64 kNoPriv = 335544352;  // isc_no_priv

// Two logins are at work in each test: the window runs with m_user, which has nothing but the
// role, while the fixture's Query prepares the data and checks the results with rights that m_user
// lacks.
class TerminalRoleTest : public TerminalTest
{
protected:
    void SetUp() override
    {
        TerminalTest::SetUp();
        // Without a server m_user stays empty, which is how TearDown knows that there is no login
        // to drop; the tests then skip themselves.
        if (!TestDatabase::ServerAvailable())
            return;
        CreateDatabase(true);
        // A login of the server for this test alone, with a password made up here.
        m_user = QStringLiteral("STECHT%1").arg(QCoreApplication::applicationPid());
        // Twenty hex digits, without braces or hyphens, so the password can stand between quotes
        // in the SQL text without escaping.
        m_password = QUuid::createUuid().toString(QUuid::Id128).left(20);
        // Users belong to the server, not to the test database, so this one would outlive it
        // unless dropped. The process id keeps parallel runs apart (process 4711 gets STECHT4711),
        // and "or alter" takes over a login left under the same name.
        Query(QStringLiteral("create or alter user %1 password '%2' using plugin Srp").arg(m_user, m_password));
        Query(QStringLiteral("grant STECHKONSOLE to %1").arg(m_user));
    }

    void TearDown() override
    {
        // The login goes first, while db is still there to run the statement. A failed drop is
        // reported but not passed on, so the base class still cleans up.
        if (!m_user.isEmpty() && db) {
            try {
                Query(QStringLiteral("drop user %1 using plugin Srp").arg(m_user));
            } catch (const std::exception &e) {
                ADD_FAILURE() << "the test login stays: " << e.what();
            }
        }
        TerminalTest::TearDown();
    }

    // Stechkonsole.zs with the terminal's login; the library's own login in ZTBerechnung.ini.
    void WriteSettings(const QString &ztservice)
    {
        const QString dir = BasisDef.GetVar("ExePath");
        const auto write = [](const QString &path, const QStringList &lines) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(ToWin1252(lines.join("\r\n") + "\r\n"));
        };
        // Must be written before Start(). ZTSERVICE "1" puts bookings into the queue table
        // ZT_SERVICE, "0" has the library book them directly.
        write(dir + "Stechkonsole.zs", {"[Database]", "DatabaseName=" + db->Name(), "DBUserName=" + m_user,
                                        "DBPassword=" + m_password, "DBRole=STECHKONSOLE", "ZTSERVICE=" + ztservice,
                                        "", "[Display]", "Abmelden=0"});
        // The library needs this account in direct mode, because the terminal's login may not
        // insert into ZT_BUCHUNG.
        write(dir + "ZTBerechnung.ini", {"[Database]", "DBUserName=" + TestDatabase::ServerUser(),
                                         "DBPassword=" + TestDatabase::ServerPassword()});
    }

    // A statement through a connection of the terminal's login: the server's refusal, if any.
    std::optional<EFBError> AsTerminal(const QString &sql)
    {
        TsDatabase terminal;
        terminal.SetDatabaseName(db->Name());
        terminal.SetUserName(m_user);
        terminal.SetPassword(m_password);
        terminal.SetRoleName("STECHKONSOLE");
        // Outside the try block, so a failed connection is not mistaken for a refused statement.
        terminal.Connect();
        TsDatabase *previous = BasisDef.DefaultDatabase();
        // ExecSQLVariant takes no database and works on the default one, so the default is
        // switched for this one statement. It is put back before the local connection ends, or it
        // would point to a destroyed object.
        BasisDef.SetDefaultDatabase(&terminal);
        std::optional<EFBError> refused;
        try {
            QVariant row;
            ExecSQLVariant(sql, {}, row, true);
        } catch (const EFBError &e) {
            refused = e;
        }
        BasisDef.SetDefaultDatabase(previous);
        terminal.Disconnect();
        return refused;
    }

    // The statement must name its result N, as in "select count(*) as N".
    int Count(const QString &sql) { return ToInt(VarField(Query(sql), "N").toString()); }

    // One press each of "Beginn" and "Geht": two rows in the queue, but a single row in
    // ZT_BUCHUNG, which the second press completes.
    void BeginAndEnd()
    {
        Choose(window, "ED_Zeitart", Child<QComboBox>(window, "ED_Zeitart")->findData("A"));
        TypeIntoCombo(window, "ED_KST", "");
        TypeIntoCombo(window, "ED_Ktr", "");
        Click(window, "BT_Beginn");
        Click(window, "BT_Geht");
        ProcessEvents();
    }

    QString m_user;
    QString m_password;
};

TEST_F(TerminalRoleTest, TheTerminalsLoginReadsNoPasswordAndWritesNoBooking)
{
    STECH_SERVER_OR_SKIP();
    // Updating TEXT is refused while updating FREIGABEVON passes further down: the right to update
    // is granted by column.
    for (const char *sql : {"select PASSWORT from USERTABLE", "select count(*) from USERTABLE",
                            "update ZT_BUCHUNG set TEXT = 'x'", "delete from ZT_BUCHUNG",
                            "insert into ZT_BUCHUNG (GUID, PERSONALNR) values ('x', 1007)",
                            "select count(*) from ZT_ANMELDEFEHLER"}) {
        const std::optional<EFBError> refused = AsTerminal(sql);
        ASSERT_TRUE(refused) << sql;
        // The code tells a missing privilege from other errors, such as a misspelt column, which
        // would also end in an exception.
        EXPECT_TRUE(refused->HasGdsCode(kNoPriv)) << sql << ": " << refused->what();
    }
    // What an approval sets, and what the terminal reads, it may.
    EXPECT_FALSE(AsTerminal("update ZT_BUCHUNG set FREIGABEVON = FREIGABEVON where GUID = 'x'"));
    EXPECT_FALSE(AsTerminal("select count(*) from ZT_BUCHUNG"));
}

TEST_F(TerminalRoleTest, QueueModeWorksWithTheRoleAlone)
{
    STECH_SERVER_OR_SKIP();
    WriteSettings("1");
    const TDateTime heute = Date();
    // Written straight to ZT_BUCHUNG, so that the day list has exactly one row below: the two
    // presses only reach the queue.
    InsertBooking(1007, heute, heute + EncodeTime(6, 0, 0), heute + EncodeTime(6, 30, 0), 0, "früh");
    Start();
    ASSERT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
    // The wrong password has to be recognised as such although this login cannot read PASSWORT.
    SignOn("gerd", "falsch");
    EXPECT_EQ(msgs.Texts(), QStringList{"Falsches Passwort"});
    msgs.Clear();
    SignOn("gerd", "demo07");
    ASSERT_EQ(window->Core().PersonalNr(), 1007) << msgs.Texts().join('\n');
    BeginAndEnd();
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
    QTRY_COMPARE_WITH_TIMEOUT(Count("select count(*) as N from ZT_SERVICE"), 2, 5000);

    // The day list, the balances and the month.
    ShowPage("TS_Detail");
    EXPECT_EQ(Child<QTableView>(window, "GR_VBuch")->model()->rowCount(), 1);
    ShowPage("TS_Salden");
    EXPECT_GT(Child<QTableView>(window, "GR_VSalden")->model()->rowCount(), 0);
    ShowPage("TS_Monat");
    EXPECT_FALSE(Child<QLabel>(window, "LB_MonatSumme")->text().isEmpty());
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');

    // A leader approves a request: the decision, the request and the release of its bookings.
    const QString antrag =
        VarField(Query("select GUID from ZT_ANTRAG where PERSONALNR = 1002 and STATUS = 1"), "GUID").toString();
    ASSERT_FALSE(antrag.isEmpty());
    Click(window, "BT_Anmeldung");
    SignOn("anna", "demo01");
    ASSERT_EQ(window->Core().PersonalNr(), 1001) << msgs.Texts().join('\n');
    Click(window, "BB_Antrag");
    const QList<TZTAntrag *> antraege = window->findChildren<TZTAntrag *>();
    ASSERT_EQ(antraege.size(), 1) << msgs.Texts().join('\n');
    Click(antraege[0], "BB_Gen");
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
    EXPECT_EQ(VarField(Query("select STATUS from ZT_ANTRAG where GUID = :G", "G", antrag), "STATUS").toString(), "2");
    // No unreleased booking would also be the result if the request had no bookings at all, hence
    // the second count.
    EXPECT_EQ(Count("select count(*) as N from ZT_BUCHUNG where ANTRAG = '" + antrag + "' and FREIGABEVON is null"), 0);
    EXPECT_GT(Count("select count(*) as N from ZT_BUCHUNG where ANTRAG = '" + antrag + "'"), 0);
}

TEST_F(TerminalRoleTest, DirectModeBooksThroughTheLibrarysOwnLogin)
{
    STECH_SERVER_OR_SKIP();
    WriteSettings("0");
    Start();
    SignOn("gerd", "demo07");
    ASSERT_EQ(window->Core().PersonalNr(), 1007) << msgs.Texts().join('\n');
    const int before = Count("select count(*) as N from ZT_BUCHUNG where PERSONALNR = 1007");
    BeginAndEnd();
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
    QTRY_COMPARE_WITH_TIMEOUT(Count("select count(*) as N from ZT_BUCHUNG where PERSONALNR = 1007"), before + 1, 5000);
    // KG = 0 on exactly one row of today shows that "Geht" closed the clock-in instead of adding a
    // row.
    EXPECT_EQ(Count("select count(*) as N from ZT_BUCHUNG where PERSONALNR = 1007 and KG = 0 and DATUM = 'TODAY'"),
              1);
}

} // namespace
