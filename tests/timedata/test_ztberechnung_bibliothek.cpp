// The calculation library of our installation, driven through the binding against a real
// database: each test gets a fresh test installation.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <cmath>
#include <map>
#include <set>
#include <unistd.h>

#include "dataaccess/tsstatement.h"
#include "foundation/basisdef.h"
#include "foundation/clock.h"
#include "support/msgresponder.h"
#include "support/testdatabase.h"
#include "timedata/buchungsbefehl.h"
#include "timedata/lohnexport.h"
#include "timedata/monatsblatt.h"
#include "timedata/zeitformat.h"
#include "timedata/ztberechnung.h"

namespace {

// The person the helpers book for. SetUp creates the personnel row, without which the library
// refuses the commands.
constexpr qint32 kPnr = 4711;
const QString kN8 = QStringLiteral("7A000000-0000-4000-8000-0000000000A1");    // 8 h, day start 04:00
const QString kFrei = QStringLiteral("7A000000-0000-4000-8000-0000000000A2");  // no target

// A TDateTime counts days, with the time of day as the fraction, so date and time are simply
// added.
TDateTime at(int y, int m, int d, int h = 0, int n = 0, int s = 0)
{
    return TDateTime(EncodeDate(y, m, d).value + EncodeTime(h, n, s).value);
}

// Seconds become a fraction of a day before they are added; 3600 is one twenty-fourth.
TDateTime plusSeconds(TDateTime t, qint64 s) { return TDateTime(t.value + double(s) / kSecsPerDay); }

// Wraps the date type so that it can be passed as a statement parameter.
QVariant dt(TDateTime v) { return QVariant::fromValue(v); }

// The text of a clock-in command. "op1" and "PC01" come back in AENDBED and QUELLE of the row, so
// a test can see who wrote it.
QString kommt(TDateTime von, const QString &zeitart = "A", const QString &kst = {}, const QString &text = {})
{
    TKommtBooking b;
    b.Personalnr = kPnr;
    b.Von = von;
    b.Zeitart = zeitart;
    b.KstNr = kst;
    b.Text = text;
    b.Aendbed = "op1";
    b.Terminal = "PC01";
    return KommtCommand(b);
}

// The text of a clock-out command. It signs with "op2", unlike the clock-in, so the row shows that
// the clock-out was the last to change it. The number can be replaced to book for somebody
// unknown.
QString geht(TDateTime bis, const QString &text = {}, int korrektur = 0, qint32 pnr = kPnr)
{
    TGehtBooking b;
    b.Personalnr = pnr;
    b.Bis = bis;
    b.Text = text;
    b.Korrektur = korrektur;
    b.Aendbed = "op2";
    b.Terminal = "PC02";
    return GehtCommand(b);
}

// The text of a command that books absence over a range of days, both ends included. dayPart 0 is
// the whole day, 1 a half without a side, 2 the half at the start of the shift and 3 the half at
// its end. The request id is the same by default, so two calls with equal arguments are one
// request sent twice.
QString autoCmd(TDateTime von, TDateTime bis, int dayPart = 0, const QString &zeitart = "U",
                const QString &antrag = "A0000000-0000-4000-8000-000000000001")
{
    TAutoBooking b;
    b.Personalnr = kPnr;
    b.Datum = von;
    b.VonDatum = von;
    b.BisDatum = bis;
    b.DayPart = dayPart;
    b.Zeitart = zeitart;
    b.Quelle = "PC01";
    b.Aendbed = "chef";
    b.Antrag = antrag;
    return AutoCommand(b);
}

// One row of ZT_BUCHUNG as the tests compare it.
struct Booking {
    QString guid;
    TDateTime datum, von, bis;
    // The duration in seconds.
    qint64 std = 0;
    // 1 is an open clock-in, 0 a finished booking and 2 a clock-out that found no clock-in.
    int kg = 0;
    QString zeitart, kstnr, text;
    // Kept as variants, which lets a test tell NULL from zero or an empty text.
    QVariant ztInfo, antrag, autoBuchTyp, korrektur, quelle, aendbed;
};

class LibraryTest : public ::testing::Test
{
protected:
    // The choice of the server comes through the constructor because SetUp already needs it to
    // create the database.
    explicit LibraryTest(bool server = false) : m_server(server) {}

    void SetUp() override
    {
        // Leaves m_db empty when no server is there. A server test therefore has to start with
        // STECH_SERVER_OR_SKIP, before it touches the database.
        if (m_server && !TestDatabase::ServerAvailable())
            return;
        TestDatabase::Options o;
        o.server = m_server;
        m_db = std::make_unique<TestDatabase>(o);
        ASSERT_TRUE(m_dir.isValid());
        if (m_server) {
            // The library reads the server's credentials from its settings file.
            QFile ini(m_dir.filePath("ZTBerechnung.ini"));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write(QStringLiteral("[Database]\r\nDBUserName=%1\r\nDBPassword=%2\r\n")
                          .arg(TestDatabase::ServerUser(), TestDatabase::ServerPassword())
                          .toLatin1());
        }
        m_calc.SetProgramDir(QStringLiteral(STECH_BINARY_DIR "/bin"));
        // Has to come before the first command: a library without these parameters has no database
        // to book in. The directory is passed with a slash at its end.
        m_calc.SetLoadParameters("op1", "STECHKONSOLE", m_dir.path() + u'/', m_db->Name());

        Exec("INSERT INTO CM_PERSONAL (PERSONALNR, NAME1) VALUES (:P, 'Test')", {{"P", kPnr}});
        // SOLLZEITTYP decides which target an absence is worth: U with 1 takes SOLLZEIT, K with 0
        // takes SOLLZEIT2.
        Exec("INSERT INTO ZT_ZEITART (ZEITART, BEZEICHNUNG, ZEITTYP, SOLLZEITTYP) VALUES ('A', 'Arbeit', '1', 0)");
        Exec("INSERT INTO ZT_ZEITART (ZEITART, BEZEICHNUNG, ZEITTYP, SOLLZEITTYP) VALUES ('U', 'Urlaub', 'U', 1)");
        Exec("INSERT INTO ZT_ZEITART (ZEITART, BEZEICHNUNG, ZEITTYP, SOLLZEITTYP) VALUES ('K', 'Krank', 'K', 0)");
        // The two targets differ, 8 hours and 7.5 hours, so a test can tell which one was taken.
        // The day start of 14400 seconds is 04:00.
        Exec("INSERT INTO ZT_TM (GUID, SATZART, TAGESMODELL, SOLLZEIT, SOLLZEIT2, TAGESBEGINN) "
             "VALUES (:G, 'A', 'N8', 28800, 27000, 14400)", {{"G", kN8}});
        Exec("INSERT INTO ZT_TM (GUID, SATZART, TAGESMODELL, SOLLZEIT, SOLLZEIT2, TAGESBEGINN) "
             "VALUES (:G, 'A', 'FREI', 0, 0, 14400)", {{"G", kFrei}});
    }

    // Lets go of the library while the test database still exists.
    void TearDown() override { m_calc.Unload(); }

    // Runs one statement and commits at once. The library opens the database by its name, and
    // without the commit it would not see the row.
    void Exec(const QString &sql, const QVariantMap &params = {})
    {
        TsStatement q(&m_db->Db(), m_db->Db().DefaultUpdateTransaction());
        q.SetStartTransaction(true);
        // The text comes first, since the parameters are set by the names in it.
        q.SetSQL(sql);
        for (auto it = params.begin(); it != params.end(); ++it)
            q.SetParam(it.key(), it.value());
        q.ExecQuery();
        m_db->Db().DefaultUpdateTransaction()->Commit();
    }

    // Day model rows: weekdays N8, weekends free (or N8 every day).
    void Calendar(TDateTime from, TDateTime to, bool weekendsFree = true)
    {
        // Both ends are included, and a step of 1 is one day. A day without a row here has no day
        // model, which some tests use on purpose.
        for (double d = from.value; d <= to.value; d += 1) {
            const int dow = DayOfWeek(TDateTime(d));  // 1 Sunday ... 7 Saturday
            const bool free = weekendsFree && (dow == 1 || dow == 7);
            Exec("INSERT INTO ZT_KALENDER (PERSONALNR, DATUM, TM_GUID) VALUES (:P, :D, :G)",
                 {{"P", kPnr}, {"D", dt(TDateTime(d))}, {"G", free ? kFrei : kN8}});
        }
    }

