// The time-recording data module against a demo installation, its glyphs and rights filter; the
// common tools module's styles and look-ups.
#include "support/waitfor.h"
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QPainter>
#include <QTemporaryDir>

#include "dataaccess/tsquery.h"
#include "foundation/basisdef.h"
#include "foundation/clock.h"
#include "support/msgresponder.h"
#include "support/testdatabase.h"
#include "timedata/tstool.h"
#include "timedata/ztberechnung.h"
#include "timedata/zttools.h"

namespace {


// Reads the named field of every record by record number, so the result follows the dataset's
// order and an empty dataset gives an empty list. The field pointer is used unchecked, so the
// field has to exist.
QStringList Column(TsDataSet *ds, const char *field)
{
    QStringList values;
    const TsField *f = ds->FieldByName(QLatin1String(field));
    for (int r = 0; r < ds->RecordCount(); ++r)
        values << ds->RecordText(r, f->Index());
    return values;
}

// ---------------------------------------------------------------- without a database

TEST(TimeTypeGlyph, TextShortenedUntilItFits)
{
    const QFont font = TimeTypeGlyphFont();
    // The pixmap has the glyph's own size. The widths are measured for this device, since the same
    // font can measure differently on a screen.
    QPixmap device(18, 16);
    const QFontMetrics fm(font, &device);
    // Were four W's to fit into 16 pixels, no sample would be certain to need shortening and the
    // loop below would prove little, so the test stops here.
    ASSERT_GT(fm.horizontalAdvance("WWWW"), 16) << "the glyph font is unexpectedly narrow";
    for (const char *kuerzel : {"WWWW", "MMMM", "URLB", "FE", "A", ""}) {
        const QString full = QString::fromLatin1(kuerzel);
        const QString shown = FitGlyphText(full, fm);
        // Shortening may drop characters from the end only. What is shown has to be a beginning of
        // the full text, which also allows the empty text.
        EXPECT_TRUE(full.startsWith(shown)) << kuerzel;
        EXPECT_LE(fm.horizontalAdvance(shown), 16) << kuerzel;
        // One more character must overflow the square. If "WWWW" came back as "W", for instance,
        // "WW" would have to be wider than 16 pixels.
        if (shown.size() < full.size())  // not cut more than needed
            EXPECT_GT(fm.horizontalAdvance(full.left(shown.size() + 1)), 16) << kuerzel;
        else
            EXPECT_LE(fm.horizontalAdvance(full), 16) << kuerzel;
    }
    EXPECT_LE(FitGlyphText("WWWW", fm).size(), 3);
}

// The colour number holds red in its lowest byte, then green, then blue. 16047870 is 0xF4DEFE, so
// red is 0xFE = 254, green 0xDE = 222 and blue 0xF4 = 244.
TEST(TimeTypeGlyph, ColourIsWindowsBgrAndLastColumnsStayClear)
{
    struct Row { qint64 farbe; QColor expected; };
    const Row rows[] = {
        {16047870, QColor(254, 222, 244)},  // the holiday colour
        {0x0000FF, QColor(255, 0, 0)},      // red in Windows order
        {0xFF0000, QColor(0, 0, 255)},
    };
    for (const Row &r : rows) {
        // The empty text leaves the square unpainted, so the sampled pixels show the background
        // colour alone.
        const QImage img = DrawTimeTypeGlyph(r.farbe, "").toImage();
        ASSERT_EQ(img.size(), QSize(18, 16));
        // Two opposite corners of the 16 x 16 square stand for its whole area. Columns 16 and 17
        // of the 18 pixel wide image must stay transparent.
        EXPECT_EQ(img.pixelColor(0, 15), r.expected) << r.farbe;
        EXPECT_EQ(img.pixelColor(15, 0), r.expected) << r.farbe;
        EXPECT_EQ(img.pixelColor(16, 5).alpha(), 0) << r.farbe;
        EXPECT_EQ(img.pixelColor(17, 15).alpha(), 0) << r.farbe;
    }
    // The short text is drawn in black onto the square.
    const QImage withText = DrawTimeTypeGlyph(0xFFFFFF, "A").toImage();
    // The background is white, so a pixel below lightness 100 can come only from the text.
    // Searching the whole square keeps the test independent of the font's shapes, and the
    // threshold admits smoothed edges.
    bool dark = false;
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y)
            dark = dark || withText.pixelColor(x, y).lightness() < 100;
    EXPECT_TRUE(dark);
}

