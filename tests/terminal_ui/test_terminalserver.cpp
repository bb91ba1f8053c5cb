// The terminal against a Firebird server that goes away and comes back, and the real program
// ended by the signals of a session's end.
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>
#include <atomic>
#include <csignal>
#include <thread>

#include "dataaccess/tstable.h"
#include "dataaccess/tstransactionscope.h"
#include "foundation/hostinfo.h"
#include "support/ownserver.h"
#include "support/waitfor.h"
#include "demoprogramm.h"
#include "ownserverfixture.h"
#include "terminal/buchungsjournal.h"
#include "timedata/zttools.h"

namespace {

QString Bin(const QString &name) { return QStringLiteral(STECH_BINARY_DIR "/bin/") + name; }

void WriteServerConfig(const QString &dir, const QString &database, const QStringList &extra = {})
{
    QFile f(dir + "/Stechkonsole.zs");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QStringList lines{"[Database]", "DatabaseName=" + database, "DBUserName=" + TestDatabase::ServerUser(),
                      "DBPassword=" + TestDatabase::ServerPassword()};
    f.write(ToWin1252((lines + extra).join("\r\n") + "\r\n"));
}

// The program as installed in dir, started offscreen; it says "shown" once its window is painted
// (STECHKONSOLE_REPORT_SHOWN). dataHome: the user's data directory (its journal), when not the test's.
void StartShown(QProcess &program, const QString &dir, const QString &dataHome = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("STECHKONSOLE_REPORT_SHOWN", "1");
    if (!dataHome.isEmpty())
        env.insert("XDG_DATA_HOME", dataHome);
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir);
    program.start(dir + "/stechkonsole", {});
}

// Until the program has started and shown its window.
bool WaitShown(QProcess &program, int ms)
{
    QElapsedTimer waited;
    waited.start();
    QByteArray out;
    while (!out.contains("shown") && waited.elapsed() < ms && program.waitForReadyRead(ms - int(waited.elapsed())))
        out += program.readAllStandardOutput();
    return out.contains("shown");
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
    ASSERT_TRUE(QFile::copy(Bin("stechkonsole"), dir.filePath("stechkonsole")));
    ASSERT_TRUE(QFile::copy(Bin("ZTBerechnung.so"), dir.filePath("ZTBerechnung.so")));
    WriteServerConfig(dir.path(), db.Name());

    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        ASSERT_EQ(CountIn(db, "select count(*) from LOCKING"), 0) << sig;
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir.path());
        program.start(dir.filePath("stechkonsole"), {"bedname=gerd", "passwort=demo07"});
        ASSERT_TRUE(program.waitForStarted()) << sig;
        ASSERT_TRUE(WaitFor([&] { return CountIn(db, "select count(*) from LOCKING where DATEI = '$BEDIENER$'") == 1; }, 20000))
            << sig << program.readAllStandardError().toStdString();
        QTest::qWait(300);  // let the automatic sign-on run
        ::kill(pid_t(program.processId()), sig);
        ASSERT_TRUE(program.waitForFinished(20000)) << sig;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << sig;
        EXPECT_EQ(program.exitCode(), 0) << sig << program.readAllStandardError().toStdString();
        EXPECT_EQ(CountIn(db, "select count(*) from LOCKING"), 0) << sig;
    }
}

// The same on the embedded demo that the run command makes, where the program's connection is
// the engine's last one: the end of the session ends the program, twice in a row.
TEST(TerminalProcess, EndsOnTheEmbeddedDemo)
{
    QTemporaryDir dir;
    ASSERT_NO_FATAL_FAILURE(InstallDemoProgram(dir));
    for (int run = 1; run <= 2; ++run) {
        QProcess program;
        StartShown(program, dir.path());
        ASSERT_TRUE(WaitShown(program, 20000)) << run << program.readAllStandardError().toStdString();
        ::kill(pid_t(program.processId()), SIGTERM);
        const bool ended = program.waitForFinished(15000);
        if (!ended)
            program.kill();
        ASSERT_TRUE(ended) << "run " << run << ": still running 15 s after SIGTERM";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << run;
        EXPECT_EQ(program.exitCode(), 0) << run << program.readAllStandardError().toStdString();
    }
}

