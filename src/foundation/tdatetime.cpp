/*
 * Converts day-count date-times to and from Qt's date and time classes, calendar parts and text.
 * Reading goes through splitValue, which rounds to the millisecond once and then splits, so the
 * day and the time taken from one value agree. Nothing is kept between calls, so they may come in
 * any order.
 */
#include "tdatetime.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr qint64 kJulianDayZero = 2415019;  // QDate(1899, 12, 30).toJulianDay()

// Whole days and milliseconds of the time of day, both taken from the value rounded to the
// millisecond: 08:00 stored as 0.3333.. reads as 08:00:00.000, and a sum that lands a hair below
// midnight reads as 00:00 of the next day, not 23:59:59.999 of the day before.
void splitValue(double v, qint64 &days, qint64 &ms)
{
    // Within this bound the product below stays under 8.64e16, which fits the 64-bit result of
    // llround. The negated comparison lets NaN in, since comparing NaN yields false.
    if (!(std::fabs(v) < 1e9)) {  // far outside the calendar, or NaN
        // The clamp keeps the cast in range; infinities and NaN become day 0.
        days = std::isfinite(v) ? qint64(std::clamp(std::trunc(v), -1e12, 1e12)) : 0;
        ms = 0;
        return;
    }
    const qint64 total = std::llround(v * kMSecsPerDay);
    // For -1.25 the total is -108000000: the division gives day -1, and the remainder of the
    // absolute total is 21600000, which is 06:00.
    days = total / qint64(kMSecsPerDay);  // towards zero: the time stays a positive fraction
    ms = (total < 0 ? -total : total) % qint64(kMSecsPerDay);
}

qint64 timeMSecs(double v)
{
    qint64 days, ms;
    splitValue(v, days, ms);
    return ms;
}

qint64 wholeDays(double v)
{
    qint64 days, ms;
    splitValue(v, days, ms);
    return days;
}
} // namespace

int DaysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    // 2000 is a leap year, 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

bool IsValidDate(int year, int month, int day)
{
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

bool TryEncodeDate(int year, int month, int day, TDateTime &result)
{
    // On failure result keeps its old value.
    if (!IsValidDate(year, month, day))
        return false;
    result = TDateTime(double(QDate(year, month, day).toJulianDay() - kJulianDayZero));
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime r;
    // The 0 for an invalid date also stands for 30.12.1899; TryEncodeDate tells the two apart.
    return TryEncodeDate(year, month, day, r) ? r : TDateTime();
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    // Parts are not range-checked: hour 25 gives more than one day.
    return TDateTime((hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / kMSecsPerDay);
}

QDate ToQDate(TDateTime dt)
{
    return QDate::fromJulianDay(wholeDays(dt.value) + kJulianDayZero);
}

QTime ToQTime(TDateTime dt)
{
    return QTime::fromMSecsSinceStartOfDay(int(timeMSecs(dt.value)));
}

QDateTime ToQDateTime(TDateTime dt)
{
    return QDateTime(ToQDate(dt), ToQTime(dt));
}

TDateTime FromQDate(const QDate &date)
{
    return date.isValid() ? TDateTime(double(date.toJulianDay() - kJulianDayZero)) : TDateTime();
}

TDateTime FromQTime(const QTime &time)
{
    return time.isValid() ? TDateTime(time.msecsSinceStartOfDay() / kMSecsPerDay) : TDateTime();
}

TDateTime FromQDateTime(const QDateTime &dt)
{
    if (!dt.isValid())
        return TDateTime();
    const double day = double(FromQDate(dt.date()));
    const double t = FromQTime(dt.time());
    // Before day 0 the time is subtracted, as splitValue expects: 29.12.1899 06:00 is -1 - 0.25 =
    // -1.25. Adding would give -0.75, which reads as 30.12.1899 18:00.
    return TDateTime(day < 0 ? day - t : day + t);
}

void DecodeDate(TDateTime dt, int &year, int &month, int &day)
{
    ToQDate(dt).getDate(&year, &month, &day);
}

void DecodeTime(TDateTime dt, int &hour, int &minute, int &second, int &msec)
{
    qint64 ms = timeMSecs(dt.value);
    hour = int(ms / 3600000);
    ms %= 3600000;
    minute = int(ms / 60000);
    ms %= 60000;
    second = int(ms / 1000);
    msec = int(ms % 1000);
}

TDateTime DateOf(TDateTime dt) { return TDateTime(double(wholeDays(dt.value))); }
TDateTime TimeOf(TDateTime dt) { return TDateTime(timeMSecs(dt.value) / kMSecsPerDay); }
// Qt counts Monday as 1 to Sunday as 7, so Sunday becomes 7 % 7 + 1 = 1 and Saturday 7.
int DayOfWeek(TDateTime dt) { return ToQDate(dt).dayOfWeek() % 7 + 1; }
int YearOf(TDateTime dt) { return ToQDate(dt).year(); }
int MonthOf(TDateTime dt) { return ToQDate(dt).month(); }
int DayOf(TDateTime dt) { return ToQDate(dt).day(); }

QString DateToStr(TDateTime dt) { return ToQDate(dt).toString(QStringLiteral("dd.MM.yyyy")); }
QString TimeToStr(TDateTime dt) { return ToQTime(dt).toString(QStringLiteral("HH:mm:ss")); }

QString DateTimeToStr(TDateTime dt)
{
    // Tests milliseconds, not the printed seconds: 400 ms past midnight still prints 00:00:00.
    if (timeMSecs(dt.value) == 0)
        return DateToStr(dt);
    return DateToStr(dt) + QLatin1Char(' ') + TimeToStr(dt);
}
