// The job monitor against a real rclone daemon, and the reads against a
// loopback fake for answers the packaged rclone does not give.
#include "job_monitor_support.h"

#include "db/db_job_group_info.h"
#include "jobs/job_group_info.h"
#include "transfers/transfer_job.h"

#include "support/fake_http_server.h"
#include "support/rclone_daemon_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace cirrodesk::test;
using Json = nlohmann::ordered_json;

namespace {

class DaemonMonitorTest : public JobMonitorTest {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
        select(daemon.address().chopped(1), daemon.user(), daemon.password());
        QDir().mkpath(daemon.localRoot() + "/src");
    }

    void writeFile(const QString& name, int size)
    {
        QFile file(daemon.localRoot() + "/src/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
    }

    qint64 startCopy()
    {
        const auto answer = daemon.call("sync/copy", { { "srcFs", "local:src" }, { "dstFs", "mem:dst" }, { "_async", true } });
        EXPECT_TRUE(answer.ok()) << answer.body.dump();
        return answer.body.value("jobid", qint64(-1));
    }

    JobRegistration copyRegistration()
    {
        JobRegistration r;
        r.paths = { "mem:dst" };
        r.jobGroupType = JobGroupType::copy;
        r.srcRemote = "local:src";
        r.dstRemote = "mem:dst";
        r.isDirectory = true;
        r.onJobFinished = [this](std::shared_ptr<JobGroupInfo> group) -> QCoro::Task<void> {
            ++completions;
            finishedGroup = group;
            completedAt.start();
            if (group) {
                transfersAtCompletion = group->transfers;
                bytesAtCompletion = group->bytes;
            }
            co_return;
        };
        return r;
    }

    RcloneDaemonFixture daemon;
    int completions = 0;
    std::shared_ptr<JobGroupInfo> finishedGroup;
    qint64 transfersAtCompletion = -1;
    qint64 bytesAtCompletion = -1;
    QElapsedTimer completedAt;
};

} // namespace

// Real timing: one-second polls and the half-second delay before the folder
// is published.
TEST_F(DaemonMonitorTest, CopyOfThreeFilesIsFollowedRecordedAndPublished)
{
    resetSingletons(JobStatusNotifier::Timing {});
    for (const char* name : { "a.txt", "b.txt", "c.txt" })
        writeFile(name, 2048);
    auto& monitor = JobStatusNotifier::instance();
    qint64 publishedAfterMs = -1;
    QObject::connect(&monitor.state(), &ObservableNotifier::changed, [&] {
        if (publishedAfterMs < 0 && completedAt.isValid())
            publishedAfterMs = completedAt.elapsed();
    });
    const qint64 jobId = startCopy();
    ASSERT_GT(jobId, 0);
    awaitTask(monitor.addJobStatusFetch(jobId, copyRegistration()));

    ASSERT_TRUE(waitUntil([&] { return !monitor.state().value().isEmpty(); }, 20000));
    EXPECT_EQ(completions, 1);
    ASSERT_TRUE(finishedGroup);
    EXPECT_TRUE(finishedGroup->finished);
    EXPECT_EQ(finishedGroup->errors, 0);
    EXPECT_EQ(transfersAtCompletion, 3);
    EXPECT_EQ(bytesAtCompletion, 3 * 2048);
    EXPECT_EQ(monitor.state().value(), QList<JobStatusItem> { JobStatusItem { "mem:dst" } });
    EXPECT_GE(publishedAfterMs, 500);

    // The last transferred-files fetch saves the group with its three files.
    QList<DbJobGroupInfo> rows;
    ASSERT_TRUE(waitUntil([&] {
        rows = awaitTask(DbJobGroupInfo::getAll());
        return rows.size() == 1 && awaitTask(rows.first().getTransferredItems()).size() == 3;
    }));
    EXPECT_EQ(*rows.first().jobGroupIdString, "job/" + QString::number(jobId));
    EXPECT_EQ(*rows.first().sessionId, Global::rcloneRunId());
    EXPECT_EQ(rows.first().transfers.valueOr(0), 3);
    EXPECT_TRUE(rows.first().endTime.hasValue());
    EXPECT_EQ(finishedGroup->items.size(), 3);
    EXPECT_EQ(completions, 1);
}

