#include "timedata/zeitdauer.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr qint64 kMsTag = 86400000;
constexpr qint64 kMsWoche = 7 * kMsTag;
constexpr qint64 kJulianischer1970 = 2440588;

// The wall time as milliseconds of a clock that never changes (as if it were UTC).
qint64 wandMs(TDateTime t)
{
    return (ToQDate(t).toJulianDay() - kJulianischer1970) * kMsTag + ToQTime(t).msecsSinceStartOfDay();
}

TDateTime wandzeit(qint64 ms) { return FromQDateTime(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)); }

// Seconds east of UTC of the local zone at an instant.
qint64 versatzBei(qint64 utcMs) { return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::LocalTime).offsetFromUtc(); }

// The instant the offset last changed in (ab, bis], when it changed there. Zones change their
// offset at whole seconds and never twice within a week.
std::optional<qint64> letzterWechsel(qint64 bis, qint64 ab)
{
    const qint64 nachher = versatzBei(bis);
    if (versatzBei(ab) == nachher)
        return std::nullopt;
    qint64 vor = ab / 1000, nach = (bis + 999) / 1000;  // seconds: before the change, after it
    while (nach - vor > 1) {
        const qint64 mitte = vor + (nach - vor) / 2;
        (versatzBei(mitte * 1000) == nachher ? nach : vor) = mitte;
    }
    return nach * 1000;
}

}  // namespace

QList<qint64> Lesarten(TDateTime wandzeit)
{
    const qint64 wand = wandMs(wandzeit);
    // The offsets a day either side: a change of the clocks between them is the only one near.
    qint64 versaetze[2] = {versatzBei(wand - kMsTag), versatzBei(wand + kMsTag)};
    if (versaetze[0] < versaetze[1])
        std::swap(versaetze[0], versaetze[1]);  // the larger offset gives the earlier instant
    QList<qint64> lesarten;
    for (const qint64 v : versaetze) {
        const qint64 utc = wand - v * 1000;
        if (versatzBei(utc) == v && !lesarten.contains(utc))
            lesarten.append(utc);
    }
    if (lesarten.isEmpty())  // skipped by the clocks: read with either offset
        for (const qint64 v : versaetze)
            if (!lesarten.contains(wand - v * 1000))
                lesarten.append(wand - v * 1000);
    return lesarten;
}

qint64 BeginnLesart(TDateTime beginn) { return Lesarten(beginn).first(); }

qint64 EndeLesart(TDateTime ende, qint64 beginnLesart)
{
    const QList<qint64> lesarten = Lesarten(ende);
    for (const qint64 l : lesarten)
        if (l >= beginnLesart)
            return l;
    return lesarten.last();
}

qint64 ZeitdauerMs(TDateTime beginn, TDateTime ende)
{
    if (beginn.value == ende.value)
        return 0;
    const qint64 b = BeginnLesart(beginn);
    return EndeLesart(ende, b) - b;
}

qint64 Zeitdauer(TDateTime beginn, TDateTime ende) { return std::llround(ZeitdauerMs(beginn, ende) / 1000.0); }

qint64 UhrzeitSekunden(TDateTime wandzeit) { return std::llround(ToQTime(wandzeit).msecsSinceStartOfDay() / 1000.0); }

TZonenStrecke ZonenStreckeVor(TDateTime ende)
{
    TZonenStrecke z;
    const QList<qint64> lesarten = Lesarten(ende);
    if (lesarten.size() != 1) {
        z.Ab = z.Wechsel = TDateTime(ende.value + 1.0);
        return z;
    }
    const qint64 u = lesarten.first();
    const qint64 versatz = versatzBei(u);
    const std::optional<qint64> wechsel = letzterWechsel(u, u - kMsWoche);
    if (!wechsel) {
        z.Ab = z.Wechsel = wandzeit(u - kMsWoche + versatz * 1000);
        return z;
    }
    // A begin before the change reads its first reading in the offset before it: the skipped hour
    // already in the new one, the repeated hour in the old one.
    const qint64 vorher = versatzBei(*wechsel - 1000);
    z.Wechsel = wandzeit(*wechsel + vorher * 1000);
    z.Versatz = vorher - versatz;
    const std::optional<qint64> davor = letzterWechsel(*wechsel - 1000, *wechsel - kMsWoche);
    z.Ab = davor ? wandzeit(*davor + versatzBei(*davor - 1000) * 1000) : wandzeit(*wechsel - kMsWoche + vorher * 1000);
    return z;
}
