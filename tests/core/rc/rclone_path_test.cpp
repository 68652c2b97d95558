/*
 * Pins the string rules that turn paths into remote and path pairs, join them again, and decide
 * whether two mount sources are the same. Where drive letters matter, the functions under test
 * take the platform as a bool, so both behaviours can run on one host. Nearly all cases are plain
 * input and output tables without shared state. The log folder test is the exception, as it
 * depends on the process environment.
 */
#include "rc/rclone_path.h"
#include "support/text.h"

#include "support/temp_environment.h"

#include <QDir>
#include <QHash>

#include <gtest/gtest.h>

using namespace cirrodesk;

namespace {

using cirrodesk::test::s;

struct PathSplitCase {
    const char* input;
    const char* fs;
    const char* path;
};

// The fixture is empty; it only ties the test body to its row type, so that each row runs and
// fails as a separate test.
class GetFsAndPathTest : public ::testing::TestWithParam<PathSplitCase> {};

TEST_P(GetFsAndPathTest, Splits)
{
    const auto& c = GetParam();
    const auto [fs, path] = getFsAndPath(s(c.input));
    EXPECT_EQ(fs, s(c.fs)) << c.input;
    EXPECT_EQ(path, s(c.path)) << c.input;
}

// One slash after the remote's colon is dropped, and backslashes become forward slashes once a
// drive is recognised. A drive needs its slash: C: alone splits as a remote named C. An absolute
// local path without a colon is returned whole as the fs, and again without its leading slash as
// the path.
INSTANTIATE_TEST_SUITE_P(Table, GetFsAndPathTest,
                         ::testing::Values(PathSplitCase { "gdrive:docs/a.txt", "gdrive", "docs/a.txt" },
                                           PathSplitCase { "gdrive:/docs/a.txt", "gdrive", "docs/a.txt" },
                                           PathSplitCase { "gdrive:", "gdrive", "" },
                                           PathSplitCase { "name:/:folder/x", "name:/", "folder/x" },
                                           PathSplitCase { "C:\\Users\\me", "C:/", "Users/me" },
                                           PathSplitCase { "c:/", "c:/", "" },
                                           PathSplitCase { "C:", "C", "" },
                                           // the last colon splits here, unlike the other rules
                                           PathSplitCase { "s3:bucket/dir:odd", "s3:bucket/dir", "odd" },
                                           PathSplitCase { "/Users/me/x", "/Users/me/x", "Users/me/x" }));

// A trailing slash does not count as a level, so a/b/ has the parent a, and runs of slashes
// collapse. A top-level entry gives an empty string whether or not it starts with a slash. QHash
// iterates in no fixed order, so the rows must not depend on one another.
TEST(RclonePath, ParentPath)
{
    const QHash<QString, QString> cases {
        { s("a/b/c"), s("a/b") }, { s("a/b/"), s("a") }, { s("a"), s("") },      { s("/a"), s("") },
        { s("/"), s("") },        { s(""), s("") },      { s("/a/b"), s("/a") }, { s("a//b//c"), s("a/b") },
    };
    for (auto it = cases.begin(); it != cases.end(); ++it)
        EXPECT_EQ(getParentPath(it.key()), it.value()) << it.key().toStdString();
}

TEST(RclonePath, LocalFsAndDrivePrefix)
{
    // Only a lone slash, or a three-character form with a colon and forward slash, is a local
    // root; anything after the root makes it false.
    EXPECT_TRUE(isLocalFs(s("/")));
    EXPECT_TRUE(isLocalFs(s("C:/")));
    EXPECT_TRUE(isLocalFs(s("1:/"))); // the first character is not tested
    EXPECT_FALSE(isLocalFs(s("C:\\")));
    EXPECT_FALSE(isLocalFs(s("C:/x")));
    EXPECT_FALSE(isLocalFs(s("gdrive")));
    // A missing fs is accepted as input and counts as not local.
    EXPECT_FALSE(isLocalFs(std::optional<QString>()));

    // Unlike isLocalFs, this accepts either slash and any text after it, but insists on an ASCII
    // letter first.
    EXPECT_TRUE(hasWindowsDrivePrefix(s("C:/")));
    EXPECT_TRUE(hasWindowsDrivePrefix(s("z:\\x")));
    EXPECT_FALSE(hasWindowsDrivePrefix(s("C:")));
    EXPECT_FALSE(hasWindowsDrivePrefix(s("C:x")));
    EXPECT_FALSE(hasWindowsDrivePrefix(s("1:/")));
    // The character @ is 0x40, one below A, so it tests the lower edge of the letter range.
    EXPECT_FALSE(hasWindowsDrivePrefix(s("@:/")));
    EXPECT_FALSE(hasWindowsDrivePrefix(QString(QChar(0x00C4)) + s(":/"))); // non-ASCII letter
    // The low byte of 0x0161 is 0x61, the letter a, so a check that narrowed the character to
    // eight bits would wrongly accept it.
    EXPECT_FALSE(hasWindowsDrivePrefix(QString(QChar(0x0161)) + s(":/"))); // 0x0141 | 0x20
}

struct FsPathCase {
    const char* fs;
    const char* path;
    bool windows;
    const char* outFs;
    const char* outPath;
};

class GetFsPathTest : public ::testing::TestWithParam<FsPathCase> {};

TEST_P(GetFsPathTest, Builds)
{
    const auto& c = GetParam();
    const auto [fs, remote] = getFsPath(s(c.fs), s(c.path), c.windows);
    EXPECT_EQ(fs, s(c.outFs));
    EXPECT_EQ(remote, s(c.outPath));
}

// A bare remote name gains its colon, and one that already ends in a colon is left alone. With the
// Windows rules on, the drive in the path wins over the one in fs: C:/ with D:/x gives D:/ and x.
// With them off, the same kind of path is not split and stays whole.
INSTANTIATE_TEST_SUITE_P(Table, GetFsPathTest,
                         ::testing::Values(FsPathCase { "gdrive", "/docs/a.txt", false, "gdrive:", "docs/a.txt" },
                                           FsPathCase { "gdrive:", "docs", false, "gdrive:", "docs" },
                                           // A remote's absolute root is kept, never "loc:/:".
                                           FsPathCase { "loc:/", "V/keep", false, "loc:/", "V/keep" },
                                           FsPathCase { "/", "/Users/me/a.txt", false, "/", "Users/me/a.txt" },
                                           FsPathCase { "C:/", "C:/Users/me", true, "C:/", "Users/me" },
                                           FsPathCase { "C:/", "D:/x", true, "D:/", "x" },
                                           FsPathCase { "C:/", "C:/Users/me", false, "C:/", "C:/Users/me" }));

// Joining to a local root leaves exactly one slash at the seam, whether or not the path brings its
// own. The second result says whether the fs was local, and D:/ counts as local even with the
// Windows flag off.
TEST(RclonePath, MakeFsString)
{
    struct Case {
        const char* fs;
        const char* path;
        bool windows;
        const char* joined;
        bool local;
    };
    const Case cases[] = {
        { "gdrive", "/docs", false, "gdrive:/docs", false }, // path taken unchanged
        { "gdrive", "docs", true, "gdrive:docs", false },
        { "/", "Users/me", false, "/Users/me", true },
        { "/", "/Users/me", false, "/Users/me", true },
        { "C:/", "Users/me", true, "C:/Users/me", true },
        { "C:/", "/Users/me", true, "C:/Users/me", true },
        { "D:/", "x", false, "D:/x", true },
    };
    for (const auto& c : cases) {
        const auto [joined, local] = makeFsString(s(c.fs), s(c.path), c.windows);
        EXPECT_EQ(joined, s(c.joined)) << c.fs << " " << c.path;
        EXPECT_EQ(local, c.local) << c.fs << " " << c.path;
    }
}

// The part of the folder after the colon is the prefix. For gdrive:photos/2024 it is photos/2024,
// which is cut from photos/2024/a.jpg together with the joining slash, leaving a.jpg. A path equal
// to the prefix becomes empty, and one outside it comes back unchanged.
TEST(RclonePath, RemovePrefixAndColons)
{
    struct Case {
        const char* folder;
        const char* path;
        const char* result;
    };
    const Case cases[] = {
        { "gdrive:photos/2024", "photos/2024/a.jpg", "a.jpg" },
        { "gdrive:photos/2024/", "photos/2024/a.jpg", "a.jpg" },
        { "gdrive:", "/a.jpg", "a.jpg" },
        { "gdrive:photos", "photos", "" },
        { "gdrive:photos", "other/a.jpg", "other/a.jpg" },
        { "gdrive:photos", "photosX/a.jpg", "photosX/a.jpg" }, // no partial name match
        { "/Users/me", "/Users/me/a", "a" },                   // a local folder without a colon
    };
    for (const auto& c : cases)
        EXPECT_EQ(removePrefix(s(c.folder), s(c.path)), s(c.result)) << c.folder << " " << c.path;

    // At most one character is added or removed per call: a:: keeps a colon, //a keeps a slash,
    // and a path that already has its leading slash gets no second one.
    EXPECT_EQ(deleteColonInString(s("gdrive:")), s("gdrive"));
    EXPECT_EQ(deleteColonInString(s("a::")), s("a:"));
    EXPECT_EQ(deleteColonInString(s("")), s(""));
    EXPECT_EQ(addLeadingSlash(s("a")), s("/a"));
    EXPECT_EQ(addLeadingSlash(s("/a")), s("/a"));
    EXPECT_EQ(removeLeadingSlash(s("//a")), s("/a"));
}

// With the switch on, a slash is inserted right after the remote's colon unless one is there
// already. Paths without a remote name, meaning local ones and those that begin with a colon, pass
// through unchanged.
TEST(RclonePath, DropboxBusinessRoot)
{
    EXPECT_EQ(applyDropboxBusinessRoot(s("dbx:Team/x"), true), s("dbx:/Team/x"));
    EXPECT_EQ(applyDropboxBusinessRoot(s("dbx:"), true), s("dbx:/"));
    EXPECT_EQ(applyDropboxBusinessRoot(s("dbx:/Team"), true), s("dbx:/Team"));
    EXPECT_EQ(applyDropboxBusinessRoot(s("dbx:Team"), false), s("dbx:Team"));
    EXPECT_EQ(applyDropboxBusinessRoot(s("/local/path"), true), s("/local/path"));
    EXPECT_EQ(applyDropboxBusinessRoot(s(":onthefly:x"), true), s(":onthefly:x"));
}

// The backend type is matched without regard to case. In the rootOnly style a folder made only of
// slashes becomes a single slash, while an empty folder adds nothing. The canonical style drops
// the slash for the root too. Both styles trim slashes around a real folder name.
TEST(RclonePath, MountFsStrings)
{
    EXPECT_EQ(mountRootStyleFor(s("SFTP")), MountRootStyle::rootOnly);
    EXPECT_EQ(mountRootStyleFor(s("ftp")), MountRootStyle::rootOnly);
    EXPECT_EQ(mountRootStyleFor(s("drive")), MountRootStyle::canonical);
    EXPECT_EQ(toString(MountRootStyle::rootOnly), s("MountRootStyle.rootOnly"));

    struct Case {
        const char* folder;
        MountRootStyle style;
        const char* fs;
    };
    const Case cases[] = {
        { "/", MountRootStyle::rootOnly, "box:/" },
        { "", MountRootStyle::rootOnly, "box:" },
        { "///", MountRootStyle::rootOnly, "box:/" },
        { "/home/me/", MountRootStyle::rootOnly, "box:home/me" },
        { "/", MountRootStyle::canonical, "box:" },
        { "/Docs/", MountRootStyle::canonical, "box:Docs" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(makeMountFsString(s("box"), s(c.folder), c.style), s(c.fs)) << c.folder;
}

// The map leads from an alias name to its target. An empty answer means the name is no alias,
// which differs from an alias that resolves to itself.
struct AliasCase {
    QHash<QString, QString> aliases;
    const char* name;
    const char* folder;
    bool windows;
    std::optional<QString> answer;
};

// Aliases are followed until the target is no longer one: deep leads to pics:, which leads to
// gdrive:Photos, and x is appended last. The loopA and loopB pair checks that a cycle ends, here
// back at loopA. A target of C: gets a slash only under the Windows rules; otherwise it is joined
// like a remote, giving C:Users.
TEST(RclonePath, AliasMountFs)
{
    const QHash<QString, QString> pics { { s("pics"), s("gdrive:Photos") } };
    const AliasCase cases[] = {
        { pics, "pics", "2024", false, s("gdrive:Photos/2024") },
        { pics, "pics", "/2024/", false, s("gdrive:Photos/2024") },
        { pics, "pics", "", false, s("gdrive:Photos") },
        { { { s("deep"), s("pics:") }, { s("pics"), s("gdrive:Photos") } }, "deep", "x", false, s("gdrive:Photos/x") },
        { { { s("home"), s("/Users/me") } }, "home", "docs", false, s("/Users/me/docs") },
        { { { s("home"), s("/Users/me//") } }, "home", "docs", false, s("/Users/me/docs") },
        { { { s("drv"), s("C:") } }, "drv", "Users", true, s("C:/Users") },
        { { { s("drv"), s("C:") } }, "drv", "", true, s("C:/") },
        { { { s("drv"), s("C:") } }, "drv", "Users", false, s("C:Users") },
        { { { s("nas"), s("box:D:") } }, "nas", "x", true, s("box:D:/x") },
        { {}, "gdrive", "x", false, std::nullopt },
        { { { s("loopA"), s("loopB:") }, { s("loopB"), s("loopA:") } }, "loopA", "x", false, s("loopA:x") },
    };
    for (const auto& c : cases) {
        // An empty result tells aliasMountFs that the chain has ended. The lambda refers to the
        // current row, so it must not outlive this iteration.
        const auto resolve = [&](const QString& name) -> std::optional<QString> {
            if (!c.aliases.contains(name))
                return std::nullopt;
            return c.aliases.value(name);
        };
        EXPECT_EQ(aliasMountFs(s(c.name), s(c.folder), resolve, c.windows), c.answer) << c.name << " " << c.folder;
    }
}

// Windows forms are compared without regard to case, slash direction or a trailing slash, and the
// //?/ prefix is ignored. A slash directly after a remote's colon does not matter either, so
// gdrive:/docs/ equals gdrive:docs.
TEST(RclonePath, SameMountFs)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        { "C:\\Users\\Me\\", "c:/users/me", true },
        { "gdrive:/docs/", "gdrive:docs", true },
        { "loc:/C:/x", "loc:C:/x", true },
        { "/Users//me/", "/Users/me", true },
        { "//?/C:/Data", "C:/data/", true },
        { "//?/UNC/nas/share/x", "//nas/share/x", true },
        { "gdrive:Docs", "gdrive:docs", false }, // POSIX forms keep case
        { "gdrive://docs", "gdrive:docs", false }, // "//" after the colon is a network path
        { "/", "/", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sameMountFs(s(c.a), s(c.b)), c.same) << c.a << " vs " << c.b;

    using namespace rclone_path_detail;
    // The comparable form is lower case, without the long-path prefix or a trailing slash, and a
    // network path keeps a single leading slash. An empty result marks a path that has no Windows
    // form, such as /Users.
    EXPECT_EQ(comparableWindowsPath(s("//?/C:/Data")), s("c:/data"));
    EXPECT_EQ(comparableWindowsPath(s("//?/UNC/nas/share/x")), s("/nas/share/x"));
    EXPECT_EQ(comparableWindowsPath(s("C:/")), s("c:"));
    EXPECT_EQ(comparableWindowsPath(s("/Users")), std::nullopt);
}

// Compares a folder as requested with an fs as listed. A relative folder matches by its last name,
// provided that the listed path is absolute, and case is ignored when that path has a drive
// letter. A drive in the folder must agree: C:Music matches under C:/ and D:Music does not, while
// C: alone matches anything on that drive.
TEST(RclonePath, LocalMountFsMatches)
{
    // An empty remote stands for a request that names none. A named one must agree with a prefix
    // in the listed fs, though local also matches a listing without a prefix.
    struct Case {
        std::optional<QString> remote;
        const char* folder;
        const char* listed;
        bool match;
    };
    const Case cases[] = {
        { std::nullopt, "/Users/me/Music", "/Users/me/Music/", true },
        { s("mylocal"), "/Users/me/Music", "mylocal:/Users/me/Music", true },
        { s("mylocal"), "/Users/me/Music", "other:/Users/me/Music", false },
        { s("local"), "/Users/me", "/Users/me", true },
        { std::nullopt, "Music", "/Users/me/Music", true },
        { std::nullopt, "C:Music", "C:/Users/Me/Music", true },
        { std::nullopt, "D:Music", "C:/Users/Me/Music", false },
        { std::nullopt, "music", "C:/Users/Me/Music", true },
        { std::nullopt, "Music", "/Users/me/music", false },
        { std::nullopt, "Music", "relative/Music", false },
        { std::nullopt, "C:", "C:/anything", true },
        { std::nullopt, "usic", "/Users/me/Music", false }, // whole last names only
    };
    for (const auto& c : cases)
        EXPECT_EQ(localMountFsMatches(c.remote, s(c.folder), s(c.listed)), c.match) << c.folder << " in " << c.listed;
}

TEST(RclonePath, LogFolders)
{
    // Must be created before the default folder is read, because that folder is expected under
    // this object's home.
    test::TempEnvironment environment;
    const QString defaultFolder = getDefaultLogFolderPath();
    EXPECT_EQ(defaultFolder, environment.home() + s("/Documents"));

    const QString fallback = s("/fallback");
    // Blank text and any spelling of the default folder select the fallback. Paths are normalised
    // before comparing, so /./ and /x/../ do not hide a match. Another folder is returned as
    // given.
    EXPECT_EQ(appLogFolderFor(s("   "), fallback, defaultFolder), fallback);
    EXPECT_EQ(appLogFolderFor(defaultFolder + s("/./"), fallback, defaultFolder), fallback);
    EXPECT_EQ(appLogFolderFor(environment.home() + s("/x/../Documents"), fallback, defaultFolder), fallback);
    EXPECT_EQ(appLogFolderFor(s("/var/log/mine"), fallback, defaultFolder), s("/var/log/mine"));

    // With HOME unset the test cannot predict the base folder, so it checks only the ending. The
    // variable is removed for the whole process, hence this step comes last.
    qunsetenv("HOME");
    EXPECT_TRUE(getDefaultLogFolderPath().endsWith(s("/Documents")));
}

} // namespace
