// Signing off ends everything of the operator who leaves: the leave windows, the open dialogs and
// what the terminal kept of the operator's rights. The command line signs on once, and the
// full-screen terminal stays shut while nobody is signed on.
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>

#include "dataaccess/tstable.h"
#include "foundation/ui/messagedialog.h"
#include "leave/antragcore.h"
#include "leave/ui/ztantrag.h"
#include "support/waitfor.h"
#include "terminal/buchungsjournal.h"
#include "terminal/ui/ttray.h"
#include "terminalfixture.h"

namespace {

// The file dialog that is up, if any.
QFileDialog *OpenFileDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
            return d;
    }
    return nullptr;
}

// Runs check with the file dialog once it is up (inside the dialog's own event loop), or with
// none after the time given.
void WhenFileDialog(std::function<void(QFileDialog *)> check, int timeoutMs = 5000)
{
    auto poll = std::make_shared<std::function<void(int)>>();
    *poll = [check, poll](int tries) {
        QFileDialog *d = OpenFileDialog();
        if (!d && tries > 0) {
            QTimer::singleShot(20, [poll, tries] { (*poll)(tries - 1); });
            return;
        }
        check(d);
    };
    QTimer::singleShot(0, [poll, timeoutMs] { (*poll)(timeoutMs / 20); });
}

class TerminalSignOffTest : public TerminalTest
{
protected:
    QList<QPointer<TZTAntrag>> LeaveWindows()
    {
        QList<QPointer<TZTAntrag>> open;
        for (TZTAntrag *a : window->findChildren<TZTAntrag *>()) {
            if (a->isVisible())
                open << a;
        }
        return open;
    }

    TZTAntrag *OpenRequests()
    {
        const QList<QPointer<TZTAntrag>> before = LeaveWindows();
        Click(window, "BB_Antrag");
        ProcessEvents();
        for (const QPointer<TZTAntrag> &a : LeaveWindows()) {
            if (!before.contains(a))
                return a;
        }
        return nullptr;
    }

    static void TypeDate(QWidget *w, const char *name, TDateTime date)
    {
        auto *edit = Child<QLineEdit>(w, name);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, DateToStr(date));
        QTest::keyClick(edit, Qt::Key_Return);
        ProcessEvents();
    }

    // The payroll groups the month page offers.
    QStringList PayrollGroups()
    {
        auto *gruppe = Child<QComboBox>(window, "ED_Gruppe");
        QStringList groups;
        for (int i = 0; i < gruppe->count(); ++i)
            groups << gruppe->itemText(i);
        return groups;
    }
};

TEST_F(TerminalSignOffTest, ALeadersSignOffLeavesTheNextOperatorNoWayToTheRequests)
{
    CreateDatabase();
    WriteConfig({"ZTSERVICE=0"});
    Start();
    SignOn("anna", "demo01");
    ASSERT_EQ(window->Core().PersonalNr(), 1001) << msgs.Texts().join('\n');
    TZTAntrag *leader = OpenRequests();
    ASSERT_TRUE(leader);
    ASSERT_EQ(leader->Core()->View(), TAntragView::Vorgesetzter);
    ASSERT_FALSE(leader->Core()->Antraege().IsEmpty());  // bernd's request waits for her
    window->activateWindow();
    ShowPage("TS_Monat");
    EXPECT_EQ(PayrollGroups(), QStringList{"VERW"});
    EXPECT_TRUE(Child<QWidget>(window, "BT_Lohnexport")->isVisible());

    Click(window, "BT_Anmeldung");
    EXPECT_TRUE(LeaveWindows().isEmpty());
    EXPECT_EQ(BasisDef.GetVar("PersonalNr"), "");
    // Bookings and the library name the program's own operator again, no person.
    EXPECT_EQ(BasisDef.GetVar("BEDNAME"), BasisDef.GetVar("BED_PROG"));
    EXPECT_EQ(berechnung->Bediener(), BasisDef.GetVar("BED_PROG"));
    EXPECT_EQ(PayrollGroups(), QStringList{});

    // gerd leads nothing: his window shows his own requests, no way to the leader's view.
    SignOn("gerd", "demo07");
    ASSERT_EQ(window->Core().PersonalNr(), 1007) << msgs.Texts().join('\n');
    EXPECT_EQ(berechnung->Bediener(), "gerd");
    TZTAntrag *own = OpenRequests();
    ASSERT_TRUE(own);
    EXPECT_EQ(LeaveWindows().size(), 1);
    EXPECT_EQ(own->Core()->View(), TAntragView::Mitarbeiter);
    EXPECT_FALSE(Child<QWidget>(own, "BS_Ansicht")->isVisible());
    const TsTable &shown = own->Core()->Antraege();
    for (int row = 0; row < shown.RecordCount(); ++row)
        EXPECT_EQ(shown.RecordValue(row, shown.FieldByName("PERSONALNR")->Index()).toInt(), 1007) << row;
    window->activateWindow();
    ShowPage("TS_Monat");
    EXPECT_EQ(PayrollGroups(), QStringList{});
    EXPECT_FALSE(Child<QWidget>(window, "BT_Lohnexport")->isVisible());
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
}

