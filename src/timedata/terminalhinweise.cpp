/*
 * Turns a terminal's ages and counts into marks; an unknown age sets none, and 15 minutes means
 * above 900 seconds.
 */
#include "timedata/terminalhinweise.h"

TTerminalHinweise TerminalHinweise(const TTerminalAlter &alter, int stillMinuten, int altMinuten)
{
    TTerminalHinweise h;
    h.Still = alter.SeitKontakt && *alter.SeitKontakt > qint64(stillMinuten) * 60;
    h.Alt = alter.Wartend > 0 && alter.SeitAeltester && *alter.SeitAeltester > qint64(altMinuten) * 60;
    h.Abgelehnt = alter.Abgelehnt > 0;
    return h;
}
