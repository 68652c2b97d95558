/*
 * Reads which paths the operating system shows as mounted and compares other paths with them. On
 * Linux the entries come from the platform's mount table; elsewhere the mount command is run and
 * its output parsed. No value means that the state could not be read, which callers must keep
 * apart from an empty set. The comparing methods differ in what they resolve: links may hide a
 * match, but resolving a path on a mount that no longer answers can block, so the asynchronous
 * ones work with a time limit.
 */
#include "mounts/mount_table.h"

#include "base/dprint.h"
#include "base/loopback_host.h"
#include "mounts/mount_probe.h"
#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace cirrodesk {

namespace {

void mountTableAdd(OsMountSet& set, const QString& path)
{
    // Keeps the order of first appearance and drops repeats, as stacked mounts list the same path
    // more than once.
    if (!set.contains(path))
        set.append(path);
}

// The mount command of this machine: the first of the usual places.
std::optional<QString> mountTableCommand()
{
    // Fixed full paths are tried in this order, so the result does not depend on the PATH of the
    // process.
    for (const char* candidate : { "/sbin/mount", "/bin/mount", "/usr/bin/mount" }) {
        const QString path = QString::fromLatin1(candidate);
        if (QFileInfo(path).isFile())
            return path;
    }
    return std::nullopt;
}

QString mountTableResolve(const QString& path)
{
    // Treated as a folder: a trailing separator is dropped by cleanPath.
    const QString resolved = QFileInfo(QDir::cleanPath(path)).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist; the caller then gets its own text
    // back and can still compare it.
    return resolved.isEmpty() ? path : resolved;
}

} // namespace

QCoro::Task<std::optional<OsMountSet>> MountTable::mountedPaths(bool hostIsLocal)
{
    return readPaths(hostIsLocal, false);
}

QCoro::Task<std::optional<OsMountSet>> MountTable::rcloneMountedPaths(bool hostIsLocal)
{
    return readPaths(hostIsLocal, true);
}

