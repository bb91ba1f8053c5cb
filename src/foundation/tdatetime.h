#pragma once
#include <QDateTime>
#include <QMetaType>
#include <QString>

// Days since 30.12.1899 00:00, the fraction being the time of day. A negative value keeps its
// time as a positive fraction: -1.25 is 29.12.1899 06:00.
// A distinct type (not a bare double) so that a QVariant can tell a date-time from a number.
struct TDateTime {
    double value = 0.0;
    constexpr TDateTime() = default;
    constexpr TDateTime(double v) : value(v) {}
    constexpr operator double() const { return value; }
};
Q_DECLARE_METATYPE(TDateTime)

constexpr double kMSecsPerDay = 86400000.0;
constexpr double kSecsPerDay = 86400.0;

int DaysInMonth(int year, int month);
bool IsValidDate(int year, int month, int day);
bool TryEncodeDate(int year, int month, int day, TDateTime &result);
TDateTime EncodeDate(int year, int month, int day);                    // 0 when invalid
TDateTime EncodeTime(int hour, int minute, int second, int msec = 0);  // fraction of a day
void DecodeDate(TDateTime dt, int &year, int &month, int &day);
void DecodeTime(TDateTime dt, int &hour, int &minute, int &second, int &msec);

TDateTime DateOf(TDateTime dt);  // whole day (midnight)
TDateTime TimeOf(TDateTime dt);  // time of day as a fraction in [0, 1)
int DayOfWeek(TDateTime dt);     // 1 = Sunday ... 7 = Saturday
int YearOf(TDateTime dt);
int MonthOf(TDateTime dt);
int DayOf(TDateTime dt);

QDate ToQDate(TDateTime dt);
QTime ToQTime(TDateTime dt);
QDateTime ToQDateTime(TDateTime dt);  // local time, no zone conversion
TDateTime FromQDate(const QDate &date);
TDateTime FromQTime(const QTime &time);
TDateTime FromQDateTime(const QDateTime &dt);

// The program's date-time text: "dd.mm.yyyy hh:nn:ss", the time omitted at exactly midnight.
QString DateTimeToStr(TDateTime dt);
QString DateToStr(TDateTime dt);  // "dd.mm.yyyy"
QString TimeToStr(TDateTime dt);  // "hh:nn:ss"
