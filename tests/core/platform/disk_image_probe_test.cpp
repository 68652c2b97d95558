// The disk image probe on the macOS tools' captured output, and its use of
// the tools: which answer decides, and how often the tables are read.
#include "platform/disk_image_probe.h"
#include "platform/linux_platform.h"

#include "support/await_task.h"

#include <QHash>

#include <gtest/gtest.h>

using namespace cirrodesk;

namespace {

// Protocol and Read-Only Media are the telling lines here. The labels are indented and the values
// padded with blanks, so both need trimming before they are compared.
const char* const kDiskutilInstaller = R"(   Device Identifier:         disk4s2
   Device Node:               /dev/disk4s2
   Whole:                     No
   Part of Whole:             disk4

   Volume Name:               Setup
   Mounted:                   Yes
   Mount Point:               /Volumes/Setup

   Partition Type:            Apple_HFS
   File System Personality:   HFS+
   Protocol:                  Disk Image
   Read-Only Media:           Yes
   Read-Only Volume:          Yes
)";

// A successful answer that marks nothing. The probe tests give it for every volume to push the
// decision on to the hdiutil and mount tables.
const char* const kDiskutilUsbStick = R"(   Device Identifier:         disk5s1
   Volume Name:               Stick
   Mount Point:               /Volumes/Stick
   Protocol:                  USB
   Removable Media:           Removable
   Read-Only Media:           No
   Read-Only Volume:          No
)";

// Three images in three shapes: one with several device lines, of which just the last has a mount
// point, one with a mount-point line and no device lines, and a sparse bundle. The mount point
// follows a tab and may hold blanks, so splitting a device line at blanks would cut /Volumes/Data
// With Blanks short.
const char* const kHdiutilInfo = R"(framework       : 671.100.2
driver          : 671.100.2
================================================
image-path      : /Users/joe/Downloads/Setup.dmg
image-alias     : /Users/joe/Downloads/Setup.dmg
shadow-path     : <none>
icon-path       : /System/Library/PrivateFrameworks/DiskImages.framework/Resources/CDiskImage.icns
image-type      : read-only disk image
system-image    : false
blockcount      : 409600
writeable       : false
/dev/disk4          	GUID_partition_scheme
/dev/disk4s1        	EFI
/dev/disk4s2        	Apple_HFS                      	/Volumes/Setup
================================================
image-path      : /Users/joe/Tools.ISO
mount-point     : /Volumes/Tools Disc
================================================
image-path      : /Users/joe/data.sparsebundle
/dev/disk6s1        	Apple_APFS                     	/Volumes/Data With Blanks
)";

// The rows differ on purpose: Y comes twice with different options, Odd has parentheses in its
// name, and one line has no mount in it. X is read-only, nodev and mounted by a user, while media
// lacks read-only and so is not taken for an image.
const char* const kMountOutput = R"(/dev/disk3s1s1 on / (apfs, sealed, local, read-only, journaled)
devfs on /dev (devfs, local, nobrowse)
/dev/disk4s2 on /Volumes/X (hfs, local, nodev, nosuid, read-only, mounted by joe)
/dev/disk5s1 on /Volumes/Y (hfs, local, nosuid, read-only, mounted by joe)
/dev/disk6s1 on /Volumes/Quarantined (hfs, local, quarantine, mounted by joe)
//joe@nas/media on /Volumes/media (smbfs, nodev, nosuid, mounted by joe)
/dev/disk7 on /Volumes/Odd (name) (msdos, local, nodev, read-only, mounted by joe)
garbage line without the parts
/dev/disk5s1 on /Volumes/Y (hfs, local, nosuid, nodev, read-only, mounted by joe)
)";

TEST(DiskImageParsersTest, DiskutilTellsImagesAndReadOnlyMedia)
{
    const DiskutilVolumeInfo installer = parseDiskutilInfo(QString::fromUtf8(kDiskutilInstaller));
    EXPECT_TRUE(installer.isDiskImage);
    EXPECT_TRUE(installer.isReadOnly);
    const DiskutilVolumeInfo stick = parseDiskutilInfo(QString::fromUtf8(kDiskutilUsbStick));
    EXPECT_FALSE(stick.isDiskImage);
    EXPECT_FALSE(stick.isReadOnly);
    // Empty output is valid input and yields a result that claims no image.
    EXPECT_FALSE(parseDiskutilInfo(QString()).isDiskImage);
}

TEST(DiskImageParsersTest, HdiutilMapsEveryMountPointToItsImage)
{
    const QHash<QString, QString> table = parseHdiutilInfo(QString::fromUtf8(kHdiutilInfo));
    EXPECT_EQ(table.value(QStringLiteral("/Volumes/Setup")), QStringLiteral("/Users/joe/Downloads/Setup.dmg"));
    EXPECT_EQ(table.value(QStringLiteral("/Volumes/Tools Disc")), QStringLiteral("/Users/joe/Tools.ISO"));
    EXPECT_EQ(table.value(QStringLiteral("/Volumes/Data With Blanks")), QStringLiteral("/Users/joe/data.sparsebundle"));
    // Device lines without a mount point map nothing.
    EXPECT_EQ(table.size(), 3);
    // A device line before any image path maps nothing.
    EXPECT_TRUE(parseHdiutilInfo(QStringLiteral("/dev/disk9s1\tApple_HFS\t/Volumes/Orphan\n")).isEmpty());
}

