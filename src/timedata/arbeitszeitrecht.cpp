/*
 * Adds up the work and the breaks of one booking day and compares them, and the rest before the
 * first clock-in, with the legal limits. PruefeArbeitstag computes both sums first, then tests
 * rest, work and breaks, and its findings come out in that order. The sums sort their own copy by
 * start, so callers may pass the blocks in any order. Nothing is kept between calls.
 */
#include "timedata/arbeitszeitrecht.h"

#include <algorithm>
#include <cmath>

#include "timedata/zeitdauer.h"
#include "timedata/zeitformat.h"

using namespace Arbeitszeitrecht;

namespace {

QString hm(qint64 s) { return FormatSecondsAs(s, true); }

QList<TArbeitsblock> sortiert(QList<TArbeitsblock> bloecke)
{
    std::sort(bloecke.begin(), bloecke.end(),
              [](const TArbeitsblock &a, const TArbeitsblock &b) { return a.Von.value < b.Von.value; });
    return bloecke;
}

}  // namespace

qint64 Arbeitssekunden(QList<TArbeitsblock> bloecke)
{
    qint64 summe = 0;
    double bisher = -1e9;  // end of the work counted so far
    for (const TArbeitsblock &b : sortiert(std::move(bloecke))) {
        // Counting from the later of the block's start and the end reached so far takes an overlap
        // once: 08:00–12:00 and 11:00–13:00 give 4 + 1 = 5 hours. A block inside an earlier one
        // comes out negative and is skipped.
        const qint64 dauer = Zeitdauer(std::max(b.Von.value, bisher), b.Bis);
        if (dauer > 0)
            summe += dauer;
        bisher = std::max(bisher, b.Bis.value);
    }
    return summe;
}

qint64 Pausensekunden(QList<TArbeitsblock> bloecke)
{
    qint64 summe = 0;
    std::optional<double> bisher;
    for (const TArbeitsblock &b : sortiert(std::move(bloecke))) {
        if (bisher && b.Von.value > *bisher)
            summe += std::max<qint64>(0, Zeitdauer(*bisher, b.Von));
        // The furthest end counts, not the latest block's: after 08:00–12:00 and 09:00–10:00, a
        // start at 12:30 makes a break of 30 minutes, not of 2.5 hours.
        bisher = std::max(bisher.value_or(b.Bis.value), b.Bis.value);
    }
    return summe;
}

QList<TZeitBefund> PruefeArbeitstag(const QList<TArbeitsblock> &bloecke, TDateTime vorigesEnde)
{
    QList<TZeitBefund> befunde;
    if (bloecke.isEmpty())
        return befunde;
    const qint64 arbeit = Arbeitssekunden(bloecke);
    const qint64 pause = Pausensekunden(bloecke);
    if (vorigesEnde.value != 0) {
        // first() needs a non-empty list, which the early return above ensures.
        const double beginn = sortiert(bloecke).first().Von.value;
        const qint64 ruhe = Zeitdauer(vorigesEnde, beginn);
        if (ruhe < kMindestRuhe)
            befunde.append({TBefundArt::Ruhezeit, ruhe,
                            QStringLiteral("Ruhezeit %1 Std. seit dem letzten Gehen (mindestens 11:00)").arg(hm(ruhe))});
    }
    if (arbeit > kHoechstArbeit)
        befunde.append({TBefundArt::UeberZehnStunden, arbeit,
                        QStringLiteral("Arbeitszeit %1 Std. (höchstens 10:00)").arg(hm(arbeit))});
    // The longer break includes the shorter one: only the limit that applies is reported.
    if (arbeit > kNeunStunden && pause < kPauseNachNeun)
        befunde.append({TBefundArt::PauseNachNeun, pause,
                        QStringLiteral("Pausen %1 Std. bei mehr als 9 Std. Arbeit (mindestens 0:45)").arg(hm(pause))});
    else if (arbeit > kSechsStunden && arbeit <= kNeunStunden && pause < kPauseNachSechs)
        befunde.append({TBefundArt::PauseNachSechs, pause,
                        QStringLiteral("Pausen %1 Std. bei mehr als 6 Std. Arbeit (mindestens 0:30)").arg(hm(pause))});
    return befunde;
}

std::optional<qint64> RuhezeitVorKommt(TDateTime letztesGehen, TDateTime letzterBuchungstag, TDateTime kommt,
                                       TDateTime kommtBuchungstag)
{
    // floor drops the time of day, so two clock-ins of the same booking day give no rest, however
    // long the gap between them.
    if (letztesGehen.value == 0 || std::floor(letzterBuchungstag.value) >= std::floor(kommtBuchungstag.value) ||
        kommt.value < letztesGehen.value)
        return std::nullopt;
    return Zeitdauer(letztesGehen, kommt);
}

QString RuhezeitHinweis(const std::optional<qint64> &ruhe)
{
    if (!ruhe || *ruhe >= kMindestRuhe)
        return {};
    return QStringLiteral("Hinweis: Ruhezeit nur %1 Std. seit dem letzten Gehen (mindestens 11 Std.)").arg(hm(*ruhe));
}
