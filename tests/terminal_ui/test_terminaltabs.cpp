/*
 * Drives the terminal window through its widgets against a test database and checks what reaches
 * the screen, the message list, the log and the booking table. Each test creates the database and
 * an employee, writes the configuration, starts the window and signs on, in that order, because
 * the window works on what was set up before it. Corrections are typed into grid cells or edit
 * fields and take effect when the grid loses focus or a button is clicked. The tests then compare
 * several views of one booking, such as the grid, the sum label and the stored row, so that a
 * change in only one of them shows up.
 */
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMap>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "dataaccess/memtable.h"
#include "dataaccess/tstable.h"
#include "foundation/eabort.h"
#include "terminalfixture.h"

namespace {

using TerminalTabsTest = TerminalTest;

// Covers the route where a correction is handed on as a log line and a ZT_SERVICE record. The
// first attempt lacks a text and is refused; the second completes the same edit.
TEST_F(TerminalTabsTest, DayBookingCorrectionIsTypedIntoTheGridAndSentOnLeaving)
{
    CreateDatabase();
    CreateEmployee(2001, "tina");
    const TDateTime today = Date();
    // The shift crosses midnight, so the end is built on today + 1: 22:00 to 06:00 gives the 8:00
    // expected in the sum label and in the Std column.
    InsertBooking(2001, today, today + EncodeTime(22, 0, 0), today + 1 + EncodeTime(6, 0, 0), 0);
    WriteConfig({"ZTSERVICE=1", "Protokoll=1"});
    Start();
    // Qt gives keyboard focus only within an active window, and this test relies on the grid
    // losing focus to trigger the correction.
    window->activateWindow();
    SignOn("tina", "");
    ASSERT_EQ(window->Core().PersonalNr(), 2001);
    ShowPage("TS_Detail");
    EXPECT_EQ(Child<QDateEdit>(window, "ED_Tagesdatum")->date(), ToQDate(today));
    auto *grid = Child<QTableView>(window, "GR_VBuch");
    ASSERT_EQ(grid->model()->rowCount(), 1);
    EXPECT_EQ(Child<QLabel>(window, "LB_BuchSumme")->text(), "8:00");
    // The order matters beyond the captions: the tests address cells by these column numbers, with
    // 2 for Bis, 3 for Std and 6 for Text.
    const QStringList captions = {"Zeitart", "Von", "Bis", "Std", "Kostenstelle", "Kostenträger", "Text"};
    for (int c = 0; c < captions.size(); ++c)
        EXPECT_EQ(grid->model()->headerData(c, Qt::Horizontal).toString(), captions[c]) << c;
    EXPECT_EQ(grid->model()->index(0, 1).data().toString(), "22:00:00");
    EXPECT_EQ(grid->model()->index(0, 3).data().toString(), "8:00");

    // Without a text, leaving the grid refuses the correction and sends the user to the text cell.
    EditCell(grid, 0, 3, "7");
    // Moving the focus to the date field is what submits the row; the date itself stays unchanged,
    // so no other day is loaded.
    Child<QDateEdit>(window, "ED_Tagesdatum")->setFocus();
    ProcessEvents();
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().text, "Bei Korrekturen muss immer ein Text eingegeben werden!");
    EXPECT_EQ(msgs.Last().caption, window->windowTitle());
    EXPECT_EQ(grid->currentIndex().column(), 6);
    EXPECT_TRUE(LogLines().isEmpty());

    // Only the text is typed now. The 7 hours from the refused attempt must still be in the row,
    // which the Std value in the log line proves: 7 * 3600 = 25200.
    EditCell(grid, 0, 6, "Nachtschicht");
    Child<QDateEdit>(window, "ED_Tagesdatum")->setFocus();
    ProcessEvents();
    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 1) << msgs.Texts().join('\n');
    EXPECT_TRUE(lines[0].contains("|Std=25200|Zeitart=A|")) << lines[0];
    EXPECT_TRUE(lines[0].endsWith("|Aendbed=tina|Text=Nachtschicht")) << lines[0];
    EXPECT_EQ(ToInt(VarField(Query("select count(*) as N from ZT_SERVICE"), "N").toString()), 1);
}

