/*
 * Creates a uniquely named Firebird database, embedded or through a loopback server, fills it from
 * the install scripts on request and drops it in the destructor. The static methods read port,
 * credentials and folder from the environment with fixed fallbacks, and the probe, the constructor
 * and further connections build on them. The first connection is opened by the constructor; m_name
 * keeps the full database name so that later connections reach the same one.
 */
#include "testdatabase.h"
#include <QDir>
#include <QTemporaryDir>
#include <QUuid>
#include "dataaccess/fberror.h"
#include "dataaccess/sqlscript.h"

namespace {
constexpr qint64 kNetworkError = 335544721;  // isc_network_error: nobody listens
}  // namespace

QString TestDatabase::ServerPort()
{
    // The port of the tests' own server instance (scripts/fbserver.sh), never the machine's own.
    return qEnvironmentVariable("STECH_FB_PORT", QStringLiteral("3052"));
}

QString TestDatabase::ServerPrefix()
{
    return QStringLiteral("127.0.0.1/") + ServerPort() + u':';
}

QString TestDatabase::ServerUser()
{
    return qEnvironmentVariable("ISC_USER", QStringLiteral("SYSDBA"));
}

QString TestDatabase::ServerPassword()
{
    // The throwaway password of the test server when the environment names none.
    return qEnvironmentVariable("ISC_PASSWORD", QStringLiteral("stechtest"));
}

QString TestDatabase::ServerDatabaseFolder()
{
    return qEnvironmentVariable("STECH_SERVER_DBDIR", QStringLiteral("/tmp"));
}

bool TestDatabase::ServerAvailable()
{
    // The static local runs the probe once per process, so a server started after the first call
    // is not noticed.
    static const bool available = [] {
        TsDatabase probe;
        probe.SetDatabaseName(ServerPrefix() + ServerDatabaseFolder() + QStringLiteral("/stech-probe-") +
                              QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".fdb"));
        probe.SetUserName(ServerUser());
        probe.SetPassword(ServerPassword());
        try {
            probe.Connect();  // the file does not exist: any answer but a network error is a server
            probe.Disconnect();
            return true;
        } catch (const EFBError &e) {
            // An error with another code, such as one about the missing file, came from a
            // listening server and counts as available.
            return !e.HasGdsCode(kNetworkError);
        }
    }();
    return available;
}

TestDatabase::TestDatabase() : TestDatabase(Options{}) {}

TestDatabase::TestDatabase(const Options &options) : m_server(options.server), m_db(std::make_unique<TsDatabase>())
{
    const QString file = QStringLiteral("stech-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                         QStringLiteral(".fdb");
    if (m_server) {
        const QString prefix = options.port.isEmpty() ? ServerPrefix() : QStringLiteral("127.0.0.1/") + options.port + u':';
        m_name = prefix + ServerDatabaseFolder() + u'/' + file;
    } else {
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/stech-db-XXXXXX"));
        // The local QTemporaryDir would delete the folder at the end of this block; m_folder takes
        // it over and the destructor removes it.
        dir.setAutoRemove(false);
        m_folder = dir.path();
        m_name = m_folder + u'/' + file;
    }
    m_db->SetDatabaseName(m_name);
    m_db->SetUserName(ServerUser());
    m_db->SetPassword(ServerPassword());
    m_db->SetForcedWrites(TsDatabase::ForcedWrites::Off);  // a throwaway file: no waiting for the disk
    m_db->CreateDatabase();
    if (options.scripts) {
        try {
            TsSqlScript::RunFiles(*m_db, TsSqlScript::InstallScripts(QStringLiteral(STECH_SOURCE_DIR "/db"), options.demo));
        } catch (...) {
            // No destructor runs after a throwing constructor, so the half-filled database is
            // dropped here. A failed drop is swallowed to let the script's own error reach the
            // caller.
            try {
                m_db->DropDatabase();
            } catch (const EFBError &) {
            }
            throw;
        }
    }
}

TestDatabase::~TestDatabase()
{
    try {
        // A test may have closed the connection, and dropping needs an open one.
        if (!m_db->Connected())
            m_db->Connect();
        m_db->DropDatabase();
    } catch (const EFBError &e) {
        ADD_FAILURE() << "test database not dropped: " << e.what();
    }
    // The connection goes before the folder that holds its database file.
    m_db.reset();
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

std::unique_ptr<TsDatabase> TestDatabase::NewConnection() const
{
    auto db = std::make_unique<TsDatabase>();
    db->SetDatabaseName(m_name);
    db->SetUserName(ServerUser());
    db->SetPassword(ServerPassword());
    return db;
}
