#pragma once

#include "rc/rclone_flags.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace cirrodesk {

// copy-links, skip-links, one-file-system and skip-specials are options of
// rclone's local disk backend, not of a transfer. They are taken out of a job's
// custom flags and written into the fs string of each local side as an
// on-the-fly backend: ":local,copy_links=true:/path".

using LocalBackendOptions = QList<QPair<QString, QString>>;  // option name -> value, in order

// The local backend option name of a local-only flag ("copy-links" ->
// "copy_links"), none for any other flag.
std::optional<QString> localBackendOptionForFlag(const QString& flag);

// ":local:", ":local," or "/" at the start; on a Windows host also "\\" or a
// drive prefix (C:/, C:\). A remote's fs string is never local here.
bool isLocalBackendFs(const QString& fs, bool isWindows);

// The fs string as ":local," + options + ":" + path; options already in an
// on-the-fly local fs keep their place, given ones replace those of the same
// name. No options: the fs string unchanged.
QString withLocalOptions(const QString& fs, const LocalBackendOptions& options);

// The text a local-only flag's value becomes: "true"/"false" for booleans,
// else the value as typed, trimmed, with "true" for an empty text. Several
// values count with the last one; an empty list counts as true.
QString localBackendOptionValue(const CustomFlag& flag);

struct LocalBackendFlagsResult {
    bool applied = false;     // at least one side is local
    QString dstFs;            // rewritten when local
    CustomFlagMap flags;      // without the local-only flags
    QStringList optionWords;  // "name=value" per local-only flag found, in map order
    QString srcFs;            // rewritten when local
};

LocalBackendFlagsResult applyLocalBackendFlags(const QString& srcFs, const QString& dstFs,
                                               const std::optional<CustomFlagMap>& flags, bool isWindows);

// The fs strings a transfer request sends in place of its own; an absent side
// means "send your own".
struct RequestFs {
    std::optional<QString> srcFs;
    std::optional<QString> dstFs;
    friend bool operator==(const RequestFs&, const RequestFs&) = default;
};

struct LocalBackendRequestFlags {
    std::optional<CustomFlagMap> flags;  // what goes on into _config
    std::optional<RequestFs> requestFs;
};

// What a request does with its custom flags before they become _config
// entries: requestFs sides, when given, stand for srcFs and dstFs; the
// local-only flags go into the local sides' fs strings, and one log line says
// where they went (label names the caller, such as "copyJob"). The returned
// requestFs holds only the sides that differ from srcFs and dstFs.
LocalBackendRequestFlags localBackendFlagsForRequest(const QString& label, const QString& srcFs, const QString& dstFs,
                                                     const std::optional<RequestFs>& requestFs,
                                                     const std::optional<CustomFlagMap>& flags, bool isWindows);

} // namespace cirrodesk
