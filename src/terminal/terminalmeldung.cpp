/*
 * Composes the status row of a terminal and writes it into ZT_TERMINAL through a reader of its
 * own. Melden records whether the terminal is online and since when, then asks the member
 * Schreiben for a write; the timer asks for one too. Schreiben hands m_leser two lambdas: the
 * first reads the journal, builds the row and writes it if needed, the second takes the answer and
 * starts a follow-up. One job is under way at a time, and requests that come in meanwhile are
 * merged into a single further one.
 */
#include "terminal/terminalmeldung.h"

#include <QTimer>

#include "dataaccess/fberror.h"
#include "dataaccess/tsdatabase.h"
#include "dataaccess/tsstatement.h"
#include "foundation/clock.h"
#include "terminal/leser.h"

const char *const kTerminalZeileSql =
    "UPDATE OR INSERT INTO ZT_TERMINAL (RECHNER, BENUTZER, DATENBANK, VERSION, DBBENUTZER, LETZTER_KONTAKT, "
    "WARTEND, AELTESTE, ABGELEHNT, ONLINE, SEIT) VALUES (:RECHNER, :BENUTZER, :DATENBANK, :VERSION, CURRENT_USER, "
    "CURRENT_TIMESTAMP, :WARTEND, :AELTESTE, :ABGELEHNT, :ONLINE, :SEIT) MATCHING (RECHNER, BENUTZER, DATENBANK)";

namespace {
constexpr int kRegelmaessigMs = 5 * 60 * 1000;

// A time of 0 means none is known and goes to the database as an empty value, not as the date that
// 0 would stand for.
QVariant Zeitpunkt(TDateTime t)
{
    return t == 0.0 ? QVariant() : QVariant::fromValue(t);
}

// Writes the row in one transaction and lets any error out to the caller, which looks at it for a
// missing table.
void Schreiben(TsDatabase &db, const TTerminalZeile &z)
{
    TsTransaction *t = db.DefaultUpdateTransaction();
    TsStatement q(&db, t);
    q.SetStartTransaction(true);
    q.SetSQL(QString::fromLatin1(kTerminalZeileSql));
    q.SetParam(QStringLiteral("RECHNER"), z.Kennung.Rechner.left(100));
    q.SetParam(QStringLiteral("BENUTZER"), z.Kennung.Benutzer.left(100));
    q.SetParam(QStringLiteral("DATENBANK"), z.Kennung.Datenbank.left(255));
    q.SetParam(QStringLiteral("VERSION"), z.Kennung.Version.left(40));
    q.SetParam(QStringLiteral("WARTEND"), z.Wartend);
    q.SetParam(QStringLiteral("AELTESTE"), Zeitpunkt(z.Aelteste));
    q.SetParam(QStringLiteral("ABGELEHNT"), z.Abgelehnt);
    q.SetParam(QStringLiteral("ONLINE"), z.Online ? 1 : 0);
    q.SetParam(QStringLiteral("SEIT"), Zeitpunkt(z.Seit));
    try {
        q.ExecQuery();
        q.Close();
        t->Commit();
    } catch (...) {
        // A failing rollback is swallowed here so that the throw below still passes on the error
        // of the write itself.
        try {
            if (t->Active())
                t->Rollback();
        } catch (const std::exception &) {
            // gone with the connection
        }
        throw;
    }
}

const QString kOhneTabelle = QStringLiteral("ohne Tabelle");
}  // namespace

// Sums up the journal. Three entries pressed at 0, 45000.5 and 45000.25 give Wartend 3 and
// Aelteste 45000.25.
TTerminalZeile TerminalZeile(const TTerminalKennung &kennung, const QList<TBuchungsJournal::Entry> &wartend,
                             const QList<TBuchungsJournal::Refused> &abgelehnt, bool online, TDateTime seit)
{
    TTerminalZeile z;
    z.Kennung = kennung;
    z.Wartend = int(wartend.size());
    for (const TBuchungsJournal::Entry &e : wartend) {
        // An earlier version's entry has no press time: it says nothing of the age.
        if (e.Gedrueckt != 0.0 && (z.Aelteste == 0.0 || e.Gedrueckt < z.Aelteste))
            z.Aelteste = e.Gedrueckt;
    }
    for (const TBuchungsJournal::Refused &r : abgelehnt)
        z.Abgelehnt += r.seen ? 0 : 1;
    z.Online = online;
    z.Seit = seit;
    return z;
}

