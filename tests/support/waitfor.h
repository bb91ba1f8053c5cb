#pragma once
#include <QCoreApplication>
#include <QElapsedTimer>

// Lets the event loop run until pred holds or ms have passed; returns pred's last answer.
template <typename Pred>
bool WaitFor(Pred pred, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pred();
}
