// TsTable over 10 000 bookings against the raw statement layer, on an embedded test installation:
// open and walk all rows, and edit + post one row (with the statements a post sends).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>
#include <memory>

#include "dataaccess/fberror.h"
#include "dataaccess/sqlscript.h"
#include "dataaccess/tsdatabase.h"
#include "dataaccess/tsstatement.h"
#include "dataaccess/tstable.h"
#include "foundation/basisdef.h"

namespace {

constexpr int kRows = 10000;
// It has no where clause, so the edit and update benchmarks can append their own conditions to it.
const QString kSelect = QStringLiteral("select * from ZT_BUCHUNG");

// The destructor body runs before the members are destroyed, so the database is dropped while db
// still exists. Members then go in reverse order, db before dir, and the temporary directory is
// removed last.
struct Installation {
    QTemporaryDir dir;
    std::unique_ptr<TsDatabase> db;
    ~Installation()
    {
        // An exception leaving a destructor would terminate the process, so a failed drop is only
        // reported.
        try {
            db->DropDatabase();
        } catch (const EFBError &e) {
            std::fprintf(stderr, "bench database not dropped: %s\n", e.what());
        }
    }
};

// Creates and fills the database on the first call and returns the same one afterwards. The
// benchmarks call it ahead of their timing loops, so the set-up is not measured however often a
// benchmark function is entered.
Installation &installation()
{
    static std::unique_ptr<Installation> inst = [] {
        auto i = std::make_unique<Installation>();
        i->db = std::make_unique<TsDatabase>();
        i->db->SetDatabaseName(i->dir.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + ".fdb"));
        i->db->CreateDatabase();
        TsSqlScript::RunFiles(*i->db, TsSqlScript::InstallScripts(QStringLiteral(STECH_SOURCE_DIR "/db"), false));
        TsStatement q(i->db.get(), i->db->DefaultUpdateTransaction());
        q.SetStartTransaction(true);
        q.SetParamCheck(false);
        // Integer division puts 20 rows on each day, one per PERSONALNR. I = 45 gives day 45 / 20
        // = 2, so 03.01.2024, and PERSONALNR 1000 + 5 = 1005. Row 0 has a GUID of 36 zeros and
        // PERSONALNR 1000, which BM_RawUpdate relies on.
        q.SetSQL(QStringLiteral(
                     "EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE D DATE; BEGIN WHILE (I < %1) DO BEGIN "
                     "D = CAST('01.01.2024' AS DATE) + I / 20; "
                     "INSERT INTO ZT_BUCHUNG (GUID, PERSONALNR, DATUM, VON, BIS, STD, ZEITART, KSTNR, TEXT, KG) "
                     "VALUES (LPAD(:I, 36, '0'), 1000 + MOD(:I, 20), :D, :D + 0.3, :D + 0.6, 25920, 'A', 100, "
                     "'Buchung', 0); I = I + 1; END END")
                     .arg(kRows));
        q.ExecQuery();
        i->db->DefaultUpdateTransaction()->Commit();
        // The TsTable benchmarks name no database themselves, so installation() has to run before
        // they open a table.
        BasisDef.SetDefaultDatabase(i->db.get());
        return i;
    }();
    return *inst;
}

void BM_TsTableOpenWalk(benchmark::State &state)
{
    installation();
    // One walk adds 10000 * 25920 = 259200000, so a 32-bit sum would overflow in the ninth
    // iteration.
    qint64 sum = 0;
    for (auto _ : state) {
        TsTable t;
        t.SetSelectSQL(kSelect);
        t.Open();
        // Looked up once per open, which keeps the search by name out of the row loop.
        const TsField *std = t.FieldByName("STD");
        for (t.First(); !t.Eof(); t.Next())
            sum += std->AsInteger();
        t.Close();
    }
    benchmark::DoNotOptimize(sum);
    state.counters["rows"] = double(kRows);
}

