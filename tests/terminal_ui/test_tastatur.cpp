// The on-screen keyboard: key tables, focus, typing into a field and the sign-on by touch.
#include <QAbstractButton>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include "terminal/tastaturbelegung.h"
#include "terminal/ui/zt_tastatur.h"
#include "terminalfixture.h"

namespace {

// Keeps the order of the key table, so a comparison of captions also checks the order within the
// row.
QStringList Captions(const QList<TTaste> &tasten, int zeile)
{
    QStringList captions;
    for (const TTaste &t : tasten)
        if (t.zeile == zeile)
            captions << t.caption;
    return captions;
}

// Finds the nth key with this caption, counted from 0; the text block has two "ALT" keys. The
// counter drops only on a matching caption: with nth 1 the first "ALT" lowers it to 0 and the
// second is returned. The result points into the given list, which must outlive it, and is null
// when nothing matches.
const TTaste *Find(const QList<TTaste> &tasten, const QString &caption, int nth = 0)
{
    for (const TTaste &t : tasten)
        if (t.caption == caption && nth-- == 0)
            return &t;
    return nullptr;
}

TEST(TastaturBelegung, RowsHoldTheKeysInOrder)
{
    // Rows count from 0. A key two rows high is listed only in its upper row, so "+" is missing
    // from row 2 of the numeric pad although it reaches into it.
    const struct { const char *block; const QList<TTaste> &tasten; int zeile; QStringList captions; } rows[] = {
        {"Zahlen", ZahlenTasten(), 0, {"ESC", "/", "*", "-"}},
        {"Zahlen", ZahlenTasten(), 1, {"1", "2", "3", "+"}},
        {"Zahlen", ZahlenTasten(), 2, {"4", "5", "6"}},
        {"Zahlen", ZahlenTasten(), 3, {"7", "8", "9", "E N T"}},
        {"Zahlen", ZahlenTasten(), 4, {"0", ","}},
        {"Text", TextTasten(), 0, {"^", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "ß", "'"}},
        {"Text", TextTasten(), 1, {"Q", "W", "E", "R", "T", "Z", "U", "I", "O", "P", "Ü", "+", "<--"}},
        {"Text", TextTasten(), 2, {"A", "S", "D", "F", "G", "H", "J", "K", "L", "Ö", "Ä", "E N T E R"}},
        {"Text", TextTasten(), 3, {">", "Y", "X", "C", "V", "B", "N", "M", ";", ":", "-"}},
        {"Text", TextTasten(), 4, {"GROß", "ALT", "SPACE", "ALT", "Groß"}},
    };
    for (const auto &r : rows)
        EXPECT_EQ(Captions(r.tasten, r.zeile), r.captions) << r.block << " row " << r.zeile + 1;
    // The totals also catch a key whose row lies outside 0 to 4, which the comparison by rows
    // would not see: 4 + 4 + 3 + 4 + 2 = 17.
    EXPECT_EQ(ZahlenTasten().size(), 17);
    EXPECT_EQ(TextTasten().size(), 13 + 13 + 12 + 11 + 5);
}

TEST(TastaturBelegung, KeysSitOnTheGrid)
{
    // Keys lie 32 pixels apart, starting at 4 across and 6 down, and are one pixel larger than
    // their cells. "6" in column 2 and row 2 sits at 4 + 64 = 68 and 6 + 64 = 70; "SPACE" over six
    // cells is 6 * 32 + 1 = 193 wide.
    const struct { const QList<TTaste> &tasten; const char *caption; int nth; QRect rect; } rows[] = {
        {ZahlenTasten(), "ESC", 0, {4, 6, 33, 33}},
        {ZahlenTasten(), "-", 0, {100, 6, 33, 33}},
        {ZahlenTasten(), "+", 0, {100, 38, 33, 65}},      // two rows high
        {ZahlenTasten(), "6", 0, {68, 70, 33, 33}},
        {ZahlenTasten(), "E N T", 0, {100, 102, 33, 65}},  // two rows high
        {ZahlenTasten(), "0", 0, {4, 134, 65, 33}},       // two keys wide
        {ZahlenTasten(), ",", 0, {68, 134, 33, 33}},
        {TextTasten(), "^", 0, {4, 6, 33, 33}},
        {TextTasten(), "'", 0, {388, 6, 33, 33}},
        {TextTasten(), "Ü", 0, {324, 38, 33, 33}},
        {TextTasten(), "<--", 0, {388, 38, 49, 33}},        // one and a half keys wide
        {TextTasten(), "Ä", 0, {324, 70, 33, 33}},
        {TextTasten(), "E N T E R", 0, {356, 70, 81, 97}},  // rows 3 to 5, to the right edge of "<--"
        {TextTasten(), ">", 0, {4, 102, 33, 33}},
        {TextTasten(), "-", 0, {324, 102, 33, 33}},
        {TextTasten(), "GROß", 0, {4, 134, 49, 33}},
        {TextTasten(), "ALT", 0, {52, 134, 49, 33}},
        {TextTasten(), "SPACE", 0, {100, 134, 193, 33}},  // six keys wide
        {TextTasten(), "ALT", 1, {292, 134, 33, 33}},
        {TextTasten(), "Groß", 0, {324, 134, 33, 33}},
    };
    for (const auto &r : rows) {
        const TTaste *t = Find(r.tasten, QString::fromUtf8(r.caption), r.nth);
        ASSERT_TRUE(t) << r.caption;
        EXPECT_EQ(TastenRect(*t), r.rect) << r.caption;
    }
    // The block ends 4 pixels after its outermost keys: 100 + 33 + 4 = 137 across and 134 + 33 + 4
    // = 171 down.
    EXPECT_EQ(BlockGroesse(ZahlenTasten()), QSize(137, 171));
    EXPECT_EQ(BlockGroesse(TextTasten()), QSize(441, 171));  // as high as the numeric pad

    // Neighbours share one border line and never cover each other.
    for (const QList<TTaste> *tasten : {&ZahlenTasten(), &TextTasten()}) {
        const QRect block(QPoint(0, 0), BlockGroesse(*tasten));
        for (qsizetype i = 0; i < tasten->size(); ++i) {
            const QRect a = TastenRect(tasten->at(i));
            EXPECT_TRUE(block.contains(a)) << tasten->at(i).caption;
            // Starting at i + 1 compares each pair once. Taking one pixel off the right and bottom
            // edges leaves out the shared border line, without which direct neighbours would count
            // as overlapping.
            for (qsizetype j = i + 1; j < tasten->size(); ++j)
                EXPECT_FALSE(a.adjusted(0, 0, -1, -1).intersects(TastenRect(tasten->at(j)).adjusted(0, 0, -1, -1)))
                        << tasten->at(i).caption << " / " << tasten->at(j).caption;
        }
    }
}

TEST(TastaturBelegung, WhatTheKeysType)
{
    // An empty text marks keys that act instead of typing, such as Enter, shift and the block
    // switches. A key without a second character gives the same text with and without shift, like
    // ":".
    const struct { const QList<TTaste> &tasten; const char *caption; const char *text; const char *shift; } rows[] = {
        {TextTasten(), "Q", "q", "Q"},
        {TextTasten(), "Ü", "ü", "Ü"},
        {TextTasten(), "1", "1", "!"},
        {TextTasten(), "3", "3", "§"},
        {TextTasten(), "0", "0", "="},
        {TextTasten(), "ß", "ß", "?"},
        {TextTasten(), "+", "+", "*"},
        {TextTasten(), "-", "-", "_"},
        {TextTasten(), ":", ":", ":"},
        {TextTasten(), "SPACE", " ", " "},
        {TextTasten(), "E N T E R", "", ""},
        {TextTasten(), "GROß", "", ""},
        {TextTasten(), "ALT", "", ""},
        {TextTasten(), "^", "", ""},
        {ZahlenTasten(), "1", "1", "1"},
        {ZahlenTasten(), ",", ",", ","},
        {ZahlenTasten(), "ESC", "", ""},
    };
    for (const auto &r : rows) {
        const TTaste *t = Find(r.tasten, QString::fromUtf8(r.caption));
        ASSERT_TRUE(t) << r.caption;
        EXPECT_EQ(TastenText(*t, false), QString::fromUtf8(r.text)) << r.caption;
        EXPECT_EQ(TastenText(*t, true), QString::fromUtf8(r.shift)) << r.caption;
    }
}

// A window with a field that has the focus, and its keyboard.
class TastaturTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The owner is the Qt parent of the layout, both fields and the keyboard, so it deletes
        // them all; the raw pointers in the fixture own nothing.
        owner = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(owner.get());
        field = new QLineEdit(owner.get());
        other = new QLineEdit(owner.get());
        layout->addWidget(field);
        layout->addWidget(other);
        owner->setGeometry(100, 100, 300, 80);
        owner->show();
        // The field gets the focus before the keyboard appears, as when a user touches a field;
        // the tests then check that the keyboard leaves it there.
        field->setFocus();
        tastatur = new TZT_Tastatur(owner.get());
        tastatur->ShowFor(field);
        QCoreApplication::processEvents();
    }

    // Touches the keys one after the other; "Zahlen:" before a caption picks the numeric pad.
    void Press(const QStringList &keys)
    {
        for (const QString &k : keys) {
            // The letters are the default block. The prefix is needed because digits and some
            // signs exist on both blocks; mid(7) cuts off "Zahlen:".
            QGroupBox *block = Child<QGroupBox>(tastatur, "GB_Text");
            QString caption = k;
            if (k.startsWith("Zahlen:")) {
                block = Child<QGroupBox>(tastatur, "GB_Zahlen");
                caption = k.mid(7);
            }
            QAbstractButton *key = tastatur->Key(block, caption);
            // A key can be touched only while its block is shown, so the key list must contain the
            // switches: "Zahlen:ESC" leads to the letters and "^" back to the numeric pad.
            ASSERT_TRUE(key && key->isVisible() && key->isEnabled()) << caption;
            QTest::mouseClick(key, Qt::LeftButton);
        }
    }

    std::unique_ptr<QWidget> owner;
    QLineEdit *field = nullptr;
    QLineEdit *other = nullptr;
    TZT_Tastatur *tastatur = nullptr;
};