// Entries are number=value pairs separated by commas. "1003=10" ends in 0 and grants nothing,
// while "1005=2 " grants despite the blank after its digit. An entry without a digit, such as
// "1004=", grants nothing.
TEST(PersonnelRights, LastDigitOfAnExistingEntryDecides)
{
    const QString entry = "1001=1, 1002=0,1003=10,1004=,1005=2 ,10=1,noise";
    struct Row { const char *nr; bool granted; };
    // The numbers 10 and 100 are both beginnings of 1001. 10 has an entry of its own and is
    // granted, 100 has none, so the whole number has to be compared.
    const Row rows[] = {
        {"1001", true}, {"1002", false}, {"1003", false}, {"1004", false}, {"1005", true},
        {"1006", false},  // no entry
        {"100", false},   // a prefix of another number is no entry
        {"10", true},
    };
    for (const Row &r : rows)
        EXPECT_EQ(HasPersonnelRight(entry, r.nr), r.granted) << r.nr;
    EXPECT_FALSE(HasPersonnelRight("", "1001"));
}

TEST(CommonTools, StylesAndTheirCopy)
{
    // Constructing the module is enough to make it reachable through sTool(), without a database
    // or any further set-up.
    TsTool tool;
    EXPECT_EQ(sTool(), &tool);
    QStringList names, copies;
    for (const TsStyle &s : tool.AL_Styles.Styles)
        names << s.Name;
    for (const TsStyle &s : tool.AL_Copy.Styles)
        copies << s.Name;
    EXPECT_EQ(names.size(), 20);
    // Comparing the lists as a whole requires the copy to hold the same names in the same order,
    // not just the same number of styles.
    EXPECT_EQ(copies, names);
    // The two spellings used here and on the next line must both find the style, so the look-up
    // ignores case.
    ASSERT_NE(tool.AL_Copy.Find("st_feiertag"), nullptr);
    EXPECT_EQ(tool.AL_Copy.Find("ST_Feiertag")->Color, QColor(254, 222, 244));
    const TsGridStyleSheet *sheet = tool.AL_Styles.FindStyleSheet("CurrentStyles");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->Selection, "stSelected");
    EXPECT_EQ(sheet->Footer, "stLightYellow");
    EXPECT_TRUE(tool.IL_Image.isEmpty());  // a widget program loads them
    // The same letters "mm" mean the month in the incoming format, where minutes are "nn". The
    // conversion therefore has to turn mm into MM and nn into mm without mixing them up, and hh
    // into HH for the 24-hour clock.
    EXPECT_EQ(TsTool::ToQtDateTimeFormat("dd.mm.yyyy hh:nn:ss"), "dd.MM.yyyy HH:mm:ss");
}

// The look-ups ask the application through CallAction; a handler stands in for its windows.
class LookupTest : public ::testing::Test
{
protected:
    // Each test starts with one posted record whose street is left unset; the postal code test
    // relies on that gap. The handler notes every request as sender|action|mode|first text, with
    // "-" for no sender, and replies with whatever the test put into answer.
    void SetUp() override
    {
        table.AddField("Plz", TFieldType::ftString, 10);
        table.AddField("Ort", TFieldType::ftString, 40);
        table.AddField("Strasse", TFieldType::ftString, 40);
        table.AddField("Kategorie", TFieldType::ftString, 20);
        table.Open();
        table.Append();
        table.FieldByName("Plz")->SetAsString("1");
        table.FieldByName("Ort")->SetAsString("Altort");
        table.FieldByName("Kategorie")->SetAsString("K1");
        table.Post();
        BasisDef.OnAction = [this](QObject *sender, const QString &name, int mode, QString &result, const QString &s1,
                                   const QString &, const QString &, const QString &, const QString &, QObject *, int,
                                   int) {
            calls << QStringLiteral("%1|%2|%3|%4").arg(sender ? sender->objectName() : "-", name).arg(mode).arg(s1);
            result = answer;
        };
    }
    // The handler captures this fixture, while BasisDef lives on after it. Left in place, a later
    // action would call into a destroyed object.
    void TearDown() override { BasisDef.OnAction = nullptr; }

