// The leave request window driven through its widgets, opened from the real main window.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>

#include "dataaccess/tstransactionscope.h"
#include "foundation/ui/messagedialog.h"
#include "leave/ui/anspruchpanel.h"
#include "leave/ui/ztantrag.h"
#include "leave/leavefixture.h"
#include "support/waitfor.h"
#include "terminal_ui/terminalfixture.h"

namespace {

// Each test takes the path a user takes: SignOn, OpenRequests, clicks and keystrokes in the
// window, and then checks both the widgets and the rows in the database. SetUp gives each test its
// own database with leave data and five users before the program starts. Questions the window asks
// are answered through msgs, which also records their texts, so an answer has to be queued before
// the click that raises the question. Assertions read the tables directly wherever it matters what
// was stored and not only what is shown.
class AntragWindowTest : public TerminalTest
{
protected:
    // The order matters: leave data, committed users and the configuration are all in place before
    // Start brings the program up, so the first SignOn in a test finds its user.
    void SetUp() override
    {
        TerminalTest::SetUp();
        db = std::make_unique<TestDatabase>();
        LeaveFixture::FillLeaveData(db->Db());
        TsTransactionScope users(&db->Db());
        // The pairs hold the number first, but the parameter list is "B;P", so the name is bound
        // first: "emil" becomes BEDIENERNR and 2001 PERSONALNR. PASSWORT stays NULL, and the tests
        // sign on with an empty password.
        for (auto [pnr, name] : {std::pair{2001, "emil"}, std::pair{2002, "lea"}, std::pair{2003, "udo"},
                                 std::pair{2005, "beide"}, std::pair{2009, "nie"}})
            users.Exec("INSERT INTO USERTABLE (PROGRAMM, BEDIENERNR, PERSONALNR, PASSWORT) VALUES (\"TAMOR\", :B, :P, NULL)",
                       "B;P", QVariantList{name, pnr});
        users.Commit();
        WriteConfig({"ZTSERVICE=0"});
        Start();
    }

    // Presses "Anträge" and returns the window it opened.
    TZTAntrag *OpenRequests()
    {
        // Several request windows can hang under the main window at once, so the new one is found
        // by comparing with those that were there before the click.
        const QList<TZTAntrag *> before = window->findChildren<TZTAntrag *>();
        Click(window, "BB_Antrag");
        ProcessEvents();
        for (TZTAntrag *w : window->findChildren<TZTAntrag *>()) {
            if (!before.contains(w))
                return w;
        }
        // Reached when the click left no new window behind. Callers assert on the result before
        // they use it.
        return nullptr;
    }

    // Texts of the list: group rows as they read, request rows by their time type and date.
    static QStringList ListTexts(QTreeView *tree, const QModelIndex &parent = {}, const QString &indent = {})
    {
        // Walks the tree depth first, with two more spaces for each level. A row with children
        // counts as a group and gives column 0 only, a row without gives columns 0 and 1. An empty
        // model yields an empty list, which the tests use to show that nothing is left.
        QStringList lines;
        QAbstractItemModel *m = tree->model();
        for (int r = 0; r < m->rowCount(parent); ++r) {
            const QModelIndex i = m->index(r, 0, parent);
            if (m->hasChildren(i)) {
                lines << indent + i.data().toString();
                lines << ListTexts(tree, i, indent + "  ");
            } else {
                lines << indent + i.data().toString() + " " + m->index(r, 1, parent).data().toString();
            }
        }
        return lines;
    }

    // Clicks the first request row below the groups.
    static void ClickFirstRequest(QTreeView *tree)
    {
        // Goes down the first child of each level until a row has no children, so it works for the
        // employee's two group levels and the leader's three alike.
        QModelIndex i = tree->model()->index(0, 0);
        while (tree->model()->hasChildren(i))
            i = tree->model()->index(0, 0, i);
        // In an empty list the index is invalid and the loop ends at once, so the failure shows
        // here. The assert leaves only this helper; the calling test runs on.
        ASSERT_TRUE(i.isValid());
        // Has to come before visualRect: a row that is scrolled out of view or under a collapsed
        // group has no usable rectangle, and the click would miss it.
        tree->scrollTo(i);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(i).center());
        ProcessEvents();
    }

    // Reads the stored state of a request, independent of what a window shows. The tests meet 0
    // for created, 1 for submitted, 2 for approved, 3 for rejected and 4 for withdrawn.
    int Status(const QString &guid)
    {
        return ToInt(VarField(Query("SELECT STATUS FROM ZT_ANTRAG WHERE GUID = :G", "G", guid), "STATUS").toString());
    }
};

