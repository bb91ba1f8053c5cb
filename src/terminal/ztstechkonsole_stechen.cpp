// Current state, clock-in, clock-out and the one submission path of every terminal booking.
#include "ztstechkonsole.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QScopeGuard>
#include <QValidator>
#include <QHeaderView>

#include "dataaccess/fberror.h"
#include "dataaccess/memtable.h"
#include "dataaccess/tsdatabase.h"
#include "dataaccess/tstable.h"
#include "foundation/basisdef.h"
#include "foundation/eabort.h"
#include "foundation/clock.h"
#include "foundation/converters.h"
#include "foundation/showmsg.h"
#include "foundation/textutils.h"
#include "foundation/win1252.h"
#include "terminal/ttray.h"
#include "timedata/buchungsbefehl.h"
#include "timedata/zeitformat.h"
#include "timedata/ztberechnung.h"
#include "timedata/zttools.h"

// Turns clock-in and clock-out presses into booking commands, delivers them and shows the
// resulting state. BookKommt and BookGeht fix the time of the press and hand the command to
// SubmitBooking, which lets SubmitEntry write it to ZT_Service or run it through ZTBerechnung. If
// the server is away the entry goes into m_journal, and ReplayJournal later sends the journal from
// the front; while it holds anything, new bookings queue behind it, which keeps their order.
// LoadCurrentState rebuilds m_stand, which TI_AnzeigeTimer shows using m_serverOffset and
// m_dayTotal.
void TZTStechkonsole::FillTimeTypes()
{
    TZTTools &tools = *ZTTools();
    tools.LoadTimeTypes();
    ED_Zeitart->clear();
    TsMemTable *zeitarten = tools.TM_Zeitart;
    const QList<QPixmap> &icons = tools.IL_Zeitarten;
    for (int row = 0; row < zeitarten->RecordCount(); ++row) {
        const auto text = [&](const char *field) {
            TsField *f = zeitarten->FieldByName(QString::fromLatin1(field));
            return zeitarten->RecordValue(row, f->Index()).toString();
        };
        // The separate test for an empty type is needed, because contains() is true for an empty
        // string.
        const QString zeittyp = text("Zeittyp");
        if (zeittyp.isEmpty() || !QStringLiteral("1234").contains(zeittyp))
            continue;
        // Used as an index into the icon list. Outside its range, say 5 with five icons, the entry
        // is still offered, just without an icon. The Zeitart code goes into the item data, where
        // BT_BeginnClick and LoadCurrentState look for it.
        const int grafik = ToInt(text("Grafik"));
        ED_Zeitart->addItem(grafik >= 0 && grafik < icons.size() ? QIcon(icons[grafik]) : QIcon(), text("Bezeichnung"),
                            text("Zeitart"));
    }
    // Nothing is preselected; BT_BeginnClick refuses to book while the index is -1.
    ED_Zeitart->setCurrentIndex(-1);
}

// False means the connection was lost; any other database error is thrown on, so callers never
// mistake a faulty query for an absent server.
bool TZTStechkonsole::QueryServerTime(TDateTime &server)
{
    QVariant row;
    try {
        TA_Temp->ExecSQLVariant(QStringLiteral("Select first 1 Datetimetostr(\"now\") Zeit from QORDEF"), {}, row);
    } catch (const EFBError &e) {
        if (!e.ConnectionLost())
            throw;
        return false;
    }
    // A reply that cannot be parsed still proves the server is there, so the local clock stands in
    // and the result remains true.
    if (!TryStrToDateTime(VarField(row, QStringLiteral("Zeit")).toString(), server))
        server = Now();
    return true;
}

TDateTime TZTStechkonsole::ServerTime()
{
    // A booking pressed while the server is away keeps the time it was pressed, as the server
    // would have told it: the local clock plus the offset last seen.
    TDateTime server;
    // The offset is a fraction of a day: if the server was last one minute ahead, a press at 08:00
    // local time counts as 08:01.
    if (!QueryServerTime(server))
        return Now() + m_serverOffset;
    return server;
}

