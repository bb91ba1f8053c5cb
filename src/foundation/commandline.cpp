/*
 * Sorts out the arguments a program answers itself, prints the answer and yields an exit code.
 * AnswerCommandLine gets one decision from DecideCommandLine and calls just the matching text
 * function. TerminalCommandLineTexts supplies these functions for the terminal; its version text
 * looks up the settings file and the library, and does so only when the version is asked for.
 */
#include "commandline.h"

#include <QFileInfo>
#include <cstdio>
#include "foundation/hostinfo.h"

#ifndef STECH_VERSION
#define STECH_VERSION "0"
#endif

CommandLineDecision DecideCommandLine(const QStringList &args, bool refuseUnknown)
{
    // Starts as Run with no option, so a list without a refusable argument falls through to "go
    // on".
    CommandLineDecision refusal;
    for (const QString &arg : args) {
        if (arg == u"--help" || arg == u"-h")
            return {CommandLineAction::Help, {}};
        if (arg == u"--version")
            return {CommandLineAction::Version, {}};
        // Remembers the first unknown option but keeps looping, because a later help or version
        // request still wins: "--foo --bar --help" gives Help, "--foo --bar" refuses "--foo".
        if (refuseUnknown && refusal.option.isEmpty() && arg.startsWith(u'-'))
            refusal = {CommandLineAction::Refuse, arg};
    }
    return refusal;
}

QString StechVersion() { return QStringLiteral(STECH_VERSION); }

QString TerminalHelpText()
{
    return QStringLiteral(
        "Aufruf: stechkonsole [bedname=BEDIENER] [passwort=PASSWORT]\n"
        "        stechkonsole --help | --version\n"
        "\n"
        "Zeiterfassungsterminal: Anmelden mit Bediener und Passwort, Kommen und Gehen buchen,\n"
        "Buchungen korrigieren, Salden ansehen und Urlaub beantragen.\n"
        "\n"
        "  bedname=BEDIENER    meldet den Bediener gleich beim Start an (auch benutzer=BEDIENER)\n"
        "  passwort=PASSWORT   sein Passwort; andere Benutzer des Rechners können es sehen\n"
        "  -h, --help          zeigt diese Hilfe\n"
        "  --version           zeigt die Version, die Einstellungsdatei und die Rechenbibliothek\n"
        "\n"
        "Die Einstellungen stehen in Stechkonsole.zs; gesucht wird in dieser Reihenfolge:\n"
        "  neben dem Programm,\n"
        "  $XDG_CONFIG_HOME/stechkonsole/ (ohne XDG_CONFIG_HOME: ~/.config/stechkonsole/),\n"
        "  /etc/stechkonsole/.\n"
        "Die Rechenbibliothek ZTBerechnung liegt neben dem Programm oder im Bibliotheksverzeichnis\n"
        "des Pakets.\n");
}

QString TerminalUnknownOptionText(const QString &option)
{
    return QStringLiteral("stechkonsole: unbekannte Option \u201E%1\u201C\nHilfe: stechkonsole --help\n").arg(option);
}

QString TerminalVersionText(const QString &programDir, const QString &libraryFileName,
                            const SettingsEnvironment &env, const FileExistsFn &exists)
{
    QString text = QStringLiteral("stechkonsole %1\n").arg(StechVersion());
    const SettingsLookup config = FindSettingsFile(QStringLiteral("Stechkonsole.zs"), programDir, env, exists);
    if (!config.path.isEmpty())
        text += QStringLiteral("Einstellungen: %1\n").arg(config.path);
    else
        text += QStringLiteral("Einstellungen: Stechkonsole.zs nicht gefunden (gesucht: %1)\n")
                    .arg(config.searched.join(QStringLiteral(", ")));
    const SettingsLookup library = FindLibraryDirectory({libraryFileName}, programDir, exists);
    const QString libraryPath = library.path + QLatin1Char('/') + libraryFileName;
    // Tests the library file itself at the joined path, whereas the settings branch above goes by
    // whether the lookup returned a path.
    if (exists(libraryPath))
        text += QStringLiteral("Rechenbibliothek: %1\n").arg(libraryPath);
    else
        text += QStringLiteral("Rechenbibliothek: %1 nicht gefunden (gesucht: %2)\n")
                    .arg(libraryFileName, library.searched.join(QStringLiteral(", ")));
    return text;
}

QString TerminalVersionText(const QString &programDir, const QString &libraryFileName)
{
    return TerminalVersionText(programDir, libraryFileName, CurrentSettingsEnvironment(), FileExistsOnDisk);
}

CommandLineTexts TerminalCommandLineTexts(const QString &libraryFileName)
{
    // The lambda holds its own copy of the file name because it runs after this function has
    // returned.
    return {TerminalHelpText,
            [libraryFileName] {
                return TerminalVersionText(QFileInfo(ProgramFilePath()).absolutePath(), libraryFileName);
            },
            TerminalUnknownOptionText};
}

QStringList RawArguments(int argc, char **argv)
{
    QStringList args;
    // Starts at 1 to skip the program name; with argc 0 or 1 the list stays empty.
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

int AnswerCommandLine(const QStringList &args, bool refuseUnknown, const CommandLineTexts &texts)
{
    const CommandLineDecision decision = DecideCommandLine(args, refuseUnknown);
    switch (decision.action) {
    case CommandLineAction::Help:
        // The temporary byte array lives until the end of the full expression, so constData()
        // stays valid while fputs reads it.
        std::fputs(texts.help().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLineAction::Version:
        std::fputs(texts.version().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLineAction::Refuse:
        std::fputs(texts.unknownOption(decision.option).toLocal8Bit().constData(), stderr);
        return 2;
    case CommandLineAction::Run:
        break;
    }
    // Reached just for Run; -1 cannot be confused with the exit codes 0 and 2, so callers must
    // test for it before exiting.
    return -1;
}
