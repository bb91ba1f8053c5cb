#include "showmsg.h"

#include <QCoreApplication>
#include <QThread>
#include <QtDebug>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "converters.h"
#include "formatsettings.h"
#include "tdatetime.h"
#include "win1252.h"

// ---------------------------------------------------------------------------------------------
// Kind codes

int MsgButtonResult(TMsgButton button)
{
    switch (button) {
    case TMsgButton::Yes: return mrYes;
    case TMsgButton::No: return mrNo;
    case TMsgButton::OK: return mrOk;
    case TMsgButton::Cancel: return mrCancel;
    case TMsgButton::Retry: return mrRetry;
    case TMsgButton::Ignore: return mrIgnore;
    case TMsgButton::All: return mrAll;
    }
    // Reached just for a value outside the listed buttons.
    return mrNone;
}

QString MsgButtonCaption(TMsgButton button)
{
    switch (button) {
    case TMsgButton::Yes: return QStringLiteral("&Ja");
    case TMsgButton::No: return QStringLiteral("&Nein");
    case TMsgButton::OK: return QStringLiteral("OK");
    case TMsgButton::Cancel: return QStringLiteral("Abbrechen");
    case TMsgButton::Retry: return QStringLiteral("&Wiederholen");
    case TMsgButton::Ignore: return QStringLiteral("&Ignorieren");
    case TMsgButton::All: return QStringLiteral("&Alle");
    }
    return {};
}

int TMsgKind::DefaultResult() const
{
    // An index of -1 means that no button has this role, and mrNone is reported instead of
    // indexing the vector.
    return defaultIndex >= 0 ? MsgButtonResult(buttons[size_t(defaultIndex)]) : mrNone;
}

int TMsgKind::EscapeResult() const
{
    return escapeIndex >= 0 ? MsgButtonResult(buttons[size_t(escapeIndex)]) : mrNone;
}

// Reads an optional icon sign, button letters and an optional "_" that marks the default. "?J_N"
// gives the confirmation icon and the buttons Yes and No; the "_" stands at position 2, so No is
// the default, and Escape also answers No.
TMsgKind ParseMsgKind(const QString &kindCode)
{
    // An empty code stands for an information message with OK, which also makes the access to the
    // first character below valid.
    QString code = kindCode.isEmpty() ? QStringLiteral("*O") : kindCode.toUpper();
    TMsgKind kind;
    switch (code.at(0).unicode()) {
    case u'!': kind.icon = TMsgIcon::Warning; break;
    case u'X': kind.icon = TMsgIcon::Error; break;
    case u'*': kind.icon = TMsgIcon::Information; break;
    case u'?': kind.icon = TMsgIcon::Confirmation; break;
    default: break;
    }
    // Without an icon sign the first character stays in place, since it may already be a button
    // letter.
    if (kind.icon != TMsgIcon::None)
        code.remove(0, 1);

    // Counted after the icon is gone and before the mark itself is removed, so the position refers
    // to the button letters alone.
    const int p = int(code.indexOf(u'_')) + 1;  // 0: no "_"
    if (p > 0)
        code.remove(p - 1, 1);

    static const char16_t letters[] = {u'J', u'N', u'O', u'A', u'W', u'I', u'L'};  // TMsgButton order
    bool present[std::size(letters)] = {};
    for (QChar c : std::as_const(code)) {
        // Letters are merely ticked off, so repeated ones count once and unknown ones are ignored.
        for (size_t i = 0; i < std::size(letters); ++i)
            if (c == QChar(letters[i]))
                present[i] = true;
    }
    // Collecting in array order fixes the button order whatever the code says: "NJ" and "JN" both
    // give Yes, No. The index is cast to TMsgButton, so the letters array and the enum must change
    // together.
    for (size_t i = 0; i < std::size(letters); ++i)
        if (present[i])
            kind.buttons.push_back(TMsgButton(i));
    if (kind.buttons.empty())
        kind.buttons.push_back(TMsgButton::OK);

    auto indexOf = [&](TMsgButton b) {
        for (size_t i = 0; i < kind.buttons.size(); ++i)
            if (kind.buttons[i] == b)
                return int(i);
        return -1;
    };
    // The order of the candidates decides, not the order of the buttons on the dialog.
    auto firstOf = [&](std::initializer_list<TMsgButton> candidates) {
        for (TMsgButton b : candidates)
            if (int i = indexOf(b); i >= 0)
                return i;
        return -1;
    };

    // Gives -1 when none of the three is present, as with Cancel and Ignore; then there is no
    // default unless the code marks one.
    const int ruleDefault = firstOf({TMsgButton::OK, TMsgButton::Yes, TMsgButton::Retry});
    if (p > 0) {
        // The marked position wins; beyond the last button nothing is default, and the focus
        // stays where the rule put it.
        kind.defaultIndex = p <= int(kind.buttons.size()) ? p - 1 : -1;
        kind.focusIndex = kind.defaultIndex >= 0 ? kind.defaultIndex : ruleDefault;
    } else {
        kind.defaultIndex = ruleDefault;
        kind.focusIndex = ruleDefault;
    }
    // Cancel is preferred, then No, then OK, so a message with OK alone can still be closed by
    // Escape. With Yes and All there is no match and EscapeResult gives mrNone.
    kind.escapeIndex = firstOf({TMsgButton::Cancel, TMsgButton::No, TMsgButton::OK});
    return kind;
}

