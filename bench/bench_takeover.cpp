// The stand-in service's takeover on the loopback server (ISC_USER/ISC_PASSWORD, STECH_FB_PORT):
// two ztservice processes on a fresh database, then the queue driver's clock-ins and clock-outs
// of ten people, and the holder killed (SIGKILL) or frozen (SIGSTOP, resumed once the stand-in
// took the lease) when it has booked half of them. Timed from the signal to the stand-in's first
// booking, its log line "gebucht" as it arrives on the pipe; its line "Lease übernommen" is timed
// beside it. Every round ends with each command booked exactly once, the queue empty and nothing
// set aside; a round that does not makes the bench exit with 1.
//
//   bench_takeover [--rounds=N] [--commands=N] [benchmark options]
//
// N rounds (default 3) for each lease (the default 15 s and a short 2 s) and signal, N commands
// (default 500); a table of min / median / max per case at the end.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "dataaccess/tsdatabase.h"
#include "dataaccess/tsstatement.h"
#include "support/installation.h"

namespace {

constexpr int kPeople = 10;
constexpr qint32 kFirstPnr = 6100;

int g_rounds = 3;
int g_commands = 500;
bool g_failed = false;

QString Bin(const QString &name) { return QStringLiteral(STECH_BINARY_DIR "/bin/") + name; }

// One time on the bench's steady clock, in milliseconds.
double Ms(const QElapsedTimer &clock) { return double(clock.nsecsElapsed()) / 1e6; }

// Runs the event loop (the services' pipes are read there) until pred holds or ms passed.
template <class Pred>
bool Until(Pred pred, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// A ztservice process whose log lines are read as they come, each with the bench clock's time of
// its arrival.
class Service
{
public:
    Service(const QString &database, const QString &config, const QElapsedTimer &clock) : m_clock(clock)
    {
        m_process.setProgram(Bin(QStringLiteral("ztservice")));
        m_process.setArguments({database, QStringLiteral("--config"), config});
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { Read(); });
        m_process.start();
        if (!m_process.waitForStarted(10000))
            throw std::runtime_error("ztservice not started (built?)");
    }
    ~Service()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(Pid(), SIGCONT);
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;

    pid_t Pid() const { return pid_t(m_process.processId()); }

    // When the first line holding text arrived at or after since; negative when none did.
    double Seen(const QString &text, double since = 0) const
    {
        for (const Line &l : m_lines)
            if (l.at >= since && l.text.contains(text))
                return l.at;
        return -1;
    }
    qsizetype Count(const QString &text) const
    {
        return std::count_if(m_lines.begin(), m_lines.end(), [&](const Line &l) { return l.text.contains(text); });
    }

    // The last lines, for a failed round.
    QString Log() const
    {
        QString tail;
        for (size_t i = m_lines.size() > 30 ? m_lines.size() - 30 : 0; i < m_lines.size(); ++i)
            tail += QStringLiteral("  %1 ms  %2\n").arg(m_lines[i].at, 9, 'f', 1).arg(m_lines[i].text);
        return tail;
    }

private:
    struct Line {
        double at;
        QString text;
    };
    void Read()
    {
        const double at = Ms(m_clock);
        m_partial += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_partial.indexOf('\n')) >= 0) {
            m_lines.push_back({at, QString::fromLocal8Bit(m_partial.left(end))});
            m_partial.remove(0, end + 1);
        }
    }

    const QElapsedTimer &m_clock;
    QProcess m_process;
    QByteArray m_partial;
    std::vector<Line> m_lines;
};

QList<QVariantList> Rows(TsDatabase &db, const QString &sql)
{
    TsStatement q(&db, db.DefaultTransaction());
    q.SetStartTransaction(true);
    q.SetTrimCharFields(true);
    q.SetSQL(sql);
    q.ExecQuery();
    QList<QVariantList> rows = q.FetchRows();
    db.DefaultTransaction()->Commit();
    return rows;
}

