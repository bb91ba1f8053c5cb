#pragma once
#include "foundation/tdatetime.h"

// The presses of the queue driver, shared with the tests that check their bookings.
// Press i lies i minutes after 08:00 of 01.01.2024; every 50th clock-in is pressed in the same
// millisecond as the clock-out before it (ties that only the order of insertion decides).
inline TDateTime PressTime(int i)
{
    const int minute = i % 50 == 26 ? i - 1 : i;
    return TDateTime(EncodeDate(2024, 1, 1).value + 8.0 / 24 + minute / 1440.0);
}

// Every tenth press, clock-ins and clock-outs alike, comes late.
inline bool IsLatePress(int i) { return i % 20 == 4 || i % 20 == 13; }
