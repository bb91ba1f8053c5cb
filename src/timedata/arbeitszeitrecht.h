#pragma once
#include <QList>
#include <QString>
#include <optional>

#include "foundation/tdatetime.h"

// The limits of the working-time law, as decisions without I/O: they take the work periods of a
// booking day and return what breaks a limit, so that they are checked by table.

// One stretch of work from clock-in to clock-out.
struct TArbeitsblock {
    TDateTime Von;
    TDateTime Bis;
};

enum class TBefundArt {
    UeberZehnStunden,  // more than 10 hours of work on a day
    PauseNachSechs,    // less than 30 minutes of breaks with more than 6 hours of work
    PauseNachNeun,     // less than 45 minutes of breaks with more than 9 hours of work
    Ruhezeit,          // less than 11 hours since the last clock-out of the working day before
};

struct TZeitBefund {
    TBefundArt Art;
    qint64 Sekunden = 0;  // what was found: the work, the breaks or the rest
    QString Text;         // the reason as the user reads it
    bool operator==(const TZeitBefund &o) const { return Art == o.Art && Sekunden == o.Sekunden; }
};

namespace Arbeitszeitrecht {
constexpr qint64 kHoechstArbeit = 10 * 3600;
constexpr qint64 kSechsStunden = 6 * 3600;
constexpr qint64 kNeunStunden = 9 * 3600;
constexpr qint64 kPauseNachSechs = 30 * 60;
constexpr qint64 kPauseNachNeun = 45 * 60;
constexpr qint64 kMindestRuhe = 11 * 3600;
}  // namespace Arbeitszeitrecht

// Work of a day's periods, and its breaks: the gaps between one period's end and the next start.
// Periods are taken in order of their start; overlaps count once. Every duration here, the rest
// included, is measured by the local zone's rules (Zeitdauer).
qint64 Arbeitssekunden(QList<TArbeitsblock> bloecke);
qint64 Pausensekunden(QList<TArbeitsblock> bloecke);

// The findings of one booking day. vorigesEnde: the last clock-out of the working day before
// (0: none known); it is measured against the day's first clock-in.
QList<TZeitBefund> PruefeArbeitstag(const QList<TArbeitsblock> &bloecke, TDateTime vorigesEnde);

// The rest before a clock-in, when the clock-in starts a new working day after an earlier one:
// the last clock-out lies on an earlier booking day than the clock-in. Empty otherwise (a
// clock-in after a break of the same day, or none before).
std::optional<qint64> RuhezeitVorKommt(TDateTime letztesGehen, TDateTime letzterBuchungstag, TDateTime kommt,
                                       TDateTime kommtBuchungstag);

// The hint under the state at a clock-in: empty when the rest was long enough.
QString RuhezeitHinweis(const std::optional<qint64> &ruhe);
