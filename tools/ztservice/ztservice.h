#pragma once
#include <QObject>
#include <QString>
#include <QSet>
#include <QStringList>
#include <memory>
#include <vector>

class EFBError;
class QTimer;
class TsDatabase;
class TsEvents;
class TsStatement;

struct TZTServiceOptions {
    QString Database;    // file path (embedded) or host[/port]:path
    QString User;        // empty: ISC_USER
    QString Password;    // empty: ISC_PASSWORD
    QString ProgramDir;  // where the calculation library lies
    int PollMs = 5000;   // fallback when no database event arrives
    int Attempts = 3;    // calls of the library before a command is set aside
    int ReconnectMs = 1000;
};

// The booking service: books the rows of the queue ZT_SERVICE through the calculation library,
// oldest first (DATUM, then GUID), and removes each only after the library reported success.
// A command the library keeps refusing goes with its reason into ZT_SERVICE_FEHLER.
//
// Exactly once: the library's booking and the removal of the row are two transactions. A crash
// between them leaves the row, which is handed over again; the library recognises that replay
// (its README), but only while the command is the employee's latest: a booked row is removed
// before the next command of the same employee is booked. Rows of different employees are
// removed together, which saves a commit (a disk flush) per command.
//
// One service per database: the service holds the operator session "ZTSERVICE" of the lock
// procedure QOR_LOCK20 (LOCKING row). A row whose connection no longer exists on the server
// (MON$ATTACHMENTS) is left over from a crash and is taken over.
class TZTService : public QObject
{
    Q_OBJECT
public:
    explicit TZTService(const TZTServiceOptions &options, QObject *parent = nullptr);
    ~TZTService() override;

    enum class StartResult { Ok, Failed, AlreadyRunning };
    // Connects, takes the lock, creates ZT_SERVICE_FEHLER when missing, loads the library.
    StartResult Start();
    QString StartError() const { return m_startError; }

    // Books what is queued until the queue is empty or a stop was requested. Returns false when
    // a database error stopped it (the rows wait: for the reconnect, or the next round).
    bool Drain();
    // Queue mode as a daemon: wakes on the database event and on the poll timer, reconnects.
    void Run();
    // Ends after the current command (safe from a signal handler).
    static void RequestStop();
    static bool StopRequested();
    // Releases the lock, unloads the library, disconnects.
    void Shutdown();

    int Booked() const { return m_booked; }
    int Refused() const { return m_refused; }

signals:
    // Run mode cannot go on (the lock went to another instance): the exit code for the program.
    void Fatal(int exitCode);

private:
    struct Row {
        QString Guid;
        QString Buchung;
    };
    void Connect();
    void EnsureDeadLetterTable();
    StartResult TakeLock();
    bool KeepLock();  // after a reconnect: the lock row is still ours (or ours again)
    void ReleaseLock();
    bool AttachmentAlive(qint64 attachment);
    qint64 CurrentAttachment();
    std::vector<Row> NextRows(int count);
    void Process(const Row &row);
    void RemoveBooked();  // deletes the rows booked since the last call, in one transaction
    void SetAside(const Row &row, const QString &reason);
    bool ConnectionAlive();
    TsStatement &Sql(const QString &text, bool write);
    void Commit();
    void ConnectionLost(const EFBError &e);
    void TryReconnect();
    void ScheduleDrain();

    TZTServiceOptions m_options;
    std::unique_ptr<TsDatabase> m_db;
    std::unique_ptr<TsEvents> m_events;
    std::vector<std::pair<QString, std::unique_ptr<TsStatement>>> m_statements;
    QString m_rechner;  // our entry in the lock row: host, process, connection
    QString m_startError;
    QTimer *m_pollTimer = nullptr;
    QTimer *m_reconnectTimer = nullptr;
    bool m_connected = false;
    bool m_draining = false;
    bool m_drainAgain = false;
    bool m_drainScheduled = false;
    bool m_running = false;
    // Booked rows not yet deleted, and their employees. A replay is recognised only for an
    // employee's latest command, so they are deleted before another command of one of them.
    QStringList m_bookedRows;
    QSet<qint32> m_bookedPeople;
    qint64 m_libraryNs = 0;  // time spent in the library, for the closing log line
    qint64 m_queueNs = 0;    // time spent on the queue table
    int m_booked = 0;
    int m_refused = 0;
};
