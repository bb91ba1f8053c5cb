/*
 * Runs the terminal's core through start, sign-on, clock-in, clock-out and corrections, and
 * compares return values, messages, table rows and log lines with fixed expectations. Each test
 * first creates its database and writes a configuration, because StartCore builds the core on what
 * it finds there. A press of Beginn or Ende changes the shown state at once; the tests then call
 * ProcessEvents before they look at what became of the booking. The messages collect in msgs,
 * which is cleared between steps so that a count belongs to one action. The key ZTSERVICE splits
 * the booking tests: with 0 the booking lands in ZT_BUCHUNG, with 1 in ZT_SERVICE.
 */
#include <QElapsedTimer>
// The terminal's core on a real database, without any widget: what reaches the database, the log
// and the queue, and what the core reports.
#include <QSignalSpy>

#include "terminal/ztstechkonsolecore.h"
#include "terminal/terminalcorefixture.h"
#include "timedata/buchungsbefehl.h"

namespace {

// The core is not built in a SetUp but by StartCore, since a test must first choose its
// configuration and rows, and some start it more than once.
class StechkonsoleCoreTest : public TerminalCoreTest
{
protected:
    void TearDown() override
    {
        // The core goes before the base class tears down, as it was built from that class's
        // Context(). Left to the member's destructor it would still be alive during the base
        // TearDown.
        core.reset();
        TerminalCoreTest::TearDown();
    }

    // The core as the window starts it; false when the start was refused.
    bool StartCore()
    {
        // Ends an earlier core before the next one is built. Two cores exist side by side only
        // where a test has moved the first out of the member.
        core.reset();
        tools = std::make_unique<TZTTools>(*berechnung);
        core = std::make_unique<TZTStechkonsoleCore>(Context());
        return core->Start(BasisDef.GetVar("ExePath") + "Stechkonsole.zs");
    }

    // Signs on and loads the state for the current booking day, as the presses that follow expect.
    // A failed ASSERT leaves only this helper: the calling test runs on with the failure recorded.
    void SignOn(const QString &bediener, const QString &passwort)
    {
        ASSERT_EQ(core->SignOn(bediener, passwort), TZTStechkonsoleCore::TFeld::Keins) << msgs.Texts().join('\n');
        core->LoadCurrentState(core->BookingDay());
    }

    // The argument is pasted behind "from" as it stands, so it may carry a where clause:
    // "ZT_BUCHUNG where KG = 1" counts the open bookings only.
    int Count(const QString &from)
    {
        return ToInt(VarField(Query("select count(*) as N from " + from), "N").toString());
    }

    std::unique_ptr<TZTStechkonsoleCore> core;
};

// Takes three refusals in turn: same computer, other computer, database file not found. The first
// core stays open through the first two, so their order relative to first->Close() matters.
TEST_F(StechkonsoleCoreTest, StartRefusals)
{
    CreateDatabase();
    // The operator lock of the same desktop user, held by another terminal.
    WriteConfig();
    ASSERT_TRUE(StartCore()) << msgs.Texts().join('\n');
    // Moved out of the member to keep it running; StartCore would otherwise destroy it with its
    // reset, and the second start would meet no rival.
    std::unique_ptr<TZTStechkonsoleCore> first = std::move(core);
    // A second one on this computer ends at once, before anything is asked.
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(StartCore());
    // The bound makes a start that waits on the other terminal before refusing fail here, even if
    // its message is right.
    EXPECT_LT(waited.elapsed(), 2000);
    ASSERT_EQ(msgs.messages.size(), 1u) << msgs.Texts().join('\n');
    EXPECT_EQ(msgs.Last().text, "Die Stechkonsole läuft auf diesem Rechner bereits für diese Datenbank.");
    EXPECT_EQ(msgs.endProgramCalls, 1);
    // The same desktop user on another computer (a journal of its own): asked whether to end the
    // other one; the responder says no.
    msgs.Clear();
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data + "-anderer-rechner");
    EXPECT_FALSE(StartCore());
    // Put back before the ASSERT below, which can leave the test: later starts in this process
    // would otherwise run with the changed directory.
    qputenv("XDG_DATA_HOME", data);
    // Two messages in this order: the question about the other terminal, then the notice that the
    // database is closed.
    ASSERT_EQ(msgs.messages.size(), 2u) << msgs.Texts().join('\n');
    EXPECT_TRUE(msgs.messages[0].text.startsWith("Der Bediener " + BasisDef.GetVar("BED_PROG") + " ist seit dem "));
    EXPECT_EQ(msgs.Last().caption, "LOGIN");
    EXPECT_EQ(msgs.Last().text, "Datenbank wird geschlossen");
    // Checked while the refused core still exists, so it is the refusal that disconnects and not
    // the destructor.
    EXPECT_FALSE(core->Database()->Connected());
    core.reset();
    // Only Close() is called and the object lives on; the lock must therefore come free by closing
    // alone.
    first->Close();
    EXPECT_TRUE(StartCore()) << "the lock is free again after closing";

