// Guessing badge numbers at the door: unknown badges are answered later and later, the number of
// a refused badge is shown by its last digits only.
#include <gtest/gtest.h>

#include "terminal/ausweis.h"
#include "terminal/ausweisbremse.h"

namespace {

TEST(BadgeBrake, EachUnknownBadgeMakesTheNextWaitLonger)
{
    const struct {
        qint64 ms;        // when the unknown badge is read
        bool bereit;      // read at all, or refused while an answer waits
        qint64 warten;    // how long its answer waits
    } rows[] = {
        {0, true, 0},                  // the first at once
        {100, true, 1000},             // then 1 s
        {600, false, 0},               // while that answer waits, no badge is read
        {1100, true, 2000},            // doubling
        {3100, true, 4000},
        {7100, true, 8000},
        {15100, true, 16000},
        {31100, true, 30000},          // up to 30 s
        {61100, true, 30000},
        {91099, false, 0},
        {91100, true, 30000},
        {121100 + TAusweisBremse::kVergessenMs, true, 0},  // five quiet minutes: at once again
        {121200 + TAusweisBremse::kVergessenMs, true, 1000},
    };
    TAusweisBremse bremse;
    for (const auto &r : rows) {
        EXPECT_EQ(bremse.Bereit(r.ms), r.bereit) << r.ms;
        if (r.bereit) {
            EXPECT_EQ(bremse.Unbekannt(r.ms), r.warten) << r.ms;
        }
    }
}

TEST(BadgeBrake, ARefusalShowsTheLastFourDigitsOnly)
{
    const struct {
        const char *nummer;
        const char *kurz;
    } rows[] = {{"4711", "4711"}, {"04711", "…4711"}, {"00001007", "…1007"}, {"12345678901234567890", "…7890"}};
    for (const auto &r : rows) {
        EXPECT_EQ(AusweisKurz(r.nummer), QString::fromUtf8(r.kurz)) << r.nummer;
        const QString text = AusweisAbweisung(TAusweisStatus::Gesperrt, r.nummer, {true, 1007, 0, 0, true}, {});
        EXPECT_EQ(text, QStringLiteral("Ausweis %1 ist gesperrt. Es wurde nichts gebucht.").arg(QString::fromUtf8(r.kurz)))
            << r.nummer;
    }
}

} // namespace
