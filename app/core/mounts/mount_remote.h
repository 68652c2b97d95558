#pragma once

#include "base/hook.h"
#include "rc/sign_in_gate.h"
#include "mounts/mount.h"
#include "rc/mount_outcome.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QObject;

namespace cirrodesk {

// How the stored path of a local remote resolves: no such folder, a folder
// read from the root of the file system, or the fs text as usual.
enum class LocalMountPath { missing, absolute, asStored };

// Why a mount met rclone's mount lock: not sent, or sent and then rclone
// stopped answering.
enum class MountQueueBusy { notSent, waiting };

// One mount attempt: its outcome with its own reason, the sign-in guard's
// answer when it blocked the mount, and the queue state. Mounts started side
// by side each read their own.
struct MountAttempt {
    MountOutcome outcome = MountOutcome::failed;
    std::optional<QString> error;
    std::optional<SignInGate> signInGate;
    std::optional<MountQueueBusy> queueBusy;

    MountResult result() const { return MountResult { outcome, error }; }
};

// The details of the most recent attempt of the process (the error is
// API::lastMountError). Each mountRemote resets them when it starts.
struct LastMountAttempt {
    static inline std::optional<SignInGate> signInGate;
    static inline std::optional<MountQueueBusy> queueBusy;
};

// "mounted", "failed" or "unknown".
QString mountOutcomeName(MountOutcome outcome);

struct MountRemoteHooks {
    // A progress spinner over the context while a showLoading mount waits;
    // answers a handle for closeProgress.
    static inline Hook<QPointer<QObject>(QPointer<QObject> context)> openProgress { "MountRemoteHooks::openProgress",
        [](QPointer<QObject>) { return QPointer<QObject>(); } };
    static inline Hook<void(QPointer<QObject> progress)> closeProgress { "MountRemoteHooks::closeProgress",
        [](QPointer<QObject>) {} };
};

// What the tray's mount entries need of features built elsewhere.
struct MountTrayHooks {
    // Opens the mount editor for a new mount over the main page.
    static inline Hook<void(QPointer<QObject> context)> openNewMountDialog { "MountTrayHooks::openNewMountDialog",
        [](QPointer<QObject>) {} };
    // The desktop notification that an unmount failed (title, mount point).
    static inline Hook<void(QString title, QString mountPoint)> notifyUnmountFailed { "MountTrayHooks::notifyUnmountFailed",
        [](QString, QString) {} };
};

// Mounts one saved mount: the single path of every mount. Checks the remote's
// sign-in, resolves the fs (local folders with care), refuses a mount point
// that is taken, holds the request back while rclone still holds its mount
// lock, prepares the mount folder, sends the request (or runs rclone for a
// command-line mount), settles a request that timed out and removes a folder
// it created for a failed mount. Never throws.
QCoro::Task<MountAttempt> mountRemote(Mount mount, QPointer<QObject> context, bool showLoading = false);

// How the stored path of remote name resolves when it is a "local" remote of
// a host that is not Windows; asStored otherwise.
QCoro::Task<LocalMountPath> localRemoteMountFs(QString name, QString storedPath, bool windowsHost);
using MountPathTest = std::function<QCoro::Task<std::optional<bool>>(QString path)>;
// rootTest/remoteTest: whether the path exists from the root / under the
// remote's own root; none when it cannot be told.
QCoro::Task<LocalMountPath> resolveLocalMountPath(QString storedPath, MountPathTest rootTest, MountPathTest remoteTest);
// Whether the remote is in the remote list, waiting for the list to load
// when it is not (yet).
QCoro::Task<bool> awaitMountRemoteType(QString name);

// Stores an attempt's outcome on its row: "mounted", or "error" with the text
// ("Mount command failed" when blank); nothing for unknown.
QCoro::Task<void> recordMountOutcome(qint64 id, MountOutcome outcome, std::optional<QString> text);

// The tray's mount entries: key is the text after "mount-remote-" (a row id,
// "unmount-all" or "new-mount"). Nothing happens for an empty or unknown key,
// or when the app-lock gate does not admit.
QCoro::Task<void> runTrayMountItem(QString key, std::function<QCoro::Task<bool>()> gate,
                                   std::function<QCoro::Task<void>()> openNewMount,
                                   std::function<QCoro::Task<void>(qint64 id)> mountOrUnmount,
                                   std::function<QCoro::Task<void>()> unmountAll);

} // namespace cirrodesk
