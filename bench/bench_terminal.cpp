// The terminal window on a fresh demo installation, embedded and through the loopback server:
//   SignOn       operator "gerd" signs on until the state is shown and painted (the return to
//                the sign-on panel is not timed),
//   SignOnAgain  the same while the stamping page is already shown: no change of panels and
//                window height,
//   Beginn       clock-in in direct mode until the state label is updated and painted (the
//                clock-out that brings the next round back to the same state is not timed),
//   Start        window, data modules and first show until the sign-on panel is painted (embedded).
// SignOn and Beginn are compared with the same statements sent straight through the Firebird
// OO API: "Raw" the terminal's own statements as it sends them (each ExecSQLVariant in its own
// transaction, prepared anew; the day bookings select prepared once on a read transaction, as the
// window's dataset keeps it), "RawFull" those plus the statements of the calculation library on a
// connection of its own, "RawPrepared" the terminal's statements with every one prepared once,
// "RawLookup" those one-row selects in the kept read transaction, as the terminal sends them now.
// After the runs the statements each action sent are listed (terminal: transactions started and
// statements of its dataset TA_Temp; library: its statement log).
//
// "relayed/0ms" and "relayed/20ms" run SignOn and Beginn on the server again, the terminal and its
// library reaching it through a relay that adds that delay to every round trip; the counter
// "roundtrips" is what the timed part sent and waited for.
//
// The server runs need the loopback server (scripts/fbserver.sh start); user and password come
// from ISC_USER / ISC_PASSWORD, else the throwaway credentials of that script.
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QUuid>
#include <QWindow>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>

#include "dataaccess/fbclient.h"
#include "latencyproxy.h"
#include "rawstatement.h"
#include "dataaccess/sqlscript.h"
#include "dataaccess/tsdatabase.h"
#include "dataaccess/tsstatement.h"
#include "dataaccess/tstable.h"
#include "dataaccess/tstransaction.h"
#include "foundation/basisdef.h"
#include "foundation/clock.h"
#include "foundation/showmsg.h"
#include "foundation/win1252.h"
#include "terminal/ui/ztstechkonsole.h"
#include "timedata/tstool.h"
#include "timedata/ztberechnung.h"
#include "timedata/zttools.h"
#include "support/windowcontrols.h"