TTerminalMeldung::TTerminalMeldung(const TTerminalKennung &kennung, const TBuchungsJournal &journal,
                                   const QString &databaseName, const QString &user, const QString &password,
                                   int deadlineMs, const QString &role, QObject *parent)
    : QObject(parent),
      m_kennung(kennung),
      m_journal(journal),
      m_leser(std::make_unique<TZTLeser>(databaseName, user, password, deadlineMs, nullptr, role)),
      m_regelmaessig(new QTimer(this)),
      m_geschrieben(std::make_shared<std::optional<TTerminalZeile>>())
{
    m_regelmaessig->setInterval(kRegelmaessigMs);
    connect(m_regelmaessig, &QTimer::timeout, this, [this] { Schreiben(true); });
}

TTerminalMeldung::~TTerminalMeldung() = default;

void TTerminalMeldung::Melden(bool online)
{
    // m_online is empty before the first call, so that call sets m_seit even when it reports
    // offline.
    if (m_online != online) {
        m_online = online;
        m_seit = Now();
    }
    // While online the last contact is renewed; while offline there is nobody to tell.
    if (online && !m_regelmaessig->isActive())
        m_regelmaessig->start();
    else if (!online)
        m_regelmaessig->stop();
    Schreiben(false);
}

bool TTerminalMeldung::Ruhig() const
{
    return !m_unterwegs && m_leser->Ruhig();
}

void TTerminalMeldung::Schreiben(bool immer)
{
    // Tests whether Melden has set a state at all, not whether that state is online: with false
    // stored the write is still attempted.
    if (m_ohneTabelle || !m_online)
        return;
    if (m_unterwegs) {
        // Several requests during one job leave one follow-up, which is unconditional if any of
        // them was.
        m_nochmal = true;
        m_nochmalImmer = m_nochmalImmer || immer;
        return;
    }
    m_unterwegs = true;
    // The job works on copies and the shared m_geschrieben, not on this object's members. The
    // journal is the exception: it is held by reference and must outlive the job.
    const TTerminalKennung kennung = m_kennung;
    const TBuchungsJournal &journal = m_journal;
    const bool online = *m_online;
    const TDateTime seit = m_seit;
    auto geschrieben = m_geschrieben;
    m_leser->Lesen(
        [=, &journal](TsDatabase &db) -> QVariant {
            QList<TBuchungsJournal::Entry> wartend;
            if (!journal.Read(wartend))
                throw EFBError(journal.ErrorString());
            const TTerminalZeile z = TerminalZeile(kennung, wartend, journal.RefusedEntries(), online, seit);
            // The comparison leaves out the contact time, which the server sets. The timer
            // therefore passes immer, or an unchanged row would not renew it.
            if (!immer && *geschrieben == z)
                return {};
            // The row is remembered after a successful write only, so a failed one still differs
            // at the next call and is tried again.
            try {
                ::Schreiben(db, z);
            } catch (const EFBError &e) {
                if (e.TableUnknown())
                    return kOhneTabelle;
                throw;
            }
            *geschrieben = z;
            return {};
        },
        [this](const TLeseErgebnis &e) {
            m_unterwegs = false;
            if (e.Wert.toString() == kOhneTabelle) {
                // Stays set for the life of this object. Melden may start the timer again, but
                // Schreiben then returns at its first test.
                m_ohneTabelle = true;
                m_regelmaessig->stop();
                qWarning("Stechkonsole: the database has no table ZT_TERMINAL (ztdb upgrade adds it): this "
                         "terminal does not report in");
                return;
            }
            // A lasting error is logged once. A success empties m_letzterFehler, so the same error
            // is logged anew when it returns.
            if (!e.Fehler.isEmpty() && e.Fehler != m_letzterFehler)
                qWarning("Stechkonsole: the terminal's row could not be written: %s", qPrintable(e.Fehler));
            m_letzterFehler = e.Fehler;
            if (m_nochmal) {
                // The flags are taken and cleared before the new job starts; it reads m_online and
                // m_seit afresh and so reports the latest state.
                const bool immer = m_nochmalImmer;
                m_nochmal = m_nochmalImmer = false;
                Schreiben(immer);
            }
        });
}
