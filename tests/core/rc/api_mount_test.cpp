/*
 * Checks mounting and the VFS calls at three levels: the JSON body built for a mount, the reading
 * of scripted answers, and real FUSE mounts made by an rclone daemon. Each mount call returns its
 * own MountResult, while API::lastMountError is one shared value that later calls overwrite, so
 * the fixtures clear it in SetUp. Results are compared with the call log, the application log and,
 * for real mounts, the kernel's own mount table. Daemon tests note a mount point before they use
 * it, so that TearDown can detach whatever is left.
 */
#include "rc/api_listings.h"
#include "rc/api_mount.h"
#include "rc/api_transport.h"
#include "support/text.h"
#include "connections/connection_controller.h"
#include "rc/connection_info.h"
#include "base/global.h"
#include "base/app_logger.h"
#include "base/preferences.h"
#include "base/secure_storage.h"
#include "rc/vfs_rc.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/fake_http_server.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QObject>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

namespace {

using cirrodesk::test::s;

// Joins the messages into one text, so a single contains() searches the whole application log.
QString logText() { return test::appLogMessages().join(QLatin1Char('\n')); }

// True while /proc/self/mountinfo lists a fuse.rclone file system at path.
bool rcloneMountedAt(const QString& path)
{
    QFile file(s("/proc/self/mountinfo"));
    // A table that cannot be read counts as "not mounted".
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString canonical = QFileInfo(path).absoluteFilePath();
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The number of optional fields before the lone "-" varies, so the file system type can
        // only be found from the dash, while the mount point is always at index 4. In "90 28 0:50
        // / /tmp/m rw shared:1 - fuse.rclone local: rw" the dash is at 7 and the type at 8.
        const int dash = fields.indexOf("-");
        // The size checks come first because at() needs a valid index: the piece after the last
        // newline is an empty line with one field and no dash, which gives -1.
        if (fields.size() > 4 && dash > 0 && dash + 1 < fields.size() && QString::fromUtf8(fields.at(4)) == canonical
            && fields.at(dash + 1) == "fuse.rclone")
            return true;
    }
    return false;
}

// The mount calls' own hooks start and end empty.
class ApiMountTest : public test::ApiTest {
protected:
    void SetUp() override
    {
        test::ApiTest::SetUp();
        API::lastMountError.reset();
    }
};

// ---- request bodies ---------------------------------------------------------

TEST_F(ApiMountTest, MountBodyKeepsItsKeysAndSendsDurationsAsNanoseconds)
{
    // Only readable durations change: "1s" becomes 1000000000 and "5m", 300 seconds, becomes
    // 300000000000. The size "10M", the unreadable "bogus" and the plain number of WriteBack go
    // through as they are.
    const json mountOpt = { { "AttrTimeout", "1s" }, { "AllowOther", true } };
    const json vfsOpt = { { "DirCacheTime", "5m" }, { "CacheMaxSize", "10M" }, { "PollInterval", "bogus" },
                          { "WriteBack", 5000000000LL } };
    // Absent flags and an empty flag map must give the same body, without a "_config" key.
    for (const std::optional<CustomFlagMap>& flags : { std::optional<CustomFlagMap>(), std::optional(CustomFlagMap()) }) {
        const json body = API::_mountRequestBody(s("r:"), s("/m"), s("mount"), mountOpt, vfsOpt, flags);
        // Compared as text: ordered_json keeps the order of insertion, so this checks the order of
        // the keys as well as their values.
        EXPECT_EQ(body.dump(), R"({"fs":"r:","mountPoint":"/m","mountType":"mount",)"
                               R"("mountOpt":{"AttrTimeout":1000000000,"AllowOther":true},)"
                               R"("vfsOpt":{"DirCacheTime":300000000000,"CacheMaxSize":"10M",)"
                               R"("PollInterval":"bogus","WriteBack":5000000000}})");
    }
    const json withFlags = API::_mountRequestBody(s("r:"), s("/m"), s("mount"), json::object(), json::object(),
                                                  flagTokensToConfigMap({ s("--transfers=8") }));
    ASSERT_TRUE(withFlags.contains("_config"));
    // The flag's value arrives as the number 8 and not as text.
    EXPECT_EQ(withFlags["_config"].dump(), R"({"Transfers":8})");
}

// ---- answers of a daemon that this rclone cannot give on demand -----------

