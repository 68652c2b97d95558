#include "remotes/remote_controller.h"

#include "base/dprint.h"
#include "rc/api_config.h"
#include "remotes/backend_catalogues.h"
#include "remotes/fetch_remote_list.h"

namespace cirrodesk {

bool RemoteController::remoteNameExists(const QString& name)
{
    return FetchRemoteList::instance().remoteNames().contains(name);
}

QCoro::Task<bool> RemoteController::createAlias(QString aliasName, QString path, QString remote)
{
    const QString name = QString(aliasName).replace(QLatin1Char(' '), QLatin1Char('_'));
    if (remoteNameExists(name))
        co_return false;
    std::optional<ProviderItem> alias;
    for (const ProviderItem& backend : Providers::instance().providerList()) {
        if (backend.name == QLatin1String("alias")) {
            alias = ProviderItem::copy(backend);
            break;
        }
    }
    if (!alias)
        co_return false;
    for (Option& option : alias->options) {
        if (option.name != QLatin1String("remote"))
            continue;
        if (!remote.isEmpty() && !remote.endsWith(QLatin1Char('/'))) {
            const bool business = FetchRemoteList::instance().isDropboxBusiness(remote);
            option.value = remote + (business ? QStringLiteral(":/") : QStringLiteral(":")) + path;
        } else {
            option.value = remote + path;
        }
        option.modified = true;
        break;
    }
    try {
        API::CreateRemoteOptions options;
        co_return co_await API::createRemote(name, std::move(*alias), std::move(options));
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("Creating the alias ") + name + QStringLiteral(" failed: ")
                      + QString::fromUtf8(error.what()));
        co_return false;
    }
}

} // namespace cirrodesk
