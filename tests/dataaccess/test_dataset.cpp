// The dataset state machine, fields and the in-memory table, without a database.
#include <gtest/gtest.h>
#include <type_traits>
#include <utility>

#include "dataaccess/memtable.h"
#include "foundation/eabort.h"

namespace {

// A table of people with an integer key, a name and a date.
class DataSetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The field order is fixed by Names(), which reads column 1 by position, so Name has to
        // stay the second field added. GoogleTest builds a new fixture for each test, so the table
        // starts open and empty.
        table.setObjectName("TM_Test");
        table.AddField("NR", TFieldType::ftInteger);
        table.AddField("Name", TFieldType::ftString, 20);
        table.AddField("Datum", TFieldType::ftDateTime);
        table.AddField("Betrag", TFieldType::ftFloat);
        table.Open();
    }

    // Appends and posts one record, leaving Datum and Betrag unset. The cursor ends on the new
    // record, which tests rely on when they go on without positioning. "NAME" finds the field
    // added as "Name", because field names are compared without regard to case.
    void Add(int nr, const QString &name)
    {
        table.Append();
        table.FieldByName("NR")->SetValue(nr);
        table.FieldByName("NAME")->SetAsString(name);
        table.Post();
    }

    // Collects the names in the order the table currently shows its rows, so a change of index
    // changes the result. It reads through RecordValue instead of walking with Next, which leaves
    // the cursor and any running edit alone.
    QStringList Names()
    {
        QStringList names;
        // RecordValue counts rows from 0, whereas RecNo counts records from 1.
        for (int r = 0; r < table.RecordCount(); ++r)
            names << table.RecordValue(r, 1).toString();
        return names;
    }

    TsMemTable table;
};

// A dataset lent out read-only lends its fields read-only too.
static_assert(std::is_same_v<decltype(std::declval<const TsDataSet &>().FieldByName(QString())), const TsField *>);
// Both checks run at compile time on unevaluated expressions, so no dataset is created. If the
// const overload handed out a writable field, the build would stop here instead of a test failing.
static_assert(std::is_same_v<decltype(std::declval<TsDataSet &>().FieldByName(QString())), TsField *>);

// Covers the two ends of the cursor's range. Eof and Bof are set by a move that runs into an end,
// not by merely standing on the last or first record.
TEST_F(DataSetTest, WalkWithEofAndBof)
{
    // With no records both flags are true at once and RecNo is 0, so a loop from First to Eof runs
    // zero times.
    EXPECT_TRUE(table.Eof());
    EXPECT_TRUE(table.Bof());
    EXPECT_EQ(table.RecNo(), 0);
    Add(1, "a");
    Add(2, "b");
    Add(3, "c");
    QStringList seen;
    for (table.First(); !table.Eof(); table.Next())
        seen << table.FieldByName("name")->AsString();
    EXPECT_EQ(seen, QStringList({"a", "b", "c"}));
    EXPECT_EQ(table.RecNo(), 3);  // Eof stays on the last record
    // Prior after Eof steps back from record 3 to record 2 and clears Eof. The failed Next had
    // left the cursor on 3, so no step is spent on returning from an end position.
    table.Prior();
    EXPECT_FALSE(table.Eof());
    EXPECT_EQ(table.RecNo(), 2);
    table.First();
    table.Prior();
    EXPECT_TRUE(table.Bof());
    EXPECT_EQ(table.RecNo(), 1);
    // MoveBy returns the distance really moved: from record 1 of 3 a request for 5 gets 2 records
    // further, to the last one, and sets Eof.
    EXPECT_EQ(table.MoveBy(5), 2);
    EXPECT_TRUE(table.Eof());
}

