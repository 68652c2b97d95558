/*
 * Connects core hook points to the remote list, the backend and option catalogues, and the sign-in
 * singletons. Each lambda asks for its singleton when it runs, so installing loads no list or
 * catalogue. Loads and look-ups then follow the same path: the reader calls its hook, the hook
 * calls the singleton, and the answer is cut down to the small type that the reader knows.
 */
#include "remotes/remote_list_hooks.h"

#include "base/detached_task.h"
#include "connections/connection_controller.h"
#include "connections/remote_sign_in_guard.h"
#include "connections/remote_sign_in_store.h"
#include "daemon/rclone_config_watcher.h"
#include "rc/api_config.h"
#include "rc/api_job_options.h"
#include "rc/api_listings.h"
#include "rc/custom_flags_check.h"
#include "rc/drive_upload_limit.h"
#include "rc/remote_list_access.h"
#include "remotes/backend_catalogues.h"
#include "remotes/fetch_remote_list.h"

namespace cirrodesk {

void installRemoteListHooks()
{
    // The selection of a connection loads its remotes and catalogues.
    ConnectionController::Hooks::fetchRemoteList.install([] { return FetchRemoteList::instance().fetchAllRemoteDetails(); });
    // Unlike the list fetch above, whose result goes back to the caller, both catalogue loads run
    // detached, so the hook returns without waiting for them to finish.
    ConnectionController::Hooks::reloadProviders.install(
        [] { runDetached(Providers::instance().init(), QStringLiteral("backend catalogue load")); });
    ConnectionController::Hooks::reloadOptions.install(
        [] { runDetached(RcloneOptions::instance().init(), QStringLiteral("option catalogue load")); });

    // Writes of the remote configuration reload the list once more.
    API::ConfigHooks::reloadRemoteListAfterWrite.install(
        [] { return FetchRemoteList::instance().fetchAllRemoteDetails(true); });
    // So does a change of rclone.conf made outside the application.
    RcloneConfigWatcher::refreshRemoteList.install([] {
        // The inner coroutine turns the reload into a Task of void, dropping its result. Its
        // lambda is a temporary that dies while the coroutine may still be suspended, so it must
        // stay free of captures.
        runDetached([]() -> QCoro::Task<void> { co_await FetchRemoteList::instance().fetchAllRemoteDetails(true); }(),
                    QStringLiteral("remote list reload"));
    });
    API::ConfigHooks::forgetVerifiedSignIn.install(
        [](const QString& name) { RemoteSignInGuard::instance().forgetVerified(name); });
    API::ConfigHooks::clearSignInStore.install([](const QString& name) {
        runDetached(RemoteSignInStore::instance().clear(name), QStringLiteral("sign-in record clear"));
    });

    // The sign-in guard waits for the list before it calls a name unknown.
    RemoteSignInGuard::instance().remoteListReady = []() -> QCoro::Task<void> {
        co_await FetchRemoteList::instance().waitUntilLoaded();
    };

    // Look-ups.
    RemoteListAccess::getRemoteItem.install([](const QString& name) -> std::optional<RemoteListEntry> {
        const std::optional<RemoteItem> item = FetchRemoteList::instance().getRemoteItem(name);
        // An unlisted name gives nullopt, while a listed remote without a "remote" option still
        // gives an entry whose last field is empty. Readers can tell the two apart.
        if (!item)
            return std::nullopt;
        return RemoteListEntry { item->remoteType, item->isLocal, item->getTextOption(QStringLiteral("remote")) };
    });
    RemoteListAccess::isDropboxBusiness.install(
        [](const QString& name) { return FetchRemoteList::instance().isDropboxBusiness(name); });
    API::JobOptionHooks::getRemoteType.install(
        [](const QString& remote) { return FetchRemoteList::instance().getRemoteType(remote); });
    // Read where the type comes from: an alias's target holds the option.
    API::JobOptionHooks::remoteOption.install([](const QString& remote, const QString& option) -> std::optional<QString> {
        const std::optional<RemoteItem> item = FetchRemoteList::instance().resolveRemoteItem(remote);
        // Here an unresolved remote and a missing option both come out as nullopt, so the caller
        // cannot tell which it was.
        return item ? item->getTextOption(option) : std::nullopt;
    });
    API::ListingHooks::fetchFsInfo.install([](const QString& remote) {
        runDetached(FetchRemoteList::instance().fetchFsInfo(remote), QStringLiteral("remote features"));
    });
    driveRemoteInfoFromRemoteList.install([](const QString& remote) -> std::optional<DriveRemoteInfo> {
        const std::optional<RemoteItem> item = FetchRemoteList::instance().getRemoteItem(remote);
        if (!item)
            return std::nullopt;
        return DriveRemoteInfo { item->remoteType, item->getTextOption(QStringLiteral("remote")) };
    });

    // The flag checks read the catalogues of the selected connection.
    CustomFlagsCheckHooks::selectedCatalogue.install([] { return RcloneOptions::instance().info(); });
    CustomFlagsCheckHooks::selectedProviders.install([] { return Providers::instance().backendOptions(); });
}

} // namespace cirrodesk
