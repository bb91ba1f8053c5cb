#include "antragcore.h"

#include <QScopeGuard>
#include <utility>

#include "dataaccess/sqlwaitcursor.h"
#include "dataaccess/tsquery.h"
#include "dataaccess/tstable.h"
#include "foundation/basisdef.h"
#include "foundation/clock.h"
#include "foundation/converters.h"
#include "foundation/showmsg.h"
#include "foundation/textutils.h"
#include "timedata/ztberechnung.h"
#include "timedata/zttools.h"

namespace {

const TDateTime kMaxAustritt = EncodeDate(2999, 12, 31);

QVariant Exec(const QString &sql, const QString &names = {}, const QVariant &values = {})
{
    QVariant result;
    ExecSQLVariant(sql, names, result, false, {}, values);
    return result;
}

QVariant Date(TDateTime dt)
{
    return QVariant::fromValue(dt);
}

}  // namespace

TZTAntragCore::TZTAntragCore(const TZTAntragContext &context, QObject *parent)
    : QObject(parent), m_context(context)
{
    TA_Antrag = new TsTable(this);
    TA_Antrag->setObjectName(QStringLiteral("TA_Antrag"));
    TA_Antrag->SetUpdateTableName(QStringLiteral("ZT_Antrag"));
    TA_Antrag->SetKeyFields(QStringLiteral("GUID"));
    TA_Antrag->AfterOpen = [this](TsDataSet *ds) {
        for (const char *name : {"VOM", "VON", "BIS"}) {
            if (TsField *f = ds->FindField(QString::fromLatin1(name)))
                f->DisplayFormat = QStringLiteral("dd.mm.yyyy");
        }
        const std::pair<const char *, const char *> labels[] = {
            {"STATUS", "Status"}, {"GRUPPE", "Gruppe"}, {"ZEITART", "Zeitart"}, {"VOM", "Datum"},
            {"PERSONALNR", "PersonalNr"}, {"GSTATUS", "Status"}};
        for (const auto &[name, label] : labels) {
            if (TsField *f = ds->FindField(QString::fromLatin1(name)))
                f->SetDisplayLabel(QString::fromLatin1(label));
        }
        if (TsField *f = ds->FindField(QStringLiteral("VON")))
            f->OnChange = [this](TsField *) { CheckRequestSpan(true); };
        if (TsField *f = ds->FindField(QStringLiteral("BIS")))
            f->OnChange = [this](TsField *) { CheckRequestSpan(false); };
    };
    auto editing = [this](TsDataSet *) { emit EditingChanged(true); };
    auto browsing = [this](TsDataSet *) {
        emit EditingChanged(false);
        if (m_pages)
            m_pages->RepaintMonths();
    };
    TA_Antrag->AfterInsert = editing;
    TA_Antrag->AfterEdit = editing;
    TA_Antrag->AfterPost = browsing;
    TA_Antrag->AfterCancel = browsing;
    TA_Antrag->AfterRefresh = [this](TsDataSet *) {
        if (m_pages)
            m_pages->RepaintMonths();
    };

    TA_Check = new TsTable(this);
    TA_Check->setObjectName(QStringLiteral("TA_Check"));
    TA_Check->SetSelectSQL(QStringLiteral("SELECT * \r\nFROM ZT_MG_CHECKANTRAG(:PersonalNr, :AbDatum, :BisDatum, "
                                          ":Zeitart, :A_GUID)"));

    TA_Gruppen_Status = new TsTable(this);
    TA_Gruppen_Status->setObjectName(QStringLiteral("TA_Gruppen_Status"));
    TA_Gruppen_Status->SetSelectSQL(QStringLiteral("SELECT G.Gruppe, G.Bezeichnung, G.Minimalbesetzung, A.* \r\n"
                                                   "FROM ZT_Antrag_Status A\r\n"
                                                   "JOIN ZT_MG G ON G.GUID = A.MG_GUID\r\n"
                                                   "WHERE A.A_GUID = :A_GUID"));
    TA_Gruppen_Status->AfterOpen = [](TsDataSet *ds) {
        const std::pair<const char *, const char *> labels[] = {
            {"GRUPPE", "Gruppe"}, {"BEZEICHNUNG", "Bezeichnung"}, {"MINIMALBESETZUNG", "Minimalbesetzung"},
            {"STATUS", "Status"}};
        for (const auto &[name, label] : labels) {
            if (TsField *f = ds->FindField(QString::fromLatin1(name)))
                f->SetDisplayLabel(QString::fromLatin1(label));
        }
        if (TsField *f = ds->FindField(QStringLiteral("STATUS")))
            f->OnGetText = [](TsField *field, QString &text, bool) { text = GroupDecisionText(field->AsString()); };
    };
}

