/*
 * Gives gtest global overloads that it finds by argument-dependent lookup, since the Qt types live
 * in the global namespace too.
 */
#pragma once
// Lets gtest print Qt values in failure messages; included into every test source.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <ostream>

inline std::ostream &operator<<(std::ostream &os, const QString &s) { return os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QString &s, std::ostream *os) { *os << s; }
// Hex keeps control and non-ASCII bytes readable: "A\n" prints as QByteArray(41 0a).
inline void PrintTo(const QByteArray &b, std::ostream *os) { *os << "QByteArray(" << b.toHex(' ').toStdString() << ')'; }
inline void PrintTo(const QStringList &l, std::ostream *os) { *os << '[' << l.join("|").toStdString() << ']'; }
inline void PrintTo(const QVariant &v, std::ostream *os)
{
    *os << "QVariant(" << v.typeName() << ", " << v.toString().toStdString() << ')';
}
