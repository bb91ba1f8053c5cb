// What a press costs the person at the terminal, through the real window: "gerd" signs on by
// typing, and BT_Beginn (the time type chosen from ED_Zeitart) and BT_Geht are clicked in turn.
//   Press/<line>       the time from the click until LB_AktStand shows the state the press leads
//                      to (the click has returned and the label has changed), the journal's sync
//                      to disk included. Counters: median_ms, p95_ms, max_ms of the presses, the
//                      share answered as "(wird gebucht)", and gap_ms, the longest the event loop
//                      went without a 10 ms timer of the bench's own during the run.
//                      normal:  the loopback server, each press once the one before is booked and
//                               read back; booked_*_ms: click until the label says it is booked;
//                      rtt20ms: the same through a relay that delays every chunk 10 ms each way;
//                      .../busy: presses a second apart, the one before still on its way;
//                      hung:    the server SIGSTOPped after sign-on, presses a second apart;
//                               replay_gap_ms is the longest gap while they are sent after SIGCONT.
//   HungGap            one press, then 40 s of a hung server: the time is the longest event-loop
//                      gap in those 40 s; after SIGCONT replay_gap_ms is the longest gap until the
//                      journal is empty and everything asked beside the window is answered
//                      (replay_ms later); waiting: the presses kept when the server resumed.
// Presses stay at least a second of server time apart, as the bookings' times have seconds only.
// The bench starts a Firebird server of its own (scripts/fbserver.sh on a port of its own) with a
// demo database; user and password come from ISC_USER / ISC_PASSWORD, else the throwaway ones of
// that script. The terminal's folder and journal lie below the current directory, so the journal
// syncs to that disk. STECH_BENCH_PRESS_LOG=1 prints every press's time to stderr.
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "benchserver.h"
#include "dataaccess/sqlscript.h"
#include "dataaccess/tsdatabase.h"
#include "dataaccess/tsstatement.h"
#include "dataaccess/tstransaction.h"
#include "delayrelay.h"
#include "foundation/basisdef.h"
#include "foundation/clock.h"
#include "foundation/win1252.h"
#include "terminal/hintergrund.h"
#include "terminalwindow.h"
#include "windowbench.h"

