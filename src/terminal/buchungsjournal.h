#pragma once
#include <QList>
#include <QString>
#include <functional>

#include "foundation/tdatetime.h"

// Every booking command between its press and its confirmed submission, kept on disk.
//
// One file per desktop user and database (the user's data directory, the database's key in the
// file name): a terminal started for another database never sees them. An entry is appended and
// synced (file and directory) before its command is submitted and removed by its GUID once the
// submission succeeded, so a crash anywhere in between leaves it to be sent at the next chance.
// The GUID also recognises a queue row written twice.
//
// One process at a time: Open takes an exclusive lock (flock) that lasts while the object lives.
// Writes need the lock; reading does not.
class TBuchungsJournal
{
public:
    struct Entry {
        QString Guid;
        QString Command;
        TDateTime Gedrueckt = 0;  // the press; 0: not known (an entry of an earlier version)
    };

    // Where the terminal keeps its journals: the user's data directory, whatever the program file
    // is called.
    static QString DefaultDirectory();

    // The journal file of this database in dir; nothing is touched before Open.
    TBuchungsJournal(const QString &dir, const QString &databaseName);
    ~TBuchungsJournal();
    TBuchungsJournal(const TBuchungsJournal &) = delete;
    TBuchungsJournal &operator=(const TBuchungsJournal &) = delete;

    const QString &Path() const { return m_path; }
    const QString &RefusedPath() const { return m_refusedPath; }

    // Creates the directory, takes the lock and sets aside what a crash left half written. False:
    // ErrorString() says why (another process holds it, or the file cannot be used).
    bool Open();
    bool Held() const { return m_lockFd >= 0; }
    bool HeldElsewhere() const { return m_heldElsewhere; }  // why the last Open failed
    QString ErrorString() const { return m_error; }

    // False (and ErrorString set) when the journal exists but cannot be read.
    bool Read(QList<Entry> &entries) const;
    QList<Entry> Entries() const;  // empty when unreadable: use Read where that matters
    int Count() const { return int(Entries().size()); }
    bool Append(const Entry &entry);   // false when it could not be written and synced
    bool Remove(const QString &guid);  // true also when no entry has that GUID
    // A command that cannot be booked: kept with its reason, never dropped.
    bool AppendRefused(const Entry &entry, const QString &reason);

    // The database as the server names it: host resolved to its address, the port made explicit
    // (3050 when none is given), the path as given; a file path made absolute. resolve gives the
    // address of a host, or an empty text when it cannot be resolved (the host name then stands).
    static QString CanonicalDatabaseName(const QString &databaseName,
                                         const std::function<QString(const QString &)> &resolve);
    static QString ResolveHost(const QString &host);  // the system's resolver, IPv4 first
    // The file name part that stands for the database.
    static QString DatabaseKey(const QString &databaseName);
    // The journal's line of an entry and back: GUID, press time (ISO) and command, tab-separated
    // (commands hold no tab or line end); an earlier version's GUID and command are read too.
    static QString ToLine(const Entry &entry);
    static bool FromLine(const QString &line, Entry &entry);

private:
    bool SetAsideDamaged();
    bool Rewrite(const QList<Entry> &entries);

    QString m_dir;
    QString m_path;
    QString m_refusedPath;
    QString m_lockPath;
    QString m_legacyPath;  // the file name an earlier version gave the same database
    int m_lockFd = -1;
    bool m_heldElsewhere = false;
    mutable QString m_error;
};

// What the status line and the tray say while bookings wait: empty when none waits.
QString OfflineStatusText(int pending);

// The wait before the next attempt to reach the server: doubling from one second, capped.
int JournalRetryDelayMs(int failedAttempts);
