/*
 * Takes a leave request from creation through submission, group decisions, withdrawal and
 * deletion, with one dataset serving both the employee's and the leader's list. An action copies
 * the focused row into a TFocusedRequest, asks its questions, then locks the stored row and
 * compares it before writing status and decision rows in one transaction. Bookings go through the
 * calculation library, which a rollback here does not reach, so they are taken back or marked for
 * later removal when the rest fails. FormCreate picks the view and sets m_busy to hold back
 * reloads; FocusChanged then brings the check rows, group status and buttons in line with the
 * focused row. Code that moves or reloads the list has to call FocusChanged afterwards, because
 * m_buttons and m_checkGuid describe one particular request.
 */
#include "antragcore.h"

#include <QScopeGuard>
#include <algorithm>
#include <cmath>
#include <utility>

#include "dataaccess/fberror.h"
#include "dataaccess/sqlwaitcursor.h"
#include "dataaccess/tsquery.h"
#include "dataaccess/tstable.h"
#include "dataaccess/tstransactionscope.h"
#include "foundation/basisdef.h"
#include "foundation/clock.h"
#include "foundation/converters.h"
#include "foundation/eabort.h"
#include "foundation/showmsg.h"
#include "foundation/textutils.h"
#include "leave/anspruch.h"
#include "leave/antragschreiben.h"
#include "timedata/ztberechnung.h"
#include "timedata/zttools.h"

namespace {

const TDateTime kMaxAustritt = EncodeDate(2999, 12, 31);

// Runs one statement and hands back its result for VarField to read by column name. It takes no
// TsTransactionScope, so it must not be used for a step that has to commit or roll back with
// others.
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

// The two callbacks handed to m_abbau are evaluated at each call, not here: the database is looked
// up when needed, and left-over bookings are removed by the same DeleteRequestBookings that the
// direct paths use.
TZTAntragCore::TZTAntragCore(const TZTAntragContext &context, QObject *parent)
    : QObject(parent),
      m_context(context),
      m_abbau([this] { return Database(); },
              [this](const TAbbauAuftrag &a) { return DeleteRequestBookings(a.Personalnr, a.Von, a.Bis, a.Guid); })
{
    // SendBookings reads the error state from Berechnung even when the context supplies its own
    // SetBuchungen, so the binding is required in either case.
    if (!m_context.Berechnung)
        qFatal("TZTAntragCore: the context holds no calculation library binding");
    m_antrag = new TsTable(this);
    m_antrag->setObjectName(QStringLiteral("TA_Antrag"));
    // The leader's list is a join, so the table and the key for writing are named explicitly:
    // edits go to ZT_Antrag by GUID whichever SELECT is loaded.
    m_antrag->SetUpdateTableName(QStringLiteral("ZT_Antrag"));
    m_antrag->SetKeyFields(QStringLiteral("GUID"));
    // Runs after each opening, because SetView exchanges the SELECT. Fields are looked up with
    // FindField since the two lists differ: GSTATUS, for example, exists only in the leader's.
    m_antrag->AfterOpen = [this](TsDataSet *ds) {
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
        // The flag tells CheckRequestSpan which end was changed, so that the other end is the one
        // that gives way.
        if (TsField *f = ds->FindField(QStringLiteral("VON")))
            f->OnChange = [this](TsField *) { CheckRequestSpan(true); };
        if (TsField *f = ds->FindField(QStringLiteral("BIS")))
            f->OnChange = [this](TsField *) { CheckRequestSpan(false); };
    };
    auto editing = [this](TsDataSet *) { emit EditingChanged(true); };
    // Shared by cancel and post: both end the edit and may change what the calendar has to show.
    auto browsing = [this](TsDataSet *) {
        emit EditingChanged(false);
        emit CalendarChanged();
    };
    // The entitlement figures follow the span just stored.
    auto posted = [this, browsing](TsDataSet *ds) {
        browsing(ds);
        if (!m_busy)
            emit FocusedRequestChanged();
    };
    // CheckBeforePost refuses by throwing EAbort out of Post, so code that posts a user's edit has
    // to expect it, as Save and FormCloseQuery do.
    m_antrag->BeforePost = [this](TsDataSet *) { CheckBeforePost(); };
    m_antrag->AfterInsert = editing;
    m_antrag->AfterEdit = editing;
    m_antrag->AfterPost = posted;
    m_antrag->AfterCancel = browsing;
    m_antrag->AfterRefresh = [this](TsDataSet *) { emit CalendarChanged(); };

    // Filled by ReloadCheck for one request at a time. CheckMinimumStaffing searches its rows by
    // DATUM, and RestExceeded feeds them to the entitlement calculation.
    m_check = new TsTable(this);
    m_check->setObjectName(QStringLiteral("TA_Check"));
    m_check->SetSelectSQL(QStringLiteral("SELECT * \r\nFROM ZT_MG_CHECKANTRAG(:PersonalNr, :AbDatum, :BisDatum, "
                                          ":Zeitart, :A_GUID)"));

    m_gruppenStatus = new TsTable(this);
    m_gruppenStatus->setObjectName(QStringLiteral("TA_Gruppen_Status"));
    m_gruppenStatus->SetSelectSQL(QStringLiteral("SELECT G.Gruppe, G.Bezeichnung, G.Minimalbesetzung, A.* \r\n"
                                                   "FROM ZT_Antrag_Status A\r\n"
                                                   "JOIN ZT_MG G ON G.GUID = A.MG_GUID\r\n"
                                                   "WHERE A.A_GUID = :A_GUID"));
    m_gruppenStatus->AfterOpen = [](TsDataSet *ds) {
        const std::pair<const char *, const char *> labels[] = {
            {"GRUPPE", "Gruppe"}, {"BEZEICHNUNG", "Bezeichnung"}, {"MINIMALBESETZUNG", "Minimalbesetzung"},
            {"STATUS", "Status"}};
        for (const auto &[name, label] : labels) {
            if (TsField *f = ds->FindField(QString::fromLatin1(name)))
                f->SetDisplayLabel(QString::fromLatin1(label));
        }
        // Only the displayed text is translated; the field keeps the stored decision code.
        if (TsField *f = ds->FindField(QStringLiteral("STATUS")))
            f->OnGetText = [](TsField *field, QString &text, bool) { text = GroupDecisionText(field->AsString()); };
    };
    // Without a database in the context the datasets open on the default one.
    if (m_context.Database) {
        for (TsTable *t : {m_antrag, m_check, m_gruppenStatus})
            t->SetDatabase(m_context.Database);
    }
}

TZTAntragCore::~TZTAntragCore() = default;

// All requests of the person, whatever their status. The constant GRUPPE column gives this list
// the same field that the leader's list fills from the group.
QString TZTAntragCore::EmployeeSql()
{
    return QStringLiteral("SELECT A.*, \"xx\" AS Gruppe FROM ZT_Antrag A WHERE A.PersonalNr = :PersonalNr ");
}

// Yields one row per request and group, so a request whose person belongs to two groups led by the
// same leader appears twice with the same GUID. G_GUID tells such rows apart, which is why the
// leader's list is positioned by GUID and G_GUID together. The join on ZT_Antrag_Status also drops
// a request as soon as its decision rows are deleted.
QString TZTAntragCore::LeaderSql()
{
    return QStringLiteral(
        "SELECT S.Status AS GSTATUS, G.Gruppe, G.GUID AS G_GUID, A.* FROM ZT_MG G    JOIN ZT_MG M ON M.Parent = "
        "G.GUID    JOIN ZT_Antrag A ON A.PersonalNr = M.PersonalNr    JOIN ZT_Antrag_Status S ON S.A_GUID = A.GUID "
        "AND S.MG_GUID = G.GUID WHERE (G.GRUPPENLEITER = :PersonalNr OR G.STELLVERTETER = :PersonalNr)    AND "
        "A.Status <> 0 AND A.Status <> 4");
}

// Looked up anew on each call, so a later change of the default database takes effect. The result
// can be null, which RestExceeded checks for.
TsDatabase *TZTAntragCore::Database() const
{
    return m_context.Database ? m_context.Database : BasisDef.DefaultDatabase();
}

// m_buttons.editable belongs to the row for which SetView or FocusChanged last computed it, so the
// answer holds only while that row is still focused.
bool TZTAntragCore::CanEditRequest() const
{
    return m_antrag->Active() && m_buttons.editable && m_view == TAntragView::Mitarbeiter;
}

void TZTAntragCore::SetRequestField(const QString &field, const QVariant &value)
{
    if (!CanEditRequest())
        return;
    TsField *f = m_antrag->FieldByName(field);
    // An unchanged value returns before Edit, so merely leaving an editor does not put the request
    // into edit state and emit EditingChanged. Null is compared separately, so that clearing a
    // field and entering a zero or blank remain different changes.
    if (f->Value() == value && f->IsNull() == value.isNull())
        return;
    if (!m_antrag->IsEditing())
        m_antrag->Edit();
    f->SetValue(value);
}

// Both assignments trigger CheckRequestSpan. VON goes first and may push the old BIS along; the
// BIS written next then replaces that adjusted value. The permission to edit is not asked here, so
// the caller has to know it already.
void TZTAntragCore::SetSpan(TDateTime von, TDateTime bis)
{
    if (!m_antrag->IsEditing())
        m_antrag->Edit();
    m_antrag->FieldByName(QStringLiteral("VON"))->SetAsDateTime(von);
    m_antrag->FieldByName(QStringLiteral("BIS"))->SetAsDateTime(bis);
}

// A callback in the context takes the place of the message box, and quiet then has no effect. With
// the message box, any answer other than mrYes counts as no.
bool TZTAntragCore::Ask(const QString &question, bool quiet)
{
    if (m_context.Ask)
        return m_context.Ask(m_caption, question);
    const QString kind = QStringLiteral("?JN");
    return (quiet ? ShowMsgQuiet(kind, m_caption, question) : ShowMsg(kind, m_caption, question)) == mrYes;
}

// FormCreate and NewRequestsPending treat 0 as nobody and run no queries for it.
qint32 TZTAntragCore::OwnPersonalNr() const
{
    return ToInt(BasisDef.GetVar(QStringLiteral("PersonalNr")));
}

// Loads the base data, finishes removals left open, finds the user's roles and opens the matching
// list. While m_busy is set, FocusChanged, SetPage and FormActivate skip their reloads, so the
// check query runs once at the end and not for each step.
void TZTAntragCore::FormCreate()
{
    m_page = Page::Einzelansicht;
    m_busy = true;
    // The guard covers an exception during the start. On the normal path it is dismissed and the
    // flag cleared by hand further down, because FocusChanged returns at once while m_busy is set.
    auto clearBusy = qScopeGuard([this] { m_busy = false; });
    if (m_context.Tools)
        m_context.Tools->LoadTimeTypes();
    if (m_context.Tools) {
        m_context.Tools->LoadPersonnel(kMaxAustritt);
        m_context.Tools->LoadTimeTypes();
    }
    // Bookings a rejection, withdrawal or deletion left behind go first, whoever they belong to.
    m_abbau.CompleteLeftBehind();
    const qint32 pnr = OwnPersonalNr();
    m_roles = TRoleChoice();
    if (pnr != 0) {
        // Rows with Satzart "B" hold a person's membership, with Parent pointing to the group;
        // rows with "A" are the groups and name leader and deputy. ChooseView decides from the two
        // counts which view opens, or that the user is refused.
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
    FocusChanged();  // loads the check and the visible page
    // Set last, so that FormActivate skips its reload only when the start ran through completely.
    m_created = true;
}

// Returns false when the user has no role. The window is not closed here: CloseRequested asks its
// owner to do so, after the message has been shown.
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
        // The previous connection was cut just above, so repeated activations leave a single one
        // and a typed date repaints the calendar once.
        m_meDatum = connect(m_context.Tools, &TZTTools::ME_DatumEditValueChanged, this, &TZTAntragCore::CalendarChanged);
        if (!fresh)
            m_context.Tools->LoadPersonnel(kMaxAustritt);
    }
}

