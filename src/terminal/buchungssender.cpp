/*
 * Sends the journal's bookings from a worker thread, to the library or the queue table, and reads
 * a person's state back afterwards. The outer object's calls only count a task and post it; the
 * worker does the reading, connecting and sending and answers with signals that the outer object
 * passes on. An entry leaves the journal only after it was booked or written to the refused file,
 * so an interrupted round can be repeated from disk. The two threads share the journal and the
 * task counter behind Ruhig, raised before posting and lowered when the task ends. Anfangen has to
 * run before the worker's other tasks, and Aufhoeren last.
 */
#include "terminal/buchungssender.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <QTimer>

#include "dataaccess/fberror.h"
#include "dataaccess/memtable.h"
#include "dataaccess/tsdatabase.h"
#include "dataaccess/tsquery.h"
#include "dataaccess/tstable.h"
#include "foundation/converters.h"
#include "foundation/eabort.h"
#include "foundation/hostinfo.h"
#include "foundation/textutils.h"
#include "terminal/bekannterstand.h"
#include "terminal/buchungsjournal.h"
#include "terminal/korrekturstand.h"
#include "timedata/buchungsbefehl.h"
#include "timedata/buchungsversand.h"
#include "timedata/ztberechnung.h"

namespace {
// Firebird's SQL dialect 1 reads double quotes as string literals; in dialect 3 they would name
// columns. The two date limits drop rows whose Von or Bis is empty or not after 1 January 2000,
// and the descending order makes the single row returned the latest one up to :Datum.
const char *const kLetzteBuchungSql =
    "Select first 1 * from ZT_Buchung where Datum <= :Datum and Personalnr = :Personalnr and Zeitart <> \"FE\" "
    "AND (Von > \"01.01.2000\" and Bis > \"01.01.2000\") order by Personalnr desc, Datum desc, von desc";
// Datum is compared for equality, so the parameter must be a plain day without a time.
const char *const kTagSql =
    "Select * from ZT_Buchung where Datum = :Datum and Personalnr = :Personalnr order by von,Zeitart";

// The key for keeping order within a round: commands that yield the same number wait for each
// other.
qint32 PersonOf(const QString &befehl)
{
    return qint32(TBookingFields(befehl).IntValue(QStringLiteral("Personalnr")));
}
}  // namespace

// Lives on the worker thread and owns the connection, which is opened, used and closed there. The
// settings are a copy; the journal, the library object and the task counter are references to
// objects owned elsewhere.
class TZTBuchungsSender::TArbeit : public QObject
{
    Q_OBJECT
public:
    // Runs on the creating thread, before the move to the worker, so it only stores its arguments;
    // whatever is bound to a thread waits for Anfangen.
    TArbeit(TBuchungsJournal &journal, TZTBerechnung &berechnung, const TSenderEinstellungen &e,
            THintergrundAuftraege &auftraege)
        : m_journal(journal), m_berechnung(berechnung), m_e(e), m_auftraege(auftraege)
    {
    }

    // Runs on the worker thread because a QTimer belongs to the thread that creates it and can
    // only be started and stopped there. No connection is opened yet: the first task that needs
    // one does so through Verbunden.
    void Anfangen()
    {
        m_db = std::make_unique<TsDatabase>();
        m_db->SetDatabaseName(m_e.DatabaseName);
        m_db->SetUserName(m_e.UserName);
        m_db->SetPassword(m_e.Password);
        m_db->SetRoleName(m_e.Role);
        m_db->SetDeadline(m_e.DeadlineMs);
        m_versand = std::make_unique<TZTBuchungsversand>(m_berechnung, m_db.get());
        m_wiederholen = new QTimer(this);
        m_wiederholen->setSingleShot(true);
        connect(m_wiederholen, &QTimer::timeout, this, [this] {
            // A retry is not requested through the outer object, so it counts itself here; Runde
            // takes one off at its end in any case.
            m_auftraege.Dazu();
            Runde();
        });
    }

    // Must run on the worker thread, after Anfangen. The order matters: m_versand holds a plain
    // pointer to the database and has to go before it.
    void Aufhoeren()
    {
        m_wiederholen->stop();
        m_versand.reset();
        try {
            if (m_db && m_db->Connected())
                m_db->Disconnect();
        } catch (const std::exception &) {
            // gone with the server
        }
        m_db.reset();
    }

