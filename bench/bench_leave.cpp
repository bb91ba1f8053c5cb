// Opening the leave request window for an employee with three years of bookings and requests,
// on an embedded database of its own:
//   Open      window created (roles, list, per-day check, decisions of the focused request) and
//             shown until painted, then closed (closing not timed),
//   OpenCore  the same work without any widget,
//   OpenRaw   the same statements on our statement class: prepared once, one read transaction,
//             every row fetched (what the database costs at least).
// After the runs the statements of one opening are listed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>
#include <memory>
#include <utility>

#include "dataaccess/sqlscript.h"
#include "dataaccess/tsdatabase.h"
#include "dataaccess/tsquery.h"
#include "dataaccess/tsstatement.h"
#include "dataaccess/tstable.h"
#include "dataaccess/tstransaction.h"
#include "foundation/basisdef.h"
#include "foundation/clock.h"
#include "foundation/showmsg.h"
#include "leave/antragcore.h"
#include "leave/ui/ztantrag.h"
#include "timedata/ztberechnung.h"
#include "timedata/zttools.h"

namespace {

// The employee under test. The number has to stay within the loops in Fill that create persons,
// members and calendar rows. Fill gives bookings and requests to this person alone.
constexpr qint32 kPnr = 2001;
const char *const kG1 = "6C000000-0000-4000-8000-000000000001";
const char *const kG2 = "6C000000-0000-4000-8000-000000000002";
const char *const kTm = "7B000000-0000-4000-8000-000000000001";

// Filled by the message handler in main and printed after the runs, so that a message raised while
// a window opens still shows up.
QStringList g_messages;
QStringList g_report;

// Members are destroyed in reverse order: tools goes before the berechnung it was built with, and
// db before the directory that holds its file.
struct Installation {
    QTemporaryDir dir;
    std::unique_ptr<TsDatabase> db;
    TZTBerechnung berechnung;
    std::unique_ptr<TZTTools> tools;
};
std::unique_ptr<Installation> g_inst;

// Binds one row by position, counting from 0, and closes the statement again so the caller can
// bind the next row to it.
void Exec(TsStatement &q, const QVariantList &params)
{
    for (int i = 0; i < params.size(); ++i)
        q.SetParam(i, params[i]);
    q.ExecQuery();
    q.Close();
}

// Wraps the value with its own type instead of as a plain number. Inside this namespace the name
// hides the global Date(), which is why today's date is fetched as ::Date().
QVariant Date(TDateTime d)
{
    return QVariant::fromValue(d);
}

// Groups, leaders, the employee's day models from three years back to the end of next year,
// a working day's booking on every past working day and twelve requests a year.
void Fill(TsDatabase &db)
{
    // One transaction covers all the inserts. Until the commit at the end, no other transaction
    // sees the rows.
    TsTransaction *t = db.DefaultUpdateTransaction();
    t->StartTransaction();
    // Sets the text once and executes it for each row. The default is a list holding one empty
    // row, so a statement without parameters runs exactly once; an empty list would run nothing.
    auto run = [&](const QString &sql, const QList<QVariantList> &rows = {QVariantList{}}) {
        TsStatement q(&db, t);
        q.SetSQL(sql);
        for (const QVariantList &r : rows)
            Exec(q, r);
    };
    run("INSERT INTO ZT_ZEITART (ZEITART, BEZEICHNUNG, ZEITTYP, SOLLZEITTYP, FARBE, KUERZEL) "
        "VALUES ('A', 'Arbeit', '1', 0, 40960, 'A')");
    run("INSERT INTO ZT_ZEITART (ZEITART, BEZEICHNUNG, ZEITTYP, SOLLZEITTYP, FARBE, KUERZEL) "
        "VALUES ('U', 'Urlaub', 'U', 1, 16752720, 'U')");
    run("INSERT INTO ZT_TM (GUID, SATZART, TAGESMODELL, SOLLZEIT, SOLLZEIT2, TAGESBEGINN) "
        "VALUES (?, 'A', 'N8', 28800, 28800, 14400)", {{kTm}});
    // 2001 to 2009 become group members below, 2010 to 2012 lead or deputise.
    QList<QVariantList> persons;
    for (int p = 2001; p <= 2012; ++p)
        persons << QVariantList{p, QStringLiteral("Person %1").arg(p)};
    run("INSERT INTO CM_PERSONAL (PERSONALNR, NAME1, EINTRITT) VALUES (?, ?, '2000-01-01')", persons);
    // Group one has leader 2010 and deputy 2011, group two has 2012 in both places. The employee
    // leads neither, so the second count in BM_OpenRaw finds no group for them.
    run("INSERT INTO ZT_MG (GUID, SATZART, GRUPPE, BEZEICHNUNG, MINIMALBESETZUNG, GRUPPENLEITER, STELLVERTETER) "
        "VALUES (?, 'A', ?, ?, 3, ?, ?)",
        {{kG1, "G1", "Gruppe eins", 2010, 2011}, {kG2, "G2", "Gruppe zwei", 2012, 2012}});
    QList<QVariantList> members;
    // 2001 to 2005 go into group one, 2006 to 2009 into group two.
    for (int p = 2001; p <= 2009; ++p)
        members << QVariantList{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), p < 2006 ? kG1 : kG2, p};
    // The employee joins group two as well. With two memberships, each request gets two decision
    // rows further down.
    members << QVariantList{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), kG2, kPnr};
    run("INSERT INTO ZT_MG (GUID, SATZART, PARENT, PERSONALNR, ABDATUM, BISDATUM) "
        "VALUES (?, 'B', ?, ?, '2000-01-01', '2999-12-31')",
        members);

    const TDateTime today = ::Date();
    const TDateTime first = today - 3 * 365;
    // The calendar reaches to the end of next year because the per-day check in BM_OpenRaw runs to
    // that same date.
    const TDateTime last = EncodeDate(YearOf(today) + 1, 12, 31);
    QList<QVariantList> calendar, bookings;
    for (TDateTime d = first; d <= last; d = d + 1) {
        // Day numbers 1 and 7 are the days off. They still get a calendar row, but with a null day
        // model.
        const bool workday = DayOfWeek(d) != 1 && DayOfWeek(d) != 7;
        for (int p = 2001; p <= 2009; ++p)
            calendar << QVariantList{p, Date(d), workday ? QVariant(kTm) : QVariant()};
        // Only the employee has bookings, and only before today. The stored 31968 is the length in
        // seconds: (0.7 - 0.33) * 86400.
        if (workday && d < today)
            bookings << QVariantList{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), kPnr, Date(d),
                                     Date(d + 0.33), Date(d + 0.7), 31968};
    }
    run("INSERT INTO ZT_KALENDER (PERSONALNR, DATUM, TM_GUID) VALUES (?, ?, ?)", calendar);
    run("INSERT INTO ZT_BUCHUNG (GUID, PERSONALNR, DATUM, VON, BIS, STD, ZEITART, KG) VALUES (?, ?, ?, ?, ?, ?, 'A', 0)",
        bookings);
    QList<QVariantList> requests, decisions;
    // Requests start 30 days apart, counted from the first calendar day. Each covers five days,
    // von to von + 4, and is dated 20 days before its start.
    for (int i = 0; i < 36; ++i) {
        const QString guid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const TDateTime von = first + 30 * i;
        // Among requests that have begun, every fifth (i = 0, 5, 10 and so on) gets status 3 and
        // the others 2.
        const int status = von < today ? (i % 5 == 0 ? 3 : 2) : 1;
        requests << QVariantList{guid, kPnr, Date(von - 20), Date(von), Date(von + 4), status};
        // One decision per group. With status 2 both groups get "2"; with status 3 group one gets
        // "2" and group two "1". The test g == kG2 compares pointers, which works because the loop
        // runs over the same constants.
        for (const char *g : {kG1, kG2})
            decisions << QVariantList{guid, g, status == 1 ? "" : (status == 3 && g == kG2 ? "1" : "2")};
    }
    run("INSERT INTO ZT_ANTRAG (GUID, PERSONALNR, VOM, ZEITART, VON, BIS, STATUS, ANFANG, MITTE, ENDE) "
        "VALUES (?, ?, ?, 'U', ?, ?, ?, 0, 0, 0)",
        requests);
    run("INSERT INTO ZT_ANTRAG_STATUS (A_GUID, MG_GUID, STATUS) VALUES (?, ?, ?)", decisions);
    t->Commit();
}

