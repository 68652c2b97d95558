/*
 * Turns a file item into a local path that a preview can show, downloading the file when it has
 * none. A request goes from the size check to the local and cached lookups and only then to a
 * download, which runs through a single flight under the item's cache key. Finished downloads are
 * recorded in a state object that the provider and its running downloads share, so later requests
 * find them there. A failed download comes back as a result rather than an exception and is not
 * recorded.
 */
#include "previews/file_preview_provider.h"

#include "base/dprint.h"
#include "base/global.h"
#include "file_ops/file_operation.h"
#include "remotes/fetch_remote_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace cirrodesk {

FilePreviewProvider::FilePreviewProvider(CopyToLocal copy, RemoteOf remoteOf, QString root)
    : _copy(std::move(copy))
    , _remoteOf(std::move(remoteOf))
    , _root(std::move(root))
{
    // Empty callables are replaced once here, so the other methods can call them unchecked.
    if (!_copy) {
        _copy = [](FileItem item, QString destination) {
            return FileOperation::copyRemoteFileToLocal(FileOperation::Context(), std::move(item),
                                                        std::move(destination));
        };
    }
    if (!_remoteOf) {
        _remoteOf = [](QString name) -> std::optional<RemoteItem> {
            for (const RemoteItem& remote : FetchRemoteList::instance().remoteItemList()) {
                if (remote.remoteName == name)
                    return remote;
            }
            return std::nullopt;
        };
    }
}

QString FilePreviewProvider::root() const
{
    // Without a temporary folder the answer stays empty instead of becoming "/preview";
    // downloadRemote turns that into an error.
    if (!_root.isEmpty())
        return _root;
    const QString temp = Global::tempFolder();
    return temp.isEmpty() ? QString() : temp + QStringLiteral("/preview");
}

std::optional<RemoteItem> FilePreviewProvider::remoteOf(const QString& name) const
{
    return _remoteOf(name);
}

bool FilePreviewProvider::isLocal(const FileItem& item) const
{
    return isLocalPreviewItem(item, remoteOf(item.remote));
}

PreviewResult FilePreviewProvider::loadVideoFileLocalOnly(const FileItem& item) const
{
    const std::optional<RemoteItem> remote = remoteOf(item.remote);
    if (isLocalPreviewItem(item, remote))
        return PreviewResult::ready(localSourcePath(item, remote));
    return PreviewResult::loading();
}

QCoro::Task<PreviewResult> FilePreviewProvider::loadPreview(FileItem item)
{
    // Only tooLarge matters at this point; the choice between the local file and a download is
    // made again in resolveLocalOrDownload, which also serves callers without a size limit.
    if (planPreviewFetch(item, remoteOf(item.remote)) == PreviewFetchAction::tooLarge)
        co_return PreviewResult::tooLarge();
    co_return co_await resolveLocalOrDownload(std::move(item));
}

QCoro::Task<PreviewResult> FilePreviewProvider::resolveLocalOrDownload(FileItem item)
{
    const std::optional<RemoteItem> remote = remoteOf(item.remote);
    if (isLocalPreviewItem(item, remote))
        co_return PreviewResult::ready(localSourcePath(item, remote));
    const QString key = previewCacheKey(item);
    const QString cached = _state->copies.value(key);
    // A copy deleted from disk since it was recorded is fetched again.
    if (!cached.isEmpty() && QFileInfo::exists(cached))
        co_return PreviewResult::ready(cached);
    // Joins a download of the same copy that is already running. The
    // operation is built outside the co_await (GCC 12 and lambda temporaries).
    KeyedSingleFlight<QString, PreviewResult>::Operation download
        = [state = _state, copy = _copy, item, photoLibrary = isPhotoLibraryPreviewItem(remote), root = root(), key] {
              return downloadRemote(state, copy, item, photoLibrary, root, key);
          };
    QCoro::Task<PreviewResult> shared = _inFlight.run(key, std::move(download));
    co_return co_await std::move(shared);
}

// Being static and taking its arguments by value, the running coroutine does not touch the
// provider; the shared state stays alive through its own pointer.
QCoro::Task<PreviewResult> FilePreviewProvider::downloadRemote(std::shared_ptr<State> state, CopyToLocal copy,
                                                               FileItem item, bool photoLibrary, QString root,
                                                               QString key)
{
    try {
        if (root.isEmpty())
            co_return PreviewResult::error(QStringLiteral("no temporary folder"));
        // For the root /tmp/x/preview a copy lies at /tmp/x/preview/KEY/a.png, so the parent of
        // its folder must be the root itself.
        const QString destination = previewDestPath(root, item);
        const QString folder = QFileInfo(destination).absolutePath();
        // The safe name keeps the copy inside its own folder below the root.
        if (QFileInfo(folder).absolutePath() != QFileInfo(root).absoluteFilePath()
            || !QDir().mkpath(folder))
            co_return PreviewResult::error(QStringLiteral("download failed"));
        // The photo library is no rclone remote: its pictures come through
        // its own client.
        if (photoLibrary) {
            // Held in a local so that the callable outlives the awaited task.
            const auto download = downloadPhotoLibraryItem.function();
            const PreviewResult photo = co_await download(item, destination);
            // Only a file of the copy's own folder is kept and shown.
            if (photo.status == PreviewStatus::ready && QFileInfo(photo.path).isFile()
                && QFileInfo(photo.path).absolutePath() == QFileInfo(folder).absoluteFilePath()) {
                state->copies.insert(key, photo.path);
                co_return photo;
            }
            // rmdir removes only an empty folder, so anything the photo client left there keeps
            // it.
            QDir().rmdir(folder);
            co_return photo.status == PreviewStatus::ready ? PreviewResult::error(QStringLiteral("download failed"))
                                                           : photo;
        }
        const qint64 answer = co_await copy(item, destination);
        // The file is checked as well as the count, so an answer of success without a file ends as
        // an error.
        if (answer >= 0 && QFileInfo(destination).isFile()) {
            state->copies.insert(key, destination);
            co_return PreviewResult::ready(destination);
        }
        // A partial copy is not left behind for the desktop to open.
        QFile::remove(destination);
        QDir().rmdir(folder);
        co_return PreviewResult::error(QStringLiteral("download failed"));
    } catch (const std::exception& error) {
        co_return PreviewResult::error(QString::fromUtf8(error.what()));
    } catch (...) {
        co_return PreviewResult::error(QStringLiteral("download failed"));
    }
}

FilePreviewProvider& filePreviewProvider()
{
    // Created at the first call and shared by later ones, recorded copies included.
    static FilePreviewProvider provider;
    return provider;
}

} // namespace cirrodesk