TDateTime TZTStechkonsole::BookingDay(qint32 personalNr)
{
    const TDateTime server = ServerTime();
    // Refreshes the offset that ServerTime and the status display use. With the server away,
    // ServerTime already includes the old offset, so the value stays practically the same.
    m_serverOffset = server - Now();
    ZTTools()->LoadDayModels();
    // The day's start is read from the plan set here, so the plan must be set for this person and
    // date before the next line.
    ZTBerechnung.Berech_SetTages_Arbeitsplan(personalNr, DateOf(server));
    return BookingDayFor(server, ZTBerechnung.Berech_GetTM_Tagesbeginn());
}

// Returns false for a forgotten clock-out, after filling the fields of the correction panel. It
// does not switch panels itself; that is left to the caller.
bool TZTStechkonsole::LoadCurrentState(qint32 personalNr, TDateTime day)
{
    // The display pauses while m_stand and m_dayTotal are replaced, and starts again at the end
    // with both renewed.
    TI_Anzeige->stop();
    QVariant row;
    // Takes the latest booking up to the given day, not just of that day, so one left open on an
    // earlier day is found too. The order of the names "Personalnr;Datum" must match the order of
    // the values in the list.
    TA_Temp->ExecSQLVariant(
        QStringLiteral("Select first 1 * from ZT_Buchung where Datum <= :Datum and Personalnr = :Personalnr and "
                       "Zeitart <> \"FE\" AND (Von > \"01.01.2000\" and Bis > \"01.01.2000\") order by Personalnr "
                       "desc, Datum desc, von desc"),
        QStringLiteral("Personalnr;Datum"), row, false, {}, QVariantList{personalNr, QVariant::fromValue(day)});
    const auto col = [&](const char *name) { return VarField(row, QString::fromLatin1(name)).toString(); };
    TLetzteBuchung b;
    b.Datum = col("Datum");
    b.Von = col("Von");
    b.Bis = col("Bis");
    b.Zeitart = col("Zeitart");
    b.KSTNR = col("KSTNR");
    b.Kostentraeger = col("Kostentraeger");
    b.Std = col("Std");
    b.KG = col("KG");

    // Stays 0 unless KG is 1, and only then are the day models and the plan loaded. With a day
    // start of 06:00 the result is the given day at 06:00.
    TDateTime dayStart = 0;
    if (ToInt(b.KG) == 1) {
        ZTTools()->LoadDayModels();
        ZTBerechnung.Berech_SetTages_Arbeitsplan(personalNr, day);
        dayStart = DateOf(day) + double(TimeOf(ZTBerechnung.Berech_GetTM_Tagesbeginn()));
    }
    m_stand = EvaluateCurrentState(
        b,
        [](const QString &zeitart) -> std::optional<QString> {
            // Looks up the display name of a time type. A closed table and an unknown code both
            // give nullopt, which leaves the choice of text to EvaluateCurrentState.
            TsMemTable *zeitarten = ZTTools()->TM_Zeitart;
            if (!zeitarten->Active())
                return std::nullopt;
            // Trailing blanks do not count, as in the database's own comparison.
            QString key = zeitart;
            while (key.endsWith(QLatin1Char(' ')))
                key.chop(1);
            const int row = zeitarten->FindRecord(QStringLiteral("Zeitart"), key, loCaseInsensitive);
            if (row < 0)
                return std::nullopt;
            return zeitarten->RecordValue(row, zeitarten->FieldByName(QStringLiteral("Bezeichnung"))->Index()).toString();
        },
        [](qint64 s) { return FormatSeconds(s); }, dayStart);

    LB_AktStand->setText(m_stand.LabelText);
    // MatchFixedString compares without regard to case. A code that is not in the list gives -1,
    // which clears the selection.
    const int index = ED_Zeitart->findData(m_stand.ZeitartAuswahl, Qt::UserRole, Qt::MatchFixedString);
    ED_Zeitart->setCurrentIndex(index);
    // A cost centre of 0 means none and leaves the field empty instead of showing "0".
    ED_KST->setEditText(ToInt(m_stand.Kostenstelle) != 0 ? QString::number(ToInt(m_stand.Kostenstelle)) : QString());
    ED_Ktr->setEditText(m_stand.Kostentraeger);

    bool result = true;
    // The clock-out field is preset with the time alone, since that is what the user edits; the
    // clock-in field shows the date as well.
    if (m_stand.VergessenesGehen) {
        LB_KorrStand->setText(LB_AktStand->text());
        ED_Kommt->setText(DateToStr(m_stand.Bis) + QLatin1Char(' ') + TimeToStr(m_stand.Bis));
        ED_Geht->setText(TimeToStr(m_stand.Bis));
        result = false;
    }
    // The focus moves only while the stamping page is in front and the field can be used, so a
    // reload does not pull the user out of another tab.
    if (result && PG_Haupt->currentWidget() == TS_Stechen && ED_Zeitart->isVisible() && ED_Zeitart->isEnabled())
        ED_Zeitart->setFocus();
    // The total is today's, whatever day was passed in. It must be set before the display is drawn
    // in the next line, which reads it.
    m_dayTotal = LoadDayBookings(Date());
    TI_AnzeigeTimer();
    TI_Anzeige->start();
    return result;
}

