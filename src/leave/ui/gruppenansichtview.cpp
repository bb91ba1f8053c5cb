/*
 * Shows the group table for the current request and lets the user pick new dates in it. Group
 * choice and lead values flow through LoadGroupView into the database query, and its result goes
 * to the model and the minimum field. In the other direction, SelectionChanged writes the selected
 * days into the request and emits DatesChanged. The request lives in m_daten, which is held by
 * reference, so a change made here is seen by the other users of that object.
 */
#include "gruppenansichtview.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <cmath>

#include "foundation/clock.h"
#include "foundation/showmsg.h"
#include "leave/ui/tagzelledelegate.h"
#include "leave/ui/gruppengrid.h"
#include "leave/ui/gruppenmodel.h"

TGruppenansichtView::TGruppenansichtView(TsDatabase &db, TKalenderDaten &daten, QWidget *parent)
    : QWidget(parent), m_db(db), m_daten(daten), m_model(new TGruppenModel(this)), IC_Gruppen(new QComboBox(this)),
      ME_Minimalbesetzung(new QLineEdit(this)), ED_Vorlauf(new QSpinBox(this)), ED_Nachlauf(new QSpinBox(this)),
      GR_MV(new TGruppenGrid(daten, m_model, this))
{
    setObjectName(QStringLiteral("Gruppenansicht"));
    IC_Gruppen->setObjectName(QStringLiteral("IC_Gruppen"));
    IC_Gruppen->setMinimumWidth(220);
    ME_Minimalbesetzung->setObjectName(QStringLiteral("ME_Minimalbesetzung"));
    ME_Minimalbesetzung->setReadOnly(true);
    ME_Minimalbesetzung->setEnabled(false);
    ME_Minimalbesetzung->setMaximumWidth(60);
    for (QSpinBox *s : {ED_Vorlauf, ED_Nachlauf}) {
        s->setRange(0, 250);
        s->setValue(7);
        s->setKeyboardTracking(false);  // a typed number counts when it is complete
        s->setMaximumWidth(70);
    }
    ED_Vorlauf->setObjectName(QStringLiteral("ED_Vorlauf"));
    ED_Nachlauf->setObjectName(QStringLiteral("ED_Nachlauf"));

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Gruppenauswahl"), this));
    top->addWidget(IC_Gruppen);
    top->addSpacing(12);
    top->addWidget(new QLabel(QStringLiteral("Minimalbesetzung"), this));
    top->addWidget(ME_Minimalbesetzung);
    top->addSpacing(12);
    top->addWidget(new QLabel(QStringLiteral("Vorauf"), this));
    top->addWidget(ED_Vorlauf);
    top->addWidget(new QLabel(QStringLiteral("Nachlauf"), this));
    top->addWidget(ED_Nachlauf);
    top->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(GR_MV);

    // A changed choice loads only while the page is visible; a hidden page needs a LoadGroupView
    // call from outside when it is shown.
    connect(IC_Gruppen, &QComboBox::currentIndexChanged, this, GuardedSlot([this] {
                if (isVisible())
                    LoadGroupView();
            }));
    // The box that was changed comes first, because LeadChanged corrects that one and leaves the
    // other as it is.
    connect(ED_Vorlauf, &QSpinBox::valueChanged, this, GuardedSlot([this] { LeadChanged(ED_Vorlauf, ED_Nachlauf); }));
    connect(ED_Nachlauf, &QSpinBox::valueChanged, this, GuardedSlot([this] { LeadChanged(ED_Nachlauf, ED_Vorlauf); }));
    connect(GR_MV->selectionModel(), &QItemSelectionModel::selectionChanged, this, GuardedSlot([this] { SelectionChanged(); }));
}

