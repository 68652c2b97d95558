// Mounting a saved mount: through the real daemon on real FUSE mounts with a
// real job database, and against a loopback fake rclone for the cases the
// real one cannot be made to show (a held mount lock, a stalled request).
#include "connections/remote_sign_in_guard.h"
#include "rc/api_listings.h"
#include "rc/api_mount.h"
#include "rc/api_transport.h"
#include "connections/remote_sign_in_store.h"
#include "mounts/mount_remote.h"
#include "mounts/rclone_mount_queue.h"
#include "mounts/unmount.h"
#include "remotes/fetch_remote_list.h"

#include "mount_state_support.h"
#include "support/api_test_fixture.h"
#include "support/text.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>

using namespace cirrodesk;
using namespace cirrodesk::test;
using cirrodesk::test::s;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

namespace {

// Callers pass the message count taken just before the step they check, so an equal line logged by
// an earlier step cannot satisfy the search. With nothing logged since then, the slice is empty
// and the result is false.
bool mountRemoteLogHas(qsizetype from, const QString& text)
{
    for (const QString& line : appLogMessages().mid(from)) {
        if (line.contains(text))
            return true;
    }
    return false;
}

// The file system type the kernel lists at path; empty when nothing is mounted.
QString mountRemoteFsTypeAt(const QString& path)
{
    LinuxPlatform platform;
    QString type;
    int count = 0;
    // A mount table that cannot be read counts as an empty one, so it gives the same empty string
    // as a point with nothing on it.
    for (const MountTableEntry& entry : platform.readMountTable().value_or(QList<MountTableEntry>())) {
        if (entry.mountPoint == path) {
            type = entry.fsType;
            ++count;
        }
    }
    // Two entries at one path are reported as a word that is no file system type, so a comparison
    // with fuse.rclone fails when a second mount lies on top of the first.
    return count > 1 ? s("stacked") : type;
}

// The waits of the mount flow, shortened, and the process-wide state put back.
class MountRemoteTimingScope {
public:
    MountRemoteTimingScope()
    {
        // The limits are static and shared by the whole process, so they hold for every mount flow
        // run while this object lives. The fakes below rely on their size: a listing held for 5 s
        // cannot answer within the 400 ms given to the gate probe.
        RcloneMountQueue::gateProbeLimit = 400ms;
        RcloneMountQueue::settleCheckWait = 30ms;
        RcloneMountQueue::settleListLimit = 1s;
        UnmountTiming::trayRebuildDelay = 10ms;
        RcloneMountQueue::clear();
        UserUnmountedMounts::clearForTests();
    }
    ~MountRemoteTimingScope()
    {
        RcloneMountQueue::gateProbeLimit = _gate;
        RcloneMountQueue::settleCheckWait = _check;
        RcloneMountQueue::settleListLimit = _list;
        UnmountTiming::trayRebuildDelay = _tray;
        RcloneMountQueue::clear();
        UserUnmountedMounts::clearForTests();
        // An attempt also leaves its result in these process-wide values. They are emptied here so
        // that the next test does not read the error, gate or busy state of this one.
        API::lastMountError.reset();
        LastMountAttempt::signInGate.reset();
        LastMountAttempt::queueBusy.reset();
    }

private:
    // Default member initializers run before the constructor body, so these four hold the values
    // from before the shortening. Filling them in the body after the assignments would make the
    // destructor restore the short waits.
    std::chrono::milliseconds _gate = RcloneMountQueue::gateProbeLimit;
    std::chrono::milliseconds _check = RcloneMountQueue::settleCheckWait;
    std::chrono::milliseconds _list = RcloneMountQueue::settleListLimit;
    std::chrono::milliseconds _tray = UnmountTiming::trayRebuildDelay;
};

// The id and the connection info stay unset. A row used only for one attempt needs neither here,
// while the daemon fixture's save() fills in the connection before inserting.
Mount mountRemoteRow(const QString& remote, const QString& path, const QString& point)
{
    Mount row;
    row.remoteName = remote;
    row.remotePath = path;
    row.mountPoint = point;
    row.mountCmdType = s("mount");
    row.allowNonEmpty = 1; // rclone would stack a second mount on the point
    return row;
}

// A sign-in guard and store of the test's own: remotes are of the types in
// `types` (unknown ones need no sign-in).
class MountRemoteGuardScope {
public:
    // The store gets a callback for the preferences and not the object itself, so the pointer
    // passed in has to stay valid as long as this scope does.
    explicit MountRemoteGuardScope(Preferences* preferences)
        : store([preferences] { return preferences; })
    {
        store.currentConnectionKey = [] { return s("embedded"); };
        store.refreshThrottle = 0ms;
        RemoteSignInStore::setInstance(&store);
        RemoteSignInGuard::setInstance(&guard);
        guard.hostIsWindows = [] { return false; };
        // The lambda captures this and reads the types at call time. A test can therefore add a
        // remote after construction, but the scope must stay at its address. A name that was never
        // added gives nullopt, which is the case that needs no sign-in.
        guard.typeOf = [this](const QString& name) -> std::optional<QString> {
            return types.contains(name) ? std::optional(types.value(name)) : std::nullopt;
        };
        guard.wrappedRemoteOf = [](const QString&) -> std::optional<QString> { return std::nullopt; };
        // The probe asks the rclone behind the API with one try and a fresh tag, so a refused
        // password is found by a real request and not by a canned answer.
        guard.probe = [](QString remote) { return API::checkRemoteConnection(remote, 1, newSignInProbeTag()); };
    }
    ~MountRemoteGuardScope()
    {
        // The destructor body runs before the members are destroyed, so both global pointers are
        // cleared while the guard and the store still exist.
        RemoteSignInGuard::setInstance(nullptr);
        RemoteSignInStore::setInstance(nullptr);
    }
    RemoteSignInStore store;
    RemoteSignInGuard guard;
    QHash<QString, QString> types;
};

// Adds to the daemon fixture what a mount needs: a job database under the test's own root, a
// remote list and a sign-in guard. The base class is constructed first, which is why the members
// can use its environment and preferences in their initializers.
class MountRemoteDaemonTest : public ApiDaemonTest {
protected:
    void SetUp() override
    {
        ApiDaemonTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function. Without this check
        // the code below would go on with a daemon that never came up.
        if (HasFatalFailure())
            return;
        FetchRemoteList::setInstance(&list);
        // The connection's system name arrives asynchronously, so the tests wait up to 10 s for it
        // to be filled in before they mount.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !controller.selectedConnection()->os().isEmpty(); }, 10000));
    }
    void TearDown() override
    {
        FetchRemoteList::setInstance(nullptr);
        ApiDaemonTest::TearDown();
    }
    // The row is taken by value, so the connection is written into a copy and the caller's row
    // keeps its own. The return value is the new row's id, which the caller has to store in the
    // row itself.
    qint64 save(Mount row)
    {
        row.rcloneInfo = controller.selectedConnectionInfo();
        return awaitTask(Mount::insert(row));
    }

