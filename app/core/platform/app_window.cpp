/*
 * Forwards window requests to an installed backend, together with the installed window. Both are
 * process-wide state that is looked up anew on each call, so a request made while either is
 * missing does nothing, and a query answers false.
 */
#include "platform/app_window.h"

#include <QObject>
#include <QPointer>

namespace cirrodesk {

namespace {
// QPointer turns null by itself when the window object is deleted, so later calls find no window
// rather than a dangling pointer.
QPointer<QObject>& installedWindow()
{
    static QPointer<QObject> instance;
    return instance;
}
AppWindow::Backend* g_backend = nullptr;
bool g_destroying = false;

// The installed backend and window; false unless both are there.
struct WindowTarget {
    AppWindow::Backend* backend = nullptr;
    QObject* window = nullptr;
    explicit operator bool() const { return backend && window; }
};

WindowTarget windowTarget() { return { g_backend, installedWindow().data() }; }
} // namespace

void AppWindow::setBackend(Backend* backend) { g_backend = backend; }

void AppWindow::setWindow(QObject* window)
{
    installedWindow() = window;
    // A new window starts afresh: isDestroying() is false again even if destroy() ran for an
    // earlier one.
    g_destroying = false;
}

QObject* AppWindow::window() { return installedWindow().data(); }

void AppWindow::show()
{
    if (const WindowTarget target = windowTarget())
        target.backend->show(target.window);
}

void AppWindow::hide()
{
    if (const WindowTarget target = windowTarget())
        target.backend->hide(target.window);
}

void AppWindow::focus()
{
    if (const WindowTarget target = windowTarget())
        target.backend->focus(target.window);
}

void AppWindow::restore()
{
    if (const WindowTarget target = windowTarget())
        target.backend->restore(target.window);
}

bool AppWindow::isVisible()
{
    const WindowTarget target = windowTarget();
    return target && target.backend->isVisible(target.window);
}

bool AppWindow::isMinimized()
{
    const WindowTarget target = windowTarget();
    return target && target.backend->isMinimized(target.window);
}

void AppWindow::destroy()
{
    // Set before close(), so code that runs during the close already sees isDestroying() as true.
    // It is set even when there is no window to close.
    g_destroying = true;
    if (const WindowTarget target = windowTarget())
        target.backend->close(target.window);
}

bool AppWindow::isDestroying() { return g_destroying; }

} // namespace cirrodesk
