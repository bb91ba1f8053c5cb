#pragma once
#include <atomic>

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
