// Bookings on their way: what a terminal has pressed but the server does not hold yet decides the
// next press, at the door and at sign-on, whether the server is away, the booking service is not
// running, or the terminal was started during an outage.
#include <QDateEdit>
#include <QFile>
#include <QGroupBox>
#include <QTableView>
#include <QLabel>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>

#include "ownserverfixture.h"
#include "support/waitfor.h"
#include "terminal/bekannterstand.h"
#include "terminal/buchungsjournal.h"
#include "timedata/buchungsbefehl.h"

namespace {

class TerminalOnTheWayTest : public TerminalServerRestartTest
{
protected:
    // The local clock of the terminal, moved by the test.
    void UseTestClock()
    {
        now = QDateTime::currentDateTime();
        clock = [this] { return now; };
    }

    int Queued(const QString &kind, int personalnr = 1007)
    {
        return CountIn(*db, QStringLiteral("select count(*) from ZT_SERVICE where BUCHUNG starting with 'TYP=%1|' "
                                           "and BUCHUNG containing '|Personalnr=%2|'")
                                .arg(kind)
                                .arg(personalnr));
    }

    void Restart()
    {
        window->close();
        delete window.data();
        Start();
    }

    QDateTime now;
};

// Queue mode, no booking service running: the first badge queues a Kommt, the next one (an hour
// later, on a terminal started again, which knows only what the server's queue holds) a GEHT,
// the next a Kommt again.
TEST_F(TerminalOnTheWayTest, QueuedBadgesDecideTheNextOneWithoutTheService)
{
    STECH_SERVER_OR_SKIP();
    CreateDatabase(true);
    WriteConfig({"ZTSERVICE=1"}, {"Ausweis=J"});
    UseTestClock();
    Start();
    Badge("00001007");
    ASSERT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();
    EXPECT_TRUE(Antwort()->text().contains("Gerd Krüger — Kommt")) << Antwort()->text().toStdString();
    EXPECT_EQ(Queued("Kommt"), 1);
    EXPECT_EQ(Queued("GEHT"), 0);

    Restart();
    now = now.addSecs(3600);
    Badge("00001007");
    EXPECT_TRUE(Antwort()->text().startsWith("Auf Wiedersehen, Gerd Krüger — Geht")) << Antwort()->text().toStdString();
    EXPECT_EQ(Queued("Kommt"), 1);
    EXPECT_EQ(Queued("GEHT"), 1);

    now = now.addSecs(3600);
    Badge("00001007");
    EXPECT_TRUE(Antwort()->text().contains("Gerd Krüger — Kommt")) << Antwort()->text().toStdString();
    EXPECT_EQ(Queued("Kommt"), 2);
    EXPECT_EQ(Queued("GEHT"), 1);
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();
}

// Queue mode: signed on with yesterday's clock-out still queued, no clock-out is missing.
TEST_F(TerminalOnTheWayTest, SignOnCountsTheQueuedClockOut)
{
    STECH_SERVER_OR_SKIP();
    CreateDatabase(true);
    CreateEmployee(2003, "kurt");  // no day model: the day starts at midnight
    const TDateTime gestern = Date() - 1;
    InsertBooking(2003, gestern, gestern + EncodeTime(22, 0, 0), gestern + EncodeTime(22, 0, 0), 1);
    TGehtBooking g;
    g.Personalnr = 2003;
    g.Bis = gestern + EncodeTime(23, 50, 0);
    g.Aendbed = "kurt";
    Query("insert into ZT_Service (GUID, DATUM, BUCHUNG) values ('AUS-DER-NACHT', :D, :B)", "D;B",
          QVariantList{QVariant::fromValue(g.Bis), GehtCommand(g)});
    WriteConfig({"ZTSERVICE=1"});
    Start();
    SignOn("kurt", "");
    ASSERT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();
    EXPECT_FALSE(Child<QGroupBox>(window, "PN_Korrektur")->isVisible());
    EXPECT_EQ(Child<QLabel>(window, "LB_AktStand")->text().left(22), "Aktueller Stand: Geht ");
}

// Direct mode with the server away: two badges an hour apart are kept as Kommt and GEHT, and
// booked once each, in that order, when it is back.
TEST_F(TerminalOnTheWayTest, BadgesWhileTheServerIsAwayAreKeptAndBookedInOrder)
{
    STECH_SERVER_OR_SKIP();
    ASSERT_NO_FATAL_FAILURE(CreateDatabaseOnOwnServer());
    WriteConfig({"Zeitlimit=2"}, {"Ausweis=J"});
    UseTestClock();
    Start();
    ASSERT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();
    ASSERT_TRUE(server->Run("stop")) << server->Output().toStdString();

    const TDateTime kommt = FromQDateTime(now);
    Badge("00001007");
    EXPECT_TRUE(Antwort()->text().contains("Gerd Krüger — Kommt")) << Antwort()->text().toStdString();
    EXPECT_TRUE(Antwort()->text().endsWith("(wird gebucht)")) << Antwort()->text().toStdString();
    now = now.addSecs(3600);
    Badge("00001007");
    EXPECT_TRUE(Antwort()->text().startsWith("Auf Wiedersehen, Gerd Krüger — Geht")) << Antwort()->text().toStdString();
    ASSERT_EQ(window->Core().Journal()->Count(), 2);
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();

    ASSERT_TRUE(server->Run("start")) << server->Output().toStdString();
    ASSERT_TRUE(WaitFor([&] { return window->Core().Journal()->Count() == 0; }, 30000));
    ProcessEvents();
    // The press time is the server's as last seen: the test clock plus the offset the terminal
    // measured at its start, which a loaded machine makes a second or two.
    const QString von = DateTimeToStr(kommt);
    const QString umDenKommt = "PERSONALNR = 1007 and abs(datediff(second from cast('" + von + "' as date) to VON)) <= 5";
    EXPECT_EQ(CountIn(*db, "select count(*) from ZT_BUCHUNG where " + umDenKommt), 1);
    EXPECT_EQ(CountIn(*db, "select count(*) from ZT_BUCHUNG where " + umDenKommt +
                               " and KG = 0 and datediff(second from VON to BIS) between 3599 and 3601"),
              1);
    EXPECT_EQ(CountIn(*db, "select count(*) from ZT_BUCHUNG where PERSONALNR = 1007 and KG = 1"), 0);
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();
}

// Started during an outage: the door books through the journal and the local copy the terminal
// kept when it was last online, the sign-on panel says what needs the server, and once it
// answers everything kept is booked once and the panel is as ever.
TEST_F(TerminalOnTheWayTest, StartedWithoutTheServerTheDoorStillBooks)
{
    STECH_SERVER_OR_SKIP();
    ASSERT_NO_FATAL_FAILURE(CreateDatabaseOnOwnServer());
    WriteConfig({"Zeitlimit=2"}, {"Ausweis=J"});
    Start();  // online once: the badges and last states are kept on disk
    ASSERT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();
    ASSERT_TRUE(server->Run("stop")) << server->Output().toStdString();
    Restart();
    ASSERT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();
    ASSERT_TRUE(window->isVisible());
    auto *hint = Child<QLabel>(window, "LB_AnmeldeHinweis");
    EXPECT_EQ(hint->text(), "Server nicht erreichbar: Ausweise buchen weiter, Anmelden erst später.");

    const TDateTime pressed = Now();
    Badge("00001007");
    EXPECT_TRUE(Antwort()->text().contains("Gerd Krüger — Kommt")) << Antwort()->text().toStdString();
    ASSERT_EQ(window->Core().Journal()->Count(), 1);
    const QString von = window->Core().Journal()->Entries()[0].Command.section("Von=", 1).section('|', 0, 0);
    TDateTime kept;
    ASSERT_TRUE(TryStrToDateTime(von, kept));
    EXPECT_LT(std::abs(kept - pressed) * 86400, 3.0);
    Badge("99999999");
    EXPECT_EQ(Antwort()->text(), "Ausweis …9999 ist nicht bekannt. Es wurde nichts gebucht.");
    SignOn("gerd", "demo07");
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().text, ServerAwayText(true));
    EXPECT_EQ(window->Core().PersonalNr(), 0);

