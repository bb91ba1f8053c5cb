// The copy of badges, last bookings and day starts the terminal keeps to work without the server.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "dataaccess/tsquery.h"
#include "dataaccess/tstable.h"
#include "foundation/basisdef.h"
#include "foundation/converters.h"
#include "support/ownserver.h"
#include "support/testdatabase.h"
#include "terminal/lokalekopie.h"

namespace {

// Parts left out count as zero, so at(2026, 3, 11) is midnight of that day and at(2026, 3, 11, 4,
// 0) is four hours later. Date and time simply add up, the time being a fraction of a day.
TDateTime at(int y, int m, int d, int h = 0, int n = 0, int s = 0)
{
    return EncodeDate(y, m, d) + EncodeTime(h, n, s);
}

// Runs one statement against the given database. The parameter names are one string parted by
// semicolons and belong, in order, to the entries of the values list.
QVariant Query(TsDatabase &db, const QString &sql, const QString &names = {}, const QVariant &values = {})
{
    TsDatabase *previous = BasisDef.DefaultDatabase();
    // ExecSQLVariant is not told which database to use and takes the process-wide default. It is
    // swapped in for this one call and put back after it, so a test can talk to a second database
    // without redirecting what runs later.
    BasisDef.SetDefaultDatabase(&db);
    QVariant result;
    ExecSQLVariant(sql, names, result, false, {}, values);
    BasisDef.SetDefaultDatabase(previous);
    return result;
}

// A file that cannot be opened reads like an empty one. A test that looks for something absent
// must therefore first make sure that it got any bytes.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Gives the permission bits alone, as an octal number such as 0600; the mask takes off the file
// type, so files and directories compare alike. If stat fails the result is -1, which equals no
// mode.
int Mode(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Truncate matters when a long file is replaced by a shorter one, as no tail of the old content
// may remain. A failed ASSERT leaves only this helper: the test is marked as failed but goes on.
void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// An installation of our own on 11.03.2026, 10:00: people who stay, one who left, blocked and
// expired badges, and bookings the last-booking rule must pass over.
class LokaleKopieTest : public ::testing::Test
{
protected:
    // The number's end is searched for in the raw bytes of the saved file, so new test data must
    // not contain 9384 or that search would hit it.
    static constexpr const char *kKarla = "4711009384";  // its last four digits appear nowhere else
    // A fixed moment, so that expiry and leaving dates give the same result on whatever day the
    // tests run.
    const TDateTime heute = at(2026, 3, 11, 10, 0);

    // Runs once for the whole suite. The tests share these rows, so a test that changes tables
    // needs a database of its own.
    static void SetUpTestSuite()
    {
        s_db = new TestDatabase;
        TsDatabase &db = s_db->Db();
        const struct { int nr; const char *name; const char *austritt; } personen[] = {
            {2001, "Kommt, Karla", nullptr},
            {2002, "Geht, Gustav", "11.03.2026"},  // leaves today: still books today
            {2003, "Weg, Wilma", "10.03.2026"},    // left yesterday
            {2004, "Sperr, Sepp", nullptr},
            {2005, nullptr, nullptr},              // no name: not found online either
        };
        // A nullptr in the table is bound as an empty QVariant, which stores null and not an empty
        // text. Being without a leaving date or a name is thus a real null.
        for (const auto &p : personen)
            Query(db, "insert into CM_PERSONAL (PERSONALNR, NAME1, EINTRITT, AUSTRITT) values (:P, :N, \"01.01.2020\", :A)",
                  "P;N;A",
                  QVariantList{p.nr, p.name ? QVariant(QString::fromUtf8(p.name)) : QVariant(),
                               p.austritt ? QVariant(QString::fromLatin1(p.austritt)) : QVariant()});
        // Of these six, three belong in the copy: Karla's, Gustav's expired one and Sepp's second
        // one, valid from April. Sepp has two so that a blocked badge can be told apart from a
        // blocked person.
        const struct { const char *nummer; int nr; const char *ab; const char *bis; int gesperrt; } ausweise[] = {
            {kKarla, 2001, "01.01.2020", nullptr, 0},
            {"4711000002", 2002, nullptr, "01.03.2026", 0},
            {"4711000003", 2003, nullptr, nullptr, 0},
            {"4711000004", 2004, nullptr, nullptr, 1},
            {"4711000044", 2004, "01.04.2026", nullptr, 0},
            {"4711000005", 2005, nullptr, nullptr, 0},
        };
        for (const auto &a : ausweise)
            Query(db, "insert into ZT_AUSWEIS (AUSWEISNR, PERSONALNR, GUELTIGAB, GUELTIGBIS, GESPERRT) "
                      "values (:A, :P, :AB, :BIS, :G)",
                  "A;P;AB;BIS;G",
                  QVariantList{QString::fromLatin1(a.nummer), a.nr,
                               a.ab ? QVariant(QString::fromLatin1(a.ab)) : QVariant(),
                               a.bis ? QVariant(QString::fromLatin1(a.bis)) : QVariant(), a.gesperrt});
        // Expected for Karla is the row of 10.03. with Bis equal to Von, a clock-in still open.
        // The three rows after it carry later dates, so each would win if its rule were missing:
        // the absence FE, a Von before 2000, a date after today. STD is in seconds: 14400 is 08:00
        // to 12:00.
        const struct { int nr; const char *datum, *von, *bis, *zeitart; int kst; int std; int kg; } buchungen[] = {
            {2001, "09.03.2026", "09.03.2026 08:00", "09.03.2026 12:00", "A", 100, 14400, 0},
            {2001, "10.03.2026", "10.03.2026 07:30", "10.03.2026 07:30", "A", 200, 0, 1},  // the last one
            {2001, "11.03.2026", "11.03.2026 00:00", "11.03.2026 23:59", "FE", 0, 0, 0},
            {2001, "11.03.2026", "01.06.1999 08:00", "11.03.2026 09:00", "A", 0, 0, 0},
            {2001, "12.03.2026", "12.03.2026 08:00", "12.03.2026 09:00", "A", 0, 3600, 0},  // after today
            {2003, "10.03.2026", "10.03.2026 08:00", "10.03.2026 16:00", "A", 0, 28800, 0},
        };
        for (const auto &b : buchungen)
            Query(db, "insert into ZT_BUCHUNG (GUID, PERSONALNR, DATUM, VON, BIS, ZEITART, KSTNR, STD, KG) "
                      "values (:G, :P, :D, :V, :B, :Z, :K, :S, :KG)",
                  "G;P;D;V;B;Z;K;S;KG",
                  QVariantList{TsCustomTable::NewGuid(), b.nr, QString::fromLatin1(b.datum),
                               QString::fromLatin1(b.von), QString::fromLatin1(b.bis), QString::fromLatin1(b.zeitart),
                               b.kst, b.std, b.kg});
    }
    // Clears the pointer along with the database, so nothing is left pointing to a deleted object.
    static void TearDownTestSuite()
    {
        delete s_db;
        s_db = nullptr;
    }

    TsDatabase &Db() { return s_db->Db(); }

    // Each test gets a new fixture object and with it a new directory, which goes away with the
    // object. It must stay declared before dir, whose initial value is built from it.
    QTemporaryDir tmp;
    // Only the path is made here, not the directory. The first save has to create it, which is
    // what lets a test check the mode it is created with.
    const QString dir = tmp.filePath("stechkonsole");

    // Static because the suite's set-up and tear-down are static, and because it has to outlive
    // the fixture object made for each test.
    static TestDatabase *s_db;
};
TestDatabase *LokaleKopieTest::s_db = nullptr;

TEST_F(LokaleKopieTest, FindsValidBadgesWithTheirLastBookingAfterSavingAndLoading)
{
    {
        // This copy lives only in the inner block, so what is checked after it can have come from
        // nowhere but the file.
        TLokaleKopie kopie(dir, "abc");
        // The old text must be gone after a success: the call empties the message and does not
        // just leave it alone.
        QString fehler = "alt";
        ASSERT_TRUE(kopie.AusDatenbank(Db(), heute, &fehler)) << fehler.toStdString();
        EXPECT_EQ(fehler, "");
        EXPECT_EQ(kopie.Gelesen(), heute);
        ASSERT_TRUE(kopie.Speichern(&fehler)) << fehler.toStdString();
    }
    TLokaleKopie kopie(dir, "abc");
    QString fehler;
    ASSERT_TRUE(kopie.Laden(&fehler)) << fehler.toStdString();
    // The moment is compared exactly before saving but with a tolerance after loading; 1e-8 of a
    // day is a little under a millisecond.
    EXPECT_NEAR(kopie.Gelesen().value, heute.value, 1e-8);
    EXPECT_EQ(kopie.AusweisAnzahl(), 3);

    const struct {
        const char *name;
        const char *nummer;
        int nr;  // 0: not found
        const char *name1;
        TAusweisStatus status;
    } rows[] = {
        {"valid", kKarla, 2001, "Kommt, Karla", TAusweisStatus::Gueltig},
        {"as the database compares, trailing blanks ignored", "4711009384  ", 2001, "Kommt, Karla",
         TAusweisStatus::Gueltig},
        {"expired: kept, the caller refuses it", "4711000002", 2002, "Geht, Gustav", TAusweisStatus::Abgelaufen},
        {"not yet valid: kept", "4711000044", 2004, "Sperr, Sepp", TAusweisStatus::NochNichtGueltig},
        {"blocked", "4711000004", 0, "", TAusweisStatus::Unbekannt},
        {"its person left yesterday", "4711000003", 0, "", TAusweisStatus::Unbekannt},
        {"its person has no name", "4711000005", 0, "", TAusweisStatus::Unbekannt},
        {"unknown", "4711", 0, "", TAusweisStatus::Unbekannt},
        {"a part of a number", "471100938", 0, "", TAusweisStatus::Unbekannt},
    };
    // One table serves hits and misses. For a badge that is not found, a default row goes into
    // AusweisPruefen, which must call it Unbekannt.
    for (const auto &r : rows) {
        const auto a = kopie.Ausweis(r.nummer);
        ASSERT_EQ(a.has_value(), r.nr != 0) << r.name;
        const TAusweisZeile zeile = a ? a->Zeile : TAusweisZeile{};
        // The copy hands out expired and not yet valid badges as well. The verdict comes from the
        // dates in the row and the moment given here, so it can change without a new fill.
        EXPECT_EQ(AusweisPruefen(zeile, heute), r.status) << r.name;
        if (a) {
            EXPECT_EQ(zeile.PersonalNr, r.nr) << r.name;
            EXPECT_FALSE(zeile.Gesperrt) << r.name;
            EXPECT_EQ(a->Name1, QString::fromUtf8(r.name1)) << r.name;
        }
    }
    const auto karla = kopie.Ausweis(kKarla);
    ASSERT_TRUE(karla);
    EXPECT_EQ(karla->Zeile.GueltigAb, at(2020, 1, 1));
    // The null GUELTIGBIS in the table arrives as 0, which stands for no end; Karla's badge is
    // still judged valid with it.
    EXPECT_EQ(karla->Zeile.GueltigBis, TDateTime(0));

    // Karla's open clock-in of yesterday, past the closed one before it, the absence, the
    // booking before 2000 and the one after today.
    const auto letzte = kopie.LetzteBuchung(2001);
    ASSERT_TRUE(letzte);
    EXPECT_EQ(letzte->Datum, "10.03.2026");
    // Stored as 07:30 and given back with seconds. The fields are texts, so the spelling counts as
    // well as the time.
    EXPECT_EQ(letzte->Von, "10.03.2026 07:30:00");
    EXPECT_EQ(letzte->Bis, "10.03.2026 07:30:00");
    EXPECT_EQ(letzte->Zeitart, "A");
    EXPECT_EQ(letzte->KSTNR, "200");
    EXPECT_EQ(letzte->Std, "0");
    EXPECT_EQ(letzte->KG, "1");
    // The clock-in of 10.03. 07:30 was never closed and lies before the 11.03. 04:00 passed here.
    // The state is then a missing clock-out, not an offer to clock out now.
    const TAktuellerStand stand = EvaluateCurrentState(
        *letzte, [](const QString &) { return std::optional<QString>("Arbeitszeit"); },
        [](qint64 s) { return QString::number(s); }, at(2026, 3, 11, 4, 0));
    EXPECT_EQ(AusweisBuchungsart(stand), TAusweisBuchung::GehtFehlt);

    // Gustav has no booking: known, with the empty row the query gives; Wilma left, Sepp's
    // blocked badge does not hide his valid one.
    const auto gustav = kopie.LetzteBuchung(2002);
    ASSERT_TRUE(gustav);
    EXPECT_EQ(gustav->Datum, "");
    EXPECT_EQ(gustav->KG, "");
    EXPECT_EQ(AusweisBuchungsart(EvaluateCurrentState(
                  *gustav, [](const QString &) { return std::nullopt; }, [](qint64) { return QString(); }, 0)),
              TAusweisBuchung::Kommt);
    // No value means that the person is not in the copy, unlike a value with empty fields, which
    // means known but without a booking. Callers must keep the two apart.
    EXPECT_FALSE(kopie.LetzteBuchung(2003));
    // Sepp is known through the badge that becomes valid in April, although he can't use it yet.
    EXPECT_TRUE(kopie.LetzteBuchung(2004));
    EXPECT_FALSE(kopie.LetzteBuchung(9999));
}

TEST_F(LokaleKopieTest, TheFileNamesNoBadgeAndIsTheUsersAlone)
{
    TLokaleKopie kopie(dir, "abc");
    ASSERT_TRUE(kopie.AusDatenbank(Db(), heute));
    ASSERT_TRUE(kopie.Speichern());
    EXPECT_EQ(QFileInfo(kopie.Path()).absolutePath(), QFileInfo(dir).absoluteFilePath());
    EXPECT_EQ(Mode(dir), 0700);
    EXPECT_EQ(Mode(kopie.Path()), 0600);
    const QByteArray bytes = ReadAll(kopie.Path());
    // On an empty file the searches below would find nothing and pass without proving anything.
    ASSERT_FALSE(bytes.isEmpty());
    // Not the number, not its end, not its unsalted hash in any usual spelling.
    const QByteArray plain = QCryptographicHash::hash(kKarla, QCryptographicHash::Sha256);
    // The short ends are searched for too, since a masked number that still shows its last digits
    // would give away part of the badge. Hex in both cases and base64 cover the plain hash.
    for (const QByteArray &clear : {QByteArray(kKarla), QByteArray("9384"), QByteArray("4711000044"),
                                    QByteArray("0044"), plain.toHex(), plain.toBase64(), plain.toHex().toUpper()})
        EXPECT_FALSE(bytes.contains(clear)) << clear.constData();
    EXPECT_TRUE(bytes.contains("Kommt, Karla"));  // what the greeting needs is there

    // A file someone opened up is closed again by the next save; the hashes change with the salt.
    ASSERT_TRUE(QFile::setPermissions(kopie.Path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    // Makes sure the file really was opened to others, 0604 being read and write for the owner and
    // read for the rest. Otherwise the 0600 after the save would show nothing.
    ASSERT_EQ(Mode(kopie.Path()), 0604);
    ASSERT_TRUE(kopie.AusDatenbank(Db(), heute));
    ASSERT_TRUE(kopie.Speichern());
    EXPECT_EQ(Mode(kopie.Path()), 0600);
    // The same rows and the same moment went in, so equal bytes would mean that the salt had been
    // used again.
    EXPECT_NE(ReadAll(kopie.Path()), bytes);
    // Looking up by number must work with the new salt too, not only with the first one.
    EXPECT_TRUE(kopie.Ausweis(kKarla));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QFileInfo(kopie.Path()).fileName()});  // nothing beside
}

TEST_F(LokaleKopieTest, ADamagedFileReadsAsEmptyWithItsReason)
{
    TLokaleKopie gut(dir, "abc");
    ASSERT_TRUE(gut.AusDatenbank(Db(), heute));
    // Puts a day into the file, without which the replacement for the day that does not exist
    // would have nothing to change.
    gut.SetTagesbeginn(2001, heute, at(2026, 3, 11, 4, 0));
    ASSERT_TRUE(gut.Speichern());
    const QByteArray bytes = ReadAll(gut.Path());

    // Each variant spoils one thing in an otherwise good file. The patterns rely on the exact
    // spelling, with no blank after the colon. If that changes, replace does nothing, the file
    // loads and the row fails, so the patterns must follow the format.
    QByteArray fremdesSalz = bytes;
    fremdesSalz.replace("\"Salz\":\"", "\"Salz\":\"AAAA");
    QByteArray kurzerHash = bytes;
    // replace changes every occurrence, so each hash in the file gets one character too many.
    kurzerHash.replace("\"Hash\":\"", "\"Hash\":\"x");
    QByteArray ohneNummer = bytes;
    // The digits stay the same and only the quotes are new: a number written as text is refused,
    // not converted.
    ohneNummer.replace("\"PersonalNr\":2001", "\"PersonalNr\":\"2001\"");
    QByteArray neueresFormat = bytes;
    neueresFormat.replace("\"Format\":1", "\"Format\":2");
    QByteArray schlechterTag = bytes;
    // Makes it month 13. The text keeps its form, so only a check of the date itself can notice.
    schlechterTag.replace("\"Tag\":\"2026-03-11", "\"Tag\":\"2026-13-11");
    const struct { const char *name; QByteArray bytes; } rows[] = {
        {"cut short", bytes.left(bytes.size() / 2)},
        {"not ours", "Ausweis=4711\n"},
        {"null bytes", QByteArray(64, '\0')},
        {"a salt of the wrong length", fremdesSalz},
        {"a hash that is none", kurzerHash},
        {"a personnel number as text", ohneNummer},
        {"a later version's file", neueresFormat},
        {"a day that does not exist", schlechterTag},
    };
    for (const auto &r : rows) {
        // The same directory and the same name give the same path, so the copy made next reads
        // exactly these bytes.
        WriteAll(gut.Path(), r.bytes);
        TLokaleKopie kopie(dir, "abc");
        ASSERT_TRUE(kopie.AusDatenbank(Db(), heute));  // what it held before does not stay
        QString fehler;
        EXPECT_FALSE(kopie.Laden(&fehler)) << r.name;
        // The message names the file, so whoever reads it knows which one is damaged.
        EXPECT_TRUE(fehler.startsWith("Die lokale Kopie " + kopie.Path() + " ist beschädigt")) << r.name << ": "
                                                                                                << fehler.toStdString();
        EXPECT_EQ(kopie.AusweisAnzahl(), 0) << r.name;
        EXPECT_FALSE(kopie.Ausweis(kKarla)) << r.name;
        EXPECT_FALSE(kopie.LetzteBuchung(2001)) << r.name;
        // This copy was never given a day start, so one found here could only come from a file
        // read halfway before the error.
        EXPECT_FALSE(kopie.Tagesbeginn(2001, heute)) << r.name;
        // The time of the fill goes back to 0 as well; otherwise an empty copy would pass for one
        // read at 10:00.
        EXPECT_EQ(kopie.Gelesen(), TDateTime(0)) << r.name;
    }

    // Saving again over it repairs it.
    ASSERT_TRUE(gut.Speichern());
    // Read by a new object, because the one that saved still holds everything in memory and would
    // find the badge in any case.
    TLokaleKopie wieder(dir, "abc");
    EXPECT_TRUE(wieder.Laden());
    EXPECT_TRUE(wieder.Ausweis(kKarla));

    // No file, or one the first save made and left empty: an empty copy, nothing wrong.
    for (const bool leer : {false, true}) {
        // No copy was ever saved under this name, so the first round meets no file. The second
        // writes an empty one into the directory, which exists since the saves above. The order
        // false, true matters, as the empty file stays.
        const QString path = TLokaleKopie(dir, "xyz").Path();
        if (leer)
            WriteAll(path, {});
        TLokaleKopie kopie(dir, "xyz");
        QString fehler = "alt";
        EXPECT_TRUE(kopie.Laden(&fehler)) << leer;
        EXPECT_EQ(fehler, "") << leer;
        EXPECT_EQ(kopie.AusweisAnzahl(), 0) << leer;
    }
}

// Tests without the fixture need a suite name of their own, since GoogleTest does not let TEST and
// TEST_F share one.
TEST(LokaleKopie, DayStartsRoundTripAndOldDaysDropOut)
{
    QTemporaryDir tmp;
    const TDateTime heute = at(2026, 3, 11);
    {
        TLokaleKopie kopie(tmp.path(), "abc");
        // Ten days for one person, a day long ago for another, today for a third.
        for (int d = 10; d >= 0; --d)
            kopie.SetTagesbeginn(1007, heute - d, heute - d + double(EncodeTime(4, 0, 0)));
        // The start is kept under the day it belongs to, not the day it falls on: 10.03. 22:00 is
        // the start of 11.03.
        kopie.SetTagesbeginn(1011, heute, heute - 1 + double(EncodeTime(22, 0, 0)));  // a night shift's
        // Setting the same person and day again replaces the start, so 21:30 is what must be found
        // after loading.
        kopie.SetTagesbeginn(1011, heute, heute - 1 + double(EncodeTime(21, 30, 0)));  // set again
        // A start of 0 is a value like any other and must come back as 0, not as nothing stored.
        kopie.SetTagesbeginn(1001, heute, 0);  // midnight, the start of no day model
        ASSERT_TRUE(kopie.Speichern());
    }
    TLokaleKopie kopie(tmp.path(), "abc");
    ASSERT_TRUE(kopie.Laden());
    for (int d = 0; d <= 10; ++d) {
        // Half a day is added to ask at noon; the lookup has to go by the day and ignore the time.
        const auto start = kopie.Tagesbeginn(1007, heute - d + 0.5);  // any time of the day
        // The limit is inclusive: the day exactly kTage back is still held, the one before it is
        // gone.
        ASSERT_EQ(start.has_value(), d <= TLokaleKopie::kTage) << d;
        if (start) {
            EXPECT_NEAR(start->value, heute - d + double(EncodeTime(4, 0, 0)), 1e-9) << d;
        }
    }
    ASSERT_TRUE(kopie.Tagesbeginn(1011, heute));
    EXPECT_NEAR(kopie.Tagesbeginn(1011, heute)->value, heute - 1 + double(EncodeTime(21, 30, 0)), 1e-9);
    // The start lies on the evening of this day but belongs to the next, so asking for this day
    // finds nothing.
    EXPECT_FALSE(kopie.Tagesbeginn(1011, heute - 1));
    ASSERT_TRUE(kopie.Tagesbeginn(1001, heute));
    EXPECT_EQ(*kopie.Tagesbeginn(1001, heute), TDateTime(0));
    EXPECT_FALSE(kopie.Tagesbeginn(1002, heute));

    // A person whose days all lie back is gone from the file.
    kopie.SetTagesbeginn(1001, heute + 20, heute + 20);
    // The old days drop out as soon as a much later one is set, even for another person, and
    // before anything is saved.
    EXPECT_FALSE(kopie.Tagesbeginn(1007, heute));
    ASSERT_TRUE(kopie.Speichern());
    // Not even an entry without days may stay behind, or the file would keep people who no longer
    // have any.
    EXPECT_FALSE(ReadAll(kopie.Path()).contains("\"PersonalNr\":1007"));
}

TEST(LokaleKopie, LastBookingsSetByTheTerminalRoundTrip)
{
    QTemporaryDir tmp;
    // The values are given by position and are all texts, so a changed order of the fields would
    // still compile and fill the wrong ones.
    TLetzteBuchung b{"16.12.2026", "16.12.2026 07:58:00", "16.12.2026 07:58:00", "A", "", "P-100", "0", "1"};
    {
        TLokaleKopie kopie(tmp.path(), "abc");
        kopie.SetLetzteBuchung(1007, b);
        // A person without a booking is set on purpose: after loading, 1008 must be known with
        // empty fields, while 1009, never set, gives no value.
        kopie.SetLetzteBuchung(1008, {});
        ASSERT_TRUE(kopie.Speichern());
    }
    TLokaleKopie kopie(tmp.path(), "abc");
    ASSERT_TRUE(kopie.Laden());
    const auto letzte = kopie.LetzteBuchung(1007);
    ASSERT_TRUE(letzte);
    // As lists, all eight fields are compared at once, and a failure shows them side by side.
    const QStringList felder{letzte->Datum, letzte->Von,          letzte->Bis, letzte->Zeitart,
                             letzte->KSTNR, letzte->Kostentraeger, letzte->Std, letzte->KG};
    EXPECT_EQ(felder, (QStringList{b.Datum, b.Von, b.Bis, b.Zeitart, b.KSTNR, b.Kostentraeger, b.Std, b.KG}));
    ASSERT_TRUE(kopie.LetzteBuchung(1008));
    EXPECT_EQ(kopie.LetzteBuchung(1008)->KG, "");
    EXPECT_FALSE(kopie.LetzteBuchung(1009));
    EXPECT_FALSE(kopie.Ausweis("1007"));  // a last booking is no badge
}

TEST_F(LokaleKopieTest, AnInstallationWithoutBadgesGivesAnEmptyList)
{
    // Filled from the full database first, so the second fill has badges and bookings to remove.
    TLokaleKopie kopie(dir, "abc");
    ASSERT_TRUE(kopie.AusDatenbank(Db(), heute));
    ASSERT_TRUE(kopie.Ausweis(kKarla));
    kopie.SetTagesbeginn(2001, heute, at(2026, 3, 11, 4, 0));

    // Dropping the table in the shared database would take the badges from the other tests of the
    // suite.
    TestDatabase alt;
    Query(alt.Db(), "drop table ZT_AUSWEIS");
    Query(alt.Db(), "insert into CM_PERSONAL (PERSONALNR, NAME1) values (2001, \"Kommt, Karla\")");
    QString fehler = "alt";
    // A missing badge table is a valid state and not an error: the fill succeeds, without a
    // message, and gives an empty list.
    ASSERT_TRUE(kopie.AusDatenbank(alt.Db(), heute, &fehler));
    EXPECT_EQ(fehler, "");
    EXPECT_EQ(kopie.AusweisAnzahl(), 0);
    EXPECT_FALSE(kopie.Ausweis(kKarla));
    // The person is in this database too, but last bookings come with the badges: without a badge
    // there is no entry, not even an empty one.
    EXPECT_FALSE(kopie.LetzteBuchung(2001));
    EXPECT_TRUE(kopie.Tagesbeginn(2001, heute));  // the library's, not the table's
}

// The fill runs while the terminal is online; a server that goes away under it costs nothing.
TEST(LokaleKopie, AServerThatIsAwayLeavesTheCopyAsItWas)
{
    STECH_SERVER_OR_SKIP();
    // The server is stopped and started in mid-test, so it has to be one of the test's own.
    // Declared before the database, it is also destroyed after it.
    OwnServer server;
    ASSERT_TRUE(server.Run("start")) << server.Output().toStdString();
    TestDatabase db(server.DatabaseOptions());
    QTemporaryDir tmp;
    Query(db.Db(), "insert into CM_PERSONAL (PERSONALNR, NAME1) values (2001, \"Kommt, Karla\")");
    Query(db.Db(), "insert into ZT_AUSWEIS (AUSWEISNR, PERSONALNR) values (\"4711\", 2001)");
    TLokaleKopie kopie(tmp.path(), "abc");
    ASSERT_TRUE(kopie.AusDatenbank(db.Db(), at(2026, 3, 11)));

    ASSERT_TRUE(server.Run("stop")) << server.Output().toStdString();
    QString fehler;
    // A later day than in the first fill is passed, so that Gelesen shows below which of the two
    // fills the copy holds.
    EXPECT_FALSE(kopie.AusDatenbank(db.Db(), at(2026, 3, 12), &fehler));
    EXPECT_TRUE(fehler.startsWith("Die Ausweise können nicht aus der Datenbank gelesen werden: ")) << fehler.toStdString();
    // Badge, last booking and time of the fill must all be the old ones. A fill that emptied the
    // copy before reading would leave the terminal with nothing just when the server is away.
    EXPECT_TRUE(kopie.Ausweis("4711"));
    EXPECT_TRUE(kopie.LetzteBuchung(2001));
    EXPECT_EQ(kopie.Gelesen(), at(2026, 3, 11));

    // Back again, the next fill reads the badge given meanwhile.
    ASSERT_TRUE(server.Run("start")) << server.Output().toStdString();
    Query(db.Db(), "insert into ZT_AUSWEIS (AUSWEISNR, PERSONALNR) values (\"4712\", 2001)");
    ASSERT_TRUE(kopie.AusDatenbank(db.Db(), at(2026, 3, 12), &fehler)) << fehler.toStdString();
    // Also shows that the insert after the restart arrived, as its result is not looked at.
    EXPECT_TRUE(kopie.Ausweis("4712"));

    // Restarted between two fills (a power cut at night): the next fill finds the server again.
    ASSERT_TRUE(server.Run("stop")) << server.Output().toStdString();
    ASSERT_TRUE(server.Run("start")) << server.Output().toStdString();
    // No other statement has run since the restart, so the fill is the first to meet the broken
    // connection. After the earlier restart the insert came before it.
    ASSERT_TRUE(kopie.AusDatenbank(db.Db(), at(2026, 3, 13), &fehler)) << fehler.toStdString();
    EXPECT_EQ(kopie.Gelesen(), at(2026, 3, 13));
}

// The demo: every valid badge's person has the last booking the current-state query gives.
TEST(LokaleKopie, TheDemoBadgesAndTheCurrentStateQueryAgree)
{
    TestDatabase::Options o;
    o.demo = true;
    TestDatabase db(o);
    QTemporaryDir tmp;
    // The real date, cut to midnight, where the other tests use a fixed day. Fill and comparison
    // query get the same value and so look at the same bookings.
    const TDateTime heute = DateOf(FromQDateTime(QDateTime::currentDateTime()));
    TLokaleKopie kopie(tmp.path(), "abc");
    ASSERT_TRUE(kopie.AusDatenbank(db.Db(), heute));
    // Person 1007 also has the badge 00001007, which is found further down: blocking one badge
    // leaves the other usable.
    EXPECT_FALSE(kopie.Ausweis("00091007"));  // blocked
    EXPECT_FALSE(kopie.Ausweis("00001015"));  // Olaf left last year
    EXPECT_FALSE(kopie.LetzteBuchung(1015));
    // One each for 1001 to 1014, which the loop below looks up one by one, so no further badge can
    // have slipped in.
    EXPECT_EQ(kopie.AusweisAnzahl(), 14);
    ASSERT_TRUE(kopie.Speichern());
    const QByteArray bytes = ReadAll(kopie.Path());
    for (int nr = 1001; nr <= 1015; ++nr) {
        // The full eight digits, such as 00001001, are searched for. The bare 1001 would not do,
        // as the personnel number is in the file in clear.
        const QString nummer = "0000" + QString::number(nr);
        EXPECT_FALSE(bytes.contains(nummer.toLatin1())) << nr;
        // Skipped only after the search in the file: the number of someone who left must not be
        // there either, but there is no badge to look up.
        if (nr == 1015)
            continue;
        const auto a = kopie.Ausweis(nummer);
        ASSERT_TRUE(a) << nr;
        EXPECT_EQ(a->Zeile.PersonalNr, nr);
        const QVariant row = Query(db.Db(), "Select first 1 * from ZT_Buchung where Datum <= :Datum and Personalnr = "
                                            ":Personalnr and Zeitart <> \"FE\" AND (Von > \"01.01.2000\" and Bis > "
                                            "\"01.01.2000\") order by Personalnr desc, Datum desc, von desc",
                                   "Datum;Personalnr", QVariantList{QVariant::fromValue(heute), nr});
        // Turns the row into the same eight texts that the copy keeps, so the two can be compared
        // field by field.
        const TLetzteBuchung expected = LetzteBuchungAus(row);
        const auto got = kopie.LetzteBuchung(nr);
        ASSERT_TRUE(got) << nr;
        // Two empty bookings would also be equal, so this makes sure that there is something to
        // compare.
        EXPECT_FALSE(got->Datum.isEmpty()) << nr;
        EXPECT_EQ((QStringList{got->Datum, got->Von, got->Bis, got->Zeitart, got->KSTNR, got->Kostentraeger, got->Std,
                               got->KG}),
                  (QStringList{expected.Datum, expected.Von, expected.Bis, expected.Zeitart, expected.KSTNR,
                               expected.Kostentraeger, expected.Std, expected.KG}))
            << nr;
    }
    const auto gerd = kopie.Ausweis("00001007");
    ASSERT_TRUE(gerd);
    // The umlaut shows that the name is decoded correctly on its way out of the database.
    EXPECT_EQ(gerd->Name1, "Krüger, Gerd");
}

} // namespace
