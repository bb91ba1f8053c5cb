/*
 * Owns the one attachment to a Firebird database, embedded or remote, and takes it through
 * connect, loss, reconnect, disconnect and drop. The private Attach(bool) builds the parameter
 * block and stores the handle, and the public Attach() hands it out, reconnecting by itself after
 * a loss. Before a handle goes, registered clients are told and the statement cache is emptied,
 * because their handles depend on it. Remote work runs inside a Call, whose watchdog cuts the
 * connection when the deadline passes; a mutex guards the handle between the two. Reads for
 * lookups share one transaction that is renewed after a set lifetime.
 */
#include "dataaccess/tsdatabase.h"
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include "dataaccess/fbclient.h"
#include "dataaccess/tstransaction.h"
#include "dataaccess/tswatchdog.h"

namespace {
// A builder is given back with dispose(), not delete; the smart pointer does so even when an
// insert raises.
struct XpbDeleter {
    void operator()(Firebird::IXpbBuilder *b) const { b->dispose(); }
};
using XpbPtr = std::unique_ptr<Firebird::IXpbBuilder, XpbDeleter>;

// A value set on the object wins over the environment. With neither, the result is empty and
// BuildDpb leaves the item out.
QString EnvOr(const QString &value, const char *name)
{
    return value.isEmpty() ? qEnvironmentVariable(name) : value;
}
}  // namespace

TsDatabase::TsDatabase(QObject *parent) : QObject(parent), m_statementCache(std::make_unique<TsStatementCache>())
{
    m_readTransaction = new TsTransaction(this, this, {"read", "rec_version", "read_committed"});
    m_readTransaction->setObjectName(QStringLiteral("Read_Transaction"));
    // With "nowait" a row locked by another transaction is reported at once as a write conflict
    // instead of blocking the caller.
    m_writeTransaction = new TsTransaction(this, this, {"write", "nowait", "rec_version", "read_committed"});
    m_writeTransaction->setObjectName(QStringLiteral("Write_Transaction"));
    m_lookupTransaction = new TsTransaction(this, this, {"read", "rec_version", "read_committed"});
    m_lookupTransaction->setObjectName(QStringLiteral("Lookup_Transaction"));
    m_lookupTransaction->SetTimeout(m_lookupLifetimeMs);
}

TsDatabase::~TsDatabase()
{
    // Disconnect may raise, and an exception must not leave a destructor.
    try {
        Disconnect();
    } catch (const EFBError &) {
        // Nothing left to tell; the handles are released.
    }
    // The watchdog's action captures this object, so it has to end before the rest is taken down.
    m_watchdog.reset();
    // Works on a copy with the member already emptied, so a client that calls RemoveClient from
    // DatabaseDestroyed does not disturb the loop.
    const auto clients = m_clients;
    m_clients.clear();
    for (TsDatabaseClient *client : clients)
        client->DatabaseDestroyed();
    m_statementCache->Clear();
}

void TsDatabase::SetDatabaseName(const QString &name)
{
    if (Connected())
        throw EFBError(QStringLiteral("Cannot change the name of a connected database"));
    m_databaseName = name;
}

// Decides by the form of the name alone. "srv/3050:/data/a.fdb" and "srv:a" are remote; "C:\a.fdb"
// is local because its host part has one character, and "/data/a.fdb" because it starts with a
// slash.
bool TsDatabase::IsRemoteDatabaseName(const QString &name)
{
    const QString n = name.trimmed();
    if (n.startsWith(u"inet", Qt::CaseInsensitive) && n.contains(u"://"))
        return true;
    // host[/port]:path, the host at least two characters (a single letter is a drive).
    static const QRegularExpression hostForm(QStringLiteral("^[^/\\\\:]{2,}(/[^/\\\\:]+)?:"));
    return hostForm.match(n).hasMatch();
}

// Returns an empty string when the folder may be used, otherwise the reason as text for the user.
// Without create, a missing folder is an error too.
QString TsDatabase::CheckEmbeddedLockDir(const QString &dir, bool create)
{
    const QByteArray path = QFile::encodeName(dir);
    struct stat st {};
    // lstat describes a link itself; stat would follow it and the link test below could not
    // succeed.
    if (::lstat(path.constData(), &st) != 0) {
        if (errno != ENOENT || !create)
            return QStringLiteral("Das Sperrverzeichnis %1 der eingebetteten Datenbank ist nicht zugänglich: %2")
                .arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
        // EEXIST is accepted because another process may have made the folder since the first
        // lstat. The second lstat then reads what really stands there, so the tests below apply to
        // it as well.
        if (::mkdir(path.constData(), S_IRWXU) != 0 && errno != EEXIST)
            return QStringLiteral("Das Sperrverzeichnis %1 der eingebetteten Datenbank kann nicht angelegt werden: %2")
                .arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
        if (::lstat(path.constData(), &st) != 0)
            return QStringLiteral("Das Sperrverzeichnis %1 der eingebetteten Datenbank ist nicht zugänglich: %2")
                .arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
    }
    // Somebody else's link or open folder would let them see or spoil the database's locks.
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("Das Sperrverzeichnis %1 der eingebetteten Datenbank ist ein Verweis und wird nicht "
                              "benutzt.")
            .arg(dir);
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("Das Sperrverzeichnis %1 der eingebetteten Datenbank ist kein Verzeichnis.").arg(dir);
    // World-writable is accepted only with the sticky bit, which keeps users from removing each
    // other's files: mode 1777 passes, 0777 is refused.
    if ((st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX))
        return QStringLiteral("Das Sperrverzeichnis %1 der eingebetteten Datenbank darf jeder beschreiben und wird "
                              "nicht benutzt.")
            .arg(dir);
    return {};
}

