/*
 * Drives the pages behind the sign-on in a real window: the day's bookings, the balances and the
 * correction of a forgotten clock-out. Each test creates the database, adds its own employee and
 * bookings, writes the configuration and only then starts the window and signs on. What happened
 * is read back from the widgets, the messages collected by the fixture, the log and the database.
 * The configuration decides the way of a correction: with ZTSERVICE=1 it is queued in ZT_SERVICE,
 * otherwise it is booked directly.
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

#include "dataaccess/memtable.h"
#include "dataaccess/tstable.h"
#include "foundation/eabort.h"
#include "terminalfixture.h"

namespace {

// Adds data and log helpers to the window fixture. Own employees keep the expected sums
// independent of the bookings in the demo data.
class TerminalTabsTest : public TerminalTest
{
protected:
    // An employee of our own, without day model (day start midnight) and without password.
    void CreateEmployee(int nr, const QString &bediener)
    {
        // Double quotes around string values are accepted by Firebird only in SQL dialect 1; in
        // dialect 3 they would name columns.
        Query("insert into CM_PERSONAL (PERSONALNR, NAME1, EINTRITT) values (:P, :N, \"01.01.2020\")", "P;N",
              QVariantList{nr, "Test, Tina"});
        // This row ties the operator name to the employee number. With the password null, the
        // tests sign on with an empty one.
        Query("insert into usertable (programm, bedienernr, personalnr, passwort) values (\"TAMOR\", :B, :P, null)",
              "B;P", QVariantList{bediener, nr});
    }

    // Stores a booking and returns its new GUID, by which the tests find it again. STD is kept in
    // seconds: 22:00 to 06:00 is a third of a day, so 86400 / 3 = 28800. The rounding is needed
    // because day fractions are not exact. A clock-in (KG 1) has no duration yet and gets 0.
    QString InsertBooking(int nr, TDateTime datum, TDateTime von, TDateTime bis, int kg, const QString &text = {})
    {
        const QString guid = TsCustomTable::NewGuid();
        Query("insert into ZT_BUCHUNG (GUID, PERSONALNR, DATUM, VON, BIS, STD, ZEITART, KG, TEXT) "
              "values (:G, :P, :D, :V, :B, :S, \"A\", :KG, :T)",
              "G;P;D;V;B;S;KG;T",
              QVariantList{guid, nr, QVariant::fromValue(datum), QVariant::fromValue(von), QVariant::fromValue(bis),
                           kg == 1 ? 0 : qint64(std::llround((bis - von) * 86400)), kg, text});
        return guid;
    }

    // Gives one entry for each command written; a log that cannot be opened gives an empty list,
    // which the tests use as proof that nothing was sent.
    QStringList LogLines()
    {
        QFile log(LogPath());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return FromWin1252(log.readAll()).split("\r\n", Qt::SkipEmptyParts);
    }

    // True means that Post ended in EAbort, not that the correction failed: a correction that was
    // sent ends the same way. Other exceptions pass through and fail the test.
    static bool PostRefused(TsDataSet *ds)
    {
        try {
            ds->Post();
        } catch (const EAbort &) {
            return true;
        }
        return false;
    }
};

TEST_F(TerminalTabsTest, DayBookingCorrectionGoesOutAsStandardCommand)
{
    CreateDatabase();
    CreateEmployee(2001, "tina");
    const TDateTime today = Date();
    // The shift crosses midnight, so its end lies on the next day while DATUM stays today; the sum
    // must still be 8:00.
    const QString guid = InsertBooking(2001, today, today + EncodeTime(22, 0, 0), today + 1 + EncodeTime(6, 0, 0), 0);
    WriteConfig({"ZTSERVICE=1", "Protokoll=1"});
    Start();
    SignOn("tina", "");
    ASSERT_EQ(window->Core().PersonalNr(), 2001);
    ShowPage("TS_Detail");
    ProcessEvents();
    EXPECT_EQ(Child<QDateEdit>(window, "ED_Tagesdatum")->date(), ToQDate(today));
    TsMemTable *tm = window->Core().TM_Buchung;
    ASSERT_EQ(tm->RecordCount(), 1);
    EXPECT_EQ(Child<QLabel>(window, "LB_BuchSumme")->text(), "8:00");
    EXPECT_EQ(Child<QTableView>(window, "GR_VBuch")->model()->index(0, 1).data().toString(), "22:00:00");
    EXPECT_EQ(Child<QTableView>(window, "GR_VBuch")->model()->index(0, 3).data().toString(), "8:00");

    // Without a text the correction is refused and nothing is sent.
    tm->Edit();
    // The hours field reads typed text as hours and stores seconds: "1:30" gives 5400, and "7"
    // gives 7 * 3600 = 25200.
    tm->FieldByName("STD")->SetText("1:30");
    EXPECT_EQ(tm->FieldByName("STD")->AsInteger(), 5400);
    tm->FieldByName("STD")->SetText("7");
    EXPECT_EQ(tm->FieldByName("STD")->AsInteger(), 25200);
    EXPECT_TRUE(PostRefused(tm));
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().text, "Bei Korrekturen muss immer ein Text eingegeben werden!");
    // The row stays in edit, so the typed 7 hours are kept and only the text has to be added
    // below.
    EXPECT_EQ(tm->State(), TDataSetState::dsEdit);
    EXPECT_TRUE(LogLines().isEmpty());

    tm->FieldByName("TEXT")->SetAsString("Nachtschicht");
    EXPECT_TRUE(PostRefused(tm));  // the row itself is never posted
    ProcessEvents();
    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 1);
    // Start and end go out unchanged while Std carries the typed 25200, not the 28800 between
    // them. The value of AutoBuchTyp is left open; the end of the line is checked separately.
    const QString expected = "TYP=Standard|Personalnr=2001|ID=" + guid + "|DATUM=" + DateToStr(today) + "|VON=" +
                             DateTimeToStr(today + EncodeTime(22, 0, 0)) + "|Bis=" +
                             DateTimeToStr(today + 1 + EncodeTime(6, 0, 0)) + "|Std=25200|Zeitart=A|AutoBuchTyp=";
    EXPECT_TRUE(lines[0].startsWith(expected)) << lines[0];
    EXPECT_TRUE(lines[0].endsWith("|Aendbed=tina|Text=Nachtschicht")) << lines[0];
    // ZTSERVICE=1 puts the command into the queue table as well as the log, exactly once.
    EXPECT_EQ(ToInt(VarField(Query("select count(*) as N from ZT_SERVICE"), "N").toString()), 1);
    // Queue mode reloads nothing: the edit is given up, so leaving the grid cannot send it again.
    EXPECT_FALSE(tm->IsEditing());
}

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
    TsMemTable *tm = window->Core().TM_Buchung;
    ASSERT_EQ(tm->RecordCount(), 1);
    tm->Edit();
    tm->FieldByName("TEXT")->SetAsString("Arzttermin");
    // Only the end is typed; the duration must follow from it: 07:00 to 12:30 is 5.5 * 3600 =
    // 19800 seconds, shown as 5:30.
    tm->FieldByName("BIS")->SetText("12:30:00");
    // Even a correction that succeeds ends in EAbort, because the booking goes its own way and the
    // list is then reloaded.
    EXPECT_TRUE(PostRefused(tm));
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

TEST_F(TerminalTabsTest, DayWithoutBookingsAndBalances)
{
    CreateDatabase();
    CreateEmployee(2002, "tom");
    WriteConfig();
    Start();
    SignOn("tom", "");
    ShowPage("TS_Detail");
    ProcessEvents();
    EXPECT_EQ(window->Core().TM_Buchung->RecordCount(), 0);
    // A day without bookings shows a zero sum, not an empty label.
    EXPECT_EQ(Child<QLabel>(window, "LB_BuchSumme")->text(), "0:00");
    // Another date reloads the list for that date.
    InsertBooking(2002, Date() - 3, Date() - 3 + EncodeTime(8, 0, 0), Date() - 3 + EncodeTime(9, 0, 0), 0, "x");
    Child<QDateEdit>(window, "ED_Tagesdatum")->setDate(ToQDate(Date() - 3));
    ProcessEvents();
    EXPECT_EQ(window->Core().TM_Buchung->RecordCount(), 1);
    EXPECT_EQ(Child<QLabel>(window, "LB_BuchSumme")->text(), "1:00");

    ShowPage("TS_Salden");
    ProcessEvents();
    // What the balances grid shows: no target without a day model, the one hour of three days ago.
    QMap<QString, QString> shown;
    const QAbstractItemModel *model = Child<QTableView>(window, "GR_VSalden")->model();
    ASSERT_NE(model, nullptr);
    for (int row = 0; row < model->rowCount(); ++row)
        shown.insert(model->index(row, 0).data().toString(), model->index(row, 1).data().toString());
    // The balance counts within the year. From 1 to 3 January the booking lies in the old year,
    // for example on 30 December when today is 2 January, and the expected balance is 0:00.
    const bool sameYear = ToQDate(Date() - 3).year() == ToQDate(Date()).year();
    EXPECT_EQ(shown.value("Heute"), "0:00");
    EXPECT_EQ(shown.value("Monat Soll"), "0:00");
    EXPECT_EQ(shown.value("Saldo"), sameYear ? "1:00" : "0:00");
    EXPECT_EQ(shown.value("Urlaub"), "0,0");
    // The map is keyed by label, so this counts six different labels.
    EXPECT_EQ(shown.size(), 6) << QStringList(shown.keys()).join(", ").toStdString();
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
}

TEST_F(TerminalTabsTest, ForgottenClockOutIsEnteredWithAReason)
{
    CreateDatabase();
    CreateEmployee(2003, "udo");
    const TDateTime day = Date() - 2;
    // An open clock-in is a KG 1 booking whose end equals its start. Lying two days back, it makes
    // the sign-on ask for the missing clock-out.
    InsertBooking(2003, day, day + EncodeTime(22, 0, 0), day + EncodeTime(22, 0, 0), 1);
    WriteConfig({"Protokoll=1"});
    Start();
    SignOn("udo", "");
    ASSERT_EQ(window->Core().PersonalNr(), 2003);
    EXPECT_TRUE(Child<QGroupBox>(window, "PN_Korrektur")->isVisible());
    EXPECT_FALSE(Child<QGroupBox>(window, "PN_Stechen")->isVisible());
    EXPECT_EQ(Child<QLineEdit>(window, "ED_Kommt")->text(), DateToStr(day) + " 22:00:00");
    // The field starts with the clock-in time, and a refused entry falls back to it.
    EXPECT_EQ(Child<QLineEdit>(window, "ED_Geht")->text(), "22:00:00");
    EXPECT_TRUE(Child<QLabel>(window, "LB_KorrStand")->text().startsWith("Aktueller Stand: Kommt "));

    // One hour before the clock-in is refused as too early, while 06:00 further down is accepted
    // as a time on the next day.
    TypeInto(window, "ED_Geht", "21:00:00");
    QTest::keyClick(Child<QLineEdit>(window, "ED_Geht"), Qt::Key_Return);
    ProcessEvents();
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().text, "Geht muss nach Kommt sein!");
    EXPECT_EQ(Child<QLineEdit>(window, "ED_Geht")->text(), "22:00:00");

    TypeInto(window, "ED_Geht", "06:00:00");
    QTest::keyClick(Child<QLineEdit>(window, "ED_Geht"), Qt::Key_Return);
    ProcessEvents();
    EXPECT_EQ(msgs.messages.size(), 1u);
    // The missing reason stops the booking but keeps the accepted 06:00, so the user only has to
    // add the text.
    Child<QPushButton>(window, "BT_KorrBuchung")->click();
    ASSERT_EQ(msgs.messages.size(), 2u);
    EXPECT_EQ(msgs.Last().caption, "Korrektur");
    EXPECT_EQ(msgs.Last().text, "Es muss immer eine Begründung eingegeben werden");
    EXPECT_EQ(Child<QLineEdit>(window, "ED_Geht")->text(), "06:00:00");
    EXPECT_TRUE(LogLines().isEmpty());

    Child<QLineEdit>(window, "ED_KorrText")->setText("Vergessen");
    Child<QPushButton>(window, "BT_KorrBuchung")->click();
    ProcessEvents();
    EXPECT_EQ(msgs.messages.size(), 2u) << msgs.Texts().join('\n');
    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 1);
    // The clock-out is dated to the day after the clock-in, since 06:00 lies before 22:00.
    EXPECT_TRUE(lines[0].startsWith("TYP=GEHT|Personalnr=2003|BIS=" + DateTimeToStr(day + 1 + EncodeTime(6, 0, 0)) +
                                    "|Text=Vergessen|Aendbed=udo|Korrektur=2|"))
        << lines[0];
    // Once the correction is booked, the normal clocking panel returns and shows the new state.
    EXPECT_FALSE(Child<QGroupBox>(window, "PN_Korrektur")->isVisible());
    EXPECT_TRUE(Child<QGroupBox>(window, "PN_Stechen")->isVisible());
    EXPECT_TRUE(Child<QLabel>(window, "LB_AktStand")->text().startsWith("Aktueller Stand: Geht ")) << Child<QLabel>(window, "LB_AktStand")->text();
}

} // namespace
