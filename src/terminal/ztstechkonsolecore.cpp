// The terminal's work without widgets: from the configuration to Berech_SetBuchungen.
#include "ztstechkonsolecore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <QTimer>

#include "dataaccess/fberror.h"
#include "dataaccess/memtable.h"
#include "dataaccess/tsdatabase.h"
#include "dataaccess/tsquery.h"
#include "dataaccess/tstable.h"
#include "foundation/basisdef.h"
#include "foundation/commandline.h"
#include "foundation/converters.h"
#include "foundation/eabort.h"
#include "foundation/hostinfo.h"
#include "foundation/named.h"
#include "foundation/settingspath.h"
#include "foundation/showmsg.h"
#include "foundation/textutils.h"
#include "foundation/win1252.h"
#include "leave/antragcore.h"
#include "terminal/anmeldesperre.h"
#include "terminal/ausweis.h"
#include "terminal/korrekturstand.h"
#include "terminal/tagesbuchungen.h"
#include "terminal/terminalmeldung.h"
#include "timedata/arbeitszeitrecht.h"
#include "timedata/buchungsbefehl.h"
#include "timedata/zeitformat.h"
#include "timedata/ztberechnung.h"
#include "timedata/zttools.h"

namespace {
// LockRecord and UnlockRecord both take this key, so a change applies to taking and giving back
// the lock alike. Terminals of different program versions that use different keys would no longer
// exclude each other.
const QString kOperatorLockKey = QStringLiteral("$BEDIENER$");
} // namespace

TZTStechkonsoleCore::TZTStechkonsoleCore(const TZTContext &context, QObject *parent)
    : QObject(parent), m_context(context)
{
    setObjectName(QStringLiteral("ZTStechkonsoleCore"));
    if (!m_context.Berechnung)
        qFatal("TZTStechkonsoleCore: the context holds no calculation library binding");
    m_database = m_context.Database ? m_context.Database : Named(new TsDatabase(this), "Fib_Database");
    TI_Anzeige = Named(new QTimer(this), "TI_Anzeige");
    TI_Anzeige->setInterval(10000);
    connect(TI_Anzeige, &QTimer::timeout, this, GuardedSlot([this] { TI_AnzeigeTimer(); }));
    TA_Temp = Named(new TsTable(this), "TA_Temp");
    TA_Temp->SetDatabase(m_database);
    TA_KST = Named(new TsTable(this), "TA_KST");
    TA_KST->SetDatabase(m_database);
    TA_KST->SetSelectSQL(QStringLiteral("SELECT * FROM KST ORDER BY KSTNR"));
    TA_KTR = Named(new TsTable(this), "TA_KTR");
    TA_KTR->SetDatabase(m_database);
    TA_KTR->SetSelectSQL(QStringLiteral("SELECT * FROM KTR ORDER BY KTRNR"));
    TM_Buchung = Named(new TsMemTable(this), "TM_Buchung");
    TM_Salden = Named(new TsMemTable(this), "TM_Salden");
    TM_Salden->AddField(QStringLiteral("BEZEICHNUNG"), TFieldType::ftString, 20);
    TM_Salden->AddField(QStringLiteral("WERT"), TFieldType::ftString, 20);
    TM_Salden->Open();
    TM_Salden->FieldByName(QStringLiteral("WERT"))->Alignment = TAlignment::taRightJustify;
    m_anmeldeFehler = std::make_unique<TAnmeldeFehler>(m_database, m_context);
    m_halter = std::make_unique<TBedienerHalter>(m_database);
}

TZTStechkonsoleCore::~TZTStechkonsoleCore()
{
    TI_Anzeige->stop();
    StopSender();
    if (BasisDef.DefaultDatabase() == m_database)
        BasisDef.SetDefaultDatabase(nullptr);
    try {
        if (m_database->Connected())
            m_database->Disconnect();
    } catch (const std::exception &e) {
        // A destructor must not throw; a server that is gone has closed the connection anyway.
        qWarning("Stechkonsole: closing the database connection failed: %s", e.what());
    }
}

// ---- Start and connection -----------------------------------------------------------------

bool TZTStechkonsoleCore::Start(const QString &configPath)
{
    m_started = true;
    BasisDef.WriteSetting(QStringLiteral("Bediener"), QStringLiteral("Zeiterfassung"), QStringLiteral("ANZEIGE"),
                          QStringLiteral("1"));
    BasisDef.SetVar(QStringLiteral("BED_PROG"), LoggedOnUserName() + QStringLiteral("_Stechkonsole"));
    BasisDef.SetDefaultDatabase(m_database);
    if (!ReadConfiguration(configPath)) {
        EndProgram();
        return false;
    }
    // The journal first: what it holds is kept whatever the server does.
    if (!OpenJournal()) {
        EndProgram();
        return false;
    }
    m_kopie = std::make_unique<TLokaleKopie>(TBuchungsJournal::DefaultDirectory(),
                                             TBuchungsJournal::DatabaseKey(m_config.DatabaseName));
    QString kopieFehler;
    if (!m_kopie->Laden(&kopieFehler))
        qWarning("Stechkonsole: %s", qPrintable(kopieFehler));
    if (!OpenDatabase() && m_openFailedForConnection) {
        // Started during an outage (a power cut that took the server too): the door books through
        // the journal and the local copy; the rest follows when the server answers.
        qWarning("Stechkonsole: started without the database server: %s", qPrintable(m_openFailure));
        m_startedOffline = true;
        StartSender();
        ReportPending();
        SetOnline(false);
        return true;
    }
    if (!m_database->Connected()) {
        // The reason goes below the message, so that the administrator knows what to mend.
        if (m_openFailure.isEmpty())
            ShowMsg(QStringLiteral("!"), QStringLiteral("ABBRUCH"), QStringLiteral("Datenbank %s kann nicht geöffnet werden"),
                    {m_config.DatabaseName});
        else
            ShowMsg(QStringLiteral("!"), QStringLiteral("ABBRUCH"),
                    QStringLiteral("Datenbank %s kann nicht geöffnet werden\n%s"), {m_config.DatabaseName, m_openFailure});
        EndProgram();
        return false;
    }
    if (!AcquireOperatorLock()) {
        ShowMsg(QStringLiteral("!"), QStringLiteral("LOGIN"), QStringLiteral("Datenbank wird geschlossen"));
        m_database->Disconnect();
        EndProgram();
        return false;
    }
    // The library knows where to book before anything is replayed; the operator is the program's
    // until someone signs on.
    SetLoadParameters(BasisDef.GetVar(QStringLiteral("Bedname")));
    // Loaded here, where a missing library can be told; the sender's thread has no window for it.
    if (!QueueMode())
        m_context.Berechnung->Load();
    StartSender();
    // The server's clock from the start on: a press before anyone signed on has its time.
    Guarded([this] {
        TDateTime server;
        if (QueryServerTime(server))
            KeepServerOffset(server - m_context.Now());
    });
    // Bookings kept by an earlier run (the server was away, or the program ended first) go now.
    ReportPending();
    ReplayJournal();
    RefreshLocalCopy();
    return true;
}

bool TZTStechkonsoleCore::OpenJournal()
{
    m_journal = std::make_unique<TBuchungsJournal>(TBuchungsJournal::DefaultDirectory(), m_config.DatabaseName);
    if (!m_journal->Open()) {
        // The journal is held by a terminal of this desktop user for this database that still
        // runs here: two would book each other's presses twice. It is told before anything else.
        if (m_journal->HeldElsewhere())
            ShowMsg(QStringLiteral("!"), QStringLiteral("Stechkonsole"),
                    QStringLiteral("Die Stechkonsole läuft auf diesem Rechner bereits für diese Datenbank."));
        else
            ShowMsg(QStringLiteral("X"), QStringLiteral("Stechkonsole"),
                    QStringLiteral("Buchungen können nicht gesichert werden:\n%s\nAnwendung wird beendet!"),
                    {m_journal->ErrorString()});
        m_journal.reset();
        return false;
    }
    QList<TBuchungsJournal::Entry> entries;
    if (!m_journal->Read(entries)) {
        ShowMsg(QStringLiteral("X"), QStringLiteral("Stechkonsole"),
                QStringLiteral("Die gespeicherten Buchungen können nicht gelesen werden:\n%s\nAnwendung wird beendet!"),
                {m_journal->ErrorString()});
        m_journal.reset();
        return false;
    }
    return true;
}