qint64 Count(TsDatabase &db, const QString &table)
{
    return Rows(db, QStringLiteral("SELECT COUNT(*) FROM ") + table).value(0).value(0).toLongLong();
}

// Terminals filling the queue: one driver per person, press i of person p with the Text "p-i".
// The caller runs the event loop until Done(): the services' pipes are read meanwhile.
class QueueDrivers
{
public:
    QueueDrivers(const QString &database, int commands)
    {
        const int perPerson = commands / kPeople;
        for (int p = 0; p < kPeople; ++p) {
            const qint32 pnr = kFirstPnr + p;
            m_drivers.push_back(std::make_unique<QProcess>());
            m_drivers.back()->setProcessChannelMode(QProcess::MergedChannels);
            m_drivers.back()->start(Bin(QStringLiteral("ztqueue_submit")), {database, QString::number(pnr), QString::number(perPerson)});
            for (int i = 0; i < perPerson; ++i)
                m_keys << QStringLiteral("%1-%2").arg(pnr).arg(i);
        }
    }
    const QStringList &Keys() const { return m_keys; }
    bool Done() const
    {
        return std::all_of(m_drivers.begin(), m_drivers.end(), [](const auto &d) { return d->state() == QProcess::NotRunning; });
    }
    // Empty when every driver submitted all of its presses.
    QString Failure() const
    {
        for (const auto &d : m_drivers)
            if (d->error() == QProcess::FailedToStart || d->exitStatus() != QProcess::NormalExit || d->exitCode() != 0)
                return QStringLiteral("queue driver failed (built?): ") + QString::fromLocal8Bit(d->readAll());
        return QString();
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_drivers;
    QStringList m_keys;
};

// Every key in exactly one booking and no booking of anything else, the queue empty, nothing set
// aside. Empty when so, else what is wrong.
QString BookedOnce(TsDatabase &db, const QStringList &keys)
{
    QMap<QString, int> seen;
    for (const QVariantList &row : Rows(db, QStringLiteral("SELECT TEXT FROM ZT_BUCHUNG")))
        for (const QString &key : row.value(0).toString().split(QStringLiteral("; "), Qt::SkipEmptyParts))
            ++seen[key];
    QStringList wrong;
    for (const QString &key : keys) {
        if (seen.value(key) != 1)
            wrong << QStringLiteral("%1 booked %2 times").arg(key).arg(seen.value(key));
        seen.remove(key);
    }
    for (auto it = seen.begin(); it != seen.end(); ++it)
        wrong << QStringLiteral("unexpected booking %1").arg(it.key());
    if (const qint64 left = Count(db, QStringLiteral("ZT_SERVICE")); left != 0)
        wrong << QStringLiteral("%1 commands left in the queue").arg(left);
    if (const qint64 aside = Count(db, QStringLiteral("ZT_SERVICE_FEHLER")); aside != 0)
        wrong << QStringLiteral("%1 commands set aside").arg(aside);
    if (wrong.size() > 5)
        wrong = wrong.mid(0, 5) << QStringLiteral("… %1 in all").arg(wrong.size());
    return wrong.join(QStringLiteral("; "));
}

struct Takeover {
    double firstBookingMs = 0;  // from the signal to the stand-in's first "gebucht"
    double leaseTakenMs = 0;    // from the signal to its "Lease übernommen"
    qint64 queued = 0;          // commands still queued at the signal
};

// One lease and signal with its rounds' figures, for the table at the end.
struct Case {
    int leaseMs;
    int sig;
    std::vector<double> firstBooking, leaseTaken, queued;
};

Takeover Round(int leaseMs, int sig)
{
    auto inst = NewBenchInstallation(true);
    const auto drop = qScopeGuard([&] { DropBenchInstallation(*inst); });  // after the services ended
    TsDatabase &db = *inst->db;
    BenchExec(db, "INSERT INTO ZT_ZEITART (ZEITART, BEZEICHNUNG, ZEITTYP, SOLLZEITTYP) VALUES ('A', 'Arbeit', '1', 0)");
    BenchExec(db, QStringLiteral("EXECUTE BLOCK AS DECLARE P INTEGER = %1; BEGIN WHILE (P < %2) DO BEGIN "
                                 "INSERT INTO CM_PERSONAL (PERSONALNR, NAME1) VALUES (:P, 'Bench'); P = P + 1; END END")
                      .arg(kFirstPnr)
                      .arg(kFirstPnr + kPeople));
    const QString config = inst->dir.filePath(QStringLiteral("lease.ini"));
    {
        QFile ini(config);
        if (!ini.open(QIODevice::WriteOnly))
            throw std::runtime_error("settings not written");
        ini.write(QStringLiteral("[Service]\nLeaseMs=%1\n").arg(leaseMs).toLatin1());
    }

    QElapsedTimer clock;
    clock.start();
    Service holder(inst->name, config, clock);
    const auto fail = [&](const QString &what, const Service *standIn) {
        QString text = what + QStringLiteral("\nholder:\n") + holder.Log();
        if (standIn)
            text += QStringLiteral("stand-in:\n") + standIn->Log();
        throw std::runtime_error(text.toStdString());
    };
    if (!Until([&] { return holder.Seen(QStringLiteral("gestartet für")) >= 0; }, 30000))
        fail(QStringLiteral("the holder did not start"), nullptr);
    Service standIn(inst->name, config, clock);
    if (!Until([&] { return standIn.Seen(QStringLiteral("Bereitschaft: es bucht")) >= 0; }, 30000))
        fail(QStringLiteral("the stand-in did not wait"), &standIn);
    // Both look at the lease every fifth of it, counted from their start: a failure comes at any
    // point of that, not always at the same one.
    const int tickMs = std::max(20, leaseMs / 5);
    Until([] { return false; }, int(QRandomGenerator::global()->bounded(tickMs)));

    QueueDrivers drivers(inst->name, g_commands);
    const QStringList &keys = drivers.Keys();
    // Half way through the commands, not at their start or end.
    const QString booked = QStringLiteral("ztservice: gebucht ");
    if (!Until([&] { return holder.Count(booked) >= keys.size() / 2; }, 60000))
        fail(QStringLiteral("the holder did not drain"), &standIn);
    const pid_t pid = holder.Pid();
    ::kill(pid, sig);
    const double signalled = Ms(clock);
    const auto resume = qScopeGuard([&] { ::kill(pid, SIGCONT); });
    const qint64 queued = Count(db, QStringLiteral("ZT_SERVICE"));
    if (queued == 0)
        fail(QStringLiteral("the drain ended before the signal"), &standIn);

    double taken = -1, first = -1;
    const bool standInBooked = Until(
        [&] {
            if (taken < 0) {
                taken = standIn.Seen(QStringLiteral("Lease übernommen"), signalled);
                if (taken >= 0 && sig == SIGSTOP)
                    ::kill(pid, SIGCONT);  // taken over: the frozen holder comes back
            }
            first = standIn.Seen(booked, signalled);
            return first >= 0;
        },
        3 * leaseMs + 30000);
    if (!standInBooked)
        fail(QStringLiteral("the stand-in did not book"), &standIn);
    if (!Until([&] { return drivers.Done(); }, 120000) || !drivers.Failure().isEmpty())
        fail(drivers.Failure(), &standIn);
    if (!Until([&] { return Count(db, QStringLiteral("ZT_SERVICE")) == 0; }, 120000))
        fail(QStringLiteral("the stand-in did not drain"), &standIn);
    // The resumed holder knows it lost before the bookings are counted.
    if (sig == SIGSTOP && !Until([&] { return holder.Seen(QStringLiteral("Bereitschaft: es bucht"), signalled) >= 0; }, 30000))
        fail(QStringLiteral("the resumed holder did not stand by"), &standIn);
    if (const QString wrong = BookedOnce(db, keys); !wrong.isEmpty())
        fail(wrong, &standIn);
    return {first - signalled, taken - signalled, queued};
}

const char *SignalName(int sig) { return sig == SIGKILL ? "SIGKILL" : "SIGSTOP"; }

void BM_Takeover(benchmark::State &state, Case *c)
{
    const int leaseMs = c->leaseMs, sig = c->sig;
    if (qEnvironmentVariableIsEmpty("ISC_PASSWORD")) {
        state.SkipWithError("ISC_USER/ISC_PASSWORD not set");
        g_failed = true;
        return;
    }
    for (auto _ : state) {
        try {
            const Takeover t = Round(leaseMs, sig);
            c->firstBooking.push_back(t.firstBookingMs);
            c->leaseTaken.push_back(t.leaseTakenMs);
            c->queued.push_back(double(t.queued));
            state.SetIterationTime(t.firstBookingMs / 1000.0);
        } catch (const std::exception &e) {  // EFBError too
            std::fprintf(stderr, "lease %d ms, %s: %s\n", leaseMs, SignalName(sig), e.what());
            state.SkipWithError("round failed");
            g_failed = true;
            break;
        }
    }
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void PrintTable(const std::vector<Case> &cases)
{
    std::printf("\nms from the signal to the stand-in's first booking (log line \"gebucht\") and to its \"Lease übernommen\"\n");
    std::printf("%-8s %-8s %6s  %8s %8s %8s  %8s %8s %8s  %s\n", "lease", "signal", "rounds", "book min", "median", "max",
                "take min", "median", "max", "queued at the signal (median)");
    for (const Case &s : cases) {
        if (s.firstBooking.empty())
            continue;
        const auto [lo, hi] = std::minmax_element(s.firstBooking.begin(), s.firstBooking.end());
        const auto [tlo, thi] = std::minmax_element(s.leaseTaken.begin(), s.leaseTaken.end());
        std::printf("%-8s %-8s %6zu  %8.0f %8.0f %8.0f  %8.0f %8.0f %8.0f  %.0f of %d\n",
                    (std::to_string(s.leaseMs / 1000) + " s").c_str(), SignalName(s.sig), s.firstBooking.size(), *lo,
                    Median(s.firstBooking), *hi, *tlo, Median(s.leaseTaken), *thi, Median(s.queued), g_commands / kPeople * kPeople);
    }
}

// --name=N taken out of the arguments; false when it is there but no positive number.
bool TakeOption(int &argc, char **argv, const char *name, int &value)
{
    const std::string prefix = std::string("--") + name + '=';
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) != 0)
            continue;
        bool ok = false;
        value = QByteArray(argv[i] + prefix.size()).toInt(&ok);
        std::copy(argv + i + 1, argv + argc + 1, argv + i);
        --argc;
        return ok && value > 0;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (!TakeOption(argc, argv, "rounds", g_rounds) || !TakeOption(argc, argv, "commands", g_commands) ||
        g_commands < 2 * kPeople) {
        std::fprintf(stderr, "usage: bench_takeover [--rounds=N] [--commands=N (at least %d)] [benchmark options]\n", 2 * kPeople);
        return 2;
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::vector<Case> cases;
    for (int leaseMs : {15000, 2000})
        for (int sig : {SIGKILL, SIGSTOP})
            cases.push_back({leaseMs, sig, {}, {}, {}});
    for (Case &c : cases)
        benchmark::RegisterBenchmark(("Takeover/lease" + std::to_string(c.leaseMs) + "ms/" + SignalName(c.sig)).c_str(),
                                     BM_Takeover, &c)
            ->Iterations(g_rounds)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintTable(cases);
    return g_failed ? 1 : 0;
}
