#pragma once

#include "base/hook.h"
#include "base/single_flight.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <stdexcept>

namespace cirrodesk {

// The main window did not take a secondary window's reset over: nothing was
// reset.
class AppResetUnavailable : public std::runtime_error {
public:
    AppResetUnavailable()
        : std::runtime_error("AppResetUnavailable")
    {
    }
};

// The reset of all application data from the app-lock dialog: the job
// database, the preferences and the encrypted store are removed, and the
// application exits, stopping the embedded daemon. rclone.conf stays as it
// is. Only the main window resets; a secondary window hands the reset over
// through the window channel and closes itself once the main window has
// accepted it. Interface thread only.
class AppReset {
public:
    struct Operations {
        std::function<bool()> isMainWindowProcess;
        // Main window.
        std::function<void()> terminateSubWindows;
        std::function<QCoro::Task<void>()> wipe;
        std::function<QCoro::Task<void>()> exitAfterReset;
        std::function<QCoro::Task<void>(QString error)> showFailure;
        // Secondary window: sends the request and completes with the first
        // message that accepts takes, within limit.
        std::function<QCoro::Task<QString>(QString request, std::function<bool(const QString&)> accepts,
                                           std::chrono::milliseconds limit)>
            askMainWindow;
        std::function<QCoro::Task<void>()> confirmHandOver;
        std::function<QCoro::Task<void>()> closeThisWindow;

        std::chrono::milliseconds settleDelay { 500 };
        std::chrono::milliseconds replyLimit { std::chrono::seconds(3) };
        std::chrono::milliseconds retryDelay { 300 };
    };

    explicit AppReset(Operations operations);
    AppReset(const AppReset&) = delete;
    AppReset& operator=(const AppReset&) = delete;
    ~AppReset();

    // The operations of this window process: the window channel, the job
    // database, the preferences, the encrypted store, the daemon and the
    // final exit.
    static Operations processOperations();
    // The installed reset, else the process-wide one, made on first use.
    static AppReset& instance();
    // Installs a reset owned elsewhere (not owned); nullptr restores the
    // process-wide one.
    static void setInstance(AppReset* reset);
    static void resetForTests();

    // Main window: resets here (the process ends when it succeeds).
    // Secondary window: hands the reset to the main window and closes this
    // window; throws AppResetUnavailable when the main window does not take
    // it over. A second call while one runs joins it.
    QCoro::Task<void> run();
    // The window server's reset handler (main window): resets for a
    // secondary window that confirmed its request; a failure is shown in the
    // main window. Nothing in a secondary window.
    QCoro::Task<void> handleRequest();

    // Removes the job database, the photo library's cache, then the
    // preferences, then the encrypted store. Throws when the preferences or
    // the store cannot be cleared; a database file that cannot be removed is
    // logged and the wipe goes on.
    static QCoro::Task<void> wipeAppData();
    // Closes and removes the photo library's cache files (installed by the
    // photo library's wiring).
    static inline Hook<QCoro::Task<void>()> deletePhotoCache { "AppReset::deletePhotoCache",
        []() -> QCoro::Task<void> { co_return; } };
    // Shows and focuses the main window and tells the user there that the
    // reset failed.
    static QCoro::Task<void> showResetFailedNotice(QString error);

private:
    QCoro::Task<void> resetHere();
    QCoro::Task<void> handOver();
    static QCoro::Task<void> resetOnce(Operations operations);
    static QCoro::Task<void> askMainWindowToReset(Operations operations);

    Operations _operations;
    SingleFlight<void> _reset;
    SingleFlight<void> _handOver;
};

} // namespace cirrodesk
