#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "foundation/win1252.h"
#include "terminal/buchungsjournal.h"

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(BuchungsJournal, KeepsEntriesInOrderAcrossInstancesAndRemovesByGuid)
{
    QTemporaryDir dir;
    const TDateTime pressed = EncodeDate(2026, 12, 16) + double(EncodeTime(7, 58, 0, 250));
    {
        TBuchungsJournal journal(dir.path(), "zeitserver/3050:/srv/zeit.fdb");
        EXPECT_TRUE(journal.Entries().isEmpty());
        ASSERT_TRUE(journal.Append({"G1", "TYP=Kommt|Personalnr=7|Von=16.12.2026 07:58:00|Text=Bäcker", pressed}));
        ASSERT_TRUE(journal.Append({"G2", "TYP=GEHT|Personalnr=7|BIS=16.12.2026 16:01:00", pressed + 0.3}));
        ASSERT_TRUE(journal.Append({"G3", "TYP=GEHT|Personalnr=8|BIS=16.12.2026 16:02:00", 0}));
    }
    // Another run of the program (or one after a crash) finds them, the same database only.
    TBuchungsJournal again(dir.path(), "ZEITSERVER:/srv/zeit.fdb ");
    ASSERT_EQ(again.Count(), 3);
    EXPECT_EQ(again.Entries()[0].Guid, "G1");
    EXPECT_EQ(again.Entries()[0].Command, "TYP=Kommt|Personalnr=7|Von=16.12.2026 07:58:00|Text=Bäcker");
    EXPECT_NEAR(again.Entries()[0].Gedrueckt.value, pressed.value, 1e-8);
    EXPECT_EQ(again.Entries()[2].Gedrueckt, TDateTime(0));
    EXPECT_EQ(TBuchungsJournal(dir.path(), "anderer/3050:/srv/zeit.fdb").Count(), 0);

    // The one whose submission succeeded goes, wherever it stands; an unknown GUID changes nothing.
    ASSERT_TRUE(again.Remove("G2"));
    ASSERT_TRUE(again.Remove("G-UNBEKANNT"));
    ASSERT_EQ(again.Count(), 2);
    EXPECT_EQ(again.Entries()[0].Guid, "G1");
    EXPECT_EQ(again.Entries()[1].Guid, "G3");
    ASSERT_TRUE(again.Remove("G1"));
    ASSERT_TRUE(again.Remove("G3"));
    EXPECT_EQ(again.Count(), 0);
    EXPECT_FALSE(QFile::exists(again.Path()));
}

// Two terminals of one desktop user and database never send the same journal at the same time.
TEST(BuchungsJournal, OneHolderAtATime)
{
    QTemporaryDir dir;
    auto first = std::make_unique<TBuchungsJournal>(dir.path(), "/srv/zeit.fdb");
    ASSERT_TRUE(first->Open()) << first->ErrorString().toStdString();
    TBuchungsJournal second(dir.path(), "/srv/zeit.fdb");
    EXPECT_FALSE(second.Open());
    EXPECT_TRUE(second.ErrorString().contains("anderen Stechkonsole")) << second.ErrorString().toStdString();
    EXPECT_FALSE(second.Append({"G2", "TYP=GEHT|Personalnr=7"}));
    EXPECT_FALSE(second.Remove("G1"));
    ASSERT_TRUE(first->Append({"G1", "TYP=Kommt|Personalnr=7"}));
    EXPECT_EQ(second.Count(), 1);  // reading is no use of the journal

    first.reset();  // the program ends, however it ends: the kernel gives the lock back
    ASSERT_TRUE(second.Open()) << second.ErrorString().toStdString();
    ASSERT_TRUE(second.Remove("G1"));
    EXPECT_EQ(second.Count(), 0);
}

