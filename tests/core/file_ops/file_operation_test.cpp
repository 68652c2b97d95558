// The explorer's file operations and their retries against a real rclone
// daemon (local and memory remotes), with the real job monitor; requests that
// must never go out are checked against a loopback fake.
#include "file_ops/file_operation.h"
#include "file_ops/file_operation_checks.h"

#include "db/job.h"
#include "db/job_database.h"
#include "jobs/core_stats_notifier.h"
#include "jobs/core_transferred_notifier.h"
#include "jobs/job_group_info.h"
#include "jobs/job_group_manager.h"
#include "jobs/job_status_notifier.h"
#include "jobs/job_status_source.h"
#include "rc/rclone_path.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/fake_http_server.h"
#include "support/forwarding_rc_proxy.h"
#include "support/text.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

namespace cirrodesk::test {
namespace {

using Json = nlohmann::ordered_json;

// Builds the entry the explorer would pass on. The name is the last part of the path, so
// "f1/a.txt" gives "a.txt" and an empty path gives an empty name, which stands for the top of a
// remote. Folders get size -1.
FileItem fileEntry(const QString& remote, const QString& path, bool isDir = false)
{
    FileItem item;
    item.remote = remote;
    item.path = path;
    item.name = path.section(QLatin1Char('/'), -1);
    item.isDir = isDir;
    item.size = isDir ? -1 : 0;
    return item;
}

// Wraps a plain value in a task, so a lambda can take the place of a hook that has to be awaited.
// The value is a by-value parameter and therefore lives in the coroutine itself, not in the
// caller's frame.
template <typename T>
QCoro::Task<T> readyValue(T value)
{
    co_return value;
}

// Runs the event loop of this thread while it waits, because timers and network replies handled
// here would stand still during a plain sleep. The condition is tested before the deadline, so a
// result that arrives in the last pass still counts.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Fresh monitoring singletons and a private job database, so every job an
// operation registers is followed by the real monitor.
void resetMonitoring()
{
    // The steps are cut to 20 and 30 milliseconds so that a job's end shows almost at once. The
    // one test that measures the real pace puts the default timing back itself.
    JobStatusNotifier::Timing timing;
    timing.tick = std::chrono::milliseconds(20);
    timing.cycle = std::chrono::milliseconds(20);
    timing.statusInterval = std::chrono::milliseconds(20);
    timing.publishDelay = std::chrono::milliseconds(30);
    timing.removePathDelay = std::chrono::milliseconds(30);
    JobStatusNotifier::resetForTests(timing);
    CoreTransferredNotifier::resetForTests();
    CoreStatsNotifier::resetForTests();
    JobGroupManager::resetForTests();
}

// The monitor files a job under its group name, so id 7 is looked up as "job/7". The result is
// null when the monitor has no such group, and callers that poll must allow for that.
std::shared_ptr<JobGroupInfo> groupOf(qint64 jobId)
{
    return JobGroupManager::instance().getJobGroupInfoNoWait(QStringLiteral("job/") + QString::number(jobId));
}

// Each test gets its own daemon, job database and monitor. Tests usually note daemonJobs, run an
// operation, take newJobs as the jobs it started, wait for each with waitForMonitoredEnd and then
// read the group and the files.
class FileOperationDaemonTest : public ApiDaemonTest {
protected:
    void SetUp() override
    {
        // The folders are redirected before the base set-up, so a database opened from then on
        // lands in the test's own environment. The lambdas ask for the root when they are called,
        // not when they are set.
        JobDatabase::debugSupportDirectory = [this] { return environment.root() + QStringLiteral("/support/Cirrodesk"); };
        JobDatabase::debugDocumentsDirectory = [this] { return environment.root() + QStringLiteral("/home/Documents"); };
        resetMonitoring();
        ApiDaemonTest::SetUp();
        // Taken after the set-up, so that newJobs can tell this test's groups from groups with an
        // earlier start time.
        startedAt = QDateTime::currentDateTime();
    }

    void TearDown() override
    {
        // The monitor is reset before the database is closed, and the directory hooks stay in
        // place until the close is over. They hold this, so they have to be cleared before the
        // fixture goes away.
        resetMonitoring();
        JobStatusSource::useDaemon();
        awaitTask(JobDatabase::closeDatabase());
        JobDatabase::debugSupportDirectory = nullptr;
        JobDatabase::debugDocumentsDirectory = nullptr;
        ApiDaemonTest::TearDown();
    }

    QString local(const QString& path) const { return daemon.localRoot() + QLatin1Char('/') + path; }