// Builds the database on first use and keeps it for all benchmarks, since the library may call a
// benchmark function several times while it settles the iteration count. g_inst is set only at the
// end, so if a step throws, no half-filled installation stays behind.
Installation &TheInstallation()
{
    if (g_inst)
        return *g_inst;
    auto inst = std::make_unique<Installation>();
    inst->db = std::make_unique<TsDatabase>();
    inst->db->SetDatabaseName(inst->dir.filePath("stech-bench-leave.fdb"));
    // Without forced writes the operating system may buffer page writes, which shortens the
    // filling. A crash could cost only this throwaway file.
    inst->db->SetForcedWrites(TsDatabase::ForcedWrites::Off);
    inst->db->CreateDatabase();
    // The scripts have to run before Fill, which inserts into their tables.
    TsSqlScript::RunFiles(*inst->db, TsSqlScript::InstallScripts(QStringLiteral(STECH_SOURCE_DIR "/db"), false));
    Fill(*inst->db);
    // The window and the core are handed no database, so they depend on this global default. It is
    // a plain pointer, and main clears it before the database goes away.
    BasisDef.SetDefaultDatabase(inst->db.get());
    BasisDef.SetVarInt("PersonalNr", kPnr);
    inst->tools = std::make_unique<TZTTools>(inst->berechnung);
    g_inst = std::move(inst);
    return *g_inst;
}

