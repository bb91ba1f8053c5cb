#include "tsform.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QShowEvent>
#include <QWindow>

#include "foundation/showmsg.h"

TsForm::TsForm(QWidget *parent, Qt::WindowFlags flags) : QWidget(parent, flags | Qt::Window)
{
}

TsForm::~TsForm()
{
    if (m_modalLoop)  // destroyed while shown modally: ShowModal must not wait on
        m_modalLoop->exit();
}

int TsForm::ShowModal()
{
    if (isVisible())
        throw EStechError(QStringLiteral("Aus einem sichtbaren Fenster kann kein modales gemacht werden"));
    QPointer<TsForm> self(this);
    m_modal = true;
    m_modalResult = 0;
    const Qt::WindowModality previous = windowModality();
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    m_modalLoop = &loop;
    show();
    if (self && isVisible())
        loop.exec(QEventLoop::DialogExec);
    if (!self)
        return mrCancel;
    m_modalLoop = nullptr;
    m_modal = false;
    setWindowModality(previous);
    return m_modalResult;
}

void TsForm::SetModalResult(int result)
{
    m_modalResult = result;
    if (m_modal && result != 0 && isVisible())
        close();
}

void TsForm::AfterFirstShow()
{
    QCoreApplication::processEvents();
}

void TsForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())  // restored from minimized: not a show of the window
        return;
    Guarded([this] { FormShow(); });
    if (!m_firstShowPending)
        return;
    m_firstShowPending = false;
    // Its own taskbar entry: a window with a transient parent (an owner) gets none from the window
    // manager, so a modeless window drops it before it is mapped. It stays our child for its
    // lifetime. Shown modally, the window keeps what Qt gave it.
    if (!m_modal && windowHandle())
        windowHandle()->setTransientParent(nullptr);
    QCoreApplication::postEvent(this, new QEvent(AfterFirstShowEvent));
}

void TsForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_modalLoop && !event->spontaneous())
        m_modalLoop->exit();
}

void TsForm::closeEvent(QCloseEvent *event)
{
    TCloseAction action = m_modal ? TCloseAction::caHide : TCloseAction::caFree;
    if (m_modal && m_modalResult == 0)
        m_modalResult = mrCancel;
    if (!Guarded([&] { FormClose(action); }))
        action = TCloseAction::caNone;

    switch (action) {
    case TCloseAction::caNone:
        event->ignore();
        if (m_modal)
            m_modalResult = 0;
        break;
    case TCloseAction::caHide:
        event->accept();
        break;
    case TCloseAction::caFree:
        event->accept();
        deleteLater();
        break;
    case TCloseAction::caMinimize:
        event->ignore();
        if (m_modal)
            m_modalResult = 0;
        showMinimized();
        break;
    }
}

bool TsForm::event(QEvent *event)
{
    if (event->type() == AfterFirstShowEvent) {
        Guarded([this] { AfterFirstShow(); });
        return true;
    }
    // A screen reader announces a window by its title.
    if (event->type() == QEvent::WindowTitleChange)
        setAccessibleName(windowTitle());
    return QWidget::event(event);
}
