#pragma once
#include <QString>

// Durations in seconds as the operator wants them: hours:minutes ("ANZEIGE" = "1" in section
// "Zeiterfassung" of the list "Bediener") or decimal hours.
QString FormatSeconds(qint64 seconds);
bool HoursMinutesDisplay();
QString FormatSecondsAs(qint64 seconds, bool hoursMinutes);

// A typed date ("5", "5.3", "5.3.7") completed to the short date text; never refused. Empty stays empty.
QString ValidateDateEntry(const QString &entry);