TEST_F(TastaturTest, NeverTakesTheFocus)
{
    const Qt::WindowFlags flags = tastatur->windowFlags();
    for (const Qt::WindowType flag : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint,
                                      Qt::WindowDoesNotAcceptFocus})
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    const auto keys = tastatur->findChildren<QAbstractButton *>();
    // One button for each table entry and no other, so the focus policy check below covers the
    // whole keyboard.
    EXPECT_EQ(keys.size(), ZahlenTasten().size() + TextTasten().size());
    for (const QAbstractButton *key : keys)
        EXPECT_EQ(key->focusPolicy(), Qt::NoFocus) << key->text();

    // Touches each kind of key: a block switch, a letter, shift, backspace and the switch back.
    Press({"Zahlen:ESC", "A", "GROß", "<--", "^"});
    QCoreApplication::processEvents();
    EXPECT_EQ(owner->focusWidget(), field);
    EXPECT_EQ(tastatur->focusWidget(), nullptr);
    EXPECT_NE(QApplication::activeWindow(), tastatur);
}

TEST_F(TastaturTest, SwitchesBetweenTheBlocks)
{
    // The visible block moves to the corner and the window shrinks or grows to its size, so no
    // empty area of the other block remains.
    const auto expectBlock = [this](QGroupBox *shown, QGroupBox *hidden, const char *step) {
        EXPECT_TRUE(tastatur->isVisible()) << step;
        EXPECT_TRUE(shown->isVisible()) << step;
        EXPECT_FALSE(hidden->isVisible()) << step;
        EXPECT_EQ(shown->pos(), QPoint(0, 0)) << step;
        EXPECT_EQ(tastatur->size(), shown->size()) << step;
    };
    expectBlock(Child<QGroupBox>(tastatur, "GB_Zahlen"), Child<QGroupBox>(tastatur, "GB_Text"), "shown for the field");
    Press({"Zahlen:ESC"});
    expectBlock(Child<QGroupBox>(tastatur, "GB_Text"), Child<QGroupBox>(tastatur, "GB_Zahlen"), "ESC");
    Press({"^"});
    expectBlock(Child<QGroupBox>(tastatur, "GB_Zahlen"), Child<QGroupBox>(tastatur, "GB_Text"), "^");
    Press({"Zahlen:ESC"});  // back to the letters before the next field
    tastatur->ShowFor(other);
    expectBlock(Child<QGroupBox>(tastatur, "GB_Zahlen"), Child<QGroupBox>(tastatur, "GB_Text"), "shown for the next field");

    // Below its owner, and it follows the owner when that moves.
    EXPECT_EQ(tastatur->geometry().top(), owner->frameGeometry().bottom() + 1);
    owner->move(owner->x() + 20, owner->y() + 30);
    QCoreApplication::processEvents();
    EXPECT_EQ(tastatur->geometry().top(), owner->frameGeometry().bottom() + 1);
    EXPECT_EQ(tastatur->geometry().center().x(), owner->frameGeometry().center().x());
}