    msgs.Clear();
    ASSERT_TRUE(server->Run("start")) << server->Output().toStdString();
    ASSERT_TRUE(WaitFor([&] { return window->Core().Journal()->Count() == 0; }, 30000));
    ProcessEvents();
    EXPECT_EQ(CountIn(*db, "select count(*) from ZT_BUCHUNG where PERSONALNR = 1007 and KG = 1 and VON = '" + von +
                               "'"),
              1);
    EXPECT_EQ(hint->text(), "Bedienername und Passwort eingeben und auf Anmelden klicken");
    SignOn("gerd", "demo07");
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();
    EXPECT_EQ(window->Core().PersonalNr(), 1007);
}

QString Bin(const QString &name) { return QStringLiteral(STECH_BINARY_DIR "/bin/") + name; }

// A library that takes 8 s for a booking: the press answers at once, the call is made once and
// waited for (not sent again beside it), and the day start asked meanwhile is none rather than
// midnight.
TEST_F(TerminalOnTheWayTest, SlowLibraryIsWaitedForNotCalledTwice)
{
    CreateDatabase();
    WriteConfig({"Zeitlimit=2"});
    QTemporaryDir slow;
    ASSERT_TRUE(QFile::copy(Bin("ZTBerechnungFake.so"), slow.filePath("ZTBerechnung.so")));
    berechnung->SetProgramDir(slow.path());
    const QString log = slow.filePath("aufrufe.log");
    qputenv("ZTB_FAKE_LOG", QFile::encodeName(log));
    qputenv("ZTB_FAKE_WARTEN_MS", "8000");
    const auto fast = qScopeGuard([] {
        qunsetenv("ZTB_FAKE_WARTEN_MS");
        qunsetenv("ZTB_FAKE_LOG");
    });
    Start(QStringList{"stechkonsole", "bedname=gerd", "passwort=demo07"});
    ASSERT_EQ(window->Core().PersonalNr(), 1007) << msgs.Texts().join('\n').toStdString();
    ::Choose(window, "ED_Zeitart", 0);

    QElapsedTimer waited;
    waited.start();
    ::Click(window, "BT_Beginn");
    EXPECT_LT(waited.elapsed(), 1000);  // not the library's 8 s, nor the deadline
    EXPECT_TRUE(Child<QLabel>(window, "LB_AktStand")->text().endsWith(" (wird gebucht)"));
    // Another person signs on while the library books: the day start it cannot give in time is
    // not taken for midnight.
    QTest::qWait(500);
    ::Click(window, "BT_Anmeldung");
    TypeInto(window, "ED_Bediener", "anna");
    TypeInto(window, "ED_Passwort", "demo01");
    ::Click(window, "BT_Anmelden");
    EXPECT_EQ(window->Core().PersonalNr(), 1001);
    EXPECT_FALSE(window->Core().KnownDayStart(1001, Date()).has_value());

    ASSERT_TRUE(WaitFor([&] { return window->Core().Journal()->Count() == 0; }, 30000));
    ProcessEvents();
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList calls = QString::fromLatin1(f.readAll()).split('\n').filter("TYP=Kommt|Personalnr=1007|");
    EXPECT_EQ(calls.size(), 1) << calls.join('\n').toStdString();
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();
}

