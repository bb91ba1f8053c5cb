/*
 * Decides through the database which of several service instances may book. ZT_SERVICE_ZAUN holds
 * one fence token; the row of ZT_SERVICE_LEASE with the same token names the holder, and rows
 * without a token are instances standing by. Versuchen reads both and, where due, cuts the old
 * holder's connections and raises the token in TakeOver. Meanwhile a keeper thread renews this
 * instance's row over a connection of its own. The two sides share m_token and m_verloren under
 * m_mutex, which the keeper holds for a whole renewal pass. EnsureTables has to have run before
 * the tables are used.
 */
#include "ztlease.h"

#include <QThread>
#include <QVariantMap>
#include <algorithm>
#include <chrono>
#include <unistd.h>

#include "dataaccess/fberror.h"
#include "dataaccess/sqlscript.h"
#include "dataaccess/tsdatabase.h"
#include "dataaccess/tsstatement.h"
#include "dataaccess/tstransaction.h"
#include "foundation/hostinfo.h"
#include "foundation/tdatetime.h"
#include "ztservicelog.h"

namespace {
// Stand-in rows not renewed for this many lease times belong to instances long gone.
constexpr int kVergessenNachLeases = 20;

// Starts the transaction if needed and leaves it open; the caller ends it with Finish or Undo.
QList<QVariantList> Select(TsDatabase &db, TsTransaction *t, const QString &sql, const QVariantMap &params = {})
{
    TsStatement q(&db, t);
    q.SetStartTransaction(true);
    q.SetTrimCharFields(true);
    q.SetSQL(sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.SetParam(it.key(), it.value());
    q.ExecQuery();
    return q.FetchRows();
}

// Returns the number of rows changed. TakeOver and Renew depend on it to learn whether their token
// still matched.
qint64 Exec(TsDatabase &db, TsTransaction *t, const QString &sql, const QVariantMap &params = {})
{
    TsStatement q(&db, t);
    q.SetStartTransaction(true);
    q.SetSQL(sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.SetParam(it.key(), it.value());
    q.ExecQuery();
    return q.RowsAffected();
}

void Finish(TsTransaction *t)
{
    if (t->Active())
        t->Commit();
}

// Used on error paths, so a rollback that fails as well must not replace the error being handled.
void Undo(TsTransaction *t)
{
    try {
        if (t->Active())
            t->Rollback();
    } catch (const EFBError &) {
        // gone with the connection
    }
}

// "127.0.0.1/41234" → "127.0.0.1": every connection of a process has a port of its own.
QString HostPart(const QString &address)
{
    const qsizetype slash = address.lastIndexOf(u'/');
    return slash < 0 ? address : address.left(slash);
}

QString Zeit(const QVariant &v)
{
    if (v.isNull())
        return QStringLiteral("?");
    const TDateTime t = v.value<TDateTime>();
    return DateToStr(t) + u' ' + TimeToStr(t);
}

// An empty result falls through both value(0) calls to a null QVariant and so counts as no table.
bool TableExists(TsDatabase &db, const char *table)
{
    const bool ja = Select(db, db.DefaultTransaction(), QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :T"),
                           {{QStringLiteral("T"), QString::fromLatin1(table)}})
                        .value(0)
                        .value(0)
                        .toLongLong() > 0;
    Finish(db.DefaultTransaction());
    return ja;
}

// The connections of another instance's process: same process id, same address.
QList<qint64> AttachmentsOf(TsDatabase &db, TsTransaction *t, const TLeaseHalter &halter)
{
    QList<qint64> ids;
    // A process id is unique only on its own machine, so the address is compared as well;
    // otherwise a stranger with the same id on another host would be matched.
    const auto rows = Select(db, t,
                             QStringLiteral("SELECT MON$ATTACHMENT_ID, MON$REMOTE_ADDRESS FROM MON$ATTACHMENTS "
                                            "WHERE MON$REMOTE_PID = :PID AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION"),
                             {{QStringLiteral("PID"), halter.Prozess}});
    for (const QVariantList &row : rows)
        if (HostPart(row.value(1).toString().trimmed()) == halter.Adresse)
            ids.append(row.value(0).toLongLong());
    return ids;
}
}  // namespace

TZTLease::TZTLease(const TZTLeaseOptions &options)
    : m_options(options), m_rechner(ComputerName()), m_prozess(qint64(getpid()))
{
    // The lower bound keeps the keeper's interval, a fifth of the lease, at 20 ms or more.
    m_options.LeaseMs = std::max(m_options.LeaseMs, 100);
}

// The keeper thread uses this object, so it has to end first. The lease row stays in the table
// unless Release was called.
TZTLease::~TZTLease() { StopKeeper(); }

// Sets the token to itself: no value changes, but the row stays locked until the transaction ends.
// Run inside a booking transaction, it makes TakeOver wait for that booking, and zero affected
// rows mean that the token has moved on.
QString TZTLease::FenceSql()
{
    return QStringLiteral("UPDATE ZT_SERVICE_ZAUN SET TOKEN = TOKEN WHERE ID = 1 AND TOKEN = :TOKEN");
}

// Creates whatever is missing and can be called repeatedly, also by two instances at the same
// time.
void TZTLease::EnsureTables(TsDatabase &db)
{
    if (!TableExists(db, "ZT_SERVICE_ZAUN") || !TableExists(db, "ZT_SERVICE_LEASE")) {
        try {
            TsSqlScript::RunFiles(db, {QStringLiteral(":/db/09_servicelease.sql")});
            ServiceLog(QStringLiteral("Tabellen ZT_SERVICE_ZAUN und ZT_SERVICE_LEASE angelegt"));
        } catch (const EFBError &e) {
            Undo(db.DefaultUpdateTransaction());
            // Two instances starting together: the other one made them this moment.
            if (e.ConnectionLost() || !TableExists(db, "ZT_SERVICE_ZAUN") || !TableExists(db, "ZT_SERVICE_LEASE"))
                throw;
        }
    }
    // The fence row, should the other instance have made the tables but not yet its row.
    try {
        // Tokens start at 0 and TakeOver adds 1 before use, so the first holder gets 1 and m_token
        // == 0 can stand for holding nothing.
        Exec(db, db.DefaultUpdateTransaction(),
             QStringLiteral("INSERT INTO ZT_SERVICE_ZAUN (ID, TOKEN) SELECT 1, 0 FROM RDB$DATABASE "
                            "WHERE NOT EXISTS (SELECT 1 FROM ZT_SERVICE_ZAUN WHERE ID = 1)"));
        Finish(db.DefaultUpdateTransaction());
    } catch (const EFBError &e) {
        Undo(db.DefaultUpdateTransaction());
        // -803 is the duplicate key error: both instances saw no row, as neither sees the other's
        // uncommitted insert, and the other one won. The row exists, which is all that is wanted.
        if (e.SqlCode() != -803)
            throw;
    }
}

// Gives an empty list when the tables do not exist, otherwise the booking instance first and then
// those standing by.
QStringList TZTLease::Status(TsDatabase &db, qint64 leaseMs)
{
    if (!TableExists(db, "ZT_SERVICE_LEASE") || !TableExists(db, "ZT_SERVICE_ZAUN"))
        return {};
    const auto rows = Select(db, db.DefaultTransaction(),
                             QStringLiteral("SELECT L.RECHNER, L.PROZESS, IIF(L.TOKEN = Z.TOKEN, 1, 0), L.TOKEN, L.SEIT, "
                                            "(CURRENT_TIMESTAMP - L.ERNEUERT) * 86400000 FROM ZT_SERVICE_LEASE L "
                                            "CROSS JOIN ZT_SERVICE_ZAUN Z WHERE Z.ID = 1 ORDER BY L.SEIT"));
    Finish(db.DefaultTransaction());
    QString bucht = QStringLiteral("Es bucht: niemand");
    QStringList bereit;
    for (const QVariantList &r : rows) {
        // The difference of two timestamps is in days, so the query multiplies by 86400000 to get
        // milliseconds.
        const qint64 alterMs = qint64(r.value(5).toDouble());
        // The parenthesis stays open here; each use below closes it, the expired holder after an
        // added remark.
        const QString wer = QStringLiteral("%1 PID %2 seit %3 (erneuert vor %4 s")
                                .arg(r.value(0).toString())
                                .arg(r.value(1).toLongLong())
                                .arg(Zeit(r.value(4)))
                                .arg(qRound(alterMs / 1000.0));
        // With a lease of 10000 ms, a holder renewed 12 s ago is shown as expired, while an
        // instance standing by is listed until its row is 30 s old and then dropped from the
        // output. Rows with an outdated token appear in neither group.
        if (r.value(2).toInt() == 1)
            bucht = QStringLiteral("Es bucht: ") + wer + (alterMs > leaseMs ? QStringLiteral(", abgelaufen)") : QStringLiteral(")"));
        else if (r.value(3).isNull() && alterMs <= 3 * leaseMs)
            bereit << QStringLiteral("Bereitschaft: ") + wer + u')';
    }
    return QStringList{bucht} + bereit;
}

// Returns the address as the server sees it, because AttachmentsOf compares it with
// MON$REMOTE_ADDRESS.
QString TZTLease::OwnAddress(TsDatabase &db)
{
    const QString address = Select(db, db.DefaultTransaction(),
                                   QStringLiteral("SELECT MON$REMOTE_ADDRESS FROM MON$ATTACHMENTS "
                                                  "WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION"))
                                .value(0)
                                .value(0)
                                .toString()
                                .trimmed();
    Finish(db.DefaultTransaction());
    return HostPart(address);
}

// Has a mutex of its own, so a caller never waits for a renewal that is talking to the server
// under m_mutex.
QString TZTLease::Halter() const
{
    const std::lock_guard lock(m_halterMutex);
    return m_halter;
}

// Gives the token up in memory only; fence and row stay. Renew then matches no row and inserts
// none while the old one exists, so that row is no longer renewed.
void TZTLease::Abgeben()
{
    const std::lock_guard lock(m_mutex);
    m_token = 0;
    m_verloren = false;
    m_vorgaenger.clear();
}

// One attempt to get or keep the lease; true means this instance holds it. Database errors reach
// the caller, except those TakeOver turns into false.
bool TZTLease::Versuchen(TsDatabase &db)
{
    if (!m_adresseGelesen) {
        m_adresse = OwnAddress(db);
        m_adresseGelesen = true;
    }
    TsTransaction *r = db.DefaultTransaction();
    Finish(r);  // the monitoring tables show the moment of a transaction's first look
    // The left join returns the fence even when no row carries its token; the columns of L are
    // then null and Vorhanden becomes false. The subquery counts whether the attachment last noted
    // by the holder still exists.
    const auto rows = Select(db, r,
                             QStringLiteral("SELECT Z.TOKEN, L.RECHNER, L.PROZESS, L.ADRESSE, "
                                            "(CURRENT_TIMESTAMP - L.ERNEUERT) * 86400000, L.SEIT, "
                                            "(SELECT COUNT(*) FROM MON$ATTACHMENTS M WHERE M.MON$ATTACHMENT_ID = L.ATTACHMENT) "
                                            "FROM ZT_SERVICE_ZAUN Z LEFT JOIN ZT_SERVICE_LEASE L ON L.TOKEN = Z.TOKEN "
                                            "WHERE Z.ID = 1"));
    Finish(r);
    if (rows.isEmpty()) {
        EnsureTables(db);  // the fence row was removed by hand
        return false;
    }
    const QVariantList &z = rows.first();
    const qint64 fence = z.value(0).toLongLong();
    TLeaseHalter h;
    h.Vorhanden = !z.value(1).isNull();
    h.Rechner = z.value(1).toString();
    h.Prozess = z.value(2).toLongLong();
    h.Adresse = z.value(3).toString();
    h.AlterMs = qint64(z.value(4).toDouble());
    h.VerbindungDa = z.value(6).toLongLong() > 0;
    {
        const std::lock_guard lock(m_halterMutex);
        m_halter = h.Vorhanden ? QStringLiteral("%1 PID %2 (seit %3)").arg(h.Rechner).arg(h.Prozess).arg(Zeit(z.value(5)))
                               : QString();
    }
    // LeaseEntscheidung makes the choice; this switch only carries it out. Both ways of taking the
    // lease pass on the fence value read above, so a change made since then is noticed in
    // TakeOver.
    switch (LeaseEntscheidung(h, m_rechner, m_prozess, m_token, fence, m_options.LeaseMs)) {
    case TLeaseSchritt::Behalten:
        return true;
    case TLeaseSchritt::Warten:
        return false;
    case TLeaseSchritt::Nehmen:
        return TakeOver(db, fence, nullptr);
    case TLeaseSchritt::Uebernehmen:
        ServiceLog(QStringLiteral("Lease von %1 PID %2 %3: seine Verbindungen werden getrennt")
                       .arg(h.Rechner)
                       .arg(h.Prozess)
                       .arg(h.VerbindungDa ? QStringLiteral("seit %1 s nicht erneuert").arg(h.AlterMs / 1000.0, 0, 'f', 1)
                                           : QStringLiteral("ohne Verbindung zur Datenbank")));
        // The cut comes before TakeOver because an open booking of the old holder may keep the
        // fence row locked.
        Cut(db, h);
        return TakeOver(db, fence, &h);
    }
    return false;
}

// Ends the holder's connections by deleting their rows from MON$ATTACHMENTS, which makes Firebird
// close them. An error is passed on, so Versuchen does not go on to TakeOver.
void TZTLease::Cut(TsDatabase &db, const TLeaseHalter &halter)
{
    TsTransaction *r = db.DefaultTransaction();
    // The ids are collected and the reading transaction closed before the first deletion.
    const QList<qint64> ids = AttachmentsOf(db, r, halter);
    Finish(r);
    TsTransaction *u = db.DefaultUpdateTransaction();
    try {
        for (qint64 id : ids)
            Exec(db, u, QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = :ID"), {{QStringLiteral("ID"), id}});
        Finish(u);
    } catch (const EFBError &) {
        Undo(u);
        throw;
    }
    if (!ids.isEmpty())
        ServiceLog(QStringLiteral("%1 Verbindungen von %2 PID %3 getrennt").arg(ids.size()).arg(halter.Rechner).arg(halter.Prozess));
}

// Moves the fence and writes the new lease row in one transaction, so that others see both or
// neither. Returns false if another instance was faster, connections of the old holder remain or
// the database refuses; only a lost connection is thrown.
bool TZTLease::TakeOver(TsDatabase &db, qint64 seen, const TLeaseHalter *cut)
{
    const std::lock_guard lock(m_mutex);  // no renewal of our row in between
    const qint64 neu = seen + 1;
    // Waits for the old holder's booking transaction: after the cut the server ends it.
    TsTransaction t(nullptr, &db,
                    {QStringLiteral("write"), QStringLiteral("wait"),
                     QStringLiteral("lock_timeout=%1").arg(std::max(1, m_options.LeaseMs / 1000)), QStringLiteral("rec_version"),
                     QStringLiteral("read_committed")});
    try {
        t.StartTransaction();
        // Compare and set: if two instances both saw 7, the first one to commit sets 8, and the
        // other no longer finds a row with 7.
        if (Exec(db, &t, QStringLiteral("UPDATE ZT_SERVICE_ZAUN SET TOKEN = :NEU WHERE ID = 1 AND TOKEN = :ALT"),
                 {{QStringLiteral("NEU"), neu}, {QStringLiteral("ALT"), seen}}) != 1) {
            t.Rollback();
            return false;  // somebody else was quicker
        }
        if (cut) {
            // Looked up again in this new transaction, since the view of the monitoring tables is
            // fixed at a transaction's first look. If any connection is left, the rollback also
            // restores the old token and the holder keeps the lease.
            const QList<qint64> left = AttachmentsOf(db, &t, *cut);
            if (!left.isEmpty()) {
                t.Rollback();
                ServiceLog(QStringLiteral("Lease nicht übernommen: %1 PID %2 hat noch %3 Verbindungen")
                               .arg(cut->Rechner)
                               .arg(cut->Prozess)
                               .arg(left.size()));
                return false;
            }
        }
        // Removes the row of every former holder and this instance's own standby row, so the
        // insert below leaves exactly one row with a token.
        Exec(db, &t, QStringLiteral("DELETE FROM ZT_SERVICE_LEASE WHERE TOKEN IS NOT NULL OR (RECHNER = :R AND PROZESS = :P)"),
             {{QStringLiteral("R"), m_rechner}, {QStringLiteral("P"), m_prozess}});
        Exec(db, &t,
             QStringLiteral("INSERT INTO ZT_SERVICE_LEASE (RECHNER, PROZESS, ADRESSE, ATTACHMENT, TOKEN, SEIT, ERNEUERT) "
                            "VALUES (:R, :P, :A, CURRENT_CONNECTION, :T, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)"),
             {{QStringLiteral("R"), m_rechner}, {QStringLiteral("P"), m_prozess}, {QStringLiteral("A"), m_adresse},
              {QStringLiteral("T"), neu}});
        t.Commit();
    } catch (const EFBError &e) {
        Undo(&t);
        if (e.ConnectionLost())
            throw;
        ServiceLog(QStringLiteral("Lease nicht übernommen: %1").arg(e.Message()));
        return false;
    }
    // Set only after the commit; a failed attempt must leave the previous token in place.
    m_token = neu;
    m_verloren = false;
    m_vorgaenger = cut ? QStringLiteral("%1 PID %2 ATT ").arg(cut->Rechner).arg(cut->Prozess) : QString();
    return true;
}

// ---------------------------------------------------------------- the keeper

void TZTLease::StartKeeper()
{
    if (m_keeper)
        return;
    {
        // Reset before the thread starts, or a keeper started after StopKeeper would end at once.
        const std::lock_guard lock(m_mutex);
        m_stop = false;
    }
    m_keeper = QThread::create([this] { Keep(); });
    m_keeper->start();
}

// Does nothing without a keeper. Must be called without holding m_mutex, which the keeper needs in
// order to leave its wait.
void TZTLease::StopKeeper()
{
    if (!m_keeper)
        return;
    {
        // Changed under the mutex so that the keeper cannot check the flag, miss the change and
        // then sleep through the wake-up. Taking the lock may wait for a renewal in progress.
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_keeper->wait();
    delete m_keeper;
    m_keeper = nullptr;
}

// Deletes this instance's row but leaves the fence token as it is; the next reader then finds a
// fence without a holder. A failure is only logged.
void TZTLease::Release(TsDatabase &db)
{
    // The keeper has to be gone before the row is deleted, or its next pass could insert a standby
    // row again.
    StopKeeper();
    TsTransaction *u = db.DefaultUpdateTransaction();
    try {
        Exec(db, u, QStringLiteral("DELETE FROM ZT_SERVICE_LEASE WHERE RECHNER = :R AND PROZESS = :P"),
             {{QStringLiteral("R"), m_rechner}, {QStringLiteral("P"), m_prozess}});
        Finish(u);
    } catch (const EFBError &e) {
        Undo(u);
        ServiceLog(QStringLiteral("Lease nicht freigegeben: %1").arg(e.Message()));
    }
    m_token = 0;
}

// Body of the keeper thread. It uses its own connection, so renewals go on while the connection
// used for booking is busy.
void TZTLease::Keep()
{
    TsDatabase db;
    db.SetDatabaseName(m_options.Database);
    db.SetUserName(m_options.User);
    db.SetPassword(m_options.Password);
    // A server that hangs must not hold the service's end.
    db.SetDeadline(std::max(m_options.LeaseMs, 5000));
    // Five renewals fit into one lease: with 10000 ms the keeper wakes every 2000 ms, so a single
    // failed pass does not let the lease run out.
    const auto interval = std::chrono::milliseconds(std::max(20, m_options.LeaseMs / 5));
    // Remembers that the failure was logged, so an outage gives one line at its start and one at
    // its end instead of one per pass.
    bool gemeldet = false;
    // Held through connect and renewal and released only in wait_for. TakeOver and Abgeben
    // therefore never change the token in the middle of a pass.
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        try {
            if (!db.Connected())
                db.Connect();
            Renew(db);
            if (gemeldet)
                ServiceLog(QStringLiteral("Lease wieder erneuert"));
            gemeldet = false;
        } catch (const EFBError &e) {
            Undo(db.DefaultUpdateTransaction());
            if (!gemeldet)
                ServiceLog(QStringLiteral("Lease nicht erneuert: %1").arg(e.Message()));
            gemeldet = true;
        }
        m_wake.wait_for(lock, interval, [this] { return m_stop; });
    }
    // Released before disconnecting, so that nobody waits on the mutex while the server answers.
    lock.unlock();
    try {
        db.Disconnect();
    } catch (const EFBError &) {
        // gone either way
    }
}

// Called with m_mutex held. Refreshes this instance's row, as holder or standing by, and clears
// out old standby rows.
void TZTLease::Renew(TsDatabase &db)
{
    TsTransaction *u = db.DefaultUpdateTransaction();
    const qint64 token = m_token;
    // A token of 0 is bound as null, and IS NOT DISTINCT FROM lets null match null, so one
    // statement serves both roles. ATTACHMENT becomes the keeper's connection, replacing the one
    // that TakeOver had entered.
    const qint64 renewed = Exec(db, u,
                                QStringLiteral("UPDATE ZT_SERVICE_LEASE SET ERNEUERT = CURRENT_TIMESTAMP, ATTACHMENT = CURRENT_CONNECTION "
                                               "WHERE RECHNER = :R AND PROZESS = :P AND TOKEN IS NOT DISTINCT FROM :T"),
                                {{QStringLiteral("R"), m_rechner},
                                 {QStringLiteral("P"), m_prozess},
                                 {QStringLiteral("T"), token != 0 ? QVariant(token) : QVariant()}});
    if (renewed == 0 && token != 0) {
        // The flag stays set through later passes until Abgeben or a successful TakeOver clears
        // it.
        m_verloren = true;  // taken over: the row went with the old token
    } else if (renewed == 0) {
        // Standing by without a row yet, or after it was cleared away. The NOT EXISTS also covers
        // a row that still carries a token given up by Abgeben.
        Exec(db, u,
             QStringLiteral("INSERT INTO ZT_SERVICE_LEASE (RECHNER, PROZESS, ADRESSE, ATTACHMENT, SEIT, ERNEUERT) "
                            "SELECT :R, :P, :A, CURRENT_CONNECTION, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP FROM RDB$DATABASE "
                            "WHERE NOT EXISTS (SELECT 1 FROM ZT_SERVICE_LEASE WHERE RECHNER = :R AND PROZESS = :P)"),
             {{QStringLiteral("R"), m_rechner}, {QStringLiteral("P"), m_prozess}, {QStringLiteral("A"), m_adresse}});
    }
    // With a lease of 10000 ms, standby rows older than 200 s go. Rows with a token are spared,
    // however old, because they still name the holder; TakeOver removes those.
    Exec(db, u,
         QStringLiteral("DELETE FROM ZT_SERVICE_LEASE WHERE TOKEN IS NULL AND (CURRENT_TIMESTAMP - ERNEUERT) * 86400000 > :MS"),
         {{QStringLiteral("MS"), qint64(kVergessenNachLeases) * m_options.LeaseMs}});
    Finish(u);
}