// ---------------------------------------------------------------------------------------------
// Formatting

namespace {

[[noreturn]] void invalidFormat(const QString &fmt)
{
    throw EConvertError(QStringLiteral("Format '%1' ungültig oder nicht kompatibel mit Argument").arg(fmt));
}

[[noreturn]] void missingArgument(const QString &fmt)
{
    throw EConvertError(QStringLiteral("Kein Argument für Format '%1'").arg(fmt));
}

enum class ArgClass { Integer, Float, String, Pointer, Other };

// Format accepts an argument only if its class fits the conversion letter; there is no silent
// conversion between classes. Types not listed, such as bool, end in Other and are refused by
// every letter.
ArgClass classify(const QVariant &v)
{
    // Compared by meta type because a date-time is a registered type of the program without a
    // constant for the switch. It counts as a number and prints its day value.
    if (v.metaType() == QMetaType::fromType<TDateTime>())
        return ArgClass::Float;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return ArgClass::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return ArgClass::Float;
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QChar:
    case QMetaType::Char:
        return ArgClass::String;
    case QMetaType::VoidStar:
    case QMetaType::QObjectStar:
        return ArgClass::Pointer;
    default:
        return ArgClass::Other;
    }
}

bool isUnsignedType(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// The argument as the unsigned bit pattern of its own width (32 bits for int, 64 for long long).
quint64 unsignedBits(const QVariant &v)
{
    if (isUnsignedType(v))
        return v.toULongLong();
    const qint64 s = v.toLongLong();
    // The cast through 32 bits removes the sign extension: an int of -1 gives FFFFFFFF under "%x",
    // a 64-bit -1 gives sixteen F. Types narrower than int are widened to 32 bits too.
    return v.metaType().sizeOf() <= 4 ? quint64(quint32(qint32(s))) : quint64(s);
}

double floatValue(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<TDateTime>())
        return v.value<TDateTime>().value;
    return v.toDouble();
}

QString stringValue(const QVariant &v)
{
    // Byte strings hold Windows-1252 text, whereas QVariant::toString would decode them as UTF-8
    // and spoil umlauts.
    if (v.typeId() == QMetaType::QByteArray)
        return FromWin1252(v.toByteArray());
    if (v.typeId() == QMetaType::Char)
        return FromWin1252(QByteArray(1, v.value<char>()));
    return v.toString();
}

// A value rounded to decimal digits, the way the platform's float conversion sees it: up to 18
// significant digits, ties rounded away from zero. value = 0.digits * 10^exponent.
struct DecimalRec {
    bool negative = false;
    QByteArray digits;  // no trailing zeros; empty for zero
    int exponent = 0;
};

