#pragma once
#include <QList>
#include <QMutex>
#include <QString>
#include <functional>
#include <utility>

#include "foundation/clock.h"
#include "foundation/tdatetime.h"

// Every booking command between its press and its confirmed submission, kept on disk.
//
// One file per desktop user and database (the user's data directory, the database's key in the
// file name): a terminal started for another database never sees them. An entry is appended and
// synced (file and directory) before its command is submitted and removed by its GUID once the
// submission succeeded, so a crash anywhere in between leaves it to be sent at the next chance.
// The GUID also recognises a queue row written twice.
//
// The key is the database as the settings name it, normalised (CanonicalDatabaseName), never an
// address: that changes when the server moves. What the same user kept for the same database
// under another spelling, or under an earlier version's file name, Open takes over.
//
// One process at a time: Open takes an exclusive lock (flock) that lasts while the object lives.
// Writes need the lock; reading does not. The lock file names the database, so that a journal of
// another spelling can be recognised. Every member may be called from two threads at once.
class TBuchungsJournal
{
public:
    struct Entry {
        QString Guid;
        QString Command;
        TDateTime Gedrueckt = 0;  // the press; 0: not known (an entry of an earlier version)
        // A press made before the terminal had the server's clock since its start: the steady
        // clock at the press (ms, CLOCK_MONOTONIC) and the boot it counts from, so that its time
        // can be checked against the server's once it answers. -1: nothing to check.
        qint64 Monoton = -1;
        QString Boot{};
        // A correction's loaded values it relies on (UnveraendertGeladen), checked before it is
        // sent; empty for every other booking and in an earlier version's entry.
        QString Geladen{};
    };
    // A command set aside for good, and whether the person has been told.
    struct Refused {
        Entry entry;
        QString reason;
        TDateTime when = 0;      // set aside then; 0: not known (an earlier version's)
        qint32 Personalnr = 0;   // the command's person; 0: none readable
        int greetings = 0;       // badge greetings that showed it
        bool seen = false;       // acknowledged, or shown in three greetings
    };
    // The address of a host, or an empty text when it cannot be resolved. Called under the
    // journal's mutex: it must not call the journal.
    using Resolver = std::function<QString(const QString &host)>;

    // Where the terminal keeps its journals: the user's data directory, whatever the program file
    // is called.
    static QString DefaultDirectory();

    // The journal file of this database in dir; nothing is touched (or resolved) before Open.
    // resolve serves only to recognise other spellings of the database at Open.
    TBuchungsJournal(const QString &dir, const QString &databaseName, Resolver resolve = &ResolveHost);
    ~TBuchungsJournal();
    TBuchungsJournal(const TBuchungsJournal &) = delete;
    TBuchungsJournal &operator=(const TBuchungsJournal &) = delete;

    const QString &Path() const { return m_path; }
    const QString &RefusedPath() const { return m_refusedPath; }

    // Creates the directory, takes the lock, sets aside what a crash left half written and takes
    // over the journals of this database kept under other names (each only when no live process
    // holds it). False: ErrorString() says why (another process holds it, or the file cannot be
    // used).
    bool Open();
    bool Held() const;
    bool HeldElsewhere() const;  // why the last Open failed
    QString ErrorString() const;  // of the last call that failed, from whichever thread

    // False (and ErrorString set) when the journal exists but cannot be read. In press order.
    bool Read(QList<Entry> &entries) const;
    QList<Entry> Entries() const;  // empty when unreadable: use Read where that matters
    QList<Entry> EntriesOf(qint32 personalnr) const;  // that person's, in press order
    // Kept in memory while the journal is held; read from the file otherwise (another process
    // may be changing it).
    int Count() const;
    bool Append(const Entry &entry);   // false when it could not be written and synced
    bool Remove(const QString &guid);  // true also when no entry has that GUID
    // The entry of that GUID replaced (a press time corrected before it is sent); false when
    // there is none or it could not be written.
    bool Update(const Entry &entry);

    // A command that cannot be booked: kept with its reason, never dropped (it is the only copy of
    // the press). Needs the lock.
    bool AppendRefused(const Entry &entry, const QString &reason, TDateTime when = Now());
    QList<Refused> RefusedEntries() const;  // all of them, as set aside
    // The person's refused commands not yet acknowledged, oldest press first.
    QList<Refused> UnseenRefused(qint32 personalnr) const;
    // Acknowledged (OK pressed at a sign-on). True also when it already was; false when no refused
    // command has that GUID or the file could not be written.
    bool MarkRefusedSeen(const QString &guid);
    // Shown in a badge greeting; seen after the third. Results as MarkRefusedSeen.
    bool CountRefusedGreeting(const QString &guid);

    // The database as the settings name it, normalised: host in lower case, the port made explicit
    // (3050 when none or gds_db is given), the path as written; a local file path made absolute.
    static QString CanonicalDatabaseName(const QString &databaseName);
    // The same with the host replaced by its address (when it resolves): the key of the previous
    // version, whose files Open still finds.
    static QString ResolvedDatabaseName(const QString &databaseName, const Resolver &resolve);
    // Two spellings of one database: the same path and port, and hosts of the same name (any
    // case) or resolving to the same address now. Local files: the same absolute path.
    static bool SameDatabase(const QString &a, const QString &b, const Resolver &resolve);
    static QString ResolveHost(const QString &host);  // the system's resolver, IPv4 first
    // The file name part that stands for the database (of its canonical name).
    static QString DatabaseKey(const QString &databaseName);
    // The command's Personalnr field; 0 when it has none readable.
    static qint32 PersonalNrOf(const QString &command);
    // The journal's line of an entry and back: tab-separated key=value fields whose values are
    // escaped (backslash, tab, CR, LF; a character outside Windows-1252 as \u{hex}), so any text
    // survives; the loaded values of a correction only where there are some. The lines of earlier versions (GUID, press time and command, or GUID and command,
    // tab-separated and unescaped) are read too.
    static QString ToLine(const Entry &entry);
    static bool FromLine(const QString &line, Entry &entry);

private:
    bool OpenLocked();
    bool ReadLocked(QList<Entry> &entries) const;
    bool SetAsideDamaged();
    bool Rewrite(const QList<Entry> &entries);
    // The entries read under the lock, changed, and written back when the change says so.
    enum class ChangeResult { Changed, Unchanged, NotFound };
    bool Change(const std::function<ChangeResult(QList<Entry> &)> &change);
    bool TakeOverOthers();
    bool TakeOver(const QString &base);
    QList<Refused> ReadRefusedLocked() const;
    bool AppendToRefused(const QByteArray &lines);
    bool AppendRefusedStatus(const QString &guid, bool greeting);

    QString m_dir;
    QString m_databaseName;
    Resolver m_resolve;
    QString m_base;  // the file names without their ending
    QString m_path;
    QString m_refusedPath;
    QString m_lockPath;
    int m_lockFd = -1;
    int m_count = 0;  // readable entries, while held
    bool m_heldElsewhere = false;
    mutable QString m_error;
    mutable QMutex m_mutex;
};

// What the status line and the tray say while bookings wait: empty when none waits.
QString OfflineStatusText(int pending);

// The wait before the next attempt to reach the server: doubling from one second, capped.
int JournalRetryDelayMs(int failedAttempts);
