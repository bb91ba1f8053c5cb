// The booking service against the loopback server (ISC_USER/ISC_PASSWORD):
// - drain: 10,000 queued Kommt/GEHT commands booked by `ztservice --once`, against a raw loop
//   that hands the same commands to the calculation library directly (same library, same
//   server, a fresh database each);
// - latency: 20 terminals submitting one command a second each while the service runs; from
//   the commit of the queue row to the booking's creation time (written by the library);
// - quiet queue: one command at a time into an idle service, from the commit of the queue row
//   (the event) to the booking's creation time, against the library's own time for the same
//   kind of command (the raw loop): what the service adds.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "dataaccess/fberror.h"
#include "dataaccess/sqlscript.h"
#include "dataaccess/tsdatabase.h"
#include "dataaccess/tsstatement.h"
#include "dataaccess/tstable.h"
#include "foundation/clock.h"
#include "timedata/buchungsbefehl.h"
#include "timedata/ztberechnung.h"

namespace {

// With 50 employees this gives 200 commands each. commands() divides one by the other, so
// kCommands must stay a multiple of kEmployees, or the list is shorter than the count used for
// commands_per_s.
constexpr int kCommands = 10000;
constexpr int kEmployees = 50;

struct Installation {
    QString name;
    std::unique_ptr<TsDatabase> db;
    // The checks cover a createInstallation() that failed before the database existed. The catch
    // is needed because an exception leaving a destructor would end the program.
    ~Installation()
    {
        try {
            if (db && db->Connected())
                db->DropDatabase();
        } catch (const EFBError &e) {
            std::fprintf(stderr, "bench database not dropped: %s\n", e.what());
        }
    }
};

void exec(TsDatabase &db, const QString &sql)
{
    TsStatement q(&db, db.DefaultUpdateTransaction());
    q.SetStartTransaction(true);
    q.SetSQL(sql);
    q.ExecQuery();
    db.DefaultUpdateTransaction()->Commit();
}

// Builds the database each round works on and keeps the creating connection open in db for later
// polling and counting. The personnel numbers inserted run from 1000 to 2999, which covers 1000 to
// 1049 of the drain, 2000 to 2019 of the terminals and 2500 of the quiet queue; a benchmark using
// others must widen that range.
std::unique_ptr<Installation> createInstallation()
{
    auto inst = std::make_unique<Installation>();
    // The name has the form host/port:path. The directory comes without a closing slash because
    // the next literal brings it, and the UUID keeps runs from meeting each other's file.
    inst->name = (QStringLiteral("127.0.0.1/") + qEnvironmentVariable("STECH_FB_PORT", QStringLiteral("3052")) + u':') + qEnvironmentVariable("STECH_SERVER_DBDIR", "/tmp") +
                 QStringLiteral("/stech-bench-") + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".fdb";
    inst->db = std::make_unique<TsDatabase>();
    inst->db->SetDatabaseName(inst->name);
    // Set before the creation. The server then does not wait for the disk at each commit, so the
    // figures of all four benchmarks leave out that cost.
    inst->db->SetForcedWrites(TsDatabase::ForcedWrites::Off);
    inst->db->CreateDatabase();
    TsSqlScript::RunFiles(*inst->db, TsSqlScript::InstallScripts(QStringLiteral(STECH_SOURCE_DIR "/db"), false));
    exec(*inst->db, "INSERT INTO ZT_ZEITART (ZEITART, BEZEICHNUNG, ZEITTYP, SOLLZEITTYP) VALUES ('A', 'Arbeit', '1', 0)");
    // The people of the commands below: the library books for known personnel numbers only.
    exec(*inst->db, "EXECUTE BLOCK AS DECLARE P INTEGER = 1000; BEGIN WHILE (P < 3000) DO BEGIN "
                    "INSERT INTO CM_PERSONAL (PERSONALNR, NAME1) VALUES (:P, 'Bench'); P = P + 1; END END");
    return inst;
}

// Command i of employee p: Kommt when i is even, else GEHT, one per hour from 01.01.2024.
QString command(qint32 p, int i, const QString &text = {})
{
    // A TDateTime counts days, so one hour is 1/24; the divisor must be a floating-point number or
    // every i below 24 would give midnight. Command 25 is odd, hence a GEHT at 01:00 on 2 January,
    // closing the Kommt of 00:00.
    const TDateTime t = EncodeDate(2024, 1, 1).value + i / 24.0;
    if (i % 2 == 0) {
        TKommtBooking b;
        b.Personalnr = p;
        b.Von = t;
        // The latency benchmarks pass a unique key here and find the booking again by
        // ZT_BUCHUNG.TEXT; the drain leaves it empty.
        b.Text = text;
        b.Zeitart = "A";
        b.Aendbed = "bench";
        b.Terminal = "BENCH";
        return KommtCommand(b);
    }
    TGehtBooking b;
    b.Personalnr = p;
    b.Bis = t;
    b.Text = text;
    b.Aendbed = "bench";
    b.Terminal = "BENCH";
    return GehtCommand(b);
}

// The same 10,000 commands in queue order: employees interleaved as terminals submit.
QStringList commands()
{
    QStringList list;
    // The hour is the outer loop: entries 0 to 49 are the first Kommt of employees 1000 to 1049,
    // entry 50 is the GEHT of employee 1000. Each employee's own commands therefore stay in time
    // order.
    for (int i = 0; i < kCommands / kEmployees; ++i)
        for (int p = 0; p < kEmployees; ++p)
            list << command(1000 + p, i);
    return list;
}

bool serverEnv(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("ISC_PASSWORD")) {
        state.SkipWithError("ISC_USER/ISC_PASSWORD not set");
        return false;
    }
    return true;
}

