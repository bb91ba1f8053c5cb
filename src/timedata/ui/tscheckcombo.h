#pragma once
#include <QComboBox>
#include <QStringList>

class QStandardItemModel;

// Check combo: one checkable item per entry; the value lists the checked items, ";"-separated;
// the closed editor shows their captions.
class TsCheckCombo : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(QString value READ Value WRITE SetValue NOTIFY valueChanged USER true)
public:
    explicit TsCheckCombo(QWidget *parent = nullptr);

    void SetItems(const QStringList &items);  // checks of items still present are kept
    QStringList Items() const;
    QStringList CheckedItems() const;
    QString Value() const { return CheckedItems().join(u';'); }
    void SetValue(const QString &value);
    QString DisplayText() const { return CheckedItems().join(QStringLiteral("; ")); }

signals:
    void valueChanged(const QString &value);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QStandardItemModel *m_items;
};
