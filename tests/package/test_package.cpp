// The Debian package, built by CPack into a temporary directory once for the whole suite, then
// checked as an administrator would meet it: its files, its dependencies, the programs run from
// an unpacked copy, the desktop entry, the metainfo and lintian.
#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>

namespace {

const QString kId = QStringLiteral("de.stechkonsole.Stechkonsole");

// An exitCode of -1 marks a program that could not be started or that crashed. A program that ends
// normally reports 0 or more, so a test can tell "did not run" from "ran and complained".
struct ProcessResult {
    int exitCode = -1;
    QString out, err;
};

ProcessResult run(const QString &program, const QStringList &args, const QProcessEnvironment &env = {},
        int timeoutMs = 120000)
{
    QProcess p;
    p.setWorkingDirectory(QStringLiteral(STECH_BINARY_DIR));
    // Without an environment of its own, the child inherits that of the test run, PATH included.
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program, args);
    ProcessResult r;
    // A tool that is not installed ends here: exitCode stays -1 and err names the program and the
    // reason, which the assertions then print.
    if (!p.waitForStarted(10000)) {
        r.err = program + QStringLiteral(": ") + p.errorString();
        return r;
    }
    p.waitForFinished(timeoutMs);
    // After a crash exitCode() has no meaning, so it is replaced by -1.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// No display, no platform: what a terminal session on a server offers.
QProcessEnvironment bareEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A QT_QPA_PLATFORM set for the test run itself would hide a program that wrongly needs a
    // display for --version or --help. XDG_CONFIG_HOME goes because it would take precedence over
    // the HOME set below.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), QDir::tempPath() + QStringLiteral("/stech-package-home-none"));
    return env;
}

// The package's paths and file list are static because googletest makes a new fixture object for
// each test, while the package is built only once. The tests read this state and do not change it.
class Package : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Held by pointer so that TearDownTestSuite decides when the directory, with the package
        // and its unpacked copy, is deleted.
        s_dir = new QTemporaryDir;
        const QString out = s_dir->filePath(QStringLiteral("out"));
        const ProcessResult cpack = run(QStringLiteral("cpack"),
                              {QStringLiteral("--config"), QStringLiteral(STECH_BINARY_DIR "/CPackConfig.cmake"),
                               QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), out},
                              {}, 300000);
        // Kept for SetUp, which shows it when there is no package to test.
        s_cpackLog = cpack.out + cpack.err;
        const QStringList debs = QDir(out).entryList({QStringLiteral("*.deb")}, QDir::Files);
        // Exactly one package is expected; none, or several, counts as a failed build. s_deb then
        // stays empty, and that is the sign SetUp looks for.
        if (cpack.exitCode != 0 || debs.size() != 1)
            return;
        s_deb = QDir(out).filePath(debs.first());
        s_root = s_dir->filePath(QStringLiteral("root"));
        // Extracts the files only: nothing is installed, no maintainer script runs and no root
        // rights are needed.
        run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), s_deb, s_root});
        for (const QString &line : run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), s_deb}).out.split(u'\n')) {
            // "-rwxr-xr-x root/root 12345 2026-12-16 12:00 ./usr/bin/stechkonsole"
            const qsizetype at = line.indexOf(QStringLiteral(" ./"));
            // The match is at the blank, so at + 2 skips the blank and the dot: " ./usr/bin/ztdb"
            // becomes "/usr/bin/ztdb". For a symbolic link the part from " -> " on is cut off,
            // leaving the link's own path. Lines without a path, such as the empty one after the
            // last newline, are passed over. Directories are listed too, with a slash at the end.
            if (at >= 0)
                s_files << line.mid(at + 2).section(QStringLiteral(" -> "), 0, 0);
        }
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so each test reports the failed
    // build instead of errors that follow from it.
    void SetUp() override { ASSERT_FALSE(s_deb.isEmpty()) << "cpack failed:\n" << s_cpackLog.toStdString(); }

    static QString privateLibrary()
    {
        // The middle part stands for exactly one directory, the architecture's:
        // /usr/lib/x86_64-linux-gnu/stechkonsole/ZTBerechnung.so matches,
        // /usr/lib/stechkonsole/ZTBerechnung.so does not.
        static const QRegularExpression re(QStringLiteral("^/usr/lib/[^/]+/stechkonsole/ZTBerechnung\\.so$"));
        for (const QString &f : s_files)
            if (re.match(f).hasMatch())
                return f;
        return {};
    }

    static inline QTemporaryDir *s_dir = nullptr;
    static inline QString s_deb, s_root, s_cpackLog;
    static inline QStringList s_files;
};

