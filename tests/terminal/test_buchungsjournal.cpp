/*
 * Runs the journal in which a terminal keeps bookings until their submission succeeded, working on
 * real files in temporary directories. Entries go in by Append, are listed in order and leave by
 * Remove; what was turned down is kept in a second file with its reason. The file names are
 * derived from the configured database name, and writing needs a lock that one instance holds at a
 * time. A second instance therefore plays the next program start or another terminal. Where a
 * crash or an earlier version's format is imitated, the tests write the files directly, and one
 * test uses a forked process, another a second thread.
 */
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "foundation/win1252.h"
#include "terminal/buchungsjournal.h"

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so whether a file
// exists has to be checked separately.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole content; the file is closed on return, so a journal opened afterwards sees
// the bytes. ASSERT_TRUE leaves only this function, and a caller that must stop as well wraps the
// call in ASSERT_NO_FATAL_FAILURE.
void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// Reduces the entries to their GUIDs, so that one comparison checks number and order together.
QStringList Guids(const QList<TBuchungsJournal::Entry> &entries)
{
    QStringList guids;
    for (const auto &e : entries)
        guids.append(e.Guid);
    return guids;
}

QStringList Guids(const QList<TBuchungsJournal::Refused> &refused)
{
    QStringList guids;
    for (const auto &r : refused)
        guids.append(r.entry.Guid);
    return guids;
}

// Moments of one fixed day, down to the millisecond, as the press times are kept that finely.
TDateTime At(int h, int m, int s = 0, int ms = 0) { return EncodeDate(2026, 12, 16) + double(EncodeTime(h, m, s, ms)); }

// What the test's network knows: two names of one server, and this machine.
QString Resolve(const QString &host)
{
    // An empty answer means the name is not known. The journal then goes on with the host as it is
    // written, which also covers addresses such as 10.0.0.5.
    const QString h = host.toLower();
    if (h == "zeitserver" || h == "zeitserver.firma.local")
        return "10.0.0.5";
    if (h == "localhost")
        return "127.0.0.1";
    return {};
}

TEST(BuchungsJournal, KeepsEntriesInOrderAcrossInstancesAndRemovesByGuid)
{
    QTemporaryDir dir;
    // The 250 ms are there to show that the press time keeps its milliseconds in the file.
    const TDateTime pressed = EncodeDate(2026, 12, 16) + double(EncodeTime(7, 58, 0, 250));
    {
        // Spelled with its port here and below in capitals, without a port and with a blank at the
        // end. Both come to zeitserver/3050:/srv/zeit.fdb and so to the same file.
        TBuchungsJournal journal(dir.path(), "zeitserver/3050:/srv/zeit.fdb");
        EXPECT_TRUE(journal.Entries().isEmpty());
        ASSERT_TRUE(journal.Append({"G1", "TYP=Kommt|Personalnr=7|Von=16.12.2026 07:58:00|Text=Bäcker", pressed}));
        ASSERT_TRUE(journal.Append({"G2", "TYP=GEHT|Personalnr=7|BIS=16.12.2026 16:01:00", pressed + 0.3}));
        // A press time of 0 stands for not known and has to come back as exactly 0, not as some
        // date.
        ASSERT_TRUE(journal.Append({"G3", "TYP=GEHT|Personalnr=8|BIS=16.12.2026 16:02:00", 0}));
    }
    // Another run of the program (or one after a crash) finds them, the same database only.
    TBuchungsJournal again(dir.path(), "ZEITSERVER:/srv/zeit.fdb ");
    ASSERT_EQ(again.Count(), 3);
    EXPECT_EQ(again.Entries()[0].Guid, "G1");
    EXPECT_EQ(again.Entries()[0].Command, "TYP=Kommt|Personalnr=7|Von=16.12.2026 07:58:00|Text=Bäcker");
    // The time passes through text with milliseconds; 1e-8 of a day is about 0.86 ms.
    EXPECT_NEAR(again.Entries()[0].Gedrueckt.value, pressed.value, 1e-8);
    EXPECT_EQ(again.Entries()[2].Gedrueckt, TDateTime(0));
    // Same path on another host: the host is part of the key, so nothing is found.
    EXPECT_EQ(TBuchungsJournal(dir.path(), "anderer/3050:/srv/zeit.fdb").Count(), 0);

    // The one whose submission succeeded goes, wherever it stands; an unknown GUID changes nothing.
    ASSERT_TRUE(again.Remove("G2"));
    // Removing what is not there counts as success, so a removal can be repeated.
    ASSERT_TRUE(again.Remove("G-UNBEKANNT"));
    ASSERT_EQ(again.Count(), 2);
    EXPECT_EQ(again.Entries()[0].Guid, "G1");
    EXPECT_EQ(again.Entries()[1].Guid, "G3");
    ASSERT_TRUE(again.Remove("G1"));
    ASSERT_TRUE(again.Remove("G3"));
    EXPECT_EQ(again.Count(), 0);
    // With its last entry gone the journal's file is deleted, not left empty.
    EXPECT_FALSE(QFile::exists(again.Path()));
}

