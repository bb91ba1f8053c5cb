// A day correction goes only while the stored booking still holds what the user left unchanged.
#include <gtest/gtest.h>

#include "foundation/tdatetime.h"
#include "terminal/korrekturstand.h"

namespace {

QVariant At(int h, int n = 0)
{
    return QVariant::fromValue(EncodeDate(2026, 12, 16) + EncodeTime(h, n, 0));
}

TBuchungsWerte Werte(QVariantHash row)
{
    return KorrekturWerte([&row](const QString &column) { return row.value(column); });
}

TEST(KorrekturStand, OnlyWhatTheUserLeftAloneMustBeAsLoaded)
{
    // An open clock-in as the list loaded it: no cost centre, a text.
    const QVariantHash geladen{{"PERSONALNR", 7},       {"DATUM", QVariant::fromValue(EncodeDate(2026, 12, 16))},
                               {"VON", At(8)},          {"BIS", At(8)},
                               {"STD", 0},              {"ZEITART", "A"},
                               {"AUTOBUCHTYP", QVariant()}, {"KSTNR", QVariant()},
                               {"KOSTENTRAEGER", ""},   {"TEXT", "alt"}};
    const auto with = [&geladen](const QVariantHash &changes) {
        QVariantHash row = geladen;
        for (auto it = changes.begin(); it != changes.end(); ++it)
            row.insert(it.key(), it.value());
        return row;
    };
    const struct {
        const char *name;
        QVariantHash typed;   // what the user changed in the grid
        QVariantHash since;   // what changed in the database since the list was loaded
        bool gone;            // the booking was removed since
        bool passt;
    } cases[] = {
        {"nothing changed since", {{"TEXT", "Arzt"}}, {}, false, true},
        {"a clock-out booked since: its end and hours would be undone",
         {{"TEXT", "Arzt"}},
         {{"BIS", At(16)}, {"STD", 28800}},
         false,
         false},
        {"the field the user changed changed too: the user's value is meant",
         {{"BIS", At(12)}, {"TEXT", "Arzt"}},
         {{"BIS", At(16)}},
         false,
         true},
        {"a text set since would go back to the loaded one", {{"STD", 3600}}, {{"TEXT", "Schicht"}}, false, false},
        {"a cost centre set since, where none was", {{"TEXT", "Arzt"}}, {{"KSTNR", 12}}, false, false},
        {"typed the value it had: counts as left alone", {{"TEXT", "alt"}}, {{"TEXT", "Schicht"}}, false, false},
        {"the booking is gone", {{"TEXT", "Arzt"}}, {}, true, false},
    };
    for (const auto &c : cases) {
        const QString unveraendert = UnveraendertGeladen(Werte(geladen), Werte(with(c.typed)));
        const std::optional<TBuchungsWerte> gespeichert =
            c.gone ? std::nullopt : std::optional<TBuchungsWerte>(Werte(with(c.since)));
        EXPECT_EQ(KorrekturPasst(unveraendert, gespeichert), c.passt) << c.name << " " << unveraendert.toStdString();
    }
    // An entry of an earlier version carries nothing to check; one that cannot be read is not
    // trusted.
    EXPECT_TRUE(KorrekturPasst(QString(), std::nullopt));
    EXPECT_FALSE(KorrekturPasst("{\"TEXT\":", Werte(geladen)));
}

}  // namespace