// Follows one record through an edit that is thrown away. While editing, the field holds both the
// stored and the new value, and Cancel brings the stored one back.
TEST_F(DataSetTest, EditCancelAndOldValues)
{
    Add(1, "a");
    table.Edit();
    EXPECT_EQ(table.State(), TDataSetState::dsEdit);
    table.FieldByName("Name")->SetAsString("neu");
    EXPECT_EQ(table.FieldByName("Name")->OldValue().toString(), "a");
    EXPECT_EQ(table.FieldByName("Name")->NewValue().toString(), "neu");
    EXPECT_TRUE(table.Modified());
    table.Cancel();
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(table.FieldByName("Name")->AsString(), "a");
    EXPECT_THROW(table.FieldByName("Name")->SetAsString("x"), EStechError);  // not editing
    // FieldByName throws for an unknown name while FindField returns nullptr, so callers that can
    // live without a field use the latter and check the result.
    EXPECT_THROW(table.FieldByName("Fehlt"), EStechError);
    EXPECT_EQ(table.FindField("fehlt"), nullptr);
}

TEST_F(DataSetTest, InsertPlacesRecordAndCancelRestoresCursor)
{
    Add(1, "a");
    Add(2, "b");
    table.First();
    table.Next();  // on "b"
    table.Insert();
    // Insert puts the new record in front of the current one: it takes position 2 and "b" moves to
    // 3. The unposted record already counts in RecordCount, which is why Cancel has to bring it
    // from 3 back to 2.
    EXPECT_EQ(table.RecNo(), 2);
    EXPECT_EQ(table.RecordCount(), 3);
    table.Cancel();
    EXPECT_EQ(table.RecordCount(), 2);
    EXPECT_EQ(table.FieldByName("Name")->AsString(), "b");

    // The cancelled insert left the cursor on "b", so this one lands between "a" and "b" again.
    table.Insert();
    table.FieldByName("Name")->SetAsString("x");
    table.Post();
    EXPECT_EQ(Names(), QStringList({"a", "x", "b"}));

    // Scrolling away posts a modified record and drops an untouched one.
    table.Append();
    // The assignment marks the record as modified, so First posts it and the count goes from 3 to
    // 4. The next Append sets no field, so First discards that record and the count stays at 4.
    table.FieldByName("Name")->SetAsString("y");
    table.First();
    EXPECT_EQ(table.RecordCount(), 4);
    table.Append();
    table.First();
    EXPECT_EQ(table.RecordCount(), 4);
}

TEST_F(DataSetTest, DeleteKeepsPositionAndEmptyEditInserts)
{
    // Edit has no record to work on here, so the state becomes dsInsert rather than dsEdit. The
    // Cancel that follows is needed to get back to an empty table before the rows are added.
    table.Edit();  // an empty table inserts instead
    EXPECT_EQ(table.State(), TDataSetState::dsInsert);
    table.Cancel();
    Add(1, "a");
    Add(2, "b");
    Add(3, "c");
    table.SetRecNo(2);
    // Deleting record 2 of a, b, c lets "c" move up under the cursor. Deleting "c" in turn leaves
    // nothing behind it, so the cursor falls back to "a" and Eof is reported.
    table.Delete();
    EXPECT_EQ(table.FieldByName("Name")->AsString(), "c");
    table.Delete();  // the last one: the cursor moves back
    EXPECT_EQ(table.FieldByName("Name")->AsString(), "a");
    EXPECT_TRUE(table.Eof());
    table.Delete();
    EXPECT_TRUE(table.IsEmpty());
    // Delete on an empty table is an error, unlike Edit, which switches to inserting.
    EXPECT_THROW(table.Delete(), EStechError);
}