QCoro::Task<std::optional<OsMountSet>> MountTable::readPaths(bool hostIsLocal, bool rcloneOnly)
{
    // The table read here describes only this machine and says nothing about an rclone host
    // elsewhere.
    if (!hostIsLocal)
        co_return std::nullopt;
    Platform& platform = Platform::instance();
    if (platform.osName() == QLatin1String("linux")) {
        // Reading mountinfo is a read of the kernel's table: no process runs
        // and no mounted file system is touched.
        const std::optional<QList<MountTableEntry>> entries = platform.readMountTable();
        if (!entries) {
            appLogWarning(QStringLiteral("MountTable: mount table cannot be read; cannot verify mount state against the OS"));
            co_return std::nullopt;
        }
        OsMountSet set;
        for (const MountTableEntry& entry : *entries) {
            if (entry.mountPoint.startsWith(u'/'))
                mountTableAdd(set, entry.mountPoint);
        }
        if (rcloneOnly) {
            // The last mount on a path hides the ones below it.
            QHash<QString, bool> served;
            for (const MountTableEntry& entry : *entries)
                served.insert(entry.mountPoint, isRcloneMount(entry.fsType, entry.source));
            // Each insert above replaced the earlier one for its path, so only the top mount
            // counts. If an rclone mount on /mnt/a is covered by another file system, /mnt/a is
            // dropped.
            set.removeIf([&served](const QString& path) { return !served.value(path); });
        }
        co_return set;
    }
    const std::optional<QString> command = mountTableCommand();
    if (!command) {
        appLogWarning(QStringLiteral("MountTable: mount command not found; cannot verify mount state against the OS"));
        co_return std::nullopt;
    }
    ProcessResult result;
    try {
        result = co_await platform.runTool(*command, {}, mountCommandLimit);
    } catch (const ProcessTimeoutException&) {
        appLogWarning(QStringLiteral("MountTable: ") + *command + QStringLiteral(" exited 1"));
        co_return std::nullopt;
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("MountTable: ") + *command + QStringLiteral(" failed: ") + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
    // Output of a failed run may be incomplete, and a missing line would look like an unmounted
    // path, so none of it is used.
    if (result.exitCode != 0) {
        appLogWarning(QStringLiteral("MountTable: ") + *command + QStringLiteral(" exited ") + QString::number(result.exitCode));
        co_return std::nullopt;
    }
    co_return parseMountOutput(result.stdoutText);
}

bool MountTable::isRcloneMount(const QString& fsType, const QString& source)
{
    if (fsType == QLatin1String("fuse.rclone"))
        return true;
    // An NFS mount counts as rclone's only when its server is this machine, because rclone can
    // serve a mount through a local NFS server.
    if (fsType != QLatin1String("nfs") && fsType != QLatin1String("nfs4"))
        return false;
    // "host:/path"; the host part may itself hold colons ("[::1]").
    qsizetype colon = source.indexOf(QLatin1String(":/"));
    // "[::1]:/data" is cut at the first ":/" and gives "[::1]". Without ":/" the last colon is
    // used, so "localhost:data" gives "localhost". With no colon, or one at the very start, the
    // host stays empty.
    if (colon < 0)
        colon = source.lastIndexOf(u':');
    const QString host = colon > 0 ? source.left(colon) : QString();
    return isLoopbackHostName(host);
}

OsMountSet MountTable::parseMountOutput(const QString& output)
{
    OsMountSet set;
    for (const QString& line : output.split(u'\n')) {
        // Handles both common forms. "gdrive: on /mnt/g type fuse.rclone (rw)" and "localhost:/g
        // on /mnt/g (nfs)" both give /mnt/g.
        const qsizetype on = line.indexOf(QLatin1String(" on "));
        if (on <= 0)
            continue;
        QString rest = line.mid(on + 4);
        const qsizetype paren = rest.indexOf(QLatin1String(" ("));
        const qsizetype type = rest.indexOf(QLatin1String(" type "));
        qsizetype cut = -1;
        // The earlier marker ends the path. In "/mnt/g type fuse.rclone (rw)" the type marker is
        // at 6 and the bracket at 23, so the cut is at 6.
        if (paren >= 0 && type >= 0)
            cut = std::min(paren, type);
        else
            cut = paren >= 0 ? paren : type;
        if (cut >= 0)
            rest = rest.left(cut);
        rest = rest.trimmed();
        // Drops what is left of lines whose target is not an absolute path.
        if (rest.isEmpty() || !rest.startsWith(u'/'))
            continue;
        mountTableAdd(set, rest);
    }
    return set;
}

QString MountTable::canonical(const QString& path)
{
    return mountTableResolve(path);
}

QCoro::Task<QString> MountTable::canonicalAsync(QString path)
{
    try {
        // Resolving may block in the file system, so it runs on a pool thread and the caller's
        // thread stays free. The worker holds its own copy of path.
        QFuture<QString> future = QtConcurrent::run(&mount_probe::poolFor(path), [path] { return mountTableResolve(path); });
        co_return co_await mount_probe::withinIfMayHang<QString>(
            [](QFuture<QString> running) -> QCoro::Task<QString> { co_return co_await running; }(future),
            mount_probe::localPathMayHang, path, canonicalLimit, QStringLiteral("resolving ") + path);
    } catch (const std::exception&) {
        // A timeout or other failure gives the path unresolved, so callers always get text to
        // compare but cannot tell that resolving failed.
        co_return path;
    }
}

bool MountTable::contains(const OsMountSet& set, const QString& path)
{
    // An exact match is answered without touching the file system.
    if (set.contains(path))
        return true;
    const QString target = canonical(path);
    // Entries read from mountinfo are canonical already. Resolving them would
    // touch every mount of the table, and a mount whose server no longer
    // answers would block this (synchronous) call for good.
    const bool entriesCanonical = Platform::instance().osName() == QLatin1String("linux");
    for (const QString& entry : set) {
        if ((entriesCanonical ? entry : canonical(entry)) == target)
            return true;
    }
    return false;
}

QCoro::Task<bool> MountTable::containsCanonical(OsMountSet set, QString path)
{
    if (set.contains(path))
        co_return true;
    // Only path is resolved, not the entries, so a link in an entry's spelling would hide a match.
    // Where entries may not be canonical, pass the set through expandCanonical first.
    co_return set.contains(co_await canonicalAsync(path));
}

QCoro::Task<OsMountSet> MountTable::expandCanonical(OsMountSet set)
{
    // mountinfo holds canonical paths; resolving them again could only hang
    // on a mount that no longer answers.
    if (Platform::instance().osName() == QLatin1String("linux"))
        co_return set;
    // The original spellings stay and the resolved ones are added: on macOS "/tmp/a" also brings
    // in "/private/tmp/a". The loop walks set, not expanded, because appending to a list while
    // iterating over it would invalidate the iteration.
    OsMountSet expanded = set;
    for (const QString& entry : set)
        mountTableAdd(expanded, co_await canonicalAsync(entry));
    co_return expanded;
}

QCoro::Task<bool> MountTable::containsResolvingParent(OsMountSet set, QString path)
{
    if (set.contains(path))
        co_return true;
    // Only the parent is resolved, so the mount point itself, which may no longer answer, is not
    // touched. cleanPath drops a trailing slash first, so that the last part is really a name.
    const QString cleaned = QDir::cleanPath(path);
    const qsizetype slash = cleaned.lastIndexOf(u'/');
    // A bare name has no parent in its text and the root has none at all.
    if (slash < 0 || cleaned == QLatin1String("/"))
        co_return false;
    const QString parent = slash == 0 ? QStringLiteral("/") : cleaned.left(slash);
    const QString resolvedParent = co_await canonicalAsync(parent);
    // Avoids a double slash when the parent is the root. With /tmp leading to /private/tmp,
    // "/tmp/m" becomes "/private/tmp/m"; "/m" has the parent "/" and stays "/m".
    const QString joined = resolvedParent.endsWith(u'/') ? resolvedParent + cleaned.mid(slash + 1)
                                                         : resolvedParent + cleaned.mid(slash);
    co_return set.contains(joined);
}

} // namespace cirrodesk
