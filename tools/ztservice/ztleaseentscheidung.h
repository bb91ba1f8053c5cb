#pragma once
#include <QString>

// The holder of the booking lease as the database shows it: the row whose token is the fence's.
struct TLeaseHalter {
    bool Vorhanden = false;  // a row holds the fence's token
    QString Rechner;         // host
    QString Adresse;         // its address as the server sees it, without the port
    qint64 Prozess = 0;      // its process id
    qint64 AlterMs = 0;      // since its last renewal, by the server's clock
    bool VerbindungDa = true;  // the connection it renewed with is still on the server
};

enum class TLeaseSchritt {
    Behalten,    // ours: book on
    Nehmen,      // nobody's: take it, nothing to cut
    Warten,      // another instance's, alive: wait as the stand-in
    Uebernehmen  // another instance's, expired or its connection gone: cut its connections, take it
};

// What to do about the lease. ownToken is the token this instance believes it holds (0: none).
// A renewal older than the lease, or one further in the future than the lease (the server's clock
// went back), counts as expired; a holder whose connection the server no longer has is gone.
inline TLeaseSchritt LeaseEntscheidung(const TLeaseHalter &halter, const QString &rechner, qint64 prozess,
                                       qint64 ownToken, qint64 fenceToken, qint64 leaseMs)
{
    if (!halter.Vorhanden)
        return TLeaseSchritt::Nehmen;
    if (halter.Rechner == rechner && halter.Prozess == prozess)
        // Ours without our knowing (a takeover whose commit answer was lost): ours to take again.
        return ownToken == fenceToken && ownToken != 0 ? TLeaseSchritt::Behalten : TLeaseSchritt::Nehmen;
    const bool abgelaufen = halter.AlterMs > leaseMs || halter.AlterMs < -leaseMs;
    return abgelaufen || !halter.VerbindungDa ? TLeaseSchritt::Uebernehmen : TLeaseSchritt::Warten;
}
