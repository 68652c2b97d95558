/*
 * Judges whether a path can serve as a mount point on a Windows or POSIX host, and prepares or
 * cleans up the folder on this machine. File system calls run on worker threads and are awaited by
 * coroutines, while the callers set the time limits, since a dead mount can block a call for good.
 * Text helpers split Windows and POSIX paths without touching the disk. The check and inspect
 * functions combine both and return the first problem found, or nothing when the path passes.
 */
#include "mounts/mount_point_checks.h"

#include "base/dprint.h"
#include "mounts/mount_probe.h"
#include "platform/mount_table.h"
#include "platform/platform.h"

#include <QRegularExpression>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace cirrodesk {

namespace mount_probe {

QThreadPool& pool()
{
    // Never deleted: a thread stuck on a dead mount must not hold up the exit.
    static QThreadPool* probes = [] {
        auto* created = new QThreadPool();
        // Four blocked calls fill this pool, and later ones then queue until a thread is free. The
        // global pool stays usable because calls that may hang are kept off it.
        created->setMaxThreadCount(4);
        return created;
    }();
    return *probes;
}

// Decides from the mount table and does not touch the path itself. When the table cannot be read
// or no entry holds the path, the answer is the cautious one: it may hang.
bool localPathMayHang(const QString& path)
{
    const std::optional<QList<MountTableEntry>> table = Platform::instance().readMountTable();
    if (!table)
        return true;
    const std::optional<MountTableEntry> holder = mountHoldingPath(*table, path);
    return !holder || !isLocalFileSystem(holder->fsType);
}

// The choice is made anew for each call, because a path can move to another file system when
// something is mounted over it.
QThreadPool& poolFor(const QString& path)
{
    return localPathMayHang(path) ? pool() : *QThreadPool::globalInstance();
}

} // namespace mount_probe

namespace {

using namespace std::chrono_literals;

// The outcome of a call on the probe pool: a value or the system's reason.
template <typename T>
struct MountFsOutcome {
    // Meaningful only while error is empty; an empty error is the sign of success.
    T value {};
    QString error;
};

QString mountErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Runs fn on the pool for path and awaits it (without a limit; callers
// bound it).
template <typename T, typename Fn>
QCoro::Task<T> onMountProbePool(const QString& path, Fn fn)
{
    // The path is read before the first suspension. The work functions carry their own copy of it,
    // so a thread that is still blocked does not depend on the coroutine that started it.
    QFuture<MountFsOutcome<T>> future = QtConcurrent::run(&mount_probe::poolFor(path), std::move(fn));
    const MountFsOutcome<T> outcome = co_await future;
    // The worker reports failure as text, and it becomes an exception only here, in the awaiting
    // coroutine.
    if (!outcome.error.isEmpty())
        throw MountProbeError(outcome.error.toStdString());
    co_return outcome.value;
}

// Follows symbolic links, so a link to a folder counts as a folder and a dangling link as not
// found. Failures other than a missing path, such as a denied search permission, reach the caller
// as MountProbeError.
QCoro::Task<PathEntityType> mountFsTypeOf(QString path)
{
    auto work = [path] {
        MountFsOutcome<PathEntityType> outcome;
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
            // ENOTDIR means that a parent in the path is no folder. For "/a/file/x" the answer is
            // notFound, and the later walk over the parents then meets "/a/file" and reports it as
            // blocking.
            if (errno == ENOENT || errno == ENOTDIR)
                outcome.value = PathEntityType::notFound;
            else
                outcome.error = mountErrnoText(errno);
        } else if (S_ISDIR(info.st_mode)) {
            outcome.value = PathEntityType::directory;
        } else if (S_ISREG(info.st_mode)) {
            outcome.value = PathEntityType::file;
        } else {
            outcome.value = PathEntityType::other;
        }
        return outcome;
    };
    co_return co_await onMountProbePool<PathEntityType>(path, std::move(work));
}

// False covers both a missing path and one that is not a folder; a path that cannot be examined
// throws instead.
QCoro::Task<bool> mountFsFolderExists(QString path)
{
    const PathEntityType type = co_await mountFsTypeOf(path);
    co_return type == PathEntityType::directory;
}

// Creates missing parents too, and a folder that already exists is no error. The bool in the
// outcome is a placeholder that is not read, since the outcome needs a value type.
QCoro::Task<void> mountFsCreateFolder(QString path)
{
    auto work = [path] {
        MountFsOutcome<bool> outcome;
        // Passing an error_code selects the overload that reports system errors through it instead
        // of throwing.
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
        if (error)
            outcome.error = QString::fromLocal8Bit(error.message().c_str());
        return outcome;
    };
    co_await onMountProbePool<bool>(path, std::move(work));
}

QCoro::Task<bool> mountFsIsEmptyDir(QString path)
{
    auto work = [path] {
        MountFsOutcome<bool> outcome;
        DIR* dir = ::opendir(QFile::encodeName(path).constData());
        if (!dir) {
            outcome.error = mountErrnoText(errno);
            return outcome;
        }
        outcome.value = true;
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it must be cleared before the loop.
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            // One real entry settles the answer, so a large folder is not read to its end.
            outcome.value = false;
            break;
        }
        // Must run before closedir, which may change errno. After an early break errno says
        // nothing about the listing, hence the test of the value first.
        if (outcome.value && errno != 0)
            outcome.error = mountErrnoText(errno);
        ::closedir(dir);
        return outcome;
    };
    co_return co_await onMountProbePool<bool>(path, std::move(work));
}