TEST_F(DaemonMonitorTest, SlowedJobShowsProgressOverSeveralPolls)
{
    auto timing = fastTiming();
    timing.cycle = std::chrono::milliseconds(150);
    timing.statusInterval = std::chrono::milliseconds(150);
    resetSingletons(timing);
    writeFile("big.bin", 400 * 1024);
    ASSERT_TRUE(daemon.call("core/bwlimit", { { "rate", "100K" } }).ok());

    QList<qint64> seenBytes;
    auto& stats = CoreStatsNotifier::instance();
    QObject::connect(&stats.state(), &ObservableNotifier::changed, [&] {
        for (const auto& entry : stats.jobs()) {
            if (entry.stats.bytes && (seenBytes.isEmpty() || seenBytes.last() != *entry.stats.bytes))
                seenBytes.append(*entry.stats.bytes);
        }
    });
    auto& monitor = JobStatusNotifier::instance();
    const qint64 jobId = startCopy();
    awaitTask(monitor.addJobStatusFetch(jobId, copyRegistration()));
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }, 30000));

    int partial = 0;
    for (int i = 0; i < seenBytes.size(); ++i) {
        if (seenBytes[i] > 0 && seenBytes[i] < 400 * 1024)
            ++partial;
        if (i > 0) {
            EXPECT_GE(seenBytes[i], seenBytes[i - 1]);
        }
    }
    EXPECT_GE(partial, 3) << seenBytes.size();
    EXPECT_EQ(bytesAtCompletion, 400 * 1024);
    EXPECT_GT(finishedGroup->transferTime, 0);
}

// Real timing, as the Transfers table sees it: a copy of many small files
// shows a speed and a time left while it runs, and when it has ended no file
// row of it still reads as running.
TEST_F(DaemonMonitorTest, ACopyOfManyFilesShowsItsSpeedAndEndsEveryFileRow)
{
    resetSingletons(JobStatusNotifier::Timing {});
    constexpr int files = 2000;
    for (int i = 0; i < files; ++i)
        writeFile(QStringLiteral("f%1.bin").arg(i), 2048);
    ASSERT_TRUE(daemon.call("core/bwlimit", { { "rate", "512K" } }).ok());
    CoreTransferredNotifier& list = CoreTransferredNotifier::instance();
    auto& monitor = JobStatusNotifier::instance();
    const qint64 jobId = startCopy();
    ASSERT_GT(jobId, 0);
    awaitTask(monitor.addJobStatusFetch(jobId, copyRegistration()));

    double fastest = 0;
    bool timeLeftShown = false;
    int runningSamples = 0;
    ASSERT_TRUE(waitUntil([&] {
        for (const TransferJob& row : buildTransferRows(list.groups())) {
            if (row.isChild || row.jobId != jobId || row.isFinish)
                continue;
            ++runningSamples;
            fastest = std::max(fastest, row.speed);
            timeLeftShown = timeLeftShown || row.remainingTime() != QStringLiteral("-");
        }
        return completions == 1;
    }, 120000));
    ASSERT_GT(runningSamples, 0);
    EXPECT_GT(fastest, 0.0) << TransferJob::transferSpeedText(fastest).toStdString();
    EXPECT_TRUE(timeLeftShown);

    // The finished job's last reading of its files is published.
    QList<TransferJob> rows;
    ASSERT_TRUE(waitUntil([&] { return !awaitTask(DbJobGroupInfo::getAll()).isEmpty(); }, 30000));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    rows = buildTransferRows(list.groups());
    int fileRows = 0;
    for (const TransferJob& row : rows) {
        if (!row.isChild || row.jobId != jobId)
            continue;
        ++fileRows;
        const TransferJobStatusInfo status = row.statusInfo();
        EXPECT_NE(status.status, TransferJobStatus::running) << row.name.toStdString() << ' ' << row.displayPercentage().toStdString();
        EXPECT_NE(status.status, TransferJobStatus::queued) << row.name.toStdString();
    }
    EXPECT_GT(fileRows, 0);
}

