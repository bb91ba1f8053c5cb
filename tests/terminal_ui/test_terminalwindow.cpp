/*
 * Drives the terminal window through its own widgets and checks what comes of it: messages and
 * end-of-program calls recorded in msgs, rows in the database, and the texts and visibility of the
 * widgets. The tests share one fixture, and whatever a case needs in the way of database,
 * configuration or locks has to be in place before Start. After that, control goes from signing on
 * to clicks on the booking buttons, with ProcessEvents called before results are read where the
 * window needs to catch up.
 */
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QToolButton>
#include <QKeyEvent>

#include "foundation/hostinfo.h"

#include "terminalfixture.h"
#include "terminal/buchungsjournal.h"

namespace {

// The argument is pasted into the statement as it stands, so callers may append a condition:
// "LOCKING where DATEI = '$BEDIENER$'" counts just the operator locks.
int CountRows(TerminalTest *t, const QString &table)
{
    return ToInt(VarField(t->Query("select count(*) as N from " + table), "N").toString());
}

// The database is created but no configuration is written, so the message comes from the search
// for the file and not from a failed connection.
TEST_F(TerminalTest, MissingConfigurationEndsTheProgram)
{
    // The user's settings directory is looked at too: an empty one here, whatever the machine has.
    const QByteArray previousXdg = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QDir::temp().filePath("stech-no-config").toLocal8Bit());
    CreateDatabase();
    Start();
    // Put back straight after Start and ahead of the first ASSERT: a failing ASSERT leaves the
    // test at once, and later tests in the same process would inherit the changed variable.
    qputenv("XDG_CONFIG_HOME", previousXdg);
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().kind, "!");
    EXPECT_EQ(msgs.Last().caption, "Stechkonsole");
    // The message names every place it looked, beside the program first.
    const QString places = QDir::cleanPath(BasisDef.GetVar("ExePath")) + "/Stechkonsole.zs\r\n" +
                           QDir::temp().filePath("stech-no-config") + "/stechkonsole/Stechkonsole.zs\r\n" +
                           "/etc/stechkonsole/Stechkonsole.zs";
    EXPECT_EQ(msgs.Last().text,
              "Stechkonsole.zs nicht gefunden!\r\nAnwendung wird beendet!\r\n\r\nGesucht in:\r\n" + places);
    EXPECT_EQ(msgs.endProgramCalls, 1);
    EXPECT_FALSE(window->Core().Database()->Connected());
}

TEST_F(TerminalTest, UnreachableDatabaseEndsTheProgram)
{
    // Only the path to a missing file gets a reason after the main sentence. With the empty name
    // the expected text has nothing between its two blanks and ends at "werden".
    const struct { const char *name; QString database; QString reason; } rows[] = {
        {"missing file", QDir::temp().filePath("gibt-es-nicht/zeit.fdb"), "\nDie Datenbankdatei wurde nicht gefunden."},
        {"empty name", QString(), QString()},
    };
    for (const auto &r : rows) {
        // Both rows expect exactly one message and one end call, which holds only if the counts
        // start from nothing on every pass.
        msgs.Clear();
        WriteConfigFor(r.database);
        Start();
        ASSERT_EQ(msgs.messages.size(), 1u) << r.name;
        EXPECT_EQ(msgs.Last().caption, "ABBRUCH") << r.name;
        EXPECT_EQ(msgs.Last().text, "Datenbank " + r.database + " kann nicht geöffnet werden" + r.reason) << r.name;
        EXPECT_EQ(msgs.endProgramCalls, 1) << r.name;
        // The window of this row has to go before the next Start, so that the second row is not
        // checked against the first one's state.
        delete window.data();
    }
}