void TZTAntragCore::FormDeactivate()
{
    disconnect(m_meDatum);
}

// Tries to store a pending edit and falls back to Cancel when that fails. m_closing makes
// CheckBeforePost add to its refusal that the edit is dropped; the guard resets it on every way
// out.
void TZTAntragCore::FormCloseQuery()
{
    if (!Editing())
        return;
    // Closing is always allowed: an edit that cannot be stored is named and dropped.
    m_closing = true;
    auto done = qScopeGuard([this] { m_closing = false; });
    try {
        m_antrag->Post();
        return;
    } catch (const EAbort &) {
        // the refusal was shown
    } catch (const EFBError &e) {
        ShowMsg(QStringLiteral("!"), m_caption, QString::fromUtf8(AntragText::BeimSchliessenVerworfen).arg(DatabaseReason(e)));
    } catch (const EStechError &e) {
        ShowMsg(QStringLiteral("!"), m_caption, QString::fromUtf8(AntragText::BeimSchliessenVerworfen).arg(e.message()));
    }
    // Reached only after a failed Post, when the dataset still holds the edit.
    m_antrag->Cancel();
}

// Closes the list before exchanging its SELECT and sets the parameter afterwards, because it
// belongs to the new statement. This only opens the list and settles whether it is editable; the
// callers follow with FocusChanged for everything that depends on the focused request.
void TZTAntragCore::SetView(TAntragView view)
{
    m_antrag->Close();
    const qint32 pnr = OwnPersonalNr();
    m_view = view;
    if (view == TAntragView::Mitarbeiter) {
        m_caption = QStringLiteral("Antrag <Mitarbeiter>");
        m_antrag->SetSelectSQL(EmployeeSql());
    } else {
        m_caption = QStringLiteral("Antrag <Gruppenleiter / Stellvertreter>");
        m_antrag->SetSelectSQL(LeaderSql());
        // Whoever opens the decisions has seen that new requests wait. A submission writing the
        // reminder just now keeps it set: the next opening clears it.
        try {
            Exec(QStringLiteral("UPDATE ZT_NACHRICHTEN SET ERINNERN = \"0\" WHERE PersonalNr = :PersonalNr AND TYP = 1"),
                 QStringLiteral("PersonalNr"), pnr);
        } catch (const EFBError &e) {
            if (!IsConflict(e))
                throw;
        }
    }
    m_antrag->ParamByName(QStringLiteral("PersonalNr"))->SetValue(pnr);
    m_antrag->Open();
    const QString status = m_antrag->IsEmpty() ? QString() : m_antrag->FieldByName(QStringLiteral("STATUS"))->AsString();
    // All buttons are reset and just the editable flag is filled in, since the group's own
    // decision is not read here. FocusChanged computes the complete set.
    m_buttons = TAntragButtons();
    m_buttons.editable = ButtonsFor(view, status, {}).editable;
    emit ViewChanged();
    emit StateChanged();
}

// The group status is closed before the list changes, because its rows belong to a request of the
// list being left.
void TZTAntragCore::SwitchView(TAntragView view)
{
    emit ViewSwitched();
    m_gruppenStatus->Close();
    SetView(view);
    FocusChanged();  // buttons, status page and calendar of the request the new list starts on
}

// While m_busy is set the page is only remembered; the FocusChanged at the end of FormCreate loads
// it.
void TZTAntragCore::SetPage(Page page)
{
    m_page = page;
    if (m_busy)
        return;
    ReloadVisiblePage();
}

