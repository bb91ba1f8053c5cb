#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "support/msgresponder.h"
#include "foundation/win1252.h"
#include "timedata/ztberechnung.h"

namespace {

QString fakeLibrary(const char *name = "ZTBerechnungFake.so")
{
    return QStringLiteral(STECH_BINARY_DIR "/bin/") + QLatin1String(name);
}

// An absent file yields a marker instead of empty bytes, so a comparison can tell it from an
// existing empty file. The update table repeats this marker literally.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A failed ASSERT leaves only this helper; the calling test carries on. The file is closed on
// return, so the bytes are on disk before a library is loaded from that path.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A program directory of its own per test: every copy of the stand-in is a library of its own.
class BindingTest : public ::testing::Test
{
protected:
    // A failed ASSERT here keeps the test body from running. The log variable belongs to the whole
    // process, so tests of this fixture cannot share a process in parallel.
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo::exists(fakeLibrary())) << "build the target ztberechnung_fake";
        ASSERT_TRUE(m_dir.isValid());
        m_binding.SetProgramDir(m_dir.path());
        qputenv("ZTB_FAKE_LOG", QFile::encodeName(m_dir.filePath("calls.log")));
    }
    void TearDown() override
    {
        m_binding.Unload();
        qunsetenv("ZTB_FAKE_LOG");
    }

    QStringList messages() const
    {
        QStringList list;
        for (const auto &m : m_msgs.messages)
            list.append(m.kind + u'|' + m.text);
        return list;
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    void install(const QString &name, const char *fake = "ZTBerechnungFake.so")
    {
        // QFile::copy does not overwrite, so installing twice under one name fails the assertion.
        ASSERT_TRUE(QFile::copy(fakeLibrary(fake), path(name)));
    }

    // What the stand-in recorded.
    QString protokoll() const { return FromWin1252(readFile(m_dir.filePath("calls.log"))); }

    // Members are destroyed in reverse order: the binding goes before the directory holding its
    // library, and the responder goes last.
    TMsgResponder m_msgs;
    QTemporaryDir m_dir;
    TZTBerechnung m_binding;
};

TEST_F(BindingTest, MissingLibraryIsReportedAndNothingIsCalled)
{
    EXPECT_FALSE(m_binding.Load());
    EXPECT_EQ(messages(), QStringList{"X|ZTBerechnung.so nicht vorhanden"});

    EXPECT_EQ(m_binding.Berech_AddTableStack("ZTZEITART"), 0);  // never loads: no second message
    EXPECT_EQ(m_msgs.messages.size(), 1u);
    EXPECT_EQ(m_binding.Berech_GetTM_Tagesbeginn(), TDateTime(0.0));
    EXPECT_EQ(m_binding.Berech_PersonalSalden(1), QString());
    // One message per program start; a booking is still refused every time, never dropped.
    EXPECT_THROW(m_binding.Berech_SetBuchungen("TYP=GEHT|Personalnr=1"), EStechError);
    EXPECT_EQ(m_msgs.messages.size(), 1u);
    EXPECT_FALSE(m_binding.Loaded());
    EXPECT_TRUE(m_binding.LastErrors().isEmpty());
}

TEST_F(BindingTest, FirstBookingAfterAFailedLoadEndsSilentlyAfterTheMessage)
{
    // Here the booking itself triggers the load. The failure has just been shown as a message,
    // hence EAbort; the second attempt shows nothing new and therefore throws EStechError. In the
    // test above Load() had already used up the message, so its first booking gets EStechError.
    EXPECT_THROW(m_binding.Berech_SetBuchungen("TYP=GEHT|Personalnr=1"), EAbort);
    EXPECT_EQ(messages(), QStringList{"X|ZTBerechnung.so nicht vorhanden"});
    EXPECT_THROW(m_binding.Berech_SetBuchungen("TYP=GEHT|Personalnr=1"), EStechError);
    EXPECT_EQ(m_msgs.messages.size(), 1u);
}

TEST_F(BindingTest, UnloadableFileIsReported)
{
    writeFile(path("ZTBerechnung.so"), "not a library");
    EXPECT_FALSE(m_binding.Load());
    ASSERT_EQ(messages().size(), 1);
    // Only the fixed beginning is compared; the rest of the text is left open.
    EXPECT_TRUE(messages()[0].startsWith("X|ZTBerechnung.so kann nicht geladen werden.")) << messages()[0].toStdString();
    EXPECT_FALSE(m_binding.Loaded());
}

