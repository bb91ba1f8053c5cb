/*
 * Books the commands queued in ZT_SERVICE through a calculation library, with one booking process
 * per database and others waiting to take over. Start connects and asks for the lease; when it is
 * held, Activate takes the lock row and loads the library, and Run sets up timers and the database
 * event. These lead through ScheduleDrain to Drain, which passes each due row to Process. The
 * order in there matters: lock the fence, call the library, delete the booked rows, commit.
 * ConnectionLost and TryReconnect handle a broken connection, BecomeStandBy and LeaseTick a change
 * of role.
 */
#include "ztservice.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "dataaccess/fberror.h"
#include "dataaccess/tsdatabase.h"
#include "dataaccess/tsevents.h"
#include "dataaccess/tsstatement.h"
#include "dataaccess/tstransaction.h"
#include "foundation/clock.h"
#include "foundation/hostinfo.h"
#include "timedata/buchungsbefehl.h"
#include "timedata/buchungsversand.h"
#include "timedata/ztberechnung.h"
#include "ztlease.h"
#include "ztkennzahlen.h"
#include "ztretry.h"
#include "ztservicelog.h"

namespace {
constexpr const char *kEvent = "ZTSERVICE";
constexpr const char *kLockDatei = "$BEDIENER$";
constexpr const char *kLockReferenz = "ZTSERVICE";
constexpr int kBatch = 200;
// Both the number of parameters in the delete statement of RemoveBooked and the number of booked
// rows at which Process has them deleted.
constexpr int kRemoveTogether = 50;
constexpr int kFehlerLaenge = 2000;  // ZT_SERVICE_FEHLER.FEHLER

// The type a signal handler may write. It is one flag for the whole process, not one per service
// object.
volatile std::sig_atomic_t g_stop = 0;

QVariant dt(TDateTime v) { return QVariant::fromValue(v); }

// "TYP=Kommt Personalnr=1000": enough to find a command in the queue tables, no personal text.
QString Kurz(const QString &buchung)
{
    // A row can hold several commands; the log line names it by the first one only.
    const TBookingFields f(SplitCommands(buchung).value(0));
    return QStringLiteral("%1 Personalnr=%2").arg(f.Kind(), f.Value(QStringLiteral("Personalnr")));
}

// The connection id written into our lock row ("... ATT 123").
qint64 AttachmentOf(const QString &rechner)
{
    // Anchored to the end of the entry: "host PID 12 ATT 345" gives 345. An entry without that
    // ending gives 0, which AttachmentAlive takes as not alive.
    static const QRegularExpression att(QStringLiteral("\\bATT (\\d+)$"));
    const QRegularExpressionMatch m = att.match(rechner);
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}
}  // namespace

TZTService::TZTService(const TZTServiceOptions &options, QObject *parent) : QObject(parent), m_options(options) {}

TZTService::~TZTService()
{
    // The lease goes first, which stops its keeper thread. The queue reader, statements and events
    // were built on the pointer held by m_db, so they are dropped before the members are
    // destroyed.
    m_lease.reset();
    m_queue.reset();
    m_statements.clear();
    m_events.reset();
}

// Returns a copy made under the mutex, so a caller on another thread never reads fields while they
// change.
TZTServiceZustand TZTService::Zustand() const
{
    const std::lock_guard lock(m_zustandMutex);
    return m_zustand;
}

void TZTService::SetZustand(bool aktiv, const QString &grund)
{
    Melden([&](TZTServiceZustand &z) {
        z.Aktiv = aktiv;
        z.Wartegrund = grund;
    });
}

// Only sets the flag, nothing is stopped here. Drain looks at it before each batch and each row,
// ScheduleDrain after a drain and TryReconnect before it connects; the last two then end the event
// loop.
void TZTService::RequestStop() { g_stop = 1; }

// Records a sign of life that DienstLebt measures against its limit. Besides the calls in the
// drain, a timer made in Run calls it, and that timer fires only while the event loop turns, so a
// blocked loop shows as a missing step.
void TZTService::Schritt()
{
    Melden([now = SteadyClockMs()](TZTServiceZustand &z) { z.LetzterSchrittMs = now; });
}
bool TZTService::StopRequested() { return g_stop != 0; }

// ---------------------------------------------------------------- connection

void TZTService::Connect()
{
    // The queue reader, the prepared statements and the events refer to the old database object,
    // which is destroyed when m_db is assigned below. They have to go before it.
    m_queue.reset();
    m_statements.clear();
    m_events.reset();
    m_db = std::make_unique<TsDatabase>();
    m_db->SetDatabaseName(m_options.Database);
    m_db->SetUserName(m_options.User);
    m_db->SetPassword(m_options.Password);
    // A server that stops answering is cut at the deadline and handled as a lost connection.
    m_db->SetDeadline(m_options.DeadlineMs);
    m_db->Connect();
    m_queue = std::make_unique<TZTQueueReader>(m_db.get());
    // Set only after the connection stands: when Connect throws, the flag keeps its former value
    // and the callers deal with the error.
    m_connected = true;
    Melden([](TZTServiceZustand &z) { z.Verbunden = true; });
    // The data layer opens a lost connection again by itself at the next statement; the lock row
    // names the old connection, so it is checked, after the statement that found it is done.
    connect(m_db.get(), &TsDatabase::Reconnected, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (!m_active)
                return;  // a stand-in holds nothing
            // This runs from the event loop, through which no exception may pass, so a database
            // error ends here as a log line.
            try {
                switch (KeepLock()) {
                case StartResult::Ok:
                    ServiceLog(QStringLiteral("Verbindung wieder hergestellt"));
                    break;
                case StartResult::StandBy:
                    BecomeStandBy(QStringLiteral("Lease nach dem Wiederverbinden an eine andere Instanz verloren"));
                    break;
                default:
                    ServiceLog(m_startError.isEmpty() ? QStringLiteral("Sperre an eine andere Instanz verloren")
                                                      : m_startError);
                    m_rechner.clear();  // not ours to release
                    emit Fatal(3);
                    return;
                }
            } catch (const EFBError &e) {
                ServiceLog(QStringLiteral("Sperre nach dem Wiederverbinden nicht geprüft: %1").arg(e.Message()));
            }
        });
    });
}

