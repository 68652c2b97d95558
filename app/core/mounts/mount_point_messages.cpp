/*
 * Turns a mount point problem into the localized text for its kind, passing along the path the
 * problem concerns. Only the not-absolute and not-writable texts also carry an example path, which
 * falls back to one built from the environment of this process.
 */
#include "mounts/mount_point_messages.h"

#include "l10n/app_localizations.h"

namespace cirrodesk {

QString mountPointIssueMessage(const AppLocalizations& l, const MountPointProblemRecord& problem, bool windowsHost,
                               const std::optional<QString>& example)
{
    const QString& path = problem.path;
    switch (problem.problem) {
    case MountPointProblem::parentMissing: return l.wizardMountParentMissing(path);
    case MountPointProblem::notResponding: return l.wizardMountPointNotResponding(path);
    case MountPointProblem::alreadyExists: return l.wizardMountPointExists(path);
    case MountPointProblem::noDriveLetter: return l.noAvailableDriveLetterForMount();
    case MountPointProblem::invalidPath: {
        if (windowsHost)
            return l.wizardMountPointInvalid(path);
        const QString home = qEnvironmentVariable("HOME");
        // With HOME set to /home/x and no example given, this suggests /home/x/Mounts; the fixed
        // path serves only when HOME is unset or empty.
        return l.mountPointNotAbsolute(path, example.value_or(home.isEmpty() ? QStringLiteral("/home/user/Mounts")
                                                                             : home + QStringLiteral("/Mounts")));
    }
    case MountPointProblem::driveMissing: return l.mountPointDriveMissing(path);
    case MountPointProblem::notWritable: {
        const QString home = qEnvironmentVariable(windowsHost ? "USERPROFILE" : "HOME");
        // Without a home folder the example is the failing path itself.
        return l.mountPointNotWritable(path, example.value_or(home.isEmpty() ? path : home + QStringLiteral("/Mounts")));
    }
    case MountPointProblem::notEmpty: return l.mountPointNotEmpty(path);
    case MountPointProblem::blockedByFile: return l.mountPointBlockedByFile(path);
    }
    return l.wizardMountPointInvalid(path);
}

} // namespace cirrodesk
