// The editor properties: masks by short name, the display value with the host's cached answer,
// requests to the host, key handling of the editors and the registry of editor kinds.
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QStandardItemModel>
#include <gtest/gtest.h>

#include "dataaccess/tsquery.h"
#include "dataaccess/ui/pseditor.h"
#include "foundation/basisdef.h"
#include "foundation/converters.h"
#include "foundation/formatvalue.h"
#include "support/msgresponder.h"
#include "support/testdatabase.h"
#include "support/widgettest.h"

namespace {

// Every request the editors send to the host, with what the host answers.
struct Host {
    // Keeps the sender, the name, the first four texts and the object. The handler's fifth text
    // and its numbers are not recorded.
    struct Request {
        QObject *sender;
        QString name, s1, s2, s3, s4;
        QObject *obj;
    };
    std::vector<Request> requests;
    // While this is empty, requests are recorded but their result is left as it was.
    std::function<QString(const Request &)> answer;

    // The handler captures this object, and OnAction is global. Keep one Host at a time and do not
    // copy or move it.
    Host()
    {
        BasisDef.OnAction = [this](QObject *sender, const QString &name, int, QString &result, const QString &s1,
                                   const QString &s2, const QString &s3, const QString &s4, const QString &, QObject *obj,
                                   int, int) {
            // Recorded before it is answered, so the answer function works on the stored entry and
            // a test sees the request even when nothing is answered.
            requests.push_back({sender, name, s1, s2, s3, s4, obj});
            if (answer)
                result = answer(requests.back());
        };
    }
    ~Host() { BasisDef.OnAction = nullptr; }
    QStringList Names() const
    {
        QStringList n;
        for (const Request &r : requests)
            n << r.name;
        return n;
    }
};

// Sends a key press straight to the widget, whether or not it has the focus. No release follows
// and the event carries no text, so use TypeIntoLine to enter text.
void Key(QWidget *w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(w, &press);
}

TEST(PsEditorRegistry, FilledAtStart)
{
    const QStringList all{"psPopUp|QOR", "psRichedit|QOR", "psMemo|QOR", "psEdit|QOR"};
    EXPECT_EQ(PsEditorRegistry().Descriptions(), all);
    // The registry hands over a new object that the caller has to delete. An unknown description
    // gives null.
    std::unique_ptr<QObject> edit(PsEditorRegistry().CreateProperties("psEdit|QOR"));
    EXPECT_NE(qobject_cast<TpsEditProperties *>(edit.get()), nullptr);
    std::unique_ptr<QObject> popup(PsEditorRegistry().CreateProperties("psPopUp|QOR"));
    EXPECT_NE(qobject_cast<TpsPopUpEditProperties *>(popup.get()), nullptr);
    EXPECT_EQ(PsEditorRegistry().CreateProperties("psUnbekannt|QOR"), nullptr);

    // The registry is global, so the test must fill it again for the tests that follow. The second
    // comparison shows that the order survives this too.
    UnregisterPsEditors();
    EXPECT_TRUE(PsEditorRegistry().Descriptions().isEmpty());
    RegisterPsEditors();
    EXPECT_EQ(PsEditorRegistry().Descriptions(), all);
}

TEST(PsEditProperties, MaskShortNames)
{
    // The regex flag says whether the short name leads to a regular expression. N15.2 does not:
    // its edit mask stays empty and the kind stays Standard, so it has no texts to try. The names
    // work in either case.
    const struct {
        const char *name;
        bool regex;
        QStringList accepted, refused;
    } cases[] = {
        {"T5", true, {"8:15", "08:15", "23:59"}, {"24:00", "08:60", "0815"}},
        {"t5", true, {"12:00"}, {"12:00:00"}},
        {"T8", true, {"08:15:30"}, {"08:15", "08:15:60"}},
        {"d10", true, {"15.03.2024", "1.3.24", "31.12.1999"}, {"32.01.2024", "15.13.2024", "15/03/2024"}},
        {"N15.2", false, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TpsEditProperties p;
        p.SetQORMask(c.name);
        // The name is kept as it was written, so "t5" does not become "T5".
        EXPECT_EQ(p.QORMask(), c.name);
        EXPECT_EQ(p.MaskKind, c.regex ? TpsMaskKind::RegExprEx : TpsMaskKind::Standard);
        EXPECT_EQ(p.EditMask.isEmpty(), !c.regex);
        // A validator also knows texts that are not complete yet. The refused ones are therefore
        // only required to be anything but Acceptable. The loops copy each text because validate
        // takes a string it may change.
        QRegularExpressionValidator v(p.MaskExpression());
        for (QString s : c.accepted) {
            int pos = 0;
            EXPECT_EQ(v.validate(s, pos), QValidator::Acceptable) << s.toStdString();
        }
        for (QString s : c.refused) {
            int pos = 0;
            EXPECT_NE(v.validate(s, pos), QValidator::Acceptable) << s.toStdString();
        }
    }
    EXPECT_EQ(TpsEditProperties().EditMask, "");

    // While a stored screen is read the short name is only kept.
    TpsEditProperties loading;
    loading.SetLoading(true);
    loading.SetQORMask("T5");
    EXPECT_EQ(loading.MaskKind, TpsMaskKind::Standard);
    // With the mask applied, half a day would be shown as "12:00". The unchanged "base" shows that
    // T5 has no effect yet.
    EXPECT_EQ(loading.DisplayValue(QVariant::fromValue(TDateTime(0.5)), false, "base"), "base");
}

// The display statement run by a real host against an installation database.
class DisplayValueTest : public ::testing::Test
{
protected:
    static std::unique_ptr<TestDatabase> s_db;
    // The default database is set only for the inserts and cleared afterwards. The display
    // statement can therefore only run on the database that the host gives it.
    static void SetUpTestSuite()
    {
        s_db = std::make_unique<TestDatabase>();
        BasisDef.SetDefaultDatabase(&s_db->Db());
        // Naming std::pair for the first element fixes the type for the second.
        for (const auto &[nr, name] : {std::pair{100, "Verwaltung"}, {200, "Produktion"}}) {
            QVariant ignored;
            ExecSQLVariant("insert into KST (KSTNR, BEZEICH1) values (:N, :B)", "N;B", ignored, false, {},
                           QVariantList{nr, name});
        }
        BasisDef.SetDefaultDatabase(nullptr);
    }
    static void TearDownTestSuite() { s_db.reset(); }

    void SetUp() override
    {
        host.answer = [](const Host::Request &r) -> QString {
            if (r.name != "QORCLIENTSQL")
                return {};
            auto *statement = qobject_cast<TpsStatement *>(r.obj);
            // The statement text comes only when the statement is not prepared. It then needs
            // database, transaction and text before Prepare. On later requests the text is empty,
            // and only the parameter changes.
            if (!r.s2.isEmpty()) {
                statement->SetDatabase(&s_db->Db());
                statement->SetTransaction(s_db->Db().DefaultTransaction());
                statement->SetStartTransaction(true);
                statement->SetSQL(r.s2);
                statement->Prepare();
            }
            statement->SetParam("Wert", r.s1);
            statement->ExecQuery();
            // Only the first column of the first row is used, and no row gives an empty answer.
            const QString text = statement->Next() ? statement->FieldText(0) : QString();
            // Closed so that the same prepared statement can run again with the next value.
            statement->Close();
            return text;
        };
    }

    Host host;
};

std::unique_ptr<TestDatabase> DisplayValueTest::s_db;

TEST_F(DisplayValueTest, HostIsAskedOncePerValue)
{
    TpsEditProperties p;
    const QStringList sql{"select BEZEICH1 from KST", "where KSTNR = :Wert"};
    p.SetQORAnzeigeSQL(sql);
    // The cases build on each other, because one properties object keeps the last value and its
    // answer. 100 is asked once and then taken from memory, 200 replaces it, and so "100" has to
    // be asked again. An empty answer is kept too: 999 is asked only the first time. With the
    // focus, or for NULL and blanks, nobody is asked.
    const struct {
        QVariant value;
        bool focused;
        QString shown;
        int request;  // -1: no request; else 0 with the statement text, 1 without (prepared)
    } cases[] = {
        {100, false, "100 <Verwaltung>", 0},
        {100, false, "100 <Verwaltung>", -1},
        {100, true, "base", -1},
        {200, false, "200 <Produktion>", 1},
        {"100", false, "100 <Verwaltung>", 1},  // only the last value's answer is kept
        {QVariant(), false, "base", -1},
        {"   ", false, "base", -1},
        {999, false, "999", 1},  // no answer: nothing behind the value
        {999, false, "999", -1},
    };
    int step = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(step++);
        // Taken just before the call, so the checks below cover this step alone.
        const size_t before = host.requests.size();
        EXPECT_EQ(p.DisplayValue(c.value, c.focused, "base"), c.shown);
        if (c.request < 0) {
            EXPECT_EQ(host.requests.size(), before);
        } else {
            ASSERT_EQ(host.requests.size(), before + 1);
            const Host::Request &r = host.requests.back();
            EXPECT_EQ(r.name, "QORCLIENTSQL");
            EXPECT_EQ(r.sender, &p);
            EXPECT_EQ(r.obj, p.Statement());
            EXPECT_EQ(r.s1, VarToStr(c.value));
            EXPECT_EQ(r.s2, c.request == 0 ? "select BEZEICH1 from KST\r\nwhere KSTNR = :Wert\r\n" : "");
        }
    }

    // A new statement is prepared again, and asked again for the same value.
    p.SetQORAnzeigeSQL({"select SUCHNAME from KST where KSTNR = :Wert"});
    // The new text makes the old preparation useless, so the next request has to carry the
    // statement again. The answer kept for 999 is dropped as well, since it belonged to the old
    // statement.
    EXPECT_FALSE(p.Statement()->Prepared());
    EXPECT_EQ(p.DisplayValue(999, false, "base"), "999");
    ASSERT_FALSE(host.requests.empty());
    EXPECT_EQ(host.requests.back().s2, "select SUCHNAME from KST where KSTNR = :Wert\r\n");
}

// No Host is created here, so OnAction is empty. The display statement is set but gets no answer,
// and the masked value stands alone.
TEST(PsEditProperties, DisplayWithoutHostAndTheDisplayEvent)
{
    TpsEditProperties p;
    p.SetQORMask("T5");
    p.SetQORAnzeigeSQL({"select 1 from RDB$DATABASE"});
    // Half a day after midnight, so 12:00 with the T5 mask.
    const QVariant noon = QVariant::fromValue(TDateTime(0.5));
    // No handler: every request answers nothing, the masked value is shown.
    EXPECT_EQ(p.DisplayValue(noon, false, "base"), "12:00");
    EXPECT_EQ(p.DisplayValue(noon, true, "base"), "base");
    // The text for editing goes through the mask as well, although the focused display above keeps
    // the text it was given.
    EXPECT_EQ(p.EditValue(noon).toString(), "12:00");

    QList<bool> focusSeen;
    // The event comes last and sees the finished text, with and without the focus. What it leaves
    // in display is shown, so "12:00" becomes "12:00 Uhr".
    p.OnDisplayValue = [&](TpsEditProperties *sender, QVariant &display, bool focused) {
        EXPECT_EQ(sender, &p);
        focusSeen << focused;
        display = display.toString() + " Uhr";
    };
    EXPECT_EQ(p.DisplayValue(noon, false, "base"), "12:00 Uhr");
    EXPECT_EQ(p.DisplayValue(noon, true, "base"), "base Uhr");
    EXPECT_EQ(focusSeen, (QList<bool>{false, true}));

    TpsEditProperties plain;
    // Without a mask the number is passed on unchanged; with N10.2 it becomes the text that
    // FormatValue makes.
    EXPECT_EQ(plain.EditValue(1234.5), QVariant(1234.5));
    plain.SetQORMask("N10.2");
    EXPECT_EQ(plain.EditValue(1234.5).toString(), FormatValue("N10.2", 1234.5));
}

// Members are destroyed in reverse order. The host goes before the window and its editors, and it
// clears OnAction, so an editor losing the focus during destruction cannot reach a host that no
// longer exists.
class EditorKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto *layout = new QHBoxLayout(&window);
        // Taken by reference, so the loop fills the array. The order of creation is also the tab
        // order, which the focus test relies on.
        for (auto *&e : editors) {
            e = new TpsCustomEditor(&window);
            layout->addWidget(e);
        }
        window.show();
        // A widget gets the application's focus only while its window is active.
        QApplication::setActiveWindow(&window);
    }

    QWidget window;
    TpsCustomEditor *editors[3] = {};
    Host host;
    TMsgResponder msgs;
};

