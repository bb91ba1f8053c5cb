// Where a file chosen in a dialog may not go: into a forbidden folder (links resolved) or onto a
// forbidden file; and what is left open when the operator goes answers "cancel".
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "foundation/showmsg.h"
#include "foundation/ui/dialoge.h"
#include "foundation/ui/messagedialog.h"

namespace {

TEST(FileDialogs, ForbiddenFoldersAndFilesWhateverTheWayThere)
{
    QTemporaryDir base;
    const QString programm = base.filePath("programm");
    const QString daten = base.filePath("daten");
    QDir().mkpath(programm + "/unter");
    QDir().mkpath(daten);
    const QString settings = daten + "/Stechkonsole.zs";
    QFile(settings).open(QIODevice::WriteOnly);
    QFile::link(programm, base.filePath("zum-programm"));
    QFile::link(settings, base.filePath("zur-einstellung"));
    const struct {
        QString path;
        bool forbidden;
    } cases[] = {
        {programm + "/x.pdf", true},
        {programm + "/unter/neu/x.pdf", true},  // folders that do not exist yet
        {programm, true},
        {base.filePath("zum-programm/x.pdf"), true},
        {base.filePath("daten/../programm/x.pdf"), true},
        {settings, true},
        {base.filePath("zur-einstellung"), true},
        {base.filePath("programm2/x.pdf"), false},  // a name that only begins the same
        {daten + "/x.pdf", false},
        {base.filePath("x.pdf"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PathForbidden(c.path, {programm, ""}, {settings}), c.forbidden) << c.path.toStdString();
}

TEST(OpenDialogs, AQuestionLeftOpenIsAnsweredAsCancel)
{
    const TMsgHandler previousMsg = SetMsgHandler({});
    const TSoundHandler previousSound = SetSoundHandler({});
    InstallMessageDialog();  // the real dialog, no responder
    int answer = -1;
    QTimer::singleShot(50, [] { EXPECT_EQ(CancelOpenDialogs().size(), 1); });
    answer = ShowMsg(QStringLiteral("?J_N"), QStringLiteral("Frage"), QStringLiteral("Wirklich löschen?"));
    EXPECT_EQ(answer, mrCancel);
    EXPECT_TRUE(CancelOpenDialogs().isEmpty());
    SetMsgHandler(previousMsg);
    SetSoundHandler(previousSound);
}

} // namespace
