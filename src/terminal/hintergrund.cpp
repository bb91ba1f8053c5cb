/*
 * Counts requests still unanswered, per worker object and in one process-wide total, and ends a
 * worker's thread by queuing its last call behind the waiting ones.
 */
#include "terminal/hintergrund.h"

#include <QDeadlineTimer>
#include <QThread>

namespace {
std::atomic<int> g_alle{0};
}  // namespace

void THintergrundAuftraege::Dazu()
{
    ++m_offen;
    ++g_alle;
}

void THintergrundAuftraege::Fertig()
{
    --m_offen;
    --g_alle;
}

void THintergrundAuftraege::Aufgegeben()
{
    // Takes the open count once: with 3 unanswered the total drops by 3, and a second call
    // subtracts 0.
    g_alle -= m_offen.exchange(0);
}

bool THintergrundAuftraege::AlleRuhig()
{
    return g_alle.load() == 0;
}

bool ArbeiterBeenden(QThread *thread, QObject *arbeit, std::function<void()> aufhoeren, int wartenMs)
{
    QMetaObject::invokeMethod(
        arbeit,
        [aufhoeren = std::move(aufhoeren)] {
            aufhoeren();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    if (!thread->wait(QDeadlineTimer(wartenMs)))
        return false;
    delete arbeit;
    delete thread;
    return true;
}
