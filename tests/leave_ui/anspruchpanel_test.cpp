/*
 * Feeds the records calculated for a request from 15. to 17.06.2026 into the entitlement panel and
 * reads back the shown texts, by year and caption, to check the values and which captions share a
 * line.
 */
#include <gtest/gtest.h>

#include "leave/anspruch_fixture.h"
#include "leave/ui/anspruchpanel.h"

using namespace kalender;

namespace {

TEST(EntitlementPanel, YearsSideBySideWithSharedLines)
{
    TAnspruchPanel panel;
    TKalenderAntrag a = Request(D(2026, 6, 15), D(2026, 6, 17), 0, 1);
    panel.SetRecords(CalcEntitlement(a, false, kHeute, Check(), Accounts()).TM_Info);
    EXPECT_EQ(panel.objectName(), "GV_Info");
    EXPECT_EQ(panel.item(0, 0)->text(), "Anspruch");
    EXPECT_EQ(panel.ValueText(2026, "Jahr"), "2026");
    EXPECT_EQ(panel.ValueText(2027, "Jahr"), "2027");
    EXPECT_EQ(panel.ValueText(2026, "Genommen"), "3,5");
    EXPECT_EQ(panel.ValueText(2026, "Beantragt"), "2,5");
    EXPECT_EQ(panel.ValueText(2026, "Rest"), "25,5");
    // The rest of 2026 is carried over: 25,5 appears again as Vorjahr of 2027.
    EXPECT_EQ(panel.ValueText(2027, "Vorjahr"), "25,5");
    // "Vorjahr" and "Ansp. Akt." share a line, as do "Verfallen" and "Genommen".
    const int vorjahrRow = panel.findItems("Vorjahr", Qt::MatchExactly).first()->row();
    // Rows are looked up by caption, so lines may be reordered as long as these pairs stay
    // together. A missing caption leaves first() without an element, so captions must match
    // exactly.
    EXPECT_EQ(panel.findItems("Ansp. Akt.", Qt::MatchExactly).first()->row(), vorjahrRow);
    EXPECT_EQ(panel.findItems("Verfallen", Qt::MatchExactly).first()->row(),
              panel.findItems("Genommen", Qt::MatchExactly).first()->row());
    EXPECT_NE(panel.findItems("Geplant", Qt::MatchExactly).first()->row(), vorjahrRow);
}

}  // namespace