void TZTStechkonsoleCore::SetLoadParameters(const QString &bediener)
{
    // The library is told for whom and in which database it books. This is repeated whenever the
    // operator changes: at the start, at sign-on, and for each kept booking replayed while nobody
    // is signed on. The database name comes from m_config, so ReadConfiguration must have run.
    m_context.Berechnung->SetLoadParameters(bediener, QStringLiteral("STECHKONSOLE"),
                                            BasisDef.GetVar(QStringLiteral("ExePath")), m_config.DatabaseName);
}

bool TZTStechkonsoleCore::ReadConfiguration(const QString &configPath)
{
    BasisDef.SetVar(QStringLiteral("ProgName"), QStringLiteral("TAMOR"));
    m_configLines.clear();
    if (!QFileInfo::exists(configPath) || !LoadKonfigurationsDatei(configPath, m_configLines)) {
        // This search serves the message alone: it lists the places where the file was looked for,
        // so that the user can put it into one of them. Nothing is loaded from its result.
        const QStringList searched =
            FindSettingsFile(QStringLiteral("Stechkonsole.zs"), BasisDef.GetVar(QStringLiteral("ExePath"))).searched;
        ShowMsg(QStringLiteral("!"), QStringLiteral("Stechkonsole"),
                QStringLiteral("Stechkonsole.zs nicht gefunden!\r\nAnwendung wird beendet!\r\n\r\nGesucht in:\r\n%s"),
                {searched.join(QStringLiteral("\r\n"))});
        return false;
    }
    m_config = ParseKonfiguration(m_configLines);
    // The configured limit is in seconds and both deadlines are in milliseconds, so 15 becomes
    // 15000. Database and library get the same limit, because a booking may wait on either of
    // them.
    m_database->SetDeadline(m_config.ZeitlimitSekunden * 1000);
    m_context.Berechnung->SetDeadline(m_config.ZeitlimitSekunden * 1000);
    BasisDef.SetVar(QStringLiteral("ZTSERVICE"), m_config.ZTService);
    // A negative key means that none is configured and selects the default; 0 counts as a
    // configured key. This has to be settled before SignOn compares a scrambled password with the
    // stored one.
    SetScrambleKey(m_config.Passwortschluessel >= 0 ? m_config.Passwortschluessel : kDefaultScrambleKey);
    return true;
}

bool TZTStechkonsoleCore::OpenDatabase()
{
    m_openFailure.clear();
    m_openFailedForConnection = false;
    if (m_config.DatabaseName.isEmpty())
        return false;
    try {
        if (m_database->Connected() &&
            m_database->DatabaseName().compare(m_config.DatabaseName, Qt::CaseInsensitive) != 0)
            ReleaseOperatorLockAndDisconnect();
        if (!m_database->Connected()) {
            m_database->SetDatabaseName(m_config.DatabaseName);
            m_database->SetUserName(m_config.DBUserName);
            m_database->SetPassword(m_config.DBPassword);
            m_database->SetRoleName(m_config.DBRole);
            m_database->Connect();
        }
        BasisDef.SetVar(QStringLiteral("Databasename"), m_config.DatabaseName);
        BasisDef.SetDefaultDatabase(m_database);
        BasisDef.SetVarDate(QStringLiteral("STARTDATUM"), m_context.Now());
        BasisDef.SetVar(QStringLiteral("Bedname"), BasisDef.GetVar(QStringLiteral("BED_PROG")));
        if (m_context.Tools)
            m_context.Tools->ConnectEvents(m_database);
        return true;
    } catch (const EFBError &e) {
        m_openFailure = OpenFailureReason(e);
        m_openFailedForConnection = e.ConnectionLost();
        return false;
    } catch (const std::exception &e) {
        m_openFailure = QString::fromLocal8Bit(e.what());
        return false;
    }
}

bool TZTStechkonsoleCore::AcquireOperatorLock()
{
    try {
        ReleaseLockOfEndedTerminal();
    } catch (const EFBError &e) {
        qWarning("Stechkonsole: the holder of the operator lock could not be asked: %s", e.what());
    }
    m_lockHeld = TA_Temp->LockRecord(kOperatorLockKey, BasisDef.GetVar(QStringLiteral("BED_PROG")));
    if (m_lockHeld)
        HoldOperatorLock();
    return m_lockHeld;
}

bool TZTStechkonsoleCore::ReleaseLockOfEndedTerminal()
{
    // A terminal of this desktop user that was killed left its operator lock behind; the server
    // has ended its attachment and with it the row lock its holder row kept. Its rows go without
    // the two questions, which stay for a holder that still runs and for one that cannot tell (an
    // installation without the holder table).
    const QString bedProg = BasisDef.GetVar(QStringLiteral("BED_PROG"));
    QVariant row;
    TA_Temp->ExecSQLVariant(
        QStringLiteral("Select count(*) as N from LOCKING where DATEI = '$BEDIENER$' and REFERENZ = :R"),
        QStringLiteral("R"), row, true, {}, bedProg);
    if (ToInt(VarField(row, QStringLiteral("N")).toString()) == 0)
        return false;
    if (m_halter->Pruefen(bedProg) != TBedienerHalter::TZustand::Weg)
        return false;
    QVariant ignored;
    TA_Temp->ExecSQLVariant(QStringLiteral("Delete from LOCKING where BEDIENER = :B"), QStringLiteral("B"), ignored, true,
                            {}, bedProg);
    return true;
}

void TZTStechkonsoleCore::HoldOperatorLock()
{
    // Until the attachment ends, and again after a lost connection: a terminal that starts may
    // then tell this one from one that was killed.
    m_halter->Halten(BasisDef.GetVar(QStringLiteral("BED_PROG")), BasisDef.GetVar(QStringLiteral("RechnerName")));
}

void TZTStechkonsoleCore::ReleaseOperatorLockAndDisconnect()
{
    if (!m_database->Connected())
        return;
    if (m_lockHeld) {
        Guarded([this] {
            try {
                TA_Temp->UnlockRecord(kOperatorLockKey, BasisDef.GetVar(QStringLiteral("BED_PROG")));
            } catch (const EFBError &e) {
                // A server that is away keeps the row; the next start finds its connection gone.
                if (!e.ConnectionLost())
                    throw;
                qWarning("Stechkonsole: the operator lock could not be released: %s", e.what());
            }
        });
        m_lockHeld = false;
    }
    m_database->Disconnect();
}

void TZTStechkonsoleCore::OpenLookupLists()
{
    if (!m_database->Connected())
        return;
    // Lists already open are skipped, so repeated calls cost nothing, but they do not refresh the
    // lists either.
    for (TsTable *t : {TA_KST, TA_KTR}) {
        if (!t->Active())
            t->Open();
    }
}

void TZTStechkonsoleCore::Close()
{
    TI_Anzeige->stop();
    // A correction typed into the bookings grid is not lost by closing.
    PostCorrection();
    // The sender's attachment goes before the program's, which may end the embedded engine.
    StopSender();
    if (m_kopie) {
        QString fehler;
        if (!m_kopie->Speichern(&fehler))
            qWarning("Stechkonsole: %s", qPrintable(fehler));
    }
    Guarded([this] { ReleaseOperatorLockAndDisconnect(); });
    // The next terminal of this user may take the journal now; what it holds stays on disk.
    m_journal.reset();
}

