#pragma once
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <gtest/gtest.h>
#include "dataaccess/tsdatabase.h"

// A fresh installation database for one test or suite, created from db/ (schema, functions,
// procedures, triggers; the demo data on request) and dropped again at the end.
// Embedded by default: a file in a private temp folder. With server = true it lives on the
// tests' own loopback server (127.0.0.1, port STECH_FB_PORT, default 3052; user and password from
// ISC_USER / ISC_PASSWORD, falling back to the throwaway credentials of scripts/fbserver.sh).
class TestDatabase
{
public:
    struct Options {
        bool demo = false;
        bool server = false;
        bool scripts = true;  // false: an empty database
        QString port = {};    // a server of another port than the tests' own (server only)
    };
    TestDatabase();  // embedded, no demo data
    explicit TestDatabase(const Options &options);
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    TsDatabase &Db() { return *m_db; }  // connected
    const QString &Name() const { return m_name; }
    bool IsServer() const { return m_server; }
    // Another connection to the same database (not connected yet).
    std::unique_ptr<TsDatabase> NewConnection() const;

    static bool ServerAvailable();  // probed once
    static QString ServerUser();
    static QString ServerPassword();
    static QString ServerDatabaseFolder();  // where the server creates test files
    static QString ServerPort();
    static QString ServerPrefix();  // "127.0.0.1/<port>:"

private:
    QString m_name;
    QString m_folder;  // embedded only
    bool m_server = false;
    std::unique_ptr<TsDatabase> m_db;
};

// Suites that run once embedded and once through the server take the mode as their parameter and
// keep one database per mode for the whole suite.
enum class DbMode { Embedded, Server };
inline std::string DbModeName(const ::testing::TestParamInfo<DbMode> &info)
{
    return info.param == DbMode::Server ? "Server" : "Embedded";
}

class PerModeDatabases
{
public:
    // The mode's database, created with options (and set up by init) at first use.
    TestDatabase &Get(DbMode mode, TestDatabase::Options options, const std::function<void(TestDatabase &)> &init = {})
    {
        std::unique_ptr<TestDatabase> &db = m_dbs[mode];
        if (!db) {
            options.server = mode == DbMode::Server;
            db = std::make_unique<TestDatabase>(options);
            if (init)
                init(*db);
        }
        return *db;
    }
    void Clear() { m_dbs.clear(); }

private:
    std::map<DbMode, std::unique_ptr<TestDatabase>> m_dbs;
};

// Server tests run when the loopback server answers; when it does not they are skipped, unless
// STECH_REQUIRE_SERVER is set (the CI), where an absent server is a failure.
#define STECH_SERVER_OR_SKIP()                                                                         \
    do {                                                                                               \
        if (!TestDatabase::ServerAvailable()) {                                                        \
            if (qEnvironmentVariableIsSet("STECH_REQUIRE_SERVER"))                                     \
                FAIL() << "test Firebird server unreachable (STECH_REQUIRE_SERVER)";                      \
            GTEST_SKIP() << "test Firebird server unreachable; start it with "                        \
                            "scripts/fbserver.sh start";                                               \
        }                                                                                              \
    } while (0)
