#pragma once
#include <QChar>
#include <QString>
#include <QStringList>
#include <QVariant>

// Cutting a text at the first occurrence of a character (or a text).
QString TextBefore(const QString &text, QChar ch);  // the whole text when ch does not occur
QString TextAfter(const QString &text, QChar ch);   // empty when ch does not occur
QString TextBefore(const QString &text, const QString &sep);
QString TextAfter(const QString &text, const QString &sep);

QString FillString(QChar ch, int count);  // empty for count <= 0

// Delimited fields: a field in double quotes may hold the delimiter, "" inside stands for one quote.
// With trimBlanks, blanks and control characters around fields are dropped and a blank also ends
// an unquoted field; without, only the delimiter ends it.
void SplitList(const QString &text, QStringList &list, QChar delim = u',', bool trimBlanks = true);
QStringList SplitList(const QString &text, QChar delim = u',', bool trimBlanks = true);
// The field with the 0-based index; empty when the index is negative or beyond the last field.
QString GetField(const QString &text, int index, QChar delim = u',', bool trimBlanks = true);

// Parts separated by sep. Unquoted parts run up to sep or a control character (blanks included);
// quoted parts lose their doubled quotes and, with requote, are enclosed in quotes again.
void ParseList(const QString &text, QChar sep, QStringList &list, bool requote = false);

// dir + name with one separator between. A dir naming an existing file (with a "." in its last
// component) stands for the directory that holds it.
QString AddPath(const QString &dir, const QString &name);

// Folds line breaks and quotes into single Windows-1252 bytes so that a text fits on one line
// (CR LF -> FF FF, CR -> 90, LF -> 8F, ' -> FE, " -> FB), and back.
QString MaskText(const QString &text, bool encode);

// Reversible scrambling of stored operator passwords: each Windows-1252 byte XOR the key.
// This hides a password from a casual look only; it is no encryption.
constexpr int kDefaultScrambleKey = 0x5A;
void SetScrambleKey(int key);  // the low 8 bits are used
int ScrambleKey();
QString ScrambleText(const QString &text);  // throws EStechError for texts over 255 characters

// Upper/lower case of the letters of the Windows-1252 code page; others stay as they are
// (no "ß" -> "SS", no "µ" -> Greek capital).
QString UpperText(const QString &text);
QString LowerText(const QString &text);

// A variant array is a QVariant holding a QVariantList; anything else is a scalar.
bool IsVarArray(const QVariant &value);
// Element index of an array (a null element or an index outside the array gives empty text);
// a scalar is returned as it is, whatever the index.
QVariant VarElement(const QVariant &values, int index);
// Column name of a one-row result: element 0 holds the ";"-joined column names, elements 1..n the
// values. With nameList, the names come from there and the values start at element 0.
// A missing column, a missing row and a null value all give empty text.
QVariant VarField(const QVariant &values, const QString &name, const QString &nameList = QString());
