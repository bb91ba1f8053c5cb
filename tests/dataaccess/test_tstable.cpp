// TsTable against a real installation database: record kinds, key discovery, generated writes,
// audit columns, rights, notifications and the error dialogs.
#include <QDateTime>
#include <gtest/gtest.h>

#include "dataaccess/fberror.h"
#include "dataaccess/tsquery.h"
#include "dataaccess/tstable.h"
#include "foundation/basisdef.h"
#include "foundation/clock.h"
#include "foundation/eabort.h"
#include "foundation/textutils.h"
#include "support/msgresponder.h"
#include "support/testdatabase.h"

namespace {

// The statement goes to the default database held in BasisDef, so SetUp must have set one before
// the first call. Names is a list split by semicolons and matched by position with the values, as
// in "G;S;GR" with a list of three. A single value can be passed bare, as in "G" with one guid.
QVariant Sql(const QString &sql, const QString &names = {}, const QVariant &values = {})
{
    QVariant result;
    ExecSQLVariant(sql, names, result, false, QString(), values);
    return result;
}

// The value comes back as text, so counts are compared with strings such as "2". Mind the argument
// order: values come before names here, while Sql takes names before values.
QString Column(const QString &sql, const QString &column, const QVariant &values = {}, const QString &names = {})
{
    return VarField(Sql(sql, names, values), column).toString();
}

// An owner that counts as a form: it records notifications and answers ".POST".
class TestForm : public QObject, public IDatasetNotifyTarget
{
public:
    bool windowExists = true;
    // Returned only for messages ending in ".POST". Any value other than 0 refuses the post.
    int postAnswer = 0;
    QStringList received;

    bool DatasetWindowExists() const override { return windowExists; }
    int DatasetNotify(const QString &message) override
    {
        // The message is recorded before the answer is chosen, so a post that gets refused still
        // appears in the list.
        received << message;
        return message.endsWith(".POST") ? postAnswer : 0;
    }
};

class TsTableTest : public ::testing::Test
{
protected:
    // One database serves the whole suite. Rows are cleared by SetUp, but schema changes such as
    // triggers stay until the test that made them drops them.
    static std::unique_ptr<TestDatabase> s_db;
    static void SetUpTestSuite() { s_db = std::make_unique<TestDatabase>(); }
    static void TearDownTestSuite() { s_db.reset(); }

    // The default database has to be set before the deletes at the end, because Sql works on the
    // default. Emptying the tables before each test, not after it, keeps rows left by a test that
    // stopped early out of the next one.
    void SetUp() override
    {
        m_previous = BasisDef.DefaultDatabase();
        BasisDef.SetDefaultDatabase(&s_db->Db());
        BasisDef.SetVar("Bedname", "TESTER");
        // A fixed time of 15.03.2024 08:05:00 lets the audit stamps be compared exactly.
        SetClock([] { return QDateTime(QDate(2024, 3, 15), QTime(8, 5, 0)); });
        for (const char *table : {"ZT_ANTRAG", "ZT_MG", "ZT_JAHR", "ZT_ANTRAG_STATUS", "ZT_KALENDER"})
            Sql(QString("delete from ") + table);
    }

    // Tests install OnAction handlers that capture their own locals by reference. Those locals are
    // gone by now, so the handler must be removed before anything else can call it.
    void TearDown() override
    {
        SetClock({});
        BasisDef.OnAction = nullptr;
        BasisDef.SetVar("Bedname", "");
        BasisDef.SetDefaultDatabase(m_previous);
    }

    // Each call makes a new GUID, so the same pair of SATZART and GRUPPE can be stored more than
    // once.
    void AddGroup(const QString &satzart, const QString &gruppe)
    {
        Sql("insert into ZT_MG (GUID, SATZART, GRUPPE) values (:G, :S, :GR)", "G;S;GR",
            QVariantList{TsTable::NewGuid(), satzart, gruppe});
    }

