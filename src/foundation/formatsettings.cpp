/*
 * Builds the German conventions and keeps the one installed copy that conversions read through a
 * const reference. That copy comes into being at first access and is replaced as a whole by
 * SetFormatSettings. GetDateOrder works on the pattern it is given and does not consult the
 * installed copy.
 */
#include "formatsettings.h"

namespace {
TFormatSettings &installed()
{
    // A function-local static is built on the first call, so code running during static
    // initialisation elsewhere already finds the German values.
    static TFormatSettings settings = GermanFormatSettings();
    return settings;
}
} // namespace

TFormatSettings GermanFormatSettings()
{
    TFormatSettings s;
    s.ShortMonthNames = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mrz"), QStringLiteral("Apr"),
                         QStringLiteral("Mai"), QStringLiteral("Jun"), QStringLiteral("Jul"), QStringLiteral("Aug"),
                         QStringLiteral("Sep"), QStringLiteral("Okt"), QStringLiteral("Nov"), QStringLiteral("Dez")};
    s.LongMonthNames = {QStringLiteral("Januar"), QStringLiteral("Februar"), QStringLiteral("März"),
                        QStringLiteral("April"), QStringLiteral("Mai"), QStringLiteral("Juni"),
                        QStringLiteral("Juli"), QStringLiteral("August"), QStringLiteral("September"),
                        QStringLiteral("Oktober"), QStringLiteral("November"), QStringLiteral("Dezember")};
    s.ShortDayNames = {QStringLiteral("So"), QStringLiteral("Mo"), QStringLiteral("Di"), QStringLiteral("Mi"),
                       QStringLiteral("Do"), QStringLiteral("Fr"), QStringLiteral("Sa")};
    s.LongDayNames = {QStringLiteral("Sonntag"), QStringLiteral("Montag"), QStringLiteral("Dienstag"),
                      QStringLiteral("Mittwoch"), QStringLiteral("Donnerstag"), QStringLiteral("Freitag"),
                      QStringLiteral("Samstag")};
    return s;
}

const TFormatSettings &FormatSettings() { return installed(); }

// Assigns into the existing object, so references obtained earlier from FormatSettings() show the
// new values at once.
void SetFormatSettings(const TFormatSettings &settings) { installed() = settings; }

TDateOrder GetDateOrder(const QString &format)
{
    // The leftmost matching letter ends the scan: "dd.mm.yyyy" stops at its first "d" and gives
    // DMY.
    for (const QChar c : format) {
        switch (c.toUpper().unicode()) {
        case u'D':
            return TDateOrder::DMY;
        case u'M':
            return TDateOrder::MDY;
        case u'Y':
        case u'E':
            return TDateOrder::YMD;
        default:
            break;
        }
    }
    return TDateOrder::MDY;
}