void BM_RawLibraryLoop(benchmark::State &state)
{
    if (!serverEnv(state))
        return;
    const QStringList list = commands();
    for (auto _ : state) {
        state.PauseTiming();
        // Declared before calc, so it is destroyed after it: the database is dropped last.
        auto inst = createInstallation();
        TZTBerechnung calc;
        calc.SetProgramDir(QStringLiteral(STECH_BINARY_DIR "/bin"));
        calc.SetLoadParameters("bench", "ZTSERVICE", QStringLiteral(STECH_BINARY_DIR "/bin/"), inst->name);
        calc.Load();
        state.ResumeTiming();
        for (const QString &c : list) {
            calc.Berech_SetBuchungen(c);
            // Checked after each command, because a rate that counts refused bookings would mean
            // nothing.
            if (!calc.LastErrors().isEmpty()) {
                state.SkipWithError(calc.LastErrors().join("; ").toStdString().c_str());
                break;
            }
        }
        state.PauseTiming();
        // Unloaded before inst goes out of scope, since Firebird refuses to drop a database that
        // other connections still use.
        calc.Unload();
        state.ResumeTiming();
    }
    // kIsRate divides by the measured time: 10,000 commands in 25 s show as 400 per second.
    state.counters["commands_per_s"] = benchmark::Counter(double(kCommands) * state.iterations(), benchmark::Counter::kIsRate);
}

// Fills the queue untimed, then times the service process from its start to its exit, so program
// start and connecting are part of the result, unlike in the raw loop, where Load() is not timed.
void BM_ServiceDrain(benchmark::State &state)
{
    if (!serverEnv(state))
        return;
    const QStringList list = commands();
    for (auto _ : state) {
        state.PauseTiming();
        auto inst = createInstallation();
        {
            TsStatement q(inst->db.get(), inst->db->DefaultUpdateTransaction());
            q.SetStartTransaction(true);
            q.SetSQL("Insert into ZT_Service (GUID,DATUM,BUCHUNG) Values (:Guid,:Datum,:Buchung)");
            const double start = Now().value;
            for (int i = 0; i < list.size(); ++i) {
                q.SetParam("Guid", TsCustomTable::NewGuid());
                // The rising DATUM records the order of the list in the rows; the last one lies
                // 9.999 s after the first.
                q.SetParam("Datum", QVariant::fromValue(TDateTime(start + i / 86400000.0)));  // 1 ms apart
                q.SetParam("Buchung", list[i]);
                q.ExecQuery();
            }
            // One commit for all rows, made before the service starts, so that it finds the whole
            // queue at once.
            inst->db->DefaultUpdateTransaction()->Commit();
        }
        QProcess service;
        service.setProgram(QStringLiteral(STECH_BINARY_DIR "/bin/ztservice"));
        service.setArguments({inst->name, "--once"});
        // The process id keeps two bench runs from writing to the same log.
        const QString log = QDir::temp().filePath(QStringLiteral("bench_service-%1.log").arg(QCoreApplication::applicationPid()));
        service.setStandardErrorFile(log);
        state.ResumeTiming();
        service.start();
        service.waitForFinished(-1);
        state.PauseTiming();
        TsStatement left(inst->db.get(), inst->db->DefaultTransaction());
        left.SetStartTransaction(true);
        // RDB$DATABASE holds exactly one row, so both counts arrive in a single fetch.
        left.SetSQL("SELECT (SELECT COUNT(*) FROM ZT_SERVICE), (SELECT COUNT(*) FROM ZT_SERVICE_FEHLER) FROM RDB$DATABASE");
        left.ExecQuery();
        left.Next();
        // The exit code alone is not enough: commands still queued or moved to the error table
        // would make the rate too good, and a service that could not start shows up as 10,000
        // remaining rows.
        if (service.exitCode() != 0 || left.FieldValue(0).toInt() != 0 || left.FieldValue(1).toInt() != 0)
            state.SkipWithError("the service did not book everything");
        left.Close();
        inst->db->DefaultTransaction()->Commit();
        QFile f(log);
        if (f.open(QIODevice::ReadOnly)) {
            // A log ending in a newline splits into a last empty piece, so the last full line is
            // the one before it: "a", "b", "" gives index 1. A log without a newline prints an
            // empty line.
            const QList<QByteArray> lines = f.readAll().split('\n');
            std::fprintf(stderr, "%s\n", lines.size() > 1 ? lines[lines.size() - 2].constData() : "");
        }
        QFile::remove(log);
        state.ResumeTiming();
    }
    state.counters["commands_per_s"] = benchmark::Counter(double(kCommands) * state.iterations(), benchmark::Counter::kIsRate);
}