namespace {

constexpr qint32 kPnr = 1007;  // demo operator "gerd"
constexpr int kAnswerLimitMs = 10000;  // a label that has not changed by then counts as no answer

QStringList g_messages;  // shown, and answered at once
std::unique_ptr<QTemporaryDir> g_work;  // below the directory the bench was started in

// ---- The server, its demo database and the terminal on it --------------------------------

struct Site {
    BenchServer server{4100};
    QString path;  // the database file on the server's machine
    std::unique_ptr<TsDatabase> db;  // the bench's own connection, for counting the bookings
    TDateTime created = 0;
    int rowsBefore = 0;  // the demo's rows of the operator from then on
    QString Name(quint16 port) const { return QStringLiteral("127.0.0.1/%1:%2").arg(port).arg(path); }
};
std::unique_ptr<Site> g_site;

int RowsSinceStart();

Site &TheSite()
{
    if (g_site)
        return *g_site;
    auto site = std::make_unique<Site>();
    site->path = site->server.Directory() + QStringLiteral("/press.fdb");
    site->db = std::make_unique<TsDatabase>();
    site->db->SetDatabaseName(site->Name(quint16(site->server.Port().toUInt())));
    site->db->CreateDatabase();
    TsSqlScript::RunFiles(*site->db, TsSqlScript::InstallScripts(QStringLiteral(STECH_SOURCE_DIR "/db"), true));
    site->created = Now() - 1.0 / 1440;
    g_site = std::move(site);
    g_site->rowsBefore = RowsSinceStart();
    return *g_site;
}

int RowsSinceStart()
{
    TsDatabase &db = *g_site->db;
    TsStatement q(&db, db.DefaultUpdateTransaction());
    q.SetStartTransaction(true);
    q.SetSQL(QStringLiteral("select count(*) from ZT_BUCHUNG where PERSONALNR = :P and VON >= :T"));
    q.SetParam(0, kPnr);
    q.SetParam(1, QVariant::fromValue(g_site->created));
    q.ExecQuery();
    q.Next();
    const int n = q.FieldValue(0).toInt();
    q.Close();
    db.DefaultUpdateTransaction()->Commit();
    return n;
}

enum class Line { Direct, Relayed };

struct Terminal {
    Line line = Line::Direct;
    QTemporaryDir dir{g_work->filePath(QStringLiteral("terminal-XXXXXX"))};  // program folder, journal
    std::unique_ptr<DelayRelay> relay;
    BenchTerminalWindow terminal;
    TZTStechkonsole *window = nullptr;
    double lastPress = 0;  // server time of the last press, as the terminal knew it
    int kommt = 0;         // clock-ins pressed
};
std::unique_ptr<Terminal> g_term;
int g_kommtPressed = 0;  // over all terminals: each is one row of ZT_BUCHUNG once booked

void CloseTerminal()
{
    if (!g_term)
        return;
    g_term->terminal.Close();
    g_kommtPressed += g_term->kommt;
    g_term.reset();
}

// Runs the event loop, as an idle terminal would, until pred holds or ms have passed.
bool SpinUntil(const std::function<bool()> &pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() >= ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
    return true;
}

void SpinFor(int ms)
{
    SpinUntil([] { return false; }, ms);
}

QLabel *StateLabel(TZTStechkonsole *w) { return Ctl<QLabel>(w, "LB_AktStand"); }

bool Kept(TZTStechkonsole *w) { return StateLabel(w)->text().endsWith(QStringLiteral(" (wird gebucht)")); }

// Nothing on its way: the journal is empty, the label says it is booked, and all asked beside the
// window is answered, also what the answers asked for (a booked press is read back).
bool Settled(const Terminal &t)
{
    return t.window->Core().PendingBookings() == 0 && !Kept(t.window) && THintergrundAuftraege::AlleRuhig();
}

bool WaitSettled(const Terminal &t, int ms)
{
    QElapsedTimer clock;
    clock.start();
    do {
        if (!SpinUntil([&] { return Settled(t); }, int(std::max<qint64>(0, ms - clock.elapsed()))))
            return false;
        ProcessEvents();  // an answer queued just before its worker fell quiet
    } while (!Settled(t));
    return true;
}

void SignOn(Terminal &t)
{
    TZTStechkonsole *w = t.window;
    auto *bediener = Ctl<QLineEdit>(w, "ED_Bediener");
    auto *passwort = Ctl<QLineEdit>(w, "ED_Passwort");
    bediener->clear();
    passwort->clear();
    QTest::keyClicks(bediener, QStringLiteral("gerd"));
    QTest::keyClicks(passwort, QStringLiteral("demo07"));
    QTest::mouseClick(Ctl<QAbstractButton>(w, "BT_Anmelden"), Qt::LeftButton);
    const bool on = SpinUntil([&] { return w->Core().PersonalNr() == kPnr; }, 60000) && WaitSettled(t, 60000);
    if (!on || !g_messages.isEmpty())
        throw std::runtime_error(("not signed on: " + g_messages.join(QStringLiteral(" | "))).toStdString());
}

// Back to the sign-on panel and on again, as the next person would.
void SignOnAgain(Terminal &t)
{
    QTest::mouseClick(Ctl<QAbstractButton>(t.window, "BT_Anmeldung"), Qt::LeftButton);
    ProcessEvents();
    SignOn(t);
}

Terminal &TheTerminal(Line line)
{
    if (g_term && g_term->line == line)
        return *g_term;
    CloseTerminal();
    Site &site = TheSite();
    auto t = std::make_unique<Terminal>();
    t->line = line;
    const quint16 serverPort = quint16(site.server.Port().toUInt());
    quint16 port = serverPort;
    if (line == Line::Relayed) {
        t->relay = std::make_unique<DelayRelay>(serverPort, std::chrono::milliseconds(10));
        if (t->relay->Port() == 0)
            throw std::runtime_error("relay does not listen");
        port = t->relay->Port();
    }
    // No credentials in the file: the terminal and the library take them from the environment.
    QFile config(t->dir.filePath(QStringLiteral("Stechkonsole.zs")));
    if (!config.open(QIODevice::WriteOnly))
        throw std::runtime_error("Stechkonsole.zs not written");
    config.write(ToWin1252(QStringList{QStringLiteral("[Database]"), QStringLiteral("DatabaseName=") + site.Name(port),
                                       QStringLiteral("ZTSERVICE=0"), QString(), QStringLiteral("[EINSTELLUNGEN]"),
                                       QString(), QStringLiteral("[Display]"), QStringLiteral("Abmelden=0")}
                               .join(QStringLiteral("\r\n"))));
    config.close();
    qputenv("XDG_DATA_HOME", QFile::encodeName(t->dir.filePath(QStringLiteral("daten"))));
    BasisDef.SetVar(QStringLiteral("ExePath"), t->dir.path() + u'/');
    QDir::setCurrent(t->dir.path());

    t->window = t->terminal.Start();
    g_term = std::move(t);
    SignOn(*g_term);
    return *g_term;
}

// ---- The press ------------------------------------------------------------------------------

// The time type "A" chosen from the drop-down list, with the mouse.
void ChooseTimeType(TZTStechkonsole *w)
{
    auto *combo = Ctl<QComboBox>(w, "ED_Zeitart");
    const int row = std::max(0, combo->findData(QStringLiteral("A")));
    if (combo->currentIndex() == row)
        return;
    combo->showPopup();
    QAbstractItemView *list = combo->view();
    const QModelIndex index = list->model()->index(row, combo->modelColumn(), combo->rootModelIndex());
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    ProcessEvents();
    if (combo->currentIndex() != row)
        throw std::runtime_error("time type not chosen");
}

struct PressResult {
    double ms = 0;
    bool kept = false;     // answered "(wird gebucht)"
    QElapsedTimer clicked;  // started at the click
};

// The next press of the person: "Ende" while clocked in, else "Beginn" with time type "A".
PressResult Press(Terminal &t)
{
    TZTStechkonsole *w = t.window;
    QLabel *label = StateLabel(w);
    const bool geht = label->text().startsWith(QStringLiteral("Aktueller Stand: Kommt "));
    if (!geht)
        ChooseTimeType(w);
    // A second of server time after the last press.
    const auto second = [](double t) { return std::floor(t * 86400.0); };
    if (!SpinUntil([&] { return second(w->Core().KnownServerTime()) > second(t.lastPress); }, 3000))
        throw std::runtime_error("the terminal's clock does not move");
    const QString before = label->text();
    auto *button = Ctl<QAbstractButton>(w, geht ? "BT_Geht" : "BT_Beginn");
    const TDateTime pressed = w->Core().KnownServerTime();

    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(button, Qt::LeftButton);
    while (label->text() == before && clock.elapsed() < kAnswerLimitMs)
        QCoreApplication::processEvents();
    const qint64 ns = clock.nsecsElapsed();

    t.lastPress = pressed;
    PressResult result{double(ns) / 1e6, false, clock};
    const QString now = label->text();
    const QString expected = geht ? QStringLiteral("Aktueller Stand: Geht ") : QStringLiteral("Aktueller Stand: Kommt ");
    if (!now.startsWith(expected) || !g_messages.isEmpty())
        throw std::runtime_error(("no answer to " + std::string(geht ? "Geht" : "Beginn") + " within the limit: \"" +
                                  now.toStdString() + "\" " + g_messages.join(QStringLiteral(" | ")).toStdString()));
    if (!geht)
        ++t.kommt;
    result.kept = Kept(w);
    if (qEnvironmentVariableIsSet("STECH_BENCH_PRESS_LOG"))
        std::fprintf(stderr, "press %s: %.2f ms\n", geht ? "Geht" : "Beginn", result.ms);
    return result;
}

// The longest time the event loop went without running a 10 ms timer of the bench's own.
class EventLoopProbe
{
public:
    EventLoopProbe()
    {
        m_timer.setInterval(10);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 gap = m_since.nsecsElapsed();
            m_since.restart();
            if (gap > m_longestNs) {
                m_longestNs = gap;
                m_atMs = m_run.elapsed();
            }
        });
        m_since.start();
        m_run.start();
        m_timer.start();
    }
    double LongestMs() const { return double(std::max(m_longestNs, m_since.nsecsElapsed())) / 1e6; }
    // When the longest gap ended, in ms since the probe started.
    qint64 AtMs() const { return m_atMs; }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    QElapsedTimer m_run;
    qint64 m_longestNs = 0;
    qint64 m_atMs = 0;
};

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const auto rank = std::size_t(std::ceil(p * double(v.size())));
    return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

