/*
 * Checks how command line arguments lead to a decision, how that decision becomes an exit code,
 * and what the version text reports. Texts and file lookups are passed in as functions, so the
 * tests can count calls and pretend that files exist without touching the disk.
 */
#include <gtest/gtest.h>
#include "foundation/commandline.h"

namespace {

TEST(CommandLine, Decision)
{
    using A = CommandLineAction;
    // The option field is filled only for a refusal and then names the first unknown option, as
    // with "--hilfe" before "-y". A lone dash is refused too, while a plain word such as "einfach"
    // is let through.
    struct Case {
        QStringList args;
        bool refuseUnknown;
        A action;
        QString option;
    } cases[] = {
        {{}, true, A::Run, ""},
        {{"bedname=gerd", "passwort=demo07"}, true, A::Run, ""},
        {{"BENUTZER=-x"}, true, A::Run, ""},  // a value may start with a dash
        {{"--help"}, false, A::Help, ""},
        {{"-h"}, true, A::Help, ""},
        {{"--version"}, false, A::Version, ""},
        {{"bedname=gerd", "--version", "--help"}, true, A::Version, ""},  // the first one counts
        {{"-x", "--help"}, true, A::Help, ""},                             // help wins over a refusal
        {{"-platform", "offscreen"}, false, A::Run, ""},  // before Qt took out its own options
        {{"--hilfe", "-y"}, true, A::Refuse, "--hilfe"},
        {{"passwort=x", "-"}, true, A::Refuse, "-"},
        {{"einfach"}, true, A::Run, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CommandLineDecision d = DecideCommandLine(c.args, c.refuseUnknown);
        EXPECT_EQ(d.action, c.action);
        EXPECT_EQ(d.option, c.option);
    }
}

TEST(CommandLine, AnswerExitCodes)
{
    int helps = 0, versions = 0;
    QString refused;
    // The callbacks are given by position: help, version, refusal. They capture the counters by
    // reference and return empty text, since only the calls and exit codes matter here.
    const CommandLineTexts texts{[&] { ++helps; return QString(); }, [&] { ++versions; return QString(); },
                                 [&](const QString &o) { refused = o; return QString(); }};
    // -1 means that nothing was answered and the program goes on. Help and version give 0, a
    // refusal gives 2.
    EXPECT_EQ(AnswerCommandLine({"bedname=a"}, true, texts), -1);
    EXPECT_EQ(AnswerCommandLine({"--help"}, false, texts), 0);
    EXPECT_EQ(AnswerCommandLine({"--version"}, false, texts), 0);
    // The same argument gives -1 or 2 depending on the second parameter alone.
    EXPECT_EQ(AnswerCommandLine({"--falsch"}, false, texts), -1);
    EXPECT_EQ(AnswerCommandLine({"--falsch"}, true, texts), 2);
    EXPECT_EQ(helps, 1);
    EXPECT_EQ(versions, 1);
    EXPECT_EQ(refused, "--falsch");
}

TEST(CommandLine, TerminalVersionNamesWhatItUses)
{
    const SettingsEnvironment env{"", "/home/u"};
    const QStringList dirs = LibraryDirectories("/usr/bin");
    // Places the library in the second search directory, so finding it requires going past the
    // first one.
    const QString packagedLibrary = dirs[1] + "/ZTBerechnung.so";
    const QString etc = "/etc/stechkonsole/Stechkonsole.zs";
    const auto only = [](QStringList files) { return [files](const QString &p) { return files.contains(p); }; };

    const QString found = TerminalVersionText("/usr/bin", "ZTBerechnung.so", env, only({etc, packagedLibrary}));
    EXPECT_TRUE(found.startsWith("stechkonsole " + StechVersion() + "\n")) << found.toStdString();
    EXPECT_TRUE(found.contains("Einstellungen: " + etc + "\n")) << found.toStdString();
    EXPECT_TRUE(found.contains("Rechenbibliothek: " + packagedLibrary + "\n")) << found.toStdString();

    // With no file present the text must list the searched paths in search order, the program
    // directory first.
    const QString missing = TerminalVersionText("/usr/bin", "ZTBerechnung.so", env, only({}));
    EXPECT_TRUE(missing.contains("Stechkonsole.zs nicht gefunden (gesucht: /usr/bin/Stechkonsole.zs, "
                                 "/home/u/.config/stechkonsole/Stechkonsole.zs, " + etc + ")"))
        << missing.toStdString();
    EXPECT_TRUE(missing.contains("Rechenbibliothek: ZTBerechnung.so nicht gefunden (gesucht: "
                                 "/usr/bin/ZTBerechnung.so, " + packagedLibrary + ")"))
        << missing.toStdString();
}

} // namespace