TZTAntragCore::~TZTAntragCore() = default;

QString TZTAntragCore::EmployeeSql()
{
    return QStringLiteral("SELECT A.*, \"xx\" AS Gruppe FROM ZT_Antrag A WHERE A.PersonalNr = :PersonalNr ");
}

QString TZTAntragCore::LeaderSql()
{
    return QStringLiteral(
        "SELECT S.Status AS GSTATUS, G.Gruppe, G.GUID AS G_GUID, A.* FROM ZT_MG G    JOIN ZT_MG M ON M.Parent = "
        "G.GUID    JOIN ZT_Antrag A ON A.PersonalNr = M.PersonalNr    JOIN ZT_Antrag_Status S ON S.A_GUID = A.GUID "
        "AND S.MG_GUID = G.GUID WHERE (G.GRUPPENLEITER = :PersonalNr OR G.STELLVERTETER = :PersonalNr)    AND "
        "A.Status <> 0 AND A.Status <> 4");
}

qint32 TZTAntragCore::OwnPersonalNr() const
{
    return ToInt(BasisDef.GetVar(QStringLiteral("PersonalNr")));
}

void TZTAntragCore::FormCreate()
{
    m_page = Page::Einzelansicht;
    m_busy = true;
    auto clearBusy = qScopeGuard([this] { m_busy = false; });
    if (m_context.Tools)
        m_context.Tools->LoadTimeTypes();
    if (m_pages)
        m_pages->LoadMonths();  // nothing while busy
    if (m_context.Tools) {
        m_context.Tools->LoadPersonnel(kMaxAustritt);
        m_context.Tools->LoadTimeTypes();
    }
    const qint32 pnr = OwnPersonalNr();
    m_roles = TRoleChoice();
    if (pnr != 0) {
        const int members = ToInt(VarField(Exec(QStringLiteral("SELECT COUNT(*) Anzahl FROM ZT_MG WHERE Satzart = "
                                                               "\"B\" AND PersonalNr = :PersonalNr"),
                                                QStringLiteral("PersonalNr"), pnr),
                                           QStringLiteral("Anzahl"))
                                      .toString());
        const int leads = ToInt(VarField(Exec(QStringLiteral("SELECT COUNT(*) Anzahl FROM ZT_MG WHERE Satzart = \"A\" "
                                                             "AND (GRUPPENLEITER = :PersonalNr OR STELLVERTETER = "
                                                             ":PersonalNr)"),
                                              QStringLiteral("PersonalNr"), pnr),
                                         QStringLiteral("Anzahl"))
                                    .toString());
        m_roles = ChooseView(members, leads);
        if (!m_roles.refused())
            SetView(m_roles.view);
    }
    clearBusy.dismiss();
    m_busy = false;
    if (m_pages)
        m_pages->LoadMonths();
    FocusChanged();
    m_created = true;
}

bool TZTAntragCore::FormShow()
{
    if (!m_roles.refused())
        return true;
    ShowMsg(QStringLiteral("!"), m_caption,
            QString::fromUtf8(AntragText::KeineRolle) + QStringLiteral("\r\n") + QString::fromUtf8(AntragText::KeineRolle2));
    emit CloseRequested();
    return false;
}

