#pragma once

#include "base/hook.h"
#include "rc/mount_outcome.h"
#include "ui/shell/explorer_panel_slot.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class QWidget;

namespace cirrodesk {

class MainPage;

// One saved mount as the start-up's auto-mount reads it.
struct AutoMountEntry {
    std::optional<qint64> id;
    std::optional<QString> mountPoint;
    bool autoMount = false;
    bool openFileManagerAfterMount = false;
};

// What the main page needs of features that are built elsewhere. Each
// feature installs its own function at start; the defaults do nothing (or
// answer "nothing there"), so the page works on its own.
struct MainPageHooks {
    // --- views the page hosts ----------------------------------------------
    // The menu bar under the title bar; null: none.
    static inline Hook<QWidget*(MainPage& page, QWidget* parent)> buildMenuBar { "MainPageHooks::buildMenuBar",
        [](MainPage&, QWidget*) -> QWidget* { return nullptr; } };
    // Explorer panel i. The default is an empty placeholder with no tabs.
    static Hook<ExplorerPanelSlot(const ExplorerPanelSpec& spec, QWidget* parent)> buildExplorerPanel;
    // The bottom information panel. The default is an empty placeholder.
    static Hook<QWidget*(MainPage& page, QWidget* parent)> buildInfoPanel;
    // The web server's status-bar badge; null: none.
    static inline Hook<QWidget*(QWidget* parent)> buildWebServerBadge { "MainPageHooks::buildWebServerBadge", [](QWidget*) -> QWidget* {
        return nullptr;
    } };

    // --- services ------------------------------------------------------------
    static inline Hook<void(const QString& event, const QVariantMap& parameters)> logUsageEvent { "MainPageHooks::logUsageEvent",
        [](const QString&, const QVariantMap&) {} };
    static inline Hook<void(MainPage& page)> initLocalNotification { "MainPageHooks::initLocalNotification", [](MainPage&) {} };
    static inline Hook<void(MainPage& page)> registerKeyHandler { "MainPageHooks::registerKeyHandler", [](MainPage&) {} };
    static inline Hook<void(MainPage& page)> unregisterKeyHandler { "MainPageHooks::unregisterKeyHandler", [](MainPage&) {} };
    static inline Hook<void()> promptForConfigPasswordIfNeeded { "MainPageHooks::promptForConfigPasswordIfNeeded", [] {} };
    static inline Hook<void()> sendStartupEvent { "MainPageHooks::sendStartupEvent", [] {} };
    static inline Hook<void(QWidget* context)> openConnectionManager { "MainPageHooks::openConnectionManager", [](QWidget*) {} };

    // The loads of the selected connection, run together once it answers.
    // The defaults ask the daemon through the API and only log what came.
    static Hook<QCoro::Task<void>()> loadProviders;
    static Hook<QCoro::Task<void>()> loadOptions;
    static Hook<QCoro::Task<void>()> loadRemotes;
    static Hook<QCoro::Task<void>()> loadMounts;

    // --- timed start-up steps of the main window ---------------------------
    static inline Hook<void(MainPage& page)> registerAppQuitHandler { "MainPageHooks::registerAppQuitHandler", [](MainPage&) {} };
    static inline Hook<void()> setupTray { "MainPageHooks::setupTray", [] {} };
    static inline Hook<void(MainPage& page)> registerTrayListener { "MainPageHooks::registerTrayListener", [](MainPage&) {} };
    static inline Hook<void(MainPage& page)> unregisterTrayListener { "MainPageHooks::unregisterTrayListener", [](MainPage&) {} };
    static inline Hook<void()> startMountRefreshRunner { "MainPageHooks::startMountRefreshRunner", [] {} };
    static inline Hook<void()> stopMountRefreshRunner { "MainPageHooks::stopMountRefreshRunner", [] {} };
    static inline Hook<void(MainPage& page, const QString& trigger)> runMobileLaunchAutoShow { "MainPageHooks::runMobileLaunchAutoShow",
        [](MainPage&, const QString&) {} };
    static inline Hook<void(MainPage& page)> disposeMobileLaunch { "MainPageHooks::disposeMobileLaunch", [](MainPage&) {} };
    // NAS devices found by the last discovery.
    static inline Hook<int()> discoveredNasCount { "MainPageHooks::discoveredNasCount", [] { return 0; } };
    // The NAS dialog's result map, none when closed without one.
    static inline Hook<QCoro::Task<std::optional<QVariantMap>>(QWidget* context)> showSynologyNASDialog { "MainPageHooks::showSynologyNASDialog",
        [](QWidget*) -> QCoro::Task<std::optional<QVariantMap>> { co_return std::nullopt; } };
    // Offers a new remote for the device and connection method of a result.
    static inline Hook<void(MainPage& page, const QVariantMap& result)> offerNasRemote { "MainPageHooks::offerNasRemote",
        [](MainPage&, const QVariantMap&) {} };
    // The software-update framework's check; unset while there is none (the
    // monthly check then records nothing).
    static inline Hook<QCoro::Task<void>()> checkForUpdates { "MainPageHooks::checkForUpdates" };

    // --- auto-mount --------------------------------------------------------------
    static inline Hook<QCoro::Task<QList<AutoMountEntry>>()> savedMounts { "MainPageHooks::savedMounts",
        []() -> QCoro::Task<QList<AutoMountEntry>> { co_return QList<AutoMountEntry> {}; } };
    // Paths the operating system has mounted when the rclone host is this
    // machine; none when unknown.
    static inline Hook<QCoro::Task<std::optional<QSet<QString>>>(bool hostIsLocal)> mountedPaths { "MainPageHooks::mountedPaths",
        [](bool) -> QCoro::Task<std::optional<QSet<QString>>> { co_return std::nullopt; } };
    static Hook<bool(const QSet<QString>& paths, const QString& path)> mountTableContains;
    static inline Hook<QCoro::Task<MountResult>(AutoMountEntry mount, QPointer<QWidget> context)> mountRemote { "MainPageHooks::mountRemote",
        [](AutoMountEntry, QPointer<QWidget>) -> QCoro::Task<MountResult> { co_return MountResult {}; } };
    static inline Hook<QCoro::Task<void>(qint64 id, MountOutcome outcome, std::optional<QString> error)>
        recordMountOutcome { "MainPageHooks::recordMountOutcome", [](qint64, MountOutcome, std::optional<QString>) -> QCoro::Task<void> { co_return; } };
    // Shows a mounted folder in the file manager.
    static Hook<void(const QString& path)> openMountedFolder;
};

// The page's waits; tests shorten them.
struct MainPageTiming {
    static inline std::chrono::milliseconds uiReadyTick { 50 };
    static inline int uiReadyMaxTicks = 80;
    // Factor applied to every start-up step's delay.
    static inline double startupDelayScale = 1.0;
    static inline std::chrono::milliseconds autoMountSpacing { 1000 };
    static inline std::chrono::seconds startupEventInterval { 86400 };
};

} // namespace cirrodesk
