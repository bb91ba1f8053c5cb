/*
 * Key arithmetic and SQL conditions for number ranges, working on keys held as text. The field
 * type decides whether a key is counted and compared as a number or by its characters. NextKey
 * knows no upper limit; whether its result still lies in a range is for OutsideRange to tell. The
 * condition builders return text with named parameters, which the caller has to bind.
 */
#include "dataaccess/tsnumbering.h"

#include <cmath>

#include "foundation/converters.h"

// A step of 0 or below becomes 1, so a range counts upwards only.
int TsNumberRange::Step() const { return std::max(1, ToInt(W4)); }

// KeyValueGiven and RangeComparesNumbers sort the types by lists of their own; a new numeric type
// has to be considered there too.
TsKeyKind KeyKindOf(TFieldType type)
{
    switch (type) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
        return TsKeyKind::Integer;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
        return TsKeyKind::Float;
    default:
        return TsKeyKind::Text;
    }
}

QString NextKey(const QString &value, TFieldType type, int step)
{
    if (step == 0)
        step = 1;
    switch (KeyKindOf(type)) {
    case TsKeyKind::Integer:
        // Widened before adding, so that 2147483647 plus 1 gives 2147483648 instead of
        // overflowing.
        return QString::number(qint64(ToInt(value)) + step);
    case TsKeyKind::Float:
        return FloatToStr(ToFloat(value) + step);
    case TsKeyKind::Text:
        break;
    }
    if (value.isEmpty())
        return QStringLiteral("1");
    QString result = value;
    // Goes leftwards as long as there is a carry. "Az" wraps z to a, then A becomes B and the loop
    // ends with "Ba". Appending leaves the indexes still to visit unchanged.
    for (qsizetype i = value.size() - 1; i >= 0; --i) {
        const QChar c = result[i];
        QChar wrap, first;
        if (c >= u'0' && c <= u'9') {
            wrap = u'0';
            first = u'1';
        } else if (c >= u'A' && c <= u'Z') {
            wrap = u'A';
            first = u'A';
        } else if (c >= u'a' && c <= u'z') {
            wrap = u'a';
            first = u'a';
        } else {
            // Not countable: the result grows by a digit and the carry moves on to the left.
            result.append(u'1');
            continue;
        }
        if (c != u'9' && c != u'Z' && c != u'z') {
            result[i] = QChar(c.unicode() + 1);
            break;
        }
        result[i] = wrap;
        // The carry ran out of the first character, so the key grows on the left: "Z9" becomes
        // "A0" and then "AA0".
        if (i == 0)
            result.prepend(first);
    }
    return result;
}

bool KeyValueGiven(TFieldType type, const QString &value)
{
    switch (type) {
    case TFieldType::ftString:
        return !value.isEmpty();
    case TFieldType::ftFloat:
        return std::fabs(ToFloat(value)) >= 0.00001;
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
        return ToInt(value) != 0;
    default:
        return true;
    }
}

bool RangeComparesNumbers(TFieldType type)
{
    return type == TFieldType::ftSmallint || type == TFieldType::ftInteger || type == TFieldType::ftFloat;
}

// Both limits belong to the range. As text, "100" lies within "10" to "20", while "9" lies
// outside, being greater than "20".
bool OutsideRange(TFieldType type, const QString &value, const QString &w1, const QString &w2)
{
    if (RangeComparesNumbers(type)) {
        const int v = ToInt(value);
        return v < ToInt(w1) || v > ToInt(w2);
    }
    if (w2.isEmpty() || ToInt(w2) == 0)
        return false;
    return value.compare(w1) < 0 || value.compare(w2) > 0;
}

QString RangeCondition(const QString &table, const QStringList &recordKinds, QString &paramNames, QVariantList &values)
{
    // The values are parameters, never statement text: a key can be typed by the user.
    QString condition = QStringLiteral("Where Satzart = \"TI\" and Ind1 = :Ind1");
    QStringList names{QStringLiteral("Ind1")};
    values = {table.toUpper()};
    for (qsizetype k = 0; k < recordKinds.size(); ++k) {
        // Numbering starts at 2, as Ind1 is the table: two record kinds give the names
        // "Ind1;Ind2;Ind3", in the same order as values.
        const QString name = QStringLiteral("Ind") + QString::number(k + 2);
        condition += QStringLiteral(" and ind%1 = :%2").arg(k + 2).arg(name);
        names << name;
        values << recordKinds[k];
    }
    paramNames = names.join(u';');
    return condition;
}

QString NearestKeyCondition(const QStringList &keys)
{
    QString condition;
    const qsizetype n = keys.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QString op = i == n - 1 ? QStringLiteral(">=") : QStringLiteral(">");
        QString group = keys[i] + u' ' + op + QStringLiteral("  :$E") + keys[i];
        // Holds the keys before this one equal. Keys a, b, c give: a greater; or b greater with a
        // equal; or c at least equal with b and a equal. A single key gives just one group with
        // ">=", no keys an empty text.
        for (qsizetype j = i - 1; j >= 0; --j)
            group += QStringLiteral(" and ") + keys[j] + QStringLiteral(" =  :$E") + keys[j];
        condition += (i == 0 ? QStringLiteral("(") : QStringLiteral(" or (")) + group + QStringLiteral(") ");
    }
    return condition;
}