    // The daemon's job ids (rclone numbers every call, synchronous ones too).
    QList<qint64> daemonJobs() const
    {
        // Sorted, so that a test sees the ids in the order the daemon gave them out. An answer
        // without a job list gives an empty result rather than an error.
        QList<qint64> ids;
        const auto answer = daemon.call(QStringLiteral("job/list"));
        for (const auto& id : answer.body.value("jobids", Json::array()))
            ids.append(id.get<qint64>());
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // The jobs started since before that an operation of this test
    // registered with the monitor (each test has a daemon of its own, whose
    // job numbers start again at 1).
    QList<qint64> newJobs(const QList<qint64>& before) const
    {
        // With 1 and 2 noted before and 1 to 5 listed now, 3 to 5 are candidates, and those with a
        // group that began in this test are kept. Ids taken by the test's own direct daemon calls
        // drop out here, because the monitor has no group for them.
        QList<qint64> out;
        for (qint64 id : daemonJobs()) {
            const auto group = groupOf(id);
            if (!before.contains(id) && group && group->startTime >= startedAt)
                out.append(id);
        }
        return out;
    }

    // Lower bound for the start time of the groups that newJobs accepts.
    QDateTime startedAt;

    // Waits until the monitor has followed the job to its end.
    static void waitForMonitoredEnd(qint64 jobId)
    {
        // A timeout ends this helper but not the calling test, so callers that go on to read the
        // group look it up again.
        ASSERT_TRUE(waitUntil([jobId] {
            const auto group = groupOf(jobId);
            return group && group->finished;
        })) << "job " << jobId << " did not end";
    }

    // The files below the memory remote's path, recursively, sorted.
    QStringList memoryFiles(const QString& path) const
    {
        // The listing is made from the top of the remote, so the names keep the folder: a file
        // a.txt in dst comes back as "dst/a.txt". Folders are left out, which means an empty
        // folder does not show here.
        const auto answer = daemon.call(QStringLiteral("operations/list"),
                                        { { "fs", "mem:" }, { "remote", path.toStdString() },
                                          { "opt", { { "recurse", true }, { "filesOnly", true } } } });
        QStringList names;
        for (const auto& entry : answer.body.value("list", Json::array()))
            names.append(QString::fromStdString(entry.value("Path", std::string())));
        names.sort();
        return names;
    }
};

} // namespace

TEST_F(FileOperationDaemonTest, CopyOfTwoFoldersSelectionStartsOneJobPerFolderAndCopiesExactlyTheSelection)
{
    // Each folder also holds a left.txt that is not selected, so a copy of the whole folder would
    // show in the final listing.
    for (const char* name : { "f1/a.txt", "f1/b.txt", "f1/left.txt", "f2/c.txt", "f2/left.txt" })
        writeFile(local(s(name)), QByteArray("data ") + name);
    ASSERT_TRUE(daemon.call("operations/mkdir", { { "fs", "mem:" }, { "remote", "dst" } }).ok());
    const QList<qint64> before = daemonJobs();

    const qint64 last = awaitTask(FileOperation::copyFileItems(
        &view, { fileEntry("local", "f1/a.txt"), fileEntry("local", "f1/b.txt"), fileEntry("local", "f2/c.txt") },
        fileEntry("mem", "dst", true)));

    const QList<qint64> started = newJobs(before);
    // The selection is grouped by parent folder: f1 gives one job for its two files and f2 gives
    // one for its single file. The returned id belongs to one of the two.
    ASSERT_EQ(started.size(), 2);
    EXPECT_TRUE(started.contains(last));
    QList<int> ruleCounts;
    for (qint64 id : started) {
        waitForMonitoredEnd(id);
        const auto group = groupOf(id);
        ASSERT_TRUE(group);
        EXPECT_EQ(group->jobGroupType, JobGroupType::copy);
        EXPECT_EQ(group->errors, 0);
        EXPECT_EQ(group->dstRemote, "mem:dst");
        EXPECT_TRUE(group->srcRemote == "local:f1" || group->srcRemote == "local:f2") << group->srcRemote.toStdString();
        ASSERT_TRUE(group->retrySpec);
        // The address is taken of the variant inside the optional, which is why the optional is
        // asserted first. get_if gives null for another kind of record instead of throwing.
        const auto* spec = std::get_if<TransferRetrySpec>(&*group->retrySpec);
        ASSERT_TRUE(spec);
        EXPECT_EQ(spec->srcFs, group->srcRemote);
        // A copy changes nothing at its source, so the destination is the one path to refresh.
        EXPECT_EQ(spec->refreshPaths, QStringList { "mem:dst" });
        EXPECT_TRUE(spec->excludeSystemFiles);
        EXPECT_FALSE(spec->extraConfig);
        ruleCounts.append(static_cast<int>(spec->includeRules.size()));
        EXPECT_TRUE(group->canRetry());
    }
    std::sort(ruleCounts.begin(), ruleCounts.end());
    // The two files of one folder share one rule.
    EXPECT_EQ(ruleCounts, (QList<int> { 1, 1 }));
    EXPECT_EQ(memoryFiles("dst"), (QStringList { "dst/a.txt", "dst/b.txt", "dst/c.txt" }));
}

// Folders selected in the explorer and copied to the top level of a
// bucket-based remote each become a bucket, though the folder they are in also
// holds a file: only what the selection picks counts.
TEST_F(FileOperationDaemonTest, FoldersSelectedBesideAFileAndCopiedToTheTopOfABucketRemoteEachBecomeABucket)
{
    // The file beside.txt lies next to the two picked folders but is not part of the selection, so
    // it must not turn up on the remote.
    for (const char* name : { "picked/f1/a.txt", "picked/f2/b.txt", "picked/beside.txt" })
        writeFile(local(s(name)), QByteArray("data ") + name);
    const QList<qint64> before = daemonJobs();

    const qint64 last = awaitTask(FileOperation::copyFileItems(
        &view, { fileEntry("local", "picked/f1", true), fileEntry("local", "picked/f2", true) },
        fileEntry("mem", "", true)));

    ASSERT_GT(last, 0);
    const QList<qint64> started = newJobs(before);
    // Both folders share the parent "picked", so one job covers them.
    ASSERT_EQ(started.size(), 1);
    waitForMonitoredEnd(started.constFirst());
    const auto group = groupOf(started.constFirst());
    ASSERT_TRUE(group);
    EXPECT_EQ(group->errors, 0);
    // A job can end without errors while a step around it failed, so the logged calls are checked
    // as well.
    for (const LoggedApiCall& call : calls)
        EXPECT_NE(call.status, OperationStatus::failed) << call.text.toStdString();
    // Lists the whole remote: f1 and f2 are at its top level, with no "picked" above them.
    EXPECT_EQ(memoryFiles(""), (QStringList { "f1/a.txt", "f2/b.txt" }));
}

// At the monitor's own cycle of a second, a copy made in the explorer is
// asked about once a second once its first looks (soon after its start,
// then further apart) reach that cycle: one look at its status, one at its
// statistics and one at its transferred files, no more; its end shows at the
// first look after rclone's end. The bandwidth limit makes
// the copy run about four seconds.
TEST_F(FileOperationDaemonTest, ARunningCopyIsLookedAtOnceASecondAndItsEndShowsAtTheNextLook)
{
    // Replaces the 20 millisecond timing from the set-up with the default one, since the pace
    // itself is what this test measures.
    JobStatusNotifier::resetForTests(JobStatusNotifier::Timing {});
    ForwardingRcProxy proxy(daemon);
    ASSERT_TRUE(proxy.listen());
    QElapsedTimer clock;
    // A look's time on the wall clock, which rclone's own times are on.
    const QDateTime clockStarted = QDateTime::currentDateTime();
    clock.start();
    // The rule and the test share this list. Each request is noted with its path and the
    // milliseconds since the clock started.
    auto looks = std::make_shared<QList<std::pair<QString, qint64>>>();
    proxy.setRule([looks, &clock](const FakeHttpServer::Request& request) -> std::optional<ForwardingRcProxy::Decision> {
        looks->append({ request.path, clock.elapsed() });
        // Returning no decision leaves the request alone; the rule is there to watch, not to
        // change an answer.
        return std::nullopt;
    });
    QString address = proxy.url();
    if (address.endsWith(u'/'))
        address.chop(1);
    // Points the application at the proxy, so that its own requests pass through the rule above.
    select(address, daemon.user(), daemon.password());
    // At the 150 KiB a second set below, 600 KiB take about 4 seconds, long enough for the looks
    // to settle at one a second.
    writeFile(local(s("slow/big.bin")), QByteArray(600 * 1024, 'b'));
    ASSERT_TRUE(daemon.call("operations/mkdir", { { "fs", "mem:" }, { "remote", "dst" } }).ok());
    ASSERT_TRUE(daemon.call("core/bwlimit", { { "rate", "150k" } }).ok());

    const qint64 id
        = awaitTask(FileOperation::copyFileItems(&view, { fileEntry("local", "slow/big.bin") }, fileEntry("mem", "dst", true)));
    ASSERT_GT(id, 0);
    QDateTime seen;
    // Notes the wall clock time in the first pass that finds the group finished. An invalid
    // QDateTime means not seen yet, so seen doubles as the condition.
    ASSERT_TRUE(waitUntil([&seen, id] {
        const auto group = groupOf(id);
        if (group && group->finished)
            seen = QDateTime::currentDateTime();
        return seen.isValid();
    }, 30000));
    ASSERT_TRUE(daemon.call("core/bwlimit", { { "rate", "off" } }).ok());
    // Recording stops before the list is read, so later requests cannot change the numbers.
    proxy.setRule({});

    const auto status = daemon.call("job/status", { { "jobid", id } });
    // A missing key gives an empty string and so an invalid time, which the assertion below
    // catches before the times are used.
    const auto time = [&status](const char* key) {
        return QDateTime::fromString(QString::fromStdString(status.body.value(key, std::string())), Qt::ISODateWithMs);
    };
    const QDateTime started = time("startTime");
    const QDateTime ended = time("endTime");
    ASSERT_TRUE(started.isValid() && ended.isValid());
    const qint64 ran = started.msecsTo(ended);
    // The pace checks below mean little for a copy that ended at once, so the length of the run is
    // checked first.
    EXPECT_GT(ran, 3000) << "the limit did not slow the copy";

    QMap<QString, QList<qint64>> times;
    // Sorts the looks by path. Within a path they stay in order of arrival, which the gap checks
    // below depend on.
    for (const auto& [path, at] : std::as_const(*looks))
        times[path].append(at);
    const QList<qint64> statusLooks = times.value(s("/job/status"));
    // The end shows at the first look after it, however slow the machine:
    // no second look at the status came between rclone's end and the end
    // shown, and that took a cycle and a look, not many.
    qsizetype looksAfterTheEnd = 0;
    // Looks are timed from the start of the clock, so each is moved onto the wall clock before it
    // is compared with rclone's end time. With an end at 4.2 s and looks at 3.9 and 4.9 s, the
    // second is the one look allowed.
    for (const qint64 at : statusLooks) {
        const QDateTime asked = clockStarted.addMSecs(at);
        if (asked >= ended && asked <= seen)
            ++looksAfterTheEnd;
    }
    EXPECT_LE(looksAfterTheEnd, 1) << "ran " << ran << " ms";
    EXPECT_LT(ended.msecsTo(seen), 3000) << "ran " << ran << " ms";
    ASSERT_GE(statusLooks.size(), 2);
    // Index of the first look that came at least 900 ms after the one before it. With looks at
    // 100, 300, 800, 1800 and 2800 ms the gaps are 200, 500, 1000 and 1000, so settled becomes 3.
    // From there on a shorter gap is an error; -1 means the pace was not reached.
    qsizetype settled = -1;
    for (qsizetype i = 1; i < statusLooks.size(); ++i) {
        const qint64 gap = statusLooks.at(i) - statusLooks.at(i - 1);
        if (settled < 0 && gap >= 900)
            settled = i;
        if (settled >= 0) {
            EXPECT_GE(gap, 900) << "look " << i << " of " << statusLooks.size();
        }
    }
    ASSERT_GE(settled, 0) << "the looks never settled at a second";
    // About one of each a second while it ran, after the first few.
    const qsizetype seconds = ran / 1000;
    // For a run of 4 seconds at most 5 status looks may follow from the settled one on, counting
    // that one.
    EXPECT_LE(statusLooks.size() - settled, seconds + 1);
    // The statistics and the transferred files at the same pace while it
    // ran (the last ones of its end come after the status that saw it).
    for (const QString& path : { s("/core/stats"), s("/core/transferred") }) {
        QList<qint64> running;
        for (const qint64 at : times.value(path)) {
            // Leaves out the quick first looks and those made around the end, so that just the
            // steady part is measured. Both bounds are strict.
            if (at > statusLooks.at(settled) && at < statusLooks.constLast())
                running.append(at);
        }
        // The lower bound allows for the seconds before the pace settled: a 4 second run needs at
        // least 1 look at each path. The types are signed, so a short run gives a bound below zero
        // and not a huge number.
        EXPECT_GE(running.size(), seconds - 3) << path.toStdString();
        // The limit is 800 ms here against 900 for the status, which leaves these requests more
        // room to drift.
        for (qsizetype i = 1; i < running.size(); ++i)
            EXPECT_GE(running.at(i) - running.at(i - 1), 800) << path.toStdString() << " look " << i;
    }
    EXPECT_EQ(memoryFiles("dst"), QStringList { "dst/big.bin" });
}

// The selection mixes a file and a folder of the same parent, which one job moves together;
// stay.txt shows that the parent itself is not moved.
TEST_F(FileOperationDaemonTest, MoveTakesTheSelectionAndLeavesTheRestOfTheFolder)
{
    for (const char* name : { "m/a.txt", "m/sub/in.txt", "m/stay.txt" })
        writeFile(local(s(name)), name);
    ASSERT_TRUE(daemon.call("operations/mkdir", { { "fs", "mem:" }, { "remote", "to" } }).ok());
    const QList<qint64> before = daemonJobs();
    awaitTask(FileOperation::moveFileItems(&view, { fileEntry("local", "m/a.txt"), fileEntry("local", "m/sub", true) },
                                           fileEntry("mem", "to", true)));
    const QList<qint64> started = newJobs(before);
    ASSERT_EQ(started.size(), 1);
    waitForMonitoredEnd(started.first());
    const auto group = groupOf(started.first());
    EXPECT_EQ(group->jobGroupType, JobGroupType::move);
    EXPECT_EQ(group->srcRemote, "local:m");
    EXPECT_EQ(group->dstRemote, "mem:to");
    const auto& spec = std::get<TransferRetrySpec>(*group->retrySpec);
    // A move changes both ends, so the source folder is refreshed too, after the destination.
    EXPECT_EQ(spec.refreshPaths, (QStringList { "mem:to", "local:m" }));
    // A move keeps this off, unlike the plain copy above where it is on.
    EXPECT_FALSE(spec.excludeSystemFiles);
    EXPECT_FALSE(spec.onJobFinished); // no clean-up off object storage
    EXPECT_EQ(memoryFiles("to"), (QStringList { "to/a.txt", "to/sub/in.txt" }));
    EXPECT_FALSE(QFileInfo::exists(local("m/a.txt")));
    // The folder has to go as well, not just the file in it: a move that left an empty m/sub would
    // fail here.
    EXPECT_FALSE(QFileInfo::exists(local("m/sub")));
    EXPECT_TRUE(QFileInfo::exists(local("m/stay.txt")));
}

TEST_F(FileOperationDaemonTest, UploadAndDownloadGoThroughTheLocalDiskAsMonitoredCopies)
{
    // Files picked from the operating system carry their full local path.
    const QString outside = daemon.root() + QStringLiteral("/picked");
    // The two files share a folder, so an upload of the whole folder would show not-picked.txt in
    // the box.
    writeFile(outside + "/up.txt", "up");
    writeFile(outside + "/not-picked.txt", "no");
    FileItem picked = fileEntry("local", outside + "/up.txt");
    ASSERT_TRUE(daemon.call("operations/mkdir", { { "fs", "mem:" }, { "remote", "box" } }).ok());
    QList<qint64> before = daemonJobs();
    awaitTask(FileOperation::uploadFileItems(&view, { picked }, fileEntry("mem", "box", true)));
    QList<qint64> started = newJobs(before);
    ASSERT_EQ(started.size(), 1);
    waitForMonitoredEnd(started.first());
    EXPECT_EQ(groupOf(started.first())->jobGroupType, JobGroupType::upload);
    // The source is recorded as the bare folder path, with no "local:" in front, unlike a copy
    // from the local remote.
    EXPECT_EQ(groupOf(started.first())->srcRemote, outside);
    EXPECT_EQ(memoryFiles("box"), QStringList { "box/up.txt" });

    // With no default download folder the picker decides; picking none
    // starts nothing.
    int asked = 0;
    std::optional<QString> answer;
    // The hook reads answer by reference, so a later assignment changes what the next call picks:
    // nothing the first time, then a folder. The count shows that it was really asked.
    FileOperation::pickDownloadFolder = [&asked, &answer]() {
        ++asked;
        return readyValue(answer);
    };
    before = daemonJobs();
    awaitTask(FileOperation::downloadFilesLocalRclone(&view, { fileEntry("mem", "box/up.txt") }));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(newJobs(before).isEmpty());

    answer = daemon.root() + QStringLiteral("/downloads");
    QDir().mkpath(*answer);
    awaitTask(FileOperation::downloadFilesLocalRclone(&view, { fileEntry("mem", "box/up.txt") }));
    // The list noted before the first download still serves, because that download started no job.
    started = newJobs(before);
    ASSERT_EQ(started.size(), 1);
    waitForMonitoredEnd(started.first());
    const auto group = groupOf(started.first());
    EXPECT_EQ(group->jobGroupType, JobGroupType::download);
    // For a single file the recorded destination ends in the file's name, while the refresh path
    // below is the folder that holds it.
    EXPECT_EQ(group->dstRemote, *answer + "/up.txt");
    EXPECT_EQ(std::get<TransferRetrySpec>(*group->retrySpec).refreshPaths, QStringList { "/:" + *answer });
    EXPECT_EQ(readFile(*answer + "/up.txt"), "up");
}

TEST_F(FileOperationDaemonTest, DeleteOfTwoFoldersAndThreeFilesPurgesEachFolderAndDeletesTheFilesInOneJob)
{
    // The brackets in "c[1].txt" have a meaning in rclone's filter patterns, so this name shows
    // that files are deleted by their literal names. The folder keep and the file keep.txt are
    // near matches that must stay.
    for (const char* name : { "d/x1/in.txt", "d/x2/deep/in.txt", "d/a.txt", "d/b.txt", "d/c[1].txt", "d/keep.txt",
                              "d/keep/inner.txt" })
        writeFile(local(s(name)), "x");
    const QList<qint64> before = daemonJobs();

    // Folders and files are mixed on purpose, to show that the selection is split by kind and not
    // by position.
    const qint64 last = awaitTask(FileOperation::deleteFileItems(
        &view, { fileEntry("local", "d/x1", true), fileEntry("local", "d/a.txt"), fileEntry("local", "d/x2", true),
                 fileEntry("local", "d/b.txt"), fileEntry("local", "d/c[1].txt") }));

    const QList<qint64> started = newJobs(before);
    // Two folders give two purge jobs, and the three files together give one more.
    ASSERT_EQ(started.size(), 3);
    EXPECT_TRUE(started.contains(last));
    QStringList purged;
    QStringList deletedFiles;
    for (qint64 id : started) {
        waitForMonitoredEnd(id);
        const auto group = groupOf(id);
        ASSERT_TRUE(group);
        EXPECT_EQ(group->jobGroupType, JobGroupType::delete_);
        const auto* spec = std::get_if<DeleteRetrySpec>(&*group->retrySpec);
        ASSERT_TRUE(spec);
        EXPECT_EQ(spec->refreshPaths, QStringList { "local:d" });
        // A folder job records the folder's own path, while the job for several files records
        // their parent, "d", together with the list of files.
        if (spec->kind == DeleteRetryKind::directory) {
            EXPECT_TRUE(group->isDirectory);
            purged.append(spec->path);
        } else {
            EXPECT_EQ(spec->kind, DeleteRetryKind::files);
            EXPECT_EQ(spec->path, "d");
            deletedFiles = spec->files;
        }
    }
    purged.sort();
    EXPECT_EQ(purged, (QStringList { "d/x1", "d/x2" }));
    // The list is compared unsorted, so the order of the selection has to be kept once the folders
    // are taken out.
    EXPECT_EQ(deletedFiles, (QStringList { "d/a.txt", "d/b.txt", "d/c[1].txt" }));
    for (const char* gone : { "d/x1", "d/x2", "d/a.txt", "d/b.txt", "d/c[1].txt" })
        EXPECT_FALSE(QFileInfo::exists(local(s(gone)))) << gone;
    EXPECT_TRUE(QFileInfo::exists(local("d/keep.txt")));
    EXPECT_TRUE(QFileInfo::exists(local("d/keep/inner.txt")));

    // One file alone goes through operations/deletefile.
    const QList<qint64> beforeSingle = daemonJobs();
    const qint64 single = awaitTask(FileOperation::deleteFileItems(&view, { fileEntry("local", "d/keep.txt") }));
    // Compares the whole list, so a second job started for the same file would be noticed.
    EXPECT_EQ(newJobs(beforeSingle), QList<qint64> { single });
    waitForMonitoredEnd(single);
    EXPECT_EQ(std::get<DeleteRetrySpec>(*groupOf(single)->retrySpec).kind, DeleteRetryKind::file);
    EXPECT_FALSE(QFileInfo::exists(local("d/keep.txt")));
}

TEST_F(FileOperationDaemonTest, RenameOntoAnExistingNameOrWithAPathInTheNameIsRefused)
{
    writeFile(local("r/a.txt"), "A");
    writeFile(local("r/b.txt"), "B");
    writeFile(local("r/sub/inner.txt"), "I");
    // The two names differ by letter case alone, so they are separate files only on a
    // case-sensitive file system.
    writeFile(local("r/case.txt"), "lower");
    writeFile(local("r/CASE.txt"), "upper");
    const QList<qint64> before = daemonJobs();

    // A taken name is refused whether it belongs to a file or to a folder.
    for (const char* taken : { "b.txt", "sub" })
        EXPECT_FALSE(awaitTask(FileOperation::renameFileItem(&view, fileEntry("local", "r/a.txt"), s(taken)))) << taken;
    // A change of letter case only is checked against the folder's listing.
    EXPECT_FALSE(awaitTask(FileOperation::renameFileItem(&view, fileEntry("local", "r/case.txt"), "CASE.txt")));
    EXPECT_EQ(readFile(local("r/CASE.txt")), "upper");
    // The bad names cover both separators, the two folder names, a leading NUL, a tab and the
    // empty name. The NUL is built from a QChar, because a C string would end at it.
    for (const QString& bad : { s("x/y.txt"), s(".."), s("."), s("a\\b"), QString(QChar(0)) + "z", s("tab\there"), s("") })
        EXPECT_FALSE(awaitTask(FileOperation::renameFileItem(&view, fileEntry("local", "r/a.txt"), bad)))
            << bad.toStdString();
    // A refusal must come before a job is started, so there must be none to find here.
    EXPECT_TRUE(newJobs(before).isEmpty());
    EXPECT_EQ(readFile(local("r/a.txt")), "A");
    EXPECT_EQ(readFile(local("r/b.txt")), "B");
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.last().kind, "Rename");
    EXPECT_EQ(calls.last().status, OperationStatus::failed);

