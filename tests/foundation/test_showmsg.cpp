/*
 * Follows a message from its short kind code to the answer. The code is parsed into icon, buttons
 * and button indexes, the text has its escapes replaced and its arguments formatted, and the
 * finished request goes to the installed handler together with a sound. While a TMsgResponder
 * lives it takes the place of the dialog, records what arrives and returns queued answers, so no
 * window opens. The event guard tests build on this: an exception that leaves a callback has to
 * end up as such a message.
 */
#include <gtest/gtest.h>
#include <stdexcept>

#include "foundation/showmsg.h"
#include "foundation/tdatetime.h"
#include "support/msgresponder.h"

namespace {

// Buttons as their kind letters, in the order the dialog shows them.
QString letters(const TMsgKind &k)
{
    // The string is indexed by the enumerator's value, so it must list the letters in the order
    // Yes, No, OK, Cancel, Retry, Ignore, All. Reordering TMsgButton without it makes the table
    // below fail.
    QString s;
    for (TMsgButton b : k.buttons)
        s += QStringLiteral("JNOAWIL").at(int(b));
    return s;
}

TEST(MsgKind, GrammarTable)
{
    using I = TMsgIcon;
    struct Row {
        const char *code;
        TMsgIcon icon;
        const char *buttons;
        // Positions in the button list, not in the code; -1 means there is no such button. Default
        // and focus can differ: "?JN_" has no default, yet the first button gets the focus.
        int defaultIndex, focusIndex, escapeIndex;
    };
    // The underscore marks the button at the position counted so far: in "?J_N" one letter
    // precedes it, so index 1 (No) is the default. Without a mark the default is OK, Yes or Retry,
    // which for "?LAWJ" is Yes at index 0 of "JAWL". Escape prefers Cancel, then No, then OK:
    // "?NA" gives 1, "?JN" gives 1 and "?N" gives 0.
    const Row rows[] = {
        {"", I::Information, "O", 0, 0, 0},
        {"*", I::Information, "O", 0, 0, 0},
        {"!", I::Warning, "O", 0, 0, 0},
        {"!O", I::Warning, "O", 0, 0, 0},
        {"X", I::Error, "O", 0, 0, 0},
        {"x", I::Error, "O", 0, 0, 0},
        {"O!", I::None, "O", 0, 0, 0},  // "!" not in first place: ignored
        {"?", I::Confirmation, "O", 0, 0, 0},
        {"?JN", I::Confirmation, "JN", 0, 0, 1},
        {"?NJ", I::Confirmation, "JN", 0, 0, 1},   // dialog order, whatever the letters' order
        {"?JJNJ", I::Confirmation, "JN", 0, 0, 1}, // a letter twice adds its button once
        {"?J_N", I::Confirmation, "JN", 1, 1, 1},
        {"?j_n", I::Confirmation, "JN", 1, 1, 1},
        {"?_JN", I::Confirmation, "JN", 0, 0, 1},
        {"?JN_", I::Confirmation, "JN", -1, 0, 1}, // marked position beyond the buttons
        {"_", I::None, "O", 0, 0, 0},
        {"!OA", I::Warning, "OA", 0, 0, 1},
        {"?LAWJ", I::Confirmation, "JAWL", 0, 0, 1},
        {"?NA", I::Confirmation, "NA", -1, -1, 1}, // none of OK, Yes, Retry: no default
        {"WI", I::None, "WI", 0, 0, -1},           // no Cancel, No or OK: Escape does nothing
        {"?N", I::Confirmation, "N", -1, -1, 0},
        {"!Q-3", I::Warning, "O", 0, 0, 0},        // other characters ignored, no letter gives OK
        {"ZZ", I::None, "O", 0, 0, 0},
    };
    for (const Row &r : rows) {
        const TMsgKind k = ParseMsgKind(QString::fromUtf8(r.code));
        SCOPED_TRACE(r.code);
        EXPECT_EQ(k.icon, r.icon);
        EXPECT_EQ(letters(k), QString::fromUtf8(r.buttons));
        EXPECT_EQ(k.defaultIndex, r.defaultIndex);
        EXPECT_EQ(k.focusIndex, r.focusIndex);
        EXPECT_EQ(k.escapeIndex, r.escapeIndex);
    }
}

TEST(MsgKind, ResultsAndCaptions)
{
    struct Row { TMsgButton b; int result; const char *caption; };
    // Callers compare against these numbers and the captions carry the keyboard mnemonics, so a
    // change in either is visible outside the message code.
    const Row rows[] = {
        {TMsgButton::Yes, 6, "&Ja"},          {TMsgButton::No, 7, "&Nein"},
        {TMsgButton::OK, 1, "OK"},            {TMsgButton::Cancel, 2, "Abbrechen"},
        {TMsgButton::Retry, 4, "&Wiederholen"}, {TMsgButton::Ignore, 5, "&Ignorieren"},
        {TMsgButton::All, 8, "&Alle"},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(MsgButtonResult(r.b), r.result);
        EXPECT_EQ(MsgButtonCaption(r.b), QString::fromUtf8(r.caption));
    }
    // The results are looked up through the indexes: default index 1 of "JN" is No, and an index
    // of -1 yields mrNone.
    EXPECT_EQ(ParseMsgKind("?J_N").DefaultResult(), mrNo);
    EXPECT_EQ(ParseMsgKind("?JN").EscapeResult(), mrNo);
    EXPECT_EQ(ParseMsgKind("?NA").DefaultResult(), mrNone);
}

TEST(TranslateFmt, EscapesAreReplacedBeforeFormatting)
{
    // The doubled backslash is C++ spelling; the function receives a backslash followed by n and
    // produces CR LF, not a bare LF.
    EXPECT_EQ(TranslateText("A\\nB"), "A\r\nB");
    // The escape is backslash and x alone. The c after it is ordinary text and not read as a
    // hexadecimal digit.
    EXPECT_EQ(TranslateText("a\\tb\\xc"), QString("a\tb") + QChar(0xA6) + "c");
    // Two backslashes are no escape of their own: the first stays, the second joins the n to form
    // a line break.
    EXPECT_EQ(TranslateText("\\\\n"), "\\\r\n");
    EXPECT_EQ(TranslateText("C:\\temp\\y"), "C:\temp\\y");  // "\t" is an escape even in a path
    // A backslash at the very end has no partner and is kept.
    EXPECT_EQ(TranslateText("Ende\\"), "Ende\\");
    // Without arguments nothing is formatted, with them "%%" is a percent sign.
    EXPECT_EQ(TranslateFmt("Zoom 100 %s", "k", {}), "Zoom 100 %s");
    // The inserted argument is not scanned again, so its percent sign does no harm.
    EXPECT_EQ(TranslateFmt("Zoom 100 %s", "k", {"%"}), "Zoom 100 %");
    EXPECT_EQ(TranslateFmt("100%%\\n%s", "", {"x"}), "100%\r\nx");
    // Escapes inside arguments stay as they are.
    EXPECT_EQ(TranslateFmt("%s\\n", "", {"a\\nb"}), "a\\nb\r\n");
}

TEST(Format, DirectivesTable)
{
    struct Row {
        const char *fmt;
        // The variant's type counts, not just its value: 42 suits %d but not %f, which needs a
        // floating point value such as 2.25.
        QVariantList args;
        const char *expected;
    };
    // Decimals use a comma and thousands a dot, whatever the system locale. Halves round away from
    // zero (2.5 gives 3, -2.5 gives -3), and a negative that rounds to zero loses its sign, as
    // -0.001 does. For %e the precision counts all digits, so %.3e shows 1,23. A star takes its
    // value from the arguments first: "%-*.*f" uses 8 as width, 1 as precision and then formats
    // 2.25. After an explicit index, counting goes on from there, so "%1:s %0:s %s" ends with
    // argument 1.
    const Row rows[] = {
        {"Datenbank %s kann nicht geöffnet werden", {"/db/x.fdb"}, "Datenbank /db/x.fdb kann nicht geöffnet werden"},
        {"Stechkonsole Aktiv: %d : %s ", {4711, "Meier"}, "Stechkonsole Aktiv: 4711 : Meier "},
        {"%5d|%-5d|%.3d|%.3d", {42, 42, 7, -7}, "   42|42   |007|-007"},
        {"%d %d", {qlonglong(-9000000000LL), quint64(18000000000000000000ULL)}, "-9000000000 18000000000000000000"},
        {"%u %u", {-1, qlonglong(-1)}, "4294967295 18446744073709551615"},
        {"%x %.4x %x", {255, 255, -1}, "FF 00FF FFFFFFFF"},
        {"%f|%.0f|%.0f|%.2f", {1234.5, 2.5, -2.5, 0.125}, "1234,50|3|-3|0,13"},
        {"%.2f|%.1f|%.3f", {-0.001, -1.25, 2.675}, "0,00|-1,3|2,675"},
        {"%n|%.0n|%.1n", {1234567.891, 999.5, -1234.56}, "1.234.567,89|1.000|-1.234,6"},
        {"%m|%m|%.0m", {1234.5, -3.0, 1234.5}, "1.234,50 EUR|-3,00 EUR|1.235 EUR"},
        {"%e|%.3e|%.1e", {1234.5, -0.00012345, 0.0}, "1,23450000000000E+003|-1,23E-004|0E+000"},
        {"%g|%g|%g|%g|%g", {0.5, 1234567.0, 1e20, 0.0, 0.00001}, "0,5|1234567|1E020|0|0,00001"},
        {"%g|%.3g", {1.0 / 3, 1234.5}, "0,333333333333333|1,23E003"},
        {"%.1f", {QVariant::fromValue(TDateTime(1.25))}, "1,3"},
        {"%s|%.2s|%6s|%-6s|", {"x", "abcdef", "ab", "ab"}, "x|ab|    ab|ab    |"},
        {"%s%s", {QByteArray("\xe4"), QChar(u'ß')}, "äß"},
        {"%1:s %0:s %s", {"a", "b"}, "b a b"},
        {"%*d|%-*.*f|", {5, 42, 8, 1, 2.25}, "   42|2,3     |"},
        {"%d%%", {50}, "50%"},
        {"%D %S", {1, "a"}, "1 a"},
        {"ohne", {1}, "ohne"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.fmt);
        EXPECT_EQ(Format(QString::fromUtf8(r.fmt), r.args), QString::fromUtf8(r.expected));
    }
}

TEST(Format, ArgumentsThatDoNotFitRaise)
{
    struct Row { const char *fmt; QVariantList args; };
    // Nothing is converted to make an argument fit: a number for %s, an integer for %f, and a
    // fraction or bool for %d all raise. So do missing arguments, an index past the end, unknown
    // letters, a directive cut off by the end of the text, a width that is not a number, and a
    // null value.
    const Row rows[] = {
        {"%d", {"Text"}}, {"%s", {42}},   {"%f", {42}},        {"%d", {1.5}},    {"%d", {true}},
        {"%s %s", {"a"}}, {"%k", {1}},    {"50%", {1}},        {"%5", {1}},      {"%*d", {"x", 1}},
        {"%2:s", {"a"}},  {"%p", {"a"}},  {"%x", {QVariant()}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.fmt);
        EXPECT_THROW(Format(QString::fromUtf8(r.fmt), r.args), EConvertError);
    }
    // Caught by hand because the message is compared as well. It quotes the format string, not the
    // argument or the key.
    try {
        TranslateFmt("Wert %d", "sTable_1", {"abc"});
        FAIL() << "no format error";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.message(), QString::fromUtf8("Format 'Wert %d' ungültig oder nicht kompatibel mit Argument"));
    }
}