// A failure of the access call, whatever its cause, gives false and not an exception. The system
// checks the real user of the process.
QCoro::Task<bool> mountFsCanWriteDir(QString path)
{
    auto work = [path] {
        MountFsOutcome<bool> outcome;
        outcome.value = ::access(QFile::encodeName(path).constData(), W_OK) == 0;
        return outcome;
    };
    co_return co_await onMountProbePool<bool>(path, std::move(work));
}

// rmdir removes only an empty folder, so files that appeared in it are not lost: the call fails
// and the folder stays.
QCoro::Task<void> mountFsRemoveFolder(QString path)
{
    auto work = [path] {
        MountFsOutcome<bool> outcome;
        if (::rmdir(QFile::encodeName(path).constData()) != 0)
            outcome.error = mountErrnoText(errno);
        return outcome;
    };
    co_await onMountProbePool<bool>(path, std::move(work));
}

// The reason text of a probe's failure.
QString mountFailureText(const std::exception& error) { return QString::fromUtf8(error.what()).trimmed(); }

bool isWindowsSeparator(QChar c) { return c == u'\\' || c == u'/'; }

QString stripTrailingSeparators(QString path, const std::function<bool(QChar)>& isSeparator)
{
    // Keeps at least one character, so "/" and "///" both end as "/" and not as an empty text.
    while (path.size() > 1 && isSeparator(path.back()))
        path.chop(1);
    return path;
}

} // namespace

// The functions are bound by position, so their order must follow the members of MountPointProbes.
MountPointProbes MountPointProbes::local()
{
    return { mountFsFolderExists, mountFsCreateFolder, mountFsTypeOf, mountFsIsEmptyDir, mountFsCanWriteDir,
             mount_probe::localPathMayHang };
}

