#pragma once
#include <QtGlobal>
#include <ctime>

// Durations follow the local zone's rules, so the tests run in one zone that changes its clocks
// (ctest sets it; a binary started by hand gets it here unless TZ names another).
inline void EnsureTestZone()
{
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", STECH_TEST_TZ);
    tzset();
}