TEST(ShowMsg, HandsTheRequestToTheHandlerWithSound)
{
    // Has to exist before ShowMsg is called, since it receives messages only during its own
    // lifetime.
    TMsgResponder msgs;
    // No answer is queued, so the responder picks the default button; the underscore before n
    // makes that No.
    EXPECT_EQ(ShowMsg("?j_n", "LOGIN", "Der Bediener %s ist aktiv.\\nBeenden?", {"Meier"}, "sTable_1520"), mrNo);
    ASSERT_EQ(msgs.messages.size(), 1u);
    const TMsgResponder::Message &m = msgs.Last();
    EXPECT_EQ(m.kind, "?j_n");
    EXPECT_EQ(m.caption, "LOGIN");
    // The handler gets the finished text, with the argument inserted and the escape already turned
    // into a line break.
    EXPECT_EQ(m.text, "Der Bediener Meier ist aktiv.\r\nBeenden?");
    EXPECT_EQ(m.key, "sTable_1520");
    EXPECT_EQ(m.parsed.defaultIndex, 1);
    EXPECT_EQ(msgs.sounds, std::vector<TSound>{TSound::Question});

    // Caption and message are values of any kind.
    ShowMsg("", 42, QVariant::fromValue(TDateTime(EncodeDate(2024, 3, 15))));
    // A number becomes its plain digits; a date without a time part is shown as day, month and
    // year.
    EXPECT_EQ(msgs.Last().caption, "42");
    EXPECT_EQ(msgs.Last().text, "15.03.2024");
}

