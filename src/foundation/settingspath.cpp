/*
 * Finds settings files and the library directory by walking ordered directory lists. The list
 * builders work out the candidates, and firstExisting tests them and records what it looked at.
 * Both public searches go through it; the library search then reduces the file found to its
 * directory.
 */
#include "settingspath.h"

#include <QDir>
#include <QFileInfo>

// The package's private library directory relative to the directory of the programs; the build
// passes the real one (with the multiarch triplet).
#ifndef STECH_PRIVATE_LIBDIR
#define STECH_PRIVATE_LIBDIR "../lib/stechkonsole"
#endif

namespace {
const auto kSystemDir = QStringLiteral("/etc/stechkonsole");

QString joined(const QString &dir, const QString &name) { return QDir::cleanPath(dir + QLatin1Char('/') + name); }

SettingsLookup firstExisting(const QStringList &dirs, const QStringList &fileNames, const FileExistsFn &exists)
{
    // Directories take precedence over names: an earlier directory wins with its last name over a
    // later one with its first.
    SettingsLookup result;
    for (const QString &dir : dirs) {
        for (const QString &name : fileNames) {
            const QString path = joined(dir, name);
            result.searched << path;
            // After a hit the directory's remaining names are still recorded but no longer tested,
            // and later directories are not visited.
            if (result.path.isEmpty() && exists(path))
                result.path = path;
        }
        if (!result.path.isEmpty())
            break;
    }
    return result;
}
} // namespace

SettingsEnvironment CurrentSettingsEnvironment()
{
    return {qEnvironmentVariable("XDG_CONFIG_HOME"), qEnvironmentVariable("HOME")};
}

// A directory of the same name does not count as a match.
bool FileExistsOnDisk(const QString &path) { return QFileInfo(path).isFile(); }

QStringList SettingsDirectories(const QString &programDir, const SettingsEnvironment &env)
{
    QStringList dirs;
    if (!programDir.isEmpty())
        dirs << QDir::cleanPath(programDir);
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory rules say.
    QString config;
    // Without a usable value in either variable the user's directory is left out of the list.
    if (!env.xdgConfigHome.isEmpty() && QDir::isAbsolutePath(env.xdgConfigHome))
        config = env.xdgConfigHome;
    else if (!env.home.isEmpty())
        config = joined(env.home, QStringLiteral(".config"));
    if (!config.isEmpty())
        dirs << joined(config, QStringLiteral("stechkonsole"));
    dirs << kSystemDir;
    // Keeps the first occurrence, so the order of precedence survives.
    dirs.removeDuplicates();
    return dirs;
}

SettingsLookup FindSettingsFile(const QString &fileName, const QString &programDir, const SettingsEnvironment &env,
                                const FileExistsFn &exists)
{
    return firstExisting(SettingsDirectories(programDir, env), {fileName}, exists);
}

SettingsLookup FindSettingsFile(const QString &fileName, const QString &programDir)
{
    return FindSettingsFile(fileName, programDir, CurrentSettingsEnvironment(), FileExistsOnDisk);
}

QStringList LibraryDirectories(const QString &programDir)
{
    // An empty program directory becomes ".", which keeps the list non-empty for the dirs.first()
    // fallback in FindLibraryDirectory.
    const QString dir = QDir::cleanPath(programDir.isEmpty() ? QStringLiteral(".") : programDir);
    QStringList dirs{dir};
    const QString packaged = QStringLiteral(STECH_PRIVATE_LIBDIR);
    // A relative path is resolved against the program directory: "/opt/app/bin" with the default
    // gives "/opt/app/lib/stechkonsole".
    dirs << (QDir::isAbsolutePath(packaged) ? QDir::cleanPath(packaged) : joined(dir, packaged));
    dirs.removeDuplicates();
    return dirs;
}

SettingsLookup FindLibraryDirectory(const QStringList &fileNames, const QString &programDir,
                                    const FileExistsFn &exists)
{
    const QStringList dirs = LibraryDirectories(programDir);
    SettingsLookup result = firstExisting(dirs, fileNames, exists);
    result.path = result.path.isEmpty() ? dirs.first() : QFileInfo(result.path).path();
    return result;
}