// One request is followed through its whole life by its GUID: created, submitted, approved by one
// group, rejected by the other, withdrawn and deleted. Three people act on it in turn, so each
// step relies on the state the one before left in the database.
TEST_F(AntragWindowTest, EmployeeFilesAndLeaderApproves)
{
    SignOn("emil", "");
    ASSERT_EQ(window->Core().PersonalNr(), 2001);
    TZTAntrag *w = OpenRequests();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isModal());
    EXPECT_EQ(w->parent(), window.data());
    EXPECT_EQ(w->windowTitle(), "Antrag <Mitarbeiter>");
    EXPECT_FALSE(Child<QWidget>(w, "BS_Ansicht")->isVisible());
    EXPECT_TRUE(Child<QWidget>(w, "BB_Abg")->isVisible());
    EXPECT_FALSE(Child<QWidget>(w, "BB_Gen")->isVisible());
    EXPECT_FALSE(Child<QWidget>(w, "BB_Genehmigen")->isVisible());

    // "Neuen Hauptsatz": stored at once for tomorrow, shown in the list and the editor.
    Click(w, "B_AddHaupt");
    const QString guid = VarField(Query("SELECT GUID FROM ZT_ANTRAG WHERE PERSONALNR = 2001"), "GUID").toString();
    ASSERT_FALSE(guid.isEmpty());
    EXPECT_EQ(Status(guid), 0);
    auto *tree = Child<QTreeView>(w, "GR_AAV");
    // The date in the list is today's, while the leave itself starts tomorrow, as "ED_Von" shows
    // on the next line.
    EXPECT_EQ(ListTexts(tree), QStringList({"Status : Erstellt", "  Zeitart : U", "    U " + DateToStr(Date())}));
    EXPECT_EQ(Child<QLineEdit>(w, "ED_Von")->text(), DateToStr(Date() + 1));
    // "BT_OK" is enabled only while an edit is pending. The tests use it throughout to tell
    // whether the window is editing.
    EXPECT_FALSE(Child<QWidget>(w, "BT_OK")->isEnabled());

    // The last day typed into "Bis": "Datensatz reffreschen" drops it, "Speichern" keeps it.
    auto *bis = Child<QLineEdit>(w, "ED_Bis");
    // Selecting everything first makes the keystrokes replace the old date instead of adding to
    // it; Return then completes the entry.
    bis->selectAll();
    QTest::keyClicks(bis, DateToStr(Date() + 5));
    QTest::keyClick(bis, Qt::Key_Return);
    ProcessEvents();
    Click(w, "BT_Cancel");
    // The typed date, today + 5, is gone and the stored one, today + 1, is back.
    EXPECT_EQ(bis->text(), DateToStr(Date() + 1));
    bis->selectAll();
    QTest::keyClicks(bis, DateToStr(Date() + 2));
    QTest::keyClick(bis, Qt::Key_Return);
    ProcessEvents();
    EXPECT_TRUE(Child<QWidget>(w, "BT_OK")->isEnabled());
    Click(w, "BT_OK");
    EXPECT_FALSE(Child<QWidget>(w, "BT_OK")->isEnabled());
    EXPECT_EQ(ToDateTime(VarField(Query("SELECT BIS FROM ZT_ANTRAG WHERE GUID = :G", "G", guid), "BIS")), Date() + 2);

    // "Abgeben", answered Yes: booked, decisions open, buttons turned at once.
    msgs.Answer(mrYes);
    Click(w, "BB_Abg");
    ASSERT_EQ(msgs.messages.size(), 1u) << msgs.Texts().join('\n').toStdString();
    EXPECT_EQ(msgs.Last().caption, "Antrag <Mitarbeiter>");
    EXPECT_EQ(Status(guid), 1);
    // One booking for each day of the span: from today + 1 to today + 2 makes two. The one-day
    // request in StaleWindowCannotDeleteASubmittedRequest gets one.
    EXPECT_EQ(ToInt(VarField(Query("SELECT COUNT(*) AS N FROM ZT_BUCHUNG WHERE ANTRAG = :G", "G", guid), "N")
                        .toString()),
              2);
    EXPECT_FALSE(Child<QWidget>(w, "BB_Abg")->isEnabled());
    EXPECT_FALSE(Child<QWidget>(w, "BB_Abgeben")->isEnabled());
    EXPECT_TRUE(Child<QWidget>(w, "BB_Zurueck")->isEnabled());
    // Once submitted, the dates can no longer be changed, and withdrawing is the way on.
    EXPECT_FALSE(Child<QWidget>(w, "ED_Von")->isEnabled());
    EXPECT_EQ(ListTexts(tree), QStringList({"Status : Beantragt", "  Zeitart : U", "    U " + DateToStr(Date())}));
    auto *status = Child<QTableView>(w, "GR_GruppenStatus");
    // One row for each group that has to decide, here G1 and G2.
    EXPECT_EQ(status->model()->rowCount(), 2);
    EXPECT_EQ(status->model()->index(0, 3).data().toString(), "Offen");

    // A second press opens a second window; closing frees it.
    QPointer<TZTAntrag> second = OpenRequests();
    // Held in a QPointer because closing destroys the window: the pointer turns null by itself,
    // which is what the wait below looks for.
    ASSERT_TRUE(second);
    EXPECT_NE(second.data(), w);
    Click(second, "BT_Exit");
    EXPECT_TRUE(WaitFor([&] { return second.isNull(); }, 2000));

    // The leader of the first group sees the new request at sign-on and approves it.
    Click(window, "BT_Anmeldung");
    SignOn("lea", "");
    // The button carries the mark from sign-on, before any request window is opened.
    EXPECT_TRUE(Child<QToolButton>(window, "BB_Antrag")->property("neueAntraege").toBool());
    EXPECT_EQ(Child<QToolButton>(window, "BB_Antrag")->toolTip(), "Neue Anträge vorhanden");
    TZTAntrag *l = OpenRequests();
    ASSERT_TRUE(l);
    // Opening the window is enough to take the mark off; no decision has been made yet.
    EXPECT_FALSE(Child<QToolButton>(window, "BB_Antrag")->property("neueAntraege").toBool());
    EXPECT_EQ(l->windowTitle(), "Antrag <Gruppenleiter / Stellvertreter>");
    EXPECT_TRUE(Child<QWidget>(l, "BB_Gen")->isVisible());
    EXPECT_FALSE(Child<QWidget>(l, "BB_Abg")->isVisible());
    EXPECT_FALSE(Child<QWidget>(l, "B_AddHaupt")->isEnabled());
    auto *ltree = Child<QTreeView>(l, "GR_AAV");
    // The leader's list has one level more than the employee's: the group stands between status
    // and time type, so the request is indented by six spaces.
    EXPECT_EQ(ListTexts(ltree), QStringList({"Status : Beantragt", "  Gruppe : G1", "    Zeitart : U",
                                             "      U " + DateToStr(Date())}));
    ClickFirstRequest(ltree);
    EXPECT_TRUE(Child<QWidget>(l, "BB_Gen")->isEnabled());
    EXPECT_TRUE(Child<QWidget>(l, "BB_Genehmigen")->isEnabled());
    Click(l, "BB_Genehmigen");  // the toolbar item does what the button does
    // A decision is stored per request and group. G1 now holds 2, while the request's own STATUS
    // stays at 1 until the other group has decided as well.
    EXPECT_EQ(VarField(Query("SELECT STATUS FROM ZT_ANTRAG_STATUS WHERE A_GUID = :G AND MG_GUID = :M", "G;M",
                             QVariantList{guid, LeaveFixture::kG1}),
                       "STATUS")
                  .toString(),
              "2");
    EXPECT_EQ(Status(guid), 1);  // the second group is still open
    EXPECT_FALSE(Child<QWidget>(l, "BB_Gen")->isEnabled());
    auto *lstatus = Child<QTableView>(l, "GR_GruppenStatus");
    QStringList decisions;
    for (int r = 0; r < lstatus->model()->rowCount(); ++r)
        decisions << lstatus->model()->index(r, 0).data().toString() + "=" + lstatus->model()->index(r, 3).data().toString();
    // Sorted so that the comparison does not depend on the order in which the groups are listed.
    decisions.sort();
    EXPECT_EQ(decisions, QStringList({"G1=Genehmigt", "G2=Offen"}));
    // The one message is still the question from submitting: approving asked nothing.
    EXPECT_TRUE(msgs.messages.size() == 1u) << msgs.Texts().join('\n').toStdString();

    // The second group rejects: every booking goes.
    Click(window, "BT_Anmeldung");
    SignOn("udo", "");
    TZTAntrag *u = OpenRequests();
    ASSERT_TRUE(u);
    ClickFirstRequest(Child<QTreeView>(u, "GR_AAV"));
    Click(u, "BB_Abl");
    // A single rejection settles the request even though G1 has approved it, and the two bookings
    // made on submitting are removed.
    EXPECT_EQ(Status(guid), 3);
    EXPECT_EQ(ToInt(VarField(Query("SELECT COUNT(*) AS N FROM ZT_BUCHUNG WHERE ANTRAG = :G", "G", guid), "N")
                        .toString()),
              0);

    // The employee signs on again (the window of the first sign-on went with it), withdraws the
    // request, then deletes it.
    Click(window, "BT_Anmeldung");
    SignOn("emil", "");
    w = OpenRequests();
    ASSERT_TRUE(w);
    tree = Child<QTreeView>(w, "GR_AAV");
    // Drops the messages recorded so far, so that the list compared below holds just the two
    // questions of withdrawing and deleting.
    msgs.Clear();
    msgs.Answer(mrYes);
    Click(w, "BB_Zurueckziehen");
    EXPECT_EQ(Status(guid), 4);
    // A withdrawn request can be submitted again.
    EXPECT_TRUE(Child<QWidget>(w, "BB_Abg")->isEnabled());
    msgs.Answer(mrYes);
    Click(w, "BT_Delete");
    EXPECT_EQ(msgs.Texts(), QStringList({"Alle Vorgesetzte und Stellvertreter informieren und entsprechende Buchugen "
                                         "löschen?",
                                         "Diesen Antrag löschen?"}));
    // Counts the whole table without a condition, so it also shows that no other request was
    // created along the way.
    EXPECT_EQ(ToInt(VarField(Query("SELECT COUNT(*) AS N FROM ZT_ANTRAG"), "N").toString()), 0);
    EXPECT_TRUE(ListTexts(tree).isEmpty());
}