TEST_F(BindingTest, UpdateStep)
{
    const QByteArray fake = readFile(fakeLibrary());
    const QByteArray other = readFile(fakeLibrary("ZTBerechnungFakeMin.so"));
    struct Row {
        const char *name;
        QByteArray so, upd, alt;  // empty: no such file
        bool altIsDirectory;
        QByteArray soAfter, updAfter, altAfter;
    };
    const QByteArray none = "<missing>";
    // Traced for the first row: the current library holds other, the update fake, the previous
    // version "older". After Load() the current one is fake, the update file is gone, and the
    // previous one is other, so "older" is lost.
    const Row rows[] = {
        {"update replaces, current kept as previous", other, fake, "older", false, fake, none, other},
        {"update without a current library", {}, fake, {}, false, fake, none, none},
        {"no update: nothing moves", fake, {}, "older", false, fake, none, "older"},
        // The previous version cannot be deleted: every rename fails, silently; the current one loads.
        {"failing renames are not reported", fake, other, {}, true, fake, other, none},
    };
    for (const Row &r : rows) {
        // Each row gets its own directory and binding, so neither moved files nor a loaded library
        // carry over into the next row.
        QTemporaryDir dir;
        TZTBerechnung binding;
        binding.SetProgramDir(dir.path());
        const auto put = [&](const char *name, const QByteArray &bytes) {
            if (!bytes.isEmpty())
                writeFile(dir.filePath(name), bytes);
        };
        put("ZTBerechnung.so", r.so);
        put("ZTBerechnung.upd", r.upd);
        put("ZTBerechnung.alt", r.alt);
        // The nested x keeps the directory from being empty, so it cannot simply be removed to
        // make room for the rename.
        if (r.altIsDirectory)
            QDir(dir.path()).mkpath("ZTBerechnung.alt/x");
        m_msgs.Clear();
        EXPECT_TRUE(binding.Load()) << r.name;
        EXPECT_TRUE(m_msgs.messages.empty()) << r.name;
        EXPECT_EQ(readFile(dir.filePath("ZTBerechnung.so")), r.soAfter) << r.name;
        EXPECT_EQ(readFile(dir.filePath("ZTBerechnung.upd")), r.updAfter) << r.name;
        if (!r.altIsDirectory) {
            EXPECT_EQ(readFile(dir.filePath("ZTBerechnung.alt")), r.altAfter) << r.name;
        }
        binding.Unload();
    }
}

TEST_F(BindingTest, ForwardsCallsInWindows1252)
{
    install("ZTBerechnung.so");
    m_binding.SetLoadParameters("Müller", "STECHKONSOLE", "/prog/", "db.fdb");
    EXPECT_EQ(m_binding.Berech_AddTableStack("ZTTM"), 0);  // does not load
    EXPECT_FALSE(m_binding.Loaded());

    const TDateTime day(45356.0);
    // This is the first call that loads, so the log starts with the load parameters and then this
    // call.
    m_binding.Berech_SetTages_Arbeitsplan(4711, day);
    // TDateTime counts in days, so 4.0 / 24.0 is four hours: the expected answer is 04:00 on the
    // day passed just before.
    EXPECT_DOUBLE_EQ(m_binding.Berech_GetTM_Tagesbeginn().value, 45356.0 + 4.0 / 24.0);
    m_binding.Berech_SetBuchungen("TYP=Kommt|Text=Größe");
    EXPECT_TRUE(m_binding.LastErrors().isEmpty());
    m_binding.Berech_SetBuchungen("TYP=Fehler|Personalnr=1");
    EXPECT_EQ(m_binding.LastErrors(), QStringList{"Nicht gebucht: TYP=Fehler|Personalnr=1"});
    EXPECT_EQ(m_binding.Berech_PersonalSalden(4711), "Heute     1:00\r\nSaldo     -2:30\r\nGröße     x");
    EXPECT_EQ(m_binding.Berech_AddTableStack("ZTZEITART"), 1);
    // Looking up an entry point does not call it; none of these names appears in the log below.
    for (const char *name : {"Berech_GetAusweise", "Berech_ServiceTable", "Berech_AddBuchung",
                             "Berech_GetAPHintInfo", "Berech_GetDBVersion"})
        EXPECT_TRUE(m_binding.HasEntryPoint(name)) << name;

    EXPECT_EQ(protokoll(),
              "Laden Müller|STECHKONSOLE|/prog/|db.fdb\n"
              "SetTages_Arbeitsplan 4711 45356.000000\n"
              "GetTM_Tagesbeginn\n"
              "SetBuchungen TYP=Kommt|Text=Größe\n"
              "SetBuchungen TYP=Fehler|Personalnr=1\n"
              "PersonalSalden [] 4711\n"
              "AddTableStack ZTZEITART\n");

    // Changed parameters (another operator signed on) reach the loaded library at its next call.
    m_binding.SetLoadParameters("anders", "X", "/", "other.fdb");
    // Repeating the same parameters must not cause a second load line: the log expects exactly one
    // before "zwei" and none before "drei".
    m_binding.SetLoadParameters("anders", "X", "/", "other.fdb");
    m_binding.Berech_SetBuchungen("TYP=Kommt|Text=zwei");
    m_binding.Berech_SetBuchungen("TYP=Kommt|Text=drei");
    EXPECT_TRUE(protokoll().endsWith("AddTableStack ZTZEITART\nLaden anders|X|/|other.fdb\n"
                                     "SetBuchungen TYP=Kommt|Text=zwei\nSetBuchungen TYP=Kommt|Text=drei\n"))
        << protokoll().toStdString();

    m_binding.Unload();
    EXPECT_FALSE(m_binding.Loaded());
    // The log still ends with the unload line afterwards, which proves this call did not bring the
    // library back.
    EXPECT_EQ(m_binding.Berech_AddTableStack("ZTTM"), 0);
    EXPECT_TRUE(protokoll().endsWith("Text=drei\nEntladen\n")) << protokoll().toStdString();
    EXPECT_TRUE(m_msgs.messages.empty());
}

