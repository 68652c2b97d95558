#include "ui/remotes/remote_manager_hooks.h"

#include "base/secure_storage.h"
#include "remotes/fetch_remote_list.h"

namespace cirrodesk {

QCoro::Task<bool> removePhotoLibraryRemote()
{
    SecureSharedPreferences& secure = SecureSharedPreferences::instance();
    const bool session = secure.remove(QStringLiteral("icloud_session"));
    const bool password = secure.remove(QStringLiteral("icloud_password"));
    FetchRemoteList::instance().removeICloudRemote();
    co_return session && password;
}

} // namespace cirrodesk
