#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include "dataaccess/tsdatabase.h"

namespace Firebird {
class ITransaction;
}
class QTimer;

// A transaction of one database. Its parameters are TPB tags given by name in order:
// "read", "write", "nowait", "wait", "rec_version", "no_rec_version", "read_committed",
// "concurrency", "consistency", "autocommit" (the server commits after each statement, keeping
// the transaction open), and "lock_timeout=<seconds>" (with "wait").
//
// Time-out: with Timeout > 0 (milliseconds) an active transaction that has been idle that long
// (counted from its start or its last statement) is rolled back. The check runs from the Qt event
// loop of the object's thread, so an action that blocks the loop is never cut off halfway.
class TsTransaction : public QObject, public TsDatabaseClient
{
    Q_OBJECT
public:
    explicit TsTransaction(QObject *parent = nullptr, TsDatabase *database = nullptr,
                           const QStringList &params = {});
    ~TsTransaction() override;  // rolls back when still active

    TsDatabase *DefaultDatabase() const { return m_database; }
    void SetDefaultDatabase(TsDatabase *database);

    const QStringList &Params() const { return m_params; }
    void SetParams(const QStringList &params);
    void AddParam(const QString &param);

    int Timeout() const { return m_timeoutMs; }
    void SetTimeout(int milliseconds);

    void StartTransaction();  // raises EFBError when the database is not connected
    void Commit();
    void CommitRetaining();
    void Rollback();
    void RollbackRetaining();
    bool Active() const { return m_transaction != nullptr; }
    qint64 ActiveForMs() const { return Active() ? m_started.elapsed() : 0; }  // since its start

    Firebird::ITransaction *Handle() const { return m_transaction; }
    void Touch();  // a statement used the transaction: restarts the idle time-out

    static QByteArray BuildTpb(const QStringList &params);  // raises EFBError on an unknown name

    void DatabaseDisconnecting() override;
    void DatabaseDestroyed() override;

signals:
    void TimedOut();  // emitted after the rollback

private:
    void OnTimeout();
    void StopTimer();

    TsDatabase *m_database = nullptr;
    QStringList m_params;
    QByteArray m_tpb;  // built on first start after a change
    int m_timeoutMs = 0;
    QTimer *m_timer = nullptr;
    QElapsedTimer m_started;
    Firebird::ITransaction *m_transaction = nullptr;
};