    // Reads the rows as they stand now, sorted by day and start, so tests can go by index. The
    // condition is pasted into the statement as it is.
    std::vector<Booking> Bookings(const QString &where = "1 = 1")
    {
        TsStatement q(&m_db->Db(), m_db->Db().DefaultTransaction());
        q.SetStartTransaction(true);
        // CHAR columns come padded with blanks. Trimmed, they compare equal to the plain texts of
        // the tests.
        q.SetTrimCharFields(true);
        q.SetSQL("SELECT GUID, DATUM, VON, BIS, STD, KG, ZEITART, KSTNR, TEXT, ZT_INFO, ANTRAG, AUTOBUCHTYP, "
                 "KORREKTUR, QUELLE, AENDBED FROM ZT_BUCHUNG WHERE " + where + " ORDER BY DATUM, VON, KG");
        q.ExecQuery();
        std::vector<Booking> rows;
        while (q.Next()) {
            Booking b;
            // The field numbers follow the order of the SELECT list, so a new column belongs at
            // its end or shifts the ones after it.
            b.guid = q.FieldText(0);
            b.datum = q.FieldValue(1).value<TDateTime>();
            b.von = q.FieldValue(2).value<TDateTime>();
            b.bis = q.FieldValue(3).value<TDateTime>();
            b.std = q.FieldValue(4).toLongLong();
            b.kg = q.FieldValue(5).toInt();
            b.zeitart = q.FieldText(6);
            b.kstnr = q.FieldText(7);
            b.text = q.FieldText(8);
            b.ztInfo = q.FieldValue(9);
            b.antrag = q.FieldValue(10);
            b.autoBuchTyp = q.FieldValue(11);
            b.korrektur = q.FieldValue(12);
            b.quelle = q.FieldValue(13);
            b.aendbed = q.FieldValue(14);
            rows.push_back(b);
        }
        q.Close();
        // Ends the reading transaction, so the next call starts a new one and sees what the
        // library has committed since.
        m_db->Db().DefaultTransaction()->Commit();
        return rows;
    }

    // The taken and the planned count of one leave account, both in half days.
    std::pair<int, int> Account(const QString &zeittyp, int year)
    {
        TsStatement q(&m_db->Db(), m_db->Db().DefaultTransaction());
        q.SetStartTransaction(true);
        q.SetSQL("SELECT TAGE, GEPLANT FROM ZT_ZEITTYP WHERE ZEITTYP = :Z AND PERSONALNR = :P AND JAHR = :J");
        q.SetParam("Z", zeittyp);
        q.SetParam("P", kPnr);
        q.SetParam("J", year);
        q.ExecQuery();
        // Stays at -1 when there is no account, which no real count can be confused with.
        std::pair<int, int> r{-1, -1};
        if (q.Next())
            r = {q.FieldValue(0).toInt(), q.FieldValue(1).toInt()};
        q.Close();
        m_db->Db().DefaultTransaction()->Commit();
        return r;
    }

    // VORJAHR, ANSPRUCH and VERFALLEN are whole or broken days, while TAGE and GEPLANT count half
    // days: a tage of 3 is one and a half days.
    void AddAccount(const QString &zeittyp, int year, double vorjahr = 0, double anspruch = 30, double verfallen = 0,
                    int tage = 0, int geplant = 0)
    {
        Exec("INSERT INTO ZT_ZEITTYP (ZEITTYP, PERSONALNR, JAHR, VORJAHR, ANSPRUCH, VERFALLEN, TAGE, GEPLANT) "
             "VALUES (:Z, :P, :J, :V, :A, :F, :T, :G)",
             {{"Z", zeittyp}, {"P", kPnr}, {"J", year}, {"V", vorjahr}, {"A", anspruch}, {"F", verfallen},
              {"T", tage}, {"G", geplant}});
    }

    // Books and returns the errors the library reported for the call.
    QStringList Book(const QString &commands)
    {
        // The errors are read right after the call they belong to, because the next call brings
        // its own.
        m_calc.Berech_SetBuchungen(commands);
        return m_calc.LastErrors();
    }

    bool m_server;
    TMsgResponder m_msgs;
    QTemporaryDir m_dir;
    std::unique_ptr<TestDatabase> m_db;
    // Declared last, so it is destroyed before the database and the directory it works with.
    TZTBerechnung m_calc;
};

TEST_F(LibraryTest, KommtOpensAndGehtCloses)
{
    // Odd seconds on purpose: they show that the durations below are exact and not cut to minutes.
    const TDateTime t1 = at(2024, 3, 5, 7, 58, 3);
    const TDateTime t2 = at(2024, 3, 5, 12, 0, 0);
    const TDateTime t3 = at(2024, 3, 5, 16, 30, 30);

    // The bar separates the fields of a command, so one inside a text would start a new field. It
    // arrives as a slash.
    EXPECT_TRUE(Book(kommt(t1, "A", "", "Früh|schicht")).isEmpty());
    auto rows = Bookings();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].kg, 1);
    EXPECT_EQ(rows[0].datum, at(2024, 3, 5));
    EXPECT_EQ(rows[0].von, t1);
    // An open clock-in ends where it starts and lasts zero seconds. KG is what tells it from a
    // finished booking.
    EXPECT_EQ(rows[0].bis, t1);
    EXPECT_EQ(rows[0].std, 0);
    EXPECT_EQ(rows[0].zeitart, "A");
    EXPECT_EQ(rows[0].kstnr, "");  // empty cost centre: NULL
    EXPECT_EQ(rows[0].text, "Früh/schicht");
    EXPECT_EQ(rows[0].quelle.toString(), "PC01");
    EXPECT_EQ(rows[0].aendbed.toString(), "op1");
    EXPECT_EQ(rows[0].guid.size(), 36);

    // A second Kommt (another time type and cost centre) closes the first.
    EXPECT_TRUE(Book(kommt(t2, "K", "100")).isEmpty());
    rows = Bookings();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].kg, 0);
    EXPECT_EQ(rows[0].bis, t2);
    // From 07:58:03 to 12:00:00. The first booking ends exactly where the second begins.
    EXPECT_EQ(rows[0].std, 4 * 3600 + 1 * 60 + 57);
    EXPECT_EQ(rows[1].kg, 1);
    EXPECT_EQ(rows[1].zeitart, "K");
    EXPECT_EQ(rows[1].kstnr, "100");

    EXPECT_TRUE(Book(geht(t3, "Arzt", 2)).isEmpty());
    rows = Bookings();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].kg, 0);
    EXPECT_EQ(rows[1].bis, t3);
    EXPECT_EQ(rows[1].std, 4 * 3600 + 30 * 60 + 30);
    // The clock-in had no text, so the one of the clock-out stands alone.
    EXPECT_EQ(rows[1].text, "Arzt");
    EXPECT_EQ(rows[1].korrektur.toInt(), 2);
    EXPECT_EQ(rows[1].aendbed.toString(), "op2");
    EXPECT_TRUE(m_msgs.messages.empty());
}

TEST_F(LibraryTest, GehtWithoutKommtAndRefusedTimes)
{
    const TDateTime t = at(2024, 3, 5, 17, 0);
    // No error although nobody clocked in: the press is kept as a row of its own, with start and
    // end at the same moment, so it can be corrected later.
    EXPECT_TRUE(Book(geht(t)).isEmpty());
    auto rows = Bookings();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].kg, 2);
    EXPECT_EQ(rows[0].von, t);
    EXPECT_EQ(rows[0].bis, t);
    EXPECT_EQ(rows[0].datum, at(2024, 3, 5));
    EXPECT_EQ(rows[0].zeitart, "");  // not NULL: it must still count as the last booking

    // A clock-out before the open clock-in, and a clock-in before it, are refused and book nothing.
    Exec("DELETE FROM ZT_BUCHUNG");
    // The one row that has to come through each refusal below unchanged.
    ASSERT_TRUE(Book(kommt(at(2024, 3, 6, 8, 0))).isEmpty());
    // A null error means that the wording is left open and just one error is expected.
    struct Row { QString command; const char *error; };
    // Each message starts with the type and the number from the command. When the number is
    // missing, its place stays empty, as in "GEHT : ".
    const Row rows2[] = {
        {geht(at(2024, 3, 6, 7, 0)), "GEHT 4711: Geht 06.03.2024 07:00:00 liegt vor Kommt 06.03.2024 08:00:00"},
        {"TYP=Urlaub|Personalnr=4711", "Urlaub 4711: Buchungsart \"Urlaub\" ist nicht bekannt"},
        {"TYP=GEHT|Personalnr=4711|BIS=gestern", "GEHT 4711: BIS \"gestern\" ist kein Datum"},
        {"TYP=GEHT|BIS=06.03.2024 09:00:00", "GEHT : Personalnr fehlt oder ist ungültig"},
        {kommt(at(2024, 3, 6, 9, 0), "A", "abc"), nullptr},  // a cost centre the database cannot take
        {kommt(at(2024, 3, 6, 9, 0), "ZEITART-ZU-LANG"), nullptr},
    };
    for (const Row &r : rows2) {
        const QStringList errors = Book(r.command);
        // One error per call. It is an ASSERT because the text is read by index next.
        ASSERT_EQ(errors.size(), 1) << r.command.toStdString() << "\n" << errors.join("\n").toStdString();
        if (r.error) {
            EXPECT_EQ(errors[0], QString::fromUtf8(r.error));
        }
        rows = Bookings();
        ASSERT_EQ(rows.size(), 1u) << r.command.toStdString();
        EXPECT_EQ(rows[0].kg, 1);
        // Still equal to its start, so none of the refused clock-outs has closed the booking.
        EXPECT_EQ(rows[0].bis, at(2024, 3, 6, 8, 0));
    }
}

