#pragma once
#include <QObject>
#include <QPointer>
#include <QString>

class QSystemTrayIcon;
class QWidget;

// The terminal's icon in the notification area: a left click hides a visible window and brings a
// hidden one back. Where the desktop has no notification area (offscreen, a bare X server) there
// is no icon, and the window is never hidden, since nothing could bring it back.
class TTray : public QObject
{
    Q_OBJECT
public:
    explicit TTray(QWidget *window);
    bool Available() const { return m_icon != nullptr; }
    // What a left click does; also callable from tests.
    void LeftButtonDown();
    void Click();
    void SetToolTip(const QString &text);
    // A notice beside the program's name in the icon's tip, shown once as a balloon; empty clears it.
    void ShowNotice(const QString &text);

private:
    QPointer<QWidget> m_window;
    QSystemTrayIcon *m_icon = nullptr;
};
