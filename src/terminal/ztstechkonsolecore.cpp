// The terminal's work without widgets: from the configuration to Berech_SetBuchungen.
#include "ztstechkonsolecore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include "dataaccess/fberror.h"
#include "dataaccess/memtable.h"
#include "dataaccess/tsdatabase.h"
#include "dataaccess/tsquery.h"
#include "dataaccess/tstable.h"
#include "foundation/basisdef.h"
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
#include "terminal/tagesbuchungen.h"
#include "timedata/arbeitszeitrecht.h"
#include "timedata/buchungsbefehl.h"
#include "timedata/zeitformat.h"
#include "timedata/ztberechnung.h"
#include "timedata/zttools.h"

namespace {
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
    m_versand = std::make_unique<TZTBuchungsversand>(*m_context.Berechnung, m_database);
    m_anmeldeFehler = std::make_unique<TAnmeldeFehler>(m_database, m_context);
    // A new connection after a lost one has another number: the operator lock's row follows it.
    connect(m_database, &TsDatabase::Reconnected, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (m_lockHeld)
                Guarded([this] { RecordLockConnection(); });
        });
    });
}

TZTStechkonsoleCore::~TZTStechkonsoleCore()
{
    TI_Anzeige->stop();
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
    if (!OpenDatabase()) {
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
    if (!OpenJournal()) {
        ReleaseOperatorLockAndDisconnect();
        EndProgram();
        return false;
    }
    // Bookings kept by an earlier run (the server was away, or the program ended first) go now.
    ReportPending();
    if (PendingBookings() > 0)
        QTimer::singleShot(0, this, GuardedSlot([this] { ReplayJournal(); }));
    return true;
}

bool TZTStechkonsoleCore::OpenJournal()
{
    m_journal = std::make_unique<TBuchungsJournal>(TBuchungsJournal::DefaultDirectory(), m_config.DatabaseName);
    // A terminal just taken over may still be ending: it gives the journal back when it has.
    QElapsedTimer waited;
    waited.start();
    while (!m_journal->Open()) {
        if (!m_journal->HeldElsewhere() || waited.elapsed() >= m_config.ZeitlimitSekunden * 1000) {
            ShowMsg(QStringLiteral("X"), QStringLiteral("Stechkonsole"),
                    QStringLiteral("Buchungen können nicht gesichert werden:\n%s\nAnwendung wird beendet!"),
                    {m_journal->ErrorString()});
            return false;
        }
        QThread::msleep(100);
    }
    QList<TBuchungsJournal::Entry> entries;
    if (!m_journal->Read(entries)) {
        ShowMsg(QStringLiteral("X"), QStringLiteral("Stechkonsole"),
                QStringLiteral("Die gespeicherten Buchungen können nicht gelesen werden:\n%s\nAnwendung wird beendet!"),
                {m_journal->ErrorString()});
        return false;
    }
    return true;
}

void TZTStechkonsoleCore::SetLoadParameters(const QString &bediener)
{
    m_context.Berechnung->SetLoadParameters(bediener, QStringLiteral("STECHKONSOLE"),
                                            BasisDef.GetVar(QStringLiteral("ExePath")), m_config.DatabaseName);
}

bool TZTStechkonsoleCore::ReadConfiguration(const QString &configPath)
{
    BasisDef.SetVar(QStringLiteral("ProgName"), QStringLiteral("TAMOR"));
    m_configLines.clear();
    if (!QFileInfo::exists(configPath) || !LoadKonfigurationsDatei(configPath, m_configLines)) {
        const QStringList searched =
            FindSettingsFile(QStringLiteral("Stechkonsole.zs"), BasisDef.GetVar(QStringLiteral("ExePath"))).searched;
        ShowMsg(QStringLiteral("!"), QStringLiteral("Stechkonsole"),
                QStringLiteral("Stechkonsole.zs nicht gefunden!\r\nAnwendung wird beendet!\r\n\r\nGesucht in:\r\n%s"),
                {searched.join(QStringLiteral("\r\n"))});
        return false;
    }
    m_config = ParseKonfiguration(m_configLines);
    m_database->SetDeadline(m_config.ZeitlimitSekunden * 1000);
    m_context.Berechnung->SetDeadline(m_config.ZeitlimitSekunden * 1000);
    BasisDef.SetVar(QStringLiteral("ZTSERVICE"), m_config.ZTService);
    SetScrambleKey(m_config.Passwortschluessel >= 0 ? m_config.Passwortschluessel : kDefaultScrambleKey);
    return true;
}

bool TZTStechkonsoleCore::OpenDatabase()
{
    m_openFailure.clear();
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
        qWarning("Stechkonsole: the operator lock's connection could not be checked: %s", e.what());
    }
    m_lockHeld = TA_Temp->LockRecord(kOperatorLockKey, BasisDef.GetVar(QStringLiteral("BED_PROG")));
    if (m_lockHeld)
        Guarded([this] { RecordLockConnection(); });
    return m_lockHeld;
}