    // A free name goes ahead: a file by a single-file move, a folder by a
    // whole-folder move.
    ASSERT_TRUE(awaitTask(FileOperation::renameFileItem(&view, fileEntry("local", "r/a.txt"), "c.txt")));
    ASSERT_TRUE(awaitTask(FileOperation::renameFileItem(&view, fileEntry("local", "r/sub", true), "moved")));
    // Also a change of letter case only, but this time there is no B.txt in the folder, so it goes
    // ahead.
    ASSERT_TRUE(awaitTask(FileOperation::renameFileItem(&view, fileEntry("local", "r/b.txt"), "B.txt")));
    const QList<qint64> started = newJobs(before);
    ASSERT_EQ(started.size(), 3);
    for (qint64 id : started) {
        waitForMonitoredEnd(id);
        const auto group = groupOf(id);
        EXPECT_EQ(group->jobGroupType, JobGroupType::rename);
        EXPECT_EQ(group->errors, 0);
        const auto& spec = std::get<RenameRetrySpec>(*group->retrySpec);
        // A rename stays within one folder, so a single refresh path is enough.
        EXPECT_EQ(spec.refreshPaths, QStringList { "local:r" });
        EXPECT_FALSE(spec.isObjectStorage);
    }
    EXPECT_EQ(readFile(local("r/c.txt")), "A");
    EXPECT_FALSE(QFileInfo::exists(local("r/a.txt")));
    EXPECT_EQ(readFile(local("r/moved/inner.txt")), "I");
    EXPECT_FALSE(QFileInfo::exists(local("r/sub")));
    EXPECT_EQ(readFile(local("r/B.txt")), "B");