// Checks the time type, then the cost centre, then the cost unit. The first that fails shows a
// message, puts the focus on its field and leaves without booking.
void TZTStechkonsole::BT_BeginnClick()
{
    if (ED_Zeitart->currentIndex() < 0 || ED_Zeitart->currentData().toString().isEmpty()) {
        ShowMsg(QStringLiteral("!"), QStringLiteral("Stechkonsole"), QStringLiteral("Bitte eine Zeitart auswählen!"));
        ED_Zeitart->setFocus();
        return;
    }
    const QString kst = ED_KST->currentText().trimmed();
    if (m_config.Kostenstellencheck && ToInt(kst) != 0) {
        // A cost centre number is an integer in the database: anything else is unknown, and is
        // never handed to the server to fail there with a conversion error.
        bool number = false;
        // toInt fails on stray characters and on values beyond the range of int; such an entry
        // counts as zero matches without a query.
        const int kstNr = kst.toInt(&number);
        const std::optional<int> count =
            number ? CountOrOffline(QStringLiteral("SELECT COUNT(KSTNR) AS Anzahl FROM KST WHERE KSTNR = :KST"),
                                    QStringLiteral("KST"), kstNr)
                   : std::optional<int>(0);
        // An empty optional is not equal to 0, so a check that could not be made lets the booking
        // pass; only a real count of zero refuses it.
        if (count == 0) {
            ShowMsg(QStringLiteral("!"), QStringLiteral("Stechkonsole"),
                    QStringLiteral("Die eingegebene Kostenstelle ist nicht bekannt!\r\nBitte eine Kostenstelle aus "
                                   "der Listre wählen!"));
            ED_KST->setFocus();
            return;
        }
    }
    const QString ktr = ED_Ktr->currentText().trimmed();
    if (m_config.Kostentraegercheck && !ktr.isEmpty()) {
        // Compared as text, unlike the cost centre, so no conversion comes first. Here too a lost
        // connection does not block the booking.
        if (CountOrOffline(QStringLiteral("SELECT COUNT(KTRNR) AS Anzahl FROM KTR WHERE KTRNR = :KTR"),
                           QStringLiteral("KTR"), ktr) == 0) {
            ShowMsg(QStringLiteral("!"), QStringLiteral("Stechkonsole"),
                    QStringLiteral("Der eingegebene Kostenträger ist nicht bekannt!\r\nBitte einen Kostenträger aus "
                                   "der Listre wählen!"));
            ED_Ktr->setFocus();
            return;
        }
    }
    // Time 0 makes BookKommt take the server's time.
    BookKommt(ED_Zeitart->currentData().toString(), ED_Text->text(), 0, kst, ktr, 0);
}

