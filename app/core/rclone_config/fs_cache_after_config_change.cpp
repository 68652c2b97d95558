/*
 * Decides whether a change to some remotes calls for emptying the daemon's whole fs cache, and
 * empties it when it does. clearFsCacheAfterRemoteChange gets the configuration through a hook or
 * from config/dump, passes it to globalFsCacheClearReason, and clears only when that returns a
 * reason. The reason function works from its arguments alone and calls neither the daemon nor the
 * hooks. A configuration that could not be read is itself a reason, so a failed dump leads to a
 * clear and not to a skipped one.
 */
#include "rclone_config/fs_cache_after_config_change.h"
#include "base/json_read.h"

#include "rc/api_info.h"
#include "base/dprint.h"

#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

QCoro::Task<std::optional<nlohmann::ordered_json>> defaultReadRcloneConfig()
{
    try {
        const nlohmann::ordered_json dump = co_await API::fetchConfigDump();
        if (!dump.is_object())
            co_return std::nullopt;
        nlohmann::ordered_json remotes = nlohmann::ordered_json::object();
        for (auto it = dump.begin(); it != dump.end(); ++it) {
            // Entries that are not maps are left out, so such a remote later looks the same as one
            // that does not exist.
            if (it.value().is_object())
                remotes[it.key()] = it.value();
        }
        co_return remotes;
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("fs cache: config/dump failed: ") + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

std::optional<QString> stringOption(const nlohmann::ordered_json& remote, const char* key)
{
    return jsonread::lenient::text(remote, key);
}

// Characters that, right before a name, make it the tail of a longer word: for "box", "my-box:" is
// no reference but "/box:" is.
bool endsAWord(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'.' || c == u'+' || c == u'@' || c == u'-';
}

// Whether value names the remote: name followed by ":" or ",", with no word
// character right before it.
bool refersTo(const QString& value, const QString& name)
{
    // An empty text is found at every position, so an empty name would match a bare colon or
    // comma.
    if (name.isEmpty())
        return false;
    // A rejected hit does not end the search: for "box" in "mybox,box:" the hit at 2 fails because
    // "y" precedes it, and the hit at 6 succeeds.
    for (qsizetype at = value.indexOf(name); at >= 0; at = value.indexOf(name, at + 1)) {
        const qsizetype after = at + name.size();
        if (after >= value.size() || (value.at(after) != u':' && value.at(after) != u','))
            continue;
        if (at > 0 && endsAWord(value.at(at - 1)))
            continue;
        return true;
    }
    return false;
}

} // namespace

std::optional<QString> globalFsCacheClearReason(const QStringList& remoteNames,
                                                const std::optional<nlohmann::ordered_json>& config,
                                                const QMap<QString, QString>& typesBefore)
{
    if (!config || !config->is_object())
        return QStringLiteral("rclone config could not be read");
    QStringList names;
    for (const QString& name : remoteNames) {
        if (!names.contains(name))
            names.append(name);
    }
    const auto quoted = [](const QString& name) { return QStringLiteral("\"") + name + QStringLiteral("\""); };
    for (const QString& name : std::as_const(names)) {
        const std::string key = name.toStdString();
        // The const operator[] must not be given a missing key, so a deleted remote is replaced by
        // null here and its type comes from typesBefore.
        const nlohmann::ordered_json remote = config->contains(key) ? (*config)[key] : nlohmann::ordered_json();
        const std::optional<QString> before
            = typesBefore.contains(name) ? std::optional<QString>(typesBefore.value(name)) : std::nullopt;
        const std::optional<QString> type = stringOption(remote, "type") ? stringOption(remote, "type") : before;
        if (!type)
            return quoted(name) + QStringLiteral(": remote type unknown");
        // The former type counts even when a new one is known: a remote changed from alias to
        // another backend is still reported as an alias.
        if (*type == QLatin1String("alias") || before == QStringLiteral("alias"))
            return quoted(name) + QStringLiteral(" is an alias");
        QStringList users;
        for (auto other = config->begin(); other != config->end(); ++other) {
            const QString otherName = QString::fromStdString(other.key());
            // Other changed remotes are not counted as users; each gets its own pass of the outer
            // loop.
            if (otherName == name || names.contains(otherName) || !other.value().is_object())
                continue;
            for (auto option = other.value().begin(); option != other.value().end(); ++option) {
                // The type is a backend name and not a path, and get<std::string>() throws on a
                // value that is not a string.
                if (option.key() == "type" || !option.value().is_string())
                    continue;
                if (refersTo(QString::fromStdString(option.value().get<std::string>()), name)) {
                    users.append(otherName);
                    break;
                }
            }
        }
        if (!users.isEmpty())
            return quoted(name) + QStringLiteral(" is used by ") + users.join(QStringLiteral(", "));
    }
    return std::nullopt;
}

QCoro::Task<bool> clearFsCacheAfterRemoteChange(QStringList remoteNames, QMap<QString, QString> typesBefore)
{
    if (remoteNames.isEmpty())
        co_return true;
    std::optional<nlohmann::ordered_json> config;
    if (FsCacheClearHooks::readRcloneConfig)
        config = co_await FsCacheClearHooks::readRcloneConfig();
    else
        config = co_await defaultReadRcloneConfig();
    const std::optional<QString> reason = globalFsCacheClearReason(remoteNames, config, typesBefore);
    // No reason means nothing is left to do here, which counts as success.
    if (!reason)
        co_return true;
    appLogInfo(QStringLiteral("fs cache: clearing all after ") + remoteNames.join(QStringLiteral(", "))
               + QStringLiteral(" changed: ") + *reason);
    if (FsCacheClearHooks::clearAllFsCache)
        co_return co_await FsCacheClearHooks::clearAllFsCache();
    co_return co_await API::clearFsCache();
}

} // namespace cirrodesk
