// When the library's runs happen: one restore and one sync at a time in this
// process (callers join the run in flight, or queue behind it) and across the
// window processes (a lock file next to the cache).

#include "photo_library/icloud_library.h"

#include "base/dprint.h"
#include "photo_library/icloud_library_steps.h"
#include "photo_library/icloud_photo_cache_db.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <qcoro/qcorotimer.h>

namespace cirrodesk {

namespace {

// The lock file that keeps one kind of run of all window processes one at a
// time: taken once no other process holds it; waiting does not block the
// event loop. Null when no lock file can be made (the run then goes ahead
// alone, with a warning).
QCoro::Task<std::unique_ptr<QLockFile>> acquireICloudRunLock(QString folder, QString name,
                                                             std::chrono::milliseconds poll)
{
    QDir().mkpath(folder);
    auto lock = std::make_unique<QLockFile>(QDir(folder).filePath(name));
    // A run lasts as long as the library takes to read: only a lock whose
    // process is gone is stale.
    lock->setStaleLockTime(0);
    while (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::PermissionError || lock->error() == QLockFile::UnknownError) {
            appLogWarning(QStringLiteral("iCloud: cannot take the lock ") + name + QStringLiteral(" in ") + folder);
            co_return {};
        }
        co_await QCoro::sleepFor(poll);
    }
    // The lock names the process that holds it: for its owner only, as the
    // cache beside it.
    QFile::setPermissions(QDir(folder).filePath(name), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    co_return lock;
}

QString icloudLockFolder(const ICloudLibrary& holders)
{
    if (!holders.options().lockFolder.isEmpty())
        return holders.options().lockFolder;
    return QFileInfo(holders.icloudCacheProvider().path()).absolutePath();
}

QCoro::Task<bool> runICloudRestore(QPointer<ICloudLibrary> holders)
{
    try {
        const std::unique_ptr<QLockFile> lock
            = co_await lockICloudRuns(holders, ICloudPhotoCacheDb::kSessionLockFileName);
        co_return co_await runICloudRestoreBody(holders);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("restoreICloudSession: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
}

// A full or incremental sync under the sync lock of every window process.
QCoro::Task<bool> runLockedICloudSync(QPointer<ICloudLibrary> holders,
                                      QCoro::Task<bool> (*body)(QPointer<ICloudLibrary> holders))
{
    std::unique_ptr<QLockFile> lock;
    try {
        lock = co_await lockICloudRuns(holders, ICloudPhotoCacheDb::kSyncLockFileName);
    } catch (const std::exception&) {
        co_return false;
    }
    co_return co_await body(holders);
}

QCoro::Task<bool> runICloudFirstSync(QPointer<ICloudLibrary> holders, ICloudSyncProgress progress,
                                     std::shared_ptr<const bool> stop)
{
    std::unique_ptr<QLockFile> lock;
    try {
        lock = co_await lockICloudRuns(holders, ICloudPhotoCacheDb::kSyncLockFileName);
        co_return co_await runICloudFirstSyncBody(holders, progress, stop);
    } catch (const std::exception& error) {
        progress.fail(QString::fromUtf8(error.what()));
        co_return false;
    }
}

// Empties the cache for another account under the sync lock.
QCoro::Task<bool> runICloudAccountClear(QPointer<ICloudLibrary> holders)
{
    std::unique_ptr<QLockFile> lock = co_await lockICloudRuns(holders, ICloudPhotoCacheDb::kSyncLockFileName);
    requireHolders(holders);
    co_await holders->icloudCacheProvider().clearAll();
    requireHolders(holders);
    holders->_loadedSmartFolders.clear();
    holders->_sharedLibraryLoaded = false;
    // Callers that joined this run were after a sync: none was done.
    co_return false;
}

// Starts or joins a run of the library through start (on the restore's or
// the sync's single flight) and gives its result; false, logged under what,
// when the holders are gone or the run fails.
QCoro::Task<bool> awaitICloudRun(QPointer<ICloudLibrary> holders, QString what,
                                 std::function<QCoro::Task<bool>(ICloudLibrary::Runs& runs)> start)
{
    if (!holders)
        co_return false;
    try {
        QCoro::Task<bool> shared = start(holders->runs());
        co_return co_await std::move(shared);
    } catch (const std::exception& error) {
        appLogWarning(what + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        co_return false;
    }
}

} // namespace

QCoro::Task<std::unique_ptr<QLockFile>> lockICloudRuns(QPointer<ICloudLibrary> holders, QString name)
{
    requireHolders(holders);
    std::unique_ptr<QLockFile> lock
        = co_await acquireICloudRunLock(icloudLockFolder(*holders), name, holders->options().lockPoll);
    requireHolders(holders);
    co_return lock;
}

QCoro::Task<std::shared_ptr<PhotosService>> photosServiceOrRestore(QPointer<ICloudLibrary> holders)
{
    if (std::shared_ptr<PhotosService> service = currentPhotosService(holders))
        co_return service;
    if (!co_await restoreICloudSession(holders))
        co_return {};
    co_return currentPhotosService(holders);
}

QCoro::Task<bool> restoreICloudSession(QPointer<ICloudLibrary> holders)
{
    return awaitICloudRun(holders, QStringLiteral("restoreICloudSession"), [holders](ICloudLibrary::Runs& runs) {
        return runs.restore.run([holders] { return runICloudRestore(holders); });
    });
}

QCoro::Task<bool> resyncICloudPhotos(QPointer<ICloudLibrary> holders)
{
    return awaitICloudRun(holders, QStringLiteral("resyncICloudPhotos"), [holders](ICloudLibrary::Runs& runs) {
        SingleFlight<bool>::Operation operation = [holders] {
            return runLockedICloudSync(holders, &runICloudResyncBody);
        };
        // A full read in flight is joined; an incremental one is let finish
        // and the full read follows it (later callers join that one).
        const bool queue = runs.sync.inFlight() && runs.latestSync != ICloudLibrary::Runs::SyncKind::full;
        runs.latestSync = ICloudLibrary::Runs::SyncKind::full;
        return queue ? runs.sync.runNext(std::move(operation)) : runs.sync.run(std::move(operation));
    });
}

QCoro::Task<bool> incrementalSyncICloudPhotos(QPointer<ICloudLibrary> holders)
{
    return awaitICloudRun(holders, QStringLiteral("incrementalSyncICloudPhotos"), [holders](ICloudLibrary::Runs& runs) {
        if (!runs.sync.inFlight())
            runs.latestSync = ICloudLibrary::Runs::SyncKind::incremental;
        return runs.sync.run([holders] { return runLockedICloudSync(holders, &runICloudIncrementalBody); });
    });
}

QCoro::Task<bool> firstSyncICloudPhotos(QPointer<ICloudLibrary> holders, ICloudSyncProgress progress,
                                        std::shared_ptr<const bool> stop)
{
    auto start = [holders, progress, stop](ICloudLibrary::Runs& runs) {
        runs.latestSync = ICloudLibrary::Runs::SyncKind::full;
        return runs.sync.runNext([holders, progress, stop] { return runICloudFirstSync(holders, progress, stop); });
    };
    return awaitICloudRun(holders, QStringLiteral("iCloud first sync"), std::move(start));
}

QCoro::Task<void> clearICloudCacheForNewAccount(QPointer<ICloudLibrary> holders)
{
    if (!holders)
        co_return;
    ICloudLibrary::Runs& runs = holders->runs();
    // From here on the sync under way stores nothing; the cache is emptied
    // once it has ended, and a sync asked for meanwhile joins the emptying.
    ++runs.account;
    SingleFlight<bool>::Operation operation = [holders] { return runICloudAccountClear(holders); };
    QCoro::Task<bool> clearing = runs.sync.runNext(std::move(operation));
    co_await std::move(clearing);
}

} // namespace cirrodesk