TEST(DiskImageParsersTest, MountOutputGivesTheOptionsAfterTheType)
{
    const QHash<QString, QStringList> table = parseMountCommandOutput(QString::fromUtf8(kMountOutput));
    // The first entry in the parentheses, hfs, is the file system type and is left out. Only
    // commas separate options, so "mounted by joe" stays in one piece.
    EXPECT_EQ(table.value(QStringLiteral("/Volumes/X")),
              (QStringList { "local", "nodev", "nosuid", "read-only", "mounted by joe" }));
    // The later line for a mount point wins.
    EXPECT_TRUE(table.value(QStringLiteral("/Volumes/Y")).contains(QStringLiteral("nodev")));
    // A network share has no /dev node but is still listed: the table is not limited to disks.
    EXPECT_TRUE(table.contains(QStringLiteral("/Volumes/media")));
    // The mount point ends at the first " (".
    EXPECT_TRUE(table.contains(QStringLiteral("/Volumes/Odd")));
    EXPECT_FALSE(table.contains(QStringLiteral("garbage")));
}

struct MountFlagCase {
    const char* label;
    QStringList options;
    bool diskImage;
};

TEST(DiskImageParsersTest, MountFlagsMarkUserMountedReadOnlyImages)
{
    // Two routes lead to true. Quarantine is enough alone, even on a writable volume. Otherwise
    // three things must meet: read-only, mounted by a user, and either nodev or noowners. Each
    // false row takes one of the three away; local, nosuid, read-only, mounted by joe has neither
    // nodev nor noowners.
    const QList<MountFlagCase> cases {
        { "read-only user mount without devices", { "local", "nodev", "nosuid", "read-only", "mounted by joe" }, true },
        { "read-only user mount without owners", { "local", "noowners", "read-only", "mounted by joe" }, true },
        { "read-only user mount with devices and owners", { "local", "nosuid", "read-only", "mounted by joe" }, false },
        { "quarantined", { "local", "quarantine" }, true },
        { "case and blanks do not matter", { " Read-Only ", "NODEV", "Mounted By joe" }, true },
        { "writable user mount", { "local", "nodev", "mounted by joe" }, false },
        { "read-only system mount", { "local", "nodev", "read-only" }, false },
    };
    for (const MountFlagCase& c : cases)
        EXPECT_EQ(isDiskImageMountOptions(c.options), c.diskImage) << c.label;
}

TEST(DiskImageParsersTest, ImageFileNamesIgnoreCase)
{
    EXPECT_TRUE(isDiskImageFileName(QStringLiteral("/Users/joe/Tools.ISO")));
    EXPECT_TRUE(isDiskImageFileName(QStringLiteral("a.dmg")));
    EXPECT_TRUE(isDiskImageFileName(QStringLiteral("b.Img")));
    // This is what rules out Data With Blanks in the probe test below: hdiutil knows an image path
    // for that volume, but the ending does not count.
    EXPECT_FALSE(isDiskImageFileName(QStringLiteral("data.sparsebundle")));
}

// The macOS tools as scripted answers, counted by tool.
class ScriptedMacTools : public LinuxPlatform {
public:
    // A missing tool is not the same as a failing one: the first throws when it is started, the
    // second returns a result with a non-zero exit code.
    struct Answer {
        int exitCode = 0;
        QString output;
        bool missing = false;
    };
    // mount runs without arguments, so its key is "/sbin/mount " with the blank at the end.
    // Leaving that blank out would make the tool count as missing.
    QHash<QString, Answer> answers; // by "tool first-argument"
    QHash<QString, int> runs;       // by tool

    // As this is a coroutine, the exception thrown below is kept in the task and comes out where
    // the task is awaited.
    QCoro::Task<ProcessResult> runTool(QString tool, QStringList arguments, std::chrono::milliseconds,
                                       ProcessOutputEncoding) override
    {
        // Counted before the answer is looked up, so an attempt to start a missing tool is a run
        // too.
        runs[tool] += 1;
        // value(0) gives an empty string when there are no arguments, and a key nobody scripted
        // falls back to an answer marked missing.
        const Answer answer = answers.value(tool + QLatin1Char(' ') + arguments.value(0), Answer { 0, QString(), true });
        if (answer.missing)
            throw ProcessStartException((tool + QStringLiteral(" cannot start")).toStdString());
        co_return ProcessResult { 1, answer.exitCode, answer.output, QString() };
    }
};

class DiskImageProbeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tables are held in static caches that outlive a test. Without this, a table read by
        // an earlier test could supply the answer and the run counts would be off.
        DiskImageProbe::clearCaches();
        Platform::setInstance(&tools);
    }
    void TearDown() override
    {
        // The platform pointer is static while tools belongs to the fixture, so it must be taken
        // back before the fixture is destroyed.
        Platform::setInstance(nullptr);
        DiskImageProbe::clearCaches();
    }
    // Passes the path twice, in full and without its leading slash: /Volumes/X and Volumes/X.
    bool isImage(const char* volume)
    {
        const QString directory = QString::fromUtf8(volume);
        return test::awaitTask(DiskImageProbe::isInstallerDiskImageVolume(directory, directory.mid(1)));
    }
    // insert replaces the earlier answer, so a test can change what diskutil says between two
    // probes. The key holds no volume, so the same answer goes to whichever volume is asked about.
    void diskutil(int exitCode, const char* output)
    {
        tools.answers.insert(QStringLiteral("/usr/sbin/diskutil info"), { exitCode, QString::fromUtf8(output) });
    }

    ScriptedMacTools tools;
};

TEST_F(DiskImageProbeTest, DiskutilDecidesFirstAndAFailingDiskutilMeansNoImage)
{
    diskutil(0, kDiskutilInstaller);
    EXPECT_TRUE(isImage("/Volumes/Setup"));
    // The count shows the order of the tools: once diskutil has recognised an image, hdiutil is
    // not run.
    EXPECT_EQ(tools.runs.value(QStringLiteral("/usr/bin/hdiutil")), 0);

    // diskutil exits with 1: no image, although hdiutil knows one.
    tools.answers.insert(QStringLiteral("/usr/bin/hdiutil info"), { 0, QString::fromUtf8(kHdiutilInfo) });
    diskutil(1, "");
    // The same volume was an image a moment ago, so this also shows that diskutil's answer is not
    // cached.
    EXPECT_FALSE(isImage("/Volumes/Setup"));

    // No diskutil at all (any other system): no image.
    tools.answers.remove(QStringLiteral("/usr/sbin/diskutil info"));
    EXPECT_FALSE(isImage("/Volumes/Setup"));
}

TEST_F(DiskImageProbeTest, UnclassifiedVolumesFallBackToTheImageFileAndTheMountFlags)
{
    // With this answer each volume below goes on to the tables. Tools Disc is settled by its image
    // file, X by its mount options, and Stick is in neither table.
    diskutil(0, kDiskutilUsbStick);
    tools.answers.insert(QStringLiteral("/usr/bin/hdiutil info"), { 0, QString::fromUtf8(kHdiutilInfo) });
    tools.answers.insert(QStringLiteral("/sbin/mount "), { 0, QString::fromUtf8(kMountOutput) });
    EXPECT_TRUE(isImage("/Volumes/Tools Disc")) << "Tools.ISO behind it";
    EXPECT_FALSE(isImage("/Volumes/Data With Blanks")) << "a sparse bundle is no installer image";
    EXPECT_TRUE(isImage("/Volumes/X")) << "read-only, nodev, mounted by a user";
    EXPECT_FALSE(isImage("/Volumes/media"));
    EXPECT_FALSE(isImage("/Volumes/Stick"));
    // Five volumes within the table age: each table was read once.
    EXPECT_EQ(tools.runs.value(QStringLiteral("/usr/bin/hdiutil")), 1);
    EXPECT_EQ(tools.runs.value(QStringLiteral("/sbin/mount")), 1);
    // diskutil is asked anew for each volume, while the other two tools describe all volumes at
    // once and can be shared.
    EXPECT_EQ(tools.runs.value(QStringLiteral("/usr/sbin/diskutil")), 5);
}

TEST_F(DiskImageProbeTest, AFailedTableIsKeptEmptyUntilItIsOld)
{
    diskutil(0, kDiskutilUsbStick);
    // A failed read is cached as an empty table under the same age limit as a good one, so a
    // broken tool is not started again for each volume. The mount output has no Tools Disc either,
    // so nothing else can turn the answer to true.
    tools.answers.insert(QStringLiteral("/usr/bin/hdiutil info"), { 1, QString() });
    tools.answers.insert(QStringLiteral("/sbin/mount "), { 0, QString::fromUtf8(kMountOutput) });
    EXPECT_FALSE(isImage("/Volumes/Tools Disc"));
    tools.answers.insert(QStringLiteral("/usr/bin/hdiutil info"), { 0, QString::fromUtf8(kHdiutilInfo) });
    EXPECT_FALSE(isImage("/Volumes/Tools Disc")) << "the failed read is still fresh";
    EXPECT_EQ(tools.runs.value(QStringLiteral("/usr/bin/hdiutil")), 1);

    const auto saved = DiskImageProbe::tableMaxAge;
    // With a maximum age of zero the stored table is out of date at once, so the next probe runs
    // hdiutil a second time and finds Tools.ISO. The setting is static and is put back for later
    // tests; EXPECT does not leave the test early, so a failed check still reaches that line.
    DiskImageProbe::tableMaxAge = std::chrono::milliseconds(0);
    EXPECT_TRUE(isImage("/Volumes/Tools Disc"));
    DiskImageProbe::tableMaxAge = saved;
    EXPECT_EQ(tools.runs.value(QStringLiteral("/usr/bin/hdiutil")), 2);
}

} // namespace