TEST_F(TerminalSignOffTest, SigningOffClosesTheLeaveWindowAsItsOwnCloseDoes)
{
    // The edit is posted as closing posts it; one that cannot be posted is named and dropped.
    const struct {
        const char *field;
        int days;  // after tomorrow, the request's first and last day
        bool posted;
    } cases[] = {
        {"ED_Bis", 4, true},
        {"ED_Von", 4, false},  // after "Bis": refused at saving
    };
    CreateDatabase();
    WriteConfig({"ZTSERVICE=0"});
    Start();
    for (const auto &c : cases) {
        msgs.Clear();
        SignOn("gerd", "demo07");
        TZTAntrag *w = OpenRequests();
        ASSERT_TRUE(w) << c.field;
        Click(w, "B_AddHaupt");  // stored at once, for tomorrow
        const QString guid = VarField(Query("select first 1 GUID from ZT_ANTRAG where PERSONALNR = 1007 order by "
                                            "CREATEDATUM desc, GUID"),
                                      "GUID")
                                 .toString();
        const TDateTime tag = Date() + 1 + c.days;
        TypeDate(w, c.field, tag);
        ASSERT_TRUE(w->Core()->Editing()) << c.field;
        window->activateWindow();
        Click(window, "BT_Anmeldung");
        ProcessEvents();
        EXPECT_TRUE(LeaveWindows().isEmpty()) << c.field;
        const QVariant stored = Query("select VON, BIS from ZT_ANTRAG where GUID = :G", "G", guid);
        const TDateTime storedDay = DateOf(ToDateTime(VarField(stored, c.field == QString("ED_Bis") ? "BIS" : "VON")));
        EXPECT_EQ(double(storedDay), c.posted ? double(tag) : double(Date() + 1)) << c.field;
        if (c.posted) {
            EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
        } else {
            // Told why, then dropped: the window goes with its operator.
            ASSERT_FALSE(msgs.messages.empty()) << c.field;
            EXPECT_TRUE(msgs.Last().text.startsWith("Das Datum \"Bis\" liegt vor dem Datum \"Ab\".")) << msgs.Last().text;
        }
        Query("delete from ZT_ANTRAG where GUID = :G", "G", guid);
    }
}

TEST_F(TerminalSignOffTest, LeftAloneWithAFileDialogOpenNothingIsWritten)
{
    CreateDatabase();
    WriteConfig({"ZTSERVICE=0"}, {}, {"Abmelden=1"});
    Start();
    window->activateWindow();
    QTemporaryDir ziel;
    const struct {
        const char *button;
        const char *file;
    } cases[] = {{"BT_Lohnexport", "lohn.csv"}, {"BT_MonatPdf", "monat.pdf"}};
    for (const auto &[button, file] : cases) {
        msgs.Clear();
        SignOn("anna", "demo01");
        ASSERT_EQ(window->Core().PersonalNr(), 1001) << msgs.Texts().join('\n');
        ShowPage("TS_Monat");
        const QString path = ziel.filePath(file);
        bool shown = false;
        bool leftOpen = false;
        // The dialog comes up; nobody touches it for longer than the terminal waits. Whoever
        // comes next would press "Save" in a dialog that is still up.
        WhenFileDialog([&](QFileDialog *d) {
            shown = d != nullptr;
            QTimer::singleShot(2500, [&, path] {
                if (QFileDialog *still = OpenFileDialog()) {
                    leftOpen = true;
                    still->selectFile(path);
                    static_cast<QDialog *>(still)->accept();
                }
            });
        });
        Click(window, button);
        ASSERT_TRUE(WaitFor([&] { return Child<QGroupBox>(window, "PN_Anmeldung")->isVisible(); }, 5000)) << button;
        QTest::qWait(2700);
        EXPECT_TRUE(shown) << button;
        EXPECT_FALSE(leftOpen) << button;
        EXPECT_FALSE(QFile::exists(path)) << button;
        EXPECT_EQ(window->Core().PersonalNr(), 0);
        EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
    }
}

