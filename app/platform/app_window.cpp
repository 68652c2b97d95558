/*
 * Passes window requests on to one registered widget, held in a guarded pointer next to a flag
 * that tells a final close from an ordinary one.
 */
#include "platform/app_window.h"

#include <QPointer>
#include <QWidget>

namespace cirrodesk {

namespace {
// QPointer turns null when the widget is deleted, so later calls find no window instead of a
// dangling pointer.
QPointer<QWidget>& window()
{
    static QPointer<QWidget> instance;
    return instance;
}
bool g_destroying = false;
} // namespace

void AppWindow::setWidget(QWidget* widget)
{
    window() = widget;
    g_destroying = false;
}

QWidget* AppWindow::widget() { return window().data(); }

void AppWindow::show()
{
    if (QWidget* w = window()) {
        // Clears only the minimised bit, so a maximised window comes back maximised.
        if (w->isMinimized())
            w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        w->show();
    }
}

void AppWindow::hide()
{
    if (QWidget* w = window())
        w->hide();
}

void AppWindow::focus()
{
    if (QWidget* w = window()) {
        w->raise();
        w->activateWindow();
    }
}

void AppWindow::restore()
{
    if (QWidget* w = window())
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
}

bool AppWindow::isVisible()
{
    QWidget* w = window();
    return w && w->isVisible();
}

bool AppWindow::isMinimized()
{
    QWidget* w = window();
    return w && w->isMinimized();
}

void AppWindow::destroy()
{
    // Set before close(), which delivers the close event at once; a handler that asks
    // isDestroying() must already see true.
    g_destroying = true;
    if (QWidget* w = window())
        w->close();
}

bool AppWindow::isDestroying() { return g_destroying; }

} // namespace cirrodesk