// ---- Sign-on ------------------------------------------------------------------------------

TZTStechkonsoleCore::TFeld TZTStechkonsoleCore::SignOn(const QString &bediener, const QString &passwort)
{
    if (bediener.isEmpty())
        return TFeld::Bediener;
    if (!m_database->Connected()) {
        ShowMsg(QStringLiteral("!"), QStringLiteral("Stechkonsole"), ServerAwayText(m_config.Ausweis));
        return TFeld::Bediener;
    }
    // An operator change: nothing of the one before serves the next.
    if (m_personalNr != 0)
        SignOff();
    const TAnmeldePruefung pruefung = m_anmeldeFehler->Pruefen(bediener, passwort);
    if (pruefung.Ergebnis != TAnmeldePruefung::TErgebnis::Angemeldet) {
        ShowMsg(QStringLiteral("!"), QStringLiteral("Passwort"), pruefung.Text());
        return TFeld::Bediener;
    }
    m_serverTimeKnown = pruefung.ServerZeit;
    m_serverTimeKnownAt.start();
    m_personalNr = pruefung.PersonalNr;
    m_operatorName = pruefung.Name1;
    BasisDef.SetVar(QStringLiteral("BEDNAME"), bediener);
    BasisDef.SetVarInt(QStringLiteral("PersonalNr"), m_personalNr);
    SetLoadParameters(BasisDef.GetVar(QStringLiteral("BEDNAME")));
    ReplayJournal();
    // Signed on all the same (balances, requests), but nothing is booked outside the employment.
    if (const auto hinweis = BeschaeftigungsHinweis(pruefung.Eintritt, pruefung.Austritt, m_context.Date()))
        ShowMsg(QStringLiteral("!"), QStringLiteral("Stechkonsole"), *hinweis);
    ShowRefusals();
    return TFeld::Keins;
}

void TZTStechkonsoleCore::SignOff()
{
    // What the operator half typed into the bookings grid is not the next one's.
    if (TM_Buchung->IsEditing())
        TM_Buchung->Cancel();
    m_personalNr = 0;
    m_operatorName.clear();
    m_serverLetzte = {};
    m_serverTag = 0;
    m_serverTimeKnown.reset();
    // The leave window finds nobody, bookings and the library name the program again, as before
    // anyone signed on: nothing acts for the one who left.
    BasisDef.SetVar(QStringLiteral("BEDNAME"), BasisDef.GetVar(QStringLiteral("BED_PROG")));
    BasisDef.SetVar(QStringLiteral("PersonalNr"), QString());
    SetLoadParameters(BasisDef.GetVar(QStringLiteral("BEDNAME")));
    TI_Anzeige->stop();
    emit RestHint(QString());
}

bool TZTStechkonsoleCore::SignOffIdle()
{
    // The result tells whether someone was in fact signed off. An edit in progress is cancelled
    // here, whereas Close sends it.
    if (m_personalNr == 0)
        return false;
    // Half typed is not meant: the next person must not send it by leaving the grid.
    if (TM_Buchung->IsEditing())
        TM_Buchung->Cancel();
    SignOff();
    return true;
}

QString TZTStechkonsoleCore::Caption() const
{
    return Format(QStringLiteral("Stechkonsole Aktiv: %d : %s "), {m_personalNr, m_operatorName});
}

bool TZTStechkonsoleCore::NewRequestsPending() const
{
    // The leading colons select the free function; the member of the same name would otherwise
    // hide it. With nobody signed on it is not asked at all.
    return m_personalNr != 0 && ::NewRequestsPending(m_personalNr);
}

// ---- Current state ------------------------------------------------------------------------

QList<TStechZeitart> TZTStechkonsoleCore::TimeTypes() const
{
    QList<TStechZeitart> result;
    if (!m_context.Tools || !m_database->Connected())
        return result;
    TZTTools &tools = *m_context.Tools;
    tools.LoadTimeTypes();
    TsMemTable *zeitarten = tools.TM_Zeitart;
    for (int row = 0; row < zeitarten->RecordCount(); ++row) {
        const auto text = [&](const char *field) {
            TsField *f = zeitarten->FieldByName(QString::fromLatin1(field));
            return zeitarten->RecordValue(row, f->Index()).toString();
        };
        const QString zeittyp = text("Zeittyp");
        if (zeittyp.isEmpty() || !QStringLiteral("1234").contains(zeittyp))
            continue;
        result.append({text("Zeitart"), text("Bezeichnung"), ToInt(text("Grafik"))});
    }
    return result;
}

bool TZTStechkonsoleCore::QueryServerTime(TDateTime &server)
{
    // False means one thing: the connection is lost. Other database errors are thrown.
    // m_serverAway is set either way, and SubmitBooking uses it to decide whether sending is worth
    // trying.
    QVariant row;
    try {
        LookupSQLVariant(*m_database, QStringLiteral("Select first 1 Datetimetostr(\"now\") Zeit from QORDEF"), {}, row);
    } catch (const EFBError &e) {
        if (!e.ConnectionLost())
            throw;
        m_serverAway = true;
        return false;
    }
    m_serverAway = false;
    // An answer that cannot be read as a time is replaced by the local clock, and the call still
    // counts as successful because the server did reply.
    if (!TryStrToDateTime(VarField(row, QStringLiteral("Zeit")).toString(), server))
        server = m_context.Now();
    return true;
}

TDateTime TZTStechkonsoleCore::ServerTime()
{
    // A booking pressed while the server is away keeps the time it was pressed, as the server
    // would have told it: the local clock plus the offset last seen.
    TDateTime server;
    // The sign-on's own answer has just told it.
    if (const auto known = std::exchange(m_serverTimeKnown, std::nullopt); known && m_serverTimeKnownAt.elapsed() < 2000)
        return TDateTime(*known + double(m_serverTimeKnownAt.elapsed()) / kMSecsPerDay);
    if (!QueryServerTime(server))
        return m_context.Now() + m_serverOffset;
    return server;
}

TDateTime TZTStechkonsoleCore::KnownServerTime() const
{
    return m_context.Now() + m_serverOffset;
}

TDateTime TZTStechkonsoleCore::BookingDay()
{
    const TDateTime server = ServerTime();
    m_serverOffset = server - m_context.Now();
    if (!m_serverAway)
        m_serverClockKnown = true;
    // Without a day start the library has given, the calendar day stands; the state claims no
    // forgotten clock-out on it (see ApplyKnownState).
    return BookingDayFor(server, DayStart(DateOf(server)).value_or(TDateTime(0)));
}

std::optional<TDateTime> TZTStechkonsoleCore::DayStart(TDateTime day)
{
    if (const auto known = KnownDayStart(m_personalNr, day))
        return known;
    if (m_context.Tools && m_database->Connected())
        m_context.Tools->LoadDayModels();
    // A library busy with a booking past the deadline, or one that is away, gives none: midnight
    // would make a night shift's clock-out a forgotten one.
    const std::optional<TDateTime> start = m_context.Berechnung->Tagesbeginn(m_personalNr, DateOf(day));
    if (start)
        KeepDayStart(m_personalNr, day, *start);
    return start;
}

std::optional<TDateTime> TZTStechkonsoleCore::KnownDayStart(qint32 personalnr, TDateTime day) const
{
    if (const auto kept = m_context.Berechnung->KeptTagesbeginn(personalnr, DateOf(day)))
        return kept;
    return m_kopie ? m_kopie->Tagesbeginn(personalnr, DateOf(day)) : std::nullopt;
}

void TZTStechkonsoleCore::KeepDayStart(qint32 personalnr, TDateTime day, TDateTime start)
{
    m_context.Berechnung->KeepTagesbeginn(personalnr, DateOf(day), start);
    if (m_kopie)
        m_kopie->SetTagesbeginn(personalnr, DateOf(day), start);
}

