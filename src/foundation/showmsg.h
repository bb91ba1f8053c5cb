#pragma once
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <type_traits>
#include <vector>

#include "eabort.h"

// Messages to the user. Every question, warning and error goes through ShowMsg with a kind code
// ("!" warning, "X" error, "*" information, "?" question; letters J N O A W I L for the buttons,
// "_" for the default button). The dialog itself lives in foundation/ui; the foundation only holds
// replaceable handlers, so that tests answer messages without any window.

enum class TMsgIcon { None, Warning, Error, Information, Confirmation };

// In the order the dialog shows them, left to right.
enum class TMsgButton { Yes, No, OK, Cancel, Retry, Ignore, All };

// Dialog results.
constexpr int mrNone = 0;  // the dialog could not be shown
constexpr int mrOk = 1;
constexpr int mrCancel = 2;  // also the close box
constexpr int mrRetry = 4;
constexpr int mrIgnore = 5;
constexpr int mrYes = 6;
constexpr int mrNo = 7;
constexpr int mrAll = 8;

int MsgButtonResult(TMsgButton button);
QString MsgButtonCaption(TMsgButton button);  // "&Ja", "&Nein", "OK", "Abbrechen", ...

// A parsed kind code.
struct TMsgKind {
    TMsgIcon icon = TMsgIcon::None;
    std::vector<TMsgButton> buttons;  // dialog order, never empty
    int defaultIndex = -1;            // index into buttons of the default button, -1 for none
    int focusIndex = -1;              // button that has the focus when the dialog opens, -1: the first
    int escapeIndex = -1;             // button that answers Escape, -1: Escape does nothing

    int DefaultResult() const;  // result of the default button, 0 without one
    int EscapeResult() const;   // result of the Escape button, 0 without one
};

// Reads a kind code (case does not matter; empty means "*O"). A "_" at position p (counted after
// the icon character, from 1) makes the p-th button of the dialog the default and focused one;
// a p beyond the buttons leaves no default button.
TMsgKind ParseMsgKind(const QString &kind);

// The platform's format error: a directive that does not fit its argument, or a missing argument.
class EConvertError : public EStechError
{
public:
    using EStechError::EStechError;
};

// Escapes "\n" (CR LF), "\t" (tab) and "\x" (U+00A6) replaced; then, when args is not empty,
// formatted with Delphi-style directives: %s %d %u %x %e %f %g %n %m %p and "%%", each with
// optional "index:", "-" (left-justify), width and ".precision" ("*" takes them from the
// arguments). Numbers use the installed format settings (decimal ",", thousands ".").
// Throws EConvertError when the arguments do not fit. key names the message; it does not change
// the text.
QString TranslateFmt(const QString &fmt, const QString &key, const QVariantList &args);
QString TranslateText(const QString &text, const QString &key = {});

// Formatting alone, without escape replacement (throws EConvertError like TranslateFmt).
QString Format(const QString &fmt, const QVariantList &args);

// What a message handler receives.
struct TMsgRequest {
    QString kindCode;  // as the caller gave it
    TMsgKind kind;
    QString caption;
    QString text;  // escapes replaced and formatted
    QString key;
};

// Builds the request ShowMsg hands to its handler (throws EConvertError like TranslateFmt).
TMsgRequest MakeMsgRequest(const QString &kind, const QVariant &caption, const QVariant &msg,
                           const QVariantList &args = {}, const QString &key = {});

// Shows a message and returns the pressed button's result (mrNone when it could not be shown).
// Warning ("!") and error ("X") messages are preceded by the warning sound, questions ("?") by the
// question sound; ShowMsgQuiet asks without any sound. A format error reaches the caller.
int ShowMsg(const QString &kind, const QVariant &caption, const QVariant &msg, const QVariantList &args = {},
            const QString &key = {});
int ShowMsgQuiet(const QString &kind, const QVariant &caption, const QVariant &msg, const QVariantList &args = {},
                 const QString &key = {});

// The message handler answers a request. Without one (no window layer installed) ShowMsg
// returns mrNone. The setters return the handler they replace.
using TMsgHandler = std::function<int(const TMsgRequest &)>;
TMsgHandler SetMsgHandler(TMsgHandler handler);

enum class TSound { Warning, Question };
using TSoundHandler = std::function<void(TSound)>;
void PlaySound(TSound sound);  // silent until a handler is installed
TSoundHandler SetSoundHandler(TSoundHandler handler);

// Ends the program. The default handler marks the program as ending and leaves the application's
// event loop; called before that loop runs (from a window's first show during start-up), the loop
// ends as soon as it starts, so no window stays on screen. Windows are not asked to close: what
// must happen at the end belongs in their destructors.
using TEndProgramHandler = std::function<void()>;
void EndProgram();
TEndProgramHandler SetEndProgramHandler(TEndProgramHandler handler);
bool ProgramEnding();  // true once the default handler ran

// The event guard: runs fn; the silent abort ends it without a word, any other error is shown as
// an error message (kind "X", empty caption) with its text and, for EStechError, its message key.
// Returns whether fn ran to its end. Every event handler of a window runs inside it, since no
// exception may leave a Qt event handler or slot.
bool Guarded(const std::function<void()> &fn);

// A slot wrapper for connect(): the functor runs inside Guarded.
template <class F>
auto GuardedSlot(F fn)
{
    return [fn = std::move(fn)](auto &&...args) {
        Guarded([&] {
            if constexpr (std::is_invocable_v<const F &, decltype(args)...>)
                fn(args...);
            else
                fn();
        });
    };
}
