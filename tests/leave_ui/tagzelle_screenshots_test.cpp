// Renders the month calendar, the group overview and the entitlement overview with the fixture to
// build/screenshots/ for a look by eye.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "leave/ui/anspruchpanel.h"
#include "leave/ui/gruppenansichtview.h"
#include "leave/ui/monatskalenderview.h"
#include "leave/tagzelle_fixture.h"

using namespace kalender;

namespace {

void Save(QWidget *w, const char *name)
{
    // Runs the pending layout and paint work first, so that the picture shows the finished page.
    QApplication::processEvents();
    const QString dir = QStringLiteral(STECH_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    // A failed ASSERT leaves just this function; the test goes on with its next picture.
    ASSERT_TRUE(w->grab().save(dir + "/" + name + ".png")) << name;
}

TEST(Screenshots, CalendarGroupOverviewAndEntitlement)
{
    FixedClock clock;
    TestDatabase db;
    InstallFixture(db.Db());
    TKalenderDaten daten;
    daten.Antrag = AnnasRequest();
    daten.Antrag.Von = D(2026, 6, 24);  // framed red (staffing), yellow (weekend) and green
    daten.Antrag.Bis = D(2026, 7, 1);
    daten.Modus = TKalenderModus::Mitarbeiter;
    daten.Zeitarten = LoadTimeTypeAttributes(db.Db());

    QWidget page;
    // The layout and the child widgets belong to the page, which lives on the stack and deletes
    // them at the end of the test.
    auto *layout = new QVBoxLayout(&page);
    auto *te = new QLineEdit(&page);
    te->setObjectName("TE_Anzeigedatum");
    te->setReadOnly(true);
    te->setText("17.06.2026");
    auto *kalender = new TMonatskalender(daten, &page);
    kalender->SetAnzeigedatum(te);
    layout->addWidget(te);
    layout->addWidget(kalender);
    page.resize(960, 330);
    // The loaded month also supplies the group choices for the group overview below.
    const TMonatsDaten m = kalender->Load(db.Db());
    page.show();
    Save(&page, "antrag_einzelansicht");

    TGruppenansichtView gruppen(db.Db(), daten);
    gruppen.resize(960, 230);
    gruppen.SetGroupChoices(m.Gruppen);
    gruppen.show();
    gruppen.LoadGroupView();
    Save(&gruppen, "antrag_gruppenansicht");

    TAnspruchPanel panel;
    // A copy, so that the dates set here leave the request in daten alone. The span from 28
    // December to 4 January touches two years, which is why the accounts of both 2026 and 2027 are
    // loaded.
    TKalenderAntrag a = daten.Antrag;
    a.Von = D(2026, 12, 28);
    a.Bis = D(2027, 1, 4);
    a.Anfang = 1;
    panel.SetRecords(CalcEntitlement(a, false, kHeute, daten.Check, LoadAccounts(db.Db(), a, {2026, 2027})).TM_Info);
    panel.resize(340, 170);
    panel.show();
    Save(&panel, "antrag_anspruch");
}

}  // namespace