    // A request table over ZT_ANTRAG.
    std::unique_ptr<TsTable> Antrag(QObject *owner = nullptr)
    {
        // The caller holds the table through the returned pointer. Declare the owner before that
        // pointer, as the tests do, so that the table is destroyed while its owner still exists.
        // The object name set below is the prefix of the notifications, as in "TA_Antrag.SCROLL".
        auto t = std::make_unique<TsTable>(owner);
        t->setObjectName("TA_Antrag");
        t->SetSelectSQL("select * from ZT_ANTRAG order by GUID");
        t->SetUpdateTableName("ZT_ANTRAG");
        return t;
    }

    // Collects the messages shown during a test with kind, text and key. As a fixture member it
    // starts empty for each test, but a loop inside one test has to clear it itself.
    TMsgResponder msgs;
    TsDatabase *m_previous = nullptr;
};

std::unique_ptr<TestDatabase> TsTableTest::s_db;

TEST_F(TsTableTest, WithoutDatabaseNothingHappens)
{
    // Cleared before the table is constructed, so the table has no chance to pick up the database
    // that SetUp installed. TearDown restores m_previous in any case.
    BasisDef.SetDefaultDatabase(nullptr);
    TsTable t;
    t.setObjectName("TA_Ohne");
    t.SetSelectSQL("select * from ZT_MG");
    // A plain try block is used because both the text and the key of the error are checked. The
    // text ends with the object name in brackets, which tells the user which table failed.
    try {
        t.Open();
        FAIL() << "opened without a database";
    } catch (const EStechError &e) {
        EXPECT_EQ(e.message(), "Die Database ist nicht angeschlossen! [TA_Ohne]");
        EXPECT_EQ(e.key(), "sTable_1028");
    }
    EXPECT_FALSE(t.Active());
    EXPECT_EQ(t.Database(), nullptr);
}

// The three rows are A/G1, A/G2 and B/G1. Without record kinds the table sees all three; with
// SATZART = A and GRUPPE = G1 only the first is left.
TEST_F(TsTableTest, RecordKindConditionAndParameters)
{
    AddGroup("A", "G1");
    AddGroup("A", "G2");
    AddGroup("B", "G1");
    // The statement has its own where and order by, so the condition has to be merged between them
    // and cannot simply be added at the end.
    const QString select = "select GUID, SATZART, GRUPPE from ZT_MG where GRUPPE <> 'X' order by GRUPPE";

    TsTable plain;
    plain.SetSelectSQL(select);
    plain.Open();
    EXPECT_EQ(plain.EffectiveSelectSQL(), select);
    EXPECT_EQ(plain.RecordCount(), 3);

    TsTable t;
    t.SetSelectSQL(select);
    t.SetUpdateTableName("ZT_MG");
    t.AddSatzart("SATZART", "A");
    t.AddSatzart("GRUPPE", "G1");
    t.Open();
    // The record kinds form one condition named "Satzarten". Its parts are joined with "and" in
    // the order they were added, and each value travels as a parameter named "$S_" plus the field
    // name.
    const TsCondition *c = t.FindCondition("Satzarten");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Text, "SATZART = :$S_SATZART and GRUPPE = :$S_GRUPPE");
    EXPECT_TRUE(c->Enabled);
    EXPECT_EQ(t.EffectiveSelectSQL(), "select GUID, SATZART, GRUPPE from ZT_MG where (GRUPPE <> 'X') and "
                                      "(SATZART = :$S_SATZART and GRUPPE = :$S_GRUPPE) order by GRUPPE");
    EXPECT_EQ(t.SelectParam("$S_SATZART")->Value.toString(), "A");
    // Parameter names are found regardless of case.
    EXPECT_EQ(t.SelectParam("$s_gruppe")->Value.toString(), "G1");
    EXPECT_EQ(t.RecordCount(), 1);

    // A new record gets the record kinds written into it.
    t.Append();
    // Only the GUID is set by hand. SATZART and GRUPPE must come from the record kinds, otherwise
    // the new row would fall outside the table's own condition.
    t.FieldByName("GUID")->SetAsString(TsTable::NewGuid());
    t.Post();
    EXPECT_EQ(t.FieldByName("SATZART")->AsString(), "A");
    // Two rows: the A/G1 row from AddGroup and the one just posted.
    EXPECT_EQ(Column("select count(*) N from ZT_MG where SATZART = 'A' and GRUPPE = 'G1'", "N"), "2");

