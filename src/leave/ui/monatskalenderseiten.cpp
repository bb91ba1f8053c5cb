/*
 * Ties the month calendar, the group view and the entitlement panel to one shared m_daten. The
 * setters only store what they get; the load methods and CalcEntitlement then work from it. Dates
 * picked in either calendar arrive in MouseDates, which passes them on and has the entitlement
 * calculated again.
 */
#include "monatskalenderseiten.h"

#include <QGuiApplication>
#include <QVBoxLayout>

#include "dataaccess/dataset.h"
#include "foundation/clock.h"
#include "leave/ui/anspruchpanel.h"
#include "leave/ui/gruppenansichtview.h"
#include "leave/ui/monatskalenderview.h"

namespace {
// Returns the widget in its own type, so that the constructor can create, place and store it in
// one initialiser.
template <class W>
W *placeInto(QWidget *parent, W *w)
{
    // The window's page may bring a layout of its own; the widget fills it either way.
    QLayout *layout = parent->layout();
    if (!layout) {
        layout = new QVBoxLayout(parent);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(w);
    return w;
}
}  // namespace

TAntragKalenderSeiten::TAntragKalenderSeiten(TsDatabase &db, QWidget *einzelansicht, QWidget *gruppenansicht,
                                             QWidget *anspruch, QObject *parent)
    : QObject(parent), m_db(db), m_kalender(placeInto(einzelansicht, new TMonatskalender(m_daten, einzelansicht))),
      m_gruppen(placeInto(gruppenansicht, new TGruppenansichtView(db, m_daten, gruppenansicht))),
      m_info(placeInto(anspruch, new TAnspruchPanel(anspruch)))
{
    // m_canLoad is read at the time of the call, so SetCanLoad may follow later. An unset
    // condition counts as permission.
    m_gruppen->CanLoad = [this] { return !m_canLoad || m_canLoad(); };
    connect(m_kalender, &TMonatskalender::DatesChanged, this, &TAntragKalenderSeiten::MouseDates);
    connect(m_gruppen, &TGruppenansichtView::DatesChanged, this, &TAntragKalenderSeiten::MouseDates);
}

void TAntragKalenderSeiten::SetRequest(const TKalenderAntrag &antrag, TKalenderModus modus, bool editing)
{
    m_daten.Antrag = antrag;
    m_daten.Modus = modus;
    m_editing = editing;
}

void TAntragKalenderSeiten::SetTimeTypes(const TsDataSet &zeitarten) { m_daten.Zeitarten = TimeTypeAttributesFrom(zeitarten); }
void TAntragKalenderSeiten::SetDayColours(const TTagFarben &farben) { m_daten.Farben = farben; }
void TAntragKalenderSeiten::SetAnzeigedatum(QLineEdit *box) { m_kalender->SetAnzeigedatum(box); }
void TAntragKalenderSeiten::SetCanLoad(std::function<bool()> canLoad) { m_canLoad = std::move(canLoad); }

void TAntragKalenderSeiten::LoadMonths()
{
    if ((m_canLoad && !m_canLoad()) || !m_daten.Antrag.valid)
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    struct Restore {
        ~Restore() { QGuiApplication::restoreOverrideCursor(); }
    } restore;
    const TMonatsDaten m = m_kalender->Load(m_db);
    // The choices come from the load just made, which spares the group view a query of its own.
    // Its signals are blocked while filling, so the group table is not loaded here.
    m_gruppen->SetGroupChoices(m.Gruppen);
}

void TAntragKalenderSeiten::RepaintMonths() { m_kalender->Repaint(); }

void TAntragKalenderSeiten::LoadGroupView() { m_gruppen->LoadGroupView(); }

// Without a valid request the panel goes back to its blank year instead of keeping old figures.
void TAntragKalenderSeiten::CalcEntitlement()
{
    if (!m_daten.Antrag.valid) {
        m_info->SetRecords({});
        return;
    }
    const TDateTime today = m_daten.Today();
    // The accounts of this year and the next are loaded: with today in 2026, those of 2026 and
    // 2027.
    const TUrlaubskonten konten = LoadAccounts(m_db, m_daten.Antrag, {YearOf(today), YearOf(today) + 1});
    const TAnspruchErgebnis r = ::CalcEntitlement(m_daten.Antrag, m_editing, today, m_daten.Check, konten);
    m_info->SetRecords(r.TM_Info);
    // After a correction both views show outdated dates, so they are repainted, and listeners are
    // told the dates now in the request.
    if (r.DatenKorrigiert) {
        m_kalender->Repaint();
        m_gruppen->Repaint();
        emit DatesChanged(m_daten.Antrag.Von, m_daten.Antrag.Bis);
    }
}

void TAntragKalenderSeiten::ClearViews()
{
    m_kalender->Clear();
    m_gruppen->Clear();
}

// The editing flag is set first because the calculation takes it as an argument. If that
// calculation corrects the dates, DatesChanged goes out a second time for the same selection.
void TAntragKalenderSeiten::MouseDates(TDateTime von, TDateTime bis)
{
    // The window puts the request into edit mode and writes the dates; the figures follow.
    m_editing = true;
    emit DatesChanged(von, bis);
    CalcEntitlement();
}
