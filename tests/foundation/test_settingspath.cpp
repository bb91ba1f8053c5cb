/*
 * Checks the order in which a settings file and a library directory are looked up, without
 * touching the disk. Each case passes a program directory and a list of paths that count as
 * present; existing() turns the list into the predicate that the lookup functions ask. The result
 * is compared both for the place found and for the places searched on the way, since the second
 * list shows where a search stopped.
 */
#include <QSet>
#include <gtest/gtest.h>
#include "foundation/settingspath.h"

namespace {

// The returned predicate holds its own copy of the set, so it stays usable after the list is gone.
// Paths match as exact strings: a doubled slash after "/opt/zeit/" would make the file count as
// absent.
FileExistsFn existing(const QStringList &files)
{
    const QSet<QString> set(files.begin(), files.end());
    return [set](const QString &path) { return set.contains(path); };
}

TEST(SettingsPath, SettingsFileLookupOrder)
{
    const QString beside = "/opt/zeit/Stechkonsole.zs";
    const QString xdg = "/home/u/cfg/stechkonsole/Stechkonsole.zs";
    const QString dotConfig = "/home/u/.config/stechkonsole/Stechkonsole.zs";
    const QString etc = "/etc/stechkonsole/Stechkonsole.zs";
    struct Case {
        const char *name;
        QString programDir;
        // Filled in the order XDG_CONFIG_HOME, home directory; an empty string stands for a
        // variable that is not set.
        SettingsEnvironment env;
        QStringList files;
        QString found;
        // The places tried, up to and including the hit. With the file beside the program this is
        // one entry, although two other places have it too.
        QStringList searched;
    } cases[] = {
        {"beside the program wins over everything", "/opt/zeit/", {"/home/u/cfg", "/home/u"},
         {beside, xdg, etc}, beside, {beside}},
        {"then XDG_CONFIG_HOME", "/opt/zeit", {"/home/u/cfg", "/home/u"}, {xdg, dotConfig, etc}, xdg,
         {beside, xdg}},
        {"XDG_CONFIG_HOME set: ~/.config is not looked at", "/opt/zeit", {"/home/u/cfg", "/home/u"},
         {dotConfig, etc}, etc, {beside, xdg, etc}},
        {"no XDG_CONFIG_HOME: ~/.config", "/opt/zeit", {"", "/home/u"}, {dotConfig, etc}, dotConfig,
         {beside, dotConfig}},
        {"relative XDG_CONFIG_HOME is ignored", "/opt/zeit", {"cfg", "/home/u"}, {dotConfig}, dotConfig,
         {beside, dotConfig}},
        {"no home at all: beside, then /etc", "/opt/zeit", {"", ""}, {etc}, etc, {beside, etc}},
        {"nowhere: every place listed, none found", "/opt/zeit", {"", "/home/u"}, {}, "",
         {beside, dotConfig, etc}},
        {"program in /etc/stechkonsole: looked at once", "/etc/stechkonsole/", {"", ""}, {}, "", {etc}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SettingsLookup r = FindSettingsFile("Stechkonsole.zs", c.programDir, c.env, existing(c.files));
        EXPECT_EQ(r.path, c.found);
        // Comparing the whole list also catches double probing: for a program in /etc/stechkonsole
        // the first and the last place are the same path, which must appear once.
        EXPECT_EQ(r.searched, c.searched);
    }
}

TEST(SettingsPath, LibraryDirectoryLookupOrder)
{
    // The packaged directory lies relative to the program's: ../lib/<triplet>/stechkonsole.
    const QStringList dirs = LibraryDirectories("/paket/usr/bin/");
    // Stops the test here, because the elements are read by index from now on.
    ASSERT_EQ(dirs.size(), 2);
    EXPECT_EQ(dirs[0], "/paket/usr/bin");
    // The part between prefix and suffix depends on the platform, so it is left unchecked.
    EXPECT_TRUE(dirs[1].startsWith("/paket/usr/lib/")) << dirs[1].toStdString();
    EXPECT_TRUE(dirs[1].endsWith("/stechkonsole")) << dirs[1].toStdString();

    const QString bin = dirs[0], lib = dirs[1];
    const QStringList names{"ZTBerechnung.so", "ZTBerechnung.upd"};
    struct Case {
        const char *name;
        QStringList files;
        QString dir;
    } cases[] = {
        {"beside the program first", {bin + "/ZTBerechnung.so", lib + "/ZTBerechnung.so"}, bin},
        {"a waiting update beside the program counts", {bin + "/ZTBerechnung.upd", lib + "/ZTBerechnung.so"}, bin},
        {"then the packaged directory", {lib + "/ZTBerechnung.so"}, lib},
        {"none: the program directory, for the message", {}, bin},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SettingsLookup r = FindLibraryDirectory(names, "/paket/usr/bin/", existing(c.files));
        EXPECT_EQ(r.path, c.dir);
        EXPECT_EQ(r.searched.first(), bin + "/ZTBerechnung.so");
    }
    // With nothing present the search runs to its end: two directories times two names gives four
    // places.
    EXPECT_EQ(FindLibraryDirectory(names, "/paket/usr/bin", existing({})).searched.size(), 4);
}

} // namespace
