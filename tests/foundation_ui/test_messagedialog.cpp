/*
 * Opens the real message dialog and operates it as a user would. ShowMsg blocks until the dialog
 * is closed, so the fixture schedules the test's actions beforehand and they run inside the modal
 * loop. They inspect the open dialog, then press a key, click a button or close it, and the number
 * ShowMsg returns is compared afterwards. The geometry test builds two dialogs directly instead
 * and compares them side by side.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <functional>

#include "foundation/showmsg.h"
#include "foundation/ui/messagedialog.h"
#include "support/widgettest.h"

namespace {

// ShowMsg through the real dialog; sounds are recorded instead of beeping.
class RealDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Setting an empty handler is the way to learn the current one, which is needed for
        // restoring it after the test.
        m_prevMsg = SetMsgHandler({});
        m_prevSound = SetSoundHandler({});
        InstallMessageDialog();
        // Set after the dialog is installed, so that the recorder is the sound handler in force
        // during the test.
        SetSoundHandler([this](TSound s) { sounds.push_back(s); });
    }
    void TearDown() override
    {
        // The recorder points into this fixture and must not stay installed once the fixture is
        // destroyed.
        SetMsgHandler(m_prevMsg);
        SetSoundHandler(m_prevSound);
    }

    // Shows the message; act runs on the open dialog. A dialog still open after a few seconds is
    // closed (result mrCancel), so a test never hangs.
    int show(const QString &kind, const QString &text, const QString &key,
             const std::function<void(TsMessageDialog *)> &act)
    {
        bool acted = false;
        // Queued before ShowMsg, because that call returns only after the dialog has closed. The
        // timer fires as soon as the dialog's own event loop runs.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<TsMessageDialog *>(QApplication::activeModalWidget());
            // Leaves acted false, and the check after ShowMsg then reports the missing dialog.
            if (!dialog)
                return;
            acted = true;
            act(dialog);
        });
        QTimer safety;
        safety.setSingleShot(true);
        QObject::connect(&safety, &QTimer::timeout, [] {
            if (QWidget *w = QApplication::activeModalWidget())
                w->close();
        });
        safety.start(5000);
        // The empty argument list means the text gets its escapes replaced but is not formatted,
        // so a percent sign in it is harmless.
        const int result = ShowMsg(kind, QStringLiteral("Stechkonsole"), text, {}, key);
        EXPECT_TRUE(acted) << "no dialog was open";
        return result;
    }

    std::vector<TSound> sounds;

private:
    TMsgHandler m_prevMsg;
    TSoundHandler m_prevSound;
};

// Events are sent directly and not queued, so the effect of the key can be checked as soon as this
// returns.
void key(QWidget *target, int k)
{
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

// Keys go where the user's keys go: to the dialog's focus widget.
QWidget *focusOf(TsMessageDialog *d)
{
    return d->focusWidget() ? d->focusWidget() : d;
}

// The texts include the ampersand that marks the keyboard mnemonic.
QStringList captions(TsMessageDialog *d)
{
    QStringList out;
    for (QPushButton *b : d->Buttons())
        out << b->text();
    return out;
}

TEST_F(RealDialog, ButtonsDefaultFocusAndKeys)
{
    enum Action { Enter, Escape, CloseBox, EscapeThenIgnore };
    struct Row {
        const char *kind;
        QStringList captions;
        int focused;  // index of the focused button
        Action action;
        int result;
    };
    // Escape and the close box differ: for "?JN" Escape answers No (7), while closing gives Cancel
    // (2) although there is no such button. With all seven letters the focus lands on OK at index
    // 2, ahead of Yes.
    const Row rows[] = {
        {"", {"OK"}, 0, Enter, 1},
        {"?j_n", {"&Ja", "&Nein"}, 1, Enter, 7},
        {"?NJ", {"&Ja", "&Nein"}, 0, Enter, 6},
        {"?_JN", {"&Ja", "&Nein"}, 0, Enter, 6},
        {"?JN_", {"&Ja", "&Nein"}, 0, Enter, 6},  // no default: the focused button answers
        {"?JN", {"&Ja", "&Nein"}, 0, Escape, 7},
        {"?JN", {"&Ja", "&Nein"}, 0, CloseBox, 2},
        {"!OA", {"OK", "Abbrechen"}, 0, Escape, 2},
        {"?LIWANOJ", {"&Ja", "&Nein", "OK", "Abbrechen", "&Wiederholen", "&Ignorieren", "&Alle"}, 2, Enter, 1},
        {"WI", {"&Wiederholen", "&Ignorieren"}, 0, EscapeThenIgnore, 5},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.kind);
        const int result = show(r.kind, "Text", {}, [&](TsMessageDialog *d) {
            EXPECT_EQ(captions(d), r.captions);
            EXPECT_EQ(d->windowTitle(), "Stechkonsole");
            // Checked before any key is sent, since Enter goes to the focused button.
            EXPECT_EQ(d->focusWidget(), d->Buttons()[size_t(r.focused)]);
            switch (r.action) {
            case Enter: key(focusOf(d), Qt::Key_Return); break;
            case Escape: key(focusOf(d), Qt::Key_Escape); break;
            case CloseBox: d->close(); break;
            case EscapeThenIgnore:
                key(focusOf(d), Qt::Key_Escape);
                EXPECT_TRUE(d->isVisible()) << "Escape without Cancel, No or OK does nothing";
                // Escape has left the dialog open, so this click is what ends it and supplies the
                // result 5.
                Click(d, "Ignore");
                break;
            }
        });
        EXPECT_EQ(result, r.result);
    }
}

TEST_F(RealDialog, IconTitleSoundAndPlacement)
{
    show("?JN", "Frage", {}, [](TsMessageDialog *d) {
        auto *image = d->findChild<QLabel *>("Image");
        // A failed ASSERT leaves just this lambda, not the test. The dialog then stays open until
        // the safety timer closes it.
        ASSERT_NE(image, nullptr);
        EXPECT_FALSE(image->pixmap().isNull());
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // Allows two pixels, because halving odd widths and heights rounds.
        EXPECT_LE((d->geometry().center() - screen.center()).manhattanLength(), 2);
        Click(d, "Yes");
    });
    EXPECT_EQ(sounds, std::vector<TSound>{TSound::Question});
    show("O!", "Ohne Bild", {}, [](TsMessageDialog *d) {
        // Without an icon there is no empty image label either: the code starts with O, so the
        // exclamation mark is ignored.
        EXPECT_EQ(d->findChild<QLabel *>("Image"), nullptr);
        d->close();
    });
}

TEST_F(RealDialog, KeyLabelAtTheBottom)
{
    show("!", "Es ist ein Fehler aufgetreten!\\n\\nunbekannt", "sTable_2688", [](TsMessageDialog *d) {
        auto *label = d->findChild<QLabel *>("LB_Key");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), "sTable_2688");
        d->close();
    });
}

// Geometry of the key label against the same dialog without a key.
TEST(MessageDialog, KeyLabelGeometryFontAndColour)
{
    const QString text = QStringLiteral("Zeile eins\\nZeile zwei");
    // Both dialogs have the same kind, caption and text, so any difference in size comes from the
    // key label.
    TsMessageDialog plain(MakeMsgRequest("?J_N", "Stechkonsole", text));
    TsMessageDialog keyed(MakeMsgRequest("?J_N", "Stechkonsole", text, {}, "sTable_392"));
    plain.show();
    keyed.show();

    EXPECT_EQ(plain.findChild<QLabel *>("LB_Key"), nullptr);
    QLabel *label = keyed.findChild<QLabel *>("LB_Key");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), "sTable_392");
    EXPECT_EQ(label->x(), 16);
    // QRect's bottom() is the last row inside the rectangle, hence the added 1. The label ends
    // four pixels above the dialog's lower edge.
    EXPECT_EQ(label->geometry().bottom() + 1, keyed.height() - 4);
    // The dialog grows by two thirds of the label's height, in whole pixels: a label 15 high adds
    // 10. The rest of the label uses space the plain dialog already has.
    EXPECT_EQ(keyed.height() - plain.height(), label->height() * 2 / 3);
    EXPECT_EQ(keyed.width(), plain.width());
    // Four fifths of the dialog's font size, for example 8 points for 10.
    EXPECT_DOUBLE_EQ(label->font().pointSizeF(), keyed.font().pointSizeF() * 100 / 125);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0x4E, 0x76, 0x9E));
    // The label stays clear of the buttons.
    EXPECT_GT(label->y(), keyed.Buttons()[0]->geometry().bottom());

    // "\n" gave two lines.
    auto *message = keyed.findChild<QLabel *>("Message");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "Zeile eins\nZeile zwei");
    // Room for two full lines shows that the text is not cut off.
    EXPECT_GE(message->height(), 2 * message->fontMetrics().height());
}

}  // namespace
