#include "ztdbtool.h"
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include "dataaccess/sqlscript.h"
#include "dataaccess/tsdatabase.h"
#include "foundation/clock.h"
#include "timedata/lohnexport.h"

namespace {
constexpr qint64 kIoError = 335544344;      // isc_io_error: the file cannot be opened (absent)
constexpr qint64 kBadDbFormat = 335544323;  // isc_bad_db_format: not a database

void Print(FILE *f, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), f);
    std::fputc('\n', f);
}

// Whether a database exists: embedded, the file; on a server, whether it can be attached.
bool Exists(TsDatabase &db)
{
    if (!db.IsRemote())
        return QFileInfo::exists(db.DatabaseName());
    try {
        db.Connect();
        db.Disconnect();
        return true;
    } catch (const EFBError &e) {
        if (e.HasGdsCode(kIoError))
            return false;
        throw;
    }
}

void Remove(TsDatabase &db)
{
    try {
        db.Connect();
        db.DropDatabase();
    } catch (const EFBError &e) {
        // Only a file that is no database at all is deleted as a file; one that cannot be opened
        // for another reason (in use by a server) stays.
        if (db.IsRemote() || !e.HasGdsCode(kBadDbFormat) || !QFile::remove(db.DatabaseName()))
            throw;
    }
}
}  // namespace

QString ZtdbUsage()
{
    return QStringLiteral(
        "usage: ztdb create <database> [--demo] [--force] [--user U] [--password P] [--scripts DIR]\n"
        "       ztdb export monat <yyyy-mm> --database <database> [--gruppe G] [--datei FILE]\n"
        "                 [--user U] [--password P]\n"
        "       ztdb --help | --version\n"
        "\n"
        "Creates an installation database (SQL dialect 1, character set WIN1252) from the\n"
        "built-in scripts.\n"
        "  <database>     a file path (embedded engine) or host[/port]:path (server)\n"
        "  --demo         add the demo data (people, groups, calendar, bookings)\n"
        "  --force        replace an existing database\n"
        "  --user U       user name (default: ISC_USER)\n"
        "  --password P   password (default: ISC_PASSWORD)\n"
        "  --scripts DIR  take the scripts from DIR (and DIR/demo) instead of the built-in ones\n"
        "\n"
        "export monat writes the month for payroll: one line per person, ';'-separated,\n"
        "UTF-8 with byte order mark, decimal comma.\n"
        "  --gruppe G     only the members of group G in that month\n"
        "  --datei FILE   write FILE (whole or not at all) instead of standard output\n");
}

bool ParseZtdbArguments(const QStringList &args, ZtdbOptions &options, QString &error)
{
    QStringList positional;
    const QStringList valued = {"--user", "--password", "--scripts", "--database", "--gruppe", "--datei"};
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == u"--demo") {
            options.demo = true;
        } else if (a == u"--force") {
            options.force = true;
        } else if (valued.contains(a)) {
            if (i + 1 >= args.size()) {
                error = QStringLiteral("%1 needs a value").arg(a);
                return false;
            }
            const QString &v = args[++i];
            if (a == u"--user")
                options.user = v;
            else if (a == u"--password")
                options.password = v;
            else if (a == u"--scripts")
                options.scripts = v;
            else if (a == u"--database")
                options.database = v;
            else if (a == u"--gruppe")
                options.gruppe = v;
            else
                options.datei = v;
        } else if (a.startsWith(u"--")) {
            error = QStringLiteral("unknown option %1").arg(a);
            return false;
        } else {
            positional.append(a);
        }
    }
    options.command = positional.value(0);
    if (options.command == u"export") {
        if (positional.value(1) != u"monat" || positional.size() != 3) {
            error = QStringLiteral("export needs: monat <yyyy-mm>");
            return false;
        }
        if (!MonatLesen(positional[2], options.jahr, options.monat)) {
            error = QStringLiteral("%1 is no month (yyyy-mm)").arg(positional[2]);
            return false;
        }
        if (options.database.isEmpty()) {
            error = QStringLiteral("export needs --database");
            return false;
        }
        return true;
    }
    if (positional.size() != 2 || options.command != u"create") {
        error = positional.isEmpty() || options.command != u"create" ? QStringLiteral("unknown command")
                                                                    : QStringLiteral("create needs one database name");
        return false;
    }
    options.database = positional[1];
    return true;
}

int RunZtdbExport(const ZtdbOptions &options)
{
    TsDatabase db;
    db.SetDatabaseName(options.database);
    db.SetUserName(options.user);
    db.SetPassword(options.password);
    QByteArray csv;
    try {
        db.Connect();
        csv = LohnexportMonat(db, options.jahr, options.monat, options.gruppe, Now());
        db.Disconnect();
    } catch (const EFBError &e) {
        Print(stderr, QStringLiteral("ztdb: %1: %2").arg(options.database, e.Message()));
        return 1;
    }
    if (options.datei.isEmpty()) {
        std::fwrite(csv.constData(), 1, size_t(csv.size()), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    QString fehler;
    if (!DateiSicherSchreiben(options.datei, csv, fehler)) {
        Print(stderr, QStringLiteral("ztdb: ") + fehler);
        return 1;
    }
    return 0;
}

int RunZtdbCreate(const ZtdbOptions &options, const QString &scriptFolder)
{
    const QStringList scripts = TsSqlScript::InstallScripts(scriptFolder, options.demo);
    if (scripts.isEmpty()) {
        Print(stderr, QStringLiteral("ztdb: no scripts in %1").arg(scriptFolder));
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    TsDatabase db;
    db.SetDatabaseName(options.database);
    db.SetUserName(options.user);
    db.SetPassword(options.password);
    bool created = false;
    bool ok = false;
    try {
        if (Exists(db)) {
            if (!options.force) {
                Print(stderr, QStringLiteral("ztdb: %1 exists already; --force replaces it").arg(options.database));
                return 1;
            }
            Remove(db);
        }
        // Built without waiting for the disk after every commit, then made safe for use.
        db.SetForcedWrites(TsDatabase::ForcedWrites::Off);
        db.CreateDatabase();
        created = true;
        TsSqlScript::RunFiles(db, scripts);
        db.Disconnect();
        db.SetForcedWrites(TsDatabase::ForcedWrites::On);
        db.Connect();
        db.Disconnect();
        ok = true;
    } catch (const ESqlScriptError &e) {
        Print(stderr, QStringLiteral("ztdb: %1, line %2: %3\n%4")
                          .arg(e.Script())
                          .arg(e.Line())
                          .arg(e.StatementLine(), e.ServerMessage()));
    } catch (const EFBError &e) {
        Print(stderr, QStringLiteral("ztdb: %1: %2").arg(options.database, e.Message()));
    }
    if (!ok) {
        if (created && db.Connected()) {
            // A half-built database is of no use; the next run should not need --force.
            try {
                db.DropDatabase();
            } catch (const EFBError &) {
            }
        }
        return 1;
    }
    Print(stdout, QStringLiteral("ztdb: created %1%2 in %3 s")
                      .arg(options.database, options.demo ? QStringLiteral(" with demo data") : QString())
                      .arg(timer.elapsed() / 1000.0, 0, 'f', 2));
    return 0;
}