TEST_F(DataSetTest, FieldConversions)
{
    // Fields accept values only while a record is being inserted or edited, so the conversions are
    // tried on an appended record that is not posted.
    table.Append();
    TsField *nr = table.FieldByName("NR");
    TsField *betrag = table.FieldByName("Betrag");
    TsField *datum = table.FieldByName("Datum");
    TsField *name = table.FieldByName("Name");
    // The text is read as far as it forms a number, so "12abc" gives 12 instead of an error.
    nr->SetAsString("12abc");
    EXPECT_EQ(nr->AsInteger(), 12);
    nr->SetAsString("");  // empty text of a number is NULL, of a text it stays empty text
    EXPECT_TRUE(nr->IsNull());
    // NULL reads as 0 through AsInteger, so IsNull is the way to tell a missing number from a real
    // zero.
    EXPECT_EQ(nr->AsInteger(), 0);
    name->SetAsString("");
    EXPECT_FALSE(name->IsNull());
    betrag->SetAsString("1234,5");
    EXPECT_DOUBLE_EQ(betrag->AsFloat(), 1234.5);
    EXPECT_EQ(betrag->AsString(), "1234,5");
    // The pattern is written with a comma for thousands and a point for decimals, but the output
    // uses the German separators: 1234.5 becomes "1.234,50". The format affects DisplayText, while
    // AsString above gives the plain "1234,5".
    betrag->DisplayFormat = "#,##0.00";
    EXPECT_EQ(betrag->DisplayText(), "1.234,50");
    datum->SetAsString("15.03.2024 08:05");
    EXPECT_EQ(datum->AsString(), "15.03.2024 08:05:00");
    datum->DisplayFormat = "hh:nn:ss";
    EXPECT_EQ(datum->DisplayText(), "08:05:00");
    // Here "mm" means two things: the month after "dd." and the minutes after "hh:". For
    // 15.03.2024 08:05 the first gives 03 and the second 05. The format before it writes minutes
    // as "nn", which works as well.
    datum->DisplayFormat = "dd.mm.yyyy hh:mm";
    EXPECT_EQ(datum->DisplayText(), "15.03.2024 08:05");
    EXPECT_EQ(datum->AsDateTime(), EncodeDate(2024, 3, 15) + EncodeTime(8, 5, 0));
    // The alignment was not set by the test; it follows from the field type, right for the float
    // and left for the string.
    EXPECT_EQ(betrag->Alignment, TAlignment::taRightJustify);
    EXPECT_EQ(name->Alignment, TAlignment::taLeftJustify);
}

// The handlers translate between seconds stored in the field and minutes shown as text. Both
// directions are checked, because a view reads through one and writes through the other.
TEST_F(DataSetTest, TextHandlersAndRecordText)
{
    Add(3600, "a");
    Add(5400, "b");
    TsField *nr = table.FieldByName("NR");
    nr->OnGetText = [](TsField *f, QString &text, bool) { text = QString::number(f->AsInteger() / 60) + " min"; };
    nr->OnSetText = [](TsField *f, const QString &text) { f->SetValue(text.toInt() * 60); };
    // Views read any record through the field's handlers, the cursor stays.
    table.First();
    // Row 1 counts from 0 and is therefore the second record: 5400 / 60 gives "90 min". The cursor
    // stays on record 1, although the handler reads its value through the field, so the field must
    // answer for the requested row during the call.
    EXPECT_EQ(table.RecordText(1, nr->Index()), "90 min");
    EXPECT_EQ(table.RecNo(), 1);
    table.Edit();
    // SetText hands the text to OnSetText, which stores 2 * 60 = 120. The table has to be in edit
    // state first, since the handler assigns through SetValue.
    nr->SetText("2");
    EXPECT_EQ(nr->AsInteger(), 120);
    table.Post();
}

// Locate moves the cursor to the first match, Lookup only fetches values from it. The names
// "Maier" and "maier" differ in case alone, so the exact search finds record 3 and the
// case-insensitive one stops at record 2.
TEST_F(DataSetTest, LocateAndLookup)
{
    Add(1, "Müller");
    Add(2, "Maier");
    Add(3, "maier");
    struct Case {
        const char *fields;
        QVariant values;
        TLocateOptions options;
        int recNo;  // 0: not found
    } cases[] = {
        {"Name", "maier", 0, 3},
        {"Name", "MAIER", loCaseInsensitive, 2},
        {"name", "MÜLLER", loCaseInsensitive, 1},
        {"Name", "Mai", 0, 0},
        {"Name", "Mai", loPartialKey, 2},
        {"NR;Name", QVariantList{3, "maier"}, 0, 3},
        {"NR;Name", QVariantList{"2", "maier"}, 0, 0},
        {"NR", "2", 0, 2},  // text compared as a number
        {"NR", QVariant(), 0, 0},
    };
    // In the cases with two fields both have to match: {"2", "maier"} fails because record 2 holds
    // "Maier". A search for NULL finds nothing here, since every record has a number.
    for (const Case &c : cases) {
        // Starting from record 1 keeps a case independent of where the previous search left the
        // cursor.
        table.First();
        const bool found = table.Locate(c.fields, c.values, c.options);
        EXPECT_EQ(found, c.recNo != 0) << c.fields << " " << c.values.toString().toStdString();
        if (found) {
            EXPECT_EQ(table.RecNo(), c.recNo) << c.fields;
        }
    }
    table.First();
    EXPECT_EQ(table.Lookup("NR", 3, "Name").toString(), "maier");
    // Several result fields come back as a list in the order they were asked for, not in table
    // order. With no match, as for number 9 below, the result is an invalid variant.
    EXPECT_EQ(table.Lookup("NR", 3, "Name;NR").toList(), QVariantList({"maier", 3}));
    EXPECT_FALSE(table.Lookup("NR", 9, "Name").isValid());
    EXPECT_EQ(table.RecNo(), 1);
}

