// What is mounted: the system's table, the reconciliation of the saved mounts
// with it and with rclone's list, and the gate that holds mounts back while
// rclone is busy. rclone is a loopback fake here; the table is scripted.
#include "mounts/configured_mounts.h"
#include "mounts/mount_table.h"
#include "mounts/rclone_mount_queue.h"

#include "mount_state_support.h"
#include "support/api_test_fixture.h"
#include "support/text.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace cirrodesk::test;
using cirrodesk::test::s;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

namespace {

// Callers note appLogMessages().size() before a step and pass it here, so lines from set-up or an
// earlier step cannot satisfy a later expectation. If nothing was logged since, the list is empty.
QStringList mountTableLogSince(qsizetype from)
{
    return appLogMessages().mid(from);
}

// A line matches when the text stands anywhere in it, so an expectation may quote just the part
// that matters, as the check for "is still not mounted after 6s" does.
bool mountTableLogHas(const QStringList& lines, const QString& text)
{
    for (const QString& line : lines) {
        if (line.contains(text))
            return true;
    }
    return false;
}

// The mount point is what follows " on ", cut at " type " or " (", whichever comes first. Paths
// keep the order in which they are first seen.
TEST(MountTableParse, MountCommandLines)
{
    struct Case {
        const char* output;
        QStringList paths;
    };
    // The fourth row yields nothing for three different reasons: no source before " on ", no
    // marker at all, and a path that is not absolute. In the seventh, /mnt/a appears twice and is
    // kept once, and /mnt/b counts although no options follow it.
    const Case cases[] = {
        { "map auto_home on /System/Volumes/Data/home (autofs, automounted, nobrowse)\n/dev/sda1 on / type ext4 (rw,relatime)",
          { s("/System/Volumes/Data/home"), s("/") } },
        { "/dev/disk3s1 on /Volumes/Data (apfs, local, journaled)", { s("/Volumes/Data") } },
        { "fuse on /mnt/g type fuse.rclone (rw)", { s("/mnt/g") } },
        { " on /nothing-before (x)\nno mount marker here\nsrc on relative/path (x)", {} },
        { "a on /Volumes/My (Disk) (apfs)", { s("/Volumes/My") } }, // a path with " (" is cut there
        { "a on /mnt/x type y (z) type ext4 (rw)", { s("/mnt/x") } }, // " type " before " (" cuts first
        { "a on /mnt/a (x)\nb on /mnt/a (y)\nc on /mnt/b", { s("/mnt/a"), s("/mnt/b") } },
        { "", {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MountTable::parseMountOutput(QString::fromUtf8(c.output)), c.paths) << c.output;
}

// Three comparisons are told apart here: contains and containsCanonical follow a link given as the
// path, while containsResolvingParent resolves just the folder above it.
TEST(MountTableCompare, LinksAreFollowedButNeverTheMountPointItself)
{
    TempEnvironment environment;
    const QString target = environment.makeDir(s("Volumes/G"));
    const QString link = environment.root() + s("/Users/a/G");
    ASSERT_TRUE(QDir().mkpath(environment.root() + s("/Users/a")));
    ASSERT_TRUE(QFile::link(target, link));
    const QString linkedParent = environment.root() + s("/linked");
    ASSERT_TRUE(QFile::link(environment.root() + s("/Volumes"), linkedParent));

    // The table holds the target alone, so a match for the link can come only from resolving it.
    const OsMountSet table { target };
    EXPECT_TRUE(MountTable::contains(table, link));
    EXPECT_TRUE(MountTable::contains(table, target));
    EXPECT_FALSE(MountTable::contains(table, environment.root() + s("/Users/a")));
    EXPECT_TRUE(awaitTask(MountTable::containsCanonical(table, link)));
    EXPECT_FALSE(awaitTask(MountTable::containsCanonical(table, environment.root() + s("/Users"))));
    // The parent is resolved, the last component taken as it is.
    EXPECT_TRUE(awaitTask(MountTable::containsResolvingParent(table, linkedParent + s("/G"))));
    // The parent Users/a is a real folder, so the path stays Users/a/G. That link is not itself in
    // the table, and following it to Volumes/G would wrongly give true.
    EXPECT_FALSE(awaitTask(MountTable::containsResolvingParent(table, link)));
    // The root has no last component to keep apart from a parent, and it must still come back as
    // not listed.
    EXPECT_FALSE(awaitTask(MountTable::containsResolvingParent(table, s("/"))));
}

// Table paths are taken as the system gives them: a space in a path survives, and a path that does
// not exist on this machine is kept rather than dropped.
TEST(MountTableRead, LinuxPathsComeFromMountInfoAndAreNotResolvedAgain)
{
    MountStatePlatform platform;
    // Declared after the platform, so it is destroyed first and the global instance is reset
    // before the object it points to goes away.
    MountStatePlatformScope scope(&platform);
    // Four entries make three paths, because the set folds the repeated /mnt/a b into one.
    platform.scriptedTable = QList<MountTableEntry> {
        { s("/"), s("ext4"), s("/dev/sda1") },
        { s("/mnt/a b"), s("fuse.rclone"), s("mem:") },
        { s("/mnt/a b"), s("fuse.rclone"), s("mem:") },
        { s("/does/not/exist/link"), s("tmpfs"), s("x") },
    };
    const std::optional<OsMountSet> paths = awaitTask(MountTable::mountedPaths(true));
    ASSERT_TRUE(paths);
    EXPECT_EQ(*paths, (OsMountSet { s("/"), s("/mnt/a b"), s("/does/not/exist/link") }));
    EXPECT_EQ(awaitTask(MountTable::expandCanonical(*paths)), *paths);
    EXPECT_FALSE(awaitTask(MountTable::mountedPaths(false))); // another host: nothing read
    // This sets the outer optional and leaves the inner one empty, which makes the table
    // unreadable. Assigning std::nullopt directly would unset the script and read the machine's
    // real table.
    platform.scriptedTable = std::optional<QList<MountTableEntry>>();
    EXPECT_FALSE(awaitTask(MountTable::mountedPaths(true)));
    // Every tool run through the platform is recorded in runs, so an empty list shows that neither
    // the readable nor the unreadable table led to a command being started.
    EXPECT_TRUE(platform.runs.isEmpty());
}

// A match needs the same remote, the same path once slashes at either end are evened out, and the
// identical mount point. For the root of a remote, "mem:" and a saved path of "/" are the same
// place.
TEST(MountTableRcloneList, SavedMountsMatchTheFsFormsRcloneReports)
{
    struct Case {
        const char* fs;
        const char* point;
        const char* remote;
        const char* path;
        bool shown;
    };
    const Case cases[] = {
        { "gdrive:Photos", "/mnt/g", "gdrive", "Photos", true },
        { "gdrive:/Photos", "/mnt/g", "gdrive", "/Photos", true },
        { "gdrive:Photos/", "/mnt/g", "gdrive", "/Photos", true }, // same location after normalising
        { "gdrive:Photos", "/mnt/other", "gdrive", "Photos", false }, // the point must match exactly
        { "gdrive:Music", "/mnt/g", "gdrive", "Photos", false },
        { "other:Photos", "/mnt/g", "gdrive", "Photos", false },
        { "mem:", "/mnt/g", "mem", "/", true },
    };
    for (const Case& c : cases) {
        const QList<MountPoint> entries { { s(c.fs), s(c.point) } };
        EXPECT_EQ(rcloneListShowsMount(entries, s("/mnt/g"), s(c.remote), s(c.path)), c.shown) << c.fs << " " << c.point;
    }
    // A part in braces is taken out before the colon, so gdrive{a1b2c}:Photos can be compared with
    // a saved gdrive:Photos. In the second example both groups go, while the unclosed brace in the
    // path stays.
    EXPECT_EQ(withoutFsConfigSuffix(s("gdrive{a1b2c}:Photos")), s("gdrive:Photos"));
    EXPECT_EQ(withoutFsConfigSuffix(s("a{x}b{y}:c{")), s("ab:c{"));
}

// rclone as a loopback fake, the job database of the test's own and a
// scripted mount table.
class MountStateFakeTest : public ApiFakeServerTest {
protected:
    // The busy flag and both durations are static and shared by the whole process, so each test
    // starts from a cleared queue. The short values keep the repeated settle checks and a silent
    // gate probe from taking real seconds.
    void SetUp() override
    {
        ApiFakeServerTest::SetUp();
        RcloneMountQueue::clear();
        RcloneMountQueue::settleCheckWait = 20ms;
        RcloneMountQueue::gateProbeLimit = 400ms;
    }
    // The durations go back to what they were when the fixture was built; otherwise the 20 ms and
    // 400 ms would leak into later tests of the same process.
    void TearDown() override
    {
        RcloneMountQueue::clear();
        RcloneMountQueue::settleCheckWait = _savedWait;
        RcloneMountQueue::gateProbeLimit = _savedGate;
        ApiFakeServerTest::TearDown();
    }
    // Scripts rclone's own view of its mounts. The list is captured by value because the handler
    // runs after this function has returned. Tests call it again to change the answer, and delayMs
    // holds the reply back to play a slow rclone.
    void listMounts(const QList<MountPoint>& mounts, int delayMs = 0)
    {
        json list = json::array();
        for (const MountPoint& mount : mounts)
            list.push_back({ { "Fs", mount.fs.toStdString() }, { "MountPoint", mount.mountPoint.toStdString() } });
        server.route("POST", s("/mount/listmounts"), [list, delayMs](const FakeHttpServer::Request&) {
            FakeHttpServer::Response response = FakeHttpServer::Response::json({ { "mountPoints", list } });
            response.delayMs = delayMs;
            return response;
        });
    }
    // Scripts the system's view. The root is there even for an empty list, so the table counts as
    // readable but without the mount. The points get the type fuse.rclone, which reconciliation
    // accepts as rclone's own.
    void osTable(const QStringList& points)
    {
        QList<MountTableEntry> entries { { s("/"), s("ext4"), s("/dev/sda1") } };
        for (const QString& point : points)
            entries.append({ point, s("fuse.rclone"), s("x:") });
        platform.scriptedTable = entries;
    }
    // Without a key the row belongs to the selected connection, which is the one configuredMounts
    // looks at. Passing another key makes a row that reconciliation has to leave alone.
    qint64 saveRow(const QString& remote, const QString& path, const QString& point, const QString& status,
                   std::optional<QString> key = std::nullopt)
    {
        Mount row;
        row.rcloneInfo = key.value_or(controller.selectedConnectionInfo());
        row.remoteName = remote;
        row.remotePath = path;
        row.mountPoint = point;
        row.mountCmdType = s("mount");
        row.status = status;
        return awaitTask(Mount::insert(row));
    }
    // Reads the row from the database again, so a test sees what was stored and not just what
    // configuredMounts returned. The id must exist, since the result is dereferenced unchecked.
    QString statusOf(qint64 id) { return awaitTask(Mount::getMount(id))->status.valueOr(s("<null>")); }

    // Members are destroyed in reverse order: the scope first lets go of the platform, then the
    // platform goes, and the database is closed last.
    MountStateDatabase database { environment.root() };
    MountStatePlatform platform;
    MountStatePlatformScope platformScope { &platform };

private:
    // These initialisers run when the fixture is constructed, before SetUp shortens the values, so
    // they hold the originals.
    std::chrono::milliseconds _savedWait = RcloneMountQueue::settleCheckWait;
    std::chrono::milliseconds _savedGate = RcloneMountQueue::gateProbeLimit;
};

TEST_F(MountStateFakeTest, TheSystemTableWinsAndDisagreementsAreNamed)
{
    // Each row plays one disagreement: the first is known to rclone alone, the second to the
    // system alone, the third to neither but with an error to keep, and the fourth has no mount
    // point.
    const qint64 stale = saveRow(s("gdrive"), s("a"), s("/mnt/stale"), s("mounted"));
    const qint64 orphan = saveRow(s("gdrive"), s("b"), s("/mnt/orphan"), s("configured"));
    const qint64 failed = saveRow(s("gdrive"), s("c"), s("/mnt/failed"), s("error"));
    const qint64 empty = saveRow(s("gdrive"), s("d"), s(""), s("mounted"));
    // It shares /mnt/orphan with the second row on purpose. The system lists that point, so a pass
    // that ignored the connection key would turn this row to mounted as well.
    const qint64 foreign = saveRow(s("gdrive"), s("e"), s("/mnt/orphan"), s("configured"), s("http://10.0.0.9:5572_(linux)"));
    listMounts({ { s("gdrive{a1b2c}:a"), s("/mnt/stale") } });
    osTable({ s("/mnt/orphan") });

    const qsizetype from = appLogMessages().size();
    const QList<Mount> rows = awaitTask(configuredMounts());
    // Five rows were saved; the one of the other connection is not returned.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(*rows[0].status, s("unmounted"));
    EXPECT_EQ(*rows[1].status, s("mounted"));
    // An error is not overwritten by unmounted just because the point is missing from the table,
    // so the user can still see that the mount failed.
    EXPECT_EQ(*rows[2].status, s("error"));
    EXPECT_EQ(*rows[3].status, s("unmounted")); // no mount point: not mounted
    EXPECT_EQ(statusOf(stale), s("unmounted"));
    EXPECT_EQ(statusOf(orphan), s("mounted"));
    EXPECT_EQ(statusOf(failed), s("error"));
    EXPECT_EQ(statusOf(empty), s("unmounted"));
    EXPECT_EQ(statusOf(foreign), s("configured")); // another connection's row is not touched
    const QStringList log = mountTableLogSince(from);
    EXPECT_TRUE(mountTableLogHas(log, s("configuredMounts: rclone and the OS disagree about /mnt/stale -- rclone says mounted, "
                                        "OS says not mounted; trusting the OS (stale rclone entry)")));
    EXPECT_TRUE(mountTableLogHas(log, s("configuredMounts: rclone and the OS disagree about /mnt/orphan -- rclone says not "
                                        "mounted, OS says mounted; trusting the OS (orphaned mount: rclone cannot unmount it)")));
    // The report shows the fs text as rclone sent it, braces included; they are left out just for
    // the comparison.
    EXPECT_TRUE(mountTableLogHas(log, s("configuredMounts: rclone reports 1 [gdrive{a1b2c}:a@/mnt/stale]")));
    // The short limit applied: a table was there.
    EXPECT_EQ(server.requestsTo(s("/mount/listmounts")).size(), 1);
}

// A saved row counts as mounted only where rclone serves the mount: the
// root, /proc, another FUSE file system or a mount laid over rclone's own are
// not its mount, however long the system lists them.
TEST_F(MountStateFakeTest, OnlyRclonesOwnMountsCountForASavedRow)
{
    struct Case {
        const char* point;
        const char* status;
    };
    const Case cases[] = {
        { "/", "unmounted" },       { "/proc", "unmounted" },  { "/mnt/sshfs", "unmounted" },
        { "/mnt/hidden", "unmounted" }, { "/mnt/fuse", "mounted" }, { "/mnt/nfs", "mounted" },
    };
    // /mnt/hidden is listed twice, and the later overlay entry lies on top, so rclone's mount
    // beneath it does not count. The nfs entry does count: its source is on localhost, unlike a
    // share from some other machine.
    platform.scriptedTable = QList<MountTableEntry> {
        { s("/"), s("ext4"), s("/dev/sda1") },
        { s("/proc"), s("proc"), s("proc") },
        { s("/mnt/sshfs"), s("fuse.sshfs"), s("me@host:") },
        { s("/mnt/hidden"), s("fuse.rclone"), s("x:") },
        { s("/mnt/hidden"), s("overlay"), s("overlay") },
        { s("/mnt/fuse"), s("fuse.rclone"), s("x:") },
        { s("/mnt/nfs"), s("nfs"), s("localhost:/x") },
    };
    // rclone reports nothing, so the two rows that stay mounted owe it to the table alone.
    listMounts({});
    QList<qint64> ids;
    for (const Case& c : cases)
        ids.append(saveRow(s("gdrive"), s("a"), s(c.point), s("mounted")));
    awaitTask(configuredMounts());
    for (qsizetype i = 0; i < ids.size(); ++i)
        EXPECT_EQ(statusOf(ids[i]), s(cases[i].status)) << cases[i].point;
    // Everything mounted still counts where a folder must be free.
    EXPECT_EQ(awaitTask(MountTable::mountedPaths(true))->size(), 6);
}

TEST_F(MountStateFakeTest, WithoutATableRclonesListDecidesAndWithNeitherStatusesStay)
{
    const qint64 listed = saveRow(s("gdrive"), s("Photos"), s("/mnt/p"), s("configured"));
    const qint64 gone = saveRow(s("gdrive"), s("Music"), s("/mnt/m"), s("mounted"));
    const qint64 error = saveRow(s("gdrive"), s("y"), s("/mnt/y"), s("error"));
    platform.scriptedTable = std::optional<QList<MountTableEntry>>(); // unreadable
    // The second entry has the right point but the path Other instead of Music, so without a table
    // the point alone is not enough to call that row mounted.
    listMounts({ { s("gdrive{1}:Photos"), s("/mnt/p") }, { s("gdrive:Other"), s("/mnt/m") } });
    awaitTask(configuredMounts());
    EXPECT_EQ(statusOf(listed), s("mounted"));
    EXPECT_EQ(statusOf(gone), s("unmounted")); // the point is listed, but for another source
    EXPECT_EQ(statusOf(error), s("error"));

    // Blind: rclone fails too.
    awaitTask(Mount::updateStatus(listed, s("mounted")));
    // An error status carries no list, and the table is still unreadable, so nothing is left to
    // judge by. Writing unmounted now would be a guess about mounts that may well be alive.
    server.route("POST", s("/mount/listmounts"), [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response::json({ { "error", "boom" } }, 500);
    });
    const qsizetype from = appLogMessages().size();
    awaitTask(configuredMounts());
    EXPECT_EQ(statusOf(listed), s("mounted"));
    EXPECT_EQ(statusOf(error), s("error"));
    EXPECT_TRUE(mountTableLogHas(mountTableLogSince(from),
                                 s("configuredMounts: rclone did not answer mount/listmounts and there is no OS mount table; statuses kept")));
}

TEST_F(MountStateFakeTest, ASlowRcloneCannotHoldUpReconciliationWhileATableIsThere)
{
    const qint64 id = saveRow(s("gdrive"), s("a"), s("/mnt/a"), s("configured"));
    osTable({ s("/mnt/a") });
    // The reply comes after 3 s and the bound below is 2.5 s, so a pass that waited for rclone to
    // finish would fail, even with the right status.
    listMounts({}, 3000);
    const auto begun = std::chrono::steady_clock::now();
    awaitTask(configuredMounts());
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 2500ms);
    EXPECT_EQ(statusOf(id), s("mounted"));
}

// Reconciliation asks for the list anyway, so its answer doubles as proof that rclone is
// responsive. An empty list is enough to clear the flag.
TEST_F(MountStateFakeTest, ReconciliationClearsTheBusyFlagWhenRcloneAnswers)
{
    osTable({});
    listMounts({});
    RcloneMountQueue::markBusy();
    awaitTask(configuredMounts());
    EXPECT_FALSE(RcloneMountQueue::isBusy());
}

TEST_F(MountStateFakeTest, TheGateAsksRcloneOnlyWhileTheFlagIsSet)
{
    listMounts({});
    // The probe is handed over as a function, so the gate can skip the request altogether. The
    // limit is read when the probe runs, which is why the assignments to gateProbeLimit further
    // down take effect.
    const auto gate = [] { return RcloneMountQueue::mayMount([] { return RcloneMountQueue::askMountList(RcloneMountQueue::gateProbeLimit); }); };
    EXPECT_TRUE(awaitTask(gate()));
    // With the flag clear the gate opens without asking, so an ordinary mount costs no extra
    // request.
    EXPECT_TRUE(server.requestsTo(s("/mount/listmounts")).isEmpty());

    // An answer, even an error status, frees the gate; the line is logged once.
    // The limit is far above any answer time, so a loaded machine cannot turn
    // the answer into a time-out; the gate returns as soon as it arrives.
    RcloneMountQueue::gateProbeLimit = 60s;
    RcloneMountQueue::markBusy();
    server.route("POST", s("/mount/listmounts"), [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response::json({ { "error", "x" } }, 500);
    });
    const qsizetype from = appLogMessages().size();
    EXPECT_TRUE(awaitTask(gate()));
    EXPECT_FALSE(RcloneMountQueue::isBusy());
    // The flag is already free here, and clearing it once more must not log a second line.
    RcloneMountQueue::clear();
    EXPECT_EQ(mountTableLogSince(from).filter(s("mount: rclone answers mount/listmounts again; its mount lock is free")).size(), 1);

    // No answer in time: the flag stays. The reply is held far past the
    // limit, and its timer starts only after the probe's, so load cannot make
    // it arrive first.
    RcloneMountQueue::gateProbeLimit = 400ms;
    RcloneMountQueue::markBusy();
    listMounts({}, 60000);
    EXPECT_FALSE(awaitTask(gate()));
    EXPECT_TRUE(RcloneMountQueue::isBusy());
}

TEST_F(MountStateFakeTest, ATimedOutMountIsSettledByRclonesListOrTheSystemTable)
{
    // rclone lists the point at the second check.
    int asked = 0;
    // The first check finds an empty list and the second finds the mount. The log still says 4s
    // although each wait is 20 ms here, and three checks are logged as 6s: the seconds follow the
    // number of checks, not the time that passed.
    server.route("POST", s("/mount/listmounts"), [&asked](const FakeHttpServer::Request&) {
        ++asked;
        json list = json::array();
        if (asked >= 2)
            list.push_back({ { "Fs", "mem:" }, { "MountPoint", "/mnt/m" } });
        return FakeHttpServer::Response::json({ { "mountPoints", list } });
    });
    osTable({});
    qsizetype from = appLogMessages().size();
    EXPECT_EQ(awaitTask(RcloneMountQueue::settleTimedOutMount(s("/mnt/m"))), (MountSettleResult { MountOutcome::mounted, false }));
    EXPECT_TRUE(mountTableLogHas(mountTableLogSince(from),
                                 s("mount: request timed out but rclone now reports /mnt/m as mounted (after 4s); it succeeded")));

    // The system lists the link's target.
    TempEnvironment folders;
    const QString target = folders.makeDir(s("Volumes/G"));
    const QString link = folders.root() + s("/G");
    ASSERT_TRUE(QFile::link(target, link));
    // rclone lists nothing and the table names just the target, so success depends on following
    // the link to Volumes/G before comparing.
    listMounts({});
    osTable({ target });
    EXPECT_EQ(awaitTask(RcloneMountQueue::settleTimedOutMount(link)), (MountSettleResult { MountOutcome::mounted, false }));

    // rclone lists, the point never shows: unknown after three checks, flag unchanged.
    osTable({});
    from = appLogMessages().size();
    // The fake keeps counting across the earlier parts of this test, so the three checks are
    // measured as a difference.
    const qsizetype before = server.requestsTo(s("/mount/listmounts")).size();
    EXPECT_EQ(awaitTask(RcloneMountQueue::settleTimedOutMount(s("/mnt/never"))), (MountSettleResult { MountOutcome::unknown, false }));
    EXPECT_EQ(server.requestsTo(s("/mount/listmounts")).size() - before, 3);
    EXPECT_FALSE(RcloneMountQueue::isBusy());
    // The wording leaves the outcome open: rclone answered each time, so the mount may still be
    // under way and is not reported as failed.
    EXPECT_TRUE(mountTableLogHas(mountTableLogSince(from), s("is still not mounted after 6s; outcome unknown, it may yet appear")));
}

TEST_F(MountStateFakeTest, ARcloneThatStaysSilentMarksTheQueueBusyAtOnce)
{
    osTable({});
    listMounts({}, 3000);
    // The limit of 300 ms is well below the 3 s reply, so the first question already goes
    // unanswered. The action is passed in to set that limit without touching the shared one.
    const RcloneMountQueue::ListAction list = [] { return RcloneMountQueue::askMountList(300ms); };
    const RcloneMountQueue::OsTableAction table = [] { return MountTable::mountedPaths(true); };
    EXPECT_EQ(awaitTask(RcloneMountQueue::settleTimedOutMountWith(s("/mnt/m"), list, table)),
              (MountSettleResult { MountOutcome::unknown, true }));
    EXPECT_TRUE(RcloneMountQueue::isBusy());
    // Silence ends the checks after one request instead of three. More questions would only pile
    // up on an rclone that is stuck, and the flag now holds back further mounts until it answers.
    EXPECT_EQ(server.requestsTo(s("/mount/listmounts")).size(), 1);
}

} // namespace
