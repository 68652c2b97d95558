#pragma once

#include "base/alert_provider.h"
#include "base/hook.h"
#include "daemon/embedded_rclone_manager.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>

class QTimer;

namespace cirrodesk {

class RcloneRestartCoordinator;

// Notices that this window's embedded daemon went away without being asked
// to (killed, crashed): nothing listens on its port any more while no stop,
// kill, start or restart of ours is under way. The loss is logged, the
// interface shows rclone starting again, and the daemon is brought back
// through the restart path. Main window only; interface thread.
class EmbeddedDaemonWatch : public QObject {
    Q_OBJECT
public:
    EmbeddedDaemonWatch(EmbeddedRcloneManager& manager, RcloneRestartCoordinator& restarts, QObject* parent = nullptr);
    ~EmbeddedDaemonWatch() override;

    static inline std::chrono::milliseconds interval = std::chrono::seconds(2);
    // Shows a restart that failed after a loss (the global alert by default).
    static inline Hook<void(const QString& message)> showRestartFailure {
        "EmbeddedDaemonWatch::showRestartFailure", realDefault,
        [](const QString& message) { globalAlertProvider().showAlert(message); }
    };

    // Looks every interval until stop.
    void start();
    void stop();

    // One look; true when a loss was found (and the restart has ended).
    QCoro::Task<bool> check();

private:
    QCoro::Task<void> tick();

    EmbeddedRcloneManager& _manager;
    RcloneRestartCoordinator& _restarts;
    QTimer* _timer = nullptr;
    bool _checking = false;
};

} // namespace cirrodesk
