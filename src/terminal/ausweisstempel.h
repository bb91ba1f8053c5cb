#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

#include "terminal/ausweis.h"
#include "terminal/bekannterstand.h"

struct TLeseErgebnis;
class TZTStechkonsoleCore;

// What the door shows after a badge was read.
struct TAusweisAntwort {
    bool Gebucht = false;
    QString Text;  // the greeting, or why nothing was booked
    QString Guid;  // the booking's journal entry, while it is on its way
    bool Unbekannt = false;  // no such badge: the next unknown one is answered later
};

// Clocking with a badge at the sign-on panel. While the server answers, one question beside the
// window (its clock, the badge, the person, the last booking and, in queue mode, the person's
// rows still queued); without it, the local copy of the badges and last states. Either way the
// decision counts what this terminal still has on its way, and the booking goes through the
// terminal's one submission path, as a press of "Beginn" or "Ende" would send it. Badges read
// while one is answered are answered in their order.
class TAusweisStempel : public QObject
{
    Q_OBJECT
public:
    explicit TAusweisStempel(TZTStechkonsoleCore &core, QObject *parent = nullptr);
    ~TAusweisStempel() override;

    void Stempeln(const QString &nummer);  // answered by Beantwortet
    bool Beschaeftigt() const { return m_liest || !m_warten.isEmpty(); }

signals:
    void Beantwortet(const TAusweisAntwort &antwort);

private:
    void Naechster();
    void Gelesen(const QString &nummer, const TLeseErgebnis &e);
    TAusweisAntwort AusDerKopie(const QString &nummer);
    // The decision and the booking, from the badge's row and the person's last booking as known.
    TAusweisAntwort Buchen(const QString &nummer, const TAusweisZeile &ausweis, const QString &name1,
                           const TLetzteBuchung &letzte, QList<TUnterwegs> unterwegs, TDateTime zeit,
                           TDateTime eintritt = 0, TDateTime austritt = 0);

    TZTStechkonsoleCore &m_core;
    QStringList m_warten;
    bool m_liest = false;
};