    msgs.Clear();
    WriteConfigFor(QDir::temp().filePath("gibt-es-nicht/zeit.fdb"));
    EXPECT_FALSE(StartCore());
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().caption, "ABBRUCH");
    EXPECT_EQ(msgs.Last().text, "Datenbank " + QDir::temp().filePath("gibt-es-nicht/zeit.fdb") +
                                    " kann nicht geöffnet werden\nDie Datenbankdatei wurde nicht gefunden.");
    EXPECT_EQ(msgs.endProgramCalls, 1);
}

TEST_F(StechkonsoleCoreTest, SignOnOutcomes)
{
    CreateDatabase();
    WriteConfig();
    ASSERT_TRUE(StartCore());
    using F = TZTStechkonsoleCore::TFeld;
    // The successful row has to stay last: the checks after the loop read the caption and BEDNAME
    // that it leaves behind.
    const struct { const char *bediener, *passwort; F result; qint32 personalNr; size_t messages; } rows[] = {
        {"", "", F::Bediener, 0, 0},            // nobody named: nothing asked, nothing said
        {"gerd", "falsch", F::Bediener, 0, 1},  // wrong password
        {"niemand", "", F::Bediener, 0, 1},     // unknown operator: the same message
        {"GERD", "demo07", F::Keins, 1007, 0},  // the operator number without case
    };
    for (const auto &r : rows) {
        msgs.Clear();
        // Clears the previous row's operator, so that a personnel number left over cannot pass for
        // this row's result. In the first row it runs with nobody signed on.
        core->SignOff();
        EXPECT_EQ(core->SignOn(r.bediener, r.passwort), r.result) << r.bediener;
        EXPECT_EQ(core->PersonalNr(), r.personalNr) << r.bediener;
        ASSERT_EQ(msgs.messages.size(), r.messages) << r.bediener;
        if (r.messages) {
            EXPECT_EQ(msgs.Last().text, "Falsches Passwort") << r.bediener;
        }
    }
    EXPECT_EQ(core->Caption(), "Stechkonsole Aktiv: 1007 : " + core->OperatorName() + " ");
    EXPECT_EQ(BasisDef.GetVar("BEDNAME"), "GERD");
}