TEST_F(Package, HoldsTheProgramsAndTheirFiles)
{
    const QStringList expected{
        "/usr/bin/stechkonsole",
        "/usr/bin/ztdb",
        "/usr/share/applications/" + kId + ".desktop",
        "/usr/share/metainfo/" + kId + ".metainfo.xml",
        "/usr/share/icons/hicolor/scalable/apps/" + kId + ".svg",
        "/usr/share/man/man1/stechkonsole.1.gz",
        "/usr/share/man/man1/ztdb.1.gz",
        "/usr/share/doc/stechkonsole/copyright",
        "/usr/share/doc/stechkonsole/changelog.gz",
        "/usr/share/doc/stechkonsole/examples/Stechkonsole.zs.example",
    };
    for (const QString &f : expected)
        EXPECT_TRUE(s_files.contains(f)) << f.toStdString();
    EXPECT_FALSE(privateLibrary().isEmpty()) << s_files.join(u'\n').toStdString();

    // The booking service comes along as soon as the source tree has it, its unit started from
    // where the package puts the program.
    for (const char *unit : {"service/ztservice.service", "tools/ztservice/ztservice.service"}) {
        // Looked up when the test runs; if neither place has the unit file, nothing about the
        // service is required.
        if (QFileInfo::exists(QStringLiteral(STECH_SOURCE_DIR "/") + QLatin1String(unit))) {
            EXPECT_TRUE(s_files.contains("/usr/sbin/ztservice"));
            EXPECT_TRUE(s_files.contains("/usr/share/man/man8/ztservice.8.gz"));
            ASSERT_TRUE(s_files.contains("/lib/systemd/system/ztservice.service"));
            QFile f(s_root + "/lib/systemd/system/ztservice.service");
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(f.readAll());
            // The newline in front ties the match to the start of a line, so a commented-out
            // "#ExecStart=" does not count.
            EXPECT_TRUE(text.contains("\nExecStart=/usr/sbin/ztservice")) << text.toStdString();
            const ProcessResult help = run(s_root + "/usr/sbin/ztservice", {"--help"}, bareEnvironment());
            EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
        }
    }
    // Nothing of the build that is not for the installation: tests, stand-ins, headers, /etc.
    for (const QString &f : s_files) {
        EXPECT_FALSE(f.contains(QStringLiteral("test_")) || f.contains(QStringLiteral("Fake")) ||
                     f.startsWith(QStringLiteral("/usr/include")) || f.startsWith(QStringLiteral("/etc/")))
            << f.toStdString();
    }
}

TEST_F(Package, DependenciesAreComputed)
{
    const QString depends = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), s_deb, QStringLiteral("Depends")}).out;
    // Searched as substrings, so version conditions and longer names pass: "libqt6widgets6t64 (>=
    // 6.4)" satisfies "libqt6widgets6".
    for (const char *pkg : {"libqt6widgets6", "libfbclient2", "libc6", "firebird3.0-server-core", "qt6-qpa-plugins"})
        EXPECT_TRUE(depends.contains(QLatin1String(pkg))) << pkg << " missing in: " << depends.toStdString();
}

