#pragma once

// What the operations on the photo library share: its runs, the failure and
// account checks of their steps, the run locks and the published sync state.
// Only the library's own sources include this header.

#include "base/single_flight.h"
#include "photo_library/icloud_library.h"

#include <QLockFile>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace cirrodesk {

// The runs of one library. A caller that comes while a sync is in flight
// joins it, except that a full re-sync asked for while an incremental sync
// runs follows that one (and later callers join the full one).
struct ICloudLibrary::Runs {
    enum class SyncKind { incremental, full };
    SingleFlight<bool> restore;
    SingleFlight<bool> sync;
    // The kind of the sync that callers join now (read while one is in flight).
    SyncKind latestSync = SyncKind::incremental;
    // Counts the changes of the library's account (another Apple ID, the
    // photo remote deleted): a sync of an earlier account stores nothing more.
    quint64 account = 0;
};

// A failure of a step, carried to the end of the operation that runs it.
class ICloudStepFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Gone holders end an operation the same way as a failure.
inline void requireHolders(const QPointer<ICloudLibrary>& holders)
{
    if (!holders)
        throw ICloudStepFailure("the photo library was closed");
}

// The account a sync reads for: it throws before a write once the library's
// account changed, so that a sync still under way never stores the previous
// account's photos, albums or token into the emptied cache.
struct ICloudAccountFence {
    QPointer<ICloudLibrary> holders;
    quint64 account = 0;

    static ICloudAccountFence of(const QPointer<ICloudLibrary>& holders)
    {
        requireHolders(holders);
        return ICloudAccountFence { holders, holders->runs().account };
    }
    void require() const
    {
        requireHolders(holders);
        if (holders->runs().account != account)
            throw ICloudStepFailure("the photo library's account changed");
    }
    std::function<void()> check() const
    {
        return [fence = *this] { fence.require(); };
    }
};

inline void publishSyncState(const QPointer<ICloudLibrary>& holders, bool syncing, qint64 fetched, qint64 total,
                             std::optional<QString> message = std::nullopt)
{
    if (holders)
        holders->icloudSyncStateProvider.set(ICloudSyncState { syncing, fetched, total, std::move(message) });
}

// "Sync failed: <error>" as the sync state.
inline void publishSyncFailure(const QPointer<ICloudLibrary>& holders, const std::exception& error)
{
    publishSyncState(holders, false, 0, -1, QStringLiteral("Sync failed: ") + QString::fromUtf8(error.what()));
}

// The lock of one kind of run of every window process (name: the cache's
// kSyncLockFileName or kSessionLockFileName), taken once no other process
// holds it. Null when no lock file can be made (the run then goes ahead
// alone, with a warning). Throws ICloudStepFailure when the holders go.
QCoro::Task<std::unique_ptr<QLockFile>> lockICloudRuns(QPointer<ICloudLibrary> holders, QString name);

inline std::shared_ptr<PhotosService> currentPhotosService(const QPointer<ICloudLibrary>& holders)
{
    return holders ? holders->icloudPhotosServiceStateProvider.value() : nullptr;
}
// The held photos service, restoring the session when none is held.
QCoro::Task<std::shared_ptr<PhotosService>> photosServiceOrRestore(QPointer<ICloudLibrary> holders);

// The bodies of the runs; their callers hold the run's lock.

// The session restore: the stored session, else a sign-in with the saved
// password (once per process). True when a library is published.
QCoro::Task<bool> runICloudRestoreBody(QPointer<ICloudLibrary> holders);
// The full re-sync; publishes its state and ends with false on a failure.
QCoro::Task<bool> runICloudResyncBody(QPointer<ICloudLibrary> holders);
// The incremental sync; publishes its state and ends with false on a failure.
QCoro::Task<bool> runICloudIncrementalBody(QPointer<ICloudLibrary> holders);
// The first sync through the held photos service; throws on a failure.
QCoro::Task<bool> runICloudFirstSyncBody(QPointer<ICloudLibrary> holders, ICloudSyncProgress progress,
                                         std::shared_ptr<const bool> stop);

} // namespace cirrodesk