    // Closing removes the condition again, so the effective statement is the one that was set.
    t.Close();
    EXPECT_EQ(t.FindCondition("Satzarten"), nullptr);
    EXPECT_EQ(t.EffectiveSelectSQL(), select);
}

TEST_F(TsTableTest, KeyDiscovery)
{
    TsTable t;
    QStringList indexes;
    // The table name is accepted in lower case, and the key fields come back joined by semicolons.
    // The index list names the columns of each index after the equals sign, joined by commas.
    EXPECT_EQ(t.DiscoverKeyFields("zt_kalender", &indexes), "PERSONALNR;DATUM");
    EXPECT_TRUE(indexes.contains("1,0,PK_ZT_KALENDER=PERSONALNR,DATUM")) << indexes.join(" | ").toStdString();
    EXPECT_EQ(t.DiscoverKeyFields("ZT_JAHR", &indexes), "");
    // The list is compared as a whole, so it also shows that a second call replaces the entries of
    // the first. ZT_JAHR has an index over PERSONALNR and JAHR, yet this index does not count as a
    // key.
    EXPECT_EQ(indexes, QStringList({"1,1,ZT_JAHR_PERSJAHR=PERSONALNR,JAHR"}));
    EXPECT_EQ(t.DiscoverKeyFields("ZT_ANTRAG"), "GUID");
    // The name is a value, not statement text.
    EXPECT_EQ(t.DiscoverKeyFields("ZT_JAHR\" or \"1\" = \"1"), "");
    EXPECT_EQ(t.DiscoverKeyFields("ZT_JAHR' or '1' = '1"), "");

    TsTable jahr;
    jahr.SetSelectSQL("select * from ZT_JAHR");
    jahr.SetUpdateTableName("ZT_JAHR");
    jahr.Open();
    // Nobody set KeyFields; opening with an update table name finds them. An empty result does not
    // stop the table from opening. Only writing is refused, as UpdateWritesOnlyModifiedFields
    // shows.
    EXPECT_EQ(jahr.KeyFields(), "");
    TsTable status;
    status.SetSelectSQL("select * from ZT_ANTRAG_STATUS");
    status.SetUpdateTableName("ZT_ANTRAG_STATUS");
    status.Open();
    EXPECT_EQ(status.KeyFields(), "A_GUID;MG_GUID");
}

TEST_F(TsTableTest, AuditColumnsAndNullDefaults)
{
    auto t = Antrag();
    t->Open();
    t->Append();
    const QString guid = TsTable::NewGuid();
    t->FieldByName("GUID")->SetAsString(guid);
    // A value of blanks counts as empty, so the post replaces it with a generated one.
    t->FieldByName("SATZUUID")->SetAsString("   ");
    t->Post();
    const QString uuid = t->FieldByName("SATZUUID")->AsString();
    // The text form of a UUID has 32 hex digits and 4 hyphens, 36 characters in all.
    EXPECT_EQ(uuid.size(), 36);
    EXPECT_EQ(uuid, uuid.toUpper());
    EXPECT_NE(uuid, guid);
    // A TDateTime counts days, with the time as a fraction of a day: 08:05 is 485 of 1440 minutes,
    // about 0.3368. Adding the two parts therefore gives the full moment.
    const TDateTime created = EncodeDate(2024, 3, 15) + EncodeTime(8, 5, 0);
    const QVariant row = Sql("select * from ZT_ANTRAG where GUID = :G", "G", guid);
    EXPECT_EQ(VarField(row, "CREATEBED").toString(), "TESTER");
    EXPECT_EQ(VarField(row, "CREATEDATUM").toString(), "15.03.2024 08:05:00");
    EXPECT_EQ(VarField(row, "AENDBED").toString(), "TESTER");
    EXPECT_EQ(VarField(row, "STATUS").toString(), "0");  // NULL integer -> 0
    EXPECT_EQ(VarField(row, "TEXT").toString(), "");
    // The line above cannot tell NULL from an empty text, since both read as "". The server can:
    // TEXT = '' does not match NULL, so a count of 1 proves that an empty text was stored, while
    // the date VON stayed NULL.
    EXPECT_EQ(Column("select count(*) N from ZT_ANTRAG where TEXT = '' and VON is null", "N"), "1");
    // The open table shows the stamp as well, without a call to Refresh.
    EXPECT_EQ(t->FieldByName("CREATEDATUM")->AsDateTime(), created);

    // Editing changes who and when changed it, not who created it.
    BasisDef.SetVar("Bedname", "ANDERER");
    // User and time both differ from the first post, so a creation column that was overwritten by
    // mistake would show.
    SetClock([] { return QDateTime(QDate(2024, 3, 16), QTime(9, 0, 0)); });
    t->Edit();
    t->FieldByName("TEXT")->SetAsString("geändert");
    t->Post();
    const QVariant edited = Sql("select * from ZT_ANTRAG where GUID = :G", "G", guid);
    EXPECT_EQ(VarField(edited, "AENDBED").toString(), "ANDERER");
    EXPECT_EQ(VarField(edited, "AENDDATUM").toString(), "16.03.2024 09:00:00");
    EXPECT_EQ(VarField(edited, "CREATEBED").toString(), "TESTER");
    EXPECT_EQ(VarField(edited, "CREATEDATUM").toString(), "15.03.2024 08:05:00");
    EXPECT_EQ(VarField(edited, "SATZUUID").toString(), uuid);
    EXPECT_EQ(VarField(edited, "TEXT").toString(), "geändert");

    // A GUID the caller set stays.
    t->Append();
    t->FieldByName("GUID")->SetAsString(TsTable::NewGuid());
    t->FieldByName("SATZUUID")->SetAsString("EIGENE-UUID");
    t->Post();
    EXPECT_EQ(t->FieldByName("SATZUUID")->AsString(), "EIGENE-UUID");
}