    // Retrying the file's rename after an item appeared at its old name would
    // replace the renamed file: refused, nothing moves.
    writeFile(local("r/a.txt"), "A2");
    for (qint64 id : started) {
        const auto group = groupOf(id);
        // Picks the job that turned a.txt into c.txt. Replaying it would move the new a.txt,
        // holding "A2", over c.txt, which holds "A".
        if (std::get<RenameRetrySpec>(*group->retrySpec).oldPath == "r/a.txt") {
            EXPECT_FALSE(awaitTask(FileOperation::retryJob(&view, group)));
        }
    }
    EXPECT_EQ(readFile(local("r/c.txt")), "A");
    EXPECT_EQ(readFile(local("r/a.txt")), "A2");
}

// The memory backend moves a folder file by file: the rename removes the
// folder left under the old name, and says so when it cannot.
TEST_F(FileOperationDaemonTest, RenamingAFolderOnAMemoryRemoteLeavesNothingAtTheOldName)
{
    writeFile(local("up/a.txt"), "A");
    writeFile(local("up/b.keep"), "B");
    // Puts the same two files into two top-level folders: "old" for the rename that succeeds in
    // full and "kept" for the one that cannot.
    for (const char* folder : { "old", "kept" })
        ASSERT_TRUE(daemon.call("sync/copy", { { "srcFs", local("up").toStdString() }, { "dstFs", std::string("mem:") + folder } }).ok());
    // Lists one level, folders included, unlike memoryFiles, because the question here is whether
    // a folder name is still there.
    const auto names = [this](const QString& folder) {
        QStringList out;
        const auto answer = daemon.call("operations/list", { { "fs", "mem:" }, { "remote", folder.toStdString() } });
        for (const auto& entry : answer.body.value("list", Json::array()))
            out.append(QString::fromStdString(entry.value("Name", std::string())));
        out.sort();
        return out;
    };

    const QList<qint64> before = daemonJobs();
    ASSERT_TRUE(awaitTask(FileOperation::renameFileItem(&view, fileEntry("mem", "old", true), "new")));
    ASSERT_EQ(newJobs(before).size(), 1);
    const qint64 renamed = newJobs(before).constFirst();
    waitForMonitoredEnd(renamed);
    // The old folder may go after the monitor has shown the end of the move, so its absence is
    // waited for and not checked once.
    ASSERT_TRUE(waitUntil([&] { return !names("").contains("old"); }, 10000)) << names("").join(',').toStdString();
    EXPECT_EQ(names("new"), (QStringList { "a.txt", "b.keep" }));
    EXPECT_EQ(groupOf(renamed)->errors, 0);

    // A file the move does not take (excluded by the daemon's own filter)
    // keeps the old folder: the rename says it is still there.
    ASSERT_TRUE(daemon.call("options/set", { { "filter", { { "ExcludeRule", Json::array({ "*.keep" }) } } } }).ok());
    const QList<qint64> beforeKept = daemonJobs();
    ASSERT_TRUE(awaitTask(FileOperation::renameFileItem(&view, fileEntry("mem", "kept", true), "moved")));
    ASSERT_EQ(newJobs(beforeKept).size(), 1);
    const qint64 partly = newJobs(beforeKept).constFirst();
    waitForMonitoredEnd(partly);
    // The failed removal is added to the move's own group. It can come after the job's end, so the
    // count is polled until it reaches 1.
    ASSERT_TRUE(waitUntil([&] { return groupOf(partly)->errors == 1; }, 10000));
    EXPECT_TRUE(groupOf(partly)->lastError.contains("\"kept\" was renamed, but the folder under its old name could not be removed"))
        << groupOf(partly)->lastError.toStdString();
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const LoggedApiCall& call) {
        return call.kind == "Rename" && call.level == "WARNING" && call.status == OperationStatus::failed;
    }));
    // The old folder has to survive, since it still holds the file that was not moved.
    EXPECT_TRUE(names("").contains("kept"));
}

