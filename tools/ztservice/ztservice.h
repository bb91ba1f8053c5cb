#pragma once
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QSet>
#include <QStringList>
#include <memory>
#include <mutex>
#include <vector>

#include "timedata/buchungsversand.h"
#include "timedata/ztberechnung.h"
#include "ztwarteschlange.h"

class EFBError;
class QTimer;
class TsDatabase;
class TsEvents;
class TsStatement;
class TZTLease;

struct TZTServiceOptions {
    QString Database;    // file path (embedded) or host[/port]:path
    QString User;        // empty: ISC_USER
    QString Password;    // empty: ISC_PASSWORD
    QString ProgramDir;  // where the calculation library lies
    int PollMs = 5000;   // fallback when no database event arrives
    int Attempts = kVersandVersuche;  // a library that does not say why it failed: calls before a command is set aside
    int ReconnectMs = 1000;
    int FirstRetryMs = 1000;   // a command that did not get through waits this long, doubling
    int MaxRetryMs = 300000;   // up to this
    int StatusDeadlineMs = 10000;  // --status: a database that does not answer within it is reported as away
    int LeaseMs = 15000;  // a holder not renewed for so long is taken over by a stand-in
    int DeadlineMs = 30000;  // a call on the service's own server connection that blocks longer cuts it (lost)
};

// What the queue looks like from outside (ztservice --status).
struct TZTQueueStatus {
    qint64 Queued = 0;
    qint64 OldestAgeSeconds = 0;  // of the oldest queued command by its press time; 0 when empty
    qint64 DeadLetters = 0;
    QStringList Dienste;  // who books, who waits (lines); empty on a database without the lease
};

// What /metrics and /health show of a running service. Written by the drain's thread, read by the
// HTTP server's; a copy, so the reader never holds the drain up.
struct TZTServiceZustand {
    bool Verbunden = false;       // the service's own attachment is open
    bool Aktiv = true;            // holds the lease and books; false: waits as the stand-in
    QString Wartegrund;           // why it does not book now (German), empty while it books
    qint64 Gebucht = 0;           // commands booked since start
    qint64 Wiederholt = 0;        // commands put back for another attempt since start
    qint64 Abgewiesen = 0;        // commands set aside since start
    qint64 LetzterSchrittMs = 0;  // SteadyClockMs() of the drain loop's last step (progress or idle round)
    qint64 BibliothekSeitMs = 0;  // SteadyClockMs() when the library call now running began; 0: none
};

// The booking service: books the rows of the queue ZT_SERVICE through the calculation library,
// in press order (DATUM, the press time, then SEQ, the order of insertion), and removes each only
// after the library reported success. A command the library refuses for a reason of its own goes
// with its reason into ZT_SERVICE_FEHLER. One that did not get through (lost connection, lock,
// deadlock, unknown outcome) stays queued and is tried again after a growing delay; meanwhile
// the later commands of the same people wait behind it, those of everybody else go on.
//
// Exactly once: the library's booking and the removal of the row are two transactions. A crash
// between them leaves the row, which is handed over again; the library recognises that replay
// (its README), but only while the command is the employee's latest: a booked row is removed
// before the next command of the same employee is booked. Rows of different employees are
// removed together, which saves a commit (a disk flush) per command.
//
// One service books per database: the holder of the lease (TZTLease); another one waits as its
// stand-in and takes over when the holder's lease expires. Before every library call the booking
// transaction locks the lease's fence, and keeps it locked until the booked rows are removed.
// The holder also holds the operator session "ZTSERVICE" of the lock procedure QOR_LOCK20
// (LOCKING row), which the operators' administration shows. A row whose connection no longer
// exists on the server (MON$ATTACHMENTS), or that names the holder taken over from, is left over
// and is taken over.
class TZTService : public QObject
{
    Q_OBJECT
public:
    explicit TZTService(const TZTServiceOptions &options, QObject *parent = nullptr);
    ~TZTService() override;

    // StandBy: another instance books; Run() waits for its lease to expire. AlreadyRunning: an
    // instance without the lease (an older version) holds the lock row.
    enum class StartResult { Ok, Failed, AlreadyRunning, StandBy };
    // Connects, takes the lease and the lock, brings the queue tables up to date, loads the library.
    StartResult Start();
    // Reads the queue's state without taking the lock (monitoring). Raises EFBError.
    static TZTQueueStatus QueueStatus(const TZTServiceOptions &options);
    QString StartError() const { return m_startError; }