TEST_F(TsTableTest, UpdateWritesOnlyModifiedFields)
{
    const QString guid = TsTable::NewGuid();
    Sql("insert into ZT_ANTRAG (GUID, TEXT, STATUS) values (:G, 'alt', 0)", "G", guid);
    // Both tables are opened before either writes, so b keeps a copy of the row with the text
    // 'alt' while a changes it.
    auto a = Antrag();
    auto b = Antrag();
    a->Open();
    b->Open();
    a->Edit();
    a->FieldByName("TEXT")->SetAsString("von A");
    a->Post();
    // b still holds the old text; its post must not write it back.
    b->Edit();
    b->FieldByName("STATUS")->SetValue(2);
    // Counted after Edit and the assignment, so the difference covers the post alone.
    const quint64 before = b->StatementCount();
    b->Post();
    EXPECT_EQ(b->StatementCount() - before, 2u);  // the update and the re-read
    EXPECT_EQ(b->FieldByName("TEXT")->AsString(), "von A");  // re-read after post
    // Read through a separate statement, so this checks the stored row and not the buffer of
    // either table.
    const QVariant row = Sql("select TEXT, STATUS from ZT_ANTRAG where GUID = :G", "G", guid);
    EXPECT_EQ(VarField(row, "TEXT").toString(), "von A");
    EXPECT_EQ(VarField(row, "STATUS").toString(), "2");

    // A post without changes sends nothing (a table without audit columns).
    Sql("insert into ZT_KALENDER (PERSONALNR, DATUM, TM_GUID) values (1, '15.03.2024', 'X')");
    TsTable kalender;
    kalender.SetSelectSQL("select * from ZT_KALENDER");
    kalender.SetUpdateTableName("ZT_KALENDER");
    kalender.Open();
    const quint64 opened = kalender.StatementCount();
    kalender.Edit();
    // The row already holds 'X'. Assigning an equal value does not mark the field as changed,
    // which leaves the post with nothing to send.
    kalender.FieldByName("TM_GUID")->SetAsString("X");
    kalender.Post();
    EXPECT_EQ(kalender.StatementCount(), opened);
    kalender.Delete();

    // Delete by key; a table without key fields refuses to write rather than guess.
    a->Refresh();
    // The count of 0 below shows that the row is gone from the database and not only from the
    // table.
    a->Delete();
    EXPECT_EQ(Column("select count(*) N from ZT_ANTRAG", "N"), "0");
    Sql("insert into ZT_JAHR (PERSONALNR, JAHR, JAHRANZ) values (1, 2024, 'x')");
    TsTable jahr;
    jahr.SetSelectSQL("select * from ZT_JAHR");
    jahr.SetUpdateTableName("ZT_JAHR");
    jahr.Open();
    jahr.Edit();
    jahr.FieldByName("JAHRANZ")->SetAsString("y");
    // The table has no key fields, so the update could not be limited to one row. One message is
    // shown and EAbort ends the call. The record stays in dsEdit with the user's input, and the
    // stored 'x' is untouched.
    EXPECT_THROW(jahr.Post(), EAbort);
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(jahr.State(), TDataSetState::dsEdit);
    EXPECT_EQ(Column("select JAHRANZ from ZT_JAHR", "JAHRANZ"), "x");
}

