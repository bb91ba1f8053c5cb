// The time sheet of a month read from a real database: every row, the totals and the findings.
#include <gtest/gtest.h>

#include <memory>

#include "support/testdatabase.h"
#include "timedata/monatsblatt.h"
#include "timedata/monatsfixture.h"
#include "timedata/zeitformat.h"

namespace {

// Turns seconds into the hours and minutes of the sheet, so the expected values can be written as
// a reader sees them.
QString hm(qint64 s) { return FormatSecondsAs(s, true); }

class MonatsblattTest : public ::testing::Test
{
protected:
    // Filled once for the suite. A test that adds a booking has to take it out again, or the
    // sheets of the other tests change.
    static void SetUpTestSuite()
    {
        s_db = std::make_unique<TestDatabase>();
        monatsfixture::CreateMonth(s_db->Db());
    }
    static void TearDownTestSuite() { s_db.reset(); }

    // Loads and builds with the same moment, since both steps take it and a sheet made from two
    // different ones would mix two states.
    static TMonatsblatt Sheet(TDateTime jetzt)
    {
        return BuildMonatsblatt(LoadMonatsDaten(s_db->Db(), monatsfixture::kPerson, 2026, 11, jetzt), jetzt);
    }

    static std::unique_ptr<TestDatabase> s_db;
};
std::unique_ptr<TestDatabase> MonatsblattTest::s_db;

// A row as the sheet shows it: day, weekday, bookings, target, actual, difference, absence, balance.
struct Zeile {
    // Day of the month from 1; the row of the sheet is found at tag - 1.
    int tag;
    const char *wochentag;
    const char *buchungen;
    const char *soll;
    const char *ist;
    const char *differenz;
    const char *abwesenheit;
    const char *saldo;
    // The kinds in the order the sheet lists them. Their texts are compared apart from the table.
    QList<TBefundArt> befunde;
};

TEST_F(MonatsblattTest, EveryRowOfAPastMonth)
{
    using A = TBefundArt;
    // Long after the month, so each day counts and a working day without a booking costs its full
    // target.
    const TMonatsblatt blatt = Sheet(EncodeDate(2026, 12, 10) + EncodeTime(9, 0, 0));
    EXPECT_EQ(blatt.Name, "Muster, Max");
    // The balance runs from row to row and starts with the 1:30 carried over: the 3rd adds 10:30 -
    // 8:00 = 2:30 and gives 4:00, the 4th takes 0:45 and gives 3:15. Leave and sickness count the
    // target as worked, so they change nothing. On the 12th the half day of leave gives 4:00 and
    // the booking the other 4:00. The shift of the 9th runs past midnight but counts wholly on the
    // 9th.
    const Zeile zeilen[] = {
        {1, "So", "", "0:00", "0:00", "0:00", "", "1:30", {}},
        {2, "Mo", "08:00–12:00 A, 12:30–16:30 A", "8:00", "8:00", "0:00", "", "1:30", {}},
        {3, "Di", "07:00–12:00 A, 12:45–18:15 A", "8:00", "10:30", "2:30", "", "4:00", {A::UeberZehnStunden}},
        {4, "Mi", "08:00–12:00 A, 12:15–15:30 DG", "8:00", "7:15", "-0:45", "", "3:15", {A::PauseNachSechs}},
        {5, "Do", "U", "8:00", "8:00", "0:00", "Urlaub", "3:15", {}},
        {6, "Fr", "K", "8:00", "8:00", "0:00", "Krank", "3:15", {}},
        {7, "Sa", "", "0:00", "0:00", "0:00", "", "3:15", {}},
        {8, "So", "", "0:00", "0:00", "0:00", "", "3:15", {}},
        {9, "Mo", "22:00–02:00 A, 02:30–06:30 A", "8:00", "8:00", "0:00", "", "3:15", {}},
        {10, "Di", "14:00–18:00 A", "8:00", "4:00", "-4:00", "", "-0:45", {A::Ruhezeit}},
        {11, "Mi", "", "0:00", "0:00", "0:00", "Feiertag: Testfeiertag", "-0:45", {}},
        {12, "Do", "U ½, 08:00–12:00 A", "8:00", "8:00", "0:00", "Urlaub", "-0:45", {}},
        {13, "Fr", "", "8:00", "0:00", "-8:00", "", "-8:45", {}},
        {14, "Sa", "", "0:00", "0:00", "0:00", "", "-8:45", {}},
        {15, "So", "", "0:00", "0:00", "0:00", "", "-8:45", {}},
        {16, "Mo", "", "8:00", "0:00", "-8:00", "", "-16:45", {}},
        {17, "Di", "", "8:00", "0:00", "-8:00", "", "-24:45", {}},
        {18, "Mi", "", "8:00", "0:00", "-8:00", "", "-32:45", {}},
        {19, "Do", "", "8:00", "0:00", "-8:00", "", "-40:45", {}},
        {20, "Fr", "", "8:00", "0:00", "-8:00", "", "-48:45", {}},
        {21, "Sa", "", "0:00", "0:00", "0:00", "", "-48:45", {}},
        {22, "So", "", "0:00", "0:00", "0:00", "", "-48:45", {}},
        {23, "Mo", "", "8:00", "0:00", "-8:00", "", "-56:45", {}},
        {24, "Di", "", "8:00", "0:00", "-8:00", "", "-64:45", {}},  // the listed holiday does not count
        {25, "Mi", "", "8:00", "0:00", "-8:00", "", "-72:45", {}},  // nor another branch's
        {26, "Do", "", "8:00", "0:00", "-8:00", "", "-80:45", {}},
        {27, "Fr", "", "8:00", "0:00", "-8:00", "", "-88:45", {}},
        {28, "Sa", "", "0:00", "0:00", "0:00", "", "-88:45", {}},
        {29, "So", "", "0:00", "0:00", "0:00", "", "-88:45", {}},
        {30, "Mo", "", "8:00", "0:00", "-8:00", "", "-96:45", {}},
    };
    // Has to hold before the loop, which reads the sheet by the day numbers of the table.
    ASSERT_EQ(blatt.Tage.size(), int(std::size(zeilen)));
    for (const Zeile &z : zeilen) {
        const TMonatsTag &t = blatt.Tage[z.tag - 1];
        const std::string tag = std::to_string(z.tag) + ".11.";
        EXPECT_EQ(DayOf(t.Datum), z.tag) << tag;
        EXPECT_EQ(t.Wochentag, z.wochentag) << tag;
        EXPECT_EQ(t.Buchungen, QString::fromUtf8(z.buchungen)) << tag;
        EXPECT_EQ(hm(t.Soll), z.soll) << tag;
        EXPECT_EQ(hm(t.Ist), z.ist) << tag;
        EXPECT_EQ(hm(t.Differenz), z.differenz) << tag;
        EXPECT_EQ(t.Abwesenheit, z.abwesenheit) << tag;
        EXPECT_EQ(hm(t.Saldo), z.saldo) << tag;
        // Reduces the findings to their kinds, so that one comparison covers number, kind and
        // order.
        QList<TBefundArt> arten;
        for (const TZeitBefund &b : t.Befunde)
            arten.append(b.Art);
        EXPECT_EQ(arten, z.befunde) << tag;
        EXPECT_TRUE(t.Gezaehlt) << tag;
    }
    // The reasons the marks carry.
    EXPECT_EQ(blatt.Tage[2].Befunde.value(0).Text, "Arbeitszeit 10:30 Std. (höchstens 10:00)");
    // The one break lies between 12:00 and 12:15, and 7:15 hours of work are more than six.
    // value(0) gives an empty finding instead of reading past the end if the list is empty.
    EXPECT_EQ(blatt.Tage[3].Befunde.value(0).Text, "Pausen 0:15 Std. bei mehr als 6 Std. Arbeit (mindestens 0:30)");
    // The night shift of the 9th ended at 06:30 on the 10th and the next booking starts at 14:00.
    EXPECT_EQ(blatt.Tage[9].Befunde.value(0).Text, "Ruhezeit 7:30 Std. seit dem letzten Gehen (mindestens 11:00)");

    const TMonatsSummen &s = blatt.Summen;
    EXPECT_EQ(hm(s.SaldoVortrag), "1:30");
    EXPECT_EQ(hm(s.Soll), "160:00");  // 21 weekdays, one a holiday
    // The sum of eight days: 8:00, 10:30, 7:15, 8:00, 8:00, 8:00, 4:00 and 8:00.
    EXPECT_EQ(hm(s.Ist), "61:45");
    EXPECT_EQ(hm(s.Differenz), "-98:15");
    // The difference of the month plus the carried balance: -98:15 + 1:30.
    EXPECT_EQ(hm(s.Saldo), "-96:45");
    // One whole day on the 5th and the half day on the 12th.
    EXPECT_EQ(s.Urlaubstage, 1.5);
    EXPECT_EQ(s.Krankheitstage, 1.0);
    EXPECT_EQ(s.SonstigeTage, 0.0);
    // One each on the 3rd, the 4th and the 10th.
    EXPECT_EQ(s.Befunde, 3);
}

TEST_F(MonatsblattTest, TheRunningMonthCountsUpToNow)
{
    // Clocked in at 07:00 on the 13th and still there at 09:30: the running time counts, the days
    // after today show their target but count nothing yet.
    monatsfixture::Booking(s_db->Db(), monatsfixture::At(11, 13), monatsfixture::At(11, 13, 7, 0),
                           monatsfixture::At(11, 13, 7, 0), "A", 1);
    const TMonatsblatt blatt = Sheet(EncodeDate(2026, 11, 13) + EncodeTime(9, 30, 0));
    // Not corrected by the next morning: before the day start it still counts, after it no more.
    const TMonatsblatt nachts = Sheet(EncodeDate(2026, 11, 14) + EncodeTime(2, 0, 0));
    const TMonatsblatt morgens = Sheet(EncodeDate(2026, 11, 14) + EncodeTime(5, 0, 0));
    monatsfixture::Exec(s_db->Db(), "DELETE FROM ZT_BUCHUNG WHERE KG = 1");
    const TMonatsTag &heute = blatt.Tage[12];
    EXPECT_EQ(heute.Buchungen, "07:00– A");
    EXPECT_EQ(hm(heute.Ist), "2:30");
    EXPECT_EQ(hm(heute.Saldo), "-6:15");
    EXPECT_TRUE(heute.Befunde.isEmpty());
    EXPECT_FALSE(blatt.Tage[13].Gezaehlt);
    EXPECT_EQ(hm(blatt.Tage[15].Soll), "8:00");
    EXPECT_EQ(hm(blatt.Tage[15].Saldo), "-6:15");
    EXPECT_EQ(hm(blatt.Summen.Soll), "72:00");  // 2nd to 13th: nine working days
    EXPECT_EQ(hm(blatt.Summen.Ist), "64:15");
    EXPECT_EQ(hm(blatt.Summen.Saldo), "-6:15");
    EXPECT_EQ(hm(nachts.Tage[12].Ist), "19:00");
    EXPECT_EQ(hm(morgens.Tage[12].Ist), "0:00");

    // A running day shows no difference yet: the hours so far stand against the whole target.
    EXPECT_EQ(DifferenzText(heute, true), "läuft");
    EXPECT_EQ(DifferenzText(blatt.Tage[11], true), "0:00");  // the day before has ended
    EXPECT_EQ(DifferenzText(blatt.Tage[13], true), "");      // tomorrow counts nothing yet
    EXPECT_FALSE(blatt.Tage[11].Laeuft);
    // In the night the booking day is still the 13th; the 14th has begun on the calendar only.
    EXPECT_EQ(DifferenzText(nachts.Tage[12], true), "läuft");
    EXPECT_EQ(DifferenzText(nachts.Tage[13], true), "läuft");
    // After the day start the 13th has ended.
    EXPECT_EQ(DifferenzText(morgens.Tage[12], true), "-8:00");
    EXPECT_EQ(DifferenzText(morgens.Tage[13], true), "läuft");
}

TEST_F(MonatsblattTest, TheMonthBeforeTheFirstBookingAndInJanuary)
{
    // Nobody is found under 4712 in this database: the sheet still has a row for each of the 28
    // days of February, with an empty name and zero sums.
    const TMonatsblatt leer = BuildMonatsblatt(LoadMonatsDaten(s_db->Db(), 4712, 2026, 2, EncodeDate(2026, 12, 1)),
                                               EncodeDate(2026, 12, 1));
    EXPECT_EQ(leer.Tage.size(), 28);
    EXPECT_EQ(leer.Name, "");
    EXPECT_EQ(leer.Summen.Ist, 0);
    EXPECT_EQ(leer.Summen.Soll, 0);
    // January starts at zero: the balance counts from 1 January.
    const TMonatsblatt januar = BuildMonatsblatt(
        LoadMonatsDaten(s_db->Db(), monatsfixture::kPerson, 2027, 1, EncodeDate(2027, 1, 5)), EncodeDate(2027, 1, 5));
    // The -96:45 at the end of November is not carried into the new year.
    EXPECT_EQ(januar.Summen.SaldoVortrag, 0);
}

}  // namespace
