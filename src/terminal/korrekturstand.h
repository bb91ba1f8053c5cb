#pragma once
#include <QMap>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

class TsDatabase;

// A day correction sends the whole booking: a field the user left as loaded goes back as loaded.
// Had the booking changed since the list was loaded (a clock-out at the door, a correction on
// another terminal), the correction would undo that change. So before it goes, live and when it
// is sent again later, the stored row must still hold what the user left unchanged.

// The columns of ZT_BUCHUNG a correction writes, each value as the comparison reads it (NULL as
// an empty text), by upper-case column name.
using TBuchungsWerte = QMap<QString, QString>;

// The correction's columns of a row; wert gives a column's value by its name.
TBuchungsWerte KorrekturWerte(const std::function<QVariant(const QString &column)> &wert);

// What a correction relies on: the loaded values of the columns the user did not change, as one
// text that the journal keeps beside the command (empty when the user changed every column).
QString UnveraendertGeladen(const TBuchungsWerte &geladen, const TBuchungsWerte &bearbeitet);

// Whether the stored row (none: it is gone) still holds what the correction relies on. An empty
// text (an entry of an earlier version) relies on nothing; one that cannot be read is not trusted.
bool KorrekturPasst(const QString &unveraendert, const std::optional<TBuchungsWerte> &gespeichert);

// The stored row of a booking, read committed through the database; none when it is gone.
// Raises EFBError.
std::optional<TBuchungsWerte> GespeicherteBuchung(TsDatabase &database, const QString &guid);

// Why a correction that would undo a later change is refused: live, with the list loaded again,
// and for one sent again later (then set aside with this reason).
QString KorrekturUeberholtText();
QString KorrekturUeberholtGrund();
