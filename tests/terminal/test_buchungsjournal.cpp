#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "terminal/buchungsjournal.h"

namespace {

TEST(BuchungsJournal, KeepsEntriesInOrderAcrossInstances)
{
    QTemporaryDir dir;
    {
        TBuchungsJournal journal(dir.path(), "zeitserver/3050:/srv/zeit.fdb");
        EXPECT_TRUE(journal.Entries().isEmpty());
        ASSERT_TRUE(journal.Append({"G1", "TYP=Kommt|Personalnr=7|Von=16.12.2026 07:58:00|Text=Bäcker"}));
        ASSERT_TRUE(journal.Append({"G2", "TYP=GEHT|Personalnr=7|BIS=16.12.2026 16:01:00"}));
    }
    // Another run of the program (or one after a crash) finds them, the same database only.
    TBuchungsJournal again(dir.path(), "ZEITSERVER/3050:/srv/zeit.fdb ");
    ASSERT_EQ(again.Count(), 2);
    EXPECT_EQ(again.Entries()[0].Guid, "G1");
    EXPECT_EQ(again.Entries()[0].Command, "TYP=Kommt|Personalnr=7|Von=16.12.2026 07:58:00|Text=Bäcker");
    EXPECT_EQ(TBuchungsJournal(dir.path(), "anderer/3050:/srv/zeit.fdb").Count(), 0);

    ASSERT_TRUE(again.RemoveFirst());
    ASSERT_EQ(again.Count(), 1);
    EXPECT_EQ(again.Entries()[0].Guid, "G2");
    ASSERT_TRUE(again.RemoveFirst());
    EXPECT_EQ(again.Count(), 0);
    EXPECT_FALSE(QFile::exists(again.Path()));
}

TEST(BuchungsJournal, LineCutShortByACrashIsNoEntry)
{
    QTemporaryDir dir;
    TBuchungsJournal journal(dir.path(), "/srv/zeit.fdb");
    ASSERT_TRUE(journal.Append({"G1", "TYP=Kommt|Personalnr=7"}));
    QFile f(journal.Path());
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("G2\tTYP=GEHT|Perso");
    f.close();
    ASSERT_EQ(journal.Count(), 1);
    EXPECT_EQ(journal.Entries()[0].Guid, "G1");
}

TEST(BuchungsJournal, RefusedEntriesAreKeptWithTheirReason)
{
    QTemporaryDir dir;
    TBuchungsJournal journal(dir.path(), "/srv/zeit.fdb");
    ASSERT_TRUE(journal.AppendRefused({"G1", "TYP=Standard|ID=X"}, "Standard 7: Buchung nicht gefunden\r\nzweite"));
    QFile f(journal.RefusedPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "G1\tTYP=Standard|ID=X\tStandard 7: Buchung nicht gefunden  zweite\n");
}

TEST(BuchungsJournal, RetryDelayAndStatusText)
{
    const struct { int failures; int ms; } delays[] = {{0, 1000}, {1, 2000}, {3, 8000}, {4, 16000}, {5, 30000}, {40, 30000}};
    for (const auto &d : delays)
        EXPECT_EQ(JournalRetryDelayMs(d.failures), d.ms) << d.failures;
    const struct { int pending; const char *text; } texts[] = {
        {0, ""}, {1, "Offline: 1 Buchung wartet"}, {3, "Offline: 3 Buchungen warten"}};
    for (const auto &t : texts)
        EXPECT_EQ(OfflineStatusText(t.pending), QString::fromUtf8(t.text)) << t.pending;
}

}  // namespace