TEST_F(TerminalServerRestartTest, NextActionAfterTheServerCameBackWorks)
{
    STECH_SERVER_OR_SKIP();
    ASSERT_NO_FATAL_FAILURE(CreateDatabaseOnOwnServer());
    WriteConfig({"Protokoll=1"});
    Start(QStringList{"stechkonsole", "bedname=gerd", "passwort=demo07"});
    ASSERT_NE(window->Core().PersonalNr(), 0) << msgs.Texts().join('\n').toStdString();
    ASSERT_TRUE(ZTTools()->EventsConnected());
    auto *beginn = window->findChild<QPushButton *>("BT_Beginn");
    auto *ende = window->findChild<QPushButton *>("BT_Geht");
    auto *zeitart = window->findChild<QComboBox *>("ED_Zeitart");
    ASSERT_TRUE(beginn && ende && zeitart);
    Choose(window, "ED_Zeitart", 0);
    QTest::mouseClick(beginn, Qt::LeftButton);
    ProcessEvents();
    ASSERT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();
    ASSERT_EQ(OpenClockIns(), 1);
    ASSERT_EQ(LogLines().size(), 1);

    // While the server is away, what needs the database says so in German: here a sign-on.
    ASSERT_TRUE(server->Run("stop")) << server->Output().toStdString();
    auto *bediener = window->findChild<QLineEdit *>("ED_Bediener");
    auto *passwort = window->findChild<QLineEdit *>("ED_Passwort");
    auto *anmelden = window->findChild<QPushButton *>("BT_Anmelden");
    QTest::mouseClick(window->findChild<QToolButton *>("BT_Anmeldung"), Qt::LeftButton);
    ProcessEvents();
    ASSERT_TRUE(bediener->isVisible());
    QTest::keyClicks(bediener, "gerd");
    QTest::keyClicks(passwort, "demo07");
    QTest::mouseClick(anmelden, Qt::LeftButton);
    ProcessEvents();
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().kind, "X");
    EXPECT_TRUE(msgs.Last().text.startsWith("Keine Verbindung zur Datenbank")) << msgs.Last().text.toStdString();
    EXPECT_EQ(window->Core().PersonalNr(), 0);

    // Back again: the next click works, without a restart of the terminal, events registered again.
    ASSERT_TRUE(server->Run("start")) << server->Output().toStdString();
    QElapsedTimer reconnect;
    reconnect.start();
    QTest::mouseClick(anmelden, Qt::LeftButton);
    ProcessEvents();
    const qint64 ms = reconnect.elapsed();
    EXPECT_EQ(msgs.messages.size(), 1u) << msgs.Texts().join('\n').toStdString();
    EXPECT_NE(window->Core().PersonalNr(), 0);
    EXPECT_TRUE(ZTTools()->EventsConnected());
    QTest::mouseClick(ende, Qt::LeftButton);
    ProcessEvents();
    EXPECT_EQ(msgs.messages.size(), 1u) << msgs.Texts().join('\n').toStdString();
    EXPECT_EQ(OpenClockIns(), 0);
    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith("TYP=GEHT|Personalnr=" + QString::number(window->Core().PersonalNr()) + "|"))
        << lines[1].toStdString();
    std::cout << "sign-on after the server returned (reconnect included): " << ms << " ms" << std::endl;

    // Master data changed by another client after the restart reaches the terminal again.
    {
        auto other = db->NewConnection();
        other->Connect();
        TsDatabase *previous = BasisDef.DefaultDatabase();
        BasisDef.SetDefaultDatabase(other.get());
        QVariant ignored;
        ExecSQLVariant("insert into ZT_ZEITART (ZEITART, BEZEICHNUNG, ZEITTYP) values ('NEU', 'Nach dem Neustart', '1')",
                       {}, ignored, true);
        BasisDef.SetDefaultDatabase(previous);
    }
    EXPECT_TRUE(WaitFor([&] { return ZTTools()->TM_Zeitart->FindRecord("Zeitart", "NEU", loCaseInsensitive) >= 0; },
                        10000));
}

// A booking pressed while the server is away is kept and booked once when it is back, in both
// submission modes; no error dialog, the log line only once it is really submitted.
TEST_F(TerminalServerRestartTest, BookingWhileTheServerIsAwayIsKeptAndSentLater)
{
    STECH_SERVER_OR_SKIP();
    ASSERT_NO_FATAL_FAILURE(CreateDatabaseOnOwnServer());
    struct Case {
        const char *name;
        QStringList settings;
        const char *table;  // where the booking must arrive, once
    };
    const Case cases[] = {
        {"direct", {"Protokoll=1"}, "ZT_BUCHUNG where KG = 1 and ZEITART = 'A' and VON = "},
        {"queue", {"Protokoll=1", "ZTSERVICE=1"}, "ZT_SERVICE where BUCHUNG containing "},
    };
    for (const Case &c : cases) {
        msgs.Clear();
        QFile::remove(LogPath());
        WriteConfig(c.settings);
        Start(QStringList{"stechkonsole", "bedname=gerd", "passwort=demo07"});
        ASSERT_NE(window->Core().PersonalNr(), 0) << c.name << msgs.Texts().join('\n').toStdString();
        auto *beginn = window->findChild<QPushButton *>("BT_Beginn");
        Choose(window, "ED_Zeitart", 0);
        ASSERT_TRUE(server->Run("stop")) << server->Output().toStdString();

        const TDateTime pressed = Now();
        QTest::mouseClick(beginn, Qt::LeftButton);
        ProcessEvents();
        EXPECT_TRUE(msgs.messages.empty()) << c.name << msgs.Texts().join('\n').toStdString();
        // The state the press leads to, marked as on its way, and how many wait.
        const QString label = window->findChild<QLabel *>("LB_AktStand")->text();
        EXPECT_TRUE(label.startsWith("Aktueller Stand: Kommt ") && label.endsWith(" (wird gebucht)"))
            << c.name << label.toStdString();
        EXPECT_EQ(window->findChild<QLabel *>("LB_Offline")->text(), "Offline: 1 Buchung wartet");
        ASSERT_EQ(window->Core().Journal()->Count(), 1) << c.name;
        const QString command = window->Core().Journal()->Entries()[0].Command;
        const QString von = command.section("Von=", 1).section('|', 0, 0);
        TDateTime kept;
        ASSERT_TRUE(TryStrToDateTime(von, kept)) << command.toStdString();
        EXPECT_LT(std::abs(kept - pressed) * 86400, 3.0) << command.toStdString();
        EXPECT_FALSE(QFile::exists(LogPath())) << c.name;

        ASSERT_TRUE(server->Run("start")) << server->Output().toStdString();
        QElapsedTimer back;
        back.start();
        ASSERT_TRUE(WaitFor([&] { return window->Core().Journal()->Count() == 0; }, 15000)) << c.name;
        ProcessEvents();
        std::cout << c.name << ": last kept booking sent " << back.elapsed() << " ms after the server returned"
                  << std::endl;
        const QString where = QString::fromLatin1(c.table) + "'" + von + "'";
        EXPECT_EQ(CountIn(*db, "select count(*) from " + where), 1) << c.name << where.toStdString();
        EXPECT_TRUE(msgs.messages.empty()) << c.name << msgs.Texts().join('\n').toStdString();
        QFile log(LogPath());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << c.name;
        EXPECT_EQ(FromWin1252(log.readAll()), command + "\r\n") << c.name;
        EXPECT_FALSE(window->findChild<QLabel *>("LB_Offline")->isVisible()) << c.name;
        EXPECT_FALSE(window->findChild<QLabel *>("LB_AktStand")->text().contains("wird gebucht")) << c.name;
        window->close();
        delete window.data();
        berechnung->Unload();  // its connection would keep the database from being dropped
    }
}

