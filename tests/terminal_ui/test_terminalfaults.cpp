// Faults met when the terminal was used as a person would: typed input and clicks on the real
// widgets, a library that is missing, a database that is in use or whose server goes away.
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <csignal>

#include "dataaccess/tstable.h"
#include "support/waitfor.h"
#include "terminalfixture.h"

namespace {

// The two helpers here take the widget itself and hide those of the same name that look a widget
// up by its name. TerminalTest's own methods, such as SignOn, go on using the latter; in the tests
// below the widget has to be fetched with Child first.
class TerminalFaultsTest : public TerminalTest
{
protected:
    // Key events and the checks on the focused widget need an active window, so this waits until
    // the window system has made it one.
    void Activate()
    {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }

    // Types into a field as a user: click into it, select what is there, type over it.
    void TypeInto(QLineEdit *edit, const QString &text)
    {
        QTest::mouseClick(edit, Qt::LeftButton);
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    void Click(QWidget *w)
    {
        QTest::mouseClick(w, Qt::LeftButton);
        ProcessEvents();
    }

    // An operator needs both rows: the person, and the login that points to it by PERSONALNR. The
    // password is stored scrambled; left out, the operator signs on with an empty one.
    void CreateEmployee(int nr, const QString &bediener, const QString &passwort = {})
    {
        Query("insert into CM_PERSONAL (PERSONALNR, NAME1, EINTRITT) values (:P, :N, \"01.01.2020\")", "P;N",
              QVariantList{nr, "Test, Tina"});
        Query("insert into usertable (programm, bedienernr, personalnr, passwort) values (\"TAMOR\", :B, :P, :W)",
              "B;P;W", QVariantList{bediener, nr, ScrambleText(passwort)});
    }

    // An open clock-in is a row with KG 1 whose end equals its beginning and whose hours are 0.
    // The one value V therefore fills both VON and BIS, and DATUM gets its day alone.
    void InsertOpenClockIn(int nr, TDateTime von)
    {
        Query("insert into ZT_BUCHUNG (GUID, PERSONALNR, DATUM, VON, BIS, STD, ZEITART, KG) "
              "values (:G, :P, :D, :V, :V, 0, \"A\", 1)",
              "G;P;D;V", QVariantList{TsCustomTable::NewGuid(), nr, QVariant::fromValue(DateOf(von)), QVariant::fromValue(von)});
    }

    // The statement must select a single value, as the first element of the result is all that is
    // read.
    int Count(const QString &sql, const QString &names = {}, const QVariant &values = {})
    {
        return ToInt(VarElement(Query(sql, names, values), 1).toString());
    }

    void ChooseFirstTimeType()
    {
        auto *zeitart = Child<QComboBox>(window, "ED_Zeitart");
        ASSERT_GT(zeitart->count(), 0);
        Choose(window, "ED_Zeitart", 0);
    }
};

TEST_F(TerminalFaultsTest, ForgottenClockOutIsCheckedWhenBuchenIsPressed)
{
    CreateDatabase();
    CreateEmployee(2003, "udo");
    // Two days back, so that the clock-out on the following morning lies in the past at whatever
    // time of day the test runs.
    const TDateTime day = Date() - 2;
    InsertOpenClockIn(2003, day + EncodeTime(22, 0, 0));
    WriteConfig({"Protokoll=1"});
    Start();
    Activate();
    SignOn("udo", "");
    ASSERT_EQ(window->Core().PersonalNr(), 2003);
    auto *geht = Child<QLineEdit>(window, "ED_Geht");
    auto *buchen = Child<QPushButton>(window, "BT_KorrBuchung");
    // Typed once for all attempts: neither the refusals nor the final booking below enter the
    // reason again.
    TypeInto(Child<QLineEdit>(window, "ED_KorrText"), "Vergessen");

    struct Case {
        const char *name;
        const char *typed;
        bool enter;  // confirmed with Enter instead of clicking "Buchen"
    };
    // 21:00 is before the clock-in at 22:00 and is refused, whether typed in part or in full, and
    // whether the button or Enter confirms it.
    const Case refused[] = {
        {"partial entry, click", "21:00", false},
        {"complete entry, click", "21:00:00", false},
        {"complete entry, Enter", "21:00:00", true},
    };
    for (const Case &c : refused) {
        msgs.Clear();
        TypeInto(geht, QString::fromLatin1(c.typed));
        if (c.enter)
            QTest::keyClick(geht, Qt::Key_Return);
        else
            Click(buchen);
        // The Enter branch has not processed events yet; Click has done so itself.
        ProcessEvents();
        // The whole list is compared, so a second message for the same press, say one on leaving
        // the field and one from the button, fails the test.
        ASSERT_EQ(msgs.Texts(), QStringList{"Geht muss nach Kommt sein!"}) << c.name;
        // A refusal puts the clock-in time back into the field and keeps the focus there, so each
        // case begins from the same state.
        EXPECT_EQ(geht->text(), "22:00:00") << c.name;
        EXPECT_EQ(QApplication::focusWidget(), geht) << c.name;
        EXPECT_TRUE(LogLines().isEmpty()) << c.name;
        EXPECT_EQ(Count("select count(*) from ZT_BUCHUNG where PERSONALNR = 2003 and KG = 1"), 1) << c.name;
    }

    // A clock-out the next morning, typed without seconds: booked on the following day.
    msgs.Clear();
    TypeInto(geht, "06:00");
    Click(buchen);
    ProcessEvents();
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();
    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 1);
    // 06:00 is earlier than 22:00 too, but is taken as the next day: from 22:00 on day to 06:00 on
    // day + 1, eight hours.
    EXPECT_TRUE(lines[0].startsWith("TYP=GEHT|Personalnr=2003|BIS=" + DateTimeToStr(day + 1 + EncodeTime(6, 0, 0))))
        << lines[0].toStdString();
    EXPECT_EQ(Count("select count(*) from ZT_BUCHUNG where PERSONALNR = 2003 and KG = 1"), 0);
}

TEST_F(TerminalFaultsTest, CostCentreTakesOnlyListValuesWhileTheCheckIsOn)
{
    struct Case {
        const char *name;
        QStringList settings;
        const char *typed;
        const char *stays;  // nullptr: what was shown before stays
    };
    const Case cases[] = {
        {"check on, letters", {}, "abc", nullptr},
        {"check on, unknown number", {}, "999", nullptr},
        {"check on, list value", {}, "300", "300"},
        {"check off, free text", {"Kostenstellencheck=N"}, "abc", "abc"},
    };
    CreateDatabase();
    for (const Case &c : cases) {
        WriteConfig({}, c.settings);
        Start();
        Activate();
        SignOn("gerd", "demo07");
        ASSERT_NE(window->Core().PersonalNr(), 0) << c.name;
        auto *kst = Child<QComboBox>(window, "ED_KST");
        // Read after signing on, since that may change what the field shows. TypeInto selects this
        // text before typing, so a refused key must not delete the selection either.
        const QString before = kst->currentText();
        TypeInto(kst->lineEdit(), QString::fromLatin1(c.typed));
        EXPECT_EQ(kst->currentText(), c.stays ? QString::fromLatin1(c.stays) : before) << c.name;
        // Start puts a new window into the pointer without deleting the old one, so each round
        // removes its own. The QPointer is then null, and TearDown has nothing left to close after
        // the last round.
        window->close();
        delete window.data();
    }
}

TEST_F(TerminalFaultsTest, CostCentreThatIsNoNumberNeverReachesTheDatabase)
{
    CreateDatabase();
    // The stored cost centre of the last booking can be anything another client wrote.
    WriteConfig({"Protokoll=1"});
    Start();
    Activate();
    SignOn("gerd", "demo07");
    ChooseFirstTimeType();
    // Setting the text from code passes by the check on typed keys, as a value loaded from the
    // database would. The press of the button has to catch it.
    Child<QComboBox>(window, "ED_KST")->setEditText("12abc");
    msgs.Clear();
    Click(Child<QPushButton>(window, "BT_Beginn"));
    ASSERT_EQ(msgs.messages.size(), 1u) << msgs.Texts().join('\n').toStdString();
    EXPECT_EQ(msgs.Last().text,
              "Die eingegebene Kostenstelle ist nicht bekannt!\r\nBitte eine Kostenstelle aus der Listre wählen!");
    EXPECT_TRUE(LogLines().isEmpty());
}

// A library that cannot be loaded books nothing and refuses nothing: the presses are kept to be
// sent once it is there, and the window says so.
TEST_F(TerminalFaultsTest, MissingLibraryIsToldOnceAndThePressesAreKept)
{
    CreateDatabase();
    QTemporaryDir empty;
    // An empty folder holds no library, so loading it fails. The folder has to exist as long as
    // the window uses it, hence the local variable for the whole test.
    berechnung->SetProgramDir(empty.path());
    WriteConfig({"Protokoll=1"});
    Start();
    Activate();
    SignOn("gerd", "demo07");
    ChooseFirstTimeType();
    auto *timer = Child<QTimer>(window, "TI_Anzeige");
    // The messages are not cleared between the presses: the single text expected below covers
    // both, while the journal must hold two entries.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Click(Child<QPushButton>(window, "BT_Beginn"));
        ProcessEvents();
        EXPECT_TRUE(timer->isActive()) << "the status display must go on, attempt " << attempt;
    }
    // Told once; the presses are not lost but wait until the library is there.
    const QStringList texts = msgs.Texts();
    EXPECT_EQ(texts, QStringList{"ZTBerechnung.so nicht vorhanden"}) << texts.join('\n').toStdString();
    EXPECT_EQ(window->Core().Journal()->Count(), 2);
    EXPECT_EQ(Child<QLabel>(window, "LB_Offline")->text(), "Offline: 2 Buchungen warten");
    EXPECT_TRUE(Child<QLabel>(window, "LB_AktStand")->text().endsWith(" (wird gebucht)"));
    EXPECT_TRUE(LogLines().isEmpty());
}

