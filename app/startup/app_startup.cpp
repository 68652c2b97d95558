#include "startup/app_startup.h"

#include "batch/batch_run_lock.h"
#include "daemon/embedded_daemon_watch.h"

#include "startup/app_services.h"
#include "startup/app_error_report.h"
#include "base/detached_task.h"
#include "base/single_flight.h"
#include "startup/service_wiring.h"

#include "startup/app_main.h"
#include "rc/api_info.h"
#include "connections/connection_controller.h"
#include "daemon/embedded_rclone_manager.h"
#include "connections/remote_sign_in_store.h"
#include "db/history.h"
#include "db/job_database.h"
#include "l10n/localization_scope.h"
#include "rc/connection_info.h"
#include "base/global.h"
#include "daemon/rclone_settings.h"
#include "platform/method_channel.h"
#include "platform/platform.h"
#include "ipc/comm.h"
#include "ipc/comm_client.h"
#include "ipc/comm_server.h"
#include "platform/desktop_open.h"
#include "base/dprint.h"
#include "base/preferences.h"
#include "base/secure_storage.h"
#include "lifecycle/database_unavailable_notice.h"
#include "lifecycle/preferences_damage_notice.h"
#include "lifecycle/startup_failure.h"
#include "ui/shell/window_geometry.h"
#include "ui/shell/app_lock_guard.h"
#include "ui/shell/main_page.h"
#include "ui/shell/main_page_hooks.h"
#include "ui/shell/root_view.h"
#include "settings/settings_controller.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace cirrodesk {