TEST(ShowMsg, SoundsByKind)
{
    struct Row { const char *kind; std::vector<TSound> sounds; };
    // Error and warning share one sound, and the information icon has none. "O!" stays silent
    // because its exclamation mark is not in first place and so sets no icon.
    const Row rows[] = {
        {"!", {TSound::Warning}}, {"!O", {TSound::Warning}}, {"X", {TSound::Warning}},
        {"?JN", {TSound::Question}}, {"*", {}}, {"", {}}, {"O!", {}},
    };
    for (const Row &r : rows) {
        // A fresh responder for each row keeps sounds of earlier rows out of the comparison.
        TMsgResponder msgs;
        ShowMsg(r.kind, "", "Text");
        EXPECT_EQ(msgs.sounds, r.sounds) << r.kind;
    }
    TMsgResponder msgs;
    // The quiet variant drops the sound but still delivers the message.
    ShowMsgQuiet("?JN", "", "Diesen Antrag löschen?");
    EXPECT_TRUE(msgs.sounds.empty());
    EXPECT_EQ(msgs.messages.size(), 1u);
}

TEST(ShowMsg, AnswersInOrderThenDefaultOrClose)
{
    TMsgResponder msgs;
    // Answers are used up in the order they are queued, one for each message.
    msgs.Answer(mrYes);
    msgs.Answer(mrCancel);
    // A queued answer wins over the default, which would be No here.
    EXPECT_EQ(ShowMsg("?J_N", "", "1"), mrYes);
    EXPECT_EQ(ShowMsg("?JNA", "", "2"), mrCancel);
    // The queue is empty by now, so the default button Yes answers. The next message has no
    // default and is answered as if its window had been closed.
    EXPECT_EQ(ShowMsg("?JNA", "", "3"), mrYes);
    EXPECT_EQ(ShowMsg("?NA", "", "4"), mrCancel);  // no default button
    EXPECT_EQ(msgs.Texts(), QStringList({"1", "2", "3", "4"}));
}