// Each case starts at the middle editor, so a move in either direction can be seen. Enter and Down
// go on to index 2, Up goes back to 0. With Shift or Ctrl the focus stays at 1, while the modifier
// that marks the keypad does not count.
TEST_F(EditorKeysTest, EnterAndArrowsMoveTheFocus)
{
    const struct {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        int focused;  // editor index afterwards
    } cases[] = {
        {"Enter", Qt::Key_Return, Qt::NoModifier, 2},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, 2},
        {"Down", Qt::Key_Down, Qt::NoModifier, 2},
        {"Up", Qt::Key_Up, Qt::NoModifier, 0},
        {"Shift+Enter", Qt::Key_Return, Qt::ShiftModifier, 1},
        {"Ctrl+Down", Qt::Key_Down, Qt::ControlModifier, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        editors[1]->setFocus();
        // Without the starting focus the cases that expect no move would prove nothing.
        ASSERT_EQ(QApplication::focusWidget(), editors[1]);
        Key(editors[1], c.key, c.modifiers);
        EXPECT_EQ(QApplication::focusWidget(), editors[c.focused]);
    }
}

TEST_F(EditorKeysTest, ClickKeyCallsTheMask)
{
    TpsCustomEditor *e = editors[1];
    TpsEditProperties *p = e->Properties();
    QList<int> clicked;
    p->OnButtonClick = [&](QObject *editor, int index) {
        EXPECT_EQ(editor, e);
        clicked << index;
    };
    e->setFocus();

    Key(e, Qt::Key_F4);  // no mask call set: only the own event
    EXPECT_EQ(clicked, QList<int>{0});
    EXPECT_TRUE(host.requests.empty());

    p->QORMaskenAufruf = "MASKE_KST";
    p->QORReturnWert = {"KSTNR=ED_Kst"};
    p->QORStartWert = {"KSTNR=100"};
    // With a mask call set, the key sends the host a request in addition to the event. The four
    // texts are the button index, the return list, the start list and the name of the mask. Each
    // list entry ends with a line break.
    Key(e, Qt::Key_F4);
    ASSERT_EQ(host.requests.size(), 1u);
    // The reference points into a vector, so it is valid only until the next request is recorded.
    const Host::Request &r = host.requests[0];
    EXPECT_EQ(r.name, "PSEDITOR");
    EXPECT_EQ(r.sender, e);
    EXPECT_EQ(r.obj, p);
    EXPECT_EQ(r.s1, "0");
    EXPECT_EQ(r.s2, "KSTNR=ED_Kst\r\n");
    EXPECT_EQ(r.s3, "KSTNR=100\r\n");
    EXPECT_EQ(r.s4, "MASKE_KST");

    // Another key for the call: Ctrl+F2; F4 is typing again, the button still clicks.
    p->ClickKey = 0x4000 | 113;
    p->Buttons = 2;
    // Brings the editor in line with the changed properties; afterwards it has one action for each
    // of the two buttons.
    e->ApplyProperties();
    Key(e, Qt::Key_F4);
    Key(e, Qt::Key_F2);
    // Neither F4 nor F2 without Ctrl sends anything now.
    EXPECT_EQ(host.requests.size(), 1u);
    Key(e, Qt::Key_F2, Qt::ControlModifier);
    EXPECT_EQ(host.requests.size(), 2u);
    ASSERT_EQ(e->actions().size(), 2);
    e->actions()[1]->trigger();
    EXPECT_EQ(host.requests.back().s1, "1");
    // In order: F4 without a mask call, F4 with one, Ctrl+F2, and the second button with index 1.
    EXPECT_EQ(clicked, (QList<int>{0, 0, 0, 1}));
}

