#pragma once
#include <QString>
#include <QVariant>
#include "tdatetime.h"

// Tolerant readers: they never raise; unreadable input reads as 0.

// The leading integer: blanks and a sign may lead, "$", "x" and "0x" introduce hexadecimal
// digits; reading stops before the first character that does not fit (also before a digit that
// would overflow). "12abc" -> 12, "abc" -> 0, "15.2" -> 15.
int ToInt(const QString &text);

// The leading decimal number with "." as decimal point; a "," where reading stops is taken as
// the decimal point instead. No thousands separators: "1.234,5" -> 1.234.
double ToFloat(const QString &text);

// Date-time of a value: numbers and date-time values as they are, anything else read from its
// text, which may be a partial date ("15.3."), a date with a time, or a bare time ("10:30", "15").
// Missing parts default to the current date; out-of-range parts are limited.
TDateTime ToDateTime(const QVariant &value);
TDateTime ToTime(const QVariant &value);  // the time-of-day part of ToDateTime

// Strict reading with the current formats: a date ("dd.mm.yyyy", "dd.mm.yy", "dd.mm"),
// optionally followed by a time ("hh:nn[:ss[,zzz]]" or "hh"), or a time alone.
bool TryStrToDateTime(const QString &text, TDateTime &value);

// The program variable name as a date-time: strict reading first, ToDateTime as fallback.
TDateTime GetVarDate(const QString &name);

// x rounded to decimals places; a scaled fraction above about 0.499 rounds away from zero.
double RoundValue(int decimals, double x);

// The platform text of a value: numbers with "," as decimal separator (FloatToStr), date-times
// as DateTimeToStr, byte strings as Windows-1252; null gives empty text.
QString VarToStr(const QVariant &value);
// Shortest text of x with up to precision significant digits, "," as decimal separator;
// very large or small values in exponent form ("1,5E20", "1E-6").
QString FloatToStr(double x, int precision = 15);

// True for a QVariant holding TDateTime, QDateTime, QDate or QTime; value receives it.
bool VariantDateTime(const QVariant &v, TDateTime &value);
