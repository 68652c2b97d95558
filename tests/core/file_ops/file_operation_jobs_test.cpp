// Saved delete, rename, move and new-folder jobs run end to end against a
// real daemon and a real job database, and the ones that would do harm are
// refused before anything is sent.
#include "core/jobs/job_monitor_support.h"
#include "support/text.h"

#include "db/history.h"
#include "db/job.h"
#include "file_ops/file_operation_jobs.h"
#include "jobs/job_run_hooks.h"
#include "jobs/job_start.h"

#include "support/rclone_daemon_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <functional>
#include <stdexcept>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

using cirrodesk::test::s;

// The tests run saved jobs through runJob and judge them by three traces: history rows in the job
// database, completion events gathered in completions, and files under the daemon's local root.
// finishedRow waits for a run that started; refusedRun proves that a run did not start.
class FileOperationJobsTest : public JobMonitorTest {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
        select(daemon.address().chopped(1), daemon.user(), daemon.password());
        // The hooks are static, so each test points them at its own fixture. The lambda appends
        // through the captured this, and finishedRow waits on that list.
        JobRunHooks::runFileOperationJob = &runFileOperationJob;
        JobRunHooks::logSyncResult = [this](const JobRunResultEvent& event) { completions.append(event); };
    }

    QString local(const QString& path) const { return daemon.localRoot() + QLatin1Char('/') + path; }
    // Creates the parent folders first, because QFile::open does not make them. A failed assertion
    // ends this helper but not the test that called it.
    void writeLocal(const QString& path, const QByteArray& data)
    {
        QDir().mkpath(QFileInfo(local(path)).path());
        QFile file(local(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    // A missing file and an empty one both give an empty array, so a match with non-empty content
    // also proves that the file exists.
    QByteArray readLocal(const QString& path) const
    {
        QFile file(local(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The type numbers go with the titles used below: 3 deletes, 4 renames and 5 moves; the
    // new-folder job, 6, is built by hand. The returned job carries the id from the insert, which
    // the history lookups need.
    Job saveJob(int type, const QString& src, const QString& srcPath, const QString& dst, const QString& dstPath,
                const QString& title)
    {
        Job job;
        job.title = title;
        job.type = qint64(type);
        job.srcRemote = src;
        job.srcPath = srcPath;
        job.dstRemote = dst;
        job.dstPath = dstPath;
        job.configJson = s("{\"customFlags\": \"\"}");
        job.id = awaitTask(Job::insert(job));
        return job;
    }

    // The job's one history row once it left "running".
    History finishedRow(qint64 jobId)
    {
        QList<History> rows;
        // Waits for both the row and the completion event, so a caller can check completions
        // straight afterwards. The rows are read anew on each pass, and a job without a row yet
        // counts as not finished.
        EXPECT_TRUE(waitUntil([&] {
            rows = awaitTask(History::getHistoryOfJob(jobId));
            return !rows.isEmpty() && *rows.last().status != s("running") && !completions.isEmpty();
        }, 60000));
        EXPECT_EQ(rows.size(), 1);
        // A timeout above records a failure but does not stop, so the list may still be empty
        // here, and last() must not be called on an empty list.
        return rows.isEmpty() ? History {} : rows.last();
    }

    // Runs a job that must be refused; answers the refusal.
    std::optional<JobStartRefusal> refusedRun(const Job& job)
    {
        std::optional<JobStartRefusal> refusal;
        RunJobOptions options;
        // The callback writes into a local of this function. That works because awaitTask waits
        // for the run to be over before refusal is returned.
        options.onNotStarted = [&](const JobStartRefusal& r) { refusal = r; };
        EXPECT_FALSE(awaitTask(runJob(job, options)));
        EXPECT_TRUE(awaitTask(History::getHistoryOfJob(*job.id)).isEmpty());
        // A refused run must not leave the job's id claimed.
        EXPECT_FALSE(JobStartGuard::instance().isClaimed(*job.id));
        return refusal;
    }

    RcloneDaemonFixture daemon;
    QList<JobRunResultEvent> completions;
};

TEST_F(FileOperationJobsTest, EachKindRunsFromRunJobToOneCompletedHistoryRow)
{
    writeLocal(s("del/one"), "1");
    writeLocal(s("del/sub/two"), "2");
    writeLocal(s("keep"), "k");
    writeLocal(s("mv/src/a"), "a");
    writeLocal(s("mv/src/b/c"), "c");
    writeLocal(s("rn/old/x"), "x");
    QDir().mkpath(local(s("nf")));

    struct Case {
        const char* name;
        // Saving is put off until the loop reaches the case, so each job is inserted just before
        // its own run.
        std::function<Job()> job;
        std::function<void()> check;
    };
    const Case cases[] = {
        { "delete",
          [&] { return saveJob(3, s("local"), s("del"), QString(), QString(), s("Delete")); },
          [&] {
              EXPECT_FALSE(QFileInfo::exists(local(s("del"))));
              // The file keep lies beside the deleted folder and shows that the delete did not
              // reach its parent.
              EXPECT_EQ(readLocal(s("keep")), "k");
          } },
        { "move",
          [&] { return saveJob(5, s("local"), s("mv/src"), s("local"), s("mv/dst"), s("Move")); },
          [&] {
              EXPECT_EQ(readLocal(s("mv/dst/a")), "a");
              EXPECT_EQ(readLocal(s("mv/dst/b/c")), "c");
              EXPECT_FALSE(QFileInfo::exists(local(s("mv/src/a"))));
          } },
        { "rename",
          [&] { return saveJob(4, s("local"), s("rn/old"), s("local"), s("rn/new"), s("Rename")); },
          [&] {
              EXPECT_EQ(readLocal(s("rn/new/x")), "x");
              EXPECT_FALSE(QFileInfo::exists(local(s("rn/old/x"))));
          } },
        { "new folder",
          [&] {
              // saveJob does not set the folder name fields, so this job is filled in by hand.
              Job job;
              job.title = s("New folder");
              job.type = qint64(6);
              job.dstRemote = s("local");
              job.dstPath = s("nf");
              job.srcPath = s("nf");
              job.configJson = s("{}");
              job.createFolderName = s("made");
              job.createFolderAutoGenerate = s("false");
              job.id = awaitTask(Job::insert(job));
              return job;
          },
          [&] { EXPECT_TRUE(QFileInfo(local(s("nf/made"))).isDir()); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // finishedRow takes a non-empty list as a sign of the end. An event left from the previous
        // case would let it return too early and would make the count below 2 instead of 1.
        completions.clear();
        const Job job = c.job();
        ASSERT_TRUE(awaitTask(runJob(job)));
        const History row = finishedRow(*job.id);
        EXPECT_EQ(*row.status, s("completed"));
        // A run with default options is recorded as 0; the failure test further down sets
        // scheduledRun and expects 1. The -1 makes a missing value fail.
        EXPECT_EQ(row.executionType.valueOr(-1), 0);
        EXPECT_EQ(completions.size(), 1);
        // The local copy dates from before the run, so the job is read back from the database.
        EXPECT_TRUE(awaitTask(Job::get(*job.id)).lastExecution.hasValue());
        EXPECT_FALSE(JobStartGuard::instance().isClaimed(*job.id));
        c.check();
    }
}

TEST_F(FileOperationJobsTest, ADeleteOfNoPathOrARootIsRefusedWithoutARequest)
{
    writeLocal(s("a/file"), "f");
    writeLocal(s("top"), "t");
    struct Case {
        const char* name;
        QString remote;
        // nullopt leaves srcPath unset, which is a different case from a path that is set but
        // empty.
        std::optional<QString> path;
    };
    const Case cases[] = {
        { "no path", s("local"), std::nullopt },
        { "empty path", s("local"), s("") },
        { "slash", s("local"), s("/") },
        { "climbs back", s("local"), s("a/..") },
        { "no remote", QString(), s("a") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Job job;
        job.title = s("Wipe");
        job.type = qint64(3);
        job.srcRemote = c.remote;
        if (c.path)
            job.srcPath = *c.path;
        job.id = awaitTask(Job::insert(job));
        const std::optional<JobStartRefusal> refusal = refusedRun(job);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->kind, JobStartRefusalKind::other);
        EXPECT_TRUE(refusal->detail.has_value());
    }
    // The path "a/.." resolves to the root, so a delete that got through would take top along with
    // a/file.
    EXPECT_EQ(readLocal(s("a/file")), "f");
    EXPECT_EQ(readLocal(s("top")), "t");
}

TEST_F(FileOperationJobsTest, ARenameOntoATakenOrUnsafeNameIsRefusedAndChangesNothing)
{
    writeLocal(s("r/a/in-a"), "A");
    writeLocal(s("r/b/in-b"), "B");
    const QString cases[] = {
        s("r/b"),                 // taken
        s("r/x\\y"),              // a separator
        s("r/.."),                // leaves the folder
        s("r/../elsewhere"),      // leaves the folder
        s("r/bad") + QChar(0x01), // a control character
        s("r/nul") + QChar(0),    // NUL
    };
    // Each target gets a saved job of its own, so the history that refusedRun expects to be empty
    // holds nothing from an earlier case.
    for (const QString& target : cases) {
        SCOPED_TRACE(target.toStdString());
        const Job job = saveJob(4, s("local"), s("r/a"), s("local"), target, s("Rename"));
        const std::optional<JobStartRefusal> refusal = refusedRun(job);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->kind, JobStartRefusalKind::other);
    }
    EXPECT_EQ(readLocal(s("r/a/in-a")), "A");
    EXPECT_EQ(readLocal(s("r/b/in-b")), "B");
    // A folder move onto r/b could merge the two folders; in-a turning up under r/b would show
    // that.
    EXPECT_FALSE(QFileInfo::exists(local(s("r/b/in-a"))));
    // Exactly two entries means that no case left a new name behind, such as the one with the
    // backslash or the control character.
    EXPECT_EQ(QDir(local(s("r"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({ s("a"), s("b") }));
}

TEST_F(FileOperationJobsTest, ANewFolderJobWithoutANameFailsBeforeAnyRequest)
{
    QDir().mkpath(local(s("nf")));
    Job job;
    job.title = s("Unnamed");
    job.type = qint64(6);
    job.dstRemote = s("local");
    job.dstPath = s("nf");
    job.srcPath = s("nf");
    job.configJson = s("{}");
    job.id = awaitTask(Job::insert(job));
    try {
        // This job fails by an exception out of runJob rather than through onNotStarted, so
        // refusedRun does not fit. The next line is reached only when nothing was thrown.
        awaitTask(runJob(job));
        ADD_FAILURE() << "the run started";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Folder name cannot be empty for createFolder job.");
    }
    EXPECT_TRUE(awaitTask(History::getHistoryOfJob(*job.id)).isEmpty());
    EXPECT_FALSE(JobStartGuard::instance().isClaimed(*job.id));
    EXPECT_TRUE(QDir(local(s("nf"))).isEmpty());
}

} // namespace

namespace {

TEST_F(FileOperationJobsTest, ARunThatFailsInRcloneEndsWithOneErrorRow)
{
    // The paths are well formed but name nothing on disk, so both jobs get past the start and fail
    // in the daemon.
    const Job jobs[] = {
        saveJob(5, s("local"), s("missing/src"), s("local"), s("somewhere"), s("Move nothing")),
        saveJob(3, s("local"), s("missing/folder"), QString(), QString(), s("Delete nothing")),
    };
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.title->toStdString());
        completions.clear();
        RunJobOptions options;
        options.scheduledRun = true;
        ASSERT_TRUE(awaitTask(runJob(job, options)));
        const History row = finishedRow(*job.id);
        EXPECT_EQ(*row.status, s("error"));
        EXPECT_EQ(row.executionType.valueOr(-1), 1);
        EXPECT_FALSE(row.failureDetails.valueOr(QString()).isEmpty());
        ASSERT_EQ(completions.size(), 1);
        EXPECT_EQ(completions.first().result, s("failed"));
    }
    // A failed move must not leave its destination folder behind.
    EXPECT_FALSE(QFileInfo::exists(local(s("somewhere"))));
}

} // namespace
