/*
 * Supplies local time from one replaceable clock; its function-local static is built on first use,
 * even during static initialisation.
 */
#include "clock.h"

namespace {
ClockFunction &clockFunction()
{
    static ClockFunction f;
    return f;
}
} // namespace

void SetClock(ClockFunction clock) { clockFunction() = std::move(clock); }

QDateTime CurrentDateTime()
{
    const auto &f = clockFunction();
    return f ? f() : QDateTime::currentDateTime();
}

TDateTime Now() { return FromQDateTime(CurrentDateTime()); }
TDateTime Date() { return DateOf(Now()); }