// Reads Firebird's transaction counter. Each call uses a transaction of its own, which the caller
// has to subtract. The commit matters too: monitoring tables keep one snapshot per transaction, so
// a second read in the same one would return the old number.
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

// Hands out plain pointers into g_inst, so TheInstallation must have run first and g_inst must
// outlive whatever receives the context.
TZTContext Context()
{
    TZTContext c;
    c.Tools = g_inst->tools.get();
    c.Berechnung = &g_inst->berechnung;
    return c;
}

void BM_Open(benchmark::State &state)
{
    TheInstallation();
    for (auto _ : state) {
        // Created on the heap so that the delete can be placed in the untimed section.
        auto *w = new TZTAntrag(Context());
        w->show();
        // show() only queues the painting; handling the events here brings it into the measured
        // time.
        QCoreApplication::processEvents();
        state.PauseTiming();
        delete w;
        state.ResumeTiming();
    }
    // The function may be entered several times, but the report is wanted once. It opens one more
    // window, outside the timed loop.
    static bool reported = false;
    if (std::exchange(reported, true))
        return;
    const qint64 before = NextTransaction();
    auto *w = new TZTAntrag(Context());
    w->show();
    QCoreApplication::processEvents();
    const qint64 after = NextTransaction();
    TZTAntragCore *core = w->Core();
    // The second counter read is itself a transaction, hence the - 1. If opening takes 3
    // transactions, the counter moves by 4 and 3 is reported.
    g_report << QStringLiteral("Open and show: %1 transactions; TA_Antrag %2 rows, %3 statements; TA_Check %4 days, %5 "
                               "statements; TA_Gruppen_Status %6 rows, %7 statements")
                    .arg(after - before - 1)
                    .arg(core->Antraege().RecordCount())
                    .arg(core->Antraege().StatementCount())
                    .arg(core->Check().RecordCount())
                    .arg(core->Check().StatementCount())
                    .arg(core->GruppenStatus().RecordCount())
                    .arg(core->GruppenStatus().StatementCount());
    delete w;
}

void BM_OpenCore(benchmark::State &state)
{
    TheInstallation();
    for (auto _ : state) {
        // The core is destroyed at the end of each pass, so unlike the window in BM_Open its
        // destruction is part of the time.
        TZTAntragCore core(TZTAntragContext{Context(), {}, {}});
        core.FormCreate();
        benchmark::DoNotOptimize(core.Check().RecordCount());
    }
}

