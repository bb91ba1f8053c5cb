/*
 * Converts between text, variants, numbers and date-times. Date text can be read in two ways:
 * ToDateTime splits it into digit runs, fills gaps from the current date and limits what is too
 * large, while TryStrToDateTime accepts a complete match or reports failure. GetVarDate chains the
 * two, strict first. Both take separators and date order from FormatSettings() and the current
 * date from Now(), so results change with the installed formats and clock.
 */
#include "converters.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <climits>
#include <cmath>
#include "basisdef.h"
#include "clock.h"
#include "formatsettings.h"
#include "win1252.h"

namespace {
inline bool isAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}
} // namespace

int ToInt(const QString &text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    bool hex = false;
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    if (hex) {
        // Up to 32 bits; "$FFFFFFFF" is -1 as with a 32-bit integer.
        quint64 acc = 0;
        for (; i < n; ++i) {
            const int d = hexValue(text[i]);
            // A digit that would pass 32 bits ends the reading instead of wrapping: "$1FFFFFFFF"
            // keeps its first eight digits and gives 0x1FFFFFFF.
            if (d < 0 || ((acc << 4) | quint64(d)) > 0xFFFFFFFFull)
                break;
            acc = (acc << 4) | quint64(d);
        }
        // Negates in unsigned arithmetic, where wrapping is defined: "-$1" becomes 0xFFFFFFFF and
        // so -1.
        const quint32 u = negative ? 0u - quint32(acc) : quint32(acc);
        return int(u);
    }
    // The negative limit is one larger, so "-2147483648" reads in full, while "2147483648" stops
    // before its last digit and gives 214748364.
    const qint64 limit = negative ? qint64(INT_MAX) + 1 : qint64(INT_MAX);
    qint64 acc = 0;
    for (; i < n && isAsciiDigit(text[i]); ++i) {
        const qint64 next = acc * 10 + (text[i].unicode() - u'0');
        if (next > limit)
            break;
        acc = next;
    }
    return int(negative ? -acc : acc);
}

namespace {
// Reads the longest decimal number at the start of text: [blanks][sign]digits[.digits][e[sign]digits].
// stop receives the index where reading stopped; the result is empty when no digit was read.
QString scanFloat(const QString &text, qsizetype &stop)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] == u' ')
        ++i;
    QString sign;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        if (text[i] == u'-')
            sign = QStringLiteral("-");
        ++i;
    }
    QString intDigits, fracDigits;
    while (i < n && isAsciiDigit(text[i]))
        intDigits += text[i++];
    if (i < n && text[i] == u'.') {
        ++i;
        while (i < n && isAsciiDigit(text[i]))
            fracDigits += text[i++];
    }
    if (intDigits.isEmpty() && fracDigits.isEmpty()) {
        // The stop index is set even without digits, because ToFloat looks there for a comma: ",5"
        // stops at 0, is retried as ".5" and gives 0.5.
        stop = i;
        return QString();
    }
    QString exponent;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype j = i + 1;
        QString expSign;
        if (j < n && (text[j] == u'+' || text[j] == u'-'))
            expSign = text[j++];
        QString expDigits;
        while (j < n && isAsciiDigit(text[j]))
            expDigits += text[j++];
        // An "e" counts as an exponent only with digits behind it; "5e" stops at the "e" and reads
        // as 5.
        if (!expDigits.isEmpty()) {
            exponent = QStringLiteral("e") + expSign + expDigits;
            i = j;
        }
    }
    stop = i;
    return sign + (intDigits.isEmpty() ? QStringLiteral("0") : intDigits) + u'.'
           + (fracDigits.isEmpty() ? QStringLiteral("0") : fracDigits) + exponent;
}
} // namespace

double ToFloat(const QString &text)
{
    if (text.isEmpty())
        return 0.0;
    qsizetype stop = 0;
    QString number = scanFloat(text, stop);
    // The comma is replaced just once and the whole text scanned again. "1,5" becomes "1.5";
    // "1.234,5" becomes "1.234.5", where the second point ends the number at 1.234.
    if (stop < text.size() && text[stop] == u',') {
        QString retry = text;
        retry[stop] = u'.';
        number = scanFloat(retry, stop);
    }
    if (number.isEmpty())
        return 0.0;
    bool ok = false;
    const double value = number.toDouble(&ok);  // C locale, whatever the process locale
    // A number too large for a double, such as "1e999", reads as 0 like unreadable text.
    return ok && std::isfinite(value) ? value : 0.0;
}

