#pragma once
#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <optional>

#include "foundation/tdatetime.h"
#include "terminal/ausweis.h"
#include "terminal/stempelstatus.h"

class TsDatabase;

// A badge as the local copy knows it: its row (never blocked, the copy keeps no blocked badge)
// and the name of its person.
struct TLokalerAusweis {
    TAusweisZeile Zeile;
    QString Name1;
};

// What the terminal keeps on disk to start and book by badge while the database server is away:
// the badges of the people not left, each person's last booking as the current-state query
// returns it, and the day starts the calculation library gave for the last few days.
//
// One file per desktop user and database, beside the journal (key: the journal's database key),
// readable by its user only. Badge numbers are kept only as salted SHA-256 hashes (one random salt
// per file, new at every fill from the database), so the file names no badge. The copy is filled
// from the database while the terminal is online and saved as a whole, written beside and renamed:
// a crash leaves the old copy or the new one. One thread at a time.
class TLokaleKopie
{
public:
    static constexpr int kTage = 7;  // day starts further from the day last set are dropped

    // The copy of this database in dir; empty until Laden or AusDatenbank, nothing is touched.
    TLokaleKopie(const QString &dir, const QString &key);

    const QString &Path() const { return m_path; }

    // Reads the file. A missing file gives an empty copy. A damaged or unreadable one gives an
    // empty copy as well, false and the reason in fehler.
    bool Laden(QString *fehler = nullptr);
    // Writes the whole copy and syncs it; false and the reason in fehler when it could not.
    bool Speichern(QString *fehler = nullptr) const;

    // Replaces the badges and the last bookings with what the database holds on the day heute:
    // the badges not blocked of people not left before heute, with their names, and each such
    // person's last timed booking up to heute (one statement). An installation without badges
    // gives an empty list. False (fehler set, the copy unchanged) when the database cannot be read.
    bool AusDatenbank(TsDatabase &db, TDateTime heute, QString *fehler = nullptr);

    // The badge of the typed number; empty when the copy does not know it. Whether it is valid
    // today is AusweisPruefen's to say.
    std::optional<TLokalerAusweis> Ausweis(const QString &nummer) const;
    int AusweisAnzahl() const { return int(m_ausweise.size()); }
    TDateTime Gelesen() const { return m_gelesen; }  // heute of the last fill; 0: never filled

    // The person's last booking; a booking with empty texts when the person has none, empty when
    // the copy does not know the person.
    void SetLetzteBuchung(qint32 personalNr, const TLetzteBuchung &buchung);
    std::optional<TLetzteBuchung> LetzteBuchung(qint32 personalNr) const;

    // The day start of the person's day (the date of day counts).
    void SetTagesbeginn(qint32 personalNr, TDateTime day, TDateTime start);
    std::optional<TDateTime> Tagesbeginn(qint32 personalNr, TDateTime day) const;

private:
    struct Eintrag {
        qint32 PersonalNr = 0;
        TDateTime GueltigAb = 0;
        TDateTime GueltigBis = 0;
    };
    struct Person {
        QString Name1;
        std::optional<TLetzteBuchung> Letzte;
    };

    QByteArray Hash(const QString &nummer) const;
    void Leeren();
    bool Lesen(const QByteArray &bytes, QString &warum);
    QByteArray Schreiben() const;

    QString m_dir;
    QString m_path;
    QByteArray m_salz;
    TDateTime m_gelesen = 0;
    QHash<QByteArray, Eintrag> m_ausweise;         // by hash
    QHash<qint32, Person> m_personen;              // by personnel number
    QHash<qint32, QMap<qint64, TDateTime>> m_tagesbeginne;  // by person, then by day number
};
