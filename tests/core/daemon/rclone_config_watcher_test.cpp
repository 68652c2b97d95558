// The rclone.conf watcher over a real file: what it reports for each kind of
// outside edit, when it checks, and how it follows a file that is replaced,
// removed or not there yet. The daemon's view of the configuration is scripted
// here; the test against a real daemon is in rclone_config_watcher_daemon_test.
#include "core/daemon/rclone_config_watcher_fixture.h"

#include "base/single_flight.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <nlohmann/json.hpp>

#include <memory>

using namespace cirrodesk::test;

namespace {

TEST(ConfigStructureTest, CanonicalTextIgnoresWhatRcloneWritesItselfAndKeyOrder)
{
    const json dump = json::parse(R"({
        "b": {"type": "drive", "token": "{\"access\":\"1\"}", "scope": "drive", "chunk": 8},
        "a": {"type": "local"},
        "peer": {"type": "sftp", "host": "h"},
        "odd": "not a map"
    })");
    const QMap<QString, QString> structure = canonicalizeConfigRemotes(dump);
    EXPECT_EQ(structure.value(s("b")), s("chunk=8\nscope=drive\ntype=drive\n"));
    EXPECT_EQ(structure.value(s("a")), s("type=local\n"));
    EXPECT_EQ(structure.value(s("peer")), s("host=h\ntype=sftp\n"));
    EXPECT_EQ(structure.value(s("odd")), QString());
    EXPECT_EQ(structure.size(), 4);

    // A refreshed token, and what the sftp backend found out about its server
    // on the first connection.
    json written = dump;
    written["b"]["token"] = "{\"access\":\"2\"}";
    written["peer"]["shell_type"] = "unix";
    written["peer"]["md5sum_command"] = "md5sum";
    written["peer"]["sha1sum_command"] = "sha1sum";
    EXPECT_EQ(canonicalizeConfigRemotes(written), structure);

    // The same names are settings the user made on another type of remote.
    json edited = dump;
    edited["a"]["shell_type"] = "unix";
    EXPECT_EQ(canonicalizeConfigRemotes(edited).value(s("a")), s("shell_type=unix\ntype=local\n"));
}

TEST(ConfigStructureTest, MountedRemotesAreFoundInEveryFsForm)
{
    const QSet<QString> changed { s("gdrive"), s("box"), s("s3") };
    const QStringList mounts { s("gdrive:photos"),  s("box,chunk_size=8M:docs"), s("s3{ab12}:bucket"),
                               s("gdrive:other"),   s(":local:/tmp"),            s("/plain/path"),
                               s("unrelated:x"),    s("boxy:y") };
    EXPECT_EQ(mountedConfigRemotes(mounts, changed), (QStringList { s("box"), s("gdrive"), s("s3") }));
    EXPECT_EQ(mountedConfigRemotes({}, changed), QStringList());
}

