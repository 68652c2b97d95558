#include "ui/components/window_fit.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

namespace cirrodesk {

namespace {

// How often, and how many times, a shown window is looked at until the
// window manager has framed it: two seconds at most.
constexpr std::chrono::milliseconds kFrameCheckInterval(50);
constexpr int kFrameChecks = 40;
// Whether a shown window was placed again with its frame, and whether it is
// being watched for it.
const char kPlacedWithFrameProperty[] = "windowFitPlacedWithFrame";
const char kWatchedForFrameProperty[] = "windowFitWatchedForFrame";

class WindowFitFilter : public QObject {
public:
    explicit WindowFitFilter(QObject* parent)
        : QObject(parent)
    {
        setObjectName(QStringLiteral("windowFitFilter"));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::Resize && type != QEvent::Move)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !widget->isWindow() || _fitting)
            return false;
        const Qt::WindowType kind = widget->windowType();
        if (kind == Qt::Popup || kind == Qt::ToolTip || kind == Qt::Desktop || kind == Qt::SplashScreen)
            return false;
        // A window that opens or grows is moved into the area; one the user
        // moves is left where it is put.
        fit(widget, type != QEvent::Move);
        // On a desktop the window manager frames a window only after it was
        // shown, and tells the frame's size after its last move as often as
        // before: the window is placed again once its frame is known and has
        // stayed put for a moment, the title bar it adds included.
        // A window manager that frames the window later than that (one that
        // starts after the program, or is slow to) moves it when it does:
        // the watch starts again then.
        if (type == QEvent::Show) {
            widget->setProperty(kPlacedWithFrameProperty, isFramed(widget));
            if (!isFramed(widget))
                watchForFrame(widget);
        } else if (isFramed(widget) && !widget->property(kPlacedWithFrameProperty).toBool()
                   && !widget->property(kWatchedForFrameProperty).toBool()) {
            watchForFrame(widget);
        }
        return false;
    }

private:
    static bool isFramed(const QWidget* widget) { return widget->frameGeometry() != widget->geometry(); }

    void fit(QWidget* widget, bool place)
    {
        _fitting = true;
        fitWindowIntoScreen(widget, place);
        _fitting = false;
    }

    static void watchForFrame(QWidget* widget)
    {
        widget->setProperty(kWatchedForFrameProperty, true);
        auto* timer = new QTimer(widget);
        timer->setInterval(kFrameCheckInterval);
        auto checks = std::make_shared<int>(0);
        auto seen = std::make_shared<std::optional<QRect>>();
        connect(timer, &QTimer::timeout, widget, [widget, timer, checks, seen] {
            const bool framed = widget->isVisible() && isFramed(widget);
            const QRect frame = widget->frameGeometry();
            if (framed && *seen == frame) {
                timer->deleteLater();
                widget->setProperty(kWatchedForFrameProperty, false);
                widget->setProperty(kPlacedWithFrameProperty, true);
                fitWindowIntoScreen(widget, true);
                return;
            }
            *seen = framed ? std::optional<QRect>(frame) : std::nullopt;
            if (++*checks >= kFrameChecks || !widget->isVisible()) {
                timer->deleteLater();
                widget->setProperty(kWatchedForFrameProperty, false);
            }
        });
        timer->start();
    }

    bool _fitting = false;
};

} // namespace

QRect availableAreaFor(const QWidget* widget)
{
    QScreen* screen = widget ? widget->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void fitWindowIntoScreen(QWidget* window, bool place)
{
    if (!window || !window->isWindow() || window->isMaximized() || window->isFullScreen())
        return;
    const QRect area = availableAreaFor(window);
    if (area.isEmpty())
        return;
    // The window manager's frame, once the window has one.
    const QRect frame = window->frameGeometry();
    const QSize decoration = window->isVisible() ? frame.size() - window->size() : QSize(0, 0);
    const QSize room = (area.size() - decoration).expandedTo(QSize(1, 1));
    const QSize size = window->size();
    if (size.width() > room.width() || size.height() > room.height()) {
        const QSize fitted = size.boundedTo(room);
        // A fixed or minimum size larger than the area gives way too: the
        // content is laid out in what there is rather than off screen.
        if (window->minimumWidth() > fitted.width() || window->minimumHeight() > fitted.height())
            window->setMinimumSize(window->minimumSize().boundedTo(fitted));
        if (window->maximumWidth() > room.width() || window->maximumHeight() > room.height())
            window->setMaximumSize(window->maximumSize().boundedTo(room));
        window->resize(fitted);
    }
    if (!place || !window->isVisible())
        return;
    // Inside the area, the frame's top-left corner first.
    const QRect placed = window->frameGeometry();
    QPoint topLeft = placed.topLeft();
    topLeft.setX(std::max(area.left(), std::min(topLeft.x(), area.right() + 1 - placed.width())));
    topLeft.setY(std::max(area.top(), std::min(topLeft.y(), area.bottom() + 1 - placed.height())));
    if (topLeft != placed.topLeft())
        window->move(topLeft);
}

void installWindowFit()
{
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!application
        || application->findChild<QObject*>(QStringLiteral("windowFitFilter"), Qt::FindDirectChildrenOnly))
        return;
    application->installEventFilter(new WindowFitFilter(application));
}

} // namespace cirrodesk
