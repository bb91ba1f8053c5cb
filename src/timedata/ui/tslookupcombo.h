#pragma once
#include <QComboBox>

#include "timedata/zttools.h"

class QTableView;
class TsDataSetModel;
class TsLookupListModel;

// Lookup combo over a dataset. The value is the key as text; it is kept when the list does not
// (yet) hold it, so an editor never loses a value it was given.
//
// Editable (SetEditableList): a line to type the key into, the drop-down lists the rows below an
// empty one, and choosing a row puts its key into the line. The value is then the line's text; it
// stays when the list is refilled.
class TsLookupCombo : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(QString value READ Value WRITE SetValue NOTIFY valueChanged USER true)
public:
    explicit TsLookupCombo(const TsLookupSettings &settings, QWidget *parent = nullptr);

    const TsLookupSettings &Settings() const { return m_settings; }
    void SetSettings(const TsLookupSettings &settings);
    QString Value() const { return m_value; }
    void SetValue(const QString &key);
    QTableView *ListView() const { return m_view; }

    // Makes the combo editable. listOnly: the line takes only a key of the list (without case)
    // or, while typing, the beginning of one; empty is allowed. Off: any text. maxLength limits
    // what the line holds. May be called again, e.g. when the setting is read later.
    void SetEditableList(bool listOnly, int maxLength = 32767);
    bool EditableList() const { return m_editableList; }
    bool ListOnly() const { return m_listOnly; }

signals:
    void valueChanged(const QString &value);

private:
    void SelectValue();
    void RowChosen(int row);
    void TextChanged(const QString &text);
    int ListRow(int comboRow) const;  // the dataset row of a combo row; -1 for the empty row
    int KeyColumn() const;

    TsLookupSettings m_settings;
    TsDataSetModel *m_model = nullptr;
    TsLookupListModel *m_list = nullptr;
    QTableView *m_view = nullptr;
    QString m_value;
    bool m_selecting = false;
    int m_listChanging = 0;
    bool m_editableList = false;
    bool m_listOnly = false;
};