// Here the configuration has no extra entries, and the correction is expected directly in
// ZT_BUCHUNG, with the list reloaded afterwards.
TEST_F(TerminalTabsTest, DirectModeCorrectionIsBookedAndReloaded)
{
    CreateDatabase();
    CreateEmployee(2004, "vera");
    const TDateTime today = Date();
    const QString guid = InsertBooking(2004, today, today + EncodeTime(7, 0, 0), today + EncodeTime(11, 0, 0), 0, "alt");
    WriteConfig();
    Start();
    SignOn("vera", "");
    ShowPage("TS_Detail");
    ProcessEvents();
    // The pointer is taken before the correction and read after it, so the reload has to refill
    // this same table rather than replace it.
    const TsMemTable *tm = &window->Core().DayBookings();
    auto *grid = Child<QTableView>(window, "GR_VBuch");
    ASSERT_EQ(grid->model()->rowCount(), 1);
    EditCell(grid, 0, 6, "Arzttermin");
    // The time is typed without separators and means 12:30:00. Only the end is edited, yet the
    // hours must follow: 07:00 to 12:30 is 5.5 * 3600 = 19800 seconds, shown as 5:30.
    EditCell(grid, 0, 2, "123000");
    Child<QDateEdit>(window, "ED_Tagesdatum")->setFocus();
    ProcessEvents();
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
    const QVariant row = Query("select TEXT, STD from ZT_BUCHUNG where GUID = :G", "G", guid);
    EXPECT_EQ(VarField(row, "TEXT").toString(), "Arzttermin");
    EXPECT_EQ(VarField(row, "STD").toString(), "19800");
    // The list shows what the database holds now.
    EXPECT_FALSE(tm->IsEditing());
    ASSERT_EQ(tm->RecordCount(), 1);
    EXPECT_EQ(tm->FieldByName("TEXT")->AsString(), "Arzttermin");
    EXPECT_EQ(Child<QLabel>(window, "LB_BuchSumme")->text(), "5:30");
}

// An open clock-in loaded at 08:00; then a badge's clock-out at 16:00 is booked on another
// connection. A text typed into the row here would send Bis=08:00 and Std=0, the eight hours gone:
// the correction is refused, nothing is sent, and the list shows the booking as it is now.
TEST_F(TerminalTabsTest, CorrectionOfABookingChangedSinceIsRefusedAndTheListReloaded)
{
    CreateDatabase();
    CreateEmployee(2004, "vera");
    const TDateTime today = Date();
    const QString guid = InsertBooking(2004, today, today + EncodeTime(8, 0, 0), today + EncodeTime(8, 0, 0), 1);
    WriteConfig({"Protokoll=1"});
    Start();
    SignOn("vera", "");
    ShowPage("TS_Detail");
    ProcessEvents();
    auto *grid = Child<QTableView>(window, "GR_VBuch");
    ASSERT_EQ(grid->model()->rowCount(), 1);
    ASSERT_EQ(grid->model()->index(0, 2).data().toString(), "08:00:00");

    // This has to run after the list was loaded and before the cell is edited; otherwise the grid
    // would already hold the new end and there would be no conflict. 28800 seconds are the eight
    // hours from 08:00 to 16:00.
    Query("update ZT_BUCHUNG set BIS = :B, STD = 28800, KG = 0 where GUID = :G", "B;G",
          QVariantList{QVariant::fromValue(today + EncodeTime(16, 0, 0)), guid});
    EditCell(grid, 0, 6, "Nachgetragen");
    Child<QDateEdit>(window, "ED_Tagesdatum")->setFocus();
    ProcessEvents();

    ASSERT_EQ(msgs.messages.size(), 1u) << msgs.Texts().join('\n');
    EXPECT_EQ(msgs.Last().text, "Die Buchung wurde inzwischen geändert. Die Buchungen sind neu geladen; bitte die "
                                "Korrektur wiederholen.");
    EXPECT_EQ(msgs.Last().caption, window->windowTitle());
    const QVariant row = Query("select BIS, STD, TEXT from ZT_BUCHUNG where GUID = :G", "G", guid);
    EXPECT_EQ(VarField(row, "BIS").toString(), DateToStr(today) + " 16:00:00");
    EXPECT_EQ(VarField(row, "STD").toString(), "28800");
    EXPECT_EQ(VarField(row, "TEXT").toString(), "");
    EXPECT_TRUE(LogLines().isEmpty()) << LogLines().join('\n');
    // Besides the empty log, nothing may be left queued, or the refused correction could still be
    // sent later.
    EXPECT_EQ(window->Core().PendingBookings(), 0);
    EXPECT_FALSE(window->Core().DayBookings().IsEditing());
    ASSERT_EQ(grid->model()->rowCount(), 1);
    EXPECT_EQ(grid->model()->index(0, 2).data().toString(), "16:00:00");
    EXPECT_EQ(grid->model()->index(0, 3).data().toString(), "8:00");
    EXPECT_EQ(grid->model()->index(0, 6).data().toString(), "");
    EXPECT_EQ(Child<QLabel>(window, "LB_BuchSumme")->text(), "8:00");
}