    MountRemoteTimingScope timing;
    MountStateDatabase database { environment.root() };
    MountRemoteGuardScope guard { &preferences };
    FetchRemoteList list;
    // Declared last, so it is destroyed first, while the database and the shortened timings are
    // still in place.
    MountStateCleanup cleanup;
};

TEST_F(MountRemoteDaemonTest, AMemoryRemoteMountsOnceAndATakenPointIsRefused)
{
    CIRRODESK_TEST_NEEDS_FUSE();
    const QString point = environment.root() + s("/memory mount");
    // The point is registered before the first attempt, because a failing ASSERT returns at once
    // and would skip a registration placed after it.
    cleanup.points.append(point);
    Mount row = mountRemoteRow(s("mem"), s("/"), point);
    row.id = save(row);

    const MountAttempt first = awaitTask(mountRemote(row, &view));
    ASSERT_EQ(first.outcome, MountOutcome::mounted) << first.error.value_or(QString()).toStdString();
    EXPECT_EQ(mountRemoteFsTypeAt(point), s("fuse.rclone"));
    // The test stores the outcome as a step of its own after the attempt, and then reads the row
    // back to see the status that was written.
    awaitTask(recordMountOutcome(*row.id, first.outcome, first.error));
    EXPECT_EQ(*awaitTask(Mount::getMount(*row.id))->status, s("mounted"));

    // Mounting it again sends nothing: one mount, one entry.
    const qsizetype from = appLogMessages().size();
    const MountAttempt again = awaitTask(mountRemote(row, &view));
    EXPECT_EQ(again.outcome, MountOutcome::mounted);
    // The second attempt also ends as mounted, so the outcome alone cannot tell a skipped request
    // from a repeated one. The log line and the single entry below do.
    EXPECT_TRUE(mountRemoteLogHas(from, s("mount: ") + point + s(" is already mounted from mem:")));
    EXPECT_EQ(mountRemoteFsTypeAt(point), s("fuse.rclone"));
    EXPECT_EQ(awaitTask(API::fetchMountPoints())->size(), 1);

    // Another remote at the taken point is refused before anything is sent.
    const MountAttempt other = awaitTask(mountRemote(mountRemoteRow(s("local"), s("/"), point), &view));
    EXPECT_EQ(other.outcome, MountOutcome::failed);
    EXPECT_EQ(other.error, point + s(" already has something else mounted; unmount it first or choose another mount point"));
    EXPECT_EQ(API::lastMountError, other.error);
    EXPECT_EQ(awaitTask(API::fetchMountPoints())->size(), 1);
    // An error made only of spaces counts as no error text, so the row gets the general message
    // and not a blank one.
    awaitTask(recordMountOutcome(*row.id, MountOutcome::failed, s("   ")));
    EXPECT_EQ(*awaitTask(Mount::getMount(*row.id))->lastError, s("Mount command failed"));
}

TEST_F(MountRemoteDaemonTest, LocalRemotesResolveAbsoluteAndMissingFolders)
{
    CIRRODESK_TEST_NEEDS_FUSE();
    ASSERT_TRUE(daemon.call(s("config/create"), { { "name", "disk" }, { "type", "local" }, { "parameters", json::object() },
                                                  { "opt", { { "nonInteractive", true } } } })
                    .ok());
    // The remote was created behind the list's back, so the list is fetched again until it knows
    // the new remote as local. The missing-folder message checked below is worded for local
    // remotes.
    ASSERT_TRUE(awaitTask(list.fetchAllRemoteDetails()));
    ASSERT_EQ(list.getRemoteItem(s("disk"))->remoteType, s("local"));
    const QString data = environment.makeDir(s("data"));
    writeFile(data + s("/hello.txt"), "hello");
    const QString point = environment.root() + s("/disk mount");
    cleanup.points.append(point);

    qsizetype from = appLogMessages().size();
    const MountAttempt mounted = awaitTask(mountRemote(mountRemoteRow(s("disk"), data, point), &view));
    ASSERT_EQ(mounted.outcome, MountOutcome::mounted) << mounted.error.value_or(QString()).toStdString();
    // The leading slash is cut from the folder and written after the colon, so /tmp/t/data is
    // expected as disk:/tmp/t/data with exactly one slash.
    EXPECT_TRUE(mountRemoteLogHas(from, s("mount: begin fs=disk:/") + data.mid(1) + s(" (remotePath=")));
    EXPECT_EQ(readFile(point + s("/hello.txt")), QByteArray("hello"));
    const QList<MountPoint> points = *awaitTask(API::fetchMountPoints());
    ASSERT_EQ(points.size(), 1);
    EXPECT_EQ(points[0].fs, s("disk:/") + data.mid(1));

    // One path is absolute with a missing parent as well, the other is relative. Random names keep
    // either from existing by chance.
    const struct {
        QString path;
        bool rootChecked;
    } missing[] = { { s("/cirrodesk-missing-") + randomToken(8) + s("/x"), true },
                    { s("cirrodesk-missing-") + randomToken(8), false } };
    for (const auto& c : missing) {
        const QString elsewhere = environment.root() + s("/never made ") + randomToken(4);
        from = appLogMessages().size();
        const MountAttempt failed = awaitTask(mountRemote(mountRemoteRow(s("disk"), c.path, elsewhere), &view));
        EXPECT_EQ(failed.outcome, MountOutcome::failed);
        EXPECT_EQ(failed.error, s("Folder not found: ") + c.path);
        EXPECT_TRUE(mountRemoteLogHas(from, s("mount: failed -- folder not found on local remote \"disk\"")));
        // A missing source folder must leave no trace, so the mount point folder must not be there
        // after the failure.
        EXPECT_FALSE(QFileInfo::exists(elsewhere));
    }
}

TEST_F(MountRemoteDaemonTest, ARejectedSignInStopsTheMountAtTheGate)
{
    const quint16 port = pickFreeLoopbackPort();
    const QString served = environment.makeDir(s("served"));
    QProcess sftp;
    ASSERT_TRUE(startSftpPeer(sftp, served, port, s("me"), randomToken(16), environment.root() + s("/none.conf")));
    // The password starts with a fixed word that the server's own random one was not given, so the
    // sign-in is refused. The obscure option lets rclone take it as plain text and store it in its
    // obscured form.
    ASSERT_TRUE(daemon.call(s("config/create"),
                            { { "name", "box" },
                              { "type", "sftp" },
                              { "parameters",
                                { { "host", "127.0.0.1" }, { "port", QString::number(port).toStdString() }, { "user", "me" },
                                  { "pass", ("wrong-" + randomToken(10)).toStdString() } } },
                              { "opt", { { "obscure", true }, { "nonInteractive", true } } } })
                    .ok());
    // Without this entry the guard would see a remote of unknown type, which needs no sign-in, and
    // the attempt would pass the gate.
    guard.types.insert(s("box"), s("sftp"));
    const QString point = environment.root() + s("/box mount");

    const qsizetype from = appLogMessages().size();
    const MountAttempt attempt = awaitTask(mountRemote(mountRemoteRow(s("box"), s("/"), point), &view));
    EXPECT_EQ(attempt.outcome, MountOutcome::failed);
    ASSERT_TRUE(attempt.signInGate);
    EXPECT_EQ(attempt.signInGate->kind, SignInGateKind::blocked);
    EXPECT_EQ(attempt.signInGate->remote, s("box"));
    // The same refusal is reported in three places: the attempt's error, its gate and the
    // process-wide last gate. They have to agree.
    EXPECT_EQ(attempt.error, attempt.signInGate->reason);
    EXPECT_EQ(LastMountAttempt::signInGate, attempt.signInGate);
    EXPECT_TRUE(mountRemoteLogHas(from, s("mount: skipped -- sign-in failed for \"box\" (mount point ") + point));
    EXPECT_FALSE(QFileInfo::exists(point));
    EXPECT_TRUE(awaitTask(API::fetchMountPoints())->isEmpty());
    sftp.kill();
    // Waiting after the kill lets the server end before its QProcess object goes out of scope.
    sftp.waitForFinished();
}

// rclone as a loopback fake.
class MountRemoteFakeTest : public ApiFakeServerTest {
protected:
    void SetUp() override
    {
        ApiFakeServerTest::SetUp();
        // The mount limit lies well under the 5 s of a stalled reply and above the 200 ms of a
        // slow one, so the first times out and the second still counts as an answer. Listings get
        // 3 s.
        API::timeLimits.mount = 300ms;
        API::timeLimits.standard = 3s;
    }
    // mount/listmounts answers the lists in turn, the last one from then on.
    std::shared_ptr<int> listInTurn(QList<QStringList> lists, int delayMs = 0)
    {
        // The handler and the test share this counter, so a test can read after the attempt how
        // many listings were asked for.
        auto calls = std::make_shared<int>(0);
        server.route("POST", s("/mount/listmounts"), [lists, calls, delayMs](const FakeHttpServer::Request&) {
            // The index stops at the last list. With an empty list followed by one holding the
            // point, call 0 sees nothing and calls 1, 2 and later see the mount. At least one list
            // is required, since none would give index -1.
            const QStringList& points = lists.at(std::min<qsizetype>(*calls, lists.size() - 1));
            ++*calls;
            json list = json::array();
            for (const QString& point : points)
                list.push_back({ { "Fs", "mem:" }, { "MountPoint", point.toStdString() } });
            FakeHttpServer::Response response = FakeHttpServer::Response::json({ { "mountPoints", list } });
            response.delayMs = delayMs;
            return response;
        });
        return calls;
    }
    // The reply comes after 5 s against a mount limit of 300 ms, so the client gives up while the
    // server still holds the request. That leaves the result open, unlike an error reply.
    void stallMounts()
    {
        FakeHttpServer::Response never = FakeHttpServer::Response::json(json::object());
        never.delayMs = 5000;
        server.route("POST", s("/mount/mount"), [never](const FakeHttpServer::Request&) { return never; });
    }

