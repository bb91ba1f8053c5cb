#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <thread>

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
    m_binding.Berech_SetTages_Arbeitsplan(4711, day);
    EXPECT_DOUBLE_EQ(m_binding.Berech_GetTM_Tagesbeginn().value, 45356.0 + 4.0 / 24.0);
    m_binding.Berech_SetBuchungen("TYP=Kommt|Text=Größe");
    EXPECT_TRUE(m_binding.LastErrors().isEmpty());
    m_binding.Berech_SetBuchungen("TYP=Fehler|Personalnr=1");
    EXPECT_EQ(m_binding.LastErrors(), QStringList{"Nicht gebucht: TYP=Fehler|Personalnr=1"});
    EXPECT_EQ(m_binding.Berech_PersonalSalden(4711), "Heute     1:00\r\nSaldo     -2:30\r\nGröße     x");
    EXPECT_EQ(m_binding.Berech_AddTableStack("ZTZEITART"), 1);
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

    // Changed parameters (another operator signed on) reach the loaded library at its next call:
    // it ends its work first, it is never loaded twice.
    m_binding.SetLoadParameters("anders", "X", "/", "other.fdb");
    m_binding.SetLoadParameters("anders", "X", "/", "other.fdb");
    m_binding.Berech_SetBuchungen("TYP=Kommt|Text=zwei");
    m_binding.Berech_SetBuchungen("TYP=Kommt|Text=drei");
    EXPECT_TRUE(protokoll().endsWith("AddTableStack ZTZEITART\nEntladen\nLaden anders|X|/|other.fdb\n"
                                     "SetBuchungen TYP=Kommt|Text=zwei\nSetBuchungen TYP=Kommt|Text=drei\n"))
        << protokoll().toStdString();

    m_binding.Unload();
    EXPECT_FALSE(m_binding.Loaded());
    EXPECT_EQ(m_binding.Berech_AddTableStack("ZTTM"), 0);
    EXPECT_TRUE(protokoll().endsWith("Text=drei\nEntladen\n")) << protokoll().toStdString();
    EXPECT_TRUE(m_msgs.messages.empty());
}

// A library that does not answer keeps nobody waiting past the deadline: the outcome is unknown
// and the call finishes on the worker. A call behind it waits its turn as long as its own
// deadline allows: one that cannot wait long enough is never made, one that can is answered.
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
    EXPECT_EQ(m_binding.LastErrorKind(), TBerechFehlerArt::NichtDurchgekommen);
    ASSERT_EQ(m_binding.LastErrors().size(), 1);
    EXPECT_TRUE(m_binding.LastErrors()[0].contains("nicht ausgeführt")) << m_binding.LastErrors()[0].toStdString();
    EXPECT_LT(waited.elapsed(), 900);

    m_binding.SetDeadline(3000);
    m_binding.Berech_SetBuchungen("TYP=Fehler|Personalnr=1");
    EXPECT_GE(waited.elapsed(), 950);
    EXPECT_EQ(m_binding.LastErrors(), QStringList{"Nicht gebucht: TYP=Fehler|Personalnr=1"});
    EXPECT_EQ(m_binding.LastErrorKind(), TBerechFehlerArt::OhneAngabe);
    EXPECT_EQ(protokoll(), "Laden |||\nSetBuchungen TYP=Warten|Sekunden=1\nSetBuchungen TYP=Fehler|Personalnr=1\n");
}

// The window and a submitter share the binding. The submitter's booking takes 1.5 s; meanwhile
// the window's call that may wait 0.5 s gives up and is never made, one that may wait 3 s gets
// its answer once the booking has finished. The booking lands once, and each thread reads the
// errors of its own call.
TEST_F(BindingTest, WindowAndSubmitterTakeTurns)
{
    install("ZTBerechnung.so");
    ASSERT_TRUE(m_binding.Load());
    qputenv("ZTB_FAKE_WARTEN_MS", "1500");
    const TDateTime day(45356.0);
    QStringList submitterErrors;
    std::thread submitter([&] {
        TZTBerechnung::OhneFrist ohneFrist(m_binding);
        m_binding.Berech_SetBuchungen("TYP=Fehler|Personalnr=1");
        submitterErrors = m_binding.LastErrors();
    });
    // The stand-in records a booking as it begins.
    QElapsedTimer sinceBooking;
    while (!protokoll().contains("SetBuchungen"))
        QThread::msleep(5);
    sinceBooking.start();

    {
        TZTBerechnung::Frist kurz(m_binding, 500);
        EXPECT_EQ(m_binding.Tagesbeginn(4711, day), std::nullopt);
        EXPECT_EQ(m_binding.LastErrorKind(), TBerechFehlerArt::NichtDurchgekommen);
        EXPECT_LT(sinceBooking.elapsed(), 1200);
    }
    m_binding.SetDeadline(3000);
    const std::optional<TDateTime> start = m_binding.Tagesbeginn(4712, day);
    EXPECT_GE(sinceBooking.elapsed(), 1400);
    submitter.join();
    qunsetenv("ZTB_FAKE_WARTEN_MS");
    ASSERT_TRUE(start.has_value()) << m_binding.LastErrors().join('|').toStdString();
    EXPECT_DOUBLE_EQ(start->value, 45356.0 + 4.0 / 24.0);
    EXPECT_TRUE(m_binding.LastErrors().isEmpty());
    EXPECT_EQ(m_binding.LastErrorKind(), TBerechFehlerArt::Keiner);

    EXPECT_EQ(submitterErrors, QStringList{"Nicht gebucht: TYP=Fehler|Personalnr=1"});
    EXPECT_EQ(protokoll(), "Laden |||\nSetBuchungen TYP=Fehler|Personalnr=1\n"
                           "SetTages_Arbeitsplan 4712 45356.000000\nGetTM_Tagesbeginn\n");

    // Another thread's call in between leaves this thread's errors as they were.
    m_binding.Berech_SetBuchungen("TYP=Fehler|Personalnr=2");
    QStringList otherErrors{"not called"};
    std::thread([&] {
        m_binding.Berech_PersonalSalden(4711);
        otherErrors = m_binding.LastErrors();
    }).join();
    EXPECT_TRUE(otherErrors.isEmpty());
    EXPECT_EQ(m_binding.LastErrors(), QStringList{"Nicht gebucht: TYP=Fehler|Personalnr=2"});
    EXPECT_EQ(m_binding.LastErrorKind(), TBerechFehlerArt::OhneAngabe);
}