TEST(ShowMsg, FormatErrorReachesTheCallerWithoutDialog)
{
    TMsgResponder msgs;
    // Formatting comes before both sound and handler. A mismatch must therefore leave the two
    // recordings empty.
    EXPECT_THROW(ShowMsg("!", "", "%d Tage", {"viele"}), EConvertError);
    EXPECT_TRUE(msgs.messages.empty());
    EXPECT_TRUE(msgs.sounds.empty());
}

TEST(ShowMsg, WithoutHandlerReturnsZero)
{
    // The setter returns the handler it replaces. It is kept and put back below, because the
    // handler is shared by the whole process and later tests would otherwise run without it.
    TMsgHandler previous = SetMsgHandler({});
    EXPECT_EQ(ShowMsg("?JN", "", "Frage"), mrNone);
    SetMsgHandler(previous);
}

TEST(ShowMsg, ResponderRestoresPreviousHandlers)
{
    TMsgResponder outer;
    {
        // Responders nest like the scopes they live in: the inner one takes over here and gives
        // back to the outer at the closing brace.
        TMsgResponder inner;
        ShowMsg("!", "", "innen");
        // The responder counts this request, so the test process keeps running.
        EndProgram();
        EXPECT_EQ(inner.messages.size(), 1u);
        EXPECT_EQ(inner.endProgramCalls, 1);
    }
    ShowMsg("!", "", "außen");
    EndProgram();
    // Exactly one text shows that nothing from the inner scope reached the outer responder.
    EXPECT_EQ(outer.Texts(), QStringList({QString::fromUtf8("außen")}));
    EXPECT_EQ(outer.sounds.size(), 1u);
    EXPECT_EQ(outer.endProgramCalls, 1);
}

