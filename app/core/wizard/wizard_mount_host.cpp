/*
 * Describes the machine rclone runs on and works out the text that a mount's volume label is made
 * from. The host questions start from the selected connection, and having none counts as this
 * machine, not Windows. The label text instead comes from the shared remote list, where an alias
 * is replaced by what it points to. Nothing is cached, so each call sees the current selection and
 * remotes.
 */
#include "wizard/wizard_mount_host.h"

#include "connections/connection_controller.h"
#include "rc/connection_info.h"
#include "mounts/mount_point_checks.h"
#include "rc/api_info.h"
#include "rc/api_paths.h"
#include "rc/rclone_path.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_item.h"
#include "wizard/wizard_operation_service.h"

#include <QStringList>
#include <QUrl>

namespace cirrodesk {

namespace {

QString mountHostStripSlashes(QString text)
{
    while (text.startsWith(QLatin1Char('/')))
        text.remove(0, 1);
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

} // namespace

WizardMountHost wizardMountHostOf(const ConnectionInfo* connection, bool isLocal)
{
    if (!connection)
        return WizardMountHost { true, QString(), QString() };
    WizardMountHost host { isLocal, connection->displayName().trimmed(), connection->os() };
    // QUrl finds no host in an address written without "//", so a blank display name may need the
    // second fallback, the address as a whole.
    if (host.name.isEmpty())
        host.name = QUrl(connection->remoteAddress()).host();
    if (host.name.isEmpty())
        host.name = connection->remoteAddress();
    return host;
}

WizardMountHost wizardMountHost()
{
    const ConnectionController& controller = ConnectionController::instance();
    const ConnectionPtr selected = controller.selectedConnection();
    return wizardMountHostOf(selected.get(), !selected || controller.isRcloneHostLocal());
}

bool wizardMountHostIsWindows()
{
    const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
    if (!selected)
        return false;
    return mount_points::mountHostIsWindows(selected->os(), selected->isInternal);
}

QCoro::Task<std::optional<QString>> wizardMountHostHome()
{
    const ConnectionController& controller = ConnectionController::instance();
    if (!controller.selectedConnection() || controller.isRcloneHostLocal())
        co_return std::nullopt;
    const std::optional<RcloneConfigPaths> paths = co_await API::getRcloneConfigPaths();
    if (!paths)
        co_return std::nullopt;
    // The home folder is worked out from the daemon's cache and config paths, so it is known only
    // as far as those two reveal it.
    co_return mount_points::hostHomeFromRclonePaths(paths->cache, paths->config);
}

QString wizardVolumeLabelFs(const QString& remote, const QString& path)
{
    std::optional<QString> target;
    const std::optional<RemoteItem> item = FetchRemoteList::instance().getRemoteItem(remote);
    if (item && item->remoteType == QLatin1String("alias"))
        target = item->getTextOption(QStringLiteral("remote"));
    // A remote that is no alias, is not in the loaded list or has an empty target is labelled from
    // its own name and path.
    if (!target || target->isEmpty())
        return API::prepareMountFs(remote, path);
    const QString subPath = mountHostStripSlashes(path);
    // A colon alone does not prove a remote: "C:/Data" has one too, so a drive prefix sends the
    // target to the local branch below. Only one alias step is followed, as the target's own type
    // is not looked up.
    if (target->contains(QLatin1Char(':')) && !hasWindowsDrivePrefix(*target)) {
        const auto [fs, targetPath] = getFsAndPath(*target);
        QString folder = targetPath;
        while (folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        // Target folder "Photos/" and path "/2024/" join as "Photos/2024". Empty parts are left
        // out, so no stray slash appears.
        QStringList parts;
        if (!folder.isEmpty())
            parts.append(folder);
        if (!subPath.isEmpty())
            parts.append(subPath);
        QString targetFs = fs;
        if (targetFs.endsWith(QLatin1Char(':')))
            targetFs.chop(1);
        return API::prepareMountFs(targetFs, parts.join(QLatin1Char('/')));
    }
    // Local targets may end in either separator: "C:\Data\" with path "2024" gives "C:\Data/2024".
    QString folder = *target;
    while (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        folder.chop(1);
    if (!subPath.isEmpty())
        folder += QLatin1Char('/') + subPath;
    return folder;
}

} // namespace cirrodesk