// What cannot be booked sensibly is refused with a German reason, as a refusal (not a passing
// fault), and writes nothing; master data added after the library read it is no reason.
TEST_F(LibraryTest, RefusesUnknownPeopleDatesAndTimeTypes)
{
    ASSERT_TRUE(Book(kommt(at(2024, 3, 6, 8, 0))).isEmpty());
    const QString id = Bookings()[0].guid;
    TStandardBooking s;
    s.Personalnr = kPnr;
    s.Id = id;
    s.Datum = at(2024, 3, 6);
    s.Von = at(2024, 3, 6, 8, 0);
    s.Bis = at(2024, 3, 6, 9, 0);
    s.Zeitart = "XY";
    TStandardBooking stranger = s;
    stranger.Personalnr = 987654;
    stranger.Zeitart = "A";
    const QString k = "TYP=Kommt|Personalnr=4711|Von=%1|Text=|KSTNR=|Kostentraeger=|ZEITART=%2|Aendbed=t|Korrektur=0|Terminal=T";
    struct Case {
        QString command;
        QString error;
    };
    const Case cases[] = {
        {"TYP=Kommt|Personalnr=987654|Von=06.03.2024 09:00:00|Text=|KSTNR=|Kostentraeger=|ZEITART=A|Aendbed=t|Korrektur=0|"
         "Terminal=T",
         "Kommt 987654: Personalnr 987654 ist nicht bekannt"},
        {geht(at(2024, 3, 6, 16, 0), {}, 0, 987654), "GEHT 987654: Personalnr 987654 ist nicht bekannt"},
        {autoCmd(at(2024, 3, 11), at(2024, 3, 12)).replace("Personalnr=4711", "Personalnr=987654"),
         "auto 987654: Personalnr 987654 ist nicht bekannt"},
        {StandardCommand(stranger), "Standard 987654: Personalnr 987654 ist nicht bekannt"},
        {"TYP=Kommt|Personalnr=abc|Von=06.03.2024 09:00:00|ZEITART=A", "Kommt abc: Personalnr fehlt oder ist ungültig"},
        {k.arg("31.02.2024 09:00:00", "A"), "Kommt 4711: Von \"31.02.2024 09:00:00\" ist kein Datum"},
        {k.arg("", "A"), "Kommt 4711: Von \"\" ist kein Datum"},
        {"TYP=GEHT|Personalnr=4711|BIS=06.03.2024 24:00:00|Text=|Aendbed=t|Korrektur=0|Terminal=T",
         "GEHT 4711: BIS \"06.03.2024 24:00:00\" ist kein Datum"},
        {k.arg("06.03.2024 09:00:00", "XY"), "Kommt 4711: Zeitart \"XY\" ist nicht bekannt"},
        {k.arg("06.03.2024 09:00:00", ""), "Kommt 4711: Zeitart fehlt"},
        {StandardCommand(s), "Standard 4711: Zeitart \"XY\" ist nicht bekannt"},
        // Values the booking's columns cannot take: refused by the library's own check, with the
        // reason, never left to the database (whose errors mean "send again").
        {k.arg("06.03.2024 09:00:00", "A").replace("KSTNR=", "KSTNR=abc"), "Kommt 4711: KSTNR \"abc\" ist keine ganze Zahl"},
        {k.arg("06.03.2024 09:00:00", "A").replace("KSTNR=", "KSTNR=99999999999"),
         "Kommt 4711: KSTNR \"99999999999\" ist keine ganze Zahl"},
        {k.arg("06.03.2024 09:00:00", "A").replace("Kostentraeger=", "Kostentraeger=1234567890123"),
         "Kommt 4711: Kostentraeger \"1234567890123\" ist länger als 12 Zeichen"},
        {k.arg("06.03.2024 09:00:00", "A").replace("Korrektur=0", "Korrektur=99999999999"),
         "Kommt 4711: Korrektur \"99999999999\" ist keine ganze Zahl"},
        {k.arg("06.03.2024 09:00:00", "A").replace("Terminal=T", "Terminal=" + QString(101, u'T')),
         "Kommt 4711: Terminal \"" + QString(101, u'T') + "\" ist länger als 100 Zeichen"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        EXPECT_EQ(Book(c.command), QStringList{c.error});
        EXPECT_EQ(m_calc.LastErrorKind(), TBerechFehlerArt::Abgelehnt);
        const auto rows = Bookings();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].kg, 1);
        EXPECT_EQ(rows[0].zeitart, "A");
        EXPECT_EQ(rows[0].von, at(2024, 3, 6, 8, 0));
    }

    // Added while the library runs: known at once.
    Exec("INSERT INTO CM_PERSONAL (PERSONALNR, NAME1) VALUES (4712, 'Neu')");
    Exec("INSERT INTO ZT_ZEITART (ZEITART, BEZEICHNUNG, ZEITTYP, SOLLZEITTYP) VALUES ('XY', 'Neu', '1', 0)");
    EXPECT_EQ(Book(k.arg("06.03.2024 10:00:00", "XY").replace("4711", "4712")), QStringList());
    EXPECT_EQ(Book(StandardCommand(s)), QStringList());
    EXPECT_EQ(Bookings("PERSONALNR = 4712").size(), 1u);
    EXPECT_EQ(Bookings("GUID = '" + id + "'")[0].zeitart, "XY");
}

// One person's presses booked in the order they arrive, which is not always the order in which
// they were pressed (a booking kept on one terminal, replayed after presses on another).
TEST_F(LibraryTest, CommandsOfOnePersonPairByTheirTimes)
{
    const auto t = [](int h, int n = 0) { return at(2024, 3, 5, h, n); };
    // Each command carries its own text, so the text of a row shows which commands it was made
    // from. The clock-in at 12 has another time type and cost centre, as a change of work does.
    const QString k08 = kommt(t(8), "A", "", "k08"), k12 = kommt(t(12), "K", "100", "k12");
    const QString g10 = geht(t(10), "g10"), g16 = geht(t(16), "g16");
    // What a row must look like at the end; the duration is not listed, as it follows from both
    // ends.
    struct Want {
        TDateTime von, bis;
        int kg;
        const char *zeitart, *text;
    };
    struct Case {
        const char *name;
        QStringList arrival;
        std::vector<Want> bookings;  // by VON
        // The number of refused commands over the whole arrival.
        int errors = 0;
    };
    // Worked through: g16 alone makes a row with KG 2, and k08 arriving later takes it as its end,
    // 8 to 16. With k12 already there, k08 ends at 12, where the next booking starts. After k08
    // and k12 the first row ends at 12, and a late g10 shortens it to 10. A command sent twice
    // changes nothing and is no error. In the last two cases a command fits nowhere and is
    // refused.
    const Case cases[] = {
        {"as pressed", {k08, g16}, {{t(8), t(16), 0, "A", "k08; g16"}}},
        {"clock-in after its clock-out", {g16, k08}, {{t(8), t(16), 0, "A", "k08; g16"}}},
        {"... and sent once more", {g16, k08, k08}, {{t(8), t(16), 0, "A", "k08; g16"}}},
        {"clock-in before a change of time type", {k12, k08}, {{t(8), t(12), 0, "A", "k08"}, {t(12), t(12), 1, "K", "k12"}}},
        {"clock-in before a closed booking", {k12, g16, k08},
         {{t(8), t(12), 0, "A", "k08"}, {t(12), t(16), 0, "K", "k12; g16"}}},
        {"clock-out after the change that followed it", {k08, k12, g10},
         {{t(8), t(10), 0, "A", "k08; g10"}, {t(12), t(12), 1, "K", "k12"}}},
        {"... and sent once more", {k08, k12, g10, g10}, {{t(8), t(10), 0, "A", "k08; g10"}, {t(12), t(12), 1, "K", "k12"}}},
        {"all three late ones", {k12, g16, g10, k08},
         {{t(8), t(10), 0, "A", "k08; g10"}, {t(12), t(16), 0, "K", "k12; g16"}}},
        {"clock-in inside a booking closed by a clock-out", {k08, g16, k12}, {{t(8), t(16), 0, "A", "k08; g16"}}, 1},
        {"clock-out before an open clock-in and nothing to end", {k12, g10}, {{t(12), t(12), 1, "K", "k12"}}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Exec("DELETE FROM ZT_BUCHUNG");
        int errors = 0;
        // Each command is a call of its own, as it would be when they arrive one after the other.
        for (const QString &command : c.arrival)
            errors += int(Book(command).size());
        EXPECT_EQ(errors, c.errors);
        const auto rows = Bookings();
        ASSERT_EQ(rows.size(), c.bookings.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            const Want &w = c.bookings[i];
            EXPECT_EQ(rows[i].von, w.von) << i;
            EXPECT_EQ(rows[i].bis, w.bis) << i;
            // The duration has to follow when a late command moves an end. It is rounded because a
            // difference of day fractions rarely comes out as a whole number of seconds.
            EXPECT_EQ(rows[i].std, qint64(std::llround((w.bis.value - w.von.value) * kSecsPerDay))) << i;
            EXPECT_EQ(rows[i].kg, w.kg) << i;
            EXPECT_EQ(rows[i].zeitart, QString::fromUtf8(w.zeitart)) << i;
            EXPECT_EQ(rows[i].text, QString::fromUtf8(w.text)) << i;
            EXPECT_EQ(rows[i].datum, at(2024, 3, 5)) << i;
        }
    }

    // A clock-out more than a day later belongs to another shift: the clock-in stays open.
    Exec("DELETE FROM ZT_BUCHUNG");
    // This clock-out is 32 hours after k08, so k08 must not take it as its end. Both remain as
    // single rows.
    ASSERT_TRUE(Book(geht(at(2024, 3, 6, 16, 0))).isEmpty());
    ASSERT_TRUE(Book(k08).isEmpty());
    const auto rows = Bookings();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].von, t(8));
    EXPECT_EQ(rows[0].kg, 1);
    EXPECT_EQ(rows[1].von, at(2024, 3, 6, 16, 0));
    EXPECT_EQ(rows[1].kg, 2);
}

