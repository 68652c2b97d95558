// The mount point rules of the wizard: folder names, suggestions per host,
// "~" expansion, browsed folders, the messages' example and the folder that
// mounting would create.
#include "wizard/wizard_mount_point.h"

#include "support/text.h"

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

TEST(WizardMountPointRules, FolderNamesFromRemoteAndPath)
{
    const struct {
        const char* remote;
        const char* path;
        const char* name;
    } cases[] = {
        { "gdrive", "Photos/2024", "gdrive-2024" }, { "gdrive", "Photos/..", "gdrive" }, { "gdrive", "a:b", "gdrive-a_b" },
        { "gdrive", "", "gdrive" },                 { "gdrive", "x\\ y |", "gdrive-y _" }, { "", "Photos", "" },
        { "box", "/deep//", "box-deep" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(mountFolderName(s(c.remote), s(c.path)), s(c.name)) << c.remote << " " << c.path;
    // An empty folder name is replaced by the application's own, so a mount point never ends in
    // nothing.
    EXPECT_EQ(defaultedMountFolderName(QString()), s("Cirrodesk"));
}

TEST(WizardMountPointRules, HomeExpansionAndBrowsedFolders)
{
    // The tilde counts only as the whole path or right before a slash at the start; "~x" and a
    // tilde further in stay as typed. A slash at the end of the home folder is not doubled.
    EXPECT_EQ(expandHomePath(s("~"), s("/home/me")), s("/home/me"));
    EXPECT_EQ(expandHomePath(s("~/Mounts/x"), s("/home/me/")), s("/home/me/Mounts/x"));
    EXPECT_EQ(expandHomePath(s("~x/y"), s("/home/me")), s("~x/y"));
    EXPECT_EQ(expandHomePath(s("/a/~/b"), s("/home/me")), s("/a/~/b"));

    EXPECT_EQ(browsedMountPoint(s("/mnt/gdrive-2024/"), s("gdrive-2024"), false), s("/mnt/gdrive-2024"));
    EXPECT_EQ(browsedMountPoint(s("/mnt"), s("gdrive-2024"), false), s("/mnt/gdrive-2024"));
    EXPECT_EQ(browsedMountPoint(s("/mnt/gdrive-2024"), s("gdrive-2024"), false, false), s("/mnt/gdrive-2024/gdrive-2024"));
    EXPECT_EQ(browsedMountPoint(s("C:\\M\\g\\"), s("g"), true), s("C:\\M\\g\\g"));
    EXPECT_EQ(browsedMountPoint(s("/mnt"), QString(), false), s("/mnt/Cirrodesk"));
}

TEST(WizardMountPointRules, SuggestionsAndExamplesFollowTheHost)
{
    const QSet<QString> usableVolumes { s("/Volumes/g") };
    struct Case {
        bool isLocal;
        const char* os;
        bool isWindows;
        std::optional<QString> hostHome;
        std::optional<QSet<QString>> usable;
        QStringList expected;
    };
    // A local host uses the local home and a remote one only its own, so an unknown remote home
    // leaves no folder to suggest. The /Volumes path and the local Windows folder appear only when
    // the usable set holds them. "Auto:" comes first on Windows whatever else is known.
    const QList<Case> cases {
        { true, "linux", false, std::nullopt, std::nullopt, { s("/home/me/Mounts/g") } },
        { true, "macos", false, std::nullopt, usableVolumes, { s("/home/me/Mounts/g"), s("/Volumes/g") } },
        { true, "macos", false, std::nullopt, QSet<QString>(), { s("/home/me/Mounts/g") } },
        { true, "windows", true, std::nullopt, std::nullopt, { s("Auto:") } },
        { true, "windows", true, std::nullopt, QSet<QString> { s("/home/me\\g") }, { s("Auto:"), s("/home/me\\g") } },
        { false, "linux", false, std::nullopt, std::nullopt, {} },
        { false, "linux", false, s("/home/you"), std::nullopt, { s("/home/you/Mounts/g") } },
        { false, "freebsd", false, s("/home/you"), std::nullopt, {} },
        { false, "windows", true, s("C:\\Users\\you"), std::nullopt, { s("Auto:"), s("C:\\Users\\you\\g") } },
        { false, "windows", true, std::nullopt, std::nullopt, { s("Auto:") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.os) + (c.isLocal ? " local" : " remote"));
        EXPECT_EQ(mountPointSuggestions(s("g"), s("/home/me"), c.hostHome, c.isLocal, s(c.os), c.isWindows, c.usable),
                  c.expected);
    }
    // Without a known home the hint shows a placeholder in the system's usual place for home
    // folders.
    EXPECT_EQ(remoteMountPointHint(s("g"), std::nullopt, s("linux"), false), s("/home/<user>/Mounts/g"));
    EXPECT_EQ(remoteMountPointHint(s("g"), std::nullopt, s("macos"), false), s("/Users/<user>/Mounts/g"));
    EXPECT_EQ(remoteMountPointHint(s("g"), std::nullopt, s("windows"), true), s("C:\\Users\\<user>\\g"));
    EXPECT_EQ(mountPointExample(s("g"), s("/home/me"), std::nullopt, true, s("linux"), false), s("/home/me/Mounts/g"));
}

TEST(WizardMountPointRules, TheFolderMountingWouldCreate)
{
    using Folder = std::optional<std::pair<QString, QString>>;
    // The path is split into the folder's name and its parent, ignoring a closing separator. A
    // root has no parent to create it in, so it gives no candidate.
    EXPECT_EQ(newFolderCandidate(s("/home/me/Mounts/g/"), false), Folder(std::pair { s("g"), s("/home/me/Mounts") }));
    EXPECT_EQ(newFolderCandidate(s("/"), false), Folder());
    EXPECT_EQ(newFolderCandidate(s("C:\\Mounts\\g"), true), Folder(std::pair { s("g"), s("C:\\Mounts") }));
    EXPECT_EQ(newFolderCandidate(s("C:\\"), true), Folder());
}
