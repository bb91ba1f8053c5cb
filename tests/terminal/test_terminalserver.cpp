// The terminal against a Firebird server that goes away and comes back, and the real program
// ended by the signals of a session's end.
#include <QComboBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <csignal>

#include "dataaccess/tstable.h"
#include "support/waitfor.h"
#include "terminalfixture.h"
#include "timedata/zttools.h"

namespace {

QString Bin(const QString &name) { return QStringLiteral(STECH_BINARY_DIR "/bin/") + name; }

// Counts over a connection of its own, so it sees what is committed in the database and not the
// state of the terminal's connection. ExecSQLVariant works on the default database, which is
// therefore swapped for the query and put back afterwards; otherwise the default would point to a
// connection that ends with this function.
int CountIn(TestDatabase &db, const QString &sql)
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

// The extra lines follow directly after the login, so they belong to the [Database] section unless
// they open another one. The file is written in Windows-1252 with CRLF line ends.
void WriteServerConfig(const QString &dir, const QString &database, const QStringList &extra = {})
{
    QFile f(dir + "/Stechkonsole.zs");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QStringList lines{"[Database]", "DatabaseName=" + database, "DBUserName=" + TestDatabase::ServerUser(),
                      "DBPassword=" + TestDatabase::ServerPassword()};
    f.write(ToWin1252((lines + extra).join("\r\n") + "\r\n"));
}

// The program, started as an administrator would, ends like "Schließen" on each of these signals:
// the operator lock row is gone and the exit code is 0.
TEST(TerminalProcess, TerminationSignalsCloseLikeSchliessen)
{
    STECH_SERVER_OR_SKIP();
    TestDatabase::Options o;
    o.server = true;
    o.demo = true;
    TestDatabase db(o);
    QTemporaryDir dir;
    // Program, calculation library and configuration lie together in a temporary directory, so the
    // run does not touch the configuration of the build directory.
    ASSERT_TRUE(QFile::copy(Bin("stechkonsole"), dir.filePath("stechkonsole")));
    ASSERT_TRUE(QFile::copy(Bin("ZTBerechnung.so"), dir.filePath("ZTBerechnung.so")));
    WriteServerConfig(dir.path(), db.Name());

    // The three rounds share one database. Each checks first that no lock row is left, or the wait
    // for exactly one row below would prove nothing about the new process.
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        ASSERT_EQ(CountIn(db, "select count(*) from LOCKING"), 0) << sig;
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the program run without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir.path());
        program.start(dir.filePath("stechkonsole"), {"bedname=gerd", "passwort=demo07"});
        ASSERT_TRUE(program.waitForStarted()) << sig;
        // The lock row shows from outside that the program has come as far as its sign-on to the
        // database. A signal sent earlier would test the start and not the orderly end.
        ASSERT_TRUE(WaitFor([&] { return CountIn(db, "select count(*) from LOCKING") == 1; }, 20000))
            << sig << program.readAllStandardError().toStdString();
        QTest::qWait(300);  // let the automatic sign-on run
        ::kill(pid_t(program.processId()), sig);
        ASSERT_TRUE(program.waitForFinished(20000)) << sig;
        // QProcess reports CrashExit when a signal's default action ends the process, so
        // NormalExit shows that the program handled the signal itself.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << sig;
        EXPECT_EQ(program.exitCode(), 0) << sig << program.readAllStandardError().toStdString();
        EXPECT_EQ(CountIn(db, "select count(*) from LOCKING"), 0) << sig;
    }
}

// A Firebird server of this test's own, which it stops and starts under an open terminal.
class OwnServer
{
public:
    // The process id spreads the ports over 3100 to 3899, so test processes running side by side
    // seldom meet: id 12345 gives 3100 + 345 = 3445.
    OwnServer() : m_port(QString::number(3100 + (QCoreApplication::applicationPid() % 800))) {}
    // The members are destroyed after this body, so the instance directory still exists while the
    // server stops.
    ~OwnServer() { Run("stop"); }
    const QString &Port() const { return m_port; }
    // Hands port, directory and password to the script through the environment and blocks while it
    // runs. The output of the latest run is kept for the failure messages.
    bool Run(const QString &command)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("FB_PORT", m_port);
        env.insert("FB_SKIP_DEPS", "1");
        env.insert("FB_INSTANCE_DIR", m_dir.path() + "/instance");
        env.insert("ISC_PASSWORD", TestDatabase::ServerPassword());
        p.setProcessEnvironment(env);
        p.start("bash", {QStringLiteral(STECH_SOURCE_DIR "/scripts/fbserver.sh"), command});
        p.waitForFinished(60000);
        m_output = p.readAllStandardOutput() + p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    QString Output() const { return QString::fromLocal8Bit(m_output); }

private:
    QString m_port;
    QTemporaryDir m_dir;
    QByteArray m_output;
};

