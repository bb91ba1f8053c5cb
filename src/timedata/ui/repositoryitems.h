#pragma once
#include <QPointer>
#include <QStyledItemDelegate>

class TZTTools;

// A new editor for a repository item of the data module (objectName = item name): a lookup combo
// that follows the item's list, a date entry or a check combo. nullptr for an unknown name or
// without a data module.
QWidget *CreateRepositoryEditor(TZTTools *tools, const QString &itemName, QWidget *parent = nullptr);

// Grid and detail editor cells linked to a repository item: its editor, its display text (a
// lookup shows the text of the key's row) and, for time types, the glyph.
class TsRepositoryItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    TsRepositoryItemDelegate(TZTTools *tools, const QString &itemName, QObject *parent = nullptr);
    QString ItemName() const { return m_itemName; }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QString displayText(const QVariant &value, const QLocale &locale) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    QPointer<TZTTools> m_tools;
    QString m_itemName;
};
