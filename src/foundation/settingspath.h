#pragma once
#include <QString>
#include <QStringList>
#include <functional>

// Where the programs find their settings files and the calculation library. The lookups are pure:
// the caller hands in the program directory, the environment and a test for existing files.

struct SettingsEnvironment {
    QString xdgConfigHome;  // XDG_CONFIG_HOME; ignored when empty or relative
    QString home;           // HOME
};
SettingsEnvironment CurrentSettingsEnvironment();

using FileExistsFn = std::function<bool(const QString &path)>;
bool FileExistsOnDisk(const QString &path);

struct SettingsLookup {
    QString path;          // the file found; empty when there is none
    QStringList searched;  // every path looked at, in order (for the message when none is found)
};

// The directories a settings file is looked for in: beside the program (the installation's
// convention), then the user's configuration directory, then the machine's /etc/stechkonsole.
QStringList SettingsDirectories(const QString &programDir, const SettingsEnvironment &env);
// The first of those directories that holds fileName ("Stechkonsole.zs", "ZTBerechnung.ini").
SettingsLookup FindSettingsFile(const QString &fileName, const QString &programDir, const SettingsEnvironment &env,
                                const FileExistsFn &exists);
// The same against the real environment and file system.
SettingsLookup FindSettingsFile(const QString &fileName, const QString &programDir);

// The directories the calculation library is looked for in: the program directory, then the
// package's private library directory (given relative to the program directory, so that an
// unpacked package works wherever it lies).
QStringList LibraryDirectories(const QString &programDir);
// The first of those directories that holds one of fileNames (the library or an update waiting to
// replace it); lookup.path is that directory. When none does, path is the program directory, so
// that the caller reports the missing file there.
SettingsLookup FindLibraryDirectory(const QStringList &fileNames, const QString &programDir,
                                    const FileExistsFn &exists);
