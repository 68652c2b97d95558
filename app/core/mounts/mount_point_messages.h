#pragma once

#include "mounts/mount_point_checks.h"

#include <QString>

#include <optional>

namespace cirrodesk {

class AppLocalizations;

// What to tell the user about a mount point problem. The example path of the
// not-absolute and not-writable texts is example when given, else the home
// folder ("USERPROFILE" on a Windows host, else "HOME") followed by "/Mounts".
QString mountPointIssueMessage(const AppLocalizations& localizations, const MountPointProblemRecord& problem,
                               bool windowsHost, const std::optional<QString>& example = std::nullopt);

} // namespace cirrodesk
