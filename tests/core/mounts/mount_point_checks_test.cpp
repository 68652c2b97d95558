/*
 * Checks how a path is judged as a mount point, how its folder is made and removed again, how slow
 * probes are cut off, and how rclone's paths and the mount table are read. The Windows cases need
 * no Windows disk: option callbacks hand the checks scripted coroutines that answer, hang or fail
 * by path. The POSIX and folder cases use real directories below a temporary environment.
 * Coroutines are run to their end through awaitTask, so a test can look at results and collected
 * messages right after the call.
 */
#include "mounts/mount_point_checks.h"
#include "mounts/mount_probe.h"
#include "platform/mount_table.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"
#include "support/temp_environment.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSet>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace cirrodesk;
using namespace cirrodesk::mount_points;
using namespace cirrodesk::test;
using cirrodesk::test::s;
using namespace std::chrono_literals;

namespace {

// Turns the result into text such as "path #number", so that a failed comparison prints both sides
// readably. Both path and problem take part in it; "none" stands for no problem.
std::string describeProblem(const std::optional<MountPointProblemRecord>& record)
{
    if (!record)
        return "none";
    return record->path.toStdString() + " #" + std::to_string(int(record->problem));
}

// ---- scripted file systems (no captures cross a suspension) ------------------

QCoro::Task<PathEntityType> scriptedType(PathEntityType type, bool hang, bool fails)
{
    // Two seconds is far beyond the 100ms probe timeout used with these scripts, so the deadline
    // comes first. The arguments are taken by value and live in the coroutine frame, which keeps
    // them valid after the pause.
    if (hang)
        co_await QCoro::sleepFor(2s);
    if (fails)
        throw MountProbeError("Input/output error");
    co_return type;
}

QCoro::Task<bool> scriptedBool(bool value, bool hang, bool fails)
{
    if (hang)
        co_await QCoro::sleepFor(2s);
    // The text matters: the Windows check puts it in brackets into the reasons its table expects.
    if (fails)
        throw MountProbeError("Access is denied");
    co_return value;
}

// Never pauses, so creating a folder can fail in these tests but not time out.
QCoro::Task<void> scriptedCreate(bool fails)
{
    if (fails)
        throw MountProbeError("Access is denied");
    co_return;
}

// A file system given as path -> type; paths in `hanging` never answer in
// time, paths in `failing` fail; writable folders are listed.
struct ScriptedDisk {
    // Paths are matched as exact text, and one that is not listed counts as not found.
    QHash<QString, PathEntityType> types;
    QSet<QString> writable;
    // Delays the type probe and the write probe alike.
    QSet<QString> hanging;
    // Affects the type probe only; the write probe never throws here.
    QSet<QString> failing;

