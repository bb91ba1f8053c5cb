/*
 * Wraps one Firebird transaction at a time: it turns parameter names into the binary parameter
 * block, starts, commits or rolls back, and ends a transaction left idle too long. The raw handle
 * is the state: non-null means active. StartTransaction builds the block if a change has cleared
 * it, opens the transaction and starts the idle timer; Touch pushes the timer back, a successful
 * Commit or a Rollback stops it. The object is registered with its database as a client, which
 * lets the database have it rolled back before a disconnect and cut the link when it is destroyed
 * itself.
 */
#include "dataaccess/tstransaction.h"
#include <QTimer>
#include "dataaccess/fbclient.h"

TsTransaction::TsTransaction(QObject *parent, TsDatabase *database, const QStringList &params)
    : QObject(parent), m_params(params)
{
    SetDefaultDatabase(database);
}

TsTransaction::~TsTransaction()
{
    // Comes before RemoveClient, while the database is still linked. An exception must not leave a
    // destructor, so a failing rollback is dropped.
    try {
        if (Active())
            Rollback();
    } catch (const EFBError &) {
        // The connection may be gone already; the server rolls back on its own then.
    }
    FbRelease(m_transaction);
    if (m_database)
        m_database->RemoveClient(this);
}

void TsTransaction::SetDefaultDatabase(TsDatabase *database)
{
    // Setting the same database again is allowed even while active; a real change is refused then,
    // because the handle belongs to the old connection.
    if (database == m_database)
        return;
    if (Active())
        throw EFBError(QStringLiteral("Cannot change the database of an active transaction"));
    if (m_database)
        m_database->RemoveClient(this);
    m_database = database;
    if (m_database)
        m_database->AddClient(this);
}

void TsTransaction::SetParams(const QStringList &params)
{
    // Clearing the block makes the next StartTransaction build a new one; a transaction already
    // running keeps the parameters it was started with.
    m_params = params;
    m_tpb.clear();
}

void TsTransaction::AddParam(const QString &param)
{
    m_params.append(param);
    m_tpb.clear();
}

void TsTransaction::SetTimeout(int milliseconds)
{
    // Negative values count as 0, which turns the time-out off. A positive value gives an active
    // transaction the full new time from now; an inactive one gets its timer in StartTransaction.
    m_timeoutMs = qMax(0, milliseconds);
    if (m_timeoutMs == 0)
        StopTimer();
    else
        Touch();
}

QByteArray TsTransaction::BuildTpb(const QStringList &params)
{
    static const struct {
        const char *name;
        unsigned char tag;
    } tags[] = {
        {"read", isc_tpb_read},
        {"write", isc_tpb_write},
        {"nowait", isc_tpb_nowait},
        {"wait", isc_tpb_wait},
        {"rec_version", isc_tpb_rec_version},
        {"no_rec_version", isc_tpb_no_rec_version},
        {"read_committed", isc_tpb_read_committed},
        {"concurrency", isc_tpb_concurrency},
        {"consistency", isc_tpb_consistency},
        {"autocommit", isc_tpb_autocommit},
    };
    // The version byte comes first, so the result is never empty and StartTransaction can take an
    // empty block as the sign for not built yet.
    QByteArray tpb(1, char(isc_tpb_version3));
    for (const QString &raw : params) {
        // Case, outer blanks and the prefix do not matter: " isc_tpb_NoWait " becomes nowait.
        // Entries left empty are skipped.
        QString name = raw.trimmed().toLower();
        if (name.startsWith(u"isc_tpb_"))
            name = name.mid(8);
        if (name.isEmpty())
            continue;
        // "lock_timeout=<seconds>": with "wait", how long a statement waits for a locked row.
        if (name.startsWith(u"lock_timeout=")) {
            bool ok = false;
            const int seconds = name.mid(13).toInt(&ok);
            if (!ok || seconds <= 0 || seconds > 32767)
                throw EFBError(QStringLiteral("Unknown transaction parameter \"%1\"").arg(raw));
            // Tag, length 4, then the number with its lowest byte first: 300 seconds are 0x12C and
            // give the bytes 2C 01 00 00.
            tpb.append(char(isc_tpb_lock_timeout));
            tpb.append(char(4));
            for (int i = 0; i < 4; ++i)
                tpb.append(char((seconds >> (8 * i)) & 0xff));
            continue;
        }
        bool found = false;
        for (const auto &t : tags) {
            if (name == QLatin1String(t.name)) {
                tpb.append(char(t.tag));
                found = true;
                break;
            }
        }
        if (!found)
            throw EFBError(QStringLiteral("Unknown transaction parameter \"%1\"").arg(raw));
    }
    return tpb;
}

