// The programs' first steps: new files for their user alone, the password off the process list.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "foundation/prozessschutz.h"

namespace {

TEST(ProcessProtection, PasswordArgumentsLeaveTheArgumentMemory)
{
    const struct {
        const char *arg;
        const char *after;  // the argument as the process list then shows it
    } cases[] = {
        {"passwort=geheim", "passwort="},
        {"PASSWORT= mit Blanks ", "PASSWORT="},
        {"Passwortfeld=x", "Passwortfeld="},  // the sign-on reads it as a password too
        {"passwort", "passwort"},             // without "=" it is no password
        {"bedname=gerd", "bedname=gerd"},
        {"-platform", "-platform"},
    };
    // One block as the kernel lays the arguments out, program name first.
    std::string block = std::string("stechkonsole") + '\0';
    for (const auto &c : cases)
        block += std::string(c.arg) + '\0';
    std::vector<char *> argv;
    for (std::size_t i = 0; i < block.size(); i += std::strlen(&block[i]) + 1)
        argv.push_back(&block[i]);
    HidePasswordArguments(int(argv.size()), argv.data());
    EXPECT_EQ(block.find("geheim"), std::string::npos);
    EXPECT_EQ(block.find("Blanks"), std::string::npos);
    EXPECT_STREQ(argv[0], "stechkonsole");
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_STREQ(argv[i + 1], cases[i].after) << cases[i].arg;
}

TEST(ProcessProtection, NewFilesAndFoldersAreTheUsersAlone)
{
    const mode_t before = ::umask(022);
    RestrictNewFileModes();
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("a/b")));
    QFile f(dir.filePath("a/b/datei"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const auto mode = [](const QString &path) {
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return st.st_mode & 0777;
    };
    EXPECT_EQ(mode(dir.filePath("a")), 0700u);
    EXPECT_EQ(mode(dir.filePath("a/b")), 0700u);
    EXPECT_EQ(mode(dir.filePath("a/b/datei")), 0600u);
    ::umask(before);
}

} // namespace