// Hands out a prepared statement from a cache keyed by transaction and text; the prefix keeps the
// same text apart for reading and writing. A cached statement is closed first, so asking for the
// same text again ends the result a caller was still reading. References stay valid while the
// cache grows, because it holds pointers, but not beyond Connect or ConnectionLost, which clear
// it.
TsStatement &TZTService::Sql(const QString &text, bool write)
{
    const QString key = (write ? QStringLiteral("W:") : QStringLiteral("R:")) + text;
    for (auto &[k, s] : m_statements) {
        if (k == key) {
            s->Close();
            return *s;
        }
    }
    auto s = std::make_unique<TsStatement>(m_db.get(), write ? m_db->DefaultUpdateTransaction() : m_db->DefaultTransaction());
    s->SetSQL(text);
    s->SetStartTransaction(true);
    s->SetTrimCharFields(true);
    m_statements.emplace_back(key, std::move(s));
    return *m_statements.back().second;
}

// Ends both default transactions, the writing one first, and skips one that is not active.
// Committing the writing one also gives up a fence row locked by FenceHolds.
void TZTService::Commit()
{
    for (TsTransaction *t : {m_db->DefaultUpdateTransaction(), m_db->DefaultTransaction()})
        if (t->Active())
            t->Commit();
}

// Probes with the reading transaction and commits only that one, so a fence lock held in the
// writing transaction survives the probe. Only an error that means a lost connection gives false;
// with any other error the server has answered, which counts as alive.
bool TZTService::ConnectionAlive()
{
    try {
        TsStatement &q = Sql(QStringLiteral("SELECT 1 FROM RDB$DATABASE"), false);
        q.ExecQuery();
        q.Next();
        q.Close();
        m_db->DefaultTransaction()->Commit();
        return true;
    } catch (const EFBError &e) {
        return !e.ConnectionLost();
    }
}

// Ends with Commit, so both transactions are closed afterwards and nothing uncommitted outlasts
// the call.
qint64 TZTService::CurrentAttachment()
{
    TsStatement &q = Sql(QStringLiteral("SELECT CURRENT_CONNECTION FROM RDB$DATABASE"), false);
    q.ExecQuery();
    const qint64 id = q.Next() ? q.FieldValue(0).toLongLong() : 0;
    q.Close();
    Commit();
    return id;
}

bool TZTService::AttachmentAlive(qint64 attachment)
{
    // AttachmentOf gives 0 for an entry without a connection number. Such a holder counts as gone,
    // so TakeLock clears its row.
    if (attachment <= 0)
        return false;
    // A fresh transaction: the monitoring tables show the state of the moment they are first read.
    Commit();
    TsStatement &q = Sql(QStringLiteral("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = :ID"), false);
    q.SetParam(QStringLiteral("ID"), attachment);
    q.ExecQuery();
    const bool alive = q.Next() && q.FieldValue(0).toLongLong() > 0;
    q.Close();
    Commit();
    return alive;
}

// Can run at every activation: each change is preceded by a look into the system tables and is
// skipped when the object is already there.
void TZTService::EnsureSchema()
{
    // Expects a query whose first column is a count. It commits after reading, so no reading
    // transaction stays open when the schema change follows.
    const auto vorhanden = [this](const QString &sql) {
        TsStatement &q = Sql(sql, false);
        q.ExecQuery();
        const bool ja = q.Next() && q.FieldValue(0).toLongLong() > 0;
        q.Close();
        Commit();
        return ja;
    };
    // Each change is committed by itself, since Firebird puts metadata changes into effect at the
    // commit and the trigger and index below need the new column. The statement is not cached
    // because its text runs once.
    const auto ddl = [this](const QString &sql) {
        TsStatement q(m_db.get(), m_db->DefaultUpdateTransaction());
        q.SetStartTransaction(true);
        q.SetSQL(sql);
        q.ExecQuery();
        Commit();
    };
    if (!vorhanden(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'ZT_SERVICE_FEHLER'"))) {
        ddl(QStringLiteral("CREATE TABLE ZT_SERVICE_FEHLER (GUID VARCHAR(36) NOT NULL, DATUM DATE, "
                           "BUCHUNG VARCHAR(2000), FEHLER VARCHAR(2000), FEHLERDATUM DATE, "
                           "CONSTRAINT PK_ZT_SERVICE_FEHLER PRIMARY KEY (GUID))"));
        ServiceLog(QStringLiteral("Tabelle ZT_SERVICE_FEHLER angelegt"));
    }
    // An installation from before the press order: two presses in the same millisecond keep the
    // order of their insertion through a sequence the terminals' insert statement does not name.
    if (!vorhanden(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'ZT_SERVICE' "
                                  "AND RDB$FIELD_NAME = 'SEQ'"))) {
        ddl(QStringLiteral("ALTER TABLE ZT_SERVICE ADD SEQ INTEGER"));
        if (!vorhanden(QStringLiteral("SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = 'ZT_SERVICE_SEQ'")))
            ddl(QStringLiteral("CREATE SEQUENCE ZT_SERVICE_SEQ"));
        ddl(QStringLiteral("CREATE TRIGGER ZT_SERVICE_REIHE FOR ZT_SERVICE ACTIVE BEFORE INSERT POSITION 0 AS "
                           "BEGIN NEW.SEQ = GEN_ID(ZT_SERVICE_SEQ, 1); END"));
        // An index of this name must be older than the column just added, so it cannot contain
        // SEQ. It is dropped to free the name for the one over DATUM and SEQ.
        if (vorhanden(QStringLiteral("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'ZT_SERVICE_REIHENFOLGE'")))
            ddl(QStringLiteral("DROP INDEX ZT_SERVICE_REIHENFOLGE"));
        ddl(QStringLiteral("CREATE INDEX ZT_SERVICE_REIHENFOLGE ON ZT_SERVICE (DATUM, SEQ)"));
        ServiceLog(QStringLiteral("Warteschlange ZT_SERVICE um die Reihenfolge SEQ ergänzt"));
    }
}