// Two terminals of one desktop user and database never send the same journal at the same time.
TEST(BuchungsJournal, OneHolderAtATime)
{
    QTemporaryDir dir;
    // Held by pointer, so that the lock can be given back in the middle of the test by destroying
    // the object.
    auto first = std::make_unique<TBuchungsJournal>(dir.path(), "/srv/zeit.fdb");
    ASSERT_TRUE(first->Open()) << first->ErrorString().toStdString();
    TBuchungsJournal second(dir.path(), "/srv/zeit.fdb");
    EXPECT_FALSE(second.Open());
    EXPECT_TRUE(second.ErrorString().contains("anderen Stechkonsole")) << second.ErrorString().toStdString();
    // Append and Remove need the lock as well and report failure without it. The count of 1
    // further down shows that G2 was not written behind the holder's back.
    EXPECT_FALSE(second.Append({"G2", "TYP=GEHT|Personalnr=7"}));
    EXPECT_FALSE(second.Remove("G1"));
    ASSERT_TRUE(first->Append({"G1", "TYP=Kommt|Personalnr=7"}));
    EXPECT_EQ(second.Count(), 1);  // reading is no use of the journal

    first.reset();  // the program ends, however it ends: the kernel gives the lock back
    // The object that was turned away before can simply try again; a failed Open does not spoil
    // it.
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
        // In the same run the journal is already open and its cut line appears underneath it, so
        // Append itself has to notice that the file does not end with a line end.
        bool reopen;  // the next program start finds it, else the same run appends on
    } cases[] = {{"next start", true}, {"same run", false}};
    for (const auto &c : cases) {
        QTemporaryDir dir;
        auto journal = std::make_unique<TBuchungsJournal>(dir.path(), "/srv/zeit.fdb");
        ASSERT_TRUE(journal->Append({"G1", "TYP=Kommt|Personalnr=7"})) << c.name;
        {
            QFile f(journal->Path());
            ASSERT_TRUE(f.open(QIODevice::Append));
            // No line end and a command broken off in the middle, as when the program dies while
            // writing.
            f.write("G2\t2026-12-16T08:00:00.000\tTYP=GEHT|Perso");
        }
        if (c.reopen)
            journal = std::make_unique<TBuchungsJournal>(dir.path(), "/srv/zeit.fdb");
        // On a reopen the new object was built before the old one gave its lock back, so the
        // constructor has to get by without the lock; it is Append that needs it.
        ASSERT_TRUE(journal->Append({"G3", "TYP=GEHT|Personalnr=7|BIS=16.12.2026 16:00:00"})) << c.name;
        const QList<TBuchungsJournal::Entry> entries = journal->Entries();
        ASSERT_EQ(entries.size(), 2) << c.name;
        EXPECT_EQ(entries[0].Guid, "G1") << c.name;
        EXPECT_EQ(entries[1].Guid, "G3") << c.name;
        EXPECT_EQ(entries[1].Command, "TYP=GEHT|Personalnr=7|BIS=16.12.2026 16:00:00") << c.name;
        const QList<TBuchungsJournal::Refused> refused = journal->RefusedEntries();
        ASSERT_EQ(refused.size(), 1) << c.name;
        // GUID and command of the broken line are still told apart, so a person can see which
        // booking it was.
        EXPECT_EQ(refused[0].entry.Guid, "G2") << c.name;
        EXPECT_EQ(refused[0].entry.Command, "TYP=GEHT|Perso") << c.name;
        EXPECT_TRUE(refused[0].reason.startsWith("unvollständig geschrieben")) << c.name << refused[0].reason.toStdString();
        // Had G3 been written straight after the cut text, both would be one line and the good
        // booking would be set aside with the broken one.
        EXPECT_FALSE(FromWin1252(ReadAll(journal->RefusedPath())).contains("G3")) << c.name;
    }
}

TEST(BuchungsJournal, UnreadableJournalIsAnErrorNotAnEmptyOne)
{
    QTemporaryDir dir;
    TBuchungsJournal journal(dir.path(), "/srv/zeit.fdb");
    // Something in the journal's place that no one can read as a file, root included.
    ASSERT_TRUE(QDir().mkpath(journal.Path()));
    QList<TBuchungsJournal::Entry> entries;
    // Read says by its result that it failed. An empty list alone would look like a terminal with
    // no bookings waiting.
    EXPECT_FALSE(journal.Read(entries));
    EXPECT_TRUE(journal.ErrorString().contains(journal.Path())) << journal.ErrorString().toStdString();
    // Opening fails as well, so nothing is accepted into a journal whose earlier entries cannot be
    // seen.
    EXPECT_FALSE(journal.Open());
    EXPECT_FALSE(journal.Append({"G1", "TYP=Kommt|Personalnr=7"}));
}

TEST(BuchungsJournal, RefusedEntriesAreKeptWithTheirReason)
{
    QTemporaryDir dir;
    TBuchungsJournal journal(dir.path(), "/srv/zeit.fdb");
    // The reason holds a line break on purpose: it has to be escaped in the file and come back
    // unchanged.
    ASSERT_TRUE(journal.AppendRefused({"G1", "TYP=Standard|ID=X", 0}, "Standard 7: Buchung nicht gefunden\r\nzweite"));
    // One line a person can read, whatever the reason holds.
    const QByteArray bytes = ReadAll(journal.RefusedPath());
    EXPECT_EQ(bytes.count('\n'), 1) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("TYP=Standard|ID=X")) << bytes.toStdString();
    // A second object reads while the first still holds the journal, since reading the refused
    // entries needs no lock either.
    const QList<TBuchungsJournal::Refused> refused = TBuchungsJournal(dir.path(), "/srv/zeit.fdb").RefusedEntries();
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused[0].entry.Command, "TYP=Standard|ID=X");
    EXPECT_EQ(refused[0].reason, "Standard 7: Buchung nicht gefunden\r\nzweite");
}

