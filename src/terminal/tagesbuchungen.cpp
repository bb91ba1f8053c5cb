#include "tagesbuchungen.h"

#include <QStringList>
#include <cmath>

#include "foundation/basisdef.h"
#include "foundation/converters.h"
#include "foundation/formatsettings.h"
#include "foundation/formatvalue.h"
#include "foundation/textutils.h"
#include "timedata/zeitdauer.h"
#include "timedata/zeitformat.h"

QString StdText(qint64 seconds, bool hoursMinutes)
{
    if (seconds == 0)
        return {};
    return FormatSecondsAs(seconds, hoursMinutes);
}

// "7:30" gives 7 * 3600 + 30 * 60 = 27000 s. In decimal form seven and a half hours give the same,
// and fractions of a second are cut off.
qint64 StdFromText(const QString &text, bool hoursMinutes)
{
    if (hoursMinutes)
        return qint64(ToInt(TextBefore(text, QStringLiteral(":")))) * 3600 +
               qint64(ToInt(TextAfter(text, QStringLiteral(":")))) * 60;
    return qint64(std::trunc(ToFloat(text) * 3600.0));
}

QString StdEditMask(bool hoursMinutes)
{
    // The minutes (or hundredths) may be left out: "7" is seven hours.
    return hoursMinutes ? QStringLiteral("(0?\\d|1\\d|2[0-3])(:[0-5]\\d)?")
                        : QStringLiteral("(0?\\d|1\\d|2[0-3])(,(\\d|\\d\\d))?");
}

TBuchungsZeiten CompleteBookingTimes(TDateTime datum, TDateTime von, TDateTime bis)
{
    const double day = DateOf(datum);
    TBuchungsZeiten z{von, bis};
    if (DateOf(von) == 0.0)
        z.Von = day + double(TimeOf(von));
    // Before the start by the zone's rules: in the hour the clocks repeat, an end may show an
    // earlier time than its start on the same day.
    const auto vorVon = [&] { return ZeitdauerMs(z.Von, z.Bis) < 0; };
    z.Bis = day + double(TimeOf(bis));
    if (vorVon())
        z.Bis = day + 1 + double(TimeOf(bis));
    if (vorVon())
        z.Bis = double(DateOf(z.Von)) + 1 + double(TimeOf(bis));
    return z;
}

namespace {
constexpr qint64 kLaengsteSchichtMs = 57024000;  // 1 - 0.34 day
}  // namespace

TGehtPruefung CheckGehtEntry(const QString &entry, TDateTime kommt)
{
    TGehtPruefung p{entry, false};
    if (!p.Text.isEmpty() && p.Text.endsWith(FormatSettings().TimeSeparator))
        p.Text += QLatin1Char('0');
    // Earlier in the day than the clock-in is the next day, unless that makes a shift longer than
    // 1 - 0.34 day (measured by the zone's rules): then the entry is a slip.
    const TDateTime geht = KorrekturGehtZeitpunkt(kommt, TimeOf(ToTime(p.Text)));
    if (DateOf(geht) != DateOf(kommt) && ZeitdauerMs(kommt, geht) > kLaengsteSchichtMs) {
        p.VorKommt = true;
        p.Text = TimeToStr(kommt);
    }
    return p;
}

// Returns false for midnight as well, since its time part is 0 too; time is set in either case.
bool GehtZeit(const QString &entry, TDateTime &time)
{
    time = TimeOf(ToTime(entry));
    return time != 0.0;
}

TDateTime KorrekturGehtZeitpunkt(TDateTime kommt, TDateTime gehtTime)
{
    const TDateTime gleicherTag = double(DateOf(kommt)) + double(TimeOf(gehtTime));
    return ZeitdauerMs(kommt, gleicherTag) >= 0 ? gleicherTag : TDateTime(gleicherTag + 1);
}

QList<TSaldoZeile> ParseSalden(const QString &text)
{
    QList<TSaldoZeile> lines;
    // The first ten characters of a line are the label, the rest is the value.
    for (const QString &line : TextToLines(text))
        lines.append({line.left(10).trimmed().left(20), line.mid(10).trimmed().left(20)});
    return lines;
}