TEST_F(TerminalSignOffTest, LeftAloneWithALeaveWindowsQuestionOpenTheQuestionIsCancelled)
{
    CreateDatabase();
    WriteConfig({"ZTSERVICE=0"}, {}, {"Abmelden=1"});
    Start();
    window->activateWindow();
    SignOn("gerd", "demo07");
    QPointer<TZTAntrag> w = OpenRequests();
    ASSERT_TRUE(w);
    Click(w, "B_AddHaupt");
    const QString guid = VarField(Query("select first 1 GUID from ZT_ANTRAG where PERSONALNR = 1007 order by "
                                        "CREATEDATUM desc, GUID"),
                                  "GUID")
                             .toString();
    // The real question on the screen, its handler waiting in it, when the terminal signs off.
    const TMsgHandler responder = SetMsgHandler(&ShowMessageDialog);
    bool asked = false;
    QTimer::singleShot(300, [&] { asked = QApplication::activeModalWidget() != nullptr; });
    Click(w, "BB_Abg");
    SetMsgHandler(responder);
    EXPECT_TRUE(asked);
    ASSERT_TRUE(WaitFor([&] { return w.isNull(); }, 3000));
    EXPECT_EQ(window->Core().PersonalNr(), 0);
    EXPECT_EQ(VarField(Query("select STATUS from ZT_ANTRAG where GUID = :G", "G", guid), "STATUS").toString(), "0");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(TerminalSignOffTest, FileDialogsDeleteNothingAndWriteNowhereOfTheProgram)
{
    CreateDatabase();
    WriteConfig({"ZTSERVICE=0"});
    Start();
    SignOn("gerd", "demo07");
    ShowPage("TS_Monat");
    QTemporaryDir anderswo;
    // A link elsewhere that leads into the program's folder is the program's folder.
    ASSERT_TRUE(QFile::link(QFileInfo(BasisDef.GetVar("ExePath")).absoluteFilePath(), anderswo.filePath("verweis")));
    QDir().mkpath(TBuchungsJournal::DefaultDirectory());
    const QString settings = BasisDef.GetVar("ExePath") + "Stechkonsole.zs";
    const QByteArray settingsBefore = [&] {
        QFile f(settings);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    for (const QString &forbidden :
         {BasisDef.GetVar("ExePath") + "monat.pdf", TBuchungsJournal::DefaultDirectory() + "/monat.pdf", settings,
          anderswo.filePath("verweis/monat.pdf")}) {
        msgs.Clear();
        bool readOnly = false;
        bool newFolder = true;
        int dialogs = 0;
        std::function<void(QFileDialog *)> answer = [&](QFileDialog *d) {
            ASSERT_TRUE(d);
            ++dialogs;
            if (dialogs == 1) {
                readOnly = d->testOption(QFileDialog::ReadOnly);
                auto *button = d->findChild<QToolButton *>("newFolderButton");
                newFolder = button && button->isEnabled() && button->isVisibleTo(d);
                d->selectFile(forbidden);
                static_cast<QDialog *>(d)->accept();
                WhenFileDialog(answer);  // asked again after the refusal
            } else {
                d->reject();
            }
        };
        WhenFileDialog(answer);
        Click(window, "BT_MonatPdf");
        ProcessEvents();
        EXPECT_EQ(dialogs, 2) << forbidden;
        EXPECT_TRUE(readOnly);
        EXPECT_FALSE(newFolder);
        ASSERT_EQ(msgs.messages.size(), 1u) << forbidden;
        EXPECT_TRUE(msgs.Last().text.startsWith("Dort darf nichts gespeichert werden:")) << msgs.Last().text;
        if (forbidden != settings) {
            EXPECT_FALSE(QFile::exists(forbidden)) << forbidden;
        }
    }
    QFile f(settings);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), settingsBefore);
}

TEST_F(TerminalSignOffTest, TheFullScreenTerminalStaysShutUntilAnOperatorSignsOn)
{
    CreateDatabase();
    WriteConfig({"ZTSERVICE=0"}, {}, {"Vollbild=J"});
    Start();
    auto *tray = window->findChild<TTray *>("TTray");
    ASSERT_TRUE(tray);
    ASSERT_TRUE(window->isFullScreen());
    EXPECT_FALSE(tray->Enabled());
    // Minimised by whatever means while nobody is signed on: back in front.
    window->setWindowState(window->windowState() | Qt::WindowMinimized);
    ProcessEvents();
    EXPECT_TRUE(WaitFor([&] { return window->isFullScreen() && !window->isMinimized(); }, 2000));
    tray->LeftButtonDown();
    EXPECT_TRUE(window->isVisible());

    SignOn("gerd", "demo07");
    EXPECT_TRUE(tray->Enabled());
    window->setWindowState(Qt::WindowMinimized);  // the operator may
    ProcessEvents();
    EXPECT_TRUE(window->isMinimized());
    window->setWindowState(Qt::WindowNoState);
    ProcessEvents();
    Click(window, "BT_Anmeldung");
    EXPECT_TRUE(window->isFullScreen());
    EXPECT_FALSE(tray->Enabled());
}

// The icon in the notification area: hiding the window there tells that the operator left it.
TEST(Tray, HidingTheWindowTellsItAndASwitchedOffTrayDoesNothing)
{
    QWidget window;
    window.show();
    TTray tray(&window, true);
    int hidden = 0;
    QObject::connect(&tray, &TTray::Hidden, [&] { ++hidden; });
    tray.SetEnabled(false);
    tray.LeftButtonDown();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(hidden, 0);
    tray.SetEnabled(true);
    tray.LeftButtonDown();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(hidden, 1);
    tray.LeftButtonDown();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(hidden, 1);
}

} // namespace
