#include "terminal/ui/zt_tastatur.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <functional>

#include "foundation/showmsg.h"

namespace {

// Qt's key codes of Latin-1 characters are their upper-case code points.
int KeyCode(const QString &text)
{
    if (text.size() != 1)
        return Qt::Key_unknown;
    const QChar c = text.at(0).toUpper();
    return c.unicode() <= 0xff ? int(c.unicode()) : int(Qt::Key_unknown);
}

// The owner filters its own events through the keyboard to keep it below itself.
class TOwnerWatch : public QObject
{
public:
    TOwnerWatch(QObject *parent, std::function<void()> moved) : QObject(parent), m_moved(std::move(moved)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            m_moved();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_moved;
};

} // namespace

TZT_Tastatur::TZT_Tastatur(QWidget *owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      m_owner(owner)
{
    setObjectName(QStringLiteral("ZT_Tastatur"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    QFont f(QStringLiteral("Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(11);
    setFont(f);

    GB_Zahlen = CreateBlock("GB_Zahlen", ZahlenTasten());
    GB_Text = CreateBlock("GB_Text", TextTasten());
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && now->window() != this)
            m_lastWindow = now->window();
    });
    if (owner)
        owner->installEventFilter(new TOwnerWatch(this, [this] {
            if (isVisible())
                Place();
        }));
}

// Where a platform activates the keyboard in spite of its flags, the activation goes back to the
// window the user types in, so that its field keeps the focus.
bool TZT_Tastatur::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate) {
        QWidget *back = m_lastWindow ? m_lastWindow.data() : m_owner.data();
        if (back && back->isVisible())
            back->activateWindow();
    }
    return QWidget::event(event);
}

QGroupBox *TZT_Tastatur::CreateBlock(const char *name, const QList<TTaste> &tasten)
{
    auto *block = new QGroupBox(this);
    block->setObjectName(QString::fromLatin1(name));
    block->setFocusPolicy(Qt::NoFocus);
    block->setFixedSize(BlockGroesse(tasten));
    for (const TTaste &taste : tasten) {
        auto *key = new QPushButton(taste.caption, block);
        key->setFocusPolicy(Qt::NoFocus);
        key->setAutoDefault(false);
        key->setGeometry(TastenRect(taste));
        if (taste.art == TTastenArt::Ruecktaste)
            key->setAutoRepeat(true);
        if (taste.art == TTastenArt::Umschalt) {
            key->setCheckable(true);
            m_shiftKeys << key;
        }
        connect(key, &QPushButton::clicked, this, GuardedSlot([this, taste] { KeyClicked(taste); }));
    }
    block->hide();
    return block;
}

QAbstractButton *TZT_Tastatur::Key(QGroupBox *block, const QString &caption) const
{
    const auto keys = block->findChildren<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly);
    for (QAbstractButton *key : keys)
        if (key->text() == caption)
            return key;
    return nullptr;
}

void TZT_Tastatur::ShowFor(QWidget *field)
{
    m_field = field;
    ShowNumbers();
}

void TZT_Tastatur::ShowNumbers()
{
    ShowBlock(GB_Zahlen, GB_Text);
}

void TZT_Tastatur::ShowLetters()
{
    ShowBlock(GB_Text, GB_Zahlen);
}

void TZT_Tastatur::ShowBlock(QGroupBox *block, QGroupBox *other)
{
    other->hide();
    block->move(0, 0);
    setFixedSize(block->size());
    block->show();
    Place();
    show();
    raise();
}

// Below the owner window, centred; at the bottom of the screen where there is no room below it.
void TZT_Tastatur::Place()
{
    QScreen *screen = m_owner ? m_owner->screen() : this->screen();
    if (!screen)
        return;
    const QRect frei = screen->availableGeometry();
    QPoint pos(frei.center().x() - width() / 2, frei.bottom() + 1 - height());
    if (m_owner && m_owner->isVisible()) {
        const QRect owner = m_owner->frameGeometry();
        pos = QPoint(owner.center().x() - width() / 2, std::min(owner.bottom() + 1, frei.bottom() + 1 - height()));
    }
    pos.setX(std::clamp(pos.x(), frei.left(), std::max(frei.left(), frei.right() + 1 - width())));
    pos.setY(std::max(pos.y(), frei.top()));
    move(pos);
}

// The focused field of the owner, or of a window of the owner the user works in (a dialog over it).
QWidget *TZT_Tastatur::Target() const
{
    QWidget *active = QApplication::activeWindow();
    if (!active || active == this)
        active = m_lastWindow;
    if (active && active != this && active != m_owner && m_owner) {
        for (QWidget *p = active->parentWidget(); p; p = p->parentWidget()) {
            if (p == m_owner) {
                if (QWidget *f = active->focusWidget())
                    return f;
                break;
            }
        }
    }
    if (m_owner && m_owner->focusWidget())
        return m_owner->focusWidget();
    return m_field;
}

void TZT_Tastatur::KeyClicked(const TTaste &taste)
{
    switch (taste.art) {
    case TTastenArt::Zahlen:
        ShowNumbers();
        break;
    case TTastenArt::Buchstaben:
        ShowLetters();
        break;
    case TTastenArt::Umschalt:
        SetShift(!m_shift);
        break;
    case TTastenArt::Alt:  // types nothing
        break;
    case TTastenArt::Ruecktaste:
        if (QWidget *target = Target())
            SendKey(target, Qt::Key_Backspace, Qt::NoModifier, QString());
        break;
    case TTastenArt::Eingabe:
        if (QWidget *target = Target())
            PressEnter(target);
        break;
    case TTastenArt::Zeichen: {
        const QString text = TastenText(taste, m_shift);
        const Qt::KeyboardModifiers modifiers = m_shift ? Qt::ShiftModifier : Qt::NoModifier;
        SetShift(false);
        if (QWidget *target = Target())
            SendKey(target, KeyCode(text), modifiers, text);
        break;
    }
    }
}

void TZT_Tastatur::SendKey(QWidget *target, int key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    QPointer<QWidget> guard(target);
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
    if (!guard)
        return;
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(target, &release);
}

// Enter moves on from a sign-on field like the hardware key. Where it lands on the sign-on
// button, a touch user has finished the entry: the button is pressed at once instead of waiting
// for a second Enter.
void TZT_Tastatur::PressEnter(QWidget *target)
{
    SendKey(target, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QWidget *now = m_owner ? m_owner->focusWidget() : nullptr;
    if (now && now != target && now->objectName() == QLatin1String("BT_Anmelden")) {
        if (auto *button = qobject_cast<QAbstractButton *>(now); button && button->isEnabled())
            button->click();
    }
}

void TZT_Tastatur::SetShift(bool on)
{
    m_shift = on;
    for (QPushButton *key : std::as_const(m_shiftKeys))
        key->setChecked(on);
}
