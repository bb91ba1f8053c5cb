/*
 * Turns SIGTERM, SIGINT and SIGHUP into the Qt signal Received. The handler writes the signal
 * number to a pipe as one byte, and a notifier on the read end makes ReadPipe emit it from the
 * event loop. The pipe outlives the object, so a later one reuses it.
 */
#include "foundation/terminationsignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int g_pipe[2] = {-1, -1};  // one watcher per process: signal handlers are process-wide

void OnSignal(int signalNumber)
{
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &number, 1);
    errno = saved;
}

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
}  // namespace

TTerminationSignals::TTerminationSignals(QObject *parent) : QObject(parent)
{
    if (g_pipe[0] < 0) {
        if (::pipe(g_pipe) != 0)
            return;
        // Non-blocking ends let ReadPipe stop at an empty pipe and keep the handler from hanging
        // on a full one.
        for (const int fd : g_pipe) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
        }
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TTerminationSignals::ReadPipe);
    Install();
}

TTerminationSignals::~TTerminationSignals()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int s : kSignals)
        ::sigaction(s, &action, nullptr);
}

void TTerminationSignals::Install()
{
    if (g_pipe[1] < 0)
        return;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int s : kSignals)
        ::sigaction(s, &action, nullptr);
}

void TTerminationSignals::ReadPipe()
{
    unsigned char number = 0;
    // One activation may cover several signals, so read until empty.
    while (::read(g_pipe[0], &number, 1) == 1)
        emit Received(number);
}