    MountRemoteTimingScope timing;
    MountRemoteGuardScope guard { &preferences };
};

TEST_F(MountRemoteFakeTest, AHeldMountLockSendsNothing)
{
    RcloneMountQueue::markBusy();
    // The queue is marked busy and the listing that could show rclone answering again is held
    // longer than the gate waits, so the attempt has to end without sending its mount request.
    listInTurn({ {} }, 5000);
    const QString point = environment.root() + s("/held");

    const MountAttempt attempt = awaitTask(mountRemote(mountRemoteRow(s("mem"), s("/"), point), &view));
    EXPECT_EQ(attempt.outcome, MountOutcome::failed);
    EXPECT_EQ(attempt.queueBusy, MountQueueBusy::notSent);
    EXPECT_EQ(attempt.error, s("rclone has not finished an earlier mount request; restart rclone and mount again"));
    EXPECT_TRUE(server.requestsTo(s("/mount/mount")).isEmpty());
    // The failed attempt must not clear the mark, because nothing has shown that the earlier
    // request is finished.
    EXPECT_TRUE(RcloneMountQueue::isBusy());
    EXPECT_FALSE(QFileInfo::exists(point));
}

TEST_F(MountRemoteFakeTest, AStalledMountThatAppearsAtTheSecondCheckIsMounted)
{
    stallMounts();
    const QString point = environment.root() + s("/stalled");
    // The first listing is empty and the second one has the point, so the success must come from
    // repeating the check after the timeout.
    const std::shared_ptr<int> calls = listInTurn({ {}, { point } });

    const qsizetype from = appLogMessages().size();
    const MountAttempt attempt = awaitTask(mountRemote(mountRemoteRow(s("mem"), s("/"), point), &view));
    EXPECT_EQ(attempt.outcome, MountOutcome::mounted);
    EXPECT_FALSE(attempt.queueBusy);
    EXPECT_EQ(*calls, 2);
    // The expected text says 4s although the settle wait is cut to 30 ms, so the seconds in the
    // message are not measured time.
    EXPECT_TRUE(mountRemoteLogHas(from, s("mount: request timed out but rclone now reports ") + point
                                            + s(" as mounted (after 4s); it succeeded")));
    EXPECT_TRUE(mountRemoteLogHas(from, s("mount: result=mounted via RC mountPoint=") + point));
    EXPECT_TRUE(QFileInfo(point).isDir());
    // The request that timed out went out once, with durations as nanoseconds.
    ASSERT_EQ(server.requestsTo(s("/mount/mount")).size(), 1);
    // The row sets no directory cache time, so the default of 5 minutes is sent: 300 s times
    // 1,000,000,000 is 300000000000.
    EXPECT_EQ(lastBody(s("/mount/mount"))["vfsOpt"]["DirCacheTime"], json(300000000000LL));
}

TEST_F(MountRemoteFakeTest, AFolderTheAttemptMadeGoesAfterFailedAndStaysAfterUnknown)
{
    // Two attempts side by side, each failing with its own reason.
    server.route("POST", s("/mount/mount"), [](const FakeHttpServer::Request& request) {
        const QString point = QString::fromStdString(request.json()["mountPoint"].get<std::string>());
        FakeHttpServer::Response response = FakeHttpServer::Response::json(
            { { "error", ("cannot mount " + QFileInfo(point).fileName()).toStdString() } }, 500);
        // The first attempt is answered 200 ms late, so the second one fails while the first is
        // still waiting. Each must keep the error with its own folder name, which a single shared
        // error value could mix up.
        response.delayMs = point.endsWith(u'a') ? 200 : 0;
        return response;
    });
    const QString a = environment.root() + s("/failed a");
    const QString b = environment.root() + s("/failed b");
    QCoro::Task<MountAttempt> first = mountRemote(mountRemoteRow(s("mem"), s("/"), a), &view);
    // QCoro tasks start running when they are called, so both requests are under way before either
    // is awaited.
    QCoro::Task<MountAttempt> second = mountRemote(mountRemoteRow(s("mem"), s("/"), b), &view);
    const MountAttempt failedA = awaitTask(std::move(first));
    const MountAttempt failedB = awaitTask(std::move(second));
    EXPECT_EQ(failedA.outcome, MountOutcome::failed);
    EXPECT_EQ(failedA.error, s("cannot mount failed a"));
    EXPECT_EQ(failedB.error, s("cannot mount failed b"));
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_FALSE(QFileInfo::exists(b));

    // A folder that was there already stays after a failure.
    const QString existing = environment.makeDir(s("failed existing"));
    EXPECT_EQ(awaitTask(mountRemote(mountRemoteRow(s("mem"), s("/"), existing), &view)).outcome, MountOutcome::failed);
    EXPECT_TRUE(QFileInfo(existing).isDir());

    stallMounts();
    // One empty list is repeated for each check, so the point never shows up and the attempt ends
    // as unknown.
    listInTurn({ {} });
    const QString unknown = environment.root() + s("/unknown");
    const qsizetype from = appLogMessages().size();
    const MountAttempt attempt = awaitTask(mountRemote(mountRemoteRow(s("mem"), s("/"), unknown), &view));
    EXPECT_EQ(attempt.outcome, MountOutcome::unknown);
    EXPECT_TRUE(mountRemoteLogHas(from, s("mount: request timed out and ") + unknown + s(" is still not mounted after 6s")));
    // After a timeout rclone may still complete the mount, so the folder is kept, while a definite
    // failure above removes the one the attempt made.
    EXPECT_TRUE(QFileInfo(unknown).isDir());
}

TEST_F(MountRemoteFakeTest, ARelativeMountPointFailsBeforeAnythingIsMade)
{
    const QString relative = s("cirrodesk-relative-") + randomToken(8);
    const MountAttempt attempt = awaitTask(mountRemote(mountRemoteRow(s("mem"), s("/"), relative), &view));
    EXPECT_EQ(attempt.outcome, MountOutcome::failed);
    EXPECT_EQ(attempt.error, relative + s(" is not a full folder path. Enter a path that starts with /."));
    // A relative path would be resolved against the test's working directory, so this shows that
    // no folder was made there.
    EXPECT_FALSE(QFileInfo::exists(relative));
    EXPECT_TRUE(server.requestsTo(s("/mount/mount")).isEmpty());
}

} // namespace