void TZTAntragCore::FormActivate()
{
    if (m_busy)
        return;
    // The first activation follows the start at once: what it would reload is fresh.
    const bool fresh = std::exchange(m_created, false);
    if (!fresh)
        ReloadVisiblePage();
    if (m_context.Tools) {
        // A date typed into any date editor repaints the calendar while this window is active.
        disconnect(m_meDatum);
        m_meDatum = connect(m_context.Tools, &TZTTools::ME_DatumEditValueChanged, this, [this] {
            if (m_pages)
                m_pages->RepaintMonths();
        });
        if (!fresh)
            m_context.Tools->LoadPersonnel(kMaxAustritt);
    }
}

void TZTAntragCore::FormDeactivate()
{
    disconnect(m_meDatum);
}

void TZTAntragCore::FormCloseQuery()
{
    if (TA_Antrag->Active() && TA_Antrag->IsEditing())
        TA_Antrag->Post();
}

void TZTAntragCore::SetView(TAntragView view)
{
    TA_Antrag->Close();
    const qint32 pnr = OwnPersonalNr();
    m_view = view;
    if (view == TAntragView::Mitarbeiter) {
        m_caption = QStringLiteral("Antrag <Mitarbeiter>");
        TA_Antrag->SetSelectSQL(EmployeeSql());
    } else {
        m_caption = QStringLiteral("Antrag <Gruppenleiter / Stellvertreter>");
        TA_Antrag->SetSelectSQL(LeaderSql());
        // Whoever opens the decisions has seen that new requests wait.
        Exec(QStringLiteral("UPDATE ZT_NACHRICHTEN SET ERINNERN = \"0\" WHERE PersonalNr = :PersonalNr AND TYP = 1"),
             QStringLiteral("PersonalNr"), pnr);
    }
    TA_Antrag->ParamByName(QStringLiteral("PersonalNr"))->SetValue(pnr);
    TA_Antrag->Open();
    const QString status = TA_Antrag->IsEmpty() ? QString() : TA_Antrag->FieldByName(QStringLiteral("STATUS"))->AsString();
    m_buttons = TAntragButtons();
    m_buttons.editable = view == TAntragView::Mitarbeiter && status == u"0";
    emit ViewChanged();
    emit StateChanged();
}

void TZTAntragCore::SwitchView(TAntragView view)
{
    if (m_pages)
        m_pages->ClearViews();
    TA_Gruppen_Status->Close();
    SetView(view);
}

void TZTAntragCore::SetPage(Page page)
{
    m_page = page;
    if (m_busy)
        return;
    if (page == Page::Einzelansicht) {
        if (m_pages)
            m_pages->LoadMonths();
        else
            ReloadCheck();
    } else if (page == Page::Gruppenansicht) {
        if (m_pages)
            m_pages->LoadGroupView();
        else
            ReloadCheck();
    }
}

void TZTAntragCore::ReloadVisiblePage()
{
    if (m_page == Page::Einzelansicht) {
        if (m_pages) {
            m_pages->LoadMonths();
            m_pages->RepaintMonths();
        } else {
            ReloadCheck();
        }
    } else if (m_page == Page::Gruppenansicht) {
        if (m_pages)
            m_pages->LoadGroupView();
        else
            ReloadCheck();
    }
}

bool TZTAntragCore::Editing() const
{
    return TA_Antrag->Active() && TA_Antrag->IsEditing();
}

TFocusedRequest TZTAntragCore::FocusedRequest() const
{
    TFocusedRequest r;
    if (!TA_Antrag->Active() || (TA_Antrag->IsEmpty() && !TA_Antrag->IsEditing()))
        return r;
    auto f = [this](const char *name) { return TA_Antrag->FieldByName(QString::fromLatin1(name)); };
    r.valid = true;
    r.Guid = f("GUID")->AsString();
    r.Personalnr = f("PERSONALNR")->AsInteger();
    r.Von = f("VON")->AsDateTime();
    r.Bis = f("BIS")->AsDateTime();
    r.Status = f("STATUS")->AsInteger();
    r.Zeitart = f("ZEITART")->AsString();
    r.Anfang = f("ANFANG")->AsInteger();
    r.Mitte = f("MITTE")->AsInteger();
    r.Ende = f("ENDE")->AsInteger();
    return r;
}

