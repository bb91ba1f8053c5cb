/*
 * Shows and edits values in line edits, popup edits, memos and grid cells by rules held in
 * properties objects. A raw value goes through DisplayValue (mask, host's answer, handler) while a
 * line edit has no focus and through EditValue (mask only) while it has; typed text is taken back
 * when focus leaves or the grid stores the cell. Buttons, shortcut keys and popups reach the host
 * program through BasisDef.CallAction. A registry maps descriptions to factories for the
 * properties and is filled by a static object at program start.
 */
#include "dataaccess/ui/pseditor.h"

#include <QAction>
#include <QFrame>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QVBoxLayout>

#include "dataaccess/datasetmodel.h"
#include "foundation/basisdef.h"
#include "foundation/converters.h"
#include "foundation/formatsettings.h"
#include "foundation/formatvalue.h"
#include "foundation/showmsg.h"

namespace {

// Modifier bits of a ClickKey value; the key code itself sits in the low byte.
constexpr int kShift = 0x2000;
constexpr int kCtrl = 0x4000;
constexpr int kAlt = 0x8000;

// The Windows virtual-key code of a Qt key; 0 for keys without one here.
int virtualKey(int key)
{
    // Both ranges are without gaps, so the distance from F1 is enough: F5 gives 112 + 4 = 116.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 112 + (key - Qt::Key_F1);
    // For letters and digits Qt's key values and the virtual-key codes are the same numbers, the
    // upper-case ASCII codes.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return key;
    switch (key) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    default: return 0;
    }
}

// Drops other flags such as KeypadModifier, so that Enter on the number pad counts as a key
// without modifiers.
Qt::KeyboardModifiers plainModifiers(const QKeyEvent *event)
{
    return event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
}

bool isNullValue(const QVariant &v) { return !v.isValid() || v.isNull(); }

}  // namespace

// The low byte must be the key and the modifiers must match exactly: 0x4071 is the Ctrl bit plus
// 113, so Ctrl+F2 matches and Ctrl+Shift+F2 does not. A shortcut of 0 means none, and a key that
// virtualKey does not know never matches.
bool ShortCutMatches(int shortCut, const QKeyEvent *event)
{
    if (shortCut == 0 || !event)
        return false;
    const int vk = virtualKey(event->key());
    if (vk == 0 || vk != (shortCut & 0xFF))
        return false;
    Qt::KeyboardModifiers wanted;
    if (shortCut & kShift)
        wanted |= Qt::ShiftModifier;
    if (shortCut & kCtrl)
        wanted |= Qt::ControlModifier;
    if (shortCut & kAlt)
        wanted |= Qt::AltModifier;
    return plainModifiers(event) == wanted;
}

// ---------------------------------------------------------------------------------------------

TpsDisplayProperties::TpsDisplayProperties(QObject *parent) : QObject(parent), m_statement(new TpsStatement(this)) {}

void TpsDisplayProperties::SetQORMask(const QString &mask)
{
    m_qorMask = mask;
    // While loading only the mask's name is kept, so that this setter does not overwrite MaskKind
    // and EditMask.
    if (m_loading)
        return;
    // A short name, in upper or lower case, also sets the input check: T5 accepts 7:05 and 23:59
    // but not 24:00. The blanks are layout only, since a RegExprEx mask ignores them, and
    // MaskExpression swaps : and / for the separators in use. Any other mask leaves MaskKind and
    // EditMask alone.
    static const struct {
        const char *name;
        const char *mask;
    } shortNames[] = {
        {"T5", "(0?\\d | 1\\d | 2[0-3]) : [0-5]\\d"},
        {"T8", "(0?\\d | 1\\d | 2[0-3]) : [0-5]\\d : [0-5]\\d"},
        {"D10", "([012]?[1-9] | [123]0 |31) / (0?[1-9] | 1[012]) / ([123][0-9])? [0-9][0-9]"},
    };
    for (const auto &s : shortNames) {
        if (mask.compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0) {
            MaskKind = TpsMaskKind::RegExprEx;
            EditMask = QString::fromLatin1(s.mask);
            return;
        }
    }
}