// Covers what depends on the person signed on: 2005 is employee and leader in one and can switch
// views, 2009 belongs to no group and gets no window.
TEST_F(AntragWindowTest, ViewsAndRefusal)
{
    // Both roles: the leader view first, "Ansicht" switches.
    SignOn("beide", "");
    TZTAntrag *w = OpenRequests();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "Antrag <Gruppenleiter / Stellvertreter>");
    EXPECT_TRUE(Child<QWidget>(w, "BS_Ansicht")->isVisible());
    auto *mitarbeiter = Child<QAction>(w, "BB_Mitarbeiter");
    auto *vorgesetzter = Child<QAction>(w, "BB_Vorgesetzter");
    EXPECT_TRUE(vorgesetzter->isChecked());
    ChooseFromMenu(w, "BS_Ansicht", "BB_Mitarbeiter");
    ProcessEvents();
    EXPECT_EQ(w->windowTitle(), "Antrag <Mitarbeiter>");
    EXPECT_TRUE(mitarbeiter->isChecked());
    EXPECT_FALSE(vorgesetzter->isChecked());
    EXPECT_TRUE(Child<QWidget>(w, "BB_Abg")->isVisible());
    EXPECT_TRUE(Child<QWidget>(w, "B_AddHaupt")->isEnabled());
    // The two status fields take turns: "ED_Status" belongs to the employee view, "ED_GStatus" to
    // the leader view.
    EXPECT_TRUE(Child<QWidget>(w, "ED_Status")->isVisible());
    EXPECT_FALSE(Child<QWidget>(w, "ED_GStatus")->isVisible());

    // Two requests, the second submitted; focusing the first turns the buttons back.
    Click(w, "B_AddHaupt");
    Click(w, "B_AddHaupt");
    msgs.Answer(mrYes);
    // Acts on the focused request, which is the one added last.
    Click(w, "BB_Abgeben");
    EXPECT_FALSE(Child<QWidget>(w, "BB_Abg")->isEnabled());
    EXPECT_FALSE(Child<QWidget>(w, "BB_Abgeben")->isEnabled());
    auto *tree = Child<QTreeView>(w, "GR_AAV");
    ClickFirstRequest(tree);
    EXPECT_TRUE(Child<QWidget>(w, "BB_Abg")->isEnabled());
    EXPECT_TRUE(Child<QWidget>(w, "ED_Von")->isEnabled());
    // The first row turns out to be the request not yet submitted, so the list puts created
    // requests ahead of submitted ones. The buttons have to follow the focused row and not the
    // last action.
    EXPECT_EQ(Child<QComboBox>(w, "ED_Status")->currentText(), "Erstellen");

    // The hint of the request under the mouse, after a pause.
    QModelIndex row = tree->model()->index(0, 0);
    // The same way down as in ClickFirstRequest, but without a click: the hint has to come from
    // hovering alone.
    while (tree->model()->hasChildren(row))
        row = tree->model()->index(0, 0, row);
    QTest::mouseMove(tree->viewport(), tree->visualRect(row).center());
    EXPECT_TRUE(WaitFor([] { return QToolTip::isVisible(); }, 3000));
    // The hint is rich text, so the angle brackets around the name arrive escaped. Unescaped, the
    // name would be taken for a tag and vanish.
    EXPECT_TRUE(QToolTip::text().contains("Mitarbeiter : 2005 &lt;Person 2005&gt;")) << QToolTip::text().toStdString();
    EXPECT_TRUE(QToolTip::text().contains("Courier"));
    msgs.Clear();
    ChooseFromMenu(w, "BS_Ansicht", "BB_Vorgesetzter");
    ProcessEvents();
    EXPECT_EQ(w->windowTitle(), "Antrag <Gruppenleiter / Stellvertreter>");
    EXPECT_FALSE(Child<QWidget>(w, "ED_Status")->isVisible());
    EXPECT_TRUE(Child<QWidget>(w, "ED_GStatus")->isVisible());
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();

    // Nobody's request window refuses itself.
    Click(window, "BT_Anmeldung");
    SignOn("nie", "");
    // Counted before the click, so that the check holds however many windows are open already. The
    // refused window may exist for a moment, hence the wait until the number is back.
    const qsizetype open = window->findChildren<TZTAntrag *>().size();
    Click(window, "BB_Antrag");
    EXPECT_TRUE(WaitFor([&] { return window->findChildren<TZTAntrag *>().size() == open; }, 2000));
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_TRUE(msgs.Last().text.startsWith("Die Angemeldetet Personalnummer gehört keiner Gruppe an"));
}