TEST_F(LibraryTest, BookingDayFollowsTheDayStart)
{
    Calendar(at(2024, 3, 4), at(2024, 3, 10));  // day start 04:00 on every day
    struct Row { TDateTime von; TDateTime datum; };
    const Row rows[] = {
        {at(2024, 3, 5, 2, 0), at(2024, 3, 4)},     // before the day start: the day before
        {at(2024, 3, 5, 3, 59, 59), at(2024, 3, 4)},
        {at(2024, 3, 5, 4, 0), at(2024, 3, 5)},
        {at(2024, 3, 5, 23, 0), at(2024, 3, 5)},
        {at(2024, 3, 12, 2, 0), at(2024, 3, 12)},   // no day model: the day starts at midnight
    };
    for (const Row &r : rows) {
        Exec("DELETE FROM ZT_BUCHUNG");
        ASSERT_TRUE(Book(kommt(r.von)).isEmpty());
        const auto b = Bookings();
        ASSERT_EQ(b.size(), 1u);
        EXPECT_EQ(DateToStr(b[0].datum), DateToStr(r.datum)) << DateTimeToStr(r.von).toStdString();
    }

    // What the terminal asks for its own booking day.
    m_calc.Berech_SetTages_Arbeitsplan(kPnr, at(2024, 3, 5));
    EXPECT_DOUBLE_EQ(m_calc.Berech_GetTM_Tagesbeginn().value, 4.0 / 24.0);
    m_calc.Berech_SetTages_Arbeitsplan(kPnr, at(2024, 3, 20));
    EXPECT_DOUBLE_EQ(m_calc.Berech_GetTM_Tagesbeginn().value, 0.0);
    EXPECT_EQ(m_calc.Tagesbeginn(kPnr, at(2024, 3, 5, 2, 0)), at(2024, 3, 5, 4, 0));
    EXPECT_EQ(m_calc.Tagesbeginn(kPnr, at(2024, 3, 20)), at(2024, 3, 20));  // no day model: midnight, as answered
}

TEST_F(LibraryTest, AutoBooksWorkingDays)
{
    // Mon 4 to Sun 10 March 2024: weekend free; Wednesday a holiday that counts, Thursday one that
    // does not, Friday one of another branch.
    Calendar(at(2024, 3, 4), at(2024, 3, 10));
    // OK decides whether a holiday counts, and FILIALE whether it is one for this person. Out of
    // the three it is the 6th that is left out below.
    Exec("INSERT INTO CM_FEIERTAG (DATUM, FILIALE, OK) VALUES ('06.03.2024', 0, '1')");
    Exec("INSERT INTO CM_FEIERTAG (DATUM, FILIALE, OK) VALUES ('07.03.2024', 0, '0')");
    Exec("INSERT INTO CM_FEIERTAG (DATUM, FILIALE, OK) VALUES ('08.03.2024', 1, '1')");

    struct Row { const char *name; QString command; std::vector<int> days; qint64 std; int ztInfo; int autoBuchTyp; };
    // The 9th and 10th are free and the 6th is the holiday, which leaves 4, 5, 7 and 8. The
    // weekday mask begins with Monday: 1010100 asks for Monday, Wednesday and Friday, the holiday
    // drops out, and 4 and 8 remain. A half day is worth 28800 / 2 = 14400.
    const Row rows[] = {
        {"whole days, Sollzeit", autoCmd(at(2024, 3, 4), at(2024, 3, 10)), {4, 5, 7, 8}, 28800, 0, 1},
        {"Sollzeittyp 0 takes Sollzeit2", autoCmd(at(2024, 3, 4), at(2024, 3, 10), 0, "K"), {4, 5, 7, 8}, 27000, 0, 1},
        {"half day at shift start", autoCmd(at(2024, 3, 5), at(2024, 3, 5), 2), {5}, 14400, 1, 2},
        {"half day at shift end", autoCmd(at(2024, 3, 8), at(2024, 3, 8), 3), {8}, 14400, 2, 2},
        {"weekday mask", autoCmd(at(2024, 3, 4), at(2024, 3, 10)).replace("Tage=1111111", "Tage=1010100"),
         {4, 8}, 28800, 0, 1},
        {"a weekend day alone", autoCmd(at(2024, 3, 9), at(2024, 3, 9)), {}, 0, 0, 1},
    };
    for (const Row &r : rows) {
        Exec("DELETE FROM ZT_BUCHUNG");
        EXPECT_TRUE(Book(r.command).isEmpty()) << r.name;
        // The same command again books nothing twice.
        EXPECT_TRUE(Book(r.command).isEmpty()) << r.name;
        const auto b = Bookings();
        // The command was sent twice by now, so a double booking would show in this number.
        ASSERT_EQ(b.size(), r.days.size()) << r.name;
        for (size_t i = 0; i < b.size(); ++i) {
            EXPECT_EQ(b[i].datum, at(2024, 3, r.days[i])) << r.name;
            // A booking without clock times has zero as start and end, and its duration comes from
            // the day model.
            EXPECT_EQ(b[i].von, TDateTime(0.0)) << r.name;
            EXPECT_EQ(b[i].bis, TDateTime(0.0)) << r.name;
            EXPECT_EQ(b[i].std, r.std) << r.name;
            EXPECT_EQ(b[i].kg, 0) << r.name;
            EXPECT_EQ(b[i].ztInfo.toInt(), r.ztInfo) << r.name;
            EXPECT_EQ(b[i].autoBuchTyp.toInt(), r.autoBuchTyp) << r.name;
            EXPECT_EQ(b[i].antrag.toString(), "A0000000-0000-4000-8000-000000000001") << r.name;
        }
    }

    // The unknown time type is refused once for the command, not once for each day of the range.
    const QStringList errors = Book(autoCmd(at(2024, 3, 4), at(2024, 3, 5), 0, "XX"));
    EXPECT_EQ(errors, QStringList{"auto 4711: Zeitart \"XX\" ist nicht bekannt"});
}

TEST_F(LibraryTest, AutoLeavesOtherRequestsTheirHalves)
{
    // Tuesday 5 March 2024, already on leave through another request; a second request asks for it.
    Calendar(at(2024, 3, 4), at(2024, 3, 10));
    // A different request id is what makes the first booking somebody else's claim on the day;
    // under the same id it would be the same request again.
    const QString other = "B0000000-0000-4000-8000-000000000002";
    struct Row {
        const char *name;
        // Day parts are numbered as in autoCmd: 0 whole, 1 a half, 2 the start and 3 the end of
        // the shift.
        int otherPart;  // day part of the other request's booking
        int part;       // day part the new command asks for
        bool booked;
        qint64 std;
        int ztInfo;
    } rows[] = {
        {"whole day taken", 0, 0, false, 0, 0},
        {"whole day taken, half asked", 0, 2, false, 0, 0},
        {"morning taken, afternoon asked", 2, 3, true, 14400, 2},
        {"afternoon taken, morning asked", 3, 2, true, 14400, 1},
        {"morning taken, whole day asked: the afternoon", 2, 0, true, 14400, 2},
        {"a half taken, a half asked", 1, 1, true, 14400, 0},
    };
    // If a half is still free, the second request gets it: with the morning taken, a request for
    // the whole day shrinks from 28800 to 14400 and is marked with ztInfo 2. If nothing is free,
    // it books nothing. Two halves without a side fill the day together.
    for (const Row &r : rows) {
        Exec("DELETE FROM ZT_BUCHUNG");
        ASSERT_TRUE(Book(autoCmd(at(2024, 3, 5), at(2024, 3, 5), r.otherPart, "U", other)).isEmpty()) << r.name;
        // No error even when the day is taken, as this is an ordinary result and not a refusal.
        EXPECT_TRUE(Book(autoCmd(at(2024, 3, 5), at(2024, 3, 5), r.part)).isEmpty()) << r.name;
        std::vector<Booking> mine;
        for (const Booking &b : Bookings())
            if (b.antrag.toString() != other)
                mine.push_back(b);
        ASSERT_EQ(mine.size(), r.booked ? 1u : 0u) << r.name;
        if (r.booked) {
            EXPECT_EQ(mine[0].std, r.std) << r.name;
            EXPECT_EQ(mine[0].ztInfo.toInt(), r.ztInfo) << r.name;
            // The type says half day even where the whole day was asked for.
            EXPECT_EQ(mine[0].autoBuchTyp.toInt(), 2) << r.name;
        }
    }
}

