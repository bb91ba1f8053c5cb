#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include "foundation/settingspath.h"

// What a program does with its command line before it starts its real work.
enum class CommandLineAction {
    Run,      // go on: no option the program answers itself
    Help,     // print the help text to standard output, exit 0
    Version,  // print the version text to standard output, exit 0
    Refuse,   // print the message to standard error, exit 2
};

struct CommandLineDecision {
    CommandLineAction action = CommandLineAction::Run;
    QString option;  // the refused option
};

// args without the program name. "--help"/"-h" and "--version" win over everything else, the
// first of them counting. Arguments that do not start with "-" (the terminal's sign-on
// "bedname=…", "passwort=…") pass untouched. Other options are refused only with refuseUnknown:
// a Qt program decides once before the application object exists (help and version must work
// without a display) and once more after Qt has taken out its own options ("-platform", …).
CommandLineDecision DecideCommandLine(const QStringList &args, bool refuseUnknown);

// The version of the whole program suite, as the build gives it.
QString StechVersion();

// Texts of the terminal "stechkonsole" (German, as are its users).
QString TerminalHelpText();
QString TerminalUnknownOptionText(const QString &option);
// The version line, and where the terminal finds its settings and its calculation library
// (libraryFileName), so that an administrator sees what an installation uses.
QString TerminalVersionText(const QString &programDir, const QString &libraryFileName,
                            const SettingsEnvironment &env, const FileExistsFn &exists);
QString TerminalVersionText(const QString &programDir, const QString &libraryFileName);

// What a program prints for help, version and a refused option; texts are made only when needed.
struct CommandLineTexts {
    std::function<QString()> help;
    std::function<QString()> version;
    std::function<QString(const QString &option)> unknownOption;
};
CommandLineTexts TerminalCommandLineTexts(const QString &libraryFileName);

// argv without the program name, as texts.
QStringList RawArguments(int argc, char **argv);

// Decides (DecideCommandLine), prints help or version to standard output or the refusal to
// standard error, and returns the exit code: 0 for help and version, 2 for a refused option, -1
// when the program is to run.
int AnswerCommandLine(const QStringList &args, bool refuseUnknown, const CommandLineTexts &texts);