    // Packs the script into the callbacks that inspectMountPoint calls, so the same disk serves
    // all rows of a table.
    InspectOptions inspect(bool isWindows) const
    {
        InspectOptions options;
        options.isWindows = isWindows;
        options.probeTimeout = 100ms;
        // The callbacks capture a copy, so they do not depend on this object's lifetime; changes
        // made to the disk after this call do not reach them.
        const ScriptedDisk disk = *this;
        // The lambda is no coroutine itself. It does its lookups at once and passes plain values
        // on, so nothing captured is needed once the probe is waiting.
        options.typeOf = [disk](QString path) {
            return scriptedType(disk.types.value(path, PathEntityType::notFound), disk.hanging.contains(path),
                                disk.failing.contains(path));
        };
        // Folders always count as empty here. An existing folder is still refused in the Windows
        // table, which shows that emptiness does not help there.
        options.isEmptyDir = [](QString) { return scriptedBool(true, false, false); };
        options.canWriteDir = [disk](QString path) {
            return scriptedBool(disk.writable.contains(path), disk.hanging.contains(path), false);
        };
        return options;
    }
};

TEST(MountPointSyntax, WindowsMountPoints)
{
    struct Case {
        const char* point;
        bool valid;
    };
    // Accepted are "Auto:" in just this spelling, a drive letter of either case with or without a
    // backslash, and full folder paths with either slash, network shares included. Refused are a
    // colon after the drive part, a wildcard, and paths that depend on a current drive or folder,
    // such as "C:Mounts" or "\Mounts".
    for (const Case& c : { Case { "Auto:", true }, Case { "x:", true }, Case { "Z:", true }, Case { "Z:\\", true },
                           Case { "C:\\Mounts\\G", true }, Case { "C:/Mounts/G", true }, Case { "\\\\nas\\share\\G", true },
                           Case { "C:\\Mounts\\a:b", false }, Case { "Mounts\\G", false }, Case { "C:Mounts", false },
                           Case { "C:\\Mounts\\a*", false }, Case { "\\Mounts", false }, Case { "auto:", false },
                           Case { "Auto", false }, Case { "", false } }) {
        const auto problem = checkWindowsMountPointSyntax(s(c.point));
        EXPECT_EQ(!problem, c.valid) << c.point;
        if (problem) {
            // The record carries the point as it was entered, so a message can quote the user's
            // own text.
            EXPECT_EQ(*problem, (MountPointProblemRecord { s(c.point), MountPointProblem::invalidPath }));
        }
    }
    // A trailing separator does not count as a level, so "C:\Mounts\" leads to "C:\". A root is
    // its own parent, and a share's root is as far up as a network path goes; a walk towards the
    // root has to stop when the parent no longer changes.
    EXPECT_EQ(windowsParent(s("C:\\Mounts\\G")), s("C:\\Mounts"));
    EXPECT_EQ(windowsParent(s("C:\\Mounts\\")), s("C:\\"));
    EXPECT_EQ(windowsParent(s("C:\\")), s("C:\\"));
    EXPECT_EQ(windowsParent(s("\\\\nas\\share\\G")), s("\\\\nas\\share\\"));
    EXPECT_EQ(posixParent(s("/mnt/g/")), s("/mnt"));
    EXPECT_EQ(posixParent(s("/mnt")), s("/"));
    EXPECT_EQ(posixParent(s("/")), s("/"));
}

TEST(MountPointInspect, WindowsCases)
{
    ScriptedDisk disk;
    disk.types = { { s("C:\\"), PathEntityType::directory }, { s("C:\\Mounts"), PathEntityType::directory },
                   { s("C:\\Taken"), PathEntityType::directory }, { s("C:\\Taken\\G"), PathEntityType::directory },
                   { s("C:\\File"), PathEntityType::file }, { s("C:\\Locked"), PathEntityType::directory },
                   { s("D:\\"), PathEntityType::directory } };
    disk.writable = { s("C:\\Mounts"), s("C:\\") };
    disk.hanging = { s("D:\\Slow") };
    disk.failing = { s("C:\\Broken"), s("E:\\") };
    struct Case {
        const char* point;
        std::optional<MountPointProblemRecord> expected;
    };
    const auto record = [](const char* path, MountPointProblem problem) {
        return std::optional(MountPointProblemRecord { s(path), problem });
    };
    // The reported path depends on the problem. A missing drive is named without its backslash, a
    // lack of write access names the nearest existing folder (C:\Locked), and a file in the way
    // names the wanted point itself. An empty point is no problem here, although the syntax check
    // refuses it.
    const QList<Case> cases {
        { "C:\\Mounts\\G", std::nullopt },
        { "Auto:", std::nullopt },
        { "G:", std::nullopt },
        { "", std::nullopt },
        { "C:\\Taken\\G", record("C:\\Taken\\G", MountPointProblem::alreadyExists) },
        { "Q:\\G", record("Q:", MountPointProblem::driveMissing) },
        { "E:\\G", record("E:", MountPointProblem::driveMissing) },
        { "C:\\Mounts\\a:b", record("C:\\Mounts\\a:b", MountPointProblem::invalidPath) },
        { "C:\\New\\Deeper\\G", std::nullopt }, // missing parents up to the writable C:\ (stands for any writable ancestor)
        { "C:\\File\\G", record("C:\\File\\G", MountPointProblem::blockedByFile) },
        { "C:\\Locked\\G", record("C:\\Locked", MountPointProblem::notWritable) },
        { "C:\\Broken", record("C:\\Broken", MountPointProblem::invalidPath) },
        { "D:\\Slow", record("D:\\Slow", MountPointProblem::notResponding) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(describeProblem(awaitTask(inspectMountPoint(s(c.point), disk.inspect(true)))), describeProblem(c.expected)) << c.point;
}

TEST(MountPointCheck, WindowsFolderMustBeNewAndItsParentIsMade)
{
    struct Case {
        const char* point;
        // The first three describe the mount point itself, the last two its parent folder.
        bool exists, hangs, fails, parentExists, createFails;
        std::optional<MountPointProblemRecord> expected;
        const char* reason;
        bool creates;
    };
    const auto rec = [](const char* path, MountPointProblem problem) {
        return std::optional(MountPointProblemRecord { s(path), problem });
    };
    // "Auto:" passes even though its probe would say it exists, so the folder rule does not apply
    // to it. When the probe of the point fails, the record names the parent as missing. In the
    // last row creates is true although it fails, because the attempt itself is recorded.
    const QList<Case> cases {
        { "C:\\Mounts\\G", false, false, false, true, false, std::nullopt, "", false },
        { "C:\\Mounts\\G", false, false, false, false, false, std::nullopt, "", true },
        { "Auto:", true, false, false, true, false, std::nullopt, "", false },
        { "Mounts\\G", false, false, false, true, false, rec("Mounts\\G", MountPointProblem::invalidPath),
          "not a full Windows folder path", false },
        { "C:\\Mounts\\G", true, false, false, true, false, rec("C:\\Mounts\\G", MountPointProblem::alreadyExists),
          "the folder already exists; WinFsp mounts on a folder that does not exist yet", false },
        { "C:\\Mounts\\G", false, true, false, true, false, rec("C:\\Mounts\\G", MountPointProblem::notResponding),
          "the folder does not respond", false },
        { "C:\\Mounts\\G", false, false, true, true, false, rec("C:\\Mounts", MountPointProblem::parentMissing),
          "the folder could not be checked (Access is denied)", false },
        { "C:\\Mounts\\G", false, false, false, false, true, rec("C:\\Mounts", MountPointProblem::parentMissing),
          "C:\\Mounts could not be created (Access is denied)", true },
    };
    for (const Case& c : cases) {
        const QString point = s(c.point);
        WindowsCheckOptions options;
        options.probeTimeout = 100ms;
        const bool exists = c.exists, hangs = c.hangs, fails = c.fails, parentExists = c.parentExists;
        // Any path other than the point is taken for the parent, which always answers at once;
        // only the point's own probe can hang or fail.
        options.probeExists = [point, exists, hangs, fails, parentExists](QString path) {
            return path == point ? scriptedBool(exists, hangs, fails) : scriptedBool(parentExists, false, false);
        };
        // Shared with the callback, so the list stays valid however long a copy of the options is
        // kept.
        auto created = std::make_shared<QStringList>();
        const bool createFails = c.createFails;
        options.createDir = [created, createFails](QString path) {
            created->append(path);
            return scriptedCreate(createFails);
        };
        QStringList reasons;
        // Capturing by reference works because awaitTask finishes the check before the list goes
        // out of scope.
        options.onFailure = [&reasons](const QString& reason) { reasons.append(reason); };
        EXPECT_EQ(describeProblem(awaitTask(checkWindowsMountPoint(point, options))), describeProblem(c.expected)) << c.point;
        // An empty reason in the row means that onFailure must not be called at all, not that it
        // gets empty text.
        EXPECT_EQ(reasons, *c.reason ? QStringList { s(c.reason) } : QStringList()) << c.point;
        // Only the direct parent is asked for, and once at most. The mount point itself must stay
        // missing for WinFsp.
        EXPECT_EQ(*created, c.creates ? QStringList { s("C:\\Mounts") } : QStringList()) << c.point;
    }
}

// ---- this machine's file system -------------------------------------------------

// A read-only folder: root ignores permission bits, so it gets a read-only
// tmpfs of its own there.
class ReadOnlyMountFolder {
public:
    // Makes the folder read-only at once. Callers have to look at ready() first, because as root
    // the mount can fail and the folder would then still be writable.
    explicit ReadOnlyMountFolder(const QString& path)
        : _path(path)
    {
        if (::geteuid() != 0) {
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            _ready = true;
            return;
        }
        // execute() returns the exit code, or a negative number if the program cannot be started,
        // so only 0 means that the tmpfs is in place.
        _mounted = QProcess::execute(s("mount"), { s("-t"), s("tmpfs"), s("-o"), s("ro,size=64k"), s("tmpfs"), path }) == 0;
        _ready = _mounted;
    }
    // Undoes whichever step the constructor took. In the test the object is declared after the
    // temporary environment and so is destroyed before it, which takes the tmpfs off while the
    // folder still has its owner.
    ~ReadOnlyMountFolder()
    {
        if (_mounted)
            QProcess::execute(s("umount"), { s("--"), _path });
        else
            QFile::setPermissions(_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    bool ready() const { return _ready; }

private:
    QString _path;
    // Picks the way back in the destructor: unmount if set, otherwise restore the owner's write
    // permission.
    bool _mounted = false;
    bool _ready = false;
};

TEST(MountPointInspect, PosixCasesOnRealFolders)
{
    TempEnvironment environment;
    const QString root = environment.makeDir(s("inspect"));
    ASSERT_TRUE(QDir().mkpath(root + s("/empty")));
    ASSERT_TRUE(QDir().mkpath(root + s("/full")));
    // A dot file on purpose: a plain directory listing in Qt leaves hidden entries out, and the
    // folder must still count as not empty.
    QFile entry(root + s("/full/.hidden"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.close();
    QFile file(root + s("/file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QDir().mkpath(root + s("/locked")));
    ReadOnlyMountFolder locked(root + s("/locked"));
    ASSERT_TRUE(locked.ready()) << "a read-only tmpfs could not be mounted";

    // No callback is replaced, so the probes go to the real file system.
    InspectOptions posix;
    posix.isWindows = false;
    const auto record = [](const QString& path, MountPointProblem problem) {
        return std::optional(MountPointProblemRecord { path, problem });
    };
    struct Case {
        QString point;
        std::optional<MountPointProblemRecord> expected;
    };
    // An existing empty folder is fine here, unlike on Windows. Missing levels are accepted as
    // long as the nearest existing folder can be written to, while below a file nothing can be
    // created. The relative path is refused before the disk matters.
    const QList<Case> cases {
        { root + s("/empty"), std::nullopt },
        { root + s("/full"), record(root + s("/full"), MountPointProblem::notEmpty) },
        { root + s("/file"), record(root + s("/file"), MountPointProblem::blockedByFile) },
        { root + s("/file/g"), record(root + s("/file/g"), MountPointProblem::blockedByFile) },
        { root + s("/new/deeper/g"), std::nullopt },
        { root + s("/locked/g"), record(root + s("/locked"), MountPointProblem::notWritable) },
        { s("mnt/g"), record(s("mnt/g"), MountPointProblem::invalidPath) },
        { s(""), std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(describeProblem(awaitTask(inspectMountPoint(c.point, posix))), describeProblem(c.expected)) << c.point.toStdString();
}

TEST(MountPointPrepare, CreatesMissingFoldersAndRemovesThemAgain)
{
    TempEnvironment environment;
    const QString root = environment.makeDir(s("prepare"));
    const QString point = root + s("/a/b/mnt");
    int created = 0;
    QStringList reasons;
    // Called once per successful creation and not once per folder: making a, b and mnt together
    // leaves the counter at 1.
    const auto onCreated = [&created] { ++created; };
    const auto onFailure = [&reasons](const QString& reason) { reasons.append(reason); };

    EXPECT_TRUE(awaitTask(ensureMountPointExists(point, false, onCreated, onFailure)));
    EXPECT_TRUE(QFileInfo(point).isDir());
    EXPECT_EQ(created, 1);
    EXPECT_TRUE(awaitTask(ensureMountPointExists(point, false, onCreated, onFailure)));
    EXPECT_EQ(created, 1); // there already

    QFile blocker(root + s("/blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(awaitTask(ensureMountPointExists(root + s("/blocker/mnt"), false, onCreated, onFailure)));
    // One reason in total also shows that the two successful calls before reported none.
    ASSERT_EQ(reasons.size(), 1);
    EXPECT_FALSE(reasons[0].isEmpty());

    // The log may already hold lines, so the position is noted and only what follows is compared.
    const qsizetype logged = appLogMessages().size();
    awaitTask(removeCreatedMountPoint(point));
    EXPECT_FALSE(QFileInfo::exists(point));
    // Opening this file works only because the removal took away mnt alone and left a/b standing.
    // The file then makes a/b impossible to remove in the next call.
    QFile content(root + s("/a/b/kept"));
    ASSERT_TRUE(content.open(QIODevice::WriteOnly));
    content.close();
    awaitTask(removeCreatedMountPoint(root + s("/a/b"))); // not empty: stays
    EXPECT_TRUE(QFileInfo(root + s("/a/b")).isDir());
    const QStringList lines = appLogMessages().mid(logged);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], s("mount: removed the mount point folder made for the failed mount: ") + point);
    // Only the beginning is compared; what follows the colon gives the cause and is not fixed
    // here.
    EXPECT_TRUE(lines[1].startsWith(s("mount: left the mount point folder ") + root + s("/a/b in place: ")))
        << lines[1].toStdString();
}

TEST(MountProbe, AnOverrunProbeIsAbandoned)
{
    const auto started = std::chrono::steady_clock::now();
    // The probe would need 2s and gets 50ms. Finishing in under 1500ms proves that the caller did
    // not wait for it, with plenty of room for a slow machine.
    EXPECT_THROW(awaitTask(mount_probe::within(scriptedBool(true, true, false), 50ms, s("slow"))), MountProbeTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
    EXPECT_TRUE(awaitTask(mount_probe::within(scriptedBool(true, false, false), 1s, s("quick"))));
    // An error raised within the time limit reaches the caller and is not turned into a result.
    EXPECT_THROW(awaitTask(mount_probe::within(scriptedBool(true, false, true), 1s, s("bad"))), MountProbeError);
}

// ---- the rclone host -------------------------------------------------------------

TEST(MountHost, HomeFoldersStartFoldersAndServedMounts)
{
    struct Case {
        std::optional<QString> cache, config;
        std::optional<QString> home;
    };
    // The cache path is tried first, and the config path only if that one gives no home:
    // /var/cache/rclone tells nothing, so the second row uses the config. Names must match as
    // whole segments, so /rootfs is not /root, and /home/ without a user name gives nothing.
    // Windows homes are found on any drive letter.
    const QList<Case> cases {
        { s("/Users/ann/Library/Caches/rclone"), std::nullopt, s("/Users/ann") },
        { s("/var/cache/rclone"), s("/home/bob/.config/rclone/rclone.conf"), s("/home/bob") },
        { std::nullopt, s("/root/.config/rclone/rclone.conf"), s("/root") },
        { s("/root"), std::nullopt, s("/root") },
        { s("/rootfs/x"), std::nullopt, std::nullopt },
        { s("/home/"), std::nullopt, std::nullopt },
        { s("C:\\Users\\ann\\AppData\\Local\\rclone"), std::nullopt, s("C:\\Users\\ann") },
        { s("D:\\Users\\eve"), std::nullopt, s("D:\\Users\\eve") },
        { s("C:\\ProgramData\\rclone"), s("/home/carl/rclone.conf"), s("/home/carl") },
        { std::nullopt, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(hostHomeFromRclonePaths(c.cache, c.config), c.home) << c.cache.value_or(s("-")).toStdString();

    // Only a full path can be opened in a folder browser. "Auto:" names no folder and a relative
    // path has no known base, so both give nothing.
    EXPECT_EQ(browseStartFolder(s("Auto:"), true), std::nullopt);
    EXPECT_EQ(browseStartFolder(s("C:\\Mounts\\G"), true), s("C:\\Mounts\\G"));
    EXPECT_EQ(browseStartFolder(s("/Volumes/G"), false), s("/Volumes/G"));
    EXPECT_EQ(browseStartFolder(s("Volumes/G"), false), std::nullopt);
    // Both conditions are needed: the flag and the type cmount. Either one alone is not enough.
    EXPECT_TRUE(isCliServedMount(true, s("cmount")));
    EXPECT_FALSE(isCliServedMount(false, s("cmount")));
    EXPECT_FALSE(isCliServedMount(true, s("mount")));
    EXPECT_TRUE(mountHostIsWindows(s("windows"), true));
    EXPECT_FALSE(mountHostIsWindows(s(""), false));
}

TEST(MountTable, MountInfoLinesAreUnescaped)
{
    // Optional fields stand before the lone hyphen in varying number: one, none and two in these
    // lines. The type and source must therefore be found from the hyphen and not by counting.
    // Spaces and backslashes are written as octal, \040 and \134, and are decoded after splitting,
    // or "my mnt" would fall into two fields. The last line has no such layout and is skipped.
    const QByteArray text = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                            "45 22 0:40 / /tmp/my\\040mnt\\134x rw,nosuid - fuse.rclone remote:a\\040b rw,user_id=0\n"
                            "46 22 0:41 / /mnt/plain rw master:3 unbindable - fuse /dev/fuse rw\n"
                            "broken line\n";
    const QList<MountTableEntry> entries = parseMountInfo(text);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0], (MountTableEntry { s("/"), s("ext4"), s("/dev/sda1") }));
    EXPECT_EQ(entries[1], (MountTableEntry { s("/tmp/my mnt\\x"), s("fuse.rclone"), s("remote:a b") }));
    EXPECT_EQ(entries[2].fsType, s("fuse"));
    // Testing for the prefix "fuse" alone would be wrong, because fusectl, the kernel's control
    // file system, begins with it too.
    EXPECT_TRUE(isFuseFileSystem(s("fuse.rclone")));
    EXPECT_TRUE(isFuseFileSystem(s("fuseblk")));
    EXPECT_FALSE(isFuseFileSystem(s("fusectl")));
    EXPECT_FALSE(isFuseFileSystem(s("tmpfs")));
}

} // namespace
