#pragma once
// A Firebird server of the bench's own (scripts/fbserver.sh on a port of its own, its instance in
// a temporary directory), which the bench may hang (SIGSTOP: connections stay open, nothing
// answers) and resume. A hung server is resumed whatever ends the bench: the guard's scope, exit,
// or a fatal signal (which also ends the server: nobody is left to stop it). Needs
// STECH_SOURCE_DIR; ISC_PASSWORD is the instance's SYSDBA password.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/types.h>

class BenchServer
{
public:
    explicit BenchServer(int firstPort)
        : m_port(QString::number(firstPort + QCoreApplication::applicationPid() % 400))
    {
        if (!Run(QStringLiteral("start")))
            throw std::runtime_error("bench server not started: " + m_output.toStdString());
        m_pid = ReadPid();
        if (m_pid <= 0)
            throw std::runtime_error("bench server has no pid file");
        InstallResumeOnExit();
        RunningPid() = m_pid;
    }
    ~BenchServer()
    {
        Resume();
        RunningPid() = 0;
        Run(QStringLiteral("stop"));
    }
    BenchServer(const BenchServer &) = delete;
    BenchServer &operator=(const BenchServer &) = delete;

    const QString &Port() const { return m_port; }
    QString Directory() const { return m_dir.path(); }  // beside the instance, for its databases

    void Hang()
    {
        HungPid() = m_pid;
        ::kill(m_pid, SIGSTOP);
    }
    void Resume()
    {
        if (HungPid() == m_pid) {
            ::kill(m_pid, SIGCONT);
            HungPid() = 0;
        }
    }
    bool Hung() const { return HungPid() == m_pid; }

    // Hung for its scope.
    class Hanging
    {
    public:
        explicit Hanging(BenchServer &s) : m_s(s) { m_s.Hang(); }
        ~Hanging() { m_s.Resume(); }
        Hanging(const Hanging &) = delete;
        Hanging &operator=(const Hanging &) = delete;
        void Resume() { m_s.Resume(); }

    private:
        BenchServer &m_s;
    };

private:
    static std::atomic<pid_t> &HungPid()
    {
        static std::atomic<pid_t> pid{0};
        return pid;
    }
    static std::atomic<pid_t> &RunningPid()
    {
        static std::atomic<pid_t> pid{0};
        return pid;
    }
    static void ResumeHung()
    {
        if (const pid_t pid = HungPid().exchange(0); pid > 0)
            ::kill(pid, SIGCONT);
    }
    static void InstallResumeOnExit()
    {
        static const bool installed = [] {
            std::atexit(ResumeHung);
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGABRT, SIGSEGV, SIGBUS, SIGFPE}) {
                struct sigaction a = {};
                a.sa_handler = [](int s) {
                    ResumeHung();
                    if (const pid_t pid = RunningPid().exchange(0); pid > 0)
                        ::kill(pid, SIGKILL);
                    std::raise(s);  // the default action, once the handler returns
                };
                sigemptyset(&a.sa_mask);
                a.sa_flags = SA_RESETHAND;
                sigaction(sig, &a, nullptr);
            }
            return true;
        }();
        (void)installed;
    }

    bool Run(const QString &command)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FB_PORT"), m_port);
        env.insert(QStringLiteral("FB_SKIP_DEPS"), QStringLiteral("1"));
        env.insert(QStringLiteral("FB_STOP_SIGNAL"), QStringLiteral("KILL"));
        env.insert(QStringLiteral("FB_INSTANCE_DIR"), m_dir.path() + QStringLiteral("/instance"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("bash"), {QStringLiteral(STECH_SOURCE_DIR "/scripts/fbserver.sh"), command});
        p.waitForFinished(60000);
        m_output = p.readAllStandardOutput() + p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    pid_t ReadPid() const
    {
        QFile f(m_dir.path() + QStringLiteral("/instance/firebird.pid"));
        return f.open(QIODevice::ReadOnly) ? pid_t(f.readAll().trimmed().toLongLong()) : 0;
    }

    QString m_port;
    QTemporaryDir m_dir;
    QByteArray m_output;
    pid_t m_pid = 0;
};