// What a crash cut short is set aside with its reason, never joined to the next entry, and the
// entries around it stay.
TEST(BuchungsJournal, LineCutShortByACrashIsSetAsideNotJoined)
{
    const struct {
        const char *name;
        bool reopen;  // the next program start finds it, else the same run appends on
    } cases[] = {{"next start", true}, {"same run", false}};
    for (const auto &c : cases) {
        QTemporaryDir dir;
        auto journal = std::make_unique<TBuchungsJournal>(dir.path(), "/srv/zeit.fdb");
        ASSERT_TRUE(journal->Append({"G1", "TYP=Kommt|Personalnr=7"})) << c.name;
        {
            QFile f(journal->Path());
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write("G2\t2026-12-16T08:00:00.000\tTYP=GEHT|Perso");
        }
        if (c.reopen)
            journal = std::make_unique<TBuchungsJournal>(dir.path(), "/srv/zeit.fdb");
        ASSERT_TRUE(journal->Append({"G3", "TYP=GEHT|Personalnr=7|BIS=16.12.2026 16:00:00"})) << c.name;
        const QList<TBuchungsJournal::Entry> entries = journal->Entries();
        ASSERT_EQ(entries.size(), 2) << c.name;
        EXPECT_EQ(entries[0].Guid, "G1") << c.name;
        EXPECT_EQ(entries[1].Guid, "G3") << c.name;
        EXPECT_EQ(entries[1].Command, "TYP=GEHT|Personalnr=7|BIS=16.12.2026 16:00:00") << c.name;
        const QString refused = FromWin1252(ReadAll(journal->RefusedPath()));
        EXPECT_TRUE(refused.contains("TYP=GEHT|Perso\tunvollständig geschrieben")) << c.name << refused.toStdString();
        EXPECT_FALSE(refused.contains("G3")) << c.name;
    }
}

TEST(BuchungsJournal, UnreadableJournalIsAnErrorNotAnEmptyOne)
{
    QTemporaryDir dir;
    TBuchungsJournal journal(dir.path(), "/srv/zeit.fdb");
    // Something in the journal's place that no one can read as a file, root included.
    ASSERT_TRUE(QDir().mkpath(journal.Path()));
    QList<TBuchungsJournal::Entry> entries;
    EXPECT_FALSE(journal.Read(entries));
    EXPECT_TRUE(journal.ErrorString().contains(journal.Path())) << journal.ErrorString().toStdString();
    EXPECT_FALSE(journal.Open());
    EXPECT_FALSE(journal.Append({"G1", "TYP=Kommt|Personalnr=7"}));
}

TEST(BuchungsJournal, RefusedEntriesAreKeptWithTheirReason)
{
    QTemporaryDir dir;
    TBuchungsJournal journal(dir.path(), "/srv/zeit.fdb");
    ASSERT_TRUE(journal.AppendRefused({"G1", "TYP=Standard|ID=X", 0}, "Standard 7: Buchung nicht gefunden\r\nzweite"));
    EXPECT_EQ(ReadAll(journal.RefusedPath()), "G1\t\tTYP=Standard|ID=X\tStandard 7: Buchung nicht gefunden  zweite\n");
}

// However the settings spell the database, the server's name of it finds one journal.
TEST(BuchungsJournal, KeyIsTheDatabaseAsTheServerNamesIt)
{
    const auto resolve = [](const QString &host) -> QString {
        if (host.compare("zeitserver", Qt::CaseInsensitive) == 0 || host == "10.0.0.5")
            return "10.0.0.5";
        if (host == "localhost" || host == "127.0.0.1")
            return "127.0.0.1";
        return {};
    };
    const struct {
        const char *spelled;
        const char *canonical;
    } cases[] = {
        {"zeitserver:/srv/zeit.fdb", "10.0.0.5/3050:/srv/zeit.fdb"},
        {"zeitserver/3050:/srv/zeit.fdb", "10.0.0.5/3050:/srv/zeit.fdb"},
        {" ZeitServer/gds_db:/srv/zeit.fdb ", "10.0.0.5/3050:/srv/zeit.fdb"},
        {"10.0.0.5:/srv/zeit.fdb", "10.0.0.5/3050:/srv/zeit.fdb"},
        {"inet://zeitserver/srv/zeit.fdb", "10.0.0.5/3050:srv/zeit.fdb"},
        {"inet://zeitserver:3051//srv/zeit.fdb", "10.0.0.5/3051:/srv/zeit.fdb"},
        {"zeitserver/3051:/srv/zeit.fdb", "10.0.0.5/3051:/srv/zeit.fdb"},
        {"localhost:/srv/Zeit.fdb", "127.0.0.1/3050:/srv/Zeit.fdb"},
        {"unbekannt:/srv/zeit.fdb", "unbekannt/3050:/srv/zeit.fdb"},
        {"/srv/zeit.fdb", "/srv/zeit.fdb"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TBuchungsJournal::CanonicalDatabaseName(c.spelled, resolve), c.canonical) << c.spelled;
    // The system's resolver: a name and its address give one key.
    EXPECT_EQ(TBuchungsJournal::DatabaseKey("localhost:/srv/zeit.fdb"),
              TBuchungsJournal::DatabaseKey(TBuchungsJournal::ResolveHost("localhost") + "/3050:/srv/zeit.fdb"));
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
