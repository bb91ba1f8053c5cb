/*
 * Keeps a record of bookings still to be removed and works it off through the deletion callback.
 * Mark writes the record in the caller's transaction; after that commit, Complete calls the
 * callback and deletes the record, and CompleteLeftBehind does the same for records that stayed. A
 * record is deleted only after the callback reported success, so an interruption in between leads
 * to a repeated removal and not to forgotten bookings.
 */
#include "leave/buchungsabbau.h"

#include <QLoggingCategory>
#include <algorithm>

#include "dataaccess/fberror.h"
#include "dataaccess/tstransactionscope.h"
#include "foundation/basisdef.h"
#include "foundation/converters.h"
#include "leave/antragschreiben.h"

namespace {

Q_LOGGING_CATEGORY(lcAbbau, "stech.antrag.abbau")

const QString kTable = QStringLiteral("ZT_ANTRAG_LOESCHEN");

QVariant Date(TDateTime dt)
{
    return QVariant::fromValue(dt);
}

}  // namespace

TAbbauAuftrag AbbauAuftragVon(const QVariantHash &stored)
{
    TAbbauAuftrag a;
    a.Guid = stored.value(QStringLiteral("GUID")).toString();
    a.Personalnr = stored.value(QStringLiteral("PERSONALNR")).toInt();
    a.Von = ToDateTime(stored.value(QStringLiteral("VON")));
    a.Bis = ToDateTime(stored.value(QStringLiteral("BIS")));
    return a;
}

TBuchungsabbau::TBuchungsabbau(std::function<TsDatabase *()> database, Loeschen loeschen)
    : m_database(std::move(database)), m_loeschen(std::move(loeschen))
{
}

bool TBuchungsabbau::Available()
{
    // The answer is kept for the life of the object, so a table created later goes unnoticed by
    // it. If the lookup throws, nothing is stored and the next call asks again.
    if (!m_available)
        m_available = ExistingTables(m_database(), {kTable}).contains(kTable);
    return *m_available;
}

void TBuchungsabbau::Mark(TsTransactionScope &scope, const TAbbauAuftrag &a, const QVariant &now)
{
    // There is one mark per request: A_GUID decides between inserting and widening. Widening
    // leaves PERSONALNR, DATUM and RECHNER as the first mark set them.
    const QVariantHash marked = scope.Row(QStringLiteral("SELECT VON, BIS FROM ZT_ANTRAG_LOESCHEN WHERE A_GUID = :A_GUID"),
                                          QStringLiteral("A_GUID"), a.Guid);
    if (marked.isEmpty()) {
        scope.Exec(QStringLiteral("INSERT INTO ZT_ANTRAG_LOESCHEN (A_GUID, PERSONALNR, VON, BIS, DATUM, RECHNER) "
                                  "VALUES (:A_GUID, :PERSONALNR, :VON, :BIS, :DATUM, :RECHNER)"),
                   QStringLiteral("A_GUID; PERSONALNR; VON; BIS; DATUM; RECHNER"),
                   QVariantList{a.Guid, a.Personalnr, Date(a.Von), Date(a.Bis), now,
                                BasisDef.GetVar(QStringLiteral("Rechnername"))});
        return;
    }
    // A created request may have moved since its bookings were marked: both spans go.
    const double von = std::min(double(ToDateTime(marked.value(QStringLiteral("VON")))), double(a.Von));
    // Marked from the 10th to the 12th and now lying from the 15th to the 16th, the request gets a
    // mark from the 10th to the 16th. The days between do no harm, as only bookings with the
    // request's GUID are meant.
    const double bis = std::max(double(ToDateTime(marked.value(QStringLiteral("BIS")))), double(a.Bis));
    scope.Exec(QStringLiteral("UPDATE ZT_ANTRAG_LOESCHEN SET VON = :VON, BIS = :BIS WHERE A_GUID = :A_GUID"),
               QStringLiteral("VON; BIS; A_GUID"), QVariantList{Date(TDateTime(von)), Date(TDateTime(bis)), a.Guid});
}

TBerechErgebnis TBuchungsabbau::Complete(const TAbbauAuftrag &a)
{
    const TBerechErgebnis result = m_loeschen(a);
    if (!result.Gebucht())
        return result;
    // The bookings are gone by now, so a failure to delete the mark is only logged and the caller
    // still gets the success.
    try {
        TsTransactionScope scope(m_database());
        scope.Exec(QStringLiteral("DELETE FROM ZT_ANTRAG_LOESCHEN WHERE A_GUID = :A_GUID"), QStringLiteral("A_GUID"),
                   a.Guid);
        scope.Commit();
    } catch (const EFBError &e) {
        qCInfo(lcAbbau) << "mark of" << a.Guid << "kept for the next opening:" << e.Message();
    }
    return result;
}

bool TBuchungsabbau::CompleteLeftBehind(const QString &guid)
{
    if (!Available())
        return true;
    QList<QVariantHash> marks;
    {
        // The list is read in a short transaction of its own, ended before the first removal; each
        // mark then gets a separate one, so a failure at one mark does not undo those completed
        // before it.
        TsTransactionScope scope(m_database());
        marks = guid.isEmpty()
                    ? scope.Rows(QStringLiteral("SELECT A_GUID FROM ZT_ANTRAG_LOESCHEN"))
                    : scope.Rows(QStringLiteral("SELECT A_GUID FROM ZT_ANTRAG_LOESCHEN WHERE A_GUID = :A_GUID"),
                                 QStringLiteral("A_GUID"), guid);
        scope.Commit();
    }
    bool all = true;
    for (const QVariantHash &m : marks) {
        const QString g = m.value(QStringLiteral("A_GUID")).toString();
        try {
            // Held while the library removes: two workstations never complete one mark together.
            TsTransactionScope scope(m_database());
            // The mark is read again because it may have been completed or widened since the list
            // was made; the span to remove comes from this locked row.
            const QVariantHash mark = scope.Row(
                QStringLiteral("SELECT A_GUID, PERSONALNR, VON, BIS FROM ZT_ANTRAG_LOESCHEN WHERE A_GUID = :A_GUID WITH LOCK"),
                QStringLiteral("A_GUID"), g);
            if (mark.isEmpty())
                continue;  // completed meanwhile
            TAbbauAuftrag a;
            a.Guid = g;
            a.Personalnr = mark.value(QStringLiteral("PERSONALNR")).toInt();
            a.Von = ToDateTime(mark.value(QStringLiteral("VON")));
            a.Bis = ToDateTime(mark.value(QStringLiteral("BIS")));
            const TBerechErgebnis result = m_loeschen(a);
            // A refusal keeps this mark and makes the result false, but the remaining marks are
            // still tried.
            if (!result.Gebucht()) {
                qCInfo(lcAbbau) << "bookings of" << g << "still not removed:" << result.Grund();
                all = false;
                continue;
            }
            scope.Exec(QStringLiteral("DELETE FROM ZT_ANTRAG_LOESCHEN WHERE A_GUID = :A_GUID"), QStringLiteral("A_GUID"), g);
            scope.Commit();
        } catch (const EFBError &e) {
            // Only a conflict or a lost connection counts as "later". Another database error ends
            // the loop and reaches the caller, leaving the marks after this one untouched.
            if (!IsConflict(e) && !e.ConnectionLost())
                throw;
            qCInfo(lcAbbau) << "mark of" << g << "left for later:" << e.Message();
            all = false;
        }
    }
    return all;
}
