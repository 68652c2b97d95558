// Saved sync, copy and bisync jobs run end to end against a real daemon and a
// real job database: start, backup folder, attempts, completion.
#include "job_monitor_support.h"
#include "support/text.h"

#include "base/alert_provider.h"
#include "connections/remote_sign_in_guard.h"
#include "connections/remote_sign_in_store.h"
#include "db/history.h"
#include "db/job.h"
#include "jobs/job_group_info.h"
#include "jobs/job_run_hooks.h"
#include "jobs/job_start.h"
#include "rc/sign_in_gate.h"
#include "rc/job_status.h"
#include "rc/stats_item.h"
#include "rc/transferred_item.h"

#include "support/job_database_statement.h"
#include "support/rclone_daemon_fixture.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace cirrodesk::test;
using Json = nlohmann::ordered_json;

namespace {

using cirrodesk::test::s;

// Starts from a minimal configuration and lets extra win key by key: passing customFlags replaces
// the empty default, while createEmptyDir and enableScheduling stay as they are. Without an
// argument the loop does nothing and the defaults are returned.
Json runConfig(Json extra = Json::object())
{
    Json config = { { "createEmptyDir", true }, { "customFlags", "" }, { "enableScheduling", false } };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        config[it.key()] = it.value();
    return config;
}

// Gives the tests one common path: put files below the daemon's local root, save a job row, start
// it with runJob, then wait for its history row and its usage event. completions keeps growing
// during a test, so a test with several runs must either clear it between them or count on from
// the earlier ones.
class JobRunTest : public JobMonitorTest {
protected:
    void SetUp() override
    {
        QString error;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
        // daemon.
        ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
        select(daemon.address().chopped(1), daemon.user(), daemon.password());
        JobRunHooks::logSyncResult = [this](const JobRunResultEvent& event) { completions.append(event); };
    }

