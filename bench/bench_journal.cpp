// What stands between a press and a booking that no crash can take any more, and what a server
// that stops answering costs the user:
//   PressToDurable     one journal entry appended and synced (file and directory), the step every
//                      booking takes before it is submitted; JournalRemove, its removal by GUID
//                      once the submission succeeded (a journal of that many waiting entries),
//   JournalCount       the number of waiting entries the status line asks for at every change,
//                      from the journal the terminal holds (that many entries),
//   HungServerToKept   "Beginn" pressed while the server process is stopped (SIGSTOP: connection
//                      open, no answer) until the label says the booking is kept, with the
//                      deadline ([Database] Zeitlimit) given in the name; the server is resumed
//                      and the kept booking sent between the runs, untimed.
// HungServerToKept runs a Firebird server of its own (scripts/fbserver.sh on a port of its own);
// user and password come from ISC_USER / ISC_PASSWORD, else the throwaway ones of that script.
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <csignal>
#include <memory>
#include <stdexcept>

#include "dataaccess/sqlscript.h"
#include "dataaccess/tsdatabase.h"
#include "foundation/basisdef.h"
#include "foundation/clock.h"
#include "foundation/showmsg.h"
#include "foundation/win1252.h"
#include "terminal/buchungsjournal.h"
#include "terminal/ui/ztstechkonsole.h"
#include "timedata/tstool.h"
#include "timedata/ztberechnung.h"
#include "timedata/zttools.h"
#include "support/benchserver.h"
#include "support/windowbench.h"
#include "support/windowcontrols.h"

namespace {

// Filled by the two handlers installed in main, quoted when a round fails and printed at the end
// of the run.
QStringList g_messages;

// One fixed command for all entries, so that they differ only in GUID and time and keep a
// comparable size.
const QString kCommand = QStringLiteral(
    "TYP=Kommt|Personalnr=1007|Von=16.12.2026 07:58:00|Text=|KSTNR=200|Kostentraeger=P-200|ZEITART=A|"
    "Aendbed=gerd|Korrektur=0|Terminal=PC01");

void BM_PressToDurable(benchmark::State &state)
{
    // Placed under the current directory, not the system's temporary one, which may live in
    // memory, where a sync costs next to nothing.
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench-journal-XXXXXX")));
    TBuchungsJournal journal(dir.path(), QStringLiteral("/srv/zeit.fdb"));
    if (!journal.Open())
        throw std::runtime_error(journal.ErrorString().toStdString());
    for (auto _ : state) {
        // A new GUID for each entry, since removal finds its entry by GUID.
        const QString guid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        if (!journal.Append({guid, kCommand, Now()}))
            state.SkipWithError("append failed");
        // The entry is taken out untimed, so each timed append meets an empty journal instead of
        // one that grows with the number of iterations.
        state.PauseTiming();
        journal.Remove(guid);
        state.ResumeTiming();
    }
}

void BM_JournalRemove(benchmark::State &state)
{
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench-journal-XXXXXX")));
    TBuchungsJournal journal(dir.path(), QStringLiteral("/srv/zeit.fdb"));
    // Starts at 1 because the loop below adds the last entry itself: for 20, 19 entries are laid
    // down here and the removal meets 20; for 1, none are laid down.
    for (int i = 1; i < state.range(0); ++i)
        journal.Append({QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), kCommand, Now()});
    for (auto _ : state) {
        // The append with its sync is setup here and must stay outside the timing, or it would be
        // counted with the removal.
        state.PauseTiming();
        const QString guid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        journal.Append({guid, kCommand, Now()});
        state.ResumeTiming();
        journal.Remove(guid);
    }
}

void BM_JournalCount(benchmark::State &state)
{
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench-journal-XXXXXX")));
    TBuchungsJournal journal(dir.path(), QStringLiteral("/srv/zeit.fdb"));
    for (int i = 0; i < state.range(0); ++i)
        journal.Append({QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), kCommand, Now()});
    for (auto _ : state)
        benchmark::DoNotOptimize(journal.Count());
}