double RoundValue(int decimals, double x)
{
    long double factor = 1.0L;
    for (int i = 0; i < decimals; ++i)
        factor *= 10.0L;
    long double y = static_cast<long double>(x) * factor;
    // Adding 0.501 instead of 0.5 makes up for decimals stored slightly too small: 1.005 with two
    // decimals scales to about 100.49999, becomes 101.00099, is cut to 101 and gives 1.01.
    y += y >= 0 ? 0.501L : -0.501L;
    const double result = double(std::trunc(y) / factor);
    return result == 0.0 ? 0.0 : result;  // no negative zero
}

QString FloatToStr(double x, int precision)
{
    if (std::isnan(x))
        return QStringLiteral("NAN");
    if (std::isinf(x))
        return x > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (x == 0.0)
        return QStringLiteral("0");
    // Fixed or exponent form by the same rule as printf's %g.
    QString s = QString::number(x, 'g', precision);
    const qsizetype e = s.indexOf(u'e');
    if (e >= 0) {
        QString mantissa = s.left(e);
        // toInt drops the plus sign and leading zeros of the exponent: "1.5e+20" ends as "1,5E20"
        // with a decimal comma, "1e-06" as "1E-6".
        const int exp = s.mid(e + 1).toInt();
        s = mantissa + u'E' + QString::number(exp);
    }
    s.replace(u'.', FormatSettings().DecimalSeparator);
    return s;
}

bool VariantDateTime(const QVariant &v, TDateTime &value)
{
    const int type = v.typeId();
    // The id of this registered type is known only at run time, so it cannot be a case label
    // below. When the function returns false, value is left untouched.
    if (type == qMetaTypeId<TDateTime>()) {
        value = v.value<TDateTime>();
        return true;
    }
    switch (type) {
    case QMetaType::QDateTime:
        value = FromQDateTime(v.toDateTime());
        return true;
    case QMetaType::QDate:
        value = FromQDate(v.toDate());
        return true;
    case QMetaType::QTime:
        value = FromQTime(v.toTime());
        return true;
    default:
        return false;
    }
}

QString VarToStr(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    TDateTime dt;
    if (VariantDateTime(value, dt))
        return DateTimeToStr(dt);
    switch (value.typeId()) {
    case QMetaType::Double:
        return FloatToStr(value.toDouble());
    case QMetaType::Float:
        // A float carries about seven significant digits; with the default 15, 0.1f would show as
        // 0,100000001490116.
        return FloatToStr(double(value.toFloat()), 7);
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QByteArray:
        return FromWin1252(value.toByteArray());
    default:
        return value.toString();
    }
}

namespace {
bool isDateTimeNumber(int type)
{
    switch (type) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// Date plus a time of day, keeping the time a positive fraction also before 30.12.1899.
TDateTime combine(TDateTime date, TDateTime time)
{
    // Date -2 with time 0.25 gives -2.25, which is 28.12.1899 06:00; plain addition would give
    // -1.75, the following day at 18:00.
    return TDateTime(date.value >= 0 ? date.value + time.value : date.value - time.value);
}

TDateTime secondsOfDay(int hour, int minute, int second, int msec = 0)
{
    return TDateTime(((hour * 3600 + minute * 60 + second) * 1000.0 + msec) / kMSecsPerDay);
}

int clampedNumber(const QString &digits)
{
    bool ok = false;
    const qint64 v = digits.toLongLong(&ok);
    // Text too long for 64 bits also lands on the cap, so the cast to int cannot overflow; the
    // caller then limits month, day and time parts.
    return ok && v < 1000000000 ? int(v) : 1000000000;
}

struct Run {
    QString digits;
    QChar end;
};
} // namespace

// Works in steps: split the text into digit runs, assign each run to a date or time part by the
// separator that ended it, then fill and limit the parts. With "." and ":" as separators, "15.3.
// 10:30" yields 15, 3, 10 and 30; the ":" after 10 moves it to the hour, and the missing year is
// the current one.
TDateTime ToDateTime(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return TDateTime();
    TDateTime dt;
    if (VariantDateTime(value, dt))
        return dt;
    if (isDateTimeNumber(value.typeId()))
        return TDateTime(value.toDouble());

    const TFormatSettings &fs = FormatSettings();
    const QChar dateSep = fs.DateSeparator;
    const QChar timeSep = fs.TimeSeparator;
    const QString text = VarToStr(value).trimmed();
    const qsizetype n = text.size();

    // Runs of digits with the character that ended each.
    QList<Run> runs;
    QString current;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        // A blank directly before a separator stays in the run, so "15 .3" ends its first run on
        // "." and still counts as a date.
        if (isAsciiDigit(c) || (c == u' ' && i + 1 < n && (text[i + 1] == dateSep || text[i + 1] == timeSep))) {
            current += c;
            continue;
        }
        if (!current.isEmpty())
            runs.append({current, c});
        current.clear();
    }
    if (!current.isEmpty())
        runs.append({current, QChar(u' ')});

