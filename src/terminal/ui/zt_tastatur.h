#pragma once
#include <QList>
#include <QPointer>
#include <QWidget>

#include "terminal/tastaturbelegung.h"

class QAbstractButton;
class QGroupBox;
class QPushButton;

// The on-screen keyboard of touch terminals: a frameless window that stays on top and types into
// the focused field of its owner window. It never takes the focus itself, so the field keeps it
// while the keys are touched.
class TZT_Tastatur : public QWidget
{
    Q_OBJECT
public:
    explicit TZT_Tastatur(QWidget *owner);
    // The owner's sign-on field received the focus.
    void ShowFor(QWidget *field);

    bool ShiftActive() const { return m_shift; }
    // The first key of the block with this caption, or nullptr.
    QAbstractButton *Key(QGroupBox *block, const QString &caption) const;


protected:
    bool event(QEvent *event) override;

private:
    void ShowNumbers();
    void ShowLetters();
    QGroupBox *GB_Zahlen = nullptr;
    QGroupBox *GB_Text = nullptr;
    QGroupBox *CreateBlock(const char *name, const QList<TTaste> &tasten);
    void KeyClicked(const TTaste &taste);
    void SendKey(QWidget *target, int key, Qt::KeyboardModifiers modifiers, const QString &text);
    void PressEnter(QWidget *target);
    void SetShift(bool on);
    QWidget *Target() const;
    void ShowBlock(QGroupBox *block, QGroupBox *other);
    void Place();

    QPointer<QWidget> m_owner;
    QPointer<QWidget> m_field;
    QPointer<QWidget> m_lastWindow;  // the window that last held the application's focus
    QList<QPushButton *> m_shiftKeys;
    bool m_shift = false;
};