// Kept bookings of a run that ended before it could send them go at the next start, once, even
// when the first run had already sent one before it died; a booking refused then is kept apart
// and told once.
TEST_F(TerminalServerRestartTest, KeptBookingsOfAnEarlierRunGoOnceAtStart)
{
    STECH_SERVER_OR_SKIP();
    CreateDatabase(true);
    WriteConfig({"ZTSERVICE=1", "Protokoll=1"});
    const QString dir = TBuchungsJournal::DefaultDirectory();
    // What the earlier run left: it held the journal, and gave it back when it ended.
    const auto keep = [&](const TBuchungsJournal::Entry &entry) {
        TBuchungsJournal earlierRun(dir, db->Name());
        return earlierRun.Append(entry);
    };
    TBuchungsJournal journal(dir, db->Name());
    const QString kommt = "TYP=Kommt|Personalnr=1007|Von=16.12.2026 07:58:00|Text=|KSTNR=200|Kostentraeger=|"
                          "ZEITART=A|Aendbed=gerd|Korrektur=0|Terminal=vm";
    const QString guid = TsCustomTable::NewGuid();
    const TDateTime pressed = EncodeDate(2026, 12, 16) + double(EncodeTime(7, 58, 1));
    ASSERT_TRUE(keep({guid, kommt, pressed}));
    // The earlier run had inserted it already and died before it left the journal.
    Query("insert into ZT_Service (GUID, DATUM, BUCHUNG) values (:G, current_timestamp, :B)", "G;B",
          QVariantList{guid, kommt});
    const QString second = TsCustomTable::NewGuid();
    ASSERT_TRUE(keep({second, kommt + "|Zweiter", pressed + 1.0 / 86400}));
    Start();
    ASSERT_TRUE(WaitFor([&] { return journal.Count() == 0; }, 10000));
    EXPECT_EQ(ToInt(VarElement(Query("select count(*) from ZT_Service"), 1).toString()), 2);
    // The queue row carries the time of the press, not of the replay: the service books in that order.
    EXPECT_EQ(VarField(Query("select DATUM from ZT_Service where GUID = :G", "G", second), "DATUM").toString(),
              "16.12.2026 07:58:02");
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();
    window->close();
    delete window.data();

    // Direct mode: a correction of a booking that is gone is refused by the library.
    msgs.Clear();
    WriteConfig({"Protokoll=1"});
    const QString refused = "TYP=Standard|Personalnr=1007|ID=GIBT-ES-NICHT|DATUM=01.12.2026|VON=01.12.2026 08:00:00|"
                            "Bis=01.12.2026 09:00:00|Std=3600|Zeitart=A|AutoBuchTyp=0|Kostenstelle=|"
                            "Kostentraeger=|Quelle=vm|Aendbed=gerd|Text=x";
    ASSERT_TRUE(keep({TsCustomTable::NewGuid(), refused}));
    Start();
    ASSERT_TRUE(WaitFor([&] { return journal.Count() == 0; }, 10000));
    ProcessEvents();
    // Nobody's on screen: the person is told at their sign-on, once.
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();
    SignOn("gerd", "demo07");
    ASSERT_EQ(msgs.messages.size(), 1u) << msgs.Texts().join('\n').toStdString();
    EXPECT_TRUE(msgs.Last().text.startsWith("Ihre Buchung vom 01.12.2026 um 08:00 (Standard) wurde abgelehnt: "))
        << msgs.Last().text.toStdString();
    EXPECT_TRUE(msgs.Last().text.contains("GIBT-ES-NICHT")) << msgs.Last().text.toStdString();
    Click(window, "BT_Anmeldung");
    msgs.Clear();
    SignOn("gerd", "demo07");
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();
    QFile kept(journal.RefusedPath());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const QString keptText = FromWin1252(kept.readAll());
    EXPECT_TRUE(keptText.contains(refused));
    // Refused by the library for its own reason, before anyone signed on: never for want of its database.
    EXPECT_FALSE(keptText.contains("keine Datenbank")) << keptText.toStdString();
}

