#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

class QWidget;

// The terminal's icon in the notification area: a left click hides a visible window and brings a
// hidden one back. Where the desktop has no notification area (offscreen, a bare X server) there
// is no icon, and the window is never hidden, since nothing could bring it back. Switched off
// (the full-screen terminal while nobody is signed on) it shows no icon and does nothing.
class TTray : public QObject
{
    Q_OBJECT
public:
    // icon: whether to show one; by default where the desktop has a notification area.
    explicit TTray(QWidget *window, bool icon = QSystemTrayIcon::isSystemTrayAvailable());
    bool Available() const { return m_icon != nullptr && m_enabled; }
    void SetEnabled(bool enabled);
    bool Enabled() const { return m_enabled; }
    // What a left click does; also callable from tests.
    void LeftButtonDown();
    void Click();
    void SetToolTip(const QString &text);
    // A notice beside the program's name in the icon's tip, shown once as a balloon; empty clears it.
    void ShowNotice(const QString &text);

signals:
    void Hidden();  // the window went into the notification area: whoever sits there has left it

private:
    void Hide(bool minimised);

    QPointer<QWidget> m_window;
    QSystemTrayIcon *m_icon = nullptr;
    bool m_enabled = true;
};