// The library cannot log in (a wrong password in its settings file): the presses are kept and
// counted, nothing is refused; once the file is corrected they are booked once each.
TEST_F(TerminalOnTheWayTest, LibraryLoginFailureKeepsThePresses)
{
    STECH_SERVER_OR_SKIP();
    CreateDatabase(true);
    WriteConfig({"ZTSERVICE=0"});
    QFile ini(BasisDef.GetVar("ExePath") + "ZTBerechnung.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Database]\r\nDBUserName=" + TestDatabase::ServerUser().toLatin1() + "\r\nDBPassword=falsch\r\n");
    ini.close();
    Start(QStringList{"stechkonsole", "bedname=gerd", "passwort=demo07"});
    ASSERT_EQ(window->Core().PersonalNr(), 1007) << msgs.Texts().join('\n').toStdString();
    msgs.Clear();
    Choose(window, "ED_Zeitart", 0);
    Click(window, "BT_Beginn");
    QTest::qWait(1100);  // a clock-out of its own second
    Click(window, "BT_Geht");
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();
    EXPECT_EQ(window->Core().Journal()->Count(), 2);
    EXPECT_EQ(Child<QLabel>(window, "LB_Offline")->text(), "Offline: 2 Buchungen warten");
    EXPECT_TRUE(window->Core().Journal()->RefusedEntries().isEmpty());
    const QList<TBuchungsJournal::Entry> kept = window->Core().Journal()->Entries();
    ASSERT_EQ(kept.size(), 2);
    const QString von = kept[0].Command.section("Von=", 1).section('|', 0, 0);
    const QString bis = kept[1].Command.section("BIS=", 1).section('|', 0, 0);

    ASSERT_TRUE(ini.remove());  // the environment's login is the right one
    ASSERT_TRUE(WaitFor([&] { return window->Core().Journal()->Count() == 0; }, 40000));
    ProcessEvents();
    EXPECT_EQ(CountIn(*db, "select count(*) from ZT_BUCHUNG where PERSONALNR = 1007 and VON = '" + von +
                               "' and BIS = '" + bis + "' and KG = 0"),
              1);
    EXPECT_EQ(CountIn(*db, "select count(*) from ZT_BUCHUNG where PERSONALNR = 1007 and VON = '" + von + "'"), 1);
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();
}