// Uses a connection of its own and takes neither lease nor lock row, so it can be asked while
// another process is booking.
TZTQueueStatus TZTService::QueueStatus(const TZTServiceOptions &options)
{
    TsDatabase db;
    db.SetDatabaseName(options.Database);
    db.SetUserName(options.User);
    db.SetPassword(options.Password);
    // A monitoring script must get its answer: a hung server is cut at the deadline, as lost.
    db.SetDeadline(options.StatusDeadlineMs);
    const TsDatabase::Call call(&db);
    db.Connect();
    TZTQueueStatus status = ReadQueueStatus(db);
    status.Dienste = TZTLease::Status(db, options.LeaseMs);
    db.Disconnect();
    return status;
}

// ---------------------------------------------------------------- one service per database

TZTService::StartResult TZTService::TakeLock()
{
    // The entry has two readers: AttachmentOf takes the number behind ATT to see whether the
    // holder lives, and the part before that number is compared with the predecessor of a
    // takeover. Changing the format breaks both.
    m_rechner = QStringLiteral("%1 PID %2 ATT %3").arg(ComputerName()).arg(qint64(getpid())).arg(CurrentAttachment());
    // A round is repeated after a duplicate key or after an orphaned row was removed. Five rounds
    // bound the wait: with a duplicate each time it sleeps 5 times 200 ms, about a second, and
    // then reports Failed.
    for (int runde = 0; runde < 5; ++runde) {
        int errCode = 0;
        QString holder;
        QString since;
        try {
            TsStatement &q = Sql(QStringLiteral("Select * from QOR_LOCK20 (:Datei,:Referenz,:Bediener,:Rechner,:Datum,\"1\") "), true);
            q.SetParam(QStringLiteral("Datei"), QString::fromLatin1(kLockDatei));
            q.SetParam(QStringLiteral("Referenz"), QString::fromLatin1(kLockReferenz));
            q.SetParam(QStringLiteral("Bediener"), QString::fromLatin1(kLockReferenz));
            q.SetParam(QStringLiteral("Rechner"), m_rechner);
            q.SetParam(QStringLiteral("Datum"), dt(Now()));
            q.ExecQuery();
            if (q.Next()) {
                errCode = q.FieldByName(QStringLiteral("ERRCODE")).toInt();
                holder = q.FieldByName(QStringLiteral("ARECHNER")).toString().trimmed();
                since = q.FieldText(q.FieldIndex(QStringLiteral("ADATUM")));
            }
            q.Close();
            Commit();
        } catch (const EFBError &e) {
            if (m_db->DefaultUpdateTransaction()->Active())
                m_db->DefaultUpdateTransaction()->Rollback();
            // -803 is Firebird's SQL code for a duplicate key: two instances inserted the row at
            // the same time. Every other error goes to the caller, after the rollback above has
            // cleared the transaction.
            if (e.SqlCode() != -803)
                throw;
            QThread::msleep(200);  // another instance takes it this moment: look again
            continue;
        }
        if (errCode == 0)
            return StartResult::Ok;
        // The procedure's answers as used here: 0 means the row is ours, 1 that someone else holds
        // it, and anything else that locking failed, where another round is not tried.
        if (errCode != 1) {
            m_startError = QStringLiteral("Sperre der Datenbank nicht möglich (QOR_LOCK20 meldet %1)").arg(errCode);
            return StartResult::Failed;
        }
        // The holder whose lease was taken over may have come back and renewed the row since.
        const QString vorgaenger = m_lease ? m_lease->Vorgaenger() : QString();
        // Compared without the connection number, as a holder that came back has a new one: "host
        // PID 12 ATT " matches "host PID 12 ATT 99". The part up to ATT keeps PID 12 from matching
        // PID 123.
        const bool uebernommen = !vorgaenger.isEmpty() && holder.startsWith(vorgaenger);
        if (!uebernommen && AttachmentAlive(AttachmentOf(holder))) {
            m_startError = QStringLiteral("ztservice läuft bereits für %1 (%2, seit %3)").arg(m_options.Database, holder, since);
            return StartResult::AlreadyRunning;
        }
        // Left over from an instance that ended without releasing it (crash, kill): its
        // connection is gone, so the row belongs to nobody.
        TsStatement &d = Sql(QStringLiteral("DELETE FROM LOCKING WHERE DATEI = :DATEI AND REFERENZ = :REFERENZ AND RECHNER = :RECHNER"), true);
        d.SetParam(QStringLiteral("DATEI"), QString::fromLatin1(kLockDatei));
        d.SetParam(QStringLiteral("REFERENZ"), QString::fromLatin1(kLockReferenz));
        // Deletes only the entry that was just judged. If another instance has put its own in
        // place meanwhile, nothing is deleted and the next round judges the new holder.
        d.SetParam(QStringLiteral("RECHNER"), holder);
        d.ExecQuery();
        Commit();
        ServiceLog(QStringLiteral("verwaiste Sperre von %1 (seit %2) aufgehoben").arg(holder, since));
    }
    m_startError = QStringLiteral("Sperre der Datenbank nicht möglich");
    return StartResult::Failed;
}

// True when exactly one fence row still carried our token; that row is then locked. The
// transaction is left open on purpose, since the lock must last over the library call, so the
// caller has to end it with a commit or a rollback.
bool TZTService::FenceHolds()
{
    TsStatement &z = Sql(TZTLease::FenceSql(), true);
    z.SetParam(QStringLiteral("TOKEN"), m_lease->Token());
    z.ExecQuery();
    return z.RowsAffected() == 1;
}

