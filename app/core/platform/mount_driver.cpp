/*
 * Decides from injected probes whether a mount driver is present, so the rules themselves never
 * touch the machine. The host name selects the rule, and an unset probe counts as a negative
 * answer.
 */
#include "platform/mount_driver.h"

namespace cirrodesk {

bool isMacFuseInstalled(const MountDriverProbes& probes)
{
    const std::optional<QStringList> entries = probes.listFolder ? probes.listFolder(kMacFuseLibraryFolder) : std::nullopt;
    if (!entries)
        return false;
    // An entry such as /usr/local/lib/libosxfuse.2.dylib passes both tests; a libosxfuse file with
    // another ending does not.
    for (const QString& path : *entries) {
        if (path.contains(QLatin1String("libosxfuse")) && path.endsWith(QLatin1String(".dylib")))
            return true;
    }
    // Reached only when the library folder could be listed and held no match.
    return probes.folderExists && probes.folderExists(kFuseTFolder);
}

bool isWinFSPInstalled(const MountDriverProbes& probes)
{
    return probes.localMachineKeyReadable && probes.localMachineKeyReadable(kWinFspLauncherKey);
}

bool isMountDriverInstalled(const QString& hostOs, const MountDriverProbes& probes)
{
    if (hostOs == QLatin1String("windows"))
        return isWinFSPInstalled(probes);
    if (hostOs == QLatin1String("macos"))
        return isMacFuseInstalled(probes);
    return hostOs == QLatin1String("linux");
}

QUrl mountDriverDownloadUrl(bool windowsHost)
{
    return windowsHost ? QUrl(QStringLiteral("https://github.com/winfsp/winfsp/releases"))
                       : QUrl(QStringLiteral("https://www.fuse-t.org/"));
}

} // namespace cirrodesk