void ReportPresses(benchmark::State &state, const std::vector<PressResult> &presses,
                   const std::vector<double> &booked)
{
    if (!booked.empty()) {
        state.counters["booked_median_ms"] = Percentile(booked, 0.5);
        state.counters["booked_p95_ms"] = Percentile(booked, 0.95);
    }
    std::vector<double> ms;
    int kept = 0;
    for (const PressResult &p : presses) {
        ms.push_back(p.ms);
        kept += p.kept;
    }
    state.counters["median_ms"] = Percentile(ms, 0.5);
    state.counters["p95_ms"] = Percentile(ms, 0.95);
    state.counters["max_ms"] = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
    state.counters["kept"] = presses.empty() ? 0 : double(kept) / double(presses.size());
}

// Resumes the hung server and waits until what was kept is booked and read back; the probe
// tells the longest gap meanwhile. Returns the time it took.
double Replay(benchmark::State &state, Terminal &t, BenchServer::Hanging &hang)
{
    EventLoopProbe probe;
    QElapsedTimer clock;
    clock.start();
    hang.Resume();
    const bool booked = WaitSettled(t, 180000);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    state.counters["replay_gap_ms"] = probe.LongestMs();
    if (!booked)
        state.SkipWithError(("kept presses not booked after the server resumed: " +
                             QString::number(t.window->Core().PendingBookings()) + " waiting")
                                .toStdString()
                                .c_str());
    return ms;
}