TEST_F(TerminalFaultsTest, CommandLineOperatorLongerThanTheField)
{
    CreateDatabase();
    CreateEmployee(2010, "hannelore", "geheim");
    WriteConfig();
    struct Case {
        const char *name;
        QStringList args;
        int personalNr;
        QStringList messages;
    };
    // "hannelorx" differs from the stored name in its last letter alone, so a name cut short
    // before the comparison would wrongly sign on. The first case also shows that capitals do not
    // matter.
    const Case cases[] = {
        {"whole name signs on", {"stechkonsole", "bedname=Hannelore", "passwort=geheim"}, 2010, {}},
        {"unknown operator is refused", {"stechkonsole", "bedname=hannelorx", "passwort=geheim"}, 0, {"Falsches Passwort"}},
        {"unknown without password too", {"stechkonsole", "benutzer=niemand99"}, 0, {"Falsches Passwort"}},
    };
    for (const Case &c : cases) {
        msgs.Clear();
        // The arguments are handed over before the window is shown, and the sign-on they ask for
        // is finished when Start returns.
        Start(c.args);
        EXPECT_EQ(window->Core().PersonalNr(), c.personalNr) << c.name;
        EXPECT_EQ(msgs.Texts(), c.messages) << c.name;
        window->close();
        delete window.data();
    }
}

