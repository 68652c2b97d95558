#pragma once

#include "base/hook.h"
#include "daemon/embedded_rclone_manager.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

namespace cirrodesk {

// A saved mount as the restart confirmation counts it.
struct SavedMountState {
    std::optional<QString> connectionKey;
    QString status; // "configured" or "mounted"
};

// What the restart confirmation needs of the mounts, the jobs and the settings
// dialog. Replaceable; the mount defaults do nothing until the mounts exist.
struct MountQueueRestartHooks {
    // Every saved mount with its connection key and status.
    static inline Hook<QCoro::Task<QList<SavedMountState>>()> savedMounts { "MountQueueRestartHooks::savedMounts",
        []() -> QCoro::Task<QList<SavedMountState>> { co_return QList<SavedMountState>(); } };
    // Clears the mark that rclone is still busy with an earlier mount request.
    static inline Hook<void()> clearMountQueue { "MountQueueRestartHooks::clearMountQueue", [] {} };
    // The number of transfers running now (the job statistics list by default).
    static Hook<int()> runningTransfers;
    // Restarts the daemon with the current settings and reports the result to
    // the user (the settings dialog's restart procedure). The default restarts
    // with the stored daemon settings.
    static Hook<QCoro::Task<RcloneStartResponse>(QPointer<QWidget> context)> proceedRestart;
};

// Asks whether to restart rclone, saying how many mounted drives and running
// transfers it cuts off (extraWarning is added below); on Proceed runs
// beforeRestart, restarts and clears the mount queue's busy mark when the
// restart succeeded. Nothing when the view is gone.
QCoro::Task<void> confirmRcloneRestartForMountQueue(QPointer<QWidget> context,
                                                    std::function<QCoro::Task<void>()> beforeRestart = nullptr,
                                                    std::optional<QString> extraWarning = std::nullopt);

// The mount-queue busy notice with a restart offer (for the embedded daemon).
QCoro::Task<void> showMountQueueBusyWithRestart(QPointer<QWidget> context, QString message, QString title);

} // namespace cirrodesk
