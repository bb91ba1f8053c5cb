/*
 * Builds the editor that belongs to a repository item's name and lets item views use it through a
 * delegate. CreateRepositoryEditor tries the look-up items first, then the two items known by
 * name. Editors with lists follow RepositoryItemChanged, so an open one shows new entries. The
 * delegate uses the same TZTTools for the cell's text and symbol, and falls back to Qt's standard
 * behaviour where the item offers nothing.
 */
#include "repositoryitems.h"

#include "timedata/ui/tscheckcombo.h"
#include "timedata/ui/tsdateedit.h"
#include "timedata/ui/tslookupcombo.h"
#include "timedata/zttools.h"

namespace {

bool sameName(const QString &a, const char *b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

} // namespace

// The result is nullptr without tools or for an unknown item, so callers need a fallback. The
// editor belongs to parent.
QWidget *CreateRepositoryEditor(TZTTools *tools, const QString &itemName, QWidget *parent)
{
    if (!tools)
        return nullptr;
    QWidget *editor = nullptr;
    if (const TsLookupSettings *settings = tools->LookupSettings(itemName)) {
        auto *combo = new TsLookupCombo(*settings, parent);
        // The handler outlives this call, so it needs its own copy of the name.
        const QString name = itemName;
        // With combo as the context object the connection ends when the editor is destroyed;
        // otherwise the handler would use a dangling pointer.
        QObject::connect(tools, &TZTTools::RepositoryItemChanged, combo, [tools, combo, name](const QString &changed) {
            if (changed.compare(name, Qt::CaseInsensitive) == 0)
                combo->SetSettings(*tools->LookupSettings(name));
        });
        editor = combo;
    } else if (sameName(itemName, "ME_Datum")) {
        editor = new TsDateEdit(parent, tools);
    } else if (sameName(itemName, "LM_Zeitarten")) {
        auto *combo = new TsCheckCombo(parent);
        combo->SetItems(tools->LM_ZeitartenItems);
        QObject::connect(tools, &TZTTools::RepositoryItemChanged, combo, [tools, combo](const QString &changed) {
            if (sameName(changed, "LM_Zeitarten"))
                combo->SetItems(tools->LM_ZeitartenItems);
        });
        editor = combo;
    }
    // The object name takes the spelling of the first listed name that contains itemName, whatever
    // the case; without a match itemName itself is used.
    if (editor)
        editor->setObjectName(TZTTools::RepositoryItemNames().filter(itemName, Qt::CaseInsensitive).value(0, itemName));
    return editor;
}

TsRepositoryItemDelegate::TsRepositoryItemDelegate(TZTTools *tools, const QString &itemName, QObject *parent)
    : QStyledItemDelegate(parent), m_tools(tools), m_itemName(itemName)
{
}

QWidget *TsRepositoryItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                                const QModelIndex &index) const
{
    QWidget *editor = CreateRepositoryEditor(m_tools, m_itemName, parent);
    return editor ? editor : QStyledItemDelegate::createEditor(parent, option, index);
}

QString TsRepositoryItemDelegate::displayText(const QVariant &value, const QLocale &locale) const
{
    // A look-up cell stores a key, so its text comes from the look-up instead of the raw value.
    if (m_tools && m_tools->LookupSettings(m_itemName))
        return m_tools->LookupText(m_itemName, value);
    return QStyledItemDelegate::displayText(value, locale);
}

void TsRepositoryItemDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    // This must run first: it fills the option from the model and would otherwise overwrite the
    // icon set below.
    QStyledItemDelegate::initStyleOption(option, index);
    if (!m_tools || !sameName(m_itemName, "LC_Zeitarten"))
        return;
    // The glyph is looked up by the stored value; the display text may already be the look-up's
    // text.
    const QPixmap glyph = m_tools->TimeTypeGlyph(index.data(Qt::EditRole).toString());
    if (!glyph.isNull()) {
        option->icon = QIcon(glyph);
        option->decorationSize = glyph.size();
        // Without this flag the style leaves out the icon and reserves no room for it.
        option->features |= QStyleOptionViewItem::HasDecoration;
    }
}