TEST(GlobalFsCacheClearTest, ReasonsForClearingTheWholeCache)
{
    const json config = json::parse(R"({
        "base": {"type": "local"},
        "vault": {"type": "crypt", "remote": "base:secret", "password": "x"},
        "short": {"type": "alias", "remote": "/tmp/docs"},
        "wordy": {"type": "alias", "remote": "/mnt/database:x"},
        "plain": {"type": "s3"},
        "nick": {"type": "local"},
        "joined": {"type": "union", "upstreams": "other:a base,links=1:b my-nick:c xnick:d", "count": 2}
    })");
    struct Case {
        const char* name;
        QStringList names;
        std::optional<json> config;
        QMap<QString, QString> typesBefore;
        std::optional<QString> reason;
    };
    const QList<Case> cases {
        { "unreadable", { s("plain") }, std::nullopt, {}, s("rclone config could not be read") },
        { "usedByOthers", { s("base") }, config, {}, s("\"base\" is used by vault, joined") },
        { "referrersInTheListDoNotCount", { s("base"), s("vault"), s("joined") }, config, {}, std::nullopt },
        { "alias", { s("short") }, config, {}, s("\"short\" is an alias") },
        { "deletedAlias", { s("gone") }, config, { { s("gone"), s("alias") } }, s("\"gone\" is an alias") },
        { "deletedUnknown", { s("gone") }, config, {}, s("\"gone\": remote type unknown") },
        { "deletedPlain", { s("gone") }, config, { { s("gone"), s("drive") } }, std::nullopt },
        { "nameEndingALongerWord", { s("nick"), s("data") }, config, { { s("data"), s("s3") } }, std::nullopt },
        { "nobodyRefers", { s("plain"), s("plain") }, config, {}, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(globalFsCacheClearReason(c.names, c.config, c.typesBefore), c.reason) << c.name;
}

TEST(GlobalFsCacheClearTest, ClearsOnlyWithAReason)
{
    json config = json::parse(R"({"base": {"type": "local"}, "vault": {"type": "crypt", "remote": "base:x"}})");
    int clears = 0;
    FsCacheClearHooks::readRcloneConfig = [&config]() -> QCoro::Task<std::optional<json>> { co_return config; };
    FsCacheClearHooks::clearAllFsCache = [&clears]() -> QCoro::Task<bool> {
        ++clears;
        co_return false;
    };
    EXPECT_TRUE(test::awaitTask(clearFsCacheAfterRemoteChange({})));
    EXPECT_TRUE(test::awaitTask(clearFsCacheAfterRemoteChange({ s("vault") })));
    EXPECT_EQ(clears, 0);
    // The clearing's own answer comes back.
    EXPECT_FALSE(test::awaitTask(clearFsCacheAfterRemoteChange({ s("base") })));
    EXPECT_EQ(clears, 1);
    FsCacheClearHooks::readRcloneConfig = nullptr;
    FsCacheClearHooks::clearAllFsCache = nullptr;
}


TEST_F(WatcherTest, EachKindOfOutsideEditIsAppliedAndReported)
{
    startWatching();

    // A new remote: nothing cached to clear, the list is reloaded.
    dump["c"] = json::parse(R"({"type": "memory"})");
    editAndWaitForCheck("added");
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.last(), (RcloneConfigChangeNotice { true, {} }));
    EXPECT_EQ(clears, 0);
    EXPECT_EQ(refreshes, 1);

    // rclone refreshing a token is no change.
    dump["a"]["token"] = "fresh";
    editAndWaitForCheck("token");
    EXPECT_EQ(notices.size(), 1);

    // An edited remote: the cache is cleared and its mounts named.
    mounts = { s("b,x=1:/mnt/b"), s("a:/mnt/a") };
    dump["b"]["remote"] = "a:y";
    editAndWaitForCheck("edited");
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices.last(), (RcloneConfigChangeNotice { true, { s("b") } }));
    EXPECT_EQ(clears, 1);

    // A failed config/dump changes nothing; the next edit compares against
    // the last good view.
    dumpFails = true;
    editAndWaitForCheck("unreadable");
    EXPECT_EQ(notices.size(), 2);
    dumpFails = false;

    // A deleted remote whose cache cannot be cleared: the restart offer.
    clearWorks = false;
    dump.erase("c");
    editAndWaitForCheck("deleted");
    ASSERT_EQ(notices.size(), 3);
    EXPECT_EQ(notices.last(), (RcloneConfigChangeNotice { false, {} }));
    EXPECT_EQ(refreshes, 3);
}

TEST_F(WatcherTest, OwnWritesAreSilentAndBurstsGiveOneLateCheck)
{
    QSignalSpy checked(&watcher, &RcloneConfigWatcher::checkFinished);
    QElapsedTimer sinceStart;
    sinceStart.start();
    test::awaitTask(watcher.start(path));
    // Three edits in the quiet time after the start: one check once it is over.
    for (int i = 0; i < 3; ++i) {
        writeFile(path, QByteArray("# burst ") + QByteArray::number(i) + "\n");
        QTest::qWait(30); // the edits are spread over the quiet time, as separate saves
    }
    ASSERT_TRUE(checked.wait(3000));
    EXPECT_GE(sinceStart.elapsed(), 400);
    QTest::qWait(400); // quiet period: a second check would come in this time
    EXPECT_EQ(checked.size(), 1);

    // The application's own write of "c" is announced: no report, however
    // the file changes meanwhile.
    QSet<QString> own { s("c") };
    QElapsedTimer sinceWrite;
    sinceWrite.start();
    watcher.suppressFor(RcloneConfigWatcher::defaultSuppression, own);
    dump["c"] = json::parse(R"({"type": "memory"})");
    writeFile(path, "# own write\n");
    ASSERT_TRUE(checked.wait(3000));
    EXPECT_GE(sinceWrite.elapsed(), 600);
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(watcher.ownRemotes().isEmpty());

    // An outside edit of another remote during an own write is still reported.
    watcher.suppressFor(RcloneConfigWatcher::defaultSuppression, QSet<QString> { s("d") });
    dump["d"] = json::parse(R"({"type": "memory"})");
    dump["a"]["copy_links"] = "true";
    editAndWaitForCheck("mixed");
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(clears, 1);
}