TEST_F(EditorKeysTest, DisplayWithoutFocusEditTextWithFocus)
{
    // The host makes the answer from the value itself, so the statement set below is never run.
    host.answer = [](const Host::Request &r) { return r.name == "QORCLIENTSQL" ? "Kostenstelle " + r.s1 : QString(); };
    TpsCustomEditor *e = editors[0];
    e->Properties()->SetQORAnzeigeSQL({"select ..."});
    // The focus is moved away first, because the display value is only shown without it.
    editors[2]->setFocus();
    e->SetEditValue(100);
    EXPECT_EQ(e->text(), "100 <Kostenstelle 100>");
    e->setFocus();
    EXPECT_EQ(e->text(), "100");
    TypeIntoLine(e, "200");
    editors[2]->setFocus();
    // Leaving the editor takes over the typed text, so the value is now the string "200" and no
    // longer a number. The new value also brings a new answer from the host.
    EXPECT_EQ(e->EditValue(), QVariant("200"));
    EXPECT_EQ(e->text(), "200 <Kostenstelle 200>");
}

TEST_F(EditorKeysTest, MemoRichEditAndPopupRequests)
{
    TpsMemo memo(&window);
    TpsRichEdit rich(&window);
    // In these properties the return and start values are single texts, so they reach the host
    // without the line break added to the lists of TpsCustomEditor.
    memo.Properties()->QORMaskenAufruf = "TEXT";
    memo.Properties()->QORReturnWert = "R";
    memo.Properties()->QORStartWert = "S";
    Key(&memo, Qt::Key_F4);
    // The rich edit has no mask call set and still sends its request. TpsCustomEditor would only
    // raise its own event in that case.
    Key(&rich, Qt::Key_F4);
    Key(&rich, Qt::Key_A);
    ASSERT_EQ(host.Names(), (QStringList{"ShowTextEditor", "ShowTextEditor"}));
    EXPECT_EQ(host.requests[0].sender, &memo);
    EXPECT_EQ(host.requests[0].obj, memo.Properties());
    EXPECT_EQ((QStringList{host.requests[0].s1, host.requests[0].s2, host.requests[0].s3, host.requests[0].s4}),
              (QStringList{"0", "R", "S", "TEXT"}));
    EXPECT_EQ(host.requests[1].sender, &rich);
    EXPECT_EQ(rich.toPlainText(), "");

    // Popup: without a control only the opening is told; the host may set the control then.
    host.requests.clear();
    TpsPopupEdit popup(&window);
    popup.Properties()->QORGridname = "GR_Kst";
    // The host is told about the opening even though no control is set. It does not set one
    // either, so nothing opens and no closing is reported.
    popup.ShowPopup();
    EXPECT_FALSE(popup.PopupVisible());
    QLabel *list = nullptr;
    // Sets the control while the INITPOPUP request is running. ShowPopup therefore has to look at
    // PopupControl after the request and not before it.
    host.answer = [&](const Host::Request &r) {
        if (r.name == "INITPOPUP" && !list) {
            list = new QLabel("Liste");
            popup.Properties()->PopupControl = list;
        }
        return QString();
    };
    popup.ShowPopup();
    EXPECT_TRUE(popup.PopupVisible());
    popup.ClosePopup();
    EXPECT_FALSE(popup.PopupVisible());
    // Two openings but one closing, because the first opening never became visible.
    EXPECT_EQ(host.Names(), (QStringList{"INITPOPUP", "INITPOPUP", "CLOSEPOPUP"}));
    EXPECT_EQ(host.requests.back().s1, "GR_Kst");
    EXPECT_EQ(host.requests.back().obj, popup.Properties());
    delete list;
}

