#pragma once

class QObject;

namespace cirrodesk {

// This process's window as the window manager sees it. The start-up names the
// window; until then every call does nothing and the queries answer false.
// Interface thread only.
class AppWindow {
public:
    // What showing, hiding and raising the window means; the interface library
    // installs one that works on its window.
    class Backend {
    public:
        virtual ~Backend() = default;
        virtual void show(QObject* window) = 0;
        virtual void hide(QObject* window) = 0;
        virtual void focus(QObject* window) = 0;
        virtual void restore(QObject* window) = 0;
        virtual bool isVisible(QObject* window) = 0;
        virtual bool isMinimized(QObject* window) = 0;
        virtual void close(QObject* window) = 0;
    };
    // Installs the backend (not owned; null: every call does nothing).
    static void setBackend(Backend* backend);

    static void setWindow(QObject* window);
    static QObject* window();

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