// The same rows through the statement layer alone, every column read as the dataset reads it.
void BM_RawOpenWalk(benchmark::State &state)
{
    TsDatabase *db = installation().db.get();
    qint64 sum = 0;
    for (auto _ : state) {
        TsStatement q(db, db->DefaultTransaction());
        q.SetStartTransaction(true);
        q.SetTrimCharFields(true);
        q.SetSQL(kSelect);
        q.ExecQuery();
        const int std = q.FieldIndex("STD");
        QVariantList row;
        while (q.Next()) {
            // Without this the list would keep growing and row[std] would read the first row's
            // value every time.
            row.clear();
            for (int i = 0; i < q.FieldCount(); ++i)
                row.append(q.FieldValue(i));
            sum += row[std].toInt();
        }
        q.Close();
    }
    benchmark::DoNotOptimize(sum);
}

// Only the one column the walk needs.
void BM_RawOpenWalkOneColumn(benchmark::State &state)
{
    TsDatabase *db = installation().db.get();
    qint64 sum = 0;
    for (auto _ : state) {
        TsStatement q(db, db->DefaultTransaction());
        q.SetStartTransaction(true);
        // Still selects every column; what this walk saves over BM_RawOpenWalk is the reading of
        // the other columns' values.
        q.SetSQL(kSelect);
        q.ExecQuery();
        const int std = q.FieldIndex("STD");
        while (q.Next())
            sum += q.FieldValue(std).toInt();
        q.Close();
    }
    benchmark::DoNotOptimize(sum);
}

// The table is opened once, outside the timing, on the 10000 / 20 = 500 rows of PERSONALNR 1000.
// The loop never navigates, so it does not measure a walk.
void BM_TsTableEditPost(benchmark::State &state)
{
    installation();
    TsTable t;
    t.SetSelectSQL(kSelect + QStringLiteral(" where PERSONALNR = 1000 order by GUID"));
    t.SetUpdateTableName("ZT_BUCHUNG");
    t.Open();
    int n = 0;
    quint64 statements = 0;
    for (auto _ : state) {
        const quint64 before = t.StatementCount();
        t.Edit();
        // The counter makes each text differ from that of the iteration before, so there is a
        // changed column to post.
        t.FieldByName("TEXT")->SetAsString(QStringLiteral("Korrektur %1").arg(++n));
        t.Post();
        // Overwritten in each iteration: the counter reports the last post, not an average.
        statements = t.StatementCount() - before;
    }
    state.counters["statements_per_post"] = double(statements);
}

// The statements of one such post on the raw layer: the update of the changed columns (the text
// and the audit columns), the re-read of the row, the commit.
void BM_RawUpdate(benchmark::State &state)
{
    TsDatabase *db = installation().db.get();
    // Both statements are set up once and run again with new parameters, so their construction
    // stays out of the timing.
    TsStatement update(db, db->DefaultUpdateTransaction());
    update.SetStartTransaction(true);
    update.SetSQL("update ZT_BUCHUNG set TEXT = :T, AENDBED = :B, AENDDATUM = :D where GUID = :G");
    TsStatement reread(db, db->DefaultUpdateTransaction());
    reread.SetStartTransaction(true);
    reread.SetTrimCharFields(true);
    reread.SetSQL(kSelect + " where (PERSONALNR = 1000) and (ZT_BUCHUNG.GUID = :G) order by GUID");
    // The GUID of row 0, LPAD(0, 36, '0'). That row has PERSONALNR 1000, so the re-read's
    // condition finds it too.
    const QString guid(36, u'0');
    int n = 0;
    for (auto _ : state) {
        update.SetParam("T", QStringLiteral("Korrektur %1").arg(++n));
        update.SetParam("B", QString());
        update.SetParam("D", QVariant::fromValue(TDateTime(45000.5)));
        update.SetParam("G", guid);
        update.ExecQuery();
        // The re-read uses the update's transaction and therefore sees the new values before they
        // are committed.
        reread.SetParam("G", guid);
        reread.ExecQuery();
        QVariantList row;
        while (reread.Next()) {
            for (int i = 0; i < reread.FieldCount(); ++i)
                row.append(reread.FieldValue(i));
        }
        // The cursor is closed before the commit ends the transaction it belongs to.
        reread.Close();
        db->DefaultUpdateTransaction()->Commit();
    }
}

BENCHMARK(BM_TsTableOpenWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawOpenWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawOpenWalkOneColumn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TsTableEditPost)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawUpdate)->Unit(benchmark::kMicrosecond);

} // namespace

// Provides a QCoreApplication for the whole run. The shared installation is a function-local
// static, so its database is dropped only after this function has returned.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
