/*
 * Checks how rclone's mount defaults travel from the daemon into the program. Raw JSON goes
 * through MountOptions::fromJson, which puts a default in place of a missing or odd value, and the
 * buildOptionMap functions turn options back into JSON with a fixed key order. MountController
 * fetches the same answer from a real daemon and from fake servers, where select() sets the
 * connection that the next fetch talks to. The controller holds one current value, so the order of
 * select, fetch and await decides which answer may replace it.
 */
#include "mounts/mount_controller.h"
#include "rc/api_mount.h"
#include "mounts/mount_options.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QTest>

using namespace cirrodesk;
using namespace cirrodesk::test;
using cirrodesk::test::s;
using json = nlohmann::ordered_json;

namespace {

TEST(MountOptionsJson, MissingAndOddValuesTakeTheirDefaults)
{
    // An empty object shows the built-in defaults: 5 minutes and 1 hour in nanoseconds, no size
    // limit (-1), and the permissions 777 and 666 as the numbers 511 and 438.
    const MountOptions empty = MountOptions::fromJson(json::object());
    EXPECT_FALSE(empty.vfsOption.readOnly);
    EXPECT_EQ(empty.vfsOption.dirCacheTime, 300000000000);
    EXPECT_EQ(empty.vfsOption.cacheMode, s("writes"));
    EXPECT_EQ(empty.vfsOption.cacheMaxAge, 3600000000000);
    EXPECT_EQ(empty.vfsOption.cacheMaxSize, -1);
    EXPECT_EQ(empty.vfsOption.dirPerms, 511);
    EXPECT_EQ(empty.vfsOption.filePerms, 438);
    EXPECT_TRUE(empty.mountTypes.isEmpty());
    EXPECT_EQ(empty.mountType, s(""));
    // A block that is no map reads as empty.
    EXPECT_EQ(MountOptions::fromJson({ { "vfs", json::array({ 1 }) }, { "mount", "x" } }), empty);

    struct ModeCase {
        json value;
        const char* mode;
    };
    // A number is an index into the modes: 0 is off, 1 minimal, 3 full. An index past the end,
    // such as 7, and a truth value both fall back to "writes", while a mode given as text is taken
    // over.
    for (const ModeCase& c : { ModeCase { 0, "off" }, ModeCase { 1, "minimal" }, ModeCase { 3, "full" },
                               ModeCase { 7, "writes" }, ModeCase { "full", "full" }, ModeCase { true, "writes" } })
        EXPECT_EQ(MountOptions::fromJson({ { "vfs", { { "CacheMode", c.value } } } }).vfsOption.cacheMode, s(c.mode))
            << c.value.dump();

    struct TimeCase {
        json value;
        qint64 expected;
    };
    // Digits in a text count as a number. Fractions are cut towards zero, so -12.9 gives -12 and
    // not -13. A text that is no number and a null take the 5 minute default.
    for (const TimeCase& c : { TimeCase { "60000000000", 60000000000 }, TimeCase { 12.9, 12 }, TimeCase { -12.9, -12 },
                               TimeCase { "abc", 300000000000 }, TimeCase { nullptr, 300000000000 } })
        EXPECT_EQ(MountOptions::fromJson({ { "vfs", { { "DirCacheTime", c.value } } } }).vfsOption.dirCacheTime, c.expected)
            << c.value.dump();

    struct BoolCase {
        json value;
        bool expected;
    };
    // Text is trimmed and compared without regard to case, but only "true" and "1" mean yes; "yes"
    // does not.
    for (const BoolCase& c : { BoolCase { " TRUE ", true }, BoolCase { 1, true }, BoolCase { "1", true },
                               BoolCase { "yes", false }, BoolCase { "0", false }, BoolCase { 0, false } })
        EXPECT_EQ(MountOptions::fromJson({ { "mount", { { "AllowOther", c.value } } } }).mountOption.allowOther, c.expected)
            << c.value.dump();

    EXPECT_TRUE(MountOptions::fromJson({ { "mountTypes", "mount" } }).mountTypes.isEmpty());
    // The JSON library makes an object of a braced list only if each element is itself a pair that
    // starts with a text, so this one becomes an array. Its number is turned into text instead of
    // being dropped.
    EXPECT_EQ(MountOptions::fromJson({ { "mountTypes", { "mount", 2 } } }).mountTypes, QStringList({ s("mount"), s("2") }));
    EXPECT_EQ(MountOptions::fromJson({ { "mount", { { "VolumeName", nullptr } } } }).mountOption.volumeName, s(""));
}

TEST(MountOptionsJson, OptionMapsKeepTheirOrder)
{
    // The comparison is on the dumped text, so a changed key order fails even when the values are
    // right.
    EXPECT_EQ(MountOption::buildOptionMap(true, false, s("Drive")).dump(),
              R"({"AllowOther":true,"VolumeName":"Drive","NetworkMode":false})");
    // The arguments come in another order than the keys: age 1, size 2, mode, directory time 3.
    // The distinct small numbers make a swapped pair visible. Without a mode argument the object's
    // own cacheMode is used; a given one wins over it, as the "off" below shows.
    VFSOption vfs;
    vfs.cacheMode = s("full");
    EXPECT_EQ(vfs.buildOptionMap(1, 2, std::nullopt, 3, 511, 438, true).dump(),
              R"({"ReadOnly":true,"DirCacheTime":3,"CacheMode":"full","CacheMaxAge":1,"CacheMaxSize":2,"DirPerms":511,"FilePerms":438})");
    EXPECT_EQ(vfs.buildOptionMap(1, 2, s("off"), 3, 511, 438, false)["CacheMode"], "off");
}

// The real daemon's defaults. Its answer to options/get carries every option
// block, the rc credential among them; none of it may stay or reach a log.
class MountDefaultsDaemonTest : public ApiDaemonTest { };

TEST_F(MountDefaultsDaemonTest, ReadsTheDaemonsDefaultsAndKeepsNoOtherBlock)
{
    // Remembers where the log stands, so that only lines written from here on are searched for the
    // password.
    const qsizetype logged = appLogMessages().size();
    const json answer = awaitTask(API::fetchMountOptions());
    QStringList keys;
    for (auto it = answer.begin(); it != answer.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    EXPECT_EQ(keys, QStringList({ s("mount"), s("vfs"), s("mountTypes") }));
    // Searches the whole answer as text, which would also find the password nested deep inside a
    // kept block.
    EXPECT_EQ(answer.dump().find(daemon.password().toStdString()), std::string::npos);

    MountController mounts;
    awaitTask(mounts.init());
    ASSERT_TRUE(mounts.mountOptions());
    const MountOptions& options = *mounts.mountOptions();
    EXPECT_EQ(options.mountTypes, QStringList({ s("mount"), s("mount2") }));
    // The built-in fallback is "writes", so "off" proves that the daemon's own answer was read.
    EXPECT_EQ(options.vfsOption.cacheMode, s("off"));
    EXPECT_EQ(options.vfsOption.dirCacheTime, 300000000000);
    EXPECT_EQ(options.vfsOption.dirPerms, 511);
    EXPECT_FALSE(options.mountOption.allowOther);

    for (const QString& line : appLogMessages().mid(logged))
        EXPECT_FALSE(line.contains(daemon.password())) << line.toStdString();
    for (const LoggedApiCall& call : calls)
        EXPECT_FALSE(call.text.contains(daemon.password())) << call.text.toStdString();
}

class MountDefaultsFakeTest : public ApiTest {
protected:
    // Queues one answer for each of the two requests a fetch makes. Only the options answer is
    // delayed, and its cache mode number later tells which server an answer came from: 3 reads as
    // full, 1 as minimal.
    static void answerDefaults(FakeHttpServer& server, int cacheMode, int delayMs)
    {
        FakeHttpServer::Response options = FakeHttpServer::Response::json(
            { { "mount", { { "AllowOther", false } } }, { "vfs", { { "CacheMode", cacheMode } } },
              { "rc", { { "Pass", "hunter2" } } } });
        options.delayMs = delayMs;
        server.enqueue("POST", s("/options/get"), options);
        server.enqueue("POST", s("/mount/types"), FakeHttpServer::Response::json({ { "mountTypes", { "mount" } } }));
    }
};

TEST_F(MountDefaultsFakeTest, AnswerOfAConnectionNoLongerSelectedIsDropped)
{
    FakeHttpServer slow;
    FakeHttpServer fast;
    ASSERT_TRUE(slow.listen());
    ASSERT_TRUE(fast.listen());
    answerDefaults(slow, 3, 1500);
    answerDefaults(fast, 1, 0);

    MountController mounts;
    select(slow.url());
    // The task starts running at once and is kept, not awaited, so this fetch is still open while
    // the connection changes.
    QCoro::Task<void> first = mounts.fetchMountOptions();
    // The request must have reached the slow server before the other one is selected. Without this
    // wait the first fetch might not yet be tied to the old connection, and the test would not
    // show a late answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !slow.requestsTo(s("/options/get")).isEmpty(); }, 5000));
    select(fast.url());
    awaitTask(mounts.fetchMountOptions());
    ASSERT_TRUE(mounts.mountOptions());
    EXPECT_EQ(mounts.mountOptions()->vfsOption.cacheMode, s("minimal"));

    // A task can only be moved. If the late answer were accepted, the mode would change from
    // minimal to full.
    awaitTask(std::move(first)); // the slow answer arrives now
    EXPECT_EQ(mounts.mountOptions()->vfsOption.cacheMode, s("minimal"));

    // A failed answer keeps the value too.
    fast.enqueue("POST", s("/options/get"), FakeHttpServer::Response::json(json::object(), 500));
    awaitTask(mounts.fetchMountOptions());
    EXPECT_EQ(mounts.mountOptions()->vfsOption.cacheMode, s("minimal"));
}

TEST_F(MountDefaultsFakeTest, AFailedFirstAnswerLeavesNoValue)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    select(server.url());
    server.enqueue("POST", s("/options/get"), FakeHttpServer::Response::json(json::object(), 500));
    MountController mounts;
    // The server error does not escape from init(); the only trace is that no options are there.
    // Compare the test above, where an earlier value outlives the same error.
    awaitTask(mounts.init());
    EXPECT_FALSE(mounts.mountOptions());
}

} // namespace
