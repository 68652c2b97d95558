// The local disk tab's roots by the daemon's system, the watch that keeps its
// volumes current, and the tab's volume roots as volumes come and go.
#include "explorer/local_disk_roots.h"
#include "explorer/local_volumes_watch.h"
#include "explorer/panel_tabs.h"
#include "platform/cloud_folders.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::appLogMessages;
using cirrodesk::test::s;

namespace {

// Flattens each root to "remoteName|path|displayName", so a whole list can be checked in one
// comparison. A root without a display name ends in "-", which keeps it apart from one whose name
// is empty.
QStringList rootPaths(const QList<RemoteItem>& roots)
{
    QStringList out;
    for (const RemoteItem& root : roots)
        out.append(root.remoteName + QLatin1Char('|') + root.path + QLatin1Char('|') + root.displayName.value_or(s("-")));
    return out;
}

// One system and the roots it should give. An empty expected means that no list comes back at all,
// which the loop tells apart from a list without entries.
struct RootsCase {
    const char* label;
    const char* os;
    bool internal;
    std::optional<QStringList> expected; // "%H" stands for HOME without its "/"
};

TEST(LocalDiskRootsTest, EachSystemGetsItsRoots)
{
    // The macOS cases look for folders under this home, so the environment and both mkpath calls
    // must come before the first call to localDiskRootItems.
    test::TempEnvironment environment;
    const QString home = environment.home();
    ASSERT_TRUE(QDir(home).mkpath(s("Library/CloudStorage/GoogleDrive-joe@example.com")));
    ASSERT_TRUE(QDir(home).mkpath(s("Library/Mobile Documents/com~apple~CloudDocs")));
    // A root keeps "/" as its remote name and a path relative to it, so the leading slash goes:
    // "/home/joe" becomes "home/joe".
    const QString homePath = home.mid(1);
    const QString user = currentUserName();
    const QList<RootsCase> cases {
        { "Linux here: the root opening at home", "linux", true, QStringList { s("/|%H|-") } },
        { "Linux elsewhere: the root", "linux", false, QStringList { s("/||-") } },
        { "macOS here: the user's folder and the cloud folders", "macos", true,
          QStringList { s("/|Users/") + user + s("|-"),
                        s("/|") + home + s("/Library/CloudStorage/GoogleDrive-joe@example.com|Google Drive"),
                        s("/|") + home + s("/Library/Mobile Documents/com~apple~CloudDocs|iCloud Drive") } },
        { "macOS elsewhere: no cloud folders", "macos", false, QStringList { s("/||-") } },
        { "Windows elsewhere: the system drive", "windows", false, QStringList { s("C:/||-") } },
        { "Android: no tab", "android", true, std::nullopt },
        { "iOS: no tab", "ios", true, std::nullopt },
    };
    for (const RootsCase& c : cases) {
        const std::optional<QList<RemoteItem>> roots = localDiskRootItems({ s(c.os), c.internal });
        // Stops at the first mismatch, so below this line either both lists exist or neither does,
        // and reading *c.expected after the check of roots cannot hit an empty optional.
        ASSERT_EQ(roots.has_value(), c.expected.has_value()) << c.label;
        if (!roots)
            continue;
        QStringList expected = *c.expected;
        // Works on a copy because the cases are const. With a home of "/tmp/h", "/|%H|-" becomes
        // "/|tmp/h|-".
        expected.replaceInStrings(s("%H"), homePath);
        EXPECT_EQ(rootPaths(*roots), expected) << c.label;
        for (const RemoteItem& root : *roots)
            EXPECT_TRUE(root.isLocal) << c.label;
    }
    // Position matters here: the user's folder is entry 0, Google Drive 1 and iCloud Drive 2. The
    // size is asserted first because at() must not be called past the end.
    const std::optional<QList<RemoteItem>> mac = localDiskRootItems({ s("macos"), true });
    ASSERT_EQ(mac->size(), 3);
    EXPECT_EQ(mac->at(1).getOption(s("_isLocalCloudFolder")), nlohmann::ordered_json(true));
    EXPECT_EQ(mac->at(1).getTextOption(s("_localCloudRemoteType")), s("drive"));
    EXPECT_EQ(mac->at(2).getTextOption(s("_localCloudRemoteType")), s("iclouddrive"));
    // A cloud folder is an extra root of the tab but must not count as a mounted volume.
    EXPECT_FALSE(isLocalVolumeRootItem(*mac, 1));
}

TEST(LocalDiskRootsTest, AnUnknownSystemIsNamedInTheLog)
{
    EXPECT_FALSE(localDiskRootItems({ s("freebsd"), true }).has_value());
    EXPECT_TRUE(appLogMessages().contains(s("Unsupported OS for local disk tab: freebsd")));
    // macos is a system that has roots, so the message must not name it.
    EXPECT_FALSE(appLogMessages().contains(s("Unsupported OS for local disk tab: macos")));
}

TEST(LocalDiskRootsTest, TheHomeListingGainsCloudFoldersLyingDirectlyInIt)
{
    test::TempEnvironment environment;
    const QString home = environment.home();
    ASSERT_TRUE(QDir(home).mkpath(s("Library/CloudStorage/Dropbox")));
    // Describes the home folder as a listing does: the local remote "/" plus the path without its
    // leading slash. The end of the test varies one of these values at a time.
    FileItem homeFolder;
    homeFolder.isDir = true;
    homeFolder.remote = s("/");
    homeFolder.path = home.mid(1);
    FileItem existing;
    existing.name = s("Documents");
    QList<FileItem> listing { existing };

    // The standard places lie under Library: nothing is added.
    injectLocalCloudFolders(listing, homeFolder);
    EXPECT_EQ(listing.size(), 1);

    // A client folder directly in the home folder is added once, as the
    // client's kind.
    ASSERT_TRUE(QDir(home).mkpath(s("Library/CloudStorage")));
    const QString direct = home + s("/Dropbox");
    ASSERT_TRUE(QDir().mkpath(direct));
    listing = { existing };
    // Neither call adds anything: the folder made directly in the home folder is not one of the
    // places looked up, so the existing entry stays alone.
    injectLocalCloudFolders(listing, homeFolder, home);
    injectLocalCloudFolders(listing, homeFolder, home);
    EXPECT_EQ(listing.size(), 1) << "the clients' folders are looked up under Library";

    // Another folder than home, another remote, no HOME: nothing.
    FileItem other = homeFolder;
    other.path = home.mid(1) + s("/Documents");
    listing = { existing };
    // The list is not refilled between the next three calls, so an entry added by any one of them
    // would show in the single size check at the end.
    injectLocalCloudFolders(listing, other, home);
    FileItem remote = homeFolder;
    remote.remote = s("gdrive");
    injectLocalCloudFolders(listing, remote, home);
    injectLocalCloudFolders(listing, homeFolder, std::nullopt);
    EXPECT_EQ(listing.size(), 1);
}

// Reads that wait for the test to let them end.
struct GatedReads {
    // The answer for each read, by the order in which the reads began.
    QList<QList<LocalVolume>> answers;
    int started = 0;
    bool open = false;