void TpsDisplayProperties::SetQORAnzeigeSQL(const QStringList &lines)
{
    m_anzeigeSql = lines;
    // DisplayValue sends the SQL text only while the statement is not prepared, so the handle has
    // to go for the new lines to reach the host.
    m_statement->FreeHandle();
    // An answer of the old statement does not describe the value any more.
    m_cachedValue.reset();
    m_cachedAnswer.clear();
}

// Turns EditMask into an expression with the program's own date and time separators: with a dot as
// date separator, [0-9]/[0-9] becomes [0-9]\.[0-9]. The separators are read at the time of the
// call, so an editor keeps its old validator until ApplyProperties runs again.
QRegularExpression TpsDisplayProperties::MaskExpression() const
{
    if (MaskKind == TpsMaskKind::Standard)
        return QRegularExpression();
    const TFormatSettings &fs = FormatSettings();
    QString pattern;
    bool inClass = false;
    for (qsizetype i = 0; i < EditMask.size(); ++i) {
        const QChar c = EditMask[i];
        // An escaped character is copied with its backslash and not looked at, so \/ stays a slash
        // and \[ opens no class. A lone backslash at the end falls through and is copied like any
        // other character.
        if (c == u'\\' && i + 1 < EditMask.size()) {
            pattern += c;
            pattern += EditMask[++i];
        } else if (inClass) {
            // Inside a class / and : are copied unchanged; the first unescaped ] ends it.
            inClass = c != u']';
            pattern += c;
        } else if (c == u'[') {
            inClass = true;
            pattern += c;
        } else if (c == u'/') {
            pattern += QRegularExpression::escape(QString(fs.DateSeparator));
        } else if (c == u':') {
            pattern += QRegularExpression::escape(QString(fs.TimeSeparator));
        } else {
            pattern += c;
        }
    }
    // The extended syntax lets a RegExprEx mask contain blanks that the user does not have to
    // type.
    return QRegularExpression(pattern, MaskKind == TpsMaskKind::RegExprEx
                                           ? QRegularExpression::ExtendedPatternSyntaxOption
                                           : QRegularExpression::NoPatternOption);
}

// Focus decides first: an editor with focus gets baseText, otherwise the value is masked and, if
// there is SQL, followed by the host's answer. Value 7 with the answer Berlin gives "7 <Berlin>".
// An empty or blank value causes no request.
QString TpsDisplayProperties::DisplayValue(const QVariant &value, bool editFocused, const QString &baseText)
{
    if (m_loading)
        return baseText;
    const QString valueText = VarToStr(value);
    QString text;
    if (!editFocused && !isNullValue(value) && !valueText.trimmed().isEmpty() && !m_anzeigeSql.isEmpty()) {
        // Only the last value and its answer are kept. Painting one value repeatedly costs one
        // request, while a grid column with changing values asks the host again at each change.
        if (!m_cachedValue || *m_cachedValue != valueText) {
            m_cachedValue = valueText;
            // The host prepares the statement with the first request and reuses it after.
            const QString answer =
                BasisDef.CallAction(this, QStringLiteral("QORCLIENTSQL"), 1, valueText,
                                    m_statement->Prepared() ? QString() : LinesToText(m_anzeigeSql), {}, {}, {}, m_statement);
            // An empty answer is remembered too, so such a value is not asked for again while it
            // is the last one, and it shows no brackets.
            m_cachedAnswer = answer.isEmpty() ? QString() : QStringLiteral(" <") + answer + u'>';
        }
        text = (m_qorMask.isEmpty() ? valueText : FormatValue(m_qorMask, value)) + m_cachedAnswer;
    } else if (!editFocused && !m_qorMask.isEmpty()) {
        text = FormatValue(m_qorMask, value);
    } else {
        text = baseText;
    }
    QVariant display = text;
    // The hook has the last word: in TpsEditProperties it hands the text to OnDisplayValue, which
    // may replace it.
    DoDisplayValue(display, editFocused);
    return VarToStr(display);
}

