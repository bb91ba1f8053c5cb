#pragma once
#include <QString>
#include <optional>

#include "foundation/tdatetime.h"
#include "terminal/stempelstatus.h"

// Decisions of clocking with a badge that need no database, checked by table.

// Tells a badge reader from a person at the keyboard. A reader types the badge number and Enter
// as keys within a few tens of milliseconds; a person is far slower. Keys arrive with the time
// they arrived (milliseconds of a steady clock).
class TAusweisLeser
{
public:
    static constexpr qint64 kMaxAbstandMs = 80;  // longest pause between two keys of a reader
    static constexpr int kMinStellen = 4;        // shorter numbers are typed, not read

    // text: what the key types (empty for keys without text).
    void Taste(const QString &text, qint64 ms);
    // Enter: the badge number when the keys since the last pause were a reader's, else empty.
    QString Enter(qint64 ms);

private:
    QString m_ziffern;
    qint64 m_letzte = 0;
};

// The badge's row as read (Gefunden false: no such badge, or its person is not in the master).
struct TAusweisZeile {
    bool Gefunden = false;
    qint32 PersonalNr = 0;
    TDateTime GueltigAb = 0;   // 0: from always
    TDateTime GueltigBis = 0;  // 0: open; otherwise the last valid day
    bool Gesperrt = false;
};

enum class TAusweisStatus { Gueltig, Unbekannt, Gesperrt, NochNichtGueltig, Abgelaufen };

TAusweisStatus AusweisPruefen(const TAusweisZeile &ausweis, TDateTime jetzt);

// What a valid badge books, from the person's current state.
enum class TAusweisBuchung {
    Kommt,
    Geht,
    GehtFehlt,  // an open clock-in of an earlier day: corrected after signing on, nothing booked
};
TAusweisBuchung AusweisBuchungsart(const TAktuellerStand &stand);

// A badge number as a refusal shows it: its last four digits, so that a passer-by cannot take a
// whole number away.
QString AusweisKurz(const QString &nummer);

// The texts the door shows: the greeting of a booking, the refusal of a badge. The greeting fits
// the hour of the press: "Guten Morgen" before 11:00, "Guten Tag" from 11:00, "Guten Abend" from
// 18:00, "Auf Wiedersehen" at a clock-out whatever the hour.
QString Tagesgruss(TAusweisBuchung art, TDateTime zeit);
QString AusweisGruss(TAusweisBuchung art, const QString &name1, TDateTime zeit);
QString AusweisAbweisung(TAusweisStatus status, const QString &nummer, const TAusweisZeile &ausweis,
                         const TAktuellerStand &stand);

// What the terminal says at the sign-on of a person and at their badge when the booking day lies
// outside their employment (CM_PERSONAL.EINTRITT, AUSTRITT; 0: open): the calculation library
// books nothing there. Empty while employed.
std::optional<QString> BeschaeftigungsHinweis(TDateTime eintritt, TDateTime austritt, TDateTime heute);

// "Krüger, Gerd" as it is spoken: "Gerd Krüger".
QString AnzeigeName(const QString &name1);
