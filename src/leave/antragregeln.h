#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "foundation/tdatetime.h"

// The rules of leave requests as pure functions of their inputs: roles and views, button states,
// the span and start rules, the staffing text, the automatic booking commands, the overall
// status and the deletion commands. The request window's core applies them to its datasets.

enum class TAntragView { None = 0, Mitarbeiter = 1, Vorgesetzter = 2 };

enum TAntragStatus { asErstellt = 0, asAbgegeben = 1, asGenehmigt = 2, asAbgelehnt = 3, asZurueckgezogen = 4 };

// Day part of ANFANG, MITTE, ENDE.
enum TTagesteil { ttGanzerTag = 0, ttHalberTag = 1, ttSchichtanfang = 2, ttSchichtende = 3 };

QString StatusDetailText(int status);  // "Erstellen", "Abgegeben", ...; empty for others
QString StatusListText(int status);    // "Erstellt", "Beantragt", ...; empty for others
QString TagesteilText(int part);       // "Ganzer Tag", ...; empty for others
QStringList TagesteilTexts();          // the four texts in value order
// A group's decision: empty "Offen", "1" "Abgelehnt", "2" "Genehmigt"; other values as they are.
QString GroupDecisionText(const QString &status);

// The view the window starts in, from the two role checks.
struct TRoleChoice {
    bool mitarbeiterEnabled = false;
    bool vorgesetzterEnabled = false;
    bool ansichtVisible = false;  // the submenu "Ansicht": only with both roles
    TAntragView view = TAntragView::None;
    bool refused() const { return view == TAntragView::None; }
};
TRoleChoice ChooseView(int memberCount, int leaderCount);

// Buttons and editability after the focus moved to a request.
struct TAntragButtons {
    bool abgeben = false;
    bool zurueckziehen = false;
    bool genehmigen = false;  // also "Ablehnen"
    bool editable = false;    // the detail editor
};
// statusText is STATUS read as text (empty for no record); gstatus the own group's decision;
// eigener: the request is the signed-on leader's own, which somebody else decides.
TAntragButtons ButtonsFor(TAntragView view, const QString &statusText, const QString &gstatus, bool eigener = false);

// The other date after VON or BIS changed: moved onto the changed one when the two lie 61 or more
// whole days apart, else unchanged.
TDateTime SpanAdjusted(TDateTime changed, TDateTime other);

// The refusal of a request that starts before tomorrow; empty when it may be submitted.
QString StartCheckMessage(TDateTime today, TDateTime von);

// Every day from VON to BIS whose check answer (BUCHEN, nullopt: no row) is neither "0" nor "1",
// one line each ending in CR LF; empty when every day passes.
using TCheckLookup = std::function<std::optional<QString>(TDateTime day)>;
QString MinimumStaffingText(TDateTime von, TDateTime bis, const TCheckLookup &buchen);

// What a submission books: the one to three "auto" commands, in sending order.
struct TAntragDaten {
    QString Guid;
    qint32 Personalnr = 0;
    QString Zeitart;
    TDateTime Von;
    TDateTime Bis;
    int Anfang = 0;
    int Mitte = 0;
    int Ende = 0;
};
QStringList AutoBookingCommands(const TAntragDaten &antrag, const QString &rechnername, const QString &bedname);

// The refusal of a span whose "Bis" lies before its "Ab"; empty when the order is right.
QString SpanOrderMessage(TDateTime von, TDateTime bis);

// The day part a span takes on one of its days: ANFANG on the first, ENDE on the last (of a span
// longer than one day), MITTE between; the order the booking commands use.
int TagesteilAm(int anfang, int mitte, int ende, bool ersterTag, bool letzterTag);
int TagesteilAm(const TAntragDaten &antrag, int day);
// Whether two requests of one person take the same time on some day. A whole day takes all of it;
// two half days share a day unless both name the same half (shift start or shift end twice).
bool RequestsOverlap(const TAntragDaten &a, const TAntragDaten &b);
// Another request of the same person as stored.
struct TAndererAntrag {
    TAntragDaten Daten;
    int Status = asErstellt;
};
// The refusal naming the first submitted or approved request among others that overlaps the
// request; empty when none does. Created, rejected and withdrawn requests book nothing.
QString OverlapMessage(const TAntragDaten &antrag, const QList<TAndererAntrag> &others);

// The question before a submission that takes more days than remain ("0,5", "2"); empty when the
// request stays within the rest (excess <= 0).
QString RestQuestion(double excessDays);

// The overall status derived from all decision rows; nullopt when there are none.
struct TOverallStatus {
    int status = asAbgegeben;
    bool release = false;  // approved by all: the bookings are released
};
std::optional<TOverallStatus> OverallStatus(const QStringList &decisions);

// A booking to delete.
struct TBookingRef {
    qint32 Personalnr = 0;
    QString Guid;
    TDateTime Datum;
};
// One "ID_Loeschen" line per booking, each ending in CR LF; empty when there is none.
QString DeleteBookingsText(const QList<TBookingRef> &bookings);

// The list hint of a request: five lines joined by CR LF.
QString RequestHint(qint32 personalnr, const QString &name1, TDateTime vom, const QString &zeitart, TDateTime von,
                    TDateTime bis);