// The key is the database as the settings name it, so a server that moves (failover, DHCP, DNS)
// leaves its bookings where the terminal looks.
TEST(BuchungsJournal, KeyIsTheConfiguredDatabaseNormalised)
{
    const struct {
        const char *spelled;
        const char *canonical;
    } cases[] = {
        {"zeitserver:/srv/zeit.fdb", "zeitserver/3050:/srv/zeit.fdb"},
        {"zeitserver/3050:/srv/zeit.fdb", "zeitserver/3050:/srv/zeit.fdb"},
        {" ZeitServer/gds_db:/srv/zeit.fdb ", "zeitserver/3050:/srv/zeit.fdb"},
        {"10.0.0.5:/srv/zeit.fdb", "10.0.0.5/3050:/srv/zeit.fdb"},
        {"inet://zeitserver/srv/zeit.fdb", "zeitserver/3050:srv/zeit.fdb"},
        {"inet://ZeitServer:3051//srv/zeit.fdb", "zeitserver/3051:/srv/zeit.fdb"},
        {"zeitserver/3051:/srv/zeit.fdb", "zeitserver/3051:/srv/zeit.fdb"},
        {"localhost:/srv/Zeit.fdb", "localhost/3050:/srv/Zeit.fdb"},
        {"/srv/zeit.fdb", "/srv/zeit.fdb"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TBuchungsJournal::CanonicalDatabaseName(c.spelled), c.canonical) << c.spelled;
    // A bare file name is completed with the current directory, so its key depends on where the
    // program was started.
    EXPECT_EQ(TBuchungsJournal::CanonicalDatabaseName("zeit.fdb"), QDir::current().absoluteFilePath("zeit.fdb"));

    // Kept while the name answered one address, found while it answers another.
    QTemporaryDir dir;
    // The same name answers two addresses, as after a move of the server; a key that used the
    // address would point to another file.
    const auto before = [](const QString &) { return QString("10.0.0.5"); };
    const auto after = [](const QString &) { return QString("10.0.0.6"); };
    // The object lives for this statement only and gives its lock back at the end of it, or moved
    // could not open the journal.
    TBuchungsJournal(dir.path(), "zeitserver/3050:/x.fdb", before).Append({"G1", "TYP=GEHT|Personalnr=7", At(8, 0)});
    TBuchungsJournal moved(dir.path(), "ZEITSERVER:/x.fdb", after);
    ASSERT_TRUE(moved.Open()) << moved.ErrorString().toStdString();
    EXPECT_EQ(Guids(moved.Entries()), QStringList{"G1"});
    EXPECT_EQ(moved.Path(), TBuchungsJournal(dir.path(), "zeitserver/3050:/x.fdb", before).Path());
    // Only the case of the path differs, and that is enough for another file.
    EXPECT_NE(moved.Path(), TBuchungsJournal(dir.path(), "zeitserver/3050:/X.fdb", after).Path());
}

// The previous version named its files after the host's address: that name must still come out
// the same, or its bookings are not found.
TEST(BuchungsJournal, PreviousVersionsKeyResolvesTheHost)
{
    const auto resolve = [](const QString &host) -> QString {
        if (host.compare("zeitserver", Qt::CaseInsensitive) == 0)
            return "10.0.0.5";
        if (host == "localhost")
            return "127.0.0.1";
        return {};
    };
    // Here the host is replaced by its address where it has one. An unknown host stays as written,
    // and a path without a host is not touched. Port and path follow the same rules as in the
    // configured key.
    const struct {
        const char *spelled;
        const char *resolved;
    } cases[] = {
        {"zeitserver:/srv/zeit.fdb", "10.0.0.5/3050:/srv/zeit.fdb"},
        {" ZeitServer/gds_db:/srv/zeit.fdb ", "10.0.0.5/3050:/srv/zeit.fdb"},
        {"10.0.0.5:/srv/zeit.fdb", "10.0.0.5/3050:/srv/zeit.fdb"},
        {"inet://zeitserver/srv/zeit.fdb", "10.0.0.5/3050:srv/zeit.fdb"},
        {"inet://zeitserver:3051//srv/zeit.fdb", "10.0.0.5/3051:/srv/zeit.fdb"},
        {"localhost:/srv/Zeit.fdb", "127.0.0.1/3050:/srv/Zeit.fdb"},
        {"unbekannt:/srv/zeit.fdb", "unbekannt/3050:/srv/zeit.fdb"},
        {"/srv/zeit.fdb", "/srv/zeit.fdb"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TBuchungsJournal::ResolvedDatabaseName(c.spelled, resolve), c.resolved) << c.spelled;
}

TEST(BuchungsJournal, SameDatabaseUnderAnotherSpelling)
{
    const struct {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"localhost/3052:/x.fdb", "127.0.0.1/3052:/x.fdb", true},
        {"ZEITSERVER:/x.fdb", "zeitserver/3050:/x.fdb", true},
        {"zeitserver:/x.fdb", "zeitserver.firma.local:/x.fdb", true},
        {"10.0.0.5:/x.fdb", "inet://zeitserver//x.fdb", true},
        {"10.0.0.5:/x.fdb", "inet://zeitserver/x.fdb", false},  // its path is "x.fdb"
        {"unbekannt:/x.fdb", "UNBEKANNT/3050:/x.fdb", true},
        {"zeitserver:/x.fdb", "zeitserver/3051:/x.fdb", false},
        {"zeitserver:/x.fdb", "zeitserver:/X.fdb", false},
        {"zeitserver:/x.fdb", "localhost:/x.fdb", false},
        {"unbekannt:/x.fdb", "anderer:/x.fdb", false},
        {"/srv/x.fdb", "localhost:/srv/x.fdb", false},
        {"/srv/x.fdb", "/srv/x.fdb", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TBuchungsJournal::SameDatabase(c.a, c.b, &Resolve), c.same) << c.a << " / " << c.b;
        // Asked the other way round as well, since the answer must not depend on which spelling is
        // our own.
        EXPECT_EQ(TBuchungsJournal::SameDatabase(c.b, c.a, &Resolve), c.same) << c.b << " / " << c.a;
    }
}

// Any text of a command survives the journal: a pasted text, a stored text sent back by a
// correction, any byte of Windows-1252.
TEST(BuchungsJournal, LinesCarryAnyText)
{
    const struct {
        const char *name;
        QString guid;
        QString command;
        TDateTime pressed;
        QString geladen = {};  // a correction's loaded values, a field of their own
    } cases[] = {
        {"plain", "G1", "TYP=Kommt|Personalnr=7|Von=16.12.2026 07:58:00|Text=Bäcker", At(7, 58, 0, 250)},
        {"tab", "G1", "TYP=Kommt|Text=a\tb|KSTNR=1", At(8, 0)},
        {"CR LF", "G1", "TYP=Kommt|Text=Zeile 1\r\nZeile 2", At(8, 0)},
        {"lone CR and LF", "G1", "Text=\r|X=\n", At(8, 0)},
        {"backslash", "G1", "TYP=Kommt|Text=C:\\temp\\neu\\", At(8, 0)},
        {"escapes written out", "G1", "Text=\\t\\\\\\u{41}\\n", At(8, 0)},
        {"bytes Windows-1252 leaves undefined", "G1", FromWin1252("Text=\x81\x8D\x8F\x90\x9D"), At(8, 0)},
        {"umlauts and euro", "G1", "Text=ÄÖÜäöüß €‰", At(8, 0)},
        {"empty fields, press not known", "G1",
         "TYP=GEHT|Personalnr=7|BIS=16.12.2026 16:00:00|Text=|Aendbed=|Korrektur=0|Terminal=", 0},
        {"beyond Windows-1252", "G1", "Text=Łódź 😀", At(8, 0)},
        {"what a field looks like", "G\t1=", "TYP=Kommt|Text=GUID=x\tBuchung=y", At(8, 0)},
        {"a correction with its loaded values", "G1", "TYP=Standard|Personalnr=7|ID=G7|Text=neu", At(8, 0),
         "{\"BIS\":\"2026-12-16T08:00:00.000\",\"TEXT\":\"alt\\tund\\\\ \\\"ß\\\"\tBuchung=x\nz\"}"},
    };
    for (const auto &c : cases) {
        TBuchungsJournal::Entry entry{c.guid, c.command, c.pressed};
        entry.Geladen = c.geladen;
        // Converted to Windows-1252 before it is read back, as in the file. Characters outside
        // that code page, such as Ł or an emoji, have to be escaped by ToLine beforehand, or the
        // conversion would lose them.
        const QByteArray bytes = ToWin1252(TBuchungsJournal::ToLine(entry));
        // One entry is one line; a bare line end inside it would split it in two.
        EXPECT_FALSE(bytes.contains('\n') || bytes.contains('\r')) << c.name;
        // Tabs separate the fields: two for GUID, press and command, a third only when loaded
        // values follow. A higher count would mean that a tab of the text was not escaped.
        EXPECT_EQ(bytes.count('\t'), c.geladen.isEmpty() ? 2 : 3) << c.name << bytes.toStdString();
        TBuchungsJournal::Entry e;
        ASSERT_TRUE(TBuchungsJournal::FromLine(FromWin1252(bytes), e)) << c.name << bytes.toStdString();
        EXPECT_EQ(e.Guid, c.guid) << c.name;
        EXPECT_EQ(e.Command, c.command) << c.name << bytes.toStdString();
        EXPECT_NEAR(e.Gedrueckt.value, c.pressed.value, 1e-8) << c.name;
        EXPECT_EQ(e.Geladen, c.geladen) << c.name << bytes.toStdString();
    }
}

TEST(BuchungsJournal, EarlierVersionsLinesStillRead)
{
    // Older lines hold GUID, press and command, or GUID and command alone, and there a backslash
    // is just a backslash: C:\temp\n stays as it is. In lines with named fields it starts an
    // escape, so an unknown one like \q makes the line unreadable. A press may be empty, but one
    // that is no time makes the line unreadable too.
    const struct {
        const char *name;
        QString line;
        // When false, the values after it are only fillers and are not compared.
        bool readable;
        const char *guid;
        QString command;
        TDateTime pressed;
    } cases[] = {
        {"GUID, press, command", "G1\t2026-12-16T07:58:00.250\tTYP=Kommt|Personalnr=7", true, "G1",
         "TYP=Kommt|Personalnr=7", At(7, 58, 0, 250)},
        {"backslash as written", "G1\t2026-12-16T08:00:00.000\tText=C:\\temp\\n", true, "G1", "Text=C:\\temp\\n", At(8, 0)},
        {"press not known", "G1\t\tTYP=GEHT|Personalnr=7", true, "G1", "TYP=GEHT|Personalnr=7", 0},
        {"GUID and command", "G1\tTYP=GEHT|Personalnr=7", true, "G1", "TYP=GEHT|Personalnr=7", 0},
        {"a tab the previous version wrote", "G1\t2026-12-16T08:00:00.000\tText=a\tb", true, "G1", "Text=a\tb", At(8, 0)},
        {"empty", "", false, "", "", 0},
        {"GUID alone", "G1", false, "", "", 0},
        {"no GUID", "\tTYP=GEHT", false, "", "", 0},
        {"no command", "G1\t\t", false, "", "", 0},
        {"press unreadable", "G1\tmorgen\tTYP=GEHT", false, "", "", 0},
        {"field line without GUID", "GUID=\tGedrueckt=\tBuchung=TYP=GEHT", false, "", "", 0},
        {"field line without command", "GUID=G1\tGedrueckt=\tBuchung=", false, "", "", 0},
        {"field line, press unreadable", "GUID=G1\tGedrueckt=morgen\tBuchung=TYP=GEHT", false, "", "", 0},
        {"field line, escape broken", "GUID=G1\tGedrueckt=\tBuchung=Text=a\\qb", false, "", "", 0},
    };
    for (const auto &c : cases) {
        TBuchungsJournal::Entry e;
        ASSERT_EQ(TBuchungsJournal::FromLine(c.line, e), c.readable) << c.name;
        if (!c.readable)
            continue;
        EXPECT_EQ(e.Guid, c.guid) << c.name;
        EXPECT_EQ(e.Command, c.command) << c.name;
        EXPECT_NEAR(e.Gedrueckt.value, c.pressed.value, 1e-8) << c.name;
        EXPECT_TRUE(e.Geladen.isEmpty()) << c.name << "nothing to check a correction against";
    }
}

// A tab used to split the line: the entry was not counted, not sent, and lost at the next
// rewrite.
TEST(BuchungsJournal, EntryWithATabIsCountedReadAndSurvivesARewrite)
{
    QTemporaryDir dir;
    // The tab sits inside the text, and the backslash stands directly before the next separator,
    // where a wrong escape would swallow it.
    const QString pasted = "TYP=Kommt|Personalnr=7|Von=16.12.2026 07:58:00|Text=eingefügt\tmit Tab\\|KSTNR=|"
                           "Kostentraeger=|ZEITART=A|Aendbed=gerd|Korrektur=0|Terminal=PC01";
    {
        TBuchungsJournal journal(dir.path(), "/srv/zeit.fdb");
        ASSERT_TRUE(journal.Append({"G1", pasted, At(7, 58)}));
        ASSERT_TRUE(journal.Append({"G2", "TYP=GEHT|Personalnr=8", At(7, 59)}));
        EXPECT_EQ(journal.Count(), 2);
        // A fresh object counts from the file and so confirms the number the writing object gives.
        EXPECT_EQ(TBuchungsJournal(dir.path(), "/srv/zeit.fdb").Count(), 2);
        // The removal rewrites the file, which sends the line of G1 through reading and writing
        // once more.
        ASSERT_TRUE(journal.Remove("G2"));
    }
    TBuchungsJournal again(dir.path(), "/srv/zeit.fdb");
    ASSERT_TRUE(again.Open()) << again.ErrorString().toStdString();
    ASSERT_EQ(again.Count(), 1);
    EXPECT_EQ(again.Entries()[0].Guid, "G1");
    EXPECT_EQ(again.Entries()[0].Command, pasted);
    // No file of refused entries came into being, so no line was set aside as unreadable on the
    // way.
    EXPECT_FALSE(QFile::exists(again.RefusedPath()));
}

TEST(BuchungsJournal, EntriesOfOnePersonInPressOrder)
{
    // The field name is matched without regard to case and blanks before the number are skipped.
    // It counts only at the start of a field: in "Text=Personalnr=5|Personalnr=8" the 5 is part of
    // the text and the result is 8. Missing, empty, not a number, or too large for 32 bits gives
    // 0.
    const struct {
        const char *command;
        qint32 nr;
    } numbers[] = {
        {"TYP=Kommt|Personalnr=7|Von=16.12.2026 07:58:00", 7},
        {"TYP=GEHT|personalnr= 1007", 1007},
        {"TYP=GEHT|Text=Personalnr=5|Personalnr=8", 8},
        {"TYP=GEHT|Personalnr=|BIS=16.12.2026 16:00:00", 0},
        {"TYP=GEHT|Personalnr=sieben", 0},
        {"TYP=GEHT|Personalnr=99999999999", 0},
        {"TYP=GEHT", 0},
    };
    for (const auto &n : numbers)
        EXPECT_EQ(TBuchungsJournal::PersonalNrOf(n.command), n.nr) << n.command;

    QTemporaryDir dir;
    TBuchungsJournal journal(dir.path(), "/srv/zeit.fdb");
    ASSERT_TRUE(journal.Append({"A", "TYP=Kommt|Personalnr=7", At(8, 0)}));
    ASSERT_TRUE(journal.Append({"B", "TYP=Kommt|Personalnr=8", At(8, 1)}));
    ASSERT_TRUE(journal.Append({"C", "TYP=GEHT|Personalnr=7", At(8, 2)}));
    // Person 17 is there to show that the number is compared whole and not found as a part of
    // another.
    ASSERT_TRUE(journal.Append({"D", "TYP=Kommt|Personalnr=17", At(8, 3)}));
    EXPECT_EQ(Guids(journal.EntriesOf(7)), (QStringList{"A", "C"}));
    EXPECT_EQ(Guids(journal.EntriesOf(8)), QStringList{"B"});
    EXPECT_TRUE(journal.EntriesOf(9).isEmpty());
}

// What another spelling of the database kept, in this version or under an earlier version's file
// name, is taken over at start: once, in the order of the presses, its refused ones too.
TEST(BuchungsJournal, TakesOverTheSameDatabaseUnderAnotherName)
{
    // Builds an earlier version's file name: the first 16 hex digits of the SHA-1 of the key text,
    // between a fixed start and the ending. It has to match the name the journal searches for, or
    // the takeover finds nothing.
    const auto fileOf = [](const QString &dir, const QString &keyText, const char *ending) {
        return QDir(dir).filePath(
            "buchungen-" +
            QString::fromLatin1(QCryptographicHash::hash(keyText.toUtf8(), QCryptographicHash::Sha1).toHex().left(16)) +
            ending);
    };
    const QString kommt = "TYP=Kommt|Personalnr=7|Von=16.12.2026 07:59:00";
    // Decides how the other files are made: by the class itself, or written by hand in the format
    // and under the name of an earlier version.
    enum Kind { ThisVersion, PreviousVersion, OldestVersion };
    const struct {
        const char *name;
        Kind kind;
        const char *ours;
        const char *theirs;  // this version: its spelling; earlier ones: the text their file name is made of
        // Sorted by press: 07:59 theirs, 08:00 ours, 08:01 theirs again. Without press times
        // theirs count as 0 and come before ours, in the order of their file.
        QStringList order;
    } cases[] = {
        {"this version, the address written", ThisVersion, "localhost/3052:/x.fdb", "127.0.0.1/3052:/x.fdb",
         {"G-THEIRS", "G-OURS", "G-LATE"}},
        {"this version, another name of the server", ThisVersion, "zeitserver:/x.fdb", "zeitserver.firma.local:/x.fdb",
         {"G-THEIRS", "G-OURS", "G-LATE"}},
        {"previous version, the host's address in the name", PreviousVersion, "localhost/3052:/x.fdb",
         "127.0.0.1/3052:/x.fdb", {"G-THEIRS", "G-OURS", "G-LATE"}},
        {"oldest version, the spelling in the name", OldestVersion, "LocalHost:/x.fdb", "localhost:/x.fdb",
         {"G-THEIRS", "G-LATE", "G-OURS"}},  // its presses have no time: before ours
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(TBuchungsJournal(dir.path(), c.ours, &Resolve).Append({"G-OURS", kommt, At(8, 0)})) << c.name;
        QString theirJournal, theirRefused;
        if (c.kind == ThisVersion) {
            // Kept elsewhere, or it would take ours over first.
            QTemporaryDir aside;
            TBuchungsJournal theirs(aside.path(), c.theirs, &Resolve);
            ASSERT_TRUE(theirs.Append({"G-THEIRS", kommt, At(7, 59)})) << c.name;
            // The same GUID in both journals must end up as one entry, hence a count of 3 and not
            // 4 below.
            ASSERT_TRUE(theirs.Append({"G-OURS", kommt, At(8, 0)})) << c.name;  // a takeover cut short
            ASSERT_TRUE(theirs.Append({"G-LATE", kommt, At(8, 1)})) << c.name;
            ASSERT_TRUE(theirs.AppendRefused({"R-THEIRS", "TYP=GEHT|Personalnr=7", At(7, 0)}, "abgelehnt")) << c.name;
            // One greeting was already given; the count has to move along with the refused entry,
            // or its person would be told too often.
            ASSERT_TRUE(theirs.CountRefusedGreeting("R-THEIRS")) << c.name;
            // The files, the lock file among them, are moved under their own names. theirs still
            // holds its lock while this runs; it ends with this block, before ours is opened.
            for (const QString &file : QDir(aside.path()).entryList(QDir::Files))
                ASSERT_TRUE(QFile::rename(aside.filePath(file), dir.filePath(file))) << c.name;
            // theirs goes on naming paths in the directory set aside, so only the file name is
            // used.
            theirJournal = dir.filePath(QFileInfo(theirs.Path()).fileName());
            theirRefused = dir.filePath(QFileInfo(theirs.RefusedPath()).fileName());
        } else {
            theirJournal = fileOf(dir.path(), c.theirs, ".journal");
            theirRefused = fileOf(dir.path(), c.theirs, ".abgelehnt");
            // The previous version wrote the press time between GUID and command, the oldest one
            // only GUID and command.
            WriteAll(theirJournal,
                     c.kind == PreviousVersion
                         ? ("G-THEIRS\t2026-12-16T07:59:00.000\t" + kommt + "\nG-LATE\t2026-12-16T08:01:00.000\t" + kommt +
                            "\n").toUtf8()
                         : ("G-THEIRS\t" + kommt + "\nG-LATE\t" + kommt + "\n").toUtf8());
            // GUID, an empty press time, the command and the reason, without any count of
            // greetings.
            WriteAll(theirRefused, "R-THEIRS\t\tTYP=GEHT|Personalnr=7\tabgelehnt\n");
            // A lock file that nobody holds must not keep the journal beside it from being taken
            // over.
            if (c.kind == PreviousVersion)
                WriteAll(fileOf(dir.path(), c.theirs, ".sperre"), "");
        }

        {
            // In a block of its own, so that the lock is given back before the next start is
            // played.
            TBuchungsJournal ours(dir.path(), c.ours, &Resolve);
            ASSERT_TRUE(ours.Open()) << c.name << ours.ErrorString().toStdString();
            EXPECT_EQ(Guids(ours.Entries()), c.order) << c.name;
            EXPECT_EQ(ours.Count(), 3) << c.name;
            // Both old files have to go once their content is taken over, or the next start would
            // find the same bookings again.
            EXPECT_FALSE(QFile::exists(theirJournal)) << c.name;
            EXPECT_FALSE(QFile::exists(theirRefused)) << c.name;
            const QList<TBuchungsJournal::Refused> refused = ours.RefusedEntries();
            ASSERT_EQ(Guids(refused), QStringList{"R-THEIRS"}) << c.name;
            EXPECT_EQ(refused[0].reason, "abgelehnt") << c.name;
            // Only this version's files carry a count; a refused entry from an earlier one starts
            // at 0.
            EXPECT_EQ(refused[0].greetings, c.kind == ThisVersion ? 1 : 0) << c.name;
        }

        // The next start finds them once, in its own journal.
        TBuchungsJournal next(dir.path(), c.ours, &Resolve);
        ASSERT_TRUE(next.Open()) << c.name;
        EXPECT_EQ(Guids(next.Entries()), c.order) << c.name;
        EXPECT_EQ(next.RefusedEntries().size(), 1) << c.name;
    }

    // Another database's journal stays where it is, untouched.
    QTemporaryDir dir;
    // Same server and port, but y.fdb instead of x.fdb: the path alone makes it another database.
    TBuchungsJournal other(dir.path(), "127.0.0.1/3052:/y.fdb", &Resolve);
    ASSERT_TRUE(other.Append({"G-OTHER", kommt, At(7, 59)}));
    const QByteArray kept = ReadAll(other.Path());
    TBuchungsJournal ours(dir.path(), "localhost/3052:/x.fdb", &Resolve);
    ASSERT_TRUE(ours.Open());
    EXPECT_EQ(ours.Count(), 0);
    EXPECT_EQ(ReadAll(other.Path()), kept);
}

// A journal a live terminal holds is its own: nobody takes it over, or reads it half-moved.
TEST(BuchungsJournal, JournalHeldElsewhereIsNotTakenOver)
{
    const char *cases[] = {"another object", "another process"};
    for (const char *holderKind : cases) {
        QTemporaryDir dir;
        auto theirs = std::make_unique<TBuchungsJournal>(dir.path(), "127.0.0.1/3052:/x.fdb", &Resolve);
        ASSERT_TRUE(theirs->Append({"G-THEIRS", "TYP=GEHT|Personalnr=7", At(7, 59)})) << holderKind;
        const QByteArray before = ReadAll(theirs->Path());
        const QString theirPath = theirs->Path();
        // Stays -1 when the holder is an object in this process, and then there is no child to end
        // later.
        pid_t child = -1;
        int release[2] = {-1, -1};
        if (QByteArray(holderKind) == "another process") {
            // The lock lies on a file beside the journal with the ending .sperre. The child locks
            // it directly with flock, without using the class.
            const QByteArray lockPath = QFile::encodeName(QString(theirPath).replace(".journal", ".sperre"));
            // Our own lock has to go before the fork, or the child would inherit the open file and
            // could not play a separate holder.
            theirs.reset();
            // Through ready the child reports whether it has the lock; release keeps it waiting
            // until the parent closes its end.
            int ready[2];
            ASSERT_EQ(::pipe(ready), 0);
            ASSERT_EQ(::pipe(release), 0);
            child = ::fork();
            ASSERT_GE(child, 0);
            // The child uses system calls only and leaves with _exit. A normal return would go on
            // with the tests in a second process and delete the temporary directory under the
            // parent.
            if (child == 0) {
                ::close(ready[0]);
                ::close(release[1]);
                const int fd = ::open(lockPath.constData(), O_RDWR);
                // Asks for the lock without waiting, so a lock already held is reported as '0' and
                // does not leave both processes hanging.
                const char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
                (void)!::write(ready[1], &ok, 1);
                // The read ends when the last writing end of the pipe is closed. That is why the
                // child closed its own copy of release[1] above; otherwise it would wait for
                // itself.
                char c;
                (void)!::read(release[0], &c, 1);  // until the parent lets go
                ::_exit(0);
            }
            ::close(ready[1]);
            ::close(release[0]);
            char ok = 0;
            // Waits until the child has answered, so the lock is surely held before ours looks
            // around. The parent has closed its own writing end, so a child that dies early gives
            // 0 bytes here and no endless wait.
            ASSERT_EQ(::read(ready[0], &ok, 1), 1);
            ::close(ready[0]);
            ASSERT_EQ(ok, '1');
        }
        {
            TBuchungsJournal ours(dir.path(), "localhost/3052:/x.fdb", &Resolve);
            // A foreign journal in use is passed over, not an error: this terminal's own journal
            // opens all the same.
            ASSERT_TRUE(ours.Open()) << holderKind << ours.ErrorString().toStdString();
            EXPECT_EQ(ours.Count(), 0) << holderKind;
            // Compared byte by byte, so even a rewrite with the same entries in another form would
            // be noticed.
            EXPECT_EQ(ReadAll(theirPath), before) << holderKind;
        }
        // Given back, it is taken over at the next start.
        theirs.reset();
        // Closing the pipe ends the child's read. Waiting for its exit makes sure that its lock is
        // gone before the next instance opens.
        if (child > 0) {
            ::close(release[1]);
            ::waitpid(child, nullptr, 0);
        }
        TBuchungsJournal next(dir.path(), "localhost/3052:/x.fdb", &Resolve);
        ASSERT_TRUE(next.Open()) << holderKind;
        EXPECT_EQ(Guids(next.Entries()), QStringList{"G-THEIRS"}) << holderKind;
    }
}

// The window's thread appends while the submitter removes what went through and sets aside what
// was refused: nothing appended is lost to a rewrite in between.
TEST(BuchungsJournal, TwoThreadsShareTheJournal)
{
    QTemporaryDir dir;
    TBuchungsJournal journal(dir.path(), "/srv/zeit.fdb");
    ASSERT_TRUE(journal.Open());
    // A multiple of four, so the shares come out even: 60 even presses stay, 60 odd ones leave,
    // and 30 of these are refused.
    constexpr int kPresses = 120;
    const auto guid = [](int i) { return QString("G%1").arg(i, 3, 10, QChar('0')); };
    // Both threads write and read these, hence atomic. Failures are only noted while the threads
    // run and asserted after the join, since an ASSERT in the lambda would leave just the lambda.
    std::atomic<bool> failed = false, allPressed = false;
    std::thread submitter([&] {
        // The odd ones go through, every other of them is refused; until a look after the last
        // press finds none left.
        for (bool found = true; found || !allPressed;) {
            const bool last = allPressed;
            found = false;
            for (const TBuchungsJournal::Entry &e : journal.Entries()) {
                // The number is read back from the GUID: G007 gives 7.
                const int i = e.Guid.mid(1).toInt();
                if (i % 2 == 0)
                    continue;
                found = true;
                // Numbers 1, 5, 9 and so on are refused. The entry is put into the refused file
                // before it is removed, so an interruption between the two leaves it in both
                // places and not in none.
                if (i % 4 == 1 && !journal.AppendRefused(e, "abgelehnt"))
                    failed = true;
                if (!journal.Remove(e.Guid))
                    failed = true;
                // Counts from this thread as well, to have that read meet the appends of the other
                // one.
                journal.Count();
            }
            if (last && !found)
                break;
        }
    });
    for (int i = 0; i < kPresses; ++i)
        if (!journal.Append({guid(i), QString("TYP=GEHT|Personalnr=%1").arg(i), At(8, 0, 0, i)}))
            failed = true;
    // Set only after the last Append has returned, so a set flag means that no further entry will
    // come.
    allPressed = true;
    // Joined before the first ASSERT: leaving the test with a joinable std::thread would terminate
    // the program.
    submitter.join();
    ASSERT_FALSE(failed) << journal.ErrorString().toStdString();
    QStringList even;
    for (int i = 0; i < kPresses; i += 2)
        even.append(guid(i));
    // Compared with their order, so an entry lost or moved by a rewrite in between fails the test.
    EXPECT_EQ(Guids(journal.Entries()), even);
    EXPECT_EQ(journal.Count(), kPresses / 2);
    EXPECT_EQ(journal.RefusedEntries().size(), kPresses / 4);
}

// A refused press is told to its person at sign-on until acknowledged, or in three badge
// greetings; it stays in the file for good.
TEST(BuchungsJournal, RefusedNoticesUntilSeen)
{
    QTemporaryDir dir;
    const QString pasted = "TYP=Kommt|Personalnr=7|Von=16.12.2026 07:02:00|Text=a\tb";
    {
        TBuchungsJournal journal(dir.path(), "/srv/zeit.fdb");
        // The last argument is the moment of the refusal, kept apart from the press and given back
        // as when. R1 is refused before R2 but was pressed a minute later, so the file's order and
        // that of the notices differ.
        ASSERT_TRUE(journal.AppendRefused({"R1", pasted, At(7, 2)}, "Grund 1\r\nZeile 2", At(9, 0)));
        ASSERT_TRUE(journal.AppendRefused({"R2", "TYP=GEHT|Personalnr=7", At(7, 1)}, "Grund 2", At(9, 1)));
        ASSERT_TRUE(journal.AppendRefused({"R3", "TYP=GEHT|Personalnr=8", At(7, 0)}, "Grund 3", At(9, 2)));
        const QList<TBuchungsJournal::Refused> unseen = journal.UnseenRefused(7);
        ASSERT_EQ(Guids(unseen), (QStringList{"R2", "R1"}));  // oldest press first
        EXPECT_EQ(unseen[1].entry.Command, pasted);
        EXPECT_EQ(unseen[1].reason, "Grund 1\r\nZeile 2");
        EXPECT_NEAR(unseen[1].when.value, At(9, 0).value, 1e-8);
        EXPECT_NEAR(unseen[1].entry.Gedrueckt.value, At(7, 2).value, 1e-8);
        EXPECT_EQ(unseen[1].Personalnr, 7);
        EXPECT_EQ(Guids(journal.UnseenRefused(8)), QStringList{"R3"});
        EXPECT_TRUE(journal.UnseenRefused(9).isEmpty());
    }
    // The steps build on one another through the file, so their order matters. The third greeting
    // takes R1 off the unseen list, and a fourth still succeeds but leaves the count at 3.
    // Acknowledging twice succeeds as well; only an unknown GUID returns false.
    const struct {
        const char *step;
        const char *guid;  // greeted, or acknowledged with "!"
        bool result;
        QStringList unseen7;
        int greetingsR1;
    } steps[] = {
        {"first greeting", "R1", true, {"R2", "R1"}, 1},
        {"second greeting", "R1", true, {"R2", "R1"}, 2},
        {"third greeting", "R1", true, {"R2"}, 3},
        {"a greeting after it was seen", "R1", true, {"R2"}, 3},
        {"OK at sign-on", "!R2", true, {}, 3},
        {"OK again", "!R2", true, {}, 3},
        {"unknown", "!R-UNBEKANNT", false, {}, 3},
        {"unknown greeting", "R-UNBEKANNT", false, {}, 3},
    };
    for (const auto &s : steps) {
        TBuchungsJournal journal(dir.path(), "/srv/zeit.fdb");  // each step a run of its own
        const QString guid = QString(s.guid).remove('!');
        const bool ok = s.guid[0] == '!' ? journal.MarkRefusedSeen(guid) : journal.CountRefusedGreeting(guid);
        EXPECT_EQ(ok, s.result) << s.step;
        EXPECT_EQ(Guids(journal.UnseenRefused(7)), s.unseen7) << s.step;
        const QList<TBuchungsJournal::Refused> all = journal.RefusedEntries();
        ASSERT_EQ(Guids(all), (QStringList{"R1", "R2", "R3"})) << s.step;  // never dropped
        // Acknowledging R2 must leave the count of R1 alone, as must calls with an unknown GUID.
        EXPECT_EQ(all[0].greetings, s.greetingsR1) << s.step;
        EXPECT_EQ(all[0].entry.Command, pasted) << s.step;
        EXPECT_EQ(Guids(journal.UnseenRefused(8)), QStringList{"R3"}) << s.step;
    }
}

TEST(BuchungsJournal, EarlierVersionsRefusedLinesStillRead)
{
    // The reason stands behind the last tab, so a tab before it belongs to the command. A line set
    // aside has "-" for its GUID and the whole broken text as its command. Its number counts only
    // if something follows it: "Personalnr=1007|" gives 1007, while a 10 at the very end may be
    // the start of a longer number and gives 0.
    const struct {
        const char *name;
        QByteArray line;
        const char *guid;  // "-": known by its content
        QString command;
        const char *reason;
        qint32 nr;
    } cases[] = {
        {"refused", "G1\t2026-12-16T07:58:00.000\tTYP=Kommt|Personalnr=7|Text=x\tStandard 7: nicht gefunden", "G1",
         "TYP=Kommt|Personalnr=7|Text=x", "Standard 7: nicht gefunden", 7},
        {"a tab in its command", "G2\t\tTYP=GEHT|Personalnr=8|Text=a\tb\tGrund", "G2", "TYP=GEHT|Personalnr=8|Text=a\tb",
         "Grund", 8},
        {"set aside, cut short", "-\t\tG3 2026-12-16T08:00:00.000 TYP=GEHT|Personalnr=1007|BI\tunvollst\xe4ndig", "-",
         "G3 2026-12-16T08:00:00.000 TYP=GEHT|Personalnr=1007|BI", "unvollständig", 1007},
        {"cut inside the number", "-\t\tTYP=GEHT|Personalnr=10\tunvollst\xe4ndig", "-", "TYP=GEHT|Personalnr=10",
         "unvollständig", 0},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        TBuchungsJournal journal(dir.path(), "/srv/zeit.fdb");
        // Written as raw Windows-1252, where \xe4 is an ä, just as such a file would lie on the
        // disk.
        ASSERT_NO_FATAL_FAILURE(WriteAll(journal.RefusedPath(), c.line + "\n"));
        QList<TBuchungsJournal::Refused> refused = journal.RefusedEntries();
        ASSERT_EQ(refused.size(), 1) << c.name;
        // A copy, because the list is read anew further down while its GUID and command are still
        // needed.
        const TBuchungsJournal::Refused r = refused[0];
        // A line without a GUID gets one that begins with "-" and goes on after it, so that
        // several such lines can be told apart.
        if (QByteArray(c.guid) == "-")
            EXPECT_TRUE(r.entry.Guid.startsWith('-') && r.entry.Guid.size() > 1) << c.name;
        else
            EXPECT_EQ(r.entry.Guid, c.guid) << c.name;
        EXPECT_EQ(r.entry.Command, c.command) << c.name;
        EXPECT_EQ(r.reason, QString::fromUtf8(c.reason)) << c.name;
        EXPECT_EQ(r.Personalnr, c.nr) << c.name;
        EXPECT_EQ(r.when, TDateTime(0)) << c.name;
        EXPECT_FALSE(r.seen) << c.name;
        // Known the same way at every reading, so its notice can be acknowledged.
        ASSERT_TRUE(journal.MarkRefusedSeen(r.entry.Guid)) << c.name;
        // Read by a new object: the GUID made from the content has to be the same again, or the
        // mark would find no entry.
        refused = TBuchungsJournal(dir.path(), "/srv/zeit.fdb").RefusedEntries();
        ASSERT_EQ(refused.size(), 1) << c.name;
        EXPECT_TRUE(refused[0].seen) << c.name;
        EXPECT_EQ(refused[0].entry.Command, c.command) << c.name;
    }
}

TEST(BuchungsJournal, RetryDelayAndStatusText)
{
    // One second doubled per failure and capped at 30 seconds: four failures give 16000, five
    // would give 32000 and get 30000. Forty doublings would not fit an int, so the cap has to hold
    // before the value overflows.
    const struct { int failures; int ms; } delays[] = {{0, 1000}, {1, 2000}, {3, 8000}, {4, 16000}, {5, 30000}, {40, 30000}};
    for (const auto &d : delays)
        EXPECT_EQ(JournalRetryDelayMs(d.failures), d.ms) << d.failures;
    // Nothing waiting gives an empty text; one booking takes the singular, more take the plural,
    // noun and verb alike.
    const struct { int pending; const char *text; } texts[] = {
        {0, ""}, {1, "Offline: 1 Buchung wartet"}, {3, "Offline: 3 Buchungen warten"}};
    for (const auto &t : texts)
        EXPECT_EQ(OfflineStatusText(t.pending), QString::fromUtf8(t.text)) << t.pending;
}

}  // namespace