TEST_F(Package, ProgramsRunFromTheUnpackedPackage)
{
    const QString bin = s_root + QStringLiteral("/usr/bin/");
    const ProcessResult version = run(bin + QStringLiteral("stechkonsole"), {QStringLiteral("--version")}, bareEnvironment());
    EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
    // The newline belongs to the comparison: without it, a version 1.2 would also accept an output
    // of 1.2.1.
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("stechkonsole " STECH_PROJECT_VERSION "\n")))
        << version.out.toStdString();
    // It finds its calculation library in the package's own directory, not beside itself.
    EXPECT_TRUE(version.out.contains(QStringLiteral("Rechenbibliothek: ") + s_root + privateLibrary() + u'\n'))
        << version.out.toStdString();

    const ProcessResult help = run(bin + QStringLiteral("stechkonsole"), {QStringLiteral("--help")}, bareEnvironment());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Aufruf: stechkonsole"))) << help.out.toStdString();

    // Unknown options are refused once Qt has taken out its own: that needs a platform.
    QProcessEnvironment offscreen = bareEnvironment();
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const ProcessResult unknown = run(bin + QStringLiteral("stechkonsole"),
                            {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--gibts-nicht")},
                            offscreen);
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("unbekannte Option \u201E--gibts-nicht\u201C")))
        << unknown.err.toStdString();

    const ProcessResult ztdb = run(bin + QStringLiteral("ztdb"), {QStringLiteral("--version")}, bareEnvironment());
    EXPECT_EQ(ztdb.exitCode, 0) << ztdb.err.toStdString();
    EXPECT_EQ(ztdb.out, QStringLiteral("ztdb " STECH_PROJECT_VERSION "\n"));
}

TEST_F(Package, DesktopEntryAndMetainfoValidate)
{
    const QString desktop = s_root + "/usr/share/applications/" + kId + ".desktop";
    const ProcessResult d = run(QStringLiteral("desktop-file-validate"), {desktop});
    EXPECT_EQ(d.exitCode, 0) << (d.out + d.err).toStdString();
    // The validator can print hints and still exit with 0, so its output is checked as well.
    EXPECT_TRUE(d.out.trimmed().isEmpty()) << d.out.toStdString();  // not even a hint

    // With --no-net the links in the metainfo are not fetched, and the result does not depend on a
    // connection.
    const ProcessResult m = run(QStringLiteral("appstreamcli"),
                      {QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--explain"),
                       s_root + "/usr/share/metainfo/" + kId + ".metainfo.xml"});
    EXPECT_EQ(m.exitCode, 0) << (m.out + m.err).toStdString();
    // The metainfo's launchable names the installed desktop entry.
    const ProcessResult tree = run(QStringLiteral("appstreamcli"),
                                   {QStringLiteral("validate-tree"), QStringLiteral("--no-net"), s_root});
    EXPECT_EQ(tree.exitCode, 0) << (tree.out + tree.err).toStdString();
}

TEST_F(Package, LintianShowsNoErrors)
{
    // A display limit of 0 lifts lintian's cap on repeated tags, so none is left out of the lists
    // below.
    const ProcessResult l = run(QStringLiteral("lintian"), {QStringLiteral("--no-cfg"), QStringLiteral("--tag-display-limit"),
                                                  QStringLiteral("0"), s_deb},
                      {}, 400000);
    // Lintian also exits with a positive code when it finds something, so only -1, not run or
    // crashed, stops the test here.
    ASSERT_GE(l.exitCode, 0) << l.err.toStdString();
    QStringList errors, others;
    for (const QString &line : l.out.split(u'\n', Qt::SkipEmptyParts))
        (line.startsWith(QStringLiteral("E:")) ? errors : others) << line;
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    // Warnings and other remarks are printed for the reader but do not fail the test.
    if (!others.isEmpty())
        std::cout << "lintian:\n" << others.join(u'\n').toStdString() << std::endl;
}

} // namespace