// Starts from an empty day, then switches the date to one with a single booking and checks the
// balances that result from it.
TEST_F(TerminalTabsTest, DayWithoutBookingsAndBalances)
{
    CreateDatabase();
    CreateEmployee(2002, "tom");
    WriteConfig();
    Start();
    SignOn("tom", "");
    ShowPage("TS_Detail");
    ProcessEvents();
    EXPECT_EQ(window->Core().DayBookings().RecordCount(), 0);
    EXPECT_EQ(Child<QLabel>(window, "LB_BuchSumme")->text(), "0:00");
    // Another date reloads the list for that date.
    InsertBooking(2002, Date() - 3, Date() - 3 + EncodeTime(8, 0, 0), Date() - 3 + EncodeTime(9, 0, 0), 0, "x");
    // The booking was inserted after sign-on, so it can appear only if the date change queries the
    // database again.
    TypeDate(window, "ED_Tagesdatum", ToQDate(Date() - 3));
    ProcessEvents();
    EXPECT_EQ(window->Core().DayBookings().RecordCount(), 1);
    EXPECT_EQ(Child<QLabel>(window, "LB_BuchSumme")->text(), "1:00");

    ShowPage("TS_Salden");
    ProcessEvents();
    // What the balances grid shows: no target without a day model, the one hour of three days ago.
    QMap<QString, QString> shown;
    const QAbstractItemModel *model = Child<QTableView>(window, "GR_VSalden")->model();
    ASSERT_NE(model, nullptr);
    for (int row = 0; row < model->rowCount(); ++row)
        shown.insert(model->index(row, 0).data().toString(), model->index(row, 1).data().toString());
    // The balance counts the hour only if it falls in the current year. On 2 January, three days
    // ago is 30 December, so 0:00 is expected instead of 1:00.
    const bool sameYear = ToQDate(Date() - 3).year() == ToQDate(Date()).year();
    EXPECT_EQ(shown.value("Heute"), "0:00");
    EXPECT_EQ(shown.value("Monat Soll"), "0:00");
    EXPECT_EQ(shown.value("Saldo"), sameYear ? "1:00" : "0:00");
    EXPECT_EQ(shown.value("Urlaub"), "0,0");
    // The map is keyed by label, so this counts distinct labels; a repeated label would overwrite
    // its earlier value and lower the count.
    EXPECT_EQ(shown.size(), 6) << QStringList(shown.keys()).join(", ").toStdString();
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
}

