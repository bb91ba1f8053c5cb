// The month page's core and the rest-time hint of a clock-in, on a real database without any
// widget: the month's figures against the balances the calculation library reports, the payroll
// export of a leader's group, the hint after too short a rest.
#include <QSignalSpy>

#include "terminal/monatsseite.h"
#include "terminal/terminalcorefixture.h"
#include "terminal/ztstechkonsolecore.h"
#include "timedata/zeitformat.h"

namespace {

constexpr int kTina = 2001;
const char *const kN8 = "7A000000-0000-4000-8000-000000000001";    // 8 hours
const char *const kFrei = "7A000000-0000-4000-8000-000000000002";  // no target

class MonatsseiteTest : public TerminalCoreTest
{
protected:
    void TearDown() override
    {
        core.reset();
        TerminalCoreTest::TearDown();
    }

    // The terminal started on the demo installation, tina signed on.
    void StartSignedOn()
    {
        CreateDatabase();
        CreateEmployee(kTina, "tina");
        WriteConfig();
        tools = std::make_unique<TZTTools>(*berechnung);
        core = std::make_unique<TZTStechkonsoleCore>(Context());
        ASSERT_TRUE(core->Start(BasisDef.GetVar("ExePath") + "Stechkonsole.zs")) << msgs.Texts().join('\n');
        ASSERT_EQ(core->SignOn("tina", ""), TZTStechkonsoleCore::TFeld::Keins) << msgs.Texts().join('\n');
        core->LoadCurrentState(core->BookingDay());
    }

    QString Saldo(const QString &bezeichnung)
    {
        core->LoadBalances();
        const TsMemTable &t = core->Balances();
        const int row = t.FindRecord("BEZEICHNUNG", bezeichnung, loCaseInsensitive);
        EXPECT_GE(row, 0) << bezeichnung;
        return row < 0 ? QString() : t.RecordValue(row, t.FieldByName("WERT")->Index()).toString();
    }

    void Calendar(TDateTime day, const char *model)
    {
        Query("insert into ZT_KALENDER (PERSONALNR, DATUM, TM_GUID) values (:P, :D, :T)", "P;D;T",
              QVariantList{kTina, QVariant::fromValue(day), model});
    }