bool TZTStechkonsoleCore::ReleaseLockOfEndedTerminal()
{
    // A terminal of this desktop user that was killed left its operator lock; the server no
    // longer has the connection that held it. Its rows go without the two questions, which stay
    // for a terminal that still runs (or one that did not say which connection it holds).
    const QString bedProg = BasisDef.GetVar(QStringLiteral("BED_PROG"));
    QVariant row;
    TA_Temp->ExecSQLVariant(QStringLiteral("Select RECHNER from LOCKING where DATEI = '$VERBINDUNG$' and REFERENZ = :R"),
                            QStringLiteral("R"), row, true, {}, bedProg);
    const QString holder = VarField(row, QStringLiteral("RECHNER")).toString().trimmed();
    if (!holder.startsWith(QLatin1String("ATT ")))
        return false;
    bool ok = false;
    const qint64 attachment = holder.mid(4).toLongLong(&ok);
    if (!ok || attachment <= 0)
        return false;
    QVariant alive;
    TA_Temp->ExecSQLVariant(QStringLiteral("Select count(*) as N from MON$ATTACHMENTS where MON$ATTACHMENT_ID = :A"),
                            QStringLiteral("A"), alive, true, {}, attachment);
    if (ToInt(VarField(alive, QStringLiteral("N")).toString()) != 0)
        return false;
    QVariant ignored;
    TA_Temp->ExecSQLVariant(QStringLiteral("Delete from LOCKING where BEDIENER = :B"), QStringLiteral("B"), ignored, true,
                            {}, bedProg);
    return true;
}

void TZTStechkonsoleCore::RecordLockConnection()
{
    // Beside the operator lock, a row "$VERBINDUNG$" names the server connection that holds it.
    const QString bedProg = BasisDef.GetVar(QStringLiteral("BED_PROG"));
    QVariant ignored;
    TA_Temp->ExecSQLVariant(QStringLiteral("Delete from LOCKING where DATEI = '$VERBINDUNG$' and REFERENZ = :R"),
                            QStringLiteral("R"), ignored, true, {}, bedProg);
    TA_Temp->ExecSQLVariant(
        QStringLiteral("Insert into LOCKING (DATEI, REFERENZ, BEDIENER, RECHNER, DATUM) Select '$VERBINDUNG$', "
                       "cast(:R as varchar(250)), cast(:B as varchar(100)), 'ATT ' || CURRENT_CONNECTION, "
                       "CURRENT_TIMESTAMP from RDB$DATABASE"),
        QStringLiteral("R;B"), ignored, true, {}, QVariantList{bedProg, bedProg});
}

void TZTStechkonsoleCore::ReleaseOperatorLockAndDisconnect()
{
    if (!m_database->Connected())
        return;
    if (m_lockHeld) {
        Guarded([this] { TA_Temp->UnlockRecord(kOperatorLockKey, BasisDef.GetVar(QStringLiteral("BED_PROG"))); });
        m_lockHeld = false;
    }
    m_database->Disconnect();
}

void TZTStechkonsoleCore::OpenLookupLists()
{
    if (!m_database->Connected())
        return;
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
    Guarded([this] { ReleaseOperatorLockAndDisconnect(); });
    // The next terminal of this user may take the journal now; what it holds stays on disk.
    if (m_replayTimer)
        m_replayTimer->stop();
    m_journal.reset();
}

// ---- Sign-on ------------------------------------------------------------------------------

TZTStechkonsoleCore::TFeld TZTStechkonsoleCore::SignOn(const QString &bediener, const QString &passwort)
{
    if (bediener.isEmpty())
        return TFeld::Bediener;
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
    if (PendingBookings() > 0)
        ReplayJournal();  // before the state is shown, so that it shows them
    return TFeld::Keins;
}