// Records every step the dataset runs, optionally aborting one of them.
class StepTable : public TsMemTable
{
public:
    QStringList steps;
    // Name of the step that throws. As long as it matches no step name, the table just records.
    QString abortIn;

protected:
    // Notes the step before it may abort, so an aborted step still appears in the list. The
    // overrides below call nothing but this method; the base class versions do not run.
    void Step(const QString &name)
    {
        steps << name;
        if (name == abortIn)
            Abort();
    }
    void DoBeforeInsert() override { Step("BeforeInsert"); }
    void DoAfterInsert() override { Step("AfterInsert"); }
    void DoBeforeEdit() override { Step("BeforeEdit"); }
    void DoAfterEdit() override { Step("AfterEdit"); }
    void DoBeforePost() override { Step("BeforePost"); }
    void DoAfterPost() override { Step("AfterPost"); }
    void DoAfterCancel() override { Step("AfterCancel"); }
    void DoBeforeDelete() override { Step("BeforeDelete"); }
    void DoAfterDelete() override { Step("AfterDelete"); }
    void DoAfterScroll() override { Step("AfterScroll"); }
};

TEST(DataSetSteps, OrderOfSteps)
{
    StepTable t;
    t.AddField("A", TFieldType::ftInteger);
    t.Open();
    // Drops whatever was recorded up to this point, so that the expected list begins with Append.
    t.steps.clear();
    t.Append();
    t.FieldByName("A")->SetValue(1);
    t.Post();
    t.Edit();
    t.Cancel();
    t.Delete();
    // Append accounts for the first three steps and Post for the next two. Cancel adds AfterCancel
    // without a scroll, whereas Delete ends with AfterScroll because another position becomes
    // current. A step that StepTable does not override would leave no entry.
    EXPECT_EQ(t.steps, QStringList({"BeforeInsert", "AfterInsert", "AfterScroll", "BeforePost", "AfterPost",
                                    "BeforeEdit", "AfterEdit", "AfterCancel", "BeforeDelete", "AfterDelete",
                                    "AfterScroll"}));
}

// An abort in a Before step must stop the action before anything has changed. The expected state
// is thus the one before the call: browsing for three of the cases, but still editing when it is
// the post that is refused.
TEST(DataSetSteps, SilentAbortLeavesStateUnchanged)
{
    struct Case {
        const char *abortIn;
        TDataSetState state;
        int records;
    } cases[] = {
        {"BeforeEdit", TDataSetState::dsBrowse, 1},
        {"BeforeInsert", TDataSetState::dsBrowse, 1},
        {"BeforePost", TDataSetState::dsEdit, 1},
        {"BeforeDelete", TDataSetState::dsBrowse, 1},
    };
    for (const Case &c : cases) {
        StepTable t;
        t.AddField("A", TFieldType::ftInteger);
        t.Open();
        t.Append();
        t.FieldByName("A")->SetValue(1);
        t.Post();
        // Set after the first record is in place; set earlier, "BeforeInsert" and "BeforePost"
        // would already abort the preparation.
        t.abortIn = c.abortIn;
        const QString step = c.abortIn;
        EXPECT_THROW(
            {
                if (step == "BeforeEdit")
                    t.Edit();
                else if (step == "BeforeInsert")
                    t.Append();
                else if (step == "BeforeDelete")
                    t.Delete();
                else {
                    t.abortIn.clear();
                    t.Edit();
                    t.FieldByName("A")->SetValue(2);
                    t.abortIn = c.abortIn;
                    t.Post();
                }
            },
            EAbort)
            << c.abortIn;
        EXPECT_EQ(t.State(), c.state) << c.abortIn;
        EXPECT_EQ(t.RecordCount(), c.records) << c.abortIn;
    }
}

