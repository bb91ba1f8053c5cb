#pragma once
#include <QDialog>
#include <vector>

#include "foundation/showmsg.h"

class QLabel;
class QPushButton;

// The dialog behind ShowMsg: icon, text, the German buttons in their fixed order, and the message
// key small at the bottom. Results as the buttons say; Escape answers with the Escape button of
// the kind (nothing without one), the close box with mrCancel.
// Children: "Image" (icon), "Message" (text), "LB_Key" (only with a key), buttons "Yes", "No",
// "OK", "Cancel", "Retry", "Ignore", "All".
class TsMessageDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TsMessageDialog(const TMsgRequest &request, QWidget *parent = nullptr);

    const std::vector<QPushButton *> &Buttons() const { return m_buttons; }  // left to right
    QLabel *KeyLabel() const { return m_keyLabel; }                           // null without a key
    void CenterOnScreen();

    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeKeyLabel();

    TMsgKind m_kind;
    std::vector<QPushButton *> m_buttons;
    QLabel *m_keyLabel = nullptr;
};

// Shows the request modally and returns the result; mrNone (after a plain error box) when showing
// fails.
int ShowMessageDialog(const TMsgRequest &request);

// Makes ShowMsg show TsMessageDialog and the sounds beep. The program calls it once at start.
void InstallMessageDialog();