void TZTStechkonsole::BT_GehtClick()
{
    // No text and no correction; time 0 stands for the moment of the press.
    BookGeht(QString(), 0, 0);
}

void TZTStechkonsole::BookKommt(const QString &zeitart, const QString &text, TDateTime time, const QString &kst,
                                const QString &ktr, int korrektur)
{
    TKommtBooking b;
    b.Personalnr = m_personalNr;
    // The time is fixed here, before anything is sent, so a booking that waits in the journal
    // keeps the time of its press.
    b.Von = time == 0.0 ? ServerTime() : time;
    b.Text = text;
    b.KstNr = kst;
    b.Kostentraeger = ktr;
    b.Zeitart = zeitart;
    b.Aendbed = BasisDef.GetVar(QStringLiteral("Bedname"));
    b.Korrektur = korrektur;
    b.Terminal = BasisDef.GetVar(QStringLiteral("RechnerName"));
    SubmitBooking(KommtCommand(b));
}

void TZTStechkonsole::BookGeht(const QString &text, int korrektur, TDateTime time)
{
    TGehtBooking b;
    b.Personalnr = m_personalNr;
    // As in BookKommt, 0 means now; a correction brings its own time, which is used unchanged.
    b.Bis = time == 0.0 ? ServerTime() : time;
    b.Text = text;
    b.Aendbed = BasisDef.GetVar(QStringLiteral("Bedname"));
    b.Korrektur = korrektur;
    b.Terminal = BasisDef.GetVar(QStringLiteral("RechnerName"));
    SubmitBooking(GehtCommand(b));
}

void TZTStechkonsole::WriteLog(const QString &command)
{
    // A locked or full log must not hang the terminal: a few short retries, then the booking goes on.
    const QString path = QDir::current().filePath(QStringLiteral("Stechkonsol.log"));
    // The file is opened afresh on every attempt. In the worst case the pauses hold the terminal
    // for 5 times 50 ms, a quarter of a second.
    for (int attempt = 0; attempt < 5; ++attempt) {
        QFile log(path);
        if (log.open(QIODevice::Append)) {
            // Success needs both the whole line written and the flush, because a full disk may
            // show itself only at the flush.
            const QByteArray line = ToWin1252(command) + "\r\n";
            if (log.write(line) == line.size() && log.flush())
                return;
        }
        QThread::msleep(50);
    }
    qWarning("Stechkonsol.log could not be written");
}

// Gives the count, or nullopt when the connection is lost, so callers can tell "not known" from
// "could not ask". Other database errors are thrown on.
std::optional<int> TZTStechkonsole::CountOrOffline(const QString &sql, const QString &name, const QVariant &value)
{
    // While the server is away the lists the fields offer are all there is to check against; the
    // booking is kept and sent later.
    QVariant row;
    try {
        TA_Temp->ExecSQLVariant(sql, name, row, false, {}, value);
    } catch (const EFBError &e) {
        if (!e.ConnectionLost())
            throw;
        return std::nullopt;
    }
    return ToInt(VarField(row, QStringLiteral("Anzahl")).toString());
}

bool TZTStechkonsole::ServerReachable()
{
    TDateTime server;
    // The time itself is not used; what counts is whether a query gets through.
    return QueryServerTime(server);
}

bool TZTStechkonsole::QueueMode() const
{
    // Read anew at each call, so no copy of the setting has to be kept in step.
    return BasisDef.GetVar(QStringLiteral("ZTSERVICE")) == QLatin1String("1");
}

