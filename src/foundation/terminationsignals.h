#pragma once
#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (session end, kill, Ctrl+C) as a Qt signal on the main thread, so
// that the program ends the way its own "close" does instead of dying or ignoring them. The
// handlers only write the signal number into a pipe; a socket notifier reads it in the event loop.
class TTerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TTerminationSignals(QObject *parent = nullptr);
    ~TTerminationSignals() override;

    // (Re)installs the handlers: a library loaded later (the embedded database engine) may have
    // put its own in their place.
    void Install();

signals:
    void Received(int signalNumber);

private:
    void ReadPipe();
    QSocketNotifier *m_notifier = nullptr;
};
