/*
 * Turns a short call such as a click or a typed text into QMouseEvent and QKeyEvent objects and
 * hands them to a widget. Mouse positions are in the widget's own coordinates, and Send is the one
 * place that builds the mouse event. sendEvent delivers synchronously, so the widget's handlers
 * have run by the time a helper returns.
 */
#pragma once
// Real mouse and key events for the grids, sent to the widget as the window system would.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace maus {

inline void Send(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
                 Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, mods);
    QApplication::sendEvent(w, &e);
}

inline void Press(QWidget *w, QPoint pos, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    Send(w, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton, mods);
}
// A move has no causing button, so a drag shows only in the held buttons.
inline void MoveHeld(QWidget *w, QPoint pos) { Send(w, QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton); }
inline void Move(QWidget *w, QPoint pos) { Send(w, QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton); }
inline void Release(QWidget *w, QPoint pos, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // The button set describes the state after the event, so it no longer holds the left button.
    Send(w, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton, mods);
}
inline void Click(QWidget *w, QPoint pos)
{
    Press(w, pos);
    Release(w, pos);
}
// Press, release, double click, release: the order the window system delivers.
inline void DoubleClick(QWidget *w, QPoint pos, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    Press(w, pos, mods);
    Release(w, pos, mods);
    Send(w, QEvent::MouseButtonDblClick, pos, Qt::LeftButton, Qt::LeftButton, mods);
    Release(w, pos, mods);
}

inline void Key(QWidget *w, int key, const QString &text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}
inline void Type(QWidget *w, const QString &text)
{
    // Qt key codes match upper-case Latin letters: 'a' goes out as key 65 with the text "a", and
    // '7' as Key_0 + 7.
    for (QChar c : text)
        Key(w, c.isDigit() ? Qt::Key_0 + c.digitValue() : int(c.toUpper().unicode()), QString(c));
}

}  // namespace maus