// 20 terminals, one command each a second, for state.range(0) seconds.
void BM_Latency20Terminals(benchmark::State &state)
{
    if (!serverEnv(state))
        return;
    const int seconds = int(state.range(0));
    // Nothing is paused here, so the benchmark's own time includes the set-up and the waiting; the
    // results are the counters.
    for (auto _ : state) {
        auto inst = createInstallation();
        QProcess service;
        service.setProgram(QStringLiteral(STECH_BINARY_DIR "/bin/ztservice"));
        service.setArguments({inst->name});
        service.setStandardErrorFile(QProcess::nullDevice());
        service.start();
        QThread::sleep(1);  // started and waiting

        std::vector<std::unique_ptr<TsDatabase>> terminals;
        for (int t = 0; t < 20; ++t) {
            terminals.push_back(std::make_unique<TsDatabase>());
            terminals.back()->SetDatabaseName(inst->name);
            terminals.back()->Connect();
        }
        std::vector<std::pair<QString, double>> submitted;  // Text key, commit time
        QElapsedTimer clock;
        clock.start();
        for (int s = 0; s < seconds; ++s) {
            for (int t = 0; t < 20; ++t) {
                // spread over the second as independent terminals would be
                const qint64 due = s * 1000 + t * 50;
                // Due times count from the common start, not from the previous command, so one
                // slow insert does not shift the rest. Second 3 of terminal 7 is due at 3350 ms; a
                // late command goes out at once.
                while (clock.elapsed() < due)
                    QThread::msleep(1);
                TsDatabase &db = *terminals[t];
                // Terminal and second together are unique in the run, for example "7-3".
                const QString key = QStringLiteral("%1-%2").arg(t).arg(s);
                TsStatement q(&db, db.DefaultUpdateTransaction());
                q.SetStartTransaction(true);
                q.SetSQL("Insert into ZT_Service (GUID,DATUM,BUCHUNG) Values (:Guid,:Datum,:Buchung)");
                q.SetParam("Guid", TsCustomTable::NewGuid());
                q.SetParam("Datum", QVariant::fromValue(Now()));
                q.SetParam("Buchung", command(2000 + t, 2 * s, key));  // a Kommt: a new row with its creation time
                q.ExecQuery();
                db.DefaultUpdateTransaction()->Commit();
                // Read after the commit has returned. The service runs on this machine, so both
                // times come from the same clock.
                submitted.emplace_back(key, Now().value);
            }
        }
        // The last ones booked, then the creation times.
        TsDatabase &db = *inst->db;
        QElapsedTimer wait;
        wait.start();
        std::vector<double> latencies;
        while (wait.elapsed() < 30000) {
            TsStatement q(&db, db.DefaultTransaction());
            q.SetStartTransaction(true);
            q.SetSQL("SELECT TEXT, CREATEDATUM FROM ZT_BUCHUNG");
            q.ExecQuery();
            QHash<QString, double> created;
            while (q.Next())
                created.insert(q.FieldValue(0).toString(), q.FieldValue(1).value<TDateTime>().value);
            q.Close();
            db.DefaultTransaction()->Commit();
            // Keys are distinct and the database is new, so the sizes match only when every
            // command is booked: 20 terminals over 20 seconds make 400.
            if (created.size() >= qsizetype(submitted.size())) {
                // The difference is in days; 86,400,000 turns it into milliseconds.
                for (const auto &[key, at] : submitted)
                    latencies.push_back((created.value(key) - at) * 86400000.0);
                break;
            }
            QThread::msleep(200);
        }
        service.terminate();
        service.waitForFinished(10000);
        // Service and terminals must be disconnected before inst drops the database at the end of
        // the round.
        terminals.clear();
        if (latencies.size() != submitted.size()) {
            state.SkipWithError("not everything booked within 30 s");
            break;
        }
        std::sort(latencies.begin(), latencies.end());
        double sum = 0;
        for (double l : latencies)
            sum += l;
        state.counters["mean_ms"] = sum / double(latencies.size());
        state.counters["p50_ms"] = latencies[latencies.size() / 2];
        // With 400 sorted values this is index 380, and the median above is index 200.
        state.counters["p95_ms"] = latencies[latencies.size() * 95 / 100];
        state.counters["max_ms"] = latencies.back();
        state.counters["commands"] = double(latencies.size());
    }
}