// Guards the switch back to the leader view: the focused request must bring its buttons and group
// decisions with it, without a click in the list.
TEST_F(AntragWindowTest, ViewSwitchShowsTheFocusedRequestAtOnce)
{
    // A request of 2006 waits for group G3, which 2005 leads.
    const QString guid = "AB000000-0000-4000-8000-000000000001";
    // 2006 is not among the users SetUp creates, so the request is written straight into the
    // tables, as submitted and for one day, today + 3. It has to be there before the window loads
    // its list.
    Query("INSERT INTO ZT_ANTRAG (GUID, PERSONALNR, VOM, ZEITART, VON, BIS, STATUS, ANFANG, MITTE, ENDE) "
          "VALUES (:G, 2006, :VOM, \"U\", :VON, :VON, 1, 0, 0, 0)",
          "G;VOM;VON", QVariantList{guid, QVariant::fromValue(Date()), QVariant::fromValue(TDateTime(Date() + 3))});
    // G3 is the only group to decide, so its approval at the end takes the request straight to
    // status 2.
    Query("INSERT INTO ZT_ANTRAG_STATUS (A_GUID, MG_GUID, STATUS) VALUES (:G, :M, \"\")", "G;M",
          QVariantList{guid, LeaveFixture::kG3});
    SignOn("beide", "");
    TZTAntrag *w = OpenRequests();
    ASSERT_TRUE(w);
    auto *status = Child<QTableView>(w, "GR_GruppenStatus");
    EXPECT_TRUE(Child<QWidget>(w, "BB_Gen")->isEnabled());
    ChooseFromMenu(w, "BS_Ansicht", "BB_Mitarbeiter");
    ProcessEvents();
    EXPECT_EQ(status->model()->rowCount(), 0);  // no request of his own
    ChooseFromMenu(w, "BS_Ansicht", "BB_Vorgesetzter");
    ProcessEvents();
    // Without touching the list: the request's buttons and decisions are there.
    EXPECT_TRUE(Child<QWidget>(w, "BB_Gen")->isEnabled());
    EXPECT_TRUE(Child<QWidget>(w, "BB_Abl")->isEnabled());
    EXPECT_TRUE(Child<QWidget>(w, "BB_Genehmigen")->isEnabled());
    ASSERT_EQ(status->model()->rowCount(), 1);
    EXPECT_EQ(status->model()->index(0, 0).data().toString(), "G3");
    // And the decision goes through.
    Click(w, "BB_Gen");
    EXPECT_EQ(Status(guid), 2);
}

