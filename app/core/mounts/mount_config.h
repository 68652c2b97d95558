#pragma once

// The saved mount that the mount editor writes: the row built from what the
// user chose, and how it is written (a new row, an edited one, or a saved row
// of the same remote, path and mount point brought up to date).

#include "mounts/mount.h"
#include "mounts/mount_form_values.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace cirrodesk {

// What the editor holds when it saves.
struct MountConfigInputs {
    QString connectionKey;
    QString remoteName;
    QString remotePath; // as typed
    QString mountPoint;
    QString mountType;
    bool networkMode = false;
    bool allowOther = false;
    bool windowsHost = false;
    MountFormValues formForSave; // formValuesForSave of the editor's form
    QString cacheDir;
    QString customFlags;
    bool autoMount = false;
    bool openFileManagerAfterMount = false;
    QString defaultCacheMode = QStringLiteral("writes"); // the daemon's own
};

// A new row (status "configured", no error, no id) with every column the
// editor owns set, the mount and VFS blocks included.
Mount createMountConfig(const MountConfigInputs& inputs);

// {"AllowOther", "VolumeName", "NetworkMode", "AllowNonEmpty"}, compact.
QString mountBlockJson(bool allowOther, const QString& volumeName, bool networkMode, bool allowNonEmpty);
// {"ReadOnly", "DirCacheTime", "CacheMode", "CacheMaxAge", "CacheMaxSize",
// "DirPerms", "FilePerms"} read from the row's columns; a column that does
// not read takes rclone's default (the daemon's cache mode for CacheMode).
QString vfsBlockJson(const Mount& row, const QString& defaultCacheMode);

enum class MountSaveFailure { none, refused, raised };

struct MountSaveResult {
    std::optional<qint64> insertedId; // set only when a new row was inserted
    std::optional<qint64> rowId;      // the row that now holds the mount
    bool saved = false;
    MountSaveFailure failure = MountSaveFailure::none;
    QString failureText; // for raised
};

// Writes the row. Editing (loaded is the edited row): the row takes the
// loaded row's id, status and error and updates it. A new mount whose
// connection, remote, path and mount point match a saved row updates that
// row the same way, so the user's options are kept and no second row is
// made. Otherwise a new row is inserted. usageEvent gets the usage event of
// the write ("click_update_mount_config" or "click_save_mount_config").
QCoro::Task<MountSaveResult> saveMountConfig(Mount row, std::optional<Mount> loaded,
                                             std::function<bool(const std::optional<QString>&)> belongs,
                                             std::function<void(const QString&)> usageEvent);

} // namespace cirrodesk