TEST_F(LibraryTest, IdLoeschenDeletesLineByLine)
{
    Calendar(at(2024, 3, 4), at(2024, 3, 10));
    ASSERT_TRUE(Book(autoCmd(at(2024, 3, 4), at(2024, 3, 6))).isEmpty());
    // A leave booking of person 815, on the same day as the second of the three above.
    Exec("INSERT INTO ZT_BUCHUNG (GUID, PERSONALNR, DATUM, VON, BIS, STD, ZEITART, KG) "
         "VALUES ('FREMD', 815, '05.03.2024', '30.12.1899', '30.12.1899', 28800, 'U', 0)");
    auto b = Bookings("PERSONALNR = 4711");
    ASSERT_EQ(b.size(), 3u);

    // One call, one line per booking; another person's booking and a vanished one in between.
    const QString text = JoinCommands({IdLoeschenCommand(kPnr, b[0].guid, b[0].datum),
                                       IdLoeschenCommand(kPnr, "FREMD", at(2024, 3, 5)),
                                       IdLoeschenCommand(kPnr, "LÄNGST-WEG", at(2024, 3, 5)),
                                       IdLoeschenCommand(kPnr, b[2].guid, b[2].datum)});
    // Just the foreign booking is reported. A booking that is already gone counts as deleted, and
    // the line after the error is still carried out.
    EXPECT_EQ(Book(text), QStringList{"ID_Loeschen 4711: Buchung \"FREMD\" gehört nicht zu Personalnr 4711"});
    std::set<QString> left;
    for (const Booking &r : Bookings())
        left.insert(r.guid);
    // The first and the last are deleted; the second was never named in the call.
    EXPECT_EQ(left, (std::set<QString>{"FREMD", b[1].guid}));
}

TEST_F(LibraryTest, StandardCorrectsABooking)
{
    // A night shift: it starts on the 4th and ends on the 5th, but stays one booking of the 4th.
    ASSERT_TRUE(Book(kommt(at(2024, 3, 4, 22, 0), "A")).isEmpty());
    ASSERT_TRUE(Book(geht(at(2024, 3, 5, 6, 0))).isEmpty());
    auto b = Bookings();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].std, 8 * 3600);

    TStandardBooking s;
    s.Personalnr = kPnr;
    s.Id = b[0].guid;
    s.Datum = at(2024, 3, 4);
    s.Von = at(2024, 3, 4, 21, 30);
    s.Bis = at(2024, 3, 5, 6, 15);
    s.Std = 1;  // ignored: both ends are real times
    s.Zeitart = "K";
    s.Kostenstelle = "200";
    s.Aendbed = "op3";
    s.Text = "korrigiert";
    EXPECT_TRUE(Book(StandardCommand(s)).isEmpty());
    b = Bookings();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].von, s.Von);
    EXPECT_EQ(b[0].bis, s.Bis);
    // From 21:30 to 06:15, worked out from the two ends, not from the 1 that was sent.
    EXPECT_EQ(b[0].std, 8 * 3600 + 45 * 60);
    EXPECT_EQ(b[0].zeitart, "K");
    EXPECT_EQ(b[0].kstnr, "200");
    EXPECT_EQ(b[0].text, "korrigiert");
    EXPECT_EQ(b[0].aendbed.toString(), "op3");

    // A whole-day booking comes back from the day view with midnight as start and end: it stays
    // a whole-day booking with the duration sent.
    Calendar(at(2024, 3, 11), at(2024, 3, 11));
    ASSERT_TRUE(Book(autoCmd(at(2024, 3, 11), at(2024, 3, 11))).isEmpty());
    // Finds the whole-day booking by its zero start, which the database shows as 30.12.1899.
    const auto leave = Bookings("VON < '31.12.1899'");
    ASSERT_EQ(leave.size(), 1u);
    // Start and end are midnight of the booking day and equal, so here the 25200 seconds sent,
    // seven hours, do count.
    TStandardBooking w;
    w.Personalnr = kPnr;
    w.Id = leave[0].guid;
    w.Datum = at(2024, 3, 11);
    w.Von = at(2024, 3, 11);
    w.Bis = at(2024, 3, 11);
    w.Std = 25200;
    w.Zeitart = "U";
    w.AutoBuchTyp = "1";
    w.Text = "7 Stunden";
    EXPECT_TRUE(Book(StandardCommand(w)).isEmpty());
    const auto after = Bookings("GUID = '" + leave[0].guid + "'");
    ASSERT_EQ(after.size(), 1u);
    // Midnight of the 11th has been turned back into the zero start. Stored as sent, the row would
    // no longer be found as a whole-day booking.
    EXPECT_EQ(after[0].von, TDateTime(0.0));
    EXPECT_EQ(after[0].std, 25200);

    // Refused: another person's booking, an unknown one, an end before the start.
    TStandardBooking bad = s;
    // The booking exists but belongs to 4711, so knowing its id is not enough to change it.
    bad.Personalnr = 815;
    EXPECT_EQ(Book(StandardCommand(bad)).size(), 1);
    bad = s;
    bad.Id = "NICHT-DA";
    EXPECT_EQ(Book(StandardCommand(bad)), QStringList{"Standard 4711: Buchung \"NICHT-DA\" nicht vorhanden"});
    bad = s;
    bad.Bis = at(2024, 3, 4, 20, 0);
    EXPECT_EQ(Book(StandardCommand(bad)).size(), 1);
    // The three refusals have left the first correction in place.
    EXPECT_EQ(Bookings("GUID = '" + s.Id + "'")[0].std, 8 * 3600 + 45 * 60);
}

TEST_F(LibraryTest, LeaveAccountFollowsTheBookings)
{
    // Uses the real date, because today is the line between days taken and days planned.
    const TDateTime today = Date();
    // The weekends work too, so the expected counts do not depend on the weekday the test runs on.
    Calendar(TDateTime(today.value - 20), TDateTime(today.value + 20), false);
    // Around the turn of the year the 41 days fall into two years, and each year has its own
    // account.
    std::set<int> years;
    for (int d = -20; d <= 20; ++d)
        years.insert(YearOf(TDateTime(today.value + d)));
    for (int y : years)
        AddAccount("U", y, 0, 30, 0, 99, 99);  // stale counts, to be replaced
    AddAccount("K", YearOf(today), 0, 0, 0, 7, 7);

    const TDateTime past1(today.value - 10), past3(today.value - 8), future1(today.value + 5), future2(today.value + 6);
    // The three days lie together before today and count as taken.
    ASSERT_TRUE(Book(autoCmd(past1, past3, 0, "U", "A1")).isEmpty());    // 3 whole days taken
    // Day part 1 gives half days, and being in the future they count as planned.
    ASSERT_TRUE(Book(autoCmd(future1, future2, 1, "U", "A2")).isEmpty());  // 2 half days planned

    // Years with a booked day are recomputed (half days); the others keep their counts.
    std::map<int, std::pair<int, int>> want;
    for (int y : years)
        want[y] = {99, 99};
    // A year with a booking is counted anew from zero, so the 99 must vanish completely. A year
    // without one keeps it.
    for (int d : {-10, -9, -8, 5, 6})
        want[YearOf(TDateTime(today.value + d))] = {0, 0};
    // A whole day is two half days: three days taken make 6, if they fall into one year.
    for (int d = -10; d <= -8; ++d)
        want[YearOf(TDateTime(today.value + d))].first += 2;
    // A half day is one: two of them make 2.
    for (int d = 5; d <= 6; ++d)
        want[YearOf(TDateTime(today.value + d))].second += 1;
    for (const auto &[y, tagePlan] : want)
        EXPECT_EQ(Account("U", y), tagePlan) << y;
    EXPECT_EQ(Account("K", YearOf(today)), (std::pair<int, int>{7, 7}));  // another class: untouched

    // Deleting one taken day gives it back.
    const auto first = Bookings("ANTRAG = 'A1'");
    ASSERT_EQ(first.size(), 3u);
    ASSERT_TRUE(Book(IdLoeschenCommand(kPnr, first[0].guid, first[0].datum)).isEmpty());
    // The deleted whole day takes two half days off again. The year is that of the booking, which
    // need not be today's.
    EXPECT_EQ(Account("U", YearOf(first[0].datum)).first, want[YearOf(first[0].datum)].first - 2);
}

