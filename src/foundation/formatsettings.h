#pragma once
#include <QChar>
#include <QString>
#include <QStringList>

// The number and date conventions every conversion of the program uses. They are German and
// fixed at start-up, whatever the machine's locale says.
struct TFormatSettings {
    QChar DecimalSeparator = u',';
    QChar ThousandSeparator = u'.';
    QString CurrencyString = QStringLiteral("EUR");
    int CurrencyFormat = 3;  // amount, blank, symbol
    int NegCurrFormat = 8;   // minus sign first, then as above
    int CurrencyDecimals = 2;
    QChar DateSeparator = u'.';
    QChar TimeSeparator = u':';
    QChar ListSeparator = u';';
    // Patterns: "mm" is the month, "nn" the minute ("mm" after "hh" and ":" reads as minutes too).
    QString ShortDateFormat = QStringLiteral("dd.mm.yyyy");
    QString LongDateFormat = QStringLiteral("dd.mm.yyyy hh:nn:ss");
    QString ShortTimeFormat = QStringLiteral("hh:nn");
    QString LongTimeFormat = QStringLiteral("hh:nn:ss");
    QString TimeAMString;  // 24-hour clock
    QString TimePMString;
    int TwoDigitYearCenturyWindow = 50;
    QStringList ShortMonthNames;  // January first
    QStringList LongMonthNames;
    QStringList ShortDayNames;  // Sunday first
    QStringList LongDayNames;
};

// The start-up values.
TFormatSettings GermanFormatSettings();

// The installed settings; the start-up values are installed at first use.
const TFormatSettings &FormatSettings();
// Replaces the installed settings (tests of other orders; GermanFormatSettings() restores).
void SetFormatSettings(const TFormatSettings &settings);

enum class TDateOrder { MDY, DMY, YMD };

// The order of day, month and year in a date pattern: the first of D, M, Y (E counts as Y),
// without regard to case, decides; none of them counts as month-day-year.
TDateOrder GetDateOrder(const QString &format);