namespace mount_points {

// Accepts the bare letter and colon only: "Z:" matches, "Z:\" does not and is treated as a folder
// path.
bool isWindowsDriveLetter(const QString& text)
{
    static const QRegularExpression letter(QStringLiteral("^[A-Za-z]:$"));
    return letter.match(text).hasMatch();
}

// Returns the root together with its trailing separators: "C:\Users" gives "C:\" and
// "\\server\share\dir" gives "\\server\share\". Text without a full root, such as "C:temp",
// "\\server" or a relative path, gives the empty text, which callers read as not absolute.
QString windowsRootPrefix(const QString& path)
{
    static const QRegularExpression drive(QStringLiteral(R"(^[A-Za-z]:[\\/]+)"));
    static const QRegularExpression unc(QStringLiteral(R"(^[\\/]{2}[^\\/]+[\\/]+[^\\/]+[\\/]*)"));
    if (const auto match = drive.match(path); match.hasMatch())
        return match.captured(0);
    if (const auto match = unc.match(path); match.hasMatch())
        return match.captured(0);
    return QString();
}

bool isValidWindowsFolderMountPoint(const QString& path)
{
    const QString root = windowsRootPrefix(path);
    if (root.isEmpty())
        return false;
    static const QRegularExpression forbidden(QStringLiteral(R"([:*?"<>|])"));
    // Only the part after the root is searched, because the colon of the drive would match the
    // forbidden set itself: "C:\data" passes, "C:\a:b" does not.
    return !forbidden.match(path.mid(root.size())).hasMatch();
}

// Purely textual. A root is its own parent, and inspectMountParents relies on that to stop.
// "C:\a\b" gives "C:\a", "C:\a" gives "C:\", and "C:\" gives "C:\" again.
QString windowsParent(const QString& path)
{
    const QString root = windowsRootPrefix(path);
    const QString trimmed = stripTrailingSeparators(path, isWindowsSeparator);
    // Both sides are compared without trailing separators, so "\\server\share" counts as the root
    // with or without a final one.
    if (!root.isEmpty() && trimmed.size() <= stripTrailingSeparators(root, isWindowsSeparator).size())
        return root;
    qsizetype cut = trimmed.size() - 1;
    while (cut >= 0 && !isWindowsSeparator(trimmed.at(cut)))
        --cut;
    // A relative name without a separator, such as "data", has the current folder as its parent.
    if (cut < 0)
        return root.isEmpty() ? QStringLiteral(".") : root;
    const QString parent = stripTrailingSeparators(trimmed.left(cut + 1), isWindowsSeparator);
    // Stripping can eat into the root: for "C:\data" the cut leaves "C:\", which is stripped to
    // "C:". That would name the drive's current folder, so the full root is returned.
    if (!root.isEmpty() && parent.size() < root.size())
        return root;
    return parent;
}

// "/" is its own parent, which ends the walk upwards. "/a/b/" gives "/a", "/a" gives "/", and "a"
// gives ".".
QString posixParent(const QString& path)
{
    const auto slash = [](QChar c) { return c == u'/'; };
    const QString trimmed = stripTrailingSeparators(path, slash);
    const qsizetype cut = trimmed.lastIndexOf(u'/');
    if (cut < 0)
        return QStringLiteral(".");
    if (cut == 0)
        return QStringLiteral("/");
    // Doubled slashes leave one at the end of the cut: "/a//b" is cut to "/a/" and stripped to
    // "/a".
    return stripTrailingSeparators(trimmed.left(cut), slash);
}

// Looks at the text alone, with no disk access. An empty text is invalid here, whereas
// inspectMountPoint lets it pass.
std::optional<MountPointProblemRecord> checkWindowsMountPointSyntax(const QString& mountPoint)
{
    if (mountPoint == QLatin1String("Auto:") || isWindowsDriveLetter(mountPoint) || isValidWindowsFolderMountPoint(mountPoint))
        return std::nullopt;
    return MountPointProblemRecord { mountPoint, MountPointProblem::invalidPath };
}

// Beyond checking, this creates the parent folder when it is missing, but never the mount point
// itself, which must not exist yet. Each refusal is reported twice: as a reason text through
// onFailure and as the returned record. Drive letters and "Auto:" need no folder and pass at once.
QCoro::Task<std::optional<MountPointProblemRecord>> checkWindowsMountPoint(QString mountPoint, WindowsCheckOptions options)
{
    const auto fail = [&options](const QString& reason) {
        if (options.onFailure)
            options.onFailure(reason);
    };
    if (mountPoint == QLatin1String("Auto:") || isWindowsDriveLetter(mountPoint))
        co_return std::nullopt;
    if (!isValidWindowsFolderMountPoint(mountPoint)) {
        fail(QStringLiteral("not a full Windows folder path"));
        co_return MountPointProblemRecord { mountPoint, MountPointProblem::invalidPath };
    }
    // Supplied functions replace the local file system calls; an unset one falls back to the local
    // call.
    const auto probeExists = options.probeExists ? options.probeExists : std::function(mountFsFolderExists);
    const auto createDir = options.createDir ? options.createDir : std::function(mountFsCreateFolder);
    const QString parent = windowsParent(mountPoint);

    try {
        // The mount point is examined before the parent, so a refused path does not leave a newly
        // made parent behind.
        const bool exists = co_await mount_probe::within(probeExists(mountPoint), options.probeTimeout, mountPoint);
        if (exists) {
            fail(QStringLiteral("the folder already exists; WinFsp mounts on a folder that does not exist yet"));
            co_return MountPointProblemRecord { mountPoint, MountPointProblem::alreadyExists };
        }
    } catch (const MountProbeTimeout&) {
        fail(QStringLiteral("the folder does not respond"));
        co_return MountPointProblemRecord { mountPoint, MountPointProblem::notResponding };
    } catch (const std::exception& error) {
        fail(QStringLiteral("the folder could not be checked (") + mountFailureText(error) + u')');
        // A failed check, unlike a timeout, is recorded against the parent and not the mount
        // point.
        co_return MountPointProblemRecord { parent, MountPointProblem::parentMissing };
    }

    try {
        const bool parentExists = co_await mount_probe::within(probeExists(parent), options.probeTimeout, parent);
        // Creation has its own limit, apart from that of the probe before it.
        if (!parentExists)
            co_await mount_probe::within(createDir(parent), options.createTimeout, parent);
    } catch (const MountProbeTimeout&) {
        fail(parent + QStringLiteral(" does not respond"));
        co_return MountPointProblemRecord { parent, MountPointProblem::notResponding };
    } catch (const std::exception& error) {
        fail(parent + QStringLiteral(" could not be created (") + mountFailureText(error) + u')');
        co_return MountPointProblemRecord { parent, MountPointProblem::parentMissing };
    }
    co_return std::nullopt;
}

// The default write check for a Windows host. With it the walk over the parents accepts the first
// existing folder without testing write access.
QCoro::Task<bool> canCreateFolderInWindows(QString)
{
    co_return true;
}

namespace {

// Walks up from the mount point to the nearest existing ancestor: a folder
// in which a folder can be made passes.
QCoro::Task<std::optional<MountPointProblemRecord>> inspectMountParents(QString mountPoint, InspectOptions options,
                                                                        std::function<QString(const QString&)> parentOf)
{
    QString folder = mountPoint;
    for (;;) {
        const QString parent = parentOf(folder);
        // The root is its own parent, so the walk ends here after the root too was reported
        // missing; that counts as no problem. Without this test the loop would not end.
        if (parent == folder)
            co_return std::nullopt;
        try {
            // Each probe gets the full limit, so a deep path can take several times that long in
            // total.
            const PathEntityType type = co_await mount_probe::withinIfMayHang(options.typeOf(parent), options.mayHang, parent, options.probeTimeout, parent);
            if (type == PathEntityType::notFound) {
                // For "/srv/a/b/c" with only "/srv" present, the walk tries "/srv/a/b" and
                // "/srv/a", finds both missing and then judges "/srv".
                folder = parent;
                continue;
            }
            // This record names the mount point, while the others in the walk name the parent
            // concerned.
            if (type != PathEntityType::directory)
                co_return MountPointProblemRecord { mountPoint, MountPointProblem::blockedByFile };
            const bool writable = co_await mount_probe::withinIfMayHang(options.canWriteDir(parent), options.mayHang, parent, options.probeTimeout, parent);
            if (writable)
                co_return std::nullopt;
            co_return MountPointProblemRecord { parent, MountPointProblem::notWritable };
        } catch (const MountProbeTimeout&) {
            co_return MountPointProblemRecord { parent, MountPointProblem::notResponding };
        } catch (const std::exception&) {
            co_return MountPointProblemRecord { parent, MountPointProblem::notWritable };
        }
    }
}

QCoro::Task<std::optional<MountPointProblemRecord>> inspectWindowsMountPoint(QString mountPoint, InspectOptions options)
{
    if (mountPoint == QLatin1String("Auto:") || isWindowsDriveLetter(mountPoint))
        co_return std::nullopt;
    if (!isValidWindowsFolderMountPoint(mountPoint))
        co_return MountPointProblemRecord { mountPoint, MountPointProblem::invalidPath };
    const QString root = windowsRootPrefix(mountPoint);
    // The root without its separators, used in the record: "C:\" becomes "C:".
    QString drive = root;
    while (!drive.isEmpty() && isWindowsSeparator(drive.back()))
        drive.chop(1);
    if (!drive.isEmpty()) {
        try {
            // The root must be checked here, because inspectMountParents treats a missing root as
            // no problem, and a path on an absent drive would pass.
            const PathEntityType type = co_await mount_probe::withinIfMayHang(options.typeOf(root), options.mayHang, root, options.probeTimeout, root);
            if (type == PathEntityType::notFound)
                co_return MountPointProblemRecord { drive, MountPointProblem::driveMissing };
        } catch (const MountProbeTimeout&) {
            co_return MountPointProblemRecord { root, MountPointProblem::notResponding };
        } catch (const std::exception&) {
            co_return MountPointProblemRecord { drive, MountPointProblem::driveMissing };
        }
    }
    try {
        const PathEntityType type = co_await mount_probe::withinIfMayHang(options.typeOf(mountPoint), options.mayHang, mountPoint, options.probeTimeout, mountPoint);
        // Even an empty folder is refused on Windows, unlike in the POSIX check.
        if (type != PathEntityType::notFound)
            co_return MountPointProblemRecord { mountPoint, MountPointProblem::alreadyExists };
    } catch (const MountProbeTimeout&) {
        co_return MountPointProblemRecord { mountPoint, MountPointProblem::notResponding };
    } catch (const std::exception&) {
        co_return MountPointProblemRecord { mountPoint, MountPointProblem::invalidPath };
    }
    co_return co_await inspectMountParents(mountPoint, options, windowsParent);
}

QCoro::Task<std::optional<MountPointProblemRecord>> inspectPosixMountPoint(QString mountPoint, InspectOptions options)
{
    // Relative paths are refused, and so is "~/mnt", since nothing here expands the tilde.
    if (!mountPoint.startsWith(u'/'))
        co_return MountPointProblemRecord { mountPoint, MountPointProblem::invalidPath };
    try {
        const PathEntityType type = co_await mount_probe::withinIfMayHang(options.typeOf(mountPoint), options.mayHang, mountPoint, options.probeTimeout, mountPoint);
        if (type == PathEntityType::directory) {
            const bool empty = co_await mount_probe::withinIfMayHang(options.isEmptyDir(mountPoint), options.mayHang, mountPoint, options.probeTimeout, mountPoint);
            // An existing empty folder passes without a look at its parents or at write access.
            if (empty)
                co_return std::nullopt;
            co_return MountPointProblemRecord { mountPoint, MountPointProblem::notEmpty };
        }
        // What remains is neither a folder nor missing: a regular file, a device or a socket, for
        // instance.
        if (type != PathEntityType::notFound)
            co_return MountPointProblemRecord { mountPoint, MountPointProblem::blockedByFile };
    } catch (const MountProbeTimeout&) {
        co_return MountPointProblemRecord { mountPoint, MountPointProblem::notResponding };
    } catch (const std::exception&) {
        co_return MountPointProblemRecord { mountPoint, MountPointProblem::notWritable };
    }
    co_return co_await inspectMountParents(mountPoint, options, posixParent);
}

} // namespace

QCoro::Task<std::optional<MountPointProblemRecord>> inspectMountPoint(QString mountPoint, InspectOptions options)
{
    // An empty text means there is nothing to inspect yet, not an error.
    if (mountPoint.isEmpty())
        co_return std::nullopt;
    // This test must come before the defaults below are filled in, or it could not hold any more.
    // localPathMayHang reads this machine's mount table, so it is chosen only when the caller
    // supplied none of the functions; otherwise an unset mayHang is passed on unset.
    if (!options.typeOf && !options.isEmptyDir && !options.canWriteDir && !options.mayHang)
        options.mayHang = mount_probe::localPathMayHang;
    if (!options.typeOf)
        options.typeOf = mountFsTypeOf;
    if (!options.isEmptyDir)
        options.isEmptyDir = mountFsIsEmptyDir;
    if (!options.canWriteDir)
        options.canWriteDir = options.isWindows ? std::function(canCreateFolderInWindows) : std::function(mountFsCanWriteDir);
    if (options.isWindows)
        co_return co_await inspectWindowsMountPoint(mountPoint, options);
    co_return co_await inspectPosixMountPoint(mountPoint, options);
}

// Returns true when the mount can go ahead. On a Windows host that means the folder does not exist
// but its parent does, and onCreated is not called. Elsewhere the folder exists afterwards, and
// onCreated runs only if this call made it.
QCoro::Task<bool> ensureMountPointExists(QString mountPoint, bool hostIsWindows, std::function<void()> onCreated,
                                         std::function<void(const QString& reason)> onFailure)
{
    const auto fail = [&onFailure](const QString& reason) {
        if (onFailure)
            onFailure(reason);
    };
    if (hostIsWindows) {
        WindowsCheckOptions options;
        options.onFailure = onFailure;
        const std::optional<MountPointProblemRecord> problem = co_await checkWindowsMountPoint(mountPoint, options);
        co_return !problem;
    }
    bool exists = false;
    // The timeout is only noted in the handler, because C++ does not allow co_await inside a catch
    // block and the unmount below has to be awaited.
    bool timedOut = false;
    try {
        exists = co_await mount_probe::withinIfMayHang(mountFsFolderExists(mountPoint), mount_probe::localPathMayHang, mountPoint, kProbeLimit, mountPoint);
    } catch (const MountProbeTimeout&) {
        timedOut = true;
    } catch (const std::exception& error) {
        fail(mountFailureText(error));
        co_return false;
    }
    if (timedOut) {
        appLogWarning(QStringLiteral("mount: the mount point does not respond, unmounting it by force: ") + mountPoint);
        try {
            co_await forceUnmountStaleMountPoint(mountPoint);
            // The result of the unmount is not used; this second probe decides whether the folder
            // answers again. If it is still silent, the attempt ends here and is not repeated.
            exists = co_await mount_probe::withinIfMayHang(mountFsFolderExists(mountPoint), mount_probe::localPathMayHang, mountPoint, kProbeLimit, mountPoint);
        } catch (const MountProbeTimeout&) {
            fail(QStringLiteral("the folder does not respond (a stale mount?)"));
            co_return false;
        } catch (const std::exception& error) {
            fail(mountFailureText(error));
            co_return false;
        }
    }
    if (!exists) {
        try {
            co_await mount_probe::withinIfMayHang(mountFsCreateFolder(mountPoint), mount_probe::localPathMayHang, mountPoint, kProbeLimit, mountPoint);
        } catch (const MountProbeTimeout&) {
            fail(QStringLiteral("creating the folder timed out"));
            co_return false;
        } catch (const std::exception& error) {
            fail(mountFailureText(error));
            co_return false;
        }
        // Runs only after the creation succeeded, so a caller can tell a folder made here from one
        // that was there before.
        if (onCreated)
            onCreated();
    }
    co_return true;
}

// Undoes the creation as far as it can: a failure is logged and not passed on. Only the last
// folder of the path is removed, and parents created along with it stay.
QCoro::Task<void> removeCreatedMountPoint(QString mountPoint)
{
    try {
        co_await mount_probe::withinIfMayHang(mountFsRemoveFolder(mountPoint), mount_probe::localPathMayHang, mountPoint, kProbeLimit, mountPoint);
        appLogInfo(QStringLiteral("mount: removed the mount point folder made for the failed mount: ") + mountPoint);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("mount: left the mount point folder ") + mountPoint + QStringLiteral(" in place: ")
                      + mountFailureText(error));
    }
}