    TsTool tool;
    TsMemTable table;
    QStringList calls;
    QString answer;
};

TEST_F(LookupTest, PostalCodeTakesOverTheAnswer)
{
    answer = "Plz=12345\r\nOrt=Neustadt\r\nStrasse=Hauptstr. 1\r\n";
    QString value = "1";
    // The value stands for the editor's text and is passed by reference, so the choice must reach
    // both it and the dataset's fields.
    tool.ED_PLZButtonClick(&table, value);
    // The request carries the current postal code, town and street as name=value lines after
    // "Start=". Comparing the whole list also proves that one click asks once.
    EXPECT_EQ(calls, QStringList{"-|Postleitzahlen|1|Start=Plz=1\r\nOrt=Altort\r\nstrasse=\r\n"});
    EXPECT_EQ(value, "12345");
    EXPECT_EQ(table.FieldByName("Plz")->AsString(), "12345");
    EXPECT_EQ(table.FieldByName("Ort")->AsString(), "Neustadt");
    EXPECT_EQ(table.FieldByName("Strasse")->AsString(), "Hauptstr. 1");  // was empty
    // Posting makes the first answer the stored state, so the second look-up starts from a record
    // that already has a street.
    table.Post();

    answer = "Plz=99999\r\nOrt=Anderswo\r\nStrasse=Nebenweg 2";
    tool.ED_PLZButtonClick(&table, value);
    EXPECT_EQ(table.FieldByName("Strasse")->AsString(), "Hauptstr. 1");  // a street is kept
    // Drops the postal code and town of the second answer; the record keeps 12345 and Neustadt.
    table.Cancel();

    QString alone = "5";  // an editor without a dataset
    // With no dataset there is no town or street to send, so the request consists of the postal
    // code line, and the answer's Plz goes into the editor's text.
    tool.ED_PLZButtonClick(nullptr, alone);
    EXPECT_EQ(calls.last(), "-|Postleitzahlen|1|Start=Plz=5\r\n");
    EXPECT_EQ(alone, "99999");
}

TEST_F(LookupTest, CategoryAndNoAnswer)
{
    answer = "K2";
    QString value = "K1";
    // Unlike the postal code look-up, this one names sTool as sender, sends the bare category and
    // takes the answer as the plain new value rather than as name=value lines.
    tool.ED_KategienButtonClick(&table, value);
    EXPECT_EQ(calls, QStringList{"sTool|TKategorie|1|K1"});
    EXPECT_EQ(table.FieldByName("Kategorie")->AsString(), "K2");
    EXPECT_EQ(value, "K2");
    // Ends the edit, so that the browse state checked below shows whether the unanswered look-up
    // began a new one.
    table.Post();

    // Without an answer (as without any handler) nothing is chosen and nothing is emptied.
    answer.clear();
    tool.ED_KategiePopup(&table, value);
    // An empty answer must not even put the dataset into edit state, or the user would be left
    // with a change that was never made.
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(table.FieldByName("Kategorie")->AsString(), "K2");
    BasisDef.OnAction = nullptr;
    QString plz = "4711";
    tool.ED_PLZButtonClick(&table, plz);
    EXPECT_EQ(plz, "4711");
    // Still the value from SetUp: neither category look-up touched it, and without a handler the
    // postal code look-up changes neither text nor field.
    EXPECT_EQ(table.FieldByName("Plz")->AsString(), "1");
}

// ---------------------------------------------------------------- against the demo installation

