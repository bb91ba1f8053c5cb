/*
 * Computes how long an unknown badge's answer waits: 0, 1, 2, 4, 8, 16, then 30 s at most.
 */
#include "ausweisbremse.h"

#include <algorithm>

qint64 TAusweisBremse::Unbekannt(qint64 ms)
{
    if (m_folge > 0 && ms - m_letzte >= kVergessenMs)
        m_folge = 0;
    qint64 warten = 0;
    if (m_folge > 0)
        warten = std::min(kLaengsteMs, kErsteMs << std::min(m_folge - 1, 15));
    ++m_folge;
    m_letzte = ms + warten;
    m_antwortAb = ms + warten;
    return warten;
}
