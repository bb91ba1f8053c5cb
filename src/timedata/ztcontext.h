#pragma once
#include "foundation/clock.h"
#include "foundation/tdatetime.h"

class TsDatabase;
class TsTool;
class TZTBerechnung;
class TZTTools;

// The services a window shares with the rest of the program, handed over at its creation; the
// program entry builds it once. Nothing a window needs is reached through a global, so a test
// builds a context of its own and has nothing to reset afterwards.
struct TZTContext {
    TsDatabase *Database = nullptr;      // the program's connection; none: the window makes its own
    TZTTools *Tools = nullptr;           // time types, day models, employees
    TsTool *Tool = nullptr;              // styles and common tools
    TZTBerechnung *Berechnung = nullptr; // the calculation library binding
    ClockFunction Clock;                 // local "now"; empty: the program's clock

    TDateTime Now() const { return Clock ? FromQDateTime(Clock()) : ::Now(); }
    TDateTime Date() const { return DateOf(Now()); }
};
