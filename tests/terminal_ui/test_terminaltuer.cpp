// The terminal at the door: the first clock-in on the demo, badges, signing off an operator who
// left, no guessing of passwords, the full-screen display.
#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QTime>
#include <QToolButton>

#include "leave/ui/ztantrag.h"
#include "terminalfixture.h"

namespace {

class TerminalDoorTest : public TerminalTest
{
protected:
    // The latest timed booking of a person, as the database holds it.
    QVariant LastBooking(int nr)
    {
        // Rows without a Von drop out, since a comparison with null is not true in SQL. Bis
        // decides between rows that begin at the same moment. At most one row comes back.
        return Query("select first 1 ZEITART, KSTNR, KOSTENTRAEGER, VON, BIS, KG, AENDBED from ZT_BUCHUNG "
                     "where PERSONALNR = :P and VON > '01.01.2000' order by VON desc, BIS desc",
                     "P", nr);
    }

    // The statement must name its result N. Mind the order of the optional arguments: values come
    // first here, while Query() wants the names first.
    int Count(const QString &sql, const QVariant &values = {}, const QString &names = {})
    {
        return ToInt(VarField(Query(sql, names, values), "N").toString());
    }

    static QString Hm(const QVariant &row, const char *field)
    {
        return ToQTime(ToDateTime(VarField(row, field).toString())).toString("HH:mm");
    }
    // The greeting of a clock-in at the hour the row was booked.
    static QString Gruss(const QVariant &row)
    {
        const int stunde = ToQTime(ToDateTime(VarField(row, "VON").toString())).hour();
        return stunde < 11 ? "Guten Morgen" : stunde < 18 ? "Guten Tag" : "Guten Abend";
    }
};

TEST_F(TerminalDoorTest, FreshDemoSignOnAndBeginBooksAtOnce)
{
    CreateDatabase();
    // An installation may also hold its codes padded and in lower case.
    CreateEmployee(2001, "tina");
    // Tina's only earlier booking carries the code ' a  '. The terminal has to recognise it as
    // time type A when it preselects the type of the last booking.
    Query("insert into ZT_BUCHUNG (GUID, PERSONALNR, DATUM, VON, BIS, STD, ZEITART, KG) values "
          "(:G, 2001, :D, :V, :B, 3600, ' a  ', 0)",
          "G;D;V;B",
          QVariantList{TsCustomTable::NewGuid(), QVariant::fromValue(Date() - 1),
                       QVariant::fromValue(Date() - 1 + EncodeTime(8, 0, 0)),
                       QVariant::fromValue(Date() - 1 + EncodeTime(9, 0, 0))});
    WriteConfig({"ZTSERVICE=0"});
    Start();
    // gerd comes with the demo data and has a password, tina was created above and has none; both
    // go through the same steps.
    const struct { const char *bediener; const char *passwort; int nr; } rows[] = {
        {"gerd", "demo07", 1007},
        {"tina", "", 2001},
    };
    for (const auto &r : rows) {
        msgs.Clear();
        SignOn(r.bediener, r.passwort);
        // Stops here on failure, because the checks below would otherwise look at the wrong person
        // or at no one.
        ASSERT_EQ(window->Core().PersonalNr(), r.nr) << r.bediener;
        auto *zeitart = Child<QComboBox>(window, "ED_Zeitart");
        // The selection holds the clean code even for tina, whose stored one is padded and in
        // lower case.
        EXPECT_EQ(zeitart->currentData().toString(), "A") << r.bediener;
        const QString stand = Child<QLabel>(window, "LB_AktStand")->text();
        // The status text may repeat the stored letter as it is, so either case passes. What
        // follows the name must be a blank or the end.
        EXPECT_TRUE(stand.contains(QRegularExpression(" Zeitart: [Aa]-Arbeitszeit( |$)"))) << stand.toStdString();
        // Nothing chosen: "Beginn" books the preselected time type at once.
        Click(window, "BT_Beginn");
        EXPECT_TRUE(msgs.messages.empty()) << r.bediener << ": " << msgs.Texts().join('\n').toStdString();
        const QVariant last = LastBooking(r.nr);
        // KG 1 marks the open clock-in, and the new row is written with the clean code A.
        EXPECT_EQ(VarField(last, "KG").toString(), "1") << r.bediener;
        EXPECT_EQ(VarField(last, "ZEITART").toString(), "A") << r.bediener;
        EXPECT_TRUE(Child<QLabel>(window, "LB_AktStand")->text().startsWith("Aktueller Stand: Kommt ")) << r.bediener;
        // Back to the sign-on panel, from which the next round starts.
        Click(window, "BT_Anmeldung");
    }
}

TEST_F(TerminalDoorTest, BadgeBooksComingAndGoingAndRefusesWhatIsNotValid)
{
    CreateDatabase();
    WriteConfig({"ZTSERVICE=0"}, {"Ausweis=J"});
    Start();
    ASSERT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
    const QVariant before = LastBooking(1007);
    ASSERT_EQ(VarField(before, "KG").toString(), "0");  // gerd went home yesterday

    Badge("00001007");
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
    const QVariant kommt = LastBooking(1007);
    EXPECT_EQ(VarField(kommt, "KG").toString(), "1");
    // With the last time type and cost fields, in the terminal's name.
    EXPECT_EQ(VarField(kommt, "ZEITART").toString(), VarField(before, "ZEITART").toString());
    EXPECT_EQ(VarField(kommt, "KSTNR").toString(), VarField(before, "KSTNR").toString());
    EXPECT_EQ(VarField(kommt, "KOSTENTRAEGER").toString(), VarField(before, "KOSTENTRAEGER").toString());
    EXPECT_EQ(VarField(kommt, "AENDBED").toString(), BasisDef.GetVar("BED_PROG"));
    EXPECT_TRUE(Antwort()->isVisible());
    EXPECT_EQ(Antwort()->text(), Gruss(kommt) + ", Gerd Krüger — Kommt " + Hm(kommt, "VON"));
    EXPECT_EQ(window->Core().PersonalNr(), 0);
    EXPECT_TRUE(Child<QGroupBox>(window, "PN_Anmeldung")->isVisible());
    EXPECT_EQ(Bediener()->text(), "");
    // Three seconds, then the sign-on panel alone.
    QTRY_VERIFY_WITH_TIMEOUT(!Antwort()->isVisible(), 6000);

    Badge("00001007");
    const QVariant geht = LastBooking(1007);
    EXPECT_EQ(VarField(geht, "KG").toString(), "0");
    EXPECT_EQ(Antwort()->text(), "Auf Wiedersehen, Gerd Krüger — Geht " + Hm(geht, "BIS"));
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');

    // Refused badges book nothing and say why; the next one is read at once.
    const int year = ToQDate(Date()).year();
    // Before the demo's day start (04:00) hanna's open clock-in still belongs to the running
    // booking day, a night shift that a badge may close; only later is it a forgotten one.
    const bool nachTagesbeginn = QTime::currentTime() >= QTime(4, 0);
    struct Refused { const char *nummer; QString text; };
    QList<Refused> refused = {
        {"99999999", "Ausweis …9999 ist nicht bekannt. Es wurde nichts gebucht."},
        {"00091007", "Ausweis …1007 ist gesperrt. Es wurde nichts gebucht."},
        {"00001015", QString("Ausweis …1015 galt nur bis 30.06.%1. Es wurde nichts gebucht.").arg(year - 1)},
    };
    // hanna forgot to clock out on her last working day: corrected after signing on.
    if (nachTagesbeginn)
        refused.append({"00001008", "Geht vom " + DateToStr(ToDateTime(VarField(LastBooking(1008), "BIS").toString())) +
                                        " fehlt. Bitte mit Bediener und Passwort anmelden und nachtragen."});
    const int bookings = Count("select count(*) as N from ZT_BUCHUNG");
    for (const auto &r : refused) {
        msgs.Clear();
        Badge(r.nummer);
        EXPECT_EQ(Antwort()->text(), r.text) << r.nummer;
        EXPECT_TRUE(Antwort()->isVisible()) << r.nummer;
        EXPECT_EQ(msgs.sounds.size(), 1u) << r.nummer;
        EXPECT_EQ(Count("select count(*) as N from ZT_BUCHUNG"), bookings) << r.nummer;
    }

    // A person typing digits is no badge reader: the operator field takes them as ever.
    QTest::keyClicks(Bediener(), "1007", Qt::NoModifier, 150);
    QTest::keyClick(Bediener(), Qt::Key_Return, Qt::NoModifier, 150);
    ProcessEvents();
    EXPECT_EQ(Bediener()->text(), "1007");
    EXPECT_EQ(Count("select count(*) as N from ZT_BUCHUNG"), bookings);
    EXPECT_EQ(Antwort()->text(), refused.last().text);  // nothing new shown
}

TEST_F(TerminalDoorTest, GuessingBadgesTakesLongerAndThePasswordIsNoBadge)
{
    CreateDatabase();
    WriteConfig({"ZTSERVICE=0"}, {"Ausweis=J"});
    Start();
    const int bookings = Count("select count(*) as N from ZT_BUCHUNG");
    const QString unbekannt = "Ausweis …9999 ist nicht bekannt. Es wurde nichts gebucht.";
    Badge("99999999");
    QTRY_COMPARE_WITH_TIMEOUT(Antwort()->text(), unbekannt, 500);  // the first at once
    Badge("88889999");
    QTRY_COMPARE_WITH_TIMEOUT(Antwort()->text(), QString("Bitte warten …"), 500);  // the next one later
    Badge("00001007");  // read while the answer waits: not looked at
    EXPECT_EQ(Antwort()->text(), "Bitte warten …");
    QTRY_COMPARE_WITH_TIMEOUT(Antwort()->text(), unbekannt, 3000);
    EXPECT_EQ(Count("select count(*) as N from ZT_BUCHUNG"), bookings);
    Badge("00001007");  // a known badge at once
    QTRY_VERIFY_WITH_TIMEOUT(Antwort()->text().contains("Gerd Krüger — Kommt"), 500);
    QTRY_COMPARE_WITH_TIMEOUT(Count("select count(*) as N from ZT_BUCHUNG"), bookings + 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!Antwort()->isVisible(), 6000);

    // Digits typed fast into the password field, with Enter, are a password, never a badge.
    auto *passwort = Child<QLineEdit>(window, "ED_Passwort");
    passwort->setFocus();
    QTest::keyClicks(passwort, "ab4711", Qt::NoModifier, 5);
    QTest::keyClick(passwort, Qt::Key_Return, Qt::NoModifier, 5);
    ProcessEvents();
    EXPECT_FALSE(Antwort()->isVisible()) << Antwort()->text();
    EXPECT_EQ(passwort->text(), "ab4711");
    EXPECT_EQ(Count("select count(*) as N from ZT_BUCHUNG"), bookings + 1);
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
}

TEST_F(TerminalDoorTest, AnInstallationWithoutTheNewTablesStillWorks)
{
    CreateDatabase();
    Query("drop procedure ZT_ANMELDUNG");
    Query("drop table ZT_ANMELDESPERRE");
    Query("drop table ZT_AUSWEIS");
    Query("drop table ZT_ANMELDEFEHLER");
    WriteConfig({"ZTSERVICE=0"}, {"Ausweis=J"});
    Start();
    Badge("00001007");
    EXPECT_EQ(Antwort()->text(), "In dieser Datenbank sind keine Ausweise eingerichtet (Tabelle ZT_AUSWEIS fehlt, "
                                 "\"ztdb upgrade\" legt sie an).\nBitte mit Bediener und Passwort anmelden.");
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
    // Wrong passwords are counted by this terminal alone, and still lock.
    for (int i = 0; i < 5; ++i) {
        msgs.Clear();
        SignOn("gerd", "falsch");
        ASSERT_EQ(msgs.messages.size(), 1u) << i;
        EXPECT_EQ(msgs.Last().text, "Falsches Passwort") << i;
    }
    msgs.Clear();
    SignOn("gerd", "demo07");
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_TRUE(msgs.Last().text.startsWith("Zu viele falsche Anmeldeversuche.")) << msgs.Last().text;
    msgs.Clear();
    SignOn("anna", "demo01");
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
    EXPECT_EQ(window->Core().PersonalNr(), 1001);
}

TEST_F(TerminalDoorTest, LeftAloneTheOperatorIsSignedOffAndNothingHalfTypedIsSent)
{
    CreateDatabase();
    const TDateTime today = Date();
    // The text "x" is the mark by which this booking is found again, in the grid as well as in the
    // database.
    const QString guid = InsertBooking(1007, today, today + EncodeTime(8, 0, 0), today + EncodeTime(9, 0, 0), 0, "x");
    // Abmelden=1 in the third list turns on the signing off of an operator who left, soon enough
    // for the five seconds waited below.
    WriteConfig({"ZTSERVICE=0", "Protokoll=1"}, {}, {"Abmelden=1"});
    Start();
    window->activateWindow();
    SignOn("gerd", "demo07");
    ASSERT_EQ(window->Core().PersonalNr(), 1007);
    // A new leave request and a correction typed into the bookings grid, neither finished.
    Click(window, "BB_Antrag");
    // QPointer, because signing off may delete the request window; the pointer then becomes null
    // instead of dangling.
    QList<QPointer<TZTAntrag>> antraege;
    for (TZTAntrag *a : window->findChildren<TZTAntrag *>())
        antraege << a;
    ASSERT_EQ(antraege.size(), 1) << msgs.Texts().join('\n');
    EXPECT_EQ(antraege[0]->accessibleName(), "Antrag <Mitarbeiter>");  // what a screen reader announces
    Click(antraege[0], "B_AddHaupt");  // stored at once, for tomorrow
    // The newest request of this person is the one just added.
    const QString antrag = VarField(Query("select first 1 GUID from ZT_ANTRAG where PERSONALNR = 1007 "
                                          "order by CREATEDATUM desc"), "GUID").toString();
    // Asks the database and not the form, so a date that was only typed does not show up here.
    const auto antragBis = [&] {
        return VarField(Query("select BIS from ZT_ANTRAG where GUID = :G", "G", antrag), "BIS").toString();
    };
    const QString bisStored = antragBis();
    auto *bis = Child<QLineEdit>(antraege[0], "ED_Bis");
    // Selecting everything first makes the typed date replace the old one instead of being added
    // to it.
    bis->selectAll();
    QTest::keyClicks(bis, DateToStr(Date() + 5));
    QTest::keyClick(bis, Qt::Key_Return);
    ProcessEvents();
    // The date is entered but not saved. Without this state the check at the end would prove
    // nothing about unfinished requests.
    ASSERT_TRUE(antraege[0]->Core()->Editing());
    // The request window was active last; the terminal must have the focus back before its grid
    // can be edited.
    window->activateWindow();
    ShowPage("TS_Detail");
    auto *grid = Child<QTableView>(window, "GR_VBuch");
    // Searches by the text, since the position of the row depends on the other bookings of the
    // day. Returns -1 when no row shows "x".
    const auto rowX = [&] {
        for (int r = 0; r < grid->model()->rowCount(); ++r) {
            if (grid->model()->index(r, 6).data().toString() == "x")
                return r;
        }
        return -1;
    };
    ASSERT_GE(rowX(), 0);
    EditCell(grid, rowX(), 6, "halb getippt");
    // The edit has to be open still when the time runs out, otherwise there would be nothing half
    // typed to discard.
    ASSERT_TRUE(window->Core().DayBookings().IsEditing());

    // No input from here on. The macro keeps the event loop running while it waits, so the timer
    // that signs off can fire.
    QTRY_VERIFY_WITH_TIMEOUT(Child<QGroupBox>(window, "PN_Anmeldung")->isVisible(), 5000);
    ProcessEvents();
    EXPECT_EQ(window->Core().PersonalNr(), 0);
    EXPECT_EQ(window->windowTitle(), "Stechkonsole");
    EXPECT_FALSE(Child<QWidget>(window, "PG_Haupt")->isVisible());
    // Closed is enough: the request window may be deleted already or only hidden.
    EXPECT_TRUE(antraege[0].isNull() || !antraege[0]->isVisible());
    // The three places something could have slipped into: the booking row, the log and the stored
    // request.
    EXPECT_EQ(VarField(Query("select TEXT from ZT_BUCHUNG where GUID = :G", "G", guid), "TEXT").toString(), "x");
    EXPECT_TRUE(LogLines().isEmpty()) << LogLines().join('\n').toStdString();
    EXPECT_EQ(antragBis(), bisStored);
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');

    // The next operator finds the bookings as they are.
    SignOn("gerd", "demo07");
    ShowPage("TS_Detail");
    // "x" is back in the grid, so the abandoned text does not linger in the list shown after the
    // next sign-on.
    EXPECT_GE(rowX(), 0);
}

TEST_F(TerminalDoorTest, FiveWrongPasswordsLockTheOperatorForFiveMinutes)
{
    CreateDatabase();
    WriteConfig({"ZTSERVICE=0"});
    Start();
    // The lockout counts with the server's clock: time passes for it as its rows grow older.
    const auto older = [&](int seconds, const QString &bediener = {}) {
        Query("update ZT_ANMELDEFEHLER set ZEITPUNKT = dateadd(:S second to ZEITPUNKT) where cast(:B as varchar(100)) = '' or BEDIENERNR = :B",
              "S;B", QVariantList{-seconds, bediener});
    };
    const auto signOnAfter = [&](int seconds, const char *bediener, const char *passwort) {
        older(seconds);
        msgs.Clear();
        SignOn(bediener, passwort);
    };
    // Locked until five minutes after the name's last wrong password, as the server counts.
    const auto lockText = [&](const QString &bediener) {
        const QVariant row = Query("select dateadd(5 minute to max(ZEITPUNKT)) as BIS from ZT_ANMELDEFEHLER "
                                   "where BEDIENERNR = :B", "B", bediener);
        return "Zu viele falsche Anmeldeversuche.\r\nDie Anmeldung ist bis " +
               ToQTime(ToDateTime(VarField(row, "BIS").toString())).toString("HH:mm:ss") + " Uhr gesperrt.";
    };
    // gerd exists, "wer" does not: both are told the same, neither is told which.
    for (const char *bediener : {"gerd", "wer"}) {
        for (int i = 0; i < 5; ++i) {
            signOnAfter(i == 0 ? 0 : 60, bediener, "falsch");
            ASSERT_EQ(msgs.messages.size(), 1u) << bediener << i;
            EXPECT_EQ(msgs.Last().text, "Falsches Passwort") << bediener << i;
        }
    }
    for (const char *bediener : {"gerd", "wer"}) {
        signOnAfter(0, bediener, bediener == QString("gerd") ? "demo07" : "");
        ASSERT_EQ(msgs.messages.size(), 1u) << bediener;
        EXPECT_EQ(msgs.Last().caption, "Passwort");
        EXPECT_EQ(msgs.Last().text, lockText(bediener)) << bediener;
        EXPECT_EQ(window->Core().PersonalNr(), 0);
    }
    // Kept in the database, never with the password.
    EXPECT_EQ(Count("select count(*) as N from ZT_ANMELDEFEHLER where BEDIENERNR = 'gerd'"), 5);
    EXPECT_EQ(Count("select count(*) as N from ZT_ANMELDEFEHLER where BEDIENERNR || RECHNER containing 'falsch'"), 0);

    // gerd's last wrong password 4:50 ago: still locked; 5:10 ago: the right one signs on.
    const auto lastAgo = [&](int seconds) {
        const QVariant row = Query("select datediff(second from max(ZEITPUNKT) to current_timestamp) as S from "
                                   "ZT_ANMELDEFEHLER where BEDIENERNR = 'gerd'");
        older(seconds - ToInt(VarField(row, "S").toString()), "gerd");
    };
    lastAgo(290);
    msgs.Clear();
    SignOn("gerd", "demo07");
    EXPECT_EQ(msgs.Last().text, lockText("gerd"));
    lastAgo(310);
    msgs.Clear();
    SignOn("gerd", "demo07");
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
    EXPECT_EQ(window->Core().PersonalNr(), 1007);
    EXPECT_EQ(Count("select count(*) as N from ZT_ANMELDEFEHLER where BEDIENERNR = 'gerd'"), 0);
    Click(window, "BT_Anmeldung");

    // Another terminal's wrong passwords count here: four there, one here.
    for (int i = 0; i < 4; ++i)
        Query("insert into ZT_ANMELDEFEHLER (GUID, BEDIENERNR, ZEITPUNKT, RECHNER) values "
              "(:G, 'anna', dateadd(:S second to current_timestamp), 'KASSE2')",
              "G;S", QVariantList{TsCustomTable::NewGuid(), -60 + i});
    signOnAfter(0, "anna", "falsch");
    signOnAfter(1, "anna", "demo01");
    EXPECT_TRUE(msgs.Last().text.startsWith("Zu viele falsche Anmeldeversuche.")) << msgs.Last().text;
    EXPECT_EQ(window->Core().PersonalNr(), 0);
}

TEST_F(TerminalDoorTest, AfterAnOperatorChangeTheBalancesAreTheNewOperators)
{
    CreateDatabase();
    WriteConfig({"ZTSERVICE=0"});
    Start();
    // Opens the page before reading, so the balances are those of whoever is signed on at that
    // moment.
    const auto shownBalances = [&] {
        ShowPage("TS_Salden");
        QMap<QString, QString> shown;
        const QAbstractItemModel *model = Child<QTableView>(window, "GR_VSalden")->model();
        for (int row = 0; row < model->rowCount(); ++row)
            shown.insert(model->index(row, 0).data().toString(), model->index(row, 1).data().toString());
        return shown;
    };
    // Leave left this year from the leave account: entitlement + carried over - lapsed - taken and planned.
    const auto urlaub = [&](int nr) {
        // TAGE and GEPLANT count half days and are halved: 5 taken and 2 planned cost 3.5 days.
        // Dividing by 2.0 keeps the half, which a whole-number division would cut off.
        const QVariant r = Query("select ANSPRUCH + VORJAHR - VERFALLEN - (TAGE + GEPLANT) / 2.0 as R from ZT_ZEITTYP "
                                 "where ZEITTYP = 'U' and PERSONALNR = :P and JAHR = :J",
                                 "P;J", QVariantList{nr, ToQDate(Date()).year()});
        return QString::number(VarField(r, "R").toString().replace(',', '.').toDouble(), 'f', 1).replace('.', ',');
    };
    SignOn("gerd", "demo07");
    const QMap<QString, QString> gerd = shownBalances();
    EXPECT_EQ(gerd.value("Urlaub"), urlaub(1007));
    Click(window, "BT_Anmeldung");
    SignOn("anna", "demo01");
    ASSERT_EQ(window->Core().PersonalNr(), 1001);
    const QMap<QString, QString> anna = shownBalances();
    EXPECT_EQ(anna.value("Urlaub"), urlaub(1001));
    // Guards against the case that the previous operator's figures simply stay on the screen.
    EXPECT_NE(anna, gerd);
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
}

TEST_F(TerminalDoorTest, FullScreenOnlyAnOperatorCloses)
{
    CreateDatabase();
    WriteConfig({"ZTSERVICE=0"}, {"Ausweis=J"}, {"Vollbild=J"});
    Start();
    EXPECT_TRUE(window->isFullScreen());
    // Qt reports -1 when a font is set in points, so this also proves that the size was set in
    // pixels.
    EXPECT_GT(window->font().pixelSize(), 12);
    EXPECT_EQ(window->accessibleName(), "Stechkonsole");
    Click(window, "BT_Ende");
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().text, "Zum Schließen bitte zuerst mit Bediener und Passwort anmelden.");
    EXPECT_TRUE(window->isVisible());
    SignOn("gerd", "demo07");
    // For a screen reader the window's name follows the title, which names the person signed on.
    EXPECT_EQ(window->accessibleName(), window->windowTitle());
    EXPECT_TRUE(window->accessibleName().startsWith("Stechkonsole Aktiv: 1007"));
    Click(window, "BT_Ende");
    // The window may be deleted on closing; the null test comes first so that it is not asked when
    // it is gone.
    EXPECT_TRUE(window.isNull() || !window->isVisible());
}

} // namespace