void TZTAntragCore::FocusChanged()
{
    if (m_busy || !TA_Antrag->Active())
        return;
    ReloadVisiblePage();
    const TFocusedRequest r = FocusedRequest();
    TA_Gruppen_Status->Close();
    TA_Gruppen_Status->ParamByName(QStringLiteral("A_GUID"))->SetValue(r.Guid);
    TA_Gruppen_Status->Open();
    const QString status = r.valid ? TA_Antrag->FieldByName(QStringLiteral("STATUS"))->AsString() : QString();
    QString gstatus;
    if (TsField *g = TA_Antrag->FindField(QStringLiteral("GSTATUS")); g && r.valid)
        gstatus = g->AsString();
    m_buttons = r.valid ? ButtonsFor(m_view, status, gstatus) : TAntragButtons();
    emit StateChanged();
    if (m_pages)
        m_pages->CalcEntitlement();
}

void TZTAntragCore::ReloadCheck()
{
    TA_Check->Close();
    m_checkGuid.clear();
    const TFocusedRequest r = FocusedRequest();
    if (!r.valid)
        return;
    m_checkGuid = r.Guid;
    const TDateTime today = ::Date();
    TA_Check->ParamByName(QStringLiteral("PersonalNr"))->SetValue(r.Personalnr);
    TA_Check->ParamByName(QStringLiteral("AbDatum"))->SetValue(Date(today + 1));
    TA_Check->ParamByName(QStringLiteral("BisDatum"))->SetValue(Date(EncodeDate(YearOf(today) + 1, 12, 31)));
    TA_Check->ParamByName(QStringLiteral("Zeitart"))->SetValue(r.Zeitart);
    TA_Check->ParamByName(QStringLiteral("A_GUID"))->SetValue(r.Guid);
    TA_Check->Open();
}

void TZTAntragCore::CheckRequestSpan(bool vonChanged)
{
    if (m_spanCheck)
        return;
    m_spanCheck = true;
    auto done = qScopeGuard([this] { m_spanCheck = false; });
    TsField *von = TA_Antrag->FieldByName(QStringLiteral("VON"));
    TsField *bis = TA_Antrag->FieldByName(QStringLiteral("BIS"));
    if (von->IsNull() || bis->IsNull())
        return;
    TsField *changed = vonChanged ? von : bis;
    TsField *other = vonChanged ? bis : von;
    const TDateTime adjusted = SpanAdjusted(changed->AsDateTime(), other->AsDateTime());
    if (double(adjusted) != double(other->AsDateTime()))
        other->SetAsDateTime(adjusted);
}

void TZTAntragCore::NewRequest()
{
    if (m_view != TAntragView::Mitarbeiter || !TA_Antrag->Active())
        return;
    const TDateTime today = ::Date();
    const QString zeitart =
        VarField(Exec(QStringLiteral("SELECT FIRST 1 ZEITART FROM ZT_Zeitart WHERE Zeittyp = \"U\"")),
                 QStringLiteral("Zeitart"))
            .toString();
    TA_Antrag->Append();
    TA_Antrag->FieldByName(QStringLiteral("PERSONALNR"))->SetAsInteger(OwnPersonalNr());
    TA_Antrag->FieldByName(QStringLiteral("GUID"))->SetAsString(TsCustomTable::NewGuid());
    TA_Antrag->FieldByName(QStringLiteral("VOM"))->SetAsDateTime(today);
    TA_Antrag->FieldByName(QStringLiteral("VON"))->SetAsDateTime(today + 1);
    TA_Antrag->FieldByName(QStringLiteral("BIS"))->SetAsDateTime(today + 1);
    TA_Antrag->FieldByName(QStringLiteral("STATUS"))->SetAsInteger(asErstellt);
    if (!zeitart.isEmpty())
        TA_Antrag->FieldByName(QStringLiteral("ZEITART"))->SetAsString(zeitart);
    TA_Antrag->Post();
    FocusChanged();
}

void TZTAntragCore::Save()
{
    if (Editing())
        TA_Antrag->Post();
}

