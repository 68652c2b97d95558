#pragma once

#include "base/hook.h"
#include "base/observable.h"

#include <QDateTime>
#include <QString>

#include <functional>

class QObject;

namespace cirrodesk {

class AppLogger;

// The steps of start-up that the splash reports, in this order.
enum class StartupPhase { starting, startingRclone, loadingRemotes };

enum class Brightness { light, dark };

// State of this window process as a whole. Every window is a process of its
// own (the main window has id 0), so each holds its own copy; what windows
// share goes through the preferences or the window channel. Members are made
// on first use and live until the process ends. Interface thread only, except
// appLogger(), which any thread may log to.
class Global {
public:
    Global() = delete;

    // The first port the main window's window server tries.
    static constexpr int kDefaultCommServerPort = 48620;

    // The sink of every log call and the source of the log view. A log-file
    // observer is attached when it is made.
    static AppLogger& appLogger();

    // 0 for the main window, 1 or more for a secondary window. Set once at
    // start, before any window-dependent preference key is read.
    static int windowId();
    static void setWindowId(int windowId);
    static bool isMainWindow();

    static QDateTime appStartTime();
    static void setAppStartTime(const QDateTime& time);

    // Port of the window channel: the main window's bound server port, or the
    // port a secondary window was given at launch.
    static int commServerPort();
    static void setCommServerPort(int port);

    // The key the main window hands to its secondary windows and requires of
    // their connections (made on first use); a secondary window replaces it
    // with the key it was launched with.
    static QString commClientAuthKey();
    static void setCommClientAuthKey(const QString& key);
    // A new window key: 32 secure random bytes as base64url without padding.
    static QString generateCommAuthKey();

    // Hands object to the process state: resetForTests() deletes it (unless
    // it is gone already). The window server and client live so.
    static void keepUntilReset(QObject* object);

    // Clients connected to this process's own window server (secondary
    // windows never start one and answer 0). The composition root installs
    // it; until then it answers 0.
    static inline Hook<int()> commServerClientCount { "Global::commServerClientCount", [] { return 0; } };

    // 8 characters of a random UUID: this process's run, never changes.
    static QString sessionId();
    // 8 characters of a random UUID: the current run of the rclone daemon.
    static QString rcloneRunId();
    static void newRcloneRunId();

    // Readiness flags and start-up phase that the root view waits on.
    static Observable<bool>& rcloneReady();
    static Observable<bool>& remotesLoaded();
    static Observable<bool>& uiReady();
    static Observable<bool>& appLocked();
    static Observable<StartupPhase>& startupPhase();

    // A private scratch folder made in the system temporary folder on first
    // use ("cirro_desk" and a unique suffix); empty when it cannot be made.
    static QString tempFolder();

    static Brightness brightness();
    static void setBrightness(Brightness brightness);

    // Major version of the operating system from its version text; 0 when the
    // text has no "Version <number>" (always so on Linux). macOSMajorVersion()
    // (platform/platform.h) reads it from the running system.
    static int majorVersionFromOsVersionText(const QString& versionText);

    // Preference key of this window's selected connection: "selectedConnection"
    // in the main window, with "_" and the window id appended in a secondary
    // window.
    static QString selectedConnectionKey();
    // Preference key of the tab list of an explorer panel: "tabs_<panel>" in
    // the main window, with "_" and the window id appended in a secondary
    // window.
    static QString panelTabsKey(int panel);

    // Tests only: drops every member so the next use starts afresh (the
    // temporary folder is left where it is).
    static void resetForTests();
};

} // namespace cirrodesk