class ApiMountFakeTest : public test::ApiFakeServerTest {
protected:
    void SetUp() override
    {
        test::ApiFakeServerTest::SetUp();
        API::lastMountError.reset();
    }
};

// A refusal is final and its reason appears in the result, in lastMountError and in the hook.
// After a time-out the outcome is unknown, because the daemon may still finish the mount, so no
// reason is given and the one left by the first call must be gone.
TEST_F(ApiMountFakeTest, MountFailureSetsTheReasonAndTimeOutLeavesItEmpty)
{
    QStringList authNotes;
    API::ListingHooks::noteRealCallAuthFailure = [&](const QString& remote, const QString& error) {
        // Joining both arguments lets one comparison check the remote and the text. The hook
        // receives the error as it stands, even though this one does not mention signing in.
        authNotes.append(remote + s("|") + error);
        return QStringList();
    };
    // Queued before the call, because the answer has to be ready when the request arrives.
    server.enqueue("POST", s("/mount/mount"),
                   test::FakeHttpServer::Response::json({ { "error", "mount failed: already mounted" } }, 500));
    const MountResult failed = test::awaitTask(
        API::mount(s("r:"), s("/m"), s("mount"), json::object(), json::object(), QPointer<QObject>(&view)));
    EXPECT_EQ(failed.outcome, MountOutcome::failed);
    EXPECT_EQ(failed.error, s("mount failed: already mounted"));
    EXPECT_EQ(API::lastMountError, s("mount failed: already mounted"));
    EXPECT_EQ(authNotes, QStringList { s("r:|mount failed: already mounted") });
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].level, s("ERROR"));
    EXPECT_EQ(calls[0].status, OperationStatus::failed);
    EXPECT_TRUE(calls[0].text.startsWith(s("Status Code: 500 {"))) << calls[0].text.toStdString();

    // The limit of 300 ms runs out well before the answer, which is held for 3000 ms. The log
    // gives it in whole seconds, hence "after 0s" below.
    API::timeLimits.mount = 300ms;
    test::FakeHttpServer::Response slow = test::FakeHttpServer::Response::json(json::object());
    slow.delayMs = 3000;
    server.enqueue("POST", s("/mount/mount"), slow);
    const MountResult timedOut = test::awaitTask(
        API::mount(s("r:"), s("/m"), s("mount"), json::object(), json::object(), QPointer<QObject>(&view)));
    EXPECT_EQ(timedOut.outcome, MountOutcome::unknown);
    EXPECT_EQ(timedOut.error, std::nullopt);
    EXPECT_EQ(API::lastMountError, std::nullopt);
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[1].level, s("WARNING"));
    EXPECT_EQ(calls[1].text, s("timed out after 0s (mount may still complete)"));
}

TEST_F(ApiMountFakeTest, ShapesOfListAndTypeAnswers)
{
    // The same answer, without the expected list, is read in two ways: fetchMountPoints() returns
    // no value, so a caller can tell it from "no mounts", while fetchMountList() returns an empty
    // list.
    server.enqueue("POST", s("/mount/listmounts"), test::FakeHttpServer::Response::json({ { "other", 1 } }));
    EXPECT_EQ(test::awaitTask(API::fetchMountPoints()), std::nullopt);
    server.enqueue("POST", s("/mount/listmounts"), test::FakeHttpServer::Response::json({ { "other", 1 } }));
    EXPECT_TRUE(test::awaitTask(API::fetchMountList()).isEmpty());

    // Unknown keys are kept and the missing list is added as an empty array, so callers can rely
    // on "mountTypes" being there.
    server.enqueue("POST", s("/mount/types"), test::FakeHttpServer::Response::json({ { "x", 1 } }));
    EXPECT_EQ(test::awaitTask(API::fetchMountTypes()).dump(), R"({"x":1,"mountTypes":[]})");
    // The failed options request gives an empty object and no exception, although a good answer
    // for the types is queued.
    server.enqueue("POST", s("/options/get"), test::FakeHttpServer::Response::json(json::object(), 500));
    server.enqueue("POST", s("/mount/types"), test::FakeHttpServer::Response::json({ { "mountTypes", { "mount" } } }));
    EXPECT_EQ(test::awaitTask(API::fetchMountOptions()).dump(), "{}");

    // With an empty body there is no error text to pass on, so the status code serves as the
    // reason. A refresh that worked returns no value.
    server.enqueue("POST", s("/vfs/refresh"), test::FakeHttpServer::Response::text(QByteArray(), 502));
    EXPECT_EQ(test::awaitTask(API::refreshVfs(s("r:"))), s("HTTP 502"));
    // A null list counts as an empty one and not as a missing answer.
    server.enqueue("POST", s("/vfs/list"), test::FakeHttpServer::Response::json({ { "vfses", nullptr } }));
    EXPECT_EQ(test::awaitTask(API::listActiveVfs()), QStringList());

    // The result is the same as for the malformed answer above, so the callback is what tells a
    // time-out apart. It writes to a local variable, which is still alive because awaitTask()
    // waits for the call to end.
    bool timedOutCalled = false;
    test::FakeHttpServer::Response slow = test::FakeHttpServer::Response::json({ { "mountPoints", json::array() } });
    slow.delayMs = 3000;
    server.enqueue("POST", s("/mount/listmounts"), slow);
    const std::function<void()> onTimedOut = [&] { timedOutCalled = true; };
    EXPECT_EQ(test::awaitTask(API::fetchMountPoints(200ms, onTimedOut)), std::nullopt);
    EXPECT_TRUE(timedOutCalled);
}

