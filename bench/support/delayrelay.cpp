/*
 * Accepts connections on a loopback port, opens one to the target port for each, and passes the
 * bytes on after a fixed delay. Each pair of sockets has two legs, one per direction, which stamp
 * every chunk with a due time and write it when a timer finds it due. Sockets, timers and queues
 * live on the worker's thread and are touched only there, so they need no locks. The constructor
 * and destructor reach that thread through blocking calls, which need its event loop to be
 * running.
 */
#include "delayrelay.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <deque>

namespace {

// One direction of a connection: chunks wait their delay in arrival order, then go out.
class Leg : public QObject
{
public:
    // The clock is held by reference and shared by both legs; it must be running before the first
    // chunk is stamped.
    Leg(QTcpSocket *from, QTcpSocket *to, qint64 delayNs, const QElapsedTimer &clock, QObject *parent)
        : QObject(parent), m_from(from), m_to(to), m_delayNs(delayNs), m_clock(clock)
    {
        m_timer.setSingleShot(true);
        // Qt's default coarse timer may be off by about 5 %, which would distort the delay.
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] { Flush(); });
        connect(from, &QTcpSocket::readyRead, this, [this] { Take(); });
        // The order matters: the last bytes are queued first, then Flush either sends what is due
        // or, with nothing left waiting, closes the other side.
        connect(from, &QTcpSocket::disconnected, this, [this] {
            m_fromClosed = true;
            Take();
            Flush();
        });
        // Chunks can fall due before the target connection stands. Flush then returns without
        // arming the timer, so the connect has to start it again.
        connect(to, &QTcpSocket::connected, this, [this] { Flush(); });
    }

private:
    void Take()
    {
        if (!m_from->isOpen())
            return;
        const QByteArray chunk = m_from->readAll();
        if (chunk.isEmpty())
            return;
        // The delay is the same for every chunk, so due times never decrease and the front of the
        // queue is always the next one.
        m_waiting.push_back({m_clock.nsecsElapsed() + m_delayNs, chunk});
        if (!m_timer.isActive())
            Arm();
    }

    void Flush()
    {
        if (m_to->state() != QAbstractSocket::ConnectedState) {
            if (m_to->state() == QAbstractSocket::UnconnectedState && m_fromClosed)
                m_waiting.clear();
            return;  // sent once connected
        }
        const qint64 now = m_clock.nsecsElapsed();
        while (!m_waiting.empty() && m_waiting.front().due <= now) {
            m_to->write(m_waiting.front().data);
            m_waiting.pop_front();
        }
        m_to->flush();
        // The source's close is passed on only after the last chunk has been written;
        // disconnectFromHost still sends what the socket has buffered.
        if (!m_waiting.empty())
            Arm();
        else if (m_fromClosed)
            m_to->disconnectFromHost();
    }

    // Needs a non-empty queue. Rounds up to whole milliseconds: 2300000 ns left gives 3 ms, where
    // 2 ms would fire before the chunk is due. An overdue chunk gives 0.
    void Arm()
    {
        const qint64 left = m_waiting.front().due - m_clock.nsecsElapsed();
        m_timer.start(int(std::max<qint64>(0, (left + 999999) / 1000000)));
    }

    struct Chunk {
        qint64 due;
        QByteArray data;
    };
    QTcpSocket *m_from;
    QTcpSocket *m_to;
    qint64 m_delayNs;
    const QElapsedTimer &m_clock;
    std::deque<Chunk> m_waiting;
    QTimer m_timer;
    bool m_fromClosed = false;
};

}  // namespace

class DelayRelay::Worker : public QObject
{
public:
    Worker(quint16 targetPort, std::chrono::milliseconds oneWay) : m_targetPort(targetPort), m_oneWay(oneWay) {}

    quint16 Listen()
    {
        m_clock.start();
        // Created here and not in the constructor, because Listen runs on the worker's thread and
        // the server must belong to it.
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server->nextPendingConnection())
                Relay(client);
        });
        return m_server->listen(QHostAddress::LocalHost, 0) ? m_server->serverPort() : 0;
    }

    void Stop()
    {
        // With the server gone no new client can arrive. The search below is recursive, so it
        // finds the target sockets and the clients parented to them.
        delete m_server;
        m_server = nullptr;
        const auto children = findChildren<QTcpSocket *>();
        for (QTcpSocket *s : children)
            s->abort();
    }

private:
    void Relay(QTcpSocket *client)
    {
        auto *server = new QTcpSocket(this);
        client->setParent(server);  // the pair and its legs go together
        // No coalescing of small writes on top of the delay.
        client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        server->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        const qint64 ns = qint64(std::chrono::nanoseconds(m_oneWay).count());
        new Leg(client, server, ns, m_clock, server);
        new Leg(server, client, ns, m_clock, server);
        QPointer<QTcpSocket> c(client);
        // Set again once connected, when the underlying socket exists.
        connect(server, &QTcpSocket::connected, server, [server] {
            server->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        });
        // A connection that never came about emits no disconnected signal, so the client is closed
        // here; its own disconnect then frees the pair.
        connect(server, &QTcpSocket::errorOccurred, server, [c, server](QAbstractSocket::SocketError) {
            if (server->state() == QAbstractSocket::UnconnectedState && c)
                c->disconnectFromHost();
        });
        // Both gone: the pair is freed.
        const auto done = [c, server] {
            if ((!c || c->state() == QAbstractSocket::UnconnectedState) &&
                server->state() == QAbstractSocket::UnconnectedState)
                server->deleteLater();
        };
        connect(client, &QTcpSocket::disconnected, server, done);
        connect(server, &QTcpSocket::disconnected, server, done);
        server->connectToHost(QHostAddress::LocalHost, m_targetPort);
    }

    quint16 m_targetPort;
    std::chrono::milliseconds m_oneWay;
    QElapsedTimer m_clock;
    QTcpServer *m_server = nullptr;
};

DelayRelay::DelayRelay(quint16 targetPort, std::chrono::milliseconds oneWay)
    : m_thread(new QThread), m_worker(new Worker(targetPort, oneWay))
{
    m_thread->setObjectName(QStringLiteral("DelayRelay"));
    m_worker->moveToThread(m_thread);
    m_thread->start();
    // Blocks until Listen has returned, so m_port is final when the constructor ends.
    QMetaObject::invokeMethod(m_worker, [this] { m_port = m_worker->Listen(); }, Qt::BlockingQueuedConnection);
}

DelayRelay::~DelayRelay()
{
    // The sockets must be deleted on their own thread. The loop is told to quit only after that,
    // and the thread object is deleted once the thread has finished. Calling this from the relay's
    // own thread would deadlock.
    QMetaObject::invokeMethod(
        m_worker,
        [this] {
            m_worker->Stop();
            delete m_worker;
            QThread::currentThread()->quit();
        },
        Qt::BlockingQueuedConnection);
    m_thread->wait();
    delete m_thread;
}
