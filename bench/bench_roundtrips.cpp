// The data layer's statements of the terminal's sign-on and "Beginn" on a demo installation,
// embedded and through the loopback server behind a relay that adds latency and counts round
// trips (0 ms and 20 ms per round trip):
//   Layer        ExecSQLVariant for the one-row selects (each in a transaction of its own) and a
//                TsTable for the day bookings, as the terminal sends them,
//   RawPrepared  the same statements on the Firebird OO API, each prepared once beforehand,
//                the same transactions.
// "server" is the loopback server without the relay.
// Counters: rt = round trips per sequence (through the relay), prepares = statements the layer
// prepared per sequence. STECH_NO_STMT_CACHE=1 measures the layer without its statement cache.
//
// Needs the loopback server for the server runs (port STECH_FB_PORT, default 3052; user and
// password from ISC_USER / ISC_PASSWORD).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "dataaccess/fbclient.h"
#include "dataaccess/sqlscript.h"
#include "dataaccess/tsdatabase.h"
#include "dataaccess/tsquery.h"
#include "dataaccess/tstable.h"
#include "dataaccess/tstransaction.h"
#include "foundation/basisdef.h"
#include "foundation/clock.h"
#include "foundation/showmsg.h"
#include "foundation/textutils.h"
#include "foundation/win1252.h"
#include "latencyproxy.h"
#include "rawstatement.h"

namespace {

constexpr qint32 kPnr = 1007;  // demo operator "gerd": cost centre 200, cost unit "P-200"

// The terminal's statement texts.
const char *const kUserSql =
    "Select a.*,p.name1 from usertable a left join CM_Personal p on (a.personalnr = p.personalnr) "
    "where a.programm = \"TAMOR\" and lower(a.Bedienernr) = :Bediener";
const char *const kServerTimeSql = "Select first 1 Datetimetostr(\"now\") Zeit from QORDEF";
const char *const kStateSql =
    "Select first 1 * from ZT_Buchung where Datum <= :Datum and Personalnr = :Personalnr and "
    "Zeitart <> \"FE\" AND (Von > \"01.01.2000\" and Bis > \"01.01.2000\") order by Personalnr "
    "desc, Datum desc, von desc";
const char *const kDayBookingsSql =
    "Select * from ZT_Buchung where Datum = :Datum and Personalnr = :Personalnr order by von,Zeitart";
const char *const kKstSql = "SELECT COUNT(KSTNR) AS Anzahl FROM KST WHERE KSTNR = :KST";
const char *const kKtrSql = "SELECT COUNT(KTRNR) AS Anzahl FROM KTR WHERE KTRNR = :KTR";

enum class Mode { Embedded, Server, Server0, Server20 };  // Server: straight, without the relay
const char *ModeName(Mode m)
{
    switch (m) {
    case Mode::Embedded:
        return "embedded";
    case Mode::Server:
        return "server";
    case Mode::Server0:
        return "server+0ms";
    default:
        return "server+20ms";
    }
}
bool Relayed(Mode m) { return m == Mode::Server0 || m == Mode::Server20; }

QString ServerPort() { return qEnvironmentVariable("STECH_FB_PORT", QStringLiteral("3052")); }

// The demo installation, once embedded and once on the server; connections to the server go
// through the relay.
struct Installation {
    QTemporaryDir dir;
    QString file;      // path of the database file
    bool server = false;
    std::unique_ptr<TsDatabase> owner;  // created it, drops it
};
std::unique_ptr<Installation> g_inst[2];
std::unique_ptr<LatencyProxy> g_proxy;

Installation &TheInstallation(bool server)
{
    std::unique_ptr<Installation> &inst = g_inst[server];
    if (inst)
        return *inst;
    inst = std::make_unique<Installation>();
    inst->server = server;
    const QString name = QStringLiteral("stech-rt-") + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".fdb";
    inst->file = server ? qEnvironmentVariable("STECH_SERVER_DBDIR", "/tmp") + u'/' + name : inst->dir.filePath(name);
    inst->owner = std::make_unique<TsDatabase>();
    inst->owner->SetDatabaseName(server ? QStringLiteral("127.0.0.1/") + ServerPort() + u':' + inst->file : inst->file);
    inst->owner->SetForcedWrites(TsDatabase::ForcedWrites::Off);
    inst->owner->CreateDatabase();
    TsSqlScript::RunFiles(*inst->owner, TsSqlScript::InstallScripts(QStringLiteral(STECH_SOURCE_DIR "/db"), true));
    if (server) {
        inst->owner->Disconnect();  // not needed until the drop: the server keeps it open otherwise
    }
    return *inst;
}

LatencyProxy &TheProxy()
{
    if (!g_proxy)
        g_proxy = std::make_unique<LatencyProxy>("127.0.0.1", ServerPort().toInt());
    return *g_proxy;
}

// A connection for one benchmark: embedded, or through the relay with the mode's delay.
std::unique_ptr<TsDatabase> Connect(Mode mode)
{
    Installation &inst = TheInstallation(mode != Mode::Embedded);
    auto db = std::make_unique<TsDatabase>();
    if (mode == Mode::Embedded) {
        db->SetDatabaseName(inst.file);
    } else if (mode == Mode::Server) {
        db->SetDatabaseName(inst.owner->DatabaseName());
    } else {
        LatencyProxy &proxy = TheProxy();
        proxy.SetDelay(std::chrono::milliseconds(mode == Mode::Server20 ? 20 : 0));
        db->SetDatabaseName(QStringLiteral("127.0.0.1/%1:%2").arg(proxy.Port()).arg(inst.file));
    }
    db->Connect();
    return db;
}

// ---- The layer -------------------------------------------------------------------------------

struct LayerSide {
    std::unique_ptr<TsDatabase> db;
    std::unique_ptr<TsTable> temp;  // the window's TA_Temp

