/*
 * Moves the window in and out of the notification area. LeftButtonDown toggles by visibility,
 * Click by the minimised and active state, and both go through Hide, which emits Hidden. Without
 * an icon m_icon stays null, Available is false and neither path hides the window.
 */
#include "terminal/ui/ttray.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

TTray::TTray(QWidget *window, bool icon) : QObject(window), m_window(window)
{
    setObjectName(QStringLiteral("TTray"));
    if (!icon)
        return;
    m_icon = new QSystemTrayIcon(window->style()->standardIcon(QStyle::SP_ComputerIcon), this);
    m_icon->setToolTip(QStringLiteral("Stechkonsole"));
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            LeftButtonDown();
    });
    m_icon->show();
}

void TTray::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    if (m_icon)
        m_icon->setVisible(enabled);
}

// Uses m_window unchecked: both callers have tested it. With minimised set, the hidden window also
// carries the minimised state, by which the next Click knows to restore it.
void TTray::Hide(bool minimised)
{
    m_window->hide();
    if (minimised)
        m_window->setWindowState(m_window->windowState() | Qt::WindowMinimized);
    emit Hidden();
}

void TTray::LeftButtonDown()
{
    if (!m_window || !m_enabled)
        return;
    if (m_window->isVisible() && Available()) {
        Hide(false);
    } else {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }
}

void TTray::Click()
{
    if (!m_window || !m_enabled)
        return;
    // A window in the background is first brought forward; a further click, now that it is active,
    // hides it.
    if (!m_window->isMinimized()) {
        if (!m_window->isActiveWindow())
            m_window->activateWindow();
        else if (Available())
            Hide(true);
    } else {
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
        m_window->showNormal();
        m_window->raise();
        m_window->activateWindow();
    }
}

void TTray::SetToolTip(const QString &text)
{
    if (m_icon)
        m_icon->setToolTip(text);
}

void TTray::ShowNotice(const QString &text)
{
    if (!m_icon)
        return;
    m_icon->setToolTip(text.isEmpty() ? QStringLiteral("Stechkonsole") : QStringLiteral("Stechkonsole - ") + text);
    // While switched off the tip text is still updated, but no balloon appears.
    if (!text.isEmpty() && m_enabled)
        m_icon->showMessage(QStringLiteral("Stechkonsole"), text);
}