TEST_F(TsTableTest, RightsLevels)
{
    Sql("insert into ZT_ANTRAG (GUID) values (:G)", "G", TsTable::NewGuid());
    const QString edit = "Sie haben keine Rechte diesen Datensatz zu bearbeiten!";
    const QString insert = "Sie haben keine Rechte einen neuen Datensatz anzulegen!";
    const QString del = "Sie haben keine Rechte diesen Datensatz zu löschen!";
    // The level is the number the host sends after "Recht=". The cases show deleting refused at
    // level 1, inserting at level 2 and editing at level 3. An empty message stands for an action
    // that must go through.
    struct Case {
        int level;
        const char *action;
        QString message;  // empty: allowed
        const char *key;
    } cases[] = {
        {0, "delete", "", ""},
        {1, "edit", "", ""},
        {1, "insert", "", ""},
        {1, "delete", del, "sTable_1290"},
        {2, "insert", insert, "sTable_1278"},
        {3, "edit", edit, "sTable_1256"},
    };
    for (const Case &c : cases) {
        Sql("update ZT_ANTRAG set TEXT = 'x'");
        // The level 0 case really deletes the only row, so it is put back here. Each round then
        // starts with exactly one record, which the RecordCount check after a refusal relies on.
        if (Column("select count(*) N from ZT_ANTRAG", "N") == "0")
            Sql("insert into ZT_ANTRAG (GUID) values (:G)", "G", TsTable::NewGuid());
        TestForm form;
        int requests = 0;
        QString parameter;
        // The handler captures this round's locals by reference. It is replaced in the next round
        // before that round's table is opened, so it is never asked after they are gone.
        BasisDef.OnAction = [&](QObject *, const QString &name, int, QString &result, const QString &s1,
                                const QString &, const QString &, const QString &, const QString &, QObject *, int, int) {
            if (name == "GetFormRecht") {
                ++requests;
                parameter = s1;
                result = QString("Anzeige=1\r\nRecht=%1\r\n").arg(c.level);
            }
        };
        auto t = Antrag(&form);
        // Both are needed for a rights check: this flag and an owner that counts as a form. The
        // end of the test covers each one missing.
        t->RechtAktiv = true;
        t->Open();
        // The responder outlives the rounds, so messages of earlier refusals would spoil the
        // count.
        msgs.Clear();
        const QString action = c.action;
        bool aborted = false;
        try {
            if (action == "edit")
                t->Edit();
            else if (action == "insert")
                t->Append();
            else
                t->Delete();
        } catch (const EAbort &) {
            aborted = true;
        }
        SCOPED_TRACE(QString("level %1 %2").arg(c.level).arg(action).toStdString());
        // Level 1 with "delete" has a message and must abort; level 0 with "delete" has none and
        // must not.
        EXPECT_EQ(aborted, !c.message.isEmpty());
        if (c.message.isEmpty()) {
            EXPECT_TRUE(msgs.messages.empty());
        } else {
            ASSERT_EQ(msgs.messages.size(), 1u);
            EXPECT_EQ(msgs.Last().kind, "!");
            EXPECT_EQ(msgs.Last().text, c.message);
            EXPECT_EQ(msgs.Last().key, c.key);
            // The refusal comes before the table changes state, so it is still browsing and the
            // record is still there.
            EXPECT_EQ(t->State(), TDataSetState::dsBrowse);
            EXPECT_EQ(t->RecordCount(), 1);
        }
        t->Cancel();
        t->First();
        // Level 3 would refuse this Edit and the EAbort would leave the test. After the allowed
        // delete there is no record to edit.
        if (t->RecordCount() > 0 && c.level < 3)
            t->Edit();  // asks no second time
        t->Cancel();
        // One question covers both the action and the second Edit, because the table keeps the
        // level it was given.
        EXPECT_EQ(requests, 1);
        // The form is named to the host by its address as a decimal number. TestForm lists QObject
        // as its first base, so under the usual object layout both pointers have the same value.
        // Changing the order of the bases would break this comparison.
        EXPECT_EQ(parameter, "FormPointer=" + QString::number(reinterpret_cast<quintptr>(&form)));
        EXPECT_EQ(t->RightLevel(), c.level);
    }

    // Without rights checks, or owned by a data module, nobody is asked and nothing refused.
    int requests = 0;
    // This handler would answer level 3, so a table that asked by mistake would refuse the Edit
    // below and the test would fail at once.
    BasisDef.OnAction = [&](QObject *, const QString &, int, QString &result, const QString &, const QString &,
                            const QString &, const QString &, const QString &, QObject *, int, int) {
        ++requests;
        result = "Recht=3";
    };
    TestForm form;
    // A plain QObject does not implement IDatasetNotifyTarget, which is what sets a data module
    // apart from a form here.
    QObject dataModule;
    auto off = Antrag(&form);
    auto module = Antrag(&dataModule);
    module->RechtAktiv = true;
    for (TsTable *t : {off.get(), module.get()}) {
        t->Open();
        t->Edit();
        t->Cancel();
        EXPECT_EQ(t->RightLevel(), 0);
    }
    EXPECT_EQ(requests, 0);
}

