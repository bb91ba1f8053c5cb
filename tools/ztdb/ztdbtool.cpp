/*
 * Parses the arguments into a ZtdbOptions and carries out one command per run on one database.
 * ParseZtdbArguments has to succeed first: the commands rely on its checks and do not repeat them.
 * RunZtdb then picks the function of the command, which opens its own TsDatabase and turns
 * database errors into a message on stderr and exit code 1. The badge and token commands first add
 * missing tables by running scripts, so they also work on an older installation. Code 4 is kept
 * for the overview of the terminals when a line is marked.
 */
#include "ztdbtool.h"
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>
#include "dataaccess/sqlscript.h"
#include "dataaccess/tsdatabase.h"
#include "dataaccess/tsstatement.h"
#include "foundation/clock.h"
#include "foundation/tdatetime.h"
#include "leave/kalenderexport.h"
#include "leave/kalendertoken.h"
#include "timedata/lohnexport.h"
#include "timedata/terminalhinweise.h"

namespace {
constexpr qint64 kIoError = 335544344;      // isc_io_error: the file cannot be opened (absent)
constexpr qint64 kBadDbFormat = 335544323;  // isc_bad_db_format: not a database

// Writes in the local encoding and adds the line feed itself. Exports do not go through here, as
// their bytes must stay as they are.
void Print(FILE *f, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), f);
    std::fputc('\n', f);
}

void PrintScriptError(const ESqlScriptError &e)
{
    // Script, line and first line of the statement come first, the server's own message on a line
    // below, so the place in the script can be found.
    Print(stderr, QStringLiteral("ztdb: %1, line %2: %3\n%4")
                      .arg(e.Script())
                      .arg(e.Line())
                      .arg(e.StatementLine(), e.ServerMessage()));
}

// Whether a database exists: embedded, the file; on a server, whether it can be attached.
bool Exists(TsDatabase &db)
{
    // For the embedded engine a look at the file is enough, without a connection. A file that is
    // no database therefore counts as existing too, and create does not touch it without --force.
    if (!db.IsRemote())
        return QFileInfo::exists(db.DatabaseName());
    try {
        db.Connect();
        db.Disconnect();
        return true;
    } catch (const EFBError &e) {
        // Only this code means that the database is absent. Another failure, such as a wrong
        // password, goes on to the caller; taken for absent, it would let create carry on.
        if (e.HasGdsCode(kIoError))
            return false;
        throw;
    }
}