// What the Transfers list says of a job, read at every publication and every
// look while it runs: never "Queued" once the daemon has it, and at its end
// what it did, with no other outcome shown before.
TEST_F(DaemonMonitorTest, EachJobsOutcomeSaysWhatItDidAndNoOtherOutcomeComesFirst)
{
    resetSingletons(JobStatusNotifier::Timing {});
    QDir().mkpath(daemon.localRoot() + "/same");
    QDir().mkpath(daemon.localRoot() + "/empty");
    QFile same(daemon.localRoot() + "/same/a.txt");
    ASSERT_TRUE(same.open(QIODevice::WriteOnly));
    same.write("hello");
    same.close();
    for (const char* name : { "e1", "e2" }) {
        QFile empty(daemon.localRoot() + "/empty/" + name);
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    }
    // The destinations already hold an identical a.txt.
    for (const char* folder : { "mem:moved", "mem:copied" })
        ASSERT_TRUE(daemon.call("sync/copy", { { "srcFs", "local:same" }, { "dstFs", folder } }).ok());

    struct Case {
        const char* name;
        const char* command;
        const char* source;
        const char* destination;
        JobGroupType type;
        TransferJobStatus outcome;
    };
    const Case cases[] = {
        { "a move onto an identical file deletes its source", "sync/move", "local:same", "mem:moved",
          JobGroupType::move, TransferJobStatus::successOperated },
        { "a copy of new empty files", "sync/copy", "local:empty", "mem:fresh", JobGroupType::copy,
          TransferJobStatus::successOperated },
        { "a copy onto identical files", "sync/copy", "local:same", "mem:copied", JobGroupType::copy,
          TransferJobStatus::successNoOperation },
    };
    auto& monitor = JobStatusNotifier::instance();
    CoreTransferredNotifier& list = CoreTransferredNotifier::instance();
    qsizetype stored = 0;
    for (const Case& c : cases) {
        completions = 0;
        ++stored;
        const auto answer = daemon.call(c.command, { { "srcFs", c.source }, { "dstFs", c.destination }, { "_async", true } });
        ASSERT_TRUE(answer.ok()) << c.name;
        const qint64 jobId = answer.body.value("jobid", qint64(-1));
        JobRegistration registration = copyRegistration();
        registration.jobGroupType = c.type;
        registration.srcRemote = c.source;
        registration.dstRemote = c.destination;
        registration.paths = { c.destination };
        QList<TransferJobStatus> shown;
        const auto look = [&] {
            for (const TransferJob& row : buildTransferRows(list.groups())) {
                if (row.isChild || row.jobId != jobId)
                    continue;
                const TransferJobStatus status = row.statusInfo().status;
                if (shown.isEmpty() || shown.last() != status)
                    shown.append(status);
            }
        };
        const auto seen = QObject::connect(&list.notifier(), &ObservableNotifier::changed, look);
        awaitTask(monitor.addJobStatusFetch(jobId, registration));
        ASSERT_TRUE(waitUntil([&] {
            look();
            return completions == 1 && awaitTask(DbJobGroupInfo::getAll()).size() == stored;
        }, 30000)) << c.name;
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        look();
        QObject::disconnect(seen);
        ASSERT_FALSE(shown.isEmpty()) << c.name;
        EXPECT_FALSE(shown.contains(TransferJobStatus::queued)) << c.name;
        EXPECT_EQ(shown.last(), c.outcome) << c.name;
        // The outcome was the first thing shown once the job had ended.
        const qsizetype firstOutcome = std::find_if(shown.begin(), shown.end(), [](TransferJobStatus s) {
            return s != TransferJobStatus::running;
        }) - shown.begin();
        EXPECT_EQ(firstOutcome, shown.size() - 1) << c.name;
    }
    // After the next start the stored move still reads as a change.
    resetSingletons(JobStatusNotifier::Timing {});
    auto& again = CoreTransferredNotifier::instance();
    ASSERT_TRUE(waitUntil([&] { return again.isLoaded(); }));
    int moves = 0;
    for (const TransferJob& row : buildTransferRows(again.groups())) {
        if (row.isChild || row.jobType != QStringLiteral("Move"))
            continue;
        ++moves;
        EXPECT_EQ(row.statusInfo().status, TransferJobStatus::successOperated);
    }
    EXPECT_EQ(moves, 1);
}

TEST_F(DaemonMonitorTest, UnknownJobIdEndsAsAFailedGroup)
{
    auto& monitor = JobStatusNotifier::instance();
    awaitTask(monitor.addJobStatusFetch(987654, copyRegistration()));
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
    ASSERT_TRUE(finishedGroup);
    EXPECT_TRUE(finishedGroup->finished);
    EXPECT_EQ(finishedGroup->errors, 1);
    EXPECT_TRUE(finishedGroup->failedByJobStatus);
    EXPECT_EQ(finishedGroup->lastError, "Failed to get job status. Status Code: 500");
}

namespace {

class FakeDaemonReadsTest : public JobMonitorTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        select(server.url(), "u", "p");
    }
    FakeHttpServer server;
};

} // namespace