// A new request runs from today + 1 to today + 1. Moving "Ab" to today + 5 alone puts the end
// before the start, so saving must fail without touching the row or the typed text.
TEST_F(AntragWindowTest, BisBeforeAbIsRefusedAtSave)
{
    SignOn("emil", "");
    TZTAntrag *w = OpenRequests();
    ASSERT_TRUE(w);
    Click(w, "B_AddHaupt");
    const QString guid = VarField(Query("SELECT GUID FROM ZT_ANTRAG WHERE PERSONALNR = 2001"), "GUID").toString();
    auto *von = Child<QLineEdit>(w, "ED_Von");
    von->selectAll();
    QTest::keyClicks(von, DateToStr(Date() + 5));
    QTest::keyClick(von, Qt::Key_Return);
    ProcessEvents();
    msgs.Clear();
    Click(w, "BT_OK");
    EXPECT_EQ(msgs.Texts(), QStringList{"Das Datum \"Bis\" liegt vor dem Datum \"Ab\". Bitte den Zeitraum korrigieren."});
    // The row still holds the old start, although the field shows the new one.
    EXPECT_EQ(ToDateTime(VarField(Query("SELECT VON FROM ZT_ANTRAG WHERE GUID = :G", "G", guid), "VON")), Date() + 1);
    EXPECT_TRUE(Child<QWidget>(w, "BT_OK")->isEnabled());  // still being edited: nothing typed is lost
    EXPECT_EQ(von->text(), DateToStr(Date() + 5));
    // The user moves "Bis" behind it and saves.
    auto *bis = Child<QLineEdit>(w, "ED_Bis");
    bis->selectAll();
    QTest::keyClicks(bis, DateToStr(Date() + 6));
    QTest::keyClick(bis, Qt::Key_Return);
    ProcessEvents();
    Click(w, "BT_OK");
    // With today + 5 to today + 6 the span is in order, and both changes are stored by the one
    // save.
    EXPECT_FALSE(Child<QWidget>(w, "BT_OK")->isEnabled());
    const QVariant row = Query("SELECT VON, BIS FROM ZT_ANTRAG WHERE GUID = :G", "G", guid);
    EXPECT_EQ(ToDateTime(VarField(row, "VON")), Date() + 5);
    EXPECT_EQ(ToDateTime(VarField(row, "BIS")), Date() + 6);
}

