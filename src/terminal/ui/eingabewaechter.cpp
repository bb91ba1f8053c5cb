/*
 * Watches the events of the whole application through an event filter and sends Ruhe once when a
 * single-shot timer runs out without input. Start arms the wait and Stop ends it; the filter lets
 * all events pass on.
 */
#include "terminal/ui/eingabewaechter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include "foundation/named.h"

TEingabeWaechter::TEingabeWaechter(QObject *parent)
    : QObject(parent), m_timer(Named(new QTimer(this), "TI_Abmelden"))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &TEingabeWaechter::Ruhe);
    QCoreApplication::instance()->installEventFilter(this);
}

TEingabeWaechter::~TEingabeWaechter()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void TEingabeWaechter::Start(int sekunden)
{
    if (sekunden <= 0) {
        m_timer->stop();
        return;
    }
    m_timer->start(sekunden * 1000);
}

void TEingabeWaechter::Stop()
{
    m_timer->stop();
}

bool TEingabeWaechter::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
        // Input only prolongs a running wait. After Stop or after Ruhe it takes a new Start.
        if (m_timer->isActive())
            m_timer->start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
