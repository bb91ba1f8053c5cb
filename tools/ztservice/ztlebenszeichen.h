#pragma once
#include "ztservice.h"

// How long the drain may go without a step before it counts as stuck: every statement of the
// service is cut at its deadline, so a loop that is alive steps within a statement's deadline,
// twice over for the one that meets a dying connection and the one that reports it.
constexpr qint64 SchrittLimitMs(int zeitlimitSekunden) { return qint64(zeitlimitSekunden) * 2000; }

// A library call that has run longer than its limit (the service cannot stop it, only end).
inline bool BibliothekUeberLimit(const TZTServiceZustand &z, qint64 nowMs, qint64 bibliothekLimitMs)
{
    return z.BibliothekSeitMs > 0 && nowMs - z.BibliothekSeitMs > bibliothekLimitMs;
}

// Whether the service is alive for systemd's watchdog: the drain loop stepped recently, or it is
// in a library call still within its limit (a long booking is no hang).
inline bool DienstLebt(const TZTServiceZustand &z, qint64 nowMs, qint64 schrittLimitMs, qint64 bibliothekLimitMs)
{
    const bool schritt = z.LetzterSchrittMs > 0 && nowMs - z.LetzterSchrittMs <= schrittLimitMs;
    const bool bibliothek = z.BibliothekSeitMs > 0 && !BibliothekUeberLimit(z, nowMs, bibliothekLimitMs);
    return schritt || bibliothek;
}
