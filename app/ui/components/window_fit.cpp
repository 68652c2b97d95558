#include "ui/components/window_fit.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace cirrodesk {

namespace {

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
        if (type != QEvent::Show && type != QEvent::Resize)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !widget->isWindow() || _fitting)
            return false;
        const Qt::WindowType kind = widget->windowType();
        if (kind == Qt::Popup || kind == Qt::ToolTip || kind == Qt::Desktop || kind == Qt::SplashScreen)
            return false;
        _fitting = true;
        fitWindowIntoScreen(widget, type == QEvent::Show);
        _fitting = false;
        return false;
    }

private:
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
    // Inside the area, its top-left corner first. Until the window manager
    // has framed the window its frame is not known, and a move would put the
    // client's corner where the frame's belongs, its title bar off screen:
    // the window manager places a window it has not framed yet.
    const QRect placed = window->frameGeometry();
    if (placed == window->geometry() && !QGuiApplication::platformName().startsWith(QLatin1String("offscreen")))
        return;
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