// Operators sign on while a submitter books: whichever thread changes the parameters, the library
// ends its work before it is loaded with the new ones.
TEST_F(BindingTest, ParametersChangedWhileAnotherThreadCallsNeverLoadTwice)
{
    install("ZTBerechnung.so");
    const auto calls = [this](const QString &who) {
        TZTBerechnung::OhneFrist ohneFrist(m_binding);
        for (int i = 0; i < 40; ++i) {
            m_binding.SetLoadParameters(who + QString::number(i % 3), "STECHKONSOLE", "/", "db.fdb");
            if (who == "a")
                m_binding.Berech_SetBuchungen(QStringLiteral("TYP=Kommt|Text=%1").arg(i));
            else
                m_binding.Berech_PersonalSalden(i);
        }
    };
    std::thread other(calls, QStringLiteral("a"));
    calls(QStringLiteral("b"));
    other.join();
    m_binding.Unload();

    const QStringList lines = protokoll().split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.filter("DOPPELT").size(), 0);
    EXPECT_EQ(lines.filter(QRegularExpression("^SetBuchungen")).size(), 40);
    EXPECT_EQ(lines.filter(QRegularExpression("^PersonalSalden")).size(), 40);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().startsWith("Laden ")) << lines.first().toStdString();
    EXPECT_EQ(lines.last(), "Entladen");
    for (int i = 1; i < lines.size(); ++i) {
        if (lines[i].startsWith("Laden ")) {
            EXPECT_EQ(lines[i - 1], "Entladen") << i;
        }
    }
    EXPECT_EQ(lines.filter(QRegularExpression("^Laden ")).size(), lines.filter(QRegularExpression("^Entladen$")).size());
}

// The day start of a person and day is asked once; what the library answered, or what the caller
// seeded, is kept. Without a library there is none: never midnight as a stand-in.
TEST_F(BindingTest, DayStartsAreKeptOnceAnswered)
{
    const TDateTime montag(45356.0), dienstag(45357.0);
    EXPECT_EQ(m_binding.Tagesbeginn(4711, montag), std::nullopt);
    EXPECT_EQ(messages(), QStringList{"X|ZTBerechnung.so nicht vorhanden"});
    EXPECT_TRUE(m_binding.KeptTagesbeginne().isEmpty());

    m_binding.Unload();
    install("ZTBerechnung.so");
    // Asked with a time of day: the day counts.
    EXPECT_EQ(m_binding.Tagesbeginn(4711, TDateTime(montag.value + 0.5)), TDateTime(montag.value + 4.0 / 24.0));
    EXPECT_EQ(m_binding.Tagesbeginn(4711, montag), TDateTime(montag.value + 4.0 / 24.0));
    EXPECT_EQ(m_binding.Tagesbeginn(4712, dienstag), TDateTime(dienstag.value + 4.0 / 24.0));
    // Seeded from a copy of the terminal's: the time of day counts, the library is not asked.
    m_binding.KeepTagesbeginn(4711, dienstag, TDateTime(12.0 + 6.5 / 24.0));
    EXPECT_EQ(m_binding.Tagesbeginn(4711, dienstag), TDateTime(dienstag.value + 6.5 / 24.0));
    EXPECT_EQ(m_binding.KeptTagesbeginn(4711, dienstag), TDateTime(dienstag.value + 6.5 / 24.0));
    EXPECT_EQ(m_binding.KeptTagesbeginn(4713, dienstag), std::nullopt);
    EXPECT_EQ(protokoll(), "Laden |||\nSetTages_Arbeitsplan 4711 45356.000000\nGetTM_Tagesbeginn\n"
                           "SetTages_Arbeitsplan 4712 45357.000000\nGetTM_Tagesbeginn\n");
    const QList<TTagesbeginn> kept = m_binding.KeptTagesbeginne();
    ASSERT_EQ(kept.size(), 3);
    EXPECT_EQ(kept[0].Personalnr, 4711);
    EXPECT_EQ(kept[0].Tag, montag);
    EXPECT_EQ(kept[0].Beginn, TDateTime(montag.value + 4.0 / 24.0));

    m_binding.ForgetTagesbeginne();
    EXPECT_TRUE(m_binding.KeptTagesbeginne().isEmpty());
    EXPECT_EQ(m_binding.Tagesbeginn(4711, montag), TDateTime(montag.value + 4.0 / 24.0));
    EXPECT_TRUE(protokoll().endsWith("GetTM_Tagesbeginn\nSetTages_Arbeitsplan 4711 45356.000000\nGetTM_Tagesbeginn\n"));
    EXPECT_EQ(m_msgs.messages.size(), 1u);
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
