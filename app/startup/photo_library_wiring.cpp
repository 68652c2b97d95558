/*
 * Sends work on the photo remote to the photo library's own code instead of the daemon. Two things
 * carry it, both drawn from the ICloudLibrary singleton: the current adapter serves directory
 * listings, and an ICloudJobSession serves previews, copies and downloads. An adapter can be set
 * from the remote list alone, before any session is restored. Deleting the remote clears the
 * library's state and its cache as well.
 */
#include "startup/photo_library_wiring.h"

#include "file_ops/file_operation.h"
#include "lifecycle/app_reset.h"
#include "photo_library/icloud_library.h"
#include "photo_library/icloud_photo_cache_db.h"
#include "photo_library/icloud_photo_export.h"
#include "photo_library/icloud_preview_download.h"
#include "previews/file_preview_provider.h"
#include "rc/api_listings.h"
#include "remotes/fetch_remote_list.h"
#include "ui/remotes/remote_manager_hooks.h"

#include <QObject>

#include <stdexcept>

namespace cirrodesk {

ICloudJobSession appICloudJobSession()
{
    ICloudJobSession session;
    session.current = []() -> std::optional<PhotosService> {
        // The shared pointer keeps the service alive while it is copied into the optional; no
        // service gives an empty optional, not an error.
        const std::shared_ptr<PhotosService> service = ICloudLibrary::instance().icloudPhotosServiceStateProvider.value();
        return service ? std::optional<PhotosService>(*service) : std::nullopt;
    };
    session.restore = [] { return restoreICloudSession(&ICloudLibrary::instance()); };
    // A borrowed pointer: the cache belongs to the library singleton, and the session must not
    // delete it.
    session.cache = &ICloudLibrary::instance().icloudCacheProvider();
    return session;
}

namespace {

const QString kPhotoWiringRemoteName = QStringLiteral("icloud-photos");

bool photoWiringIsPhotoLibrary(const FileItem& parent)
{
    const FetchRemoteList& remotes = FetchRemoteList::instance();
    // A listed remote is judged by the list even if it bears the photo remote's name; the name
    // decides only for a remote the list does not know.
    if (remotes.getRemoteType(parent.remote))
        return remotes.isPhotoLibrary(parent.remote);
    // Not in the loaded list (not loaded yet): the photo remote's own name
    // still never goes to the daemon.
    return parent.remote == kPhotoWiringRemoteName;
}

QCoro::Task<QList<FileItem>> photoWiringList(QString path)
{
    // Held for the whole listing: a new sign-in may replace it meanwhile.
    const std::shared_ptr<ICloudRemoteAdapter> adapter = currentICloudAdapter();
    // Throwing keeps a signed-out library distinct from an empty folder, which would be an empty
    // list.
    if (!adapter)
        throw std::runtime_error("the photo library is not signed in");
    co_return co_await adapter->listDirectory(std::move(path));
}

// The remote list found the photo remote (a stored session) while no adapter
// is set: its entry gets one, so that it can be listed before a restore.
void photoWiringAdoptListedRemote()
{
    // This runs on every change of the remote list, so an adapter that is already set must stay
    // untouched.
    if (currentICloudAdapter())
        return;
    for (const RemoteItem& item : FetchRemoteList::instance().remoteItemList()) {
        if (item.remoteType == QLatin1String("skyalbum")) {
            ICloudLibrary& library = ICloudLibrary::instance();
            library.setAdapter(std::make_shared<ICloudRemoteAdapter>(library.icloudCacheProvider(), item));
            return;
        }
    }
}

QCoro::Task<bool> photoWiringDeleteRemote()
{
    // The result is kept for the caller, but the library and cache are cleared even when it is
    // false. An exception here skips both steps.
    const bool removed = co_await removePhotoLibraryRemote();
    ICloudLibrary::instance().forgetLibrary();
    co_await clearICloudCacheForNewAccount(&ICloudLibrary::instance());
    co_return removed;
}

// A preview of a photo: through the current session, restored from the saved
// one when none is held.
QCoro::Task<PreviewResult> photoWiringPreview(FileItem item, QString destination)
{
    return downloadICloudPreview(appICloudJobSession(), ICloudDownloadSettings {}, std::move(item), std::move(destination));
}

QCoro::Task<qint64> photoWiringCopyOut(QPointer<QObject> context, QList<FileItem> items, FileItem target)
{
    return copyICloudPhotosOut(appICloudJobSession(), std::move(context), std::move(items), std::move(target));
}

QCoro::Task<void> photoWiringDownload(QPointer<QObject> context, QList<FileItem> items, QString folder)
{
    co_await downloadICloudPhotos(appICloudJobSession(), std::move(context), std::move(items), std::move(folder));
}

QCoro::Task<void> photoWiringDeleteCache()
{
    // The task has no value to return, so incomplete removal reaches the reset as an exception.
    if (!co_await ICloudLibrary::instance().icloudCacheProvider().deleteFiles())
        throw std::runtime_error("a file of the photo cache could not be removed");
}

} // namespace

void installPhotoLibraryWiring()
{
    API::PhotoLibraryHooks::isPhotoLibrary.install(&photoWiringIsPhotoLibrary);
    API::PhotoLibraryHooks::adapterPresent.install([] { return currentICloudAdapter() != nullptr; });
    API::PhotoLibraryHooks::listDirectory.install(&photoWiringList);
    RemoteManagerHooks::deletePhotoLibraryRemote.install(&photoWiringDeleteRemote);
    FilePreviewProvider::downloadPhotoLibraryItem.install(&photoWiringPreview);
    FileOperation::copyFromPhotoLibrary.install(&photoWiringCopyOut);
    FileOperation::downloadFromPhotoLibrary.install(&photoWiringDownload);
    AppReset::deletePhotoCache.install(&photoWiringDeleteCache);
    // Only later changes are seen: a list loaded before this connection is not searched for the
    // photo remote until it changes again.
    QObject::connect(&FetchRemoteList::instance(), &FetchRemoteList::changed, &ICloudLibrary::instance(),
                     &photoWiringAdoptListedRemote);
}

} // namespace cirrodesk