// The terminal of the first run, ended without "Schließen": what it kept is on disk, its operator
// lock and its connection are left as a killed program leaves them.
class TerminalKeptAcrossRunsTest : public TerminalServerRestartTest
{
protected:
    // Signs on, presses "Beginn" while the server is away, and dies. The command's Von.
    QString KeepABookingAndDie()
    {
        Start(QStringList{"stechkonsole", "bedname=gerd", "passwort=demo07"});
        EXPECT_NE(window->Core().PersonalNr(), 0) << msgs.Texts().join('\n').toStdString();
        personalNr = window->Core().PersonalNr();
        Choose(window, "ED_Zeitart", 0);
        EXPECT_TRUE(server->Run("stop")) << server->Output().toStdString();
        pressed = Now();
        Click(window, "BT_Beginn");
        ProcessEvents();
        EXPECT_TRUE(Child<QLabel>(window, "LB_AktStand")->text().endsWith(" (wird gebucht)"));
        const QList<TBuchungsJournal::Entry> kept = window->Core().Journal()->Entries();
        EXPECT_EQ(kept.size(), 1);
        const QString von = kept.value(0).Command.section("Von=", 1).section('|', 0, 0);
        delete window.data();
        EXPECT_TRUE(server->Run("start")) << server->Output().toStdString();
        return von;
    }
    int Booked(const QString &von)
    {
        return CountIn(*db, "select count(*) from ZT_BUCHUNG where PERSONALNR = " + QString::number(personalNr) +
                                " and VON = '" + von + "'");
    }
    int Bookings() { return CountIn(*db, "select count(*) from ZT_BUCHUNG where PERSONALNR = " + QString::number(personalNr)); }
    QString RefusedPath() const
    {
        return TBuchungsJournal(TBuchungsJournal::DefaultDirectory(), db->Name()).RefusedPath();
    }

    qint32 personalNr = 0;
    TDateTime pressed = 0;
};

// Started again the usual way and signed on by typing: the kept booking is booked once with its
// press time, nothing is set aside, and the next "Beginn" books.
TEST_F(TerminalKeptAcrossRunsTest, KeptBookingGoesOnceAfterARestartSignedOnByTyping)
{
    STECH_SERVER_OR_SKIP();
    ASSERT_NO_FATAL_FAILURE(CreateDatabaseOnOwnServer());
    WriteConfig({"Zeitlimit=2"});
    const QString von = KeepABookingAndDie();
    TDateTime kept;
    ASSERT_TRUE(TryStrToDateTime(von, kept)) << von.toStdString();
    EXPECT_LT(std::abs(kept - pressed) * 86400, 3.0);

    msgs.Clear();
    // The killed run's operator lock is taken over without a question: its connection is gone.
    Start();
    ASSERT_TRUE(Child<QWidget>(window, "PN_Anmeldung")->isVisible());
    SignOn("gerd", "demo07");
    ASSERT_TRUE(WaitFor([&] { return window->Core().Journal()->Count() == 0; }, 10000));
    EXPECT_EQ(Booked(von), 1);
    EXPECT_FALSE(QFile::exists(RefusedPath()));
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();

    const int before = Bookings();
    QTest::qWait(1100);  // a clock-in of its own second, after the kept one
    Choose(window, "ED_Zeitart", 1);
    Click(window, "BT_Beginn");
    ProcessEvents();
    EXPECT_EQ(Bookings(), before + 1);
    EXPECT_EQ(CountIn(*db, "select count(*) from ZT_BUCHUNG where KG = 1 and PERSONALNR = " + QString::number(personalNr) +
                               " and VON > '" + von + "'"), 1);
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();
}

// The real program started the usual way, nobody signs on: the kept booking is booked all the
// same, within the retry interval.
TEST_F(TerminalKeptAcrossRunsTest, KeptBookingGoesAfterARestartWithoutSignOn)
{
    STECH_SERVER_OR_SKIP();
    ASSERT_NO_FATAL_FAILURE(CreateDatabaseOnOwnServer());
    WriteConfig({"Zeitlimit=2"});
    const QString von = KeepABookingAndDie();
    ASSERT_EQ(Booked(von), 0);
    // The killed run's operator lock asks nothing: its connection is gone.
    ASSERT_GT(CountIn(*db, "select count(*) from LOCKING"), 0);

    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(Bin("stechkonsole"), dir.filePath("stechkonsole")));
    ASSERT_TRUE(QFile::copy(Bin("ZTBerechnung.so"), dir.filePath("ZTBerechnung.so")));
    WriteServerConfig(dir.path(), db->Name(), {"Zeitlimit=2"});
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir.path());
    program.start(dir.filePath("stechkonsole"), {});
    ASSERT_TRUE(program.waitForStarted());
    const bool booked = WaitFor([&] { return Booked(von) == 1; }, 10000);
    ::kill(pid_t(program.processId()), SIGKILL);
    program.waitForFinished(10000);
    ASSERT_TRUE(booked) << program.readAllStandardError().toStdString();
    EXPECT_EQ(TBuchungsJournal(TBuchungsJournal::DefaultDirectory(), db->Name()).Count(), 0);
    EXPECT_FALSE(QFile::exists(RefusedPath()));
}

