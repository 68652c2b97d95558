#pragma once

#include "base/hook.h"

#include <QString>

#include <functional>
#include <optional>

namespace cirrodesk {

// What the remote-control client reads of the selected connection's remote
// list: a remote's backend type, whether it is local, and the stored option
// "remote" (the target of an alias, crypt or other wrapping remote).
struct RemoteListEntry {
    QString remoteType;
    bool isLocal = false;
    std::optional<QString> remoteOption; // none when absent or not a text
};

// Look-ups into the loaded remote list. They answer nothing until the remote
// list is in place and installs its own.
struct RemoteListAccess {
    // The remote of a name (one trailing ":" ignored); none when unknown.
    static inline Hook<std::optional<RemoteListEntry>(const QString& name)> getRemoteItem { "RemoteListAccess::getRemoteItem",
        [](const QString&) -> std::optional<RemoteListEntry> { return std::nullopt; } };
    // A Dropbox remote whose stored option dropbox_business is "true".
    static inline Hook<bool(const QString& name)> isDropboxBusiness { "RemoteListAccess::isDropboxBusiness", [](const QString&) { return false; } };
};

} // namespace cirrodesk
