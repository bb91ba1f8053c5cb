/*
 * Turns a value into text in two ways: by a letter-and-width code and by a spreadsheet-like
 * picture. FormatValue first reduces the value to its plain text, then the code letter picks a
 * helper; number codes parse that text back to a double, while date codes return to the variant
 * itself. The picture route splits the picture into sections, rounds the number into digit strings
 * and lays those digits into the placeholders; code "R" joins the two routes. Separators and date
 * order are read from FormatSettings() during the call, so nothing is kept between calls.
 */
#include "formatvalue.h"

#include <QDate>
#include <cmath>
#include "converters.h"
#include "formatsettings.h"
#include "tdatetime.h"
#include "textutils.h"

namespace {
// A width below 1 means no limit, which is how a code without a number leaves the text whole.
QString cut(const QString &text, int width) { return width >= 1 ? text.left(width) : text; }

QString twoDigits(int v) { return QString::number(v).rightJustified(2, u'0'); }

// Pads with "0" on the left to width, after a leading minus sign.
QString zeroPad(const QString &text, int width)
{
    // Text that already fills the width is returned uncut; shortening is left to the callers.
    if (width < 1 || text.size() >= width)
        return text;
    // The zeros go between sign and digits: "-5" at width 4 becomes "-005".
    const bool negative = text.startsWith(u'-');
    const QString fill(width - text.size(), u'0');
    return negative ? u'-' + fill + text.mid(1) : fill + text;
}

// Plain text of a value: a date-time as its date, a pure time of day as its time.
QString baseText(const QVariant &value)
{
    TDateTime dt;
    if (VariantDateTime(value, dt)) {
        // A zero day part with a non-zero value is a pure time of day. The value 0 itself has no
        // time either and goes through DateToStr.
        if (DateOf(dt) == 0 && dt.value != 0)
            return TimeToStr(dt);
        return DateToStr(dt);
    }
    return VarToStr(value);
}

// The width selects a layout here and does not cut: with the German settings 8 gives "05.03.24"
// and 16 gives "05.03.2024 14:30". A width without a layout gives empty text.
QString formatDate(TDateTime dt, int width)
{
    const TFormatSettings &fs = FormatSettings();
    const QString ds = fs.DateSeparator;
    const QString ts = fs.TimeSeparator;
    int year, month, day, hour, minute, second, msec;
    DecodeDate(dt, year, month, day);
    DecodeTime(dt, hour, minute, second, msec);
    const QString dd = twoDigits(day), mm = twoDigits(month);
    const QString yyyy = QString::number(year).rightJustified(4, u'0');
    const QString yy = twoDigits(year % 100);
    // The installed order governs just the layouts with day, month and year; the shorter ones keep
    // their fixed order.
    const TDateOrder order = GetDateOrder(fs.ShortDateFormat);
    auto threeColumns = [&](const QString &year) {
        switch (order) {
        case TDateOrder::DMY:
            return dd + ds + mm + ds + year;
        case TDateOrder::MDY:
            return mm + ds + dd + ds + year;
        case TDateOrder::YMD:
        default:
            return year + ds + mm + ds + dd;
        }
    };
    switch (width) {
    case 2:
        return dd + ds + mm;
    case 4:
        return yyyy;
    case 5:
        return mm + ds + yy;
    case 7:
        return mm + ds + yyyy;
    case 8:
        return threeColumns(yy);
    case 10:
        return threeColumns(yyyy);
    case 16:
        return threeColumns(yyyy) + u' ' + twoDigits(hour) + ts + twoDigits(minute);
    case 19:
        return threeColumns(yyyy) + u' ' + twoDigits(hour) + ts + twoDigits(minute) + ts + twoDigits(second);
    default:
        return QString();
    }
}

QString formatTime(TDateTime t, int width)
{
    const QString ts = FormatSettings().TimeSeparator;
    int hour, minute, second, msec;
    DecodeTime(t, hour, minute, second, msec);
    switch (width) {
    case 2:
        return twoDigits(hour);
    case 5:
        return twoDigits(hour) + ts + twoDigits(minute);
    case 8:
        return twoDigits(hour) + ts + twoDigits(minute) + ts + twoDigits(second);
    default:
        return QString();
    }
}

// The letter's case decides how zero is treated: capitals have the special zero forms below, small
// letters format it like other numbers. "N" and "n" drop the padding blanks that "F" and "f" keep.
QString formatNumber(QChar c, const QString &rest, int width, const QString &base, bool blankZero)
{
    const bool upper = c.isUpper();
    const bool trimmed = c == u'N' || c == u'n';
    const qsizetype dot = rest.indexOf(u'.');
    const bool hasDecimals = dot >= 0;
    // At most two characters after the point are read as the number of decimals, and a negative
    // result counts as 0.
    const int decimals = hasDecimals ? qMax(0, ToInt(rest.mid(dot + 1, 2))) : 0;
    const double x = ToFloat(base);
    const bool zeroPadding = rest.startsWith(u'0');

    if (x == 0 && upper) {
        // With blankZero off, a plain "0" is returned without regard to width or decimals. With it
        // on, the field is left empty, or filled with zeros when the width is written with a
        // leading "0".
        if (!blankZero)
            return QStringLiteral("0");
        return zeroPadding ? FillString(u'0', width) : QString();
    }
    QString text;
    if (!hasDecimals) {
        text = FloatToStr(x);
    } else {
        // Rounds before printing, so QString::number merely writes out the chosen places. It
        // prints a point, which is exchanged for the installed separator after padding and
        // trimming.
        text = QString::number(RoundValue(decimals, x), 'f', decimals);
        if (width >= 1)
            text = text.rightJustified(width, u' ');
        if (trimmed)
            text = text.trimmed();
        text.replace(u'.', FormatSettings().DecimalSeparator);
    }
    if (width < 1)
        return text;  // no width: no limit
    // Trimmed text can still be short here: -3.5 under "N08.2" is "-3,50" at this point and
    // becomes "-0003,50". Under "F" the decimals branch has already filled the width with blanks,
    // so no zeros are added.
    if (text.size() < width)
        return zeroPadding ? zeroPad(text, width) : text;
    // Text that is too long loses its right end, so the leading digits survive.
    return text.left(width);
}

// "O" and "o": integer digits padded with "0", then the second comma-separated field of the rest.
QString formatPadded(const QString &digits, const QString &rest, int width)
{
    // The second field is appended after padding and does not count towards the width: digits "42"
    // under "O5,X" give "00042X".
    return zeroPad(digits, width) + GetField(rest, 1, u',', false);
}

const char *const kDigitWords[] = {"NULL", "EINS", "ZWEI", "DREI", "VIER", "FÜNF", "SECHS", "SIEBEN", "ACHT", "NEUN"};

QString digitsOf(const QString &base)
{
    // The sign is dropped because the callers index single digits and turn them into words.
    const qint64 v = ToInt(base);
    return QString::number(v < 0 ? -v : v);
}

// "W": A[.B],L,M: line width A, fill width B, wanted line L, most lines M.
QString formatDigitWords(const QString &rest, const QString &base)
{
    const QString first = GetField(rest, 0, u',', true);
    const int lineWidth = ToInt(TextBefore(first, u'.'));
    // Without ".B" the line is filled up to the width at which it is broken.
    const int fillWidth = first.contains(u'.') ? ToInt(TextAfter(first, u'.')) : lineWidth;
    const int wanted = qMax(1, ToInt(GetField(rest, 1, u',', true)));
    const int most = ToInt(GetField(rest, 2, u',', true));

    QStringList lines;
    QString line;
    for (const QChar d : digitsOf(base)) {
        const QString word = DigitWord(d.unicode() - u'0');
        if (line.isEmpty()) {
            // Words are joined by "-", and the >= test reserves room for that hyphen. With width
            // 10 the number 123 gives "EINS-ZWEI" (9 characters); "DREI" would pass the limit and
            // starts line two.
            line = word;
        } else if (lineWidth >= 1 && line.size() + word.size() >= lineWidth) {
            lines.append(line);
            line = word;
        } else {
            line += u'-' + word;
        }
    }
    lines.append(line);
    // A number needing more lines than allowed shows stars instead of a truncated amount. The
    // limit is at least the wanted line, so leaving out M still permits lines up to L.
    if (lines.size() > qMax(wanted, most))
        return FillString(u'*', fillWidth);
    // A wanted line past the last one stays empty and comes out as a row of "-", closing the
    // unused space.
    const QString chosen = wanted <= lines.size() ? lines.at(wanted - 1) : QString();
    return chosen.leftJustified(fillWidth, u'-');
}

QString formatShiftedDate(const QString &rest, const QVariant &value)
{
    // Zero or more adds that many days; a negative number names a day in the month after the
    // source date. The time of day is removed first so that it does not affect the result.
    const qint64 n = ToInt(rest);
    const TDateTime source = ToDateTime(value);
    if (source == 0)
        return QString();
    const TDateTime date = DateOf(source);
    TDateTime result;
    if (n >= 0) {
        result = TDateTime(date.value + double(n));
    } else {
        // Day -n of the following month.
        const qint64 k = -n;
        int year, month, day;
        DecodeDate(date, year, month, day);
        if (++month > 12) {
            month = 1;
            ++year;
        }
        // Up to 31 the day is held to the month's length: -31 on a January 2023 date gives
        // 28.02.2023. Larger numbers run on into later months: -45 counts from 1 February and
        // gives 17.03.2023.
        if (k <= 31)
            result = EncodeDate(year, month, qMin(int(k), DaysInMonth(year, month)));
        else
            result = TDateTime(EncodeDate(year, month, 1).value + double(k - 1));
    }
    return result == 0 ? QString() : formatDate(result, 10);
}

// Decimal digits of a non-negative value rounded half away from zero to the given places,
// working on its 15 significant digits so that 1.005 reads as written.
void decimalDigits(double value, int decimals, QString &intPart, QString &fracPart)
{
    QString digits;
    int point = 1;
    if (value != 0) {
        // Fourteen places after the first digit make 15 significant digits. For 1.005 they start
        // "1005" with point 1, meaning one digit stands before the decimal point.
        const QString e = QString::number(value, 'e', 14);  // d.dddddddddddddde+XX
        const qsizetype ePos = e.indexOf(u'e');
        digits = e.left(1) + e.mid(2, ePos - 2);
        point = e.mid(ePos + 1).toInt() + 1;
    } else {
        digits = QStringLiteral("0");
    }
    // Values below 0.1 get their leading zeros written out, so that point can be 0 and serve as an
    // index: 0.05 becomes digits "05...".
    if (point <= 0) {
        digits = QString(-point, u'0') + digits;
        point = 0;
    }
    const qsizetype keep = point + decimals;
    if (keep < digits.size()) {
        // The first dropped digit alone decides the rounding. For 1.005 at two places keep is 3,
        // the digit there is "5", and "100" becomes "101", read as 1.01.
        const bool up = digits[keep] >= u'5';
        digits.truncate(keep);
        if (up) {
            qsizetype i = keep - 1;
            for (; i >= 0; --i) {
                if (digits[i] == u'9') {
                    digits[i] = u'0';
                } else {
                    digits[i] = QChar(digits[i].unicode() + 1);
                    break;
                }
            }
            // The carry ran through every kept digit, so the number gains a place: 9.99 at one
            // place turns "99" into "00", then "100" with point 2, giving 10.0. With nothing kept,
            // as for 0.5 at no places, this step produces the "1".
            if (i < 0) {
                digits.prepend(u'1');
                ++point;
            }
        }
    } else {
        digits += QString(keep - digits.size(), u'0');
    }
    intPart = digits.left(point);
    // One digit stays, so zero reads "0" and not as empty text.
    while (intPart.size() > 1 && intPart.startsWith(u'0'))
        intPart.remove(0, 1);
    if (intPart.isEmpty())
        intPart = QStringLiteral("0");
    fracPart = digits.mid(point, decimals);
}

bool hasNonZeroDigit(const QString &digits)
{
    for (const QChar c : digits)
        if (c >= u'1' && c <= u'9')
            return true;
    return false;
}

QStringList pictureSections(const QString &picture)
{
    // Quotes are copied along with their content because formatSection parses them again; a ";"
    // between quotes does not split. The result has at least one section, and empty ones keep
    // their place so that callers can test for them.
    QStringList sections;
    QString current;
    QChar quote;
    for (const QChar c : picture) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u';') {
            sections.append(current);
            current.clear();
            continue;
        }
        current += c;
    }
    sections.append(current);
    return sections;
}