// The longest time the window's event loop went without running a timer of the test's own.
class EventLoopProbe
{
public:
    EventLoopProbe()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_since.restart());
        });
        m_since.start();
        m_timer.start();
    }
    qint64 LongestGapMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// A server that stops answering (host hung, connection left open) never freezes the window: the
// press answers at once from the journal, and while the server hangs and the terminal tries again
// the window answers every event. Booked once when the server answers again. A sign-on, which
// must ask the server, is told in German within the deadline.
TEST_F(TerminalServerRestartTest, HungServerNeverFreezesTheWindow)
{
    STECH_SERVER_OR_SKIP();
    ASSERT_NO_FATAL_FAILURE(CreateDatabaseOnOwnServer());
    WriteConfig({"Zeitlimit=2"});
    Start(QStringList{"stechkonsole", "bedname=gerd", "passwort=demo07"});
    ASSERT_NE(window->Core().PersonalNr(), 0) << msgs.Texts().join('\n').toStdString();
    const pid_t pid = server->Pid();
    ASSERT_GT(pid, 0);
    Choose(window, "ED_Zeitart", 0);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    const auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });

    QElapsedTimer waited;
    waited.start();
    const TDateTime pressed = Now();
    ::Click(window, "BT_Beginn");
    const qint64 ms = waited.elapsed();
    EXPECT_LT(ms, 1000);  // not the deadline of 2 s: the press asked the server nothing (speed: bench_press)
    const QString label = Child<QLabel>(window, "LB_AktStand")->text();
    EXPECT_TRUE(label.startsWith("Aktueller Stand: Kommt ") && label.endsWith(" (wird gebucht)")) << label.toStdString();
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();
    ASSERT_EQ(window->Core().Journal()->Count(), 1);
    const QString von = window->Core().Journal()->Entries()[0].Command.section("Von=", 1).section('|', 0, 0);
    TDateTime kept;
    ASSERT_TRUE(TryStrToDateTime(von, kept));
    EXPECT_LT(std::abs(kept - pressed) * 86400, 2.0);
    std::cout << "hung server, press to answer: " << ms << " ms" << std::endl;

    {
        EventLoopProbe probe;
        QTest::qWait(40000);
        std::cout << "hung server for 40 s, longest event-loop gap: " << probe.LongestGapMs() << " ms" << std::endl;
        EXPECT_LT(probe.LongestGapMs(), 200);
    }
    EXPECT_EQ(window->Core().Journal()->Count(), 1);

    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    ASSERT_TRUE(WaitFor([&] { return window->Core().Journal()->Count() == 0; }, 40000));
    ProcessEvents();
    EXPECT_EQ(CountIn(*db, "select count(*) from ZT_BUCHUNG where KG = 1 and VON = '" + von + "'"), 1);
    EXPECT_EQ(OpenClockIns(), 1);
    EXPECT_FALSE(Child<QLabel>(window, "LB_AktStand")->text().contains("wird gebucht"));

    // Sign-on while it hangs: told in German within the deadline.
    msgs.Clear();
    Click(window, "BT_Anmeldung");
    ProcessEvents();
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    waited.restart();
    SignOn("gerd", "demo07");
    EXPECT_LT(waited.elapsed(), 4000);
    ASSERT_EQ(msgs.messages.size(), 1u) << msgs.Texts().join('\n').toStdString();
    EXPECT_TRUE(msgs.Last().text.startsWith("Keine Verbindung zur Datenbank")) << msgs.Last().text.toStdString();
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    QTest::qWait(300);
    msgs.Clear();
    SignOn("gerd", "demo07");
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();
    EXPECT_NE(window->Core().PersonalNr(), 0);
    EXPECT_EQ(CountIn(*db, "select count(*) from ZT_BUCHUNG where KG = 1 and VON = '" + von + "'"), 1);
}