void TsTransaction::StartTransaction()
{
    if (Active())
        throw EFBError(QStringLiteral("Transaction is already active"));
    if (!m_database || !m_database->Connected())
        throw EFBError(QStringLiteral("Database not connected"));
    if (m_tpb.isEmpty()) {
        // Most transactions use one of a few parameter lists: keep the last one built.
        thread_local QStringList lastParams;
        thread_local QByteArray lastTpb;
        // The test for empty covers the first use in a thread: without it an empty m_params would
        // equal the empty lastParams and an empty block would be used.
        if (lastTpb.isEmpty() || lastParams != m_params) {
            // Built before lastParams is set, so an unknown name throws and leaves the old pair
            // matching.
            lastTpb = BuildTpb(m_params);
            lastParams = m_params;
        }
        m_tpb = lastTpb;
    }
    // Attach is called inside the lambda so that the second attempt asks for the connection again
    // after DropLostConnection.
    const auto start = [this] {
        FbStatus status;
        m_transaction = m_database->Attach()->startTransaction(
            &status, unsigned(m_tpb.size()), reinterpret_cast<const unsigned char *>(m_tpb.constData()));
    };
    const TsDatabase::Call call(m_database);
    try {
        start();
    } catch (const EFBError &e) {
        // A start that ran out of time is not repeated; the caller gets the error of the Call in
        // place of the one caught.
        if (call.Expired()) {
            m_database->DropLostConnection();
            throw call.Error();
        }
        // A connection that died since its last use (server restarted) is opened again and the
        // start repeated: nothing has run in this transaction yet.
        if (!e.ConnectionLost() || !m_database->Attachment())
            throw;
        m_database->DropLostConnection();
        try {
            start();
        } catch (const EFBError &) {
            if (call.Expired())
                throw call.Error();
            throw;
        }
    }
    // ActiveForMs counts from here. The retaining calls restart only the idle timer, not this
    // clock.
    m_started.start();
    Touch();
}

void TsTransaction::Commit()
{
    if (!Active())
        throw EFBError(QStringLiteral("Transaction is not active"));
    FbStatus status;
    const TsDatabase::Call call(m_database);
    try {
        m_transaction->commit(&status);  // releases the handle on success
    } catch (const EFBError &e) {
        // Whether a commit that met a dead connection went through is unknown: never repeated.
        const bool expired = call.Expired();
        // If the connection still lives, the handle is kept and the transaction stays active, so
        // the caller can roll it back.
        if ((expired || e.ConnectionLost()) && m_database) {
            FbRelease(m_transaction);
            m_database->DropLostConnection();
        }
        if (expired)
            throw call.Error();
        throw;
    }
    m_transaction = nullptr;
    StopTimer();
}

void TsTransaction::CommitRetaining()
{
    if (!Active())
        throw EFBError(QStringLiteral("Transaction is not active"));
    FbStatus status;
    m_transaction->commitRetaining(&status);
    // The transaction goes on under the same handle, so the timer is restarted and not stopped.
    Touch();
}

void TsTransaction::Rollback()
{
    if (!Active())
        throw EFBError(QStringLiteral("Transaction is not active"));
    FbStatus status;
    const TsDatabase::Call call(m_database);
    try {
        m_transaction->rollback(&status);
    } catch (const EFBError &) {
        // A transaction the server no longer knows (lost connection) is over either way.
        FbRelease(m_transaction);
        StopTimer();
        throw;
    }
    // As with commit, success has released the handle already, so the pointer is only cleared.
    m_transaction = nullptr;
    StopTimer();
}

void TsTransaction::RollbackRetaining()
{
    if (!Active())
        throw EFBError(QStringLiteral("Transaction is not active"));
    FbStatus status;
    m_transaction->rollbackRetaining(&status);
    Touch();
}

void TsTransaction::Touch()
{
    // Without a time-out no timer is created. Starting a running single-shot timer begins its time
    // again, so steady use keeps the transaction alive.
    if (m_timeoutMs <= 0 || !Active())
        return;
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer, &QTimer::timeout, this, &TsTransaction::OnTimeout);
    }
    m_timer->start(m_timeoutMs);
}

void TsTransaction::StopTimer()
{
    if (m_timer)
        m_timer->stop();
}

void TsTransaction::OnTimeout()
{
    if (!Active())
        return;
    // No exception may leave a slot called from the event loop. TimedOut is emitted after a failed
    // rollback too, since the transaction is over in both cases.
    try {
        Rollback();
    } catch (const EFBError &) {
        // Nothing to report to: the handle is released, the server ends the transaction.
    }
    emit TimedOut();
}

void TsTransaction::DatabaseDisconnecting()
{
    // Errors are swallowed so that one transaction cannot stop the disconnect. The object stays a
    // client and can be started again later.
    if (Active()) {
        try {
            Rollback();
        } catch (const EFBError &) {
        }
    }
}

void TsTransaction::DatabaseDestroyed()
{
    FbRelease(m_transaction);
    StopTimer();
    // With the pointer cleared the destructor no longer calls RemoveClient on a destroyed object.
    m_database = nullptr;
}
