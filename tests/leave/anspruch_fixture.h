#pragma once
// A request of Anna's, her check and her accounts, as the entitlement tests build them.
#include "leave/anspruch.h"
#include "leave/tagzelle_fixture.h"

namespace kalender {

// Check rows from tomorrow to 31.12.2027, "1" unless overridden.
inline TCheckDaten Check(const QMap<int, QString> &overrides = {})
{
    TCheckDaten c;
    c.Offen = true;
    for (int d = Day(2026, 6, 11); d <= Day(2027, 12, 31); ++d)
        c.Buchen.insert(d, overrides.value(d, QStringLiteral("1")));
    return c;
}

inline TUrlaubskonten Accounts(bool thisYear = true, bool nextYear = true)
{
    TUrlaubskonten k;
    if (thisYear)
        k.insert(2026, {5, 30, 2, 7, 3});
    if (nextYear)
        k.insert(2027, {0, 30, 0, 0, 0});
    return k;
}

inline TKalenderAntrag Request(TDateTime von, TDateTime bis, int status = 0, int anfang = 0, int mitte = 0, int ende = 0)
{
    TKalenderAntrag a;
    a.valid = true;
    a.Personalnr = 1001;
    a.Von = von;
    a.Bis = bis;
    a.Status = status;
    a.Zeitart = QStringLiteral("U");
    a.Anfang = anfang;
    a.Mitte = mitte;
    a.Ende = ende;
    return a;
}

}  // namespace kalender