TEST_F(FileOperationDaemonTest, NewFolderIsCheckedAfterItsJob)
{
    // The memory backend keeps no empty folder inside a bucket.
    ASSERT_TRUE(daemon.call("operations/mkdir", { { "fs", "mem:" }, { "remote", "bucket" } }).ok());
    QDir().mkpath(local("n"));
    const QList<qint64> before = daemonJobs();
    // The same call on two backends: on the local disk the folder is there afterwards, while the
    // memory remote's job ends without having made one.
    awaitTask(FileOperation::createDirectory(&view, fileEntry("local", "n", true), "fresh"));
    awaitTask(FileOperation::createDirectory(&view, fileEntry("mem", "bucket", true), "empty"));
    const QList<qint64> started = newJobs(before);
    ASSERT_EQ(started.size(), 2);
    for (qint64 id : started)
        waitForMonitoredEnd(id);
    // Each job writes its start, then its check once it ended.
    ASSERT_TRUE(waitUntil([&] {
        return std::count_if(calls.begin(), calls.end(), [](const LoggedApiCall& c) {
                   return c.kind == "New Folder" && c.status != OperationStatus::started;
               })
            == 2;
    }));

    EXPECT_TRUE(QFileInfo(local("n/fresh")).isDir());
    std::shared_ptr<JobGroupInfo> memoryGroup;
    // The jobs are told apart by their destination, so their order does not matter.
    for (qint64 id : started)
        if (groupOf(id)->dstRemote.startsWith("mem:"))
            memoryGroup = groupOf(id);
    ASSERT_TRUE(memoryGroup);
    EXPECT_EQ(memoryGroup->dstRemote, "mem:bucket/empty");
    // The error comes from the check after the job and is written into the group, so the interface
    // shows a failure although the backend made no complaint.
    EXPECT_EQ(memoryGroup->errors, 1);
    EXPECT_TRUE(memoryGroup->lastError.contains("\"empty\" was not created")) << memoryGroup->lastError.toStdString();
    bool sawInfo = false;
    bool sawWarning = false;
    // The start entries share this kind, so the loop picks by level and status: an INFO line for
    // the folder that exists and a failed WARNING for the one that does not.
    for (const LoggedApiCall& call : calls) {
        if (call.kind != "New Folder")
            continue;
        if (call.level == "INFO" && call.text == "local:n/fresh")
            sawInfo = true;
        if (call.level == "WARNING" && call.status == OperationStatus::failed)
            sawWarning = true;
    }
    EXPECT_TRUE(sawInfo);
    EXPECT_TRUE(sawWarning);
    // A new folder can be retried from its record alone.
    EXPECT_TRUE(memoryGroup->canRetry());
}