TEST_F(StechkonsoleCoreTest, ClockInChecksGoBackToTheField)
{
    CreateDatabase();
    // Switches off the check of the cost unit only. The cost centre is still checked, which the
    // refused rows below depend on.
    WriteConfig(QStringList{}, QStringList{"Kostenträgercheck=N"});
    ASSERT_TRUE(StartCore());
    SignOn("gerd", "demo07");
    // The later counts are compared with this baseline, so bookings already in the demo data do
    // not matter.
    const int bookings = Count("ZT_BUCHUNG");
    using F = TZTStechkonsoleCore::TFeld;
    const struct { const char *name, *zeitart, *kst, *ktr; F field; const char *message; } rows[] = {
        {"no time type", "", "", "", F::Zeitart, "Bitte eine Zeitart auswählen!"},
        {"unknown cost centre", "A", "987654", "", F::Kostenstelle,
         "Die eingegebene Kostenstelle ist nicht bekannt!\r\nBitte eine Kostenstelle aus der Listre wählen!"},
        {"cost centre no number", "A", "12a", "", F::Kostenstelle,
         "Die eingegebene Kostenstelle ist nicht bekannt!\r\nBitte eine Kostenstelle aus der Listre wählen!"},
    };
    for (const auto &r : rows) {
        msgs.Clear();
        // The return value names the field to go back to. A refusal gives exactly one message and
        // adds no booking.
        EXPECT_EQ(core->Beginn(r.zeitart, "", r.kst, r.ktr), r.field) << r.name;
        ASSERT_EQ(msgs.messages.size(), 1u) << r.name;
        EXPECT_EQ(msgs.Last().text, r.message) << r.name;
        EXPECT_EQ(Count("ZT_BUCHUNG"), bookings) << r.name;
    }
    // The cost unit check is off: an unknown cost unit goes through; a known cost centre too.
    msgs.Clear();
    // The blanks around 200 are deliberate: the number is found all the same and is stored below
    // as "200".
    EXPECT_EQ(core->Beginn("A", "", " 200 ", "UNBEKANNT"), F::Keins);
    ProcessEvents();
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
    EXPECT_EQ(Count("ZT_BUCHUNG"), bookings + 1);
    // KG = 1 picks the booking that is still open; after a clock-out the same condition finds
    // none.
    const QVariant row = Query("select KSTNR, KOSTENTRAEGER from ZT_BUCHUNG where PERSONALNR = 1007 and KG = 1");
    EXPECT_EQ(VarField(row, "KSTNR").toString(), "200");
    EXPECT_EQ(VarField(row, "KOSTENTRAEGER").toString(), "UNBEKANNT");

    // A cost centre added since the list was read is asked for, and taken.
    Query("insert into KST (KSTNR, BEZEICH1) values (777, 'Neu')");
    msgs.Clear();
    QThread::msleep(1100);  // a clock-in of its own second
    EXPECT_EQ(core->Beginn("A", "", "777", ""), F::Keins);
    ProcessEvents();
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
    // No Ende came between the two presses, yet the second clock-in adds a row of its own.
    EXPECT_EQ(Count("ZT_BUCHUNG"), bookings + 2);
}

TEST_F(StechkonsoleCoreTest, DirectModeBooksAndReportsTheNewState)
{
    CreateDatabase();
    WriteConfig({"ZTSERVICE=0", "Protokoll=1"});
    ASSERT_TRUE(StartCore());
    SignOn("anna", "demo01");
    // The spies are attached after the sign-on, so signals from loading the state there do not
    // enter the counts.
    QSignalSpy state(core.get(), &TZTStechkonsoleCore::StateChanged);
    QSignalSpy sent(core.get(), &TZTStechkonsoleCore::BookingSent);
    QSignalSpy day(core.get(), &TZTStechkonsoleCore::DayBookingsLoaded);

    EXPECT_EQ(core->Beginn("A", "Frühdienst", "", ""), TZTStechkonsoleCore::TFeld::Keins);
    // At once, before the library has it: the state the press leads to, marked as on its way.
    EXPECT_EQ(state.count(), 1);
    // BookingSent comes with the press itself, while the day's list is reported only after the
    // events have run.
    EXPECT_EQ(sent.count(), 1);
    EXPECT_TRUE(core->CurrentState().OffenerKommt);
    EXPECT_TRUE(core->CurrentState().LabelText.endsWith(" (wird gebucht)")) << core->CurrentState().LabelText;
    ProcessEvents();
    ASSERT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
    EXPECT_EQ(Count("ZT_BUCHUNG where PERSONALNR = 1001 and KG = 1"), 1);
    // Booked: the state and the day's list as the server holds them now.
    EXPECT_EQ(state.count(), 2);
    EXPECT_EQ(day.count(), 1);
    EXPECT_TRUE(core->CurrentState().OffenerKommt);
    EXPECT_TRUE(core->CurrentState().LabelText.startsWith("Aktueller Stand: Kommt "));
    EXPECT_FALSE(core->CurrentState().LabelText.contains("wird gebucht")) << core->CurrentState().LabelText;
    EXPECT_NE(core->Status().Anzeige, "NICHT AKTIV");

    core->Ende();
    // As with the clock-in, the state turns before ProcessEvents and must still hold afterwards,
    // when the booking has been carried out.
    EXPECT_FALSE(core->CurrentState().OffenerKommt);
    ProcessEvents();
    EXPECT_EQ(Count("ZT_BUCHUNG where PERSONALNR = 1001 and KG = 1"), 0);
    EXPECT_FALSE(core->CurrentState().OffenerKommt);
    EXPECT_EQ(core->Status().Anzeige, "NICHT AKTIV");
    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 2);
    // Only the fixed parts are compared, since the clock time and the terminal's value differ from
    // run to run.
    EXPECT_TRUE(lines[0].startsWith("TYP=Kommt|Personalnr=1001|Von=")) << lines[0];
    EXPECT_TRUE(lines[0].contains("|Text=Frühdienst|KSTNR=|Kostentraeger=|ZEITART=A|Aendbed=anna|Korrektur=0|Terminal="));
    EXPECT_TRUE(lines[1].startsWith("TYP=GEHT|Personalnr=1001|BIS=")) << lines[1];
}

