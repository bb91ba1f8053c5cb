/*
 * Takes the form base class through showing, closing and modal runs by means of TestForm, which
 * logs each handler call and lets a test decide what the handler does. Two effects arrive late and
 * need a pumped event loop before they can be checked: AfterFirstShow, and the deletion of a form
 * that frees itself on closing. ShowModal blocks, so whatever should happen during a modal run is
 * scheduled first. Errors thrown in handlers are observed through a TMsgResponder.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <optional>

#include "foundation/showmsg.h"
#include "foundation/ui/tsform.h"
#include "support/msgresponder.h"

namespace {

class TestForm : public TsForm
{
public:
    using TsForm::TsForm;

    QStringList log;
    // Runs inside FormShow after the log entry, so the entry is there even if the function throws.
    std::function<void()> onShow;
    std::optional<TCloseAction> closeAction;  // what FormClose sets, if anything
    bool throwOnClose = false;

protected:
    void FormShow() override
    {
        log << "FormShow";
        if (onShow)
            onShow();
    }
    void AfterFirstShow() override
    {
        log << "AfterFirstShow";
        TsForm::AfterFirstShow();
    }
    // The action arrives with the form's preset, which is logged before it may be replaced.
    // Leaving it alone accepts the preset.
    void FormClose(TCloseAction &action) override
    {
        log << QStringLiteral("FormClose %1").arg(int(action));
        if (throwOnClose)
            throw EStechError("Schließen nicht möglich");
        if (closeAction)
            action = *closeAction;
    }
};

void processDeferredDeletes()
{
    QCoreApplication::processEvents();
    // processEvents does not carry out deleteLater for objects released outside a running loop, so
    // these events are requested by type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs ShowModal with act scheduled inside it; the form is hidden after a few seconds at the
// latest, so a test never hangs.
int showModal(TestForm *form, const std::function<void()> &act)
{
    QTimer::singleShot(0, act);
    // Becomes null if the form is freed during its modal run, as with caFree; the timer then has
    // nothing to hide.
    QPointer<TestForm> guard(form);
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [guard] {
        if (guard)
            guard->hide();
    });
    safety.start(5000);
    return form->ShowModal();
}

TEST(TsForm, AfterFirstShowOnceAfterFormShow)
{
    QPointer<TestForm> form = new TestForm;
    EXPECT_TRUE(form->FirstShowPending());
    // FormShow runs within show() itself, while AfterFirstShow is queued. The pending flag is
    // already cleared before the queued call has run.
    form->show();
    EXPECT_EQ(form->log, QStringList({"FormShow"})) << "AfterFirstShow must wait for the event loop";
    EXPECT_FALSE(form->FirstShowPending());
    QCoreApplication::processEvents();
    EXPECT_EQ(form->log, QStringList({"FormShow", "AfterFirstShow"}));

    // Showing the form again repeats FormShow but not AfterFirstShow.
    form->hide();
    form->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->log, QStringList({"FormShow", "AfterFirstShow", "FormShow"}));
    delete form;
}

TEST(TsForm, ModelessGetsItsOwnTaskbarEntryModalKeepsItsOwner)
{
    QWidget owner;
    owner.show();
    QPointer<TestForm> modeless = new TestForm(&owner);
    modeless->show();
    ASSERT_NE(modeless->windowHandle(), nullptr);
    // The window has no transient parent, yet the widget's parent is still the owner, so the owner
    // goes on deleting the form.
    EXPECT_EQ(modeless->windowHandle()->transientParent(), nullptr);
    EXPECT_EQ(modeless->parentWidget(), &owner);

    auto *modal = new TestForm(&owner);
    // Recorded inside the modal run and checked afterwards, because the form is no longer modal
    // once ShowModal has returned.
    QWindow *transientParent = nullptr;
    bool modalSeen = false;
    showModal(modal, [&] {
        transientParent = modal->windowHandle()->transientParent();
        modalSeen = modal->IsModal() && QApplication::activeModalWidget() == modal;
        // Ends the modal run; without it the test would wait for the safety timer.
        modal->SetModalResult(mrOk);
    });
    EXPECT_TRUE(modalSeen);
    EXPECT_EQ(transientParent, owner.windowHandle());
}

TEST(TsForm, CloseActions)
{
    struct Row {
        const char *name;
        bool modal;
        // Left empty, the form's preset applies: caFree for a modeless form, caHide for a modal
        // one.
        std::optional<TCloseAction> set;
        bool deleted, visible;
        int result;  // ShowModal's result (modal rows)
    };
    const Row rows[] = {
        {"modeless default frees", false, std::nullopt, true, false, 0},
        {"modeless hide", false, TCloseAction::caHide, false, false, 0},
        {"modeless none", false, TCloseAction::caNone, false, true, 0},
        {"modeless minimize", false, TCloseAction::caMinimize, false, true, 0},
        {"modal default hides", true, std::nullopt, false, false, mrCancel},
        {"modal free", true, TCloseAction::caFree, true, false, mrCancel},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        QPointer<TestForm> form = new TestForm;
        form->closeAction = r.set;
        if (r.modal) {
            // Closing without a result set counts as Cancel, also when the form frees itself.
            const int result = showModal(form, [&] { form->close(); });
            EXPECT_EQ(result, r.result);
        } else {
            form->show();
            form->close();
        }
        // A form that frees itself is still there right after close(), so its deletion has to be
        // carried out before the pointer is checked.
        processDeferredDeletes();
        EXPECT_EQ(form.isNull(), r.deleted);
        if (form) {
            // The log has the action as FormClose received it, so the preset appears there even in
            // rows that replace it.
            const QString preset = QStringLiteral("FormClose %1").arg(int(r.modal ? TCloseAction::caHide : TCloseAction::caFree));
            EXPECT_TRUE(form->log.contains(preset)) << qPrintable(form->log.join(", "));
            EXPECT_EQ(form->isVisible(), r.visible);
            if (r.set == TCloseAction::caMinimize) {
                EXPECT_TRUE(form->isMinimized());
            }
            delete form;
        }
    }
}

TEST(TsForm, ShowModalResults)
{
    // May live on the stack and be shown repeatedly, since the modal preset hides the form and
    // does not free it.
    TestForm form;
    EXPECT_EQ(showModal(&form, [&] { form.SetModalResult(mrYes); }), mrYes);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.IsModal());

    // FormClose refuses the first close: the window stays modal until the second.
    form.closeAction = TCloseAction::caNone;
    int attempts = 0;
    const int result = showModal(&form, [&] {
        // Setting a result closes the form at once. FormClose refuses, so the window stays visible
        // and the result is back at 0 before the next line.
        form.SetModalResult(mrOk);
        ++attempts;
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.ModalResult(), 0);
        // Removes the refusal, so the second result meets the preset caHide and ends the run.
        form.closeAction.reset();
        form.SetModalResult(mrNo);
        ++attempts;
    });
    // Two attempts show that the lambda ran to its end and the first close did not stop it.
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(result, mrNo);

    form.show();
    // A form that is already visible cannot be started as modal and raises.
    EXPECT_THROW(form.ShowModal(), EStechError);
    form.hide();
}

TEST(TsForm, ErrorsInHandlersAreShownAndKeepTheWindow)
{
    TMsgResponder msgs;
    QPointer<TestForm> form = new TestForm;
    // The error becomes a message, but the window still opens and AfterFirstShow still follows.
    form->onShow = [] { throw EStechError("Keine Gruppe", "sForm_1"); };
    form->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->log, QStringList({"FormShow", "AfterFirstShow"}));
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().kind, "X");
    EXPECT_EQ(msgs.Last().text, "Keine Gruppe");

    // An exception in FormClose acts as a refusal: the form is neither hidden nor freed, and the
    // message is shown.
    form->throwOnClose = true;
    form->close();
    processDeferredDeletes();
    ASSERT_FALSE(form.isNull());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(msgs.Texts().last(), QString::fromUtf8("Schließen nicht möglich"));
    delete form;
}

// Ending the program from the first show, before the event loop runs (as the main window does
// when its configuration is missing): the loop ends at once instead of keeping the window up.
TEST(TsFormDeathTest, EndProgramInFirstShowEndsTheLoop)
{
    // This style starts the test program anew for the child process, so the child does not inherit
    // a half-used Qt application state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code tells the outcomes apart: 0 if exec() returned 0 while the program was ending,
    // 3 if the timer had to stop a loop that kept running, 4 for any other end. _Exit leaves
    // without running destructors, so cleanup cannot change the code.
    EXPECT_EXIT(
        {
            auto *form = new TestForm;
            form->onShow = [] { EndProgram(); };
            QTimer::singleShot(3000, [] { std::_Exit(3); });  // the loop kept running
            form->show();
            QCoreApplication::processEvents();  // AfterFirstShow's round must not lose the request
            const int rc = QCoreApplication::exec();
            std::_Exit(ProgramEnding() && rc == 0 ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
