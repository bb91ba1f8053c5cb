/*
 * Runs TerminalHinweise over a table of ages, counts and limits and checks the three flags it
 * returns, and Irgendeiner(), against each row.
 */
#include <gtest/gtest.h>

#include "timedata/terminalhinweise.h"

namespace {

TEST(TerminalHinweise, SilentAndOldWaitingByTheirLimits)
{
    // An unknown age: it must not raise a flag, even with 3 presses waiting.
    const std::optional<qint64> none;
    struct Case {
        const char *name;
        // In order: seconds since the last write, number waiting, age of the press in seconds,
        // number refused.
        TTerminalAlter alter;
        // In minutes, while the ages are seconds; reaching a limit is not enough: 15 means 900 s,
        // so 900 leaves Still false and 901 sets it.
        int still, alt;
        bool wantStill, wantAlt, wantAbgelehnt;
    };
    const Case cases[] = {
        {"just written", {0, 0, none, 0}, 15, 60, false, false, false},
        {"silent exactly 15 min", {900, 0, none, 0}, 15, 60, false, false, false},
        {"silent a second longer", {901, 0, none, 0}, 15, 60, true, false, false},
        {"never written", {none, 0, none, 0}, 15, 60, false, false, false},
        {"waiting exactly 1 h", {10, 2, 3600, 0}, 15, 60, false, false, false},
        {"waiting a second longer", {10, 2, 3601, 0}, 15, 60, false, true, false},
        {"old press but nothing waits", {10, 0, 7200, 0}, 15, 60, false, false, false},
        {"waiting, press time unknown", {10, 3, none, 0}, 15, 60, false, false, false},
        {"refused not acknowledged", {10, 0, none, 1}, 15, 60, false, false, true},
        {"all three", {5000, 1, 9000, 2}, 15, 60, true, true, true},
        {"limits of the caller", {301, 1, 601, 0}, 5, 10, true, true, false},
        {"clock of the server behind the row", {-30, 1, -30, 0}, 15, 60, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TTerminalHinweise h = TerminalHinweise(c.alter, c.still, c.alt);
        EXPECT_EQ(h.Still, c.wantStill);
        EXPECT_EQ(h.Alt, c.wantAlt);
        EXPECT_EQ(h.Abgelehnt, c.wantAbgelehnt);
        // Must be true as soon as one flag is, and false in the rows that expect none.
        EXPECT_EQ(h.Irgendeiner(), c.wantStill || c.wantAlt || c.wantAbgelehnt);
    }
}

}  // namespace