// Run after a reconnect, when the lock row still names the dead connection. It rewrites the entry,
// for example from "host PID 12 ATT 40" to "host PID 12 ATT 57". StandBy means the lease is gone,
// Ok that the row is ours again, and AlreadyRunning covers every other outcome, a failed TakeLock
// included.
TZTService::StartResult TZTService::KeepLock()
{
    if (!FenceHolds()) {
        m_db->DefaultUpdateTransaction()->Rollback();
        return StartResult::StandBy;
    }
    // The row can only be found under the entry it was written with, so the old text is kept until
    // the update has succeeded.
    const QString alt = m_rechner;
    const QString neu = QStringLiteral("%1 PID %2 ATT %3").arg(ComputerName()).arg(qint64(getpid())).arg(CurrentAttachment());
    TsStatement &u = Sql(QStringLiteral("UPDATE LOCKING SET RECHNER = :NEU WHERE DATEI = :DATEI AND REFERENZ = :REFERENZ AND RECHNER = :ALT"), true);
    u.SetParam(QStringLiteral("NEU"), neu);
    u.SetParam(QStringLiteral("ALT"), alt);
    u.SetParam(QStringLiteral("DATEI"), QString::fromLatin1(kLockDatei));
    u.SetParam(QStringLiteral("REFERENZ"), QString::fromLatin1(kLockReferenz));
    u.ExecQuery();
    const qint64 rows = u.RowsAffected();
    Commit();
    if (rows == 1) {
        m_rechner = neu;
        return StartResult::Ok;
    }
    // Someone removed our row meanwhile (an instance that found us gone): ours again only when
    // no living instance holds it now.
    return TakeLock() == StartResult::Ok ? StartResult::Ok : StartResult::AlreadyRunning;
}

// An empty m_rechner means that we hold no row; the paths that lose the lock clear it so that
// nothing is deleted here. An error is only logged, because the callers are giving up the role or
// ending and must go on.
void TZTService::ReleaseLock()
{
    if (!m_connected || m_rechner.isEmpty())
        return;
    try {
        TsStatement &d = Sql(QStringLiteral("DELETE FROM LOCKING WHERE DATEI = :DATEI AND REFERENZ = :REFERENZ AND RECHNER = :RECHNER"), true);
        d.SetParam(QStringLiteral("DATEI"), QString::fromLatin1(kLockDatei));
        d.SetParam(QStringLiteral("REFERENZ"), QString::fromLatin1(kLockReferenz));
        d.SetParam(QStringLiteral("RECHNER"), m_rechner);
        d.ExecQuery();
        Commit();
    } catch (const EFBError &e) {
        ServiceLog(QStringLiteral("Sperre nicht aufgehoben: %1").arg(e.Message()));
    }
}

// ---------------------------------------------------------------- start and stop

TZTService::StartResult TZTService::Start()
{
    try {
        Connect();
        TZTLease::EnsureTables(*m_db);
        m_lease = std::make_unique<TZTLease>(
            TZTLeaseOptions{m_options.Database, m_options.User, m_options.Password, m_options.LeaseMs});
        const bool held = m_lease->Versuchen(*m_db);
        // The keeper runs in both roles, as a waiting instance has a row to keep too. It starts
        // before Activate, so the renewal does not depend on how long taking the lock and loading
        // the library last.
        m_lease->StartKeeper();
        if (!held) {
            BecomeStandBy(QString());
            return StartResult::StandBy;
        }
    } catch (const EFBError &e) {
        m_startError = QStringLiteral("Datenbank %1: %2").arg(m_options.Database, e.Message());
        return StartResult::Failed;
    }
    const StartResult r = Activate();
    if (r == StartResult::Ok)
        ServiceLog(QStringLiteral("gestartet für %1").arg(m_options.Database));
    return r;
}

// Expects the lease to be held already; Start and LeaseTick see to that. The lock row comes first,
// then the schema, then the library, and m_active is set last, so an early return leaves the
// service not booking.
TZTService::StartResult TZTService::Activate()
{
    try {
        const StartResult lock = TakeLock();
        if (lock != StartResult::Ok) {
            // Without the lock row this instance cannot book, so the lease is given back at once
            // instead of keeping others waiting until it expires.
            m_lease->Release(*m_db);
            return lock;
        }
        EnsureSchema();
    } catch (const EFBError &e) {
        m_startError = QStringLiteral("Datenbank %1: %2").arg(m_options.Database, e.Message());
        return StartResult::Failed;
    }
    // A holder whose connections a stand-in cut must not have the library reconnect under it.
    qputenv("ZTBERECHNUNG_ABGETRENNT_MELDEN", "1");
    m_berechnung.SetProgramDir(m_options.ProgramDir);
    m_berechnung.SetDeadline(0);  // no window waits here: a long booking is not a lost one
    m_berechnung.SetLoadParameters(QStringLiteral("ZTSERVICE"), QStringLiteral("ZTSERVICE"),
                                   QDir(m_options.ProgramDir).absolutePath() + QDir::separator(), m_options.Database);
    if (!m_berechnung.Load()) {
        // The lock row goes before the lease: whoever gets the lease next then finds the row
        // already free.
        ReleaseLock();
        m_lease->Release(*m_db);
        m_startError = QStringLiteral("%1 kann nicht geladen werden").arg(ZTBerechnungFileName());
        return StartResult::Failed;
    }
    // Messages from loading do not stop the start; they are logged and the service goes on to
    // book.
    const QStringList fehler = m_berechnung.LastErrors();
    if (!fehler.isEmpty())
        ServiceLog(QStringLiteral("Berechnung meldet beim Laden: %1").arg(fehler.join(QStringLiteral("; "))));
    m_active = true;
    SetZustand(true, QString());
    return StartResult::Ok;
}

