#pragma once
#include <QByteArray>
#include <QString>

// Windows-1252 is the code page of the configuration file, the booking log and the database.
// The conversion is lossless both ways: the five bytes the code page leaves undefined map to
// U+0081, U+008D, U+008F, U+0090, U+009D, so every stored byte string survives a round trip.
// Characters outside the code page become '?'.
QString FromWin1252(const QByteArray &bytes);
QByteArray ToWin1252(const QString &text);