// Rounds to whichever limit is tighter, significant digits or decimal places. For 1234.567 with
// precision 18 and two decimals the exponent is 4 and keep is 6; the seventh digit "7" rounds
// "123456" up to "123457", read as 0.123457 * 10^4.
DecimalRec toDecimal(double value, int precision, int decimals)
{
    DecimalRec r;
    if (value == 0.0)
        return r;
    r.negative = value < 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17e", std::fabs(value));  // 18 significant digits, exact
    QByteArray digits;
    digits.append(buf[0]);
    // Skips the first digit and the decimal separator.
    const char *p = buf + 2;
    while (*p >= '0' && *p <= '9')
        digits.append(*p++);
    // The pointer stands on the "e". One is added because the record puts the point before the
    // first digit, while the printed form has it after.
    r.exponent = std::atoi(p + 1) + 1;

    const int keep = std::min(std::min(precision, 18), r.exponent + decimals);
    // The first digit lies more than one place below the last one wanted, so the value is zero. A
    // keep of 0 must go on, since it can still round up: 0.006 at two decimals becomes 0.01.
    if (keep < 0) {
        r = {};
        return r;
    }
    // With keep at 18 there is no further digit to look at, so no rounding takes place.
    const bool roundUp = keep < digits.size() && digits[keep] >= '5';
    digits.truncate(keep);
    if (roundUp) {
        int i = keep - 1;
        while (i >= 0 && digits[i] == '9')
            digits[i--] = '0';
        if (i >= 0) {
            digits[i] = char(digits[i] + 1);
        } else {
            // All kept digits were 9, or none were kept. The new leading 1 moves the point one
            // place: 9.99 at one decimal becomes "1" with exponent 2, that is 10.
            digits.prepend('1');
            digits.truncate(std::max(keep, 1));
            ++r.exponent;
        }
    }
    while (!digits.isEmpty() && digits.endsWith('0'))
        digits.chop(1);
    // A value rounded away to nothing returns a fresh record without sign, so -0.001 at two
    // decimals prints "0,00" and not "-0,00".
    if (digits.isEmpty())
        return {};
    r.digits = digits;
    return r;
}

QString specialFloat(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
}

char digitAt(const DecimalRec &r, int pos)
{
    // Positions outside the stored digits read as zero. This supplies both the trailing zeros that
    // toDecimal strips and the zeros between the point and the first digit of a small number.
    return pos >= 0 && pos < r.digits.size() ? r.digits[pos] : '0';
}

QString withThousands(const QString &intPart)
{
    const QChar sep = FormatSettings().ThousandSeparator;
    // A null separator in the settings switches grouping off.
    if (sep.isNull())
        return intPart;
    QString out;
    const int n = int(intPart.size());
    for (int i = 0; i < n; ++i) {
        // Separates wherever a multiple of three digits is still to come: "1234567" becomes
        // "1.234.567".
        if (i > 0 && (n - i) % 3 == 0)
            out += sep;
        out += intPart[i];
    }
    return out;
}

QString exponentText(int e, int minDigits, bool plusSign)
{
    // The exponent is padded to a minimum width and longer ones are kept whole. Its minus is
    // written regardless, its plus on request.
    QString s = QString::number(std::abs(e)).rightJustified(minDigits, u'0');
    if (e < 0)
        return u'-' + s;
    return plusSign ? u'+' + s : s;
}

QString formatExponent(double value, int precision, int minExpDigits);
// Needed ahead of its definition because formatFixed falls back to it.
QString formatGeneral(double value, int precision, int minExpDigits);

// Fixed-point text without sign; thousands inserted when asked. Values with more than 18 digits
// before the decimal point fall back to the general form.
QString formatFixedAbs(const DecimalRec &r, int decimals, bool thousands)
{
    QString intPart;
    if (r.exponent > 0) {
        // Counts to the exponent and not to the stored digits: 100 is held as "1" with exponent 3,
        // and digitAt supplies the two zeros.
        for (int i = 0; i < r.exponent; ++i)
            intPart += QLatin1Char(digitAt(r, i));
    } else {
        intPart = QStringLiteral("0");
    }
    if (thousands)
        intPart = withThousands(intPart);
    if (decimals <= 0)
        return intPart;
    QString frac;
    // The fraction starts at index exponent, which is negative for small numbers: 0.05 is "5" with
    // exponent -1, so index -1 gives "0" and index 0 gives "5".
    for (int k = 0; k < decimals; ++k)
        frac += QLatin1Char(digitAt(r, r.exponent + k));
    return intPart + FormatSettings().DecimalSeparator + frac;
}

