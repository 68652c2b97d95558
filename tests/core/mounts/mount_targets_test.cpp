// The pieces of a mount target: folder names, Windows mount points, drive
// letters, and whether a mount folder is empty (on this machine and through
// rclone).
#include "mounts/mount_targets.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <qcoro/qcorotimer.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::mount_targets;
using namespace cirrodesk::test;
using cirrodesk::test::s;
using namespace std::chrono_literals;

namespace {

// Gives a missing value a text of its own, so it cannot be confused with an empty string and a
// failed comparison prints readably.
std::string mountTargetsDescribe(const std::optional<QString>& text) { return text ? text->toStdString() : std::string("<none>"); }

// Each unsafe character, control characters included, becomes one underscore, so the length stays
// the same until spaces at the ends and trailing dots are cut off.
TEST(MountTargetNames, SafeNamesAndSuggestions)
{
    EXPECT_EQ(folderNameSafe(s("Photos: 2024?")), s("Photos_ 2024_"));
    EXPECT_EQ(folderNameSafe(s("a<b>c\"d|e*f/g\\h\x01")), s("a_b_c_d_e_f_g_h_"));
    EXPECT_EQ(folderNameSafe(s(" name. . ")), s("name"));

    QSet<QString> taken;
    // Captures the set by reference, so every insert below changes the answer to the next
    // suggestion.
    const auto isTaken = [&taken](const QString& name) { return taken.contains(name); };
    // Nothing is left of a name made of dots and spaces, and then no suggestion is made, not even
    // a numbered one.
    EXPECT_EQ(mountTargetsDescribe(suggestMountFolderName(s(". . "), isTaken, s("/x"))), "<none>");
    EXPECT_EQ(mountTargetsDescribe(suggestMountFolderName(s("gdrive"), isTaken, s("/Work/Docs"))), "gdrive");
    taken.insert(s("gdrive"));
    // The order is the plain name, then the name with the last piece of the path, then numbers
    // from 2 upwards.
    EXPECT_EQ(mountTargetsDescribe(suggestMountFolderName(s("gdrive"), isTaken, s("/Work/Docs"))), "gdrive-Docs");
    taken.insert(s("gdrive-Docs"));
    EXPECT_EQ(mountTargetsDescribe(suggestMountFolderName(s("gdrive"), isTaken, s("/Work/Docs"))), "gdrive (2)");
    // Without a path piece the numbers come at once.
    EXPECT_EQ(mountTargetsDescribe(suggestMountFolderName(s("gdrive"), isTaken, s("/"))), "gdrive (2)");
    // With the numbers 2 to 99 taken as well, the search gives up instead of counting on without
    // end.
    for (int i = 2; i <= 99; ++i)
        taken.insert(s("gdrive (") + QString::number(i) + s(")"));
    EXPECT_EQ(mountTargetsDescribe(suggestMountFolderName(s("gdrive"), isTaken, s("/Work/Docs"))), "<none>");
}

TEST(MountTargetWindowsPaths, ComposeAndSplit)
{
    struct Compose {
        const char* drive;
        const char* folder;
        const char* parent;
        const char* expected;
    };
    // A drive inside the parent beats the chosen one and is written in upper case, so C: with
    // d:\Data gives D:\Data\G. A chosen drive keeps its case, as e: shows. Empty pieces and
    // doubled slashes vanish, and a slash in the folder name starts a new level.
    const Compose composeCases[] = {
        { "C:/", "GDrive", "/Users/ann/Mounts", "C:\\Users\\ann\\Mounts\\GDrive" },
        { "C:", "G", "d:\\Data", "D:\\Data\\G" },
        { "", "", "/x", "\\x" },
        { "e:", "G", "", "e:\\G" },
        { " X:\\ ", "a/b", "//p//q//", "X:\\p\\q\\a\\b" },
    };
    for (const Compose& c : composeCases) {
        EXPECT_EQ(composeWindowsLocalMountPoint(s(c.drive), s(c.folder), s(c.parent)), s(c.expected))
            << c.drive << " | " << c.folder << " | " << c.parent;
    }

    struct Split {
        const char* mountPoint;
        std::optional<QString> drive;
        const char* folder;
        const char* parent;
    };
    // The last piece is the folder, and what lies between drive and folder is the parent, returned
    // with forward slashes and no drive. Directly under a drive the parent is empty, not "/".
    // Without a drive letter the first field stays unset.
    const Split splitCases[] = {
        { "D:\\Media\\Cloud\\G", s("D:"), "G", "/Media/Cloud" },
        { "E:\\G", s("E:"), "G", "" },
        { "X:", s("X:"), "", "" },
        { "x:/a/", s("x:"), "a", "" },
        { "\\share\\G", std::nullopt, "G", "/share" },
        { "", std::nullopt, "", "" },
    };
    for (const Split& c : splitCases) {
        const WindowsMountPointParts parts = splitWindowsLocalMountPoint(s(c.mountPoint));
        EXPECT_EQ(parts, (WindowsMountPointParts { c.drive, s(c.folder), s(c.parent) })) << c.mountPoint;
    }

    EXPECT_EQ(mountTargetsDescribe(driveInParent(s("d:\\Data"))), "D:");
    EXPECT_EQ(mountTargetsDescribe(driveInParent(s("/Data"))), "<none>");
    // A drive is a single letter at the start, so neither a colon further inside nor two letters
    // before it count.
    EXPECT_EQ(mountTargetsDescribe(driveInParent(s("/dd:/x"))), "<none>");
    // The existing folder Backup becomes part of the parent and the mount gets a new folder inside
    // it. With both parts empty, as below, the parent stays empty and does not turn into a slash.
    EXPECT_EQ(mountTargetInsideExisting(s("Backup"), s("/Users/ann/Mounts"), s("GDrive")),
              (MountTargetInside { s("GDrive"), s("/Users/ann/Mounts/Backup") }));
    EXPECT_EQ(mountTargetInsideExisting(s(""), s(""), s("G")), (MountTargetInside { s("G"), s("") }));
}

TEST(MountTargetDrives, PickingAndRealigning)
{
    // Letters are compared without regard to case or a trailing slash, and the result is the
    // list's own spelling, which a selection in that list needs.
    EXPECT_EQ(mountTargetsDescribe(pickDriveItem({ s("C:/"), s("D:/") }, s("d:\\"))), "D:/");
    EXPECT_EQ(mountTargetsDescribe(pickDriveItem({ s("C:/"), s("D:/") }, std::nullopt)), "<none>");
    EXPECT_EQ(mountTargetsDescribe(pickDriveItem({ s("C:/") }, s("E:"))), "<none>");
    // With no list to choose from, the current drive is kept. With a list, a drive that is not in
    // it falls back to the first entry.
    EXPECT_EQ(realignDriveSelection({}, s("Z:")), s("Z:"));
    EXPECT_EQ(realignDriveSelection({ s("E:"), s("F:") }, s("Z:")), s("E:"));
    EXPECT_EQ(realignDriveSelection({ s("E:"), s("F:") }, s("f:/")), s("F:"));

    // The search runs from Z downwards and skips both existing drives and letters used by saved
    // mounts: Z is taken by a mount, so Y is next. A mount point without a drive letter, as below,
    // blocks nothing.
    EXPECT_EQ(mountTargetsDescribe(pickAutoDriveLetter({ s("C:/"), s("D:") }, { s("Z:\\") })), "Y:");
    EXPECT_EQ(mountTargetsDescribe(pickAutoDriveLetter({ s("C:/") }, { s("/Volumes/G") })), "Z:");
    QStringList all;
    for (char c = 'A'; c <= 'Z'; ++c)
        all.append(QString(QChar(c)) + s(":"));
    EXPECT_EQ(mountTargetsDescribe(pickAutoDriveLetter(all, {})), "<none>");

    const QString local = s("Local Disk"), network = s("Network Drive"), optical = s("CD Drive"), usb = s("USB Drive");
    EXPECT_EQ(windowsDriveDisplayName({ s("Z:"), WindowsDriveKind::network, std::nullopt, s("\\\\nas\\media"), s("media") },
                                      local, network, optical, usb),
              s("media (\\\\nas\\media) (Z:)"));
    // The share name is shown just together with the network path. Without that path the general
    // label is used, although a name is there.
    EXPECT_EQ(windowsDriveDisplayName({ s("Z:"), WindowsDriveKind::network, std::nullopt, std::nullopt, s("media") }, local,
                                      network, optical, usb),
              s("Network Drive (Z:)"));
    EXPECT_EQ(windowsDriveDisplayName({ s("C:"), WindowsDriveKind::local, s("  System "), {}, {} }, local, network, optical, usb),
              s("System (C:)"));
    // A label of blanks counts as none, so the kind of drive names it; a real label is trimmed, as
    // System is above.
    EXPECT_EQ(windowsDriveDisplayName({ s("E:"), WindowsDriveKind::removable, s(" "), {}, {} }, local, network, optical, usb),
              s("USB Drive (E:)"));
    EXPECT_EQ(windowsDriveDisplayName({ s("F:"), WindowsDriveKind::optical, {}, {}, {} }, local, network, optical, usb),
              s("CD Drive (F:)"));
    EXPECT_TRUE(awaitTask(windowsDriveInfos()).isEmpty());
}

TEST(MountTargetHome, DefaultTargetFolderByHost)
{
    // macOS hosts: "/Users/" + the user name; Linux hosts: the host's home.
    EXPECT_EQ(defaultUnixTargetFolder(true, true, s("/root"), s("ann"), std::nullopt), s("/Users/ann"));
    // When the second argument is true, the third is the answer even though another home is given.
    // When it is false, the last one decides, and without it the result is empty instead of
    // falling back to /root.
    EXPECT_EQ(defaultUnixTargetFolder(false, true, s("/root"), s("root"), s("/home/x")), s("/root"));
    EXPECT_EQ(defaultUnixTargetFolder(false, false, s("/root"), s("root"), s("/home/bob")), s("/home/bob"));
    EXPECT_EQ(defaultUnixTargetFolder(false, false, s("/root"), s("root"), std::nullopt), s(""));
}

// ---- Emptiness on this machine ---------------------------------------------------

QCoro::Task<PathEntityType> mountTargetsTestHangingType(QString)
{
    // Longer than both the 200 ms limit and the 3 s bound of the test, so a check that waited for
    // this probe would be caught.
    co_await QCoro::sleepFor(5s);
    co_return PathEntityType::directory;
}

TEST(MountTargetEmptiness, LocalFoldersAndADeadMount)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString empty = dir.filePath(s("empty"));
    const QString full = dir.filePath(s("full"));
    ASSERT_TRUE(QDir().mkpath(empty));
    ASSERT_TRUE(QDir().mkpath(full));
    // A hidden file must make the folder count as not empty, since a listing without hidden
    // entries would miss it.
    QFile file(full + s("/.hidden"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // A missing folder is a valid answer, not a failed check: it counts as empty, and the last
    // field tells it apart from an empty folder that exists.
    EXPECT_EQ(awaitTask(mountFolderEmptiness(dir.filePath(s("missing")), true)),
              (MountFolderEmptiness { true, false, QString(), false }));
    EXPECT_EQ(awaitTask(mountFolderEmptiness(empty, true)), (MountFolderEmptiness { true, false, QString(), true }));
    EXPECT_EQ(awaitTask(mountFolderEmptiness(full, true)), (MountFolderEmptiness { false, false, QString(), true }));

    // A folder that never answers gives a failed check at the limit.
    const auto savedProbes = emptinessProbes.function();
    const auto savedLimit = emptinessLimit;
    emptinessProbes = [] {
        // Starts from the real probes and replaces just the type lookup and the hang test, so the
        // rest of the check runs as usual.
        MountPointProbes probes = MountPointProbes::local();
        probes.typeOf = mountTargetsTestHangingType;
        // The folder stands for one on a mount that stopped answering.
        probes.mayHang = [](const QString&) { return true; };
        return probes;
    };
    emptinessLimit = 200ms;
    const auto started = std::chrono::steady_clock::now();
    const MountFolderEmptiness dead = awaitTask(mountFolderEmptiness(empty, true));
    const auto took = std::chrono::steady_clock::now() - started;
    // Both settings are shared by the whole process, so they go back as soon as the result is in,
    // ahead of the expectations.
    emptinessProbes = savedProbes;
    emptinessLimit = savedLimit;
    EXPECT_TRUE(dead.checkFailed);
    // A failed check must not pass for an empty folder, because a caller could then mount over
    // contents nobody has seen.
    EXPECT_FALSE(dead.isEmpty);
    EXPECT_FALSE(dead.errorText.isEmpty());
    EXPECT_LT(took, 3s);
}

// ---- Through rclone --------------------------------------------------------------

class MountTargetsDaemonTest : public ApiDaemonTest {};

// The second argument is false, so a real rclone daemon does the listing. The three answers must
// equal those of the local check, so callers need not care which way was taken.
TEST_F(MountTargetsDaemonTest, EmptinessIsListedOnTheHostsOwnFileSystem)
{
    const QString root = daemon.root();
    const QString empty = root + s("/targets/empty");
    ASSERT_TRUE(QDir().mkpath(empty));
    writeFile(root + s("/targets/full/a.txt"), "x");

    EXPECT_EQ(awaitTask(mountFolderEmptiness(root + s("/targets/missing"), false)),
              (MountFolderEmptiness { true, false, QString(), false }));
    EXPECT_EQ(awaitTask(mountFolderEmptiness(empty, false)), (MountFolderEmptiness { true, false, QString(), true }));
    EXPECT_EQ(awaitTask(mountFolderEmptiness(root + s("/targets/full"), false)),
              (MountFolderEmptiness { false, false, QString(), true }));
}

// ---- Drive letters of a Windows host ----------------------------------------------

class MountTargetsWindowsHostTest : public ApiFakeServerTest {};

TEST_F(MountTargetsWindowsHostTest, DriveLettersAreTheOnesRcloneReportsUsageFor)
{
    // Answers for two drives and fails for all others, the way a host without those letters would.
    // An error status means the letter is left out, not that the whole lookup fails.
    server.route("POST", s("/core/du"), [](const FakeHttpServer::Request& request) {
        const std::string dir = request.json().value("dir", "");
        if (dir == "C:" || dir == "E:") {
            nlohmann::ordered_json answer { { "dir", dir },
                                            { "info", { { "Available", 100 }, { "Free", 100 }, { "Total", 200 } } } };
            return FakeHttpServer::Response::json(answer);
        }
        return FakeHttpServer::Response::json({ { "error", "no such drive" } }, 500);
    });
    EXPECT_EQ(awaitTask(localDriveLetters(false)), (QStringList { s("C:"), s("E:") }));
    // One request for each letter from A to Z. The result comes back in alphabetical order.
    EXPECT_EQ(server.requestsTo(s("/core/du")).size(), 26);
    // The embedded daemon runs here, where there are no drive letters.
    server.clearRequests();
    EXPECT_TRUE(awaitTask(localDriveLetters(true)).isEmpty());
    EXPECT_TRUE(server.requestsTo(s("/core/du")).isEmpty());
}

TEST_F(MountTargetsWindowsHostTest, ADeadDriveProbeIsDroppedAtTheLimit)
{
    server.route("POST", s("/core/du"), [](const FakeHttpServer::Request& request) {
        const std::string dir = request.json().value("dir", "");
        // Built as a good answer first; the error then replaces the whole response for every drive
        // but C:.
        FakeHttpServer::Response response = FakeHttpServer::Response::json(
            { { "dir", dir }, { "info", { { "Available", 1 }, { "Free", 1 }, { "Total", 2 } } } });
        if (dir != "C:")
            response = FakeHttpServer::Response::json({ { "error", "none" } }, 500);
        // The delay has to be set after that replacement, which would otherwise discard it. At 4 s
        // the reply comes well after the limit of 1 s.
        if (dir == "Q:")
            response.delayMs = 4000;
        return response;
    });
    const auto saved = driveProbeLimit;
    // Room for a loaded or instrumented build to answer the live drive in time.
    driveProbeLimit = 1000ms;
    const QStringList letters = awaitTask(localDriveLetters(false));
    // The limit is process-wide, so it is restored before the result is judged.
    driveProbeLimit = saved;
    // The silent drive is left out and C: is still reported, so one dead probe does not cost the
    // answers of the others.
    EXPECT_EQ(letters, QStringList { s("C:") });
}

} // namespace
