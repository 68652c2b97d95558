/*
 * Reconciles the saved mounts of the selected connection with what is really mounted, and tells
 * whether rclone's mount list shows a given remote and path. configuredMounts reads the OS mount
 * table first, then rclone's list, then the saved rows, and derives a decision for each row from
 * these sources. Only a status that changed is written back. rcloneListShowsMount decides when
 * there is no OS table; it compares the listed fs texts as given, so the "{...}" groups must be
 * gone before it is called. The alias and type lookups behind it read the remotes held by
 * FetchRemoteList.
 */
#include "mounts/configured_mounts.h"
#include "rc/api_mount.h"
#include "rc/api_paths.h"

#include "base/dprint.h"
#include "connections/connection_controller.h"
#include "mounts/mount_point_checks.h"
#include "mounts/mount_table.h"
#include "mounts/rclone_mount_queue.h"
#include "rc/rclone_path.h"
#include "remotes/fetch_remote_list.h"

#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

// Lookup handed to aliasMountFs. An unknown remote and a remote that is no alias give the same
// answer, none.
std::optional<QString> configuredMountsAliasTarget(const QString& remoteName)
{
    const std::optional<RemoteItem> item = FetchRemoteList::instance().getRemoteItem(remoteName);
    if (!item || item->remoteType != QLatin1String("alias"))
        return std::nullopt;
    return item->getTextOption(QStringLiteral("remote"));
}

// None for an unknown remote. The callers compare the result with "local", and none differs from
// that, so an unknown remote counts as no local disk.
std::optional<QString> configuredMountsRemoteType(const QString& remoteName)
{
    const std::optional<RemoteItem> item = FetchRemoteList::instance().getRemoteItem(remoteName);
    if (!item)
        return std::nullopt;
    return item->remoteType;
}

// The test of an fs against a mount of a local-disk remote; none when the
// remote (or the alias target) is no local disk.
std::function<bool(const QString&)> configuredMountsLocalMatcher(const QString& remote, const QString& subPath,
                                                                 const QString& prepared,
                                                                 const std::optional<QString>& aliasFs, bool windowsHost)
{
    // No alias: the remote itself has to be the local disk.
    if (!aliasFs) {
        if (configuredMountsRemoteType(remote) != QStringLiteral("local"))
            return {};
        QString folder = subPath;
        const QString prefix = remote + QLatin1Char(':');
        // The prepared fs wins over subPath, which has lost its leading slash by now. With remote
        // "disk" and prepared "disk:/home/x" the folder is "/home/x", where subPath would only
        // give "home/x".
        if (prepared.startsWith(prefix))
            folder = prepared.mid(prefix.size());
        // Captured by value, because the matcher is used after this function's locals are gone.
        return [remote, folder](const QString& fs) { return localMountFsMatches(remote, folder, fs); };
    }
    const QString& alias = *aliasFs;
    const qsizetype colon = alias.indexOf(u':');
    // Tells an alias to another remote from an alias to a plain path. "disk:/data" splits into the
    // remote "disk" and the folder "/data"; "C:/data" has a colon too but is a drive path, so it
    // goes to the path case below, as does a text without a colon.
    if (colon >= 1 && !hasWindowsDrivePrefix(alias)) {
        const QString target = alias.left(colon);
        if (configuredMountsRemoteType(target) != QStringLiteral("local"))
            return {};
        const QString folder = alias.mid(colon + 1);
        return [target, folder](const QString& fs) { return localMountFsMatches(target, folder, fs); };
    }
    QString folder = alias;
    // A bare drive root loses its slash: "C:/" becomes "C:". This applies only on a Windows host
    // and when the whole alias is mounted (empty subPath); "C:/data" is longer than three
    // characters and stays as it is.
    if (windowsHost && subPath.isEmpty() && folder.size() == 3 && folder.at(0).isLetter() && folder.at(1) == u':'
        && folder.at(2) == u'/')
        folder = folder.left(2);
    return [folder](const QString& fs) { return localMountFsMatches(std::nullopt, folder, fs); };
}