namespace {

const QString kClearPreferencesSwitch = QStringLiteral("--clear-preferences");
const QString kSimulateFailureSwitch = QStringLiteral("--simulate-startup-failure");

struct StartupState {
    AppHost host;
    std::optional<QString> version;
    QPointer<RootView> rootView;
    std::unique_ptr<MethodChannel> dockChannel;
    // The daemon start begun ahead of the root view, until stage 3 takes up
    // its outcome; null when none was begun.
    std::shared_ptr<detail::Flight<void>> daemonStart;
};

StartupState& state()
{
    static StartupState s;
    return s;
}

void endProcess(int code)
{
    if (AppStartup::exitProcess)
        AppStartup::exitProcess(code);
    else
        exitApp(code);
}

QMainWindow* window()
{
    return state().host.mainWindow;
}

QCoro::Task<void> showAllWindow()
{
    if (AppStartup::Hooks::showAllWindow) {
        co_await AppStartup::Hooks::showAllWindow();
        co_return;
    }
    if (QMainWindow* w = window())
        WindowGeometry::showAndFocus(w);
}

// The first start-up stage's window identity; false when the arguments name
// a secondary window but cannot be read.
bool getWindowId(const QStringList& arguments)
{
    const std::optional<SubWindowArgs> args = adoptSubWindowArgs(arguments);
    if (!args)
        return false;
    appLogInfo(QStringLiteral("windowId = ") + QString::number(args->windowId));
    return true;
}

bool launchAtLoginQueryable()
{
    // The login item state can be read on macOS 13 and later, and on Linux
    // through the desktop's autostart entry.
    return macOSMajorVersion() >= 13 || Platform::instance().osName() == QLatin1String("linux");
}

QCoro::Task<void> initLaunchAtStartup()
{
    ChannelMessenger* messenger = state().host.messenger;
    if (!messenger)
        co_return;
    MethodChannel channel(*messenger, channels::launchAtStartup, ChannelMessenger::Side::App);
    const MethodResponse response = co_await channel.call(QStringLiteral("launchAtStartupIsEnabled"));
    if (response.isSuccess() && response.value.typeId() == QMetaType::Bool)
        SettingsController::instance().updateLaunchAtLogin(response.value.toBool());
}

// The main window opens the job database and marks the runs an earlier
// process left "running" as of unknown outcome. Without a database the
// application goes on, and the person is told that nothing is saved.
QCoro::Task<void> openJobDatabase()
{
    std::optional<DatabaseOpenError> failure;
    try {
        co_await History::resetAllJobStatuses();
        co_return;
    } catch (const DatabaseOpenError& error) {
        failure = error;
    }
    recordAppError(failure->reason(), false);
    co_await reportDatabaseUnavailable(failure->folder(), failure->reason());
}

void initDatabase()
{
    if (!Global::isMainWindow())
        return;
    // Commands of batch runs that died with a killed window run on in their
    // own process groups; nobody else would end them before that batch job
    // runs again.
    BatchRunLock::endLeftoverGroupsOfFreeBatchJobs();
    runDetached(openJobDatabase(), QStringLiteral("resetAllJobStatuses"));
}

// Begins the embedded daemon's start before the root view is built, unless
// the app lock asks first (the daemon then starts once it is unlocked, in
// stage 3): rclone boots while the window is made, and stage 3 takes up the
// outcome of this start instead of beginning one.
void beginEmbeddedRclone()
{
    if (Global::appLocked().value())
        return;
    auto flight = std::make_shared<detail::Flight<void>>();
    state().daemonStart = flight;
    const std::function<QCoro::Task<void>()> start = &AppStartup::initEmbeddedRclone;
    runDetached(detail::driveFlight<void>(start, flight, nullptr, [] {}, nullptr),
                QStringLiteral("initEmbeddedRclone"));
}

// The daemon start begun ahead of the root view (its failure thrown here),
// or a start begun now.
QCoro::Task<void> embeddedRcloneStarted()
{
    const std::shared_ptr<detail::Flight<void>> begun = std::exchange(state().daemonStart, nullptr);
    if (!begun) {
        co_await AppStartup::initEmbeddedRclone();
        co_return;
    }
    co_await detail::awaitFlight<void>(begun);
}

void startApp()
{
    StartupFailureState::appViewStarted = true;
    AppStartup::Hooks::logUsageEvent(QStringLiteral("run_main_app"), {});
    QMainWindow* w = window();
    if (!w)
        return;
    auto* root = new RootView(w, AppStartup::appVersion());
    w->setCentralWidget(root);
    state().rootView = root;
    WindowGeometry::restoreWindowPositionAndSizeFromPrefs(w);
    WindowGeometry::ensureWindowVisibleEventually(w);
    new AppLockGuard(w);
}

void initDockListener()
{
    ChannelMessenger* messenger = state().host.messenger;
    if (!messenger)
        return;
    state().dockChannel = std::make_unique<MethodChannel>(*messenger, channels::dockIcon, ChannelMessenger::Side::App);
    state().dockChannel->setMethodCallHandler([](const QString& method, const QVariant&, MethodReply reply) {
        if (method != QLatin1String("onDockIconClicked")) {
            reply(MethodResponse::notImplemented());
            return;
        }
        reply(MethodResponse::success());
        runDetached(showAllWindow(), QStringLiteral("showAllWindow"));
    });
}

void startWebServerIfEnabled()
{
    const SettingsState& settings = SettingsController::instance().state();
    if (!settings.webServerEnabled() || settings.webServerPassword().isEmpty())
        return;
    AppStartup::Hooks::startWebServer(settings);
}

QCoro::Task<void> guardedStartupBody()
{
    QString failure;
    try {
        co_await AppStartup::runStartupBody();
        co_return;
    } catch (const std::exception& error) {
        failure = startupErrorText(error);
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    co_await AppStartup::onStartupFailure(failure);
}

} // namespace

void AppStartup::main(const AppHost& host)
{
    AppServices::buildForProcess();
    state().host = host;
    runDetached(guardedStartupBody(), QStringLiteral("Start-up"));
}

QCoro::Task<void> AppStartup::runStartupBody()
{
    const QStringList arguments = state().host.arguments;

    Global::setAppStartTime(QDateTime::currentDateTime());

    if (!getWindowId(arguments)) {
        endProcess(1);
        co_return;
    }

    // The toolkit is up (the executable made the application object); what
    // remains is the wiring between the services.
    installServiceWiring(window(), state().host.messenger);
    // The video back end is chosen before any player exists (the wiring
    // installs it).
    Hooks::registerVideoPlayer();

    state().version = QCoreApplication::applicationVersion();

    Preferences& preferences = Preferences::instance();
    SecureSharedPreferences& secure = SecureSharedPreferences::instance();
    // Damage found when the stores opened (the file, or encrypted values
    // that no longer decrypt) was kept aside and this start goes on with
    // every entry that still reads: the person is told once.
    if (const std::optional<QString> kept = preferences.keptDamagedFile())
        runDetached(reportPreferencesDamage(*kept), QStringLiteral("preferences damage notice"));

    Global::appLocked().set(Hooks::readAppLockEnabled());

    SettingsController& settings = SettingsController::instance(preferences, secure);
    co_await settings.loadSettings();

    co_await RemoteSignInStore::instance().load();

    if (!arguments.isEmpty() && arguments.constFirst() == kClearPreferencesSwitch)
        preferences.clear();

    if (arguments.contains(kSimulateFailureSwitch))
        throw StartupStateError(simulatedFailureMessage().toStdString());

    mainAppUnlocked();
}

QCoro::Task<void> AppStartup::onStartupFailure(QString error)
{
    appLogError(QStringLiteral("Startup failed: ") + error);
    recordAppError(error, true);
    co_await handleStartupFailure(error, std::nullopt, state().version);
    // A start that failed before the window was shown must not leave a
    // process behind that nobody can see or quit.
    endProcess(1);
}

void AppStartup::mainAppUnlocked()
{
    // The daemon's start comes first: what follows (the window server and
    // its stored port, the database, the root view) is done while rclone
    // boots.
    if (!Global::isMainWindow()) {
        runDetached(CommClient::instance().connect(Global::commClientAuthKey()), QStringLiteral("Connecting to the main window"));
        beginEmbeddedRclone();
    } else {
        Hooks::installQuitBeforeMainPage(state().host.messenger);
        beginEmbeddedRclone();
        if (launchAtLoginQueryable())
            runDetached(initLaunchAtStartup(), QStringLiteral("initLaunchAtStartup"));
        Hooks::installResetHandler();
        startWindowServer();
    }
    initDatabase();
    startApp();
    runDetached(bootstrapServices(), QStringLiteral("bootstrapServices"));
}

QCoro::Task<void> AppStartup::bootstrapServices()
{
    co_await Hooks::awaitUnlocked();

    if (Global::isMainWindow()) {
        try {
            co_await Hooks::setAutoUpdater();
        } catch (const std::exception& error) {
            appLogError(QStringLiteral("setAutoUpdater failed: ") + startupErrorText(error));
        }
    }

    Global::startupPhase().set(StartupPhase::startingRclone);
    try {
        co_await embeddedRcloneStarted();
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("initEmbeddedRclone failed: ") + startupErrorText(error));
    }
    Global::rcloneReady().set(true);
    Global::startupPhase().set(StartupPhase::loadingRemotes);
    // The main window brings its daemon back when it dies.
    if (Global::isMainWindow() && AppServices::current())
        AppServices::current()->daemonWatch().start();