// One section of a picture, value already without sign.
QString formatSection(const QString &section, double value, bool &isZero)
{
    // Pass 1: the placeholders.
    int intPlaceholders = 0, minIntDigits = 0, fracPlaceholders = 0, minFracDigits = 0;
    // The placeholders are counted before output starts, because rounding needs the number of
    // decimals and digit placement needs the number of integer placeholders.
    bool grouping = false, hasPoint = false, seenZero = false;
    QChar quote;
    for (const QChar c : section) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'0' || c == u'#') {
            if (hasPoint) {
                ++fracPlaceholders;
                // The last "0" after the point sets the minimum, so "0.0#0" shows at least three
                // decimals.
                if (c == u'0')
                    minFracDigits = fracPlaceholders;
            } else {
                ++intPlaceholders;
                // From the first "0" on, later integer placeholders are mandatory too: "#0##"
                // demands three digits.
                seenZero = seenZero || c == u'0';
                if (seenZero)
                    ++minIntDigits;
            }
        } else if (c == u'.' && !hasPoint) {
            hasPoint = true;
        } else if (c == u',' && !hasPoint) {
            grouping = true;
        }
    }

    QString intPart, fracPart;
    decimalDigits(value, fracPlaceholders, intPart, fracPart);
    // Judged on the rounded digits, so FormatFloat can leave out the minus when -0.001 shows as
    // "0,00".
    isZero = !hasNonZeroDigit(intPart) && !hasNonZeroDigit(fracPart);
    // A lone zero is removed and comes back only where a "0" placeholder asks for it: 0.5 is ",5"
    // under "#.#" and "0,5" under "0.#".
    if (intPart == QStringLiteral("0"))
        intPart.clear();
    intPart = intPart.rightJustified(minIntDigits, u'0');
    qsizetype fracShown = fracPart.size();
    // Trailing zeros beyond the mandatory places belong to "#" placeholders and are left out.
    while (fracShown > minFracDigits && fracPart[fracShown - 1] == u'0')
        --fracShown;

    // Pass 2: emit digits and literals in picture order.
    const TFormatSettings &fs = FormatSettings();
    const qsizetype intLength = intPart.size();
    // Positions count from the units digit, so the separator falls after positions 3, 6 and so on,
    // wherever the placeholders stand.
    auto emitIntDigit = [&](QString &out, qsizetype fromRight) {
        out += intPart[intLength - 1 - fromRight];
        if (grouping && fromRight > 0 && fromRight % 3 == 0)
            out += fs.ThousandSeparator;
    };
    QString out;
    int intIndex = 0, fracIndex = 0;
    bool pointDone = false;
    quote = QChar();
    for (const QChar c : section) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                out += c;
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
        } else if ((c == u'0' || c == u'#') && !pointDone) {
            const qsizetype fromRight = intPlaceholders - 1 - intIndex;
            // The first placeholder also emits the digits that have no placeholder of their own,
            // so "0" still shows 123 in full.
            if (intIndex == 0)
                for (qsizetype k = intLength - 1; k > fromRight; --k)
                    emitIntDigit(out, k);
            // Placeholders left of the number's first digit emit nothing; the mandatory zeros are
            // already part of intPart.
            if (fromRight < intLength)
                emitIntDigit(out, fromRight);
            ++intIndex;
        } else if (c == u'0' || c == u'#') {
            if (fracIndex < fracShown)
                out += fracPart[fracIndex];
            ++fracIndex;
        } else if (c == u'.' && !pointDone) {
            pointDone = true;
            // A picture such as ".00" has no integer placeholder, so the integer digits are
            // emitted at the point: 12.5 gives "12,50".
            if (intPlaceholders == 0)
                for (qsizetype k = intLength - 1; k >= 0; --k)
                    emitIntDigit(out, k);
            // The separator disappears together with the decimals: 3 under "0.##" is "3".
            if (fracShown > 0)
                out += fs.DecimalSeparator;
        } else if (c == u',' && !pointDone) {
            // grouping marker, placed by the digits
        } else {
            out += c;
        }
    }
    return out;
}
} // namespace

