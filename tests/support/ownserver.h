#pragma once
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/types.h>

#include "support/testdatabase.h"

// A Firebird server of a test's own (scripts/fbserver.sh), which the test may stop and start.
// Stopping kills it at once, as a crashed or unplugged server.
class OwnServer
{
public:
    OwnServer() : m_port(QString::number(3100 + (QCoreApplication::applicationPid() % 800))) {}
    ~OwnServer() { Run("stop"); }
    OwnServer(const OwnServer &) = delete;
    OwnServer &operator=(const OwnServer &) = delete;

    const QString &Port() const { return m_port; }
    // A test database on this server (started first).
    TestDatabase::Options DatabaseOptions(bool demo = false) const
    {
        TestDatabase::Options o;
        o.server = true;
        o.demo = demo;
        o.port = m_port;
        return o;
    }
    bool Run(const QString &command)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("FB_PORT", m_port);
        env.insert("FB_SKIP_DEPS", "1");
        env.insert("FB_STOP_SIGNAL", "KILL");
        env.insert("FB_INSTANCE_DIR", m_dir.path() + "/instance");
        env.insert("ISC_PASSWORD", TestDatabase::ServerPassword());
        p.setProcessEnvironment(env);
        p.start("bash", {QStringLiteral(STECH_SOURCE_DIR "/scripts/fbserver.sh"), command});
        p.waitForFinished(60000);
        m_output = p.readAllStandardOutput() + p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    QString Output() const { return QString::fromLocal8Bit(m_output); }
    // The server process, to stop it without a word to its clients (a host that hangs).
    pid_t Pid() const
    {
        QFile f(m_dir.path() + "/instance/firebird.pid");
        return f.open(QIODevice::ReadOnly) ? pid_t(f.readAll().trimmed().toLongLong()) : 0;
    }

private:
    QString m_port;
    QTemporaryDir m_dir;
    QByteArray m_output;
};