QString formatFixed(double value, int decimals, bool thousands)
{
    if (!std::isfinite(value))
        return specialFloat(value);
    decimals = std::clamp(decimals, 0, 18);
    const DecimalRec r = toDecimal(value, 18, decimals);
    // Beyond 18 integer digits the record has no more real digits to show, so 1e20 is written as
    // "1E020" even under "%f" and "%n".
    if (r.exponent > 18)
        return formatGeneral(value, 15, 3);
    const QString abs = formatFixedAbs(r, decimals, thousands);
    return r.negative ? u'-' + abs : abs;
}

QString formatExponent(double value, int precision, int minExpDigits)
{
    if (!std::isfinite(value))
        return specialFloat(value);
    precision = std::clamp(precision, 1, 18);
    // 9999 decimals are more than a double needs, so precision alone limits the digits here and in
    // formatGeneral.
    const DecimalRec r = toDecimal(value, precision, 9999);
    QString s = r.negative ? QStringLiteral("-") : QString();
    s += QLatin1Char(r.digits.isEmpty() ? '0' : r.digits[0]);
    // Precision counts the digit before the separator too: 1234.5 at precision 3 is "1,23E+003".
    if (precision > 1) {
        s += FormatSettings().DecimalSeparator;
        for (int i = 1; i < precision; ++i)
            s += QLatin1Char(digitAt(r, i));
    }
    // The printed form has one digit before the point, hence one less than the record's exponent;
    // zero has no digits and shows exponent 0.
    const int e = r.digits.isEmpty() ? 0 : r.exponent - 1;
    return s + u'E' + exponentText(e, minExpDigits, true);
}

QString formatGeneral(double value, int precision, int minExpDigits)
{
    if (!std::isfinite(value))
        return specialFloat(value);
    precision = std::clamp(precision, 1, 18);
    const DecimalRec r = toDecimal(value, precision, 9999);
    if (r.digits.isEmpty())
        return QStringLiteral("0");
    const QChar dec = FormatSettings().DecimalSeparator;
    QString s = r.negative ? QStringLiteral("-") : QString();
    const int n = int(r.digits.size());
    // Plain notation is kept while the integer part fits the precision and at most four zeros
    // follow the point: 0.00001234 is "0,00001234", but 0.000001234 becomes "1,234E-006".
    if (r.exponent <= precision && r.exponent >= -4) {
        if (r.exponent <= 0) {
            s += u'0';
            s += dec;
            s += QString(-r.exponent, u'0');
            s += QString::fromLatin1(r.digits);
        } else {
            for (int i = 0; i < r.exponent; ++i)
                s += QLatin1Char(digitAt(r, i));
            // A separator appears only if digits remain after the integer part, so whole numbers
            // end without one.
            if (n > r.exponent)
                s += dec + QString::fromLatin1(r.digits.mid(r.exponent));
        }
        return s;
    }
    s += QLatin1Char(r.digits[0]);
    if (n > 1)
        s += dec + QString::fromLatin1(r.digits.mid(1));
    return s + u'E' + exponentText(r.exponent - 1, minExpDigits, false);
}

QString formatMoney(double value, int decimals)
{
    if (!std::isfinite(value))
        return specialFloat(value);
    const TFormatSettings &fs = FormatSettings();
    decimals = std::clamp(decimals, 0, 18);
    const DecimalRec r = toDecimal(value, 18, decimals);
    // The amount carries no sign, because the pattern chosen below places the minus or the
    // brackets.
    const QString amount = formatFixedAbs(r, decimals, true);
    // "$" the currency, "n" the amount.
    static const char *const positive[] = {"$n", "n$", "$ n", "n $"};
    static const char *const negative[] = {"($n)", "-$n",  "$-n",  "$n-",  "(n$)",  "-n$",  "n-$",   "n$-",
                                           "-n $", "-$ n", "n $-", "$ n-", "$ -n", "n- $", "($ n)", "(n $)"};
    // Clamping keeps a setting outside the table from indexing past it. With the German settings
    // -1234.5 uses pattern 8, "-n $", and gives "-1.234,50 EUR".
    const char *pattern = r.negative ? negative[std::clamp(fs.NegCurrFormat, 0, 15)]
                                     : positive[std::clamp(fs.CurrencyFormat, 0, 3)];
    QString out;
    for (const char *p = pattern; *p; ++p) {
        if (*p == '$')
            out += fs.CurrencyString;
        else if (*p == 'n')
            out += amount;
        else
            out += QLatin1Char(*p);
    }
    return out;
}