TEST_F(TsTableTest, NotificationsToTheOwnerForm)
{
    Sql("insert into ZT_ANTRAG (GUID) values (:G)", "G", TsTable::NewGuid());
    TestForm form;
    auto t = Antrag(&form);
    t->Open();
    t->Append();
    t->FieldByName("GUID")->SetAsString(TsTable::NewGuid());
    t->Post();
    t->Locate("GUID", "gibt es nicht");
    // The whole list since opening is compared, so a missing, additional or reordered notification
    // fails the test.
    EXPECT_EQ(form.received, QStringList({"TA_Antrag.SCROLL", "TA_Antrag.INSERT", "TA_Antrag.SCROLL", "TA_Antrag.POST",
                                          "TA_Antrag.SCROLL"}));

    // A non-zero answer to ".POST" keeps the record being edited.
    form.postAnswer = 1;
    t->Edit();
    t->FieldByName("TEXT")->SetAsString("neu");
    // The refusal ends the post with EAbort, and the changed text stays in the record until Cancel
    // drops it.
    EXPECT_THROW(t->Post(), EAbort);
    EXPECT_EQ(t->State(), TDataSetState::dsEdit);
    t->Cancel();

    // No window yet, or a data module as owner: nothing is sent.
    form.received.clear();
    form.windowExists = false;
    // The table holds two records by now, the inserted one and the posted one, so Next really
    // moves.
    t->First();
    t->Next();
    QObject dataModule;
    auto other = Antrag(&dataModule);
    other->Open();
    other->Next();
    EXPECT_TRUE(form.received.isEmpty());
}