// A table whose store fails a given number of times.
class FailingTable : public TsMemTable
{
public:
    // How many of the coming posts still fail. Each failure counts it down, so a retry gets
    // through once it reaches 0.
    int failures = 0;

protected:
    // Replaces the storing step and does not call the base version, so a successful call simply
    // returns.
    void InternalPost(bool, QVariantList &) override
    {
        if (failures > 0) {
            --failures;
            throw EStechError("Speicher voll");
        }
    }
};

// The handler's choice decides how a failed post ends: daFail passes the original error on,
// daAbort turns it into a silent EAbort, and daRetry tries again. With two failures daRetry calls
// the handler twice and the third attempt succeeds. After daFail and daAbort the record remains in
// insert state.
TEST(DataSetSteps, PostErrorActions)
{
    struct Case {
        TDataAction action;
        int failures;
        bool throwsAbort, throwsError;
        TDataSetState state;
    } cases[] = {
        {TDataAction::daFail, 1, false, true, TDataSetState::dsInsert},
        {TDataAction::daAbort, 1, true, false, TDataSetState::dsInsert},
        {TDataAction::daRetry, 2, false, false, TDataSetState::dsBrowse},
    };
    for (const Case &c : cases) {
        FailingTable t;
        t.AddField("A", TFieldType::ftInteger);
        t.Open();
        int calls = 0;
        t.OnPostError = [&](TsDataSet *, const std::exception &e, TDataAction &action) {
            ++calls;
            EXPECT_STREQ(e.what(), "Speicher voll");
            // The action is passed by reference, and Post acts on what the handler leaves in it.
            action = c.action;
        };
        t.failures = c.failures;
        t.Append();
        bool aborted = false, failed = false;
        try {
            t.Post();
        } catch (const EAbort &) {
            aborted = true;
        } catch (const EStechError &) {
            failed = true;
        }
        EXPECT_EQ(aborted, c.throwsAbort);
        EXPECT_EQ(failed, c.throwsError);
        EXPECT_EQ(t.State(), c.state);
        EXPECT_EQ(calls, c.failures);
    }
}

// Disabling nests: two calls need two EnableControls, and the first of them stays silent. The two
// rows added meanwhile are summed up in one dataSetChanged, with no rowInserted or rowChanged for
// them afterwards.
TEST_F(DataSetTest, DisabledControlsSignalOnceAtTheEnd)
{
    int changed = 0, inserted = 0, rows = 0;
    QObject::connect(&table, &TsDataSet::dataSetChanged, [&] { ++changed; });
    QObject::connect(&table, &TsDataSet::rowInserted, [&] { ++inserted; });
    QObject::connect(&table, &TsDataSet::rowChanged, [&] { ++rows; });
    table.DisableControls();
    table.DisableControls();
    Add(1, "a");
    Add(2, "b");
    table.EnableControls();
    EXPECT_EQ(changed, 0);
    table.EnableControls();
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(inserted, 0);
    EXPECT_EQ(rows, 0);
    // With controls enabled again, a new row is reported on its own through rowInserted and causes
    // no general change signal.
    Add(3, "c");
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(changed, 1);
}

// ---------------------------------------------------------------------------------------------
// In-memory table

