/*
 * Checks how the leave records of a request are calculated and how its dates are corrected. The
 * table test hands CalcEntitlement a request, a per-day check and yearly accounts built in memory
 * and compares the records, in which the rest of one year is carried into the next. The date test
 * looks at the request itself, which CalcEntitlement changes in place. The last test reads
 * accounts through LoadAccounts from a filled database, so loading and calculating are tested
 * apart.
 */
#include <gtest/gtest.h>

#include "anspruch_fixture.h"

using namespace kalender;

namespace {

// One expected record: -999 for an empty field.
struct Rec {
    int jahr;
    double vorjahr, anspruch, verfallen, genommen, geplant, beantragt, rest;
};
constexpr double E = -999;

void ExpectRecords(const QList<TInfoSatz> &got, const std::vector<Rec> &want, const char *name)
{
    // Fatal, because the loop indexes both lists by the size of want; it leaves only this helper,
    // and the caller goes on with its next case.
    ASSERT_EQ(got.size(), qsizetype(want.size())) << name;
    // An empty optional becomes E, so an expected 0 fails against a missing value and the other
    // way round.
    auto field = [](const std::optional<double> &f) { return f ? *f : E; };
    for (size_t i = 0; i < want.size(); ++i) {
        const TInfoSatz &g = got[qsizetype(i)];
        const Rec &w = want[i];
        SCOPED_TRACE(std::string(name) + " year " + std::to_string(w.jahr));
        EXPECT_EQ(g.Jahr, w.jahr);
        EXPECT_DOUBLE_EQ(field(g.Vorjahr), w.vorjahr);
        EXPECT_DOUBLE_EQ(field(g.Anspruch), w.anspruch);
        EXPECT_DOUBLE_EQ(field(g.Verfallen), w.verfallen);
        EXPECT_DOUBLE_EQ(field(g.Genommen), w.genommen);
        EXPECT_DOUBLE_EQ(field(g.Geplant), w.geplant);
        EXPECT_DOUBLE_EQ(field(g.Beantragt), w.beantragt);
        EXPECT_DOUBLE_EQ(field(g.Rest), w.rest);
    }
}

// Plain 2026: 30 + 5 - 2 - 3.5 (7 half days) - 1.5 = 28.
TEST(CalcEntitlement, CasesByTable)
{
    struct Case {
        const char *name;
        TKalenderAntrag antrag;
        TCheckDaten check;
        TUrlaubskonten konten;
        std::vector<Rec> want;
    };
    const int sat = Day(2026, 6, 13);
    // Requested days come off the rest: in the first case a half day and two whole days make 2.5,
    // so 28 - 2.5 = 25.5, and 2027 ends at 25.5 + 30 = 55.5. Without an account for 2026 one
    // requested day gives -1, and 2027 ends at -1 + 30 = 29.
    const Case cases[] = {
        {"created request, first day half: 2.5 requested",
         Request(D(2026, 6, 15), D(2026, 6, 17), 0, 1, 0, 0), Check(), Accounts(),
         {{2026, 5, 30, 2, 3.5, 1.5, 2.5, 25.5}, {2027, 25.5, 30, 0, 0, 0, 0, 55.5}}},
        {"the same request submitted counts nothing",
         Request(D(2026, 6, 15), D(2026, 6, 17), 1, 1, 0, 0), Check(), Accounts(),
         {{2026, 5, 30, 2, 3.5, 1.5, 0, 28}, {2027, 28, 30, 0, 0, 0, 0, 58}}},
        {"approved counts nothing", Request(D(2026, 6, 15), D(2026, 6, 15), 2), Check(), Accounts(),
         {{2026, 5, 30, 2, 3.5, 1.5, 0, 28}, {2027, 28, 30, 0, 0, 0, 0, 58}}},
        {"rejected and withdrawn count", Request(D(2026, 6, 15), D(2026, 6, 16), 3, 0, 0, 2), Check(), Accounts(),
         {{2026, 5, 30, 2, 3.5, 1.5, 1.5, 26.5}, {2027, 26.5, 30, 0, 0, 0, 0, 56.5}}},
        {"middle days take MITTE, days with 0 do not count",
         Request(D(2026, 6, 15), D(2026, 6, 19), 4, 0, 2, 0), Check({{Day(2026, 6, 17), "0"}, {Day(2026, 6, 18), "2"}}),
         Accounts(), {{2026, 5, 30, 2, 3.5, 1.5, 2.5, 25.5}, {2027, 25.5, 30, 0, 0, 0, 0, 55.5}}},
        {"a Saturday only: no current-year record, neutral carried rest",
         Request(TDateTime(sat), TDateTime(sat)), Check({{sat, "0"}}), Accounts(),
         {{2027, 0, 30, 0, 0, 0, 0, 30}}},
        {"30.12. to 02.01.: each year counts its days, rest flows on",
         Request(D(2026, 12, 30), D(2027, 1, 2)), Check({{Day(2027, 1, 1), "0"}}), Accounts(),
         {{2026, 5, 30, 2, 3.5, 1.5, 2, 26}, {2027, 26, 30, 0, 0, 0, 1, 55}}},
        {"wholly next year: current year first, without requested days",
         Request(D(2027, 3, 1), D(2027, 3, 3)), Check(), Accounts(),
         {{2026, 5, 30, 2, 3.5, 1.5, 0, 28}, {2027, 28, 30, 0, 0, 0, 3, 55}}},
        {"first day without a check row: plain accounts", Request(kHeute, D(2026, 6, 12)), Check(), Accounts(),
         {{2026, 5, 30, 2, 3.5, 1.5, 0, 28}, {2027, 28, 30, 0, 0, 0, 0, 58}}},
        {"year without an account: only year, requested and minus requested",
         Request(D(2027, 3, 1), D(2027, 3, 3)), Check(), Accounts(true, false),
         {{2026, 5, 30, 2, 3.5, 1.5, 0, 28}, {2027, E, E, E, E, E, 3, -3}}},
        {"no account this year: next year starts from the neutral rest",
         Request(D(2026, 7, 1), D(2026, 7, 1)), Check(), Accounts(false, true),
         {{2026, E, E, E, E, E, 1, -1}, {2027, -1, 30, 0, 0, 0, 0, 29}}},
        {"no accounts, no check row: nothing", Request(kHeute, kHeute), Check(), {}, {}},
    };
    for (const Case &c : cases) {
        // A copy, as CalcEntitlement takes the request by reference and may move its dates, while
        // the table is const.
        TKalenderAntrag a = c.antrag;
        // Not editing, so a request from kHeute keeps its first day; moved to tomorrow it would
        // meet a check row, and the case without one would be lost.
        const TAnspruchErgebnis r = CalcEntitlement(a, false, kHeute, c.check, c.konten);
        ExpectRecords(r.TM_Info, c.want, c.name);
        EXPECT_FALSE(r.DatenKorrigiert) << c.name;
    }
}

TEST(CalcEntitlement, EditedDatesNeverBeforeTomorrowNorBisBeforeVon)
{
    struct Case {
        TDateTime von, bis;
        bool editing;
        TDateTime wantVon, wantBis;
        bool corrected;
    };
    // Von is raised to tomorrow, the 11th, and Bis has to reach the corrected Von: 01.06. to
    // 05.06. becomes the 11th for both, whereas measured against the old Von the 5th would pass.
    // Dates that already fit leave DatenKorrigiert false.
    const Case cases[] = {
        {kHeute, D(2026, 6, 20), true, D(2026, 6, 11), D(2026, 6, 20), true},
        {D(2026, 6, 1), D(2026, 6, 5), true, D(2026, 6, 11), D(2026, 6, 11), true},
        {D(2026, 6, 20), D(2026, 6, 18), true, D(2026, 6, 20), D(2026, 6, 20), true},
        {D(2026, 6, 11), D(2026, 6, 11), true, D(2026, 6, 11), D(2026, 6, 11), false},
        {D(2026, 6, 1), D(2026, 6, 5), false, D(2026, 6, 1), D(2026, 6, 5), false},  // stored request: left alone
    };
    for (const Case &c : cases) {
        TKalenderAntrag a = Request(c.von, c.bis);
        const TAnspruchErgebnis r = CalcEntitlement(a, c.editing, kHeute, Check(), Accounts());
        EXPECT_EQ(double(a.Von), double(c.wantVon)) << DateToStr(c.von);
        EXPECT_EQ(double(a.Bis), double(c.wantBis)) << DateToStr(c.von);
        EXPECT_EQ(r.DatenKorrigiert, c.corrected) << DateToStr(c.von);
    }
}

TEST(CalcEntitlement, AccountsFromTheDatabase)
{
    TestDatabase db;
    InstallFixture(db.Db());
    // 2028 is asked for but has no account, and the year is then left out of the result rather
    // than returned with zeros.
    const TUrlaubskonten k = LoadAccounts(db.Db(), AnnasRequest(), {2026, 2027, 2028});
    ASSERT_EQ(k.keys(), (QList<int>{2026, 2027}));
    EXPECT_DOUBLE_EQ(k[2026].VORJAHR, 5);
    // Loaded as raw half days, 7 and 3; the halving to 3.5 and 1.5 happens in CalcEntitlement.
    EXPECT_EQ(k[2026].TAGE, 7);
    EXPECT_EQ(k[2026].GEPLANT, 3);
    // The account belongs to the time type's class: a time type of another class has none.
    TKalenderAntrag krank = AnnasRequest();
    krank.Zeitart = QStringLiteral("K");
    EXPECT_TRUE(LoadAccounts(db.Db(), krank, {2026}).isEmpty());
}

}  // namespace