    // One pass over the journal; counted in m_auftraege by whoever asked for it.
    void Runde()
    {
        // Takes the task off the counter on each way out, the early returns included. Without it
        // Ruhig would stay false after the first round that ended early.
        const auto fertig = qScopeGuard([this] { m_auftraege.Fertig(); });
        // A requested round replaces the pending retry; Zurueckstellen starts the timer again if
        // something is still left.
        m_wiederholen->stop();
        QList<TBuchungsJournal::Entry> entries;
        if (!m_journal.Read(entries)) {
            Zurueckstellen(m_journal.Count(), m_journal.ErrorString());
            return;
        }
        // Ends without contacting the server, so Erreichbar is not reported from here; Pruefen
        // exists for that question.
        if (entries.isEmpty()) {
            m_fehlversuche = 0;
            emit RundeFertig(0);
            return;
        }
        QString grund;
        // Without a connection no entry is touched, and the round ends with Zurueckgestellt but no
        // RundeFertig, as it does for an unreadable journal.
        if (!Verbunden(grund)) {
            Zurueckstellen(int(entries.size()), grund);
            return;
        }
        QSet<qint32> wartet;  // people whose earlier entry did not get through: theirs keep their order
        for (const TBuchungsJournal::Entry &entry : entries) {
            const qint32 person = PersonOf(entry.Command);
            // Example: entries of persons 5, 7 and 5 in press order. If the first does not get
            // through, 5 is noted, the entry of 7 is still sent, and the second entry of 5 is
            // skipped until a later round.
            if (wartet.contains(person))
                continue;
            QStringList fehler;
            TBuchungsJournal::Entry geprueft = entry;
            // Works on a copy, since the check may change the press time and the command. From
            // here on the checked copy is what gets sent, logged and reported; its GUID stays the
            // same, so it still finds the journal entry.
            if (geprueft.Monoton >= 0 && !PressZeitPruefen(geprueft, fehler)) {
                wartet.insert(person);
                grund = fehler.join(QStringLiteral("; "));
                continue;
            }
            const TVersandErgebnis ergebnis = Senden(geprueft, fehler);
            if (ergebnis == TVersandErgebnis::Gebucht) {
                if (!m_e.Protokoll.isEmpty() && !TZTBuchungsversand::Protokollieren(m_e.Protokoll, geprueft.Command))
                    qWarning("Stechkonsol.log could not be written");
                Entfernen(geprueft);
                emit Gebucht(geprueft.Guid, person, geprueft.Command, double(geprueft.Gedrueckt));
            } else if (ergebnis == TVersandErgebnis::Abgelehnt) {
                const QString warum = fehler.join(QStringLiteral("; "));
                // Written to the refused file before it is removed from the journal: a crash
                // between the two steps leaves the command in both files, never in neither.
                if (!m_journal.AppendRefused(geprueft, warum)) {
                    // Not set aside, so not dropped: it stays first in the person's line.
                    qWarning("Stechkonsole: refused booking could not be set aside: %s",
                             qPrintable(m_journal.ErrorString()));
                    wartet.insert(person);
                    grund = m_journal.ErrorString();
                    continue;
                }
                Entfernen(geprueft);
                emit Abgelehnt(geprueft.Guid, person, geprueft.Command, double(geprueft.Gedrueckt), warum);
            } else {
                wartet.insert(person);
                grund = fehler.join(QStringLiteral("; "));
                // A server that is away fails everybody alike: the next round tries again.
                if (!m_versand->ServerErreichbar()) {
                    emit Erreichbar(false);
                    // The entries not reached stay in the journal unchanged, and the count below
                    // includes them.
                    break;
                }
            }
        }
        // Nobody waiting means that each entry read was either booked or set aside, so the server
        // did answer.
        if (wartet.isEmpty())
            emit Erreichbar(true);
        // Counted afresh instead of taken from the list: a press appended during the round is not
        // in the list but still needs a retry. With three entries read and booked and one added
        // meanwhile, this gives 1 and the timer is started.
        const int offen = m_journal.Count();
        if (offen > 0 && grund.isEmpty())
            grund = QStringLiteral("keine Antwort der Rechenbibliothek oder des Servers");
        if (offen > 0)
            Zurueckstellen(offen, grund);
        else
            m_fehlversuche = 0;
        emit RundeFertig(offen);
    }