// Drops everything that belongs to the booking role and leaves the connection open. The lease
// timer keeps running, because LeaseTick is the way back to booking. It is also used for a first
// start without the lease, where most of this is empty and why is an empty string.
void TZTService::BecomeStandBy(const QString &why)
{
    if (!why.isEmpty())
        ServiceLog(why);
    m_active = false;
    if (m_lease)
        m_lease->Abgeben();
    m_rechner.clear();  // the lock row belongs to the holder now
    if (m_pollTimer)
        m_pollTimer->stop();
    if (m_retryTimer)
        m_retryTimer->stop();
    m_events.reset();
    m_waiting.clear();
    // Booked, not yet deleted: the holder gets them again and recognises the replays.
    m_bookedRows.clear();
    m_bookedPeople.clear();
    if (m_db) {
        try {
            // Rolling back frees the fence row, if it is still locked, and undoes deletes not yet
            // committed. An error is ignored, as the new holder may have cut this connection
            // already.
            if (m_db->DefaultUpdateTransaction()->Active())
                m_db->DefaultUpdateTransaction()->Rollback();
        } catch (const EFBError &) {
        }
    }
    m_berechnung.Unload();
    // Remembers which holder was logged last, so LeaseTick writes a line only when the holder
    // changes and not at every tick.
    m_gemeldeterHalter.clear();
    const QString halter = m_lease ? m_lease->Halter() : QString();
    SetZustand(false, halter.isEmpty() ? QStringLiteral("Bereitschaft: es bucht eine andere Instanz")
                                       : QStringLiteral("Bereitschaft: es bucht %1").arg(halter));
    if (!halter.isEmpty()) {
        ServiceLog(QStringLiteral("Bereitschaft: es bucht %1").arg(halter));
        m_gemeldeterHalter = halter;
    }
}

void TZTService::LeaseTick()
{
    // No change of role during a drain: BecomeStandBy would clear the lists and statements the
    // drain is working with. Drain notices a lost lease itself through the fence.
    if (!m_connected || m_draining || !m_lease)
        return;
    if (m_active) {
        // A holder does not ask the database here; it only reads the flag its keeper has set.
        if (m_lease->Verloren())
            BecomeStandBy(QStringLiteral("Lease an eine andere Instanz verloren"));
        return;
    }
    bool held = false;
    try {
        held = m_lease->Versuchen(*m_db);
        m_leaseFehler = false;
    } catch (const EFBError &e) {
        // Logs the first of a run of failures only, since the timer would repeat the same line at
        // every tick. The next successful look rearms it.
        if (!m_leaseFehler)
            ServiceLog(QStringLiteral("Lease nicht geprüft: %1").arg(e.Message()));
        m_leaseFehler = true;
        return;
    }
    if (!held) {
        const QString halter = m_lease->Halter();
        if (!halter.isEmpty() && halter != m_gemeldeterHalter) {
            ServiceLog(QStringLiteral("Bereitschaft: es bucht %1").arg(halter));
            m_gemeldeterHalter = halter;
            SetZustand(false, QStringLiteral("Bereitschaft: es bucht %1").arg(halter));
        }
        return;
    }
    // The lease is ours now, but booking also needs the lock row and the library. Failing there
    // ends the service: code 3 when another instance holds the lock row, code 1 for the rest.
    switch (Activate()) {
    case StartResult::Ok:
        break;
    case StartResult::AlreadyRunning:
        ServiceLog(m_startError);
        emit Fatal(3);
        return;
    default:
        ServiceLog(m_startError);
        emit Fatal(1);
        return;
    }
    ServiceLog(QStringLiteral("Lease übernommen (Token %1): bucht jetzt").arg(m_lease->Token()));
    Run();
}

// The order counts: timers first so that no new work starts, then the library, the lock row and
// the lease, which both need the connection, and the connection last. Statements and reader go
// before the disconnect.
void TZTService::Shutdown()
{
    if (m_pollTimer)
        m_pollTimer->stop();
    if (m_reconnectTimer)
        m_reconnectTimer->stop();
    if (m_retryTimer)
        m_retryTimer->stop();
    if (m_leaseTimer)
        m_leaseTimer->stop();
    if (m_stepTimer)
        m_stepTimer->stop();
    m_berechnung.Unload();
    ReleaseLock();
    if (m_lease && m_connected)
        m_lease->Release(*m_db);
    m_lease.reset();
    m_queue.reset();
    m_statements.clear();
    m_events.reset();
    if (m_db) {
        try {
            m_db->Disconnect();
        } catch (const EFBError &) {
            // gone either way
        }
    }
    m_connected = false;
    Melden([](TZTServiceZustand &z) { z.Verbunden = false; });
    // Both times are kept in nanoseconds and shown in seconds: 2500000000 becomes 2.5.
    ServiceLog(QStringLiteral("beendet (%1 gebucht, %2 abgewiesen; Berechnung %3 s, Warteschlange %4 s)")
                   .arg(m_booked)
                   .arg(m_refused)
                   .arg(m_libraryNs / 1e9, 0, 'f', 1)
                   .arg(m_queueNs / 1e9, 0, 'f', 1));
}

// ---------------------------------------------------------------- the queue

std::vector<TZTService::Row> TZTService::NextRows(int count, const QSet<QString> &seen, int seenLeft)
{
    QElapsedTimer timer;
    timer.start();
    // seen holds the GUIDs this drain has already met, seenLeft how many of them were left waiting
    // in the queue. Drain stops at an empty batch and so relies on waiting rows not being
    // delivered again.
    m_queue->Start(count, seen, seenLeft);
    std::vector<Row> rows;
    for (Row row; m_queue->Next(row);)
        rows.push_back(row);
    m_queueNs += timer.nsecsElapsed();
    return rows;
}

