/*
 * Turns a settings record into daemon settings and restarts rclone with them under a time limit.
 * restartWithSettings converts the record, hands the result to the restart coordinator and passes
 * the running restart to awaitRestartWithDeadline. That function answers with the restart's own
 * response or, once SettingsRestartTiming::deadline has passed, with a failed one carrying a
 * timeout text. The log line and the text both take their seconds from the same helper.
 */
#include "daemon/settings_restart.h"

#include "base/await_within.h"
#include "base/dprint.h"
#include "daemon/rclone_restart_coordinator.h"
#include "l10n/app_localizations.h"
#include "settings/settings_state.h"

#include <QDir>

#include <optional>

namespace cirrodesk {

namespace {

int settingsRestartDeadlineSeconds()
{
    // Rounds up to whole seconds: 90000 ms gives 90 and 1500 ms gives 2, so a deadline of 20 ms is
    // reported as 1 second and not as 0.
    const auto ms = SettingsRestartTiming::deadline.count();
    return static_cast<int>((ms + 999) / 1000);
}

} // namespace

RcloneSettings rcloneSettingsOf(const SettingsState& state)
{
    RcloneSettings settings;
    settings.logEnabled = state.rcloneLogEnabled();
    // With logging off the path and level keep their empty defaults, so two records that differ
    // just in their saved log folder give equal RcloneSettings.
    if (settings.logEnabled) {
        QString folder = state.rcloneLogFolder();
        if (folder.isEmpty())
            folder = RcloneSettings::defaultLogFolderPath();
        const QString fileName = state.rcloneLogFileName();
        settings.logFilePath = folder.endsWith(QDir::separator()) ? folder + fileName : folder + QDir::separator() + fileName;
        settings.logLevel = rcloneLogLevelTitle(state.rcloneLogLevel());
    }
    settings.globalFlags = state.rcloneGlobalFlags();
    settings.configLocation = state.localRcloneConfigLocation();
    settings.rcloneLocation = state.localRcloneLocation();
    settings.cacheDir = state.rcloneCacheDir();
    return settings;
}

QCoro::Task<RcloneStartResponse> awaitRestartWithDeadline(QCoro::Task<RcloneStartResponse> future,
                                                          std::function<QString()> timedOutMessage)
{
    QString what = QStringLiteral("Restarting rclone");
    QCoro::Task<std::optional<RcloneStartResponse>> waiting
        = awaitWithin(std::move(future), SettingsRestartTiming::deadline, std::move(what));
    const std::optional<RcloneStartResponse> response = co_await std::move(waiting);
    if (!response) {
        appLogError(QStringLiteral("restart: no result after %1s; giving up waiting (the restart may still finish in the background)")
                        .arg(settingsRestartDeadlineSeconds()));
        // The callback runs only after a timeout, so the text is built at that moment; an empty
        // callback falls back to the standard text.
        co_return RcloneStartResponse { false, timedOutMessage ? timedOutMessage() : restartTimedOutMessage() };
    }
    co_return *response;
}

QString restartTimedOutMessage()
{
    const int seconds = settingsRestartDeadlineSeconds();
    if (const AppLocalizations* texts = EmbeddedRcloneManager::pageLocalizations())
        return texts->rcloneRestartTimedOut(seconds);
    return QStringLiteral("rclone did not finish restarting within %1 seconds.").arg(seconds);
}

QCoro::Task<RcloneStartResponse> restartWithSettings(SettingsState state)
{
    co_return co_await awaitRestartWithDeadline(RcloneRestartCoordinator::instance().restart(rcloneSettingsOf(state)),
                                                &restartTimedOutMessage);
}

} // namespace cirrodesk