TEST_F(TastaturTest, TypesIntoTheFocusedField)
{
    // The order of the rows matters. The keyboard starts on the numeric pad, and the first row
    // ends with ESC, which turns to the letters that the other rows need.
    const struct { const char *name; QStringList keys; const char *text; } rows[] = {
        {"numeric pad", {"Zahlen:1", "Zahlen:2", "Zahlen:0", "Zahlen:,", "Zahlen:5", "Zahlen:+", "Zahlen:/", "Zahlen:ESC"}, "120,5+/"},
        {"letters in lower case", {"G", "E", "R", "D"}, "gerd"},
        {"umlauts and space", {"Ü", "SPACE", "ß"}, "ü ß"},
        {"shift for one character", {"GROß", "A", "B"}, "Ab"},
        {"right shift key", {"Groß", "Ö", "Ä"}, "Öä"},
        {"shifted digit", {"GROß", "1", "2"}, "!2"},
        {"shift twice cancels", {"GROß", "Groß", "A"}, "a"},
        {"ALT types nothing", {"ALT", "A", "ALT"}, "a"},
        {"backspace", {"A", "B", "C", "<--", "<--", "D"}, "ad"},
        {"backspace in an empty field", {"<--", "X"}, "x"},
    };
    for (const auto &r : rows) {
        field->clear();
        Press(r.keys);
        EXPECT_EQ(field->text(), QString::fromUtf8(r.text)) << r.name;
        // A shift left pending would change the first character of the next row. Shift holds for
        // one character, and a second shift key, left or right, cancels it.
        EXPECT_FALSE(tastatur->ShiftActive()) << r.name;
    }
    // The second field never had the focus, so nothing may have landed in it.
    EXPECT_EQ(other->text(), "");

    // The shift keys show the pending shift.
    Press({"GROß"});
    EXPECT_TRUE(tastatur->ShiftActive());
    // Both shift keys show the same state, whichever one was touched.
    EXPECT_TRUE(tastatur->Key(Child<QGroupBox>(tastatur, "GB_Text"), "GROß")->isChecked());
    EXPECT_TRUE(tastatur->Key(Child<QGroupBox>(tastatur, "GB_Text"), "Groß")->isChecked());
    Press({"X"});
    EXPECT_FALSE(tastatur->Key(Child<QGroupBox>(tastatur, "GB_Text"), "Groß")->isChecked());

    // The keys follow the focus.
    other->setFocus();
    // Changing the focus alone does not switch the block, so "^" is still there to reach the
    // numeric pad.
    Press({"^", "Zahlen:7"});
    EXPECT_EQ(other->text(), "7");

    // Both Enter keys reach the field as Return.
    int returns = 0;
    QObject::connect(other, &QLineEdit::returnPressed, [&returns] { ++returns; });
    // The switches between the blocks must not send a Return of their own, so exactly two arrive.
    Press({"Zahlen:ESC", "E N T E R", "^", "Zahlen:E N T"});
    EXPECT_EQ(returns, 2);
}