void TZTStechkonsoleCore::SignOff()
{
    // What the operator half typed into the bookings grid is not the next one's.
    if (TM_Buchung->IsEditing())
        TM_Buchung->Cancel();
    m_personalNr = 0;
    m_operatorName.clear();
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
    return m_personalNr != 0 && ::NewRequestsPending(m_personalNr);
}

// ---- Current state ------------------------------------------------------------------------

QList<TStechZeitart> TZTStechkonsoleCore::TimeTypes() const
{
    QList<TStechZeitart> result;
    if (!m_context.Tools)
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

TDateTime TZTStechkonsoleCore::BookingDay()
{
    const TDateTime server = ServerTime();
    m_serverOffset = server - m_context.Now();
    const TDateTime dayStart = DayStart(DateOf(server));
    // The state read next asks for the same day in most cases: the library has just answered.
    m_dayStartAsked = {m_personalNr, DateOf(server), dayStart};
    return BookingDayFor(server, dayStart);
}

TDateTime TZTStechkonsoleCore::DayStart(TDateTime day)
{
    if (m_context.Tools)
        m_context.Tools->LoadDayModels();
    m_context.Berechnung->Berech_SetTages_Arbeitsplan(m_personalNr, day);
    return m_context.Berechnung->Berech_GetTM_Tagesbeginn();
}

bool TZTStechkonsoleCore::LoadCurrentState(TDateTime day)
{
    TI_Anzeige->stop();
    const TDayStartAsked asked = std::exchange(m_dayStartAsked, {});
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

    TDateTime dayStart = 0;
    if (ToInt(b.KG) == 1) {
        const bool known = asked.PersonalNr == m_personalNr && asked.Day == DateOf(day);
        dayStart = DateOf(day) + double(TimeOf(known ? asked.Start : DayStart(day)));
    }
    m_stand = EvaluateCurrentState(
        b, [this](const QString &zeitart) { return ZeitartBezeichnung(zeitart); },
        [](qint64 s) { return FormatSeconds(s); }, dayStart);
    ++m_stateLoads;
    emit StateChanged();
    TI_AnzeigeTimer();
    TI_Anzeige->start();
    return !m_stand.VergessenesGehen;
}

bool TZTStechkonsoleCore::LastBookingOfTheDay(TLetzteBuchung &b) const
{
    if (!TM_Buchung->Active())
        return false;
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
    emit RestHint(vorher.OffenerKommt ? QString()
                                      : RuhezeitHinweis(RuhezeitVorKommt(
                                            vorher.Bis, vorher.Buchungstag, press.Zeit,
                                            BookingDayFor(press.Zeit, m_context.Berechnung->Berech_GetTM_Tagesbeginn()))));
    return TFeld::Keins;
}

TZTStechkonsoleCore::TPressCheck TZTStechkonsoleCore::PressCheck(const std::optional<int> &kst,
                                                                 const std::optional<QString> &ktr)
{
    TPressCheck result;
    if (!kst && !ktr) {
        result.Zeit = ServerTime();
        return result;
    }
    // The checks ride on the server time's statement: over a slow line every statement costs
    // its round trips, and a clock-in is what the user waits for.
    QString sql = QStringLiteral("Select first 1 Datetimetostr(\"now\") Zeit");
    QStringList names;
    QVariantList values;
    if (kst) {
        sql += QStringLiteral(", (SELECT COUNT(KSTNR) FROM KST WHERE KSTNR = :KST) AS KST_Anzahl");
        names << QStringLiteral("KST");
        values << *kst;
    }
    if (ktr) {
        sql += QStringLiteral(", (SELECT COUNT(KTRNR) FROM KTR WHERE KTRNR = :KTR) AS KTR_Anzahl");
        names << QStringLiteral("KTR");
        values << *ktr;
    }
    sql += QStringLiteral(" from QORDEF");
    QVariant row;
    try {
        LookupSQLVariant(*m_database, sql, names.join(u';'), row, values.size() == 1 ? values[0] : QVariant(values));
    } catch (const EFBError &e) {
        if (!e.ConnectionLost())
            throw;
        // While the server is away the lists the fields offer are all there is to check against;
        // the booking is kept with the time it was pressed, and sent later.
        result.Zeit = m_context.Now() + m_serverOffset;
        m_serverAway = true;
        return result;
    }
    m_serverAway = false;
    if (row.userType() != QMetaType::QVariantList) {
        // No definition row to ride on: each question on its own.
        result.Zeit = ServerTime();
        if (kst)
            result.KstAnzahl = CountOrOffline(QStringLiteral("SELECT COUNT(KSTNR) AS Anzahl FROM KST WHERE KSTNR = :KST"),
                                              QStringLiteral("KST"), *kst);
        if (ktr)
            result.KtrAnzahl = CountOrOffline(QStringLiteral("SELECT COUNT(KTRNR) AS Anzahl FROM KTR WHERE KTRNR = :KTR"),
                                              QStringLiteral("KTR"), *ktr);
        return result;
    }
    if (!TryStrToDateTime(VarField(row, QStringLiteral("Zeit")).toString(), result.Zeit))
        result.Zeit = m_context.Now();
    if (kst)
        result.KstAnzahl = ToInt(VarField(row, QStringLiteral("KST_Anzahl")).toString());
    if (ktr)
        result.KtrAnzahl = ToInt(VarField(row, QStringLiteral("KTR_Anzahl")).toString());
    return result;
}

void TZTStechkonsoleCore::Ende()
{
    emit RestHint(QString());
    BookGeht(QString(), 0, 0);
}

void TZTStechkonsoleCore::BookKommt(const QString &zeitart, const QString &text, TDateTime time, const QString &kst,
                                    const QString &ktr, int korrektur)
{
    TKommtBooking b;
    b.Personalnr = m_personalNr;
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

void TZTStechkonsoleCore::BookGeht(const QString &text, int korrektur, TDateTime time)
{
    TGehtBooking b;
    b.Personalnr = m_personalNr;
    b.Bis = time == 0.0 ? ServerTime() : time;
    b.Text = text;
    b.Aendbed = BasisDef.GetVar(QStringLiteral("Bedname"));
    b.Korrektur = korrektur;
    b.Terminal = BasisDef.GetVar(QStringLiteral("RechnerName"));
    SubmitBooking(GehtCommand(b));
}

void TZTStechkonsoleCore::WriteLog(const QString &command)
{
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
        return std::nullopt;
    }
    return ToInt(VarField(row, QStringLiteral("Anzahl")).toString());
}

bool TZTStechkonsoleCore::QueueMode() const
{
    return BasisDef.GetVar(QStringLiteral("ZTSERVICE")) == QLatin1String("1");
}

TVersandErgebnis TZTStechkonsoleCore::SubmitEntry(const TBuchungsJournal::Entry &entry, QStringList &errors)
{
    errors.clear();
    const TVersandErgebnis result =
        QueueMode() ? m_versand->InWarteschlange(entry.Guid, entry.Gedrueckt == 0.0 ? m_context.Now() : entry.Gedrueckt,
                                                 entry.Command)
                    : m_versand->AnBibliothek(entry.Command);
    errors = m_versand->Fehler();
    return result;
}

void TZTStechkonsoleCore::SubmitBooking(const QString &command, bool reloadNow)
{
    TI_Anzeige->stop();
    // Whatever happens below, the status display goes on: a refused booking must not freeze it.
    const auto restart = qScopeGuard([this] {
        if (!TI_Anzeige->isActive())
            TI_Anzeige->start();
    });
    const bool serverAway = std::exchange(m_serverAway, false);
    const TBuchungsJournal::Entry entry{TsCustomTable::NewGuid(), command, m_context.Now()};
    // On disk before it leaves: whatever ends the program from here on, the press is not lost.
    QList<TBuchungsJournal::Entry> earlier;
    const bool readable = m_journal && m_journal->Read(earlier);
    const bool journalled = readable && m_journal->Append(entry);
    const QString journalError = m_journal ? m_journal->ErrorString() : QString();
    // Bookings kept from before go first: the order of the presses is the order of the bookings.
    if (journalled && (!earlier.isEmpty() || serverAway)) {
        ReportKept();
        if (!serverAway)
            QTimer::singleShot(0, this, GuardedSlot([this] { ReplayJournal(); }));
        return;
    }
    TVersandErgebnis outcome = TVersandErgebnis::NichtDurchgekommen;
    if (!serverAway) {
        try {
            outcome = SubmitEntry(entry, m_errorList);
        } catch (...) {
            // Not handed over, and the user is told so: nothing to send later.
            if (journalled)
                RemoveFromJournal(entry.Guid);
            throw;
        }
    }
    if (outcome == TVersandErgebnis::NichtDurchgekommen || outcome == TVersandErgebnis::Unbekannt) {
        if (!journalled)
            throw EStechError(QStringLiteral("Keine Verbindung zur Datenbank, und die Buchung konnte nicht gespeichert "
                                             "werden (%1). Bitte die Buchung später wiederholen.")
                                  .arg(journalError));
        ReportKept();
        return;
    }
    if (journalled)
        RemoveFromJournal(entry.Guid);
    // The log tells what reached the database, never more.
    if (m_config.Protokoll && outcome == TVersandErgebnis::Gebucht)
        WriteLog(command);
    const auto showErrors = [this] {
        if (!m_errorList.isEmpty())
            ShowMsg(QStringLiteral("!"), QStringLiteral("Buchungsfehler"), m_errorList.join(QStringLiteral("\r\n")));
    };
    if (!journalled)
        ShowMsg(QStringLiteral("X"), QStringLiteral("Stechkonsole"),
                QStringLiteral("Die Buchung wurde ausgeführt, aber Buchungen können nicht gesichert werden:\n%s"),
                {journalError});
    if (QueueMode()) {
        showErrors();
        return;  // the service books it; the state is not reloaded
    }
    if (m_personalNr == 0) {
        // A badge's booking at the sign-on panel: nobody's state to show.
    } else if (reloadNow) {
        LoadCurrentState(m_context.Date());
    } else {
        // Called from inside a dataset's post: the reload replaces that dataset, so it waits.
        QTimer::singleShot(0, this, GuardedSlot([this] { LoadCurrentState(m_context.Date()); }));
    }
    emit BookingSent();
    showErrors();
}

// ---- Kept bookings ------------------------------------------------------------------------

void TZTStechkonsoleCore::ReportKept()
{
    emit BookingKept(QStringLiteral("Offline: Buchung gespeichert, wird nachgesendet"));
    ReportPending();
    ScheduleReplay();
}

void TZTStechkonsoleCore::RemoveFromJournal(const QString &guid)
{
    if (!m_journal->Remove(guid))
        throw EStechError(QStringLiteral("Die gespeicherten Buchungen können nicht fortgeschrieben werden: %1")
                              .arg(m_journal->ErrorString()));
}

void TZTStechkonsoleCore::ScheduleReplay()
{
    if (!m_replayTimer) {
        m_replayTimer = new QTimer(this);
        m_replayTimer->setSingleShot(true);
        connect(m_replayTimer, &QTimer::timeout, this, GuardedSlot([this] { ReplayJournal(); }));
    }
    if (!m_replayTimer->isActive())
        m_replayTimer->start(JournalRetryDelayMs(m_replayFailures));
}

void TZTStechkonsoleCore::ReplayJournal()
{
    if (!m_journal || m_replaying)
        return;
    m_replaying = true;
    const auto done = qScopeGuard([this] { m_replaying = false; });
    QList<TBuchungsJournal::Entry> entries;
    if (!m_journal->Read(entries))
        throw EStechError(QStringLiteral("Die gespeicherten Buchungen können nicht gelesen werden: %1")
                              .arg(m_journal->ErrorString()));
    QStringList refused;
    bool replayed = false;
    for (const TBuchungsJournal::Entry &entry : entries) {
        // Before anyone signed on, the library books for the operator who pressed.
        if (m_personalNr == 0) {
            const QString aendbed = TBookingFields(entry.Command).Value(QStringLiteral("Aendbed"));
            SetLoadParameters(aendbed.isEmpty() ? BasisDef.GetVar(QStringLiteral("Bedname")) : aendbed);
        }
        QStringList errors;
        TVersandErgebnis outcome;
        try {
            outcome = SubmitEntry(entry, errors);
        } catch (const EAbort &) {
            outcome = TVersandErgebnis::NichtDurchgekommen;  // the library's load failure was shown
        } catch (const EStechError &e) {
            outcome = TVersandErgebnis::NichtDurchgekommen;
            qWarning("Stechkonsole: kept booking not sent: %s", e.what());
        }
        if (outcome == TVersandErgebnis::NichtDurchgekommen || outcome == TVersandErgebnis::Unbekannt) {
            ++m_replayFailures;
            ReportPending();
            ScheduleReplay();
            return;
        }
        if (outcome == TVersandErgebnis::Gebucht) {
            if (m_config.Protokoll)
                WriteLog(entry.Command);
        } else {
            if (!m_journal->AppendRefused(entry, errors.join(QStringLiteral("; "))))
                throw EStechError(m_journal->ErrorString());
            refused.append(entry.Command + QStringLiteral("\r\n") + errors.join(QStringLiteral("\r\n")));
        }
        RemoveFromJournal(entry.Guid);
        replayed = true;
    }
    m_replayFailures = 0;
    ReportPending();
    if (replayed && m_personalNr != 0 && !QueueMode())
        LoadCurrentState(m_context.Date());
    if (!refused.isEmpty())
        ShowMsg(QStringLiteral("!"), QStringLiteral("Buchungsfehler"),
                QStringLiteral("Nachgesendete Buchungen wurden abgelehnt und in %s aufbewahrt:\r\n%s"),
                {m_journal->RefusedPath(), refused.join(QStringLiteral("\r\n"))});
}

int TZTStechkonsoleCore::PendingBookings() const
{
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
        TM_Buchung->Close();
        TM_Buchung->BeforePost = nullptr;
        TM_Buchung->LoadFromDataSet(TA_Temp, true);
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
        TsField *tempStd = TA_Temp->FieldByName(QStringLiteral("STD"));
        for (int row = 0; row < TA_Temp->RecordCount(); ++row)
            total += ToInt(TA_Temp->RecordValue(row, tempStd->Index()).toString());
    } catch (...) {
        TA_Temp->Close();
        throw;
    }
    TA_Temp->Close();
    emit DayBookingsLoaded(total);
    return total;
}

