#pragma once
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

class TsDatabase;

// The approved (and on request the submitted) leave of a group as an iCalendar file (RFC 5545),
// for calendar programs: one all-day event per stretch of days with the same day part.

// A membership of the person in the group; an invalid date is an open end.
struct TKalenderZugehoerigkeit {
    QDate Ab;
    QDate Bis;
};

// A request as the export reads it; nothing of the person beyond the name.
struct TKalenderAntragZeile {
    QString Guid;
    QString Name;     // empty: the person is unknown
    QString Zeitart;  // the time type's text
    QDate Von;
    QDate Bis;
    int Anfang = 0;  // day parts: 0 whole day, 1 half day, 2 first half of the shift, 3 second half
    int Mitte = 0;
    int Ende = 0;
    int Status = 0;
    QDateTime Geaendert;  // the row's last change; invalid when not recorded
    QList<TKalenderZugehoerigkeit> Zugehoerig;
};

struct TKalenderEreignis {
    QString Uid;
    QDate Beginn;  // first day
    QDate Ende;    // the day after the last
    QString Titel;
    bool Vorlaeufig = false;  // submitted, not yet decided
    QDateTime Stempel;        // UTC
    int Sequenz = 0;
};

// The summary's note for a day part; empty for a whole day.
QString HalbtagText(int tagesteil);

// The events of the requests: approved ones, submitted ones only with beantragt. A request's
// days count where the person belongs to the group; the first day takes Anfang, the last Ende,
// those between Mitte, and each run of days with the same part is one event. Ordered by first
// day, then name.
QList<TKalenderEreignis> KalenderEreignisse(const QList<TKalenderAntragZeile> &antraege, bool beantragt);

// Text escaping of RFC 5545 (3.3.11): backslash, semicolon, comma, line breaks.
QString IcsEscape(const QString &text);
// A content line in UTF-8, folded after 75 octets (never inside a character), ending in CRLF.
QByteArray IcsLine(const QString &line);
// The whole file; name (may be empty) names the calendar in the programs that show it.
QByteArray KalenderIcs(const QList<TKalenderEreignis> &ereignisse, const QString &name);

struct TKalenderGruppe {
    bool Gefunden = false;
    QString Guid;
    QString Bezeichnung;
    QList<TKalenderAntragZeile> Antraege;  // of its members, submitted or approved
};

// The group by its code (case ignored) and its members' requests that touch von..bis (an invalid
// date leaves that side open).
TKalenderGruppe LoadKalenderGruppe(TsDatabase &db, const QString &gruppe, QDate von = {}, QDate bis = {});
// The group alone (Antraege empty).
TKalenderGruppe FindKalenderGruppe(TsDatabase &db, const QString &gruppe);
// The group and its requests by the group's GUID.
TKalenderGruppe LoadKalenderGruppeByGuid(TsDatabase &db, const QString &guid);

// Reads and writes in one: the file of the group (which must have been found).
QByteArray KalenderExport(const TKalenderGruppe &gruppe, bool beantragt);