// An open booking from an earlier day brings up the correction panel in place of the clocking
// panel. The end time is checked on leaving the field, the reason only on booking.
TEST_F(TerminalTabsTest, ForgottenClockOutIsEnteredWithAReason)
{
    CreateDatabase();
    CreateEmployee(2003, "udo");
    const TDateTime day = Date() - 2;
    // Start and end are equal and the last argument is 1, whereas the finished bookings in these
    // tests pass 0.
    InsertBooking(2003, day, day + EncodeTime(22, 0, 0), day + EncodeTime(22, 0, 0), 1);
    WriteConfig({"Protokoll=1"});
    Start();
    SignOn("udo", "");
    ASSERT_EQ(window->Core().PersonalNr(), 2003);
    EXPECT_TRUE(Child<QGroupBox>(window, "PN_Korrektur")->isVisible());
    EXPECT_FALSE(Child<QGroupBox>(window, "PN_Stechen")->isVisible());
    EXPECT_EQ(Child<QLineEdit>(window, "ED_Kommt")->text(), DateToStr(day) + " 22:00:00");
    EXPECT_EQ(Child<QLineEdit>(window, "ED_Geht")->text(), "22:00:00");
    EXPECT_TRUE(Child<QLabel>(window, "LB_KorrStand")->text().startsWith("Aktueller Stand: Kommt "));

    // Leaving the field with Tab checks it as Enter does; the field keeps the focus.
    window->activateWindow();
    // 21:00 lies before the 22:00 start and is refused rather than taken as the next day; the
    // field then falls back to 22:00:00.
    TypeInto(window, "ED_Geht", "21:00:00");
    QTest::keyClick(Child<QLineEdit>(window, "ED_Geht"), Qt::Key_Tab);
    ProcessEvents();
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().text, "Geht muss nach Kommt sein!");
    EXPECT_EQ(Child<QLineEdit>(window, "ED_Geht")->text(), "22:00:00");
    EXPECT_EQ(QApplication::focusWidget(), Child<QLineEdit>(window, "ED_Geht"));
    // Emptied so that the Enter attempt below is counted from zero and cannot pass on the message
    // left by Tab.
    msgs.Clear();

    TypeInto(window, "ED_Geht", "21:00:00");
    QTest::keyClick(Child<QLineEdit>(window, "ED_Geht"), Qt::Key_Return);
    ProcessEvents();
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().text, "Geht muss nach Kommt sein!");
    EXPECT_EQ(Child<QLineEdit>(window, "ED_Geht")->text(), "22:00:00");

    // 06:00 is accepted as the morning after the start, so the message count stays at one.
    TypeInto(window, "ED_Geht", "06:00:00");
    QTest::keyClick(Child<QLineEdit>(window, "ED_Geht"), Qt::Key_Return);
    ProcessEvents();
    EXPECT_EQ(msgs.messages.size(), 1u);
    Click(window, "BT_KorrBuchung");
    ASSERT_EQ(msgs.messages.size(), 2u);
    EXPECT_EQ(msgs.Last().caption, "Korrektur");
    EXPECT_EQ(msgs.Last().text, "Es muss immer eine Begründung eingegeben werden");
    // A missing reason must not discard the time already entered; the second click below sends it
    // without retyping.
    EXPECT_EQ(Child<QLineEdit>(window, "ED_Geht")->text(), "06:00:00");
    EXPECT_TRUE(LogLines().isEmpty());

    TypeInto(window, "ED_KorrText", "Vergessen");
    Click(window, "BT_KorrBuchung");
    ProcessEvents();
    EXPECT_EQ(msgs.messages.size(), 2u) << msgs.Texts().join('\n');
    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 1);
    // The end carries the following date, day + 1 at 06:00, although only a time was typed.
    EXPECT_TRUE(lines[0].startsWith("TYP=GEHT|Personalnr=2003|BIS=" + DateTimeToStr(day + 1 + EncodeTime(6, 0, 0)) +
                                    "|Text=Vergessen|Aendbed=udo|Korrektur=2|"))
        << lines[0];
    // Once the correction is booked the panels swap back, and the employee can clock normally
    // again.
    EXPECT_FALSE(Child<QGroupBox>(window, "PN_Korrektur")->isVisible());
    EXPECT_TRUE(Child<QGroupBox>(window, "PN_Stechen")->isVisible());
    EXPECT_TRUE(Child<QLabel>(window, "LB_AktStand")->text().startsWith("Aktueller Stand: Geht ")) << Child<QLabel>(window, "LB_AktStand")->text();
}

} // namespace