TEST_F(FileOperationDaemonTest, RetryReplaysTheRecordedCopyOnceAndRenamesFromTheRecord)
{
    writeFile(local("src/a.txt"), "one");
    writeFile(local("src/other.txt"), "not selected");
    ASSERT_TRUE(daemon.call("operations/mkdir", { { "fs", "mem:" }, { "remote", "dst" } }).ok());
    // The last two arguments are what the record shows below: the first adds a checksum setting to
    // the extra configuration and the second turns off the exclusion of system files.
    const qint64 first = awaitTask(FileOperation::copyFileItems(&view, { fileEntry("local", "src/a.txt") },
                                                                fileEntry("mem", "dst", true), true, false));
    ASSERT_GT(first, 0);
    waitForMonitoredEnd(first);
    const auto record = groupOf(first);
    ASSERT_TRUE(record->retrySpec);
    ASSERT_TRUE(std::holds_alternative<TransferRetrySpec>(*record->retrySpec));
    const auto& spec = std::get<TransferRetrySpec>(*record->retrySpec);
    ASSERT_TRUE(spec.extraConfig);
    EXPECT_TRUE(spec.extraConfig->contains("checksum"));
    EXPECT_FALSE(spec.excludeSystemFiles);
    // Removes the copied file, so that its presence after the retry proves the replay did real
    // work.
    ASSERT_TRUE(daemon.call("operations/deletefile", { { "fs", "mem:" }, { "remote", "dst/a.txt" } }).ok());

    const QList<qint64> before = daemonJobs();
    ASSERT_TRUE(awaitTask(FileOperation::retryJob(&view, record)));
    const QList<qint64> started = newJobs(before);
    ASSERT_EQ(started.size(), 1);
    waitForMonitoredEnd(started.first());
    EXPECT_EQ(memoryFiles("dst"), QStringList { "dst/a.txt" });
    const auto replay = groupOf(started.first());
    ASSERT_TRUE(replay->retrySpec);
    ASSERT_TRUE(std::holds_alternative<TransferRetrySpec>(*replay->retrySpec));
    EXPECT_EQ(replay->srcRemote, record->srcRemote);
    // The replay is a job of its own with its own group, but it must carry the same source,
    // destination, rules and extra settings as the first, so that it can be retried in turn.
    EXPECT_EQ(replay->dstRemote, record->dstRemote);
    const auto& replaySpec = std::get<TransferRetrySpec>(*replay->retrySpec);
    EXPECT_EQ(replaySpec.includeRules, spec.includeRules);
    EXPECT_EQ(replaySpec.extraConfig, spec.extraConfig);
    EXPECT_TRUE(replay->canRetry());

    // The same record offers no second retry.
    EXPECT_FALSE(awaitTask(FileOperation::retryJob(&view, record)));
    EXPECT_TRUE(appLogMessages().last().endsWith("cannot be retried: alreadyStarted"))
        << appLogMessages().last().toStdString();

    // A rename without a retry record is rebuilt from the record: a source
    // that rclone reports as a folder becomes a whole-folder move with a
    // record of its own; a file is moved as the record describes it.
    writeFile(local("ren/old/inner.txt"), "folder");
    writeFile(local("ren/old.txt"), "file");
    // Builds a finished rename group with paths alone and no retrySpec, so the retry has to work
    // out the rest from the source and destination.
    auto renameRecord = [](const QString& from, const QString& to) {
        return std::make_shared<JobGroupInfo>(QString(), to, "job/9999", JobGroupType::rename, QString(), from,
                                              QDateTime::currentDateTime(), true);
    };
    const QList<qint64> beforeRename = daemonJobs();
    // The two renames differ in what their source is on disk. The record says nothing of that, so
    // it has to be asked of rclone.
    const auto folderRecord = renameRecord("local:ren/old", "local:ren/new");
    ASSERT_TRUE(awaitTask(FileOperation::retryJob(&view, folderRecord)));
    // The flag is set on the old record once its retry has started, and it blocks a second one.
    EXPECT_TRUE(folderRecord->retryStarted);
    const auto fileRecord = renameRecord("local:ren/old.txt", "local:ren/new.txt");
    ASSERT_TRUE(awaitTask(FileOperation::retryJob(&view, fileRecord)));
    const QList<qint64> renameJobs = newJobs(beforeRename);
    ASSERT_EQ(renameJobs.size(), 2);
    for (qint64 id : renameJobs)
        waitForMonitoredEnd(id);
    EXPECT_EQ(readFile(local("ren/new/inner.txt")), "folder");
    EXPECT_EQ(readFile(local("ren/new.txt")), "file");
    for (qint64 id : renameJobs) {
        const auto renamed = groupOf(id);
        EXPECT_EQ(renamed->jobGroupType, JobGroupType::rename);
        EXPECT_TRUE(renamed->canRetry());
        // The file's job comes out without a retrySpec, yet canRetry holds for it, since such a
        // rename can be rebuilt from its record again.
        if (renamed->dstRemote == "local:ren/new.txt") {
            EXPECT_FALSE(renamed->retrySpec);
            continue;
        }
        ASSERT_TRUE(renamed->retrySpec);
        const auto& rebuilt = std::get<RenameRetrySpec>(*renamed->retrySpec);
        EXPECT_EQ(rebuilt.remote, "local");
        EXPECT_EQ(rebuilt.oldPath, "ren/old");
        // The recorded "local:ren/new" is split at the remote, so the rebuilt paths are relative
        // to it.
        EXPECT_EQ(rebuilt.newPath, "ren/new");
        EXPECT_TRUE(rebuilt.isDirectory);
        EXPECT_EQ(rebuilt.refreshPaths, QStringList { "local:ren" });
    }
}