// Runs three outcomes in one session: a wrong password, an operator without an employee, and a
// successful sign-on. An employee number of 0 stands for nobody signed on.
TEST_F(TerminalTest, SignOnOutcomes)
{
    CreateDatabase();
    // An operator whose row names no employee.
    Query("insert into usertable (programm, bedienernr, personalnr, passwort) values (\"TAMOR\", \"ohne\", null, null)");
    WriteConfig();
    Start();
    ASSERT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
    EXPECT_TRUE(Child<QGroupBox>(window, "PN_Anmeldung")->isVisible());
    EXPECT_FALSE(Child<QTabWidget>(window, "PG_Haupt")->isVisible());

    SignOn("gerd", "falsch");
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().caption, "Passwort");
    EXPECT_EQ(msgs.Last().text, "Falsches Passwort");
    // After a wrong password the name stays in the field; the operator without an employee below
    // finds it emptied instead, and gets no message.
    EXPECT_EQ(Child<QLineEdit>(window, "ED_Bediener")->text(), "gerd");
    EXPECT_EQ(window->Core().PersonalNr(), 0);

    msgs.Clear();
    SignOn("ohne", "");
    EXPECT_TRUE(msgs.messages.empty());
    EXPECT_EQ(window->Core().PersonalNr(), 0);
    EXPECT_TRUE(Child<QGroupBox>(window, "PN_Anmeldung")->isVisible());
    EXPECT_EQ(Child<QLineEdit>(window, "ED_Bediener")->text(), "");

    // Typed in capitals: the field holds lower case and the lookup matches.
    Child<QLineEdit>(window, "ED_Bediener")->setFocus();
    Child<QLineEdit>(window, "ED_Bediener")->clear();
    // Sends real key presses because setText would bypass the field's key handling. The key code
    // can be 0, since a line edit inserts the text carried by the event.
    for (const QChar c : QString("GERD")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(Child<QLineEdit>(window, "ED_Bediener"), &press);
    }
    EXPECT_EQ(Child<QLineEdit>(window, "ED_Bediener")->text(), "gerd");
    TypeInto(window, "ED_Passwort", "demo07");
    Click(window, "BT_Anmelden");
    ProcessEvents();
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
    EXPECT_EQ(window->Core().PersonalNr(), 1007);
    EXPECT_FALSE(Child<QGroupBox>(window, "PN_Anmeldung")->isVisible());
    EXPECT_TRUE(Child<QTabWidget>(window, "PG_Haupt")->isVisible());
    EXPECT_TRUE(window->windowTitle().startsWith("Stechkonsole Aktiv: 1007 : "));
    // Signing on also publishes the operator in the global variables, the name in lower case
    // although GERD was typed, and the number as text.
    EXPECT_EQ(BasisDef.GetVar("BEDNAME"), "gerd");
    EXPECT_EQ(BasisDef.GetVar("PersonalNr"), "1007");

    // Operator change returns to the sign-on panel; a second click there does nothing.
    Click(window, "BT_Anmeldung");
    EXPECT_EQ(window->Core().PersonalNr(), 0);
    EXPECT_TRUE(Child<QGroupBox>(window, "PN_Anmeldung")->isVisible());
    Click(window, "BT_Anmeldung");
    EXPECT_TRUE(Child<QGroupBox>(window, "PN_Anmeldung")->isVisible());
}