TEST(EventGuard, AbortIsSilentOtherErrorsAreShown)
{
    struct Row {
        const char *name;
        std::function<void()> fn;
        // The value Guarded returns: true if the callback ran to its end, false if an exception
        // cut it short, Abort included.
        bool completes;
        const char *text;  // nullptr: no message
        const char *key;
    };
    // An EStechError brings its key along, while other exceptions arrive with an empty one. A
    // thrown value that is no std::exception has no text to show and gets a general message. In
    // the "format" row ShowMsg itself throws before showing anything, so the single message
    // recorded is the guard's.
    const Row rows[] = {
        {"ok", [] {}, true, nullptr, ""},
        {"abort", [] { Abort(); }, false, nullptr, ""},
        {"stech", [] { throw EStechError("Keine Berechtigung", "sTable_700"); }, false, "Keine Berechtigung", "sTable_700"},
        {"std", [] { throw std::runtime_error("lock conflict on no wait transaction"); }, false,
         "lock conflict on no wait transaction", ""},
        {"format", [] { ShowMsg("!", "", "%d", {"x"}); }, false, "Format '%d' ungültig oder nicht kompatibel mit Argument", ""},
        {"other", [] { throw 42; }, false, "Unbekannter Fehler", ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        TMsgResponder msgs;
        EXPECT_EQ(Guarded(r.fn), r.completes);
        if (!r.text) {
            EXPECT_TRUE(msgs.messages.empty());
            // The checks below read the last message, and a silent row has none.
            continue;
        }
        ASSERT_EQ(msgs.messages.size(), 1u);
        EXPECT_EQ(msgs.Last().kind, "X");
        EXPECT_EQ(msgs.Last().caption, "");
        EXPECT_EQ(msgs.Last().text, QString::fromUtf8(r.text));
        EXPECT_EQ(msgs.Last().key, r.key);
    }
}

TEST(EventGuard, GuardedSlotPassesOnlyWhatTheFunctorTakes)
{
    TMsgResponder msgs;
    int got = 0;
    // The wrapper accepts whatever a signal delivers and hands on as many arguments as the functor
    // can take, which lets a slot ignore them.
    auto withArg = GuardedSlot([&](int v) { got = v; });
    auto withoutArg = GuardedSlot([&] { ++got; });
    auto throwing = GuardedSlot([](bool) { throw EStechError("kaputt"); });
    withArg(5);
    withoutArg(true);
    throwing(true);
    // First 5 from the argument, then one more from the functor that drops its bool. The third
    // call throws, and the exception must not get past the wrapper.
    EXPECT_EQ(got, 6);
    EXPECT_EQ(msgs.Texts(), QStringList({"kaputt"}));
}

}  // namespace
