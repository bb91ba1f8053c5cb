/*
 * Declares a form that keeps widget pointers, models and a few flags beside a TZTAntragCore
 * pointer. Other code reaches in through the core itself, a container looked up by page and the
 * info container. The base form and Qt call in through the overrides for showing, closing and
 * events.
 */
#pragma once
#include <memory>
#include <QList>
#include <QPoint>

#include "foundation/ui/tsform.h"
#include "leave/antragcore.h"

// Used below only through pointers, so declarations are enough here; code that calls their members
// must include the real headers.
class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QTimer;
class QToolButton;
class QTreeView;
class TsDataSetModel;
class TsGroupingProxyModel;
class TZTTools;

// The leave request window: the request list, the detail editor, the pages around the focused
// request and the commands. It builds and wires the controls; the work is the core's.
class TZTAntrag : public TsForm
{
    Q_OBJECT
public:
    explicit TZTAntrag(const TZTContext &context, QWidget *parent = nullptr);
    ~TZTAntrag() override;

    // Where the month calendar, the group overview and the entitlement overview plug in.
    TZTAntragCore *Core() const { return m_core; }
    QWidget *PageContainer(TZTAntragCore::Page page) const;
    QWidget *InfoContainer() const { return m_infoContainer; }

protected:
    void FormShow() override;
    // The action comes by non-const reference, so the override can change how the close ends.
    void FormClose(TCloseAction &action) override;
    bool event(QEvent *event) override;
    // Sees only events of objects on which this form was installed as a filter; returning true
    // stops the event there.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Copying a row copies the pointers, not the widgets, and the struct deletes neither.
    struct EditorRow {
        QLabel *caption = nullptr;
        QWidget *editor = nullptr;
        QString field;
    };

    void CreateLayout();
    QWidget *CreateDetailEditor();
    void ConnectSignals();
    void ViewChanged();
    void StateChanged();
    void BindEditors();
    void ShowRecord();
    void ListCurrentChanged();
    void SelectDatasetRow();
    void ListReset();
    void ShowHint();
    void SetViewClick(TAntragView view);

    void CreatePages(const TZTContext &context);
    void SyncPages();
    // Has no default value, like m_tools, so the constructor must set both. Members are
    // initialised in declaration order, m_core first.
    TZTAntragCore *m_core;
    // The class keyword in the member also declares the type, so it needs no line in the list
    // above.
    class TAntragKalenderSeiten *m_seiten = nullptr;
    bool m_checkFresh = false;  // the core has just reloaded the check for the pages
    TZTTools *m_tools;

    QToolButton *B_AddHaupt = nullptr;
    QToolButton *BT_Delete = nullptr;
    QToolButton *BT_OK = nullptr;
    QToolButton *BT_Cancel = nullptr;
    QToolButton *BS_Ansicht = nullptr;
    QAction *BB_Mitarbeiter = nullptr;
    QAction *BB_Vorgesetzter = nullptr;
    QToolButton *BB_Abgeben = nullptr;
    QToolButton *BB_Zurueckziehen = nullptr;
    QToolButton *BB_Abgelehnt = nullptr;
    QToolButton *BB_Genehmigen = nullptr;
    QToolButton *BT_Exit = nullptr;

    QGroupBox *PN_Antraege = nullptr;
    QTreeView *GR_AAV = nullptr;
    QPushButton *BB_Abg = nullptr;
    QPushButton *BB_Zurueck = nullptr;
    QPushButton *BB_Abl = nullptr;
    QPushButton *BB_Gen = nullptr;

    QWidget *GV_Antrag = nullptr;
    QLineEdit *ED_Personalnr = nullptr;
    QLineEdit *ED_Vom = nullptr;
    // Held as plain QWidget, like ED_Von and ED_Bis, so anything beyond that interface needs a
    // cast.
    QWidget *ED_Zeitart = nullptr;
    QWidget *ED_Von = nullptr;
    QWidget *ED_Bis = nullptr;
    QPlainTextEdit *ED_Text = nullptr;
    QComboBox *ED_Status = nullptr;
    QComboBox *ED_GStatus = nullptr;
    QComboBox *ED_Anfang = nullptr;
    QComboBox *ED_Mitte = nullptr;
    QComboBox *ED_Ende = nullptr;
    QList<EditorRow> m_rows;
    QWidget *m_infoContainer = nullptr;

    QLineEdit *TE_Anzeigedatum = nullptr;
    QTabWidget *PC_Antrag = nullptr;
    QWidget *TS_Einzelansicht = nullptr;
    QWidget *TS_Gruppenansicht = nullptr;
    QWidget *TS_Status = nullptr;
    QTableView *GR_GruppenStatus = nullptr;

    TsDataSetModel *m_listModel = nullptr;
    TsGroupingProxyModel *m_listProxy = nullptr;
    TsDataSetModel *m_statusModel = nullptr;
    class TRecordBinding *m_binding = nullptr;
    QTimer *TI_Hint = nullptr;
    // Starts as (0, 0), which is also a valid position.
    QPoint m_hintPos;
    bool m_selecting = false; // the list follows the dataset
};
