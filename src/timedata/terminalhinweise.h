#pragma once
#include <QtGlobal>
#include <optional>

// What a terminal's row in ZT_TERMINAL says, in the ages the server computed (seconds by its
// clock): enough to decide its marks.
struct TTerminalAlter {
    std::optional<qint64> SeitKontakt;   // since the last contact; none: never written
    int Wartend = 0;                     // bookings waiting in its journal
    std::optional<qint64> SeitAeltester; // since the oldest waiting one's press; none: not known
    int Abgelehnt = 0;                   // refused bookings nobody acknowledged yet
};

struct TTerminalHinweise {
    bool Still = false;      // silent longer than allowed
    bool Alt = false;        // a waiting booking older than allowed
    bool Abgelehnt = false;  // refused bookings not acknowledged
    bool Irgendeiner() const { return Still || Alt || Abgelehnt; }
};

// The marks of one terminal ("ztdb terminals" and the service's figures): silent for longer than
// stillMinuten, a waiting booking pressed longer than altMinuten ago. Exactly the limit is no mark.
TTerminalHinweise TerminalHinweise(const TTerminalAlter &alter, int stillMinuten = 15, int altMinuten = 60);