TEST_F(FakeDaemonReadsTest, StatusAndStatsAnswersOtherThan200)
{
    // Only rclone's "job not found" ends the job; any other failure is asked again.
    server.enqueue("POST", "/job/status", FakeHttpServer::Response::json({ { "error", "boom" } }, 500));
    const JobStatus transient = awaitTask(JobStatusSource::daemonGetJobStatus(4));
    EXPECT_EQ(transient.id, 4);
    EXPECT_EQ(transient.finished, false);
    EXPECT_EQ(transient.error, "Failed to get job status. Status Code: 500");
    EXPECT_EQ(server.requestsTo("/job/status").first().json(), Json({ { "jobid", 4 } }));

    server.enqueue("POST", "/job/status",
                   FakeHttpServer::Response::json({ { "error", "job not found" }, { "status", 500 } }, 500));
    const JobStatus failed = awaitTask(JobStatusSource::daemonGetJobStatus(4));
    EXPECT_EQ(failed.finished, true);
    EXPECT_EQ(failed.success, false);
    EXPECT_EQ(failed.error, "Failed to get job status. Status Code: 500");

    server.enqueue("POST", "/core/stats", FakeHttpServer::Response::json({ { "bytes", "many" } }));
    EXPECT_EQ(awaitTask(JobStatusSource::daemonCoreStatsJob(4)), StatsItem {});
    server.enqueue("POST", "/core/stats", FakeHttpServer::Response::json({ { "error", "x" } }, 500));
    EXPECT_EQ(awaitTask(JobStatusSource::daemonCoreStatsJob(4)), StatsItem {});
    EXPECT_EQ(server.requestsTo("/core/stats").first().json(), Json({ { "group", "job/4" } }));
}

TEST_F(FakeDaemonReadsTest, NewerTransferredFieldsAndBackupCopies)
{
    const Json answer = Json::parse(R"({"transferred": [
        {"name": "a.txt", "size": 5, "bytes": 5, "checked": false, "what": "transferring",
         "srcFs": "/home/u/src", "dstFs": "remote:dst", "group": "job/4", "timestamp": 1700000000,
         "started_at": "2026-01-01T00:00:00Z", "completed_at": "2026-01-01T00:00:01Z", "error": ""},
        {"name": "a.txt", "size": 5, "bytes": 5, "checked": false, "what": "transferring",
         "srcFs": "remote:dst", "dstFs": "remote:old", "group": "job/4"}]})");
    server.route("POST", "/core/transferred", [answer](const auto&) { return FakeHttpServer::Response::json(answer); });
    server.route("POST", "/operations/fsinfo", [](const auto&) {
        return FakeHttpServer::Response::json({ { "Name", "remote" }, { "Root", "dst" } });
    });

    QSet<QString> backups;
    const auto items = awaitTask(JobStatusSource::daemonFetchTransferredJob(
        4, { "remote:dst" }, [&](const QSet<QString>& names) { backups = names; }));
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0).kind(), TransferredItemKind::transferred);
    EXPECT_EQ(items.at(1).kind(), TransferredItemKind::moved);
    EXPECT_EQ(backups, QSet<QString> { "a.txt" });
    EXPECT_EQ(awaitTask(JobStatusSource::daemonFetchNormalizedFs("remote:dst")), QString("remote:dst"));

    // Through the store: the destination is resolved once and the backup copy
    // is taken off the group's counts.
    JobGroupManager::NewGroup spec;
    spec.jobGroupIdString = "job/4";
    spec.jobGroupType = JobGroupType::sync;
    spec.startTime = QDateTime::currentDateTime();
    spec.dstRemote = "remote:dst";
    auto group = awaitTask(JobGroupManager::instance().addOrUpdateJobGroupInfo(spec));
    StatsItem stats;
    stats.transfers = 2;
    stats.totalTransfers = 2;
    group->updateStats(stats);
    auto& store = CoreTransferredNotifier::instance();
    awaitTask(store.coreTransferred(4));
    awaitTask(store.coreTransferred(4));
    EXPECT_EQ(server.requestsTo("/operations/fsinfo").size(), 2); // one above, one for the group
    EXPECT_EQ(group->normalizedDstFs, QString("remote:dst"));
    EXPECT_EQ(group->transfers, 1);
    EXPECT_EQ(group->totalTransfers, 1);
    ASSERT_EQ(group->items.size(), 1);
    // The same name reported as moved ranks below the transfer: the transfer stays.
    EXPECT_EQ(group->items.values().first().kind(), TransferredItemKind::transferred);
}
