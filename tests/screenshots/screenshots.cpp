/*
 * Renders message dialogs into PNG files under the build directory, for a person to look at. Each
 * request made by MakeMsgRequest is shown in a real dialog, grabbed and saved; the test checks
 * that a picture was taken and written, not how it looks.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QPixmap>

#include "foundation/showmsg.h"
#include "foundation/ui/messagedialog.h"

namespace {

QString screenshotPath(const QString &name)
{
    const QString dir = QStringLiteral(STECH_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

void saveDialog(const TMsgRequest &request, const QString &name)
{
    TsMessageDialog dialog(request);
    dialog.show();
    // Lets the pending show and layout events run, so that the grab gets the dialog as laid out on
    // screen.
    QCoreApplication::processEvents();
    const QPixmap shot = dialog.grab();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(screenshotPath(name))) << qPrintable(name);
}

TEST(Screenshots, ShowMsgDialogs)
{
    saveDialog(MakeMsgRequest("?J_N", "Stechkonsole",
                              "Der Bediener %s ist seit dem %s auf dem Rechner %s aktiv.\\n\\n"
                              "Soll dieser Bediener beendet werden? Änderungen gehen verloren.",
                              {"Müller", "15.03.2024 08:05:00", "PC-Empfang"}, "sTable_392"),
               "showmsg_frage.png");
    saveDialog(MakeMsgRequest("X", "", "lock conflict on no wait transaction\\n"
                              "deadlock\\nupdate conflicts with concurrent update"),
               "showmsg_fehler.png");
    saveDialog(MakeMsgRequest("!", "Stechkonsole", "Bitte eine Zeitart auswählen!"), "showmsg_warnung.png");
}

}  // namespace
