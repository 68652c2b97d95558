// The volumes and cloud sync folders the local disk tab shows: Linux media
// mounts from a captured mount table, macOS volume folders on a real folder,
// and cloud folder layouts under a private HOME.
#include "platform/cloud_folders.h"
#include "platform/disk_image_probe.h"
#include "platform/linux_platform.h"
#include "platform/local_volumes.h"

#include "support/await_task.h"
#include "support/temp_environment.h"
#include "support/text.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// Rows in the format of /proc/self/mountinfo, where \040 stands for a blank in a path. The shared:
// field is missing from some rows, so the file system type has to be found from the lone dash and
// not by counting fields. Rows 95 and 103 have the same mount point, and row 100 lies inside it.
const char* const kDesktopMountInfo
    = "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
      "95 22 8:17 / /media/joe/USB\\040STICK rw,nosuid,nodev,relatime shared:50 - vfat /dev/sdb1 rw,uid=1000\n"
      "96 22 8:33 / /run/media/joe/Backup rw,nosuid,nodev shared:51 - ext4 /dev/sdc1 rw\n"
      "97 22 11:0 / /media/cdrom0 ro,nosuid,nodev shared:52 - iso9660 /dev/sr0 ro\n"
      "98 22 0:51 / /media/joe rw shared:53 - tmpfs tmpfs rw\n"
      "99 22 8:49 / /mnt/data rw shared:54 - ext4 /dev/sdd1 rw\n"
      "100 95 0:53 / /media/joe/USB\\040STICK/inner rw - tmpfs tmpfs rw\n"
      "101 22 0:54 / /home/joe/mnt/gdrive rw,nosuid,nodev - fuse.rclone gdrive: rw,user_id=1000\n"
      "102 22 8:65 / /media/ann/Other rw - ext4 /dev/sde1 rw\n"
      "103 22 8:17 / /media/joe/USB\\040STICK rw,nosuid,nodev - vfat /dev/sdb1 rw\n";

TEST(LocalVolumesTest, LinuxShowsTheMountsInTheDesktopsMediaFolders)
{
    const QList<LocalVolume> volumes = linuxMediaVolumes(parseMountInfo(kDesktopMountInfo), s("joe"));
    // Not: the media folder itself, /mnt, a mount inside a volume, a FUSE
    // mount in the home folder, another user's volume.
    const QList<LocalVolume> expected {
        { s("run/media/joe/Backup"), s("Backup") },
        { s("media/cdrom0"), s("cdrom0") },
        // Mounted twice: once, where it was last mounted.
        { s("media/joe/USB STICK"), s("USB STICK") },
    };
    // The order is compared too: rows 96 and 97 come first, then row 103 for the stick, whose
    // earlier mount was row 95.
    EXPECT_EQ(volumes, expected);
}

TEST(LocalVolumesTest, LinuxReadsItsOwnMountTable)
{
    // Whatever this machine has mounted: the reader runs and every volume
    // lies in a media folder.
    LinuxPlatform platform;
    const QList<LocalVolume> volumes = test::awaitTask(platform.mountedVolumes());
    for (const LocalVolume& volume : volumes) {
        EXPECT_TRUE(volume.relativePath.startsWith(s("media/")) || volume.relativePath.startsWith(s("run/media/")))
            << volume.relativePath.toStdString();
    }
    // A media folder that does not exist on this machine must be left out of the list, not
    // returned as a path that cannot be opened.
    for (const QString& folder : platform.volumeFolders())
        EXPECT_TRUE(QDir(folder).exists()) << folder.toStdString();
}

// No macOS tools here: every probe answers "no disk image" unless a test
// scripts diskutil.
class NoMacTools : public LinuxPlatform {
public:
    // Full paths that diskutil reports as read-only disk images. They are matched against the
    // second argument, because the probe puts "info" first and the volume after it.
    QStringList imageVolumes;
    QCoro::Task<ProcessResult> runTool(QString tool, QStringList arguments, std::chrono::milliseconds,
                                       ProcessOutputEncoding) override
    {
        if (tool == s("/usr/sbin/diskutil") && imageVolumes.contains(arguments.value(1)))
            co_return ProcessResult { 1, 0, s("Protocol: Disk Image\nRead-Only Media: Yes\n"), QString() };
        // hdiutil and mount end up here as well, so a volume that is not listed above has no tool
        // left to call it an image.
        throw ProcessStartException((tool + s(" cannot start")).toStdString());
    }
};

TEST(LocalVolumesTest, AVolumesFolderLeavesOutLinksTheStartupDiskAndImages)
{
    test::TempEnvironment environment;
    const QString volumes = environment.makeDir(s("Volumes"));
    ASSERT_TRUE(QDir(volumes).mkpath(s("Stick")));
    ASSERT_TRUE(QDir(volumes).mkpath(s("Setup")));
    // Both links are real ones on disk: the first leads to the root, as the startup disk's entry
    // does on macOS, the second to a volume in the same folder that is already listed under its
    // own name.
    ASSERT_TRUE(QFile::link(s("/"), volumes + s("/Macintosh HD")));
    ASSERT_TRUE(QFile::link(volumes + s("/Stick"), volumes + s("/Alias")));
    NoMacTools tools;
    tools.imageVolumes = { volumes + s("/Setup") };
    // The ASSERT lines stand before this call, so a test that ends early leaves no static pointer
    // to the local tools behind. The caches are cleared before the first probe so that tables from
    // other tests play no part.
    Platform::setInstance(&tools);
    DiskImageProbe::clearCaches();

    // Volumes are given relative to the root, without the leading slash, so the expected paths
    // need the same form.
    const QString relative = volumes.mid(1);
    const QList<LocalVolume> quick = macVolumesQuick(volumes);
    const QList<LocalVolume> full = test::awaitTask(macVolumes(volumes));
    // tools is a local object, so the pointer is taken back as soon as both listings are finished.
    Platform::setInstance(nullptr);
    DiskImageProbe::clearCaches();

    // The quick listing examines no image; neither lists a link.
    EXPECT_EQ(quick, (QList<LocalVolume> { { relative + s("/Setup"), s("Setup") }, { relative + s("/Stick"), s("Stick") } }));
    // Setup is gone because the full listing asks the probe about it and the scripted diskutil
    // calls it an image.
    EXPECT_EQ(full, (QList<LocalVolume> { { relative + s("/Stick"), s("Stick") } }));
    // A missing folder gives an empty list, not an error.
    EXPECT_TRUE(macVolumesQuick(volumes + s("/missing")).isEmpty());
}