// A stored text holding a TAB, sent back by a correction kept while the server is away: booked
// once with the text as it was, never split or dropped.
TEST_F(TerminalOnTheWayTest, CorrectionOfATextWithATabIsKeptWhole)
{
    STECH_SERVER_OR_SKIP();
    QString guid;
    ASSERT_NO_FATAL_FAILURE(OpenTinasDay("Schicht\tB", guid));
    auto *grid = Child<QTableView>(window, "GR_VBuch");

    ASSERT_TRUE(server->Run("stop")) << server->Output().toStdString();
    EditCell(grid, 0, 2, "123000");
    Child<QDateEdit>(window, "ED_Tagesdatum")->setFocus();
    ProcessEvents();
    ASSERT_EQ(window->Core().Journal()->Count(), 1);
    EXPECT_TRUE(window->Core().Journal()->Entries()[0].Command.endsWith("|Text=Schicht\tB"));

    // The terminal ends and starts again while the server is still away: the entry is read whole.
    Restart();
    ASSERT_EQ(window->Core().Journal()->Count(), 1);
    ASSERT_TRUE(server->Run("start")) << server->Output().toStdString();
    ASSERT_TRUE(WaitFor([&] { return window->Core().Journal()->Count() == 0; }, 30000));
    EXPECT_EQ(CountIn(*db, "select count(*) from ZT_BUCHUNG where GUID = '" + guid +
                               "' and TEXT = 'Schicht' || ascii_char(9) || 'B' and STD = 19800"),
              1);
    EXPECT_EQ(CountIn(*db, "select count(*) from ZT_BUCHUNG where PERSONALNR = 2001"), 1);
}

// The settings named the server by its address when a booking was kept, and by its name when
// the terminal started again (the same server and file): the kept booking is sent once.
TEST_F(TerminalOnTheWayTest, KeptBookingFollowsTheServerUnderAnotherName)
{
    STECH_SERVER_OR_SKIP();
    ASSERT_NO_FATAL_FAILURE(CreateDatabaseOnOwnServer());
    ASSERT_TRUE(db->Name().startsWith("127.0.0.1/")) << db->Name().toStdString();
    WriteConfig({"Zeitlimit=2"});
    Start(QStringList{"stechkonsole", "bedname=gerd", "passwort=demo07"});
    ASSERT_EQ(window->Core().PersonalNr(), 1007) << msgs.Texts().join('\n').toStdString();
    Choose(window, "ED_Zeitart", 0);
    ASSERT_TRUE(server->Run("stop")) << server->Output().toStdString();
    Click(window, "BT_Beginn");
    ASSERT_EQ(window->Core().Journal()->Count(), 1);
    const QString kept = window->Core().Journal()->Path();
    const QString von = window->Core().Journal()->Entries()[0].Command.section("Von=", 1).section('|', 0, 0);
    window->close();
    delete window.data();

    QString byName = db->Name();
    byName.replace(0, QStringLiteral("127.0.0.1").size(), "localhost");
    WriteConfigFor(byName, {"Zeitlimit=2"});
    ASSERT_TRUE(server->Run("start")) << server->Output().toStdString();
    msgs.Clear();
    Start();
    ASSERT_TRUE(window->Core().Journal());
    EXPECT_NE(window->Core().Journal()->Path(), kept);
    ASSERT_TRUE(WaitFor([&] { return window->Core().Journal()->Count() == 0; }, 30000));
    ProcessEvents();
    EXPECT_FALSE(QFile::exists(kept));
    EXPECT_EQ(CountIn(*db, "select count(*) from ZT_BUCHUNG where PERSONALNR = 1007 and KG = 1 and VON = '" + von +
                               "'"),
              1);
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();
}