    explicit LayerSide(Mode mode) : db(Connect(mode))
    {
        BasisDef.SetDefaultDatabase(db.get());
        temp = std::make_unique<TsTable>(nullptr);
        temp->setObjectName(QStringLiteral("TA_Temp"));
    }
    ~LayerSide()
    {
        temp.reset();
        BasisDef.SetDefaultDatabase(nullptr);
    }

    QVariant Sql(const char *sql, const QString &names = {}, const QVariant &values = {})
    {
        QVariant row;
        ExecSQLVariant(QString::fromLatin1(sql), names, row, false, {}, values);
        return row;
    }
    int DayBookings()
    {
        temp->Close();
        temp->SetSelectSQL(QString::fromLatin1(kDayBookingsSql));
        temp->SelectParam(QStringLiteral("Datum"))->SetValue(QVariant::fromValue(DateOf(Date())));
        temp->SelectParam(QStringLiteral("Personalnr"))->SetValue(kPnr);
        temp->Open();
        return temp->RecordCount();
    }
    bool SignOn()
    {
        const QVariant user = Sql(kUserSql, QStringLiteral("Bediener"), QStringLiteral("gerd"));
        Sql(kServerTimeSql);
        Sql(kStateSql, QStringLiteral("Personalnr;Datum"), QVariantList{kPnr, QVariant::fromValue(Date())});
        DayBookings();
        return VarField(user, QStringLiteral("Personalnr")).toString() == QString::number(kPnr);
    }
    bool Beginn()
    {
        const QVariant kst = Sql(kKstSql, QStringLiteral("KST"), 200);
        Sql(kKtrSql, QStringLiteral("KTR"), QStringLiteral("P-200"));
        Sql(kServerTimeSql);
        Sql(kStateSql, QStringLiteral("Personalnr;Datum"), QVariantList{kPnr, QVariant::fromValue(Date())});
        DayBookings();
        return VarField(kst, QStringLiteral("Anzahl")).toString() == QLatin1String("1");
    }
};

// ---- The OO API, every statement prepared once --------------------------------------------------

struct RawSide {
    std::unique_ptr<TsDatabase> db;
    Firebird::ITransaction *read = nullptr;  // the dataset's read transaction, kept open
    std::unique_ptr<RawStatement> user, serverTime, state, dayBookings, kst, ktr;

