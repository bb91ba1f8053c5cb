#pragma once
#include <QString>

#include "foundation/tdatetime.h"

// The request under the list's focus, as the calendar, the group overview and the entitlement
// overview read it. The window copies it in at every focus change and after every edit.
struct TFocusedRequest {
    bool valid = false;
    QString Guid;
    qint32 Personalnr = 0;
    TDateTime Von;
    TDateTime Bis;
    int Status = 0;
    QString Zeitart;
    int Anfang = 0;
    int Mitte = 0;
    int Ende = 0;
};
