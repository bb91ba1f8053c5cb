#pragma once
#include <QList>
#include <QString>

// Bookings pressed while the database server was away, kept on disk until they are submitted.
//
// One file per desktop user and database (the user's data directory, the database name in the
// file name): a terminal started for another database never sees them. Every entry carries the
// GUID it was given when it was pressed, so a queue row written twice (a crash between submitting
// and removing) is recognised. Each change is written and synced before the call returns.
class TBuchungsJournal
{
public:
    struct Entry {
        QString Guid;
        QString Command;
    };

    // The journal file of this database in dir; dir is created when missing.
    TBuchungsJournal(const QString &dir, const QString &databaseName);

    const QString &Path() const { return m_path; }
    const QString &RefusedPath() const { return m_refusedPath; }

    QList<Entry> Entries() const;
    int Count() const { return int(Entries().size()); }
    bool Append(const Entry &entry);  // false when it could not be written and synced
    bool RemoveFirst();
    // A command the booking refused on replay: kept with its reason, never dropped.
    bool AppendRefused(const Entry &entry, const QString &reason);

    // The file name part that stands for the database.
    static QString DatabaseKey(const QString &databaseName);
    // The journal's line of an entry and back (tab-separated; commands hold no tab or line end).
    static QString ToLine(const Entry &entry);
    static bool FromLine(const QString &line, Entry &entry);

private:
    QString m_path;
    QString m_refusedPath;
};

// What the status line and the tray say while bookings wait: empty when none waits.
QString OfflineStatusText(int pending);

// The wait before the next attempt to reach the server: doubling from one second, capped.
int JournalRetryDelayMs(int failedAttempts);