QString configuredMountsEntriesText(const QList<MountPoint>& entries)
{
    QStringList parts;
    for (const MountPoint& entry : entries)
        parts.append(entry.fs + QLatin1Char('@') + entry.mountPoint);
    return parts.join(QStringLiteral(", "));
}

} // namespace

// Copies the text and leaves out each stretch from "{" to the next "}": "drive{Ab1}:docs" becomes
// "drive:docs". Groups do not nest, the first "}" ends one. A "{" that is never closed is kept
// like any other character.
QString withoutFsConfigSuffix(const QString& fs)
{
    QString out;
    out.reserve(fs.size());
    for (qsizetype i = 0; i < fs.size(); ++i) {
        if (fs.at(i) == u'{') {
            const qsizetype close = fs.indexOf(u'}', i + 1);
            if (close >= 0) {
                // Stops on the closing brace; the loop's own increment then steps past it.
                i = close;
                continue;
            }
        }
        out.append(fs.at(i));
    }
    return out;
}

// The mount point must match character for character, while the fs may match in any one of several
// spellings. An entry with the right mount point but another fs does not end the search.
bool rcloneListShowsMount(const QList<MountPoint>& entries, const QString& mountPoint, const QString& remoteName,
                          const QString& remotePath)
{
    // Both spellings of the path, without and with a leading slash. "docs" and "/docs" both give
    // "docs" and "/docs"; "/" gives an empty text and "/", so the fs forms are "remote:" and
    // "remote:/".
    const QString p1 = remotePath.startsWith(u'/') ? remotePath.mid(1) : remotePath;
    const QString p2 = remotePath.startsWith(u'/') ? remotePath : QLatin1Char('/') + remotePath;
    const QString a = remoteName + QLatin1Char(':') + p1;
    const QString b = remoteName + QLatin1Char(':') + p2;
    const QString c = API::prepareMountFs(remoteName, remotePath);
    const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
    // Without a selected connection the host counts as not Windows.
    const bool windowsHost = selected && mount_points::mountHostIsWindows(selected->os(), selected->isInternal);
    const std::optional<QString> alias = aliasMountFs(remoteName, remotePath, configuredMountsAliasTarget, windowsHost);
    const std::function<bool(const QString&)> local = configuredMountsLocalMatcher(remoteName, p1, c, alias, windowsHost);
    for (const MountPoint& entry : entries) {
        if (entry.mountPoint != mountPoint)
            continue;
        const QString& fs = entry.fs;
        // alias and local can both be empty, so each is tested before use; calling an empty
        // std::function would throw.
        if (fs == a || fs == b || fs == c || sameMountFs(a, fs) || (alias && sameMountFs(*alias, fs))
            || (local && local(fs)))
            return true;
    }
    return false;
}

