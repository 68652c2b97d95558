#pragma once

#include "base/hook.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace cirrodesk {

// What the clearing after the application's own remote changes reads and
// calls; replaceable.
struct FsCacheClearHooks {
    // config/dump reduced to the entries whose value is a map; none on failure.
    static inline Hook<QCoro::Task<std::optional<nlohmann::ordered_json>>()> readRcloneConfig { "FsCacheClearHooks::readRcloneConfig", realDefault };
    // fscache/clear; true when cleared.
    static inline Hook<QCoro::Task<bool>()> clearAllFsCache { "FsCacheClearHooks::clearAllFsCache", realDefault };
};

// Why the daemon's whole fs cache must be cleared after remoteNames changed,
// none when rclone's own clearing of each changed remote suffices: the
// configuration could not be read, a remote's type is unknown, it is (or was)
// an alias, or other remotes refer to it ("name:" or "name," in one of their
// options). typesBefore gives the types of remotes that no longer exist.
std::optional<QString> globalFsCacheClearReason(const QStringList& remoteNames,
                                                const std::optional<nlohmann::ordered_json>& config,
                                                const QMap<QString, QString>& typesBefore);

// After the application created, edited or deleted remotes: clears the whole
// fs cache when a reason calls for it (answering whether that worked), else
// answers true.
QCoro::Task<bool> clearFsCacheAfterRemoteChange(QStringList remoteNames, QMap<QString, QString> typesBefore = {});

} // namespace cirrodesk