bool TZTStechkonsoleCore::LoadCurrentState(TDateTime day)
{
    TI_Anzeige->stop();
    // The day's bookings first: when the state's row is among them, the query for it is saved.
    m_dayTotal = LoadDayBookings(m_context.Date());
    TLetzteBuchung b;
    if (DateOf(day) != m_context.Date() || !LastBookingOfTheDay(b)) {
        QVariant row;
        LookupSQLVariant(
            *m_database,
            QStringLiteral("Select first 1 * from ZT_Buchung where Datum <= :Datum and Personalnr = :Personalnr and "
                           "Zeitart <> \"FE\" AND (Von > \"01.01.2000\" and Bis > \"01.01.2000\") order by Personalnr "
                           "desc, Datum desc, von desc"),
            QStringLiteral("Personalnr;Datum"), row, QVariantList{m_personalNr, QVariant::fromValue(day)});
        b = LetzteBuchungAus(row);
    }
    m_serverLetzte = b;
    m_serverTag = DateOf(day);
    if (m_kopie)
        m_kopie->SetLetzteBuchung(m_personalNr, b);
    if (QueueMode())
        ReadQueuedRows();
    else
        m_queued.remove(m_personalNr);  // all booked before this read
    if (ToInt(BekannteLetzteBuchung(b, Unterwegs(m_personalNr), [](TDateTime t) { return t; }).KG) == 1)
        DayStart(day);  // the open clock-in is checked against the day start: known from here on
    ApplyKnownState();
    TI_Anzeige->start();
    return !m_stand.VergessenesGehen;
}

QList<TUnterwegs> TZTStechkonsoleCore::Unterwegs(qint32 personalnr) const
{
    QList<TUnterwegs> alle = m_queued.value(personalnr);
    if (m_journal)
        for (const TBuchungsJournal::Entry &e : m_journal->EntriesOf(personalnr))
            alle.append({e.Guid, e.Command, e.Gedrueckt});
    return UnterwegsVon(alle, personalnr);
}

void TZTStechkonsoleCore::ApplyKnownState()
{
    if (m_personalNr == 0)
        return;
    const qint32 p = m_personalNr;
    const QList<TUnterwegs> unterwegs = Unterwegs(p);
    const auto buchungstag = [this, p](TDateTime t) {
        return BookingDayFor(t, KnownDayStart(p, DateOf(t)).value_or(TDateTime(0)));
    };
    const TLetzteBuchung b = BekannteLetzteBuchung(m_serverLetzte, unterwegs, buchungstag);
    TDateTime dayStart = 0;
    if (ToInt(b.KG) == 1) {
        // Open since before today's day start: a forgotten clock-out, but only by a day start the
        // library gave; without one nothing is claimed.
        const TDateTime now = KnownServerTime();
        if (const auto start = KnownDayStart(p, DateOf(now)))
            dayStart = BookingDayFor(now, *start) + double(TimeOf(*start));
    }
    m_stand = EvaluateCurrentState(
        b, [this](const QString &zeitart) { return ZeitartBezeichnung(zeitart); },
        [](qint64 s) { return FormatSeconds(s); }, dayStart);
    // On its way while the journal holds one of the person's presses (the rest have left it).
    if (unterwegs.size() > m_queued.value(p).size())
        m_stand.LabelText += QStringLiteral(" (wird gebucht)");
    ++m_stateLoads;
    emit StateChanged();
    TI_AnzeigeTimer();
}

void TZTStechkonsoleCore::ReadQueuedRows()
{
    QList<TUnterwegs> rows;
    try {
        TsTable t;
        t.SetDatabase(m_database);
        t.SetSelectSQL(QStringLiteral("Select GUID, DATUM, BUCHUNG from ZT_SERVICE where BUCHUNG containing :P"));
        t.SelectParam(QStringLiteral("P"))->SetValue(QStringLiteral("|Personalnr=%1|").arg(m_personalNr));
        t.Open();
        const int guid = t.FieldByName(QStringLiteral("GUID"))->Index();
        const int datum = t.FieldByName(QStringLiteral("DATUM"))->Index();
        const int buchung = t.FieldByName(QStringLiteral("BUCHUNG"))->Index();
        for (int row = 0; row < t.RecordCount(); ++row)
            rows.append({t.RecordValue(row, guid).toString(), t.RecordValue(row, buchung).toString(),
                         ToDateTime(t.RecordValue(row, datum))});
        t.Close();
    } catch (const EFBError &e) {
        if (e.ConnectionLost())
            throw;
        qWarning("Stechkonsole: the queued bookings could not be read: %s", e.what());
        return;
    }
    m_queued[m_personalNr] = rows;
}

bool TZTStechkonsoleCore::LastBookingOfTheDay(TLetzteBuchung &b) const
{
    if (!TM_Buchung->Active())
        return false;
    // A column the table does not have yields an empty value instead of an error, and the helper
    // below turns null or a value that is no date into "no time".
    const auto value = [this](int row, const char *name) {
        const TsField *f = TM_Buchung->FindField(QString::fromLatin1(name));
        return f ? TM_Buchung->RecordValue(row, f->Index()) : QVariant();
    };
    const auto time = [](const QVariant &v) -> std::optional<TDateTime> {
        if (v.isNull() || v.metaType() != QMetaType::fromType<TDateTime>())
            return std::nullopt;
        return v.value<TDateTime>();
    };
    QList<TTagesBuchung> buchungen;
    for (int row = 0; row < TM_Buchung->RecordCount(); ++row) {
        const QVariant zeitart = value(row, "ZEITART");
        buchungen.append({time(value(row, "VON")), time(value(row, "BIS")),
                          zeitart.isNull() ? std::nullopt : std::optional<QString>(zeitart.toString())});
    }
    // The rows were copied in table order, so the index found here is also the row in TM_Buchung.
    // A negative one means no row qualifies, and LoadCurrentState falls back to its query.
    const int row = LetzteBuchungDesTages(buchungen);
    if (row < 0)
        return false;
    // The columns the query would have given, as texts.
    const auto text = [&](const char *name) { return VarToStr(value(row, name)); };
    b = {text("DATUM"), text("VON"), text("BIS"), text("ZEITART"),
         text("KSTNR"), text("KOSTENTRAEGER"), text("STD"), text("KG")};
    return true;
}

std::optional<QString> TZTStechkonsoleCore::ZeitartBezeichnung(const QString &zeitart) const
{
    // Only what is already loaded is searched; nothing is fetched from here. An empty result
    // covers both a list not yet loaded and an unknown time type, while a match gives its text
    // even if that is empty.
    TsMemTable *zeitarten = m_context.Tools ? m_context.Tools->TM_Zeitart : nullptr;
    if (!zeitarten || !zeitarten->Active())
        return std::nullopt;
    const int row = zeitarten->FindRecord(QStringLiteral("Zeitart"), zeitart, loCaseInsensitive);
    if (row < 0)
        return std::nullopt;
    return zeitarten->RecordValue(row, zeitarten->FieldByName(QStringLiteral("Bezeichnung"))->Index()).toString();
}

TStatusAnzeige TZTStechkonsoleCore::Status() const
{
    // The display is worked out from the state last loaded, the local clock and the known offset.
    // No statement goes to the server, so the timer can refresh it every 10 seconds even while the
    // server is away.
    return StatusDisplay(m_stand.Anwesenheitsbeginn, m_context.Now(), m_serverOffset, m_dayTotal,
                         m_stand.ZeitartAnzeige, m_stand.Kostenstelle, m_stand.Kostentraeger,
                         [](qint64 s) { return FormatSeconds(s); });
}

void TZTStechkonsoleCore::TI_AnzeigeTimer()
{
    emit StatusChanged(Status());
}

// ---- Stamping -----------------------------------------------------------------------------