TEST_F(TsTableTest, PostAndDeleteErrorDialogs)
{
    // The name starts with "QOR_" because ExtractServerMessage looks for that prefix to find the
    // text meant for the user. "Create or alter" also works when the exception is still there from
    // an earlier run.
    Sql("create or alter exception QOR_ANTRAG_FEHLER 'Der Antrag ist gesperrt'");
    // 'sperre' blocks inserting and updating, 'bleibt' blocks only deleting. "And" binds tighter
    // than "or", so the two rules stay separate, and an update that sets 'bleibt' goes through.
    Sql("create or alter trigger ZT_ANTRAG_TEST for ZT_ANTRAG before insert or update or delete as begin "
        "if ((inserting or updating) and new.TEXT = 'sperre' or deleting and old.TEXT = 'bleibt') then "
        "exception QOR_ANTRAG_FEHLER; end");
    // A local object, so the trigger is dropped even when an ASSERT leaves the test early. The
    // database is shared: with the trigger still in place, the next SetUp could not delete the
    // 'bleibt' row this test leaves behind.
    struct DropTrigger {
        ~DropTrigger()
        {
            // The trigger uses the exception, so it has to go first.
            Sql("drop trigger ZT_ANTRAG_TEST");
            Sql("drop exception QOR_ANTRAG_FEHLER");
        }
    } dropTrigger;
    // Declared after the guard and therefore destroyed before it, so the table is gone when the
    // trigger is dropped.
    auto t = Antrag();
    t->Open();
    t->Append();
    t->FieldByName("GUID")->SetAsString(TsTable::NewGuid());
    t->FieldByName("TEXT")->SetAsString("sperre");
    EXPECT_THROW(t->Post(), EAbort);
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.Last().kind, "!O");
    EXPECT_EQ(msgs.Last().text, "Es ist ein Fehler aufgetreten!\r\n\r\nDer Antrag ist gesperrt");
    EXPECT_EQ(msgs.Last().key, "sTable_2688");
    // The failed record stays in dsInsert with its values. The posts further down repeat this same
    // record, and it is stored once the text is corrected.
    EXPECT_EQ(t->State(), TDataSetState::dsInsert);

    // While numbering posts, the error goes to the caller without a word.
    msgs.Clear();
    // The caller gets the EFBError itself, not the EAbort that follows a dialog, and can react to
    // the cause.
    t->InNumberingPost = true;
    EXPECT_THROW(t->Post(), EFBError);
    t->InNumberingPost = false;
    EXPECT_TRUE(msgs.messages.empty());

    // An assigned handler decides alone.
    int handled = 0;
    // The handler receives the database error and picks the action. With daAbort the post ends in
    // EAbort, and the built-in dialog is left out.
    t->OnPostError = [&](TsDataSet *, const std::exception &e, TDataAction &action) {
        ++handled;
        EXPECT_NE(dynamic_cast<const EFBError *>(&e), nullptr);
        action = TDataAction::daAbort;
    };
    EXPECT_THROW(t->Post(), EAbort);
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(msgs.messages.empty());
    // Without the handler the built-in dialogs are back.
    t->OnPostError = nullptr;
    t->FieldByName("TEXT")->SetAsString("frei");
    t->Post();

    // Changed behind the table's back, which is why Refresh follows. The trigger checks the stored
    // text, while the last line of this test checks the text held by the table.
    Sql("update ZT_ANTRAG set TEXT = 'bleibt'");
    t->Refresh();
    EXPECT_THROW(t->Delete(), EAbort);
    ASSERT_EQ(msgs.messages.size(), 1u);
    // Deleting has its own key, although the text is the same as for a failed post.
    EXPECT_EQ(msgs.Last().key, "sTable_2698");
    EXPECT_EQ(msgs.Last().text, "Es ist ein Fehler aufgetreten!\r\n\r\nDer Antrag ist gesperrt");
    EXPECT_EQ(t->RecordCount(), 1);
    EXPECT_EQ(t->FieldByName("TEXT")->AsString(), "bleibt");
}

