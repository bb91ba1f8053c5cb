// The programs as an administrator starts them: what others on the machine can see of them.
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "demoprogramm.h"
#include "foundation/win1252.h"

namespace {

unsigned Mode(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// Every file and folder below dir that the programs made, with its mode.
QStringList Modes(const QString &dir)
{
    QStringList modes;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        modes << QStringLiteral("%1 %2").arg(Mode(path), 4, 8, QLatin1Char('0')).arg(path.mid(dir.size() + 1));
    }
    modes.sort();
    return modes;
}

TEST(TerminalProgram, ThePasswordLeavesTheProcessListAndWhatItWritesIsTheUsers)
{
    QTemporaryDir dir;
    ASSERT_NO_FATAL_FAILURE(InstallDemoProgram(dir));
    EXPECT_EQ(Mode(dir.filePath("demo.fdb")), 0600u);
    QTemporaryDir daten;

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("STECHKONSOLE_REPORT_SHOWN", "1");
    env.insert("XDG_DATA_HOME", daten.path());
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir.path());
    // Without an operator the sign-on panel shows with the password typed in, unseen.
    program.start(dir.filePath("stechkonsole"), {"benutzer=", "passwort=demo07"});
    bool shown = false;
    while (!shown && program.waitForReadyRead(20000))
        shown = program.readAllStandardOutput().contains("shown");
    ASSERT_TRUE(shown) << program.readAllStandardError().toStdString();
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(program.processId()));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    const QByteArray shownThere = cmdline.readAll();
    EXPECT_TRUE(shownThere.contains("benutzer=")) << shownThere.toStdString();
    EXPECT_FALSE(shownThere.contains("demo07")) << shownThere.toStdString();
    // The kept bookings' folder and files: for the user alone.
    for (const QString &m : Modes(daten.path()))
        EXPECT_TRUE(m.startsWith("0700 ") || m.startsWith("0600 ")) << m.toStdString();
    ::kill(pid_t(program.processId()), SIGTERM);
    if (!program.waitForFinished(15000))
        program.kill();
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

} // namespace