TEST_F(TerminalFaultsTest, DatabaseInUseByAnotherProgramIsNamed)
{
    CreateDatabase();
    const QString name = db->Name();
    // The test's own connection has to go first, or it would itself be the one that keeps the
    // holder out.
    db->Db().Disconnect();
    // Another process holds the database through its own embedded engine.
    QProcess holder;
    holder.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), name});
    ASSERT_TRUE(holder.waitForStarted());
    holder.write("select 1 from rdb$database;\n");
    // Output proves that the holder has really opened the database, which a started process alone
    // does not. The wait also ends when the process does, so a failed start is reported at once by
    // the next check.
    ASSERT_TRUE(WaitFor([&] { return holder.bytesAvailable() > 0 || holder.state() != QProcess::Running; }, 10000));
    ASSERT_EQ(holder.state(), QProcess::Running) << holder.readAllStandardError().toStdString();
    WriteConfigFor(name);
    Start();
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().caption, "ABBRUCH");
    EXPECT_EQ(msgs.Last().text, "Datenbank " + name +
                                    " kann nicht geöffnet werden\nDie Datenbank wird bereits von einem anderen "
                                    "Programm benutzt.");
    // The end of its input makes isql quit and let go of the database before the test is torn
    // down.
    holder.closeWriteChannel();
    holder.waitForFinished(10000);
    delete window.data();
}

TEST_F(TerminalFaultsTest, WrongServerPasswordIsNamed)
{
    STECH_SERVER_OR_SKIP();
    CreateDatabase(true);
    // The prefix makes the password wrong whatever the right one is, while the user name stays
    // valid.
    QStringList lines{"DBUserName=" + TestDatabase::ServerUser(), "DBPassword=falsch-" + TestDatabase::ServerPassword()};
    WriteConfigFor(db->Name());
    // The fixture writes the right login for a server database: this file names a wrong one.
    QFile f(QDir::current().filePath("Stechkonsole.zs"));
    // Opening for writing alone empties the file, so nothing of the right login remains in it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ToWin1252(QStringList{"[Database]", "DatabaseName=" + db->Name(), lines[0], lines[1]}.join("\r\n") + "\r\n"));
    // Closing writes out what is still buffered; the terminal reads the file during Start.
    f.close();
    Start();
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().text, "Datenbank " + db->Name() +
                                    " kann nicht geöffnet werden\nBenutzername oder Passwort für die Datenbank sind falsch.");
    delete window.data();
}

}  // namespace