namespace {

constexpr qint32 kPnr = 1007;  // demo operator "gerd": cost centre 200, cost unit "P-200"
const char *const kBediener = "gerd";
const char *const kPasswort = "demo07";

QString ServerUser() { return qEnvironmentVariable("ISC_USER", QStringLiteral("SYSDBA")); }
QString ServerPassword() { return qEnvironmentVariable("ISC_PASSWORD", QStringLiteral("stechtest")); }

// Messages are recorded and answered at once: nothing may wait for a dialog.
QStringList g_messages;

// ---- The installation and the terminal on it ------------------------------------------------

struct Installation {
    bool server = false;
    bool relayed = false;  // the terminal and its library reach the server through g_proxy
    QTemporaryDir dir;  // program folder: configuration, the library's statement log
    QString name;
    std::unique_ptr<TsDatabase> db;  // the bench's own connection: clean-up and counting
    TDateTime created;
};

struct Terminal {
    TZTBerechnung berechnung;  // outlives the window and the data module that unloads it
    QPointer<TZTStechkonsole> window;
    std::unique_ptr<TZTTools> tools;
    std::unique_ptr<TsTool> tool;
};

struct RawSide;
enum class RawMode { Terminal, Full, Prepared, Lookup };

std::unique_ptr<Installation> g_inst;
// Server runs through a relay that adds latency per round trip and counts round trips; set by
// the relayed benchmarks before they take the installation.
std::unique_ptr<LatencyProxy> g_proxy;
bool g_relay = false;
std::unique_ptr<Terminal> g_term;
std::unique_ptr<RawSide> g_raw;
QStringList g_report;

void Exec(TsDatabase &db, const QString &sql, const QVariantList &params = {})
{
    TsStatement q(&db, db.DefaultUpdateTransaction());
    q.SetStartTransaction(true);
    q.SetSQL(sql);
    for (int i = 0; i < params.size(); ++i)
        q.SetParam(i, params[i]);
    q.ExecQuery();
    q.Close();
    db.DefaultUpdateTransaction()->Commit();
}

// The database's next transaction number: each ExecSQLVariant and each booking of the library
// runs in a transaction of its own, so the difference around an action counts them (the reading
// itself takes one).
qint64 NextTransaction()
{
    TsDatabase &db = *g_inst->db;
    TsStatement q(&db, db.DefaultUpdateTransaction());
    q.SetStartTransaction(true);
    q.SetSQL(QStringLiteral("select MON$NEXT_TRANSACTION from MON$DATABASE"));
    q.ExecQuery();
    q.Next();
    const qint64 n = q.FieldValue(0).toLongLong();
    q.Close();
    db.DefaultUpdateTransaction()->Commit();
    return n;
}

// Removes the bench's bookings so that every round starts from the demo data.
void DeleteBenchBookings()
{
    Exec(*g_inst->db, QStringLiteral("delete from ZT_BUCHUNG where PERSONALNR = :P and VON >= :T"),
         {kPnr, QVariant::fromValue(g_inst->created)});
}

void CloseTerminal()
{
    if (!g_term)
        return;
    if (g_term->window) {
        g_term->window->close();
        delete g_term->window.data();
    }
    g_term->tools.reset();  // unloads the calculation library
    g_term->tool.reset();
    BasisDef.SetDefaultDatabase(nullptr);
    g_term.reset();
}

void DropInstallation()
{
    CloseTerminal();
    g_raw.reset();
    if (!g_inst)
        return;
    try {
        g_inst->db->DropDatabase();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench database not dropped: %s\n", e.what());
    }
    g_inst.reset();
}

Installation &TheInstallation(bool server)
{
    const bool relayed = server && g_relay;
    if (g_inst && (g_inst->server != server || g_inst->relayed != relayed))
        DropInstallation();
    if (g_inst)
        return *g_inst;
    auto inst = std::make_unique<Installation>();
    inst->server = server;
    inst->relayed = relayed;
    const QString file = QStringLiteral("stech-bench-") + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".fdb";
    inst->name = server ? (QStringLiteral("127.0.0.1/") + qEnvironmentVariable("STECH_FB_PORT", QStringLiteral("3052")) + u':') + qEnvironmentVariable("STECH_SERVER_DBDIR", "/tmp") +
                              u'/' + file
                        : inst->dir.filePath(file);
    inst->db = std::make_unique<TsDatabase>();
    inst->db->SetDatabaseName(inst->name);
    // Off as in the tests; STECH_BENCH_FORCED_WRITES=1 measures with synchronous writes.
    const bool forcedWrites = qEnvironmentVariableIntValue("STECH_BENCH_FORCED_WRITES") != 0;
    inst->db->SetForcedWrites(forcedWrites ? TsDatabase::ForcedWrites::On : TsDatabase::ForcedWrites::Off);
    inst->db->CreateDatabase();
    TsSqlScript::RunFiles(*inst->db, TsSqlScript::InstallScripts(QStringLiteral(STECH_SOURCE_DIR "/db"), true));
    inst->created = Now() - 1.0 / 1440;
    // No credentials in the file: the terminal and the library take them from the environment.
    QFile config(inst->dir.filePath("Stechkonsole.zs"));
    if (!config.open(QIODevice::WriteOnly))
        throw std::runtime_error("Stechkonsole.zs not written");
    QString terminalName = inst->name;
    if (relayed) {
        if (!g_proxy)
            g_proxy = std::make_unique<LatencyProxy>("127.0.0.1",
                                                     qEnvironmentVariableIntValue("STECH_FB_PORT") ?: 3052);
        terminalName = QStringLiteral("127.0.0.1/%1:").arg(g_proxy->Port()) +
                       inst->name.mid(inst->name.indexOf(u':') + 1);
    }
    config.write(ToWin1252(QStringList{"[Database]", "DatabaseName=" + terminalName, "ZTSERVICE=0", "",
                                       "[EINSTELLUNGEN]", "", "[Display]", ""}
                               .join("\r\n")));
    config.close();
    BasisDef.SetVar("ExePath", inst->dir.path() + u'/');
    QDir::setCurrent(inst->dir.path());
    g_inst = std::move(inst);
    return *g_inst;
}

// Window, data modules and the first show, as the program entry does.
void StartTerminal()
{
    g_term = std::make_unique<Terminal>();
    g_term->berechnung.SetProgramDir(QStringLiteral(STECH_BINARY_DIR "/bin"));
    g_term->tools = std::make_unique<TZTTools>(g_term->berechnung);
    g_term->tool = std::make_unique<TsTool>();
    TZTContext context;
    context.Tools = g_term->tools.get();
    context.Tool = g_term->tool.get();
    context.Berechnung = &g_term->berechnung;
    g_term->window = new TZTStechkonsole(context);
    g_term->window->SetArguments({QStringLiteral("stechkonsole")});
    g_term->window->show();
    ProcessEvents();
}

void SignOn(TZTStechkonsole *w)
{
    Ctl<QLineEdit>(w, "ED_Bediener")->setText(kBediener);
    Ctl<QLineEdit>(w, "ED_Passwort")->setText(kPasswort);
    Ctl<QAbstractButton>(w, "BT_Anmelden")->click();
    QCoreApplication::processEvents();
}

void SelectTimeTypeA(TZTStechkonsole *w)
{
    Ctl<QComboBox>(w, "ED_Zeitart")->setCurrentIndex(Ctl<QComboBox>(w, "ED_Zeitart")->findData(QStringLiteral("A")));
}

bool ServerUsable(benchmark::State &state, bool server)
{
    if (!server)
        return true;
    static const bool available = [] {
        TsDatabase probe;
        probe.SetDatabaseName(QStringLiteral("127.0.0.1/") + qEnvironmentVariable("STECH_FB_PORT", QStringLiteral("3052")) + QStringLiteral(":/tmp/stech-bench-probe-") +
                              QUuid::createUuid().toString(QUuid::WithoutBraces) + ".fdb");
        try {
            probe.Connect();
            return true;
        } catch (const EFBError &e) {
            return !e.HasGdsCode(335544721);  // isc_network_error: nobody listens
        }
    }();
    if (!available) {
        state.SkipWithError("loopback server unreachable: scripts/fbserver.sh start");
        return false;
    }
    return true;
}

// A terminal on the installation of that kind, signed off (sign-on panel shown).
TZTStechkonsole *TheTerminal(bool server)
{
    TheInstallation(server);
    if (!g_term || !g_term->window) {
        CloseTerminal();
        StartTerminal();
        // The first sign-on connects the library and loads the day models; measured are the later ones.
        SignOn(g_term->window);
        Ctl<QAbstractButton>(g_term->window, "BT_Anmeldung")->click();
        if (!g_messages.isEmpty())
            throw std::runtime_error(g_messages.join(" | ").toStdString());
    }
    return g_term->window;
}

// Counts what one action sends: transactions started (each ExecSQLVariant and each booking of
// the library is one), statements of the window's dataset TA_Temp (its selects and the operator
// lock), and the library's statement log.
void Census(const QString &title, const std::function<void()> &action)
{
    TZTStechkonsole *w = g_term ? g_term->window.data() : nullptr;
    const QString log = g_inst->dir.filePath("library.sql");
    QFile::remove(log);
    qputenv("ZTBERECHNUNG_SQLLOG", QFile::encodeName(log));
    const quint64 tempBefore = w ? w->Core().QueryStatements() : 0;
    const qint64 before = NextTransaction();
    action();
    const qint64 after = NextTransaction();
    qunsetenv("ZTBERECHNUNG_SQLLOG");
    w = g_term ? g_term->window.data() : nullptr;
    QStringList lines;
    lines << QStringLiteral("%1 (%2):").arg(title, g_inst->server ? "server" : "embedded");
    lines << QStringLiteral("  transactions started: %1").arg(after - before - 1);
    if (w)
        lines << QStringLiteral("  TA_Temp statements: %1").arg(w->Core().QueryStatements() - tempBefore);
    QFile f(log);
    if (f.open(QIODevice::ReadOnly)) {
        const QStringList sql = FromWin1252(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
        lines << QStringLiteral("  library statements: %1").arg(sql.size());
        for (const QString &s : sql)
            lines << "    " + s;
    } else {
        lines << QStringLiteral("  library statements: 0");
    }
    g_report << lines.join(u'\n');
}

// Ends the benchmark when messages were shown or the state is not what the round expects.
bool Check(benchmark::State &state, bool ok, const char *what)
{
    if (!g_messages.isEmpty()) {
        state.SkipWithError(("messages: " + g_messages.join(" | ")).toStdString().c_str());
        g_messages.clear();
        return false;
    }
    if (!ok) {
        state.SkipWithError(what);
        return false;
    }
    return true;
}

// ---- The same statements on the Firebird OO API ---------------------------------------------

// What ExecSQLVariant does: own transaction, prepare, execute, first row, close, commit.
int RawExecSQLVariant(Firebird::IAttachment *att, const char *sql, const QVariantList &values = {})
{
    Firebird::ITransaction *tra = StartRaw(att, QueryTpb());
    int rows = 0;
    {
        RawStatement s(att, tra, sql);
        s.Bind(values);
        rows = s.Run(tra, false);
    }
    FbStatus st;
    tra->commit(&st);
    return rows;
}

// The statements of the terminal (ExecSQLVariant with "?" for its named parameters; the day
// bookings select prepared once on a read transaction, as the window's dataset keeps it) and of
// the library (its own connection, every statement prepared once).
const char *const kUserSql =
    "Select a.*,p.name1 from usertable a left join CM_Personal p on (a.personalnr = p.personalnr) "
    "where a.programm = \"TAMOR\" and lower(a.Bedienernr) = ?";
const char *const kServerTimeSql = "Select first 1 Datetimetostr(\"now\") Zeit from QORDEF";
const char *const kStateSql =
    "Select first 1 * from ZT_Buchung where Datum <= ? and Personalnr = ? and Zeitart <> \"FE\" AND "
    "(Von > \"01.01.2000\" and Bis > \"01.01.2000\") order by Personalnr desc, Datum desc, von desc";
const char *const kDayBookingsSql =
    "Select * from ZT_Buchung where Datum = ? and Personalnr = ? order by von,Zeitart";
const char *const kKstSql = "SELECT COUNT(KSTNR) AS Anzahl FROM KST WHERE KSTNR = ?";
const char *const kKtrSql = "SELECT COUNT(KTRNR) AS Anzahl FROM KTR WHERE KTRNR = ?";
const char *const kLibDayModelSql =
    "SELECT T.SOLLZEIT, T.SOLLZEIT2, T.TAGESBEGINN FROM ZT_KALENDER K JOIN ZT_TM T ON T.GUID = K.TM_GUID "
    "WHERE K.PERSONALNR = ? AND K.DATUM = ?";
const char *const kLibOpenSql =
    "SELECT FIRST 1 GUID, DATUM, VON, TEXT, KORREKTUR FROM ZT_BUCHUNG WHERE PERSONALNR = ? AND KG = 1 "
    "ORDER BY VON DESC";
const char *const kLibInsertSql =
    "INSERT INTO ZT_BUCHUNG (GUID, PERSONALNR, DATUM, VON, BIS, STD, ZEITART, KSTNR, KOSTENTRAEGER, TEXT, KG, "
    "AUTOBUCHTYP, ZT_INFO, ANTRAG, KORREKTUR, QUELLE, AENDBED, AENDDATUM, CREATEBED, CREATEDATUM) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

struct RawSide {
    std::unique_ptr<TsDatabase> terminal, library;  // two connections, as window and library have
    Firebird::ITransaction *terminalRead = nullptr, *libraryRead = nullptr;
    std::unique_ptr<RawStatement> dayBookings, libDayModelRead, libOpen, libDayModelWrite, libInsert;
    std::unique_ptr<RawStatement> user, serverTime, state, kst, ktr;  // the terminal's, prepared once

    explicit RawSide(const QString &name)
    {
        for (auto *db : {&terminal, &library}) {
            *db = std::make_unique<TsDatabase>();
            (*db)->SetDatabaseName(name);
            (*db)->Connect();
        }
        const QByteArray read = TsTransaction::BuildTpb({"read", "rec_version", "read_committed"});
        const QByteArray write = TsTransaction::BuildTpb({"write", "nowait", "rec_version", "read_committed"});
        terminalRead = StartRaw(terminal->Attachment(), read);
        libraryRead = StartRaw(library->Attachment(), read);
        dayBookings = std::make_unique<RawStatement>(terminal->Attachment(), terminalRead, kDayBookingsSql);
        libDayModelRead = std::make_unique<RawStatement>(library->Attachment(), libraryRead, kLibDayModelSql);
        Firebird::ITransaction *w = StartRaw(library->Attachment(), write);
        libOpen = std::make_unique<RawStatement>(library->Attachment(), w, kLibOpenSql);
        libDayModelWrite = std::make_unique<RawStatement>(library->Attachment(), w, kLibDayModelSql);
        libInsert = std::make_unique<RawStatement>(library->Attachment(), w, kLibInsertSql);
        user = std::make_unique<RawStatement>(terminal->Attachment(), terminalRead, kUserSql);
        serverTime = std::make_unique<RawStatement>(terminal->Attachment(), terminalRead, kServerTimeSql);
        state = std::make_unique<RawStatement>(terminal->Attachment(), terminalRead, kStateSql);
        kst = std::make_unique<RawStatement>(terminal->Attachment(), terminalRead, kKstSql);
        ktr = std::make_unique<RawStatement>(terminal->Attachment(), terminalRead, kKtrSql);
        FbStatus st;
        w->commit(&st);
    }
    ~RawSide()
    {
        dayBookings.reset();
        libDayModelRead.reset();
        libOpen.reset();
        libDayModelWrite.reset();
        libInsert.reset();
        for (auto *p : {&user, &serverTime, &state, &kst, &ktr})
            p->reset();
        for (Firebird::ITransaction *t : {terminalRead, libraryRead}) {
            FbStatus st;
            try {
                t->commit(&st);
            } catch (const EFBError &) {
            }
        }
    }

    // A one-row select as the terminal sends it: in its kept read transaction, first row only.
    int Lookup(RawStatement &s, const QVariantList &values = {})
    {
        s.Bind(values);
        return s.Run(terminalRead, false);
    }

    int OneRow(RawMode mode, RawStatement &s, const QVariantList &values = {})
    {
        return mode == RawMode::Lookup ? Lookup(s, values) : Prepared(s, values);
    }

    // ExecSQLVariant's work with the statement prepared already: own transaction, execute, first row, commit.
    int Prepared(RawStatement &s, const QVariantList &values = {})
    {
        Firebird::ITransaction *t = StartRaw(terminal->Attachment(), QueryTpb());
        s.Bind(values);
        const int rows = s.Run(t, false);
        FbStatus st;
        t->commit(&st);
        return rows;
    }

    void DayBookings()
    {
        dayBookings->Bind({double(DateOf(Date())), kPnr});
        dayBookings->Run(terminalRead, true);
    }
    void LibraryDayModel()
    {
        libDayModelRead->Bind({kPnr, double(DateOf(Date()))});
        libDayModelRead->Run(libraryRead, false);
    }
    // The library's Kommt without an open clock-in: open clock-in, day model, insert, commit.
    void LibraryKommt(TDateTime von)
    {
        static const QByteArray write = TsTransaction::BuildTpb({"write", "nowait", "rec_version", "read_committed"});
        Firebird::ITransaction *t = StartRaw(library->Attachment(), write);
        libOpen->Bind({kPnr});
        libOpen->Run(t, false);
        libDayModelWrite->Bind({kPnr, double(DateOf(von))});
        libDayModelWrite->Run(t, false);
        const QString guid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        libInsert->Bind({guid, kPnr, double(DateOf(von)), double(von), double(von), 0, "A", 200, "P-200", "", 1,
                         QVariant(), QVariant(), QVariant(), 0, "BENCH", "bench", double(Now()), "bench",
                         double(Now())});
        libInsert->Run(t, false);
        FbStatus st;
        t->commit(&st);
    }
};

RawSide &TheRawSide(bool server)
{
    TheInstallation(server);
    if (!g_raw)
        g_raw = std::make_unique<RawSide>(g_inst->name);
    return *g_raw;
}

// ---- Benchmarks -----------------------------------------------------------------------------

// Layouts and paint of what the action changed, as the display would show it: window system
// events (a new height exposes the window), posted layout requests, then the paint of the dirty
// regions, which the platform would otherwise ask for a few milliseconds later.
void Shown(TZTStechkonsole *w)
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    if (QWindow *window = w->windowHandle()) {
        QEvent update(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(window, &update);
    }
}

void SignOnShown(TZTStechkonsole *w)
{
    SignOn(w);
    Shown(w);
}

void ReturnToPanel(TZTStechkonsole *w)
{
    Ctl<QAbstractButton>(w, "BT_Anmeldung")->click();
    Shown(w);
    ProcessEvents();
}

// Round trips of the timed part of each iteration, when the terminal goes through the relay.
struct RoundTripCounter {
    std::uint64_t total = 0, start = 0;
    std::int64_t rounds = 0;
    void Begin() { start = g_proxy && g_inst && g_inst->relayed ? g_proxy->RoundTrips() : 0; }
    void End()
    {
        if (g_proxy && g_inst && g_inst->relayed) {
            total += g_proxy->RoundTrips() - start;
            ++rounds;
        }
    }
    void Report(benchmark::State &state) const
    {
        if (rounds > 0)
            state.counters["roundtrips"] = double(total) / double(rounds);
    }
};

// The server runs again through the relay with that delay per round trip.
template <class F>
void Relayed(benchmark::State &state, int delayMs, F run)
{
    g_relay = true;
    TheInstallation(true);  // makes the relay
    g_proxy->SetDelay(std::chrono::milliseconds(delayMs));
    run(state, true);
    g_relay = false;
}

void BM_SignOn(benchmark::State &state, bool server)
{
    if (!ServerUsable(state, server))
        return;
    try {
        TZTStechkonsole *w = TheTerminal(server);
        static bool counted[2] = {};
        if (!counted[server]) {
            Census("Sign-on", [w] { SignOnShown(w); });
            ReturnToPanel(w);
            counted[server] = true;
        }
        RoundTripCounter trips;
        for (auto _ : state) {
            trips.Begin();
            SignOnShown(w);
            trips.End();
            state.PauseTiming();
            const bool ok = w->Core().PersonalNr() == kPnr && Ctl<QTabWidget>(w, "PG_Haupt")->isVisible() &&
                            Ctl<QLabel>(w, "LB_AktStand")->text().startsWith(QStringLiteral("Aktueller Stand: "));
            ReturnToPanel(w);
            state.ResumeTiming();
            if (!Check(state, ok, "not signed on"))
                break;
        }
        trips.Report(state);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

// The same sign-on while the stamping page is already shown: statements and state logic without
// the change of panels and window height.
void BM_SignOnAgain(benchmark::State &state, bool server)
{
    if (!ServerUsable(state, server))
        return;
    try {
        TZTStechkonsole *w = TheTerminal(server);
        SignOnShown(w);
        for (auto _ : state)
            SignOnShown(w);
        Check(state, w->Core().PersonalNr() == kPnr, "not signed on");
        ReturnToPanel(w);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void BM_SignOnRaw(benchmark::State &state, bool server, RawMode mode)
{
    if (!ServerUsable(state, server))
        return;
    try {
        RawSide &raw = TheRawSide(server);
        Firebird::IAttachment *att = raw.terminal->Attachment();
        int rows = 0;
        for (auto _ : state) {
            if (mode == RawMode::Prepared || mode == RawMode::Lookup) {
                rows = raw.OneRow(mode, *raw.user, {kBediener});
                raw.OneRow(mode, *raw.serverTime);
                raw.OneRow(mode, *raw.state, {double(Date()), kPnr});
                raw.DayBookings();
                continue;
            }
            rows = RawExecSQLVariant(att, kUserSql, {kBediener});
            RawExecSQLVariant(att, kServerTimeSql);
            if (mode == RawMode::Full)
                raw.LibraryDayModel();
            RawExecSQLVariant(att, kStateSql, {double(Date()), kPnr});
            raw.DayBookings();
        }
        Check(state, rows == 1, "operator not found");
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void BM_Beginn(benchmark::State &state, bool server)
{
    if (!ServerUsable(state, server))
        return;
    try {
        TZTStechkonsole *w = TheTerminal(server);
        SignOnShown(w);
        DeleteBenchBookings();
        SelectTimeTypeA(w);
        ProcessEvents();
        // The clock-out and the removal of the bookings bring every round back to the same state.
        const auto back = [w] {
            Ctl<QAbstractButton>(w, "BT_Geht")->click();
            DeleteBenchBookings();
            SelectTimeTypeA(w);
            Shown(w);
            ProcessEvents();
        };
        static bool counted[2] = {};
        if (!counted[server]) {
            Census("Beginn", [w] {
                Ctl<QAbstractButton>(w, "BT_Beginn")->click();
                Shown(w);
            });
            back();
            counted[server] = true;
        }
        RoundTripCounter trips;
        for (auto _ : state) {
            trips.Begin();
            Ctl<QAbstractButton>(w, "BT_Beginn")->click();
            Shown(w);
            trips.End();
            state.PauseTiming();
            const bool ok = Ctl<QLabel>(w, "LB_AktStand")->text().startsWith(QStringLiteral("Aktueller Stand: Kommt "));
            back();
            state.ResumeTiming();
            if (!Check(state, ok, "state label not updated to Kommt"))
                break;
        }
        trips.Report(state);
        ReturnToPanel(w);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void BM_BeginnRaw(benchmark::State &state, bool server, RawMode mode)
{
    if (!ServerUsable(state, server))
        return;
    try {
        RawSide &raw = TheRawSide(server);
        Firebird::IAttachment *att = raw.terminal->Attachment();
        const bool withLibrary = mode == RawMode::Full;
        int rows = 0;
        for (auto _ : state) {
            if (mode == RawMode::Prepared || mode == RawMode::Lookup) {
                rows = raw.OneRow(mode, *raw.kst, {200});
                raw.OneRow(mode, *raw.ktr, {"P-200"});
                raw.OneRow(mode, *raw.serverTime);
                raw.OneRow(mode, *raw.state, {double(Date()), kPnr});
                raw.DayBookings();
                continue;
            }
            rows = RawExecSQLVariant(att, kKstSql, {200});
            RawExecSQLVariant(att, kKtrSql, {"P-200"});
            RawExecSQLVariant(att, kServerTimeSql);
            if (withLibrary)
                raw.LibraryKommt(Now());
            RawExecSQLVariant(att, kStateSql, {double(Date()), kPnr});
            if (withLibrary)
                raw.LibraryDayModel();
            raw.DayBookings();
            if (withLibrary) {
                state.PauseTiming();
                DeleteBenchBookings();
                state.ResumeTiming();
            }
        }
        Check(state, rows == 1, "count checks returned no row");
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void BM_Start(benchmark::State &state)
{
    try {
        TheInstallation(false);
        CloseTerminal();
        static bool counted = false;
        if (!counted) {
            Census("Start", [] {
                StartTerminal();
                Shown(g_term->window);
            });
            const TZTStechkonsole *w = g_term->window;
            g_report.last() += QStringLiteral("\n  TA_KST statements: %1, TA_KTR statements: %2")
                                   .arg(w->Core().CostCentres().StatementCount())
                                   .arg(w->Core().CostUnits().StatementCount());
            CloseTerminal();
            counted = true;
        }
        for (auto _ : state) {
            StartTerminal();
            Shown(g_term->window);
            state.PauseTiming();
            const bool ok = Ctl<QGroupBox>(g_term->window, "PN_Anmeldung")->isVisible() && Ctl<QComboBox>(g_term->window, "ED_Zeitart")->count() > 0 &&
                            g_term->window->Core().Database()->Connected();
            CloseTerminal();
            state.ResumeTiming();
            if (!Check(state, ok, "sign-on panel not shown"))
                break;
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // Terminal and library take the server credentials from the environment.
    if (qEnvironmentVariableIsEmpty("ISC_USER"))
        qputenv("ISC_USER", ServerUser().toUtf8());
    if (qEnvironmentVariableIsEmpty("ISC_PASSWORD"))
        qputenv("ISC_PASSWORD", ServerPassword().toUtf8());
    // The offscreen platform warns at every resize of a window; a real display does not.
    static const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (!text.startsWith(QLatin1String("This plugin does not support")))
                previous(type, context, text);
        });
    QApplication app(argc, argv);
    BasisDef.InitStartupVariables();
    SetMsgHandler([](const TMsgRequest &r) {
        g_messages << r.caption + ": " + r.text;
        return mrOk;
    });
    SetEndProgramHandler([] { g_messages << QStringLiteral("(end of program requested)"); });

    benchmark::Initialize(&argc, argv);
    for (bool server : {false, true}) {
        const std::string kind = server ? "/server" : "/embedded";
        const auto add = [&](const char *what, auto &&...args) {
            benchmark::RegisterBenchmark((what + kind).c_str(), args...)->Unit(benchmark::kMillisecond)->UseRealTime();
        };
        add("SignOn", BM_SignOn, server);
        add("SignOnAgain", BM_SignOnAgain, server);
        add("SignOnRaw", BM_SignOnRaw, server, RawMode::Terminal);
        add("SignOnRawFull", BM_SignOnRaw, server, RawMode::Full);
        add("SignOnRawPrepared", BM_SignOnRaw, server, RawMode::Prepared);
        add("SignOnRawLookup", BM_SignOnRaw, server, RawMode::Lookup);
        add("Beginn", BM_Beginn, server);
        add("BeginnRaw", BM_BeginnRaw, server, RawMode::Terminal);
        add("BeginnRawFull", BM_BeginnRaw, server, RawMode::Full);
        add("BeginnRawPrepared", BM_BeginnRaw, server, RawMode::Prepared);
        add("BeginnRawLookup", BM_BeginnRaw, server, RawMode::Lookup);
        if (!server)
            add("Start", BM_Start);
    }
    // Click to label over a slow line: every round trip to the server takes that much longer.
    for (int delay : {0, 20}) {
        const std::string suffix = "/relayed/" + std::to_string(delay) + "ms";
        benchmark::RegisterBenchmark(("SignOn" + suffix).c_str(),
                                     [delay](benchmark::State &st) { Relayed(st, delay, BM_SignOn); })
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("Beginn" + suffix).c_str(),
                                     [delay](benchmark::State &st) { Relayed(st, delay, BM_Beginn); })
            ->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DropInstallation();
    g_proxy.reset();
    if (!g_report.isEmpty())
        std::printf("\nStatements per action (steady state):\n%s\n", qPrintable(g_report.join(u'\n')));
    return 0;
}