TEST_F(LibraryTest, BalancesLines)
{
    const TDateTime today = Date();
    // The leave left in days: 2.5 from last year + 30 - 0.5 lapsed - 3 half days taken - 1 half
    // day planned = 30,0.
    AddAccount("U", YearOf(today), 2.5, 30, 0.5, 3, 1);
    ASSERT_TRUE(Book(kommt(plusSeconds(today, 8 * 3600))).isEmpty());
    ASSERT_TRUE(Book(geht(plusSeconds(today, 10 * 3600))).isEmpty());

    const QStringList lines = TextToLines(m_calc.Berech_PersonalSalden(kPnr));
    // There is no calendar here, so the target is 0:00 and the two hours go straight into the
    // balance. "Monat Soll" fills its ten places, hence no blank before the number.
    EXPECT_EQ(lines, QStringList({"Heute     2:00", "Woche     2:00", "Monat Ist 2:00", "Monat Soll0:00",
                                  "Saldo     2:00", "Urlaub    30,0"}));
    // Ten places for the label, then a time or a number with one decimal.
    const QRegularExpression shape(QStringLiteral("^.{10}(-?\\d+:\\d\\d|-?\\d+,\\d)$"));
    for (const QString &line : lines)
        EXPECT_TRUE(shape.match(line).hasMatch()) << line.toStdString();

    // An open clock-in counts up to now.
    const TDateTime now = Now();
    const TDateTime hourAgo = plusSeconds(now, -3600);
    // Left out within an hour of midnight, when the clock-in would fall on the day before.
    if (DateOf(hourAgo) == today && DateOf(now) == today) {
        ASSERT_TRUE(Book(kommt(hourAgo)).isEmpty());
        const QString heute = TextToLines(m_calc.Berech_PersonalSalden(kPnr)).value(0);
        // The minute can change between taking the time and the answer, so one more is allowed.
        EXPECT_TRUE(heute == "Heute     3:00" || heute == "Heute     3:01") << heute.toStdString();
    }
}

TEST_F(LibraryTest, ForgottenClockOutAddsNothingToTheBalances)
{
    // A clock-in three days ago that nobody closed: until it is corrected it counts nothing, it
    // does not run on for three days.
    const TDateTime today = Date();
    // At 8 o'clock three days ago; running on, it would add more than two days of hours.
    const TDateTime before = plusSeconds(TDateTime(today.value - 3), 8 * 3600);
    ASSERT_TRUE(Book(kommt(before)).isEmpty());
    const QStringList lines = TextToLines(m_calc.Berech_PersonalSalden(kPnr));
    EXPECT_EQ(lines.value(0), "Heute     0:00");
    EXPECT_EQ(lines.value(4), "Saldo     0:00") << lines.join('|').toStdString();
}

// Loaded the way the terminal loads it: at start, before anyone signed on and without parameters
// (a replay of kept bookings), then given them at the sign-on. The first is "not through", never
// a refusal, and the same command then books.
TEST_F(LibraryTest, LoadedBeforeItsParametersAndGivenThemAtSignOn)
{
    TZTBerechnung terminal;
    terminal.SetProgramDir(QStringLiteral(STECH_BINARY_DIR "/bin"));
    const QString command = kommt(at(2024, 3, 5, 8, 0));
    terminal.Berech_SetBuchungen(command);
    EXPECT_EQ(terminal.LastErrorKind(), TBerechFehlerArt::NichtDurchgekommen) << terminal.LastErrors().join('|').toStdString();
    EXPECT_TRUE(terminal.LastErrors().join('|').contains("keine Datenbank angegeben"));
    EXPECT_TRUE(Bookings().empty());
    // No day start either: the library could not look, which is not a day starting at midnight.
    EXPECT_EQ(terminal.Tagesbeginn(kPnr, at(2024, 3, 5)), std::nullopt);
    EXPECT_EQ(terminal.LastErrorKind(), TBerechFehlerArt::NichtDurchgekommen);

    terminal.SetLoadParameters("op1", "STECHKONSOLE", m_dir.path() + u'/', m_db->Name());
    terminal.Berech_SetBuchungen(command);
    EXPECT_TRUE(terminal.LastErrors().isEmpty()) << terminal.LastErrors().join('|').toStdString();
    EXPECT_EQ(terminal.LastErrorKind(), TBerechFehlerArt::Keiner);
    EXPECT_EQ(Bookings().size(), 1u);
    terminal.Unload();
}

