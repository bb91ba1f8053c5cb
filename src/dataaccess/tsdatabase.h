#pragma once
#include <QObject>
#include <QString>
#include <memory>
#include <mutex>
#include <vector>
#include "dataaccess/statementcache.h"

namespace Firebird {
class IAttachment;
}
class TsTransaction;
class TsWatchdog;
class EFBError;

// Something that holds Firebird handles of a database (transactions, statements, event
// registrations): told before the connection closes and when the database object goes away.
class TsDatabaseClient
{
public:
    virtual ~TsDatabaseClient() = default;
    virtual void DatabaseDisconnecting() = 0;  // free every handle of this connection
    virtual void DatabaseDestroyed() = 0;      // forget the database
};

// The Firebird connection: SQL dialect 1, character set WIN1252.
//
// The database name is a file path (opened by the embedded engine, never falling back to a
// server), "host:path" or "host/port:path" (through that server). User and password come from
// the caller (the configuration); when it gives none, from the environment (ISC_USER,
// ISC_PASSWORD). There are no built-in credentials and the password is never logged.
//
// Closing the connection rolls back transactions that are still active: nothing is committed
// behind the owner's back.
class TsDatabase : public QObject
{
    Q_OBJECT
public:
    explicit TsDatabase(QObject *parent = nullptr);
    ~TsDatabase() override;

    QString DatabaseName() const { return m_databaseName; }
    void SetDatabaseName(const QString &name);  // only while disconnected
    QString UserName() const { return m_userName; }
    void SetUserName(const QString &user) { m_userName = user; }
    void SetPassword(const QString &password) { m_password = password; }
    // The SQL role the connection works with (empty: none, the login's own rights).
    QString RoleName() const { return m_roleName; }
    void SetRoleName(const QString &role) { m_roleName = role; }

    // Synchronous writes of the database file, stored in the database by the connection that sets
    // them: Default leaves the database's setting (on for a new database).
    enum class ForcedWrites { Default, On, Off };
    void SetForcedWrites(ForcedWrites mode) { m_forcedWrites = mode; }

    // Milliseconds a call on a server's connection may block before the connection is cut
    // (fb_cancel_abort from a watchdog thread); the call then fails as a lost connection. Also the
    // connect timeout, in whole seconds. 0: no limit. Embedded connections have none.
    void SetDeadline(int ms) { m_deadlineMs = ms; }
    int Deadline() const { return m_deadlineMs; }

    // Puts one call on the connection under the deadline; calls inside it are covered by it.
    class Call
    {
    public:
        explicit Call(TsDatabase *database);
        ~Call();
        Call(const Call &) = delete;
        Call &operator=(const Call &) = delete;
        // The connection was cut because this call ran past the deadline.
        bool Expired() const;
        // The lost-connection error that stands for the cut (thrown in place of the call's own).
        EFBError Error() const;

    private:
        TsDatabase *m_database;
        bool m_outer;
    };
    // Inside a call that ran past its deadline: nothing may try the server again in it.
    bool CallExpired() const;

    static QString CharSet() { return QStringLiteral("WIN1252"); }
    static int SQLDialect() { return 1; }
    bool IsRemote() const { return IsRemoteDatabaseName(m_databaseName); }

    void Connect();  // raises EFBError
    void Disconnect();
    // The program's own connection to an embedded database: its disconnect ends the engine as a
    // whole, the program's end. The engine's last detach can spin for ever there (seen with
    // Firebird 3.0.11); ending the engine takes milliseconds.
    void SetEndsEmbeddedEngine(bool on) { m_endsEngine = on; }
    // Connected, or lost and to be connected again at the next use.
    bool Connected() const { return m_attachment != nullptr || m_lost; }
    bool ConnectionLost() const { return m_lost; }
    // Frees every handle of a connection the server no longer serves, without talking to it; the
    // next use (Attach) connects again.
    void DropLostConnection();
    // The attachment for the next call: a lost connection is opened again first (raises EFBError
    // while the server is away; the connection stays lost then).
    Firebird::IAttachment *Attach();