TEST_F(StechkonsoleCoreTest, QueueModeWritesTheQueueOnly)
{
    CreateDatabase();
    WriteConfig({"ZTSERVICE=1", "Protokoll=1"});
    ASSERT_TRUE(StartCore());
    SignOn("gerd", "demo07");
    const int bookings = Count("ZT_BUCHUNG");
    QSignalSpy state(core.get(), &TZTStechkonsoleCore::StateChanged);
    QSignalSpy sent(core.get(), &TZTStechkonsoleCore::BookingSent);
    // Taken after the sign-on, whose own statements would otherwise count. It must be unchanged
    // after both presses and the event run.
    const quint64 statements = core->QueryStatements();
    core->Beginn("A", "Text bleibt", "", "");
    EXPECT_TRUE(core->CurrentState().OffenerKommt);
    core->Ende();
    ProcessEvents();
    ASSERT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
    EXPECT_EQ(Count("ZT_BUCHUNG"), bookings);
    EXPECT_EQ(Count("ZT_SERVICE"), 2);
    // The service books; nothing is read back from the server and the entered text stays. The
    // state shown is the one the queued presses lead to.
    EXPECT_EQ(core->QueryStatements(), statements);
    EXPECT_FALSE(core->CurrentState().OffenerKommt);
    EXPECT_TRUE(core->CurrentState().LabelText.startsWith("Aktueller Stand: Geht ")) << core->CurrentState().LabelText;
    EXPECT_GE(state.count(), 2);
    // In contrast to direct mode, where one press gives one BookingSent, queueing a press does not
    // raise the signal.
    EXPECT_EQ(sent.count(), 0);
    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(VarField(Query("select BUCHUNG from ZT_SERVICE where BUCHUNG starting with \"TYP=Kommt\""), "BUCHUNG")
                  .toString(),
              lines[0]);
}

TEST_F(StechkonsoleCoreTest, ForgottenClockOut)
{
    CreateDatabase();
    CreateEmployee(2003, "kurt");
    // Two days back, so that the clock-out on the next morning is already past at any hour of the
    // test: with today the 10th, in on the 8th at 22:00, out on the 9th at 06:00.
    const TDateTime day = Date() - 2;
    // An open booking has the same start and end and KG = 1.
    InsertBooking(2003, day, day + EncodeTime(22, 0, 0), day + EncodeTime(22, 0, 0), 1);
    WriteConfig({"ZTSERVICE=0", "Protokoll=1"});
    ASSERT_TRUE(StartCore());
    ASSERT_EQ(core->SignOn("kurt", ""), TZTStechkonsoleCore::TFeld::Keins);
    // Signed on without the helper, because the return value counts here: false, together with
    // VergessenesGehen, reports the forgotten clock-out.
    EXPECT_FALSE(core->LoadCurrentState(core->BookingDay()));
    EXPECT_TRUE(core->CurrentState().VergessenesGehen);

    QString geht = "21:00";
    // The argument is also the result: 21:00 lies before the clock-in at 22:00 and is overwritten
    // with the clock-in's time.
    EXPECT_FALSE(core->ValidateGeht(geht));
    EXPECT_EQ(geht, "22:00:00");
    EXPECT_EQ(msgs.Last().text, "Geht muss nach Kommt sein!");

    using K = TZTStechkonsoleCore::TKorrektur;
    const struct { const char *geht, *text; K result; const char *message; } rows[] = {
        {"", "vergessen", K::GehtFehlt, "Es muss immer eine Geht-Zeit eingegeben werden"},
        {"06:00:00", "", K::BegruendungFehlt, "Es muss immer eine Begründung eingegeben werden"},
    };
    for (const auto &r : rows) {
        msgs.Clear();
        EXPECT_EQ(core->BookForgottenGeht(r.geht, r.text), r.result) << r.message;
        ASSERT_EQ(msgs.messages.size(), 1u) << r.message;
        EXPECT_EQ(msgs.Last().caption, "Korrektur");
        EXPECT_EQ(msgs.Last().text, r.message);
    }
    // Neither refused attempt may have left a command behind; the single log line expected further
    // down relies on it.
    EXPECT_TRUE(LogLines().isEmpty());

    msgs.Clear();
    // 06:00 is before the clock-in's time of day: the clock-out falls on the next morning.
    EXPECT_EQ(core->BookForgottenGeht("06:00:00", "vergessen"), K::Gebucht);
    EXPECT_FALSE(core->CurrentState().VergessenesGehen);
    ProcessEvents();
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
    EXPECT_EQ(Count("ZT_BUCHUNG where PERSONALNR = 2003 and KG = 1"), 0);
    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 1);
    // The end is day + 1 at 06:00, one date after the clock-in. Korrektur=2 sets this command
    // apart from an ordinary clock-in, which carries 0.
    EXPECT_TRUE(lines[0].startsWith("TYP=GEHT|Personalnr=2003|BIS=" + DateTimeToStr(day + 1 + EncodeTime(6, 0, 0)) +
                                    "|Text=vergessen|Aendbed=kurt|Korrektur=2|"))
        << lines[0];
}