class ZTToolsTest : public ::testing::Test
{
protected:
    // One demo database serves all tests of this fixture, so a test that inserts rows has to
    // delete them again or it changes the counts the others see.
    static void SetUpTestSuite() { s_db = new TestDatabase(TestDatabase::Options{.demo = true}); }
    static void TearDownTestSuite()
    {
        delete s_db;
        s_db = nullptr;
    }
    void SetUp() override
    {
        // The default database and the two lists belong to the global BasisDef and outlast a test.
        // The earlier database is remembered for TearDown, and the lists are emptied so that no
        // operator settings or rights carry over.
        m_previous = BasisDef.DefaultDatabase();
        BasisDef.SetDefaultDatabase(&s_db->Db());
        BasisDef.GetList("Bediener").clear();
        BasisDef.GetList("PLOMARRECHTE").clear();
    }
    void TearDown() override
    {
        BasisDef.GetList("Bediener").clear();
        BasisDef.GetList("PLOMARRECHTE").clear();
        BasisDef.SetDefaultDatabase(m_previous);
        // Removes the clock a test may have set, so that it does not govern later tests.
        SetClock({});
    }

    // Runs a statement through a connection of its own, as another client of the installation.
    static void RunElsewhere(const QString &sql)
    {
        // ExecSQLVariant is given no connection and works on the default database. The default is
        // therefore switched to the new connection for this one statement and then put back to the
        // shared one.
        auto other = s_db->NewConnection();
        other->Connect();
        BasisDef.SetDefaultDatabase(other.get());
        QVariant result;
        ExecSQLVariant(sql, {}, result);
        BasisDef.SetDefaultDatabase(&s_db->Db());
        other->Disconnect();
    }

    static TestDatabase *s_db;
    TsDatabase *m_previous = nullptr;
    TMsgResponder m_msgs;
    TZTBerechnung m_berechnung;  // the library binding the data module tells of every event
};
TestDatabase *ZTToolsTest::s_db = nullptr;

TEST_F(ZTToolsTest, TimeTypesAreLoadedOnce)
{
    TZTTools tools(m_berechnung);
    EXPECT_EQ(ZTTools(), &tools);
    // With events connected, the insert below could trigger a reload, and the test could no longer
    // tell whether the second LoadTimeTypes call had read the table.
    tools.DisconnectEvents();  // the change below must not reach it as an event either
    tools.LoadTimeTypes();
    const QStringList codes{"A", "DG", "FE", "HO", "K", "S", "U"};
    EXPECT_EQ(Column(tools.TM_Zeitart, "Zeitart"), codes);
    EXPECT_EQ(tools.LM_ZeitartenItems, codes);
    ASSERT_EQ(tools.IL_Zeitarten.size(), codes.size());
    TsMemTable *tm = tools.TM_Zeitart;
    for (int r = 0; r < tm->RecordCount(); ++r) {
        // Grafik is the position of the record's glyph in IL_Zeitarten. It equals the record
        // number here because this is the first load into an empty list.
        EXPECT_EQ(tm->RecordValue(r, tm->FieldByName("Grafik")->Index()).toInt(), r);
        EXPECT_EQ(tm->RecordText(r, tm->FieldByName("Marker")->Index()), "J");
        const QPixmap image = tm->RecordValue(r, tm->FieldByName("Image")->Index()).value<QPixmap>();
        EXPECT_EQ(image.size(), QSize(18, 16));
        EXPECT_EQ(image.toImage(), tools.IL_Zeitarten[r].toImage());
    }
    ASSERT_TRUE(tm->Locate("Zeitart", "FE"));
    EXPECT_EQ(tm->FieldByName("BEZEICHNUNG")->AsString(), "Feiertag");
    EXPECT_EQ(tm->FieldByName("FARBE")->AsInteger(), 16047870);
    // FE is the third code in the list, hence index 2.
    EXPECT_EQ(tools.IL_Zeitarten[2].toImage().pixelColor(0, 15), QColor(254, 222, 244));

    // Open means loaded: a second call reads nothing, even when the table changed meanwhile.
    RunElsewhere("insert into ZT_ZEITART (ZEITART, BEZEICHNUNG, FARBE, KUERZEL) values ('ZY', 'Neu', 255, 'ZY')");
    tools.LoadTimeTypes();
    EXPECT_EQ(tm->RecordCount(), codes.size());
    EXPECT_EQ(tools.IL_Zeitarten.size(), codes.size());
    EXPECT_EQ(tools.LM_ZeitartenItems, codes);
    RunElsewhere("delete from ZT_ZEITART where ZEITART = 'ZY'");

    tools.LoadDayModels();
    const int models = tools.TM_TMA->RecordCount();
    EXPECT_GT(models, 0);
    EXPECT_NE(tools.TM_TMA->FindField("TAGESMODELLNR"), nullptr);
    tools.LoadDayModels();
    EXPECT_EQ(tools.TM_TMA->RecordCount(), models);
}