bool TZTStechkonsoleCore::BookingFieldEditable(const QString &field) const
{
    const TsField *f = TM_Buchung->FindField(field);
    return f && !f->ReadOnly;
}

bool TZTStechkonsoleCore::SetBookingField(int row, const QString &field, const QString &text)
{
    if (!BookingFieldEditable(field))
        return false;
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
    Guarded([this] { TM_Buchung->Post(); });
    return m_correctionSent;
}

void TZTStechkonsoleCore::BeforePostBuchung()
{
    if (TM_Buchung->State() != TDataSetState::dsEdit)
        return;
    m_correctionSent = SendCorrection();
    // The row is never posted: the list shows what the database holds. In queue mode, and for a
    // kept booking, nothing is reloaded, so the edit is given up here, or leaving the grid again
    // would send it twice.
    if (m_correctionSent)
        QTimer::singleShot(0, this, [this] { if (TM_Buchung->IsEditing()) TM_Buchung->Cancel(); });
    Abort();
}

bool TZTStechkonsoleCore::SendCorrection()
{
    const auto field = [this](const char *name) { return TM_Buchung->FieldByName(QString::fromLatin1(name)); };
    if (field("TEXT")->AsString().isEmpty()) {
        ShowMsg(QStringLiteral("!"), Caption(), QStringLiteral("Bei Korrekturen muss immer ein Text eingegeben werden!"));
        emit CorrectionTextMissing();
        return false;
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
    SubmitBooking(StandardCommand(b), false);
    return true;
}

// ---- Forgotten clock-out ------------------------------------------------------------------

bool TZTStechkonsoleCore::ValidateGeht(QString &text)
{
    const TGehtPruefung p = CheckGehtEntry(text, m_stand.Anwesenheitsbeginn);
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
    if (!GehtZeit(gehtText, geht)) {
        ShowMsg(QStringLiteral("!"), QStringLiteral("Korrektur"), QStringLiteral("Es muss immer eine Geht-Zeit eingegeben werden"));
        return TKorrektur::GehtFehlt;
    }
    if (begruendung.isEmpty()) {
        ShowMsg(QStringLiteral("!"), QStringLiteral("Korrektur"), QStringLiteral("Es muss immer eine Begründung eingegeben werden"));
        return TKorrektur::BegruendungFehlt;
    }
    if (m_stand.Anwesenheitsbeginn == 0.0)
        return TKorrektur::NichtsOffen;
    const int loads = m_stateLoads;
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
    TM_Salden->EmptyTable();
    const QString text = m_personalNr != 0 ? m_context.Berechnung->Berech_PersonalSalden(m_personalNr) : QString();
    for (const TSaldoZeile &z : ParseSalden(text)) {
        TM_Salden->Append();
        TM_Salden->FieldByName(QStringLiteral("BEZEICHNUNG"))->SetAsString(z.Bezeichnung);
        TM_Salden->FieldByName(QStringLiteral("WERT"))->SetAsString(z.Wert);
        TM_Salden->Post();
    }
}