QString formatInteger(const QVariant &v, int precision)
{
    QString digits;
    bool negative = false;
    if (isUnsignedType(v)) {
        digits = QString::number(v.toULongLong());
    } else {
        const qint64 s = v.toLongLong();
        negative = s < 0;
        digits = QString::number(s);
        // The sign is cut from the text instead of negating the number, because the smallest
        // 64-bit value has no positive counterpart.
        if (negative)
            digits.remove(0, 1);
    }
    // Precision is a minimum number of digits and does not count the sign: -7 under "%.4d" is
    // "-0007".
    if (precision > digits.size())
        digits = digits.rightJustified(precision, u'0');
    return negative ? u'-' + digits : digits;
}

}  // namespace

// Copies literal text and expands specifiers of the form %[index:][-][width][.precision]letter,
// where "%%" gives a percent sign. A wrong class, a missing argument or an incomplete specifier
// raises EConvertError and no partial text is returned. Surplus arguments are ignored.
QString Format(const QString &fmt, const QVariantList &args)
{
    QString out;
    const qsizetype n = fmt.size();
    qsizetype i = 0;
    int argIndex = 0;

    auto nextArg = [&]() -> const QVariant & {
        if (argIndex < 0 || argIndex >= args.size())
            missingArgument(fmt);
        // The counter advances here for values and for "*" alike, so a "*" width must come before
        // its value in the list.
        return args[argIndex++];
    };
    // A number written out, or "*" taking it from the next (integer) argument.
    auto numberOrStar = [&](int &value) -> bool {
        if (i < n && fmt[i] == u'*') {
            ++i;
            const QVariant &a = nextArg();
            if (classify(a) != ArgClass::Integer)
                invalidFormat(fmt);
            value = a.toInt();
            return true;
        }
        // isDigit also accepts digits of other scripts; the limit of 128 keeps to ASCII, where
        // subtracting "0" gives the digit's value.
        if (i < n && fmt[i].isDigit() && fmt[i].unicode() < 128) {
            qint64 v = 0;
            while (i < n && fmt[i].isDigit() && fmt[i].unicode() < 128) {
                // The value is capped at 1048576 to prevent overflow and huge padding, while the
                // remaining digits are still consumed.
                v = std::min<qint64>(v * 10 + (fmt[i].unicode() - u'0'), 1 << 20);
                ++i;
            }
            value = int(v);
            return true;
        }
        return false;
    };

    while (i < n) {
        const QChar c = fmt[i];
        if (c != u'%') {
            out += c;
            ++i;
            continue;
        }
        ++i;
        if (i < n && fmt[i] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        int first = 0;
        // A leading number may be an argument index or a width; the ":" after it decides. In
        // "%1:-8s" the 1 is an index and the width 8 is read further down.
        bool haveFirst = numberOrStar(first);
        if (haveFirst && i < n && fmt[i] == u':') {
            // Indexes count from 0, and later specifiers without one go on from here.
            argIndex = first;
            haveFirst = false;
            ++i;
        }
        bool left = false;
        if (!haveFirst && i < n && fmt[i] == u'-') {
            left = true;
            ++i;
        }
        int width = 0;
        if (haveFirst)
            width = first;
        else
            numberOrStar(width);
        // A negative width can arrive through "*" and means left alignment.
        if (width < 0) {
            left = true;
            width = -width;
        }
        // -1 means not given, and the letter's own default applies. A bare "." means 0, while a
        // negative number from "*" acts like no precision at all.
        int precision = -1;
        if (i < n && fmt[i] == u'.') {
            ++i;
            if (!numberOrStar(precision))
                precision = 0;
        }
        if (i >= n)
            invalidFormat(fmt);
        const char16_t type = fmt[i].toLower().unicode();
        ++i;

        QString text;
        switch (type) {
        case u'd':
        case u'u':
        case u'x': {
            // Fetched after width and precision, so their "*" arguments are already used up.
            const QVariant &a = nextArg();
            if (classify(a) != ArgClass::Integer)
                invalidFormat(fmt);
            if (type == u'd') {
                text = formatInteger(a, precision);
            } else {
                const quint64 bits = unsignedBits(a);
                text = type == u'u' ? QString::number(bits) : QString::number(bits, 16).toUpper();
                if (precision > text.size())
                    text = text.rightJustified(precision, u'0');
            }
            break;
        }
        case u'e':
        case u'f':
        case u'g':
        case u'n':
        case u'm': {
            const QVariant &a = nextArg();
            // Integers are refused here, so callers must pass whole amounts for these letters as a
            // double.
            if (classify(a) != ArgClass::Float)
                invalidFormat(fmt);
            const double v = floatValue(a);
            switch (type) {
            case u'e': text = formatExponent(v, precision < 0 ? 15 : precision, 3); break;
            case u'f': text = formatFixed(v, precision < 0 ? 2 : precision, false); break;
            case u'g': text = formatGeneral(v, precision < 0 ? 15 : precision, 3); break;
            case u'n': text = formatFixed(v, precision < 0 ? 2 : precision, true); break;
            default:
                text = formatMoney(v, precision < 0 ? FormatSettings().CurrencyDecimals : precision);
                break;
            }
            break;
        }
        case u's': {
            const QVariant &a = nextArg();
            if (classify(a) != ArgClass::String)
                invalidFormat(fmt);
            text = stringValue(a);
            // For strings precision is a maximum length: "%.3s" of "Montag" gives "Mon".
            if (precision >= 0 && precision < text.size())
                text.truncate(precision);
            break;
        }
        case u'p': {
            const QVariant &a = nextArg();
            if (classify(a) != ArgClass::Pointer)
                invalidFormat(fmt);
            const void *ptr = a.typeId() == QMetaType::VoidStar ? a.value<void *>()
                                                                : static_cast<const void *>(a.value<QObject *>());
            // Padded to the full pointer size, which is 16 digits on a 64-bit system.
            text = QString::number(quintptr(ptr), 16).toUpper().rightJustified(int(sizeof(void *) * 2), u'0');
            break;
        }
        default:
            invalidFormat(fmt);
        }
        // Width is a minimum; longer text is kept in full and may push later columns to the right.
        if (text.size() < width)
            text = left ? text.leftJustified(width, u' ') : text.rightJustified(width, u' ');
        out += text;
    }
    return out;
}

// Replaces the escapes in the pattern before the arguments are inserted, so a backslash inside an
// argument, for example in a file path, stays as it is.
QString TranslateFmt(const QString &fmt, const QString &key, const QVariantList &args)
{
    Q_UNUSED(key)
    QString text;
    text.reserve(fmt.size() + 8);
    const qsizetype n = fmt.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (fmt[i] == u'\\' && i + 1 < n) {
            const QChar next = fmt[i + 1];
            if (next == u'n') {
                text += QStringLiteral("\r\n");
                ++i;
                continue;
            }
            if (next == u't') {
                text += u'\t';
                ++i;
                continue;
            }
            if (next == u'x') {
                text += QChar(0x00A6);
                ++i;
                continue;
            }
        }
        // A backslash before another character, or at the very end, is kept as ordinary text.
        text += fmt[i];
    }
    // Without arguments Format is skipped, so a "%" in plain text needs no doubling and raises
    // nothing; a written "%%" then stays double.
    return args.isEmpty() ? text : Format(text, args);
}

