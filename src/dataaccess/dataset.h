#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/tdatetime.h"

// The dataset every table of the program is built on: named, typed fields over a list of
// records with a cursor, the browse/edit/insert state machine with before/after steps that
// subclasses extend, and signals that keep attached views in step.

class TsDataSet;

enum class TFieldType {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftLargeint,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftMemo,
    ftBlob,
    ftGraphic,
};

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };
enum class TAlignment { taLeftJustify, taRightJustify, taCenter };
// What an error handler decides: raise the error, end silently, or try once more.
enum class TDataAction { daFail, daAbort, daRetry };

enum TLocateOption { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = int;

bool IsStringType(TFieldType type);   // string and memo
bool IsIntegerType(TFieldType type);  // small integer, integer, word, large integer
bool IsNumericType(TFieldType type);  // integer types, float, currency, BCD
bool IsDateTimeType(TFieldType type); // date, time, date-time
bool IsBlobType(TFieldType type);     // memo, BLOB, graphic

// The value as a field of that type stores it: text, int, qint64, double, bool, TDateTime or the
// value itself for BLOBs; null stays null. Texts convert tolerantly (empty text of a non-text
// field is null).
QVariant CoerceFieldValue(TFieldType type, const QVariant &value);

struct TsFieldDef {
    QString Name;
    TFieldType DataType = TFieldType::ftString;
    int Size = 0;      // characters of a text field
    QString Origin;    // "RELATION.FIELD" of a database column, empty for others
    bool ReadOnly = false;
    // Display settings a copied structure carries over (empty: the field's defaults).
    QString DisplayLabel;
    QString DisplayFormat;
    std::optional<TAlignment> Alignment;
};

using TDataSetNotifyEvent = std::function<void(TsDataSet *)>;
using TDataSetErrorEvent = std::function<void(TsDataSet *, const std::exception &, TDataAction &)>;

class TsField
{
public:
    using NotifyEvent = std::function<void(TsField *)>;
    using GetTextEvent = std::function<void(TsField *, QString &text, bool displayText)>;
    using SetTextEvent = std::function<void(TsField *, const QString &text)>;

    TsField(TsDataSet *dataSet, const TsFieldDef &def);

    TsDataSet *DataSet() const { return m_dataSet; }
    const QString &FieldName() const { return m_name; }
    TFieldType DataType() const { return m_type; }
    int Size() const { return m_size; }
    int Index() const { return m_index; }
    QString Origin;  // "RELATION.FIELD" of a database column

    QString DisplayLabel() const { return m_displayLabel.isEmpty() ? m_name : m_displayLabel; }
    void SetDisplayLabel(const QString &label) { m_displayLabel = label; }
    QString DisplayFormat;  // FormatFloat picture for numbers, date pattern ("dd.mm.yyyy hh:nn") for dates
    QString EditMask;
    TAlignment Alignment = TAlignment::taLeftJustify;
    bool ReadOnly = false;
    bool Visible = true;
    int DisplayWidth = 0;

    GetTextEvent OnGetText;  // replaces the text shown and edited
    SetTextEvent OnSetText;  // replaces SetText's conversion of a typed text
    NotifyEvent OnChange;    // after each change of the value

    QVariant Value() const;  // null: an invalid QVariant
    QVariant OldValue() const;  // the stored value while the record is edited; null for a new one
    QVariant NewValue() const { return Value(); }
    bool IsNull() const;
    QString AsString() const;
    int AsInteger() const;
    qint64 AsLargeInt() const;
    double AsFloat() const;
    TDateTime AsDateTime() const;
    bool AsBoolean() const;

    void SetValue(const QVariant &value);  // needs the edit or insert state
    void SetAsString(const QString &text);
    void SetAsInteger(int value) { SetValue(value); }
    void SetAsFloat(double value) { SetValue(value); }
    void SetAsDateTime(TDateTime value) { SetValue(QVariant::fromValue(value)); }
    void SetAsBoolean(bool value) { SetValue(value); }
    void Clear() { SetValue(QVariant()); }

    QString DisplayText() const;  // for showing: OnGetText, else DisplayFormat, else AsString
    QString Text() const;         // for editing: OnGetText, else AsString
    void SetText(const QString &text);  // what an editor writes: OnSetText, else SetAsString

    // Text of any stored value of this field (for views reading other records than the current).
    QString FormatDisplay(const QVariant &value) const;
    QString ValueToString(const QVariant &value) const;

private:
    friend class TsDataSet;
    TsDataSet *m_dataSet;
    QString m_name;
    QString m_displayLabel;
    TFieldType m_type;
    int m_size;
    int m_index = -1;
};

class TsDataSet : public QObject
{
    Q_OBJECT
public:
    explicit TsDataSet(QObject *owner = nullptr);
    ~TsDataSet() override;

    QString Name() const { return objectName(); }
    QObject *Owner() const { return parent(); }

    // Structure
    QList<TsFieldDef> FieldDefs;  // what Open creates fields from, where the subclass has no own source
    int FieldCount() const { return int(m_fields.size()); }
    TsField *Fields(int index) const { return m_fields.at(size_t(index)).get(); }
    TsField *FindField(const QString &name) const;  // without case; nullptr when missing
    // Raise when missing; a dataset seen through a const reference hands out its fields read-only.
    TsField *FieldByName(const QString &name);
    const TsField *FieldByName(const QString &name) const;
    QList<const TsField *> GetFieldList(const QString &names) const;  // "A;B", raises on a missing name