    std::unique_ptr<TZTStechkonsoleCore> core;
};

bool Weekday(const QDate &d) { return d.dayOfWeek() <= 5; }

// The month's figures are the balances page's: the library counts worked and target time of this
// month up to today and the balance from 1 January; the target is checked against the calendar
// itself too, so that a holiday counted as a working day shows.
TEST_F(MonatsseiteTest, TheMonthsTotalsAreTheBalances)
{
    StartSignedOn();
    const QDate heute = QDate::currentDate();
    const QDate erster(heute.year(), heute.month(), 1);
    Query("delete from CM_FEIERTAG where DATUM >= :A", "A", QVariant::fromValue(FromQDate(erster.addMonths(-1))));
    // The first weekday of the month is a counting holiday; the next a day of leave; every other
    // weekday up to today 8:45 of work.
    QDate feiertag = erster;
    while (!Weekday(feiertag))
        feiertag = feiertag.addDays(1);
    Query("insert into CM_FEIERTAG (DATUM, FILIALE, OK, BEZEICHNUNG) values (:D, 0, \"1\", \"Testfeiertag\")", "D",
          QVariant::fromValue(FromQDate(feiertag)));
    QDate urlaub = feiertag.addDays(1);
    while (!Weekday(urlaub))
        urlaub = urlaub.addDays(1);
    qint64 soll = 0;
    for (QDate d = erster; d.month() == erster.month(); d = d.addDays(1)) {
        const TDateTime tag = FromQDate(d);
        Calendar(tag, Weekday(d) ? kN8 : kFrei);
        if (!Weekday(d) || d == feiertag || d > heute)
            continue;
        soll += 8 * 3600;
        if (d == urlaub)
            Query("insert into ZT_BUCHUNG (GUID, PERSONALNR, DATUM, VON, BIS, STD, ZEITART, KG) values "
                  "(\"URLAUB-1\", :P, :D, \"30.12.1899\", \"30.12.1899\", 28800, \"U\", 0)",
                  "P;D", QVariantList{kTina, QVariant::fromValue(tag)});
        else
            InsertBooking(kTina, tag, tag + EncodeTime(8, 0, 0), tag + EncodeTime(16, 45, 0), 0);
    }
    // Two hours more on one day of the month before, in the same year.
    if (erster.month() > 1) {
        const TDateTime vorher = FromQDate(erster.addDays(-1));
        Calendar(vorher, kN8);
        InsertBooking(kTina, vorher, vorher + EncodeTime(8, 0, 0), vorher + EncodeTime(18, 0, 0), 0);
    }
    Query("insert into ZT_ZEITTYP (ZEITTYP, PERSONALNR, JAHR, VORJAHR, ANSPRUCH, VERFALLEN, TAGE, GEPLANT) values "
          "(\"U\", :P, :J, 2.5, 30, 1, 6, 4)",
          "P;J", QVariantList{kTina, heute.year()});

    TMonatsseite monat(Context(), core->Database());
    monat.Show(kTina, heute.year(), heute.month());
    const TMonatsSummen &s = monat.Blatt().Summen;
    const auto hm = [](qint64 x) { return FormatSecondsAs(x, true); };
    EXPECT_EQ(hm(s.Soll), hm(soll)) << "holiday " << feiertag.toString().toStdString();
    EXPECT_EQ(hm(s.Soll), Saldo("Monat Soll"));
    EXPECT_EQ(hm(s.Ist), Saldo("Monat Ist"));
    EXPECT_EQ(hm(s.Saldo), Saldo("Saldo"));
    EXPECT_EQ(hm(monat.Blatt().Tage.last().Saldo), Saldo("Saldo"));
    ASSERT_TRUE(monat.Urlaubsrest().has_value());
    EXPECT_EQ(*monat.Urlaubsrest(), 26.5);  // 30 + 2.5 - 1 - (6 + 4) / 2
    EXPECT_EQ(Saldo("Urlaub"), "26,5");
    EXPECT_EQ(monat.Blatt().Tage[feiertag.day() - 1].Abwesenheit, "Feiertag: Testfeiertag");
}

TEST_F(MonatsseiteTest, ALeaderExportsTheirGroupsOnly)
{
    StartSignedOn();
    QTemporaryDir dir;
    TMonatsseite monat(Context(), core->Database());
    monat.Show(kTina, 2026, 11);
    EXPECT_TRUE(monat.Gruppen().isEmpty());
    EXPECT_FALSE(monat.ExportPayroll("PROD", dir.filePath("tina.csv")));
    EXPECT_EQ(msgs.Last().text, "Die Gruppe \"PROD\" leiten Sie nicht: exportiert werden nur Ihre Gruppen.");
    EXPECT_FALSE(QFile::exists(dir.filePath("tina.csv")));

    // 1005 leads the production.
    const QDate vormonat = QDate::currentDate().addMonths(-1);
    monat.Show(1005, vormonat.year(), vormonat.month());
    EXPECT_EQ(monat.Gruppen(), QStringList{"PROD"});
    EXPECT_FALSE(monat.ExportPayroll("VERW", dir.filePath("verw.csv")));
    EXPECT_FALSE(QFile::exists(dir.filePath("verw.csv")));
    ASSERT_TRUE(monat.ExportPayroll("PROD", dir.filePath("prod.csv"))) << msgs.Texts().join('\n');
    EXPECT_EQ(msgs.Last().kind, "*");
    QFile f(dir.filePath("prod.csv"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll().mid(3)).split("\r\n", Qt::SkipEmptyParts);
    // The production's members; Olaf left it with the company last year.
    QStringList nummern;
    for (const QString &l : lines.mid(1)) {
        nummern.append(l.section(';', 0, 0));
        EXPECT_EQ(l.section(';', 2, 2), "PROD") << l;
    }
    EXPECT_EQ(nummern, (QStringList{"1006", "1007", "1008", "1009", "1011"}));
}

// A clock-in after less than 11 hours since the last clock-out of an earlier day books all the
// same and leaves the hint; a clock-in after a break of the same day does not.
TEST_F(MonatsseiteTest, RestHintAtBeginn)
{
    StartSignedOn();
    QSignalSpy hints(core.get(), &TZTStechkonsoleCore::RestHint);
    const TDateTime jetzt = Now();
    const TDateTime gestern = DateOf(jetzt) - 1;
    InsertBooking(kTina, gestern, jetzt - 13.0 / 24, jetzt - 5.0 / 24, 0);
    core->LoadCurrentState(core->BookingDay());
    ASSERT_EQ(core->Beginn("A", "", "", ""), TZTStechkonsoleCore::TFeld::Keins) << msgs.Texts().join('\n');
    ASSERT_EQ(hints.size(), 1);
    EXPECT_EQ(hints.last().value(0).toString(),
              "Hinweis: Ruhezeit nur 5:00 Std. seit dem letzten Gehen (mindestens 11 Std.)");
    ProcessEvents();
    EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n');
    EXPECT_EQ(ToInt(VarField(Query("select count(*) as N from ZT_BUCHUNG where PERSONALNR = :P and KG = 1", "P",
                                   kTina),
                             "N")
                        .toString()),
              1)
        << "the clock-in was booked";

    core->Ende();
    EXPECT_EQ(hints.last().value(0).toString(), "");
    // Back after a break: the last clock-out is of today's booking day.
    ASSERT_EQ(core->Beginn("A", "", "", ""), TZTStechkonsoleCore::TFeld::Keins);
    EXPECT_EQ(hints.last().value(0).toString(), "");
}

}  // namespace
