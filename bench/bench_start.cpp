// The real program from its start to the painted sign-on panel, on the embedded demo installation
// as the run command makes it (offscreen platform): the program says "shown" on stdout once the
// panel is painted (STECHKONSOLE_REPORT_SHOWN). Between the rounds it ends as on a session's end
// (SIGTERM), which releases the operator lock and the database file; that part is not timed.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

QString Bin(const QString &name) { return QStringLiteral(STECH_BINARY_DIR "/bin/") + name; }

// The program beside its calculation library, the demo database and its configuration, in a folder
// of their own: the build's own configuration and database stay untouched.
struct Installation {
    QTemporaryDir dir;
    QTemporaryDir home;  // settings and journal of the program's user

    Installation()
    {
        for (const char *file : {"stechkonsole", "ZTBerechnung.so"}) {
            if (!QFile::copy(Bin(QString::fromLatin1(file)), dir.filePath(QString::fromLatin1(file))))
                throw std::runtime_error(std::string(file) + " not copied (built?)");
        }
        QFile::setPermissions(dir.filePath("stechkonsole"), QFile::permissions(Bin("stechkonsole")));
        QProcess ztdb;
        ztdb.start(Bin("ztdb"), {"create", dir.filePath("demo.fdb"), "--demo"});
        if (!ztdb.waitForFinished(120000) || ztdb.exitCode() != 0)
            throw std::runtime_error("ztdb create failed: " + ztdb.readAllStandardError().toStdString());
        QFile config(dir.filePath("Stechkonsole.zs"));
        if (!config.open(QIODevice::WriteOnly))
            throw std::runtime_error("Stechkonsole.zs not written");
        config.write(("[Database]\r\nDatabaseName=" + dir.filePath("demo.fdb") +
                      "\r\nZTSERVICE=0\r\n\r\n[EINSTELLUNGEN]\r\n\r\n[Display]\r\n")
                         .toLocal8Bit());
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("STECHKONSOLE_REPORT_SHOWN", "1");
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", home.path());
        return env;
    }
};

void BM_ProcessStart(benchmark::State &state)
{
    // QProcess wants an application object; the benchmark needs nothing else of Qt.
    static int argc = 1;
    static char name[] = "bench_start";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    try {
        Installation inst;
        for (auto _ : state) {
            QProcess program;
            program.setProcessEnvironment(inst.Environment());
            program.setWorkingDirectory(inst.dir.path());
            program.start(inst.dir.filePath("stechkonsole"), {});
            bool shown = false;
            while (!shown && program.waitForReadyRead(10000))
                shown = program.readAllStandardOutput().contains("shown");
            state.PauseTiming();
            ::kill(pid_t(program.processId()), SIGTERM);
            const bool ended = program.waitForFinished(20000) && program.exitCode() == 0;
            state.ResumeTiming();
            if (!shown || !ended) {
                state.SkipWithError(("no sign-on panel or no clean end: " + program.readAllStandardError())
                                        .toStdString()
                                        .c_str());
                break;
            }
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

BENCHMARK(BM_ProcessStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace

BENCHMARK_MAIN();