    initDockListener();
    if (SettingsController::instance().state().autoDetectSynologyNAS())
        Hooks::startNasDiscovery();
    // Services that exist once per application run in the main window only.
    if (Global::isMainWindow()) {
        Hooks::startScheduler();
        startWebServerIfEnabled();
    }
}

QCoro::Task<void> AppStartup::initEmbeddedRclone()
{
    ConnectionController& connections = ConnectionController::instance();
    co_await connections.init();
    std::exception_ptr failure;
    try {
        co_await startEmbeddedRclone();
    } catch (...) {
        failure = std::current_exception();
    }
    connections.finishStartupSelection();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> AppStartup::startEmbeddedRclone()
{
    const RcloneSettings settings = loadRcloneSettings(Preferences::instance());
    EmbeddedRcloneManager& manager = EmbeddedRcloneManager::instance();
    const RcloneStartResponse response
        = co_await manager.start(settings.cacheDir, settings.configLocation, settings.globalFlags,
                                 settings.logFilePath, settings.rcloneLocation, settings.logEnabled, settings.logLevel);
    if (!response.success) {
        appLogError(response.message);
        co_return;
    }
    const int port = manager.port();
    appLogInfo(QStringLiteral("Local Rclone started at port = ") + QString::number(port));
    co_await setInternalConnection(port);
    const QString configPath = co_await API::getConfigPath();
    if (!configPath.isEmpty())
        SettingsController::instance().updateLocalRcloneConfigLocation(configPath);
}

QCoro::Task<void> AppStartup::setInternalConnection(int port)
{
    const DaemonCredential credential = EmbeddedRcloneManager::currentCredential();
    const ConnectionInfo record = ConnectionInfo::embedded(port, credential.user, credential.password);
    co_await ConnectionController::instance().setInternalConnection(record);
}

QString AppStartup::appVersion()
{
    return state().version.value_or(QString());
}

RootView* AppStartup::rootView()
{
    return state().rootView;
}

QString AppStartup::simulatedFailureMessage()
{
    return QStringLiteral("Simulated startup failure (--simulate-startup-failure)");
}

QString AppStartup::topFrame(const std::optional<QString>& stack)
{
    if (!stack)
        return QStringLiteral("unknown");
    for (const QString& line : stack->split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            return trimmed.left(200);
    }
    return QStringLiteral("unknown");
}

void AppStartup::resetForTests()
{
    state().dockChannel.reset();
    state().daemonStart.reset();
    state().host = AppHost {};
    state().version.reset();
    state().rootView = nullptr;
}

} // namespace cirrodesk
