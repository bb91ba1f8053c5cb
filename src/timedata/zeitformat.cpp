/*
 * Turns durations into display text, in the form chosen by the operator's setting, and completes
 * short date entries from today's date. The functions keep no state; HoursMinutesDisplay reads the
 * setting anew on each call.
 */
#include "zeitformat.h"

#include <QStringList>

#include "foundation/basisdef.h"
#include "foundation/clock.h"
#include "foundation/converters.h"
#include "foundation/formatvalue.h"

QString FormatSecondsAs(qint64 seconds, bool hoursMinutes)
{
    if (!hoursMinutes)
        return FormatValue(QStringLiteral("N15.2"), double(seconds) / 3600.0, true);
    // The sign is set apart so that it survives zero hours: -60 gives "-0:01". Leftover seconds
    // are cut off, so 5459 gives "1:30".
    const qint64 a = seconds < 0 ? -seconds : seconds;
    return (seconds < 0 ? QStringLiteral("-") : QString()) + QString::number(a / 3600) + QLatin1Char(':') +
           QStringLiteral("%1").arg((a % 3600) / 60, 2, 10, QLatin1Char('0'));
}

bool HoursMinutesDisplay()
{
    return BasisDef.ReadSetting(QStringLiteral("Bediener"), QStringLiteral("Zeiterfassung"),
                                QStringLiteral("ANZEIGE")) == QLatin1String("1");
}

QString FormatSeconds(qint64 seconds)
{
    return FormatSecondsAs(seconds, HoursMinutesDisplay());
}

QString ValidateDateEntry(const QString &entry)
{
    if (entry.isEmpty())
        return entry;
    const QStringList parts = entry.split(QLatin1Char('.'));
    int day = parts.size() > 0 ? ToInt(parts[0]) : 0;
    int month = parts.size() > 1 ? ToInt(parts[1]) : 0;
    int year = parts.size() > 2 ? ToInt(parts[2]) : 0;
    const QDate today = ToQDate(Now());
    // Missing parts count as 0 and are filled in: no year means this year, and 26 becomes 2026.
    if (year == 0)
        year = today.year();
    else if (year < 100)
        year += 2000;
    if (month == 0)
        month = today.month();
    if (day == 0)
        day = 1;
    TDateTime date;
    // An impossible date such as "31.2" comes back exactly as typed.
    if (!TryEncodeDate(year, month, day, date))
        return entry;  // not a date at all: left for the editor to refuse
    return DateToStr(date);
}
