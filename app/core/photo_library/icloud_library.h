#pragma once

#include "base/observable.h"
#include "base/single_flight.h"
#include "photo_library/cloudkit_client.h"
#include "photo_library/icloud_auth.h"
#include "photo_library/icloud_error.h"
#include "photo_library/icloud_remote_adapter.h"
#include "photo_library/icloud_sync_state.h"
#include "photo_library/photo_models.h"
#include "photo_library/photos_service.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace cirrodesk {

class ICloudPhotoCacheDb;
class SecureSharedPreferences;

// How the library reaches its outside world. The defaults are the process's
// own; tests point them at local services and files of their own.
struct ICloudLibraryOptions {
    // The photo cache; none: ICloudPhotoCacheDb::instance().
    ICloudPhotoCacheDb* cache = nullptr;
    // The encrypted store of "icloud_session" and "icloud_password"; none:
    // SecureSharedPreferences::instance().
    std::function<SecureSharedPreferences&()> secureStore;
    // The sign-in client's settings (tests: the origins of a local service).
    ICloudAuthSettings authSettings;
    CloudKitSettings cloudKitSettings;
    // Where the locks live that keep syncs and restores of several window
    // processes one at a time; empty: the cache file's folder.
    QString lockFolder;
    // How often a run waiting for another window's run looks again.
    std::chrono::milliseconds lockPoll = std::chrono::milliseconds(200);
};

// The signed-in photo library of this window process: the holders other
// features watch (the sign-in client, the photos service, the remote adapter,
// the cache, the sync state and its progress counter, the explorer panels'
// view modes), the session restore, the full and incremental syncs, the album
// tree refresh, and smart folders and the shared library on demand.
//
// Restores run one at a time and syncs run one at a time, in this process
// (a caller that comes while one runs joins it) and across the window
// processes (a lock file next to the cache; a window waits for another's run
// to end before it starts its own).
// A QObject (without signals of its own: the holders signal) so that the
// operations can tell when it is gone.
class ICloudLibrary : public QObject {
public:
    explicit ICloudLibrary(ICloudLibraryOptions options = {}, QObject* parent = nullptr);
    ~ICloudLibrary() override;

    // The installed library (AppServices, a test), else the process's own.
    static ICloudLibrary& instance();
    static void setInstance(ICloudLibrary* library);

    // ---- Holders -------------------------------------------------------
    Observable<std::shared_ptr<ICloudAuth>> icloudAuthProvider;
    Observable<std::shared_ptr<PhotosService>> icloudPhotosServiceStateProvider;
    Observable<std::shared_ptr<ICloudRemoteAdapter>> icloudAdapterProvider;
    ICloudSyncStateHolder icloudSyncStateProvider;
    // Raised by one for every page the full re-sync stores, once when its
    // read replaces the cache, and once when an incremental sync starts;
    // listeners reload counts and listings.
    Observable<qint64> icloudSyncProgressNotifier;
    // Per explorer panel: whether the photo remote shows thumbnails (true,
    // the default) or a list.
    Observable<QMap<int, bool>> icloudViewModeProvider;

    ICloudPhotoCacheDb& icloudCacheProvider() const;
    bool icloudThumbnailMode(int panelIndex) const;
    void setIcloudThumbnailMode(int panelIndex, bool thumbnails);

    // Smart folders whose members were fetched since the last change, and
    // whether the shared library was loaded (or found absent).
    const QSet<SmartFolderType>& loadedSmartFolders() const { return _loadedSmartFolders; }
    bool sharedLibraryLoaded() const { return _sharedLibraryLoaded; }

    // Raises icloudSyncProgressNotifier by one.
    void raiseSyncProgress();
    // An ICloudSyncProgress over this library's sync state.
    ICloudSyncProgress syncProgress();

    // Publishes a signed-in library: the sign-in client and a photos service
    // over the session's "ckdatabasews" endpoint, and a new remote adapter
    // for the Apple ID (the session's when none is given), which becomes the
    // current one. False (nothing published) when the session has no such
    // endpoint or it is no allowed address.
    bool setUpLibrary(std::shared_ptr<ICloudAuth> auth, const ICloudSession& session,
                      std::optional<QString> appleId = std::nullopt);
    // Publishes an adapter built elsewhere (the remote list, the wizard).
    void setAdapter(std::shared_ptr<ICloudRemoteAdapter> adapter);
    // Forgets the signed-in library: the holders, the loaded smart folders,
    // the shared library flag and a refused saved password (the photo remote
    // was deleted).
    void forgetLibrary();