// Deletes the rows booked so far and commits, which also releases the fence row locked before the
// library calls. With nothing booked it returns at once and leaves the transaction as it is.
void TZTService::RemoveBooked()
{
    if (m_bookedRows.isEmpty())
        return;
    QElapsedTimer timer;
    timer.start();
    // One statement for up to kRemoveTogether rows; the unused parameters stay NULL.
    static const QString sql = [] {
        QStringList params;
        for (int i = 0; i < kRemoveTogether; ++i)
            params << QStringLiteral(":G%1").arg(i);
        return QStringLiteral("DELETE FROM ZT_SERVICE WHERE GUID IN (%1)").arg(params.join(QStringLiteral(", ")));
    }();
    // The text is always the same, whatever the number of rows, so one prepared statement serves
    // every call. With 20 booked rows G0 to G19 are filled and G20 to G49 are NULL, which matches
    // no GUID.
    TsStatement &d = Sql(sql, true);
    for (qsizetype from = 0; from < m_bookedRows.size(); from += kRemoveTogether) {
        for (int i = 0; i < kRemoveTogether; ++i)
            d.SetParam(i, from + i < m_bookedRows.size() ? QVariant(m_bookedRows[from + i]) : QVariant());
        d.ExecQuery();
    }
    m_db->DefaultUpdateTransaction()->Commit();
    // Cleared only after the commit. When the delete fails, the lists still stand and the error
    // handling of Drain decides about them.
    m_bookedRows.clear();
    m_bookedPeople.clear();
    m_queueNs += timer.nsecsElapsed();
}

bool TZTService::SetAside(const Row &row, const QString &reason)
{
    try {
        // Moved in one transaction: the command is in exactly one of the two tables. A GUID that
        // is there already (a corrected command queued again under it, a row sent twice) holds the
        // latest attempt afterwards.
        TsStatement &i = Sql(QStringLiteral("MERGE INTO ZT_SERVICE_FEHLER F USING (SELECT GUID, DATUM, BUCHUNG FROM ZT_SERVICE "
                                            "WHERE GUID = :GUID) Q ON F.GUID = Q.GUID WHEN MATCHED THEN UPDATE SET "
                                            "DATUM = Q.DATUM, BUCHUNG = Q.BUCHUNG, FEHLER = :FEHLER, FEHLERDATUM = :JETZT "
                                            "WHEN NOT MATCHED THEN INSERT (GUID, DATUM, BUCHUNG, FEHLER, FEHLERDATUM) "
                                            "VALUES (Q.GUID, Q.DATUM, Q.BUCHUNG, :FEHLER, :JETZT)"),
                             true);
        // Cut to the length of the column; a longer text would make the whole statement fail and
        // keep the command from being set aside.
        i.SetParam(QStringLiteral("FEHLER"), reason.left(kFehlerLaenge));
        i.SetParam(QStringLiteral("JETZT"), dt(Now()));
        i.SetParam(QStringLiteral("GUID"), row.Guid);
        i.ExecQuery();
        // Has to follow the MERGE, which reads the command from the queue table.
        TsStatement &d = Sql(QStringLiteral("DELETE FROM ZT_SERVICE WHERE GUID = :GUID"), true);
        d.SetParam(QStringLiteral("GUID"), row.Guid);
        d.ExecQuery();
        m_db->DefaultUpdateTransaction()->Commit();
        return true;
    } catch (const EFBError &e) {
        // A lost connection is passed on for Drain to handle. Any other error is rolled back and
        // reported as false, and Process then puts the row back into the waiting list.
        if (e.ConnectionLost())
            throw;
        try {
            if (m_db->DefaultUpdateTransaction()->Active())
                m_db->DefaultUpdateTransaction()->Rollback();
        } catch (const EFBError &) {
        }
        ServiceLog(QStringLiteral("nicht abgelegt %1 %2: %3").arg(row.Guid, Kurz(row.Buchung), e.Message()));
        return false;
    }
}

void TZTService::PutBack(const Row &row, const QString &reason)
{
    // Creates the entry at the first failure. The row itself stays in ZT_SERVICE; only this list
    // in memory knows that it waits, so a restarted service tries it at once.
    Retry &r = m_waiting[row.Guid];
    ++r.Failures;
    Melden([](TZTServiceZustand &z) { ++z.Wiederholt; });
    // With a first delay of 1000 ms and a higher maximum, the third failure in a row gives 1000
    // doubled twice, 4000 ms.
    const int delay = RetryDelayMs(r.Failures, m_options.FirstRetryMs, m_options.MaxRetryMs);
    r.DueMs = m_clock.elapsed() + delay;
    ServiceLog(QStringLiteral("zurückgestellt %1 %2 (neuer Versuch in %3 s): %4")
                   .arg(row.Guid, Kurz(row.Buchung))
                   .arg(delay / 1000.0, 0, 'f', 1)
                   .arg(reason));
}