// Sends one entry and does no display or journal work itself, so SubmitBooking and ReplayJournal
// can both use it. In queue mode, database errors other than a lost connection or a duplicate key
// are thrown, and callers must be ready for that.
TZTStechkonsole::TSubmitOutcome TZTStechkonsole::SubmitEntry(const TBuchungsJournal::Entry &entry, QStringList &errors)
{
    // The list may still hold the messages of an earlier booking, and queue mode fills in none of
    // its own.
    errors.clear();
    if (QueueMode()) {
        try {
            QVariant result;
            // DATUM is the moment of sending, which for a replayed entry is later than the press;
            // the time of the booking is inside the command.
            TA_Temp->ExecSQLVariant(
                QStringLiteral("Insert into ZT_Service (GUID,DATUM,BUCHUNG) Values (:Guid,:Datum,:Buchung)"),
                QStringLiteral("Guid;Datum;Buchung"), result, false, {},
                QVariantList{entry.Guid, QVariant::fromValue(Now()), entry.Command});
        } catch (const EFBError &e) {
            if (e.ConnectionLost())
                return TSubmitOutcome::Offline;
            // The row of this very press is there already: sent before a crash, before it left the journal.
            if (e.SqlCode() == -803)
                return TSubmitOutcome::Submitted;
            throw;
        }
        return TSubmitOutcome::Submitted;
    }
    // Without the queue the command runs at once. Failure shows only in the error list, so that is
    // read directly after the call.
    ZTBerechnung.Berech_SetBuchungen(entry.Command);
    errors = ZTBerechnung.LastErrors();
    if (errors.isEmpty())
        return TSubmitOutcome::Submitted;
    // The library cannot say why it failed; a server that is away is asked for directly.
    return ServerReachable() ? TSubmitOutcome::Refused : TSubmitOutcome::Offline;
}

void TZTStechkonsole::SubmitBooking(const QString &command, bool reloadNow)
{
    TI_Anzeige->stop();
    // Whatever happens below, the status display goes on: a refused booking must not freeze it.
    struct RestartDisplay {
        QTimer *timer;
        // Runs on every way out, exceptions included. The test leaves a timer alone that
        // LoadCurrentState has already started, so its interval does not begin again.
        ~RestartDisplay()
        {
            if (!timer->isActive())
                timer->start();
        }
    } restart{TI_Anzeige};
    // The GUID is made once per press and kept with the entry. A resend carries the same one,
    // which is how SubmitEntry recognises a row that is already there.
    const TBuchungsJournal::Entry entry{TsCustomTable::NewGuid(), command};
    // Bookings kept from before go first: the order of the presses is the order of the bookings.
    const bool pending = m_journal && m_journal->Count() > 0;
    // While older entries wait, this one is not sent at all but treated as offline, which puts it
    // at the end of the journal.
    const TSubmitOutcome outcome = pending ? TSubmitOutcome::Offline : SubmitEntry(entry, m_errorList);
    if (outcome == TSubmitOutcome::Offline) {
        // If older entries were waiting, a replay is started from the event loop at once instead
        // of waiting for the retry timer. The log line is written later, when the entry has really
        // been delivered.
        KeepOffline(entry);
        if (pending)
            QTimer::singleShot(0, this, GuardedSlot([this] { ReplayJournal(); }));
        return;
    }
    // The log tells what reached the database, never more.
    if (m_config.Protokoll && outcome == TSubmitOutcome::Submitted)
        WriteLog(command);
    if (QueueMode())
        return;  // the service books it; the state is not reloaded
    if (reloadNow) {
        LoadCurrentState(m_personalNr, Date());
    } else {
        // Called from inside a dataset's post: the reload replaces that dataset, so it waits.
        QTimer::singleShot(0, this, GuardedSlot([this] { LoadCurrentState(m_personalNr, Date()); }));
    }
    ED_Text->clear();
    // The messages come last, after the reload, so the state behind the message box is already
    // current.
    if (!m_errorList.isEmpty())
        ShowMsg(QStringLiteral("!"), QStringLiteral("Buchungsfehler"), m_errorList.join(QStringLiteral("\r\n")));
}

void TZTStechkonsole::KeepOffline(const TBuchungsJournal::Entry &entry)
{
    // If the entry cannot be kept either, the user must be told that the booking does not exist.
    // The label below promises a later sending, so it is set only once the entry is stored.
    if (!m_journal || !m_journal->Append(entry))
        throw EStechError(QStringLiteral("Keine Verbindung zur Datenbank, und die Buchung konnte nicht gespeichert "
                                         "werden. Bitte die Buchung später wiederholen."));
    LB_AktStand->setText(QStringLiteral("Offline: Buchung gespeichert, wird nachgesendet"));
    ED_Text->clear();
    ShowPendingBookings();
    ScheduleReplay();
}