    // buchungstag limits the search for the last booking, while datum picks the day whose list is
    // read. Nachgelesen is emitted also when the connection or a read fails, with Gelesen false,
    // so the receiver is not left waiting.
    void Nachlesen(qint32 personalnr, TDateTime buchungstag, TDateTime datum)
    {
        const auto fertig = qScopeGuard([this] { m_auftraege.Fertig(); });
        TNachgelesen n;
        n.PersonalNr = personalnr;
        QString grund;
        try {
            if (Verbunden(grund)) {
                QVariant row;
                // Names and values are matched by position: Personalnr first, then Datum, whatever
                // their order in the SQL text.
                LookupSQLVariant(*m_db, QString::fromLatin1(kLetzteBuchungSql), QStringLiteral("Personalnr;Datum"), row,
                                 QVariantList{personalnr, QVariant::fromValue(buchungstag)});
                n.Letzte = LetzteBuchungAus(row);
                TsTable tag;
                tag.SetDatabase(m_db.get());
                tag.SetSelectSQL(QString::fromLatin1(kTagSql));
                tag.SelectParam(QStringLiteral("Datum"))->SetValue(QVariant::fromValue(DateOf(datum)));
                tag.SelectParam(QStringLiteral("Personalnr"))->SetValue(personalnr);
                tag.Open();
                auto liste = std::make_shared<TsMemTable>();
                liste->LoadFromDataSet(&tag, true);
                tag.Close();
                // Qt lets an object be pushed to another thread only from the thread it lives in,
                // so this has to happen here, before the signal hands the list over.
                liste->moveToThread(QCoreApplication::instance()->thread());
                n.Tag = liste;
                n.Gelesen = true;
            }
        } catch (const std::exception &e) {
            qWarning("Stechkonsole: the state after a booking could not be read: %s", e.what());
            // Starts again from an empty result, as the last booking may already be filled in when
            // reading the day fails; only the person's number is kept.
            n = TNachgelesen();
            n.PersonalNr = personalnr;
        }
        emit Nachgelesen(n);
    }

signals:
    void Gebucht(const QString &guid, qint32 personalnr, const QString &befehl, double gedrueckt);
    void Abgelehnt(const QString &guid, qint32 personalnr, const QString &befehl, double gedrueckt,
                   const QString &grund);
    void Zurueckgestellt(int offen, const QString &grund);
    void RundeFertig(int offen);
    void ServerZeit(double offset);
    void Erreichbar(bool ja);
    void Nachgelesen(const TNachgelesen &n);

public:
    // A failed connection is already reported by Verbunden. One that was open before is not tested
    // by it, so the answer then comes from ServerErreichbar.
    void Pruefen()
    {
        const auto fertig = qScopeGuard([this] { m_auftraege.Fertig(); });
        QString grund;
        if (Verbunden(grund))
            emit Erreichbar(m_versand->ServerErreichbar());
    }

private:
    // Connects only when no connection is open. On failure it fills grund and reports
    // Erreichbar(false) itself, so callers need not.
    bool Verbunden(QString &grund)
    {
        try {
            if (!m_db->Connected()) {
                m_db->Connect();
                // Back after an outage: the next attempt is not put off by the outage's backoff.
                m_fehlversuche = 0;
            }
            return true;
        } catch (const EFBError &e) {
            grund = e.Message();
            emit Erreichbar(false);
            return false;
        }
    }