TEST_F(StechkonsoleCoreTest, DayBookingCorrectionGoesOutAsStandardCommand)
{
    CreateDatabase();
    CreateEmployee(2001, "tina");
    const TDateTime today = Date();
    // A night shift over midnight that belongs to today's date: 22:00 to 06:00 is 8 hours, the
    // 28800 seconds LoadDayBookings returns.
    const QString guid = InsertBooking(2001, today, today + EncodeTime(22, 0, 0), today + 1 + EncodeTime(6, 0, 0), 0);
    WriteConfig({"ZTSERVICE=1", "Protokoll=1"});
    ASSERT_TRUE(StartCore());
    ASSERT_EQ(core->SignOn("tina", ""), TZTStechkonsoleCore::TFeld::Keins);
    EXPECT_EQ(core->LoadDayBookings(today), 28800);
    const TsMemTable *tm = &core->DayBookings();
    ASSERT_EQ(tm->RecordCount(), 1);
    QSignalSpy missing(core.get(), &TZTStechkonsoleCore::CorrectionTextMissing);

    // Without a text the correction is refused and nothing is sent.
    ASSERT_TRUE(core->SetBookingField(0, "STD", "1:30"));
    EXPECT_EQ(tm->FieldByName("STD")->AsInteger(), 5400);
    ASSERT_TRUE(core->SetBookingField(0, "STD", "7"));
    EXPECT_EQ(tm->FieldByName("STD")->AsInteger(), 25200);
    EXPECT_FALSE(core->PostCorrection());
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().caption, core->Caption());
    EXPECT_EQ(msgs.Last().text, "Bei Korrekturen muss immer ein Text eingegeben werden!");
    EXPECT_EQ(missing.count(), 1);
    // The refused row stays in edit with its 7 hours, so adding the text and posting again is
    // enough.
    EXPECT_EQ(tm->State(), TDataSetState::dsEdit);
    EXPECT_TRUE(LogLines().isEmpty());

    ASSERT_TRUE(core->SetBookingField(0, "TEXT", "Nachtschicht"));
    EXPECT_TRUE(core->PostCorrection());
    ProcessEvents();
    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 1);
    // Start and end go out unchanged although the hours were corrected to 25200; the command
    // carries the three values independently.
    const QString expected = "TYP=Standard|Personalnr=2001|ID=" + guid + "|DATUM=" + DateToStr(today) + "|VON=" +
                             DateTimeToStr(today + EncodeTime(22, 0, 0)) + "|Bis=" +
                             DateTimeToStr(today + 1 + EncodeTime(6, 0, 0)) + "|Std=25200|Zeitart=A|AutoBuchTyp=";
    EXPECT_TRUE(lines[0].startsWith(expected)) << lines[0];
    EXPECT_TRUE(lines[0].endsWith("|Aendbed=tina|Text=Nachtschicht")) << lines[0];
    EXPECT_EQ(Count("ZT_SERVICE"), 1);
    // Queue mode reloads nothing: the edit is given up, so posting again cannot send it twice.
    EXPECT_FALSE(tm->IsEditing());
    // Without an open edit there is nothing to post, so the result is false and the log keeps its
    // one line.
    EXPECT_FALSE(core->PostCorrection());
    EXPECT_EQ(LogLines().size(), 1);
    // The row itself is never posted: the list shows what the database holds.
    EXPECT_EQ(tm->FieldByName("STD")->AsInteger(), 28800);
}