// Real hours between wall times: 2026 the clocks went forward on 29 March (02:00 -> 03:00) and
// back on 25 October (03:00 -> 02:00); the tests run in Europe/Berlin. What the library stores,
// the month sheet, the balances and the payroll export all count them.
TEST_F(LibraryTest, RealHoursAcrossTheNightsTheClocksChange)
{
    Calendar(at(2026, 3, 1), at(2026, 3, 31), false);
    Calendar(at(2026, 10, 1), at(2026, 10, 31), false);
    Exec("INSERT INTO ZT_ZEITART (ZEITART, BEZEICHNUNG, ZEITTYP, SOLLZEITTYP) VALUES ('DG', 'Dienstgang', '2', 0)");
    for (int p : {4712, 4713, 4714, 4715}) {
        Exec("INSERT INTO CM_PERSONAL (PERSONALNR, NAME1) VALUES (:P, :N)", {{"P", p}, {"N", QString("Person %1").arg(p)}});
        for (const TDateTime d : {at(2026, 3, 28), at(2026, 3, 29), at(2026, 10, 24), at(2026, 10, 25)})
            Exec("INSERT INTO ZT_KALENDER (PERSONALNR, DATUM, TM_GUID) VALUES (:P, :D, :G)", {{"P", p}, {"D", dt(d)}, {"G", kN8}});
    }
    const auto von = [](qint32 p, TDateTime t, const QString &zeitart = "A") {
        return kommt(t, zeitart).replace("Personalnr=4711", QString("Personalnr=%1").arg(p));
    };
    const auto std = [&](qint32 p, TDateTime v) {
        const auto rows = Bookings(QString("PERSONALNR = %1 AND VON = '%2'").arg(p).arg(DateTimeToStr(v)));
        return rows.size() == 1 ? rows[0].std : -1;
    };
    const qint64 h = 3600;

    // The night back, 22:00 to 06:00 = 9 hours: a change of time type at 03:30 (the one-statement
    // clock-in, which reckons the zone on the server), then the clock-out.
    ASSERT_EQ(Book(kommt(at(2026, 10, 24, 22))), QStringList());
    const QString log = m_dir.filePath("sql.log");
    qputenv("ZTBERECHNUNG_SQLLOG", QFile::encodeName(log));
    ASSERT_EQ(Book(kommt(at(2026, 10, 25, 3, 30), "DG")), QStringList());
    qunsetenv("ZTBERECHNUNG_SQLLOG");
    QFile sql(log);
    ASSERT_TRUE(sql.open(QIODevice::ReadOnly));
    const QString sent = QString::fromLatin1(sql.readAll());
    const QStringList statements = sent.split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(statements.size(), 1) << sent.toStdString();
    EXPECT_TRUE(statements.value(0).startsWith("EXECUTE BLOCK")) << sent.toStdString();
    ASSERT_EQ(Book(geht(at(2026, 10, 25, 6))), QStringList());
    EXPECT_EQ(std(kPnr, at(2026, 10, 24, 22)), 6 * h + 1800);
    EXPECT_EQ(std(kPnr, at(2026, 10, 25, 3, 30)), 2 * h + 1800);
    // The day shift of that Sunday, its clock-out arriving first: 8 hours.
    ASSERT_EQ(Book(geht(at(2026, 10, 25, 16))), QStringList());
    ASSERT_EQ(Book(kommt(at(2026, 10, 25, 8))), QStringList());
    EXPECT_EQ(std(kPnr, at(2026, 10, 25, 8)), 8 * h);
    // The night forward, 22:00 to 06:00 = 7 hours, its clock-out arriving first, and the day
    // shift after it.
    for (const QString &c : {geht(at(2026, 3, 29, 6)), kommt(at(2026, 3, 28, 22)), kommt(at(2026, 3, 29, 8)),
                             geht(at(2026, 3, 29, 16))})
        ASSERT_EQ(Book(c), QStringList()) << c.toStdString();
    EXPECT_EQ(std(kPnr, at(2026, 3, 28, 22)), 7 * h);
    EXPECT_EQ(std(kPnr, at(2026, 3, 29, 8)), 8 * h);
    // A clock-in kept on a terminal arrives after the change of time type that followed it.
    ASSERT_EQ(Book(von(4715, at(2026, 10, 25, 3, 30), "DG")), QStringList());
    ASSERT_EQ(Book(von(4715, at(2026, 10, 24, 22))), QStringList());
    EXPECT_EQ(std(4715, at(2026, 10, 24, 22)), 6 * h + 1800);

    // Ending inside the repeated hour: its first time, 4:30. A press after the clocks went back
    // shows an earlier time than the clock-in before it and still ends it, 30 minutes later.
    ASSERT_EQ(Book(von(4712, at(2026, 10, 24, 22))), QStringList());
    ASSERT_EQ(Book(geht(at(2026, 10, 25, 2, 30), {}, 0, 4712)), QStringList());
    ASSERT_EQ(Book(von(4712, at(2026, 10, 25, 2, 40))), QStringList());
    ASSERT_EQ(Book(geht(at(2026, 10, 25, 2, 10), {}, 0, 4712)), QStringList());
    EXPECT_EQ(std(4712, at(2026, 10, 24, 22)), 4 * h + 1800);
    EXPECT_EQ(std(4712, at(2026, 10, 25, 2, 40)), 1800);
    // A correction reckons the same way, and one that ends before it begins in every reading is refused.
    TStandardBooking s;
    s.Personalnr = 4712;
    s.Id = Bookings(QString("PERSONALNR = 4712 AND VON = '%1'").arg(DateTimeToStr(at(2026, 10, 25, 2, 40))))[0].guid;
    s.Datum = at(2026, 10, 24);
    s.Von = at(2026, 10, 25, 2, 40);
    s.Bis = at(2026, 10, 25, 3, 40);
    s.Zeitart = "A";
    s.Aendbed = "op3";
    s.Text = "korrigiert";
    ASSERT_EQ(Book(StandardCommand(s)), QStringList());
    EXPECT_EQ(std(4712, at(2026, 10, 25, 2, 40)), 2 * h);
    s.Bis = at(2026, 10, 25, 2, 10);
    ASSERT_EQ(Book(StandardCommand(s)), QStringList());
    EXPECT_EQ(std(4712, at(2026, 10, 25, 2, 40)), 1800);
    s.Von = at(2026, 10, 25, 3, 30);
    s.Bis = at(2026, 10, 25, 2, 15);
    EXPECT_EQ(Book(StandardCommand(s)),
              QStringList{"Standard 4712: Bis 25.10.2026 02:15:00 liegt vor Von 25.10.2026 03:30:00"});

    // The balances count what is stored, and an open clock-in runs by real hours too: at 03:30
    // after the night back 6:30 since 22:00, after the night forward 4:30.
    ASSERT_EQ(Book(von(4713, at(2026, 10, 24, 22))), QStringList());
    ASSERT_EQ(Book(von(4714, at(2026, 3, 28, 22))), QStringList());
    const auto salden = [&](const char *stichtag, qint32 p) {
        qputenv("ZTBERECHNUNG_STICHTAG", stichtag);
        const QStringList lines = TextToLines(m_calc.Berech_PersonalSalden(p));
        qunsetenv("ZTBERECHNUNG_STICHTAG");
        return lines;
    };
    EXPECT_EQ(salden("31.10.2026 12:00:00", kPnr).value(2), "Monat Ist 17:00");
    EXPECT_EQ(salden("31.03.2026 12:00:00", kPnr).value(2), "Monat Ist 15:00");
    EXPECT_EQ(salden("25.10.2026 03:30:00", 4713).value(1), "Woche     6:30");
    EXPECT_EQ(salden("29.03.2026 03:30:00", 4714).value(1), "Woche     4:30");

    // The month sheet and the payroll export: the night back 9 hours, the night forward 7.
    const TDateTime jetzt = at(2026, 11, 10, 12);
    const TMonatsblatt oktober = BuildMonatsblatt(LoadMonatsDaten(m_db->Db(), kPnr, 2026, 10, jetzt), jetzt);
    const TMonatsblatt maerz = BuildMonatsblatt(LoadMonatsDaten(m_db->Db(), kPnr, 2026, 3, jetzt), jetzt);
    const auto hm = [](qint64 x) { return FormatSecondsAs(x, true); };
    EXPECT_EQ(oktober.Tage[23].Buchungen, "22:00–03:30 A, 03:30–06:00 DG");
    EXPECT_EQ(hm(oktober.Tage[23].Ist), "9:00");
    EXPECT_EQ(hm(oktober.Tage[24].Ist), "8:00");
    EXPECT_EQ(hm(maerz.Tage[27].Ist), "7:00");
    EXPECT_EQ(hm(maerz.Tage[28].Ist), "8:00");
    EXPECT_EQ(hm(oktober.Summen.Ist), "17:00");
    // A night shift still running at 03:30 after the clocks went back: 6:30 so far.
    const TDateTime nachts = at(2026, 10, 25, 3, 30);
    EXPECT_EQ(hm(BuildMonatsblatt(LoadMonatsDaten(m_db->Db(), 4713, 2026, 10, nachts), nachts).Tage[23].Ist), "6:30");
    // The rest before the Sunday's day shift: 06:00 to 08:00.
    ASSERT_FALSE(oktober.Tage[24].Befunde.isEmpty());
    EXPECT_EQ(oktober.Tage[24].Befunde[0].Art, TBefundArt::Ruhezeit);
    EXPECT_EQ(oktober.Tage[24].Befunde[0].Sekunden, 2 * h);
    const QStringList export_ = QString::fromUtf8(LohnexportMonat(m_db->Db(), 2026, 10, {}, jetzt).mid(3)).split("\r\n");
    const QStringList zeile = export_.filter(QRegularExpression("^4711;")).value(0).split(';');
    EXPECT_EQ(zeile.value(4), "17,00") << export_.join('\n').toStdString();
    EXPECT_EQ(QString::fromUtf8(LohnexportMonat(m_db->Db(), 2026, 3, {}, jetzt).mid(3))
                  .split("\r\n").filter(QRegularExpression("^4711;")).value(0).section(';', 4, 4),
              "15,00");
}

// Bookings belong to the employment: nothing before the entry or after the leaving day, an auto
// command reaching past either is refused whole; removals and corrections inside still work.
TEST_F(LibraryTest, NothingBookedOutsideTheEmployment)
{
    Calendar(at(2026, 2, 23), at(2026, 3, 8));
    Calendar(at(2026, 10, 26), at(2026, 11, 8));
    Exec("UPDATE CM_PERSONAL SET EINTRITT = '02.03.2026', AUSTRITT = '30.10.2026' WHERE PERSONALNR = :P", {{"P", kPnr}});
    // Booked before the dates were set: a removal still works.
    Exec("INSERT INTO ZT_BUCHUNG (GUID, PERSONALNR, DATUM, VON, BIS, STD, ZEITART, KG) "
         "VALUES ('ALT-1', :P, '02.11.2026', '02.11.2026 08:00', '02.11.2026 12:00', 14400, 'A', 0)", {{"P", kPnr}});

    TStandardBooking s;
    s.Personalnr = kPnr;
    s.Datum = at(2026, 10, 30);
    s.Von = at(2026, 10, 30, 8);
    s.Bis = at(2026, 10, 30, 12);
    s.Zeitart = "A";
    s.Aendbed = "op3";
    s.Text = "korrigiert";
    TStandardBooking spaeter = s;
    spaeter.Id = "ALT-1";
    spaeter.Datum = at(2026, 10, 31);
    spaeter.Von = at(2026, 10, 31, 8);
    spaeter.Bis = at(2026, 10, 31, 12);
    const struct {
        QString command;
        const char *error;  // nullptr: booked
    } cases[] = {
        {kommt(at(2026, 3, 1, 9)), "Kommt 4711: Personalnr 4711 ist erst ab 02.03.2026 beschäftigt (Buchungstag 01.03.2026)"},
        // Before the day start of the first day: still the day before.
        {kommt(at(2026, 3, 2, 3)), "Kommt 4711: Personalnr 4711 ist erst ab 02.03.2026 beschäftigt (Buchungstag 01.03.2026)"},
        {kommt(at(2026, 3, 2, 8)), nullptr},
        {geht(at(2026, 3, 2, 16)), nullptr},
        {autoCmd(at(2026, 2, 26), at(2026, 3, 4)),
         "auto 4711: Personalnr 4711 ist erst ab 02.03.2026 beschäftigt (Zeitraum 26.02.2026 bis 04.03.2026)"},
        // The last night shift ends after the leaving day; so does its clock-in before the day start.
        {kommt(at(2026, 10, 30, 22)), nullptr},
        {geht(at(2026, 10, 31, 2)), nullptr},
        {kommt(at(2026, 10, 31, 2, 30)), nullptr},
        {geht(at(2026, 10, 31, 3)), nullptr},
        {kommt(at(2026, 10, 31, 8)), "Kommt 4711: Personalnr 4711 war nur bis 30.10.2026 beschäftigt (Buchungstag 31.10.2026)"},
        {geht(at(2026, 11, 2, 16)), "GEHT 4711: Personalnr 4711 war nur bis 30.10.2026 beschäftigt (Buchungstag 02.11.2026)"},
        {autoCmd(at(2026, 10, 26), at(2026, 11, 2)),
         "auto 4711: Personalnr 4711 war nur bis 30.10.2026 beschäftigt (Zeitraum 26.10.2026 bis 02.11.2026)"},
        {StandardCommand(spaeter), "Standard 4711: Personalnr 4711 war nur bis 30.10.2026 beschäftigt (Buchungstag 31.10.2026)"},
        {IdLoeschenCommand(kPnr, "ALT-1", at(2026, 11, 2)), nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        const auto vorher = Bookings();
        const QStringList errors = Book(c.command);
        if (c.error) {
            EXPECT_EQ(errors, QStringList{QString::fromUtf8(c.error)});
            EXPECT_EQ(m_calc.LastErrorKind(), TBerechFehlerArt::Abgelehnt);
            EXPECT_EQ(Bookings().size(), vorher.size());
        } else {
            EXPECT_EQ(errors, QStringList());
        }
    }
    EXPECT_TRUE(Bookings("GUID = 'ALT-1'").empty());
    const auto tage = Bookings("KG = 0");
    ASSERT_EQ(tage.size(), 3u);
    EXPECT_EQ(tage[0].datum, at(2026, 3, 2));
    EXPECT_EQ(tage[1].datum, at(2026, 10, 30));
    EXPECT_EQ(tage[2].datum, at(2026, 10, 30));
    // A correction of the last day.
    s.Id = tage[1].guid;
    EXPECT_EQ(Book(StandardCommand(s)), QStringList());
    // The leaving day moved on since the library read it: the new one holds.
    Exec("UPDATE CM_PERSONAL SET AUSTRITT = '30.11.2026' WHERE PERSONALNR = :P", {{"P", kPnr}});
    EXPECT_EQ(Book(kommt(at(2026, 11, 2, 8))), QStringList());
}

// The same fixture on a database of the server, where the library logs in with the settings file
// written by SetUp.
class LibraryServerTest : public LibraryTest
{
protected:
    LibraryServerTest() : LibraryTest(true) {}
};

TEST_F(LibraryServerTest, KommtAndGehtOnTheServer)
{
    // Stands first because SetUp has created no database when the server is missing.
    STECH_SERVER_OR_SKIP();
    ASSERT_TRUE(Book(kommt(at(2024, 3, 5, 8, 0))).isEmpty());
    ASSERT_TRUE(Book(geht(at(2024, 3, 5, 9, 30))).isEmpty());
    const auto b = Bookings();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].std, 5400);
    EXPECT_EQ(b[0].kg, 0);
}

