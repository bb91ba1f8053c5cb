// The leave window's heavy views on a group of 50: the per-day check (embedded and through the
// loopback server, against the straightforward reference), the group overview over 251 days
// (load plus first full paint) and the month calendar of three years (load plus paint).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>
#include <memory>

#include "dataaccess/fberror.h"
#include "dataaccess/sqlscript.h"
#include "dataaccess/tsdatabase.h"
#include "dataaccess/tsstatement.h"
#include "foundation/clock.h"
#include "leave/ui/gruppenansichtview.h"
#include "leave/ui/monatskalenderview.h"

namespace {

// Must agree with the script below, which has its own fixed bounds: personnel numbers 2000 to
// 2049. The cells counter relies on it.
constexpr int kMembers = 50;
// The first member. As 2000 is divisible by 5, this one also has a submitted request stored, for 3
// to 14 August 2026.
constexpr int kRequester = 2000;

// 50 members of one group (minimum 30) with a day model per day for three years, about one
// whole-day booking in eight days each, and a submitted request of every fifth member.
const char *kData = R"SQL(
INSERT INTO ZT_ZEITART (ZEITART, BEZEICHNUNG, ZEITTYP, FARBE, KUERZEL, SOLLZEITTYP) VALUES ('U', 'Urlaub', 'U', 65280, 'U', 1);
INSERT INTO ZT_ZEITART (ZEITART, BEZEICHNUNG, ZEITTYP, FARBE, KUERZEL, SOLLZEITTYP) VALUES ('K', 'Krank', 'K', 255, 'K', 1);
INSERT INTO ZT_TM (GUID, SATZART, TAGESMODELL, SOLLZEIT, SOLLZEIT2) VALUES ('TM-N', 'A', 'N', 28800, 14400);
INSERT INTO ZT_TM (GUID, SATZART, TAGESMODELL, SOLLZEIT, SOLLZEIT2) VALUES ('TM-F', 'A', 'F', 0, 0);
INSERT INTO ZT_MG (GUID, SATZART, GRUPPE, BEZEICHNUNG, MINIMALBESETZUNG) VALUES ('G', 'A', 'G', 'Gruppe', 30);
SET TERM ^ ;
EXECUTE BLOCK AS
DECLARE VARIABLE D DATE;
DECLARE VARIABLE P INTEGER;
DECLARE VARIABLE I INTEGER;
DECLARE VARIABLE G VARCHAR(36);
BEGIN
  P = 2000;
  WHILE (P < 2050) DO
  BEGIN
    INSERT INTO CM_PERSONAL (PERSONALNR, NAME1) VALUES (:P, 'Person ' || :P);
    INSERT INTO ZT_MG (GUID, SATZART, PARENT, PERSONALNR, ABDATUM, BISDATUM)
      VALUES ('M' || :P, 'B', 'G', :P, '2025-01-01', '2099-12-31');
    INSERT INTO ZT_JAHR (PERSONALNR, JAHR) VALUES (:P, 2025);
    INSERT INTO ZT_JAHR (PERSONALNR, JAHR) VALUES (:P, 2026);
    INSERT INTO ZT_JAHR (PERSONALNR, JAHR) VALUES (:P, 2027);
    IF (MOD(P, 5) = 0) THEN
      INSERT INTO ZT_ANTRAG (GUID, PERSONALNR, VON, BIS, STATUS, ZEITART)
        VALUES ('A' || :P, :P, '2026-08-03', '2026-08-14', 1, 'U');
    D = '2025-01-01';
    I = 0;
    WHILE (D <= '2027-12-31') DO
    BEGIN
      IF (EXTRACT(WEEKDAY FROM D) IN (0, 6)) THEN G = 'TM-F'; ELSE G = 'TM-N';
      INSERT INTO ZT_KALENDER (PERSONALNR, DATUM, TM_GUID) VALUES (:P, :D, :G);
      IF (MOD(I + P, 8) = 0 AND G = 'TM-N') THEN
        INSERT INTO ZT_BUCHUNG (GUID, PERSONALNR, DATUM, VON, BIS, STD, ZEITART, ZT_INFO, ANTRAG)
          VALUES ('B' || :P || '-' || :I, :P, :D, '1899-12-30', '1899-12-30', 28800 - 14400 * MOD(:I, 2),
                  IIF(MOD(:I, 3) = 0, 'K', 'U'), MOD(:I, 3), '');
      D = D + 1;
      I = I + 1;
    END
    P = P + 1;
  END
END^
SET TERM ; ^
INSERT INTO CM_FEIERTAG (DATUM, FILIALE, OK, BEZEICHNUNG) VALUES ('2026-10-03', 0, '1', 'Einheit');
INSERT INTO CM_FEIERTAG (DATUM, FILIALE, OK, BEZEICHNUNG) VALUES ('2026-12-25', 0, '1', 'Weihnachten');
COMMIT;
)SQL";