void Remove(TsDatabase &db)
{
    // The engine drops the database itself, which takes a connection. When the fallback does not
    // apply or the file cannot be removed, the error of the engine is passed on, so the caller
    // does not go on to create over a file that is still there.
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

// main prints this on request, and after each argument error. The text stands apart from the
// parser: a new option or another default has to be changed in both places.
QString ZtdbUsage()
{
    return QStringLiteral(
        "usage: ztdb create <database> [--demo] [--force] [--user U] [--password P] [--scripts DIR]\n"
        "       ztdb upgrade <database> [--user U] [--password P]\n"
        "       ztdb ausweis add <database> <badge> <personnel-nr> [--ab DD.MM.YYYY] [--bis DD.MM.YYYY]\n"
        "       ztdb ausweis list <database>\n"
        "       ztdb ausweis block <database> <badge>\n"
        "       ztdb export monat <yyyy-mm> --database <database> [--gruppe G] [--datei FILE]\n"
        "                 [--user U] [--password P]\n"
        "       ztdb export kalender <database> --gruppe G [--von TT.MM.JJJJ] [--bis TT.MM.JJJJ]\n"
        "                 [--datei FILE] [--beantragt] [--user U] [--password P]\n"
        "       ztdb kalender token add|list <database> <gruppe> [--user U] [--password P]\n"
        "       ztdb kalender token revoke <database> <gruppe> <kennung> [--user U] [--password P]\n"
        "       ztdb terminals <database> [--still MINUTEN] [--alt MINUTEN] [--user U] [--password P]\n"
        "       ztdb --help | --version\n"
        "\n"
        "create: creates an installation database (SQL dialect 1, character set WIN1252) from the\n"
        "built-in scripts. upgrade: adds the tables of this version an existing one lacks and brings\n"
        "the sign-on procedure ZT_ANMELDUNG and the role STECHKONSOLE up to date.\n"
        "The terminal's own login holds only the role STECHKONSOLE (no right on USERTABLE, no\n"
        "writes to ZT_BUCHUNG). Create it on the server as SYSDBA (isql-fb):\n"
        "    CREATE USER TERMINAL PASSWORD 'secret' USING PLUGIN Srp;\n"
        "    GRANT STECHKONSOLE TO TERMINAL;\n"
        "and name it in Stechkonsole.zs, section [Database]: DBUserName=TERMINAL, DBPassword=...,\n"
        "DBRole=STECHKONSOLE. The library (ZTBerechnung.ini) and ztservice keep logins of their own.\n"
        "ausweis: the badges the terminal books with ([EINSTELLUNGEN] Ausweis=J); a badge number\n"
        "is the reader's digits (4 to 20), valid from --ab to --bis (both days included).\n"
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
        "  --datei FILE   write FILE (whole or not at all) instead of standard output\n"
        "\n"
        "export kalender writes the approved leave of group G's members as an iCalendar file\n"
        "(RFC 5545, UTF-8): an all-day event per absence, half days named in the summary.\n"
        "  --von, --bis   only requests that touch these days (both included)\n"
        "  --beantragt    also the submitted, undecided ones (marked tentative)\n"
        "kalender token: the secrets of the feed http://host:port/kalender/<token>.ics of ztservice.\n"
        "add prints a new token once (only its hash is kept), list shows the group's tokens by id,\n"
        "revoke ends the one with that id.\n"
        "\n"
        "terminals lists what every terminal last reported of itself, one line each, marked when\n"
        "it has been silent longer than --still minutes (default 15), when a booking waits in its\n"
        "journal since longer than --alt minutes (default 60), or when refused bookings are not\n"
        "acknowledged. Exit code 4 when any line is marked, 1 when the database cannot be reached.\n");
}

namespace {
// Checks the words of "export kalender" and "kalender token", whose messages are German. The list
// still holds the command at index 0. On false the error is filled and the options may be set only
// in part.
bool ParseKalenderArguments(const QStringList &positional, ZtdbOptions &options, QString &error)
{
    // For the export this stays "kalender", by which RunZtdb tells it from the monthly one. For
    // the tokens it is replaced further down by the word after "token".
    options.subcommand = positional.value(1);
    if (options.command == u"export") {
        // The three words are export, kalender and the database. Unlike the monthly export, this
        // one takes the database as a word and not from --database.
        if (positional.size() != 3) {
            error = QStringLiteral("export kalender braucht genau eine Datenbank: export kalender <Datenbank> --gruppe G");
            return false;
        }
        options.database = positional[2];
        if (options.gruppe.isEmpty()) {
            error = QStringLiteral("export kalender braucht --gruppe G");
            return false;
        }
        // Each text is paired with the address of its date, so one loop checks both. A missing
        // option leaves its date invalid and is no error: the range is open on that side.
        QDate von, bis;
        for (const auto &[text, datum] : {std::pair{options.von, &von}, std::pair{options.bis, &bis}}) {
            *datum = QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
            if (!text.isEmpty() && !datum->isValid()) {
                error = QStringLiteral("kein Datum (TT.MM.JJJJ): %1").arg(text);
                return false;
            }
        }
        // Compared only when both are given. The same day twice is allowed and means a range of
        // one day.
        if (von.isValid() && bis.isValid() && bis < von) {
            error = QStringLiteral("--bis %1 liegt vor --von %2").arg(options.bis, options.von);
            return false;
        }
        return true;
    }
    // value() returns an empty string beyond the end of the list, so a call with too few words
    // ends in the message below and not in an access out of range.
    options.subcommand = positional.value(2);
    // Revoking takes the id as one more word: kalender, token, revoke, database, group and id make
    // six, the other two subcommands have five.
    const bool revoke = options.subcommand == u"revoke";
    if (positional.value(1) != u"token" ||
        (options.subcommand != u"add" && options.subcommand != u"list" && !revoke) ||
        positional.size() != (revoke ? 6 : 5)) {
        error = QStringLiteral("kalender braucht: token add <Datenbank> <Gruppe>, token list <Datenbank> <Gruppe> "
                               "oder token revoke <Datenbank> <Gruppe> <Kennung>");
        return false;
    }
    // The fixed indexes are in range only because the number of words was checked above.
    options.database = positional[3];
    options.gruppe = positional[4];
    // Empty for add and list, which have no sixth word.
    options.kennung = positional.value(5);
    return true;
}
}  // namespace

// Works in two steps: the loop takes out the options, wherever they stand, and the rest is then
// checked by position for the command. An option given twice keeps its last value. On false the
// error holds the message, and the options must not be used.
bool ParseZtdbArguments(const QStringList &args, ZtdbOptions &options, QString &error)
{
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == u"--demo") {
            options.demo = true;
        } else if (a == u"--force") {
            options.force = true;
        } else if (a == u"--beantragt") {
            options.beantragt = true;
        } else if (a == u"--user" || a == u"--password" || a == u"--scripts" || a == u"--ab" || a == u"--bis" ||
                   a == u"--database" || a == u"--gruppe" || a == u"--datei" || a == u"--still" ||
                   a == u"--alt" || a == u"--von") {
            // An option at the very end has no value to take. Otherwise the next word is the
            // value, even one that begins with two dashes.
            if (i + 1 >= args.size()) {
                error = QStringLiteral("%1 needs a value").arg(a);
                return false;
            }
            if (a == u"--still" || a == u"--alt") {
                bool ok = false;
                // The minutes are converted right here, because they are the only options stored
                // as numbers. Zero, negative numbers and words such as "viel" are refused.
                const int minuten = args[++i].toInt(&ok);
                if (!ok || minuten <= 0) {
                    error = QStringLiteral("%1 needs minutes (a whole number above 0): %2").arg(a, args[i]);
                    return false;
                }
                (a == u"--still" ? options.still : options.alt) = minuten;
                // The value is already used up. Without the continue the assignment below would
                // take one more word and store it as the script folder, its last alternative.
                continue;
            }
            (a == u"--user"       ? options.user
             : a == u"--password" ? options.password
             : a == u"--ab"       ? options.ab
             : a == u"--bis"      ? options.bis
             : a == u"--database" ? options.database
             : a == u"--gruppe"   ? options.gruppe
             : a == u"--datei"    ? options.datei
             : a == u"--von"      ? options.von
                                  : options.scripts) = args[++i];
        } else if (a.startsWith(u"--")) {
            // Only two dashes make an option; a word with a single one is taken as positional.
            error = QStringLiteral("unknown option %1").arg(a);
            return false;
        } else {
            positional.append(a);
        }
    }
    // Stays empty when only options were given, which ends as an unknown command below.
    options.command = positional.value(0);
    // Has to come before the general export branch, which accepts nothing but monat.
    if ((options.command == u"export" && positional.value(1) == u"kalender") || options.command == u"kalender")
        return ParseKalenderArguments(positional, options, error);
    if (options.command == u"export") {
        if (positional.value(1) != u"monat" || positional.size() != 3) {
            error = QStringLiteral("export needs: monat <yyyy-mm>");
            return false;
        }
        // Also fills the year and the month, which the export takes from the options later.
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
    // These three take nothing but the database, so the command and one more word make two.
    if (options.command == u"create" || options.command == u"upgrade" || options.command == u"terminals") {
        if (positional.size() != 2) {
            error = QStringLiteral("%1 needs one database name").arg(options.command);
            return false;
        }
        options.database = positional[1];
        return true;
    }
    if (options.command != u"ausweis") {
        error = QStringLiteral("unknown command");
        return false;
    }
    options.subcommand = positional.value(1);
    options.database = positional.value(2);
    // The number of words with the command itself: "ausweis add <database> <badge> <personnel-nr>"
    // has five, block four, list three. An unknown subcommand gets 3 as well but is refused by the
    // condition below.
    const qsizetype expected = options.subcommand == u"add" ? 5 : options.subcommand == u"block" ? 4 : 3;
    if ((options.subcommand != u"add" && options.subcommand != u"list" && options.subcommand != u"block") ||
        positional.size() != expected) {
        error = QStringLiteral("ausweis needs add <database> <badge> <personnel-nr>, list <database> or "
                               "block <database> <badge>");
        return false;
    }
    // Empty for list, which is why the check of the digits leaves that subcommand out.
    options.ausweis = positional.value(3);
    if (options.subcommand != u"list") {
        // The number remains text: leading zeros count, and 20 digits can be more than a 64-bit
        // integer holds. The expression is static so that it is built only once.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{4,20}$"));
        if (!digits.match(options.ausweis).hasMatch()) {
            error = QStringLiteral("a badge number is 4 to 20 digits, as the reader types it: %1").arg(options.ausweis);
            return false;
        }
    }
    if (options.subcommand == u"add") {
        bool ok = false;
        // toInt fails for letters and also for a number too large for an int; ok covers both.
        options.personalNr = positional[4].toInt(&ok);
        if (!ok || options.personalNr <= 0) {
            error = QStringLiteral("not a personnel number: %1").arg(positional[4]);
            return false;
        }
        // Either date may be missing. One that is given has to exist in the calendar, so
        // 31.02.2027 is refused.
        for (const QString &date : {options.ab, options.bis}) {
            if (!date.isEmpty() && !QDate::fromString(date, QStringLiteral("dd.MM.yyyy")).isValid()) {
                error = QStringLiteral("not a date (DD.MM.YYYY): %1").arg(date);
                return false;
            }
        }
    }
    return true;
}