TZTStechkonsoleCore::TFeld TZTStechkonsoleCore::Beginn(const QString &zeitart, const QString &text,
                                                       const QString &kstText, const QString &ktrText)
{
    if (zeitart.isEmpty()) {
        ShowMsg(QStringLiteral("!"), QStringLiteral("Stechkonsole"), QStringLiteral("Bitte eine Zeitart auswählen!"));
        return TFeld::Zeitart;
    }
    const QString kst = kstText.trimmed();
    const QString ktr = ktrText.trimmed();
    const bool checkKst = m_config.Kostenstellencheck && ToInt(kst) != 0;
    const bool checkKtr = m_config.Kostentraegercheck && !ktr.isEmpty();
    // A cost centre number is an integer in the database: anything else is unknown, and is
    // never handed to the server to fail there with a conversion error.
    bool kstNumber = false;
    const int kstNr = kst.toInt(&kstNumber);
    const TPressCheck press = PressCheck(checkKst && kstNumber ? std::optional<int>(kstNr) : std::nullopt,
                                         checkKtr ? std::optional<QString>(ktr) : std::nullopt);
    if (checkKst && (!kstNumber || press.KstAnzahl == 0)) {
        ShowMsg(QStringLiteral("!"), QStringLiteral("Stechkonsole"),
                QStringLiteral("Die eingegebene Kostenstelle ist nicht bekannt!\r\nBitte eine Kostenstelle aus "
                               "der Listre wählen!"));
        return TFeld::Kostenstelle;
    }
    if (checkKtr && press.KtrAnzahl == 0) {
        ShowMsg(QStringLiteral("!"), QStringLiteral("Stechkonsole"),
                QStringLiteral("Der eingegebene Kostenträger ist nicht bekannt!\r\nBitte einen Kostenträger aus "
                               "der Listre wählen!"));
        return TFeld::Kostentraeger;
    }
    // A clock-in that starts a working day after less than the legal rest books all the same; the
    // hint says so. The day start is that of the day model selected last, without asking again.
    const TAktuellerStand vorher = m_stand;
    BookKommt(zeitart, text, press.Zeit, kst, ktr, 0);
    emit RestHint(vorher.OffenerKommt
                      ? QString()
                      : RuhezeitHinweis(RuhezeitVorKommt(
                            vorher.Bis, vorher.Buchungstag, press.Zeit,
                            BookingDayFor(press.Zeit, KnownDayStart(m_personalNr, DateOf(press.Zeit)).value_or(TDateTime(0))))));
    return TFeld::Keins;
}

TZTStechkonsoleCore::TPressCheck TZTStechkonsoleCore::PressCheck(const std::optional<int> &kst,
                                                                 const std::optional<QString> &ktr)
{
    // A press asks the server nothing: the time is the server's as last known, and the fields are
    // checked against the lists they offer. Only a value the list lacks (added since the list was
    // read, or a typing error) is asked for; while the server is away it is taken as typed.
    TPressCheck result;
    result.Zeit = KnownServerTime();
    if (kst) {
        const auto in = InList(TA_KST, QStringLiteral("KSTNR"), *kst);
        result.KstAnzahl = in && *in ? std::optional<int>(1)
                                     : CountOrOffline(QStringLiteral("SELECT COUNT(KSTNR) AS Anzahl FROM KST WHERE KSTNR = :KST"),
                                                      QStringLiteral("KST"), *kst);
    }
    if (ktr) {
        const auto in = InList(TA_KTR, QStringLiteral("KTRNR"), *ktr);
        result.KtrAnzahl = in && *in ? std::optional<int>(1)
                                     : CountOrOffline(QStringLiteral("SELECT COUNT(KTRNR) AS Anzahl FROM KTR WHERE KTRNR = :KTR"),
                                                      QStringLiteral("KTR"), *ktr);
    }
    return result;
}

std::optional<bool> TZTStechkonsoleCore::InList(TsTable *list, const QString &field, const QVariant &value)
{
    if (!list->Active() || !list->FindField(field))
        return std::nullopt;
    return list->FindRecord(field, value, loCaseInsensitive) >= 0;
}

void TZTStechkonsoleCore::Ende()
{
    // A clock-out ends any rest hint still showing from the clock-in. The zeros passed on mean no
    // correction and the server's time.
    emit RestHint(QString());
    BookGeht(QString(), 0, 0);
}

void TZTStechkonsoleCore::BookKommt(const QString &zeitart, const QString &text, TDateTime time, const QString &kst,
                                    const QString &ktr, int korrektur)
{
    TKommtBooking b;
    b.Personalnr = m_personalNr;
    b.Von = time == 0.0 ? KnownServerTime() : time;
    b.Text = text;
    b.KstNr = kst;
    b.Kostentraeger = ktr;
    b.Zeitart = zeitart;
    b.Aendbed = BasisDef.GetVar(QStringLiteral("Bedname"));
    b.Korrektur = korrektur;
    b.Terminal = BasisDef.GetVar(QStringLiteral("RechnerName"));
    SubmitBooking(KommtCommand(b), time == 0.0);
}

void TZTStechkonsoleCore::BookGeht(const QString &text, int korrektur, TDateTime time)
{
    TGehtBooking b;
    b.Personalnr = m_personalNr;
    b.Bis = time == 0.0 ? KnownServerTime() : time;
    b.Text = text;
    b.Aendbed = BasisDef.GetVar(QStringLiteral("Bedname"));
    b.Korrektur = korrektur;
    b.Terminal = BasisDef.GetVar(QStringLiteral("RechnerName"));
    SubmitBooking(GehtCommand(b), time == 0.0);
}

void TZTStechkonsoleCore::WriteLog(const QString &command)
{
    // The log is written after the booking has gone through, so a failure here produces a warning
    // and leaves the booking as it is. The path follows the current working directory.
    if (!TZTBuchungsversand::Protokollieren(QDir::current().filePath(QStringLiteral("Stechkonsol.log")), command))
        qWarning("Stechkonsol.log could not be written");
}

std::optional<int> TZTStechkonsoleCore::CountOrOffline(const QString &sql, const QString &name, const QVariant &value)
{
    // While the server is away the lists the fields offer are all there is to check against; the
    // booking is kept and sent later.
    QVariant row;
    try {
        LookupSQLVariant(*m_database, sql, name, row, value);
    } catch (const EFBError &e) {
        if (!e.ConnectionLost())
            throw;
        m_serverAway = true;
        // Empty means the question could not be asked, 0 that the server does not know the value.
        // Beginn refuses the booking for the second alone.
        return std::nullopt;
    }
    return ToInt(VarField(row, QStringLiteral("Anzahl")).toString());
}

bool TZTStechkonsoleCore::QueueMode() const
{
    // ReadConfiguration fills this variable. Just the text "1" selects the queue; every other
    // value, the empty one included, books directly through the library.
    return BasisDef.GetVar(QStringLiteral("ZTSERVICE")) == QLatin1String("1");
}

QString TZTStechkonsoleCore::SubmitBooking(const QString &command, bool pressTime, const QString &geladen)
{
    if (!m_journal || !m_journal->Held())
        throw EStechError(QStringLiteral("Die Buchung wurde nicht ausgeführt: Buchungen können nicht gesichert werden. "
                                         "Bitte die Buchung wiederholen."));
    TBuchungsJournal::Entry entry{TsCustomTable::NewGuid(), command, KnownServerTime()};
    if (pressTime && !m_serverClockKnown) {
        // The local clock alone (a PC whose clock was wrong after a power cut): the steady clock
        // lets the sender check it against the server's once it answers.
        entry.Monoton = SteadyClockMs();
        entry.Boot = BootId();
    }
    entry.Geladen = geladen;
    // The commit point: once on disk the press is not lost, whatever the server does.
    if (!m_journal->Append(entry))
        throw EStechError(QStringLiteral("Die Buchung wurde nicht ausgeführt: sie kann nicht gesichert werden (%1). "
                                         "Bitte die Buchung wiederholen.")
                              .arg(m_journal->ErrorString()));
    // The text is used up when the booking is in hand; in queue mode it stays for the next press.
    if (!QueueMode())
        emit BookingSent();
    ReportPending();
    const qint32 person = qint32(TBookingFields(command).IntValue(QStringLiteral("Personalnr")));
    if (person != 0 && person == m_personalNr) {
        ApplyKnownState();
        if (!TI_Anzeige->isActive())
            TI_Anzeige->start();
    }
    if (m_sender)
        m_sender->Senden();
    return entry.Guid;
}