// A library that does not answer keeps nobody waiting past the deadline: the outcome is unknown,
// the next call is refused at once while it still runs, and once it has returned calls go again.
TEST_F(BindingTest, CallPastTheDeadlineHasAnUnknownOutcome)
{
    install("ZTBerechnung.so");
    m_binding.SetDeadline(300);
    QElapsedTimer waited;
    waited.start();
    m_binding.Berech_SetBuchungen("TYP=Warten|Sekunden=1");
    EXPECT_LT(waited.elapsed(), 900);
    EXPECT_EQ(m_binding.LastErrorKind(), TBerechFehlerArt::Unbekannt);
    ASSERT_EQ(m_binding.LastErrors().size(), 1);
    EXPECT_TRUE(m_binding.LastErrors()[0].contains("keine Antwort")) << m_binding.LastErrors()[0].toStdString();

    m_binding.Berech_SetBuchungen("TYP=Kommt|Text=gleich");  // never two calls at once
    // Unlike the timed-out booking, this one certainly did not happen; it is missing from the log
    // at the end.
    EXPECT_EQ(m_binding.LastErrorKind(), TBerechFehlerArt::NichtDurchgekommen);
    EXPECT_LT(waited.elapsed(), 900);

    QTest::qWait(1200);
    m_binding.Berech_SetBuchungen("TYP=Fehler|Personalnr=1");
    EXPECT_EQ(m_binding.LastErrors(), QStringList{"Nicht gebucht: TYP=Fehler|Personalnr=1"});
    EXPECT_EQ(m_binding.LastErrorKind(), TBerechFehlerArt::OhneAngabe);
    EXPECT_EQ(protokoll(), "Laden |||\nSetBuchungen TYP=Warten|Sekunden=1\nSetBuchungen TYP=Fehler|Personalnr=1\n");
}

TEST_F(BindingTest, OptionalEntryPointsMayBeMissing)
{
    install("ZTBerechnung.so", "ZTBerechnungFakeMin.so");
    EXPECT_EQ(m_binding.Berech_GetTM_Tagesbeginn(), TDateTime(0.0));
    // Missing optional functions do not prevent loading; their calls yield neutral values and
    // leave no log line.
    EXPECT_TRUE(m_binding.Loaded());
    EXPECT_FALSE(m_binding.HasEntryPoint("Berech_AddTableStack"));
    EXPECT_EQ(m_binding.Berech_AddTableStack("ZTTM"), 0);
    m_binding.Berech_SetBuchungen("TYP=Fehler");
    EXPECT_TRUE(m_binding.LastErrors().isEmpty());
    EXPECT_EQ(protokoll(), "Laden |||\nSetBuchungen TYP=Fehler\n");
}

TEST_F(BindingTest, LibraryWithoutBookingEntryRefusesTheBooking)
{
    install("ZTBerechnung.so", "ZTBerechnungFakeNoBooking.so");
    try {
        // Caught by hand because the wording is checked too. A missing booking function must raise
        // an error, since a neutral result would hide a lost booking.
        m_binding.Berech_SetBuchungen("TYP=GEHT|Personalnr=1");
        FAIL() << "booking accepted without an entry point";
    } catch (const EStechError &e) {
        EXPECT_EQ(e.message(), "Die Buchung wurde nicht ausgeführt: ZTBerechnung.so kennt Berech_SetBuchungen nicht.");
    }
}

} // namespace