TEST_F(ZTToolsTest, PersonnelByLeavingDateSettingAndRights)
{
    // Pins the time of day to 9:00 but keeps today's date, so the leaving dates computed from the
    // current year still fit.
    SetClock([] { return QDateTime(QDate::currentDate(), QTime(9, 0)); });
    const int lastYear = QDate::currentDate().year() - 1;  // 1015 left on 30.06. of last year
    // The entry ANDERES would grant 1001 alone, so finding 1005 in the result proves that the
    // PERSONAL entry was used. 1002 and 1003 end in 0 and drop out.
    BasisDef.GetList("PLOMARRECHTE") = QStringList{"ANDERES=1001=1", "PERSONAL=1001=1,1002=0,1003=10,1005=2,1015=1"};
    struct Row {
        const char *setting;
        TDateTime maxAustritt;
        QStringList firstTwo;  // personnel numbers in list order
        const char *firstAnzeige;
        bool leaverListed;
        QStringList rechte;
        QStringList captions;
    };
    // Setting "1" sorts by name and shows the name first, while "" and "0" go by number. The last
    // row's limit equals the leaving date of 1015 and still lists it, so the limit is inclusive.
    // 1015 holds a right throughout but appears among the rights only when the personnel list has
    // it.
    const Row rows[] = {
        {"", Date(), {"1001", "1002"}, "1001 <Becker, Anna>", false, {"1001", "1005"}, {"PersonalNr", "Name1"}},
        // By name: Becker, Braun, ...
        {"1", Date(), {"1001", "1014"}, "Becker, Anna <1001>", false, {"1001", "1005"}, {"Name1", "PersonalNr"}},
        {"0", EncodeDate(lastYear, 6, 30), {"1001", "1002"}, "1001 <Becker, Anna>", true, {"1001", "1005", "1015"},
         {"PersonalNr", "Name1"}},
    };
    // One module serves all rows, so each LoadPersonnel call has to read again under the new
    // setting and limit, unlike LoadTimeTypes, which leaves an open table alone.
    TZTTools tools(m_berechnung);
    for (const Row &r : rows) {
        BasisDef.WriteSetting("Bediener", "Zeiterfassung", "PERSONAL", r.setting);
        tools.LoadPersonnel(r.maxAustritt);
        TsTable *ta = tools.TA_Personal;
        ASSERT_TRUE(ta->Active()) << r.setting;
        const QStringList nrs = Column(ta, "PersonalNr");
        EXPECT_EQ(nrs.mid(0, 2), r.firstTwo) << r.setting;
        EXPECT_EQ(Column(ta, "Anzeige").value(0), r.firstAnzeige) << r.setting;
        EXPECT_TRUE(nrs.contains("1002")) << r.setting;  // no leaving date
        EXPECT_EQ(nrs.contains("1015"), r.leaverListed) << r.setting;
        EXPECT_EQ(Column(tools.TM_Personal_Rechte, "PersonalNr"), r.rechte) << r.setting;
        for (const char *item : {"ED_Pers_Alle", "ED_Pers_Rechte"}) {
            const TsLookupSettings *s = tools.LookupSettings(item);
            ASSERT_NE(s, nullptr);
            ASSERT_EQ(s->ListColumns.size(), 3);
            // The first column, of width 0, carries the combined display text. The two visible
            // columns follow it and swap places with the setting.
            EXPECT_EQ(s->ListColumns[0].FieldName, "Anzeige");
            EXPECT_EQ(s->ListColumns[0].Width, 0);
            EXPECT_EQ((QStringList{s->ListColumns[1].Caption, s->ListColumns[2].Caption}), r.captions) << item;
            EXPECT_EQ(s->KeyField, "PersonalNr");
        }
    }
    EXPECT_TRUE(m_msgs.messages.empty());
}