// Does its work once per process and keeps the outcome, so a problem found the first time is
// returned to every later call. Attach runs it ahead of a local connect so that FIREBIRD_LOCK is
// in place when the engine reads it.
QString TsDatabase::EnsureEmbeddedLockDir()
{
    static bool done = false;
    static QString problem;
    if (done)
        return problem;
    done = true;
    if (qEnvironmentVariableIsSet("FIREBIRD_LOCK")) {
        problem = CheckEmbeddedLockDir(qEnvironmentVariable("FIREBIRD_LOCK"), true);
        return problem;
    }
    // The server's shared folder when there is one the user may write; the engine would make a
    // missing one for this user alone, and a server could not use it afterwards.
    const QString standard = QStringLiteral("/tmp/firebird");
    const QFileInfo info(standard);
    // exists() follows links and is false for a dangling one, so links are asked for separately;
    // they then reach the check that refuses them.
    if (info.isSymLink() || (info.exists() && info.isWritable())) {
        problem = CheckEmbeddedLockDir(standard, false);
        return problem;
    }
    const QString own = QDir::tempPath() + QStringLiteral("/firebird-") + qEnvironmentVariable("USER", "user");
    problem = CheckEmbeddedLockDir(own, true);
    if (problem.isEmpty())
        qputenv("FIREBIRD_LOCK", QFile::encodeName(own));
    return problem;
}

QByteArray TsDatabase::BuildDpb(bool create) const
{
    FbStatus status;
    XpbPtr dpb(FbUtil()->getXpbBuilder(&status, Firebird::IXpbBuilder::DPB, nullptr, 0));
    const QString user = EnvOr(m_userName, "ISC_USER");
    const QString password = EnvOr(m_password, "ISC_PASSWORD");
    if (!user.isEmpty())
        dpb->insertString(&status, isc_dpb_user_name, user.toUtf8().constData());
    if (!password.isEmpty())
        dpb->insertString(&status, isc_dpb_password, password.toUtf8().constData());
    if (!m_roleName.trimmed().isEmpty())
        dpb->insertString(&status, isc_dpb_sql_role_name, m_roleName.trimmed().toUtf8().constData());
    dpb->insertString(&status, isc_dpb_lc_ctype, "WIN1252");
    dpb->insertInt(&status, isc_dpb_sql_dialect, SQLDialect());
    if (create) {
        dpb->insertInt(&status, isc_dpb_page_size, 8192);
        dpb->insertString(&status, isc_dpb_set_db_charset, "WIN1252");
    }
    // Default sends nothing, which leaves the setting stored in the database as it is.
    if (m_forcedWrites != ForcedWrites::Default)
        dpb->insertInt(&status, isc_dpb_force_write, m_forcedWrites == ForcedWrites::On ? 1 : 0);
    if (!IsRemote())
        dpb->insertString(&status, isc_dpb_config, "Providers=Engine12");  // never a silent fall-back to a server
    else if (m_deadlineMs > 0)
        dpb->insertInt(&status, isc_dpb_connect_timeout, (m_deadlineMs + 999) / 1000);
    // Copies the bytes, since the builder and its buffer are gone on return.
    return QByteArray(reinterpret_cast<const char *>(dpb->getBuffer(&status)), int(dpb->getBufferLength(&status)));
}

void TsDatabase::Connect()
{
    if (Connected())
        return;
    Attach(false);
}

void TsDatabase::CreateDatabase()
{
    if (Connected())
        throw EFBError(QStringLiteral("Database is connected"));
    Attach(true);
}