// The press is on disk before the library has it: a program killed while the library books finds
// it at the next start, and it is booked once.
TEST_F(TerminalTest, PressIsJournalledBeforeItIsSubmitted)
{
    CreateDatabase();
    WriteConfig({"Zeitlimit=5"});
    QTemporaryDir slow;
    ASSERT_TRUE(QFile::copy(Bin("ZTBerechnungFake.so"), slow.filePath("ZTBerechnung.so")));
    berechnung->SetProgramDir(slow.path());
    qputenv("ZTB_FAKE_WARTEN_MS", "1500");
    const auto fast = qScopeGuard([] { qunsetenv("ZTB_FAKE_WARTEN_MS"); });
    Start(QStringList{"stechkonsole", "bedname=gerd", "passwort=demo07"});
    const qint32 nr = window->Core().PersonalNr();
    ASSERT_NE(nr, 0) << msgs.Texts().join('\n').toStdString();
    const QString path = window->Core().Journal()->Path();
    Choose(window, "ED_Zeitart", 0);

    // What a kill -9 during the library's call would leave on disk.
    QByteArray onDisk;
    std::atomic<bool> pressing{true};
    std::thread watcher([&] {
        while (pressing && !onDisk.contains("TYP=Kommt")) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                onDisk = f.readAll();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    Click(window, "BT_Beginn");
    pressing = false;
    watcher.join();
    ASSERT_TRUE(onDisk.contains("TYP=Kommt|Personalnr=" + QByteArray::number(nr))) << onDisk.toStdString();
    EXPECT_EQ(window->Core().Journal()->Count(), 0);  // the library took it: gone from the journal

    delete window.data();
    berechnung->Unload();
    berechnung->SetProgramDir(QStringLiteral(STECH_BINARY_DIR "/bin"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(onDisk);
    }
    const QString von = QString::fromLatin1(onDisk).section("Von=", 1).section('|', 0, 0);
    msgs.Clear();
    Start();  // the killed run's operator lock is taken over without a question
    ASSERT_TRUE(window->Core().Journal()) << msgs.Texts().join('\n').toStdString();
    ASSERT_TRUE(WaitFor([&] { return window->Core().Journal()->Count() == 0; }, 10000));
    EXPECT_EQ(ToInt(VarElement(Query("select count(*) from ZT_BUCHUNG where PERSONALNR = :P and VON = :V", "P;V",
                                     QVariantList{nr, von}), 1).toString()), 1);
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();
}

// A day correction typed into the grid in direct mode while the server is away is kept, and
// booked once when it is back; leaving the grid again sends nothing twice.
TEST_F(TerminalServerRestartTest, DayCorrectionWhileTheServerIsAwayIsKeptAndBookedOnce)
{
    STECH_SERVER_OR_SKIP();
    QString guid;
    ASSERT_NO_FATAL_FAILURE(OpenTinasDay("alt", guid));
    const TDateTime today = Date();
    auto *grid = Child<QTableView>(window, "GR_VBuch");

    ASSERT_NO_FATAL_FAILURE(KeepTinasCorrection());
    const QString command = window->Core().Journal()->Entries()[0].Command;
    EXPECT_TRUE(command.startsWith("TYP=Standard|Personalnr=2001|ID=" + guid)) << command.toStdString();
    EXPECT_TRUE(command.contains("|Bis=" + DateToStr(today) + " 12:30:00|")) << command.toStdString();
    grid->setFocus();
    Child<QDateEdit>(window, "ED_Tagesdatum")->setFocus();
    ProcessEvents();
    EXPECT_EQ(window->Core().Journal()->Count(), 1);

    ASSERT_TRUE(server->Run("start")) << server->Output().toStdString();
    ASSERT_TRUE(WaitFor([&] { return window->Core().Journal()->Count() == 0; }, 15000));
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();
    EXPECT_EQ(CountIn(*db, "select count(*) from ZT_BUCHUNG where GUID = '" + guid +
                               "' and TEXT = 'Arzttermin' and STD = 19800"), 1);
    EXPECT_EQ(CountIn(*db, "select count(*) from ZT_BUCHUNG where PERSONALNR = 2001"), 1);
}

// A correction kept while the server is away, typed against the booking as loaded; meanwhile
// another terminal changed the booking's time type and text. Sent as kept, it would set them back:
// when the server is back it is set aside with its reason and told, and the booking stays as the
// other terminal left it. The command that was kept is the one peers know.
TEST_F(TerminalServerRestartTest, KeptCorrectionOfABookingChangedSinceIsSetAside)
{
    STECH_SERVER_OR_SKIP();
    QString guid;
    ASSERT_NO_FATAL_FAILURE(OpenTinasDay("alt", guid));
    const TDateTime today = Date();
    {
        auto other = db->NewConnection();
        other->Connect();
        TsTransactionScope scope(other.get());
        scope.Exec("update ZT_BUCHUNG set ZEITART = 'DG', TEXT = 'Dienstgang' where GUID = :G", "G", guid);
        scope.Commit();
    }

    ASSERT_NO_FATAL_FAILURE(KeepTinasCorrection());
    const TBuchungsJournal::Entry kept = window->Core().Journal()->Entries()[0];
    EXPECT_TRUE(kept.Command.startsWith("TYP=Standard|Personalnr=2001|ID=" + guid + "|DATUM=")) << kept.Command.toStdString();
    EXPECT_TRUE(kept.Command.contains("|Bis=" + DateToStr(today) + " 12:30:00|Std=14400|Zeitart=A|"))
        << kept.Command.toStdString();
    EXPECT_TRUE(kept.Command.endsWith("|Text=Arzttermin")) << kept.Command.toStdString();

    ASSERT_TRUE(server->Run("start")) << server->Output().toStdString();
    ASSERT_TRUE(WaitFor([&] { return window->Core().Journal()->Count() == 0; }, 15000));
    ProcessEvents();
    const QString grund = "Die Buchung wurde inzwischen geändert. Bitte die Buchungen neu laden und die Korrektur "
                          "wiederholen.";
    const QList<TBuchungsJournal::Refused> refused = window->Core().Journal()->RefusedEntries();
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused[0].entry.Command, kept.Command);
    EXPECT_EQ(refused[0].reason, grund);
    ASSERT_EQ(msgs.messages.size(), 1u) << msgs.Texts().join('\n').toStdString();
    EXPECT_EQ(msgs.Last().caption, "Buchungsfehler");
    EXPECT_TRUE(msgs.Last().text.endsWith("(Standard) wurde abgelehnt: " + grund)) << msgs.Last().text.toStdString();
    EXPECT_EQ(CountIn(*db, "select count(*) from ZT_BUCHUNG where GUID = '" + guid +
                               "' and ZEITART = 'DG' and TEXT = 'Dienstgang' and STD = 14400 and BIS = '" +
                               DateToStr(today) + " 11:00:00'"),
              1);
}

// The operator lock of a terminal killed with kill -9 is taken over at the next start without
// the two questions: the server has ended its attachment, and with it the lock on its holder row.
// While it ran, LOCKING held its session row and nothing else. An installation without the holder
// table cannot tell a killed terminal from a running one: the questions stay.
TEST_F(TerminalTest, KilledTerminalsOperatorLockIsTakenOverWithoutQuestions)
{
    STECH_SERVER_OR_SKIP();
    const QString bedProg = LoggedOnUserName() + "_Stechkonsole";
    const struct {
        const char *name;
        bool table;
        int questions;
    } cases[] = {{"with the holder table", true, 0}, {"without it", false, 2}};
    for (const auto &c : cases) {
        msgs.Clear();
        CreateDatabase(true);
        if (!c.table)
            Query("drop table ZT_BEDIENER_HALTER");
        WriteConfig();
        QTemporaryDir dir;
        ASSERT_TRUE(QFile::copy(Bin("stechkonsole"), dir.filePath("stechkonsole")));
        ASSERT_TRUE(QFile::copy(Bin("ZTBerechnung.so"), dir.filePath("ZTBerechnung.so")));
        WriteServerConfig(dir.path(), db->Name());
        QProcess program;
        StartShown(program, dir.path());
        ASSERT_TRUE(WaitShown(program, 20000)) << c.name << program.readAllStandardError().toStdString();
        EXPECT_EQ(CountIn(*db, "select count(*) from LOCKING where DATEI = '$BEDIENER$'"), 1) << c.name;
        EXPECT_EQ(CountIn(*db, "select count(*) from LOCKING"), 1) << c.name;
        ::kill(pid_t(program.processId()), SIGKILL);
        ASSERT_TRUE(program.waitForFinished(10000));

        for (int i = 0; i < c.questions; ++i)
            msgs.Answer(mrYes);
        Start();
        ASSERT_EQ(msgs.messages.size(), size_t(c.questions)) << c.name << msgs.Texts().join('\n').toStdString();
        if (c.questions > 0) {
            EXPECT_TRUE(msgs.messages[0].text.startsWith("Der Bediener " + bedProg + " ist seit dem ")) << c.name;
        }
        EXPECT_EQ(msgs.endProgramCalls, 0) << c.name;
        EXPECT_TRUE(window->Core().Database()->Connected()) << c.name;
        EXPECT_EQ(CountIn(*db, "select count(*) from LOCKING where DATEI = '$BEDIENER$'"), 1) << c.name;
        EXPECT_EQ(CountIn(*db, "select count(*) from LOCKING"), 1) << c.name;
        SignOn("gerd", "demo07");
        EXPECT_NE(window->Core().PersonalNr(), 0) << c.name << msgs.Texts().join('\n').toStdString();
        window->close();
        delete window.data();
        berechnung->Unload();  // its connection would keep the database from being dropped
    }
}

// A terminal that runs under another database login than the one starting now: Firebird shows
// neither of them the other's attachment, but the lock on its holder row tells that it runs. The
// two questions are asked, and answered No, nothing of the running one is taken.
TEST_F(TerminalServerRestartTest, RunningTerminalOfAnotherLoginIsAskedAbout)
{
    STECH_SERVER_OR_SKIP();
    ASSERT_NO_FATAL_FAILURE(CreateDatabaseOnOwnServer());
    const QString bedProg = LoggedOnUserName() + "_Stechkonsole";
    // Two terminal logins of this server (the test's own) with the role of the installation's
    // terminals.
    QStringList logins;
    {
        db->Db().Connect();
        TsTransactionScope scope(&db->Db());
        for (const char *login : {"STECH_TERMINAL_A", "STECH_TERMINAL_B"}) {
            const QString password = QUuid::createUuid().toString(QUuid::Id128).left(16);
            scope.Exec(QStringLiteral("CREATE USER %1 PASSWORD '%2' USING PLUGIN Srp").arg(login, password));
            scope.Exec(QStringLiteral("GRANT STECHKONSOLE TO %1").arg(login));
            logins << QString::fromLatin1(login) << password;
        }
        scope.Commit();
        db->Db().Disconnect();
    }
    const auto settings = [&](const QString &path, int login) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ToWin1252(QStringList{"[Database]", "DatabaseName=" + db->Name(), "DBUserName=" + logins[2 * login],
                                      "DBPassword=" + logins[2 * login + 1], "DBRole=STECHKONSOLE", "", "[Display]",
                                      "Abmelden=0", ""}
                              .join("\r\n")));
    };

    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(Bin("stechkonsole"), dir.filePath("stechkonsole")));
    ASSERT_TRUE(QFile::copy(Bin("ZTBerechnung.so"), dir.filePath("ZTBerechnung.so")));
    ASSERT_NO_FATAL_FAILURE(settings(dir.filePath("Stechkonsole.zs"), 0));
    QProcess program;
    StartShown(program, dir.path(), dir.filePath("daten"));  // a journal of its own: another computer
    const auto stop = qScopeGuard([&] {
        program.kill();
        program.waitForFinished(10000);
    });
    ASSERT_TRUE(WaitShown(program, 20000)) << program.readAllStandardError().toStdString();
    EXPECT_EQ(CountIn(*db, "select count(*) from LOCKING"), 1);

    ASSERT_NO_FATAL_FAILURE(settings(BasisDef.GetVar("ExePath") + "Stechkonsole.zs", 1));
    Start();
    ASSERT_GE(msgs.messages.size(), 1u);
    EXPECT_TRUE(msgs.messages[0].text.startsWith("Der Bediener " + bedProg + " ist seit dem "))
        << msgs.Texts().join('\n').toStdString();
    EXPECT_EQ(msgs.Last().text, "Datenbank wird geschlossen");
    EXPECT_EQ(msgs.endProgramCalls, 1);
    EXPECT_EQ(program.state(), QProcess::Running);
    EXPECT_EQ(CountIn(*db, "select count(*) from LOCKING where DATEI = '$BEDIENER$'"), 1);
}

