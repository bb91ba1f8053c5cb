#pragma once
#include <QtGlobal>
#include <chrono>

class QThread;

// A TCP relay on 127.0.0.1 in front of a server on 127.0.0.1: every chunk read from either side
// is written to the other `oneWay` later, in order, so each round trip of the wire protocol costs
// twice that. It runs on a thread of its own (QTcpServer and QTcpSocket in that thread's event
// loop): the caller's thread may block or spin as it likes. Several connections at a time.
class DelayRelay
{
public:
    DelayRelay(quint16 targetPort, std::chrono::milliseconds oneWay);
    ~DelayRelay();
    DelayRelay(const DelayRelay &) = delete;
    DelayRelay &operator=(const DelayRelay &) = delete;

    quint16 Port() const { return m_port; }  // 0: it could not listen

private:
    class Worker;
    QThread *m_thread;
    Worker *m_worker;
    quint16 m_port = 0;
};
