// The month page of a person with three years of bookings: the sheet read and computed, with the
// rest of the leave entitlement (what the page waits for when it shows a month or pages).
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "support/installation.h"
#include "terminal/monatsseite.h"

namespace {

// The first of the twenty persons, 1000 to 1019, created below.
constexpr qint32 kPnr = 1000;

void exec(TsDatabase &db, const QString &sql) { BenchExec(db, sql); }

// Twenty people with a day model every day and two bookings every weekday from 2024 to 2026.
std::unique_ptr<BenchInstallation> createInstallation(bool server)
{
    auto inst = NewBenchInstallation(server);
    TsDatabase &db = *inst->db;
    exec(db, "INSERT INTO ZT_ZEITART (ZEITART, BEZEICHNUNG, ZEITTYP, SOLLZEITTYP) VALUES ('A', 'Arbeit', '1', 0)");
    exec(db, "INSERT INTO ZT_ZEITART (ZEITART, BEZEICHNUNG, ZEITTYP, SOLLZEITTYP) VALUES ('U', 'Urlaub', 'U', 1)");
    // The calendar rows below refer to this day model by its GUID.
    exec(db, "INSERT INTO ZT_TM (GUID, SATZART, TAGESMODELL, SOLLZEIT, SOLLZEIT2, TAGESBEGINN) "
             "VALUES ('TM-N8', 'A', 'N8', 28800, 28800, 14400)");
    // The block runs inside the engine as one statement, so filling over the server connection
    // needs no round trip per row. N runs on across all persons, which keeps the booking GUIDs
    // ('B1', 'B2' and so on) unique. Weekdays 1 to 5 are Monday to Friday. The bookings last from
    // 8:00 to 12:00 and 12:30 to 16:30, 14400 seconds each, and together reach the model's 28800.
    exec(db, "EXECUTE BLOCK AS DECLARE P INTEGER = 1000; DECLARE D DATE; DECLARE N INTEGER = 0; BEGIN "
             "WHILE (P < 1020) DO BEGIN "
             "  INSERT INTO CM_PERSONAL (PERSONALNR, NAME1) VALUES (:P, 'Bench'); "
             "  INSERT INTO ZT_ZEITTYP (ZEITTYP, PERSONALNR, JAHR, VORJAHR, ANSPRUCH, VERFALLEN, TAGE, GEPLANT) "
             "    VALUES ('U', :P, 2025, 2, 30, 0, 10, 4); "
             "  D = '01.01.2024'; "
             "  WHILE (D < '01.01.2027') DO BEGIN "
             "    INSERT INTO ZT_KALENDER (PERSONALNR, DATUM, TM_GUID) VALUES (:P, :D, 'TM-N8'); "
             "    IF (EXTRACT(WEEKDAY FROM D) BETWEEN 1 AND 5) THEN BEGIN "
             "      N = N + 1; "
             "      INSERT INTO ZT_BUCHUNG (GUID, PERSONALNR, DATUM, VON, BIS, STD, ZEITART, KG) "
             "        VALUES ('B' || :N, :P, :D, :D + 0.3333333, :D + 0.5, 14400, 'A', 0); "
             "      N = N + 1; "
             "      INSERT INTO ZT_BUCHUNG (GUID, PERSONALNR, DATUM, VON, BIS, STD, ZEITART, KG) "
             "        VALUES ('B' || :N, :P, :D, :D + 0.5208333, :D + 0.6875, 14400, 'A', 0); "
             "    END "
             "    D = D + 1; "
             "  END "
             "  P = P + 1; "
             "END END");
    return inst;
}

// Each call creates a database of its own and drops it at the end, all outside the timed loop.
void BM_MonatZeigen(benchmark::State &state, bool server)
{
    std::unique_ptr<BenchInstallation> inst;
    try {
        inst = createInstallation(server);
    } catch (const EFBError &e) {
        // If the installation cannot be created, for instance because no server answers, only this
        // benchmark is skipped and the others still run.
        state.SkipWithError(e.what());
        return;
    }
    // The context is empty; the page receives its database directly.
    TMonatsseite seite(TZTContext{}, inst->db.get());
    int monat = 0;
    for (auto _ : state) {
        // Goes through the months of 2025 in turn: counter 0 gives month 1, 11 gives 12, and 12
        // starts again at 1. 2025 is also the year of the entitlement row inserted above.
        seite.Show(kPnr, 2025, monat % 12 + 1);
        benchmark::DoNotOptimize(seite.Blatt().Summen.Saldo);
        ++monat;
    }
    // Number of days in the sheet shown last, so it depends on the month at which the loop
    // stopped.
    state.counters["Tage"] = double(seite.Blatt().Tage.size());
    DropBenchInstallation(*inst);
}

// The last argument becomes the server parameter. The macros register both variants before main
// starts, so main only has to run them.
BENCHMARK_CAPTURE(BM_MonatZeigen, embedded, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_MonatZeigen, server, true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