// Closing the window is always allowed: a pending edit is stored, or named and dropped when it
// cannot be.
TEST_F(AntragWindowTest, ClosingStoresOrDropsThePendingEdit)
{
    SignOn("emil", "");
    // A submitted request of emil from the day after tomorrow on.
    const QString other = TsCustomTable::NewGuid();
    Query("INSERT INTO ZT_ANTRAG (GUID, PERSONALNR, VOM, ZEITART, VON, BIS, STATUS, ANFANG, MITTE, ENDE) "
          "VALUES (:G, 2001, :VOM, \"U\", :VON, :BIS, 1, 0, 0, 0)",
          "G;VOM;VON;BIS",
          QVariantList{other, QVariant::fromValue(Date()), QVariant::fromValue(TDateTime(Date() + 3)),
                       QVariant::fromValue(TDateTime(Date() + 4))});
    const QString dropped = "\r\nDie Änderung wird verworfen.";
    // Each case starts from a new request for today + 1 alone, types one date and closes the
    // window. "Bis" 2 gives 1 to 2, which fits and is stored. "Ab" 5 gives 5 to 1, and "Bis" 3
    // gives 1 to 3, which meets the submitted 3 to 4; in both the row stays at 1 to 1 and one
    // message is shown.
    struct Case {
        const char *name;
        const char *field;
        int day;              // typed into the field: today + day
        int von, bis;         // stored afterwards, days from today
        QString message;      // shown on closing
    } cases[] = {
        {"a span that fits", "ED_Bis", 2, 1, 2, {}},
        {"Bis before Ab", "ED_Von", 5, 1, 1,
         "Das Datum \"Bis\" liegt vor dem Datum \"Ab\". Bitte den Zeitraum korrigieren." + dropped},
        {"overlapping the submitted request", "ED_Bis", 3, 1, 1,
         "Der Antrag überschneidet sich mit dem Antrag vom " + DateToStr(Date() + 3) + " bis " + DateToStr(Date() + 4)
             + " (Beantragt)." + dropped},
    };
    for (const Case &c : cases) {
        // Removes the request of the case before, so that the query for STATUS 0 below finds
        // exactly the one added in this round.
        Query("DELETE FROM ZT_ANTRAG WHERE GUID <> :G", "G", other);
        QPointer<TZTAntrag> w = OpenRequests();
        ASSERT_TRUE(w) << c.name;
        Click(w, "B_AddHaupt");
        const QString guid =
            VarField(Query("SELECT GUID FROM ZT_ANTRAG WHERE PERSONALNR = 2001 AND STATUS = 0"), "GUID").toString();
        auto *edit = Child<QLineEdit>(w, c.field);
        edit->selectAll();
        QTest::keyClicks(edit, DateToStr(Date() + c.day));
        QTest::keyClick(edit, Qt::Key_Return);
        ProcessEvents();
        // Without a pending edit, closing would have nothing to store or drop and the case would
        // prove nothing.
        ASSERT_TRUE(Child<QWidget>(w, "BT_OK")->isEnabled()) << c.name;  // being edited
        msgs.Clear();
        Click(w, "BT_Exit");
        // Keeps events running while it waits, so the window's destruction can take place. The
        // rows are read after that, when closing has done all its work.
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.isNull(); }, 2000)) << c.name;
        EXPECT_EQ(msgs.Texts(), c.message.isEmpty() ? QStringList() : QStringList{c.message}) << c.name;
        const QVariant row = Query("SELECT VON, BIS FROM ZT_ANTRAG WHERE GUID = :G", "G", guid);
        EXPECT_EQ(ToDateTime(VarField(row, "VON")), Date() + c.von) << c.name;
        EXPECT_EQ(ToDateTime(VarField(row, "BIS")), Date() + c.bis) << c.name;
        // The expectation above does not end the loop, so a window that failed to close is removed
        // here instead of lingering into the next case.
        if (w)
            w->deleteLater();
    }
}

// The detail editor writes what the person types and chooses into the request, and shows
// whichever request the list focuses.
TEST_F(AntragWindowTest, EditorsWriteAndFollowTheFocusedRequest)
{
    SignOn("emil", "");
    TZTAntrag *w = OpenRequests();
    ASSERT_TRUE(w);
    Click(w, "B_AddHaupt");
    const QString first = VarField(Query("SELECT GUID FROM ZT_ANTRAG WHERE PERSONALNR = 2001"), "GUID").toString();
    auto *text = Child<QPlainTextEdit>(w, "ED_Text");
    text->setFocus();
    TypeText(text, "Hochzeit");
    // The number chosen is the number stored: 0 reads "Ganzer Tag", 2 "Halber Tag Schichtanfang"
    // and 3 "Halber Tag Schichtende".
    Choose(w, "ED_Anfang", 2);
    Choose(w, "ED_Ende", 3);
    Click(w, "BT_OK");
    QVariant row = Query("SELECT TEXT, ANFANG, ENDE FROM ZT_ANTRAG WHERE GUID = :G", "G", first);
    EXPECT_EQ(VarField(row, "TEXT").toString(), "Hochzeit");
    EXPECT_EQ(VarField(row, "ANFANG").toString(), "2");
    EXPECT_EQ(VarField(row, "ENDE").toString(), "3");

    // A new request shows its own empty values; the list's click brings the first one back,
    // and showing it opens no edit.
    Click(w, "B_AddHaupt");
    auto *anfang = Child<QComboBox>(w, "ED_Anfang");
    EXPECT_EQ(text->toPlainText(), "");
    EXPECT_EQ(anfang->currentText(), "Ganzer Tag");
    auto *tree = Child<QTreeView>(w, "GR_AAV");
    QModelIndex firstRow;
    // Both requests show the same time type and date, so only the GUID in column 5 tells them
    // apart. It is a std::function because the lambda has to call itself for the rows below a
    // group.
    std::function<void(const QModelIndex &)> find = [&](const QModelIndex &parent) {
        for (int r = 0; r < tree->model()->rowCount(parent); ++r) {
            const QModelIndex i = tree->model()->index(r, 0, parent);
            if (tree->model()->hasChildren(i))
                find(i);
            else if (tree->model()->index(r, 5, parent).data().toString() == first)
                firstRow = i;
        }
    };
    find({});
    ASSERT_TRUE(firstRow.isValid());
    tree->scrollTo(firstRow);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(firstRow).center());
    ProcessEvents();
    EXPECT_EQ(text->toPlainText(), "Hochzeit");
    EXPECT_EQ(anfang->currentText(), "Halber Tag Schichtanfang");
    EXPECT_EQ(Child<QComboBox>(w, "ED_Ende")->currentText(), "Halber Tag Schichtende");
    EXPECT_FALSE(Child<QWidget>(w, "BT_OK")->isEnabled());
    // The other request must have kept its own empty values: nothing shown for the first one may
    // have been written into it.
    row = Query("SELECT TEXT, ANFANG FROM ZT_ANTRAG WHERE PERSONALNR = 2001 AND GUID <> :G", "G", first);
    EXPECT_EQ(VarField(row, "TEXT").toString(), "");
    EXPECT_EQ(VarField(row, "ANFANG").toString(), "0");
}

