#pragma once
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>
#include "dataaccess/tsdatabase.h"

namespace Firebird {
class IEvents;
}
class QTimer;

// Database events (POST_EVENT) of one connection. Register the names, then every posting of
// one of them, after the posting transaction commits, is reported on this object's thread (the
// Qt main thread): the signal EventAlert and the callback of that name, with the number of
// postings since the last report. Firebird calls back on a thread of its own; the report
// travels through a queued call, so handlers may use the database freely.
class TsEvents : public QObject, public TsDatabaseClient
{
    Q_OBJECT
public:
    explicit TsEvents(QObject *parent = nullptr, TsDatabase *database = nullptr);
    ~TsEvents() override;

    TsDatabase *Database() const { return m_database; }
    void SetDatabase(TsDatabase *database);

    const QStringList &Events() const { return m_names; }
    void SetEvents(const QStringList &names);  // re-registers when registered
    void OnEvent(const QString &name, std::function<void(int count)> handler);

    // Registers the names; returns once the server has answered with the current counts, so
    // that every posting committed afterwards is reported. Raises EFBError when not connected.
    void RegisterEvents();
    void UnregisterEvents();
    bool Registered() const { return !m_blocks.empty(); }

    void DatabaseDisconnecting() override;
    void DatabaseDestroyed() override;

    // The event parameter block: version byte, then per name its length, bytes and a count.
    static QByteArray BuildEventBlock(const QStringList &names);
    static QList<quint32> EventCounts(const QByteArray &block, int nameCount);

signals:
    void EventAlert(const QString &eventName, int count);

private:
    struct Shared;
    class Callback;
    struct Block {
        QStringList names;
        QByteArray buffer;  // the counts last seen
        Firebird::IEvents *handle = nullptr;
        Callback *callback = nullptr;
    };
    Q_INVOKABLE void Deliver(int block, quint64 generation, const QByteArray &counts);
    void Queue(Block &block);
    void RegisterAgain();  // after a reconnect; a failure is tried again a little later

    static constexpr int kRetryMs = 2000;
    TsDatabase *m_database = nullptr;
    QStringList m_names;
    QHash<QString, std::function<void(int)>> m_handlers;  // upper-cased names
    std::vector<Block> m_blocks;
    std::shared_ptr<Shared> m_shared;
    quint64 m_generation = 0;
    bool m_reregister = false;  // registered when the connection was lost, and not again since
    QTimer *m_retry = nullptr;
};
