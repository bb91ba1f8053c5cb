#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>

#include "dataaccess/dataset.h"

// Number ranges of the installation (QORDEF rows with SATZART "TI") and the key arithmetic that
// draws numbers from them. Pure functions; the dataset's numbering and key search build on them.

// One range row: F2 names the key field, W1..W2 the range, W3 the last value given out, W4 the step.
struct TsNumberRange {
    QString F2, W1, W2, W3, W4;
    int Step() const;  // the leading integer of W4, at least 1
};

// How the range arithmetic sees a field type.
enum class TsKeyKind {
    Integer,  // small integer, integer, word: leading integer plus step
    Float,    // float, currency: leading decimal number plus step
    Text,     // everything else: counted up like an odometer
};
TsKeyKind KeyKindOf(TFieldType type);

// The successor of a key: numbers plus step (0 counts as 1); any other type counts up from the
// last character like an odometer, ignoring the step ("0009" -> "0010", "AZ" -> "BA",
// "Z" -> "AA", "A-" -> "B-1", "" -> "1").
QString NextKey(const QString &value, TFieldType type, int step);

// Whether a caller gave a key value: a non-empty text, a float of at least 0.00001 in absolute
// value, an integer whose leading integer is not 0; other types always count as given.
bool KeyValueGiven(TFieldType type, const QString &value);

// Small integer, integer and float keys are tested against a range by their leading integers;
// all others by character codes, and only when W2's leading integer is not 0.
bool RangeComparesNumbers(TFieldType type);
bool OutsideRange(TFieldType type, const QString &value, const QString &w1, const QString &w2);

// The range condition for a table and its record-kind values: "Where Satzart = "TI" and
// Ind1 = :Ind1 and ind2 = :Ind2 ...", one parameter per value. paramNames receives the names
// ";"-joined in order, values the parameter values (table name upper-cased first).
QString RangeCondition(const QString &table, const QStringList &recordKinds, QString &paramNames, QVariantList &values);

// The key condition of a search for the first key at or after the given one, over keys k0..kn-1,
// each compared with its parameter ":$E<key>": one group per key, "(k0 >  :$Ek0) or
// (k1 >=  :$Ek1 and k0 =  :$Ek0) "; every key but the last is compared with ">", the last with
// ">=", so that with three keys a row equal in k0 and k1 but below in k2 is not taken.
QString NearestKeyCondition(const QStringList &keys);
