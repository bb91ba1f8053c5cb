/*
 * Offers a drop-down whose entries are checked rather than chosen, and turns the checks into one
 * semicolon-separated text. The check states in the item model are the only store: the value and
 * the shown text are derived from them on demand, so no second copy has to be kept in step.
 * Setting a value and clicking an entry both change those states, repaint the closed box and
 * announce the result.
 */
#include "tscheckcombo.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStylePainter>

TsCheckCombo::TsCheckCombo(QWidget *parent) : QComboBox(parent), m_items(new QStandardItemModel(this))
{
    setModel(m_items);
    view()->viewport()->installEventFilter(this);
}

void TsCheckCombo::SetItems(const QStringList &items)
{
    // Read before the clear, which deletes the items together with their check states.
    const QStringList checked = CheckedItems();
    m_items->clear();
    for (const QString &text : items) {
        auto *item = new QStandardItem(text);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setData(checked.contains(text) ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        m_items->appendRow(item);
    }
    update();
}

QStringList TsCheckCombo::Items() const
{
    QStringList list;
    for (int r = 0; r < m_items->rowCount(); ++r)
        list << m_items->item(r)->text();
    return list;
}

QStringList TsCheckCombo::CheckedItems() const
{
    QStringList list;
    for (int r = 0; r < m_items->rowCount(); ++r)
        if (m_items->item(r)->checkState() == Qt::Checked)
            list << m_items->item(r)->text();
    return list;
}

void TsCheckCombo::SetValue(const QString &value)
{
    // Names are trimmed and unknown ones dropped, and the result follows list order: with items A,
    // B, C the value "C; A;X" reads back as "A;C".
    const QString before = Value();
    QStringList wanted;
    for (const QString &v : value.split(u';', Qt::SkipEmptyParts))
        wanted << v.trimmed();
    for (int r = 0; r < m_items->rowCount(); ++r)
        m_items->item(r)->setCheckState(wanted.contains(m_items->item(r)->text()) ? Qt::Checked : Qt::Unchecked);
    update();
    if (Value() != before)
        emit valueChanged(Value());
}

void TsCheckCombo::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The base class would draw the current item's text, so the checked captions take its place.
    option.currentText = DisplayText();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

bool TsCheckCombo::eventFilter(QObject *watched, QEvent *event)
{
    // A click toggles the item and keeps the list open.
    if (watched == view()->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const QModelIndex index = view()->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
        if (QStandardItem *item = m_items->itemFromIndex(index)) {
            item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
            update();
            emit valueChanged(Value());
        }
        // Swallowed even beside an item, because the release would otherwise close the list.
        return true;
    }
    return QComboBox::eventFilter(watched, event);
}