TEST_F(ZTToolsTest, EventsReloadOpenTablesAndReachTheLibrary)
{
    // The recording stand-in as the program's calculation library, to see what it hears.
    const QString fake = QStringLiteral(STECH_BINARY_DIR "/bin/ZTBerechnungFake.so");
    ASSERT_TRUE(QFileInfo::exists(fake)) << "build the target ztberechnung_fake";
    QTemporaryDir dir;
    // The copy gets the file name the binding searches for, in a directory of its own, so this
    // test's log lies beside it and goes with it.
    ASSERT_TRUE(QFile::copy(fake, dir.filePath(ZTBerechnungFileName())));
    qputenv("ZTB_FAKE_LOG", dir.filePath("calls.log").toLocal8Bit());
    m_berechnung.SetProgramDir(dir.path());
    ASSERT_TRUE(m_berechnung.Load());

    // Held by pointer so that the test can destroy the module midway and look at the library and
    // its log afterwards.
    auto tools = std::make_unique<TZTTools>(m_berechnung);  // the default database is connected: it listens
    ASSERT_TRUE(tools->EventsConnected());
    tools->LoadTimeTypes();
    tools->LoadPersonnel(EncodeDate(2999, 12, 31));
    // Both counts are taken before the insert, as the checks after the event compare against them.
    const int types = tools->TM_Zeitart->RecordCount();
    const int glyphs = int(tools->IL_Zeitarten.size());
    QStringList seen;
    QObject::connect(tools.get(), &TZTTools::MasterDataChanged, [&](const QString &name) { seen << name; });

    RunElsewhere("insert into ZT_ZEITART (ZEITART, BEZEICHNUNG, FARBE, KUERZEL) values ('ZZ', 'Neu', 255, 'WWWW')");
    // The event arrives some time after the insert, so the test polls for the additional row
    // instead of checking at once.
    ASSERT_TRUE(WaitFor([&] { return tools->TM_Zeitart->RecordCount() == types + 1; }, 5000));
    EXPECT_TRUE(tools->LM_ZeitartenItems.contains("ZZ"));
    // A reload appends its glyphs and keeps the old ones. With 7 time types, the list grows from 7
    // to 7 + 8 = 15.
    EXPECT_EQ(tools->IL_Zeitarten.size(), 2 * glyphs + 1);  // a fresh set after the earlier one
    EXPECT_FALSE(tools->TimeTypeGlyph("ZZ").isNull());

    RunElsewhere("insert into CM_PERSONAL (PERSONALNR, NAME1) values (1901, 'Neu, Nina')");
    ASSERT_TRUE(WaitFor([&] { return Column(tools->TA_Personal, "PersonalNr").contains("1901"); }, 5000));
    EXPECT_TRUE(seen.contains("ZTZEITART"));
    EXPECT_TRUE(seen.contains("ZTPERSONAL"));

    // Reads the log afresh at each call, as the library goes on writing to it. A log that cannot
    // be opened counts as empty and fails the checks below.
    const auto calls = [&] {
        QFile log(dir.filePath("calls.log"));
        return log.open(QIODevice::ReadOnly) ? QString::fromLatin1(log.readAll()) : QString();
    };
    EXPECT_TRUE(calls().contains("AddTableStack ZTZEITART\n")) << qPrintable(calls());
    EXPECT_TRUE(calls().contains("AddTableStack ZTPERSONAL\n")) << qPrintable(calls());

    // Destroying the module unloads the library and stops listening.
    tools.reset();
    EXPECT_FALSE(m_berechnung.Loaded());
    // "Entladen" has to be the last line, so nothing was reported to the library after it was
    // unloaded.
    EXPECT_TRUE(calls().endsWith("Entladen\n")) << qPrintable(calls());
    qunsetenv("ZTB_FAKE_LOG");
    EXPECT_TRUE(m_msgs.messages.empty());
    RunElsewhere("delete from ZT_ZEITART where ZEITART = 'ZZ'");
    RunElsewhere("delete from CM_PERSONAL where PERSONALNR = 1901");
    // The condition is never true, so this waits out its full time and gives events from the two
    // deletions the chance to arrive while no module exists.
    WaitFor([] { return false; }, 100);  // nobody listens any more: nothing may arrive
}

