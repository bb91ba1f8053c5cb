// Renders the main window in its main states to build/screenshots/ for a look by eye.
#include <QDir>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>

#include "terminalfixture.h"

namespace {

// The events run first so that pending layout and painting are in the picture. A failed ASSERT
// leaves only this function, so the calling test goes on with its next state.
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
    ASSERT_EQ(window->PersonalNr(), 1007);
    Save(window, "terminal_stechen");

    window->PG_Haupt->setCurrentWidget(window->TS_Detail);
    // Only the height changes; the width stays what the window had.
    window->resize(window->width(), 392);
    Save(window, "terminal_buchungen");
    window->PG_Haupt->setCurrentWidget(window->TS_Salden);
    Save(window, "terminal_salden");
    window->PG_Haupt->setCurrentWidget(window->TS_Stechen);

    // BT_InfoClick works as a toggle: the first call folds the window for the picture, the second
    // unfolds it before the next sign-on.
    window->BT_InfoClick();
    Save(window, "terminal_eingeklappt");
    window->BT_InfoClick();

    // 1008 forgot to clock out on the last working day.
    window->BT_AnmeldungClick();
    SignOn("hanna", "demo08");
    Save(window, "terminal_korrektur");
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
}

TEST_F(TerminalTest, ScreenshotTouchMode)
{
    CreateDatabase();
    // Touch mode comes from ART=TOUCH in the third list given to WriteConfig, so it must be
    // written before Start.
    WriteConfig(QStringList{}, QStringList{}, QStringList{"ART=TOUCH"});
    Start();
    EXPECT_TRUE(window->TouchMode());
    Save(window, "terminal_touch");
}

} // namespace