void TZTStechkonsole::ScheduleReplay()
{
    if (!m_replayTimer) {
        m_replayTimer = new QTimer(this);
        m_replayTimer->setSingleShot(true);
        connect(m_replayTimer, &QTimer::timeout, this, GuardedSlot([this] { ReplayJournal(); }));
    }
    // A timer that is already running is left alone; otherwise a series of new bookings would keep
    // pushing the retry back. The delay depends on the number of failures so far.
    if (!m_replayTimer->isActive())
        m_replayTimer->start(JournalRetryDelayMs(m_replayFailures));
}

// Sends the kept entries from the oldest on until the journal is empty or the server is away
// again. Each is removed once it was delivered or refused.
void TZTStechkonsole::ReplayJournal()
{
    if (!m_journal || m_replaying)
        return;
    m_replaying = true;
    // Clears the flag on the early return and on exceptions too; if it stayed set, no later replay
    // would run.
    const auto done = qScopeGuard([this] { m_replaying = false; });
    QStringList refused;
    bool replayed = false;
    for (;;) {
        // Read again in each round, so an entry added meanwhile is sent too. The local list also
        // keeps the reference to its first entry valid after RemoveFirst.
        const QList<TBuchungsJournal::Entry> entries = m_journal->Entries();
        if (entries.isEmpty())
            break;
        const TBuchungsJournal::Entry &entry = entries.first();
        QStringList errors;
        TSubmitOutcome outcome;
        try {
            outcome = SubmitEntry(entry, errors);
        } catch (const EFBError &e) {
            // A database error other than a lost connection concerns this one entry, so it is
            // handled as a refusal and does not hold up those behind it.
            outcome = TSubmitOutcome::Refused;
            errors = {e.Message()};
        }
        // The entry stays at the front and nothing behind it is tried, so the order survives until
        // the next attempt.
        if (outcome == TSubmitOutcome::Offline) {
            ++m_replayFailures;
            ShowPendingBookings();
            ScheduleReplay();
            return;
        }
        if (outcome == TSubmitOutcome::Submitted) {
            if (m_config.Protokoll)
                WriteLog(entry.Command);
        } else {
            // Filed among the refused before it leaves the journal, so a stop between the two
            // steps cannot lose it.
            m_journal->AppendRefused(entry, errors.join(QStringLiteral("; ")));
            refused.append(entry.Command + QStringLiteral("\r\n") + errors.join(QStringLiteral("\r\n")));
        }
        // If the entry could not be removed, the next round would send it again without end; the
        // exception stops that.
        if (!m_journal->RemoveFirst())
            throw EStechError(QStringLiteral("Die gespeicherten Buchungen können nicht fortgeschrieben werden: %1")
                                  .arg(m_journal->Path()));
        replayed = true;
    }
    // Reached only with an empty journal, so the next outage starts again with the first delay.
    m_replayFailures = 0;
    ShowPendingBookings();
    // One reload for the whole run, and only with somebody signed on. In queue mode the service
    // does the booking later, so there is nothing new to show yet.
    if (replayed && m_personalNr != 0 && !QueueMode())
        LoadCurrentState(m_personalNr, Date());
    if (!refused.isEmpty())
        ShowMsg(QStringLiteral("!"), QStringLiteral("Buchungsfehler"),
                QStringLiteral("Nachgesendete Buchungen wurden abgelehnt und in %s aufbewahrt:\r\n%s"),
                {m_journal->RefusedPath(), refused.join(QStringLiteral("\r\n"))});
}

void TZTStechkonsole::ShowPendingBookings()
{
    // A missing journal counts as nothing pending, which hides the label and gives the tray its
    // plain tooltip.
    const int pending = m_journal ? m_journal->Count() : 0;
    const QString text = OfflineStatusText(pending);
    LB_Offline->setText(text);
    LB_Offline->setVisible(pending > 0);
    m_tray->SetToolTip(text.isEmpty() ? QStringLiteral("Stechkonsole") : QStringLiteral("Stechkonsole – ") + text);
}

