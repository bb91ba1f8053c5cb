/*
 * Builds a modal message box from a TMsgRequest and returns the answer as a result code. The
 * constructor takes icon and buttons from the request's kind, measures the text itself and fixes
 * the size, so the dialog can be centred before it is shown. Buttons, Escape and the close box all
 * end in done(), whose value exec() hands to ShowMessageDialog. The key label stands outside the
 * layout and is placed by hand. InstallMessageDialog registers ShowMessageDialog as the message
 * handler.
 */
#include "messagedialog.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QWindow>

namespace {

// These become object names and stay English, while the visible captions come from
// MsgButtonCaption. Without a default branch, a compiler can warn about an enumerator that is not
// handled.
const char *buttonName(TMsgButton b)
{
    switch (b) {
    case TMsgButton::Yes: return "Yes";
    case TMsgButton::No: return "No";
    case TMsgButton::OK: return "OK";
    case TMsgButton::Cancel: return "Cancel";
    case TMsgButton::Retry: return "Retry";
    case TMsgButton::Ignore: return "Ignore";
    case TMsgButton::All: return "All";
    }
    return "";
}

QStyle::StandardPixmap iconPixmap(TMsgIcon icon)
{
    switch (icon) {
    case TMsgIcon::Warning: return QStyle::SP_MessageBoxWarning;
    case TMsgIcon::Error: return QStyle::SP_MessageBoxCritical;
    case TMsgIcon::Information: return QStyle::SP_MessageBoxInformation;
    case TMsgIcon::Confirmation: return QStyle::SP_MessageBoxQuestion;
    case TMsgIcon::None: break;
    }
    // Stands for "no icon"; the constructor skips the image for TMsgIcon::None and does not get
    // here with it.
    return QStyle::SP_CustomBase;
}

// Line breaks as the label draws them: CR LF and a lone CR become LF.
QString displayText(QString text)
{
    // The pair goes first; if lone CRs were replaced before it, CR LF would become two line
    // breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// May return null when there is no screen at all, so both callers test the result.
QScreen *targetScreen()
{
    if (QWidget *active = QApplication::activeWindow())
        if (QScreen *s = active->screen())
            return s;
    return QGuiApplication::primaryScreen();
}

constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs;

// The message text, drawn with the same flags it was measured with (QLabel ignores tab stops).
class MessageLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    // The base is not called, so QLabel's own alignment and text format settings have no effect on
    // what is drawn.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(contentsRect(), kTextFlags, text());
    }
};

constexpr int kMargin = 12;
constexpr int kKeyLabelLeft = 16;
constexpr int kKeyLabelBottomGap = 4;
constexpr int kMinButtonWidth = 75;

}  // namespace