// How the presses of a run follow each other.
enum class Pace {
    Settled,  // each once the one before is booked and read back (booked_ms: click until booked)
    Busy,     // a second apart, the one before still on its way
    Hung,     // a second apart on a hung server, sent after SIGCONT
};

void BM_Press(benchmark::State &state, Line line, Pace pace)
{
    try {
        Terminal &t = TheTerminal(line);
        if (pace == Pace::Hung)
            SignOnAgain(t);
        if (!WaitSettled(t, 60000))
            throw std::runtime_error("bookings before the run not sent");
        std::optional<BenchServer::Hanging> hang;
        if (pace == Pace::Hung)
            hang.emplace(g_site->server);
        std::vector<PressResult> presses;
        std::vector<double> booked;
        {
            EventLoopProbe probe;
            for (auto _ : state) {
                presses.push_back(Press(t));
                state.SetIterationTime(presses.back().ms / 1000.0);
                if (pace != Pace::Settled)
                    continue;
                if (!SpinUntil([&] { return !Kept(t.window); }, 60000))
                    throw std::runtime_error("the press was not booked");
                booked.push_back(double(presses.back().clicked.nsecsElapsed()) / 1e6);
                if (!WaitSettled(t, 60000))
                    throw std::runtime_error("the press was not read back");
            }
            state.counters["gap_ms"] = probe.LongestMs();
        }
        ReportPresses(state, presses, booked);
        if (hang)
            Replay(state, t, *hang);
        else if (pace == Pace::Busy && !WaitSettled(t, 60000))
            state.SkipWithError("presses not booked");
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void BM_HungGap(benchmark::State &state)
{
    try {
        Terminal &t = TheTerminal(Line::Direct);
        SignOnAgain(t);
        for (auto _ : state) {
            BenchServer::Hanging hang(g_site->server);
            const PressResult press = Press(t);
            EventLoopProbe probe;
            SpinFor(40000);
            const double gap = probe.LongestMs();
            state.SetIterationTime(gap / 1000.0);
            state.counters["press_ms"] = press.ms;
            state.counters["gap_at_s"] = double(probe.AtMs()) / 1000.0;
            state.counters["waiting"] = t.window->Core().PendingBookings();
            state.counters["replay_ms"] = Replay(state, t, hang);
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

}  // namespace

int main(int argc, char **argv)
{
    const WindowBenchEnvironment environment;
    QApplication app(argc, argv);
    WindowBenchEnvironment::Started(g_messages);
    const QString started = QDir::currentPath();
    g_work = std::make_unique<QTemporaryDir>(QDir(started).filePath(QStringLiteral("bench-press-XXXXXX")));

    benchmark::Initialize(&argc, argv);
    const auto press = [](const char *name, Line line, Pace pace, int presses) {
        benchmark::RegisterBenchmark(name, BM_Press, line, pace)
            ->Iterations(presses)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    };
    press("Press/normal", Line::Direct, Pace::Settled, 30);
    press("Press/normal/busy", Line::Direct, Pace::Busy, 20);
    press("Press/rtt20ms", Line::Relayed, Pace::Settled, 30);
    press("Press/rtt20ms/busy", Line::Relayed, Pace::Busy, 20);
    press("Press/hung", Line::Direct, Pace::Hung, 10);
    benchmark::RegisterBenchmark("HungGap", BM_HungGap)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    int rows = -1;
    if (g_site) {
        CloseTerminal();
        try {
            rows = RowsSinceStart() - g_site->rowsBefore;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "bookings not counted: %s\n", e.what());
        }
        std::printf("clock-ins pressed: %d, rows booked: %d\n", g_kommtPressed, rows);
        try {
            g_site->db->DropDatabase();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "bench database not dropped: %s\n", e.what());
        }
        g_site.reset();
    }
    QDir::setCurrent(started);
    g_work.reset();
    for (const QString &m : g_messages)
        std::fprintf(stderr, "message: %s\n", qPrintable(m));
    return rows >= 0 && rows != g_kommtPressed ? 1 : 0;
}