QCoro::Task<bool> forceUnmountStaleMountPoint(QString mountPoint)
{
    co_return co_await Platform::instance().forceUnmountStaleMount(mountPoint);
}

bool isCliServedMount(bool isInternal, const QString& mountType)
{
    return isInternal && mountType == QLatin1String("cmount");
}

bool mountHostIsWindows(const QString& hostOs, bool /*isInternal*/)
{
    return hostOs == QLatin1String("windows");
}

// Judges the text only and does not look whether the folder exists. On Windows "Auto:" and a bare
// "Z:" give nothing, because neither names a folder.
std::optional<QString> browseStartFolder(const QString& mountPoint, bool hostIsWindows)
{
    if (mountPoint.isEmpty())
        return std::nullopt;
    const bool usable = hostIsWindows ? isValidWindowsFolderMountPoint(mountPoint) : mountPoint.startsWith(u'/');
    if (!usable)
        return std::nullopt;
    return mountPoint;
}

// Takes the home folder from the start of a path: "/home/user/.cache/rclone" gives "/home/user".
// The cache path is tried first, and one that is unset or lies elsewhere leaves the choice to the
// config path.
std::optional<QString> hostHomeFromRclonePaths(const std::optional<QString>& cachePath,
                                               const std::optional<QString>& configPath)
{
    // The group at the end demands a full path component, so "/root/x" matches but "/rooted/x"
    // does not.
    static const QRegularExpression posixHome(QStringLiteral("^(/Users/[^/]+|/home/[^/]+|/root)(/|$)"));
    // Only backslashes and the exact spelling "Users" match, on whichever drive letter.
    static const QRegularExpression windowsHome(QStringLiteral(R"(^([A-Za-z]:\\Users\\[^\\]+)(\\|$))"));
    for (const std::optional<QString>& path : { cachePath, configPath }) {
        if (!path)
            continue;
        if (const auto match = posixHome.match(*path); match.hasMatch())
            return match.captured(1);
        if (const auto match = windowsHome.match(*path); match.hasMatch())
            return match.captured(1);
    }
    return std::nullopt;
}

} // namespace mount_points
} // namespace cirrodesk
