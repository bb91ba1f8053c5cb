#include "hostinfo.h"

#include <QFile>
#include <chrono>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <pwd.h>
#include <unistd.h>

QString ProgramFilePath()
{
    // applicationFilePath needs the application object; before that exists, the Linux link to the
    // running executable is resolved instead.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString LoggedOnUserName()
{
    const QString env = qEnvironmentVariable("USER");
    if (!env.isEmpty())
        return env;
    // The fallback goes by the effective user id, so it can differ from USER.
    if (const passwd *pw = getpwuid(geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return {};
}

QString ComputerName()
{
    char name[256] = {};
    // The last byte is withheld from the call and stays zero, so a truncated name is still
    // terminated.
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return QString::fromLocal8Bit(name);
}

QString RemoteClientFromEnvironment(const QString &display, const QString &sshClient, const QString &sshConnection)
{
    // "host:0.0" names a remote X server; ":0" and "unix:0" are local. An SSH session names the client first.
    const int colon = display.lastIndexOf(QLatin1Char(':'));
    if (colon > 0) {
        const QString host = display.left(colon);
        if (host != QLatin1String("unix") && host != QLatin1String("localhost") && !host.startsWith(QLatin1Char('/')))
            return host;
    }
    // Both variables start with the client's address, so the first blank-separated field suffices.
    const QString ssh = !sshClient.isEmpty() ? sshClient : sshConnection;
    return ssh.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
}

QString TerminalClientName()
{
    return RemoteClientFromEnvironment(qEnvironmentVariable("DISPLAY"), qEnvironmentVariable("SSH_CLIENT"),
                                       qEnvironmentVariable("SSH_CONNECTION"));
}

QString BootId()
{
    QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readAll()).trimmed();
}

qint64 SteadyClockMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
