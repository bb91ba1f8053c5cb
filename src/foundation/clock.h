#pragma once
#include <functional>
#include "tdatetime.h"

// The one source of local "now". Tests install a fixed or stepping clock.
using ClockFunction = std::function<QDateTime()>;
void SetClock(ClockFunction clock);  // empty function: the system clock
QDateTime CurrentDateTime();
TDateTime Now();
TDateTime Date();