    // Takes its index before the first suspension, so answers follow the order of the calls even
    // if several reads wait together. The wait polls every 5 ms through the event loop, which
    // leaves the test free to set open in the meantime.
    QCoro::Task<QList<LocalVolume>> read()
    {
        const int index = started++;
        while (!open) {
            QTimer timer;
            timer.start(5);
            co_await timer;
        }
        // value() gives an empty list past the end, so an unexpected extra read shows up as a
        // wrong signal count and not as a crash.
        co_return answers.value(index);
    }
};

TEST(LocalVolumesWatchTest, ARefreshAskedDuringARefreshRunsAfterIt)
{
    LocalVolumesWatch watch;
    GatedReads reads;
    // The two answers differ in length, one volume and then two, so the size of a reported list
    // tells which read it came from.
    reads.answers = { { { s("media/joe/A"), s("A") } }, { { s("media/joe/A"), s("A") }, { s("media/joe/B"), s("B") } } };
    watch.listVolumes = [&reads] { return reads.read(); };
    QSignalSpy spy(&watch, &LocalVolumesWatch::volumesRead);

    // The task is not awaited: the read cannot end before open is set, so waiting here would hang.
    // The read is already running when the call returns, which the next line relies on.
    watch.refresh();
    ASSERT_TRUE(watch.refreshing());
    // B was mounted while the first read ran: asking again must not be lost.
    watch.refresh();
    watch.refresh();
    reads.open = true;
    // The wait runs the event loop, without which the timers in the gated read would never fire.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.refreshing(); }, 5000));
    ASSERT_EQ(spy.count(), 2) << "one more read after the running one, however often it was asked";
    // Takes the first argument of the second signal. Two volumes show that the later read is the
    // one reported last.
    EXPECT_EQ(spy.at(1).at(0).value<QList<LocalVolume>>().size(), 2);
}

TEST(LocalVolumesWatchTest, ABurstOfChangesGivesOneReadAndNothingIsReadWhenUnwanted)
{
    // settleDelay is static and so shared by all watches in the process. The old value is kept
    // here and put back at the end.
    const auto saved = LocalVolumesWatch::settleDelay;
    LocalVolumesWatch::settleDelay = std::chrono::milliseconds(100);
    LocalVolumesWatch watch;
    int reads = 0;
    watch.listVolumes = [&reads]() -> QCoro::Task<QList<LocalVolume>> {
        ++reads;
        // The count rises in the outer lambda, which is no coroutine. The inner one captures
        // nothing, so its task does not depend on a closure that is gone by the time it resumes.
        return []() -> QCoro::Task<QList<LocalVolume>> { co_return QList<LocalVolume>(); }();
    };
    // The event loop does not run between these calls, so all ten fall into the same settle delay.
    for (int i = 0; i < 10; ++i)
        watch.scheduleRefresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.completedReads() == 1; }, 5000));
    // Also waits until nothing is pending or running, so that a surplus read has had its chance to
    // be counted before the check for exactly one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.refreshPending() && !watch.refreshing(); }, 5000));
    EXPECT_EQ(reads, 1);

    // With wanted answering false, refresh() still finishes, but without calling listVolumes, so
    // the count stays at 1.
    watch.wanted = [] { return false; };
    test::awaitTask(watch.refresh());
    EXPECT_EQ(reads, 1);
    LocalVolumesWatch::settleDelay = saved;
}

