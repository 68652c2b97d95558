/*
 * Tests on a timer whether the embedded daemon's port still has a listener and, when it has none,
 * restarts rclone with the settings stored at that moment. Each timeout runs tick as a detached
 * task, and tick lets one check through at a time. The manager and the restart coordinator are
 * held by reference and must outlive the watch.
 */
#include "daemon/embedded_daemon_watch.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "base/global.h"
#include "base/preferences.h"
#include "daemon/rclone_restart_coordinator.h"
#include "daemon/rclone_settings.h"
#include "rc/embedded_daemon_state.h"

#include <QTimer>

namespace cirrodesk {

EmbeddedDaemonWatch::EmbeddedDaemonWatch(EmbeddedRcloneManager& manager, RcloneRestartCoordinator& restarts,
                                         QObject* parent)
    : QObject(parent)
    , _manager(manager)
    , _restarts(restarts)
{
}

EmbeddedDaemonWatch::~EmbeddedDaemonWatch() = default;

void EmbeddedDaemonWatch::start()
{
    // The timer is made once and survives stop, so a second start does not connect the timeout
    // twice.
    if (!_timer) {
        _timer = new QTimer(this);
        connect(_timer, &QTimer::timeout, this, [this] { runDetached(tick(), QStringLiteral("EmbeddedDaemonWatch")); });
    }
    _timer->start(interval);
}

void EmbeddedDaemonWatch::stop()
{
    if (_timer)
        _timer->stop();
}

QCoro::Task<void> EmbeddedDaemonWatch::tick()
{
    // The restart awaited in check can outlast the interval; timeouts that come meanwhile end
    // here.
    if (_checking)
        co_return;
    _checking = true;
    co_await check();
    _checking = false;
}

QCoro::Task<bool> EmbeddedDaemonWatch::check()
{
    const int port = _manager.port();
    // Only a daemon that is ours and left alone: a stop, kill, start or
    // restart of ours frees or takes the port on purpose.
    if (port == -1 || _manager.stopRequested() || !_manager.settled() || _restarts.restartInFlight())
        co_return false;
    // The test binds the port for a moment; a failed bind counts as still listening.
    if (EmbeddedRcloneManager::isPortInUse(port))
        co_return false;
    const std::optional<qint64> pid = _manager.daemonPid();
    appLogWarning(QStringLiteral("rclone ") + (pid ? QStringLiteral("(pid ") + QString::number(*pid) + QStringLiteral(") ") : QString())
                  + QStringLiteral("no longer listens on port ") + QString::number(port)
                  + QStringLiteral("; it stopped without being asked to. Starting it again"));
    EmbeddedDaemonState::lost();
    Global::rcloneReady().set(false);
    const RcloneStartResponse response = co_await _restarts.restart(loadRcloneSettings(Preferences::instance()));
    // Set after a failed restart as well; the alert below tells of the failure.
    Global::rcloneReady().set(true);
    if (response.success) {
        appLogInfo(QStringLiteral("rclone is back on port ") + QString::number(_manager.port()));
    } else {
        appLogError(QStringLiteral("rclone could not be started again after it stopped: ") + response.message);
        showRestartFailure(response.message);
    }
    co_return true;
}

} // namespace cirrodesk