// Messages of the request window.
namespace AntragText {
inline constexpr const char *KeineRolle =
    "Die Angemeldetet Personalnummer gehört keiner Gruppe an und ist auch kein Vorgesetzter oder Stellvertreter.";
inline constexpr const char *KeineRolle2 = "Daher können keine Anträge erstellt oder bearbeitet werden!";
inline constexpr const char *AbgebenFrage =
    "Nachricht an alle Vorgesetzte verschicken und entsprechende Buchungen generrieren?";
inline constexpr const char *ZurueckziehenFrage =
    "Alle Vorgesetzte und Stellvertreter informieren und entsprechende Buchugen löschen?";
inline constexpr const char *NurErstellteLoeschen =
    "Es können nur Anträge die erstellt oder zurückgezogen sind gelöscht werden!";
inline constexpr const char *LoeschenFrage = "Diesen Antrag löschen?";
inline constexpr const char *NeueAntraege = "Neue Anträge vorhanden";
// Our own: the stored request is no longer the one the window shows.
inline constexpr const char *InzwischenGeaendert =
    "Der Antrag wurde inzwischen geändert.\r\nDie Liste wird neu geladen.";
inline constexpr const char *BisVorAb =
    "Das Datum \"Bis\" liegt vor dem Datum \"Ab\". Bitte den Zeitraum korrigieren.";
inline constexpr const char *Ueberschneidung =
    "Der Antrag überschneidet sich mit dem Antrag vom %1 bis %2 (%3).";
inline constexpr const char *RestFrage = "Der Antrag übersteigt den Resturlaub um %1 Tage. Trotzdem abgeben?";
// The calculation library did not (certainly) do its part; %1 is its reason.
inline constexpr const char *NichtGebucht =
    "Die Buchungen des Antrags konnten nicht angelegt werden. Der Antrag bleibt unverändert.\r\nGrund: %1";
inline constexpr const char *UngewissGebucht =
    "Ob die Buchungen des Antrags angelegt wurden, ist nicht bekannt. Sie wurden zurückgenommen, der Antrag "
    "bleibt unverändert.\r\nGrund: %1";
inline constexpr const char *NichtGespeichert =
    "Der Antrag konnte nicht gespeichert werden. Seine Buchungen wurden zurückgenommen, der Antrag bleibt "
    "unverändert.\r\nGrund: %1";
inline constexpr const char *NichtZurueckgenommen =
    "\r\nAchtung: Die Buchungen konnten nicht zurückgenommen werden: %1";
inline constexpr const char *NichtGeloescht =
    "Die Buchungen des Antrags konnten nicht gelöscht werden. Der Antrag bleibt unverändert.\r\nGrund: %1";
inline constexpr const char *StatusNichtGespeichert =
    "Die Buchungen des Antrags wurden gelöscht, sein Status konnte aber nicht gespeichert werden. Bitte noch "
    "einmal versuchen.\r\nGrund: %1";
// Another workstation writes what the press needs at the same moment.
inline constexpr const char *AndererAntrag = "Ein anderer Antrag wird gerade abgegeben. Bitte gleich noch einmal.";
inline constexpr const char *InBearbeitung =
    "Der Antrag wird gerade an einem anderen Arbeitsplatz bearbeitet. Bitte gleich noch einmal.";
// The connection broke at the commit and the stored state could not be read again.
inline constexpr const char *UngewissAbgegeben =
    "Ob der Antrag abgegeben wurde, ist nicht bekannt. Seine Buchungen bleiben stehen; bitte den Antrag prüfen, "
    "sobald die Verbindung wieder besteht.\r\nGrund: %1";
inline constexpr const char *EntscheidungNichtGespeichert =
    "Die Entscheidung konnte nicht gespeichert werden. Der Antrag bleibt unverändert.\r\nGrund: %1";
inline constexpr const char *EntscheidungUngewiss =
    "Ob die Entscheidung gespeichert wurde, ist nicht bekannt. Bitte den Antrag prüfen, sobald die Verbindung "
    "wieder besteht.\r\nGrund: %1";
inline constexpr const char *AenderungNichtGespeichert =
    "Der Antrag konnte nicht geändert werden. Er bleibt unverändert.\r\nGrund: %1";
inline constexpr const char *AenderungUngewiss =
    "Ob der Antrag geändert wurde, ist nicht bekannt. Bitte den Antrag prüfen, sobald die Verbindung wieder "
    "besteht.\r\nGrund: %1";
// The change is stored; its bookings go later.
inline constexpr const char *AbbauNachgeholt =
    "Die Buchungen des Antrags konnten noch nicht gelöscht werden. Das wird beim nächsten Öffnen eines "
    "Antragsfensters nachgeholt.\r\nGrund: %1";
inline constexpr const char *AbbauAusstehend =
    "Die früheren Buchungen dieses Antrags konnten noch nicht gelöscht werden. Er kann erst danach wieder "
    "abgegeben werden; bitte später noch einmal.";
// Closing the window drops an edit that cannot be stored.
inline constexpr const char *Verworfen = "\r\nDie Änderung wird verworfen.";
inline constexpr const char *BeimSchliessenVerworfen =
    "Die Änderung des Antrags konnte nicht gespeichert werden und wird verworfen.\r\nGrund: %1";
}  // namespace AntragText