    const ICloudLibraryOptions& options() const { return _options; }

    // The internals the operations below share.
    struct Runs;
    Runs& runs() const { return *_runs; }
    QSet<SmartFolderType> _loadedSmartFolders;
    bool _sharedLibraryLoaded = false;
    // The saved password was refused in this process: not tried again.
    bool _savedPasswordRefused = false;

private:
    ICloudLibraryOptions _options;
    std::unique_ptr<Runs> _runs;
};

// The operations on the library. None raises; holders may be gone when
// they resume (they then end with false).

// True when a working session is in place afterwards.
QCoro::Task<bool> restoreICloudSession(QPointer<ICloudLibrary> holders);
// True when the full re-sync completed. It reads through the held photos
// service (restoring the session only when none is held, or when the library
// refuses the held one) into a staging cache, which replaces the cache in one
// transaction once the whole library is read: a read that fails part-way
// leaves the cache as it was.
QCoro::Task<bool> resyncICloudPhotos(QPointer<ICloudLibrary> holders);
// Brings the cache up to date from the change feed with the stored token.
// True when the cache is up to date afterwards. A cache that started anew in
// place of a damaged file is filled by the full re-sync, whose result is
// given. Without a token: cached photos come from a first sync that did not
// end, so the full re-sync reads the library and its result is given; without
// a cached photo either, false (logged; the first sync has not read the
// library yet). An expired token leads to the full re-sync, whose result is
// given; any other failure of the feed fails the sync ("Sync failed: ...")
// and keeps the cache and its token.
QCoro::Task<bool> incrementalSyncICloudPhotos(QPointer<ICloudLibrary> holders);
// Empties the cache for another account (another Apple ID signs in, the
// photo remote is deleted): a sync under way stores nothing more from now on,
// and the cache is emptied once it has ended. Throws when the cache cannot be
// emptied.
QCoro::Task<void> clearICloudCacheForNewAccount(QPointer<ICloudLibrary> holders);
// True when the folder's members are in the cache (they replace the ones
// cached before) and it is marked loaded.
QCoro::Task<bool> loadSmartFolder(QPointer<ICloudLibrary> holders, SmartFolderType type);
// True while the smart folder is not marked loaded.
bool isLazySmartFolder(const ICloudLibrary& holders, SmartFolderType type);
// True when the shared library was loaded or found absent; onProgress gets
// (shared photos stored so far, expected or -1) after every stored page.
QCoro::Task<bool> loadSharedLibrary(QPointer<ICloudLibrary> holders,
                                    std::function<void(qint64 loaded, qint64 total)> onProgress = {});

// The sign-in wizard's first sync over the published photos service: every
// page into the cache (not emptied first) with the progress's fetched count,
// then the album tree, and only then the sync token; complete() at the end,
// fail() on an error (no token is stored then). A set stop ends it after the
// page being stored, abandons the progress and stores no token. True when
// it completed.
QCoro::Task<bool> firstSyncICloudPhotos(QPointer<ICloudLibrary> holders, ICloudSyncProgress progress,
                                        std::shared_ptr<const bool> stop = nullptr);

using ICloudCountOperation = std::function<QCoro::Task<ICloudResult<qint64>>(LibraryType library, QString zoneName)>;
// The photo count of the personal library ("PrimarySync"), or -1 when it
// fails or takes longer than the limit; a count is also set as the
// progress's total.
QCoro::Task<qint64> resolveInitialSyncTotal(ICloudCountOperation count, ICloudSyncProgress progress,
                                            std::chrono::milliseconds limit = std::chrono::seconds(10));
// "iCloud: asset count lookup failed — <type>: <message>" as a warning.
void logICloudCountFailure(const ICloudError& error);

// The album tree refresh of the incremental sync: the cached albums become
// the library's list (albums gone from it leave with their memberships, in
// one transaction), and members are read for albums the cache did not hold
// before. A failed album list leaves the cache as it was.
// beforeWrite, when given, is called before each write and may throw to stop it.
QCoro::Task<void> _refreshICloudAlbumTree(PhotosService service, ICloudPhotoCacheDb& cache,
                                          std::function<void()> beforeWrite = {});

// Whether the session names a photo database the library can reach (an
// https address, or plain http on the loopback as a local service has).
bool hasUsableICloudDatabase(const ICloudSession& session);

// The current adapter of the process (the installed library's); none while
// no library is signed in.
std::shared_ptr<ICloudRemoteAdapter> currentICloudAdapter();

} // namespace cirrodesk
