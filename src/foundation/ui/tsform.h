#pragma once
#include <QEvent>
#include <QWidget>

#include "foundation/datasetnotify.h"

class QEventLoop;

enum class TCloseAction { caNone, caHide, caFree, caMinimize };

// The base of the program's own windows: a top-level window that
//  - on its first show (after FormShow) gets its own taskbar entry unless shown modally, and once it
//    is on screen calls AfterFirstShow from a posted event;
//  - shown modeless, is destroyed when closed (deleteLater) unless FormClose picks another action;
//    shown modally (ShowModal), is only hidden and the caller keeps it.
// Because of the latter, modeless TsForm windows must be created with new, never on the stack.
// FormShow, FormClose and AfterFirstShow run inside the event guard.
class TsForm : public QWidget, public IDatasetNotifyTarget
{
    Q_OBJECT
public:
    // With a parent the window is owned by it (freed with it) but still a window of its own.
    explicit TsForm(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~TsForm() override;

    // Shows the window application-modal and waits until it is hidden; returns the modal result
    // (mrCancel when closed by its close box).
    int ShowModal();
    bool IsModal() const { return m_modal; }

    // While modal: a non-zero result closes the window (FormClose may refuse with caNone).
    void SetModalResult(int result);
    int ModalResult() const { return m_modalResult; }

    bool FirstShowPending() const { return m_firstShowPending; }

    // Datasets owned by the form tell it when they scroll, insert and post (".SCROLL", ".INSERT",
    // ".POST" after their name), once its window exists. The base answers 0: nothing to object to.
    bool DatasetWindowExists() const override { return testAttribute(Qt::WA_WState_Created); }
    int DatasetNotify(const QString &message) override { Q_UNUSED(message) return 0; }

    static constexpr QEvent::Type AfterFirstShowEvent = QEvent::Type(QEvent::User + 102);

protected:
    // The window's OnShow: every time it is shown (not on restore from minimized).
    virtual void FormShow() {}
    // The window's OnClose: action is preset (modeless caFree, modal caHide) and may be changed.
    virtual void FormClose(TCloseAction &action) { Q_UNUSED(action) }
    // Once per window, after the first show has been handled; the base lets pending events run once.
    virtual void AfterFirstShow();

    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    bool m_firstShowPending = true;
    bool m_modal = false;
    int m_modalResult = 0;
    QEventLoop *m_modalLoop = nullptr;
};
