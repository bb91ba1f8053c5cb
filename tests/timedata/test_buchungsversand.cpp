#include <gtest/gtest.h>

#include "dataaccess/tsquery.h"
#include "foundation/basisdef.h"
#include "foundation/converters.h"
#include "foundation/textutils.h"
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

}  // namespace