// Exposes the cell text the delegate paints.
class ProbeDelegate : public TpsEditDelegate
{
public:
    using TpsEditDelegate::TpsEditDelegate;
    QString CellText(const QModelIndex &index) const
    {
        QStyleOptionViewItem option;
        // This method is protected in Qt's delegate, so it takes a subclass to call it. It fills
        // in the text of the cell without painting anything.
        initStyleOption(&option, index);
        return option.text;
    }
};

TEST(PsEditDelegate, CellsShowTheDisplayValue)
{
    Host host;
    host.answer = [](const Host::Request &r) { return "KST " + r.s1; };
    TpsEditProperties p;
    p.SetQORAnzeigeSQL({"select ..."});
    // The delegate works on p and passes it to its editors, so p is declared first and outlives
    // them.
    ProbeDelegate delegate(&p);
    QStandardItemModel model(2, 1);
    model.setData(model.index(0, 0), 100);
    model.setData(model.index(1, 0), QString());
    EXPECT_EQ(delegate.CellText(model.index(0, 0)), "100 <KST 100>");
    EXPECT_EQ(delegate.CellText(model.index(0, 0)), "100 <KST 100>");
    EXPECT_EQ(delegate.CellText(model.index(1, 0)), "");
    // Three texts but one request: the repeated cell uses the kept answer, and the empty cell is
    // not asked about.
    EXPECT_EQ(host.requests.size(), 1u);

    QWidget parent;
    // The editor is a child of parent but also held by this pointer. Declared later, it is
    // destroyed first and leaves its parent, so it is not deleted twice.
    std::unique_ptr<QWidget> editor(delegate.createEditor(&parent, QStyleOptionViewItem(), model.index(0, 0)));
    auto *e = qobject_cast<TpsCustomEditor *>(editor.get());
    ASSERT_NE(e, nullptr);
    // The editor uses the same properties object as the delegate, not a copy.
    EXPECT_EQ(e->Properties(), &p);
    delegate.setEditorData(e, model.index(0, 0));
    // The number from the model arrives unchanged, without the text the host adds for display.
    EXPECT_EQ(e->EditValue(), QVariant(100));
    TypeIntoLine(e, "300");
    // What is written back is the typed value, which the cell then holds in place of 100.
    delegate.setModelData(e, &model, model.index(0, 0));
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), "300");
}

}  // namespace
