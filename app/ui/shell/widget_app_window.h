#pragma once

#include "platform/app_window.h"

namespace cirrodesk {

// The process's window is a top-level widget: showing, hiding and raising it
// go through the widget so that its own state stays true.
class WidgetAppWindow : public AppWindow::Backend {
public:
    void show(QObject* window) override;
    void hide(QObject* window) override;
    void focus(QObject* window) override;
    void restore(QObject* window) override;
    bool isVisible(QObject* window) override;
    bool isMinimized(QObject* window) override;
    void close(QObject* window) override;

    // The one backend of the process, installed into AppWindow.
    static void install();
};

} // namespace cirrodesk
