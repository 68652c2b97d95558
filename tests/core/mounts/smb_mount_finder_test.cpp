// The network shares the system has mounted: mountinfo entries of the share
// types (a real tmpfs stands in for a share), the macOS mount output, and the
// poll that reads them.
#include "mounts/smb_mount_finder.h"

#include "explorer/local_disk_roots.h"
#include "test_paths.h"

#include "mount_state_support.h"
#include "support/text.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace cirrodesk;
using namespace cirrodesk::test;
using cirrodesk::test::s;

namespace {

TEST(SmbMountFinderTable, CifsAndSmb3EntriesOfMountInfoAreShares)
{
    const QByteArray mountInfo =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "97 22 0:53 / /mnt/nas rw,relatime shared:50 - cifs //192.168.1.5/media rw,vers=3.1.1,username=bob\n"
        "98 22 0:54 / /media/my\\040share rw,nosuid - smb3 //nas/my\\040share rw,vers=3.0\n"
        "99 22 0:55 / /mnt/export rw - nfs4 server:/export rw\n"
        "100 22 0:56 / /mnt/fuse rw - fuse.rclone //looks/like/a/share rw\n"
        "101 22 0:57 / /mnt/x rw - cifs\n"; // too short: skipped
    const QList<SmbMount> shares =
        SmbMountFinder::sharesFromMountTable(parseMountInfo(mountInfo), SmbMountFinder().shareTypes);
    ASSERT_EQ(shares.size(), 2);
    EXPECT_EQ(shares[0].remote, s("//192.168.1.5/media"));
    EXPECT_EQ(shares[0].localPath, s("/mnt/nas"));
    EXPECT_EQ(shares[0].mountedBy, QString());
    EXPECT_EQ(shares[0].options, (QStringList { s("rw"), s("relatime") }));
    EXPECT_EQ(shares[1].remote, s("//nas/my share"));
    EXPECT_EQ(shares[1].localPath, s("/media/my share"));
    EXPECT_EQ(shares[1].toString(), s("SmbMount(remote: //nas/my share, local: /media/my share, mountedBy: , options: [rw, nosuid])"));
}

TEST(SmbMountFinderTable, AMountTableFileGivesTheSharesAndTheirLocalDiskRoots)
{
    QFile file(QStringLiteral(CIRRODESK_TEST_SOURCE_DIR "/core/mounts/data/mountinfo_with_shares.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QList<SmbMount> shares
        = SmbMountFinder::sharesFromMountTable(parseMountInfo(file.readAll()), SmbMountFinder().shareTypes);
    QStringList found;
    for (const SmbMount& share : shares)
        found.append(share.remote + s(" @ ") + share.localPath);
    // Only cifs and smb3, escapes undone, in table order (the same share
    // mounted twice is listed twice).
    EXPECT_EQ(found, (QStringList { s("//192.168.1.5/media @ /mnt/nas"),
                                    s("//files.example.org/team share @ /home/joe/Team Share"),
                                    s("  @ /mnt/backup"), s("//192.168.1.5/media @ /mnt/nas") }));

    // As roots of the local disk tab: named by the share (or the folder when
    // the share names nothing), each mount point once, with the share's options.
    QList<LocalShare> local;
    for (const SmbMount& share : shares)
        local.append(LocalShare { share.remote, share.localPath, share.mountedBy });
    const QList<RemoteItem> roots = localShareRootItems(local);
    QStringList shown;
    for (const RemoteItem& root : roots)
        shown.append(root.remoteName + s("|") + root.path + s("|") + root.displayName.value_or(QString()));
    EXPECT_EQ(shown, (QStringList { s("/|mnt/nas|//192.168.1.5/media"),
                                    s("/|home/joe/Team Share|//files.example.org/team share"),
                                    s("/|mnt/backup|backup") }));
    ASSERT_EQ(roots.size(), 3);
    EXPECT_TRUE(roots.at(1).isLocal);
    EXPECT_EQ(roots.at(1).getTextOption(s("smbRemotePath")), s("//files.example.org/team share"));
    EXPECT_EQ(roots.at(1).getTextOption(s("smbLocalPath")), s("/home/joe/Team Share"));
    EXPECT_EQ(roots.at(1).getTextOption(s("smbMountedBy")), QString());
}

TEST(SmbMountFinderOutput, MountCommandLines)
{
    EXPECT_TRUE(SmbMountFinder::parseMountOutput(s("")).isEmpty());
    EXPECT_TRUE(SmbMountFinder::parseMountOutput(s("\n  \n\n")).isEmpty());
    const QList<SmbMount> shares = SmbMountFinder::parseMountOutput(
        s("//bob@nas/media on /Volumes/media (smbfs, nodev, nosuid, mounted by bob)\n"
          "//x/y on /Volumes/none\n"
          "//x/y on /Volumes/open (smbfs\n"
          "//x/z on  /Volumes/spaced  (smbfs)\n"));
    ASSERT_EQ(shares.size(), 2);
    EXPECT_EQ(shares[0].remote, s("//bob@nas/media"));
    EXPECT_EQ(shares[0].localPath, s("/Volumes/media"));
    EXPECT_EQ(shares[0].mountedBy, s("bob"));
    EXPECT_EQ(shares[0].options, (QStringList { s("smbfs"), s("nodev"), s("nosuid") }));
    EXPECT_EQ(shares[1].localPath, s("/Volumes/spaced"));
    EXPECT_TRUE(SmbMountFinder::parseMountOutput(s("//a/b on /V) x (y")).isEmpty());
    // Options take no part in equality.
    EXPECT_EQ((SmbMount { s("//a/b"), s("/V"), s("u"), { s("x") } }), (SmbMount { s("//a/b"), s("/V"), s("u"), { s("y") } }));
    EXPECT_EQ(qHash(SmbMount { s("//a/b"), s("/V"), s("u"), { s("x") } }), qHash(SmbMount { s("//a/b"), s("/V"), s("u"), {} }));
}

TEST(SmbMountFinderTable, UnmountToolOutputIsShortenedForTheLog)
{
    EXPECT_EQ(unmountToolOutputForLog(s("  ")), s("(empty)"));
    EXPECT_EQ(unmountToolOutputForLog(s(" busy\nreally busy\n")), s("busy | really busy"));
    EXPECT_EQ(unmountToolOutputForLog(QString(600, u'x')), QString(500, u'x') + s("..."));
}

// A tmpfs mounted with a share's source at a folder with a blank.
class SmbTmpfsMount {
public:
    ~SmbTmpfsMount()
    {
        if (mounted)
            QProcess::execute(s("umount"), { s("--"), folder });
    }
    QString folder;
    bool mounted = false;
};

TEST(SmbMountFinderReal, ARealShareLikeMountIsFoundUnescapedWithoutAProcess)
{
    CIRRODESK_TEST_NEEDS("A tmpfs mount", ::geteuid() != 0 ? s("mounting a tmpfs needs root") : QString());
    TempEnvironment environment;
    SmbTmpfsMount tmpfs;
    tmpfs.folder = environment.makeDir(s("share folder"));
    const int mounted = QProcess::execute(s("mount"), { s("-t"), s("tmpfs"), s("//nas/share x"), tmpfs.folder });
    CIRRODESK_TEST_NEEDS("A tmpfs mount", mounted != 0 ? s("this container does not allow one") : QString());
    tmpfs.mounted = true;

    MountStatePlatform platform;
    MountStatePlatformScope scope(&platform);
    SmbMountFinder finder;
    EXPECT_FALSE(awaitTask(finder.findByLocalPath(tmpfs.folder))); // tmpfs is no share type
    finder.shareTypes = { s("tmpfs") };
    const QList<SmbMount> all = awaitTask(finder.findAllMounts());
    QList<SmbMount> atFolder;
    for (const SmbMount& share : all) {
        if (share.localPath == tmpfs.folder)
            atFolder.append(share);
    }
    ASSERT_EQ(atFolder.size(), 1);
    EXPECT_EQ(atFolder[0].remote, s("//nas/share x"));
    EXPECT_EQ(atFolder[0].mountedBy, QString());
    const std::optional<SmbMount> found = awaitTask(finder.findByLocalPath(tmpfs.folder));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->remote, s("//nas/share x"));
    EXPECT_FALSE(awaitTask(finder.findByLocalPath(tmpfs.folder + s("/"))));
    EXPECT_FALSE(awaitTask(finder.findByLocalPath(tmpfs.folder.toUpper())));

    // The poll reads the same table and runs no process; a table that stays
    // as it was is told once.
    SmbMountsPoller poller;
    poller.finder = finder;
    poller.interval = std::chrono::milliseconds(20);
    QSignalSpy polls(&poller, &SmbMountsPoller::mountsChanged);
    poller.start();
    poller.start();
    ASSERT_TRUE(QTest::qWaitFor([&poller] { return poller.completedPolls() >= 3; }, 5000));
    EXPECT_EQ(polls.size(), 1);
    EXPECT_TRUE(poller.mounts().contains(*found));
    EXPECT_TRUE(platform.runs.isEmpty());
}

TEST(SmbMountsPollerWait, AnUnchangedTableDoublesTheWaitUpToItsLimitAndAChangeResetsIt)
{
    using std::chrono::milliseconds;
    const milliseconds base(5000);
    const milliseconds limit(80000);
    const struct {
        milliseconds previous;
        bool changed;
        milliseconds next;
    } cases[] = {
        { base, false, milliseconds(10000) },
        { milliseconds(40000), false, limit },
        { limit, false, limit },
        { limit, true, base },
        { milliseconds(0), false, base },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.previous.count());
        EXPECT_EQ(SmbMountsPoller::nextWait(c.previous, c.changed, base, limit), c.next);
    }
    // A limit below the base interval never shortens it.
    EXPECT_EQ(SmbMountsPoller::nextWait(base, false, base, milliseconds(1000)), base);
}

TEST(SmbMountsPollerWait, PollsOfAnUnchangedTableComeLessOftenAndAChangeBringsThemBack)
{
    MountStatePlatform platform;
    platform.scriptedTable = QList<MountTableEntry> { MountTableEntry { s("/mnt/a"), s("cifs"), s("//nas/a") } };
    MountStatePlatformScope scope(&platform);
    SmbMountsPoller poller;
    poller.interval = std::chrono::milliseconds(10);
    poller.maxInterval = std::chrono::milliseconds(80);
    QSignalSpy changes(&poller, &SmbMountsPoller::mountsChanged);
    poller.start();
    ASSERT_TRUE(QTest::qWaitFor([&poller] { return poller.currentWait() == std::chrono::milliseconds(80); }, 5000));
    EXPECT_EQ(changes.size(), 1);

    platform.scriptedTable = QList<MountTableEntry> { MountTableEntry { s("/mnt/a"), s("cifs"), s("//nas/a") },
                                                      MountTableEntry { s("/mnt/b"), s("smb3"), s("//nas/b") } };
    ASSERT_TRUE(QTest::qWaitFor([&changes] { return changes.size() == 2; }, 5000));
    EXPECT_EQ(poller.mounts().size(), 2);
    EXPECT_EQ(poller.currentWait(), std::chrono::milliseconds(10));
}

TEST(SmbMountFinderReal, AnUnreadableTableFailsEveryPollWithTheReason)
{
    MountStatePlatform platform;
    platform.scriptedTable = std::optional<QList<MountTableEntry>>();
    MountStatePlatformScope scope(&platform);
    try {
        awaitTask(SmbMountFinder().findAllMounts());
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith(s("Error finding SMB mounts: "))) << error.what();
    }
    SmbMountsPoller poller;
    poller.interval = std::chrono::milliseconds(50);
    QSignalSpy failures(&poller, &SmbMountsPoller::pollFailed);
    poller.start();
    ASSERT_TRUE(QTest::qWaitFor([&failures] { return failures.size() >= 2; }, 5000));
}

} // namespace
