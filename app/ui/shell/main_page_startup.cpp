// The main page's start-up: the loads of the selected connection, the
// no-connection dialog and the main window's timed start-up steps.

#include "ui/shell/main_page.h"

#include "rc/api_info.h"
#include "rc/mount_outcome.h"
#include "base/detached_task.h"
#include "mounts/mount_controller.h"
#include "connections/connection_controller.h"
#include "daemon/embedded_rclone_manager.h"
#include "l10n/app_localizations.h"
#include "base/global.h"
#include "platform/platform.h"
#include "base/alert_provider.h"
#include "ui/components/dialogs.h"
#include "base/dprint.h"
#include "ui/components/log_history_view.h"
#include "base/preferences.h"
#include "rc/rclone_options_info.h"
#include "remotes/backend_catalogues.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/custom_dialog.h"
#include "ui/components/no_connection_message.h"
#include "l10n/texts.h"
#include "ui/shell/main_page_hooks.h"
#include "settings/settings_controller.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorotimer.h>

#include <cmath>
#include <nlohmann/json.hpp>

namespace cirrodesk {

using namespace std::chrono_literals;

// The count is logged after init() has finished, since the list is read from what it loaded.
Hook<QCoro::Task<void>()> MainPageHooks::loadProviders { "MainPageHooks::loadProviders", realDefault, []() -> QCoro::Task<void> {
    co_await Providers::instance().init();
    appLogInfo(QStringLiteral("main page: %1 providers loaded").arg(Providers::instance().providerList().size()));
} };

// Missing options are reported as a warning rather than thrown, so the caller treats this load as
// finished.
Hook<QCoro::Task<void>()> MainPageHooks::loadOptions { "MainPageHooks::loadOptions", realDefault, []() -> QCoro::Task<void> {
    co_await RcloneOptions::instance().init();
    if (!RcloneOptions::instance().info())
        appLogWarning(QStringLiteral("main page: rclone's options could not be loaded"));
} };

Hook<QCoro::Task<void>()> MainPageHooks::loadRemotes { "MainPageHooks::loadRemotes", realDefault, []() -> QCoro::Task<void> {
    co_await ConnectionController::Hooks::fetchRemoteList();
} };

Hook<QCoro::Task<void>()> MainPageHooks::loadMounts { "MainPageHooks::loadMounts", realDefault, []() -> QCoro::Task<void> {
    co_await MountController::instance().init();
    if (!MountController::instance().mountOptions())
        appLogWarning(QStringLiteral("main page: rclone's mount options could not be loaded"));
} };

// Compares the text first, which needs no file access, then the resolved paths. With "/mnt/data"
// in the table and "/home/link" a symbolic link to it, the first test fails and the loop finds the
// match.
Hook<bool(const QSet<QString>&, const QString&)> MainPageHooks::mountTableContains {
    "MainPageHooks::mountTableContains", realDefault, [](const QSet<QString>& paths, const QString& path) {
        if (paths.contains(path))
            return true;
        const QString target = QFileInfo(path).canonicalFilePath();
        // A path that doesn't exist resolves to an empty string. Without this return it would
        // equal any table entry that can't be resolved either, and count as mounted.
        if (target.isEmpty())
            return false;
        for (const QString& mounted : paths) {
            if (QFileInfo(mounted).canonicalFilePath() == target)
                return true;
        }
        return false;
    }
};

Hook<void(const QString&)> MainPageHooks::openMountedFolder { "MainPageHooks::openMountedFolder", realDefault, [](const QString& path) {
    if (path.isEmpty())
        return;
    QString folder = path;
    // A bare drive such as "X:" becomes "X:\", because on Windows the short form means the current
    // directory of that drive, not its root. Longer paths are left as they are.
    if (folder.size() == 2 && folder.at(1) == QLatin1Char(':'))
        folder += QLatin1Char('\\');
    const QUrl url = QUrl::fromLocalFile(folder);
    if (!Platform::instance().openUrl(url))
        appLogError(QStringLiteral("Could not launch ") + url.toString());
} };

namespace {

// Keeps a failing load from affecting the others: a standard exception ends here as a log line, so
// awaiting the task goes on normally. Both parameters are taken by value because they must outlive
// the caller's temporaries while the coroutine is suspended.
QCoro::Task<void> guardedLoad(QString what, std::function<QCoro::Task<void>()> load)
{
    try {
        co_await load();
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("main page: loading ") + what + QStringLiteral(" failed: ")
                    + QString::fromUtf8(error.what()));
    }
}

void startStartupTelemetry()
{
    // One flag for the process: a repeated initializeControllers() sends no second start event and
    // adds no second repeating timer.
    static bool started = false;
    if (started)
        return;
    started = true;
    QTimer::singleShot(0, qApp, [] { MainPageHooks::sendStartupEvent(); });
    auto* daily = new QTimer(qApp);
    QObject::connect(daily, &QTimer::timeout, daily, [] { MainPageHooks::sendStartupEvent(); });
    // With the default interval, 86400 seconds become 86,400,000 milliseconds, so the event
    // repeats once a day for as long as the application runs.
    daily->start(std::chrono::duration_cast<std::chrono::milliseconds>(MainPageTiming::startupEventInterval));
}

// One auto-mount attempt: its outcome and error text are its own.
QCoro::Task<void> runAutoMount(AutoMountEntry mount, QPointer<QWidget> context)
{
    MountResult result;
    try {
        result = co_await MainPageHooks::mountRemote(mount, context);
    } catch (const std::exception& error) {
        // An exception is turned into an ordinary failed result, so it reaches the recording step
        // below just like a failure the hook returned.
        result.outcome = MountOutcome::failed;
        result.error = QString::fromUtf8(error.what());
    }
    // The selection is read after the mount has finished, because it may have changed during the
    // wait. The folder opens only for an internal connection.
    const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
    if (result.outcome == MountOutcome::mounted && selected && selected->isInternal && mount.openFileManagerAfterMount)
        MainPageHooks::openMountedFolder(mount.mountPoint.value_or(QString()));
    // An entry without an id has no record to write to, so its outcome is dropped.
    if (mount.id) {
        try {
            co_await MainPageHooks::recordMountOutcome(*mount.id, result.outcome, result.error);
        } catch (const std::exception& error) {
            appLogError(QStringLiteral("auto mount: could not store the outcome: ") + QString::fromUtf8(error.what()));
        }
    }
}

std::chrono::milliseconds scaled(std::chrono::milliseconds delay)
{
    // Rounds to whole milliseconds: a delay of 1 s with a factor of 0.25 gives 250 ms.
    return std::chrono::milliseconds(std::llround(double(delay.count()) * MainPageTiming::startupDelayScale));
}

} // namespace