QString DigitWord(int digit)
{
    // A digit outside 0 to 9 gives empty text, which also guards the array index.
    return digit >= 0 && digit <= 9 ? QString::fromUtf8(kDigitWords[digit]) : QString();
}

QString FormatFloat(const QString &picture, double value)
{
    if (picture.isEmpty())
        return FloatToStr(value);
    const QStringList sections = pictureSections(picture);
    bool isZero = false;
    // The second section receives the amount without sign and no minus is added, so the picture
    // must supply its own sign or brackets. An empty section falls back to the first.
    if (value < 0 && sections.size() >= 2 && !sections[1].isEmpty())
        return formatSection(sections[1], -value, isZero);
    // The third section is for an exact 0; a small value that merely rounds to zero stays with the
    // first or second.
    if (value == 0 && sections.size() >= 3 && !sections[2].isEmpty())
        return formatSection(sections[2], 0, isZero);
    const QString text = formatSection(sections[0], std::fabs(value), isZero);
    return value < 0 && !isZero ? u'-' + text : text;
}

QString FormatValue(const QString &code, const QVariant &value, bool blankZero)
{
    const QString base = baseText(value);
    if (code.isEmpty())
        return base;
    const QChar c = code[0];
    const QString rest = code.mid(1);
    // Read once for all codes; letters with richer parameters, such as "W", parse the rest
    // themselves.
    const int width = ToInt(rest);

    switch (c.unicode()) {
    case u'C':
        return cut(base, width);
    case u'D':
    case u'd': {
        const TDateTime dt = ToDateTime(value);
        return dt == 0 ? QString() : formatDate(dt, width);
    }
    case u'F':
    case u'N':
    case u'f':
    case u'n':
        return formatNumber(c, rest, width, base, blankZero);
    case u'L':
    case u'l':
        return cut(LowerText(base), width);
    case u'U':
    case u'u':
        return cut(UpperText(base), width);
    case u'M':
    case u'm':
        return base;
    case u'O':
        // The amount is multiplied by 100 and written without a separator: 12.5 under "O8" gives
        // "00001250".
        return formatPadded(QString::number(RoundValue(0, ToFloat(base) * 100), 'f', 0), rest, width);
    case u'o': {
        // Keeps just the digits, so sign and separators vanish: "-1.234,5" becomes "12345" before
        // padding.
        QString digits;
        for (const QChar ch : base)
            if (ch >= u'0' && ch <= u'9')
                digits += ch;
        return formatPadded(digits, rest, width);
    }
    case u'R':
        // The rest is a picture here, not a width; with blankZero off it is ignored and the plain
        // text returned.
        return blankZero ? FormatFloat(rest, ToFloat(base)) : base;
    case u'S':
        // Cut first, then padded, so a positive width yields exactly that many characters.
        return cut(base, width).leftJustified(width, u' ');
    case u's':
        return cut(base, width).rightJustified(width, u' ');
    case u'T':
    case u't': {
        TDateTime t;
        // A value that is no date-time is read as a time from its text. Midnight equals 0 and
        // therefore gives empty text.
        if (!VariantDateTime(value, t))
            t = ToTime(base);
        return t == 0 ? QString() : formatTime(t, width);
    }
    case u'W':
        return formatDigitWords(rest, base);
    case u'w': {
        const QString digits = digitsOf(base);
        // The width counts digits from the right: for 507, "w1" is "SIEBEN" and "w3" is "FÜNF".
        // Positions outside the number read as zero.
        if (width < 1 || width > digits.size())
            return DigitWord(0);
        return DigitWord(digits[digits.size() - width].unicode() - u'0');
    }
    case u'Z':
        return formatShiftedDate(rest, value);
    default:
        return base;
    }
}
