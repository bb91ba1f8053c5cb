#pragma once
// Anna's calendar data over the small installation, read the way the calendar reads it.
#include "leave/monatskalender.h"
#include "leave/tagzelle_fixture.h"

namespace kalender {

class MonthCalendarDb : public FixtureSuite<MonthCalendarDb>
{
protected:
    void SetUp() override
    {
        daten.Antrag = AnnasRequest();
        daten.Zeitarten = LoadTimeTypeAttributes(db->Db());
        daten.Modus = TKalenderModus::Mitarbeiter;
    }
    FixedClock clock;
    TKalenderDaten daten;
};

}  // namespace kalender
