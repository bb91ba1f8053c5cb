// Creating an installation database embedded, as `ztdb create` does it (forced writes off while
// the scripts run): the schema alone and with the demo data. The demo should keep the whole
// creation under 2 s.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "dataaccess/sqlscript.h"
#include "dataaccess/tsdatabase.h"

namespace {

void Create(benchmark::State &state, bool demo)
{
    QTemporaryDir dir;
    const QStringList scripts = TsSqlScript::InstallScripts(QStringLiteral(STECH_SOURCE_DIR "/db"), demo);
    for (auto _ : state) {
        TsDatabase db;
        db.SetDatabaseName(dir.filePath(QStringLiteral("bench.fdb")));
        db.SetForcedWrites(TsDatabase::ForcedWrites::Off);
        db.CreateDatabase();
        TsSqlScript::RunFiles(db, scripts);
        state.PauseTiming();
        db.DropDatabase();
        state.ResumeTiming();
    }
}

void BM_CreateSchema(benchmark::State &state) { Create(state, false); }
void BM_CreateWithDemo(benchmark::State &state) { Create(state, true); }

BENCHMARK(BM_CreateSchema)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_CreateWithDemo)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