// Runs the event loop while it waits, so timers and queued signals of the window go on working.
// The condition is tested once more after the loop, so a success in the last pass still counts at
// the time limit.
bool WaitFor(const std::function<bool()> &pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pred();
}

void BM_HungServerToKept(benchmark::State &state)
{
    const int zeitlimit = int(state.range(0));
    BenchServer server(3900);
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("daten"))));
    const QString name = QStringLiteral("127.0.0.1/%1:%2").arg(server.Port(), dir.filePath(QStringLiteral("zeit.fdb")));
    {
        TsDatabase db;
        db.SetDatabaseName(name);
        db.CreateDatabase();
        TsSqlScript::RunFiles(db, TsSqlScript::InstallScripts(QStringLiteral(STECH_SOURCE_DIR "/db"), true));
        db.Disconnect();
    }
    QFile config(dir.filePath(QStringLiteral("Stechkonsole.zs")));
    if (!config.open(QIODevice::WriteOnly))
        throw std::runtime_error("Stechkonsole.zs not written");
    config.write(ToWin1252(QStringList{QStringLiteral("[Database]"), QStringLiteral("DatabaseName=") + name,
                                       QStringLiteral("Zeitlimit=%1").arg(zeitlimit)}
                               .join(QStringLiteral("\r\n"))));
    config.close();
    BasisDef.SetVar(QStringLiteral("ExePath"), dir.path() + u'/');
    QDir::setCurrent(dir.path());

    auto berechnung = std::make_unique<TZTBerechnung>();
    berechnung->SetProgramDir(QStringLiteral(STECH_BINARY_DIR "/bin"));
    auto tools = std::make_unique<TZTTools>(*berechnung);
    auto tool = std::make_unique<TsTool>();
    TZTContext context;
    context.Tools = tools.get();
    context.Tool = tool.get();
    context.Berechnung = berechnung.get();
    QPointer<TZTStechkonsole> window = new TZTStechkonsole(context);
    window->SetArguments({QStringLiteral("stechkonsole"), QStringLiteral("bedname=gerd"), QStringLiteral("passwort=demo07")});
    window->show();
    ProcessEvents();
    auto *zeitart = Ctl<QComboBox>(window, "ED_Zeitart");
    auto *label = Ctl<QLabel>(window, "LB_AktStand");
    // Kept: the state the press leads to, marked as on its way.
    const QString kept = QStringLiteral(" (wird gebucht)");
    for (auto _ : state) {
        state.PauseTiming();
        zeitart->setCurrentIndex(zeitart->currentIndex() == 0 ? 1 : 0);
        label->clear();
        server.Hang();
        state.ResumeTiming();
        Ctl<QAbstractButton>(window, "BT_Beginn")->click();
        const bool shown = WaitFor([&] { return label->text().endsWith(kept); }, (zeitlimit + 10) * 1000);
        state.PauseTiming();
        server.Resume();
        if (!shown)
            state.SkipWithError(("not kept: " + label->text() + " " + g_messages.join(u'|')).toStdString().c_str());
        // The kept booking goes before the next round; the terminal is connected again by then.
        WaitFor([&] { return window->Core().PendingBookings() == 0; }, 60000);
        state.ResumeTiming();
    }
    window->close();
    delete window.data();
    tools.reset();
    tool.reset();
    berechnung.reset();
    BasisDef.SetDefaultDatabase(nullptr);
    QDir::setCurrent(QDir::tempPath());
}

}  // namespace

int main(int argc, char **argv)
{
    const WindowBenchEnvironment environment;
    QApplication app(argc, argv);
    WindowBenchEnvironment::Started(g_messages);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("PressToDurable", BM_PressToDurable)->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark("JournalRemove", BM_JournalRemove)
        ->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark("JournalCount", BM_JournalCount)->Arg(200)->UseRealTime();
    benchmark::RegisterBenchmark("HungServerToKept", BM_HungServerToKept)
        ->ArgName("Zeitlimit")->Arg(1)->Arg(5)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const QString &m : g_messages)
        std::fprintf(stderr, "message: %s\n", qPrintable(m));
    return 0;
}
