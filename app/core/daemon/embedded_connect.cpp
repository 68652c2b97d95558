/*
 * Looks for a running embedded rclone and, when the look finds none or fails, starts one from the
 * stored settings. The start is a task of its own that turns exceptions into a logged false, and
 * the caller waits on it only up to the limit. The embedded record gets its new port inside that
 * task, so the update does not depend on the caller still waiting.
 */
#include "daemon/embedded_connect.h"

#include "base/await_within.h"
#include "base/dprint.h"
#include "base/preferences.h"
#include "connections/connection_controller.h"
#include "daemon/embedded_rclone_manager.h"
#include "daemon/rclone_settings.h"

#include <optional>

namespace cirrodesk {

namespace {

// Starts the daemon and moves the embedded record to its port; answers
// whether both succeeded. Never throws.
QCoro::Task<bool> embeddedConnectStartRun(RcloneSettings settings)
{
    try {
        EmbeddedRcloneManager& manager = EmbeddedRcloneManager::instance();
        const RcloneStartResponse response
            = co_await manager.start(settings.cacheDir, settings.configLocation, settings.globalFlags,
                                     settings.logFilePath, settings.rcloneLocation, settings.logEnabled,
                                     settings.logLevel);
        if (response.success) {
            // The port is asked of the manager after the start, because a launch moves on to a
            // later port when the chosen one is taken.
            co_await ConnectionController::instance().updateInternalConnectionPort(manager.port());
            co_return true;
        }
        appLogError(QStringLiteral("Starting embedded rclone failed: ") + response.message);
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Starting embedded rclone failed: ") + QString::fromUtf8(error.what()));
    }
    co_return false;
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
    QCoro::Task<bool> run = embeddedConnectStartRun(loadRcloneSettings(Preferences::instance()));
    QString what = QStringLiteral("Starting embedded rclone");
    QCoro::Task<std::optional<bool>> waiting = awaitWithin(std::move(run), limit, std::move(what));
    // Empty means the limit ran out, false a start that failed and has logged its own reason, true
    // a start whose port update is done too.
    const std::optional<bool> started = co_await std::move(waiting);
    if (!started)
        appLogWarning(QStringLiteral("Embedded rclone did not start within the time limit; it may still come up"));
    attempt.running = started.value_or(false);
    co_return attempt;
}

} // namespace cirrodesk
