#pragma once

#include "base/hook.h"

#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stdexcept>

class QMainWindow;

namespace cirrodesk {

class ChannelMessenger;
class RootView;
class SettingsState;
struct AppHost;

// A start-up step found the application in a state it cannot start from.
class StartupStateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The start of a window process, in three stages:
//   1. the start-up body (awaited step by step): window identity, toolkit,
//      preference stores, app-lock state, settings;
//   2. mainAppUnlocked: what the window kind needs, the embedded daemon's
//      start when the app is not locked (rclone boots while the window is
//      built), the database, the root view, and the third stage, none of
//      them awaited;
//   3. bootstrapServices: once the app is unlocked, the embedded rclone
//      daemon (the start begun in stage 2, or one begun now) and the
//      services that need it.
// A failure of the body is written to the start-up error log and ends the
// process with a non-zero exit code. Interface thread only.
class AppStartup {
public:
    AppStartup() = delete;

    // Steps of services that other parts of the application provide. Each is
    // one call of the sequence; the defaults do nothing (or, for the app lock,
    // report an unlocked app).
    struct Hooks {
        // Usage events ("app_error", "run_main_app").
        static inline Hook<void(const QString& event, const QVariantMap& parameters)> logUsageEvent { "AppStartup::Hooks::logUsageEvent",
            [](const QString&, const QVariantMap&) {} };
        // The video back end of file previews.
        static inline Hook<void()> registerVideoPlayer { "AppStartup::Hooks::registerVideoPlayer", [] {} };
        // Whether the app lock is on (its flag and a non-empty password).
        static inline Hook<bool()> readAppLockEnabled { "AppStartup::Hooks::readAppLockEnabled", [] { return false; } };
        // Completes once the app is unlocked.
        static inline Hook<QCoro::Task<void>()> awaitUnlocked { "AppStartup::Hooks::awaitUnlocked", []() -> QCoro::Task<void> { co_return; } };
        // Main window: the quit handler before the main page installs its own.
        static inline Hook<void(ChannelMessenger*)> installQuitBeforeMainPage { "AppStartup::Hooks::installQuitBeforeMainPage", [](ChannelMessenger*) {} };
        // Main window: the window server's reset handler.
        static inline Hook<void()> installResetHandler { "AppStartup::Hooks::installResetHandler", [] {} };
        // Main window: the update feed and its scheduled checks.
        static inline Hook<QCoro::Task<void>()> setAutoUpdater { "AppStartup::Hooks::setAutoUpdater", []() -> QCoro::Task<void> { co_return; } };
        // Shows every window of the application (dock icon, activation).
        static inline Hook<QCoro::Task<void>()> showAllWindow { "AppStartup::Hooks::showAllWindow" };
        // NAS discovery on the local network.
        static inline Hook<void()> startNasDiscovery { "AppStartup::Hooks::startNasDiscovery", [] {} };
        // The job scheduler (main window only).
        static inline Hook<void()> startScheduler { "AppStartup::Hooks::startScheduler", [] {} };
        // The web server with its settings (main window only).
        static inline Hook<void(const SettingsState&)> startWebServer { "AppStartup::Hooks::startWebServer", [](const SettingsState&) {} };
    };

    // Ends the process after a failed start (default: exitApp).
    static inline Hook<void(int code)> exitProcess { "AppStartup::exitProcess", realDefault };

    // Stage 1 started by the executable: keeps the host and returns at once;
    // the body runs on.
    static void main(const AppHost& host);
    // The start-up body on the host main() kept; completes once stage 2 has
    // been started. Throws on a failure (the caller records it).
    static QCoro::Task<void> runStartupBody();
    // The failure handler of the body: usage event, start-up log, exit.
    static QCoro::Task<void> onStartupFailure(QString error);

    // Stage 2; waits for nothing.
    static void mainAppUnlocked();
    // Stage 3.
    static QCoro::Task<void> bootstrapServices();

    // Steps of stage 3.
    static QCoro::Task<void> initEmbeddedRclone();
    static QCoro::Task<void> startEmbeddedRclone();
    static QCoro::Task<void> setInternalConnection(int port);

    // The version the start-up read (empty before).
    static QString appVersion();
    // The root view of this process (null before stage 2).
    static RootView* rootView();

    // The message of --simulate-startup-failure.
    static QString simulatedFailureMessage();
    // "unknown", or the first non-blank line of a stack, cut to 200 characters.
    static QString topFrame(const std::optional<QString>& stack);

    // Tests: forgets the host, the root view and the version.
    static void resetForTests();
};

} // namespace cirrodesk
