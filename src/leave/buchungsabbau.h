#pragma once
#include <QString>
#include <QVariantHash>
#include <functional>
#include <optional>

#include "foundation/tdatetime.h"
#include "leave/berechergebnis.h"

class TsDatabase;
class TsTransactionScope;

// The bookings of a request to be removed: those of the person on the days from Von to Bis that
// carry the request's GUID.
struct TAbbauAuftrag {
    QString Guid;
    qint32 Personalnr = 0;
    TDateTime Von;
    TDateTime Bis;
};
// The bookings of the request as stored (GUID, PERSONALNR, VON, BIS).
TAbbauAuftrag AbbauAuftragVon(const QVariantHash &storedRequest);

// Removing a request's bookings after a change of the request that takes them away (rejection,
// withdrawal, deletion). The library books on a connection of its own, so the change cannot wait
// uncommitted for it: the change commits together with a mark in ZT_ANTRAG_LOESCHEN naming the
// bookings, then the library removes them, then the mark goes. A mark left behind (the library
// refused, the connection broke, the program ended) is completed by the next opening of a leave
// window; deleting a booking that is gone already is no error to the library.
// Without the table (an installation from before it) Available() is false, and the caller keeps
// the old order: the change waits uncommitted until the library is through.
class TBuchungsabbau
{
public:
    using Loeschen = std::function<TBerechErgebnis(const TAbbauAuftrag &)>;
    TBuchungsabbau(std::function<TsDatabase *()> database, Loeschen loeschen);

    bool Available();
    // Marks the bookings in the change's transaction; a mark the request has already is widened.
    void Mark(TsTransactionScope &scope, const TAbbauAuftrag &auftrag, const QVariant &now);
    // Once the mark is committed: the library removes the bookings, then the mark goes (a mark that
    // cannot be deleted stays for the next opening). What the library reported.
    TBerechErgebnis Complete(const TAbbauAuftrag &auftrag);
    // Completes the marks left behind, or only that of the request guid. False when one of them
    // stays: the library refused, or another workstation is completing it.
    bool CompleteLeftBehind(const QString &guid = {});

private:
    std::function<TsDatabase *()> m_database;
    Loeschen m_loeschen;
    std::optional<bool> m_available;
};