TEST_F(WatcherTest, AFileThatIsReplacedRemovedOrNotYetThereIsFollowed)
{
    QFile::remove(path);
    QSignalSpy checked(&watcher, &RcloneConfigWatcher::checkFinished);
    test::awaitTask(watcher.start(path));
    EXPECT_TRUE(watcher.waitingForFile());
    EXPECT_FALSE(watcher.watching());

    // The file appears: watched from then on, and looked at.
    dump["c"] = json::parse(R"({"type": "memory"})");
    writeFile(path, "[c]\ntype = memory\n");
    ASSERT_TRUE(checked.wait(3000));
    EXPECT_TRUE(watcher.watching());
    EXPECT_FALSE(watcher.waitingForFile());
    EXPECT_EQ(notices.size(), 1);

    // Replaced twice by rename: every replacement is seen.
    for (const char* name : { "d", "e" }) {
        dump[name] = json::parse(R"({"type": "memory"})");
        replaceFile(QByteArray("[") + name + "]\ntype = memory\n");
        ASSERT_TRUE(checked.wait(3000)) << name;
        EXPECT_TRUE(watcher.watching()) << name;
    }
    EXPECT_EQ(notices.size(), 3);

    // Removed: it waits for the file again.
    QFile::remove(path);
    ASSERT_TRUE(QTest::qWaitFor([this] { return watcher.waitingForFile(); }, 3000));
    dump["f"] = json::parse(R"({"type": "memory"})");
    writeFile(path, "[f]\ntype = memory\n");
    ASSERT_TRUE(QTest::qWaitFor([this] { return notices.size() == 4; }, 3000));
    EXPECT_TRUE(watcher.watching());

    // After stop nothing is watched and edits are not looked at.
    watcher.stop();
    EXPECT_FALSE(watcher.watching());
    const qsizetype before = checked.size();
    writeFile(path, "# after stop\n");
    QTest::qWait(400); // quiet period: a check would come in this time
    EXPECT_EQ(checked.size(), before);
}

TEST_F(WatcherTest, WithoutAPathItWaitsForTheEmbeddedDaemonToBeSelected)
{
    selected = false;
    test::awaitTask(watcher.start(QString()));
    EXPECT_TRUE(watcher.waitingForConnection());

    // Another connection is selected: still waiting.
    watcher.connectionChanged(true);
    EXPECT_TRUE(watcher.waitingForConnection());

    // The embedded daemon is selected: it is asked where its config is.
    selected = true;
    daemonPath = path;
    watcher.connectionChanged(true);
    ASSERT_TRUE(QTest::qWaitFor([this] { return watcher.watching(); }, 3000));
    QElapsedTimer sinceStart;
    sinceStart.start();
    EXPECT_EQ(watcher.configPath(), std::optional<QString>(path));
    EXPECT_TRUE(watcher.knownStructure().has_value());

    // While another connection is selected an edit reports nothing and the
    // known view is forgotten; selecting the embedded one learns it again.
    waitPastStartQuietTime(sinceStart);
    selected = false;
    dump["c"] = json::parse(R"({"type": "memory"})");
    editAndWaitForCheck("elsewhere");
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_FALSE(watcher.knownStructure().has_value());
    selected = true;
    watcher.connectionChanged(true);
    ASSERT_TRUE(QTest::qWaitFor([this] { return watcher.knownStructure().has_value(); }, 3000));
    dump["d"] = json::parse(R"({"type": "memory"})");
    editAndWaitForCheck("back");
    EXPECT_EQ(notices.size(), 1);
}

// The daemon's view of the configuration once the gate opens.
QCoro::Task<json> configDumpAfterGate(std::shared_ptr<detail::FlightSignal> gate)
{
    co_await detail::awaitSettled(gate);
    co_return json::parse(R"({"a": {"type": "local"}})");
}

// The services of a window end while the watcher starts: once the daemon
// answers, nothing of the watcher is touched and nothing is watched.
TEST_F(WatcherTest, AStartThatEndsAfterItsWatcherTouchesNothing)
{
    auto gate = std::make_shared<detail::FlightSignal>();
    RcloneConfigWatcher::fetchConfigDump = [gate]() { return configDumpAfterGate(gate); };
    int subscriptions = 0;
    RcloneConfigWatcher::watchFile = [&subscriptions](const QString&, RcloneConfigWatcher::FileEventHandler) {
        ++subscriptions;
        return std::make_unique<QObject>();
    };
    auto own = std::make_unique<RcloneConfigWatcher>();
    QCoro::Task<void> starting = own->start(path);
    own.reset();
    gate->settle();
    test::awaitTask(std::move(starting));
    RcloneConfigWatcher::watchFile = nullptr;
    EXPECT_EQ(subscriptions, 0);
}

} // namespace