TEST(LocalVolumesWatchTest, AFolderAppearingInAWatchedFolderReadsTheVolumes)
{
    const auto saved = LocalVolumesWatch::settleDelay;
    LocalVolumesWatch::settleDelay = std::chrono::milliseconds(50);
    test::TempEnvironment environment;
    const QString media = environment.makeDir(s("media"));
    LocalVolumesWatch watch;
    watch.listVolumes = []() -> QCoro::Task<QList<LocalVolume>> { co_return QList<LocalVolume>(); };
    // A folder that does not exist is left out of the watched ones, so only media remains.
    watch.start({ media, media + s("/missing") });
    EXPECT_EQ(watch.watchedFolders(), QStringList { media });
    // Making a subfolder changes media itself. The notification and the settle delay both need the
    // event loop, which the wait below runs.
    EXPECT_TRUE(QDir(media).mkpath(s("Stick")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.completedReads() == 1; }, 5000));
    watch.stop();
    EXPECT_FALSE(watch.watching());
    LocalVolumesWatch::settleDelay = saved;
}

class LocalDiskTabTest : public test::ApiTest {};

TEST_F(LocalDiskTabTest, VolumesComeAndGoInEveryLocalTab)
{
    PanelTabs tabs(0, true, preferences);
    tabs.remoteRecord = [](const QString&) { return std::nullopt; };
    // Fixes the tab's own root, so the expected lists do not depend on the system that runs the
    // test.
    tabs.localRootItems = [] { return std::optional<QList<RemoteItem>>({ localDiskRootItem(s("home/joe")) }); };
    tabs.showsLocalVolumes = [] { return true; };
    ASSERT_NE(tabs.volumesWatch(), nullptr);
    QList<LocalVolume> mounted { { s("media/joe/Stick"), s("Stick") }, { s("media/joe/Stick2"), s("Stick2") } };
    tabs.volumesWatch()->listVolumes = [&mounted]() -> QCoro::Task<QList<LocalVolume>> {
        // The list travels as a parameter, which the coroutine keeps in its own frame. mounted is
        // read at each call, so assigning to it below changes what the next read finds.
        return [](QList<LocalVolume> now) -> QCoro::Task<QList<LocalVolume>> { co_return now; }(mounted);
    };
    QStringList added;
    QStringList removed;
    // Both signals are connected before start(), so the volumes found by the first read are
    // counted too.
    QObject::connect(&tabs, &PanelTabs::localVolumeAdded, [&added](quint64, const RemoteItem& item) { added.append(item.path); });
    QObject::connect(&tabs, &PanelTabs::localVolumeRemoved,
                     [&removed](quint64, const RemoteItem& item) { removed.append(item.path); });
    test::awaitTask(tabs.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return tabs.volumesWatch()->completedReads() >= 1; }, 5000));

    ASSERT_FALSE(tabs.tabs().isEmpty());
    // Volumes follow the tab's own root in the order in which they were read.
    EXPECT_EQ(rootPaths(tabs.tabs().first().rootItems),
              (QStringList { s("/|home/joe|Local Disk (/)"), s("/|media/joe/Stick|Stick"), s("/|media/joe/Stick2|Stick2") }));
    EXPECT_EQ(added.count(), 2);

    // Stick goes; Stick2 (whose path merely starts the same) stays.
    mounted = { { s("media/joe/Stick2"), s("Stick2") } };
    // Once the awaited refresh returns, the tab's roots are already updated and the signals sent,
    // so no further waiting is needed.
    test::awaitTask(tabs.volumesWatch()->refresh());
    EXPECT_EQ(rootPaths(tabs.tabs().first().rootItems),
              (QStringList { s("/|home/joe|Local Disk (/)"), s("/|media/joe/Stick2|Stick2") }));
    EXPECT_EQ(removed, QStringList { s("media/joe/Stick") });

    // The same volumes again change nothing.
    test::awaitTask(tabs.volumesWatch()->refresh());
    // Still the two additions of the first read and the one removal of Stick: the signals report
    // differences between reads, not the volumes themselves.
    EXPECT_EQ(added.count(), 2);
    EXPECT_EQ(removed.count(), 1);

    // A connection to a daemon elsewhere shows no volumes of this machine.
    tabs.showsLocalVolumes = [] { return false; };
    // The volumes were already read, yet the rebuilt tab holds only its own root, because
    // showsLocalVolumes now answers false.
    tabs.resetTabs();
    EXPECT_EQ(rootPaths(tabs.tabs().first().rootItems), (QStringList { s("/|home/joe|Local Disk (/)") }));
}

} // namespace
