#pragma once

class QWidget;

namespace cirrodesk {

// This process's window as the window manager sees it. The start-up names the
// window; until then every call does nothing and the queries answer false.
// Interface thread only.
class AppWindow {
public:
    static void setWidget(QWidget* window);
    static QWidget* widget();

    static void show();
    static void hide();
    // Raises the window and gives it the keyboard focus.
    static void focus();
    // Brings a minimised window back to its earlier state.
    static void restore();
    static bool isVisible();
    static bool isMinimized();
    // Lets the window go away for good (the process is ending).
    static void destroy();
    // True once destroy() ran: a close now really closes.
    static bool isDestroying();
};

} // namespace cirrodesk
