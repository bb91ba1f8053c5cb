#pragma once
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include "foundation/tdatetime.h"

// Booking commands: one line of "|"-separated key=value fields, the first naming the kind.
// The format is shared with the installation's booking service and the calculation library,
// so the key spelling and order below are fixed to the byte.

// A value as it may stand in a command. The format has no escape: a "|" would start a new field
// and a line break a new command (for another person, say), so "|" becomes "/" and CR, LF each
// become a blank.
QString BookingValue(const QString &value);

// Builds one command field by field; every value passes through BookingValue.
class TBookingCommand
{
public:
    explicit TBookingCommand(const QString &kind, const QString &kindKey = QStringLiteral("TYP"));

    TBookingCommand &Add(const QString &key, const QString &value);
    TBookingCommand &Add(const QString &key, qint64 value);
    // Date and time of the format settings; the date alone at exactly midnight.
    TBookingCommand &AddDateTime(const QString &key, TDateTime value);
    TBookingCommand &AddDate(const QString &key, TDateTime value);  // the short date alone

    QString Text() const { return m_text; }

private:
    QString m_text;
};

// Clock-in (`Kommt`): a change of time type, cost centre or cost unit while present is a Kommt too.
struct TKommtBooking {
    qint32 Personalnr = 0;
    TDateTime Von;
    QString Text;
    QString KstNr;          // cost centre, empty for none
    QString Kostentraeger;  // cost unit, empty for none
    QString Zeitart;
    QString Aendbed;        // the operator who booked ("Bedname")
    int Korrektur = 0;
    QString Terminal;       // computer name ("RechnerName")
};

// Clock-out (`GEHT`); Korrektur 2 marks a clock-out entered afterwards.
struct TGehtBooking {
    qint32 Personalnr = 0;
    TDateTime Bis;
    QString Text;
    QString Aendbed;
    int Korrektur = 0;
    QString Terminal;
};

// Correction of an existing booking (`Standard`).
struct TStandardBooking {
    qint32 Personalnr = 0;
    QString Id;  // GUID of the booking
    TDateTime Datum;
    TDateTime Von;
    TDateTime Bis;
    qint64 Std = 0;  // seconds
    QString Zeitart;
    QString AutoBuchTyp;  // passed through as stored, empty when NULL
    QString Kostenstelle;
    QString Kostentraeger;
    QString Quelle;  // computer name
    QString Aendbed;
    QString Text;
};

// Automatic (leave) bookings of a request over a range of days (`auto`).
struct TAutoBooking {
    qint32 Personalnr = 0;
    TDateTime Datum;     // first day of the request
    TDateTime VonDatum;  // range of this command
    TDateTime BisDatum;
    int DayPart = 0;     // 0 whole day, 1 half day, 2 half at shift start, 3 half at shift end
    QString Zeitart;
    QString Quelle;
    QString Aendbed;
    QString Antrag;      // GUID of the request
};

QString KommtCommand(const TKommtBooking &b);
QString GehtCommand(const TGehtBooking &b);
QString StandardCommand(const TStandardBooking &b);
QString AutoCommand(const TAutoBooking &b);
QString IdLoeschenCommand(qint32 personalnr, const QString &id, TDateTime datum);

// Several commands for one library call: each one followed by CR LF. A single command goes
// to the library as it is, without a line end.
QString JoinCommands(const QStringList &commands);

// Reads a command; keys compare without regard to case ("VON" of a Standard is "Von" of a Kommt).
class TBookingFields
{
public:
    TBookingFields() = default;
    explicit TBookingFields(const QString &command);

    // Value of the first field when its key is "TYP" (any case), else empty.
    QString Kind() const;
    bool Has(const QString &key) const;
    // The first field of that key wins; missing keys read as empty text.
    QString Value(const QString &key) const;
    // Strict number and date reading; ok tells whether the value was present and readable.
    qint64 IntValue(const QString &key, bool *ok = nullptr) const;
    TDateTime DateTimeValue(const QString &key, bool *ok = nullptr) const;

    const QList<QPair<QString, QString>> &Fields() const { return m_fields; }

private:
    QList<QPair<QString, QString>> m_fields;
};

// The commands of one call: split at line ends, blank lines dropped.
QStringList SplitCommands(const QString &text);