void TZTAntragCore::CancelEdit()
{
    if (Editing())
        TA_Antrag->Cancel();
}

QString TZTAntragCore::CheckMinimumStaffing(TDateTime von, TDateTime bis) const
{
    return MinimumStaffingText(von, bis, [this](TDateTime day) -> std::optional<QString> {
        if (!TA_Check->Active())
            return std::nullopt;
        TsField *datum = TA_Check->FindField(QStringLiteral("DATUM"));
        TsField *buchen = TA_Check->FindField(QStringLiteral("BUCHEN"));
        if (!datum || !buchen)
            return std::nullopt;
        const int row = TA_Check->FindRecord(QStringLiteral("DATUM"), Date(day));
        if (row < 0)
            return std::nullopt;
        return buchen->ValueToString(TA_Check->RecordValue(row, buchen->Index())).trimmed();
    });
}

void TZTAntragCore::SendBookings(const QString &commands)
{
    if (m_context.SetBuchungen)
        m_context.SetBuchungen(commands);
    else
        ZTBerechnung.Berech_SetBuchungen(commands);
}

void TZTAntragCore::Submit()
{
    if (m_view != TAntragView::Mitarbeiter || !TA_Antrag->Active() || TA_Antrag->IsEmpty())
        return;
    const TFocusedRequest r = FocusedRequest();
    // A request that was submitted already would book its days and create its decisions twice.
    if (r.Status != asErstellt && r.Status != asZurueckgezogen)
        return;
    const QString early = StartCheckMessage(::Date(), r.Von);
    if (!early.isEmpty()) {
        ShowMsg(QStringLiteral("!"), m_caption, early);
        return;
    }
    // The check rows of another request (or none: the status page was in front) would let any
    // staffing through.
    if (!TA_Check->Active() || m_checkGuid.compare(r.Guid, Qt::CaseInsensitive) != 0)
        ReloadCheck();
    const QString staffing = CheckMinimumStaffing(r.Von, r.Bis);
    if (!staffing.isEmpty()) {
        ShowMsg(QStringLiteral("!"), m_caption, staffing);
        return;
    }
    if (ShowMsg(QStringLiteral("?JN"), m_caption, QString::fromUtf8(AntragText::AbgebenFrage)) != mrYes)
        return;
    TAntragDaten daten;
    daten.Guid = r.Guid;
    daten.Personalnr = r.Personalnr;
    daten.Zeitart = r.Zeitart;
    daten.Von = r.Von;
    daten.Bis = r.Bis;
    daten.Anfang = r.Anfang;
    daten.Mitte = r.Mitte;
    daten.Ende = r.Ende;
    for (const QString &command : AutoBookingCommands(daten, BasisDef.GetVar(QStringLiteral("Rechnername")),
                                                      BasisDef.GetVar(QStringLiteral("Bedname"))))
        SendBookings(command);
    CreateApprovalRows(r.Personalnr, r.Von, r.Bis, r.Guid);
    TA_Antrag->Edit();
    TA_Antrag->FieldByName(QStringLiteral("STATUS"))->SetAsString(QStringLiteral("1"));
    TA_Antrag->Post();
    FocusChanged();  // the buttons follow the new status at once
}

