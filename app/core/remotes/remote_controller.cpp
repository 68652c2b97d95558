/*
 * Creates alias remotes: it fills in a copy of the catalogue's alias backend and sends it to the
 * daemon. The check for a taken name uses the loaded remote list and so is only as current as its
 * last load.
 */
#include "remotes/remote_controller.h"

#include "base/dprint.h"
#include "rc/api_config.h"
#include "remotes/backend_catalogues.h"
#include "remotes/fetch_remote_list.h"
#include "usage/usage_data_collector.h"

#include <nlohmann/json.hpp>

namespace cirrodesk {

bool RemoteController::remoteNameExists(const QString& name)
{
    return FetchRemoteList::instance().remoteNames().contains(name);
}

QCoro::Task<bool> RemoteController::createAlias(QString aliasName, QString path, QString remote)
{
    // Spaces are replaced before the check, so "my files" is refused when "my_files" exists.
    const QString name = QString(aliasName).replace(QLatin1Char(' '), QLatin1Char('_'));
    if (remoteNameExists(name))
        co_return false;
    std::optional<ProviderItem> alias;
    for (const ProviderItem& backend : Providers::instance().providerList()) {
        if (backend.name == QLatin1String("alias")) {
            // A copy, because its options are filled in below and the catalogue entry has to stay
            // unchanged for later use.
            alias = ProviderItem::copy(backend);
            break;
        }
    }
    if (!alias)
        co_return false;
    for (Option& option : alias->options) {
        if (option.name != QLatin1String("remote"))
            continue;
        // Remote "work" with path "docs" gives "work:docs", or "work:/docs" for a business
        // Dropbox. Remote "/" with "home" gives "/home", and an empty remote leaves the path
        // alone.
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
        const bool created = co_await API::createRemote(name, std::move(*alias), std::move(options));
        // Recorded whenever the daemon answered, made or refused.
        UsageDataCollector::logEvent(QStringLiteral("explorer_view_create_alias"),
                                     nlohmann::ordered_json { { "remote", "alias" } });
        co_return created;
    } catch (const std::exception& error) {
        // A failed request answers false, just as a refusal or a taken name does; only the log
        // tells them apart.
        appLogWarning(QStringLiteral("Creating the alias ") + name + QStringLiteral(" failed: ")
                      + QString::fromUtf8(error.what()));
        co_return false;
    }
}

} // namespace cirrodesk
