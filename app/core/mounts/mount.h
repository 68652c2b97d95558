#pragma once

#include "db/db_record.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace cirrodesk {

// One saved mount: a row of the table "mounts". A new record has only its
// status set ("configured"); a record read from the table has every column
// set. Writes send the set fields only. Truth values are integers and only
// exactly 1 counts as true.
struct Mount {
    DbField<qint64> id;
    DbField<QString> rcloneInfo; // the connection key the mount belongs to
    DbField<QString> remoteName; // without the ":"
    DbField<QString> remotePath;
    DbField<QString> mountPoint; // a folder, or on a Windows host "X:" or "Auto:"
    DbField<QString> mountCmdType; // "mount", "cmount", "nfsmount", ...
    DbField<QString> volumeName;
    DbField<qint64> networkMode;
    DbField<qint64> allowOther;
    DbField<qint64> allowNonEmpty;
    DbField<QString> vfsCacheMode;
    DbField<QString> vfsCacheMaxSize; // bytes, -1 for no limit
    DbField<QString> vfsCacheMaxAge; // nanoseconds
    DbField<QString> vfsDirCacheTime; // nanoseconds
    DbField<QString> cacheDir;
    DbField<QString> customFlags;
    DbField<QString> mountOptJson;
    DbField<QString> vfsOptJson;
    DbField<qint64> readOnly;
    DbField<QString> vfsFilePerms; // octal digits
    DbField<QString> vfsDirPerms; // octal digits
    DbField<QString> status = QStringLiteral("configured");
    DbField<QString> lastError;
    DbField<QString> lastErrorAt; // local time, ISO 8601 without a zone
    DbField<qint64> autoMount;
    DbField<qint64> openFileManagerAfterMount;
    DbField<QString> mountKind;
    DbField<qint64> refreshIntervalSec;
    DbField<QString> vfsFlags;
    DbField<QString> presetJson;

    static inline const QString kConfigured = QStringLiteral("configured");
    static inline const QString kMounted = QStringLiteral("mounted");
    static inline const QString kUnmounted = QStringLiteral("unmounted");
    static inline const QString kError = QStringLiteral("error");

    template <class Self, class V>
    static void fields(Self& s, V&& visit)
    {
        visit("id", s.id);
        visit("rcloneInfo", s.rcloneInfo);
        visit("remoteName", s.remoteName);
        visit("remotePath", s.remotePath);
        visit("mountPoint", s.mountPoint);
        visit("mountCmdType", s.mountCmdType);
        visit("volumeName", s.volumeName);
        visit("networkMode", s.networkMode);
        visit("allowOther", s.allowOther);
        visit("allowNonEmpty", s.allowNonEmpty);
        visit("vfsCacheMode", s.vfsCacheMode);
        visit("vfsCacheMaxSize", s.vfsCacheMaxSize);
        visit("vfsCacheMaxAge", s.vfsCacheMaxAge);
        visit("vfsDirCacheTime", s.vfsDirCacheTime);
        visit("cacheDir", s.cacheDir);
        visit("customFlags", s.customFlags);
        visit("mountOptJson", s.mountOptJson);
        visit("vfsOptJson", s.vfsOptJson);
        visit("readOnly", s.readOnly);
        visit("vfsFilePerms", s.vfsFilePerms);
        visit("vfsDirPerms", s.vfsDirPerms);
        visit("status", s.status);
        visit("lastError", s.lastError);
        visit("lastErrorAt", s.lastErrorAt);
        visit("autoMount", s.autoMount);
        visit("openFileManagerAfterMount", s.openFileManagerAfterMount);
        visit("mountKind", s.mountKind);
        visit("refreshIntervalSec", s.refreshIntervalSec);
        visit("vfsFlags", s.vfsFlags);
        visit("presetJson", s.presetJson);
    }

    bool operator==(const Mount&) const = default;

    // A truth column: exactly 1 is true.
    static bool isOn(const DbField<qint64>& field) { return field.hasValue() && *field == 1; }

    // A database error in these operations is logged and gives the empty
    // result (no rows, none, -1) or leaves the row unchanged; a failure to
    // open the database reaches the caller.
    static QCoro::Task<QList<Mount>> getAll();
    static QCoro::Task<std::optional<Mount>> getMount(qint64 id);
    // Sets the status to "configured" when it is unset or null; replaces a
    // row with the same id; answers the row id, -1 on failure.
    static QCoro::Task<qint64> insert(Mount mount);
    static QCoro::Task<void> update(Mount mount);
    static QCoro::Task<void> remove(qint64 id);
    // Writes mountStatusUpdateValues(status, errorDetails, now).
    static QCoro::Task<void> updateStatus(qint64 id, QString status, std::optional<QString> errorDetails = std::nullopt);
    static QCoro::Task<void> updateRcloneInfo(qint64 id, QString connectionKey);

    // "Mount{id: 3, rcloneInfo: ..., autoMount: 0}"; "<unset>" for an unset field.
    QString toString() const;
};

// The columns a status change writes: the status; lastError set to the
// details, cleared without details (kept for "error" without details);
// lastErrorAt the time for "error", else null.
SqlValues mountStatusUpdateValues(const QString& status, const std::optional<QString>& details, const QDateTime& time);

// Moves every row with an id whose key differs from key to key, one after
// another, telling log about each; answers how many moved.
QCoro::Task<int> rekeyMounts(QList<Mount>* rows, QString key, std::function<void(const QString&)> log);

// The first row of a connection (belongs(rcloneInfo)) with exactly this
// mount point, remote name and remote path.
std::optional<Mount> findSavedMount(const QList<Mount>& rows,
                                    const std::function<bool(const std::optional<QString>&)>& belongs,
                                    const QString& mountPoint, const QString& remoteName, const QString& remotePath);

// A copy to be saved as a new row: no id, an empty mount point, "configured"
// and no error.
Mount duplicateMountConfig(const Mount& mount);

} // namespace cirrodesk