void TZTAntragCore::CreateApprovalRows(qint32 personalnr, TDateTime von, TDateTime bis, const QString &guid)
{
    TsTable groups;
    groups.SetSelectSQL(QStringLiteral(
        "SELECT DISTINCT G.GUID, G.GRUPPENLEITER, G.STELLVERTETER FROM ZT_MG G JOIN ZT_MG M ON M.Satzart=\"B\"    "
        "          AND M.Parent = G.GUID              AND (M.AbDatum <= :BisDatum OR M.AbDatum IS NULL) AND "
        "(M.BisDatum >= :AbDatum OR M.BisDatum IS NULL) AND M.PersonalNr = :PersonalNr"));
    groups.ParamByName(QStringLiteral("PersonalNr"))->SetValue(personalnr);
    groups.ParamByName(QStringLiteral("AbDatum"))->SetValue(Date(von));
    groups.ParamByName(QStringLiteral("BisDatum"))->SetValue(Date(bis));
    groups.Open();
    for (groups.First(); !groups.Eof(); groups.Next()) {
        Exec(QStringLiteral("INSERT INTO ZT_ANTRAG_STATUS (A_GUID, MG_GUID) Values(:A_GUID, :MG_GUID)"),
             QStringLiteral("A_GUID; MG_GUID"),
             QVariantList{guid, groups.FieldByName(QStringLiteral("GUID"))->AsString()});
        const int leiter = groups.FieldByName(QStringLiteral("GRUPPENLEITER"))->AsInteger();
        const int vertreter = groups.FieldByName(QStringLiteral("STELLVERTETER"))->AsInteger();
        if (leiter > 0)
            Notify(leiter);
        if (vertreter > 0)
            Notify(vertreter);
    }
    groups.Close();
}

void TZTAntragCore::Notify(qint32 personalnr)
{
    const int count = ToInt(VarField(Exec(QStringLiteral("SELECT COUNT(*) AS Anzahl FROM ZT_NACHRICHTEN WHERE "
                                                         "PersonalNr = :PersonalNr AND TYP = 1"),
                                          QStringLiteral("PersonalNr"), personalnr),
                                     QStringLiteral("Anzahl"))
                                .toString());
    if (count < 1)
        Exec(QStringLiteral("INSERT INTO ZT_NACHRICHTEN (GUID, PERSONALNR, NACHRICHT, ERINNERN, TYP) VALUES(:GUID, "
                            ":PERSONALNR, :NACHRICHT, \"1\", 1)"),
             QStringLiteral("GUID; PERSONALNR; NACHRICHT"),
             QVariantList{TsCustomTable::NewGuid(), personalnr, QString::fromUtf8(AntragText::NeueAntraege)});
    else
        Exec(QStringLiteral("UPDATE ZT_NACHRICHTEN SET ERINNERN = \"1\" WHERE PersonalNr = :PersonalNr AND TYP = 1"),
             QStringLiteral("PERSONALNR"), personalnr);
}

void TZTAntragCore::ReopenList()
{
    TA_Antrag->Close();
    TA_Antrag->Open();
}

void TZTAntragCore::Decide(const QString &decision)
{
    if (m_view != TAntragView::Vorgesetzter || !TA_Antrag->Active() || TA_Antrag->IsEmpty())
        return;
    const TFocusedRequest r = FocusedRequest();
    const QString gGuid = TA_Antrag->FieldByName(QStringLiteral("G_GUID"))->AsString();

    // The list may be older than the request: decide only what still waits for a decision.
    const QVariant stored = Exec(QStringLiteral("SELECT Status FROM ZT_ANTRAG WHERE GUID = :GUID"),
                                 QStringLiteral("GUID"), r.Guid);
    if (VarField(stored, QStringLiteral("Status")).toString().trimmed() != u"1") {
        ShowMsg(QStringLiteral("!"), m_caption, QString::fromUtf8(AntragText::NichtMehrOffen));
        TA_Antrag->DisableControls();
        {
            auto enable = qScopeGuard([this] { TA_Antrag->EnableControls(); });
            ReopenList();
            TA_Antrag->Locate(QStringLiteral("GUID;G_GUID"), QVariantList{r.Guid, gGuid}, loCaseInsensitive);
        }
        emit ListReloaded();
        FocusChanged();
        return;
    }

    TA_Antrag->DisableControls();
    {
        auto enable = qScopeGuard([this] { TA_Antrag->EnableControls(); });
        TsTable row;
        row.SetSelectSQL(QStringLiteral("SELECT * FROM ZT_ANTRAG_STATUS WHERE A_GUID = :A_GUID AND MG_GUID = :MG_GUID"));
        row.SetUpdateTableName(QStringLiteral("ZT_ANTRAG_STATUS"));
        row.SetKeyFields(QStringLiteral("A_GUID; MG_GUID"));
        row.ParamByName(QStringLiteral("A_GUID"))->SetValue(r.Guid);
        row.ParamByName(QStringLiteral("MG_GUID"))->SetValue(gGuid);
        row.Open();
        if (row.IsEmpty()) {
            row.Append();
            row.FieldByName(QStringLiteral("A_GUID"))->SetAsString(r.Guid);
            row.FieldByName(QStringLiteral("MG_GUID"))->SetAsString(gGuid);
        } else {
            row.Edit();
        }
        row.FieldByName(QStringLiteral("STATUS"))->SetAsString(decision);
        row.FieldByName(QStringLiteral("PERSONALNR"))->SetAsInteger(OwnPersonalNr());
        row.FieldByName(QStringLiteral("BEARBEITETAM"))->SetAsDateTime(::Date());
        row.Post();
        row.Close();

        if (decision == u"2") {
            UpdateOverallStatus(r.Guid);
            ReopenList();
            TA_Antrag->Locate(QStringLiteral("GUID;G_GUID"), QVariantList{r.Guid, gGuid}, loCaseInsensitive);
        } else {
            DeleteRequestBookings(r.Personalnr, r.Von, r.Bis, r.Guid);
            ReopenList();
            TA_Antrag->Locate(QStringLiteral("GUID;G_GUID"), QVariantList{r.Guid, gGuid}, loCaseInsensitive);
            UpdateOverallStatus(r.Guid);
        }
    }
    if (!TA_Antrag->IsEmpty()) {
        emit ListReloaded();
        FocusChanged();
    }
}

