/*
 * Decides when the provider notices apply. For the shared client id, a name is followed through
 * wrapper remotes to the one that stores the data, and that remote's options are tested; the
 * lookups come in as callbacks, which one entry point binds to the loaded remote list. The
 * OneDrive rule compares a version with the minimum.
 */
#include "remotes/provider_notice_rules.h"

#include "connections/remote_sign_in_guard.h"
#include "rc/rclone_version.h"
#include "base/text.h"
#include "remotes/fetch_remote_list.h"

#include <nlohmann/json.hpp>

namespace cirrodesk {

bool driveUsesSharedClientId(const QString& type, const std::optional<QString>& clientId,
                             const std::optional<QString>& serviceAccountFile,
                             const std::optional<QString>& serviceAccountCredentials)
{
    // Text of spaces alone counts as missing. A single filled value among the three is enough to
    // make the answer false.
    const auto blank = [](const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); };
    return type == QStringLiteral("drive") && blank(clientId) && blank(serviceAccountFile)
        && blank(serviceAccountCredentials);
}

std::optional<QString> sharedClientIdDriveBehind(const QString& name, const RemoteOptionOf& optionOf,
                                                 const RemoteTextOf& typeOf, const RemoteTextOf& remoteOf)
{
    const std::optional<RemoteBehind> behind = remoteBehind(name, typeOf, remoteOf);
    if (!behind || !behind->type)
        return std::nullopt;
    // Options are read from the remote at the end of the chain, not from the wrapper that was
    // asked about.
    const auto option = [&](const char* key) { return optionOf(behind->name, QString::fromLatin1(key)); };
    if (!driveUsesSharedClientId(*behind->type, option("client_id"), option("service_account_file"),
                                 option("service_account_credentials")))
        return std::nullopt;
    return behind->name;
}

std::optional<QString> sharedClientIdDriveBehindRemote(const QString& name)
{
    const FetchRemoteList& list = FetchRemoteList::instance();
    // Uses the item's own type, not getRemoteType, which would answer an alias with its target's
    // type and so hide the step that has to be followed.
    const RemoteTextOf typeOf = [&list](const QString& remote) -> std::optional<QString> {
        const auto item = list.getRemoteItem(remote);
        return item ? std::optional(item->remoteType) : std::nullopt;
    };
    const RemoteTextOf remoteOf = [&list](const QString& remote) -> std::optional<QString> {
        const auto item = list.getRemoteItem(remote);
        return item ? item->getTextOption(QStringLiteral("remote")) : std::nullopt;
    };
    const RemoteOptionOf optionOf = [&list](const QString& remote, const QString& option) -> std::optional<QString> {
        const auto item = list.getRemoteItem(remote);
        const auto value = item ? item->getOption(option) : std::nullopt;
        // A JSON null becomes empty text and therefore counts as a missing value in the test.
        return value ? std::optional(jsonText(*value, JsonNull::asEmpty)) : std::nullopt;
    };
    return sharedClientIdDriveBehind(name, optionOf, typeOf, remoteOf);
}

std::optional<QString> oneDriveOutdatedRcloneVersion(const QString& type, const std::optional<QString>& version)
{
    if (type != QStringLiteral("onedrive"))
        return std::nullopt;
    const std::optional<RcloneVersion> minimum = parseRcloneVersion(QString::fromLatin1(kOneDriveMinimumRclone));
    // "1.74.0" is returned as given; "1.75.1" equals the minimum, is not older, and gives none.
    if (!minimum || !isRcloneVersionOlderThan(version, *minimum))
        return std::nullopt;
    return version;
}

} // namespace cirrodesk