QCoro::Task<bool> MainPage::testSelectedConnection()
{
    const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
    if (!selected)
        co_return false;
    // The connection read before the wait is the one judged and recorded, even if the user selects
    // another one meanwhile.
    const GetVersionResult answer = co_await API::getVersion(selected, QPointer<QObject>(this));
    const bool works = answer.answered && answer.statusCode == 200;
    // Recording is awaited before the result is returned, so a caller that sees true for an
    // embedded connection finds it already stored.
    if (works && selected->isInternal)
        co_await ConnectionController::instance().setInternalConnection(*selected);
    co_return works;
}

// Tests the connection first and then goes one of two ways: the dialog, or the four loads followed
// by the telemetry start. The page can be destroyed during any wait, so self is taken before the
// first one and checked before the page is used again.
QCoro::Task<void> MainPage::initializeControllers()
{
    QPointer<MainPage> self(this);
    bool works = false;
    try {
        works = co_await testSelectedConnection();
    } catch (const std::exception& error) {
        // The exception leaves works false, so a test that throws ends in the no-connection dialog
        // like one that gets no valid answer.
        appLogError(QStringLiteral("main page: connection test failed: ") + QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return;
    // The test filled in the connection's version and system.
    self->refreshStatusBar();
    if (!works) {
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->showNoConnectionDialog();
        });
        co_return;
    }
    // A QCoro task starts running when its function is called, not when it is awaited. The four
    // calls therefore overlap, and the awaits below only gather them; awaiting each call directly
    // would run the loads one after another.
    QCoro::Task<void> providers = guardedLoad(QStringLiteral("providers"), MainPageHooks::loadProviders.function());
    QCoro::Task<void> options = guardedLoad(QStringLiteral("options"), MainPageHooks::loadOptions.function());
    QCoro::Task<void> remotes = guardedLoad(QStringLiteral("remotes"), MainPageHooks::loadRemotes.function());
    QCoro::Task<void> mounts = guardedLoad(QStringLiteral("mounts"), MainPageHooks::loadMounts.function());
    co_await providers;
    co_await options;
    co_await remotes;
    co_await mounts;
    // Reached after all four loads have ended, failed ones included. The page isn't used from here
    // on; code that needs it must check self again first.
    if (Global::isMainWindow())
        startStartupTelemetry();
}