// Shared by Connect, CreateDatabase and the reconnect. When the server refuses, the error leaves
// before m_lost is cleared, so a lost connection can be tried again by the next Attach().
void TsDatabase::Attach(bool create)
{
    if (m_databaseName.trimmed().isEmpty())
        throw EFBError(QStringLiteral("Database name is empty"));
    if (!IsRemote()) {
        if (const QString problem = EnsureEmbeddedLockDir(); !problem.isEmpty())
            throw EFBError(problem);
    }
    const QByteArray dpb = BuildDpb(create);
    const QByteArray name = m_databaseName.trimmed().toUtf8();
    const auto *params = reinterpret_cast<const unsigned char *>(dpb.constData());
    FbStatus status;
    // Prepared statements belong to the attachment they were made on; none may be lent out on the
    // new one.
    m_statementCache->Clear();
    SetAttachment(create ? FbProvider()->createDatabase(&status, name.constData(), unsigned(dpb.size()), params)
                         : FbProvider()->attachDatabase(&status, name.constData(), unsigned(dpb.size()), params));
    const bool reconnected = m_lost;
    m_lost = false;
    emit AfterConnect();
    if (reconnected)
        emit Reconnected();
}

// Gives the live handle. Only a lost connection is reopened here; after a deliberate Disconnect it
// raises.
Firebird::IAttachment *TsDatabase::Attach()
{
    if (!m_attachment && m_lost)
        Attach(false);
    if (!m_attachment)
        throw EFBError(QStringLiteral("Database not connected"));
    return m_attachment;
}

void TsDatabase::DropLostConnection()
{
    // A second report of the same loss ends here, so Lost is emitted once.
    if (!m_attachment)
        return;
    m_lost = true;  // before the clients are told: they keep what must come back (events)
    // The port is closed first: a server that shut the attachment down (deleted from
    // MON$ATTACHMENTS) may never answer on it again, and the rollback and release of the handles
    // below would wait for that answer for ever.
    if (IsRemote()) {
        std::lock_guard<std::mutex> lock(m_attachmentMutex);
        FbStatus status;
        try {
            m_attachment->cancelOperation(&status, fb_cancel_abort);
        } catch (const EFBError &) {
            // closed already
        }
    }
    const auto clients = m_clients;
    for (TsDatabaseClient *client : clients) {
        // A client told earlier may have removed this one, and its pointer in the copy may then be
        // dangling.
        if (std::find(m_clients.begin(), m_clients.end(), client) == m_clients.end())
            continue;
        try {
            client->DatabaseDisconnecting();
        } catch (const EFBError &) {
            // The handles are gone with the connection.
        }
    }
    m_statementCache->Clear();
    // The member is cleared before the release, so the watchdog cannot pick up a handle that is
    // already freed.
    Firebird::IAttachment *lost = m_attachment;
    SetAttachment(nullptr);
    FbRelease(lost);
    emit Lost();
}

// Unlike in DropLostConnection, an error from a client goes on to the caller, before the
// connection handle itself is touched.
void TsDatabase::CloseClients()
{
    const auto clients = m_clients;
    for (TsDatabaseClient *client : clients) {
        if (std::find(m_clients.begin(), m_clients.end(), client) != m_clients.end())
            client->DatabaseDisconnecting();
    }
}

void TsDatabase::Disconnect()
{
    // Clearing the flag also ends the automatic reconnect: Attach() raises from now on.
    if (m_lost && !m_attachment) {
        m_lost = false;  // nothing left to close
        return;
    }
    if (!Connected())
        return;
    // Sent while the handle is still valid, so listeners can still use the connection.
    emit BeforeDisconnect();
    CloseClients();
    m_statementCache->Clear();
    FbStatus status;
    // Puts the detach under the deadline, as a server that does not answer could block it too.
    Call call(this);
    // Shutting down the provider takes the place of the detach and ends the embedded engine for
    // the whole process, waiting up to 5000 ms.
    if (m_endsEngine && !IsRemote()) {
        Firebird::IAttachment *last = m_attachment;
        SetAttachment(nullptr);
        FbProvider()->shutdown(&status, 5000, fb_shutrsn_app_stopped);
        FbRelease(last);
        return;
    }
    try {
        m_attachment->detach(&status);  // releases the handle on success
        SetAttachment(nullptr);
    } catch (const EFBError &) {
        // A failed detach leaves the reference with us, so it is released here; after a successful
        // one, a release would be one too many.
        Firebird::IAttachment *broken = m_attachment;
        SetAttachment(nullptr);
        FbRelease(broken);  // a broken connection is closed either way
        throw;
    }
}

void TsDatabase::DropDatabase()
{
    if (!Connected())
        throw EFBError(QStringLiteral("Database not connected"));
    // Reopens a lost connection first, since the drop needs a live handle.
    Attach();
    emit BeforeDisconnect();
    CloseClients();
    m_statementCache->Clear();
    FbStatus status;
    // On success this consumes the handle, hence no FbRelease. On failure the error leaves with
    // m_attachment still set, though the clients have been told already.
    m_attachment->dropDatabase(&status);
    SetAttachment(nullptr);
}

