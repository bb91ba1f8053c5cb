#pragma once
#include <QPointer>
#include <QWidget>

class QGroupBox;

// The on-screen keyboard of touch terminals: a frameless window that stays on top and types into
// the focused field of its owner window. Its keys never take the focus.
class TZT_Tastatur : public QWidget
{
    Q_OBJECT
public:
    explicit TZT_Tastatur(QWidget *owner);
    void ShowFor(QWidget *field);
    void ShowNumbers();
    void ShowLetters();

    QGroupBox *GB_Zahlen = nullptr;
    QGroupBox *GB_Text = nullptr;

private:
    QPointer<QWidget> m_owner;
    QPointer<QWidget> m_field;
};