void TGruppenansichtView::SetGroupChoices(const QList<TGruppenWahl> &gruppen)
{
    // Clearing and filling the box would emit currentIndexChanged and start a load. LoadGroupView
    // calls this method itself, so that would nest one load inside another.
    const QSignalBlocker block(IC_Gruppen);
    IC_Gruppen->clear();
    for (const TGruppenWahl &g : gruppen)
        IC_Gruppen->addItem(g.Text, g.Guid);
    IC_Gruppen->setCurrentIndex(0);
    // Without a valid request nothing is remembered, so the next load with a valid one fills the
    // choice again.
    m_choicesFor = m_daten.Antrag.valid ? std::optional<qint32>(m_daten.Antrag.Personalnr) : std::nullopt;
}

void TGruppenansichtView::LoadGroupView()
{
    if (CanLoad && !CanLoad())
        return;
    if (!m_daten.Antrag.valid)
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The destructor restores the cursor on every way out, also when the database call throws.
    struct Restore {
        ~Restore() { QGuiApplication::restoreOverrideCursor(); }
    } restore;
    // The groups of the previous requester would show strangers and a minimum that is not theirs.
    if (m_choicesFor != m_daten.Antrag.Personalnr)
        SetGroupChoices(LoadGroupChoices(m_db, m_daten.Antrag));
    // This must follow the refill above, since currentData() is read from the box. The leading ::
    // picks the free function instead of this method.
    TGruppenansicht g = ::LoadGroupView(m_db, m_daten, IC_Gruppen->currentData().toString(), ED_Vorlauf->value(),
                                        ED_Nachlauf->value(), m_daten.Today());
    m_statements = g.Statements;
    ME_Minimalbesetzung->setText(g.Minimalbesetzung);
    m_model->SetView(g);
}

// Empties the table only; the group choice, the lead values and the minimum stay.
void TGruppenansichtView::Clear()
{
    m_model->SetView({});
}

// The fixed columns are a view of their own with their own viewport, so both have to be updated.
void TGruppenansichtView::Repaint()
{
    GR_MV->viewport()->update();
    GR_MV->Personaldaten()->viewport()->update();
}

void TGruppenansichtView::LeadChanged(QSpinBox *changed, QSpinBox *other)
{
    // A negative result means that the value can stay and the view may load; otherwise the result
    // is the value to put back into the box.
    const int corrected = CorrectedLeadValue(m_daten.Antrag.Von, m_daten.Antrag.Bis, changed->value(), other->value());
    if (corrected < 0) {
        LoadGroupView();
        return;
    }
    PlaySound(TSound::Warning);
    ShowMsg(QStringLiteral("!"), window()->windowTitle(), QStringLiteral("Es können nicht mehr als 250 Tage angezeigt werden!"));
    changed->setValue(corrected);  // checks again and loads
}

// Takes the outermost selected columns as the new period, in whatever order they were selected:
// columns 5, 3 and 4 give 3 to 5. Gaps in the selection count as part of the period. Only a valid
// request with status 0 in the mode Mitarbeiter is changed.
void TGruppenansichtView::SelectionChanged()
{
    if (m_daten.Modus != TKalenderModus::Mitarbeiter || !m_daten.Antrag.valid || m_daten.Antrag.Status != 0)
        return;
    const QModelIndexList selected = GR_MV->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    int first = selected.first().column(), last = first;
    for (const QModelIndex &i : selected) {
        first = std::min(first, i.column());
        last = std::max(last, i.column());
    }
    // The first two columns hold person data, and their field names carry no day to convert.
    if (first < TGruppenModel::ErsteTagSpalte)
        return;
    const int von = DayFromFieldName(m_model->FieldName(first));
    const int bis = DayFromFieldName(m_model->FieldName(last));
    // A first day of today or earlier is not taken over: Von keeps its value and only Bis moves.
    // floor drops the time of day before the comparison.
    if (von > std::floor(double(m_daten.Today())))
        m_daten.Antrag.Von = von;
    m_daten.Antrag.Bis = bis;
    emit DatesChanged(m_daten.Antrag.Von, m_daten.Antrag.Bis);
    Repaint();
}
