#pragma once
#include <QLineEdit>
#include <QPointer>

#include "foundation/tdatetime.h"

class TZTTools;

// Date entry: a typed "5", "5.3" or "5.3.7" is completed to the full date when the entry is
// finished (never refused there); a calendar with week numbers picks a date. With a data module
// given, a new value is also announced through its ME_DatumEditValueChanged.
class TsDateEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QString value READ Value WRITE SetValue NOTIFY valueChanged USER true)
public:
    explicit TsDateEdit(QWidget *parent = nullptr, TZTTools *tools = nullptr);

    QString Value() const { return text(); }
    void SetValue(const QString &value);
    bool HasDate() const;   // the text is a date
    TDateTime Date() const; // 0 without a date
    void ShowCalendar();

signals:
    void valueChanged(const QString &value);

private:
    void Finished();
    QString m_lastValue;
    QPointer<TZTTools> m_tools;
};