// ---- Kept bookings ------------------------------------------------------------------------

void TZTStechkonsoleCore::StartSender()
{
    if (m_sender || !m_journal)
        return;
    TSenderEinstellungen e;
    e.DatabaseName = m_config.DatabaseName;
    e.UserName = m_config.DBUserName;
    e.Password = m_config.DBPassword;
    e.Role = m_config.DBRole;
    e.DeadlineMs = m_config.ZeitlimitSekunden * 1000;
    e.Warteschlange = QueueMode();
    if (m_config.Protokoll)
        e.Protokoll = QDir::current().filePath(QStringLiteral("Stechkonsol.log"));
    m_sender = std::make_unique<TZTBuchungsSender>(*m_journal, *m_context.Berechnung, e);
    m_leser = std::make_unique<TZTLeser>(e.DatabaseName, e.UserName, e.Password, e.DeadlineMs, nullptr, e.Role);
    m_meldung = std::make_unique<TTerminalMeldung>(
        TTerminalKennung{ComputerName(), LoggedOnUserName(), m_config.DatabaseName, StechVersion()}, *m_journal,
        e.DatabaseName, e.UserName, e.Password, e.DeadlineMs, e.Role);
    // A sign-on acknowledges refusals: the state it loads tells the row too.
    const auto melden = [this] { m_meldung->Melden(m_online); };
    connect(this, &TZTStechkonsoleCore::PendingChanged, m_meldung.get(), melden);
    connect(this, &TZTStechkonsoleCore::OnlineChanged, m_meldung.get(), melden);
    connect(this, &TZTStechkonsoleCore::StateChanged, m_meldung.get(), melden);
    connect(m_sender.get(), &TZTBuchungsSender::Erreichbar, this, GuardedSlot([this](bool ja) { SetOnline(ja); }));
    connect(m_sender.get(), &TZTBuchungsSender::Gebucht, this,
            GuardedSlot([this](const QString &guid, qint32 p, const QString &command, double pressed) {
                OnBooked(guid, p, command, pressed);
            }));
    connect(m_sender.get(), &TZTBuchungsSender::Abgelehnt, this,
            GuardedSlot([this](const QString &guid, qint32 p, const QString &command, double pressed,
                               const QString &reason) { OnRefused(guid, p, command, pressed, reason); }));
    connect(m_sender.get(), &TZTBuchungsSender::Nachgelesen, this,
            GuardedSlot([this](const TNachgelesen &n) { OnReadBack(n); }));
    connect(m_sender.get(), &TZTBuchungsSender::Zurueckgestellt, this, [this](int offen, const QString &grund) {
        // Kept, not lost: the reason goes to the log (never a password: the server's text names none).
        if (grund != m_lastKeptReason)
            qWarning("Stechkonsole: %d booking(s) kept, to be sent again: %s", offen, qPrintable(grund));
        m_lastKeptReason = grund;
        ReportPending();
    });
    connect(m_sender.get(), &TZTBuchungsSender::RundeFertig, this, [this](int offen) {
        if (offen == 0)
            m_lastKeptReason.clear();
        ReportPending();
    });
}

void TZTStechkonsoleCore::StopSender()
{
    m_meldung.reset();
    m_sender.reset();
    m_leser.reset();
}

void TZTStechkonsoleCore::SetOnline(bool online)
{
    if (!m_probe) {
        m_probe = new QTimer(this);
        m_probe->setInterval(5000);
        connect(m_probe, &QTimer::timeout, this, [this] {
            if (m_sender)
                m_sender->Pruefen();
        });
        m_copyRefresh = new QTimer(this);
        m_copyRefresh->setInterval(5 * 60 * 1000);
        connect(m_copyRefresh, &QTimer::timeout, this, GuardedSlot([this] { RefreshLocalCopy(); }));
    }
    const bool changed = online != m_online;
    m_online = online;
    if (online) {
        m_probe->stop();
        if (!m_copyRefresh->isActive())
            m_copyRefresh->start();
        if (m_startedOffline)
            GoOnline();
    } else {
        m_copyRefresh->stop();
        if (!m_probe->isActive())
            m_probe->start();
    }
    if (!changed)
        return;
    emit OnlineChanged(online);
    if (online) {
        ReplayJournal();
        RefreshLocalCopy();
    }
}

void TZTStechkonsoleCore::GoOnline()
{
    // The sender has just reached the server: the connection opens within the deadline.
    if (!OpenDatabase())
        return;
    if (!AcquireOperatorLock()) {
        ShowMsg(QStringLiteral("!"), QStringLiteral("LOGIN"), QStringLiteral("Datenbank wird geschlossen"));
        m_database->Disconnect();
        EndProgram();
        return;
    }
    m_startedOffline = false;
    SetLoadParameters(BasisDef.GetVar(QStringLiteral("Bedname")));
    if (!QueueMode())
        m_context.Berechnung->Load();
    emit WentOnline();
}

void TZTStechkonsoleCore::RefreshLocalCopy()
{
    if (!m_leser || !m_kopie || !m_online)
        return;
    auto fresh = std::make_shared<TLokaleKopie>(TBuchungsJournal::DefaultDirectory(),
                                                TBuchungsJournal::DatabaseKey(m_config.DatabaseName));
    const TDateTime heute = m_context.Date();
    TZTBerechnung *berechnung = m_context.Berechnung;
    // Read and written to disk beside the window; the window only takes the result.
    m_leser->Lesen(
        [fresh, heute, berechnung](TsDatabase &db) {
            QString fehler;
            if (!fresh->AusDatenbank(db, heute, &fehler))
                throw EStechError(fehler);
            // The day starts the library gave stay: the fresh copy knows none.
            for (const TTagesbeginn &t : berechnung->KeptTagesbeginne())
                fresh->SetTagesbeginn(t.Personalnr, t.Tag, t.Beginn);
            if (!fresh->Speichern(&fehler))
                qWarning("Stechkonsole: %s", qPrintable(fehler));
            return QVariant();
        },
        [this, fresh](const TLeseErgebnis &e) {
            if (!e.Fehler.isEmpty()) {
                qWarning("Stechkonsole: %s", qPrintable(e.Fehler));
                return;
            }
            *m_kopie = *fresh;
        });
}

void TZTStechkonsoleCore::OnBooked(const QString &guid, qint32 personalnr, const QString &command, double pressed)
{
    ReportPending();
    emit Booked(guid);
    if (personalnr == 0)
        return;
    // Until the server's row is read again (or, in queue mode, until the service has booked it and
    // the next read shows it) it stays part of the state, of a badge's person too.
    m_queued[personalnr].append({guid, command, TDateTime(pressed)});
    if (personalnr != m_personalNr)
        return;
    if (QueueMode()) {
        ApplyKnownState();
        return;
    }
    const TDateTime now = KnownServerTime();
    m_sender->Nachlesen(personalnr,
                        BookingDayFor(now, KnownDayStart(personalnr, DateOf(now)).value_or(TDateTime(0))),
                        m_context.Date());
}