TEST_F(FileOperationDaemonTest, RetryOfASavedJobStartsThatJobAndNotADeletedOne)
{
    Job job;
    job.title = QStringLiteral("nightly");
    job.type = 9;
    const qint64 id = awaitTask(Job::insert(job));
    QList<qint64> startedIds;
    // Takes the place of the real run and notes the id of the job it is handed, so the test can
    // tell which saved job was started. An id of -1 would mean a job without one.
    FileOperation::runSavedJob = [&startedIds](FileOperation::Context, Job saved) {
        startedIds.append(saved.id.valueOr(-1));
        return readyValue(true);
    };
    // A sync group without a retrySpec whose tie to the saved job is jobManagerJobId, so the retry
    // has to go through the database.
    auto record = [](qint64 jobManagerJobId) {
        JobGroupInfo::Options options;
        options.jobManagerJobId = jobManagerJobId;
        return std::make_shared<JobGroupInfo>(QString(), "mem:b", "job/1", JobGroupType::sync, QString(), "mem:a",
                                              QDateTime::currentDateTime(), true, options);
    };
    EXPECT_TRUE(awaitTask(FileOperation::retryJob(&view, record(id))));
    EXPECT_EQ(startedIds, QList<qint64> { id });
    // One job was inserted, so an id 100 higher names no row, just as for a job deleted since.
    const auto deleted = record(id + 100);
    EXPECT_FALSE(awaitTask(FileOperation::retryJob(&view, deleted)));
    // A retry that did not start must leave the flag clear.
    EXPECT_FALSE(deleted->retryStarted);
    EXPECT_EQ(startedIds.size(), 1);

    // A step of a batch is never retried here.
    JobGroupInfo::Options batchOptions;
    batchOptions.jobName = QStringLiteral("Batch: nightly");
    auto step = std::make_shared<JobGroupInfo>(QString(), "mem:b", "job/2", JobGroupType::copy, QString(), "mem:a",
                                               QDateTime::currentDateTime(), true, batchOptions);
    // The step has a complete transfer record, so it is the batch name and not a missing record
    // that stops the retry.
    step->retrySpec = RetrySpec(TransferRetrySpec { "mem:a", "mem:b", { "/x" }, std::nullopt, true, {}, {} });
    EXPECT_FALSE(awaitTask(FileOperation::retryJob(&view, step)));
    EXPECT_TRUE(appLogMessages().last().endsWith("cannot be retried: batchStep"));
}

// Requests that must never be sent, against a fake that records every request.
class FileOperationRefusalTest : public ApiFakeServerTest {};

TEST_F(FileOperationRefusalTest, EmptyListsAndRootDeletesSendNothing)
{
    // An empty selection answers -1, the same value as a refusal, so a caller cannot take it for a
    // job id.
    EXPECT_EQ(awaitTask(FileOperation::deleteFileItems(&view, {})), -1);
    EXPECT_EQ(awaitTask(FileOperation::copyFileItems(&view, {}, fileEntry("mem", "dst", true))), -1);

    // The root of a remote, of the local disk, or a path that climbs back to
    // it is never purged.
    for (const FileItem& root : { fileEntry("mem", "", true), fileEntry("/", "", true), fileEntry("mem", "a/..", true),
                                  fileEntry("mem", "/", true) }) {
        // Each root goes through both the single and the list call, so neither entry can be used
        // to get round the check. The path "a/.." counts because it resolves to the top of the
        // remote.
        EXPECT_EQ(awaitTask(FileOperation::deleteFileItem(&view, root)), -1) << root.path.toStdString();
        EXPECT_EQ(awaitTask(FileOperation::deleteFileItems(&view, { root })), -1) << root.path.toStdString();
    }

    // Items of two folders or two remotes are never deleted through the
    // first item's folder.
    EXPECT_EQ(awaitTask(FileOperation::deleteFileItems(&view, { fileEntry("mem", "a/x", false),
                                                                fileEntry("mem", "b/y", false) })),
              -1);
    // Here the parent folder is the same and just the remote differs, so comparing folders alone
    // would let it through.
    EXPECT_EQ(awaitTask(FileOperation::deleteFileItems(&view, { fileEntry("mem", "a/x", false),
                                                                fileEntry("other", "a/y", false) })),
              -1);
    // A new folder's name is one plain name; a refused one is said to the
    // user with its reason, as a refused rename is.
    const struct {
        const char* name;
        const char* reason;
    } refusedNames[] = {
        { "../x", "the new name holds a path separator" },
        { "a/b", "the new name holds a path separator" },
        { "..", "the new name \"..\" names a folder, not an item" },
        { "tab\there", "the new name holds a control character" },
        { "", "the new name is empty" },
    };
    for (const auto& c : refusedNames) {
        // Cleared for each name, so the size of 1 below counts the entries of this name alone.
        calls.clear();
        awaitTask(FileOperation::createDirectory(&view, fileEntry("mem", "d", true), QString::fromUtf8(c.name)));
        ASSERT_EQ(calls.size(), 1) << c.name;
        EXPECT_EQ(calls[0].kind, "New Folder") << c.name;
        EXPECT_EQ(calls[0].status, OperationStatus::failed) << c.name;
        EXPECT_EQ(calls[0].text, QString::fromUtf8(c.reason)) << c.name;
        // The failure has to be marked for a dialog too, not just written to the log.
        EXPECT_TRUE(calls[0].dialog) << c.name;
    }

    // A delete record of several files whose list is empty is not replayed.
    auto record = std::make_shared<JobGroupInfo>(QString(), "mem:d", "job/5", JobGroupType::delete_, QString(),
                                                 "mem:d", QDateTime::currentDateTime(), true);
    // The parent "d" is filled in but the list of files is empty. Replaying this as a delete of
    // the folder would remove far more than was recorded.
    record->retrySpec = RetrySpec(DeleteRetrySpec { DeleteRetryKind::files, "mem:", "d", {}, { "mem:d" } });
    EXPECT_FALSE(awaitTask(FileOperation::retryJob(&view, record)));
    // Since nothing was sent, the record must not count as retried.
    EXPECT_FALSE(record->retryStarted);
    EXPECT_TRUE(appLogMessages().last().endsWith("job/5 has an empty file list - not retried"));

    // The message is built only when the check fails, that is, when there is a first request to
    // name.
    EXPECT_TRUE(server.requests().isEmpty()) << server.requests().first().path.toStdString();
}