void MainPage::showNoConnectionDialog()
{
    MainPageHooks::logUsageEvent(QStringLiteral("show_no_connection_dialog"), {});
    const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
    // A missing rclone executable explains the failure only when the application would run rclone
    // itself, so with a selected external connection the general message is shown.
    const bool executableMissing = rcloneExecutableMissing && (!selected || selected->isInternal);
    const AppLocalizations& l = textsOf(this);

    auto* connections = new CustomFilledButton(l.rcloneConnections(), {});
    auto* log = new CustomFilledButton(l.applicationLog(), {});
    auto* close = new CustomFilledButton(l.close(), {});
    auto* dialog = new CustomDialog(CustomDialog::titleLabel(l.noConnection()),
                                    CustomDialog::contentLabel(noConnectionMessage(l, executableMissing), true),
                                    QList<QWidget*> { connections, log, close }, std::nullopt, std::nullopt, this);
    dialog->setObjectName(QStringLiteral("noConnectionDialog"));
    // Closing deletes the dialog, so the pointer captured by the button handlers must not be kept
    // beyond it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setDismissible(true);
    // The dialog is accepted first, so the connection manager opens over the page instead of over
    // a dialog that is going away. The page is looked up at the time of the press.
    connections->setOnPressed([dialog] {
        dialog->accept();
        MainPageHooks::logUsageEvent(QStringLiteral("click_connection_manager"), {});
        MainPageHooks::openConnectionManager(MainPage::current());
    });
    // Unlike the other two buttons, this one leaves the dialog open and shows the log over it.
    log->setOnPressed([dialog] {
        MainPageHooks::logUsageEvent(QStringLiteral("click_application_log"), {});
        openLogView(dialog);
    });
    close->setOnPressed([dialog] { dialog->reject(); });
    DialogPresenter::present(dialog);
}

// ---------------------------------------------------------------------------
// After the first frame
// ---------------------------------------------------------------------------

void MainPage::afterFirstFrame()
{
    if (Global::isMainWindow()) {
        // In the window's language: the notice was kept as words, not as text.
        if (const std::optional<QString> notice
            = EmbeddedRcloneManager::instance().takeDroppedGlobalFlagsNotice(&textsOf(this)))
            globalAlertProvider().showAlert(*notice);
    }
    // This runs in every window; the steps below it belong to the main window alone.
    MainPageHooks::promptForConfigPasswordIfNeeded();
    if (!Global::isMainWindow())
        return;
    for (const StartupStep& step : startupSteps()) {
        // Zero-delay steps run right here in list order, so the quit handler is registered and the
        // mount refresh started before any timed step. The unscaled delay is tested, so a scale of
        // 0 still sends the other steps through the event loop.
        if (step.delay.count() == 0) {
            step.run(*this);
            continue;
        }
        // The function is copied because the list is a temporary that is gone by the time the
        // timer fires. The page as the timer's context cancels the step if the page is destroyed
        // first.
        const auto run = step.run;
        QTimer::singleShot(scaled(step.delay), this, [this, run] { run(*this); });
    }
}

QList<MainPage::StartupStep> MainPage::startupSteps()
{
    // The delays aren't chained: the timers are all set in one pass, so at scale 1 the tray comes
    // after about 1 s and auto-mount after about 2 s, not 3. Coroutine steps go through
    // runDetached because a step returns nothing that could be awaited.
    return {
        { QStringLiteral("quit handler"), 0ms, [](MainPage& page) { MainPageHooks::registerAppQuitHandler(page); } },
        { QStringLiteral("tray"), 1s, [](MainPage& page) { page.setUpTray(); } },
        { QStringLiteral("auto mount"), 2s,
          [](MainPage& page) { runDetached(page.autoMount(), QStringLiteral("auto mount")); } },
        { QStringLiteral("mount refresh"), 0ms, [](MainPage&) { MainPageHooks::startMountRefreshRunner(); } },
        { QStringLiteral("promotion"), 7s,
          [](MainPage& page) { MainPageHooks::runMobileLaunchAutoShow(page, QStringLiteral("startup")); } },
        { QStringLiteral("NAS offer"), 10s,
          [](MainPage& page) { runDetached(page.offerNas(), QStringLiteral("NAS offer")); } },
        { QStringLiteral("update check"), 300s,
          [](MainPage& page) { runDetached(page.checkForMonthlyUpdate(), QStringLiteral("update check")); } },
    };
}

void MainPage::setUpTray()
{
    // The icon is there from the start, not only once the window was hidden
    // to the tray: a window started hidden (the start-minimised setting) has
    // no other way back on a desktop without a dock.
    MainPageHooks::setupTray();
    MainPageHooks::registerTrayListener(*this);
}