// One Kommt at a time, 300 ms apart, into a service that waits for the event.
void BM_QuietQueueDelay(benchmark::State &state)
{
    if (!serverEnv(state))
        return;
    constexpr int kPresses = 40;
    for (auto _ : state) {
        auto inst = createInstallation();
        QProcess service;
        service.setProgram(QStringLiteral(STECH_BINARY_DIR "/bin/ztservice"));
        service.setArguments({inst->name});
        service.setStandardErrorFile(QProcess::nullDevice());
        service.start();
        QThread::sleep(1);  // started and waiting

        // The inserts have a connection of their own, apart from the one that polls for the
        // booking.
        TsDatabase terminal;
        terminal.SetDatabaseName(inst->name);
        terminal.Connect();
        TsDatabase &db = *inst->db;
        std::vector<double> delays;
        for (int i = 0; i < kPresses; ++i) {
            const QString key = QStringLiteral("q-%1").arg(i);
            TsStatement q(&terminal, terminal.DefaultUpdateTransaction());
            q.SetStartTransaction(true);
            q.SetSQL("Insert into ZT_Service (GUID,DATUM,BUCHUNG) Values (:Guid,:Datum,:Buchung)");
            q.SetParam("Guid", TsCustomTable::NewGuid());
            q.SetParam("Datum", QVariant::fromValue(Now()));
            q.SetParam("Buchung", command(2500, 2 * i, key));
            q.ExecQuery();
            terminal.DefaultUpdateTransaction()->Commit();
            const double committed = Now().value;
            QElapsedTimer wait;
            wait.start();
            // Zero stands for "not booked yet" and keeps the poll going; a real creation time is
            // far above it.
            double created = 0;
            // The poll interval does not enter the result, as the delay is taken from the stored
            // CREATEDATUM and not from the moment the row is seen.
            while (created == 0 && wait.elapsed() < 10000) {
                TsStatement r(&db, db.DefaultTransaction());
                r.SetStartTransaction(true);
                r.SetSQL("SELECT CREATEDATUM FROM ZT_BUCHUNG WHERE TEXT = :T");
                r.SetParam("T", key);
                r.ExecQuery();
                if (r.Next())
                    created = r.FieldValue(0).value<TDateTime>().value;
                r.Close();
                db.DefaultTransaction()->Commit();
                if (created == 0)
                    QThread::msleep(1);
            }
            if (created == 0) {
                state.SkipWithError("a command was not booked within 10 s");
                break;
            }
            delays.push_back((created - committed) * 86400000.0);
            // Lets the service finish and go back to waiting, so the next command again meets an
            // empty queue.
            QThread::msleep(300);
        }
        service.terminate();
        service.waitForFinished(10000);
        // Fewer values mean the loop above gave up. The check comes after the service has been
        // stopped, so the database can be dropped on this way out too.
        if (delays.size() != size_t(kPresses))
            break;
        std::sort(delays.begin(), delays.end());
        double sum = 0;
        for (double d : delays)
            sum += d;
        state.counters["mean_ms"] = sum / double(delays.size());
        state.counters["p50_ms"] = delays[delays.size() / 2];
        state.counters["max_ms"] = delays.back();
    }
}

// Real time is needed throughout: the booking is done in other processes, which this one's CPU
// time would not show. One iteration is enough, as each already handles many commands.
BENCHMARK(BM_RawLibraryLoop)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ServiceDrain)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Latency20Terminals)->Arg(20)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_QuietQueueDelay)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

// Replaces BENCHMARK_MAIN because a QCoreApplication has to exist while the benchmarks run
// QProcess and ask for the process id.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