void TZTStechkonsoleCore::OnReadBack(const TNachgelesen &n)
{
    if (n.PersonalNr == 0 || n.PersonalNr != m_personalNr || !n.Gelesen)
        return;
    m_serverLetzte = n.Letzte;
    m_queued.remove(n.PersonalNr);
    // A row being corrected is not replaced under the user's hands; the list follows at the next load.
    if (n.Tag && !TM_Buchung->IsEditing())
        m_dayTotal = ShowDayBookingsFrom(n.Tag.get());
    ApplyKnownState();
}

void TZTStechkonsoleCore::OnRefused(const QString &guid, qint32 personalnr, const QString &command, double pressed,
                                    const QString &reason)
{
    ReportPending();
    if (personalnr == 0 || personalnr != m_personalNr)
        return;
    ApplyKnownState();
    ShowMsg(QStringLiteral("!"), QStringLiteral("Buchungsfehler"), AbgelehntText(command, TDateTime(pressed), reason));
    if (m_journal)
        m_journal->MarkRefusedSeen(guid);
}

void TZTStechkonsoleCore::ShowRefusals()
{
    if (!m_journal)
        return;
    if (QueueMode())
        ReadServiceRefusals();
    for (const TBuchungsJournal::Refused &r : m_journal->UnseenRefused(m_personalNr)) {
        ShowMsg(QStringLiteral("!"), QStringLiteral("Buchungsfehler"),
                AbgelehntText(r.entry.Command, r.entry.Gedrueckt, r.reason));
        m_journal->MarkRefusedSeen(r.entry.Guid);
    }
}

QStringList TZTStechkonsoleCore::RefusalsForGreeting(qint32 personalnr)
{
    QStringList texts;
    if (!m_journal || personalnr == 0)
        return texts;
    for (const TBuchungsJournal::Refused &r : m_journal->UnseenRefused(personalnr)) {
        texts.append(AbgelehntText(r.entry.Command, r.entry.Gedrueckt, r.reason));
        m_journal->CountRefusedGreeting(r.entry.Guid);
    }
    return texts;
}

void TZTStechkonsoleCore::ReadServiceRefusals()
{
    QSet<QString> known;
    for (const TBuchungsJournal::Refused &r : m_journal->RefusedEntries())
        known.insert(r.entry.Guid);
    try {
        TsTable t;
        t.SetDatabase(m_database);
        t.SetSelectSQL(QStringLiteral(
            "Select GUID, DATUM, BUCHUNG, FEHLER, FEHLERDATUM from ZT_SERVICE_FEHLER where BUCHUNG containing :P"));
        t.SelectParam(QStringLiteral("P"))->SetValue(QStringLiteral("|Personalnr=%1|").arg(m_personalNr));
        t.Open();
        const auto col = [&](int row, const char *name) {
            return t.RecordValue(row, t.FieldByName(QString::fromLatin1(name))->Index());
        };
        for (int row = 0; row < t.RecordCount(); ++row) {
            const QString guid = col(row, "GUID").toString();
            if (known.contains(guid))
                continue;
            const TBuchungsJournal::Entry entry{guid, col(row, "BUCHUNG").toString(), ToDateTime(col(row, "DATUM"))};
            const QVariant wann = col(row, "FEHLERDATUM");
            if (!m_journal->AppendRefused(entry, col(row, "FEHLER").toString(),
                                          wann.isNull() ? m_context.Now() : ToDateTime(wann)))
                qWarning("Stechkonsole: %s", qPrintable(m_journal->ErrorString()));
        }
        t.Close();
    } catch (const EFBError &e) {
        // An installation whose service never refused anything may not have the table.
        if (e.ConnectionLost())
            throw;
        qWarning("Stechkonsole: the booking service's refusals could not be read: %s", e.what());
    }
}

void TZTStechkonsoleCore::ReplayJournal()
{
    if (m_sender && PendingBookings() > 0)
        m_sender->Senden();
}

int TZTStechkonsoleCore::PendingBookings() const
{
    // Before OpenJournal and after Close there is no journal, and the count is 0.
    return m_journal ? m_journal->Count() : 0;
}

void TZTStechkonsoleCore::ReportPending()
{
    emit PendingChanged(PendingBookings());
}

// ---- Day bookings -------------------------------------------------------------------------

qint64 TZTStechkonsoleCore::LoadDayBookings(TDateTime day)
{
    if (!BasisDef.DefaultDatabase())
        return 0;
    qint64 total = 0;
    TA_Temp->Close();
    TA_Temp->SetSelectSQL(QStringLiteral(
        "Select * from ZT_Buchung where Datum = :Datum and Personalnr = :Personalnr order by von,Zeitart"));
    try {
        TA_Temp->SelectParam(QStringLiteral("Datum"))->SetValue(QVariant::fromValue(DateOf(day)));
        TA_Temp->SelectParam(QStringLiteral("Personalnr"))->SetValue(m_personalNr);
        const TsDatabase::Call call(m_database);  // one deadline for the select and its repetition
        try {
            TA_Temp->Open();
        } catch (const EFBError &e) {
            // The dataset's read transaction is kept: a server restarted since it was last used
            // is met here first. The connection is opened again and the select, which writes
            // nothing, repeated once; a server that did not answer in time is not asked again.
            if (!e.ConnectionLost() || call.Expired())
                throw;
            TA_Temp->Close();
            TA_Temp->Open();
        }
        total = ShowDayBookingsFrom(TA_Temp);
    } catch (...) {
        TA_Temp->Close();
        throw;
    }
    TA_Temp->Close();
    return total;
}

qint64 TZTStechkonsoleCore::ShowDayBookingsFrom(TsDataSet *source)
{
    qint64 total = 0;
    {
        TM_Buchung->Close();
        TM_Buchung->BeforePost = nullptr;
        TM_Buchung->LoadFromDataSet(source, true);
        for (const char *name : {"VON", "BIS"}) {
            TsField *f = TM_Buchung->FieldByName(QString::fromLatin1(name));
            f->DisplayFormat = QStringLiteral("hh:nn:ss");
            f->EditMask = QStringLiteral("hh:nn:ss");
        }
        const bool hm = HoursMinutesDisplay();
        TsField *std = TM_Buchung->FieldByName(QStringLiteral("STD"));
        std->Alignment = TAlignment::taRightJustify;
        std->OnGetText = [hm](TsField *f, QString &text, bool) {
            text = f->IsNull() ? QString() : StdText(f->AsLargeInt(), hm);
        };
        std->OnSetText = [hm](TsField *f, const QString &text) { f->SetValue(StdFromText(text, hm)); };
        TM_Buchung->BeforePost = [this](TsDataSet *) { BeforePostBuchung(); };
        TsField *sourceStd = source->FieldByName(QStringLiteral("STD"));
        for (int row = 0; row < source->RecordCount(); ++row)
            total += ToInt(source->RecordValue(row, sourceStd->Index()).toString());
    }
    emit DayBookingsLoaded(total);
    return total;
}

bool TZTStechkonsoleCore::BookingFieldEditable(const QString &field) const
{
    // An unknown column counts as not editable, so callers may ask for any name.
    const TsField *f = TM_Buchung->FindField(field);
    return f && !f->ReadOnly;
}

bool TZTStechkonsoleCore::BookingRowEditable(int row) const
{
    const TsField *antrag = TM_Buchung->FindField(QStringLiteral("ANTRAG"));
    if (!antrag || row < 0 || row >= TM_Buchung->RecordCount())
        return true;
    return TM_Buchung->RecordValue(row, antrag->Index()).toString().trimmed().isEmpty();
}

