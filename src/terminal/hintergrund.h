#pragma once
#include <atomic>
#include <functional>

class QObject;
class QThread;

// Work a press started beside the window (sending, reading back, a badge's read): counted per
// worker and for the whole process, so that a caller can tell when everything asked is answered.
class THintergrundAuftraege
{
public:
    void Dazu();
    void Fertig();
    // The worker has gone: what it was asked and never answered will not be answered.
    void Aufgegeben();
    int Offen() const { return m_offen.load(); }
    // Nothing asked of any worker of the process is still unanswered.
    static bool AlleRuhig();

private:
    std::atomic<int> m_offen{0};
};

// Ends a worker's thread: aufhoeren runs on it after what was queued before, then its loop ends.
// True when it ended in time (thread and worker deleted); false when a call that never returns
// keeps it, and both are left to it: the program must end all the same.
bool ArbeiterBeenden(QThread *thread, QObject *arbeit, std::function<void()> aufhoeren, int wartenMs = 10000);