    // State
    TDataSetState State() const { return m_state; }
    bool Active() const { return m_state != TDataSetState::dsInactive; }
    void SetActive(bool active);
    bool IsEditing() const { return m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert; }
    bool Modified() const { return m_modified; }

    void Open();
    void Close();
    void Refresh();

    // Navigation
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    bool IsEmpty() const { return m_rows.empty(); }
    int RecordCount() const { return int(m_rows.size()); }
    int RecNo() const { return m_cursor + 1; }  // 1-based; 0 when there is no record
    void SetRecNo(int recNo);
    quint64 Bookmark() const;  // 0 when there is no record
    bool GotoBookmark(quint64 bookmark);

    // Editing
    void Edit();
    void Insert();
    void Append();
    virtual void Post();
    void Cancel();
    void Delete();
    void CheckBrowseMode();  // posts a modified record, cancels an unmodified one

    // Search. KeyFields "A;B"; KeyValues one value or a QVariantList with one element per key.
    virtual bool Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options = 0);
    // Result field(s) of the first matching record without moving; null when none matches.
    virtual QVariant Lookup(const QString &keyFields, const QVariant &keyValues, const QString &resultFields);
    int FindRecord(const QString &keyFields, const QVariant &keyValues, TLocateOptions options = 0) const;

    // Views
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }
    // A stored value of any record, as views read it (the edit buffer for the current record).
    QVariant RecordValue(int row, int fieldIndex) const;
    int CurrentRow() const { return m_cursor; }  // 0-based, -1 when there is no record
    // A field's display text (or edit text) of any record: the field's handlers and formats run
    // as if that record were the current one.
    QString RecordText(int row, int fieldIndex, bool displayText = true) const;

    // The application's own steps; the virtual Do... steps call them.
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent AfterRefresh, OnNewRecord;
    TDataSetErrorEvent OnPostError, OnDeleteError;

signals:
    void stateChanged();
    void dataSetChanged();  // rows or fields replaced as a whole: views reset
    void rowAboutToBeInserted(int row);
    void rowInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    void rowAboutToBeMoved(int from, int to);  // to: the row's index after the move
    void rowMoved(int from, int to);
    void rowChanged(int row);
    void currentChanged(int row);

protected:
    struct Row {
        QVariantList values;
        quint64 seq = 0;  // insertion order, also the bookmark
    };

    virtual void DoBeforeOpen();
    virtual void DoAfterOpen();
    virtual void DoBeforeClose();
    virtual void DoAfterClose();
    virtual void DoBeforeInsert();
    virtual void DoAfterInsert();
    virtual void DoBeforeEdit();
    virtual void DoAfterEdit();
    virtual void DoBeforePost();
    virtual void DoAfterPost();
    virtual void DoBeforeCancel();
    virtual void DoAfterCancel();
    virtual void DoBeforeDelete();
    virtual void DoAfterDelete();
    virtual void DoBeforeScroll();
    virtual void DoAfterScroll();
    virtual void DoAfterRefresh();
    virtual void DoOnNewRecord();
    virtual void DoPostError(const std::exception &error, TDataAction &action);
    virtual void DoDeleteError(const std::exception &error, TDataAction &action);

    // The storage steps. InternalOpen creates the fields (BindFields) and fills the rows
    // (AppendRow); the base reads FieldDefs and no rows.
    virtual void InternalOpen();
    virtual void InternalClose();
    virtual void InternalRefresh();
    // Writes the posted record; values is the edit buffer, the row is still the stored one.
    virtual void InternalPost(bool inserting, QVariantList &values);
    virtual void InternalDelete();
    // Where a posted record belongs (sorted tables move it); the base keeps it in place.
    virtual int PostedRowPosition(int row) const { return row; }

    void BindFields(const QList<TsFieldDef> &defs);  // keeps field objects of unchanged names
    void AppendRow(QVariantList values);
    void ClearRows();
    std::vector<Row> &Rows() { return m_rows; }
    const std::vector<Row> &Rows() const { return m_rows; }
    QVariantList &EditBuffer() { return m_buffer; }
    void SetModified(bool modified) { m_modified = modified; }
    // Row order changed as a whole (sorting); the cursor follows its record.
    void RowsReordered(quint64 currentSeq);
    // Emits a view signal unless controls are disabled (then one reset follows at the end).
    void NotifyViews(const std::function<void()> &emitter);
    void CheckActive() const;
    void SetCursor(int row);  // moves without scroll steps; views are told
    bool RowMatches(int row, const QList<const TsField *> &fields, const QVariantList &keys, TLocateOptions options) const;

private:
    friend class TsField;
    QVariant FieldValue(int index) const;
    QVariant FieldOldValue(int index) const;
    void SetFieldValue(int index, const QVariant &value);
    void BeginInsertAppend(bool append);
    void SetState(TDataSetState state);
    void MoveTo(int row);  // a scroll with its before/after steps
    template <class Op> void CheckOperation(Op op, bool deleting);

    std::vector<std::unique_ptr<TsField>> m_fields;
    QHash<QString, int> m_fieldIndex;  // upper-case name -> index
    std::vector<Row> m_rows;
    quint64 m_nextSeq = 1;
    int m_cursor = -1;
    mutable int m_viewRow = -1;  // RecordText: the record the fields read
    bool m_eof = true;
    bool m_bof = true;
    TDataSetState m_state = TDataSetState::dsInactive;
    QVariantList m_buffer;     // the record being edited or inserted
    QVariantList m_oldBuffer;  // its stored values (edit) or nulls (insert)
    bool m_modified = false;
    int m_cursorBeforeInsert = -1;
    int m_disableCount = 0;
    bool m_viewsPending = false;
};