namespace {
// With the check on, a cost centre or cost unit field takes only what its list holds: while
// typing, a beginning of an entry; nothing else can be typed.
class TListOnlyValidator : public QValidator
{
public:
    TListOnlyValidator(QComboBox *combo) : QValidator(combo), m_combo(combo) {}
    State validate(QString &input, int &) const override
    {
        // An empty field is accepted, so an entry can be deleted again.
        if (input.isEmpty())
            return Acceptable;
        // An exact match ends the search; a mere beginning is remembered while later rows are
        // tried. With 100 and 200 in the list, "10" is Intermediate, "100" Acceptable and "105"
        // Invalid, so its last key is refused.
        State best = Invalid;
        for (int row = 0; row < m_combo->count(); ++row) {
            const QString item = m_combo->itemText(row);
            if (item.compare(input, Qt::CaseInsensitive) == 0)
                return Acceptable;
            if (item.startsWith(input, Qt::CaseInsensitive))
                best = Intermediate;
        }
        return best;
    }

private:
    QComboBox *m_combo;
};
}  // namespace

// The list of a cost centre or cost unit field. The field completes from its list; with the check
// on it takes nothing else (a clock-in still asks the database), with the check off free text.
void TZTStechkonsole::FillLookupCombo(QComboBox *combo, TsTable *table, const QString &keyField, bool listOnly)
{
    // Kept because changing the model also changes the text in the field; it is put back at the
    // end.
    const QString current = combo->currentText();
    auto *model = new QStandardItemModel(0, 2, combo);
    model->setHorizontalHeaderLabels(
        {keyField == QLatin1String("KSTNR") ? QStringLiteral("Kostenstelle") : QStringLiteral("Kostenträger"),
         QStringLiteral("Bezeichnung")});
    // The blank first row lets the user choose no entry from the list.
    model->appendRow({new QStandardItem(QString()), new QStandardItem(QString())});
    TsField *key = table->FindField(keyField);
    TsField *name = table->FindField(QStringLiteral("BEZEICH1"));
    // Without the key field the list holds just the blank row; without the name field the numbers
    // appear with an empty second column.
    for (int row = 0; key && row < table->RecordCount(); ++row) {
        model->appendRow({new QStandardItem(table->RecordValue(row, key->Index()).toString()),
                          new QStandardItem(name ? table->RecordValue(row, name->Index()).toString() : QString())});
    }
    // A tree view shows number and name side by side, which the combo box's usual list does not.
    auto *view = new QTreeView(combo);
    view->setRootIsDecorated(false);
    view->setAllColumnsShowFocus(true);
    view->header()->setStretchLastSection(true);
    combo->setModel(model);
    combo->setView(view);
    // Column 0 is what a choice puts into the field and what itemText gives the validator to
    // compare with.
    combo->setModelColumn(0);
    view->setMinimumWidth(400);
    // The combo box must be editable, or there is no line edit here. Passing null removes a
    // validator left from an earlier call with the check on.
    combo->lineEdit()->setValidator(listOnly ? new TListOnlyValidator(combo) : nullptr);
    combo->setEditText(current);
}

// ---- Status display -----------------------------------------------------------------------

void TZTStechkonsole::TI_AnzeigeTimer()
{
    // Works from the stored state and the local clock without a query, so the display keeps
    // running while the server is away.
    const TStatusAnzeige a = StatusDisplay(m_stand.Anwesenheitsbeginn, Now(), m_serverOffset, m_dayTotal,
                                           m_stand.ZeitartAnzeige, m_stand.Kostenstelle, m_stand.Kostentraeger,
                                           [](qint64 s) { return FormatSeconds(s); });
    LB_Zeit->setText(a.Zeit);
    LB_Anzeige->setText(a.Anzeige);
}
