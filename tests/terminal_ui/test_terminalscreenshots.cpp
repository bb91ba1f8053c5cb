// Renders the main window in its main states to build/screenshots/ for a look by eye.
#include <QDir>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "terminalfixture.h"

namespace {

// Takes the window through sign-on, its pages, touch mode and badge use, and grabs a picture at
// each stop. Pending events are handled before the grab, so the picture shows the finished state.
// A picture that cannot be written fails the test, but the assertion leaves only Save() and the
// later pictures are still taken.
void Save(QWidget *w, const char *name)
{
    QCoreApplication::processEvents();
    const QString dir = QStringLiteral(STECH_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    ASSERT_TRUE(w->grab().save(dir + "/" + name + ".png")) << name;
}

TEST_F(TerminalTest, Screenshots)
{
    CreateDatabase();
    WriteConfig({"ZTSERVICE=0"});
    Start();
    Save(window, "terminal_anmeldung");

    SignOn("gerd", "demo07");
    ASSERT_EQ(window->Core().PersonalNr(), 1007);
    Save(window, "terminal_stechen");

    ShowPage("TS_Detail");
    window->resize(window->width(), 392);
    Save(window, "terminal_buchungen");
    ShowPage("TS_Salden");
    Save(window, "terminal_salden");
    ShowPage("TS_Stechen");

    Click(window, "BT_Info");
    Save(window, "terminal_eingeklappt");
    // Unfolds the window again, so the correction picture shows it in full.
    Click(window, "BT_Info");

    // 1008 forgot to clock out on the last working day.
    Click(window, "BT_Anmeldung");
    SignOn("hanna", "demo08");
    Save(window, "terminal_korrektur");
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
}

TEST_F(TerminalTest, ScreenshotTouchMode)
{
    CreateDatabase();
    WriteConfig(QStringList{}, QStringList{}, QStringList{"ART=TOUCH"});
    Start();
    EXPECT_TRUE(window->TouchMode());
    Save(window, "terminal_touch");
}

TEST_F(TerminalTest, ScreenshotsAtTheDoor)
{
    CreateDatabase();
    WriteConfig({"ZTSERVICE=0"}, {"Ausweis=J"});
    Start();
    // Enters the number key by key with 5 ms between keys and ends with Enter, like a reader that
    // acts as a keyboard.
    const auto badge = [&](const char *nummer) {
        auto *bediener = Child<QLineEdit>(window, "ED_Bediener");
        QTest::keyClicks(bediener, nummer, Qt::NoModifier, 5);
        QTest::keyClick(bediener, Qt::Key_Return, Qt::NoModifier, 5);
        ProcessEvents();
    };
    // 1007 is gerd's number, here with leading zeros to eight digits.
    badge("00001007");
    Save(window, "terminal_ausweis_kommt");
    badge("00091007");
    Save(window, "terminal_ausweis_gesperrt");
    window->close();
    delete window.data();

    // Full screen needs a new window, but the database stays. The booking from the first badge is
    // therefore still there, and the same badge now means leaving.
    WriteConfig({"ZTSERVICE=0"}, {"Ausweis=J"}, {"Vollbild=J"});
    Start();
    ASSERT_TRUE(window->isFullScreen());
    Save(window, "terminal_vollbild");
    badge("00001007");  // gerd goes
    Save(window, "terminal_vollbild_ausweis");
    SignOn("gerd", "demo07");
    Save(window, "terminal_vollbild_angemeldet");
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
}

} // namespace