    // The press time of a press made before the terminal had the server's clock, checked against
    // it now and corrected in the journal before anything is sent (a replay must send the same
    // command again). False: not checked yet (the server did not say its time), nothing sent.
    bool PressZeitPruefen(TBuchungsJournal::Entry &entry, QStringList &fehler)
    {
        TDateTime server;
        try {
            QVariant row;
            LookupSQLVariant(*m_db, QStringLiteral("Select Datetimetostr(\"now\") Zeit from RDB$DATABASE"), {}, row);
            if (!TryStrToDateTime(VarField(row, QStringLiteral("Zeit")).toString(), server))
                server = 0;
        } catch (const EFBError &e) {
            // Only a lost connection makes the entry wait. Any other database error counts as an
            // unknown server time, and the press is sent with the time it has.
            if (e.ConnectionLost()) {
                fehler = {e.Message()};
                return false;
            }
            server = 0;
        }
        // The steady clock counts from the start of the computer, so readings from two different
        // boots cannot be subtracted. Otherwise the difference is the age of the press: Monoton
        // 1,000,000 and a reading of 1,600,000 now make 600,000 ms, ten minutes.
        if (server == 0.0 || entry.Boot.isEmpty() || entry.Boot != BootId()) {
            qWarning("Stechkonsole: press time of %s kept unchecked (no server clock, or the computer was "
                     "restarted since the press)",
                     qPrintable(entry.Guid));
        } else if (const auto wahr = GeprueftePressZeit(entry.Gedrueckt, server,
                                                         SteadyClockMs() - entry.Monoton)) {
            qWarning("Stechkonsole: press time of %s corrected from %s to %s: the local clock was off",
                     qPrintable(entry.Guid), qPrintable(DateTimeToStr(entry.Gedrueckt)), qPrintable(DateTimeToStr(*wahr)));
            entry.Command = MitPressZeit(entry.Command, *wahr);
            entry.Gedrueckt = *wahr;
        }
        // Marks the entry as checked, whether or not the time was corrected. Once this is on disk,
        // Runde skips the check, so a resend uses the same time and command.
        entry.Monoton = -1;
        entry.Boot.clear();
        // If this cannot be saved, nothing is sent: sending now and correcting again later could
        // produce two different commands for one press.
        if (!m_journal.Update(entry)) {
            fehler = {m_journal.ErrorString()};
            return false;
        }
        return true;
    }

    // Turns the outcome of one entry into booked, refused or not got through. It changes no
    // journal file itself; Runde acts on the result.
    TVersandErgebnis Senden(const TBuchungsJournal::Entry &entry, QStringList &fehler)
    {
        // The starting value decides what the exceptions caught below mean: the entry stays in the
        // journal and is tried again.
        TVersandErgebnis ergebnis = TVersandErgebnis::NichtDurchgekommen;
        try {
            // A correction kept while the server was away must not undo what was booked since.
            if (!entry.Geladen.isEmpty() &&
                !KorrekturPasst(entry.Geladen,
                                GespeicherteBuchung(*m_db, TBookingFields(entry.Command).Value(QStringLiteral("ID"))))) {
                fehler = {KorrekturUeberholtGrund()};
                return TVersandErgebnis::Abgelehnt;
            }
            if (m_e.Warteschlange) {
                ergebnis = m_versand->InWarteschlange(entry.Guid, entry.Gedrueckt, entry.Command);
            } else {
                // The library gets as long as it takes: a call still running is never sent again
                // beside it, and only a lost connection or a crash leaves its outcome unknown.
                const TZTBerechnung::OhneFrist geduld(m_berechnung);
                ergebnis = m_versand->AnBibliothek(entry.Command);
                // A library that does not say why it failed is believed after a few attempts only:
                // one such entry must not hold the person's later presses for ever.
                const int versuch = ++m_versuche[entry.Guid];
                // A GUID not yet in the hash starts at 0, so the first call passes 1, and with the
                // default of 3 the third passes 3.
                ergebnis = NachVersuchen(ergebnis, m_versand->FehlerArt() == TBerechFehlerArt::OhneAngabe, versuch,
                                         m_e.Versuche);
            }
            fehler = m_versand->Fehler();
            // Both results are final for this GUID, so its count is no longer needed; an entry
            // that did not get through keeps its count for the next round.
            if (ergebnis == TVersandErgebnis::Gebucht || ergebnis == TVersandErgebnis::Abgelehnt)
                m_versuche.remove(entry.Guid);
        } catch (const EStechError &e) {
            fehler = {e.message()};
        } catch (const EAbort &) {
            fehler = {QStringLiteral("Die Rechenbibliothek kann nicht geladen werden.")};
        } catch (const std::exception &e) {
            fehler = {QString::fromLocal8Bit(e.what())};
        }
        return ergebnis;
    }

    void Entfernen(const TBuchungsJournal::Entry &entry)
    {
        // Booked is booked: a journal that cannot be rewritten sends it again later, and the
        // replay is recognised; the press is not reported as failed.
        if (!m_journal.Remove(entry.Guid))
            qWarning("Stechkonsole: booked entry could not be removed from the journal: %s",
                     qPrintable(m_journal.ErrorString()));
    }

    // The counter is raised first but passed on less one: the first failure gives 0 and the second
    // 1, so the waits begin with the shortest.
    void Zurueckstellen(int offen, const QString &grund)
    {
        ++m_fehlversuche;
        m_wiederholen->start(JournalRetryDelayMs(m_fehlversuche - 1));
        emit Zurueckgestellt(offen, grund);
    }