// Leaves out the host's answer because this text can be edited and stored; "7 <Berlin>" must not
// become the value.
QVariant TpsDisplayProperties::EditValue(const QVariant &value) const
{
    return m_qorMask.isEmpty() ? value : QVariant(FormatValue(m_qorMask, value));
}

void TpsDisplayProperties::DoDisplayValue(QVariant &displayValue, bool editFocused)
{
    Q_UNUSED(displayValue)
    Q_UNUSED(editFocused)
}

void TpsEditProperties::DoDisplayValue(QVariant &displayValue, bool editFocused)
{
    if (OnDisplayValue)
        OnDisplayValue(this, displayValue, editFocused);
}

void TpsEditProperties::ButtonClick(QObject *editor, int buttonIndex)
{
    if (OnButtonClick)
        OnButtonClick(editor, buttonIndex);
    // The local handler has run by now. The host is asked only when QORMaskenAufruf names
    // something to call.
    if (!QORMaskenAufruf.isEmpty())
        BasisDef.CallAction(editor, QStringLiteral("PSEDITOR"), 1, QString::number(buttonIndex), LinesToText(QORReturnWert),
                            LinesToText(QORStartWert), QORMaskenAufruf, {}, this);
}

void TpsPopUpEditProperties::PopupOpening(QObject *editor)
{
    BasisDef.CallAction(editor, QStringLiteral("INITPOPUP"), 1, QORGridname, {}, {}, {}, {}, this);
}

void TpsPopUpEditProperties::PopupClosed(QObject *editor)
{
    // Without a control ShowPopup shows nothing, so there is no close to report.
    if (PopupControl)
        BasisDef.CallAction(editor, QStringLiteral("CLOSEPOPUP"), 1, QORGridname, {}, {}, {}, {}, this);
}

void TpsTextProperties::ButtonClick(QObject *editor, int buttonIndex)
{
    if (OnButtonClick)
        OnButtonClick(editor, buttonIndex);
    // Unlike in TpsEditProperties, the host is asked on each click, whether or not QORMaskenAufruf
    // is set.
    BasisDef.CallAction(editor, QStringLiteral("ShowTextEditor"), 1, QString::number(buttonIndex), QORReturnWert,
                        QORStartWert, QORMaskenAufruf, {}, this);
}

// ---------------------------------------------------------------------------------------------

TpsCustomEditor::TpsCustomEditor(QWidget *parent, TpsEditProperties *properties)
    : QLineEdit(parent), m_properties(properties ? properties : new TpsEditProperties(this))
{
    // Properties created here for want of given ones are children of the editor and go with it;
    // passed ones stay with their owner and may serve several editors.
    ApplyProperties();
}

// Brings the widget in line with its properties and can be called again after they change. Typed
// text not yet taken over is lost then, because ShowValue at the end writes m_value back.
void TpsCustomEditor::ApplyProperties()
{
    if (m_properties->MaskKind == TpsMaskKind::Standard)
        setValidator(nullptr);
    else
        setValidator(new QRegularExpressionValidator(m_properties->MaskExpression(), this));
    // A MaxLength of 0 or less sets no limit of its own; 32767 is QLineEdit's default.
    setMaxLength(m_properties->MaxLength > 0 ? m_properties->MaxLength : 32767);
    setReadOnly(m_properties->ReadOnly);
    // The old buttons go first, or a second call would show them twice.
    for (QAction *a : std::as_const(m_buttons)) {
        removeAction(a);
        delete a;
    }
    m_buttons.clear();
    for (int i = 0; i < m_properties->Buttons; ++i) {
        QAction *a = addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::TrailingPosition);
        // The index is captured by value, so each button keeps reporting its own number to
        // ClickButton.
        connect(a, &QAction::triggered, this, GuardedSlot([this, i] { ClickButton(i); }));
        m_buttons << a;
    }
    ShowValue();
}

