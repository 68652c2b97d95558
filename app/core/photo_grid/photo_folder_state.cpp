/*
 * Decides what an empty folder of the photo library shows and runs the loads that fill it.
 * photoFolderStateFor picks the state from the path and what the library has loaded.
 * PhotoFolderLoads then loads a smart folder from a timer, or the shared library on a direct call;
 * the two share one loading flag, so a second request returns at once while either runs. The
 * re-sync neither reads nor sets that flag. The coroutines are static and hold a QPointer, tested
 * again after the wait, because the listing may be destroyed meanwhile.
 */
#include "photo_grid/photo_folder_state.h"

#include "base/detached_task.h"
#include "photo_library/icloud_library.h"
#include "photo_library/icloud_remote_adapter.h"

#include <QScopeGuard>

#include <algorithm>

namespace cirrodesk {

namespace {

const QString kPhotoSharedLibraryFolder = QStringLiteral("Shared Library");
const QString kPhotoAllPhotosFolder = QStringLiteral("All Photos");

} // namespace

bool isPhotoSharedLibraryPath(const QString& path)
{
    // The slash belongs to the prefix: "Shared Library/Trips" matches, "Shared Library 2" does
    // not.
    return path == kPhotoSharedLibraryFolder || path.startsWith(kPhotoSharedLibraryFolder + QLatin1Char('/'));
}

std::optional<SmartFolderType> photoSmartFolderTypeOfPath(const QString& path)
{
    // Empty parts are dropped, so "A/B/" yields "B" and an empty path yields an empty name.
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return ICloudRemoteAdapter::smartFolderTypeOf(segments.isEmpty() ? QString() : segments.constLast());
}

PhotoFolderState photoFolderStateFor(const QString& path, const ICloudLibrary& library)
{
    // Must stay the first test: a smart folder below a shared library that is not loaded reports
    // sharedLibrary, not lazySmartFolder.
    if (isPhotoSharedLibraryPath(path) && !library.sharedLibraryLoaded())
        return { PhotoFolderStateKind::sharedLibrary, std::nullopt };
    if (const std::optional<SmartFolderType> type = photoSmartFolderTypeOfPath(path);
        type && isLazySmartFolder(library, *type))
        return { PhotoFolderStateKind::lazySmartFolder, type };
    if (path.isEmpty() || path == kPhotoAllPhotosFolder)
        return { PhotoFolderStateKind::emptyLibrary, std::nullopt };
    return {};
}

PhotoFolderLoads::PhotoFolderLoads(QObject* parent)
    : QObject(parent)
{
    _smartTimer.setSingleShot(true);
    connect(&_smartTimer, &QTimer::timeout, this, [this] {
        if (!_pendingType)
            return;
        const SmartFolderType type = *_pendingType;
        // Cleared before the load starts, so one timeout starts one load; the type was copied
        // first because the reset empties it.
        _pendingType.reset();
        runDetached(loadSmartFolderOf(QPointer<PhotoFolderLoads>(this), type, _pendingPath),
                    QStringLiteral("Loading a smart folder"));
    });
}

QPointer<ICloudLibrary> PhotoFolderLoads::library()
{
    return QPointer<ICloudLibrary>(&ICloudLibrary::instance());
}

void PhotoFolderLoads::setLoading(bool loading)
{
    if (_loading == loading)
        return;
    _loading = loading;
    emit changed();
}

void PhotoFolderLoads::listedAfterLoad()
{
    if (listAgain)
        listAgain();
    if (reload)
        reload();
}

void PhotoFolderLoads::smartFolderStateShown(SmartFolderType type, const QString& folderPath)
{
    // With no currentPath callback, the folder counts as still shown.
    if (_loading || (currentPath && currentPath() != folderPath) || !isLazySmartFolder(ICloudLibrary::instance(), type))
        return;
    // A repeated call for the same folder leaves the timer alone; restarting it each time would
    // keep pushing the load back.
    if (_smartTimer.isActive() && _pendingType == type && _pendingPath == folderPath)
        return;
    // A folder that failed before waits before it is asked again, so that a
    // library that cannot be reached is not asked in a loop.
    std::chrono::milliseconds pause(0);
    // With the default pauses, failures in a row wait 10, 20, 40 and 80 seconds; the fifth reaches
    // 160 in the loop and is cut to 120.
    if (_failures > 0 && _failedPath == folderPath) {
        pause = failurePause;
        for (int i = 1; i < _failures && pause < maxFailurePause; ++i)
            pause *= 2;
        pause = std::min(pause, maxFailurePause);
    }
    // There is one pending request: another folder or type replaces it and restarts the timer.
    _pendingType = type;
    _pendingPath = folderPath;
    _smartTimer.start(pause);
}

QCoro::Task<void> PhotoFolderLoads::loadSmartFolderOf(QPointer<PhotoFolderLoads> self, SmartFolderType type,
                                                     QString folderPath)
{
    if (!self || self->_loading)
        co_return;
    self->setLoading(true);
    // The flag ends with the load, however it ends (a failure, the listing
    // gone meanwhile).
    const auto loadingEnds = qScopeGuard([self] {
        if (self)
            self->setLoading(false);
    });
    const QPointer<ICloudLibrary> holders = library();
    QCoro::Task<bool> loading = loadSmartFolder(holders, type);
    const bool loaded = co_await std::move(loading);
    if (!self)
        co_return;
    if (loaded) {
        // The count belongs to one folder. Failures in A, A, then B count 1, 2, 1, and a success
        // elsewhere leaves the count of the failed folder as it is.
        if (self->_failedPath == folderPath)
            self->_failures = 0;
    } else {
        self->_failures = self->_failedPath == folderPath ? self->_failures + 1 : 1;
        self->_failedPath = folderPath;
    }
    // Listed again only while the listing still shows the folder the load
    // was started for.
    if (loaded && (!self->currentPath || self->currentPath() == folderPath))
        self->listedAfterLoad();
}

QCoro::Task<void> PhotoFolderLoads::loadSharedLibraryNow(QPointer<PhotoFolderLoads> self)
{
    if (!self || self->_loading)
        co_return;
    // Reset before setLoading, whose changed() signal would otherwise show the progress of the
    // previous load. A total of -1 stands until the first progress report.
    self->_sharedFetched = 0;
    self->_sharedTotal = -1;
    self->setLoading(true);
    const auto loadingEnds = qScopeGuard([self] {
        if (self)
            self->setLoading(false);
    });
    // Progress reaches the listing only while it exists.
    std::function<void(qint64, qint64)> onProgress = [self](qint64 fetched, qint64 total) {
        if (!self)
            return;
        self->_sharedFetched = fetched;
        self->_sharedTotal = total;
        emit self->changed();
    };
    const QPointer<ICloudLibrary> holders = library();
    QCoro::Task<bool> loading = loadSharedLibrary(holders, std::move(onProgress));
    const bool loaded = co_await std::move(loading);
    // The path is not compared here: the listing is refreshed whichever folder it shows by now.
    if (loaded && self)
        self->listedAfterLoad();
}

QCoro::Task<bool> PhotoFolderLoads::resyncLibrary(QPointer<PhotoFolderLoads> self)
{
    const QPointer<ICloudLibrary> holders = library();
    const bool synced = co_await resyncICloudPhotos(holders);
    if (synced && self)
        self->listedAfterLoad();
    co_return synced;
}

} // namespace cirrodesk
