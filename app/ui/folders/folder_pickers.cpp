/*
 * Turns a remote name and a path into the browse dialog's start options, awaits the dialog and
 * reduces the picked entry to what each caller stores. Both pickers share the same option building
 * and differ only in their result type. Closing the dialog without a pick passes through as an
 * empty optional.
 */
#include "ui/folders/folder_pickers.h"

#include "rc/rclone_path.h"
#include "remotes/fetch_remote_list.h"

namespace cirrodesk {

namespace {

BrowseRemoteFolderOptions folderPickerOptions(const std::optional<QString>& remote, QString path)
{
    BrowseRemoteFolderOptions options;
    if (remote && !remote->isEmpty())
        options.remoteItem = browseStartRemote(*remote);
    // The dialog expects paths without a leading slash: "//a/b" becomes "a/b", and "/" becomes "",
    // which selects the root.
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    // Without a resolved remote the path has nothing to be relative to, so it is dropped.
    if (options.remoteItem)
        options.initPath = path;
    return options;
}

} // namespace

std::optional<RemoteItem> browseStartRemote(const QString& remote)
{
    if (isLocalFs(remote)) {
        // The explorer's own entry, as the dialog lists it, so that its row
        // is the highlighted one.
        for (RemoteItem entry : BrowseRemoteFolderDialog::localEntries()) {
            // The first entry with this name wins; if none matches, the lookup falls back to the
            // remote list below. Only the loop's copy has its path changed.
            if (entry.remoteName != remote)
                continue;
            if (entry.path.startsWith(QLatin1Char('/')))
                entry.path.remove(0, 1);
            return entry;
        }
    }
    return FetchRemoteList::instance().getRemoteItem(remote);
}

QCoro::Task<std::optional<std::pair<QString, QString>>> pickJobFolder(QPointer<QWidget> context,
                                                                     std::optional<QString> remote, QString path)
{
    const std::optional<BrowsedEntry> picked
        = co_await BrowseRemoteFolderDialog::choose(context, folderPickerOptions(remote, std::move(path)));
    if (!picked)
        co_return std::nullopt;
    co_return std::make_pair(picked->item.remote, picked->item.path);
}

QCoro::Task<std::optional<PickedRemoteFolder>> pickRemoteFormFolder(QPointer<QWidget> context,
                                                                    std::optional<QString> remote, QString path)
{
    const std::optional<BrowsedEntry> picked
        = co_await BrowseRemoteFolderDialog::choose(context, folderPickerOptions(remote, std::move(path)));
    if (!picked)
        co_return std::nullopt;
    const bool local = isLocalFs(picked->item.remote);
    co_return PickedRemoteFolder { picked->item.remote, picked->item.path, local };
}

} // namespace cirrodesk
