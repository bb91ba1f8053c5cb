// The embedded engine's lock directory: one the program makes is its user's alone, and a link or
// a folder everybody may write is refused, while a server's sticky shared folder stays usable.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "dataaccess/tsdatabase.h"

namespace {

unsigned Mode(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

TEST(EmbeddedLockDir, MadeForItsUserAloneAndRefusedWhereOthersCouldReachIt)
{
    QTemporaryDir base;
    const QString dir = base.filePath("firebird-test");

    // Made, whatever the process's umask.
    const mode_t before = ::umask(0);
    EXPECT_EQ(TsDatabase::CheckEmbeddedLockDir(dir, true), "");
    ::umask(before);
    EXPECT_EQ(Mode(dir), 0700u);
    EXPECT_NE(TsDatabase::CheckEmbeddedLockDir(base.filePath("fehlt"), false), "");

    const struct {
        const char *name;
        unsigned mode;  // 0: a link to dir; 1: a plain file
        bool usable;
        const char *why;  // part of the refusal
    } cases[] = {
        {"eigenes", 0700, true, ""},
        {"lesbar", 0755, true, ""},
        {"gruppe", 0770, true, ""},       // the group of a server's users
        {"geteilt", 01777, true, ""},     // sticky: a server's shared /tmp/firebird
        {"offen", 0777, false, "darf jeder beschreiben"},
        {"offen-ohne-lesen", 0773, false, "darf jeder beschreiben"},
        {"verweis", 0, false, "ist ein Verweis"},
        {"datei", 1, false, "ist kein Verzeichnis"},
    };
    for (const auto &c : cases) {
        const QString path = base.filePath(c.name);
        if (c.mode == 0) {
            ASSERT_TRUE(QFile::link(dir, path));
        } else if (c.mode == 1) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        } else {
            ASSERT_TRUE(QDir().mkdir(path));
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
        }
        const QString problem = TsDatabase::CheckEmbeddedLockDir(path, true);
        EXPECT_EQ(problem.isEmpty(), c.usable) << c.name << ": " << problem.toStdString();
        EXPECT_TRUE(problem.contains(QString::fromUtf8(c.why))) << c.name << ": " << problem.toStdString();
        if (!c.usable) {
            EXPECT_TRUE(problem.startsWith("Das Sperrverzeichnis " + path + " der eingebetteten Datenbank"))
                << problem.toStdString();
        }
    }
}

} // namespace