QString TranslateText(const QString &text, const QString &key)
{
    return TranslateFmt(text, key, {});
}

// ---------------------------------------------------------------------------------------------
// Handlers

namespace {

// Starts out empty; until a handler is installed, ShowMsg answers mrNone.
TMsgHandler &msgHandler()
{
    static TMsgHandler handler;
    return handler;
}

TSoundHandler &soundHandler()
{
    static TSoundHandler handler;
    return handler;
}

// Set by defaultEndProgram and not cleared again. A replacement end handler has no access to it,
// so ProgramEnding() stays false when such a handler alone runs.
bool &endingFlag()
{
    static bool ending = false;
    return ending;
}

// Leaves the application's event loop; before that loop runs, the request waits in the event
// queue (passing through every processEvents on the way) until it does.
void exitWhenLoopRuns()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // QCoreApplication::exit has no effect while no event loop runs, so the call queues itself
    // again and retries when events are next processed. Without an application object there is no
    // loop to leave.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
    else
        QMetaObject::invokeMethod(app, &exitWhenLoopRuns, Qt::QueuedConnection);
}

void defaultEndProgram()
{
    // Set before the exit, so code that runs while the loop winds down already sees
    // ProgramEnding().
    endingFlag() = true;
    exitWhenLoopRuns();
}