void TpsCustomEditor::SetEditValue(const QVariant &value)
{
    m_value = value;
    ShowValue();
}

void TpsCustomEditor::ShowValue()
{
    // Focus chooses between the editable text and the decorated one, hence the calls from both
    // focus handlers. The modified flag is cleared below so that only typing sets it;
    // focusOutEvent and setModelData depend on that.
    if (hasFocus())
        setText(VarToStr(m_properties->EditValue(m_value)));
    else
        setText(m_properties->DisplayValue(m_value, false, VarToStr(m_value)));
    setModified(false);
}

void TpsCustomEditor::keyPressEvent(QKeyEvent *event)
{
    // Tested first, so a ClickKey of Enter or Down presses the button and does not move on.
    if (ShortCutMatches(m_properties->ClickKey, event)) {
        Guarded([this] { ClickButton(0); });
        event->accept();
        return;
    }
    // Enter and the arrows walk through the fields like Tab; with Shift, Ctrl or Alt held they go
    // to QLineEdit. The focus change makes focusOutEvent take over what was typed.
    if (plainModifiers(event) == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Down:
            focusNextChild();
            event->accept();
            return;
        case Qt::Key_Up:
            focusPreviousChild();
            event->accept();
            return;
        default:
            break;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TpsCustomEditor::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    Guarded([this] { ShowValue(); });
}

void TpsCustomEditor::focusOutEvent(QFocusEvent *event)
{
    // Has to come before ShowValue, which overwrites the text and clears the flag. Without typing
    // m_value keeps its original type; after typing it is a string.
    if (isModified())
        m_value = text();
    QLineEdit::focusOutEvent(event);
    Guarded([this] { ShowValue(); });
}

// ---------------------------------------------------------------------------------------------

TpsPopupEdit::TpsPopupEdit(QWidget *parent, TpsPopUpEditProperties *properties)
    : QLineEdit(parent), m_properties(properties ? properties : new TpsPopUpEditProperties(this))
{
    QAction *open = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    connect(open, &QAction::triggered, this, GuardedSlot([this] { ShowPopup(); }));
    ShowValue();
}

TpsPopupEdit::~TpsPopupEdit()
{
    // The popup control belongs to whoever set it; it must not go down with the frame.
    if (m_popup && m_properties->PopupControl && m_properties->PopupControl->parent() == m_popup)
        m_properties->PopupControl->setParent(nullptr);
}

void TpsPopupEdit::SetEditValue(const QVariant &value)
{
    m_value = value;
    ShowValue();
}

void TpsPopupEdit::ShowValue()
{
    // Same rule as in TpsCustomEditor: decorated text only without focus, and a modified flag that
    // only typing sets.
    if (hasFocus())
        setText(VarToStr(m_properties->EditValue(m_value)));
    else
        setText(m_properties->DisplayValue(m_value, false, VarToStr(m_value)));
    setModified(false);
}

bool TpsPopupEdit::PopupVisible() const { return m_popup && m_popup->isVisible(); }

void TpsPopupEdit::ShowPopup()
{
    if (PopupVisible())
        return;
    m_properties->PopupOpening(this);  // the host may set the popup control now
    QWidget *control = m_properties->PopupControl;
    if (!control)
        return;
    // The frame is made once and reused. As a Qt::Popup it also closes on a click outside, so
    // closing is noticed in the event filter and not in ClosePopup.
    if (!m_popup) {
        m_popup = new QFrame(this, Qt::Popup);
        m_popup->setFrameShape(QFrame::Box);
        auto *layout = new QVBoxLayout(m_popup);
        layout->setContentsMargins(1, 1, 1, 1);
        m_popup->installEventFilter(this);
    }
    // The host may have put in another control since the last time. setParent hides a widget,
    // which is why show follows.
    if (control->parent() != m_popup) {
        control->setParent(m_popup);
        m_popup->layout()->addWidget(control);
    }
    control->show();
    m_popup->move(mapToGlobal(QPoint(0, height())));
    // At least as wide as the edit; the 2 pixels are the layout's margins above and below. A
    // control of 180 by 120 under an edit 250 wide gives 250 by 122.
    m_popup->resize(std::max(width(), control->sizeHint().width()), control->sizeHint().height() + 2);
    m_popup->show();
}

void TpsPopupEdit::ClosePopup()
{
    if (PopupVisible())
        m_popup->hide();  // the event filter tells the host
}

bool TpsPopupEdit::eventFilter(QObject *watched, QEvent *event)
{
    // Hide arrives however the popup was closed. The event is only watched and still goes to the
    // base class.
    if (watched == m_popup && event->type() == QEvent::Hide)
        Guarded([this] { m_properties->PopupClosed(this); });
    return QLineEdit::eventFilter(watched, event);
}

void TpsPopupEdit::keyPressEvent(QKeyEvent *event)
{
    // Alt must be the only modifier; Down alone is left to QLineEdit and, unlike in
    // TpsCustomEditor, does not move the focus.
    if (event->key() == Qt::Key_Down && plainModifiers(event) == Qt::AltModifier) {
        Guarded([this] { ShowPopup(); });
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TpsPopupEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // While the popup is open, focus moving between it and the edit must not switch the text to
    // and fro.
    if (!PopupVisible())
        Guarded([this] { ShowValue(); });
}

void TpsPopupEdit::focusOutEvent(QFocusEvent *event)
{
    // Typed text is taken over even with the popup open; only the new display is held back.
    if (isModified())
        m_value = text();
    QLineEdit::focusOutEvent(event);
    if (!PopupVisible())
        Guarded([this] { ShowValue(); });
}

// ---------------------------------------------------------------------------------------------

TpsMemo::TpsMemo(QWidget *parent, TpsMemoProperties *properties)
    : QPlainTextEdit(parent), m_properties(properties ? properties : new TpsMemoProperties(this))
{
}

void TpsMemo::keyPressEvent(QKeyEvent *event)
{
    // The memo shows no button of its own, so the key stands in for button 0 of the properties.
    if (ShortCutMatches(m_properties->ClickKey, event)) {
        Guarded([this] { m_properties->ButtonClick(this, 0); });
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

TpsRichEdit::TpsRichEdit(QWidget *parent, TpsRicheditProperties *properties)
    : QTextEdit(parent), m_properties(properties ? properties : new TpsRicheditProperties(this))
{
}

void TpsRichEdit::keyPressEvent(QKeyEvent *event)
{
    // As in TpsMemo, the key is used up here and does not reach the text.
    if (ShortCutMatches(m_properties->ClickKey, event)) {
        Guarded([this] { m_properties->ButtonClick(this, 0); });
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------

namespace {

QVariant cellValue(const QModelIndex &index)
{
    // The dataset model offers the value under a role of its own. With any other model, a proxy in
    // front of the dataset included, EditRole is read instead.
    if (qobject_cast<const TsDataSetModel *>(index.model()))
        return index.data(TsDataSetModel::ValueRole);
    return index.data(Qt::EditRole);
}

}  // namespace

TpsEditDelegate::TpsEditDelegate(TpsEditProperties *properties, QObject *parent)
    : QStyledItemDelegate(parent), m_properties(properties)
{
}

void TpsEditDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    // The base class fills in the cell's text first; it serves as baseText and remains if
    // DisplayValue throws.
    QStyledItemDelegate::initStyleOption(option, index);
    try {
        option->text = m_properties->DisplayValue(cellValue(index), false, option->text);
    } catch (...) {
        // Painting is no place for a dialog: a failing host request leaves the cell's own text.
    }
}

// The editor is given the delegate's own properties, so a cell and its editor follow the same
// mask, buttons and shortcut.
QWidget *TpsEditDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    Q_UNUSED(option)
    Q_UNUSED(index)
    auto *editor = new TpsCustomEditor(parent, m_properties);
    editor->setFrame(false);
    return editor;
}

void TpsEditDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *e = qobject_cast<TpsCustomEditor *>(editor))
        e->SetEditValue(cellValue(index));
    else
        QStyledItemDelegate::setEditorData(editor, index);
}

void TpsEditDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *e = qobject_cast<TpsCustomEditor *>(editor);
    if (!e) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    // Opening and leaving a cell without typing must not write, or the masked text would replace
    // the raw value. The text is read directly because the editor updates its own value only when
    // it loses focus.
    if (e->isModified())
        model->setData(index, e->text(), Qt::EditRole);
}

// ---------------------------------------------------------------------------------------------

void TpsEditorRegistry::Register(const QString &description, Factory factory)
{
    // A known description gets the new factory in its old place, so registering twice leaves one
    // entry and the order unchanged. Case matters in the comparison.
    for (auto &entry : m_entries) {
        if (entry.first == description) {
            entry.second = std::move(factory);
            return;
        }
    }
    m_entries.emplace_back(description, std::move(factory));
}

void TpsEditorRegistry::Unregister(const QString &description)
{
    std::erase_if(m_entries, [&](const auto &entry) { return entry.first == description; });
}

QStringList TpsEditorRegistry::Descriptions() const
{
    QStringList list;
    for (const auto &entry : m_entries)
        list << entry.first;
    return list;
}

// Gives a new object on each call, with parent handed to the factory, or nullptr for an unknown
// description, which the caller has to check.
QObject *TpsEditorRegistry::CreateProperties(const QString &description, QObject *parent) const
{
    for (const auto &entry : m_entries) {
        if (entry.first == description)
            return entry.second(parent);
    }
    return nullptr;
}

TpsEditorRegistry &PsEditorRegistry()
{
    // Created on first use, so it exists when s_registration runs at program start. It is complete
    // before that object is and therefore destroyed after it, so the unregistering at program end
    // still finds it.
    static TpsEditorRegistry registry;
    return registry;
}

namespace {

// RegisterPsEditors picks these by index, so their order is tied to the factories there. A new
// kind needs an entry here and a Register line; UnregisterPsEditors runs through the whole array
// by itself.
const char *const kDescriptions[] = {"psPopUp|QOR", "psRichedit|QOR", "psMemo|QOR", "psEdit|QOR"};

}  // namespace

void RegisterPsEditors()
{
    TpsEditorRegistry &r = PsEditorRegistry();
    r.Register(QString::fromLatin1(kDescriptions[0]), [](QObject *p) { return new TpsPopUpEditProperties(p); });
    r.Register(QString::fromLatin1(kDescriptions[1]), [](QObject *p) { return new TpsRicheditProperties(p); });
    r.Register(QString::fromLatin1(kDescriptions[2]), [](QObject *p) { return new TpsMemoProperties(p); });
    r.Register(QString::fromLatin1(kDescriptions[3]), [](QObject *p) { return new TpsEditProperties(p); });
}

void UnregisterPsEditors()
{
    for (const char *d : kDescriptions)
        PsEditorRegistry().Unregister(QString::fromLatin1(d));
}

namespace {

// Program start and end: the editor kinds are known for as long as the program runs.
struct PsEditorRegistration {
    PsEditorRegistration() { RegisterPsEditors(); }
    ~PsEditorRegistration() { UnregisterPsEditors(); }
} s_registration;

}  // namespace
