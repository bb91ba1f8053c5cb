#pragma once
#include <QComboBox>

#include "timedata/zttools.h"

class QTableView;
class TsDataSetModel;

// Lookup combo over a dataset. The value is the key as text; it is kept when the list does not
// (yet) hold it, so an editor never loses a value it was given.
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

signals:
    void valueChanged(const QString &value);

private:
    void SelectValue();
    void RowChosen(int row);

    TsLookupSettings m_settings;
    TsDataSetModel *m_model = nullptr;
    QTableView *m_view = nullptr;
    QString m_value;
    bool m_selecting = false;
};
