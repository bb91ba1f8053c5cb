// Key arithmetic, numbering from the QORDEF ranges and key search of TsTable against a real
// installation database.
#include <gtest/gtest.h>

#include "dataaccess/fberror.h"
#include "dataaccess/tsnumbering.h"
#include "dataaccess/tsquery.h"
#include "dataaccess/tstable.h"
#include "foundation/basisdef.h"
#include "foundation/datasetnotify.h"
#include "foundation/eabort.h"
#include "foundation/textutils.h"
#include "support/msgresponder.h"
#include "support/testdatabase.h"

namespace {

using FT = TFieldType;

// Numeric types take the leading number, add the step and print with a decimal comma, so "12abc"
// with step 0 gives "13". Texts count from the last character and carry leftwards: in "AZ" the Z
// wraps to A and the carry turns A into B, giving "BA". "ZZ" has nowhere left to carry and grows
// to "AAA". Digits, capitals and small letters each stay in their own class, as "A9" to "B0" and
// "zz" to "aaa" show.
TEST(NextKeyValue, CountsNumbersByStepAndTextsLikeAnOdometer)
{
    const struct {
        const char *value;
        FT type;
        int step;
        QString next;
    } cases[] = {
        {"15", FT::ftInteger, 5, "20"},
        {"", FT::ftInteger, 5, "5"},
        {"12abc", FT::ftSmallint, 0, "13"},  // step 0 counts as 1
        {"x", FT::ftWord, 1, "1"},
        {"1,5", FT::ftFloat, 1, "2,5"},
        {"2.5", FT::ftCurrency, 2, "4,5"},
        {"", FT::ftString, 1, "1"},
        {"0009", FT::ftString, 7, "0010"},  // the step does not count for texts
        {"99", FT::ftString, 1, "100"},
        {"AZ", FT::ftString, 1, "BA"},
        {"Z", FT::ftString, 1, "AA"},
        {"A9", FT::ftString, 1, "B0"},
        {"ZZ", FT::ftString, 1, "AAA"},
        {"zz", FT::ftString, 1, "aaa"},
        {"P-100", FT::ftString, 1, "P-101"},
        {"A-", FT::ftString, 1, "B-1"},
        {"X\"9", FT::ftString, 1, "Y\"01"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TsCustomTable::NextKeyValue(c.value, c.type, c.step), c.next) << c.value;
}

// The two checks are independent. KeyValueGiven decides whether a value counts as entered: an
// integer 0 does not, nor does a float as small as 0,000001, while a date counts even when empty.
// OutsideRange compares according to the type: "9,5" against a top of 9 is inside because only the
// leading 9 is compared, and "6" against a top of "5" is outside.
TEST(NumberRange, GivenValuesAndRangeTests)
{
    const struct {
        FT type;
        const char *value, *w1, *w2;
        bool given, outside;
    } cases[] = {
        {FT::ftInteger, "1000", "1", "999", true, true},
        {FT::ftInteger, "0", "1", "999", false, true},
        {FT::ftInteger, "5", "1", "", true, true},  // an integer range needs its top
        {FT::ftFloat, "0,000001", "0", "9", false, false},
        {FT::ftFloat, "9,5", "0", "9", true, false},  // leading integers
        {FT::ftWord, "1000", "1", "999", true, false},  // compared as texts: "1000" < "999"
        {FT::ftString, "B0", "A0", "", true, false},  // no top: no test
        {FT::ftString, "B0", "A0", "ZZ", true, false},  // top without a leading integer: no test
        {FT::ftString, "6", "1", "5", true, true},
        {FT::ftString, "", "1", "5", false, true},
        {FT::ftDate, "", "", "", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(KeyValueGiven(c.type, c.value), c.given);
        EXPECT_EQ(OutsideRange(c.type, c.value, c.w1, c.w2), c.outside);
    }
}

// Both helpers return SQL with placeholders only. The value containing quotes must come back
// unchanged in the value list and must not appear in the statement, where it would change the
// condition.
TEST(NumberRange, ConditionsCarryValuesAsParameters)
{
    // RangeCondition fills both lists, name n belonging to value n. The table name comes back in
    // capitals, so "zt_tm" finds rows stored as ZT_TM.
    QString names;
    QVariantList values;
    EXPECT_EQ(RangeCondition("zt_tm", {"A", "x\" or \"1\"=\"1"}, names, values),
              "Where Satzart = \"TI\" and Ind1 = :Ind1 and ind2 = :Ind2 and ind3 = :Ind3");
    EXPECT_EQ(names, "Ind1;Ind2;Ind3");
    EXPECT_EQ(values, (QVariantList{"ZT_TM", "A", "x\" or \"1\"=\"1"}));

    // The condition spells out "equal or later" for a compound key. With A = P1 and B = b it
    // accepts P1;c and P2;a but rejects P1;a. Only the last key uses >=, which lets an exact match
    // through. The texts are compared character by character, including the double blanks and the
    // one at the end.
    const struct {
        QStringList keys;
        QString condition;
    } cases[] = {
        {{"A"}, "(A >=  :$EA) "},
        {{"A", "B"}, "(A >  :$EA)  or (B >=  :$EB and A =  :$EA) "},
        {{"A", "B", "C"}, "(A >  :$EA)  or (B >  :$EB and A =  :$EA)  or (C >=  :$EC and B =  :$EB and A =  :$EA) "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NearestKeyCondition(c.keys), c.condition);
}

// An owner that counts as a form for the rights check.
class TestForm : public QObject, public IDatasetNotifyTarget
{
public:
    bool DatasetWindowExists() const override { return true; }
    int DatasetNotify(const QString &) override { return 0; }
};

// All tests of the fixture share one database, so each starts by emptying the tables it may touch.
// The default database is global state: it is swapped in before a test and put back after it.
class NumberingTest : public ::testing::Test
{
protected:
    static std::unique_ptr<TestDatabase> s_db;
    static void SetUpTestSuite() { s_db = std::make_unique<TestDatabase>(); }
    // Releases the database when the suite ends instead of leaving it to static destruction at
    // program exit.
    static void TearDownTestSuite() { s_db.reset(); }

    void SetUp() override
    {
        // The old default has to be saved before it is replaced. Clean() comes last because its
        // statements name no database of their own.
        m_previous = BasisDef.DefaultDatabase();
        BasisDef.SetDefaultDatabase(&s_db->Db());
        Clean();
    }

    // Also called between the cases of a loop, where rows left by the previous case would change
    // which numbers are free. In QORDEF only the 'TI' rows go; its other rows stay.
    static void Clean()
    {
        for (const char *table : {"KST", "KTR", "ZT_TM", "USERTABLE", "ZT_ZEITTYP", "ZT_MG"})
            Sql(QString("delete from ") + table);
        Sql("delete from QORDEF where SATZART = 'TI'");
    }

    void TearDown() override
    {
        // One test installs a handler that answers every action with "Recht=2". Left in place it
        // would affect later tests, and clearing it here also works when that test stops early at
        // a failed ASSERT.
        BasisDef.OnAction = nullptr;
        BasisDef.SetDefaultDatabase(m_previous);
    }

    // Names are joined by semicolons in the order of the values. A single value may be passed
    // bare, several go in a QVariantList.
    static QVariant Sql(const QString &sql, const QString &names = {}, const QVariant &values = {})
    {
        QVariant result;
        ExecSQLVariant(sql, names, result, false, QString(), values);
        return result;
    }

    // Writes one numbering range: IND1 is the table, IND2 the record kind (empty if there is
    // none), F2 the key field. W1 and W2 are bottom and top, W3 the last number drawn and W4 the
    // step.
    static void Range(const QString &table, const QString &ind2, const QString &f2, const QString &w1,
                      const QString &w2, const QString &w3, const QString &w4)
    {
        Sql("insert into QORDEF (SATZART, IND1, IND2, F2, W1, W2, W3, W4) values ('TI', :T, :I, :F, :W1, :W2, :W3, :W4)",
            "T;I;F;W1;W2;W3;W4", QVariantList{table, ind2, f2, w1, w2, w3, w4});
    }

    // Reads the last number drawn. The key field is not part of the condition, so a test should
    // keep to one range per table and record kind.
    static QString W3(const QString &table, const QString &ind2 = {})
    {
        return VarField(Sql("select W3 from QORDEF where SATZART = 'TI' and IND1 = :T and IND2 = :I", "T;I",
                            QVariantList{table, ind2}),
                        "W3")
            .toString();
    }

    // Inserts by plain SQL, past TsTable, so the range row is not moved and the numbers count as
    // taken behind its back.
    static void AddKst(std::initializer_list<int> numbers)
    {
        for (int n : numbers)
            Sql("insert into KST (KSTNR) values (:N)", "N", n);
    }

    // Returns an open table without an owner. With ShowMessages off, new records are created
    // without asking; tests about questions must switch it on again or build their own table.
    static std::unique_ptr<TsTable> Table(const QString &name, const QString &select, const QString &updateTable)
    {
        auto t = std::make_unique<TsTable>();
        t->setObjectName(name);
        t->ShowMessages = false;
        t->SetSelectSQL(select);
        t->SetUpdateTableName(updateTable);
        t->Open();
        return t;
    }

    static std::unique_ptr<TsTable> Kst(const QString &select = "select * from KST order by KSTNR")
    {
        return Table("TA_Kst", select, "KST");
    }

    // Records the messages shown and hands out the queued answers. As a fixture member it is new
    // for each test, so nothing carries over.
    TMsgResponder msgs;
    TsDatabase *m_previous = nullptr;
};

std::unique_ptr<TestDatabase> NumberingTest::s_db;

// Each case writes a range row, adds rows that already exist and asks for a new record. With last
// number 10, step 1 and rows 11 and 12 present, the draw moves on to 13, and 13 is also stored in
// W3. A last number of 999 equals the top, so counting restarts at 1 + 1 = 2.
TEST_F(NumberingTest, NewRecordsFromTheRange)
{
    const struct {
        const char *name;
        const char *table, *key, *w1, *w2, *w3, *w4;
        std::initializer_list<int> existing;  // KST rows
        const char *given;
        bool result;
        QString used;  // the key afterwards
        QString w3After;
    } cases[] = {
        {"top of the range restarts at the bottom plus the step", "KST", "KSTNR", "1", "999", "999", "1", {}, "", true,
         "2", "2"},
        {"empty last value, step 5", "KST", "KSTNR", "1", "999", "", "5", {}, "", true, "5", "5"},
        {"drawn numbers taken meanwhile are skipped", "KST", "KSTNR", "1", "999", "10", "1", {11, 12}, "", true, "13",
         "13"},
        {"text key A9", "KTR", "KTRNR", "A0", "", "A9", "1", {}, "", true, "B0", "B0"},
        {"text key ZZ", "KTR", "KTRNR", "A", "", "ZZ", "1", {}, "", true, "AAA", "AAA"},
        {"quote in a text key", "KTR", "KTRNR", "A", "", "X\"9", "1", {}, "", true, "Y\"01", "Y\"01"},
        {"given value is used, the range stays", "KST", "KSTNR", "1", "999", "10", "1", {}, "777", true, "777", "10"},
        {"given value that exists fails silently", "KST", "KSTNR", "1", "999", "10", "1", {100}, "100", false, "100",
         "10"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Clean();
        Range(c.table, "", c.key, c.w1, c.w2, c.w3, c.w4);
        AddKst(c.existing);
        auto t = Table("TA_Tab", QString("select * from %1").arg(c.table), c.table);
        // Goes in as the wish and comes out as the key used. An empty text asks for the next
        // number of the range.
        QVariant value = c.given;
        EXPECT_EQ(t->NewRecordWithKey(c.key, value, true), c.result);
        EXPECT_EQ(value.toString(), c.used);
        EXPECT_EQ(t->FieldByName(c.key)->AsString(), c.used);
        // A successful call has already posted the record. After a duplicate given key the insert
        // is still open, which is why the field still shows 100.
        EXPECT_EQ(t->State(), c.result ? TDataSetState::dsBrowse : TDataSetState::dsInsert);
        // The flag must be down again after success and after refusal alike.
        EXPECT_FALSE(t->InNumberingPost);
        EXPECT_EQ(W3(c.table), c.w3After);
        EXPECT_TRUE(msgs.messages.empty()) << msgs.Texts().join('\n').toStdString();
        if (c.result) {
            // Counts in the database itself, not in the dataset, so the record must really have
            // been stored. The key is bound as a parameter because one case contains a quote.
            EXPECT_EQ(VarField(Sql(QString("select count(*) N from %1 where %2 = :K").arg(c.table, c.key), "K", c.used),
                               "N")
                          .toString(),
                      "1");
            EXPECT_FALSE(t->FieldByName("SATZUUID")->AsString().isEmpty());  // through the audited post
        }
    }
}

// The last number is 2 and the top is 3, but 3 is taken, so the draw runs out. Number 1 is free,
// yet the draw does not go back to it. Integer and text keys give the same text under different
// message keys.
TEST_F(NumberingTest, RangeExhaustedCancelsTheRecord)
{
    const struct {
        const char *table, *key, *w1, *w2, *w3;
        const char *msgKey;
    } cases[] = {
        {"KST", "KSTNR", "1", "3", "2", "sTable_1406"},
        {"KTR", "KTRNR", "1", "3", "2", "sTable_1410"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        Clean();
        Range(c.table, "", c.key, c.w1, c.w2, c.w3, "1");
        Sql(QString("insert into %1 (%2) values ('3')").arg(c.table, c.key));
        auto t = Table("TA_Tab", QString("select * from %1").arg(c.table), c.table);
        QVariant value;
        try {
            t->NewRecordWithKey(c.key, value, true);
            FAIL() << "no error";
        } catch (const EStechError &e) {
            EXPECT_EQ(e.message(), "Kein Einfügen möglich. Wertebereich: 1-3");
            EXPECT_EQ(e.key(), c.msgKey);
        }
        // The exception must leave nothing behind: the insert is cancelled, only the row inserted
        // beforehand remains, and the range still stands at 2.
        EXPECT_EQ(t->State(), TDataSetState::dsBrowse);
        EXPECT_EQ(t->RecordCount(), 1);
        EXPECT_EQ(W3(c.table), "2");
    }
}

// The steps build on each other. Range A must stay at 4 through all refusals and move to 5 only
// with the Yes, while range B stays at 40 throughout.
TEST_F(NumberingTest, RecordKindsDefaultsQuestionsAndRefusals)
{
    Range("ZT_TM", "A", "TAGESMODELLNR", "1", "999", "4", "1");
    Range("ZT_TM", "B", "TAGESMODELLNR", "1", "999", "40", "1");
    TsTable t;
    t.setObjectName("TA_TM");
    // The record kind does two jobs here: it selects the range row with IND2 = A and fills SATZART
    // in the new record.
    t.AddSatzart("SATZART", "A");
    t.SetSelectSQL("select * from ZT_TM");
    t.SetUpdateTableName("ZT_TM");
    // One default per line, split at the first equals sign, so BEZEICHNUNG receives "Neu=Modell".
    // FEHLT is not a column and is skipped without an error.
    t.Defaultfields = "BEZEICHNUNG=Neu=Modell\r\nFEHLT=1\r\nSOLLZEIT=28800";
    // The range supplies only TAGESMODELLNR; the GUID has to come from this handler.
    t.OnNewRecord = [](TsDataSet *d) { d->FieldByName("GUID")->SetAsString(TsCustomTable::NewGuid()); };
    t.Open();

    // The question answered No creates nothing.
    msgs.Answer(mrNo);
    // An invalid QVariant also asks for the next number. ShowMessages keeps its default here, so
    // the question appears.
    QVariant value;
    EXPECT_FALSE(t.NewRecordWithKey("TAGESMODELLNR", value, true));
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().kind, "?JN");
    EXPECT_EQ(msgs.Last().caption, "Abfrage");
    EXPECT_EQ(msgs.Last().key, "sTable_1380");
    EXPECT_EQ(msgs.Last().text, "Soll ein neuer Datensatz angelegt werden?");
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_EQ(W3("ZT_TM", "A"), "4");

    // The close box and a question that could not be shown are no Yes either.
    for (const int answer : {mrCancel, mrNone}) {
        msgs.Answer(answer);
        // The value is also an output, so it is emptied before each call; a key left in it would
        // count as given.
        value = QVariant();
        EXPECT_FALSE(t.NewRecordWithKey("TAGESMODELLNR", value, true)) << answer;
        EXPECT_TRUE(t.IsEmpty()) << answer;
    }
    EXPECT_EQ(W3("ZT_TM", "A"), "4");

    msgs.Answer(mrYes);
    value = QVariant();
    // The field name is written in small letters on purpose: it must match regardless of case,
    // both for the column and for the range row.
    ASSERT_TRUE(t.NewRecordWithKey("tagesmodellnr", value, true));
    EXPECT_EQ(value.toString(), "5");
    EXPECT_EQ(t.FieldByName("SATZART")->AsString(), "A");
    EXPECT_EQ(t.FieldByName("BEZEICHNUNG")->AsString(), "Neu=Modell");
    EXPECT_EQ(t.FieldByName("SOLLZEIT")->AsInteger(), 28800);
    EXPECT_EQ(W3("ZT_TM", "A"), "5");
    EXPECT_EQ(W3("ZT_TM", "B"), "40");

    // Without a range row for the field only a given value will do.
    try {
        value = QVariant();
        t.NewRecordWithKey("SOLLZEIT", value, true);
        FAIL() << "no error";
    } catch (const EStechError &e) {
        EXPECT_EQ(e.message(), "Objekt: TA_TM\r\nKeyFields falsch: SOLLZEIT");
        EXPECT_EQ(e.key(), "sTable_1356");
    }

    // Rights level 2 of the owning form refuses inserting, with its own message.
    msgs.Clear();
    // Set before the owned table is created, so that its rights query gets this answer.
    BasisDef.OnAction = [](QObject *, const QString &, int, QString &result, const QString &, const QString &,
                           const QString &, const QString &, const QString &, QObject *, int, int) { result = "Recht=2"; };
    TestForm form;
    // The form is the owner: it makes the rights check apply and deletes the table at the end of
    // the test.
    auto *owned = new TsTable(&form);
    owned->RechtAktiv = true;
    owned->AddSatzart("SATZART", "A");
    owned->SetSelectSQL("select * from ZT_TM");
    owned->SetUpdateTableName("ZT_TM");
    owned->Open();
    value = QVariant();
    EXPECT_FALSE(owned->NewRecordWithKey("TAGESMODELLNR", value, true));
    // Exactly one message means the refusal comes before the question whether to create a record.
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().kind, "!O");
    EXPECT_EQ(msgs.Last().caption, "Warnung");
    EXPECT_EQ(msgs.Last().key, "sTable_1370");
    EXPECT_EQ(msgs.Last().text, "Sie haben keine Rechte einen neuen Datensatz anzulegen!");
    EXPECT_EQ(owned->State(), TDataSetState::dsBrowse);
}

// A range row exists and a key is given, so the missing update table is the only obstacle. The
// answer is a warning and false, not an exception.
TEST_F(NumberingTest, NoNewRecordWithoutAnUpdateTable)
{
    Range("KST", "", "KSTNR", "1", "999", "1", "1");
    TsTable t;
    t.SetSelectSQL("select * from KST");
    t.Open();
    QVariant value = 5;
    EXPECT_FALSE(t.NewRecordWithKey("KSTNR", value, true));
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().kind, "!O");
    EXPECT_EQ(msgs.Last().caption, "Warnung");
    EXPECT_EQ(msgs.Last().key, "sTable_1376");
    EXPECT_EQ(msgs.Last().text, "Es ist keine Neuanlage möglich!");
}

// The search goes to the first record whose key is equal to or later than the wanted one. P1;d
// lies after P1;a and P1;c, so it reaches P2;a. If nothing follows, the result is false and the
// cursor ends on the last record.
TEST_F(NumberingTest, FindNearest)
{
    AddKst({100, 200, 300});
    Sql("insert into USERTABLE (PROGRAMM, BEDIENERNR) values ('P1', 'a')");
    Sql("insert into USERTABLE (PROGRAMM, BEDIENERNR) values ('P1', 'c')");
    Sql("insert into USERTABLE (PROGRAMM, BEDIENERNR) values ('P2', 'a')");
    for (const auto &[typ, nr, jahr] : {std::tuple{"U", 1, 2023}, {"U", 1, 2025}, {"U", 2, 2020}})
        Sql("insert into ZT_ZEITTYP (ZEITTYP, PERSONALNR, JAHR) values (:Z, :P, :J)", "Z;P;J", QVariantList{typ, nr, jahr});
    auto kst = Kst();
    // In the full table 150 would lead to 200. This dataset leaves that row out, so the search
    // must answer 300.
    auto kstWithout200 = Kst("select * from KST where KSTNR <> 200 order by KSTNR");
    auto user = Table("TA_User", "select * from USERTABLE order by PROGRAMM, BEDIENERNR", "USERTABLE");
    auto zeittyp = Table("TA_Zeittyp", "select * from ZT_ZEITTYP order by ZEITTYP, PERSONALNR, JAHR", "ZT_ZEITTYP");

    const struct {
        const char *name;
        TsTable *table;
        // Several fields may be separated by a semicolon or a comma; an empty text stands for the
        // table's own key fields.
        const char *keys;
        QVariant values;
        bool found;
        QString at;  // key fields of the record reached, ";"-joined
    } cases[] = {
        {"exact", kst.get(), "KSTNR", 200, true, "200"},
        {"between", kst.get(), "KSTNR", "250", true, "300"},
        {"before the first", kst.get(), "KSTNR", 5, true, "100"},
        {"beyond the last", kst.get(), "KSTNR", 999, false, "300"},
        {"the dataset's own condition", kstWithout200.get(), "KSTNR", 150, true, "300"},
        {"two keys", user.get(), "PROGRAMM;BEDIENERNR", QVariantList{"P1", "b"}, true, "P1;c"},
        {"two keys, next first key", user.get(), "PROGRAMM,BEDIENERNR", QVariantList{"P1", "d"}, true, "P2;a"},
        {"two keys beyond", user.get(), "PROGRAMM;BEDIENERNR", QVariantList{"P3", "a"}, false, "P2;a"},
        {"three keys", zeittyp.get(), "ZEITTYP;PERSONALNR;JAHR", QVariantList{"U", 1, 2024}, true, "U;1;2025"},
        {"update key fields", kst.get(), "", 101, true, "200"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The tables are reused from case to case, so each search starts from the first record and
        // not from where the last one ended.
        c.table->First();
        const bool found = QString(c.keys).isEmpty() ? c.table->Lookup("", c.values, "PSFINDNEAREST").toBool()
                                                     : c.table->FindNearest(c.keys, c.values);
        EXPECT_EQ(found, c.found);
        QStringList at;
        for (const QString &k : c.table->KeyFields().split(';'))
            at << c.table->FieldByName(k)->AsString();
        EXPECT_EQ(at.join(';'), c.at);
        // Controls must be enabled again after a hit and after a miss, or bound controls would
        // stop following the table.
        EXPECT_FALSE(c.table->ControlsDisabled());
    }
}

// G2 exists but belongs to kind B, so the search for kind A passes it and stops at G3. The search
// field also need not be the key field, which is GUID here.
TEST_F(NumberingTest, FindNearestWithinTheRecordKinds)
{
    for (const auto &[kind, group] : {std::pair{"A", "G1"}, {"B", "G2"}, {"A", "G3"}})
        Sql("insert into ZT_MG (GUID, SATZART, GRUPPE) values (:G, :S, :N)", "G;S;N",
            QVariantList{TsCustomTable::NewGuid(), kind, group});
    TsTable mg;
    mg.AddSatzart("SATZART", "A");
    mg.SetSelectSQL("select * from ZT_MG order by GRUPPE");
    mg.SetUpdateTableName("ZT_MG");
    mg.SetKeyFields("GUID");
    // Closed: the search opens it.
    EXPECT_TRUE(mg.FindNearest("GRUPPE", "G2"));
    EXPECT_EQ(mg.FieldByName("GRUPPE")->AsString(), "G3");
}

// An existing key only moves the cursor and leaves the table browsing. An unknown key creates the
// record and opens it for editing.
TEST_F(NumberingTest, FindOrCreate)
{
    Range("KST", "", "KSTNR", "1", "999", "500", "1");
    AddKst({100, 200});
    Sql("insert into USERTABLE (PROGRAMM, BEDIENERNR) values ('P1', 'a')");
    Sql("insert into USERTABLE (PROGRAMM, BEDIENERNR) values ('P1', 'c')");
    auto kst = Kst();
    auto user = Table("TA_User", "select * from USERTABLE order by PROGRAMM, BEDIENERNR", "USERTABLE");

    EXPECT_TRUE(user->FindOrCreate("PROGRAMM;BEDIENERNR", QVariantList{"P1", "c"}));
    EXPECT_EQ(user->FieldByName("BEDIENERNR")->AsString(), "c");
    EXPECT_EQ(user->State(), TDataSetState::dsBrowse);

    EXPECT_TRUE(kst->Lookup("", "200", "psFindEdit").toBool());
    EXPECT_EQ(kst->FieldByName("KSTNR")->AsInteger(), 200);

    // A marker value, so that the check below proves the call wrote the new key here.
    kst->NewKeyValue = "alt";
    EXPECT_TRUE(kst->FindOrCreate("KSTNR", 555));
    EXPECT_EQ(kst->NewKeyValue, "555");
    // The state is dsEdit, not dsInsert: the new record is already stored and was then opened
    // again. Cancel() therefore ends just the editing.
    EXPECT_EQ(kst->State(), TDataSetState::dsEdit);
    EXPECT_EQ(kst->FieldByName("KSTNR")->AsInteger(), 555);
    kst->Cancel();
    EXPECT_EQ(W3("KST"), "500");  // a given key does not move the range

    // Without an update table the empty field list has no key fields to fall back on, so the error
    // names an empty field. In the second round KSTNR is found and the error names FEHLT.
    for (const char *fields : {"", "KSTNR;FEHLT"}) {
        TsTable noKeys;
        noKeys.setObjectName("TA_Ohne");
        noKeys.SetSelectSQL("select * from KST");
        noKeys.Open();
        try {
            noKeys.FindOrCreate(fields, 1);
            FAIL() << "no error";
        } catch (const EStechError &e) {
            EXPECT_EQ(e.message(), QString("Das Feld \"%1\" ist nicht vorhanden! [TA_Ohne]").arg(*fields ? "FEHLT" : ""));
        }
    }
}

// Text set into the field named by Primarykeyfield acts as a search and not as a change of the
// record. The steps depend on each other, moving from 100 to 200, then to the new 450 and on to
// 501.
TEST_F(NumberingTest, TypingIntoThePrimaryKeyField)
{
    Range("KST", "", "KSTNR", "1", "999", "500", "1");
    AddKst({100, 200});
    auto kst = Kst();
    // Kst() switched messages off, but the questions are part of what is tested here.
    kst->ShowMessages = true;
    kst->Primarykeyfield = "KSTNR";
    // Reopened so that the open takes place with the primary key field set; the field pointer is
    // fetched only afterwards.
    kst->Close();
    kst->Open();
    TsField *key = kst->FieldByName("KSTNR");
    ASSERT_TRUE(kst->Locate("KSTNR", 100));

    key->SetText("100");  // the current key: nothing happens
    EXPECT_EQ(key->AsInteger(), 100);
    EXPECT_EQ(kst->State(), TDataSetState::dsBrowse);

    key->SetText("200");
    EXPECT_EQ(key->AsInteger(), 200);
    EXPECT_TRUE(msgs.messages.empty());

    msgs.Answer(mrYes);
    key->SetText("450");  // unknown: created with that key, the range stays
    EXPECT_EQ(key->AsInteger(), 450);
    EXPECT_EQ(kst->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(W3("KST"), "500");

    // Empty text with unsaved changes: save first, then the next number.
    kst->Edit();
    // An unsaved change in record 450 that must survive the move to the next new record.
    kst->FieldByName("BEZEICH1")->SetAsString("geändert");
    msgs.Clear();
    // The answers are used in order: the first for saving, the second for creating the record.
    msgs.Answer(mrYes);
    msgs.Answer(mrYes);
    key->SetText("");
    ASSERT_EQ(msgs.messages.size(), 2u);
    EXPECT_EQ(msgs.messages[0].kind, "?_JN");
    EXPECT_EQ(msgs.messages[0].caption, "");
    EXPECT_EQ(msgs.messages[0].key, "");
    EXPECT_EQ(msgs.messages[0].text, "Die Daten wurden geändert.\r\n\r\nSpeichern J/N");
    EXPECT_EQ(msgs.messages[1].key, "sTable_1380");
    // Read from the database, which shows that the change was saved to 450 before the table moved
    // on.
    EXPECT_EQ(VarField(Sql("select BEZEICH1 from KST where KSTNR = 450"), "BEZEICH1").toString(), "geändert");
    // The given key 450 had left the range at 500, so the next number drawn is 501, and this time
    // the range moves with it.
    EXPECT_EQ(key->AsInteger(), 501);
    EXPECT_EQ(W3("KST"), "501");
}

// Values are converted to the type of the field: 12.7 becomes 12 for an integer, an empty text
// becomes 0, and "2,5" is read with a decimal comma. For the text field the integer 5 stays an
// integer, and for an unknown field the value comes back unchanged.
TEST_F(NumberingTest, KeyValueForField)
{
    TsTable t;
    // RDB$DATABASE is a Firebird system table with a single row, so the casts give one column of
    // each type without any test data.
    t.SetSelectSQL("select cast(1 as integer) I, cast(1 as double precision) F, cast('today' as date) D, "
                   "cast('x' as varchar(5)) S from RDB$DATABASE");
    t.Open();
    const struct {
        const char *field;
        QVariant value, expected;
    } cases[] = {
        {"I", "12abc", 12},
        {"i", 12.7, 12},
        {"I", "", 0},
        {"F", "2,5", 2.5},
        {"D", "15.03.2024", QVariant::fromValue(TDateTime(EncodeDate(2024, 3, 15)))},
        {"S", 5, 5},
        {"FEHLT", "x", "x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        const QVariant v = t.KeyValueForField(c.field, c.value);
        // The type is checked separately because comparing QVariants converts between number
        // types, so 12 and 12.0 would count as equal.
        EXPECT_EQ(v.typeId(), c.expected.typeId());
        if (c.expected.canConvert<TDateTime>() && c.expected.typeId() == qMetaTypeId<TDateTime>())
            EXPECT_EQ(v.value<TDateTime>().value, c.expected.value<TDateTime>().value);
        else
            EXPECT_EQ(v, c.expected);
    }
}

}  // namespace