// Other pages leave m_check as it is, so its rows may belong to a request focused earlier.
// m_checkGuid records which one, and Submit compares it before relying on the rows.
void TZTAntragCore::ReloadVisiblePage()
{
    if (m_page == Page::Einzelansicht || m_page == Page::Gruppenansicht) {
        ReloadCheck();
        emit CheckReloaded();
    }
}

bool TZTAntragCore::Editing() const
{
    return m_antrag->Active() && m_antrag->IsEditing();
}

// A copy of the current field values, including edits not yet posted, so it can differ from the
// database until Save has run. valid stays at its default when there is no row; an insert into an
// empty list does count as a row.
TFocusedRequest TZTAntragCore::FocusedRequest() const
{
    TFocusedRequest r;
    if (!m_antrag->Active() || (m_antrag->IsEmpty() && !m_antrag->IsEditing()))
        return r;
    auto f = [this](const char *name) { return m_antrag->FieldByName(QString::fromLatin1(name)); };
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

// row counts from 0 and SetRecNo from 1, so row 3 becomes record 4. False means that the list is
// closed or the row lies outside it; a row already focused is not set again but still returns
// true.
bool TZTAntragCore::MoveToRow(int row)
{
    if (!m_antrag->Active() || row < 0 || row >= m_antrag->RecordCount())
        return false;
    if (row != m_antrag->CurrentRow())
        m_antrag->SetRecNo(row + 1);
    return true;
}

// Brings everything that depends on the focused row up to date: check rows, group status, then
// buttons, and emits the signals last so that listeners see the finished state. It does nothing
// while m_busy is set or the list is closed.
void TZTAntragCore::FocusChanged()
{
    if (m_busy || !m_antrag->Active())
        return;
    ReloadVisiblePage();
    const TFocusedRequest r = FocusedRequest();
    m_gruppenStatus->Close();
    m_gruppenStatus->ParamByName(QStringLiteral("A_GUID"))->SetValue(r.Guid);
    m_gruppenStatus->Open();
    const QString status = r.valid ? m_antrag->FieldByName(QStringLiteral("STATUS"))->AsString() : QString();
    QString gstatus;
    // GSTATUS, the decision of the row's own group, exists in the leader's list only; for an
    // employee it stays empty.
    if (TsField *g = m_antrag->FindField(QStringLiteral("GSTATUS")); g && r.valid)
        gstatus = g->AsString();
    // The last argument tells ButtonsFor that the request is the user's own, since a leader may
    // not decide that one; Decide refuses it again by itself.
    m_buttons = r.valid ? ButtonsFor(m_view, status, gstatus, r.Personalnr == OwnPersonalNr()) : TAntragButtons();
    emit StateChanged();
    emit FocusedRequestChanged();
}

// Loads the check rows from tomorrow to the end of next year: on 15 May 2024 that is 16 May 2024
// to 31 December 2025. The range does not depend on the request's own span, and it reaches the end
// of the second year that the entitlement overview covers. m_checkGuid is emptied first, so
// without a valid request no earlier GUID remains.
void TZTAntragCore::ReloadCheck()
{
    m_check->Close();
    m_checkGuid.clear();
    const TFocusedRequest r = FocusedRequest();
    if (!r.valid)
        return;
    m_checkGuid = r.Guid;
    const TDateTime today = m_context.Date();
    m_check->ParamByName(QStringLiteral("PersonalNr"))->SetValue(r.Personalnr);
    m_check->ParamByName(QStringLiteral("AbDatum"))->SetValue(Date(today + 1));
    m_check->ParamByName(QStringLiteral("BisDatum"))->SetValue(Date(EncodeDate(YearOf(today) + 1, 12, 31)));
    m_check->ParamByName(QStringLiteral("Zeitart"))->SetValue(r.Zeitart);
    m_check->ParamByName(QStringLiteral("A_GUID"))->SetValue(r.Guid);
    m_check->Open();
}

// Keeps VON and BIS consistent while the user edits. Writing the other field fires its OnChange,
// which leads back here; m_spanCheck ends that second call at once. While either date is still
// empty, as when NewRequest fills VON before BIS, there is nothing to compare.
void TZTAntragCore::CheckRequestSpan(bool vonChanged)
{
    if (m_spanCheck)
        return;
    m_spanCheck = true;
    auto done = qScopeGuard([this] { m_spanCheck = false; });
    TsField *von = m_antrag->FieldByName(QStringLiteral("VON"));
    TsField *bis = m_antrag->FieldByName(QStringLiteral("BIS"));
    if (von->IsNull() || bis->IsNull())
        return;
    TsField *changed = vonChanged ? von : bis;
    TsField *other = vonChanged ? bis : von;
    const TDateTime adjusted = SpanAdjusted(changed->AsDateTime(), other->AsDateTime());
    // The other date is written only if it really moves, so that an already fitting span causes no
    // further field change.
    if (double(adjusted) != double(other->AsDateTime()))
        other->SetAsDateTime(adjusted);
}

// Creates and stores a request at once, with tomorrow as both first and last day: on 10 March, VOM
// is 10 March and VON and BIS are 11 March. The GUID is assigned here because decision rows and
// bookings refer to it later.
void TZTAntragCore::NewRequest()
{
    if (m_view != TAntragView::Mitarbeiter || !m_antrag->Active())
        return;
    const TDateTime today = m_context.Date();
    // Looked up before Append, so an error in the query leaves no half-filled insert behind. If no
    // time type of kind "U" exists, ZEITART stays empty.
    const QString zeitart =
        VarField(Exec(QStringLiteral("SELECT FIRST 1 ZEITART FROM ZT_Zeitart WHERE Zeittyp = \"U\"")),
                 QStringLiteral("Zeitart"))
            .toString();
    m_antrag->Append();
    m_antrag->FieldByName(QStringLiteral("PERSONALNR"))->SetAsInteger(OwnPersonalNr());
    m_antrag->FieldByName(QStringLiteral("GUID"))->SetAsString(TsCustomTable::NewGuid());
    m_antrag->FieldByName(QStringLiteral("VOM"))->SetAsDateTime(today);
    m_antrag->FieldByName(QStringLiteral("VON"))->SetAsDateTime(today + 1);
    m_antrag->FieldByName(QStringLiteral("BIS"))->SetAsDateTime(today + 1);
    m_antrag->FieldByName(QStringLiteral("STATUS"))->SetAsInteger(asErstellt);
    if (!zeitart.isEmpty())
        m_antrag->FieldByName(QStringLiteral("ZEITART"))->SetAsString(zeitart);
    // The dataset is in insert state here, so CheckBeforePost lets the row pass without comparing
    // it with other requests.
    m_antrag->Post();
    // AfterPost merely emits signals; the buttons and check rows of the new request are loaded by
    // this call.
    FocusChanged();
}

// True also when there was nothing to store. False means that the edit was refused, the user has
// seen why and the edit is still open; database errors are not caught and reach the caller.
bool TZTAntragCore::Save()
{
    if (!Editing())
        return true;
    try {
        m_antrag->Post();
    } catch (const EAbort &) {
        return false;
    }
    return true;
}

void TZTAntragCore::CheckBeforePost()
{
    // A new request is stored as it comes; what the user then sets must fit.
    if (m_antrag->State() != TDataSetState::dsEdit || m_view != TAntragView::Mitarbeiter)
        return;
    const TFocusedRequest r = FocusedRequest();
    // Order and overlap are checked just for requests that are created or withdrawn, the two
    // states from which Submit goes on.
    if (r.Status != asErstellt && r.Status != asZurueckgezogen)
        return;
    // Both messages are worked out before the loop starts, so the overlap query runs even when the
    // dates are in the wrong order; the first message that is not empty is shown. The null scope
    // makes OverlapWithStored open a transaction of its own.
    for (const QString &refusal : {SpanOrderMessage(r.Von, r.Bis), OverlapWithStored(nullptr, r)}) {
        if (!refusal.isEmpty()) {
            ShowMsg(QStringLiteral("!"), m_caption,
                    m_closing ? refusal + QString::fromUtf8(AntragText::Verworfen) : refusal);
            Abort();
        }
    }
}

void TZTAntragCore::CancelEdit()
{
    if (Editing())
        m_antrag->Cancel();
}

// Supplies MinimumStaffingText with a lookup by day. nullopt stands for no information, because
// the check is closed, lacks a column or has no row for that day; an empty string means that the
// row exists and BUCHEN is blank. The rows must belong to the request in question, which Submit
// ensures beforehand.
QString TZTAntragCore::CheckMinimumStaffing(TDateTime von, TDateTime bis) const
{
    return MinimumStaffingText(von, bis, [this](TDateTime day) -> std::optional<QString> {
        if (!m_check->Active())
            return std::nullopt;
        TsField *datum = m_check->FindField(QStringLiteral("DATUM"));
        TsField *buchen = m_check->FindField(QStringLiteral("BUCHEN"));
        if (!datum || !buchen)
            return std::nullopt;
        const int row = m_check->FindRecord(QStringLiteral("DATUM"), Date(day));
        if (row < 0)
            return std::nullopt;
        return buchen->ValueToString(m_check->RecordValue(row, buchen->Index())).trimmed();
    });
}

// The error kind and texts are read from the library binding directly after the call, so no other
// library call may come in between. They come from there even when the context's own SetBuchungen
// did the sending.
TBerechErgebnis TZTAntragCore::SendBookings(const QString &commands)
{
    if (m_context.SetBuchungen)
        m_context.SetBuchungen(commands);
    else
        m_context.Berechnung->Berech_SetBuchungen(commands);
    TBerechErgebnis r;
    r.Art = m_context.Berechnung->LastErrorKind();
    r.Fehler = m_context.Berechnung->LastErrors();
    return r;
}

// WITH LOCK keeps the row locked until the transaction ends, so the scope must stay open for as
// long as the returned values are relied on. An empty hash means that the request no longer
// exists. Conflicts are thrown; LockForWrite adds retry and message.
QVariantHash TZTAntragCore::LockRequest(TsTransactionScope &scope, const QString &guid)
{
    return scope.Row(QStringLiteral("SELECT * FROM ZT_ANTRAG WHERE GUID = :GUID WITH LOCK"), QStringLiteral("GUID"), guid);
}

// Tells whether the locked row still is what the user saw when deciding. Dates are compared by
// whole days, so 45000.0 and 45000.75 count as equal, and ZEITART without surrounding blanks. A
// missing row is never equal.
bool TZTAntragCore::StoredAsShown(const QVariantHash &stored, const TFocusedRequest &shown)
{
    if (stored.isEmpty())
        return false;
    auto day = [&](const char *name) { return int(std::floor(double(ToDateTime(stored.value(QString::fromLatin1(name)))))); };
    auto number = [&](const char *name) { return stored.value(QString::fromLatin1(name)).toInt(); };
    return number("STATUS") == shown.Status && number("PERSONALNR") == shown.Personalnr
           && day("VON") == int(std::floor(double(shown.Von))) && day("BIS") == int(std::floor(double(shown.Bis)))
           && stored.value(QStringLiteral("ZEITART")).toString().trimmed() == shown.Zeitart.trimmed()
           && number("ANFANG") == shown.Anfang && number("MITTE") == shown.Mitte && number("ENDE") == shown.Ende;
}

namespace {

// Status is not carried over, as the booking commands do without it and OverlapWithStored keeps it
// beside the data of the other requests.
TAntragDaten DatenVon(const TFocusedRequest &r)
{
    TAntragDaten d;
    d.Guid = r.Guid;
    d.Personalnr = r.Personalnr;
    d.Zeitart = r.Zeitart;
    d.Von = r.Von;
    d.Bis = r.Bis;
    d.Anfang = r.Anfang;
    d.Mitte = r.Mitte;
    d.Ende = r.Ende;
    return d;
}

}  // namespace

// Returns the message for a collision with another request of the same person, or an empty text.
// The query picks candidates by day, and OverlapMessage judges them with ANFANG, MITTE and ENDE as
// well. Without a scope it reads in a short transaction of its own; with one it reads inside the
// caller's, as Submit needs for the check under the lock.
QString TZTAntragCore::OverlapWithStored(TsTransactionScope *scope, const TFocusedRequest &r)
{
    const QString sql = QStringLiteral(
        "SELECT GUID, PERSONALNR, STATUS, VON, BIS, ANFANG, MITTE, ENDE FROM ZT_ANTRAG WHERE PERSONALNR = :PERSONALNR "
        "AND STATUS IN (1, 2) AND GUID <> :GUID AND VON < :NACHBIS AND BIS >= :VON ORDER BY VON");
    const QString names = QStringLiteral("PERSONALNR; GUID; NACHBIS; VON");
    // The upper bound is the day after BIS and exclusive, so a VON with a time on the last day is
    // still found. For 10 to 12 March it is 13 March: a request from 12 to 14 March is a
    // candidate, one from 13 March is not.
    const QVariantList values{r.Personalnr, r.Guid, Date(TDateTime(std::floor(double(r.Bis)) + 1)),
                              Date(TDateTime(std::floor(double(r.Von))))};
    QList<QVariantHash> rows;
    if (scope) {
        rows = scope->Rows(sql, names, values);
    } else {
        TsTransactionScope own(Database());
        rows = own.Rows(sql, names, values);
    }
    QList<TAndererAntrag> others;
    for (const QVariantHash &row : rows) {
        TAndererAntrag o;
        o.Daten.Guid = row.value(QStringLiteral("GUID")).toString();
        o.Daten.Personalnr = row.value(QStringLiteral("PERSONALNR")).toInt();
        o.Daten.Von = ToDateTime(row.value(QStringLiteral("VON")));
        o.Daten.Bis = ToDateTime(row.value(QStringLiteral("BIS")));
        o.Daten.Anfang = row.value(QStringLiteral("ANFANG")).toInt();
        o.Daten.Mitte = row.value(QStringLiteral("MITTE")).toInt();
        o.Daten.Ende = row.value(QStringLiteral("ENDE")).toInt();
        o.Status = row.value(QStringLiteral("STATUS")).toInt();
        others << o;
    }
    return OverlapMessage(DatenVon(r), others);
}

// Returns the question to ask when the request overdraws the account, or an empty text. Without a
// database or check rows nothing can be calculated, and no question is asked.
QString TZTAntragCore::RestExceeded(const TFocusedRequest &r)
{
    TsDatabase *db = Database();
    if (!db || !m_check->Active())
        return {};
    const TDateTime today = m_context.Date();
    const TUrlaubskonten konten = LoadAccounts(*db, r, {YearOf(today), YearOf(today) + 1});
    // CalcEntitlement takes the request by reference and may move its dates while editing, so it
    // gets a copy; with editing false it is meant to calculate the span as it stands.
    TFocusedRequest antrag = r;
    const TAnspruchErgebnis e = ::CalcEntitlement(antrag, false, today, CheckFromDataSet(*m_check), konten);
    double excess = 0;
    // Finds the largest overdraft of the two years: rests of 3 and -2.5 give an excess of 2.5, and
    // years that stay positive leave it at 0. Years in which nothing is requested are passed over,
    // so an older overdraft alone raises no question.
    for (const TInfoSatz &s : e.TM_Info) {
        // A year without an account row has no rest to exceed.
        if (konten.contains(s.Jahr) && s.Rest && s.Beantragt && *s.Beantragt > 0)
            excess = std::max(excess, -*s.Rest);
    }
    return RestQuestion(excess);
}

// Both steps belong together: the user learns that the request has changed and then sees its
// present state. Callers roll back first, so that no row stays locked while the message is open.
void TZTAntragCore::RefuseChanged(const QString &guid, const QString &gGuid)
{
    ShowMsg(QStringLiteral("!"), m_caption, QString::fromUtf8(AntragText::InzwischenGeaendert));
    ReloadAt(guid, gGuid);
}

// The checks and questions come first, without a lock, so that a waiting user holds up nobody.
// Then the row is locked, compared and checked for overlap again, the library books, and decision
// rows, reminders and status are written and committed. The library's bookings are not undone by a
// rollback, so every failure handled after them goes through takeBack, except a commit with
// unknown outcome.
void TZTAntragCore::Submit()
{
    if (m_view != TAntragView::Mitarbeiter || !m_antrag->Active() || m_antrag->IsEmpty())
        return;
    // A pending edit goes through the checks of "Speichern" first; its bookings follow the stored row.
    if (!Save())
        return;
    const TFocusedRequest r = FocusedRequest();
    // A request that was submitted already would book its days and create its decisions twice.
    if (r.Status != asErstellt && r.Status != asZurueckgezogen)
        return;
    const QString early = StartCheckMessage(m_context.Date(), r.Von);
    if (!early.isEmpty()) {
        ShowMsg(QStringLiteral("!"), m_caption, early);
        return;
    }
    // An early check that spares the user the questions; it proves nothing for later, so the
    // overlap is tested again under the lock.
    for (const QString &refusal : {SpanOrderMessage(r.Von, r.Bis), OverlapWithStored(nullptr, r)}) {
        if (!refusal.isEmpty()) {
            ShowMsg(QStringLiteral("!"), m_caption, refusal);
            return;
        }
    }
    // The check rows of another request (or none: the status page was in front) would let any
    // staffing through.
    if (!m_check->Active() || m_checkGuid.compare(r.Guid, Qt::CaseInsensitive) != 0)
        ReloadCheck();
    const QString staffing = CheckMinimumStaffing(r.Von, r.Bis);
    if (!staffing.isEmpty()) {
        ShowMsg(QStringLiteral("!"), m_caption, staffing);
        return;
    }
    const QString rest = RestExceeded(r);
    // An overdrawn account is a question and no refusal: the user may submit all the same.
    if (!rest.isEmpty() && !Ask(rest))
        return;
    if (!Ask(QString::fromUtf8(AntragText::AbgebenFrage)))
        return;
    // Bookings of the request still waiting to be removed would take the new ones with them.
    if (!m_abbau.CompleteLeftBehind(r.Guid)) {
        ShowMsg(QStringLiteral("!"), m_caption, QString::fromUtf8(AntragText::AbbauAusstehend));
        return;
    }

    // The request stays locked while the library books, so that no other window books it beside;
    // decision rows, reminders and status follow the bookings, uncommitted until all are written.
    TsTransactionScope scope(Database());
    const QVariantHash stored = LockForWrite(scope, r.Guid);
    // The questions may have stood open for a while, so the locked row is compared with the copy
    // on which the user's answers were based.
    if (!StoredAsShown(stored, r)) {
        scope.Rollback();
        RefuseChanged(r.Guid);
        return;
    }
    // Repeated inside the transaction, because another request of the same person may have been
    // submitted since the first check.
    const QString overlap = OverlapWithStored(&scope, r);
    if (!overlap.isEmpty()) {
        scope.Rollback();
        ShowMsg(QStringLiteral("!"), m_caption, overlap);
        return;
    }

    // Whatever the library booked for the request is taken back when the whole cannot be stored.
    const TAbbauAuftrag auftrag = AbbauAuftragVon(stored);
    // Returns the text to append to the error message: empty when the bookings are gone, otherwise
    // a note with the reason. In that second case the removal is also marked for a later attempt.
    // It works from the stored row, whose span is the one being booked.
    const auto takeBack = [&] {
        const TBerechErgebnis back = DeleteRequestBookings(auftrag.Personalnr, auftrag.Von, auftrag.Bis, auftrag.Guid);
        if (back.Gebucht())
            return QString();
        MarkLeftOver(auftrag);
        return QString::fromUtf8(AntragText::NichtZurueckgenommen).arg(back.Grund());
    };
    TBerechErgebnis failed;
    try {
        // Commands are sent one at a time, stopping at the first that does not book. If the second
        // of three fails, the third is not sent and takeBack removes what the first booked.
        // Despite its name, failed holds the result of the last command sent, good or bad.
        for (const QString &command : AutoBookingCommands(DatenVon(r), BasisDef.GetVar(QStringLiteral("Rechnername")),
                                                          BasisDef.GetVar(QStringLiteral("Bedname")))) {
            failed = SendBookings(command);
            if (!failed.Gebucht())
                break;
        }
    } catch (...) {
        // An exception may come after some commands have booked already, so these are taken back
        // before it is passed on. A second error in doing so is swallowed in favour of the first.
        try {
            takeBack();
        } catch (...) {
            // the first error is the one to report
        }
        throw;
    }
    if (!failed.Gebucht()) {
        // For these two kinds it is not certain whether anything was booked, and the message says
        // so. takeBack runs either way, since it looks for the bookings itself.
        const bool unknown = failed.Art == TBerechFehlerArt::Unbekannt || failed.Art == TBerechFehlerArt::OhneAngabe;
        QString message =
            QString::fromUtf8(unknown ? AntragText::UngewissGebucht : AntragText::NichtGebucht).arg(failed.Grund());
        // The bookings are removed while the request is still locked, so no other window can
        // submit it in between and lose its new bookings to this removal.
        message += takeBack();
        scope.Rollback();
        ShowMsg(QStringLiteral("!"), m_caption, message);
        return;
    }

    // From here on an empty message means that everything has worked so far; a text leads to the
    // common failure path below.
    QString message;
    try {
        CreateApprovalRows(scope, r.Personalnr, r.Von, r.Bis, r.Guid);
        UpdateAudited(scope, QStringLiteral("ZT_ANTRAG"), stored, {QStringLiteral("GUID")},
                      {{QStringLiteral("STATUS"), asAbgegeben}}, Date(m_context.Now()));
    } catch (const EFBError &e) {
        message = IsConflict(e) ? QString::fromUtf8(AntragText::AndererAntrag)
                                : QString::fromUtf8(AntragText::NichtGespeichert).arg(DatabaseReason(e));
    }
    if (message.isEmpty()) {
        QString reason;
        // The function passed in reads the status again through a scope given to it, to settle
        // whether the commit took effect when the commit itself gives no clear answer.
        const TCommitOutcome outcome = CommitResolved(
            scope,
            [&](TsTransactionScope &check) {
                return check.Row(QStringLiteral("SELECT STATUS FROM ZT_ANTRAG WHERE GUID = :GUID"), QStringLiteral("GUID"),
                                 r.Guid)
                           .value(QStringLiteral("STATUS"))
                           .toInt()
                       == asAbgegeben;
            },
            &reason);
        if (outcome == TCommitOutcome::Unknown) {
            // Taking the bookings back could leave a submitted request without them.
            ShowMsg(QStringLiteral("!"), m_caption, QString::fromUtf8(AntragText::UngewissAbgegeben).arg(reason));
            return;
        }
        if (outcome == TCommitOutcome::NotCommitted)
            message = QString::fromUtf8(AntragText::NichtGespeichert).arg(reason);
    }
    if (!message.isEmpty()) {
        message += takeBack();
        scope.Rollback();
        ShowMsg(QStringLiteral("!"), m_caption, message);
        return;
    }
    // The status was written through the scope and not the dataset, so the list is read again and
    // put back on the request.
    ReopenList();
    m_antrag->Locate(QStringLiteral("GUID"), r.Guid, loCaseInsensitive);
    emit ListReloaded();
    FocusChanged();  // the buttons follow the new status at once
}

// Uses a transaction of its own and commits it, because the caller's is about to be rolled back
// and would take the mark with it. CompleteLeftBehind picks the mark up at the next start or
// submission. A database error is swallowed, as this is already the handling of a failure.
void TZTAntragCore::MarkLeftOver(const TAbbauAuftrag &auftrag)
{
    try {
        if (!m_abbau.Available())
            return;
        TsTransactionScope scope(Database());
        m_abbau.Mark(scope, auftrag, Date(m_context.Now()));
        scope.Commit();
    } catch (const EFBError &) {
        // the message names the bookings left
    }
}

// Writes an undecided row for each group the person belongs to at some time in the span, and
// reminds the leaders and deputies. Open membership dates count as unlimited, so a membership
// ending 31 March still counts for a request from 30 March to 2 April. DISTINCT keeps several
// membership periods in one group from producing several rows.
void TZTAntragCore::CreateApprovalRows(TsTransactionScope &scope, qint32 personalnr, TDateTime von, TDateTime bis,
                                       const QString &guid)
{
    // A submission that failed earlier may have left rows: they are replaced, not added to.
    scope.Exec(QStringLiteral("DELETE FROM ZT_ANTRAG_STATUS WHERE A_GUID = :A_GUID"), QStringLiteral("A_GUID"), guid);
    const QList<QVariantHash> groups = scope.Rows(
        QStringLiteral(
            "SELECT DISTINCT G.GUID, G.GRUPPENLEITER, G.STELLVERTETER FROM ZT_MG G JOIN ZT_MG M ON M.Satzart=\"B\"    "
            "          AND M.Parent = G.GUID              AND (M.AbDatum <= :BisDatum OR M.AbDatum IS NULL) AND "
            "(M.BisDatum >= :AbDatum OR M.BisDatum IS NULL) AND M.PersonalNr = :PersonalNr"),
        QStringLiteral("PersonalNr; AbDatum; BisDatum"), QVariantList{personalnr, Date(von), Date(bis)});
    QList<qint32> persons;
    for (const QVariantHash &g : groups) {
        // STATUS is not set, and Decide takes a blank STATUS to mean that the group has yet to
        // decide.
        scope.Exec(QStringLiteral("INSERT INTO ZT_ANTRAG_STATUS (A_GUID, MG_GUID) Values(:A_GUID, :MG_GUID)"),
                   QStringLiteral("A_GUID; MG_GUID"), QVariantList{guid, g.value(QStringLiteral("GUID")).toString()});
        for (const char *role : {"GRUPPENLEITER", "STELLVERTETER"}) {
            // A missing leader or deputy reads as 0 and gets no reminder.
            const qint32 pnr = g.value(QString::fromLatin1(role)).toInt();
            if (pnr > 0)
                persons << pnr;
        }
    }
    // One reminder each, in the order of the personal numbers: two submissions that remind the
    // same people take turns instead of each holding what the other waits for. A person named
    // twice would only have the reminder set again.
    std::sort(persons.begin(), persons.end());
    persons.erase(std::unique(persons.begin(), persons.end()), persons.end());
    for (const qint32 pnr : persons)
        Notify(scope, pnr);
}

// Keeps one message of type 1 per person: the first submission inserts it, later ones merely set
// ERINNERN again, and opening the leader's view clears it. All of it runs in the caller's scope,
// so a submission that fails leaves no reminder.
void TZTAntragCore::Notify(TsTransactionScope &scope, qint32 personalnr)
{
    // Whether the table exists is asked once per object and then remembered.
    if (!m_erinnerungTurns)
        m_erinnerungTurns = ExistingTables(Database(), {QStringLiteral("ZT_ANTRAG_ERINNERUNG")}).size() == 1;
    // The whole block is repeated after a conflict, so the count is taken afresh and not carried
    // over from the failed attempt.
    RetryOnConflict([&] {
        // The person's row is held until the commit: a concurrent submission counts the reminder
        // only after this one has stored it.
        if (*m_erinnerungTurns)
            scope.Exec(QStringLiteral("UPDATE OR INSERT INTO ZT_ANTRAG_ERINNERUNG (PERSONALNR, DATUM) VALUES (:PERSONALNR, "
                                      ":DATUM) MATCHING (PERSONALNR)"),
                       QStringLiteral("PERSONALNR; DATUM"), QVariantList{personalnr, Date(m_context.Now())});
        const QVariantHash count = scope.Row(QStringLiteral("SELECT COUNT(*) AS Anzahl FROM ZT_NACHRICHTEN WHERE "
                                                            "PersonalNr = :PersonalNr AND TYP = 1"),
                                             QStringLiteral("PersonalNr"), personalnr);
        // The key is in capitals because Firebird returns an unquoted alias in upper case.
        if (count.value(QStringLiteral("ANZAHL")).toInt() < 1)
            scope.Exec(QStringLiteral("INSERT INTO ZT_NACHRICHTEN (GUID, PERSONALNR, NACHRICHT, ERINNERN, TYP) "
                                      "VALUES(:GUID, :PERSONALNR, :NACHRICHT, \"1\", 1)"),
                       QStringLiteral("GUID; PERSONALNR; NACHRICHT"),
                       QVariantList{TsCustomTable::NewGuid(), personalnr, QString::fromUtf8(AntragText::NeueAntraege)});
        else
            scope.Exec(QStringLiteral("UPDATE ZT_NACHRICHTEN SET ERINNERN = \"1\" WHERE PersonalNr = :PersonalNr AND TYP = 1"),
                       QStringLiteral("PERSONALNR"), personalnr);
    });
}

// Reads the list again with the parameter set by SetView. The position is not restored; the
// callers locate their request afterwards.
void TZTAntragCore::ReopenList()
{
    m_antrag->Close();
    m_antrag->Open();
}

// In the leader's list the same request can stand under several groups, so gGuid picks the right
// row; without it the GUID alone decides. The controls are enabled again before the signals go
// out, so that listeners meet the list in its final position.
void TZTAntragCore::ReloadAt(const QString &guid, const QString &gGuid)
{
    m_antrag->DisableControls();
    {
        auto enable = qScopeGuard([this] { m_antrag->EnableControls(); });
        ReopenList();
        if (gGuid.isEmpty())
            m_antrag->Locate(QStringLiteral("GUID"), guid, loCaseInsensitive);
        else
            m_antrag->Locate(QStringLiteral("GUID;G_GUID"), QVariantList{guid, gGuid}, loCaseInsensitive);
    }
    emit ListReloaded();
    FocusChanged();
}

// Separates two cases for the callers: a row that stays locked by someone else after the retries
// ends the action with a message and EAbort, while a request that no longer exists comes back as
// an empty hash, which they have to test.
QVariantHash TZTAntragCore::LockForWrite(TsTransactionScope &scope, const QString &guid)
{
    QVariantHash stored;
    try {
        RetryOnConflict([&] { stored = LockRequest(scope, guid); });
    } catch (const EFBError &e) {
        if (!IsConflict(e))
            throw;
        ShowMsg(QStringLiteral("!"), m_caption, QString::fromUtf8(AntragText::InBearbeitung));
        throw EAbort();
    }
    return stored;
}

// Records the decision of the row's group; "1" is a rejection. The request itself is locked before
// the decisions are read, so two leaders deciding the same request take turns and the second
// counts the first one's decision. Nothing is committed until the decision, the overall status
// and, for a rejection, the mark or the removal of the bookings are in place.
void TZTAntragCore::Decide(const QString &decision)
{
    if (m_view != TAntragView::Vorgesetzter || !m_antrag->Active() || m_antrag->IsEmpty())
        return;
    const TFocusedRequest r = FocusedRequest();
    // A leader who is also a member of a group they lead: their own request is another's to decide.
    if (r.Personalnr == OwnPersonalNr()) {
        ShowMsg(QStringLiteral("!"), m_caption,
                QStringLiteral("Über einen eigenen Antrag entscheidet ein anderer Vorgesetzter oder Vertreter."));
        return;
    }
    const QString gGuid = m_antrag->FieldByName(QStringLiteral("G_GUID"))->AsString();
    const bool reject = decision == u"1";

    // The list may be older than the request: decide only what still waits for this group.
    TsTransactionScope scope(Database());
    const QVariantHash stored = LockForWrite(scope, r.Guid);
    const QVariantHash own = scope.Row(QStringLiteral("SELECT * FROM ZT_ANTRAG_STATUS WHERE A_GUID = :A_GUID AND "
                                                      "MG_GUID = :MG_GUID"),
                                       QStringLiteral("A_GUID; MG_GUID"), QVariantList{r.Guid, gGuid});
    // Refuses when the request is gone or no longer submitted, when the group's row has
    // disappeared, or when that row already carries a decision, for instance from the deputy.
    if (stored.isEmpty() || stored.value(QStringLiteral("STATUS")).toInt() != asAbgegeben || own.isEmpty()
        || !own.value(QStringLiteral("STATUS")).toString().trimmed().isEmpty()) {
        scope.Rollback();
        RefuseChanged(r.Guid, gGuid);
        return;
    }
    const QVariant now = Date(m_context.Now());
    UpdateAudited(scope, QStringLiteral("ZT_ANTRAG_STATUS"), own, {QStringLiteral("A_GUID"), QStringLiteral("MG_GUID")},
                  {{QStringLiteral("STATUS"), decision},
                   {QStringLiteral("PERSONALNR"), OwnPersonalNr()},
                   {QStringLiteral("BEARBEITETAM"), Date(m_context.Date())}},
                  now);
    // Has to follow the update of the group's own row in the same scope, as it reads all decisions
    // again and must find this one among them.
    ApplyOverallStatus(scope, stored);
    const TAbbauAuftrag auftrag = AbbauAuftragVon(stored);
    const bool marked = reject && m_abbau.Available();
    // With the mark, rejection and pending removal are committed together and the bookings go
    // afterwards; if that fails, a later run can finish it. Without it the bookings are removed
    // first, as nothing would remember them after the commit.
    if (marked) {
        m_abbau.Mark(scope, auftrag, now);
    } else if (reject) {
        // Without the mark a rejection holds only once the bookings are gone.
        const TBerechErgebnis deleted = DeleteRequestBookings(r.Personalnr, r.Von, r.Bis, r.Guid);
        if (!deleted.Gebucht()) {
            scope.Rollback();
            ShowMsg(QStringLiteral("!"), m_caption, QString::fromUtf8(AntragText::NichtGeloescht).arg(deleted.Grund()));
            return;
        }
    }
    QString reason;
    const TCommitOutcome outcome = CommitResolved(
        scope,
        [&](TsTransactionScope &check) {
            return check.Row(QStringLiteral("SELECT STATUS FROM ZT_ANTRAG_STATUS WHERE A_GUID = :A_GUID AND MG_GUID = :MG_GUID"),
                             QStringLiteral("A_GUID; MG_GUID"), QVariantList{r.Guid, gGuid})
                       .value(QStringLiteral("STATUS"))
                       .toString()
                       .trimmed()
                   == decision;
        },
        &reason);
    if (outcome != TCommitOutcome::Committed) {
        // A rejection without a mark has already deleted the bookings when the commit fails, so it
        // needs its own text; the other two differ in whether the outcome is known.
        const char *text = reject && !marked ? AntragText::StatusNichtGespeichert
                           : outcome == TCommitOutcome::Unknown ? AntragText::EntscheidungUngewiss
                                                                : AntragText::EntscheidungNichtGespeichert;
        ShowMsg(QStringLiteral("!"), m_caption, QString::fromUtf8(text).arg(reason));
        ReloadAt(r.Guid, gGuid);
        return;
    }
    // Only now is the rejection certain, so the bookings may go.
    if (marked)
        ReportRemoval(m_abbau.Complete(auftrag));

    m_antrag->DisableControls();
    {
        auto enable = qScopeGuard([this] { m_antrag->EnableControls(); });
        ReopenList();
        m_antrag->Locate(QStringLiteral("GUID;G_GUID"), QVariantList{r.Guid, gGuid}, loCaseInsensitive);
    }
    if (!m_antrag->IsEmpty()) {
        emit ListReloaded();
        FocusChanged();
    }
}

// The status change is committed by the time this is called, so a failed removal is reported but
// reverses nothing.
void TZTAntragCore::ReportRemoval(const TBerechErgebnis &removed)
{
    if (!removed.Gebucht())
        ShowMsg(QStringLiteral("!"), m_caption, QString::fromUtf8(AntragText::AbbauNachgeholt).arg(removed.Grund()));
}

// Derives the request's status from all its groups' decisions. nullopt means that they do not
// settle it yet and the request is left unchanged. The caller must hold the lock on the request
// and commits; the new status and the release of the bookings thus take effect together.
std::optional<int> TZTAntragCore::ApplyOverallStatus(TsTransactionScope &scope, const QVariantHash &stored)
{
    const QString guid = stored.value(QStringLiteral("GUID")).toString();
    QStringList decisions;
    for (const QVariantHash &row : scope.Rows(QStringLiteral("SELECT Status FROM ZT_ANTRAG_STATUS WHERE A_GUID = :A_GUID"),
                                              QStringLiteral("A_GUID"), guid))
        decisions << row.value(QStringLiteral("STATUS")).toString();
    const std::optional<TOverallStatus> overall = OverallStatus(decisions);
    if (!overall)
        return std::nullopt;
    UpdateAudited(scope, QStringLiteral("ZT_ANTRAG"), stored, {QStringLiteral("GUID")},
                  {{QStringLiteral("STATUS"), overall->status}}, Date(m_context.Now()));
    // A release enters who approved and when in all bookings that refer to the request.
    if (overall->release)
        scope.Exec(QStringLiteral("UPDATE ZT_BUCHUNG SET FREIGABEVON=:WER, FREIGABEAM=:Datum WHERE Antrag = :Antrag"),
                   QStringLiteral("Wer; Datum; Antrag"),
                   QVariantList{BasisDef.GetVar(QStringLiteral("BedName")), Date(m_context.Now()), guid});
    return overall->status;
}

// The same calculation on its own, with its own lock and commit. It calls LockRequest directly, so
// a lock conflict reaches the caller as an exception without retry or message. A request that does
// not exist is passed over.
void TZTAntragCore::UpdateOverallStatus(const QString &guid)
{
    TsSqlWaitCursor wait;
    TsTransactionScope scope(Database());
    const QVariantHash stored = LockRequest(scope, guid);
    if (stored.isEmpty())
        return;
    ApplyOverallStatus(scope, stored);
    scope.Commit();
}

// Collects the request's bookings and has the library delete them. Both ends of the span are
// included, so it has to be the span under which the days were booked; later callers therefore
// take it from the locked row. The inner block ends the reading dataset before the library starts
// deleting.
TBerechErgebnis TZTAntragCore::DeleteRequestBookings(qint32 personalnr, TDateTime von, TDateTime bis,
                                                     const QString &guid)
{
    QList<TBookingRef> bookings;
    {
        TsTable rows;
        if (m_context.Database)
            rows.SetDatabase(m_context.Database);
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
    // With no bookings found the library is not called and a default result is returned.
    if (text.isEmpty())
        return {};
    return SendBookings(text);
}

// Deletes the decision rows, sets the status to withdrawn and removes the bookings. Submitted,
// approved and rejected requests can be withdrawn; the request itself stays and can be submitted
// again.
void TZTAntragCore::Withdraw()
{
    if (m_view != TAntragView::Mitarbeiter || !m_antrag->Active() || m_antrag->IsEmpty())
        return;
    const TFocusedRequest r = FocusedRequest();
    if (r.Status != asAbgegeben && r.Status != asGenehmigt && r.Status != asAbgelehnt)
        return;
    if (!Ask(QString::fromUtf8(AntragText::ZurueckziehenFrage)))
        return;
    TsTransactionScope scope(Database());
    // A decision taken meanwhile still leaves the request to be withdrawn; anything else does not.
    const QVariantHash stored = LockForWrite(scope, r.Guid);
    // The copy takes over the stored status, so that StoredAsShown compares everything else. If
    // the list shows submitted and the request has been approved since, it can still be withdrawn;
    // if its dates have changed, it cannot. A missing row fails the comparison.
    TFocusedRequest now = r;
    now.Status = stored.value(QStringLiteral("STATUS")).toInt();
    if ((now.Status != asAbgegeben && now.Status != asGenehmigt && now.Status != asAbgelehnt)
        || !StoredAsShown(stored, now)) {
        scope.Rollback();
        RefuseChanged(r.Guid);
        return;
    }
    // The leaders are not told: the request drops out of their list.
    scope.Exec(QStringLiteral("DELETE FROM ZT_ANTRAG_STATUS WHERE A_GUID = :GUID"), QStringLiteral("GUID"), r.Guid);
    UpdateAudited(scope, QStringLiteral("ZT_ANTRAG"), stored, {QStringLiteral("GUID")},
                  {{QStringLiteral("STATUS"), asZurueckgezogen}}, Date(m_context.Now()));
    if (!RemoveBookingsWith(scope, AbbauAuftragVon(stored), [&](TsTransactionScope &check) {
            return check.Row(QStringLiteral("SELECT STATUS FROM ZT_ANTRAG WHERE GUID = :GUID"), QStringLiteral("GUID"), r.Guid)
                       .value(QStringLiteral("STATUS"))
                       .toInt()
                   == asZurueckgezogen;
        })) {
        ReloadAt(r.Guid);
        return;
    }
    ReopenList();
    m_antrag->Locate(QStringLiteral("GUID"), r.Guid, loCaseInsensitive);
    emit ListReloaded();
    FocusChanged();
}

// Ends the transaction that the caller filled: it commits the changes together with the removal of
// the bookings, or returns false after showing a message. stored answers, through the scope it is
// given, whether the change has reached the database. After false the caller just reloads, since
// the outcome may even be unknown.
bool TZTAntragCore::RemoveBookingsWith(TsTransactionScope &scope, const TAbbauAuftrag &auftrag,
                                       const std::function<bool(TsTransactionScope &)> &stored)
{
    const bool marked = m_abbau.Available();
    // The mark is committed with the caller's change and worked off after it. Without it the
    // bookings must go before the commit, and a failure to delete them rolls the change back.
    if (marked) {
        m_abbau.Mark(scope, auftrag, Date(m_context.Now()));
    } else {
        const TBerechErgebnis deleted = DeleteRequestBookings(auftrag.Personalnr, auftrag.Von, auftrag.Bis, auftrag.Guid);
        if (!deleted.Gebucht()) {
            scope.Rollback();
            ShowMsg(QStringLiteral("!"), m_caption, QString::fromUtf8(AntragText::NichtGeloescht).arg(deleted.Grund()));
            return false;
        }
    }
    QString reason;
    const TCommitOutcome outcome = CommitResolved(scope, stored, &reason);
    if (outcome != TCommitOutcome::Committed) {
        // Unmarked, the bookings are already gone although the change was not confirmed, and the
        // text has to say that first.
        const char *text = !marked                               ? AntragText::StatusNichtGespeichert
                           : outcome == TCommitOutcome::Unknown ? AntragText::AenderungUngewiss
                                                                : AntragText::AenderungNichtGespeichert;
        ShowMsg(QStringLiteral("!"), m_caption, QString::fromUtf8(text).arg(reason));
        return false;
    }
    if (marked)
        ReportRemoval(m_abbau.Complete(auftrag));
    return true;
}

// Removes a request that is created or withdrawn, with its decision rows and any bookings left.
// Submitted or decided requests have to be withdrawn first.
void TZTAntragCore::DeleteRequest()
{
    if (m_view != TAntragView::Mitarbeiter || !m_antrag->Active() || m_antrag->IsEmpty())
        return;
    const TFocusedRequest r = FocusedRequest();
    if (r.Status != asErstellt && r.Status != asZurueckgezogen) {
        ShowMsg(QStringLiteral("!"), m_caption, QString::fromUtf8(AntragText::NurErstellteLoeschen));
        return;
    }
    if (!Ask(QString::fromUtf8(AntragText::LoeschenFrage), true))
        return;
    if (Editing())
        m_antrag->Cancel();  // the request goes: its pending edit with it
    TsTransactionScope scope(Database());
    const QVariantHash stored = LockForWrite(scope, r.Guid);
    // Comparing the status is enough here: other changed fields do not matter for a row that is
    // deleted, but a submission made meanwhile must stop the deletion.
    if (stored.isEmpty() || stored.value(QStringLiteral("STATUS")).toInt() != r.Status) {
        scope.Rollback();
        RefuseChanged(r.Guid);
        return;
    }
    scope.Exec(QStringLiteral("DELETE FROM ZT_ANTRAG_STATUS WHERE A_GUID = :A_GUID"), QStringLiteral("A_GUID"), r.Guid);
    scope.Exec(QStringLiteral("DELETE FROM ZT_ANTRAG WHERE GUID = :GUID"), QStringLiteral("GUID"), r.Guid);
    // No booking may outlive its request.
    const int row = m_antrag->CurrentRow();
    // The check is the reverse of the other actions: the deletion has been stored when the request
    // can no longer be found.
    if (!RemoveBookingsWith(scope, AbbauAuftragVon(stored), [&](TsTransactionScope &check) {
            return check.Row(QStringLiteral("SELECT GUID FROM ZT_ANTRAG WHERE GUID = :GUID"), QStringLiteral("GUID"), r.Guid)
                .isEmpty();
        })) {
        ReloadAt(r.Guid);
        return;
    }
    ReopenList();
    // Focuses the row that moved up into the gap, or the last one. With five rows and the last
    // deleted, row is 4 and four remain: min(4, 3) + 1 gives record 4.
    if (!m_antrag->IsEmpty())
        m_antrag->SetRecNo(std::min(row, m_antrag->RecordCount() - 1) + 1);
    emit ListReloaded();
    FocusChanged();
}

// Reads the values of any row without moving the focus, so hovering over the list triggers no
// reload. The name is queried on each call; a person not found in CM_PERSONAL gives no hint.
QString TZTAntragCore::Hint(int row)
{
    if (!m_antrag->Active() || row < 0 || row >= m_antrag->RecordCount())
        return {};
    auto value = [&](const char *name) {
        return m_antrag->RecordValue(row, m_antrag->FieldByName(QString::fromLatin1(name))->Index());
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

// Tells whether the reminder set by Notify is still waiting, that is, not yet cleared by opening
// the leader's view. It needs no TZTAntragCore and reads from the default database; without one,
// or without a person, the answer is false.
bool NewRequestsPending(qint32 personalnr)
{
    if (personalnr == 0)
        return false;
    TsDatabase *db = BasisDef.DefaultDatabase();
    if (!db)
        return false;
    QVariant r;
    LookupSQLVariant(*db,
                     QStringLiteral("SELECT COUNT(*) AS Anzahl FROM ZT_NACHRICHTEN WHERE PersonalNr = "
                                    ":PersonalNr AND TYP = 1 AND ERINNERN = \"1\""),
                     QStringLiteral("PersonalNr"), r, personalnr);
    return ToInt(VarField(r, QStringLiteral("Anzahl")).toString()) > 0;
}
