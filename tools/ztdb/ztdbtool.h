#pragma once
#include <QString>
#include <QStringList>

// The database tool's work, apart from the command line.
struct ZtdbOptions {
    QString command;  // "create", "upgrade", "ausweis", "export", "terminals" or "kalender"
    // of "ausweis": "add", "list" or "block"; of "export": "monat" or "kalender"; of "kalender"
    // (tokens): "add", "list" or "revoke"
    QString subcommand;
    QString database;
    QString ausweis;     // badge number
    qint32 personalNr = 0;
    QString ab;          // valid from, dd.mm.yyyy
    QString bis;         // valid to (included)
    // export monat
    int jahr = 0;
    int monat = 0;
    QString gruppe;  // empty: everybody
    QString datei;   // empty: standard output
    // export kalender (also --gruppe, --bis, --datei)
    QString von;  // first day, dd.mm.yyyy
    bool beantragt = false;  // with the submitted requests
    QString kennung;  // kalender token revoke: the token's id
    bool demo = false;
    bool force = false;
    QString user;
    QString password;
    QString scripts;  // a folder to take the scripts from instead of the built-in ones
    // terminals: the limits of the marks, in minutes
    int still = 15;  // no contact for longer
    int alt = 60;    // a waiting booking pressed longer ago
};

// Reads the arguments (without the program name). On a usage error returns false with a text.
bool ParseZtdbArguments(const QStringList &args, ZtdbOptions &options, QString &error);

// Creates the installation database; messages go to out/err. Returns the exit code.
int RunZtdbCreate(const ZtdbOptions &options, const QString &scriptFolder);

// Adds the tables of this version that an existing installation lacks (ZT_AUSWEIS,
// ZT_ANMELDEFEHLER, ZT_BEDIENER_HALTER, ...), from the same scripts a new one is built with.
int RunZtdbUpgrade(const ZtdbOptions &options, const QString &scriptFolder);

// The administrator's badges: add, list, block (after the upgrade, so that an older
// installation gets the table on first use).
int RunZtdbAusweis(const ZtdbOptions &options, const QString &scriptFolder);

// The command the options name.
int RunZtdb(const ZtdbOptions &options, const QString &scriptFolder);

// Writes the payroll file of a month (or prints it). Returns the exit code.
int RunZtdbExport(const ZtdbOptions &options);

// Writes the iCalendar file of a group's leave (or prints it). Returns the exit code.
int RunZtdbKalenderExport(const ZtdbOptions &options);

// The tokens of a group's calendar feed: add, list, revoke.
int RunZtdbKalenderToken(const ZtdbOptions &options, const QString &scriptFolder);

// Lists the terminals' rows (ZT_TERMINAL) with their marks: 4 when any row is marked, 1 when the
// database cannot be reached, 0 otherwise.
int RunZtdbTerminals(const ZtdbOptions &options);

QString ZtdbUsage();