// ---- the real daemon --------------------------------------------------------

class ApiMountDaemonTest : public test::ApiDaemonTest {
protected:
    void SetUp() override
    {
        test::ApiDaemonTest::SetUp();
        API::lastMountError.reset();
    }
    void TearDown() override
    {
        // Never leave a mount behind, whatever the test did.
        for (const QString& point : mountPoints) {
            // Points that a test has already unmounted are left alone. The "z" asks for a lazy
            // detach, which works even while something still uses the mount.
            if (rcloneMountedAt(point))
                QProcess::execute(s("fusermount3"), { s("-uz"), point });
        }
        test::ApiDaemonTest::TearDown();
    }
    // Add a path before asking for its mount: a failed ASSERT leaves the test at once, and a path
    // not yet listed would not be detached.
    QStringList mountPoints;
};

// FUSE must work here: a missing /dev/fuse or fusermount3 fails loudly.
void requireFuse()
{
    // The ASSERT macros leave a function with a bare return, so this helper has to return void.
    ASSERT_TRUE(QFileInfo::exists(s("/dev/fuse")))
        << "FUSE is not usable: /dev/fuse is missing (needs the fuse kernel module and a container with /dev/fuse)";
    ASSERT_FALSE(QStandardPaths::findExecutable(s("fusermount3")).isEmpty())
        << "FUSE is not usable: fusermount3 is missing (install the fuse3 package)";
}

TEST_F(ApiMountDaemonTest, MountsListsRefreshesAndUnmountsAFolderThroughFuse)
{
    requireFuse();
    QFile file(daemon.localRoot() + s("/hello.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hi");
    file.close();
    const QString point = environment.makeDir(s("mnt"));
    mountPoints.append(point);

    // rclone 1.60.1 rejects these durations as text; they go as nanoseconds.
    const json mountOpt = { { "AttrTimeout", "1s" } };
    const json vfsOpt = { { "DirCacheTime", "5m" }, { "ReadOnly", true } };
    const MountResult result = test::awaitTask(
        API::mount(s("local:"), point, s("mount"), mountOpt, vfsOpt, QPointer<QObject>(&view)));
    // Fatal, like the check of the mount table after it, since the later steps need a working
    // mount. The log is added to the message because the daemon's reason may be there.
    ASSERT_EQ(result.outcome, MountOutcome::mounted) << result.error.value_or(QString()).toStdString()
                                                     << "\n" << logText().toStdString();
    // The daemon's word is not enough: the kernel must list the mount, and the file written before
    // mounting must be visible through it.
    ASSERT_TRUE(rcloneMountedAt(point)) << "no fuse.rclone entry for " << point.toStdString();
    EXPECT_EQ(QDir(point).entryList(QDir::Files), QStringList { s("hello.txt") });
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].status, OperationStatus::success);

    const auto points = test::awaitTask(API::fetchMountPoints());
    ASSERT_TRUE(points.has_value());
    ASSERT_EQ(points->size(), 1);
    EXPECT_EQ(points->at(0).mountPoint, point);
    // rclone names the VFS by the fs it resolved the remote to.
    const QString vfsName = points->at(0).fs;
    // The VFS is looked up by the name reported with the mount point, not by the "local:" passed
    // to mount(), since the two may differ.
    const auto vfses = test::awaitTask(API::listActiveVfs());
    ASSERT_TRUE(vfses.has_value());
    EXPECT_EQ(activeVfsCount(*vfses, vfsName), 1) << vfses->join(s(",")).toStdString();
    EXPECT_EQ(test::awaitTask(API::refreshVfs(vfsName)), std::nullopt);

    EXPECT_EQ(test::awaitTask(API::unmount(point, QPointer<QObject>(&view))), UnmountOutcome::unmounted);
    // Asks the kernel again, so a reported success that left the mount in place would be noticed.
    EXPECT_FALSE(rcloneMountedAt(point));
    EXPECT_TRUE(test::awaitTask(API::fetchMountList()).isEmpty());
    // Unmounting again: rclone has no such mount any more.
    EXPECT_EQ(test::awaitTask(API::unmount(point, QPointer<QObject>(&view))), UnmountOutcome::failed);
    // Having nothing left to unmount is a success here, unlike unmounting one named point that is
    // gone.
    EXPECT_EQ(test::awaitTask(API::unmountAllActiveMounts(QPointer<QObject>(&view))), UnmountOutcome::unmounted);
}