TZTService::Outcome TZTService::Process(const Row &row, const QSet<qint32> &people)
{
    // Clears the booked rows before a command for someone who already has one among them, so no
    // person has two booked rows undeleted. With rows for 1000, 1001 and 1000 again, the third one
    // first has the other two deleted. Commands without a usable number could concern anybody and
    // always do so, as does a full list.
    if (people.isEmpty() || people.contains(0) || people.intersects(m_bookedPeople) || m_bookedRows.size() >= kRemoveTogether)
        RemoveBooked();
    // Held from here until the booked rows are removed: a takeover cannot commit in between.
    // Asked before every call, not once per transaction: a holder frozen between two calls finds
    // its connection cut here, before the library could open a new one of its own.
    if (!FenceHolds())
        return Outcome::Fenced;
    TZTBuchungsversand versand(m_berechnung, m_db.get());
    QElapsedTimer timer;
    timer.start();
    Melden([now = SteadyClockMs()](TZTServiceZustand &z) { z.BibliothekSeitMs = now; });
    const TVersandErgebnis ergebnis = [&] {
        // The mark is taken back by a guard, so it also disappears when the call throws. Left
        // standing, it would make the service look as if it were still inside the library.
        const auto done = qScopeGuard([this] { Melden([](TZTServiceZustand &z) { z.BibliothekSeitMs = 0; }); });
        return versand.AnBibliothek(row.Buchung);
    }();
    Schritt();
    const QStringList fehler = versand.Fehler();
    m_libraryNs += timer.nsecsElapsed();
    if (ergebnis == TVersandErgebnis::Gebucht) {
        // Only noted here; the delete follows in RemoveBooked, in the transaction that holds the
        // fence. A row lost in between is still in the queue and is handed over again.
        m_bookedRows.append(row.Guid);
        m_bookedPeople.unite(people);
        m_waiting.remove(row.Guid);
        ++m_booked;
        Melden([](TZTServiceZustand &z) { ++z.Gebucht; });
        ServiceLog(QStringLiteral("gebucht %1 %2").arg(row.Guid, Kurz(row.Buchung)));
        return Outcome::Booked;
    }
    // Only a refusal of the library's own is set aside; a library that does not say which kind
    // its errors are gets the configured number of attempts while the server answers.
    const bool ohneAngabe = versand.FehlerArt() == TBerechFehlerArt::OhneAngabe;
    // The attempt just made is counted too: a row not yet in the waiting list has 0 failures, so
    // this is attempt 1.
    const bool abgelehnt = NachVersuchen(ergebnis, ohneAngabe, m_waiting.value(row.Guid).Failures + 1,
                                         m_options.Attempts) == TVersandErgebnis::Abgelehnt;
    // The server went away under the library: nothing is set aside for that, the rows wait.
    if ((!abgelehnt || ohneAngabe) && !ConnectionAlive())
        throw EFBError(0, {335544741}, QStringLiteral("Verbindung verloren: ") + fehler.join(QStringLiteral("; ")));
    if (abgelehnt) {
        // SetAside commits or rolls back the writing transaction and so ends the fence lock. The
        // rows booked under that lock have to be deleted before.
        RemoveBooked();
        if (SetAside(row, fehler.join(QStringLiteral("\r\n")))) {
            m_waiting.remove(row.Guid);
            ++m_refused;
            Melden([](TZTServiceZustand &z) { ++z.Abgewiesen; });
            ServiceLog(QStringLiteral("abgewiesen %1 %2: %3").arg(row.Guid, Kurz(row.Buchung), fehler.join(QStringLiteral("; "))));
            return Outcome::SetAside;
        }
    }
    // Not through, outcome unknown, or not set aside: the same command again later; the library
    // recognises it if it was booked after all.
    PutBack(row, fehler.join(QStringLiteral("; ")));
    return Outcome::Waits;
}

// Sets the timer to the earliest due time still ahead. At 5000 with rows due at 4000, 7000 and
// 9000 it starts with 2000 ms; the row already due is left to the next drain. Without any such row
// the timer stops, and before Run there is no timer at all.
void TZTService::ScheduleRetry()
{
    if (!m_retryTimer)
        return;
    const qint64 now = m_clock.elapsed();
    qint64 next = -1;
    for (const Retry &r : std::as_const(m_waiting))
        if (r.DueMs > now && (next < 0 || r.DueMs < next))
            next = r.DueMs;
    if (next < 0)
        m_retryTimer->stop();
    else
        m_retryTimer->start(int(next - now));
}

bool TZTService::Drain()
{
    if (!m_connected)
        return false;
    if (!m_active)
        return true;  // the holder books
    if (!m_clock.isValid())
        m_clock.start();
    try {
        // People with a command that waits: their later commands wait behind it, in press order.
        QSet<qint32> behind;
        QSet<QString> seen;
        int skipped = 0;  // rows seen that wait in the queue
        // Only a pass over the whole queue proves that a GUID it did not meet is gone. After an
        // early stop the waiting list is therefore not pruned, or rows would lose their failure
        // count and delay.
        bool complete = true;
        bool fenced = false;
        while (!fenced) {
            if (StopRequested()) {
                complete = false;
                break;
            }
            Schritt();
            const std::vector<Row> rows = NextRows(kBatch, seen, skipped);
            if (rows.empty())
                break;
            for (const Row &row : rows) {
                if (StopRequested()) {
                    complete = false;
                    break;
                }
                Schritt();
                // Noted before the row is processed, so a row that stays in the queue is not
                // handed over twice in one drain.
                seen.insert(row.Guid);
                QSet<qint32> people;
                for (const QString &command : SplitCommands(row.Buchung))
                    people.insert(qint32(TBookingFields(command).IntValue(QStringLiteral("Personalnr"))));
                const auto wartet = m_waiting.constFind(row.Guid);
                const bool due = wartet == m_waiting.constEnd() || wartet->DueMs <= m_clock.elapsed();
                // A row that is not due, or concerns someone who already waits, is passed over
                // without a library call. If a row for 1000 waits, a later one for 1000 waits as
                // well, while one for 1001 is booked.
                const Outcome outcome = !due || people.intersects(behind) ? Outcome::Waits : Process(row, people);
                if (outcome == Outcome::Fenced) {
                    fenced = true;
                    break;
                }
                if (outcome == Outcome::Waits) {
                    // Everyone named in a waiting row is held back: if a row for 1000 and 1001
                    // waits because of 1000, later rows for 1001 wait too.
                    behind.unite(people);
                    ++skipped;
                }
            }
            if (!fenced)
                RemoveBooked();
        }
        if (fenced) {
            BecomeStandBy(QStringLiteral("Lease an eine andere Instanz verloren: bucht nicht mehr"));
            return true;
        }
        RemoveBooked();
        // Rows that left the queue otherwise (removed by hand) wait for nothing.
        if (complete)
            for (auto it = m_waiting.begin(); it != m_waiting.end();)
                it = seen.contains(it.key()) ? std::next(it) : m_waiting.erase(it);
        ScheduleRetry();
        return true;
    } catch (const EFBError &e) {
        // Even an error that does not look like a lost connection is checked with a query, because
        // the reconnect is needed whenever the server no longer answers.
        if (!e.ConnectionLost() && ConnectionAlive()) {
            // Any other database error of our own statements: reported, tried again later (rows
            // booked but not deleted come again as replays).
            ServiceLog(QStringLiteral("Fehler: %1").arg(e.Message()));
            m_bookedRows.clear();
            m_bookedPeople.clear();
            try {
                if (m_db->DefaultUpdateTransaction()->Active())
                    m_db->DefaultUpdateTransaction()->Rollback();
            } catch (const EFBError &) {
            }
            return false;
        }
        ConnectionLost(e);
        return false;
    }
}