// The outer lists hold one entry per cloud type in the order of allCloudFolderTypes: Google Drive,
// Dropbox, OneDrive, iCloud Drive. An empty inner list means nothing is found for that type.
struct CloudLayoutCase {
    const char* label;
    QStringList folders; // under HOME
    QList<QStringList> paths; // per type, relative to HOME
    QList<QStringList> names;
};

TEST(CloudFoldersTest, LayoutsUnderHomeGiveTheClientsFolders)
{
    // A single folder is shown under the plain service name, such as Google Drive, while two
    // accounts of one service keep their folder names so they can be told apart. OneDrive-Work
    // comes before OneDrive-Personal because its path is shorter, although it is created second
    // and sorts later by name.
    const QList<CloudLayoutCase> cases {
        { "nothing installed", {}, { {}, {}, {}, {} }, { {}, {}, {}, {} } },
        { "Google Drive and iCloud Drive",
          { "Library/CloudStorage/GoogleDrive-joe@example.com", "Library/Mobile Documents/com~apple~CloudDocs" },
          { { "Library/CloudStorage/GoogleDrive-joe@example.com" }, {}, {}, { "Library/Mobile Documents/com~apple~CloudDocs" } },
          { { "Google Drive" }, {}, {}, { "iCloud Drive" } } },
        { "two OneDrive accounts, the shorter path first",
          { "Library/CloudStorage/OneDrive-Personal", "Library/CloudStorage/OneDrive-Work" },
          { {}, {}, { "Library/CloudStorage/OneDrive-Work", "Library/CloudStorage/OneDrive-Personal" }, {} },
          { {}, {}, { "OneDrive-Work", "OneDrive-Personal" }, {} } },
        { "one Dropbox, and a file that looks like one",
          { "Library/CloudStorage/Dropbox" },
          { {}, { "Library/CloudStorage/Dropbox" }, {}, {} },
          { {}, { "Dropbox" }, {}, {} } },
    };
    for (const CloudLayoutCase& c : cases) {
        // Made anew for each layout, so the folders of one case are not found in the next.
        test::TempEnvironment environment;
        const QString home = environment.home();
        for (const QString& folder : c.folders)
            ASSERT_TRUE(QDir(home).mkpath(folder));
        // mkpath also succeeds when the folder exists. Layouts that do not create it need it here
        // as the place for the decoy file.
        ASSERT_TRUE(QDir(home).mkpath(s("Library/CloudStorage")));
        // Present in every layout, also in "nothing installed", so a match on the name alone would
        // fail: only a folder counts.
        QFile decoy(home + s("/Library/CloudStorage/Dropbox-notes.txt"));
        ASSERT_TRUE(decoy.open(QIODevice::WriteOnly));
        decoy.close();

        const QList<CloudFolder> found = getLocalCloudFolders();
        // There is one entry per type even when nothing is found, and the loop below relies on
        // this when it indexes by type.
        ASSERT_EQ(found.size(), 4) << c.label;
        for (int t = 0; t < 4; ++t) {
            EXPECT_EQ(found.at(t).type, allCloudFolderTypes().at(t));
            QStringList paths;
            // Cutting off home and the slash after it makes the paths comparable with the table,
            // since the temporary home differs from run to run.
            for (const std::optional<QString>& path : found.at(t).path)
                paths.append(path.value_or(s("<missing>")).mid(home.size() + 1));
            QStringList names;
            for (const std::optional<QString>& name : found.at(t).displayName)
                names.append(name.value_or(s("<missing>")));
            EXPECT_EQ(paths, c.paths.at(t)) << c.label << " type " << t;
            EXPECT_EQ(names, c.names.at(t)) << c.label << " type " << t;
        }
    }
}

TEST(CloudFoldersTest, WithoutHomeNothingIsFound)
{
    // Passing nullopt stands for having no home folder at all. Leaving the argument out, as the
    // test above does, takes HOME from the environment.
    const QList<CloudFolder> found = getLocalCloudFolders(std::nullopt);
    ASSERT_EQ(found.size(), 4);
    for (const CloudFolder& folder : found)
        EXPECT_TRUE(folder.path.isEmpty());
    // Without a home the candidate keeps its place as an empty optional and the list is not
    // shortened, so callers must check has_value before they use a path.
    EXPECT_EQ(localCloudFolderCandidates(CloudFolderType::iCloud, std::nullopt).size(), 1);
    EXPECT_FALSE(localCloudFolderCandidates(CloudFolderType::iCloud, std::nullopt).first().has_value());
}

} // namespace