void TZTAntragCore::UpdateOverallStatus(const QString &guid)
{
    TsSqlWaitCursor wait;
    QStringList decisions;
    {
        TsTable rows;
        rows.SetSelectSQL(QStringLiteral("SELECT Status FROM ZT_ANTRAG_STATUS WHERE A_GUID = :A_GUID"));
        rows.ParamByName(QStringLiteral("A_GUID"))->SetValue(guid);
        rows.Open();
        for (rows.First(); !rows.Eof(); rows.Next())
            decisions << rows.FieldByName(QStringLiteral("STATUS"))->AsString();
    }
    const std::optional<TOverallStatus> overall = OverallStatus(decisions);
    const bool located = TA_Antrag->Active() && !TA_Antrag->IsEmpty()
                         && TA_Antrag->FieldByName(QStringLiteral("GUID"))->AsString().compare(guid, Qt::CaseInsensitive) == 0;
    if (located) {
        TA_Antrag->Edit();
        if (overall)
            TA_Antrag->FieldByName(QStringLiteral("STATUS"))->SetAsString(QString::number(overall->status));
    } else if (overall) {
        // The list lost the request meanwhile: the status still belongs to this request.
        Exec(QStringLiteral("UPDATE ZT_ANTRAG SET STATUS = :STATUS WHERE GUID = :GUID"), QStringLiteral("STATUS; GUID"),
             QVariantList{overall->status, guid});
    }
    if (overall && overall->release)
        Exec(QStringLiteral("UPDATE ZT_BUCHUNG SET FREIGABEVON=:WER, FREIGABEAM=:Datum WHERE Antrag = :Antrag"),
             QStringLiteral("Wer; Datum; Antrag"),
             QVariantList{BasisDef.GetVar(QStringLiteral("BedName")), Date(Now()), guid});
    if (located)
        TA_Antrag->Post();
}

void TZTAntragCore::DeleteRequestBookings(qint32 personalnr, TDateTime von, TDateTime bis, const QString &guid)
{
    QList<TBookingRef> bookings;
    {
        TsTable rows;
        rows.SetSelectSQL(QStringLiteral("SELECT * FROM ZT_BUCHUNG WHERE PersonalNr = :PersonalNr    AND DATUM >= "
                                         ":AbDatum AND DATUM <= :BisDatum    AND Antrag = :Antrag"));
        rows.ParamByName(QStringLiteral("PersonalNr"))->SetValue(personalnr);
        rows.ParamByName(QStringLiteral("AbDatum"))->SetValue(Date(von));
        rows.ParamByName(QStringLiteral("BisDatum"))->SetValue(Date(bis));
        rows.ParamByName(QStringLiteral("Antrag"))->SetValue(guid);
        rows.Open();
        for (rows.First(); !rows.Eof(); rows.Next())
            bookings << TBookingRef{rows.FieldByName(QStringLiteral("PERSONALNR"))->AsInteger(),
                                    rows.FieldByName(QStringLiteral("GUID"))->AsString(),
                                    rows.FieldByName(QStringLiteral("DATUM"))->AsDateTime()};
    }
    const QString text = DeleteBookingsText(bookings);
    if (!text.isEmpty())
        SendBookings(text);
}