class TerminalServerRestartTest : public TerminalTest
{
protected:
    void TearDown() override
    {
        TerminalTest::TearDown();  // drops the database while its server still runs
        server.reset();
    }
    // Creating the object starts nothing; the test calls Run("start") itself.
    std::unique_ptr<OwnServer> server = std::make_unique<OwnServer>();

    // A log that cannot be opened, for instance because nothing was written yet, counts as empty.
    // Skipping empty parts drops the piece after the last CRLF, so the size is the number of
    // entries.
    QStringList LogLines()
    {
        QFile log(LogPath());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return FromWin1252(log.readAll()).split("\r\n", Qt::SkipEmptyParts);
    }
    // Counts the KG 1 bookings of the signed-on employee. It opens a new connection, so it can be
    // asked only while the server runs.
    int OpenClockIns()
    {
        return CountIn(*db, "select count(*) from ZT_BUCHUNG where KG = 1 and PERSONALNR = " +
                                QString::number(window->PersonalNr()));
    }
};

TEST_F(TerminalServerRestartTest, NextActionAfterTheServerCameBackWorks)
{
    if (!TestDatabase::ServerAvailable())
        STECH_SERVER_OR_SKIP();
    ASSERT_TRUE(server->Run("start")) << server->Output().toStdString();
    TestDatabase::Options o;
    o.server = true;
    o.demo = true;
    // The port puts the database on this test's own server, so stopping it does not disturb
    // others.
    o.port = server->Port();
    db = std::make_unique<TestDatabase>(o);
    db->Db().Disconnect();
    WriteConfig({"Protokoll=1"});
    Start(QStringList{"stechkonsole", "bedname=gerd", "passwort=demo07"});
    ASSERT_NE(window->PersonalNr(), 0) << msgs.Texts().join('\n').toStdString();
    // The same check follows after the restart; it says something there only if the events were
    // connected before.
    ASSERT_TRUE(ZTTools()->EventsConnected());
    auto *beginn = window->findChild<QPushButton *>("BT_Beginn");
    auto *ende = window->findChild<QPushButton *>("BT_Geht");
    auto *zeitart = window->findChild<QComboBox *>("ED_Zeitart");
    ASSERT_TRUE(beginn && ende && zeitart);
    zeitart->setCurrentIndex(0);
    QTest::mouseClick(beginn, Qt::LeftButton);
    ProcessEvents();
    ASSERT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();
    ASSERT_EQ(OpenClockIns(), 1);
    ASSERT_EQ(LogLines().size(), 1);

    // While the server is away a booking is refused in German and never claimed in the log.
    ASSERT_TRUE(server->Run("stop")) << server->Output().toStdString();
    // The booking must fail before anything is logged: one message appears and the log keeps its
    // single line from the clock-in.
    QTest::mouseClick(ende, Qt::LeftButton);
    ProcessEvents();
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().kind, "X");
    EXPECT_TRUE(msgs.Last().text.startsWith("Keine Verbindung zur Datenbank")) << msgs.Last().text.toStdString();
    EXPECT_EQ(LogLines().size(), 1);

    // Back again: the next click books, without a restart of the terminal.
    ASSERT_TRUE(server->Run("start")) << server->Output().toStdString();
    // The time covers the click, the reconnect and the booking. It is only reported, with no limit
    // to fail on.
    QElapsedTimer reconnect;
    reconnect.start();
    QTest::mouseClick(ende, Qt::LeftButton);
    ProcessEvents();
    const qint64 ms = reconnect.elapsed();
    // Still the one message from the refused click, so the second click raised none.
    EXPECT_EQ(msgs.messages.size(), 1u) << msgs.Texts().join('\n').toStdString();
    EXPECT_EQ(OpenClockIns(), 0);
    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith("TYP=GEHT|Personalnr=" + QString::number(window->PersonalNr()) + "|"))
        << lines[1].toStdString();
    EXPECT_TRUE(ZTTools()->EventsConnected());
    RecordProperty("reconnect_and_book_ms", int(ms));
    std::cout << "reconnect and booking after the server returned: " << ms << " ms" << std::endl;
}

}  // namespace