// A wrong password in the library's settings file: the database refuses the login, not the
// command. The booking did not get through and nothing is booked; once the file is corrected and
// the library loaded again, the same command books, once.
TEST_F(LibraryServerTest, WrongPasswordInTheSettingsFileIsNotARefusal)
{
    STECH_SERVER_OR_SKIP();
    const auto settings = [this](const QString &password) {
        QFile ini(m_dir.filePath("ZTBerechnung.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Database]\r\nDBUserName=%1\r\nDBPassword=%2\r\n")
                      .arg(TestDatabase::ServerUser(), password)
                      .toLatin1());
    };
    settings("kennwort-42");
    const QString command = kommt(at(2024, 3, 5, 8, 0));
    m_calc.Berech_SetBuchungen(command);
    EXPECT_EQ(m_calc.LastErrorKind(), TBerechFehlerArt::NichtDurchgekommen) << m_calc.LastErrors().join('|').toStdString();
    ASSERT_EQ(m_calc.LastErrors().size(), 1);
    EXPECT_TRUE(m_calc.LastErrors()[0].contains("Benutzername oder Passwort für die Datenbank sind falsch"))
        << m_calc.LastErrors()[0].toStdString();
    EXPECT_FALSE(m_calc.LastErrors()[0].contains("kennwort-42")) << "no password in a message";
    EXPECT_TRUE(Bookings().empty());

    settings(TestDatabase::ServerPassword());
    m_calc.Unload();
    m_calc.Berech_SetBuchungen(command);
    EXPECT_EQ(m_calc.LastErrorKind(), TBerechFehlerArt::Keiner) << m_calc.LastErrors().join('|').toStdString();
    m_calc.Berech_SetBuchungen(command);  // sent again as a journal would: recognised
    EXPECT_EQ(m_calc.LastErrorKind(), TBerechFehlerArt::Keiner);
    const auto rows = Bookings();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].von, at(2024, 3, 5, 8, 0));
    EXPECT_EQ(rows[0].kg, 1);
}

// A row held by another terminal: the library waits for it a bounded time. A call of several
// commands that meets it books none of them (its kind says "nothing booked, send again") and
// answers within the caller's deadline, so the caller never has to guess.
TEST_F(LibraryServerTest, LockedRowLeavesTheWholeCallUnbookedWithinTheDeadline)
{
    STECH_SERVER_OR_SKIP();
    Calendar(at(2024, 3, 4), at(2024, 3, 10));
    ASSERT_TRUE(Book(autoCmd(at(2024, 3, 4), at(2024, 3, 6))).isEmpty());
    const auto b = Bookings("PERSONALNR = 4711");
    ASSERT_EQ(b.size(), 3u);
    // The three deletions go out as one call, one line each, and have to succeed or fail together.
    const QString text = JoinCommands({IdLoeschenCommand(kPnr, b[0].guid, b[0].datum),
                                       IdLoeschenCommand(kPnr, b[1].guid, b[1].datum),
                                       IdLoeschenCommand(kPnr, b[2].guid, b[2].datum)});
    {
        // The transaction that Exec uses as well. Exec must not be called while it is held, since
        // its commit would free the rows; Bookings reads through the other one.
        TsTransaction *held = m_db->Db().DefaultUpdateTransaction();
        TsStatement lock(&m_db->Db(), held);
        lock.SetStartTransaction(true);
        // Sets the text to itself: nothing changes, but the rows stay locked until the transaction
        // ends. The first of the three is left free, so its deletion could go through and has to
        // be taken back.
        lock.SetSQL("UPDATE ZT_BUCHUNG SET TEXT = TEXT WHERE GUID IN (:A, :B)");
        lock.SetParam("A", b[1].guid);
        lock.SetParam("B", b[2].guid);
        lock.ExecQuery();
        m_calc.Berech_SetBuchungen(text);
        EXPECT_EQ(m_calc.LastErrorKind(), TBerechFehlerArt::NichtDurchgekommen)
            << m_calc.LastErrors().join('|').toStdString();
        // Frees the rows, before they are read again and the call is repeated.
        held->Rollback();
    }
    // The unlocked first row is still there too, so the call was undone as a whole.
    EXPECT_EQ(Bookings("PERSONALNR = 4711").size(), 3u);

    // Sent again once the row is free: all of it is booked.
    EXPECT_TRUE(Book(text).isEmpty());
    EXPECT_EQ(m_calc.LastErrorKind(), TBerechFehlerArt::Keiner);
    EXPECT_TRUE(Bookings("PERSONALNR = 4711").empty());
}

// The library's connection is cut between two calls. A terminal's next call opens it again and
// books. For the booking service (ZTBERECHNUNG_ABGETRENNT_MELDEN=1), whose connections a stand-in
// cuts to take over, the next call books nothing and says it did not get through, so that a
// holder frozen just before it cannot book beside the new one; the call after it books.
TEST_F(LibraryServerTest, ConnectionCutBetweenCallsIsOpenedAgainUnlessTheServiceAsksToBeTold)
{
    STECH_SERVER_OR_SKIP();
    const auto unset = qScopeGuard([] { qunsetenv("ZTBERECHNUNG_ABGETRENNT_MELDEN"); });
    struct Case {
        const char *variable;
        bool bookedAtOnce;
    };
    const Case cases[] = {{nullptr, true}, {"1", false}};
    int day = 5;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.variable ? c.variable : "unset");
        if (c.variable)
            qputenv("ZTBERECHNUNG_ABGETRENNT_MELDEN", c.variable);
        else
            qunsetenv("ZTBERECHNUNG_ABGETRENNT_MELDEN");
        ASSERT_TRUE(Book(kommt(at(2024, 3, day, 8, 0))).isEmpty());
        Exec(QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$REMOTE_PID = %1 AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION")
                 .arg(qint64(getpid())));
        const QString command = geht(at(2024, 3, day, 16, 0));
        m_calc.Berech_SetBuchungen(command);
        EXPECT_EQ(m_calc.LastErrorKind(), c.bookedAtOnce ? TBerechFehlerArt::Keiner : TBerechFehlerArt::NichtDurchgekommen)
            << m_calc.LastErrors().join('|').toStdString();
        EXPECT_EQ(Bookings("KG = 1").size(), c.bookedAtOnce ? 0u : 1u);
        if (!c.bookedAtOnce) {
            EXPECT_TRUE(Book(command).isEmpty());
        }
        const auto closed = Bookings(QStringLiteral("KG = 0 AND DATUM = '%1.03.2024'").arg(day));
        ASSERT_EQ(closed.size(), 1u);
        EXPECT_EQ(closed[0].bis, at(2024, 3, day, 16, 0));
        ++day;
    }
}

} // namespace