TEndProgramHandler &endHandler()
{
    static TEndProgramHandler handler = defaultEndProgram;
    return handler;
}

int showMsg(bool withSound, const QString &kind, const QVariant &caption, const QVariant &msg,
            const QVariantList &args, const QString &key)
{
    const TMsgRequest request = MakeMsgRequest(kind, caption, msg, args, key);
    // A worker (the booking sender's thread) has no window to show a dialog on, and nobody waits
    // there for an answer: the text goes to the log, the caller gets no answer.
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread()) {
        qWarning("%s: %s", qPrintable(request.caption), qPrintable(request.text));
        return mrNone;
    }
    if (withSound) {
        switch (request.kind.icon) {
        case TMsgIcon::Warning:
        case TMsgIcon::Error: PlaySound(TSound::Warning); break;
        case TMsgIcon::Confirmation: PlaySound(TSound::Question); break;
        default: break;
        }
    }
    // A copy: the handler may replace itself while it runs.
    const TMsgHandler handler = msgHandler();
    return handler ? handler(request) : mrNone;
}

void showError(const QString &text, const QString &key)
{
    // The message handler may throw itself. Catching that here keeps Guarded from passing on a
    // second exception, and the text still reaches the log.
    try {
        // The argument list stays empty, so percent signs in an exception's text are not taken for
        // specifiers.
        ShowMsg(QStringLiteral("X"), QString(), text, {}, key);
    } catch (...) {
        qWarning("Fehler: %s", qPrintable(text));
    }
}

}  // namespace

TMsgRequest MakeMsgRequest(const QString &kind, const QVariant &caption, const QVariant &msg,
                           const QVariantList &args, const QString &key)
{
    TMsgRequest r;
    // The code is passed on as written next to its parsed form; an empty one stays empty here
    // although it is parsed as "*O".
    r.kindCode = kind;
    r.kind = ParseMsgKind(kind);
    r.caption = VarToStr(caption);
    // The escapes and arguments apply to the text alone; the caption is taken as it comes.
    r.text = TranslateFmt(VarToStr(msg), key, args);
    r.key = key;
    return r;
}

int ShowMsg(const QString &kind, const QVariant &caption, const QVariant &msg, const QVariantList &args,
            const QString &key)
{
    return showMsg(true, kind, caption, msg, args, key);
}

int ShowMsgQuiet(const QString &kind, const QVariant &caption, const QVariant &msg, const QVariantList &args,
                 const QString &key)
{
    return showMsg(false, kind, caption, msg, args, key);
}

TMsgHandler SetMsgHandler(TMsgHandler handler)
{
    // Returns the previous handler, so a caller can install its own for a while and put the old
    // one back.
    return std::exchange(msgHandler(), std::move(handler));
}

void PlaySound(TSound sound)
{
    // Copied for the same reason as the message handler: it may be exchanged during the call.
    const TSoundHandler handler = soundHandler();
    if (handler)
        handler(sound);
}

TSoundHandler SetSoundHandler(TSoundHandler handler)
{
    return std::exchange(soundHandler(), std::move(handler));
}

void EndProgram()
{
    const TEndProgramHandler handler = endHandler();
    if (handler)
        handler();
}

TEndProgramHandler SetEndProgramHandler(TEndProgramHandler handler)
{
    // An empty handler restores the built-in one, so EndProgram keeps working after a reset.
    if (!handler)
        handler = defaultEndProgram;
    return std::exchange(endHandler(), std::move(handler));
}

bool ProgramEnding()
{
    return endingFlag();
}

// Returns true if the action ran to its end and false after an exception, whether or not a message
// was shown. The caller can thus tell an aborted action from a finished one.
bool Guarded(const std::function<void()> &fn)
{
    try {
        fn();
        // The more specific handlers must come first: EAbort and EStechError both derive from
        // std::exception, and the general clause would otherwise show a silent abort as an error.
        return true;
    } catch (const EAbort &) {
    } catch (const EStechError &e) {
        // Uses the stored QString and its key, which the plain what() text does not carry.
        showError(e.message(), e.key());
    } catch (const std::exception &e) {
        // The text is decoded as UTF-8, the encoding that toStdString produces.
        showError(QString::fromUtf8(e.what()), {});
    } catch (...) {
        showError(QStringLiteral("Unbekannter Fehler"), {});
    }
    return false;
}