    TBuchungsJournal &m_journal;
    TZTBerechnung &m_berechnung;
    TSenderEinstellungen m_e;
    THintergrundAuftraege &m_auftraege;
    std::unique_ptr<TsDatabase> m_db;
    // Declared after m_db, so that plain destruction also releases it before the database it
    // points to.
    std::unique_ptr<TZTBuchungsversand> m_versand;
    QTimer *m_wiederholen = nullptr;
    int m_fehlversuche = 0;
    // Held in memory only: after a restart of the program the attempts count from 1 again.
    QHash<QString, int> m_versuche;  // attempts per entry, for a library that does not say why
};

// The worker gets no parent, because Qt does not move an object with a parent to another thread.
// m_auftraege is declared after m_arbeit and so not yet constructed when its reference is passed;
// the worker's constructor must do no more than store it.
TZTBuchungsSender::TZTBuchungsSender(TBuchungsJournal &journal, TZTBerechnung &berechnung,
                                     const TSenderEinstellungen &e, QObject *parent)
    : QObject(parent), m_thread(new QThread), m_arbeit(new TArbeit(journal, berechnung, e, m_auftraege))
{
    // The type must be known to Qt's meta-type system before a queued signal can carry it between
    // threads.
    qRegisterMetaType<TNachgelesen>();
    m_thread->setObjectName(QStringLiteral("Buchungsversand"));
    m_arbeit->moveToThread(m_thread);
    // The worker emits on its own thread, so these automatic connections become queued ones and
    // the outer signals are emitted on the thread of this object.
    connect(m_arbeit, &TArbeit::Gebucht, this, &TZTBuchungsSender::Gebucht);
    connect(m_arbeit, &TArbeit::Abgelehnt, this, &TZTBuchungsSender::Abgelehnt);
    connect(m_arbeit, &TArbeit::Zurueckgestellt, this, &TZTBuchungsSender::Zurueckgestellt);
    connect(m_arbeit, &TArbeit::RundeFertig, this, &TZTBuchungsSender::RundeFertig);
    connect(m_arbeit, &TArbeit::ServerZeit, this, &TZTBuchungsSender::ServerZeit);
    connect(m_arbeit, &TArbeit::Erreichbar, this, &TZTBuchungsSender::Erreichbar);
    connect(m_arbeit, &TArbeit::Nachgelesen, this, &TZTBuchungsSender::Nachgelesen);
    m_thread->start();
    // Posted before anyone can call Senden. Qt delivers queued calls to one object in order, so
    // the database object and the timer exist when the first round runs.
    QMetaObject::invokeMethod(m_arbeit, [a = m_arbeit] { a->Anfangen(); }, Qt::QueuedConnection);
}

TZTBuchungsSender::~TZTBuchungsSender()
{
    // Closed on its own thread after what was asked before; a library call that never returns
    // keeps it.
    ArbeiterBeenden(m_thread, m_arbeit, [a = m_arbeit] { a->Aufhoeren(); });
    m_auftraege.Aufgegeben();
}

void TZTBuchungsSender::Senden()
{
    // Counted before posting: otherwise Ruhig could say true while the round is still in the
    // queue. Several calls in a row each get a round; one that finds the journal already emptied
    // ends at once.
    m_auftraege.Dazu();
    QMetaObject::invokeMethod(m_arbeit, [a = m_arbeit] { a->Runde(); }, Qt::QueuedConnection);
}

void TZTBuchungsSender::Pruefen()
{
    m_auftraege.Dazu();
    QMetaObject::invokeMethod(m_arbeit, [a = m_arbeit] { a->Pruefen(); }, Qt::QueuedConnection);
}

void TZTBuchungsSender::Nachlesen(qint32 personalnr, TDateTime buchungstag, TDateTime datum)
{
    m_auftraege.Dazu();
    // The arguments are captured by value, as the caller has long returned when the worker reads
    // them. Rounds posted earlier run first, so the state read back includes what they booked.
    QMetaObject::invokeMethod(
        m_arbeit, [a = m_arbeit, personalnr, buchungstag, datum] { a->Nachlesen(personalnr, buchungstag, datum); },
        Qt::QueuedConnection);
}

#include "buchungssender.moc"