    void writeLocal(const QString& path, const QByteArray& data)
    {
        const QString full = daemon.localRoot() + QLatin1Char('/') + path;
        // QFile creates the file but not its parent folders, so these are made first; "src/a"
        // works even when src does not exist yet.
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    // A file that is missing or cannot be opened reads as empty. Comparing with non-empty content
    // therefore fails for a missing file too, but to prove that a file is absent the tests use
    // QFile::exists instead.
    QByteArray readLocal(const QString& path) const
    {
        QFile file(daemon.localRoot() + QLatin1Char('/') + path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    Job saveJob(int type, const QString& src, const QString& srcPath, const QString& dst,
                const QString& dstPath, const Json& config, const QString& title = s("Nightly"))
    {
        Job job;
        job.title = title;
        job.type = qint64(type);
        job.srcRemote = src;
        job.srcPath = srcPath;
        job.dstRemote = dst;
        job.dstPath = dstPath;
        job.configJson = QString::fromStdString(config.dump());
        // The returned copy must carry the database id, because the history lookups and the start
        // guard checks in the tests go by *job.id.
        job.id = awaitTask(Job::insert(job));
        return job;
    }

    // The job's one history row once it left "running".
    History finishedRow(qint64 jobId)
    {
        QList<History> rows;
        // Waits for the row and for the usage event, so that a caller can check completions
        // straight afterwards. The second condition is met by an event left over from an earlier
        // run, which is why callers clear the list before a further job.
        EXPECT_TRUE(waitUntil([&] {
            rows = awaitTask(History::getHistoryOfJob(jobId));
            return !rows.isEmpty() && *rows.last().status != s("running") && !completions.isEmpty();
        }, 60000));
        // The helper is meant for a job started once; refused starts that wrote a row would show
        // up here as a second one.
        EXPECT_EQ(rows.size(), 1);
        // After a timeout the list may still be empty, and last() must not be called on it.
        return rows.isEmpty() ? History {} : rows.last();
    }

    RcloneDaemonFixture daemon;
    QList<JobRunResultEvent> completions;
};

TEST_F(JobRunTest, ASyncWithBackupMovesOverwrittenAndDeletedFilesIntoTheRunFolder)
{
    // File a exists on both sides with different content and is overwritten; b exists only in the
    // destination and is deleted. Both versions of a are five bytes long, so their size alone does
    // not show the change.
    writeLocal(s("src/a"), "new a");
    writeLocal(s("dst/a"), "old a");
    writeLocal(s("dst/b"), "old b");
    const Job job = saveJob(7, s("local"), s("src"), s("local"), s("dst"),
                            runConfig({ { "backupEnabled", true }, { "backupDirPath", "bk" } }));

    std::optional<JobStartRefusal> refusal;
    RunJobOptions options;
    // runJob itself only returns whether the run started; the reason for a refusal arrives through
    // this callback. It stays unset for the first start and is filled by the second.
    options.onNotStarted = [&](const JobStartRefusal& r) { refusal = r; };
    ASSERT_TRUE(awaitTask(runJob(job, options)));
    // The same job again while it starts or runs: refused, and nothing written.
    EXPECT_FALSE(awaitTask(runJob(job, options)));
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind, JobStartRefusalKind::alreadyRunning);

    const History row = finishedRow(*job.id);
    EXPECT_EQ(*row.status, s("completed"));
    // A manual run is stored as 0, the scheduled one further down as 1. The fallback of -1 makes a
    // missing value fail the check instead of passing for a manual run.
    EXPECT_EQ(row.executionType.valueOr(-1), 0);
    EXPECT_EQ(completions.size(), 1);
    EXPECT_EQ(readLocal(s("dst/a")), "new a");
    EXPECT_FALSE(QFile::exists(daemon.localRoot() + s("/dst/b")));

    const QStringList runs = QDir(daemon.localRoot() + s("/bk")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // A single folder shows that both saved files share one run folder and that the refused second
    // start did not create another.
    ASSERT_EQ(runs.size(), 1);
    // The folder name is the start of the run: year, month and day with dashes, an underscore,
    // then six digits for the time.
    EXPECT_TRUE(QRegularExpression(s("^\\d{4}-\\d{2}-\\d{2}_\\d{6}$")).match(runs.first()).hasMatch()) << runs.first().toStdString();
    EXPECT_EQ(readLocal(s("bk/") + runs.first() + s("/a")), "old a");
    EXPECT_EQ(readLocal(s("bk/") + runs.first() + s("/b")), "old b");
    // Read back from the database, since the local job object is a copy from before the run.
    EXPECT_TRUE(awaitTask(Job::get(*job.id)).lastExecution.hasValue());

    // A scheduled start is refused while the row says "running".
    History running;
    running.jobId = *job.id;
    running.startTime = jobRunTimestamp();
    running.status = s("running");
    awaitTask(History::insert(running));
    options.scheduledRun = true;
    EXPECT_FALSE(awaitTask(runJob(job, options)));
    const QList<History> rows = awaitTask(History::getHistoryOfJob(*job.id));
    // The rows are the completed run, the one inserted by hand and the new "skipped" one, which
    // comes last.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(*rows.last().status, s("skipped"));
    EXPECT_EQ(rows.last().executionType.valueOr(-1), 1);
    // A skipped start has to give its claim back too, or the next start of this job would be
    // refused as already running.
    EXPECT_FALSE(JobStartGuard::instance().isClaimed(*job.id));
}

TEST_F(JobRunTest, ABisyncRunsAndAQuickBisyncFailureIsJudgedFromRclonesAnswer)
{
    // One file on each side, so a completed resync has to copy in both directions: one goes to p2
    // and two goes to p1.
    writeLocal(s("p1/one"), "1");
    writeLocal(s("p2/two"), "2");
    const Job first = saveJob(8, s("local"), s("p1"), s("local"), s("p2"), runConfig({ { "resyncEnabled", true } }),
                              s("Two ways"));
    ASSERT_TRUE(awaitTask(runJob(first)));
    EXPECT_EQ(*finishedRow(*first.id).status, s("completed"));
    EXPECT_EQ(readLocal(s("p2/one")), "1");
    EXPECT_EQ(readLocal(s("p1/two")), "2");

    // Without a resync on two new folders rclone refuses at once; its answer
    // is shown, and nothing is run a second time to learn more.
    completions.clear();
    writeLocal(s("q1/x"), "x");
    writeLocal(s("q2/y"), "y");
    const Job fresh = saveJob(8, s("local"), s("q1"), s("local"), s("q2"), runConfig(), s("Fresh"));
    // Cleared first, so that a visible alert below can only stem from this run.
    globalAlertProvider().clearAlert();
    ASSERT_TRUE(awaitTask(runJob(fresh)));
    const History row = finishedRow(*fresh.id);
    EXPECT_EQ(*row.status, s("error"));
    EXPECT_TRUE(row.failureDetails.hasValue());
    EXPECT_TRUE(globalAlertProvider().value().visible);
    // rclone's own answer, as the job status gave it.
    ASSERT_TRUE(row.failureDetails->startsWith(s("Failure detail: ")));
    // The history row and the alert show the same answer behind different prefixes. Cutting off
    // "Failure detail: " leaves the bare text, which must reappear unchanged after "Error: " in
    // the alert.
    const QString answer = row.failureDetails->mid(QStringLiteral("Failure detail: ").size());
    EXPECT_TRUE(answer.contains(s("bisync"))) << answer.toStdString();
    EXPECT_EQ(globalAlertProvider().value().text, s("Error: ") + answer);
    // Neither file has crossed over, so the refused bisync left both folders as they were.
    EXPECT_FALSE(QFile::exists(daemon.localRoot() + s("/q2/x")));
    EXPECT_FALSE(QFile::exists(daemon.localRoot() + s("/q1/y")));
    EXPECT_EQ(completions.size(), 1);
}

// The monitor's answers scripted per attempt, the start requests real.
class ScriptedAttemptsTest : public JobRunTest {
protected:
    // What one attempt reports. The defaults describe a success, so an empty {} in a script stands
    // for an attempt without errors.
    struct Answer {
        qint64 errors = 0;
        bool retryError = false;
        bool fatalError = false;
        QString lastError;
    };

    void SetUp() override
    {
        // The base class comes first because it starts the daemon that the scripted attempts are
        // still launched on; only the answers about them are replaced afterwards.
        JobRunTest::SetUp();
        JobStatusSource::getJobStatus = [this](qint64 jobId) -> QCoro::Task<JobStatus> {
            // Attempts are numbered in the order their rclone job ids are first seen: the first id
            // gets 0 and reads script[0], the id of the retry gets 1 and reads script[1].
            if (!attemptOf.contains(jobId))
                attemptOf.insert(jobId, int(attemptOf.size()));
            JobStatus status;
            status.id = jobId;
            status.finished = true;
            // value() returns a default Answer beyond the end of the script, which counts as
            // success. An unwanted extra attempt would thus end well and be noticed by the wrong
            // attempt count and status.
            status.success = script.value(attemptOf.value(jobId)).errors == 0;
            co_return status;
        };
        JobStatusSource::coreStatsJob = [this](qint64 jobId) -> QCoro::Task<StatsItem> {
            // The statistics may be requested before the first status. An id not yet known is then
            // given the index it would receive next, without being entered here.
            const Answer answer = script.value(attemptOf.value(jobId, int(attemptOf.size())));
            StatsItem stats;
            stats.errors = answer.errors;
            stats.retryError = answer.retryError;
            stats.fatalError = answer.fatalError;
            if (!answer.lastError.isEmpty())
                stats.lastError = answer.lastError;
            // One file per attempt makes the sum easy to check: after three attempts the history
            // row must say 3.
            stats.transfers = 1;
            stats.totalTransfers = 1;
            stats.bytes = 5;
            stats.totalBytes = 5;
            co_return stats;
        };
        JobStatusSource::fetchTransferredJob = [](qint64, QSet<QString>, JobStatusSource::BackupCopiesHandler)
            -> QCoro::Task<QList<TransferredItem>> { co_return QList<TransferredItem> {}; };
        JobStatusSource::fetchNormalizedFs = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        writeLocal(s("src/f"), "12345");
    }

    QList<Answer> script;
    QHash<qint64, int> attemptOf;
};

TEST_F(ScriptedAttemptsTest, EachVerdictGivesOneCompletionAndTheRightHistory)
{
    // "mem" signs in with a password here, so a rejected sign-in can be noted.
    RemoteSignInStore store([this] { return &preferences; });
    store.currentConnectionKey = [] { return s("test"); };
    RemoteSignInGuard guard;
    guard.store = [&store]() -> RemoteSignInStore& { return store; };
    guard.hostIsWindows = [] { return false; };
    // Only "mem" has a type that signs in with a password; for other names, such as "local", the
    // type stays unknown.
    guard.typeOf = [](const QString& name) -> std::optional<QString> {
        if (name == s("mem"))
            return s("sftp");
        return std::nullopt;
    };
    guard.wrappedRemoteOf = [](const QString&) -> std::optional<QString> { return std::nullopt; };
    RemoteSignInStore::setInstance(&store);
    RemoteSignInGuard::setInstance(&guard);

    const Answer retry { 1, true, false, s("connection reset") };
    // The custom flags below allow three attempts. A retryable error followed by {} ends after
    // two, three retryable errors use up all of them. The sign-in and cancelled rows also have
    // retryError set, yet must stop after one attempt, so there the error text outweighs the flag.
    const struct {
        const char* name;
        QList<Answer> script;
        int attempts;
        const char* status;
    } cases[] = {
        { "fatal", { { 1, false, true, s("quota exceeded") } }, 1, "error" },
        { "retry, then success", { retry, {} }, 2, "completed" },
        { "sign-in refused", { { 1, true, false, s("ssh: handshake failed: ssh: unable to authenticate") } }, 1, "error" },
        { "cancelled", { { 1, true, false, s("context canceled") } }, 1, "error" },
        { "out of attempts", { retry, retry, retry }, 3, "error" },
    };
    int n = 0;
    for (const auto& c : cases) {
        script = c.script;
        // Emptied so that the numbering starts at 0 again and the next case reads its own script
        // from the beginning.
        attemptOf.clear();
        completions.clear();
        // The counter gives each case its own destination, dst0 to dst4, so no case finds files
        // from the one before.
        const Job job = saveJob(9, s("local"), s("src"), s("mem"), s("dst") + QString::number(n++),
                                runConfig({ { "customFlags", "--retries 3 --retries-sleep 10ms" } }),
                                QString::fromUtf8(c.name));
        ASSERT_TRUE(awaitTask(runJob(job))) << c.name;
        const History row = finishedRow(*job.id);
        // Once no attempt is followed any more, no further completion can come.
        ASSERT_TRUE(waitUntil([this] {
            for (auto it = attemptOf.constBegin(); it != attemptOf.constEnd(); ++it) {
                if (JobStatusNotifier::instance().isMonitored(it.key()))
                    return false;
            }
            return true;
        })) << c.name;
        EXPECT_EQ(completions.size(), 1) << c.name;
        // Each attempt is a separate rclone job with its own id, so the size of the map is the
        // number of attempts.
        EXPECT_EQ(attemptOf.size(), c.attempts) << c.name;
        EXPECT_EQ(*row.status, s(c.status)) << c.name;
        EXPECT_EQ(row.numFiles.valueOr(-1), c.attempts) << c.name << ": earlier attempts' files count";
        if (s(c.status) == s("error")) {
            EXPECT_TRUE(row.failureDetails->startsWith(s("Failure detail: "))) << c.name;
        }
        // The cases share the remote "mem". What was noted about its sign-in in one case must not
        // decide the start of the next: "cancelled" follows directly on "sign-in refused" and has
        // to get as far as its one attempt.
        guard.forgetAllVerified();
        awaitTask(store.clear(s("mem")));
    }
    // Both instances are local variables, so the global pointers are reset before they go out of
    // scope.
    RemoteSignInGuard::setInstance(nullptr);
    RemoteSignInStore::setInstance(nullptr);
}

// A real sftp server that refuses the remote's password.
TEST_F(JobRunTest, AWrongPasswordHoldsTheRunBackWithTheSignInVerdict)
{
    const quint16 port = pickFreeLoopbackPort();
    const QString served = environment.makeDir(s("served"));
    QProcess sftp;
    // The server's password is a random token that is not kept, while the remote below gets
    // another one starting with "wrong-", so the sign-in cannot succeed.
    ASSERT_TRUE(startSftpPeer(sftp, served, port, s("me"), randomToken(16), environment.root() + s("/none.conf")));
    // The password is passed in plain text, so obscure tells rclone to convert it to the form its
    // configuration expects; nonInteractive keeps it from asking questions during the call.
    ASSERT_TRUE(daemon.call(s("config/create"),
                            { { "name", "box" },
                              { "type", "sftp" },
                              { "parameters",
                                { { "host", "127.0.0.1" }, { "port", QString::number(port).toStdString() },
                                  { "user", "me" }, { "pass", ("wrong-" + randomToken(8)).toStdString() } } },
                              { "opt", { { "obscure", true }, { "nonInteractive", true } } } })
                    .ok());

    RemoteSignInStore store([this] { return &preferences; });
    store.currentConnectionKey = [] { return s("test"); };
    RemoteSignInGuard guard;
    guard.store = [&store]() -> RemoteSignInStore& { return store; };
    guard.hostIsWindows = [] { return false; };
    guard.typeOf = [](const QString& name) -> std::optional<QString> {
        if (name == s("box"))
            return s("sftp");
        return std::nullopt;
    };
    guard.wrappedRemoteOf = [](const QString&) -> std::optional<QString> { return std::nullopt; };
    RemoteSignInStore::setInstance(&store);
    RemoteSignInGuard::setInstance(&guard);

    writeLocal(s("src/f"), "x");
    const Job job = saveJob(9, s("local"), s("src"), s("box"), s("in"), runConfig(), s("To the box"));
    std::optional<JobStartRefusal> refusal;
    // A manual start with no window: there is nobody to ask, so the refusal goes directly to the
    // callback.
    RunJobOptions manual;
    manual.onNotStarted = [&](const JobStartRefusal& r) { refusal = r; };
    EXPECT_FALSE(awaitTask(runJob(job, manual)));
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind, JobStartRefusalKind::signInFailed);
    EXPECT_EQ(refusal->remote, s("box"));
    EXPECT_TRUE(awaitTask(History::getHistoryOfJob(*job.id)).isEmpty()) << "a manual run leaves no row";

    // With a window the user is asked; closing the dialog refuses the run.
    int asked = 0;
    // Replaces the dialog and answers as if the user had closed it. The counter proves that the
    // question was asked exactly once, and only for the start with a window.
    JobRunHooks::askSignIn = [&asked](QPointer<QObject>, SignInGate gate) -> QCoro::Task<RemoteSignInBlockedChoice> {
        ++asked;
        EXPECT_EQ(gate.remote, s("box"));
        co_return RemoteSignInBlockedChoice::dismissed;
    };
    // The hook ignores the pointer it is given, so a plain QObject is enough as the window.
    QObject window;
    manual.window = &window;
    manual.hasWindow = true;
    // Without the reset, the value from the first refusal would satisfy the check after the second
    // start.
    refusal.reset();
    EXPECT_FALSE(awaitTask(runJob(job, manual)));
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind, JobStartRefusalKind::signInFailed);

    // Nobody watches a scheduled start, so its refusal has to leave traces: an "error" row with 0
    // files and a usage event. The count of one event also shows that the two manual refusals
    // logged none.
    RunJobOptions scheduled;
    scheduled.scheduledRun = true;
    EXPECT_FALSE(awaitTask(runJob(job, scheduled)));
    const QList<History> rows = awaitTask(History::getHistoryOfJob(*job.id));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(*rows.first().status, s("error"));
    EXPECT_EQ(*rows.first().failureDetails, s("sign-in failed: box"));
    EXPECT_EQ(rows.first().executionType.valueOr(-1), 1);
    EXPECT_EQ(rows.first().numFiles.valueOr(-1), 0);
    ASSERT_EQ(completions.size(), 1) << "the refused scheduled run ends like a failed one";
    EXPECT_EQ(completions.first().result, s("failed"));
    EXPECT_FALSE(JobStartGuard::instance().isClaimed(*job.id));
    // A transfer would have created the folder "in" on the server; its absence shows that the run
    // was held back before any file was sent.
    EXPECT_FALSE(QDir(served + s("/in")).exists());

    RemoteSignInGuard::setInstance(nullptr);
    RemoteSignInStore::setInstance(nullptr);
    sftp.kill();
    // Waits until the server process is really gone, so that the QProcess is not destroyed while
    // it is still running.
    sftp.waitForFinished();
}

// The data folder fills up while a job runs: its result cannot be stored.
TEST_F(JobRunTest, ARunWhoseResultCannotBeStoredIsShownLetGoAndEndsFailedOnceItCan)
{
    writeLocal(s("src/f"), "12345");
    const Job job = saveJob(9, s("local"), s("src"), s("local"), s("dst"), runConfig(), s("Full disk"));
    globalAlertProvider().clearAlert();
    // Only updates of the history table fail. The "running" row can still be inserted at the
    // start, but its final status cannot be written, which leaves it at "running" although the run
    // has ended.
    failJobDatabaseWrites(s("full_history"), s("UPDATE"), s("history"));

    ASSERT_TRUE(awaitTask(runJob(job)));
    ASSERT_TRUE(waitUntil([this] { return !completions.isEmpty(); }, 60000));
    const QList<History> first = awaitTask(History::getHistoryOfJob(*job.id));
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(*first.first().status, s("running")) << "nothing could be written yet";
    // The user is told, with SQLite's reason.
    EXPECT_TRUE(globalAlertProvider().value().visible);
    EXPECT_TRUE(globalAlertProvider().value().text.contains(s("Full disk"))) << globalAlertProvider().value().text.toStdString();
    EXPECT_TRUE(globalAlertProvider().value().text.contains(s("database or disk is full")));
    // The unstored end is remembered by the id of the history row, not by the job id, so several
    // runs of one job can be waiting at the same time.
    EXPECT_TRUE(JobStartGuard::instance().hasUnstoredEnd(*first.first().id));

    // A scheduled start while the disk is still full runs (no "skipped" row).
    RunJobOptions scheduled;
    // A "running" row normally makes a scheduled start end as "skipped". Here the guard knows that
    // the run behind that row is over, so the stale status must not block the job.
    scheduled.scheduledRun = true;
    ASSERT_TRUE(awaitTask(runJob(job, scheduled)));
    ASSERT_TRUE(waitUntil([this] { return completions.size() == 2; }, 60000));
    QList<History> rows = awaitTask(History::getHistoryOfJob(*job.id));
    ASSERT_EQ(rows.size(), 2);
    for (const History& row : std::as_const(rows))
        EXPECT_NE(*row.status, s("skipped"));

    // Space returns: the next start stores both ends as failed, then runs.
    allowJobDatabaseWrites(s("full_history"));
    ASSERT_TRUE(awaitTask(runJob(job)));
    ASSERT_TRUE(waitUntil([&] {
        rows = awaitTask(History::getHistoryOfJob(*job.id));
        return rows.size() == 3;
    }));
    // Rows 0 and 1 are the two runs whose end could not be stored; row 2 belongs to the run just
    // started and is checked separately below.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(*rows[i].status, s("error")) << i;
        EXPECT_TRUE(rows[i].failureDetails.valueOr(QString()).contains(s("database or disk is full"))) << i;
        EXPECT_FALSE(JobStartGuard::instance().hasUnstoredEnd(*rows[i].id)) << i;
    }
    ASSERT_TRUE(waitUntil([this] { return completions.size() == 3; }, 60000));
    // The usage event and the final status of the row are separate signals, so each gets its own
    // wait before the status is compared.
    ASSERT_TRUE(waitUntil([&] { return *awaitTask(History::getHistoryOfJob(*job.id)).last().status != s("running"); }));
    EXPECT_EQ(*awaitTask(History::getHistoryOfJob(*job.id)).last().status, s("completed"));
    EXPECT_EQ(readLocal(s("dst/f")), "12345");
}

TEST_F(JobRunTest, JobsThatCannotRunAreRefusedAndFreed)
{
    // Each row is a job that can be saved but not started: a type that cannot be run, a depth that
    // is not a number, or two delete modes that contradict each other. All must be refused with
    // the kind "other" and leave neither a claim nor a history row.
    const struct {
        const char* name;
        int type;
        Json config;
    } cases[] = {
        { "unknown type", 10, runConfig() },
        { "not built yet: delete", 3, runConfig() },
        { "max depth no number", 9, runConfig({ { "maxDepthEnabled", true }, { "maxDepth", "two" } }) },
        { "two delete modes", 7, runConfig({ { "customFlags", "--delete-before --delete-after" } }) },
    };
    for (const auto& c : cases) {
        const Job job = saveJob(c.type, s("local"), s("src"), s("mem"), s("dst"), c.config, QString::fromUtf8(c.name));
        std::optional<JobStartRefusal> refusal;
        RunJobOptions options;
        options.onNotStarted = [&](const JobStartRefusal& r) { refusal = r; };
        EXPECT_FALSE(awaitTask(runJob(job, options))) << c.name;
        ASSERT_TRUE(refusal) << c.name;
        EXPECT_EQ(refusal->kind, JobStartRefusalKind::other) << c.name;
        EXPECT_FALSE(JobStartGuard::instance().isClaimed(*job.id)) << c.name;
        EXPECT_TRUE(awaitTask(History::getHistoryOfJob(*job.id)).isEmpty()) << c.name;
    }

    // A saved job without one of its remotes is refused before anything starts.
    for (const auto& [src, dst] : { std::pair { "", "mem" }, std::pair { "local", " " } }) {
        Job partial = saveJob(9, s(src), s("src"), s(dst), s("dst"), runConfig(), s("Half of ") + s(dst));
        std::optional<JobStartRefusal> refusal;
        RunJobOptions options;
        options.onNotStarted = [&](const JobStartRefusal& r) { refusal = r; };
        EXPECT_FALSE(awaitTask(runJob(partial, options))) << src;
        ASSERT_TRUE(refusal) << src;
        EXPECT_EQ(refusal->kind, JobStartRefusalKind::other) << src;
        // A field without a value is a different state from an empty text, so the same job is
        // tried again with both remotes unset. This start passes no options, so a refusal must
        // also work without a callback.
        partial.dstRemote.unset();
        partial.srcRemote.unset();
        EXPECT_FALSE(awaitTask(runJob(partial))) << src;
        EXPECT_FALSE(JobStartGuard::instance().isClaimed(*partial.id)) << src;
        EXPECT_TRUE(awaitTask(History::getHistoryOfJob(*partial.id)).isEmpty()) << src;
    }

    // A row without its configuration fails in preparation: the error reaches
    // the caller and the claim is freed.
    Job broken = saveJob(7, s("local"), s("src"), s("mem"), s("dst"), runConfig(), s("Broken"));
    // Only the copy handed to runJob loses its configuration; the saved row keeps it. Unlike the
    // refusals above, this ends in an exception and not in a return value of false.
    broken.configJson = std::nullopt;
    EXPECT_THROW(awaitTask(runJob(broken)), std::exception);
    EXPECT_FALSE(JobStartGuard::instance().isClaimed(*broken.id));
}

} // namespace
