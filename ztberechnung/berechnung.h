#pragma once
#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <map>
#include <set>
#include <tuple>
#include <memory>
#include <stdexcept>

#include "foundation/tdatetime.h"

class EFBError;
class TsDatabase;
class TsStatement;
class TsTransaction;
class TBookingFields;

// A command the booking rules refuse: it is reported and books nothing.
class EBuchungsFehler : public std::runtime_error
{
public:
    explicit EBuchungsFehler(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString &Text() const { return m_text; }

private:
    QString m_text;
};

// The day model of an employee for one day (ZT_KALENDER -> ZT_TM).
struct TTagesmodell {
    bool Gefunden = false;
    qint64 Sollzeit = 0;   // seconds
    qint64 Sollzeit2 = 0;
    qint64 Tagesbeginn = 0;  // seconds after midnight
};

// The calculation library's work: its own connection to the installation's database, the
// booking rules and the balances. One instance per loaded library; calls come from one thread.
class TBerechnung
{
public:
    TBerechnung();
    ~TBerechnung();

    void Laden(const QString &bediener, const QString &programm, const QString &verzeichnis,
               const QString &datenbank);
    void Entladen();

    void SetTagesArbeitsplan(qint32 personalnr, TDateTime tag);
    double Tagesbeginn() const;  // time of day of the day start selected last
    void SetBuchungen(const QString &text);
    QString PersonalSalden(qint32 personalnr);
    void AddTableStack(const QString &ereignis);
    // Reports of an error that reached an entry point: a lost connection is opened afresh next time.
    void FehlerBeachten(const EFBError &e) { Pruefen(e); }

    // Errors of the current (or last) entry call, one line each.
    void NeuerAufruf();
    // One line: line breaks of server messages become "; ". art as Berech_GetFehlerArt tells it;
    // the call's kind is the gravest of its errors (unknown before not through before refused).
    // Refused (kAbgelehnt) only for a check of the library's own, which says why.
    void Fehler(const QString &text, int art);
    const QStringList &FehlerListe() const { return m_fehler; }
    int FehlerArt() const { return m_fehlerArt; }
    static constexpr int kAbgelehnt = 1, kNichtDurchgekommen = 2, kUnbekannt = 3;
    // The kind of a database error: never a refusal, the database does not judge the command.
    static int FehlerArtVon(const EFBError &e);

private:
    struct TZeitart {
        QString Zeittyp;
        int Sollzeittyp = 0;
    };
    struct TOffeneBuchung {
        bool Gefunden = false;
        QString Guid;
        TDateTime Datum, Von;
        QString Text;
        int Korrektur = 0;
        QString Zeitart, KstNr, Kostentraeger;
        TDateTime Bis;
        int Kg = 1;
    };
    struct TNeueBuchung {
        qint32 Personalnr = 0;
        TDateTime Datum, Von, Bis;
        qint64 Std = 0;
        QString Zeitart, KstNr, Kostentraeger, Text;
        int Kg = 0;
        QVariant AutoBuchTyp, ZtInfo, Antrag, Korrektur;
        QString Quelle, Aendbed;
    };
    // An account to bring up to date at the end of the call: employee, time-type class, year.
    using TKonto = std::tuple<qint32, QString, int>;

    void Anmeldedaten();      // user and password for the next connect
    TsDatabase &Datenbank();  // connects when needed (again after a lost connection); raises EFBError
    void Pruefen(const EFBError &e);  // notes a lost connection, to be opened afresh next time
    TsStatement &Sql(TsTransaction *transaction, const QString &text);
    void Ausfuehren(TsStatement &statement);
    TsTransaction *Lesen() const;
    TsTransaction *Schreiben() const;

    void Buche(const QString &befehl);
    void Kommt(const TBookingFields &f);
    bool KommtInEinemSchritt(const TBookingFields &f, qint32 personalnr, TDateTime von);  // true: booked
    void Geht(const TBookingFields &f);
    void Standard(const TBookingFields &f);
    void Auto(const TBookingFields &f);
    void IdLoeschen(const TBookingFields &f);
    void KontenAktualisieren();

    TTagesmodell Tagesmodell(TsTransaction *transaction, qint32 personalnr, TDateTime tag);
    TDateTime Buchungstag(qint32 personalnr, TDateTime zeit);
    TOffeneBuchung OffeneBuchung(TsTransaction *transaction, qint32 personalnr);
    void Einfuegen(const TNeueBuchung &b);
    void Schliessen(const TOffeneBuchung &offen, TDateTime bis, const QString &text, int korrektur,
                    const QString &aendbed);
    const TZeitart *Zeitart(TsTransaction *transaction, const QString &zeitart, bool nachgeladen = false);
    void ZeitartPruefen(const QString &zeitart);  // refuses an empty or unknown time type
    void PersonPruefen(qint32 personalnr);        // refuses a number CM_PERSONAL does not know
    // Refuses booking days before the person's entry or after their leaving (CM_PERSONAL.EINTRITT,
    // AUSTRITT); dates changed since they were read are read again before a refusal.
    void BeschaeftigungPruefen(qint32 personalnr, TDateTime vonTag, TDateTime bisTag);
    void BeschaeftigungPruefenBei(qint32 personalnr, TDateTime zeit);  // the booking day of a time
    // The booking of the person that starts first at or after zeit (by VON); none: Gefunden false.
    TOffeneBuchung NaechsteBuchung(qint32 personalnr, TDateTime zeit);
    // A clock-out booked without clock-in (KG 2) becomes the pair of the clock-in at von.
    void Paaren(const TOffeneBuchung &geht, const TBookingFields &kommt, TDateTime von);
    void KontoVormerken(qint32 personalnr, const QString &zeitart, TDateTime datum);

    QString m_bediener, m_programm, m_verzeichnis, m_datenbankName;
    QString m_benutzer, m_passwort;  // from the settings file; empty: the environment's
    QString m_sqlProtokoll;          // file that receives every statement sent (diagnostics)
    std::unique_ptr<TsDatabase> m_db;
    bool m_verbindungVerloren = false;
    // The data layer opened a lost connection again inside the running call (for the booking
    // service, which may have been cut off on purpose, that call books nothing).
    bool m_wiederVerbunden = false;
    int m_fehlerArt = 0;
    std::map<std::pair<TsTransaction *, QString>, std::unique_ptr<TsStatement>> m_statements;
    bool m_zeitartenGeladen = false;
    QHash<QString, TZeitart> m_zeitarten;  // by upper-case code
    struct TBeschaeftigung {
        TDateTime Eintritt, Austritt;  // 0: open
    };
    QHash<qint32, TBeschaeftigung> m_personen;  // personnel numbers found in CM_PERSONAL
    TTagesmodell m_ausgewaehlt;
    std::set<TKonto> m_konten;
    QStringList m_fehler;
};


// "h:mm" with a leading "-" for negative durations.
QString Dauer(qint64 sekunden);
