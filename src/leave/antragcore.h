#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <QVariantHash>

#include "foundation/tdatetime.h"
#include "leave/antragregeln.h"
#include "leave/berechergebnis.h"
#include "leave/buchungsabbau.h"
#include "leave/fokusantrag.h"
#include "timedata/ztberechnung.h"
#include "timedata/ztcontext.h"

class TsDatabase;
class TsTable;
class TsTransactionScope;
class TZTTools;

// What the leave request window shares with the rest of the program (database, tools, library
// binding, clock), and where its booking commands go.
struct TZTAntragContext : TZTContext {
    // Hands booking commands to the calculation library; empty: the binding's Berech_SetBuchungen.
    std::function<void(const QString &commands)> SetBuchungen;
    // Answers the core's Yes/No questions (true: yes); empty: ShowMsg asks the person.
    std::function<bool(const QString &caption, const QString &question)> Ask;
};

// The leave request window without widgets: the request, check and decision datasets, roles and
// views, creating, editing, submitting, deciding, withdrawing and deleting requests. Every
// question and refusal goes through ShowMsg with the window's caption.
class TZTAntragCore : public QObject
{
    Q_OBJECT
public:
    enum class Page { Einzelansicht = 0, Gruppenansicht = 1, StatusJeGruppe = 2 };

    explicit TZTAntragCore(const TZTAntragContext &context, QObject *parent = nullptr);
    ~TZTAntragCore() override;

    // The request list, the per-day check of the focused request and its groups' decisions; they
    // change only through the operations below.
    const TsTable &Antraege() const { return *m_antrag; }
    const TsTable &Check() const { return *m_check; }
    const TsTable &GruppenStatus() const { return *m_gruppenStatus; }

    // The context's database, or the program's default one when it names none.
    TsDatabase *Database() const;
    TDateTime Today() const { return m_context.Date(); }

    // Window life cycle.
    void FormCreate();
    bool FormShow();  // false: the person has no role; the refusal was shown
    void FormActivate();
    void FormDeactivate();
    // Posts a pending edit; one that cannot be stored is named in a message and dropped.
    void FormCloseQuery();

    // Views.
    void SetView(TAntragView view);
    void SwitchView(TAntragView view);  // the "Ansicht" buttons
    TAntragView View() const { return m_view; }
    const TRoleChoice &Roles() const { return m_roles; }
    QString Caption() const { return m_caption; }
    bool Busy() const { return m_busy; }

    Page CurrentPage() const { return m_page; }
    void SetPage(Page page);  // the page control changes page: reloads the new one

    // Moves the request list to a row (0-based), posting a pending edit; false when there is no such
    // row. Raises when the pending edit is refused.
    bool MoveToRow(int row);
    // The list's focus moved (also after the start and after every decision).
    void FocusChanged();
    const TAntragButtons &Buttons() const { return m_buttons; }
    bool CanAddDelete() const { return m_view == TAntragView::Mitarbeiter; }
    bool Editing() const;  // the request is being edited or inserted
    TFocusedRequest FocusedRequest() const;

    // Whether the person may change the focused request: their own view, a created request.
    bool CanEditRequest() const;
    // Changes a field of the focused request, opening the edit; nothing when it may not be
    // changed or holds the value already.
    void SetRequestField(const QString &field, const QVariant &value);
    // The span chosen in the calendar pages; the span rule may move the other date.
    void SetSpan(TDateTime von, TDateTime bis);

    // Operations.
    void NewRequest();
    bool Save();  // false: the edit was refused (the reason was shown) and stays pending
    void CancelEdit();
    void Submit();
    void Approve() { Decide(QStringLiteral("2")); }
    void Reject() { Decide(QStringLiteral("1")); }
    void Withdraw();
    void DeleteRequest();

    // Reopens the per-day check for the focused request (the pages' own reloads run it too).
    void ReloadCheck();
    // The list hint of the request in that row of the list; empty when the person is unknown.
    QString Hint(int row);