// Every change of m_attachment goes through here, so CutHungConnection sees either the old handle
// or the new one.
void TsDatabase::SetAttachment(Firebird::IAttachment *attachment)
{
    std::lock_guard<std::mutex> lock(m_attachmentMutex);
    m_attachment = attachment;
}

void TsDatabase::CutHungConnection()
{
    // Closes the socket under the blocked call, which then returns with a network error. try_lock:
    // a connect in progress has its own timeout, and the owner may be swapping the handle.
    std::unique_lock<std::mutex> lock(m_attachmentMutex, std::try_to_lock);
    // The lock stays held during the cancel, which keeps the handle from being swapped or released
    // meanwhile.
    if (!lock.owns_lock() || !m_attachment)
        return;
    FbStatus status;
    try {
        m_attachment->cancelOperation(&status, fb_cancel_abort);
    } catch (const EFBError &) {
        // already gone
    }
}

// Calls may nest; only the outermost, entered at depth 0, arms the watchdog, so one deadline
// covers all the work inside it. A null database makes the object do nothing.
TsDatabase::Call::Call(TsDatabase *database) : m_database(database), m_outer(database && database->m_callDepth == 0)
{
    if (!m_database)
        return;
    ++m_database->m_callDepth;
    if (!m_outer)
        return;
    // Reset ahead of the early return, so an old expiry is not taken for one of this call.
    m_database->m_callExpired = false;
    if (m_database->m_deadlineMs <= 0 || !m_database->IsRemote())
        return;
    if (!m_database->m_watchdog)
        m_database->m_watchdog = std::make_unique<TsWatchdog>([db = m_database] { db->CutHungConnection(); });
    m_database->m_watchdog->Arm(m_database->m_deadlineMs);
}

// Keeps the watchdog's verdict in m_callExpired, so code that handles the error after the Call has
// gone can still ask.
TsDatabase::Call::~Call()
{
    if (!m_database)
        return;
    --m_database->m_callDepth;
    if (m_outer && m_database->m_watchdog && m_database->m_watchdog->Disarm())
        m_database->m_callExpired = true;
}

bool TsDatabase::Call::Expired() const
{
    return m_database && m_database->CallExpired();
}

// The stored flag answers for a finished call, the watchdog itself for one still running.
bool TsDatabase::CallExpired() const
{
    return m_callExpired || (m_callDepth > 0 && m_watchdog && m_watchdog->Fired());
}

EFBError TsDatabase::Call::Error() const
{
    // Rounds up to whole seconds: 2500 ms gives (2500 + 999) / 1000 = 3.
    const int s = m_database ? (m_database->m_deadlineMs + 999) / 1000 : 0;
    return EFBError(0, {335544741},
                    QStringLiteral("Keine Verbindung zur Datenbank: der Datenbankserver antwortet nicht "
                                   "(keine Antwort innerhalb von %1 s).").arg(s));
}

// Reuses the running transaction until its age reaches the lifetime: with 1000 ms, one of 999 ms
// is kept and one of 1000 ms is committed and replaced. started tells the caller whether a new one
// was begun.
TsTransaction *TsDatabase::LookupTransaction(bool *started)
{
    if (m_lookupTransaction->Active() && m_lookupTransaction->ActiveForMs() >= m_lookupLifetimeMs) {
        try {
            m_lookupTransaction->Commit();
        } catch (const EFBError &) {
            LookupFailed();  // the reads are done; whatever the server says, a new one starts
        }
    }
    const bool start = !m_lookupTransaction->Active();
    if (start)
        m_lookupTransaction->StartTransaction();
    if (started)
        *started = start;
    return m_lookupTransaction;
}

// Ends the shared transaction without raising the server's error, so the next LookupTransaction
// can begin a new one.
void TsDatabase::LookupFailed()
{
    if (!m_lookupTransaction->Active())
        return;
    try {
        m_lookupTransaction->Rollback();
    } catch (const EFBError &) {
        // The handle is released; the server ends the transaction with the connection.
    }
}

void TsDatabase::SetLookupLifetime(int ms)
{
    // At least 1 ms: with 0 every running transaction would count as too old. The member and the
    // transaction's own timeout must be changed together.
    m_lookupLifetimeMs = qMax(1, ms);
    m_lookupTransaction->SetTimeout(m_lookupLifetimeMs);
}

// Adding a client twice has no effect, so each is told once, in the order of registration.
void TsDatabase::AddClient(TsDatabaseClient *client)
{
    if (std::find(m_clients.begin(), m_clients.end(), client) == m_clients.end())
        m_clients.push_back(client);
}

void TsDatabase::RemoveClient(TsDatabaseClient *client)
{
    // Does nothing for an unknown client; the list does not own the pointers.
    m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), client), m_clients.end());
}
