/*
 * Carries out AppWindow's window operations on a QWidget. Each method casts the QObject it is
 * given; for null or an object that is not a widget, actions do nothing and queries return false.
 */
#include "ui/shell/widget_app_window.h"

#include <QWidget>

namespace cirrodesk {

namespace {
QWidget* asWidget(QObject* window) { return qobject_cast<QWidget*>(window); }
} // namespace

void WidgetAppWindow::show(QObject* window)
{
    if (QWidget* w = asWidget(window)) {
        // Clears the minimised bit alone, so a maximised or full-screen window comes back in that
        // state.
        if (w->isMinimized())
            w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        w->show();
    }
}

void WidgetAppWindow::hide(QObject* window)
{
    if (QWidget* w = asWidget(window))
        w->hide();
}

void WidgetAppWindow::focus(QObject* window)
{
    if (QWidget* w = asWidget(window)) {
        w->raise();
        w->activateWindow();
    }
}

void WidgetAppWindow::restore(QObject* window)
{
    if (QWidget* w = asWidget(window))
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
}

bool WidgetAppWindow::isVisible(QObject* window)
{
    QWidget* w = asWidget(window);
    return w && w->isVisible();
}

bool WidgetAppWindow::isMinimized(QObject* window)
{
    QWidget* w = asWidget(window);
    return w && w->isMinimized();
}

void WidgetAppWindow::close(QObject* window)
{
    if (QWidget* w = asWidget(window))
        w->close();
}

void WidgetAppWindow::install()
{
    // The static object outlives this call, so the pointer given to AppWindow stays valid.
    static WidgetAppWindow backend;
    AppWindow::setBackend(&backend);
}

} // namespace cirrodesk
