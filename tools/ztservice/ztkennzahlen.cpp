/*
 * Gathers the figures for a metrics scrape from the database and renders them, with the service's
 * own state, as Prometheus text. Lesen opens or reuses its attachment, then runs ReadQueueStatus
 * and ReadTerminals one after the other; each commits the shared default transaction itself. An
 * EFBError from either drops the attachment and yields no figures at all rather than half of them.
 * MetricsText touches no database, so it still has an answer to give when the reading failed.
 */
#include "ztkennzahlen.h"

#include "dataaccess/fberror.h"
#include "dataaccess/tsdatabase.h"
#include "dataaccess/tsstatement.h"
#include "dataaccess/tstransaction.h"
#include "foundation/tdatetime.h"
#include "timedata/terminalhinweise.h"

// RDB$DATABASE holds exactly one row, so a single statement brings both counts, the oldest DATUM
// and the server's time together. On an EFBError the commit is skipped and the transaction is left
// to the caller.
TZTQueueStatus ReadQueueStatus(TsDatabase &db)
{
    TsStatement q(&db, db.DefaultTransaction());
    q.SetStartTransaction(true);
    q.SetSQL(QStringLiteral("SELECT (SELECT COUNT(*) FROM ZT_SERVICE), (SELECT MIN(DATUM) FROM ZT_SERVICE), "
                            "(SELECT COUNT(*) FROM ZT_SERVICE_FEHLER), CURRENT_TIMESTAMP FROM RDB$DATABASE"));
    q.ExecQuery();
    TZTQueueStatus status;
    if (q.Next()) {
        status.Queued = q.FieldValue(0).toLongLong();
        status.DeadLetters = q.FieldValue(2).toLongLong();
        // MIN over an empty queue is null; the age then keeps the default of TZTQueueStatus.
        const QVariant oldest = q.FieldValue(1);
        if (!oldest.isNull()) {
            const double age = q.FieldValue(3).value<TDateTime>().value - oldest.value<TDateTime>().value;
            // TDateTime counts in days: a gap of 0.001 day becomes 86 s, the fraction cut off. A
            // DATUM ahead of the server's clock would give a negative age and is reported as 0.
            status.OldestAgeSeconds = std::max<qint64>(0, qint64(age * kSecsPerDay));
        }
    }
    q.Close();
    db.DefaultTransaction()->Commit();
    return status;
}