// Walks the saved mounts, skips those not marked for auto-mount or already mounted, and starts the
// rest at intervals. It returns once the last attempt has been started, not when the mounts are
// done.
QCoro::Task<void> MainPage::autoMount()
{
    QPointer<MainPage> self(this);
    ConnectionController& connections = ConnectionController::instance();
    if (!connections.selectedConnection()) {
        appLogWarning(QStringLiteral("Auto mount: No connection selected"));
        co_return;
    }
    try {
        const std::optional<QSet<QString>> mounted = co_await MainPageHooks::mountedPaths(connections.isRcloneHostLocal());
        const QList<AutoMountEntry> mounts = co_await MainPageHooks::savedMounts();
        for (const AutoMountEntry& mount : mounts) {
            if (!mount.autoMount)
                continue;
            const QString point = mount.mountPoint.value_or(QString());
            // When the mounted paths are unknown, or an entry has no mount point, nothing can be
            // compared and the mount is attempted.
            if (mounted && !point.isEmpty() && MainPageHooks::mountTableContains(*mounted, point)) {
                appLogInfo(QStringLiteral("auto mount: skipped -- already mounted: ") + point);
                continue;
            }
            // The pause comes before each attempt, the first included, and skipped entries cost
            // none. With the default second and three entries of which one is already mounted, the
            // attempts start about 1 s and 2 s into the loop.
            co_await QCoro::sleepFor(MainPageTiming::autoMountSpacing);
            if (!self)
                co_return;
            // Detached, so a slow mount doesn't hold up the next one. The attempt gets its own
            // copy of the entry, because the list may be gone before it ends.
            runDetached(runAutoMount(mount, QPointer<QWidget>(self.data())), QStringLiteral("Mounting at start"));
        }
    } catch (const std::exception& error) {
        // An error while reading the mounts or comparing paths ends the whole run; a mount that
        // fails is dealt with inside runAutoMount() and doesn't stop the loop.
        appLogError(QStringLiteral("auto mount: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<void> MainPage::offerNas()
{
    // The offer is dropped, not postponed, when another modal dialog is open at this moment.
    if (QApplication::activeModalWidget() || MainPageHooks::discoveredNasCount() <= 0)
        co_return;
    QPointer<MainPage> self(this);
    const std::optional<QVariantMap> result = co_await MainPageHooks::showSynologyNASDialog(this);
    if (!self || !result)
        co_return;
    // Only a real boolean changes the setting: true turns detection off, false turns it on, and a
    // missing key leaves it alone.
    const QVariant disable = result->value(QStringLiteral("disableAutoDetection"));
    if (disable.typeId() == QMetaType::Bool)
        SettingsController::instance().updateAutoDetectSynologyNAS(!disable.toBool());
    // Checked independently of the setting above, so one result can both change detection and lead
    // to a new remote. Without a device and a textual connection method nothing is offered.
    if (result->contains(QStringLiteral("device"))
        && result->value(QStringLiteral("connectionMethod")).typeId() == QMetaType::QString)
        MainPageHooks::offerNasRemote(*self, *result);
}

bool MainPage::monthlyUpdateDue(const std::optional<QDateTime>& lastCheck, const QDateTime& now)
{
    if (!lastCheck)
        return true;
    // Integer division drops the started day: 29 days and 23 hours are 2,588,400 seconds and give
    // 29, not due; 30 days give 30, due. A last check in the future gives zero or less and isn't
    // due either.
    const qint64 wholeDays = lastCheck->secsTo(now) / 86400;
    return wholeDays > 29;
}

// Reads the stored time, checks for updates if due, and stores the new time. A value that is
// absent, unreadable or of the wrong type leaves lastCheck empty, which monthlyUpdateDue() takes
// as never checked, so a damaged entry leads to a check instead of blocking it.
QCoro::Task<void> MainPage::checkForMonthlyUpdate()
{
    Preferences& preferences = Preferences::instance();
    std::optional<QDateTime> lastCheck;
    try {
        if (const std::optional<QString> text = preferences.getString(kLastUpdateCheckKey)) {
            QDateTime parsed = QDateTime::fromString(*text, Qt::ISODateWithMs);
            if (!parsed.isValid())
                parsed = QDateTime::fromString(*text, Qt::ISODate);
            if (parsed.isValid())
                lastCheck = parsed;
            else
                appLogError(QStringLiteral("Failed to parse last update check date: not an ISO-8601 date-time: ")
                            + *text);
        }
    } catch (const PreferenceTypeError& error) {
        appLogError(QStringLiteral("Failed to parse last update check date: ") + QString::fromUtf8(error.what()));
    }
    if (!monthlyUpdateDue(lastCheck, QDateTime::currentDateTime()))
        co_return;
    // Returns without storing a time, so the check stays due at the next start.
    if (!MainPageHooks::checkForUpdates) {
        appLogInfo(QStringLiteral("Monthly update check: no update service in this build"));
        co_return;
    }
    co_await MainPageHooks::checkForUpdates();
    // Stored only after the check has finished: if it throws, the old time stays and the next
    // start tries again.
    preferences.setString(kLastUpdateCheckKey, QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
}

} // namespace cirrodesk