    // Parts 1..3 date, 4 hour, 5 minute, 6 second.
    int parts[7] = {};
    bool isSet[7] = {};
    int part = 0;
    QChar previousEnd;
    for (qsizetype k = 0; k < runs.size(); ++k) {
        const Run &run = runs[k];
        int target;
        if (k == 0) {
            target = run.end == dateSep ? 1 : 4;
        } else {
            target = part + 1;
            // Jumps to the hour before all date parts are read, either on a time separator or when
            // blanks stand on both sides: in "15.3 10" the 10 is the hour, not the year.
            if (part >= 1 && part <= 3 && (run.end == timeSep || (run.end == u' ' && previousEnd == u' ')))
                target = 4;
        }
        part = target;
        previousEnd = run.end;
        if (part > 6)
            continue;
        const QString digits = run.digits.trimmed();
        if (!digits.isEmpty()) {
            parts[part] = clampedNumber(digits);
            isSet[part] = true;
        }
    }
    bool any = false;
    for (int p = 1; p <= 6; ++p)
        any = any || isSet[p];
    // Without this test, text that holds no digits would turn into today's date through the
    // defaults below.
    if (!any)
        return TDateTime();

    // Parts 1 to 3 hold date numbers in the order written; the short date format decides which is
    // day, month or year.
    int dayPart = 1, monthPart = 2, yearPart = 3;
    switch (GetDateOrder(fs.ShortDateFormat)) {
    case TDateOrder::DMY:
        break;
    case TDateOrder::MDY:
        monthPart = 1;
        dayPart = 2;
        break;
    case TDateOrder::YMD:
        yearPart = 1;
        dayPart = 3;
        break;
    }

    int curYear, curMonth, curDay;
    DecodeDate(Now(), curYear, curMonth, curDay);

    int year = isSet[yearPart] ? parts[yearPart] : curYear;
    // Two-digit years reach at most 20 years ahead: in 2024, 44 becomes 2044 and 45 becomes 1945.
    // The strict reader uses its own configurable window.
    if (isSet[yearPart] && year < 100)
        year += year > curYear % 100 + 20 ? 1900 : 2000;
    int month = isSet[monthPart] ? parts[monthPart] : 0;
    if (month < 1)
        month = curMonth;
    if (month > 12)
        month = 12;
    int day = isSet[dayPart] ? parts[dayPart] : 0;
    if (day < 1)
        day = curDay;
    // The day can be limited only once year and month are final; "31.2.2024" becomes 29.2.2024.
    const int lastDay = DaysInMonth(year, month);
    if (day > lastDay)
        day = lastDay;
    const int hour = qMin(parts[4], 23);
    const int minute = qMin(parts[5], 59);
    const int second = qMin(parts[6], 59);

    TDateTime date;
    if (!TryEncodeDate(year, month, day, date))
        return TDateTime();
    return combine(date, secondsOfDay(hour, minute, second));
}

TDateTime ToTime(const QVariant &value)
{
    return TimeOf(ToDateTime(value));
}

namespace {
// The platform's strict date-time reader: blanks may surround numbers and separators.
class StrictScanner
{
public:
    // Keeps a reference to the text, so the string must outlive the scanner.
    explicit StrictScanner(const QString &text) : m_s(text) {}

    qsizetype pos = 0;
    bool atEnd() const { return pos >= m_s.size(); }

    void blanks()
    {
        while (pos < m_s.size() && m_s[pos] == u' ')
            ++pos;
    }