// The per-day check is a stored procedure over two years: every load of a page runs it once.
TEST_F(AntragWindowTest, CheckRunsOncePerLoad)
{
    SignOn("emil", "");
    QPointer<TZTAntrag> first = OpenRequests();
    ASSERT_TRUE(first);
    // Leaves a stored request behind, so that the window counted below has one in its list from
    // its first load on.
    Click(first, "B_AddHaupt");
    Click(first, "BT_Exit");
    ASSERT_TRUE(WaitFor([&] { return first.isNull(); }, 2000));

    TZTAntrag *w = OpenRequests();
    ASSERT_TRUE(w);
    // The count belongs to this window: one for opening it, then one more for each change of page,
    // going back to page 0 included.
    EXPECT_EQ(w->Core()->Check().StatementCount(), 1u);
    ChooseTab(w, "PC_Antrag", 1);
    EXPECT_EQ(w->Core()->Check().StatementCount(), 2u);
    ChooseTab(w, "PC_Antrag", 0);
    EXPECT_EQ(w->Core()->Check().StatementCount(), 3u);
}

// Two windows of the same person show the same request, and one of them falls behind. Deleting
// from it must go by the stored state, not by the one on display.
TEST_F(AntragWindowTest, StaleWindowCannotDeleteASubmittedRequest)
{
    SignOn("emil", "");
    TZTAntrag *first = OpenRequests();
    ASSERT_TRUE(first);
    Click(first, "B_AddHaupt");
    const QString guid = VarField(Query("SELECT GUID FROM ZT_ANTRAG WHERE PERSONALNR = 2001"), "GUID").toString();
    // Opened after the request was created and before it is submitted, so its list still holds the
    // request as created.
    TZTAntrag *second = OpenRequests();
    ASSERT_TRUE(second);
    auto *tree = Child<QTreeView>(second, "GR_AAV");
    ClickFirstRequest(tree);
    EXPECT_TRUE(Child<QWidget>(second, "BT_Delete")->isEnabled());

    // Submitted in the first window, deleted in the second that still shows it created.
    msgs.Answer(mrYes);
    Click(first, "BB_Abg");
    ASSERT_EQ(Status(guid), 1);
    msgs.Clear();
    msgs.Answer(mrYes);
    Click(second, "BT_Delete");
    // The question comes first; only after the Yes is the change noticed, the deletion given up
    // and the list loaded again.
    EXPECT_EQ(msgs.Texts(), QStringList({"Diesen Antrag löschen?", "Der Antrag wurde inzwischen geändert.\r\nDie Liste "
                                                                   "wird neu geladen."}));
    EXPECT_EQ(Status(guid), 1);
    // Nothing belonging to the request was removed either: both group decisions and the booking
    // for its single day are still there.
    EXPECT_EQ(ToInt(VarField(Query("SELECT COUNT(*) AS N FROM ZT_ANTRAG_STATUS WHERE A_GUID = :G", "G", guid), "N")
                        .toString()),
              2);
    EXPECT_EQ(ToInt(VarField(Query("SELECT COUNT(*) AS N FROM ZT_BUCHUNG WHERE ANTRAG = :G", "G", guid), "N")
                        .toString()),
              1);
    // The second window shows the request as stored, and withdrawing it from there works.
    EXPECT_EQ(ListTexts(tree), QStringList({"Status : Beantragt", "  Zeitart : U", "    U " + DateToStr(Date())}));
    EXPECT_EQ(Child<QComboBox>(second, "ED_Status")->currentText(), "Abgegeben");
    msgs.Answer(mrYes);
    Click(second, "BB_Zurueck");
    EXPECT_EQ(Status(guid), 4);
}