// Started during an outage with the computer's clock two hours behind (a power cut): the badge
// books the true time once the server answers, checked by the time elapsed since the press.
TEST_F(TerminalOnTheWayTest, AWrongClockAfterAPowerCutBooksTheTrueTime)
{
    STECH_SERVER_OR_SKIP();
    ASSERT_NO_FATAL_FAILURE(CreateDatabaseOnOwnServer());
    WriteConfig({"Zeitlimit=2"}, {"Ausweis=J"});
    Start();  // online once: the badges are kept on disk
    ASSERT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();
    ASSERT_TRUE(server->Run("stop")) << server->Output().toStdString();
    window->close();
    delete window.data();
    UseTestClock();
    now = now.addSecs(-2 * 3600);
    Start();
    const TDateTime pressed = Now();
    Badge("00001007");
    ASSERT_EQ(window->Core().Journal()->Count(), 1);
    const QString kept = window->Core().Journal()->Entries()[0].Command.section("Von=", 1).section('|', 0, 0);
    EXPECT_EQ(kept, DateTimeToStr(FromQDateTime(now)));

    QTest::qWait(1500);  // the steady clock counts on while the server is away
    ASSERT_TRUE(server->Run("start")) << server->Output().toStdString();
    ASSERT_TRUE(WaitFor([&] { return window->Core().Journal()->Count() == 0; }, 30000));
    const QString frueh = DateTimeToStr(pressed - 3.0 / 86400), spaet = DateTimeToStr(pressed + 3.0 / 86400);
    EXPECT_EQ(CountIn(*db, "select count(*) from ZT_BUCHUNG where PERSONALNR = 1007 and KG = 1 and VON between '" +
                               frueh + "' and '" + spaet + "'"),
              1);
    EXPECT_EQ(CountIn(*db, "select count(*) from ZT_BUCHUNG where PERSONALNR = 1007 and VON = '" + kept + "'"), 0);
}

// A person who has left (AUSTRITT yesterday) with a badge still valid: the door books nothing and
// says why; their operator's sign-on is told too.
TEST_F(TerminalOnTheWayTest, LeaverIsToldAtTheDoorAndAtSignOn)
{
    CreateDatabase();
    CreateEmployee(2003, "kurt");
    const TDateTime gestern = Date() - 1;
    Query("update CM_PERSONAL set AUSTRITT = :A where PERSONALNR = 2003", "A", QVariant::fromValue(gestern));
    Query("insert into ZT_AUSWEIS (AUSWEISNR, PERSONALNR, GESPERRT) values ('47110815', 2003, 0)");
    WriteConfig({}, {"Ausweis=J"});
    Start();
    const int bookings = CountIn(*db, "select count(*) from ZT_BUCHUNG where PERSONALNR = 2003");
    Badge("47110815");
    const QString expected = "Beschäftigt nur bis " + DateToStr(gestern) + ": danach wird nichts gebucht.";
    EXPECT_EQ(Antwort()->text(), expected);
    EXPECT_EQ(window->Core().Journal()->Count(), 0);
    EXPECT_EQ(CountIn(*db, "select count(*) from ZT_BUCHUNG where PERSONALNR = 2003"), bookings);
    SignOn("kurt", "");
    ASSERT_EQ(msgs.messages.size(), 1u) << msgs.Texts().join('\n').toStdString();
    EXPECT_EQ(msgs.Last().text, expected);
    EXPECT_EQ(window->Core().PersonalNr(), 2003);
}

}  // namespace
