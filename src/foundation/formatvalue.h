#pragma once
#include <QString>
#include <QVariant>

// Any value as text by a short format code: a letter and a width, sometimes more ("N15.2",
// "D10", "S20", "O12,X", "W20,1,1"). An empty code gives the value's plain text.
// Unreadable values give empty text; nothing raises.
QString FormatValue(const QString &code, const QVariant &value, bool blankZero = true);

// Spreadsheet-style picture formatting of a number with the installed separators: "0" digit,
// "#" optional digit, "," (in the integer part) thousands grouping, "." decimal point, other
// characters (also in quotes) literal; up to three ";"-separated sections for positive,
// negative and zero values. Rounds half away from zero at 15 significant digits.
// An empty picture gives FloatToStr.
QString FormatFloat(const QString &picture, double value);

// The digit words "NULL" .. "NEUN".
QString DigitWord(int digit);