// Through the server the terminal reads in a transaction it keeps: after each press the state
// and the day's list show what the library has just committed, and what another terminal booked
// in between shows at the next sign-on. Before the day start a press books on the day before,
// and the list, which shows the calendar day, does not show it.
TEST_F(TerminalTest, EveryPressShowsWhatWasCommittedThroughTheServer)
{
    STECH_SERVER_OR_SKIP();
    const int secondsNow = QTime::currentTime().msecsSinceStartOfDay() / 1000;
    struct Case {
        const char *name;
        int dayStart;  // seconds after midnight, of every day model
        bool today;    // the booking day is the calendar day
    } cases[] = {
        {"after the day start", 0, true},
        {"before the day start", secondsNow + 1800, false},
    };
    for (const Case &c : cases) {
        if (c.dayStart >= 86400)
            continue;  // no later day start today
        CreateDatabase(true);
        Query("update ZT_TM set TAGESBEGINN = :S", "S", c.dayStart);
        WriteConfig({"ZTSERVICE=0"});
        Start();
        SignOn("anna", "demo01");
        ASSERT_EQ(window->Core().PersonalNr(), 1001) << c.name << msgs.Texts().join('\n').toStdString();
        const TDateTime bookingDay = FromQDate(Child<QDateEdit>(window, "ED_Tagesdatum")->date());
        ASSERT_EQ(bookingDay == Date(), c.today) << c.name;
        auto *grid = Child<QTableView>(window, "GR_VBuch");
        auto *stand = Child<QLabel>(window, "LB_AktStand");
        const int rows = grid->model()->rowCount();
        const int listed = c.today ? 1 : 0;

        Choose(window, "ED_Zeitart", Child<QComboBox>(window, "ED_Zeitart")->findData("A"));
        TypeIntoCombo(window, "ED_KST", "");
        TypeIntoCombo(window, "ED_Ktr", "");
        Click(window, "BT_Beginn");
        ProcessEvents();
        ASSERT_TRUE(msgs.messages.empty()) << c.name << msgs.Texts().join('\n').toStdString();
        EXPECT_TRUE(stand->text().startsWith("Aktueller Stand: Kommt ")) << c.name << stand->text().toStdString();
        EXPECT_TRUE(stand->text().contains("Zeitart: A-")) << c.name << stand->text().toStdString();
        EXPECT_EQ(grid->model()->rowCount(), rows + listed) << c.name;
        EXPECT_NE(Child<QLabel>(window, "LB_Anzeige")->text(), "NICHT AKTIV") << c.name;

        Click(window, "BT_Geht");
        ProcessEvents();
        EXPECT_TRUE(stand->text().startsWith("Aktueller Stand: Geht ")) << c.name << stand->text().toStdString();
        EXPECT_EQ(Child<QLabel>(window, "LB_Anzeige")->text(), "NICHT AKTIV") << c.name;

        // Another terminal clocks anna in with the time type "K"; she signs on here again.
        Click(window, "BT_Anmeldung");
        {
            auto other = db->NewConnection();
            other->Connect();
            TsStatement insert(other.get(), other->DefaultUpdateTransaction());
            insert.SetStartTransaction(true);
            insert.SetSQL("insert into ZT_BUCHUNG (GUID, PERSONALNR, DATUM, VON, BIS, STD, ZEITART, KG) "
                          "values ('ANDERES-TERMINAL', 1001, :D, :V, :V, 0, 'K', 1)");
            insert.SetParam("D", QVariant::fromValue(bookingDay));
            insert.SetParam("V", QVariant::fromValue(Now()));
            insert.ExecQuery();
            other->DefaultUpdateTransaction()->Commit();
        }
        SignOn("anna", "demo01");
        ASSERT_TRUE(msgs.messages.empty()) << c.name << msgs.Texts().join('\n').toStdString();
        EXPECT_TRUE(stand->text().startsWith("Aktueller Stand: Kommt ")) << c.name << stand->text().toStdString();
        EXPECT_TRUE(stand->text().contains("Zeitart: K-")) << c.name << stand->text().toStdString();
        EXPECT_EQ(grid->model()->rowCount(), rows + 2 * listed) << c.name;

        window->close();
        delete window.data();
        berechnung->Unload();  // its connection would keep the database from being dropped
    }
}

}  // namespace