TEST_F(TerminalTest, SignOnWithTheKeyboard)
{
    CreateDatabase();
    WriteConfig(QStringList{}, QStringList{}, QStringList{"ART=TOUCH"});
    Start();
    ASSERT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
    TZT_Tastatur *tastatur = window->findChild<TZT_Tastatur *>("ZT_Tastatur");
    ASSERT_TRUE(tastatur);
    // In touch mode the focus alone brings up the keyboard, with the numeric pad first.
    Child<QLineEdit>(window, "ED_Bediener")->setFocus();
    ProcessEvents();
    ASSERT_TRUE(tastatur->isVisible());
    ASSERT_TRUE(Child<QGroupBox>(tastatur, "GB_Zahlen")->isVisible());

    // Takes the block from the caller, since Press belongs to the other fixture. The key must be
    // visible, so a missing block switch shows up here.
    const auto press = [tastatur](QGroupBox *block, const QStringList &keys) {
        for (const QString &k : keys) {
            QAbstractButton *key = tastatur->Key(block, k);
            ASSERT_TRUE(key && key->isVisible() && key->isEnabled()) << k;
            QTest::mouseClick(key, Qt::LeftButton);
        }
    };
    press(Child<QGroupBox>(tastatur, "GB_Zahlen"), {"ESC"});
    // Shift and "G" type a capital, which the operator field turns into a small letter. Enter
    // moves on to the password and does not sign on yet, so the employee number stays 0.
    press(Child<QGroupBox>(tastatur, "GB_Text"), {"GROß", "G", "E", "R", "D", "E N T E R"});
    EXPECT_EQ(Child<QLineEdit>(window, "ED_Bediener")->text(), "gerd");  // the operator field holds lower case
    EXPECT_EQ(window->focusWidget(), Child<QLineEdit>(window, "ED_Passwort"));
    EXPECT_EQ(window->Core().PersonalNr(), 0);

    ASSERT_TRUE(Child<QGroupBox>(tastatur, "GB_Zahlen")->isVisible());  // the password field brings the numeric pad
    press(Child<QGroupBox>(tastatur, "GB_Zahlen"), {"ESC"});
    // The password mixes letters and digits: "^" changes to the numeric pad in the middle of it,
    // and the ESC after "07" returns to the letters for Enter.
    press(Child<QGroupBox>(tastatur, "GB_Text"), {"D", "E", "M", "O", "^"});
    press(Child<QGroupBox>(tastatur, "GB_Zahlen"), {"0", "7", "ESC"});
    EXPECT_EQ(Child<QLineEdit>(window, "ED_Passwort")->text(), "demo07");
    press(Child<QGroupBox>(tastatur, "GB_Text"), {"E N T E R"});
    ProcessEvents();
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
    EXPECT_EQ(window->Core().PersonalNr(), 1007);
    // The password is cleared after the sign-on, so it does not stay in the field for the next
    // user.
    EXPECT_EQ(Child<QLineEdit>(window, "ED_Passwort")->text(), "");
    EXPECT_TRUE(tastatur->isVisible());  // nothing hides it
}

TEST_F(TastaturTest, Screenshots)
{
    const QString dir = QStringLiteral(STECH_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    QCoreApplication::processEvents();
    EXPECT_TRUE(tastatur->grab().save(dir + "/tastatur_zahlen.png"));
    // The picture shows the letters with the shift pending, so both shift keys appear pressed.
    Press({"Zahlen:ESC", "GROß"});
    QCoreApplication::processEvents();
    EXPECT_TRUE(tastatur->grab().save(dir + "/tastatur_buchstaben.png"));
}

} // namespace
