// ExecSQLVariant of a one-row select against the same work written directly on the Firebird OO
// API (own transaction, prepare, execute, fetch, commit), embedded and through the loopback
// server; and the time ztdb needs to create the demo installation.
//
// Server runs need the loopback server (scripts/fbserver.sh start); user and password come from
// ISC_USER / ISC_PASSWORD, else the throwaway test credentials of that script.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include "dataaccess/fbclient.h"
#include "dataaccess/tsquery.h"
#include "foundation/basisdef.h"

namespace {
// The same select in two spellings: ExecSQLVariant binds the named :ID, while the raw API knows
// only the positional question mark. Change both together, or the two benchmarks no longer measure
// the same work.
const char *kSelect = "select NAME, DATUM, BETRAG from B_ROW where ID = :ID";
const char *kRawSelect = "select NAME, DATUM, BETRAG from B_ROW where ID = ?";

QString User()
{
    return qEnvironmentVariable("ISC_USER", QStringLiteral("SYSDBA"));
}
QString Password()
{
    return qEnvironmentVariable("ISC_PASSWORD", QStringLiteral("stechtest"));
}

// Creates a database with one row in B_ROW and returns it still connected. The UUID in the name
// keeps runs from colliding. The caller has to drop the database; letting the pointer go does not
// do that here.
std::unique_ptr<TsDatabase> MakeDatabase(bool server)
{
    const QString file = QStringLiteral("stech-bench-") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                         QStringLiteral(".fdb");
    auto db = std::make_unique<TsDatabase>();
    // The server opens its file itself, so that path is one on the server's side; the embedded
    // file goes to the temporary directory of this process.
    db->SetDatabaseName(server ? (QStringLiteral("127.0.0.1/") + qEnvironmentVariable("STECH_FB_PORT", QStringLiteral("3052")) + QStringLiteral(":/tmp/")) + file : QDir::tempPath() + u'/' + file);
    db->SetUserName(User());
    db->SetPassword(Password());
    db->SetForcedWrites(TsDatabase::ForcedWrites::Off);
    db->CreateDatabase();
    // ExecSQLVariant takes no database argument and works on the default one, so it is set for the
    // two calls and cleared before the pointer is handed out.
    BasisDef.SetDefaultDatabase(db.get());
    QVariant r;
    ExecSQLVariant("create table B_ROW (ID integer not null primary key, NAME varchar(60), DATUM date, "
                   "BETRAG numeric(15,2))",
                   "", r);
    ExecSQLVariant("insert into B_ROW values (1, 'Müller, Jürgen', '24.12.2024 10:30:00', 12.5)", "", r);
    BasisDef.SetDefaultDatabase(nullptr);
    return db;
}

void BM_ExecSQLVariant(benchmark::State &state, TsDatabase *db)
{
    // Set outside the loop, so the switch of the default database is not timed. The caller keeps
    // ownership of db.
    BasisDef.SetDefaultDatabase(db);
    QVariant result;
    for (auto _ : state) {
        // The final 1 is the value for the parameter named in the second argument, the ID of the
        // single row.
        ExecSQLVariant(kSelect, "ID", result, false, QString(), 1);
        benchmark::DoNotOptimize(result);
    }
    // Checked once, on the result of the last pass. The name is the first column but is expected
    // at index 1. A shorter list gives an empty string from value(1), so a select without a result
    // fails here too.
    if (result.toList().value(1).toString() != QStringLiteral("Müller, Jürgen"))
        state.SkipWithError("unexpected result");
    BasisDef.SetDefaultDatabase(nullptr);
}

// The same sequence with nothing of ours in between.
void BM_RawOOApi(benchmark::State &state, TsDatabase *db)
{
    // Borrowed from db, which keeps the attachment; it is not released here.
    Firebird::IAttachment *att = db->Attachment();
    // Built once before the loop, because the bytes are the same for each transaction.
    const QByteArray tpb = TsTransaction::BuildTpb({"rec_version", "nowait", "read_committed", "write"});
    Firebird::IStatus *st = Firebird::fb_get_master_interface()->getStatus();
    // The wrapper turns an error in the status into a C++ exception, which is why none of the
    // calls below checks a return code for errors.
    Firebird::ThrowStatusWrapper status(st);
    char name[64] = {};
    for (auto _ : state) {
        Firebird::ITransaction *tra = att->startTransaction(&status, unsigned(tpb.size()),
                                                            reinterpret_cast<const unsigned char *>(tpb.constData()));
        // Length 0 means the text ends at its null byte, and the 1 is the SQL dialect. Prefetching
        // brings the input and output metadata along with the prepare; without it the two getters
        // below could each cost another round trip to the server.
        Firebird::IStatement *stmt = att->prepare(&status, tra, 0, kRawSelect, 1,
                                                  Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        Firebird::IMessageMetadata *in = stmt->getInputMetadata(&status);
        Firebird::IMessageMetadata *out = stmt->getOutputMetadata(&status);
        // Message sizes come from the metadata. Both buffers are allocated anew in each pass and
        // count towards the time.
        std::vector<unsigned char> inBuf(in->getMessageLength(&status)), outBuf(out->getMessageLength(&status));
        const ISC_LONG id = 1;
        // Copied with memcpy because the offset points into a plain byte buffer; ISC_LONG has the
        // four bytes of the INTEGER column.
        std::memcpy(inBuf.data() + in->getOffset(&status, 0), &id, sizeof id);
        const ISC_SHORT notNull = 0;
        // A null indicator of 0 says the value is present; -1 would send NULL.
        std::memcpy(inBuf.data() + in->getNullOffset(&status, 0), &notNull, sizeof notNull);
        Firebird::IResultSet *rs = stmt->openCursor(&status, tra, in, inBuf.data(), out, 0);
        if (rs->fetchNext(&status, outBuf.data()) == Firebird::IStatus::RESULT_OK) {
            const unsigned char *p = outBuf.data() + out->getOffset(&status, 0);
            // A VARCHAR arrives as a two-byte length followed by its bytes. The copy is capped at
            // 63, so the last byte of name stays zero: a length of 14 copies 14 bytes, a length of
            // 80 would copy 63.
            ISC_USHORT len;
            std::memcpy(&len, p, sizeof len);
            std::memcpy(name, p + 2, std::min<size_t>(len, sizeof name - 1));
        }
        // From the inside out: cursor, metadata, statement, transaction. A successful close, free
        // or commit also gives up its interface, so only the metadata objects need release().
        rs->close(&status);
        in->release();
        out->release();
        stmt->free(&status);
        tra->commit(&status);
        benchmark::DoNotOptimize(name);
    }
    st->dispose();
}

#ifdef ZTDB_PATH
// Times the whole child process, from its start to its exit, so loading the program is part of the
// figure.
void BM_ZtdbCreateDemo(benchmark::State &state, bool server)
{
    for (auto _ : state) {
        const QString file = QStringLiteral("stech-bench-demo-") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                             QStringLiteral(".fdb");
        const QString name = server ? (QStringLiteral("127.0.0.1/") + qEnvironmentVariable("STECH_FB_PORT", QStringLiteral("3052")) + QStringLiteral(":/tmp/")) + file : QDir::tempPath() + u'/' + file;
        QProcess p;
        p.start(QStringLiteral(ZTDB_PATH), {"create", name, "--demo", "--user", User(), "--password", Password()});
        // waitForFinished is also false when the program could not be started. The limit is two
        // minutes.
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            state.SkipWithError(("ztdb failed: " + p.readAllStandardError().toStdString()).c_str());
            break;
        }
        // The drop is untimed and needs a connection of its own, since the one ztdb used ended
        // with its process.
        state.PauseTiming();
        TsDatabase db;
        db.SetDatabaseName(name);
        db.SetUserName(User());
        db.SetPassword(Password());
        db.Connect();
        db.DropDatabase();
        state.ResumeTiming();
    }
}
#endif

// Tries to connect to a probe database that need not exist. An error such as a missing file still
// proves that a server answered; only the network error counts as unreachable.
bool ServerAvailable()
{
    TsDatabase probe;
    probe.SetDatabaseName(QStringLiteral("127.0.0.1/") + qEnvironmentVariable("STECH_FB_PORT", QStringLiteral("3052")) + QStringLiteral(":/tmp/stech-bench-probe.fdb"));
    probe.SetUserName(User());
    probe.SetPassword(Password());
    try {
        probe.Connect();
        return true;
    } catch (const EFBError &e) {
        return !e.HasGdsCode(335544721);  // isc_network_error
    }
}
}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The benchmarks below receive raw pointers, so both databases must live until
    // RunSpecifiedBenchmarks has returned.
    auto embedded = MakeDatabase(false);
    std::unique_ptr<TsDatabase> server;
    if (ServerAvailable())
        server = MakeDatabase(true);
    else
        std::fprintf(stderr, "loopback server unreachable: server benchmarks left out\n");

    // Wall-clock time, because the work of a server is done in another process and would not show
    // in the CPU time of this one.
    benchmark::RegisterBenchmark("ExecSQLVariant/embedded", BM_ExecSQLVariant, embedded.get())->UseRealTime();
    benchmark::RegisterBenchmark("RawOOApi/embedded", BM_RawOOApi, embedded.get())->UseRealTime();
    if (server) {
        benchmark::RegisterBenchmark("ExecSQLVariant/server", BM_ExecSQLVariant, server.get())->UseRealTime();
        benchmark::RegisterBenchmark("RawOOApi/server", BM_RawOOApi, server.get())->UseRealTime();
    }
#ifdef ZTDB_PATH
    benchmark::RegisterBenchmark("ZtdbCreateDemo/embedded", BM_ZtdbCreateDemo, false)
        ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
    if (server)
        benchmark::RegisterBenchmark("ZtdbCreateDemo/server", BM_ZtdbCreateDemo, true)
            ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
#endif
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Dropped only after the last benchmark, when no transaction of theirs is open any more.
    embedded->DropDatabase();
    if (server)
        server->DropDatabase();
    return 0;
}
