// Where the binding finds the calculation library: beside the program, else in the package's
// private library directory (an installed package has none beside the program in /usr/bin).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "foundation/settingspath.h"
#include "support/msgresponder.h"
#include "timedata/ztberechnung.h"

namespace {

TEST(ZTBerechnungSuchpfad, ProgramDirectoryFirstThenThePackagesDirectory)
{
    const QString full = QStringLiteral(STECH_BINARY_DIR "/bin/ZTBerechnungFake.so");
    const QString minimal = QStringLiteral(STECH_BINARY_DIR "/bin/ZTBerechnungFakeMin.so");
    ASSERT_TRUE(QFileInfo::exists(full) && QFileInfo::exists(minimal)) << "build the ztberechnung_fake targets";
    // The complete stand-in has Berech_AddTableStack, the minimal one has not: that tells which loaded.
    struct Case {
        const char *name;
        QString besideProgram, inPackage, besideUpdate;  // stand-in copied there; empty: none
        bool loads, complete;
    } cases[] = {
        {"only the package's directory", {}, full, {}, true, true},
        {"beside the program wins", minimal, full, {}, true, false},
        {"a waiting update beside the program wins too", {}, full, minimal, true, false},
        {"nowhere", {}, {}, {}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QString bin = root.filePath("usr/bin");
        const QString lib = LibraryDirectories(bin).value(1);
        ASSERT_TRUE(lib.startsWith(root.path() + "/usr/lib/")) << lib.toStdString();
        QDir().mkpath(bin);
        QDir().mkpath(lib);
        if (!c.besideProgram.isEmpty()) {
            ASSERT_TRUE(QFile::copy(c.besideProgram, bin + "/ZTBerechnung.so"));
        }
        if (!c.besideUpdate.isEmpty()) {
            ASSERT_TRUE(QFile::copy(c.besideUpdate, bin + "/ZTBerechnung.upd"));
        }
        if (!c.inPackage.isEmpty()) {
            ASSERT_TRUE(QFile::copy(c.inPackage, lib + "/ZTBerechnung.so"));
        }

        TMsgResponder msgs;
        TZTBerechnung binding;
        binding.SetProgramDir(bin);
        EXPECT_EQ(binding.Load(), c.loads);
        EXPECT_EQ(msgs.messages.size(), c.loads ? 0u : 1u);
        if (c.loads) {
            EXPECT_EQ(binding.HasEntryPoint("Berech_AddTableStack"), c.complete);
        }
        binding.Unload();
    }
}

} // namespace
