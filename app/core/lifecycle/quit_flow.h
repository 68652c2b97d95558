#pragma once

#include "base/hook.h"
#include "base/single_flight.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace cirrodesk {

class ChannelMessenger;

// Where a quit came from. The lock dialog's Exit asks over the locked window
// (the app-lock gate is not run again). A signal (termination, interrupt,
// hang-up) has nobody at the screen: the quit asks nothing.
enum class QuitOrigin { request, trayExit, closeButton, lockDialog, signal };

// The preference "tovir.killRcloneWithApp": stop the embedded daemon when the
// application quits; true when absent. Throws PreferenceTypeError when the
// entry cannot be read as a boolean.
QCoro::Task<bool> readKillRcloneWithAppSetting();

// The application's end of the native quit channel ("app_quit_channel"). The
// host asks "quitRequested" (with the map {"unattended": true} when a signal
// asked for the quit); the application answers at once and later sends
// "approveQuit", "quitCancelled" or "terminateNow".
class AppQuitChannel {
public:
    // Takes the channel on the application side of messenger. Until a handler
    // is registered, a quit request exits at once (quitBeforeMainPage).
    static void install(ChannelMessenger& messenger);
    static void uninstall();
    // Only remembers the messenger for sending (a secondary window, which
    // handles no quit requests).
    static void attach(ChannelMessenger& messenger);
    // Replaces the quit operation (true: the application is exiting, false:
    // the user cancelled).
    static void registerAppQuitHandler(std::function<QCoro::Task<bool>(QuitOrigin)> quit);
    // Runs quit and answers the host.
    static QCoro::Task<void> handleQuitRequest(std::function<QCoro::Task<bool>(QuitOrigin)> quit, QuitOrigin origin);
    // Sends a method to the host within sendLimit; a failure is logged only.
    static QCoro::Task<void> send(QString method);
    static QCoro::Task<void> approveAppQuit();

    static inline std::chrono::milliseconds sendLimit = std::chrono::seconds(2);
};

// The main window's final exit: ends the window's own work (its batch runs
// are cancelled and recorded so, and when the daemon is to stop, its saved
// mounts are unmounted; at most endWorkLimit), stops the daemon when asked
// (at most stopLimit), approves the quit to the host and ends the process.
// Runs once per process; a later call does nothing.
class FinalExit {
public:
    static QCoro::Task<void> closeAppAndKillRclone(bool killRclone);
    static bool started();

    // The window manager and the daemon's owner; replaceable in tests.
    static inline Hook<QCoro::Task<void>()> hideWindow { "FinalExit::hideWindow", realDefault };
    static inline Hook<QCoro::Task<void>()> stopDaemon { "FinalExit::stopDaemon", realDefault };
    // Told at once when the exit is to stop the daemon: should the process
    // end before the stop has finished, the daemon still goes with it.
    static inline Hook<void()> daemonEndsWithProgram { "FinalExit::daemonEndsWithProgram", realDefault };
    static inline Hook<void()> destroyWindow { "FinalExit::destroyWindow", realDefault };
    // Ends what the window runs itself before it goes; the flag says whether
    // the daemon is about to stop (the batch runs and mounts install theirs).
    static inline Hook<QCoro::Task<void>(bool killRclone)> endWork { "FinalExit::endWork",
        [](bool) -> QCoro::Task<void> { co_return; } };
    // Ends the process (removes its temporary folder first).
    static inline Hook<void(int)> exitProcess { "FinalExit::exitProcess", realDefault };

    static inline std::chrono::milliseconds hideLimit = std::chrono::seconds(1);
    static inline std::chrono::milliseconds stopLimit = std::chrono::seconds(20);
    static inline std::chrono::milliseconds endWorkLimit = std::chrono::seconds(5);

    // Tests: the next call runs again, with the default collaborators.
    static void resetForTests();
};

// The quit handler used before the main page is up: exits at once, stopping
// the daemon unless the setting says otherwise.
QCoro::Task<bool> quitBeforeMainPage(QuitOrigin origin = QuitOrigin::request);

// The main window's quit sequence: looks for running transfers in every
// window, asks the user only when some run (or a window cannot tell), flushes
// the usage data, tells the secondary windows to end and starts the final
// exit. One run at a time: a second request joins the run in flight; once the
// final exit has started, a request starts nothing new.
class AppQuitFlow {
public:
    struct Operations {
        std::function<QCoro::Task<bool>()> readKillSetting;
        std::function<bool()> hasLocalTransfers;
        // Connection ids of the secondary windows, in connection order.
        std::function<QList<int>()> subWindowIds;
        // "yes", "no" or "unknown"; throws on time-out or a lost window.
        std::function<QCoro::Task<QString>(int)> askSubWindowTransfers;
        std::function<QCoro::Task<bool>()> revealWindow;
        std::function<QCoro::Task<bool>(bool killRclone)> confirm;
        std::function<QCoro::Task<void>()> logQuitEvent;
        std::function<QCoro::Task<void>()> flushUsageData;
        std::function<void()> terminateSubWindows;
        std::function<QCoro::Task<void>(bool killRclone)> closeApp;
    };

    explicit AppQuitFlow(Operations operations);
    ~AppQuitFlow();
    AppQuitFlow(const AppQuitFlow&) = delete;
    AppQuitFlow& operator=(const AppQuitFlow&) = delete;

    // The operations of the main window: the preferences, the running-jobs
    // list, the window server, the app-lock gate, the confirmation dialog and
    // the final exit.
    static Operations mainWindowOperations();
    // The installed flow (AppServices), else the process-wide one over the
    // main window's operations, made on first use.
    static AppQuitFlow& instance();
    // Installs a flow owned elsewhere (not owned); nullptr restores the
    // process-wide one.
    static void setInstance(AppQuitFlow* flow);
    // Tests only: the next instance() without an installed one is a new
    // flow, and the usage-data hooks and flush limit are back at their
    // defaults.
    static void resetForTests();

    // The usage-data hooks, until that subsystem installs its own.
    static inline Hook<QCoro::Task<void>()> logQuitEventHook { "AppQuitFlow::logQuitEventHook", []() -> QCoro::Task<void> { co_return; } };
    static inline Hook<QCoro::Task<void>()> flushUsageDataHook { "AppQuitFlow::flushUsageDataHook", []() -> QCoro::Task<void> { co_return; } };
    static inline std::chrono::milliseconds flushLimit = std::chrono::seconds(3);

    // True when the application is exiting, false when the quit was cancelled.
    QCoro::Task<bool> run(QuitOrigin origin = QuitOrigin::request);
    bool exiting() const { return _exiting; }

    // The confirmation's text for the stop-daemon choice.
    static QString confirmationText(bool killRclone);

private:
    QCoro::Task<bool> runOnce(QuitOrigin origin);

    Operations _operations;
    SingleFlight<bool> _flight;
    bool _exiting = false;
};

// Installs the main window's quit handling on the native quit channel: the
// quit channel with the early handler, replaced by AppQuitFlow once
// useFullQuitFlow() is called (after the main page's first frame).
struct QuitFlow {
    static void install(ChannelMessenger& messenger);
    static void useFullQuitFlow();
};

} // namespace cirrodesk