void TZTAntragCore::Withdraw()
{
    if (m_view != TAntragView::Mitarbeiter || !TA_Antrag->Active() || TA_Antrag->IsEmpty())
        return;
    const TFocusedRequest r = FocusedRequest();
    if (r.Status != asAbgegeben && r.Status != asGenehmigt && r.Status != asAbgelehnt)
        return;
    if (ShowMsg(QStringLiteral("?JN"), m_caption, QString::fromUtf8(AntragText::ZurueckziehenFrage)) != mrYes)
        return;
    DeleteRequestBookings(r.Personalnr, r.Von, r.Bis, r.Guid);
    Exec(QStringLiteral("DELETE FROM ZT_ANTRAG_STATUS WHERE A_GUID = :GUID"), QStringLiteral("GUID"), r.Guid);
    TA_Antrag->Edit();
    TA_Antrag->FieldByName(QStringLiteral("STATUS"))->SetAsString(QStringLiteral("4"));
    TA_Antrag->Post();
    FocusChanged();
}

void TZTAntragCore::DeleteRequest()
{
    if (m_view != TAntragView::Mitarbeiter || !TA_Antrag->Active() || TA_Antrag->IsEmpty())
        return;
    const TFocusedRequest r = FocusedRequest();
    if (r.Status != asErstellt && r.Status != asZurueckgezogen) {
        ShowMsg(QStringLiteral("!"), m_caption, QString::fromUtf8(AntragText::NurErstellteLoeschen));
        return;
    }
    if (ShowMsgQuiet(QStringLiteral("?JN"), m_caption, QString::fromUtf8(AntragText::LoeschenFrage)) != mrYes)
        return;
    Exec(QStringLiteral("DELETE FROM ZT_ANTRAG_STATUS WHERE A_GUID = :A_GUID"), QStringLiteral("A_GUID"), r.Guid);
    TA_Antrag->Delete();
    FocusChanged();
}

QString TZTAntragCore::Hint(int row)
{
    if (!TA_Antrag->Active() || row < 0 || row >= TA_Antrag->RecordCount())
        return {};
    auto value = [&](const char *name) {
        return TA_Antrag->RecordValue(row, TA_Antrag->FieldByName(QString::fromLatin1(name))->Index());
    };
    const qint32 pnr = value("PERSONALNR").toInt();
    const QVariant person = Exec(QStringLiteral("SELECT PersonalNr, Name1 FROM CM_PERSONAL Where PersonalNr = "
                                                ":PersonalNr"),
                                 QStringLiteral("PersonalNr"), pnr);
    if (VarField(person, QStringLiteral("PersonalNr")).toString().isEmpty())
        return {};
    return RequestHint(pnr, VarField(person, QStringLiteral("Name1")).toString(), ToDateTime(value("VOM")),
                       value("ZEITART").toString(), ToDateTime(value("VON")), ToDateTime(value("BIS")));
}

bool NewRequestsPending(qint32 personalnr)
{
    if (personalnr == 0)
        return false;
    const QVariant r = Exec(QStringLiteral("SELECT COUNT(*) AS Anzahl FROM ZT_NACHRICHTEN WHERE PersonalNr = "
                                           ":PersonalNr AND TYP = 1 AND ERINNERN = \"1\""),
                            QStringLiteral("PersonalNr"), personalnr);
    return ToInt(VarField(r, QStringLiteral("Anzahl")).toString()) > 0;
}