// Taken from the directory of the leave tests, so tests and benchmark work with one and the same
// text.
QString ReferenceSql()
{
    QFile f(QStringLiteral(STECH_SOURCE_DIR "/tests/leave/tagzelle_checkreferenz.sql"));
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

// Owns a benchmark database and drops it at the end. db is declared after dir and so is destroyed
// before the directory that holds the embedded file.
struct Installation {
    QTemporaryDir dir;
    std::unique_ptr<TsDatabase> db;
    // True from the moment the database exists, even if a later script fails; until then there is
    // nothing to drop.
    bool ok = false;
    ~Installation()
    {
        if (!ok)
            return;
        // An exception leaving a destructor would end the program, so a failed drop is only
        // reported.
        try {
            db->DropDatabase();
        } catch (const EFBError &e) {
            std::fprintf(stderr, "bench database not dropped: %s\n", e.what());
        }
    }
};

// Returns null if the credentials for the server are missing or a database step fails; the
// benchmarks turn that into a skip with a message.
std::unique_ptr<Installation> Create(bool server)
{
    auto i = std::make_unique<Installation>();
    i->db = std::make_unique<TsDatabase>();
    const QString file = QStringLiteral("stech-bench-kalender-") + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".fdb";
    if (server) {
        // Credentials only from the environment, as the tests take them.
        if (qEnvironmentVariableIsEmpty("ISC_USER") || qEnvironmentVariableIsEmpty("ISC_PASSWORD"))
            return nullptr;
        // The server creates the file, so STECH_SERVER_DBDIR names a directory on its side that it
        // can write to. The temporary directory of the struct is not used in this case.
        i->db->SetDatabaseName((QStringLiteral("127.0.0.1/") + qEnvironmentVariable("STECH_FB_PORT", QStringLiteral("3052")) + u':') + qEnvironmentVariable("STECH_SERVER_DBDIR", "/tmp") + "/" + file);
    } else {
        i->db->SetDatabaseName(i->dir.filePath(file));
    }
    i->db->SetForcedWrites(TsDatabase::ForcedWrites::Off);
    try {
        i->db->CreateDatabase();
        // Set before the scripts run, so that a database left half filled by an error is dropped
        // as well.
        i->ok = true;
        // The order matters: the tables must exist before the data goes in, and the reference is
        // added last. The false leaves out the demo data, which would mix with the 50 members.
        TsSqlScript::RunFiles(*i->db, TsSqlScript::InstallScripts(QStringLiteral(STECH_SOURCE_DIR "/db"), false));
        TsSqlScript::Run(*i->db, QString::fromUtf8(kData), "bench");
        TsSqlScript::Run(*i->db, ReferenceSql(), "reference");
    } catch (const EFBError &e) {
        std::fprintf(stderr, "bench database: %s\n", e.what());
        return nullptr;
    }
    return i;
}

// Built on first use and then shared, so a filtered run creates only what it needs, and repeated
// calls by the benchmark library do not fill it again. A null is kept too: a failed creation is
// not retried. The database is dropped when statics are destroyed, after main has returned.
Installation *Embedded()
{
    static std::unique_ptr<Installation> inst = Create(false);
    return inst.get();
}

Installation *Server()
{
    static std::unique_ptr<Installation> inst = Create(true);
    return inst.get();
}

// Fixes the time at 10 June 2026, 9:00, inside the three years of data, so results do not depend
// on the day of the run. Nothing sets it back: the fixed time outlasts the object and holds for
// later benchmarks.
struct Clock {
    Clock() { SetClock([] { return QDateTime(QDate(2026, 6, 10), QTime(9, 0)); }); }
};

// A request that exists only in memory. Its GUID is the one Check passes to the procedures, and
// none of the stored requests, named A2000, A2005 and so on, carries it.
TKalenderAntrag Request(TDateTime von, TDateTime bis)
{
    TKalenderAntrag a;
    a.valid = true;
    a.Guid = QStringLiteral("REQ");
    a.Personalnr = kRequester;
    a.Von = von;
    a.Bis = bis;
    a.Zeitart = QStringLiteral("U");
    return a;
}

// 380 days from tomorrow, as the window asks (its range ends on 31 December of next year).
void Check(benchmark::State &state, Installation *inst, const char *procedure)
{
    // Covers both cases in which Create gives null, so the message names the variables for the
    // server run.
    if (!inst) {
        state.SkipWithError("no database (server: set ISC_USER and ISC_PASSWORD)");
        return;
    }
    int rows = 0;
    for (auto _ : state) {
        // A new statement in each pass, so preparing it is part of the measured time.
        TsStatement q(inst->db.get(), inst->db->DefaultTransaction());
        q.SetStartTransaction(true);
        // A procedure name cannot be a bound parameter, hence the text substitution. Both
        // procedures have to accept the same five arguments.
        q.SetSQL(QStringLiteral("SELECT * FROM %1(:P, :AB, :BIS, 'U', 'REQ')").arg(procedure));
        q.SetParam("P", kRequester);
        q.SetParam("AB", QVariant::fromValue(EncodeDate(2026, 6, 11)));
        // 11 June 2026 plus 379 days is 25 June 2027, which makes 380 dates with both ends. The
        // data runs to the end of 2027 and covers them.
        q.SetParam("BIS", QVariant::fromValue(EncodeDate(2026, 6, 11) + 379.0));
        q.ExecQuery();
        // Reset in each pass, so the counter shows the rows of one call and not a sum over all
        // iterations.
        rows = 0;
        // A selectable procedure computes its rows as they are fetched; stopping early would leave
        // part of the work unmeasured.
        while (q.Next())
            ++rows;
    }
    state.counters["days"] = rows;
    state.counters["members"] = kMembers;
}

// The four differ only in database and procedure. The database is created while the argument is
// evaluated, before the timed loop starts.
void BM_CheckAntrag_Server(benchmark::State &state) { Check(state, Server(), "ZT_MG_CHECKANTRAG"); }
void BM_CheckReferenz_Server(benchmark::State &state) { Check(state, Server(), "CHECK_REFERENZ"); }
void BM_CheckAntrag_Embedded(benchmark::State &state) { Check(state, Embedded(), "ZT_MG_CHECKANTRAG"); }
void BM_CheckReferenz_Embedded(benchmark::State &state) { Check(state, Embedded(), "CHECK_REFERENZ"); }

// LoadGroupView for the 50 members over 251 days and the first paint of every cell.
void BM_GroupView_LoadAndPaint(benchmark::State &state)
{
    Installation *inst = Embedded();
    if (!inst) {
        state.SkipWithError("no database");
        return;
    }
    // Has to come before Date() is read and the view is built, so that both see the fixed day.
    Clock clock;
    TKalenderDaten daten;
    daten.Antrag = Request(EncodeDate(2026, 9, 1), EncodeDate(2026, 9, 1));
    daten.Modus = TKalenderModus::Mitarbeiter;
    daten.Zeitarten = LoadTimeTypeAttributes(*inst->db);
    daten.Feiertage = LoadHolidays(*inst->db, Date());
    TGruppenansichtView view(*inst->db, daten);
    view.SetGroupChoices({{QStringLiteral("-Alle-"), QString()}});
    auto *nachlauf = view.findChild<QSpinBox *>("ED_Nachlauf");
    auto *vorlauf = view.findChild<QSpinBox *>("ED_Vorlauf");
    {
        // Blocks valueChanged while both boxes are set, so no slot reacts to a half-changed range.
        // 125 days before and 125 after the single day of the request make 251.
        const QSignalBlocker b1(nachlauf), b2(vorlauf);
        vorlauf->setValue(125);
        nachlauf->setValue(125);
    }
    // Allows 23 pixels for a day and 24 for a member: 200 + 5773 + 60 = 6033 wide and 1200 + 140 =
    // 1340 high. A smaller window would paint fewer cells and make the figure look better than it
    // is.
    view.resize(200 + 251 * 23 + 60, 50 * 24 + 140);  // every cell visible
    view.show();
    int columns = 0;
    const int mode = int(state.range(0));  // 0 load and paint, 1 load only, 2 paint only
    // Painting alone still needs data, so it is loaded once before the timing starts.
    if (mode == 2)
        view.LoadGroupView();
    for (auto _ : state) {
        if (mode != 2)
            view.LoadGroupView();
        if (mode != 1) {
            // grab() renders the view and its children into a pixmap before it returns, so the
            // paint falls inside the timed pass without an event loop.
            const QPixmap p = view.grab();
            benchmark::DoNotOptimize(p);
        }
        // Two columns of the model are not days: 253 columns give 251. Reading the model shows
        // whether the intended range was really loaded.
        columns = view.findChild<QTableView *>("GR_MV")->model()->columnCount() - 2;
    }
    state.counters["days"] = columns;
    state.counters["statements"] = view.Statements();
    // For 251 days and 50 members, 12550 cells.
    state.counters["cells"] = double(columns) * kMembers;
}

// LoadMonths of the requester (36 months) and the paint of all of them.
void BM_MonthCalendar_LoadAndPaint(benchmark::State &state)
{
    Installation *inst = Embedded();
    if (!inst) {
        state.SkipWithError("no database");
        return;
    }
    Clock clock;
    TKalenderDaten daten;
    daten.Antrag = Request(EncodeDate(2026, 9, 1), EncodeDate(2026, 9, 11));
    daten.Modus = TKalenderModus::Mitarbeiter;
    daten.Zeitarten = LoadTimeTypeAttributes(*inst->db);
    TMonatskalender view(daten);
    // 20 pixels for each of the 36 months and 30 more give a height of 750.
    view.resize(1000, 36 * 20 + 30);  // every month visible
    view.show();
    int statements = 0;
    for (auto _ : state) {
        // Overwritten in each pass, so the counter reports the statements of a single load.
        statements = view.Load(*inst->db).Statements;
        const QPixmap p = view.grab();
        benchmark::DoNotOptimize(p);
    }
    state.counters["statements"] = statements;
}

}  // namespace

// Compare the server runs by the time column: the CPU column counts this process only and misses
// what the server does.
BENCHMARK(BM_CheckAntrag_Server)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckReferenz_Server)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckAntrag_Embedded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckReferenz_Embedded)->Unit(benchmark::kMillisecond);
// The arguments are the modes: 0 load and paint, 1 load only, 2 paint only.
BENCHMARK(BM_GroupView_LoadAndPaint)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthCalendar_LoadAndPaint)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // A platform set from outside is kept, so the views can also be watched on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Must precede the first embedded connection, which is opened only once the benchmarks run.
    TsDatabase::EnsureEmbeddedLockDir();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
