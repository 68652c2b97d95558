#include "daemon/settings_restart.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "daemon/rclone_restart_coordinator.h"
#include "l10n/app_localizations.h"
#include "settings/settings_state.h"

#include <QDir>
#include <QObject>

#include <qcoro/qcorosignal.h>

#include <exception>
#include <memory>
#include <optional>

namespace cirrodesk {

namespace {

// Carries the outcome of a restart to the one waiting for it, if it still is.
class RestartOutcomeSignal : public QObject {
    Q_OBJECT
public:
    std::optional<RcloneStartResponse> response;
    std::exception_ptr failure;
    bool done = false;

    void finish()
    {
        done = true;
        emit finished();
    }

signals:
    void finished();
};

QCoro::Task<void> settingsRestartRun(std::shared_ptr<RestartOutcomeSignal> outcome,
                                     QCoro::Task<RcloneStartResponse> future)
{
    try {
        outcome->response = co_await std::move(future);
    } catch (...) {
        outcome->failure = std::current_exception();
    }
    outcome->finish();
}

int settingsRestartDeadlineSeconds()
{
    const auto ms = SettingsRestartTiming::deadline.count();
    return static_cast<int>((ms + 999) / 1000);
}

} // namespace

RcloneSettings rcloneSettingsOf(const SettingsState& state)
{
    RcloneSettings settings;
    settings.logEnabled = state.rcloneLogEnabled();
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
    auto outcome = std::make_shared<RestartOutcomeSignal>();
    runDetached(settingsRestartRun(outcome, std::move(future)), QStringLiteral("Restarting rclone"));
    if (!outcome->done)
        co_await qCoro(outcome.get(), &RestartOutcomeSignal::finished, SettingsRestartTiming::deadline);
    if (!outcome->done) {
        appLogError(QStringLiteral("restart: no result after %1s; giving up waiting (the restart may still finish in the background)")
                        .arg(settingsRestartDeadlineSeconds()));
        co_return RcloneStartResponse { false, timedOutMessage ? timedOutMessage() : restartTimedOutMessage() };
    }
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    co_return *outcome->response;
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

#include "settings_restart.moc"