TEST_F(TerminalTest, ClockInAndOutInDirectModeBookThroughTheLibrary)
{
    CreateDatabase();
    WriteConfig({"ZTSERVICE=0", "Protokoll=1"});
    Start();
    SignOn("anna", "demo01");
    ASSERT_EQ(window->Core().PersonalNr(), 1001);
    // The person may already have bookings, so the new one is counted as a difference.
    const int before = CountRows(this, "ZT_BUCHUNG where personalnr = 1001");

    const int a = Child<QComboBox>(window, "ED_Zeitart")->findData("A");
    // findData gives -1 when no entry carries "A"; going on with that would deselect the combo box
    // and fail later for a misleading reason.
    ASSERT_GE(a, 0);
    Choose(window, "ED_Zeitart", a);
    TypeIntoCombo(window, "ED_KST", "");
    TypeIntoCombo(window, "ED_Ktr", "");
    TypeInto(window, "ED_Text", "Frühdienst");
    Click(window, "BT_Beginn");
    ProcessEvents();
    ASSERT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
    EXPECT_EQ(CountRows(this, "ZT_BUCHUNG where personalnr = 1001"), before + 1);
    // KG = 1 marks a booking that has begun but not ended: one after clocking in, none after
    // clocking out.
    EXPECT_EQ(CountRows(this, "ZT_BUCHUNG where personalnr = 1001 and KG = 1"), 1);
    // The time comes from the running clock, so only the shape is checked. "Aktueller Stand: Kommt
    // Montag 02.11.2026 um 08:00 Zeitart: A-Arbeitszeit" would match.
    const QRegularExpression kommt(
        "^Aktueller Stand: Kommt (Montag|Dienstag|Mittwoch|Donnerstag|Freitag|Samstag|Sonntag) "
        "\\d\\d\\.\\d\\d\\.\\d{4} um \\d\\d:\\d\\d Zeitart: A-.+$");
    EXPECT_TRUE(kommt.match(Child<QLabel>(window, "LB_AktStand")->text()).hasMatch()) << Child<QLabel>(window, "LB_AktStand")->text();
    EXPECT_EQ(Child<QLineEdit>(window, "ED_Text")->text(), "");
    EXPECT_NE(Child<QLabel>(window, "LB_Anzeige")->text(), "NICHT AKTIV");

    Click(window, "BT_Geht");
    ProcessEvents();
    EXPECT_TRUE(Child<QLabel>(window, "LB_AktStand")->text().startsWith("Aktueller Stand: Geht ")) << Child<QLabel>(window, "LB_AktStand")->text();
    EXPECT_EQ(CountRows(this, "ZT_BUCHUNG where personalnr = 1001 and KG = 1"), 0);
    EXPECT_EQ(Child<QLabel>(window, "LB_Anzeige")->text(), "NICHT AKTIV");

    QFile log(LogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The log is Windows-1252 with CRLF line ends, so it is decoded before the umlaut in
    // "Frühdienst" is compared. Skipping empty parts drops the piece after a final line end,
    // leaving two entries for two bookings.
    const QStringList lines = FromWin1252(log.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    // Upper and lower case count here: clocking in is written as "Kommt" with Von, clocking out as
    // "GEHT" with BIS.
    EXPECT_TRUE(lines[0].startsWith("TYP=Kommt|Personalnr=1001|Von=")) << lines[0];
    EXPECT_TRUE(lines[0].contains("|Text=Frühdienst|KSTNR=|Kostentraeger=|ZEITART=A|Aendbed=anna|Korrektur=0|Terminal="));
    EXPECT_TRUE(lines[1].startsWith("TYP=GEHT|Personalnr=1001|BIS=")) << lines[1];
}

TEST_F(TerminalTest, QueueModeInsertsTheCommandAndCallsNoLibrary)
{
    CreateDatabase();
    WriteConfig({"ZTSERVICE=1", "Protokoll=1"});
    Start();
    SignOn("gerd", "demo07");
    const int bookings = CountRows(this, "ZT_BUCHUNG");
    const QString stateBefore = Child<QLabel>(window, "LB_AktStand")->text();
    Choose(window, "ED_Zeitart", Child<QComboBox>(window, "ED_Zeitart")->findData("A"));
    TypeIntoCombo(window, "ED_KST", "");
    TypeIntoCombo(window, "ED_Ktr", "");
    Click(window, "BT_Beginn");
    // The second press follows without events being processed in between, so clocking out must not
    // depend on the first command having been carried out.
    Click(window, "BT_Geht");
    ProcessEvents();
    ASSERT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
    EXPECT_EQ(CountRows(this, "ZT_BUCHUNG"), bookings);
    // One queued command for each press, while the booking table keeps its old count.
    EXPECT_EQ(CountRows(this, "ZT_SERVICE"), 2);
    // Nothing is read back from the server; the state shown is the one the queued presses lead to.
    const QString state = Child<QLabel>(window, "LB_AktStand")->text();
    EXPECT_NE(state, stateBefore);
    EXPECT_TRUE(state.startsWith("Aktueller Stand: Geht " + StandDatumText(Now(), false))) << state.toStdString();
    EXPECT_FALSE(state.contains("wird gebucht")) << state.toStdString();

    QFile log(LogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines = FromWin1252(log.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    const QVariant kommtRow = Query("select BUCHUNG from ZT_SERVICE where BUCHUNG starting with \"TYP=Kommt\"");
    // The queued command and the log line must agree in full, not just in their beginning.
    EXPECT_EQ(VarField(kommtRow, "BUCHUNG").toString(), lines[0]);
    EXPECT_TRUE(lines[1].startsWith("TYP=GEHT|Personalnr=1007|"));
    const QVariant guid = Query("select GUID from ZT_SERVICE where BUCHUNG starting with \"TYP=GEHT\"");
    // Upper case and without braces; the default text of a QUuid, lower case in braces, would not
    // match.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(VarField(guid, "GUID").toString()).hasMatch());
}

// The messages are not cleared between the steps, so the count runs 1, 2 and then stays at 2 when
// the last booking goes through.
TEST_F(TerminalTest, ClockInChecks)
{
    CreateDatabase();
    WriteConfig(QStringList{}, QStringList{"Kostenträgercheck=N"});
    Start();
    SignOn("gerd", "demo07");
    const int bookings = CountRows(this, "ZT_BUCHUNG");

    Child<QComboBox>(window, "ED_Zeitart")->setCurrentIndex(-1);
    Click(window, "BT_Beginn");
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().text, "Bitte eine Zeitart auswählen!");

    Choose(window, "ED_Zeitart", Child<QComboBox>(window, "ED_Zeitart")->findData("A"));
    // Sets only the edit text, so the box holds a number that was never picked from the list.
    Child<QComboBox>(window, "ED_KST")->setEditText("987654");
    Click(window, "BT_Beginn");
    ASSERT_EQ(msgs.messages.size(), 2u);
    EXPECT_EQ(msgs.Last().text,
              "Die eingegebene Kostenstelle ist nicht bekannt!\r\nBitte eine Kostenstelle aus der Listre wählen!");
    // The refused number stays in the field, where the user can correct it.
    EXPECT_EQ(Child<QComboBox>(window, "ED_KST")->currentText(), "987654");

    // The cost unit check is off: an unknown cost unit goes through.
    TypeIntoCombo(window, "ED_KST", "");
    // The unknown cost centre had to be replaced first, or its check would stop the booking before
    // the cost unit mattered.
    TypeIntoCombo(window, "ED_Ktr", "UNBEKANNT");
    Click(window, "BT_Beginn");
    ProcessEvents();
    EXPECT_EQ(msgs.messages.size(), 2u) << msgs.Texts().join('\n');
    EXPECT_EQ(CountRows(this, "ZT_BUCHUNG"), bookings + 1);
}

TEST_F(TerminalTest, CommandLineSignsOnOnceAtTheFirstShow)
{
    CreateDatabase();
    WriteConfig();
    // Key names count in either case, the name is matched in lower case, and the blanks around the
    // password are dropped. The first entry is the program name.
    Start({"stechkonsole", "bedname=GERD", "PASSWORT= demo07 "});
    ASSERT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
    EXPECT_EQ(window->Core().PersonalNr(), 1007);
    EXPECT_TRUE(Child<QTabWidget>(window, "PG_Haupt")->isVisible());
    Click(window, "BT_Anmeldung");
    // The window goes away and comes back (the notification area): nobody is signed on again.
    window->hide();
    ProcessEvents();
    window->show();
    ProcessEvents();
    EXPECT_EQ(window->Core().PersonalNr(), 0);
    EXPECT_TRUE(Child<QWidget>(window, "PN_Anmeldung")->isVisible());
    EXPECT_EQ(Child<QLineEdit>(window, "ED_Passwort")->text(), "");
}

// A journal that cannot be used is told at start, not shown as "no kept bookings": without it a
// booking could be lost.
TEST_F(TerminalTest, UnusableJournalIsToldAtStart)
{
    CreateDatabase();
    WriteConfig();
    // The journal's path depends on the database name, so the database has to exist by now.
    const QString path = TBuchungsJournal(TBuchungsJournal::DefaultDirectory(), db->Name()).Path();
    // A directory is put where the journal expects its file, so opening it fails whatever rights
    // the test runs with.
    ASSERT_TRUE(QDir().mkpath(path));
    Start();
    ASSERT_EQ(msgs.messages.size(), 1u) << msgs.Texts().join('\n').toStdString();
    EXPECT_EQ(msgs.Last().kind, "X");
    EXPECT_TRUE(msgs.Last().text.startsWith("Buchungen können nicht gesichert werden:\n" + path)) << msgs.Last().text.toStdString();
    EXPECT_EQ(msgs.endProgramCalls, 1);
    // A start that is broken off must leave no lock behind, or the next start would run into it.
    EXPECT_EQ(CountRows(this, "LOCKING"), 0);
}

TEST_F(TerminalTest, DetailsCollapsesAndExpands)
{
    CreateDatabase();
    WriteConfig();
    Start();
    SignOn("gerd", "demo07");
    Click(window, "BT_Info");
    EXPECT_FALSE(Child<QTabWidget>(window, "PG_Haupt")->isVisible());
    EXPECT_FALSE(Child<QGroupBox>(window, "PN_Anmeldung")->isVisible());
    // Collapsing is not signing off: the title still names 1007 and the sign-on panel stays
    // hidden.
    EXPECT_TRUE(window->windowTitle().startsWith("Stechkonsole Aktiv: 1007 : "));
    Click(window, "BT_Info");
    EXPECT_TRUE(Child<QTabWidget>(window, "PG_Haupt")->isVisible());

    // "Schließen" ends the terminal: the operator lock is given back.
    EXPECT_EQ(CountRows(this, "LOCKING where DATEI = '$BEDIENER$'"), 1);
    Click(window, "BT_Ende");
    // Closing may destroy the window or only hide it. The null test comes first so that a
    // destroyed window is not asked for its visibility.
    EXPECT_TRUE(!window || !window->isVisible());
    EXPECT_EQ(CountRows(this, "LOCKING"), 0);
}

TEST_F(TerminalTest, SecondTerminalOfTheSameUserRunsIntoTheOperatorLock)
{
    STECH_SERVER_OR_SKIP();
    CreateDatabase(true);
    WriteConfig();
    // The first terminal of this user, elsewhere, holds the operator lock.
    std::unique_ptr<TsDatabase> other = db->NewConnection();
    other->Connect();
    // The lock table is given no database of its own and works on the default one, which is
    // therefore pointed at the other connection for the time of locking.
    BasisDef.SetDefaultDatabase(other.get());
    // The key must equal the one the terminal builds, user name plus "_Stechkonsole"; with a
    // different key the two would not collide.
    BasisDef.SetVar("BED_PROG", LoggedOnUserName() + "_Stechkonsole");
    {
        // The block ends the table object while the default database is still set. The connection
        // in "other" lives until the end of the test, so the lock is still held during Start.
        TsTable lockTable;
        ASSERT_TRUE(lockTable.LockRecord("$BEDIENER$", BasisDef.GetVar("BED_PROG")));
    }
    // Taken back before Start, so that the terminal does not work on the connection that holds the
    // lock.
    BasisDef.SetDefaultDatabase(nullptr);

    Start();
    // Other messages may come before the closing one, so only the last is compared.
    ASSERT_FALSE(msgs.messages.empty());
    EXPECT_EQ(msgs.Last().caption, "LOGIN");
    EXPECT_EQ(msgs.Last().text, "Datenbank wird geschlossen");
    EXPECT_EQ(msgs.endProgramCalls, 1);
    EXPECT_FALSE(window->Core().Database()->Connected());
}

} // namespace