namespace {
// The terminals' marks by the server's clock; false when the installation has no ZT_TERMINAL.
bool ReadTerminals(TsDatabase &db, TZTKennzahlen &k)
{
    TsStatement t(&db, db.DefaultTransaction());
    t.SetStartTransaction(true);
    t.SetSQL(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'ZT_TERMINAL'"));
    t.ExecQuery();
    const bool table = t.Next() && t.FieldValue(0).toLongLong() > 0;
    t.Close();
    // Selecting from a missing table raises an error, which would cost the caller the queue
    // figures too; hence the look into RDB$RELATIONS first.
    if (table) {
        TsStatement q(&db, db.DefaultTransaction());
        // No SetStartTransaction here: this query relies on the transaction that t started, which
        // is committed only at the end.
        q.SetSQL(QStringLiteral("SELECT DATEDIFF(SECOND FROM LETZTER_KONTAKT TO CURRENT_TIMESTAMP), WARTEND, "
                                "DATEDIFF(SECOND FROM AELTESTE TO CURRENT_TIMESTAMP), ABGELEHNT FROM ZT_TERMINAL"));
        q.ExecQuery();
        // A null mark stays nullopt; as 0 it would read as a contact this very second.
        const auto alter = [&q](int i) {
            return q.FieldIsNull(i) ? std::nullopt : std::optional<qint64>(q.FieldValue(i).toLongLong());
        };
        while (q.Next()) {
            const TTerminalHinweise h =
                TerminalHinweise({alter(0), q.FieldValue(1).toInt(), alter(2), q.FieldValue(3).toInt()});
            k.TerminalsStill += h.Still ? 1 : 0;
            k.TerminalsAlt += h.Alt ? 1 : 0;
        }
        q.Close();
    }
    db.DefaultTransaction()->Commit();
    return table;
}
}  // namespace

TZTKennzahlenLeser::TZTKennzahlenLeser(const TZTServiceOptions &options, int deadlineMs)
    : m_options(options), m_deadlineMs(deadlineMs)
{
}

// Defined here, where TsDatabase is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
TZTKennzahlenLeser::~TZTKennzahlenLeser() = default;

// Connects on the first call and after an error, otherwise reuses the kept attachment. Only
// EFBError becomes nullopt; other exceptions pass through.
std::optional<TZTKennzahlen> TZTKennzahlenLeser::Lesen(QString *grund)
{
    try {
        if (!m_db) {
            m_db = std::make_unique<TsDatabase>();
            m_db->SetDatabaseName(m_options.Database);
            m_db->SetUserName(m_options.User);
            m_db->SetPassword(m_options.Password);
            m_db->SetDeadline(m_deadlineMs);
        }
        const TsDatabase::Call call(m_db.get());  // one deadline for the connect and the reads
        if (!m_db->Connected())
            m_db->Connect();
        TZTKennzahlen k;
        k.Queue = ReadQueueStatus(*m_db);
        k.MitTerminals = ReadTerminals(*m_db, k);
        return k;
    } catch (const EFBError &e) {
        // The call object is already destroyed by the unwinding when this runs, so the reset below
        // does not pull the database from under it.
        if (grund)
            *grund = OpenFailureReason(e);
        // A fresh attachment next time: nothing of a cut or half-open one is used again.
        m_db.reset();
        return std::nullopt;
    }
}

namespace {
// Writes one metric with its HELP and TYPE lines. The help text goes out unescaped, so it must
// hold no line break or backslash.
void Family(QByteArray &out, const char *name, const char *type, const char *help, qint64 value)
{
    out += QByteArray("# HELP stechkonsole_") + name + ' ' + help + '\n';
    out += QByteArray("# TYPE stechkonsole_") + name + ' ' + type + '\n';
    out += QByteArray("stechkonsole_") + name + ' ' + QByteArray::number(value) + '\n';
}
}  // namespace

QByteArray MetricsText(const TZTServiceZustand &z, qint64 nowMs, const std::optional<TZTKennzahlen> &k)
{
    QByteArray out;
    Family(out, "database_up", "gauge", "1, wenn die Datenbank die Kennzahlen rechtzeitig liefert, sonst 0", k ? 1 : 0);
    Family(out, "service_connected", "gauge", "1, wenn die eigene Verbindung des Dienstes offen ist", z.Verbunden ? 1 : 0);
    Family(out, "service_active", "gauge", "1, wenn dieser Dienst bucht; 0, wenn er als Ersatz wartet", z.Aktiv ? 1 : 0);
    Family(out, "commands_booked_total", "counter", "Seit dem Start gebuchte Befehle", z.Gebucht);
    Family(out, "commands_retried_total", "counter", "Seit dem Start zurückgestellte Befehle (neuer Versuch)",
           z.Wiederholt);
    Family(out, "commands_set_aside_total", "counter", "Seit dem Start abgewiesene Befehle (ZT_SERVICE_FEHLER)",
           z.Abgewiesen);
    // Both times must come from the same clock. A call begun at 10000 and seen at 12500 gives 2;
    // one running for less than a second also shows 0.
    Family(out, "library_call_seconds", "gauge", "Dauer des laufenden Aufrufs der Berechnungsbibliothek; 0: keiner",
           z.BibliothekSeitMs > 0 ? (nowMs - z.BibliothekSeitMs) / 1000 : 0);
    // Without figures these metrics are left out instead of sent as 0, which would look like an
    // empty queue; database_up tells the difference.
    if (k) {
        Family(out, "queue_length", "gauge", "Befehle in der Warteschlange ZT_SERVICE", k->Queue.Queued);
        Family(out, "queue_oldest_age_seconds", "gauge", "Alter des ältesten Befehls der Warteschlange nach Tastendruck",
               k->Queue.OldestAgeSeconds);
        Family(out, "dead_letters", "gauge", "Abgelegte Befehle in ZT_SERVICE_FEHLER", k->Queue.DeadLetters);
        if (k->MitTerminals) {
            Family(out, "terminals_silent", "gauge", "Terminals, seit mehr als 15 min still", k->TerminalsStill);
            Family(out, "terminals_waiting_old", "gauge", "Terminals mit wartenden Buchungen älter als 1 h",
                   k->TerminalsAlt);
        }
    }
    return out;
}