// The window's statements, each prepared once, on one read transaction.
void BM_OpenRaw(benchmark::State &state)
{
    TsDatabase &db = *TheInstallation().db;
    TsTransaction *t = db.DefaultTransaction();
    // The default transaction may still be active from an earlier benchmark or an earlier call of
    // this one. It is left open at the end.
    if (!t->Active())
        t->StartTransaction();
    // Preparing happens before the loop, so the timed part holds only binding, executing and
    // fetching.
    auto prepare = [&](const QString &sql) {
        auto q = std::make_unique<TsStatement>(&db, t);
        q->SetSQL(sql);
        q->Prepare();
        return q;
    };
    auto members = prepare("SELECT COUNT(*) Anzahl FROM ZT_MG WHERE Satzart = \"B\" AND PersonalNr = :PersonalNr");
    auto leads = prepare("SELECT COUNT(*) Anzahl FROM ZT_MG WHERE Satzart = \"A\" AND (GRUPPENLEITER = :PersonalNr "
                         "OR STELLVERTETER = :PersonalNr)");
    auto personnel = prepare("SELECT CAST(P.PersonalNr AS VARCHAR(20)) AS PersonalNr, P.Name1, P.PersonalNr || \" <\" || "
                             "P.Name1 || \">\" as Anzeige FROM CM_Personal P WHERE P.Austritt >= :MaxAustritt OR "
                             "P.Austritt IS Null ORDER BY P.PersonalNr");
    auto list = prepare(TZTAntragCore::EmployeeSql());
    auto check = prepare("SELECT * FROM ZT_MG_CHECKANTRAG(:PersonalNr, :AbDatum, :BisDatum, :Zeitart, :A_GUID)");
    auto status = prepare("SELECT G.Gruppe, G.Bezeichnung, G.Minimalbesetzung, A.* FROM ZT_Antrag_Status A JOIN ZT_MG "
                          "G ON G.GUID = A.MG_GUID WHERE A.A_GUID = :A_GUID");
    // Reads to the last row, because fetching is part of the cost being measured, and closes the
    // statement for the next pass.
    auto fetchAll = [](TsStatement &q) {
        q.ExecQuery();
        int rows = 0;
        while (q.Next())
            ++rows;
        q.Close();
        return rows;
    };
    const TDateTime today = ::Date();
    for (auto _ : state) {
        for (TsStatement *q : {members.get(), leads.get()}) {
            q->SetParam(QStringLiteral("PersonalNr"), kPnr);
            fetchAll(*q);
        }
        // Fill sets no AUSTRITT, so its persons are selected by the IS Null branch, not by this
        // date.
        personnel->SetParam(QStringLiteral("MaxAustritt"), Date(EncodeDate(2999, 12, 31)));
        fetchAll(*personnel);
        list->SetParam(QStringLiteral("PersonalNr"), kPnr);
        list->ExecQuery();
        // Ends up as the GUID of the list's last row, which serves as the focused request for the
        // two statements below. It stays empty if the list has no rows.
        QString guid;
        while (list->Next())
            guid = list->FieldByName(QStringLiteral("GUID")).toString();
        list->Close();
        check->SetParam(QStringLiteral("PersonalNr"), kPnr);
        check->SetParam(QStringLiteral("AbDatum"), Date(today + 1));
        // Tomorrow to the end of next year, the last day for which Fill wrote calendar rows.
        check->SetParam(QStringLiteral("BisDatum"), Date(EncodeDate(YearOf(today) + 1, 12, 31)));
        check->SetParam(QStringLiteral("Zeitart"), QStringLiteral("U"));
        check->SetParam(QStringLiteral("A_GUID"), guid);
        fetchAll(*check);
        status->SetParam(QStringLiteral("A_GUID"), guid);
        benchmark::DoNotOptimize(fetchAll(*status));
    }
}

}  // namespace

int main(int argc, char **argv)
{
    // Has to happen before QApplication is constructed, since that is when Qt picks its platform
    // plugin. A value set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BasisDef.InitStartupVariables();
    // Answers each message with OK at once, so that no dialog waits for a click in the middle of a
    // run.
    SetMsgHandler([](const TMsgRequest &r) {
        g_messages << r.caption + ": " + r.text;
        return mrOk;
    });
    benchmark::Initialize(&argc, argv);
    using Bench = void (*)(benchmark::State &);
    const std::pair<const char *, Bench> benches[] = {
        {"Open/embedded", BM_Open}, {"OpenCore/embedded", BM_OpenCore}, {"OpenRaw/embedded", BM_OpenRaw}};
    // Real time is reported instead of CPU time, so waiting for the disk counts too.
    for (const auto &[name, fn] : benches)
        benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // g_inst is empty if no selected benchmark built it. The order matters: tools first, then the
    // global pointer, then the drop, and last the installation with its temporary directory.
    if (g_inst) {
        g_inst->tools.reset();
        BasisDef.SetDefaultDatabase(nullptr);
        g_inst->db->DropDatabase();
        g_inst.reset();
    }
    // Empty when a filter left out BM_Open, the only place that fills it.
    if (!g_report.isEmpty())
        std::printf("\nStatements of one opening:\n%s\n", qPrintable(g_report.join(u'\n')));
    if (!g_messages.isEmpty())
        std::printf("\nMessages:\n%s\n", qPrintable(g_messages.join(u'\n')));
    return 0;
}