TEST_F(TsTableTest, FormatdefsLookupModesAndOnLocate)
{
    Sql("insert into ZT_ANTRAG (GUID, STATUS, VON, TEXT) values ('A1', 2, '15.03.2024', 'eins')");
    auto t = Antrag();
    // An entry is a field name, "=", and attributes separated by "|". Quotes around an attribute
    // protect a "|" inside its value, which gives the label "Text|Bemerkung". Attribute names and
    // alignments are accepted in any case. Entries for an unknown field or without a field name
    // must not stop the table from opening.
    t->SetFormatdefs({"STATUS=DisplayLabel=Zustand|Alignment=taCenter|Displayformat=000",
                      "TEXT=\"displaylabel=Text|Bemerkung\"|Displayformat=xx|alignment=taRightJustify",
                      "VON=Displayformat=dd.mm.yy", "FEHLT=DisplayLabel=x", "=DisplayLabel=y",
                      "GUID=Alignment=TALEFTJUSTIFY"});
    t->Open();
    const TsField *status = t->FieldByName("STATUS");
    EXPECT_EQ(status->DisplayLabel(), "Zustand");
    EXPECT_EQ(status->Alignment, TAlignment::taCenter);
    // The format 000 pads the stored 2 with zeros to three digits.
    EXPECT_EQ(status->DisplayText(), "002");
    const TsField *text = t->FieldByName("TEXT");
    EXPECT_EQ(text->DisplayLabel(), "Text|Bemerkung");
    EXPECT_EQ(text->DisplayFormat, "");  // only dates and numbers take a display format
    EXPECT_EQ(text->Alignment, TAlignment::taRightJustify);
    EXPECT_EQ(t->FieldByName("VON")->DisplayText(), "15.03.24");
    EXPECT_EQ(t->FieldByName("GUID")->Alignment, TAlignment::taLeftJustify);

    // With "PSSQL" the first argument is a complete statement. The value list starts with the
    // parameter names, followed by their values: "S;G", then 2 for S and "A1" for G. The result is
    // a row to be read with VarField.
    const QVariant r = t->Lookup("select TEXT from ZT_ANTRAG where STATUS = :S and GUID = :G",
                                 QVariantList{"S;G", 2, "A1"}, "PSSQL");
    EXPECT_EQ(VarField(r, "TEXT").toString(), "eins");
    const QVariant all = t->Lookup("select count(*) N from ZT_ANTRAG", QVariant(), "pssql");
    EXPECT_EQ(VarField(all, "N").toString(), "1");
    // Without that option the arguments are key field, key value and result field, and the value
    // itself comes back.
    EXPECT_EQ(t->Lookup("GUID", "A1", "TEXT").toString(), "eins");

    int calls = 0;
    // The handler replaces the search. No record has the GUID "nicht da", yet Locate returns true
    // because the handler says so.
    t->OnLocate = [&](TsCustomTable *, const QString &fields, const QVariant &, TLocateOptions, bool &found) {
        ++calls;
        EXPECT_EQ(fields, "GUID");
        found = true;
    };
    EXPECT_TRUE(t->Locate("GUID", "nicht da"));
    EXPECT_EQ(calls, 1);
}

// The text for the user is the line after the one starting with "QOR_", so "Text A" before it and
// the "At trigger" line behind it are left out. Both kinds of line end are understood. Without
// such a line, with the prefix in lower case, or with nothing after it, the whole message is
// returned.
TEST(ServerMessage, LineAfterTheExceptionName)
{
    // An empty second value means that the message has to come back unchanged.
    struct Case {
        QString message, shown;
    } cases[] = {
        {"exception 7\nQOR_FEHLER\nDer Wert fehlt\nAt trigger 'X' line: 3, col: 1",
         "Der Wert fehlt"},
        {"Exception\r\nText A\r\nQOR_X\r\nText B", "Text B"},
        {"violation of PRIMARY or UNIQUE KEY constraint\nProblematic key value", ""},
        {"erste\nQOR_ZULETZT", ""},
        {"qor_klein\nText", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExtractServerMessage(c.message), c.shown.isEmpty() ? c.message : c.shown) << c.message.toStdString();
}

// An existing condition is put in parentheses first: in "B = 2 or C = 3 and A = 1" the new part
// would bind to C = 3 only. The word "where" inside a sub-select, a string or a comment is not
// taken for the main clause. The new part goes in front of group by, order by, rows and with lock.
TEST(WhereCondition, AppendedToTheMainClause)
{
    struct Case {
        const char *sql, *expected;
    } cases[] = {
        {"select * from T", "select * from T where (A = 1)"},
        {"select * from T where B = 2 or C = 3", "select * from T where (B = 2 or C = 3) and (A = 1)"},
        {"select * from T order by X", "select * from T where (A = 1) order by X"},
        {"select a.* from T a join U b on (a.K = b.K) where exists (select 1 from V where V.Y = 'where') "
         "group by a.K having count(*) > 1",
         "select a.* from T a join U b on (a.K = b.K) where (exists (select 1 from V where V.Y = 'where')) and "
         "(A = 1) group by a.K having count(*) > 1"},
        {"select * from T /* where */ where \"order\" = 'x' rows 5", "select * from T /* where */ where (\"order\" = 'x') and (A = 1) rows 5"},
        {"select * from T with lock", "select * from T where (A = 1) with lock"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AddWhereCondition(c.sql, "A = 1"), c.expected);
}

} // namespace