TEST_F(DataSetTest, IndexesOrderRows)
{
    Add(3, "b");
    Add(1, "C");
    Add(2, "a");
    table.AddIndex("ByName", "Name");
    table.AddIndex("ByNameCi", "Name", TsMemTable::ixCaseInsensitive);
    table.AddIndex("ByNrDesc", "NR", TsMemTable::ixDescending);
    struct Case {
        const char *index;
        QStringList order;
    } cases[] = {
        {"ByName", {"C", "a", "b"}},
        {"ByNameCi", {"a", "b", "C"}},
        {"ByNrDesc", {"b", "a", "C"}},
        {"", {"b", "C", "a"}},  // insertion order
    };
    // The plain index puts "C" before "a" because upper-case letters sort first; the
    // case-insensitive one gives a, b, C.
    for (const Case &c : cases) {
        table.SetIndexName(c.index);
        EXPECT_EQ(Names(), c.order) << c.index;
    }
    EXPECT_THROW(table.SetIndexName("Fehlt"), EStechError);

    // With an index, a posted record moves to its place and the cursor follows it.
    table.SetIndexFieldNames("NR");
    EXPECT_EQ(table.IndexFieldNames(), "NR");
    // Sorted by NR the first row is "C" with 1. Raising it to 9 puts it behind 2 and 3, and the
    // cursor goes along to the last row.
    table.First();
    table.Edit();
    table.FieldByName("NR")->SetValue(9);
    table.Post();
    EXPECT_EQ(Names(), QStringList({"a", "b", "C"}));
    EXPECT_EQ(table.FieldByName("Name")->AsString(), "C");
    // Append does not mean the end under an index: number 0 sorts to the top, so the cursor is on
    // record 1 after the post.
    Add(0, "z");
    EXPECT_EQ(Names(), QStringList({"z", "a", "b", "C"}));
    EXPECT_EQ(table.RecNo(), 1);
    EXPECT_TRUE(table.Locate("Name", "b"));
}

TEST_F(DataSetTest, LoadFromDataSetCopiesStructureAndRows)
{
    Add(1, "a");
    Add(2, "b");
    table.FieldByName("Betrag")->DisplayFormat = "0.00";
    table.FieldByName("Name")->SetDisplayLabel("Nachname");
    // Moves the source off its first record, so that a copy that walked it without restoring the
    // position would show up in the RecNo check below.
    table.Last();

    TsMemTable copy;
    copy.AddField("Alt", TFieldType::ftString);
    // With true, the source's fields replace the copy's own, so "Alt" disappears, and labels and
    // formats come along. The copy ends up open on its first record.
    copy.LoadFromDataSet(&table, true);
    EXPECT_TRUE(copy.Active());
    ASSERT_EQ(copy.FieldCount(), 4);
    EXPECT_EQ(copy.FindField("Alt"), nullptr);
    EXPECT_EQ(copy.FieldByName("Name")->DisplayLabel(), "Nachname");
    EXPECT_EQ(copy.FieldByName("Betrag")->DisplayFormat, "0.00");
    EXPECT_EQ(copy.RecordCount(), 2);
    EXPECT_EQ(copy.FieldByName("NR")->AsInteger(), 1);
    EXPECT_EQ(table.RecNo(), 2);  // the source did not move

    // Rows only, fields matched by name; copying again appends.
    TsMemTable names;
    names.AddField("NAME", TFieldType::ftString, 10);
    names.AddField("Extra", TFieldType::ftInteger);
    // The table was not opened before, and the load fills it all the same. Two loads of two rows
    // give four. "Extra" has no counterpart in the source and stays NULL.
    names.LoadFromDataSet(&table);
    names.LoadFromDataSet(&table);
    EXPECT_EQ(names.RecordCount(), 4);
    names.Last();
    EXPECT_EQ(names.FieldByName("Name")->AsString(), "b");
    EXPECT_TRUE(names.FieldByName("Extra")->IsNull());
    names.EmptyTable();
    EXPECT_TRUE(names.IsEmpty());
    // The field definitions outlive both emptying and closing, so the table can be opened again
    // without adding them anew.
    names.Close();
    names.Open();
    EXPECT_EQ(names.FieldCount(), 2);
}

} // namespace
