#pragma once

// The wizard's mount point rules: the folder name proposed for a mount, the
// suggested mount points for the rclone host, "~" expansion, the mount point
// a browsed folder gives, the example path of the messages, the folder that
// mounting would create, and the file-system probes the mount point step
// uses (replaceable, so that another implementation can stand in).

#include "mounts/mount_point_checks.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

namespace cirrodesk {

// The product name: the folder name when none can be derived.
inline constexpr const char* kWizardDefaultFolderName = "Cirrodesk";

// "gdrive-2024" for gdrive with Photos/2024; the remote alone when the path
// gives no usable last part; "" for an empty remote.
QString mountFolderName(const QString& remote, const QString& path);
// The name, or the product name when it is empty.
QString defaultedMountFolderName(const QString& name);

// "~" alone becomes home; "~/rest" becomes home (without a trailing "/") +
// "/rest"; anything else stays.
QString expandHomePath(const QString& path, const QString& home);

// The suggested mount points, in order. usable holds the system suggestion
// once its check found no problem; none while unknown.
QStringList mountPointSuggestions(const QString& name, const QString& home, const std::optional<QString>& hostHome,
                                  bool isLocal, const QString& os, bool isWindows,
                                  const std::optional<QSet<QString>>& usable);
// The system suggestion checked in the background (rclone on this machine).
QString systemMountPointCandidate(const QString& name, const QString& home, bool isWindows);

// The example mount point on another host: its field hint and the example
// of the messages there.
QString remoteMountPointHint(const QString& name, const std::optional<QString>& hostHome, const QString& os,
                             bool isWindows);
// The example of the messages: the remote-host example elsewhere, else home
// with the folder name.
QString mountPointExample(const QString& name, const QString& home, const std::optional<QString>& hostHome, bool isLocal,
                          const QString& os, bool isWindows);

// The mount point for a folder picked in the folder picker (or the "new
// folder inside" button, with skipIfSame off).
QString browsedMountPoint(const QString& folder, const QString& name, bool isWindows, bool skipIfSame = true);

// (folder name, parent) of the folder that mounting path would create, when
// the path has a last component; whether something is already there is the
// caller's question.
std::optional<std::pair<QString, QString>> newFolderCandidate(const QString& path, bool isWindows);

// The two probes of the mount point step.
struct MountPointStepProbes {
    std::function<QCoro::Task<std::optional<MountPointProblemRecord>>(QString path, bool isWindows)> inspect;
    // The entry type at path, following links.
    std::function<QCoro::Task<PathEntityType>(QString path)> typeOf;

    // The installed probes, else the real file system's.
    static const MountPointStepProbes& instance();
    static void setInstance(const MountPointStepProbes* probes);
};

} // namespace cirrodesk