bool TZTStechkonsoleCore::SetBookingField(int row, const QString &field, const QString &text)
{
    if (!BookingFieldEditable(field))
        return false;
    if (!BookingRowEditable(row)) {
        ShowMsg(QStringLiteral("!"), Caption(),
                QStringLiteral("Diese Buchung gehört zu einem Urlaubsantrag und wird über den Antrag geändert "
                               "(zurückziehen oder ablehnen)."));
        return false;
    }
    return Guarded([&] {
        if (!TM_Buchung->Active() || row < 0 || row >= TM_Buchung->RecordCount())
            Abort();
        if (row != TM_Buchung->CurrentRow())
            TM_Buchung->SetRecNo(row + 1);
        if (!TM_Buchung->IsEditing())
            TM_Buchung->Edit();
        TM_Buchung->FieldByName(field)->SetText(text);
    });
}

bool TZTStechkonsoleCore::PostCorrection()
{
    if (!TM_Buchung->IsEditing())
        return false;
    m_correctionSent = false;
    // Posting an edit does not complete: BeforePostBuchung sends the correction and then aborts.
    // The result therefore comes from m_correctionSent, which is reset first so that an exception
    // on the way counts as not sent.
    Guarded([this] { TM_Buchung->Post(); });
    return m_correctionSent;
}

void TZTStechkonsoleCore::BeforePostBuchung()
{
    if (TM_Buchung->State() != TDataSetState::dsEdit)
        return;
    const TKorrekturVersand versand = SendCorrection();
    m_correctionSent = versand == TKorrekturVersand::Gesendet;
    // The row is never posted: the list shows what the database holds. In queue mode, and for a
    // kept booking, nothing is reloaded, so the edit is given up here, or leaving the grid again
    // would send it twice.
    if (m_correctionSent)
        QTimer::singleShot(0, this, [this] { if (TM_Buchung->IsEditing()) TM_Buchung->Cancel(); });
    // Typed against a booking that has changed since: the list shows it as it is now.
    if (versand == TKorrekturVersand::Ueberholt) {
        const TDateTime tag = ToDateTime(TM_Buchung->FieldByName(QStringLiteral("DATUM"))->OldValue());
        QTimer::singleShot(0, this, [this, tag] {
            if (TM_Buchung->IsEditing())
                TM_Buchung->Cancel();
            if (!m_database->Connected())
                return;
            Guarded([this, tag] {
                const qint64 total = LoadDayBookings(tag);
                if (DateOf(tag) == m_context.Date())
                    m_dayTotal = total;
            });
        });
    }
    Abort();
}

TZTStechkonsoleCore::TKorrekturVersand TZTStechkonsoleCore::SendCorrection()
{
    const auto field = [this](const char *name) { return TM_Buchung->FieldByName(QString::fromLatin1(name)); };
    if (field("TEXT")->AsString().isEmpty()) {
        ShowMsg(QStringLiteral("!"), Caption(), QStringLiteral("Bei Korrekturen muss immer ein Text eingegeben werden!"));
        emit CorrectionTextMissing();
        return TKorrekturVersand::Offen;
    }
    const TDateTime datum = field("DATUM")->AsDateTime();
    TBuchungsZeiten z = CompleteBookingTimes(datum, field("VON")->AsDateTime(), field("BIS")->AsDateTime());
    TStandardBooking b;
    b.Personalnr = field("PERSONALNR")->AsInteger();
    b.Id = field("GUID")->AsString();
    b.Datum = datum;
    b.Von = z.Von;
    b.Bis = z.Bis;
    b.Std = field("STD")->AsLargeInt();
    b.Zeitart = field("ZEITART")->AsString();
    b.AutoBuchTyp = field("AUTOBUCHTYP")->AsString();
    b.Kostenstelle = field("KSTNR")->AsString();
    b.Kostentraeger = field("KOSTENTRAEGER")->AsString();
    b.Quelle = BasisDef.GetVar(QStringLiteral("RechnerName"));
    b.Aendbed = BasisDef.GetVar(QStringLiteral("Bedname"));
    b.Text = field("TEXT")->AsString();
    // The command carries every field; those the user left alone must still be as loaded.
    const auto werte = [this](bool geladen) {
        return KorrekturWerte([this, geladen](const QString &spalte) {
            const TsField *f = TM_Buchung->FieldByName(spalte);
            return geladen ? f->OldValue() : f->Value();
        });
    };
    const QString unveraendert = UnveraendertGeladen(werte(true), werte(false));
    // Asked now where the server answers; while it is away the sender asks before it sends.
    if (m_online && m_database->Connected()) {
        try {
            if (!KorrekturPasst(unveraendert, GespeicherteBuchung(*m_database, b.Id))) {
                ShowMsg(QStringLiteral("!"), Caption(), KorrekturUeberholtText());
                return TKorrekturVersand::Ueberholt;
            }
        } catch (const EFBError &e) {
            if (!e.ConnectionLost())
                throw;
        }
    }
    SubmitBooking(StandardCommand(b), false, unveraendert);
    return TKorrekturVersand::Gesendet;
}

// ---- Forgotten clock-out ------------------------------------------------------------------

bool TZTStechkonsoleCore::ValidateGeht(QString &text)
{
    const TGehtPruefung p = CheckGehtEntry(text, m_stand.Anwesenheitsbeginn);
    // The caller's text is replaced by the checked form even when the check then fails, so the
    // field shows what was actually compared.
    text = p.Text;
    if (p.VorKommt) {
        ShowMsg(QStringLiteral("!"), Caption(), QStringLiteral("Geht muss nach Kommt sein!"));
        return false;
    }
    return true;
}

TZTStechkonsoleCore::TKorrektur TZTStechkonsoleCore::BookForgottenGeht(const QString &gehtText,
                                                                       const QString &begruendung)
{
    TDateTime geht;
    // The checks run from what the user typed to the state, and each has its own result, so the
    // caller knows which field to return to. Nothing is booked until all have passed.
    if (!GehtZeit(gehtText, geht)) {
        ShowMsg(QStringLiteral("!"), QStringLiteral("Korrektur"), QStringLiteral("Es muss immer eine Geht-Zeit eingegeben werden"));
        return TKorrektur::GehtFehlt;
    }
    if (begruendung.isEmpty()) {
        ShowMsg(QStringLiteral("!"), QStringLiteral("Korrektur"), QStringLiteral("Es muss immer eine Begründung eingegeben werden"));
        return TKorrektur::BegruendungFehlt;
    }
    // A start of presence of 0 means no clock-in is open, and there is nothing a clock-out could
    // close.
    if (m_stand.Anwesenheitsbeginn == 0.0)
        return TKorrektur::NichtsOffen;
    // The counter is noted before the booking because SubmitBooking does not report how it ended.
    // If it went from 7 to 8, the state was reloaded; if it is still 7, the caller has to manage
    // without a fresh one.
    const int loads = m_stateLoads;
    // The typed time has no date of its own; the moment is formed from it together with the start
    // of presence. The reason travels as the booking's text.
    BookGeht(begruendung, 2, KorrekturGehtZeitpunkt(m_stand.Anwesenheitsbeginn, geht));
    // The booking has reloaded the state in direct mode; queue mode and a kept booking have not.
    return m_stateLoads != loads ? TKorrektur::Gebucht : TKorrektur::GebuchtOhneNeuenStand;
}

// ---- Balances -----------------------------------------------------------------------------

quint64 TZTStechkonsoleCore::QueryStatements() const
{
    return TA_Temp->StatementCount();
}

void TZTStechkonsoleCore::LoadBalances()
{
    // Emptying comes first, so with nobody signed on the previous person's balances disappear and
    // the library is not asked.
    TM_Salden->EmptyTable();
    const QString text = m_personalNr != 0 ? m_context.Berechnung->Berech_PersonalSalden(m_personalNr) : QString();
    for (const TSaldoZeile &z : ParseSalden(text)) {
        TM_Salden->Append();
        TM_Salden->FieldByName(QStringLiteral("BEZEICHNUNG"))->SetAsString(z.Bezeichnung);
        TM_Salden->FieldByName(QStringLiteral("WERT"))->SetAsString(z.Wert);
        TM_Salden->Post();
    }
}