    bool number(int &value, int &length)
    {
        blanks();
        const qsizetype start = pos;
        value = 0;
        // Stops once the value reaches 1000, so "12345" reads as 1234 and leaves the 5 unread. The
        // length counts leading zeros too, which lets scanDate tell the year "0024" from "24".
        while (pos < m_s.size() && isAsciiDigit(m_s[pos]) && value < 1000)
            value = value * 10 + (m_s[pos++].unicode() - u'0');
        length = int(pos - start);
        return length > 0;
    }

    bool ch(QChar c)
    {
        // Blanks stay consumed even when the character does not match; a failed attempt can
        // therefore move pos.
        blanks();
        if (pos < m_s.size() && m_s[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }

private:
    const QString &m_s;
};

bool scanDate(StrictScanner &sc, TDateTime &date)
{
    const TFormatSettings &fs = FormatSettings();
    int n1, n2, n3, l1, l2, l3;
    if (!(sc.number(n1, l1) && sc.ch(fs.DateSeparator) && sc.number(n2, l2)))
        return false;
    const TDateOrder order = GetDateOrder(fs.ShortDateFormat);
    int y, m, d;
    if (sc.ch(fs.DateSeparator) && sc.number(n3, l3)) {
        int yearLength;
        switch (order) {
        case TDateOrder::MDY:
            m = n1, d = n2, y = n3, yearLength = l3;
            break;
        case TDateOrder::DMY:
            d = n1, m = n2, y = n3, yearLength = l3;
            break;
        case TDateOrder::YMD:
        default:
            y = n1, m = n2, d = n3, yearLength = l1;
            break;
        }
        if (yearLength <= 2) {
            // Two-digit years fall into the hundred years from (current year - window) on.
            const int base = YearOf(Now()) - fs.TwoDigitYearCenturyWindow;
            y += base / 100 * 100;
            if (fs.TwoDigitYearCenturyWindow > 0 && y < base)
                y += 100;
        }
    } else {
        // Day and month, perhaps with a trailing separator: the current year.
        y = YearOf(Now());
        if (order == TDateOrder::DMY)
            d = n1, m = n2;
        else
            m = n1, d = n2;
    }
    sc.ch(fs.DateSeparator);
    sc.blanks();
    return TryEncodeDate(y, m, d, date);
}

bool scanTime(StrictScanner &sc, TDateTime &time)
{
    const TFormatSettings &fs = FormatSettings();
    int hour, minute = 0, second = 0, msec = 0, len;
    if (!sc.number(hour, len))
        return false;
    if (sc.ch(fs.TimeSeparator)) {
        if (!sc.number(minute, len))
            return false;
        if (sc.ch(fs.TimeSeparator)) {
            if (!sc.number(second, len))
                return false;
            // The digits count as whole milliseconds, not as a decimal fraction: "10:30:15,5"
            // means 5 ms, not 500.
            if (sc.ch(fs.DecimalSeparator) && !sc.number(msec, len))
                return false;
        }
    }
    sc.blanks();
    // Out-of-range parts make the reading fail here, whereas ToDateTime limits them.
    if (hour > 23 || minute > 59 || second > 59 || msec > 999)
        return false;
    time = secondsOfDay(hour, minute, second, msec);
    return true;
}
} // namespace

bool TryStrToDateTime(const QString &text, TDateTime &value)
{
    {
        StrictScanner sc(text);
        TDateTime date, time;
        // Tried before the bare time. A date alone leaves time at its default; leftover characters
        // after either form reject the text.
        if (scanDate(sc, date) && (sc.atEnd() || (scanTime(sc, time) && sc.atEnd()))) {
            value = combine(date, time);
            return true;
        }
    }
    // Needs a fresh scanner, since the failed date attempt has already moved the position.
    StrictScanner sc(text);
    TDateTime time;
    if (scanTime(sc, time) && sc.atEnd()) {
        value = time;
        return true;
    }
    return false;
}

TDateTime GetVarDate(const QString &name)
{
    const QString text = BasisDef.GetVar(name);
    TDateTime value;
    // The order matters for text both can read, as their year windows differ. The fallback catches
    // forms such as "15.3. 10:30", where the strict reader takes 10 for the year and then fails at
    // ":30".
    if (TryStrToDateTime(text, value))
        return value;
    return ToDateTime(text);
}
