/*
 * Deletes the photo library's remote: both saved sign-in values are removed first, then the list
 * entry goes even if a removal returned false, which the result reports.
 */
#include "ui/remotes/remote_manager_hooks.h"

#include "base/secure_storage.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/photo_library_store_keys.h"

namespace cirrodesk {

QCoro::Task<bool> removePhotoLibraryRemote()
{
    SecureSharedPreferences& secure = SecureSharedPreferences::instance();
    const bool session = secure.remove(kICloudSessionStoreKey);
    const bool password = secure.remove(kICloudPasswordStoreKey);
    FetchRemoteList::instance().removeICloudRemote();
    co_return session && password;
}

} // namespace cirrodesk