// ---------------------------------------------------------------- daemon

void TZTService::Run()
{
    // Called at the start, after a takeover and after a reconnect. The timers are made once and
    // reused, while the event registration is renewed each time, since it belongs to one
    // connection.
    m_running = true;
    if (!m_pollTimer) {
        m_pollTimer = new QTimer(this);
        m_pollTimer->setInterval(m_options.PollMs);
        connect(m_pollTimer, &QTimer::timeout, this, &TZTService::ScheduleDrain);
        m_reconnectTimer = new QTimer(this);
        m_reconnectTimer->setSingleShot(true);
        connect(m_reconnectTimer, &QTimer::timeout, this, &TZTService::TryReconnect);
        m_retryTimer = new QTimer(this);
        m_retryTimer->setSingleShot(true);
        connect(m_retryTimer, &QTimer::timeout, this, &TZTService::ScheduleDrain);
        m_leaseTimer = new QTimer(this);
        // Five looks within one lease: 15000 ms gives one every 3000 ms. The lower bound of 20 ms
        // keeps a very short lease from turning the timer into a busy loop.
        m_leaseTimer->setInterval(std::max(20, m_options.LeaseMs / 5));
        connect(m_leaseTimer, &QTimer::timeout, this, &TZTService::LeaseTick);
        // Runs on through lost connections: waiting for the server is no hang.
        m_stepTimer = new QTimer(this);
        m_stepTimer->setInterval(1000);
        connect(m_stepTimer, &QTimer::timeout, this, &TZTService::Schritt);
        m_stepTimer->start();
        Schritt();
    }
    m_leaseTimer->start();
    if (!m_active)
        return;  // the lease timer looks for a lease to take over

    try {
        // Registered before the first drain below, so a command queued in between is either read
        // by that drain or announced. The poll timer picks up what no event reports.
        m_events = std::make_unique<TsEvents>(nullptr, m_db.get());
        m_events->SetEvents({QString::fromLatin1(kEvent)});
        m_events->OnEvent(QString::fromLatin1(kEvent), [this](int) { ScheduleDrain(); });
        m_events->RegisterEvents();
    } catch (const EFBError &e) {
        ConnectionLost(e);
        return;
    }
    m_pollTimer->start();
    ScheduleDrain();
}

void TZTService::ScheduleDrain()
{
    // A request during a drain is only noted; the loop below then runs once more, for rows that
    // came in behind the part already read.
    if (m_draining) {
        m_drainAgain = true;
        return;
    }
    // Many events may arrive while a drain runs; one drain afterwards serves them all.
    if (m_drainScheduled)
        return;
    m_drainScheduled = true;
    // Deferred to the event loop, so the drain does not run inside the event callback or timer
    // that asked for it.
    QTimer::singleShot(0, this, [this] {
        m_drainScheduled = false;
        if (m_draining || !m_connected)
            return;
        m_draining = true;
        do {
            m_drainAgain = false;
            if (!Drain())
                break;
        } while (m_drainAgain && !StopRequested());
        m_draining = false;
        if (StopRequested())
            QCoreApplication::quit();
    });
}

// Drops all that hangs on the connection but leaves m_active as it is, because TryReconnect needs
// it to know whether there is a lock row to keep.
void TZTService::ConnectionLost(const EFBError &e)
{
    ServiceLog(QStringLiteral("Verbindung zur Datenbank verloren: %1").arg(e.Message()));
    m_connected = false;
    Melden([](TZTServiceZustand &z) { z.Verbunden = false; });
    // Booked, not yet deleted: handed over again after the reconnect and recognised as replays.
    m_bookedRows.clear();
    m_bookedPeople.clear();
    m_queue.reset();
    m_statements.clear();
    m_events.reset();
    if (m_db) {
        try {
            m_db->Disconnect();
        } catch (const EFBError &) {
            // the handles are released either way
        }
    }
    if (m_pollTimer)
        m_pollTimer->stop();
    if (m_retryTimer)
        m_retryTimer->stop();
    // The reconnect timer is made in Run, which also sets m_running. Before that there is nothing
    // to start.
    if (m_running)
        m_reconnectTimer->start(m_options.ReconnectMs);
}

void TZTService::TryReconnect()
{
    if (StopRequested()) {
        QCoreApplication::quit();
        return;
    }
    try {
        Connect();
        const StartResult r = m_active ? KeepLock() : StartResult::StandBy;
        if (r == StartResult::StandBy) {
            if (m_active)
                BecomeStandBy(QStringLiteral("Lease nach dem Wiederverbinden an eine andere Instanz verloren"));
            ServiceLog(QStringLiteral("Verbindung wieder hergestellt"));
            Run();
            return;
        }
        if (r != StartResult::Ok) {
            ServiceLog(m_startError.isEmpty() ? QStringLiteral("Sperre an eine andere Instanz verloren") : m_startError);
            m_rechner.clear();  // not ours to release
            emit Fatal(3);
            return;
        }
    } catch (const EFBError &e) {
        m_connected = false;
        // The timer fires once, so it is started again after each failure, now with a longer
        // pause: a ReconnectMs of 1000 gives 5000 ms, and 3000 is held to 10000 ms.
        m_reconnectTimer->start(std::min(m_options.ReconnectMs * 5, 10000));
        Q_UNUSED(e);
        return;
    }
    // The library's connection died with ours: it opens a new one when loaded again.
    m_berechnung.Unload();
    // Loading can block like a booking, so it is marked as a library call and judged by that limit
    // instead of the one for steps.
    Melden([now = SteadyClockMs()](TZTServiceZustand &z) { z.BibliothekSeitMs = now; });
    const bool loaded = m_berechnung.Load();
    Melden([](TZTServiceZustand &z) { z.BibliothekSeitMs = 0; });
    if (!loaded) {
        emit Fatal(1);
        return;
    }
    ServiceLog(QStringLiteral("Verbindung wieder hergestellt"));
    Run();
}
