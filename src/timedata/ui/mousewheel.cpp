/*
 * Keeps the wheel from changing values in cell editors by means of an event filter on the item
 * views' viewports and on the editors in them. SwitchOffMouseWheel finds the views and hands them
 * to the window's blocker. The viewport's ChildAdded events then bring in editors opened later.
 * Two dynamic properties tell the filter which role an object has.
 */
#include "mousewheel.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QChildEvent>
#include <QCoreApplication>
#include <memory>

namespace {

// Eats wheel events of the cell editors of watched item views and lets the view scroll instead.
class WheelBlocker : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    void Watch(QAbstractItemView *view)
    {
        QWidget *viewport = view->viewport();
        viewport->setProperty(kWatched, true);
        viewport->installEventFilter(this);
        // Editors already open send no ChildAdded event any more, so they are taken in here.
        for (QObject *child : viewport->children())
            if (child->isWidgetType())
                Block(child);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded && watched->property(kWatched).toBool()) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (child && child->isWidgetType())
                Block(child);
            // The viewport must still get the event itself; it is just observed here.
            return false;
        }
        if (event->type() == QEvent::Wheel && watched->property(kBlocked).toBool()) {
            // The cast holds because Block is called for widgets only. The search goes up to the
            // nearest scroll area and stops there.
            for (QWidget *w = static_cast<QWidget *>(watched)->parentWidget(); w; w = w->parentWidget()) {
                if (auto *area = qobject_cast<QAbstractScrollArea *>(w)) {
                    // A copy is sent because the original is still being delivered to the editor.
                    std::unique_ptr<QEvent> copy(event->clone());
                    QCoreApplication::sendEvent(area->viewport(), copy.get());
                    break;
                }
            }
            // The editor never sees the wheel event, even if no scroll area was found.
            return true;
        }
        return false;
    }

private:
    void Block(QObject *editor)
    {
        editor->setProperty(kBlocked, true);
        editor->installEventFilter(this);
    }

    static constexpr const char *kWatched = "stechWheelWatched";
    static constexpr const char *kBlocked = "stechWheelBlocked";
};

} // namespace

void SwitchOffMouseWheel(QWidget *window)
{
    if (!window)
        return;
    // One blocker per window, living as long as the window's grids.
    auto *blocker = window->findChild<WheelBlocker *>(QStringLiteral("stechWheelBlocker"), Qt::FindDirectChildrenOnly);
    // A repeated call reuses the blocker and picks up views added since; Qt keeps a filter
    // installed twice on one object just once.
    if (!blocker) {
        blocker = new WheelBlocker(window);
        blocker->setObjectName(QStringLiteral("stechWheelBlocker"));
    }
    for (QAbstractItemView *view : window->findChildren<QAbstractItemView *>()) {
        // Drop-down lists of combo boxes are windows of their own, not grids of this window.
        if (view->window() == window->window())
            blocker->Watch(view);
    }
}

#include "mousewheel.moc"
