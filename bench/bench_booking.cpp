// One clock-in and one clock-out through the binding into our calculation library, against an
// embedded and a server database of the test installation. Reported per booking (Kommt or GEHT).
// At the end the statements the library sent for one Kommt + GEHT pair are listed.
//
// The server run needs the loopback server (scripts/fbserver.sh start) and ISC_USER/ISC_PASSWORD.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>
#include <memory>

#include "dataaccess/fberror.h"
#include "dataaccess/sqlscript.h"
#include "dataaccess/tsdatabase.h"
#include "dataaccess/tsstatement.h"
#include "foundation/win1252.h"
#include "support/installation.h"
#include "timedata/buchungsbefehl.h"
#include "timedata/ztberechnung.h"

namespace {

constexpr qint32 kPnr = 1000;

using Installation = BenchInstallation;

void exec(TsDatabase &db, const QString &sql) { BenchExec(db, sql); }

// A fresh test installation with one employee who has a day model every day of the year.
std::unique_ptr<Installation> createInstallation(bool server)
{
    auto inst = NewBenchInstallation(server);
    TsDatabase &db = *inst->db;
    exec(db, "INSERT INTO ZT_ZEITART (ZEITART, BEZEICHNUNG, ZEITTYP, SOLLZEITTYP) VALUES ('A', 'Arbeit', '1', 0)");
    exec(db, "INSERT INTO ZT_TM (GUID, SATZART, TAGESMODELL, SOLLZEIT, SOLLZEIT2, TAGESBEGINN) "
             "VALUES ('TM-N8', 'A', 'N8', 28800, 28800, 14400)");
    exec(db, "INSERT INTO CM_PERSONAL (PERSONALNR, NAME1) VALUES (1000, 'Bench')");
    exec(db, "EXECUTE BLOCK AS DECLARE D DATE = '01.01.2024'; BEGIN WHILE (D < '01.01.2025') DO BEGIN "
             "INSERT INTO ZT_KALENDER (PERSONALNR, DATUM, TM_GUID) VALUES (1000, :D, 'TM-N8'); D = D + 1; END END");
    return inst;
}

void dropInstallation(Installation &inst) { DropBenchInstallation(inst); }

QString kommt(TDateTime t)
{
    TKommtBooking b;
    b.Personalnr = kPnr;
    b.Von = t;
    b.Zeitart = "A";
    b.Aendbed = "bench";
    b.Terminal = "BENCH";
    return KommtCommand(b);
}

QString geht(TDateTime t)
{
    TGehtBooking b;
    b.Personalnr = kPnr;
    b.Bis = t;
    b.Aendbed = "bench";
    b.Terminal = "BENCH";
    return GehtCommand(b);
}

QMap<QString, QString> g_statements;  // per database kind: the statements of one pair

void BM_KommtGeht(benchmark::State &state, bool server)
{
    if (server && qEnvironmentVariableIsEmpty("ISC_PASSWORD")) {
        state.SkipWithError("ISC_USER/ISC_PASSWORD not set: no server run");
        return;
    }
    std::unique_ptr<Installation> inst;
    try {
        inst = createInstallation(server);
    } catch (const EFBError &e) {
        state.SkipWithError(e.what());
        return;
    }
    const QString log = inst->dir.filePath("statements.log");
    qputenv("ZTBERECHNUNG_SQLLOG", QFile::encodeName(log));

    TZTBerechnung calc;
    calc.SetProgramDir(QStringLiteral(STECH_BINARY_DIR "/bin"));
    calc.SetLoadParameters("bench", "STECHKONSOLE", inst->dir.path() + u'/', inst->name);
    calc.Berech_SetBuchungen(kommt(EncodeDate(2024, 1, 1).value + 7.0 / 24));  // loads and prepares
    calc.Berech_SetBuchungen(geht(EncodeDate(2024, 1, 1).value + 8.0 / 24));
    QFile::remove(log);

    // Two bookings a day, one day after the other, as a year of a real employee would grow.
    double day = EncodeDate(2024, 1, 2).value;
    bool first = true;
    for (auto _ : state) {
        calc.Berech_SetBuchungen(kommt(day + 8.0 / 24));
        calc.Berech_SetBuchungen(geht(day + 16.5 / 24));
        if (first) {
            QFile f(log);
            if (f.open(QIODevice::ReadOnly))
                g_statements[server ? "server" : "embedded"] = FromWin1252(f.readAll());
            qunsetenv("ZTBERECHNUNG_SQLLOG");
            first = false;
        }
        day += 1;
        if (day >= EncodeDate(2025, 1, 1).value)
            day = EncodeDate(2024, 1, 2).value;  // later rounds only add more history
    }
    if (!calc.LastErrors().isEmpty())
        state.SkipWithError(calc.LastErrors().join("; ").toStdString().c_str());
    state.counters["per_booking"] =
        benchmark::Counter(double(state.iterations()) * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    calc.Unload();
    qunsetenv("ZTBERECHNUNG_SQLLOG");
    dropInstallation(*inst);
}

BENCHMARK_CAPTURE(BM_KommtGeht, embedded, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_KommtGeht, server, true)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto it = g_statements.cbegin(); it != g_statements.cend(); ++it)
        std::printf("\nStatements of one Kommt + GEHT (%s):\n%s", qPrintable(it.key()), qPrintable(it.value()));
    return 0;
}