// Stores a picture of the widget as a PNG under the build directory, replacing one of the same
// name. Pending events are run first, so that layout and contents are up to date. A failed assert
// ends only this function, not the test that called it.
void Save(QWidget *w, const char *name)
{
    QCoreApplication::processEvents();
    const QString dir = QStringLiteral(STECH_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    ASSERT_TRUE(w->grab().save(dir + "/" + name + ".png")) << name;
}

TEST_F(AntragWindowTest, Screenshots)
{
    // Requests of 2001 in several states: one submitted, one created, one withdrawn.
    SignOn("emil", "");
    TZTAntrag *w = OpenRequests();
    ASSERT_TRUE(w);
    for (int i = 0; i < 3; ++i)
        Click(w, "B_AddHaupt");
    msgs.Answer(mrYes);
    Click(w, "BB_Abg");
    Save(w, "antrag_mitarbeiter");

    Click(window, "BT_Anmeldung");
    SignOn("lea", "");
    TZTAntrag *l = OpenRequests();
    ASSERT_TRUE(l);
    // The request submitted above gives the leader a row to click; the decisions pictured next
    // belong to it.
    ClickFirstRequest(Child<QTreeView>(l, "GR_AAV"));
    Save(l, "antrag_vorgesetzter");
    ChooseTab(l, "PC_Antrag", 2);
    Save(l, "antrag_status_je_gruppe");
}

// Submitting more than is left must ask first: No leaves it at that one question, Yes leads on to
// the usual one about submitting.
TEST_F(AntragWindowTest, RestWarningScreenshot)
{
    // One and a half days left in each year; the request takes three.
    for (int year : {YearOf(Date()), YearOf(Date()) + 1})
        Query("INSERT INTO ZT_ZEITTYP (ZEITTYP, PERSONALNR, JAHR, VORJAHR, ANSPRUCH, VERFALLEN, TAGE, GEPLANT) "
              "VALUES (\"U\", 2001, :J, 0, 1.5, 0, 0, 0)",
              "J", year);
    SignOn("emil", "");
    TZTAntrag *w = OpenRequests();
    ASSERT_TRUE(w);
    Click(w, "B_AddHaupt");
    auto *bis = Child<QLineEdit>(w, "ED_Bis");
    bis->selectAll();
    QTest::keyClicks(bis, DateToStr(Date() + 3));
    QTest::keyClick(bis, Qt::Key_Return);
    ProcessEvents();
    Click(w, "BT_OK");
    const int year = YearOf(Date() + 1);
    auto *info = Child<TAnspruchPanel>(w, "GV_Info");
    // 1.5 days less the three from today + 1 to today + 3 gives -1.5, shown with a decimal comma.
    // The request counts as soon as it is saved, before it is submitted.
    EXPECT_EQ(info->ValueText(year, "Rest"), "-1,5");

    // The question over the window, as the user sees it.
    const QString question = "Der Antrag übersteigt den Resturlaub um 1,5 Tage. Trotzdem abgeben?";
    // Runs when a message is raised, and takes the picture only for the question about the rest.
    // The dialog is built just for the picture; the answer still comes from the one queued in
    // msgs.
    msgs.onMessage = [&](const TMsgResponder::Message &m) {
        if (m.text != question)
            return;
        QPixmap shot = w->grab();
        TsMessageDialog dialog(MakeMsgRequest(m.kind, m.caption, m.text));
        dialog.show();
        QCoreApplication::processEvents();
        const QPixmap box = dialog.grab();
        QPainter p(&shot);
        // Puts the box in the middle: with a window 1000 wide and a box 400 wide it starts at 300.
        p.drawPixmap((shot.width() - box.width()) / 2, (shot.height() - box.height()) / 2, box);
        // The painter has to let go of the pixmap before it is saved.
        p.end();
        const QString dir = QStringLiteral(STECH_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        EXPECT_TRUE(shot.save(dir + "/antrag_resturlaub.png"));
    };
    msgs.Clear();
    msgs.Answer(mrNo);
    Click(w, "BB_Abg");
    EXPECT_EQ(msgs.Texts(), QStringList{question});
    // The handler holds references to locals of this test, while msgs outlives them, so it is
    // taken out before they go.
    msgs.onMessage = nullptr;

    // Asked again and confirmed: submitted; the leader sees the rest after it.
    msgs.Clear();
    msgs.Answer(mrYes);
    // Two answers for two questions: the first goes past the warning about the rest, the second
    // confirms submitting.
    msgs.Answer(mrYes);
    Click(w, "BB_Abg");
    EXPECT_EQ(msgs.messages.size(), 2u) << msgs.Texts().join('\n').toStdString();
    Click(window, "BT_Anmeldung");
    SignOn("lea", "");
    TZTAntrag *l = OpenRequests();
    ASSERT_TRUE(l);
    ClickFirstRequest(Child<QTreeView>(l, "GR_AAV"));
    // The same figure as before submitting: the three days are counted once, not again as booked
    // days.
    EXPECT_EQ(Child<TAnspruchPanel>(l, "GV_Info")->ValueText(year, "Rest"), "-1,5");
}

}  // namespace