QCoro::Task<QList<Mount>> configuredMounts()
{
    ConnectionController& connections = ConnectionController::instance();
    // Only rclone's own mounts can be a saved row's: "/" or /proc always
    // have something mounted.
    std::optional<OsMountSet> osSet = co_await MountTable::rcloneMountedPaths(connections.isRcloneHostLocal());
    // Read before the list request is awaited: a queue that only turns busy during the request is
    // not cleared below.
    const bool wasBusy = RcloneMountQueue::isBusy();
    std::optional<std::chrono::milliseconds> limit;
    // The wait is bounded when the queue is busy or when the OS table can decide without rclone.
    // With an idle queue and no OS table, rclone is the only source left and no limit is given
    // here.
    if (wasBusy || osSet)
        limit = RcloneMountQueue::gateProbeLimit;
    std::optional<QList<MountPoint>> listed = co_await API::fetchMountPoints(limit);
    // An answer that arrives although the queue counted as busy shows that rclone responds, so the
    // queue is cleared.
    if (wasBusy && listed)
        RcloneMountQueue::clear();

    // Keeps "nobody answered" apart from "nothing is mounted". The entries below are empty in both
    // cases, and without this flag a silent rclone would turn mounted rows into unmounted ones.
    const bool blind = !listed && !osSet;
    if (!listed && osSet)
        appLogWarning(QStringLiteral("configuredMounts: rclone did not answer mount/listmounts within 5s; the OS mount table decides"));
    if (blind)
        appLogWarning(QStringLiteral("configuredMounts: rclone did not answer mount/listmounts and there is no OS mount table; statuses kept"));
    QList<MountPoint> entries = listed.value_or(QList<MountPoint>());
    appLogInfo(QStringLiteral("configuredMounts: rclone reports ") + QString::number(entries.size()) + QStringLiteral(" [")
               + configuredMountsEntriesText(entries) + QLatin1Char(']'));
    appLogInfo(QStringLiteral("configuredMounts: OS mount table ")
               + (osSet ? QStringLiteral("reports ") + QString::number(osSet->size()) + QStringLiteral(" entries")
                        : QStringLiteral("unavailable (using rclone list as-is)")));
    // Done once ahead of the loop, so every row is tested against the same expanded set.
    if (osSet)
        osSet = co_await MountTable::expandCanonical(*osSet);

    QList<Mount> all = co_await Mount::getAll();
    QList<Mount> rows;
    for (Mount& row : all) {
        if (ConnectionController::instance().mountBelongsToSelectedConnection(row.rcloneInfo.toOptional()))
            rows.append(std::move(row));
    }
    // Changes the key in these rows as well as in the database, so the returned rows already carry
    // the current one.
    co_await rekeyMounts(&rows, ConnectionController::instance().selectedConnectionInfo(), [](const QString& message) {
        appLogInfo(QStringLiteral("configuredMounts: ") + message);
    });
    // Comes after the log line, which shows the fs texts as rclone sent them, and before the rows
    // are compared with them.
    for (MountPoint& entry : entries)
        entry.fs = withoutFsConfigSuffix(entry.fs);

    QStringList summary;
    for (Mount& row : rows) {
        const QString point = row.mountPoint.valueOr(QString());
        // Looks at the mount point alone and serves only the warning about a disagreement. Without
        // an OS table the decision uses the stricter match that includes remote and path.
        bool rcloneSays = false;
        for (const MountPoint& entry : entries)
            rcloneSays = rcloneSays || (!point.isEmpty() && entry.mountPoint == point);
        // Three states: mounted, not mounted, or empty for unknown, which leaves the stored status
        // alone.
        std::optional<bool> decision;
        if (blind) {
        } else if (!osSet) {
            // A row without a remote path stands for the root of its remote.
            decision = rcloneListShowsMount(entries, point, row.remoteName.valueOr(QString()),
                                            row.remotePath.valueOr(QStringLiteral("/")));
        } else {
            bool osSays = false;
            // A row without a mount point counts as not mounted, and the table is not asked.
            if (!point.isEmpty())
                osSays = co_await MountTable::containsCanonical(*osSet, point);
            decision = osSays;
            if (rcloneSays != osSays) {
                appLogWarning(QStringLiteral("configuredMounts: rclone and the OS disagree about ") + point
                              + QStringLiteral(" -- rclone says ") + (rcloneSays ? QStringLiteral("mounted") : QStringLiteral("not mounted"))
                              + QStringLiteral(", OS says ") + (osSays ? QStringLiteral("mounted") : QStringLiteral("not mounted"))
                              + QStringLiteral("; trusting the OS")
                              + (osSays ? QStringLiteral(" (orphaned mount: rclone cannot unmount it)")
                                        : QStringLiteral(" (stale rclone entry)")));
            }
        }
        const std::optional<QString> stored = row.status.toOptional();
        QString status = stored.value_or(Mount::kConfigured);
        // "Not mounted" takes back only a stored "mounted". A row in error or merely configured
        // keeps its status, so a failed mount goes on showing its error.
        if (decision && *decision)
            status = Mount::kMounted;
        else if (decision && stored == Mount::kMounted)
            status = Mount::kUnmounted;
        // A row that had no status differs from its default here, so kConfigured is written for it
        // even when neither source answered.
        if (status != stored) {
            row.status = status;
            if (row.id.hasValue())
                co_await Mount::updateStatus(*row.id, status);
        }
        summary.append(point + QLatin1Char('=') + status);
    }
    appLogInfo(QStringLiteral("configuredMounts: reconciled -- ") + summary.join(QStringLiteral(", ")));
    co_return rows;
}

} // namespace cirrodesk