// Several terminals share one installation through the server: a change made by one reaches the others.
TEST(ZTToolsServer, EventsArriveThroughTheServer)
{
    STECH_SERVER_OR_SKIP();
    TestDatabase db(TestDatabase::Options{.server = true});
    TsDatabase *previous = BasisDef.DefaultDatabase();
    // Has to come before the module is constructed, because it connects its events to the database
    // that is the default at that moment.
    BasisDef.SetDefaultDatabase(&db.Db());
    TMsgResponder msgs;
    {
        // The inner block destroys the module and the binding while the database they use still
        // exists and before the former default returns.
        TZTBerechnung berechnung;
        TZTTools tools(berechnung);
        ASSERT_TRUE(tools.EventsConnected());
        tools.LoadTimeTypes();
        // This database starts without time types, so the one record awaited below can come only
        // from the other connection's insert.
        EXPECT_EQ(tools.TM_Zeitart->RecordCount(), 0);
        auto other = db.NewConnection();
        other->Connect();
        BasisDef.SetDefaultDatabase(other.get());
        QVariant result;
        ExecSQLVariant("insert into ZT_ZEITART (ZEITART, BEZEICHNUNG, FARBE, KUERZEL) values ('A', 'Arbeit', 0, 'A')",
                       {}, result);
        BasisDef.SetDefaultDatabase(&db.Db());
        EXPECT_TRUE(WaitFor([&] { return tools.TM_Zeitart->RecordCount() == 1; }, 5000));
        other->Disconnect();
    }
    EXPECT_TRUE(msgs.messages.empty());
    BasisDef.SetDefaultDatabase(previous);
}

TEST_F(ZTToolsTest, GlyphScreenshot)
{
    TZTTools tools(m_berechnung);
    tools.LoadTimeTypes();
    struct Sample { QString kuerzel, text; qint64 farbe; };
    QList<Sample> samples;
    TsMemTable *tm = tools.TM_Zeitart;
    for (int r = 0; r < tm->RecordCount(); ++r)
        samples << Sample{tm->RecordText(r, tm->FieldByName("KUERZEL")->Index()),
                          tm->RecordText(r, tm->FieldByName("ZEITART")->Index()) + " - " +
                              tm->RecordText(r, tm->FieldByName("BEZEICHNUNG")->Index()),
                          tm->RecordValue(r, tm->FieldByName("FARBE")->Index()).toLongLong()};
    samples << Sample{"WWWW", "WWWW (gekürzt)", 0x00FFFF} << Sample{"URLB", "URLB (gekürzt)", 0xC0C0C0};

    // A row is 16 * 4 + 8 = 72 pixels high. The seven demo types and the two added samples make 9
    // rows, so the sheet is 9 * 72 + 8 = 656 pixels high.
    const int scale = 4, rowHeight = 16 * scale + 8;
    QImage sheet(420, rowHeight * int(samples.size()) + 8, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    for (int i = 0; i < samples.size(); ++i) {
        const int y = 4 + i * rowHeight;
        const QPixmap glyph = DrawTimeTypeGlyph(samples[i].farbe, samples[i].kuerzel);
        p.drawPixmap(4, y, glyph);
        // The enlarged glyph is 18 * 4 = 72 pixels wide and spans x = 32 to 104, between the one
        // in original size and the text at 120.
        p.drawPixmap(QRect(32, y, 18 * scale, 16 * scale), glyph);
        p.setPen(Qt::black);
        p.drawText(QRect(120, y, 300, 16 * scale), Qt::AlignVCenter, samples[i].text);
    }
    // The painter has to finish before the image it paints on is saved.
    p.end();
    const QString out = QStringLiteral(STECH_BINARY_DIR "/screenshots");
    QDir().mkpath(out);
    // Only the saving is checked; how the glyphs look is left to whoever opens the picture.
    EXPECT_TRUE(sheet.save(out + "/zeitarten_glyphen.png"));
}

} // namespace