TEST_F(ApiMountDaemonTest, MountsStartedTogetherKeepTheirOwnReasonsAndSecretsStayOutOfTheLogs)
{
    requireFuse();
    // The random tail makes sure that a match in the logs can only come from this run's flag.
    const QString secret = s("hunter2-") + test::randomToken(8);
    const CustomFlagMap flags = flagTokensToConfigMap({ s("--sftp-pass=") + secret });
    // Without this check, a flag lost on the way would let every search for the secret below pass
    // for the wrong reason.
    const json sent = API::_mountRequestBody(s("nosuchremote:"), s("/x"), s("mount"), json::object(),
                                             json::object(), flags);
    ASSERT_TRUE(QString::fromStdString(sent.dump()).contains(secret)) << "the flag must reach the request";

    // The two mounts must fail for different reasons: this one has a good remote but a point whose
    // parent folder does not exist, the other a usable point but an unknown remote.
    const QString missingPoint = environment.root() + s("/missing/point");
    const QString goodPoint = environment.makeDir(s("mnt2"));
    mountPoints << missingPoint << goodPoint;
    // A QCoro task starts running when it is created, so both mounts are under way before the
    // first is awaited. Awaiting each in turn here would no longer test that their reasons stay
    // apart.
    QCoro::Task<MountResult> first = API::mount(s("local:"), missingPoint, s("mount"), json::object(), json::object(),
                                                QPointer<QObject>(&view), flags);
    QCoro::Task<MountResult> second = API::mount(s("nosuchremote:"), goodPoint, s("mount"), json::object(),
                                                 json::object(), QPointer<QObject>(&view), flags);
    const MountResult a = test::awaitTask(std::move(first));
    const MountResult b = test::awaitTask(std::move(second));
    EXPECT_EQ(a.outcome, MountOutcome::failed);
    EXPECT_EQ(b.outcome, MountOutcome::failed);
    ASSERT_TRUE(a.error && b.error);
    EXPECT_NE(*a.error, *b.error);
    EXPECT_TRUE(b.error->contains(s("didn't find section in config file"))) << b.error->toStdString();
    EXPECT_FALSE(a.error->contains(s("didn't find section"))) << a.error->toStdString();
    // The shared value holds the reason of whichever call wrote last, and that order is not fixed,
    // so either one is accepted.
    EXPECT_TRUE(API::lastMountError == a.error || API::lastMountError == b.error);

    EXPECT_FALSE(logText().contains(secret)) << logText().toStdString();
    // Shows that the failures were really logged, so the absence of the secret does not just come
    // from an empty log.
    EXPECT_TRUE(logText().contains(s("Failed to mount/mount. Status Code: 500")));
    for (const test::LoggedApiCall& call : calls)
        EXPECT_FALSE(call.text.contains(secret)) << call.text.toStdString();
    EXPECT_FALSE(a.error->contains(secret));
}

} // namespace