TEST(FileOperationChecks, RootTargetsAndNames)
{
    struct RootCase {
        const char* fs;
        const char* path;
        bool root;
    };
    // The path is resolved against the remote's own folder. "a/../b" ends at b and is no root,
    // while "../x" climbs above the top and counts as one. "mem:sub" with an empty path names the
    // folder sub, but ".." from there is the top. "..a" and a single space are ordinary names.
    for (const RootCase& c : std::initializer_list<RootCase> {
             { "mem:", "", true },           { "mem:", "/", true },        { "mem:", "./", true },
             { "mem:", "a/..", true },       { "mem:", "a/../..", true },  { "mem:", "../x", true },
             { "/", "", true },              { "C:/", "", true },          { ":memory:", "", true },
             { "mem:", "\\", true },         { "mem:", "a", false },       { "mem:", "a/../b", false },
             { "mem:sub", "", false },       { "mem:sub", "..", true },    { "/", "home", false },
             { "/home/user", "", false },    { "mem:", "..a", false },     { "mem:", " ", false } })
        EXPECT_EQ(namesFsRoot(s(c.fs), s(c.path)), c.root) << c.fs << " " << c.path;

    // The results are tested for being set: a refusal is present for a root target or an empty
    // remote and absent for a real path.
    EXPECT_TRUE(deleteTargetRefusal("mem", ""));
    EXPECT_TRUE(deleteTargetRefusal("", "a"));
    EXPECT_TRUE(deleteTargetRefusal("/", "/"));
    EXPECT_FALSE(deleteTargetRefusal("mem", "a/b"));

    // Besides separators and the folder names, control characters are refused in both ranges: the
    // low ones, here NUL and line feed, and those from 0x7f on, here 0x7f and 0x85.
    for (const QString& bad : { s(""), s("."), s(".."), s("a/b"), s("a\\b"), QString(QChar(0)), s("a\nb"),
                                s("del\x7f"), QString(QChar(0x85)) })
        EXPECT_TRUE(renameNameRefusal(bad)) << bad.toStdString();
    // Dots and spaces are refused only where they make up a folder name, so "..hidden" and "
    // spaced " pass, as do letters outside ASCII.
    for (const char* good : { "a.txt", "..hidden", "a..b", " spaced ", "Ünïcödé", ".config" })
        EXPECT_FALSE(renameNameRefusal(QString::fromUtf8(good))) << good;
}

TEST(FileOperationChecks, RecordedFsPathsSplitForTheClientAndForApiCalls)
{
    using Pair = std::pair<QString, QString>;
    // The two splits differ in the colon: the first keeps it with the remote, the second drops it.
    // An absolute local path gives "/" and the rest without its leading slash in both.
    EXPECT_EQ(FileOperation::splitFsPath("gdrive:a/b"), Pair("gdrive:", "a/b"));
    EXPECT_EQ(FileOperation::splitFsPathForApi("gdrive:a/b"), Pair("gdrive", "a/b"));
    EXPECT_EQ(FileOperation::splitFsPath("/Users/a"), Pair("/", "Users/a"));
    EXPECT_EQ(FileOperation::splitFsPathForApi("/Users/a"), Pair("/", "Users/a"));
    EXPECT_EQ(FileOperation::splitFsPath(":x"), Pair("", ":x"));
    // Without a colon or a leading slash the client split finds no remote and leaves the text
    // whole, while the split for API calls cuts at the first slash, so "plain/path" becomes
    // "plain" and "path".
    EXPECT_EQ(FileOperation::splitFsPath("plain/path"), Pair("", "plain/path"));
    EXPECT_EQ(FileOperation::splitFsPathForApi("plain/path"), Pair("plain", "path"));
    EXPECT_EQ(FileOperation::splitFsPathForApi("plain"), Pair("plain", ""));
}

TEST(FileOperationChecks, NewFolderOutcomeAsksOnlyWhenTheJobHadNoError)
{
    int asked = 0;
    // Makes a check that counts how often it is asked and gives a fixed answer, where nullopt
    // stands for a check that could not tell.
    auto answer = [&asked](std::optional<bool> value) {
        return [&asked, value]() {
            ++asked;
            return readyValue(value);
        };
    };
    auto failed = std::make_shared<JobGroupInfo>(QString(), "mem:x", "job/1", JobGroupType::newFolder, QString(),
                                                 "mem:x", QDateTime::currentDateTime(), true);
    failed->errors = 1;
    // The check would have said that the folder exists, but the error already counted in the group
    // decides the outcome without it.
    EXPECT_EQ(awaitTask(FileOperation::newFolderOutcome(failed, answer(true))), NewFolderOutcome::failed);
    EXPECT_EQ(asked, 0);
    // A null group carries no error, so the answer decides: true gives created, false notCreated
    // and no answer unchecked.
    EXPECT_EQ(awaitTask(FileOperation::newFolderOutcome(nullptr, answer(true))), NewFolderOutcome::created);
    EXPECT_EQ(awaitTask(FileOperation::newFolderOutcome(nullptr, answer(false))), NewFolderOutcome::notCreated);
    EXPECT_EQ(awaitTask(FileOperation::newFolderOutcome(nullptr, answer(std::nullopt))), NewFolderOutcome::unchecked);
    // Four outcomes were worked out and three of them asked; the failed job is the one that did
    // not.
    EXPECT_EQ(asked, 3);
}

} // namespace cirrodesk::test