    // The text of the staffing check on the loaded check rows.
    QString CheckMinimumStaffing(TDateTime von, TDateTime bis) const;
    // The decision rows of the request, replacing any it has, and the reminders of the leaders.
    void CreateApprovalRows(TsTransactionScope &scope, qint32 personalnr, TDateTime von, TDateTime bis,
                            const QString &guid);
    // Derives and stores the request's status from its decision rows, in a transaction of its own.
    void UpdateOverallStatus(const QString &guid);
    // Has the library delete every booking of the request; what it reported.
    TBerechErgebnis DeleteRequestBookings(qint32 personalnr, TDateTime von, TDateTime bis, const QString &guid);

    static QString EmployeeSql();
    static QString LeaderSql();

signals:
    void ViewChanged();      // caption, buttons' visibility, columns and grouping
    void StateChanged();     // button states and editability
    void EditingChanged(bool editing);
    void ListReloaded();     // the list was reopened by an operation: expand the groups
    void CloseRequested();   // the window refused itself
    // For the pages around the request (month calendar, group and entitlement overview):
    void FocusedRequestChanged();  // the focus moved or the request was stored: the figures follow
    void CalendarChanged();        // the request's dates or the display date changed: repaint
    void CheckReloaded();          // reloaded for the visible page, which rebuilds from Check()
    void ViewSwitched();           // the month and group tables empty

private:
    void Decide(const QString &decision);
    void ReloadVisiblePage();
    // The person's reminder of new requests, under the person's turn when the database keeps turns.
    void Notify(TsTransactionScope &scope, qint32 personalnr);
    TBerechErgebnis SendBookings(const QString &commands);
    // The overall status of the stored request (read whole) from its decision rows.
    std::optional<int> ApplyOverallStatus(TsTransactionScope &scope, const QVariantHash &stored);
    // The stored row of the request, whole and locked for this transaction; empty when it is gone.
    static QVariantHash LockRequest(TsTransactionScope &scope, const QString &guid);
    // LockRequest, again for a moment while another workstation holds the row; then the action
    // ends with a message.
    QVariantHash LockForWrite(TsTransactionScope &scope, const QString &guid);
    // Commits the change of the request in scope and has its bookings removed: with a mark when the
    // database keeps them, else before the commit. stored: whether the change is stored (read
    // when the connection broke at the commit). False: the change is not (certainly) stored; the
    // reason was shown.
    bool RemoveBookingsWith(TsTransactionScope &scope, const TAbbauAuftrag &auftrag,
                            const std::function<bool(TsTransactionScope &)> &stored);
    void ReportRemoval(const TBerechErgebnis &removed);
    // Bookings a submission could not take back, marked for the next opening.
    void MarkLeftOver(const TAbbauAuftrag &auftrag);
    void ReloadAt(const QString &guid, const QString &gGuid = {});
    // Whether the stored row is still the request the window shows.
    static bool StoredAsShown(const QVariantHash &stored, const TFocusedRequest &shown);
    QString OverlapWithStored(TsTransactionScope *scope, const TFocusedRequest &r);
    QString RestExceeded(const TFocusedRequest &r);
    void RefuseChanged(const QString &guid, const QString &gGuid = {});
    void CheckBeforePost();
    void ReopenList();
    void CheckRequestSpan(bool vonChanged);
    qint32 OwnPersonalNr() const;
    // A Yes/No question to the person; quiet: without the question sound.
    bool Ask(const QString &question, bool quiet = false);

    TZTAntragContext m_context;
    TsTable *m_antrag;
    TsTable *m_check;
    TsTable *m_gruppenStatus;
    TAntragView m_view = TAntragView::None;
    TRoleChoice m_roles;
    TAntragButtons m_buttons;
    QString m_caption = QStringLiteral("Antrag");
    Page m_page = Page::Einzelansicht;
    bool m_busy = false;
    bool m_spanCheck = false;
    QMetaObject::Connection m_meDatum;
    QString m_checkGuid;  // the request the check was loaded for
    bool m_created = false;  // the start has just loaded everything the first activation would
    bool m_closing = false;  // the window closes: a refused edit is dropped
    TBuchungsabbau m_abbau;
    std::optional<bool> m_erinnerungTurns;  // the database has ZT_ANTRAG_ERINNERUNG
};

// Whether the person has a type-1 message still asking to be reminded ("Neue Anträge vorhanden").
bool NewRequestsPending(qint32 personalnr);
