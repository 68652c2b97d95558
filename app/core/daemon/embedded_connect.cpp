#include "daemon/embedded_connect.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "base/preferences.h"
#include "connections/connection_controller.h"
#include "daemon/embedded_rclone_manager.h"
#include "daemon/rclone_settings.h"

#include <qcoro/qcorosignal.h>

#include <memory>

namespace cirrodesk {

namespace {

QCoro::Task<void> embeddedConnectStartRun(std::shared_ptr<detail::EmbeddedStartSignal> signal, RcloneSettings settings)
{
    bool succeeded = false;
    try {
        EmbeddedRcloneManager& manager = EmbeddedRcloneManager::instance();
        const RcloneStartResponse response
            = co_await manager.start(settings.cacheDir, settings.configLocation, settings.globalFlags,
                                     settings.logFilePath, settings.rcloneLocation, settings.logEnabled,
                                     settings.logLevel);
        if (response.success) {
            co_await ConnectionController::instance().updateInternalConnectionPort(manager.port());
            succeeded = true;
        } else {
            appLogError(QStringLiteral("Starting embedded rclone failed: ") + response.message);
        }
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Starting embedded rclone failed: ") + QString::fromUtf8(error.what()));
    }
    signal->finish(succeeded);
}

} // namespace

QCoro::Task<EmbeddedStartAttempt> ensureEmbeddedRcloneRunning(std::chrono::milliseconds limit)
{
    EmbeddedStartAttempt attempt;
    try {
        if (co_await EmbeddedRcloneManager::instance().checkCurrentRcloneProcess()) {
            attempt.running = true;
            co_return attempt;
        }
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("Looking for the embedded rclone failed: ") + QString::fromUtf8(error.what()));
    }
    attempt.attempted = true;
    auto signal = std::make_shared<detail::EmbeddedStartSignal>();
    runDetached(embeddedConnectStartRun(signal, loadRcloneSettings(Preferences::instance())),
                QStringLiteral("Starting embedded rclone"));
    if (!signal->done)
        co_await qCoro(signal.get(), &detail::EmbeddedStartSignal::finished, limit);
    if (!signal->done)
        appLogWarning(QStringLiteral("Embedded rclone did not start within the time limit; it may still come up"));
    attempt.running = signal->done && signal->success;
    co_return attempt;
}

} // namespace cirrodesk