TEST_F(StechkonsoleCoreTest, BalancesOfTheOperator)
{
    CreateDatabase();
    WriteConfig();
    ASSERT_TRUE(StartCore());
    // Loading with nobody signed on is allowed and leaves an empty table.
    core->LoadBalances();
    EXPECT_EQ(core->Balances().RecordCount(), 0) << "nobody signed on";
    SignOn("gerd", "demo07");
    core->LoadBalances();
    const TsMemTable &salden = core->Balances();
    ASSERT_GT(salden.RecordCount(), 0);
    EXPECT_FALSE(salden.RecordText(0, salden.FieldByName("BEZEICHNUNG")->Index()).isEmpty());
}

// A day of an approved leave request changes by the request: the grid does not take an edit,
// and the library refuses a correction sent all the same; the booking stays as it was.
TEST_F(StechkonsoleCoreTest, LeaveDaysAreNotCorrectedInTheGrid)
{
    CreateDatabase();
    CreateEmployee(2001, "tina");
    const TDateTime today = Date();
    // 8:00 to 16:00 gives the 28800 seconds that the last check of this test looks for.
    const QString guid = InsertBooking(2001, today, today + EncodeTime(8, 0, 0), today + EncodeTime(16, 0, 0), 0);
    Query("insert into ZT_ANTRAG (GUID, PERSONALNR, STATUS) values ('ANTRAG-1', 2001, 2)");
    // Ties the booking to the request. It has to happen before LoadDayBookings, since the row's
    // editability is judged on what was loaded.
    Query("update ZT_BUCHUNG set ANTRAG = 'ANTRAG-1', ZEITART = 'U' where GUID = :G", "G", guid);
    WriteConfig({"ZTSERVICE=0"});
    ASSERT_TRUE(StartCore());
    ASSERT_EQ(core->SignOn("tina", ""), TZTStechkonsoleCore::TFeld::Keins);
    core->LoadDayBookings(today);
    ASSERT_EQ(core->DayBookings().RecordCount(), 1);
    EXPECT_FALSE(core->BookingRowEditable(0));
    msgs.Clear();
    EXPECT_FALSE(core->SetBookingField(0, "TEXT", "umgebucht"));
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_TRUE(msgs.Last().text.startsWith("Diese Buchung gehört zu einem Urlaubsantrag")) << msgs.Last().text;

    // Goes past the core and its grid: a hand-built command with other hours, 8:00 to 12:00 and so
    // 14400 seconds, and time type A is given straight to the library.
    TStandardBooking b;
    b.Personalnr = 2001;
    b.Id = guid;
    b.Datum = today;
    b.Von = today + EncodeTime(8, 0, 0);
    b.Bis = today + EncodeTime(12, 0, 0);
    b.Std = 4 * 3600;
    b.Zeitart = "A";
    b.Aendbed = "tina";
    b.Text = "umgebucht";
    berechnung->Berech_SetBuchungen(StandardCommand(b));
    // The kind of error is checked too, so that a failure for some other reason does not pass as
    // the refusal.
    EXPECT_EQ(berechnung->LastErrorKind(), TBerechFehlerArt::Abgelehnt) << berechnung->LastErrors().join('|');
    // One statement covers both changes: had the command gone through, ZEITART would be A and STD
    // 14400, and the count 0.
    EXPECT_EQ(Count("ZT_BUCHUNG where GUID = '" + guid + "' and ZEITART = 'U' and STD = 28800"), 1);
}

} // namespace