    // Books what is queued until nothing is left that may be tried now, or a stop was requested.
    // Returns false when a database error stopped it (the rows wait: for the reconnect, or the
    // next round).
    bool Drain();
    // Commands that did not get through and wait for their next attempt.
    int Waiting() const { return int(m_waiting.size()); }
    // Queue mode as a daemon: wakes on the database event and on the poll timer, reconnects.
    void Run();
    // Ends after the current command (safe from a signal handler).
    static void RequestStop();
    static bool StopRequested();
    // Releases the lock, unloads the library, disconnects.
    void Shutdown();

    // Safe from any thread.
    TZTServiceZustand Zustand() const;

    int Booked() const { return m_booked; }
    int Refused() const { return m_refused; }

signals:
    // Run mode cannot go on (the lock went to another instance): the exit code for the program.
    void Fatal(int exitCode);

private:
    using Row = TZTQueueRow;
    enum class Outcome { Booked, SetAside, Waits, Fenced };
    struct Retry {
        int Failures = 0;
        qint64 DueMs = 0;  // on m_clock
    };
    void Connect();
    void EnsureSchema();
    StartResult Activate();  // the lease is ours: lock, schema, library
    void BecomeStandBy(const QString &why);
    void LeaseTick();
    void SetZustand(bool aktiv, const QString &grund);
    bool FenceHolds();  // locks the fence in the booking transaction; false: the lease is gone
    StartResult TakeLock();
    StartResult KeepLock();  // after a reconnect: still the lease's holder, the lock row ours (or ours again)
    void ReleaseLock();
    bool AttachmentAlive(qint64 attachment);
    qint64 CurrentAttachment();
    std::vector<Row> NextRows(int count, const QSet<QString> &seen, int seenLeft);
    Outcome Process(const Row &row, const QSet<qint32> &people);
    void RemoveBooked();  // deletes the rows booked since the last call, in one transaction
    bool SetAside(const Row &row, const QString &reason);  // false: not possible now, the row waits
    void PutBack(const Row &row, const QString &reason);   // tried again after a growing delay
    void ScheduleRetry();
    bool ConnectionAlive();
    TsStatement &Sql(const QString &text, bool write);
    void Commit();
    void ConnectionLost(const EFBError &e);
    void TryReconnect();
    void ScheduleDrain();
    template <class F>
    void Melden(F &&change)
    {
        const std::lock_guard lock(m_zustandMutex);
        change(m_zustand);
    }
    void Schritt();  // the drain loop is alive: a step, with or without a command

    TZTServiceOptions m_options;
    TZTBerechnung m_berechnung;  // the service's own binding, with its own connection
    std::unique_ptr<TZTLease> m_lease;
    std::unique_ptr<TsDatabase> m_db;
    std::unique_ptr<TZTQueueReader> m_queue;  // on m_db
    std::unique_ptr<TsEvents> m_events;
    std::vector<std::pair<QString, std::unique_ptr<TsStatement>>> m_statements;
    QString m_rechner;  // our entry in the lock row: host, process, connection
    QString m_startError;
    QTimer *m_pollTimer = nullptr;
    QTimer *m_reconnectTimer = nullptr;
    QTimer *m_retryTimer = nullptr;
    QTimer *m_leaseTimer = nullptr;
    QTimer *m_stepTimer = nullptr;  // the idle loop's step, whatever the poll interval
    QHash<QString, Retry> m_waiting;  // by queue GUID
    QElapsedTimer m_clock;
    bool m_connected = false;
    bool m_draining = false;
    bool m_drainAgain = false;
    bool m_drainScheduled = false;
    bool m_running = false;
    bool m_active = false;  // holds the lease and books
    bool m_leaseFehler = false;  // a failed look at the lease was reported
    QString m_gemeldeterHalter;  // the holder last named in the log
    // Booked rows not yet deleted, and their employees. A replay is recognised only for an
    // employee's latest command, so they are deleted before another command of one of them.
    QStringList m_bookedRows;
    QSet<qint32> m_bookedPeople;
    mutable std::mutex m_zustandMutex;
    TZTServiceZustand m_zustand;  // under m_zustandMutex
    qint64 m_libraryNs = 0;  // time spent in the library, for the closing log line
    qint64 m_queueNs = 0;    // time spent on the queue table
    int m_booked = 0;
    int m_refused = 0;
};
