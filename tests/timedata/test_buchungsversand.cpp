#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <thread>

#include "dataaccess/fberror.h"
#include "dataaccess/tsquery.h"
#include "foundation/basisdef.h"
#include "foundation/converters.h"
#include "foundation/textutils.h"
#include "support/msgresponder.h"
#include "support/testdatabase.h"
#include "timedata/buchungsversand.h"

namespace {

// Only a command the library refuses for a reason is ever set aside; a library that does not
// say why is asked about only then, through the server.
TEST(Buchungsversand, RuleAfterTheLibraryCall)
{
    const struct {
        TBerechFehlerArt art;
        bool serverAnswers;
        TVersandErgebnis expected;
        bool asks;
    } cases[] = {
        {TBerechFehlerArt::Keiner, false, TVersandErgebnis::Gebucht, false},
        {TBerechFehlerArt::Abgelehnt, false, TVersandErgebnis::Abgelehnt, false},
        {TBerechFehlerArt::NichtDurchgekommen, true, TVersandErgebnis::NichtDurchgekommen, false},
        {TBerechFehlerArt::Unbekannt, true, TVersandErgebnis::Unbekannt, false},
        {TBerechFehlerArt::OhneAngabe, true, TVersandErgebnis::Abgelehnt, true},
        {TBerechFehlerArt::OhneAngabe, false, TVersandErgebnis::NichtDurchgekommen, true},
    };
    for (const auto &c : cases) {
        bool asked = false;
        EXPECT_EQ(VersandErgebnisVon(c.art, [&] { asked = true; return c.serverAnswers; }), c.expected) << int(c.art);
        EXPECT_EQ(asked, c.asks) << int(c.art);
    }
}

// A library that does not say why may have met a passing fault: its refusal counts only at the
// last attempt, so the command neither waits for ever nor is set aside at the first hiccup.
TEST(Buchungsversand, RefusalWithoutAReasonCountsAtTheLastAttempt)
{
    using E = TVersandErgebnis;
    const struct {
        E roh;
        bool ohneAngabe;
        int versuch, versuche;
        E expected;
    } cases[] = {
        {E::Abgelehnt, true, 1, 3, E::NichtDurchgekommen},
        {E::Abgelehnt, true, 2, 3, E::NichtDurchgekommen},
        {E::Abgelehnt, true, 3, 3, E::Abgelehnt},
        {E::Abgelehnt, true, 7, 3, E::Abgelehnt},  // the count was raised since
        {E::Abgelehnt, true, 1, 1, E::Abgelehnt},
        {E::Abgelehnt, false, 1, 3, E::Abgelehnt},  // the library said why: at once
        {E::NichtDurchgekommen, true, 3, 3, E::NichtDurchgekommen},
        {E::NichtDurchgekommen, false, 9, 3, E::NichtDurchgekommen},
        {E::Unbekannt, true, 3, 3, E::Unbekannt},
        {E::Gebucht, true, 1, 3, E::Gebucht},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NachVersuchen(c.roh, c.ohneAngabe, c.versuch, c.versuche), c.expected)
            << int(c.roh) << " " << c.ohneAngabe << " " << c.versuch << "/" << c.versuche;
    EXPECT_EQ(NachVersuchen(E::Abgelehnt, true, kVersandVersuche - 1), E::NichtDurchgekommen);
    EXPECT_EQ(NachVersuchen(E::Abgelehnt, true, kVersandVersuche), E::Abgelehnt);
}

// The insert of a queue row: only a value of the row itself that the table cannot take is a
// refusal; whatever else fails leaves the press waiting to be sent again.
TEST(Buchungsversand, QueueInsertFailures)
{
    using E = TVersandErgebnis;
    const struct {
        const char *name;
        int sqlCode;
        QList<qint64> codes;
        E expected;
    } cases[] = {
        {"row of this GUID there already", -803, {335544665, 335544349}, E::Gebucht},
        {"string right truncation", -802, {335544321, 335544914}, E::Abgelehnt},
        {"numeric overflow", -802, {335544321, 335544916}, E::Abgelehnt},
        {"conversion error", -413, {335544334}, E::Abgelehnt},
        {"cannot transliterate", -104, {335544565}, E::Abgelehnt},
        {"malformed string", -104, {335544849}, E::Abgelehnt},
        {"network error", -902, {335544721}, E::NichtDurchgekommen},
        {"connection lost on commit", -902, {335544741}, E::NichtDurchgekommen},
        {"shutdown", -902, {335544528}, E::NichtDurchgekommen},
        {"login", -902, {335544472}, E::NichtDurchgekommen},
        {"I/O error", -902, {335544344}, E::NichtDurchgekommen},
        {"lock conflict", -901, {335544345, 335544878}, E::NichtDurchgekommen},
        {"deadlock", -913, {335544336}, E::NichtDurchgekommen},
        {"lock time-out", -901, {335544510}, E::NichtDurchgekommen},
        {"cancelled", -901, {335544794}, E::NichtDurchgekommen},
        {"unavailable", -904, {335544375}, E::NichtDurchgekommen},
        {"table unknown", -204, {335544569, 335544580}, E::NichtDurchgekommen},
        {"client error without a code", 0, {}, E::NichtDurchgekommen},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WarteschlangenErgebnis(EFBError(c.sqlCode, c.codes, QStringLiteral("x"))), c.expected) << c.name;
}

// The queue row carries the press's GUID and time; the same press again (sent before a crash,
// still in the journal) is no second row and counts as booked.
TEST(Buchungsversand, QueueRowOfAPressOnce)
{
    TestDatabase::Options o;
    o.demo = true;
    TestDatabase db(o);
    TZTBerechnung berechnung;
    TZTBuchungsversand versand(berechnung, &db.Db());
    const QString guid = "0A1B2C3D-0000-4000-8000-000000000001";
    const TDateTime pressed = EncodeDate(2026, 12, 16) + double(EncodeTime(7, 58, 1));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(versand.InWarteschlange(guid, pressed, "TYP=Kommt|Personalnr=7"), TVersandErgebnis::Gebucht) << i;
    BasisDef.SetDefaultDatabase(&db.Db());
    QVariant row;
    ExecSQLVariant("select count(*) as N, max(DATUM) as D from ZT_SERVICE", {}, row, true);
    BasisDef.SetDefaultDatabase(nullptr);
    EXPECT_EQ(VarField(row, "N").toString(), "1");
    EXPECT_EQ(VarField(row, "D").toString(), "16.12.2026 07:58:01");
}

// Against the real table: a command longer than BUCHUNG holds is refused with a German reason; a
// connection that is not there refuses nothing, the press waits.
TEST(Buchungsversand, QueueRowThatDoesNotFitAndNoConnection)
{
    TestDatabase db;
    TZTBerechnung berechnung;
    TZTBuchungsversand versand(berechnung, &db.Db());
    const QString zuLang = "TYP=Kommt|Personalnr=7|Text=" + QString(2000, u'x');
    EXPECT_EQ(versand.InWarteschlange("0A1B2C3D-0000-4000-8000-000000000002", EncodeDate(2026, 12, 16), zuLang),
              TVersandErgebnis::Abgelehnt);
    ASSERT_EQ(versand.Fehler().size(), 1);
    EXPECT_TRUE(versand.Fehler()[0].startsWith("Die Buchung passt nicht in die Warteschlange")) << versand.Fehler()[0].toStdString();

    db.Db().Disconnect();
    EXPECT_EQ(versand.InWarteschlange("0A1B2C3D-0000-4000-8000-000000000003", EncodeDate(2026, 12, 16), "TYP=Kommt|Personalnr=7"),
              TVersandErgebnis::NichtDurchgekommen);
    EXPECT_EQ(versand.Fehler().size(), 1);
    TZTBuchungsversand ohneDatenbank(berechnung, nullptr);
    EXPECT_EQ(ohneDatenbank.InWarteschlange("0A1B2C3D-0000-4000-8000-000000000004", EncodeDate(2026, 12, 16), "TYP=x"),
              TVersandErgebnis::NichtDurchgekommen);
}

// Whatever keeps a command from the library, AnBibliothek says so and throws nothing: the press
// did not get through and waits. The load message is shown once, and only on the binding's own
// thread.
TEST(Buchungsversand, LibraryThatCannotBookNeverThrows)
{
    TMsgResponder msgs;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TZTBerechnung berechnung;
    berechnung.SetProgramDir(dir.path());
    TZTBuchungsversand versand(berechnung, nullptr);

    // From another thread first: no message there, the reason in the result.
    TVersandErgebnis fremd = TVersandErgebnis::Gebucht;
    QStringList fremdeFehler;
    std::thread([&] {
        TZTBuchungsversand eigener(berechnung, nullptr);
        fremd = eigener.AnBibliothek("TYP=GEHT|Personalnr=1");
        fremdeFehler = eigener.Fehler();
    }).join();
    EXPECT_EQ(fremd, TVersandErgebnis::NichtDurchgekommen);
    EXPECT_EQ(fremdeFehler, QStringList{"Die Buchung wurde nicht ausgeführt: ZTBerechnung.so nicht vorhanden"});
    EXPECT_TRUE(msgs.messages.empty());

    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(versand.AnBibliothek("TYP=GEHT|Personalnr=1"), TVersandErgebnis::NichtDurchgekommen) << i;
        ASSERT_EQ(versand.Fehler().size(), 1) << i;
        EXPECT_TRUE(versand.Fehler()[0].startsWith("Die Buchung wurde nicht ausgeführt: ZTBerechnung.so")) << i;
    }
    EXPECT_EQ(msgs.Texts(), QStringList{"ZTBerechnung.so nicht vorhanden"});

    berechnung.Unload();
    ASSERT_TRUE(QFile::copy(QStringLiteral(STECH_BINARY_DIR "/bin/ZTBerechnungFakeNoBooking.so"), dir.filePath("ZTBerechnung.so")));
    EXPECT_EQ(versand.AnBibliothek("TYP=GEHT|Personalnr=1"), TVersandErgebnis::NichtDurchgekommen);
    EXPECT_EQ(versand.Fehler(),
              QStringList{"Die Buchung wurde nicht ausgeführt: ZTBerechnung.so kennt Berech_SetBuchungen nicht."});
    EXPECT_EQ(versand.FehlerArt(), TBerechFehlerArt::NichtDurchgekommen);
    berechnung.Unload();
}

}  // namespace