    // Creates the database named by DatabaseName (page size 8192, default character set WIN1252,
    // dialect 1) and leaves it connected.
    void CreateDatabase();
    // Drops the connected database; afterwards the object is disconnected.
    void DropDatabase();

    // Default transactions: read ("read", "rec_version", "read_committed") and update
    // ("write", "nowait", "rec_version", "read_committed").
    TsTransaction *DefaultTransaction() const { return m_readTransaction; }
    TsTransaction *DefaultUpdateTransaction() const { return m_writeTransaction; }

    // The lookup transaction ("read", "rec_version", "read_committed"), kept open for one-row
    // selects so that they cost no start and no commit: on Firebird 3 a read-only read-committed
    // transaction holds back no garbage collection. Returned active; it is started afresh when
    // the connection was lost, after an error (LookupFailed) and once it is older than the
    // lifetime, and rolled back when idle that long. A failed commit of the old one is not an
    // error of the caller: its handle goes, a new one starts.
    TsTransaction *LookupTransaction(bool *started = nullptr);  // started: a new one was started
    void LookupFailed();  // a statement failed in it: the next lookup starts a new one
    void SetLookupLifetime(int ms);
    int LookupLifetime() const { return m_lookupLifetimeMs; }

    Firebird::IAttachment *Attachment() const { return m_attachment; }

    // Prepared statements of this connection kept for the next use; emptied whenever the
    // connection closes, is lost or is opened again.
    TsStatementCache &StatementCache() { return *m_statementCache; }

    void AddClient(TsDatabaseClient *client);
    void RemoveClient(TsDatabaseClient *client);

    // True for "host:path", "host/port:path" and the "inet://" forms; false for file paths,
    // Windows drive letters included.
    static bool IsRemoteDatabaseName(const QString &name);
    // The embedded engine needs a writable lock directory: FIREBIRD_LOCK, else the shared
    // /tmp/firebird of a server when it may be written, else a per-user directory under the temp
    // path (made 0700), which FIREBIRD_LOCK then names. Empty when it can be used; otherwise why
    // not, in German (the embedded connection is refused then).
    static QString EnsureEmbeddedLockDir();
    // Whether dir may serve as the lock directory: not a link, a directory, and not writable by
    // everybody unless sticky. With create, a missing one is made for its user alone. Empty when
    // it may; otherwise why not, in German.
    static QString CheckEmbeddedLockDir(const QString &dir, bool create);

signals:
    void AfterConnect();
    void BeforeDisconnect();
    void Lost();         // the connection was found dead
    void Reconnected();  // a lost connection is open again

private:
    QByteArray BuildDpb(bool create) const;
    void CloseClients();
    void Attach(bool create);
    void SetAttachment(Firebird::IAttachment *attachment);  // under m_attachmentMutex
    void CutHungConnection();                               // on the watchdog's thread

    bool m_endsEngine = false;
    int m_deadlineMs = 0;
    int m_callDepth = 0;
    bool m_callExpired = false;
    std::mutex m_attachmentMutex;  // the attachment as the watchdog's thread sees it
    std::unique_ptr<TsWatchdog> m_watchdog;

    QString m_databaseName;
    QString m_userName;
    QString m_password;
    QString m_roleName;
    ForcedWrites m_forcedWrites = ForcedWrites::Default;
    Firebird::IAttachment *m_attachment = nullptr;
    bool m_lost = false;
    TsTransaction *m_readTransaction = nullptr;
    TsTransaction *m_writeTransaction = nullptr;
    TsTransaction *m_lookupTransaction = nullptr;
    int m_lookupLifetimeMs = 3 * 60 * 1000;
    std::vector<TsDatabaseClient *> m_clients;
    std::unique_ptr<TsStatementCache> m_statementCache;
};
