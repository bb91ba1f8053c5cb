#pragma once
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "ztleaseentscheidung.h"

class QThread;
class TsDatabase;

struct TZTLeaseOptions {
    QString Database;
    QString User;
    QString Password;
    int LeaseMs = 15000;
};

// Which of several ztservice processes on one database books. The holder's row in
// ZT_SERVICE_LEASE carries the fencing token of ZT_SERVICE_ZAUN and is renewed by a keeper on a
// thread and connection of its own, so that a long library call does not let it expire; a
// waiting instance (the stand-in) keeps a row without a token. Times are the server's.
//
// The fence: before every library call the holder locks the fence row in the transaction that
// later removes the booked queue rows (FenceSql), and keeps that transaction open across the
// call. A takeover raises the fence's token, so it cannot commit while the holder is inside a
// call; before it, the stand-in cuts every connection of the old holder's process (its
// library's too), which rolls that transaction back. A holder that comes back finds the token
// changed and books nothing more.
class TZTLease
{
public:
    explicit TZTLease(const TZTLeaseOptions &options);
    ~TZTLease();  // stops the keeper

    // Creates the two tables when missing (the fence row with token 0). Raises EFBError.
    static void EnsureTables(TsDatabase &db);
    // Locks the fence row while it still carries :TOKEN; no row: the lease is gone.
    static QString FenceSql();
    // The lines of ztservice --status: who books since when, who waits. Empty without the tables.
    static QStringList Status(TsDatabase &db, qint64 leaseMs);

    // One look at the lease on the caller's connection: true when it is ours afterwards. Takes a
    // lease nobody holds; one whose holder's renewal expired or whose connection is gone is taken
    // over after that holder's connections are cut. Raises EFBError.
    bool Versuchen(TsDatabase &db);
    qint64 Token() const { return m_token.load(); }
    // The keeper found our row gone or its token changed: another instance took over.
    bool Verloren() const { return m_verloren.load(); }
    // Fenced out: from now on a stand-in.
    void Abgeben();
    // The holder seen at the last look, for the waiting reason ("host PID 123, seit ...").
    QString Halter() const;
    // The lock row entry ("host PID n ATT ") of the holder taken over from; empty when none.
    QString Vorgaenger() const { return m_vorgaenger; }

    void StartKeeper();
    // Stops the keeper and removes our row: a lease given back is free at once.
    void Release(TsDatabase &db);

private:
    void Keep();
    void Renew(TsDatabase &db);
    QString OwnAddress(TsDatabase &db);
    void Cut(TsDatabase &db, const TLeaseHalter &halter);
    bool TakeOver(TsDatabase &db, qint64 seen, const TLeaseHalter *cut);
    void StopKeeper();

    TZTLeaseOptions m_options;
    QString m_rechner;  // this host
    qint64 m_prozess = 0;
    QString m_adresse;  // our address as the server sees it, without the port
    bool m_adresseGelesen = false;
    std::atomic<qint64> m_token{0};
    std::atomic<bool> m_verloren{false};
    QString m_vorgaenger;
    mutable std::mutex m_mutex;  // a renewal and a change of role do not overlap
    std::condition_variable m_wake;
    bool m_stop = false;  // under m_mutex
    mutable std::mutex m_halterMutex;
    QString m_halter;  // under m_halterMutex
    QThread *m_keeper = nullptr;
};
