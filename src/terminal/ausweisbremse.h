#pragma once
#include <QtGlobal>

// Slows the guessing of badge numbers down at the door: each unknown badge makes the terminal
// answer the next unknown badge later, 1 s at first, doubling up to 30 s; known badges are
// answered at once. While the answer to an unknown badge waits, no badge is read. Five minutes
// without an unknown badge and the next one is answered at once again. Times are milliseconds of
// a steady clock.
class TAusweisBremse
{
public:
    static constexpr qint64 kErsteMs = 1000;
    static constexpr qint64 kLaengsteMs = 30000;
    static constexpr qint64 kVergessenMs = 5 * 60 * 1000;

    // False while an answer waits: a badge read now is not looked at.
    bool Bereit(qint64 ms) const { return ms >= m_antwortAb; }
    // An unknown badge read at ms: how long its answer waits (0: at once).
    qint64 Unbekannt(qint64 ms);

private:
    int m_folge = 0;        // unknown badges in a row
    qint64 m_letzte = 0;    // when the last one was answered
    qint64 m_antwortAb = 0; // the waiting answer is shown then
};