TsMessageDialog::TsMessageDialog(const TMsgRequest &request, QWidget *parent)
    : QDialog(parent), m_kind(request.kind)
{
    setWindowTitle(request.caption);
    setModal(true);

    auto *main = new QVBoxLayout(this);
    // The layout holds the dialog at its size hint: the user cannot resize it, and a larger margin
    // makes it grow.
    main->setSizeConstraint(QLayout::SetFixedSize);
    main->setSpacing(16);

    auto *top = new QHBoxLayout;
    top->setSpacing(kMargin);
    if (m_kind.icon != TMsgIcon::None) {
        auto *image = new QLabel(this);
        image->setObjectName(QStringLiteral("Image"));
        const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        image->setPixmap(style()->standardIcon(iconPixmap(m_kind.icon), nullptr, this).pixmap(size, size));
        image->setFixedSize(size, size);
        top->addWidget(image, 0, Qt::AlignTop);
    }

    // Sized like the platform dialog: lines wrap at half the screen width.
    const QString text = displayText(request.text);
    auto *message = new MessageLabel(this);
    message->setObjectName(QStringLiteral("Message"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setText(text);
    const QScreen *screen = targetScreen();
    // A screen 1920 wide gives 960, a missing one 512; below 400 the floor of 200 applies.
    const int maxWidth = std::max(200, (screen ? screen->availableGeometry().width() : 1024) / 2);
    QSize textSize = message->fontMetrics().boundingRect(QRect(0, 0, maxWidth, 100000), kTextFlags, text).size();
    // An empty text still takes up one line.
    textSize.setHeight(std::max(textSize.height(), message->fontMetrics().height()));
    message->setFixedSize(textSize.width() + 2, textSize.height());
    top->addWidget(message, 1);
    main->addLayout(top);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(6);
    // This stretch and the one after the buttons keep the row centred.
    buttonRow->addStretch(1);
    int buttonWidth = kMinButtonWidth;
    for (TMsgButton b : m_kind.buttons) {
        auto *button = new QPushButton(MsgButtonCaption(b), this);
        button->setObjectName(QLatin1String(buttonName(b)));
        // Enter then presses the focused button, even when the kind names no default.
        button->setAutoDefault(true);
        const int result = MsgButtonResult(b);
        connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        buttonWidth = std::max(buttonWidth, button->sizeHint().width());
        buttonRow->addWidget(button);
        m_buttons.push_back(button);
    }
    // A second pass, because the widest caption is known only now: if one button needs 90 pixels,
    // all get 90.
    for (QPushButton *button : m_buttons)
        button->setFixedWidth(buttonWidth);
    buttonRow->addStretch(1);
    main->addLayout(buttonRow);

    // m_buttons has the order of m_kind.buttons, so the kind's indexes fit it. They are not
    // range-checked; negative means no default.
    if (m_kind.defaultIndex >= 0)
        m_buttons[size_t(m_kind.defaultIndex)]->setDefault(true);

    int bottom = kMargin;
    if (!request.key.isEmpty()) {
        m_keyLabel = new QLabel(request.key, this);
        m_keyLabel->setObjectName(QStringLiteral("LB_Key"));
        m_keyLabel->setTextFormat(Qt::PlainText);
        QFont f = font();
        // A font set in pixels reports a point size of -1 and is scaled by its pixel size instead.
        // The factor is 0.8: 10 points become 8, 13 pixels become 10.
        if (f.pointSizeF() > 0)
            f.setPointSizeF(f.pointSizeF() * 100.0 / 125.0);
        else
            f.setPixelSize(std::max(1, f.pixelSize() * 100 / 125));
        m_keyLabel->setFont(f);
        QPalette pal = m_keyLabel->palette();
        pal.setColor(QPalette::WindowText, QColor(78, 118, 158));
        m_keyLabel->setPalette(pal);
        m_keyLabel->adjustSize();
        // The dialog grows by two thirds of the label's height; the label sits in that space.
        bottom += m_keyLabel->height() * 2 / 3;
    }
    // A key label 15 high makes the bottom margin 12 + 10 = 22; its top edge lies 19 above the
    // dialog's bottom, clear of the buttons.
    main->setContentsMargins(kMargin, kMargin, kMargin, bottom);
    // Applies the layout at once; without it height() would not yet be final when the key label is
    // placed.
    main->activate();
    placeKeyLabel();
}

void TsMessageDialog::placeKeyLabel()
{
    if (m_keyLabel)
        m_keyLabel->move(kKeyLabelLeft, height() - kKeyLabelBottomGap - m_keyLabel->height());
}

void TsMessageDialog::CenterOnScreen()
{
    if (QScreen *screen = targetScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

// The close box arrives here through QDialog's close handling; the base version would end with
// QDialog::Rejected instead.
void TsMessageDialog::reject()
{
    done(mrCancel);
}

void TsMessageDialog::keyPressEvent(QKeyEvent *event)
{
    // Caught before QDialog sees it, which would call reject() and answer mrCancel even for a kind
    // without an Escape button.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (m_kind.escapeIndex >= 0)
            done(m_kind.EscapeResult());
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TsMessageDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Without a focus index the first button gets the focus, so a kind needs at least one button.
    const int focus = m_kind.focusIndex >= 0 ? m_kind.focusIndex : 0;
    m_buttons[size_t(focus)]->setFocus(Qt::OtherFocusReason);
}

void TsMessageDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    placeKeyLabel();
}

int ShowMessageDialog(const TMsgRequest &request)
{
    try {
        TsMessageDialog dialog(request);
        dialog.CenterOnScreen();
        // Stacked above the window that asks, without making the dialog its child (a child would
        // go with that window if it were destroyed while the dialog is open).
        if (QWidget *active = QApplication::activeWindow()) {
            // Forces the native window into being; before that windowHandle() is null and no
            // transient parent could be set.
            dialog.winId();
            if (dialog.windowHandle() && active->windowHandle())
                dialog.windowHandle()->setTransientParent(active->windowHandle());
        }
        return dialog.exec();
    } catch (...) {
        QMessageBox box;
        box.setText(QStringLiteral("Fehler bei: ") + request.text);
        box.exec();
        return mrNone;
    }
}

void InstallMessageDialog()
{
    SetMsgHandler(&ShowMessageDialog);
    // The sound argument is ignored, so each sound is the same beep.
    SetSoundHandler([](TSound) { QApplication::beep(); });
}