namespace {
// An export's content to --datei (whole or not at all) or to standard output; the exit code.
int WriteExport(const ZtdbOptions &options, const QByteArray &content)
{
    // The bytes go out as they are. Print would recode them and add a line feed, and the output
    // would no longer equal the file written by --datei.
    if (options.datei.isEmpty()) {
        std::fwrite(content.constData(), 1, size_t(content.size()), stdout);
        // Output sits in a buffer, so a failed write may show only at the flush. A full disk then
        // ends with 1 and not with a success.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    QString fehler;
    if (!DateiSicherSchreiben(options.datei, content, fehler)) {
        Print(stderr, QStringLiteral("ztdb: ") + fehler);
        return 1;
    }
    return 0;
}

// Shared by the calendar export and the tokens, so that both refuse an unknown group in the same
// words.
QString UnknownGroup(const QString &gruppe)
{
    return QStringLiteral("ztdb: keine Gruppe %1").arg(gruppe);
}
}  // namespace

int RunZtdbExport(const ZtdbOptions &options)
{
    TsDatabase db;
    db.SetDatabaseName(options.database);
    db.SetUserName(options.user);
    db.SetPassword(options.password);
    // Declared outside the try block, because it is written only after the connection is closed.
    QByteArray csv;
    try {
        db.Connect();
        csv = LohnexportMonat(db, options.jahr, options.monat, options.gruppe, Now());
        db.Disconnect();
    } catch (const EFBError &e) {
        Print(stderr, QStringLiteral("ztdb: %1: %2").arg(options.database, e.Message()));
        return 1;
    }
    // Reached only when the whole month was read. A database error returns earlier and leaves an
    // existing target file as it was.
    return WriteExport(options, csv);
}

// Runs in the order scripts, old database, new database. The scripts are looked up before anything
// is removed, so a wrong folder together with --force does not cost the existing database.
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
    // Set only once CreateDatabase has returned. The cleanup at the end can therefore not drop a
    // database that this run did not make.
    bool created = false;
    bool ok = false;
    try {
        if (Exists(db)) {
            // Returns from inside the try block on purpose: nothing was created, so there is
            // nothing to clean up.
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
        // One more connection is made after switching the setting to On; otherwise the last one to
        // the new database would be the one made with Off.
        db.Connect();
        db.Disconnect();
        // The engine makes the file for a group of its own; an embedded one is its user's alone.
        if (!db.IsRemote())
            QFile::setPermissions(options.database, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        ok = true;
    } catch (const ESqlScriptError &e) {
        PrintScriptError(e);
    } catch (const EFBError &e) {
        Print(stderr, QStringLiteral("ztdb: %1: %2").arg(options.database, e.Message()));
    }
    if (!ok) {
        // DropDatabase works on the connection that the failed script has left open.
        if (created && db.Connected()) {
            // A half-built database is of no use; the next run should not need --force.
            try {
                // A failure here is swallowed, as the first error has already been printed and is
                // the one that matters. The exit code is 1 either way.
                db.DropDatabase();
            } catch (const EFBError &) {
            }
        }
        return 1;
    }
    // The timer counts milliseconds: 1234 becomes 1.23 s.
    Print(stdout, QStringLiteral("ztdb: created %1%2 in %3 s")
                      .arg(options.database, options.demo ? QStringLiteral(" with demo data") : QString())
                      .arg(timer.elapsed() / 1000.0, 0, 'f', 2));
    return 0;
}

namespace {
// The tables of this version an older installation may lack, each with the script that makes it.
const struct {
    // Compared as it stands with the name in the system table, so it has to be written in
    // capitals. Only this table is looked for, not whatever else the script may create.
    const char *table;
    // A file name within the script folder. The scripts run in the order of this list, which
    // matters when one builds on another.
    const char *script;
} kNeueTabellen[] = {
    {"ZT_AUSWEIS", "05_ausweis.sql"},
    {"ZT_ANMELDEFEHLER", "06_anmeldefehler.sql"},
    {"ZT_ANTRAG_LOESCHEN", "07_antragloeschen.sql"},
    {"ZT_ANTRAG_ERINNERUNG", "08_antragerinnerung.sql"},
    {"ZT_ANMELDESPERRE", "09_anmeldesperre.sql"},
    {"ZT_BEDIENER_HALTER", "09_bedienerhalter.sql"},
    {"ZT_SERVICE_LEASE", "09_servicelease.sql"},
    {"ZT_TERMINAL", "09_terminal.sql"},
    {"ZT_KALENDER_TOKEN", "12_kalender.sql"},
};

// Run at every upgrade, after the tables: each brings its objects to this version's state.
const struct {
    // The script also runs when its object exists already, so it has to bear repetition.
    const char *script;
    const char *what;   // told when it was missing before
    // Has to return one number in its first column; 0 means missing.
    const char *check;  // counts it
} kImmerAktuell[] = {
    {"10_anmeldung.sql", "procedure ZT_ANMELDUNG",
     "SELECT COUNT(*) FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = 'ZT_ANMELDUNG'"},
    {"11_rolle.sql", "role STECHKONSOLE", "SELECT COUNT(*) FROM RDB$ROLES WHERE RDB$ROLE_NAME = 'STECHKONSOLE'"},
};

// Runs one statement in a transaction of its own; the rows of a select, each value as text.
QList<QStringList> Exec(TsDatabase &db, const QString &sql, const QVariantMap &params = {})
{
    // Selects use the update transaction too, so this one function serves reading and writing
    // alike.
    TsTransaction *t = db.DefaultUpdateTransaction();
    TsStatement q(&db, t);
    q.SetStartTransaction(true);
    q.SetTrimCharFields(true);
    q.SetSQL(sql);
    // The keys are the names without the colon: "A" fills :A.
    for (auto it = params.begin(); it != params.end(); ++it)
        q.SetParam(it.key(), it.value());
    QList<QStringList> rows;
    try {
        q.ExecQuery();
        // An insert or update has no rows to fetch, and the caller gets an empty list.
        if (q.IsSelect()) {
            while (q.Next()) {
                QStringList row;
                for (int i = 0; i < q.FieldCount(); ++i)
                    row << q.FieldText(i);
                rows << row;
            }
        }
        q.Close();
        t->Commit();
    } catch (...) {
        // The transaction belongs to the database object and is used again by the next call, so it
        // must not be left open after an error. It may have ended already, hence the question.
        if (t->Active())
            t->Rollback();
        // Passed on so that the command can report it; the rollback alone would hide the failure.
        throw;
    }
    return rows;
}

// Throws EFBError when the database cannot be opened, so it has to be called within the command's
// try block. User and password are passed on even when empty.
void Connect(TsDatabase &db, const ZtdbOptions &options)
{
    db.SetDatabaseName(options.database);
    db.SetUserName(options.user);
    db.SetPassword(options.password);
    db.Connect();
}

// Called by upgrade and also by the badge and token commands. On an up-to-date database it costs
// one query per table and prints nothing.
void AddMissingTables(TsDatabase &db, const QString &scriptFolder)
{
    for (const auto &t : kNeueTabellen) {
        const QList<QStringList> found = Exec(
            db, QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :T"),
            {{QStringLiteral("T"), QString::fromLatin1(t.table)}});
        // value(0) twice reads the first column of the first row. Were there no row, the empty
        // text would count as 0 and the table as missing.
        if (found.value(0).value(0).toInt() > 0)
            continue;
        TsSqlScript::RunFiles(db, {scriptFolder + QLatin1Char('/') + QString::fromLatin1(t.script)});
        Print(stdout, QStringLiteral("ztdb: table %1 added to %2").arg(QString::fromLatin1(t.table), db.DatabaseName()));
    }
}

void RefreshObjects(TsDatabase &db, const QString &scriptFolder)
{
    for (const auto &o : kImmerAktuell) {
        // Has to be asked before the script runs; afterwards the object exists in any case and the
        // message could not be decided.
        const bool existed = Exec(db, QString::fromLatin1(o.check)).value(0).value(0).toInt() > 0;
        TsSqlScript::RunFiles(db, {scriptFolder + QLatin1Char('/') + QString::fromLatin1(o.script)});
        if (!existed)
            Print(stdout, QStringLiteral("ztdb: %1 added to %2").arg(QString::fromLatin1(o.what), db.DatabaseName()));
    }
}
}  // namespace

int RunZtdbUpgrade(const ZtdbOptions &options, const QString &scriptFolder)
{
    TsDatabase db;
    try {
        Connect(db, options);
        // Tables come first, then the procedure and the role. After a failure the command can
        // simply be repeated, since tables that are already there are skipped.
        AddMissingTables(db, scriptFolder);
        RefreshObjects(db, scriptFolder);
        db.Disconnect();
    } catch (const ESqlScriptError &e) {
        // Caught apart from the general database error, because it knows the script and the line.
        PrintScriptError(e);
        return 1;
    } catch (const EFBError &e) {
        Print(stderr, QStringLiteral("ztdb: %1: %2").arg(options.database, e.Message()));
        return 1;
    }
    Print(stdout, QStringLiteral("ztdb: %1 is up to date").arg(options.database));
    return 0;
}

namespace {
// Whole hours are given in hours: 60 becomes "1 h" and 120 "2 h", while 90 stays "90 min".
QString Minuten(int minuten)
{
    return minuten % 60 == 0 ? QStringLiteral("%1 h").arg(minuten / 60) : QStringLiteral("%1 min").arg(minuten);
}

// Columns padded to their widest value, two spaces apart.
void PrintTable(const QList<QStringList> &rows)
{
    // Two passes are needed: the widest value of a column is known only when all rows, the header
    // among them, have been seen.
    QList<qsizetype> width;
    for (const QStringList &r : rows) {
        for (qsizetype i = 0; i < r.size(); ++i) {
            // The list of widths grows with the longest row, so rows of different length are
            // allowed.
            if (width.size() <= i)
                width.append(0);
            // Counted in characters of the QString and not in bytes, so an umlaut does not shift
            // the columns.
            width[i] = qMax(width[i], r[i].size());
        }
    }
    for (const QStringList &r : rows) {
        QString line;
        for (qsizetype i = 0; i < r.size(); ++i)
            line += (i > 0 ? QStringLiteral("  ") : QString()) + r[i].leftJustified(width[i]);
        // The last cell is padded like the others. Trimming removes that, so a line ends with its
        // text, which the tests rely on.
        Print(stdout, line.trimmed());
    }
}
}  // namespace

int RunZtdbTerminals(const ZtdbOptions &options)
{
    TsDatabase db;
    // Read by position further down: 5 is the last contact, 6 the number waiting, 7 the oldest of
    // them, 8 the refused ones, 9 and 10 the state and its beginning, 11 and 12 the two ages in
    // seconds. A change of the select list has to be followed there.
    QList<QStringList> rows;
    try {
        Connect(db, options);
        // Asked first, so that an older installation gets a plain sentence and not the server's
        // error about an unknown table.
        const bool table = Exec(db, QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = "
                                                   "'ZT_TERMINAL'"))
                               .value(0)
                               .value(0)
                               .toInt() > 0;
        if (!table) {
            Print(stdout, QStringLiteral("Keine Terminals: die Datenbank hat keine Tabelle ZT_TERMINAL "
                                         "(ztdb upgrade legt sie an)."));
            // With 0 and not 4 or 1: a database without the table has no terminal to warn about.
            return 0;
        }
        // Ages by the server's clock, as the last contact was written.
        rows = Exec(db, QStringLiteral(
                            "SELECT RECHNER, BENUTZER, DATENBANK, VERSION, DBBENUTZER, LETZTER_KONTAKT, WARTEND, "
                            "AELTESTE, ABGELEHNT, ONLINE, SEIT, DATEDIFF(SECOND FROM LETZTER_KONTAKT TO "
                            "CURRENT_TIMESTAMP), DATEDIFF(SECOND FROM AELTESTE TO CURRENT_TIMESTAMP) "
                            "FROM ZT_TERMINAL ORDER BY RECHNER, BENUTZER, DATENBANK"));
        db.Disconnect();
    } catch (const EFBError &e) {
        Print(stderr, QStringLiteral("ztdb: %1: %2").arg(options.database, e.Message()));
        return 1;
    }
    // The texts of the marks carry the limits in force, so --alt 5 reads "älter als 5 min" and the
    // default of 60 "älter als 1 h".
    const QString still = QStringLiteral("seit mehr als %1 still").arg(Minuten(options.still));
    const QString alt = QStringLiteral("wartende Buchungen älter als %1").arg(Minuten(options.alt));
    const QString abgelehnt = QStringLiteral("abgelehnte nicht quittiert");
    QList<QStringList> table{{QStringLiteral("Rechner"), QStringLiteral("Benutzer"), QStringLiteral("Datenbank"),
                              QStringLiteral("Version"), QStringLiteral("DB-Benutzer"),
                              QStringLiteral("Letzter Kontakt"), QStringLiteral("Wartend"),
                              QStringLiteral("Älteste"), QStringLiteral("Abgelehnt"), QStringLiteral("Zustand"),
                              QStringLiteral("Hinweise")}};
    // One marked terminal is enough for exit code 4.
    bool marked = false;
    for (const QStringList &r : std::as_const(rows)) {
        // An empty text means that there is no such time. It has to stay apart from 0, which would
        // be an age of no seconds.
        const auto alter = [](const QString &sekunden) {
            return sekunden.isEmpty() ? std::nullopt : std::optional<qint64>(sekunden.toLongLong());
        };
        // The ages go in as seconds, the limits as minutes. A terminal silent for 1200 seconds is
        // marked at the default of 15 minutes but not at 30.
        const TTerminalHinweise h =
            TerminalHinweise({alter(r[11]), r[6].toInt(), alter(r[12]), r[8].toInt()}, options.still, options.alt);
        // A terminal can have several marks, joined by commas in this fixed order; without one the
        // cell shows "-".
        QStringList marks;
        if (h.Still)
            marks << still;
        if (h.Alt)
            marks << alt;
        if (h.Abgelehnt)
            marks << abgelehnt;
        marked = marked || !marks.isEmpty();
        // The first 16 characters of a time reach to the minute: 10.02.2027 08:00:00 becomes
        // 10.02.2027 08:00. Without a beginning only the state is shown.
        const QString zustand = (r[9].toInt() != 0 ? QStringLiteral("online") : QStringLiteral("offline")) +
                                (r[10].isEmpty() ? QString() : QStringLiteral(" seit ") + r[10].left(16));
        // The eleven cells have to follow the order of the header above.
        table << QStringList{r[0], r[1], r[2], r[3], r[4], r[5].left(16), r[6], r[7].left(16), r[8], zustand,
                             marks.isEmpty() ? QStringLiteral("-") : marks.join(QStringLiteral(", "))};
    }
    PrintTable(table);
    return marked ? 4 : 0;
}

int RunZtdbAusweis(const ZtdbOptions &options, const QString &scriptFolder)
{
    TsDatabase db;
    const QString nummer = options.ausweis;
    // A missing date becomes a null value and not some early or late day; the list then shows
    // blanks on that side.
    const auto datum = [](const QString &text) {
        return text.isEmpty() ? QVariant() : QVariant::fromValue(FromQDate(QDate::fromString(text, QStringLiteral("dd.MM.yyyy"))));
    };
    try {
        Connect(db, options);
        // Runs for each subcommand, so even the first list on an older installation finds its
        // table.
        AddMissingTables(db, scriptFolder);
        if (options.subcommand == u"list") {
            // The LEFT JOIN keeps a badge in the list whose employee is no longer in CM_PERSONAL;
            // its name is then empty.
            const QList<QStringList> rows = Exec(
                db, QStringLiteral("SELECT A.AUSWEISNR, A.PERSONALNR, COALESCE(P.NAME1, ''), A.GUELTIGAB, A.GUELTIGBIS, "
                                   "A.GESPERRT FROM ZT_AUSWEIS A LEFT JOIN CM_PERSONAL P ON P.PERSONALNR = A.PERSONALNR "
                                   "ORDER BY A.PERSONALNR, A.AUSWEISNR"));
            // A date comes with its time; the first ten characters are the day.
            const auto tag = [](const QString &text) { return text.left(10); };
            // Negative widths pad on the right, positive ones on the left. A missing date is
            // replaced by ten blanks, so the columns stay in line.
            for (const QStringList &r : rows)
                Print(stdout, QStringLiteral("%1  %2  %3  %4 - %5%6")
                                  .arg(r[0], -20)
                                  .arg(r[1], 8)
                                  .arg(r[2], -30)
                                  .arg(r[3].isEmpty() ? QStringLiteral("          ") : tag(r[3]))
                                  .arg(r[4].isEmpty() ? QStringLiteral("          ") : tag(r[4]))
                                  .arg(r[5].toInt() != 0 ? QStringLiteral("  blocked") : QString()));
            return 0;
        }
        // Both remaining subcommands need the answer, but the opposite way: block wants the badge
        // to exist, add wants it not to. A blocked badge counts as existing too.
        const bool exists = Exec(db, QStringLiteral("SELECT COUNT(*) FROM ZT_AUSWEIS WHERE AUSWEISNR = :A"),
                                 {{QStringLiteral("A"), nummer}})
                                .value(0)
                                .value(0)
                                .toInt() > 0;
        const QVariant jetzt = QVariant::fromValue(Now());
        if (options.subcommand == u"block") {
            // Without this check an unknown number would be reported as blocked, because an update
            // that hits no row is no error.
            if (!exists) {
                Print(stderr, QStringLiteral("ztdb: no badge %1").arg(nummer));
                return 1;
            }
            // Blocking a badge a second time is accepted as well and renews the date of the
            // change.
            Exec(db, QStringLiteral("UPDATE ZT_AUSWEIS SET GESPERRT = 1, AENDBED = 'ztdb', AENDDATUM = :J "
                                    "WHERE AUSWEISNR = :A"),
                 {{QStringLiteral("A"), nummer}, {QStringLiteral("J"), jetzt}});
            Print(stdout, QStringLiteral("ztdb: badge %1 blocked").arg(nummer));
            return 0;
        }
        if (exists) {
            Print(stderr, QStringLiteral("ztdb: badge %1 exists already (block it, and give a new number)").arg(nummer));
            return 1;
        }
        // Asked beforehand so that the administrator is told which number is wrong and nothing is
        // written.
        const bool person = Exec(db, QStringLiteral("SELECT COUNT(*) FROM CM_PERSONAL WHERE PERSONALNR = :P"),
                                 {{QStringLiteral("P"), options.personalNr}})
                                .value(0)
                                .value(0)
                                .toInt() > 0;
        if (!person) {
            Print(stderr, QStringLiteral("ztdb: no employee with personnel number %1").arg(options.personalNr));
            return 1;
        }
        // A new badge starts unblocked. The validity goes in as null on each side where no date
        // was given.
        Exec(db, QStringLiteral("INSERT INTO ZT_AUSWEIS (AUSWEISNR, PERSONALNR, GUELTIGAB, GUELTIGBIS, GESPERRT, AENDBED, "
                                "AENDDATUM) VALUES (:A, :P, :AB, :BIS, 0, 'ztdb', :J)"),
             {{QStringLiteral("A"), nummer},
              {QStringLiteral("P"), options.personalNr},
              {QStringLiteral("AB"), datum(options.ab)},
              {QStringLiteral("BIS"), datum(options.bis)},
              {QStringLiteral("J"), jetzt}});
        Print(stdout, QStringLiteral("ztdb: badge %1 added for %2").arg(nummer).arg(options.personalNr));
        return 0;
    } catch (const ESqlScriptError &e) {
        PrintScriptError(e);
    } catch (const EFBError &e) {
        Print(stderr, QStringLiteral("ztdb: %1: %2").arg(options.database, e.Message()));
    }
    // Reached only after one of the errors above; the normal ways through the function have
    // returned before.
    return 1;
}

int RunZtdbKalenderExport(const ZtdbOptions &options)
{
    TsDatabase db;
    // Holds all that was read, so the calendar can be built after the connection is closed.
    TKalenderGruppe gruppe;
    try {
        Connect(db, options);
        // The parser has refused wrong dates already, so an invalid one here means that the option
        // was not given.
        const auto tag = [](const QString &text) { return QDate::fromString(text, QStringLiteral("dd.MM.yyyy")); };
        gruppe = LoadKalenderGruppe(db, options.gruppe, tag(options.von), tag(options.bis));
        db.Disconnect();
    } catch (const EFBError &e) {
        Print(stderr, QStringLiteral("ztdb: %1: %2").arg(options.database, e.Message()));
        return 1;
    }
    // Decided before anything is written: for an unknown group an existing --datei stays
    // untouched.
    if (!gruppe.Gefunden) {
        Print(stderr, UnknownGroup(options.gruppe));
        return 1;
    }
    // The flag for submitted requests is passed here and not to the loading above, so it is
    // applied when the calendar is written.
    return WriteExport(options, KalenderExport(gruppe, options.beantragt));
}

int RunZtdbKalenderToken(const ZtdbOptions &options, const QString &scriptFolder)
{
    TsDatabase db;
    // An invalid time shows as "-", which in the column Widerrufen means that the token has not
    // been revoked.
    const auto zeit = [](const QDateTime &t) {
        return t.isValid() ? t.toString(QStringLiteral("dd.MM.yyyy hh:mm")) : QStringLiteral("-");
    };
    try {
        Connect(db, options);
        AddMissingTables(db, scriptFolder);
        // The group is looked up by the name typed, but the tokens are kept under its Guid.
        const TKalenderGruppe gruppe = FindKalenderGruppe(db, options.gruppe);
        if (!gruppe.Gefunden) {
            Print(stderr, UnknownGroup(options.gruppe));
            return 1;
        }
        TKalenderTokens tokens(db);
        // Taken once, for the creation or the revocation alike.
        const QDateTime jetzt = ToQDateTime(Now());
        if (options.subcommand == u"add") {
            const QString token = tokens.Add(gruppe.Guid, jetzt);
            // The token alone on standard output, for a script to take; it is shown this once.
            Print(stdout, token);
            // Goes to stderr, so a script that captures standard output gets nothing but the
            // token. The id is derived from the token and is what revoke asks for later.
            Print(stderr, QStringLiteral("ztdb: Token der Gruppe %1 angelegt, Kennung %2 (nur jetzt angezeigt)\n"
                                         "Adresse: http://<Rechner>:<Port>/kalender/%3.ics")
                              .arg(options.gruppe, KalenderTokenKennung(token), token));
            return 0;
        }
        if (options.subcommand == u"revoke") {
            // False for an unknown id and also for a token revoked before, so a repeated
            // revocation ends with 1.
            if (!tokens.Revoke(gruppe.Guid, options.kennung, jetzt)) {
                Print(stderr, QStringLiteral("ztdb: die Gruppe %1 hat kein gültiges Token mit der Kennung %2")
                                  .arg(options.gruppe, options.kennung));
                return 1;
            }
            Print(stdout, QStringLiteral("ztdb: Token %1 der Gruppe %2 widerrufen").arg(options.kennung, options.gruppe));
            return 0;
        }
        QList<QStringList> table{{QStringLiteral("Kennung"), QStringLiteral("Gruppe"), QStringLiteral("Erstellt"),
                                  QStringLiteral("Widerrufen")}};
        // Revoked tokens stay in the list, with the time of their revocation. A group without
        // tokens gets the header alone.
        for (const TKalenderToken &t : tokens.List(gruppe.Guid))
            table << QStringList{t.Kennung, t.Gruppe, zeit(t.Erstellt), zeit(t.Widerrufen)};
        PrintTable(table);
        return 0;
    } catch (const ESqlScriptError &e) {
        PrintScriptError(e);
    } catch (const EFBError &e) {
        Print(stderr, QStringLiteral("ztdb: %1: %2").arg(options.database, e.Message()));
    }
    return 1;
}

// The script folder goes only to those commands that may run scripts; the exports and the overview
// of the terminals only read.
int RunZtdb(const ZtdbOptions &options, const QString &scriptFolder)
{
    if (options.command == u"upgrade")
        return RunZtdbUpgrade(options, scriptFolder);
    if (options.command == u"ausweis")
        return RunZtdbAusweis(options, scriptFolder);
    // The month and the calendar share one command word and are told apart by the subcommand the
    // parser has set.
    if (options.command == u"export")
        return options.subcommand == u"kalender" ? RunZtdbKalenderExport(options) : RunZtdbExport(options);
    if (options.command == u"kalender")
        return RunZtdbKalenderToken(options, scriptFolder);
    if (options.command == u"terminals")
        return RunZtdbTerminals(options);
    // What is left is create, since the parser refuses unknown commands. A new command needs its
    // branch above, or it would end up here and create a database.
    return RunZtdbCreate(options, scriptFolder);
}