    explicit RawSide(Mode mode) : db(Connect(mode))
    {
        Firebird::IAttachment *att = db->Attachment();
        read = StartRaw(att, TsTransaction::BuildTpb({"read", "rec_version", "read_committed"}));
        for (auto [slot, sql] : {std::pair{&user, kUserSql}, {&serverTime, kServerTimeSql}, {&state, kStateSql},
                                 {&dayBookings, kDayBookingsSql}, {&kst, kKstSql}, {&ktr, kKtrSql}})
            *slot = std::make_unique<RawStatement>(att, read, ToWin1252(TranslateNamedParams(QString::fromLatin1(sql)).sql));
    }
    ~RawSide()
    {
        for (auto *p : {&user, &serverTime, &state, &dayBookings, &kst, &ktr})
            p->reset();
        FbStatus st;
        try {
            read->commit(&st);
        } catch (const EFBError &) {
        }
    }

    // ExecSQLVariant's work with the statement prepared already: own transaction, first row, commit.
    int OneRow(RawStatement &s, const QVariantList &values = {})
    {
        Firebird::ITransaction *t = StartRaw(db->Attachment(), QueryTpb());
        s.Bind(values);
        const int rows = s.Run(t, false);
        FbStatus st;
        t->commit(&st);
        return rows;
    }
    int DayBookings()
    {
        dayBookings->Bind({double(DateOf(Date())), kPnr});
        return dayBookings->Run(read, true);
    }
    bool SignOn()
    {
        const int rows = OneRow(*user, {QStringLiteral("gerd")});
        OneRow(*serverTime);
        OneRow(*state, {double(Date()), kPnr});
        DayBookings();
        return rows == 1;
    }
    bool Beginn()
    {
        const int rows = OneRow(*kst, {200});
        OneRow(*ktr, {QStringLiteral("P-200")});
        OneRow(*serverTime);
        OneRow(*state, {double(Date()), kPnr});
        DayBookings();
        return rows == 1;
    }
};

// ---- Benchmarks ---------------------------------------------------------------------------------

bool ServerUsable(benchmark::State &state, Mode mode)
{
    if (mode == Mode::Embedded)
        return true;
    try {
        TheInstallation(true);
        return true;
    } catch (const std::exception &e) {
        state.SkipWithError((std::string("server not usable: ") + e.what()).c_str());
        return false;
    }
}

template <typename Side>
void RunSequence(benchmark::State &state, Mode mode, bool beginn)
{
    if (!ServerUsable(state, mode))
        return;
    try {
        Side side(mode);
        // One round before the clock runs: connection, first prepares.
        bool ok = beginn ? side.Beginn() : side.SignOn();
        if (g_proxy)
            g_proxy->ResetCounts();
        const quint64 preparesBefore = side.db->StatementCache().Prepares();
        for (auto _ : state)
            ok = (beginn ? side.Beginn() : side.SignOn()) && ok;
        const double n = double(state.iterations());
        if (Relayed(mode))
            state.counters["rt"] = double(g_proxy->RoundTrips()) / n;
        state.counters["prepares"] = double(side.db->StatementCache().Prepares() - preparesBefore) / n;
        if (!ok)
            state.SkipWithError("the sequence did not find the demo data");
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BasisDef.InitStartupVariables();
    SetMsgHandler([](const TMsgRequest &r) {
        std::fprintf(stderr, "message: %s: %s\n", qPrintable(r.caption), qPrintable(r.text));
        return mrOk;
    });
    benchmark::Initialize(&argc, argv);
    for (Mode mode : {Mode::Embedded, Mode::Server, Mode::Server0, Mode::Server20}) {
        const std::string kind = std::string("/") + ModeName(mode);
        const auto add = [&](const char *what, auto fn, bool beginn) {
            benchmark::RegisterBenchmark((what + kind).c_str(), fn, mode, beginn)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        };
        add("SignOnLayer", RunSequence<LayerSide>, false);
        add("SignOnRawPrepared", RunSequence<RawSide>, false);
        add("BeginnLayer", RunSequence<LayerSide>, true);
        add("BeginnRawPrepared", RunSequence<RawSide>, true);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_proxy.reset();
    for (auto &inst : g_inst) {
        if (!inst)
            continue;
        try {
            if (!inst->owner->Connected())
                inst->owner->Connect();
            inst->owner->DropDatabase();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "bench database not dropped: %s\n", e.what());
        }
        inst.reset();
    }
    return 0;
}
