#include "platform/app_window.h"

#include <QObject>
#include <QPointer>

namespace cirrodesk {

namespace {
QPointer<QObject>& installedWindow()
{
    static QPointer<QObject> instance;
    return instance;
}
AppWindow::Backend* g_backend = nullptr;
bool g_destroying = false;

// The window and the backend when both are there.
AppWindow::Backend* backendFor(QObject*& target)
{
    target = installedWindow().data();
    return target ? g_backend : nullptr;
}
} // namespace

void AppWindow::setBackend(Backend* backend) { g_backend = backend; }

void AppWindow::setWindow(QObject* window)
{
    installedWindow() = window;
    g_destroying = false;
}

QObject* AppWindow::window() { return installedWindow().data(); }

void AppWindow::show()
{
    QObject* w = nullptr;
    if (Backend* b = backendFor(w))
        b->show(w);
}

void AppWindow::hide()
{
    QObject* w = nullptr;
    if (Backend* b = backendFor(w))
        b->hide(w);
}

void AppWindow::focus()
{
    QObject* w = nullptr;
    if (Backend* b = backendFor(w))
        b->focus(w);
}

void AppWindow::restore()
{
    QObject* w = nullptr;
    if (Backend* b = backendFor(w))
        b->restore(w);
}

bool AppWindow::isVisible()
{
    QObject* w = nullptr;
    Backend* b = backendFor(w);
    return b && b->isVisible(w);
}

bool AppWindow::isMinimized()
{
    QObject* w = nullptr;
    Backend* b = backendFor(w);
    return b && b->isMinimized(w);
}

void AppWindow::destroy()
{
    g_destroying = true;
    QObject* w = nullptr;
    if (Backend* b = backendFor(w))
        b->close(w);
}

bool AppWindow::isDestroying() { return g_destroying; }

} // namespace cirrodesk
