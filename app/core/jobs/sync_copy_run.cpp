/*
 * Starts a saved sync, bisync or copy job and follows its run to the end. runSyncCopyJob reads the
 * job into a shared SyncCopyRun, sends the start request and leaves the waiting to a detached
 * task. Once a job id arrives, the history row is stored as running and the job is registered with
 * the monitor: a bisync directly, a sync or copy through JobRunAttempts, which can send the
 * request again. Both ways end in finishSyncCopyRun, which completes the row, stamps the job and
 * sends the notices.
 */
#include "jobs/sync_copy_run.h"

#include "base/alert_provider.h"
#include "base/detached_task.h"
#include "base/dprint.h"
#include "base/json_parse.h"
#include "base/json_read.h"
#include "base/user_prompts.h"
#include "db/history.h"
#include "db/job.h"
#include "jobs/backup_versions.h"
#include "jobs/job_config.h"
#include "jobs/job_custom_flags.h"
#include "rc/job_filter_rules.h"
#include "jobs/job_group_info.h"
#include "jobs/job_group_manager.h"
#include "rc/job_perf_settings.h"
#include "jobs/job_run_attempts.h"
#include "jobs/job_run_completion.h"
#include "jobs/job_start.h"
#include "jobs/job_status_notifier.h"
#include "jobs/job_upload_concurrency.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/sign_in_gate.h"
#include "rc/api_job_options.h"
#include "rc/api_job_status.h"
#include "rc/api_jobs.h"
#include "rc/custom_flags_check.h"
#include "rc/rclone_path.h"
#include "rc/rclone_values.h"
#include "remotes/fetch_remote_list.h"
#include "settings/settings_controller.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace cirrodesk {

namespace {

using Json = nlohmann::ordered_json;

// Runs whose bisync failed this quickly are reported through the global
// alert with rclone's own error text.
constexpr qint64 kQuickBisyncFailureSeconds = 5;

// The state of one run, shared by the coroutines and callbacks below. The part down to upload is
// filled before the request goes out and then only read, so a later attempt sends the same values.
// The rest is set once a job id exists.
struct SyncCopyRun {
    Job job;
    bool scheduledRun = false;
    bool withResync = false;
    int type = 0;
    bool isBisync = false;
    JobGroupType groupType = JobGroupType::sync;
    QString srcFs;
    QString dstFs;
    bool dstIsLocal = false;

    JobPerfSettings perf;
    bool createEmptyDir = true;
    bool resync = false;
    bool checkSum = false;
    bool forceSync = false;
    QStringList excludeRules;
    std::optional<QString> maxAge;
    std::optional<QString> maxDepth;
    std::optional<QString> maxSize;
    bool backupEnabled = false;
    QString backupDirPath;
    bool retentionEnabled = false;
    int retentionCount = 10;
    JobCustomFlagsPartition custom;
    // What goes to rclone. srcFs and dstFs above stay free of added connection-string parameters
    // and serve the monitor, the notes and the messages.
    JobUploadConcurrencyRequest upload;

    // After the job id arrived.
    QString startTime;
    // Below 0 means that no row was stored, and completeRunHistory then changes nothing.
    qint64 historyId = -1;
    QStringList destinations;
    bool groupVisible = true;
    std::optional<qint64> firstJobId;
    std::shared_ptr<JobRunAttempts> attempts;
    bool finished = false;
};
using RunPtr = std::shared_ptr<SyncCopyRun>;

QString syncRunTitle(const SyncCopyRun& run) { return run.job.title.valueOr(QString()); }

// Reads all that the run needs from the stored job before any request goes out. A configuration
// that is no object, or a sync or bisync without a boolean createEmptyDir, throws, and the
// exception reaches whoever awaits runSyncCopyJob.
RunPtr prepareSyncCopyRun(const Job& job, bool scheduledRun, bool withResync)
{
    auto run = std::make_shared<SyncCopyRun>();
    run->job = job;
    run->scheduledRun = scheduledRun;
    run->withResync = withResync;
    run->type = static_cast<int>(job.type.valueOr(0));
    run->isBisync = run->type == static_cast<int>(JobTypeCode::bisync);
    run->groupType = run->type == static_cast<int>(JobTypeCode::copy) ? JobGroupType::copy : JobGroupType::sync;

    const QString srcRemote = jobRequiredText(job.srcRemote, "source remote");
    const QString dstRemote = jobRequiredText(job.dstRemote, "destination remote");
    run->srcFs = makeFsString(srcRemote, jobRequiredText(job.srcPath, "source path")).first;
    const auto [dstFs, dstIsLocal] = makeFsString(dstRemote, jobRequiredText(job.dstPath, "destination path"));
    run->dstFs = dstFs;
    run->dstIsLocal = dstIsLocal;

    const Json config = readOutsideJsonOrThrow(jobRequiredText(job.configJson, "configuration"), "the job's configuration", kStoredJsonLimits);
    if (!config.is_object())
        throw std::invalid_argument("the job's configuration is no JSON object");
    // A copy does without this entry because sendSyncCopyStart passes it on for a sync or bisync
    // only.
    if (run->type != static_cast<int>(JobTypeCode::copy)) {
        const auto it = config.find("createEmptyDir");
        if (it == config.end() || !it->is_boolean())
            throw std::invalid_argument("the job's configuration has no boolean createEmptyDir");
        run->createEmptyDir = it->get<bool>();
    }
    run->perf = JobPerfSettings::fromConfig(config);
    // The switches from here on are optional: one that yields no value counts as off, where
    // createEmptyDir above throws.
    run->resync = jsonread::lenient::boolean(config, "resyncEnabled").value_or(false);
    run->checkSum = jsonread::lenient::boolean(config, "checkSumEnabled").value_or(false);
    run->forceSync = jsonread::lenient::boolean(config, "forceSync").value_or(false);
    run->excludeRules = jobConfigRuleList(config, "excludeRulesEnabled");
    run->maxAge = jobConfigEnabledText(config, "maxAgeEnabled", "maxAge");
    run->maxDepth = jobConfigEnabledText(config, "maxDepthEnabled", "maxDepth");
    run->maxSize = jobConfigEnabledText(config, "maxSizeEnabled", "maxSize");
    run->backupEnabled = jsonread::lenient::boolean(config, "backupEnabled").value_or(false);
    run->backupDirPath = jsonread::lenient::text(config, "backupDirPath").value_or(QString()).trimmed();
    run->retentionEnabled = jsonread::lenient::boolean(config, "retentionEnabled").value_or(false);
    run->retentionCount = jobConfigRetentionCount(config);

    const QString customFlags = jsonread::lenient::text(config, "customFlags").value_or(QString());
    warnIneffectiveCustomFlags(customFlags, true, true);
    run->custom = partitionJobCustomFlags(customFlags);
    // The job's own switches go into this copy, which becomes upload.config; run->custom keeps the
    // custom flags alone.
    CustomFlagMap entries = run->custom.config;
    if (jobConfigFlag(config, "trackRenames") && run->type == static_cast<int>(JobTypeCode::sync))
        entries.set(CustomFlag { QStringLiteral("track-renames"), { FlagValue::boolean(true) }, false });
    // The time goes in once, here. A further attempt takes the finished entry from upload.config,
    // so all attempts of a run share one backup folder. It is built on the destination's remote,
    // as rclone requires for backup-dir.
    if (const std::optional<QString> backupDir = jobBackupDirPath(config, run->type, QDateTime::currentDateTime()))
        entries.set(CustomFlag { QStringLiteral("backup-dir"), { FlagValue::text(makeFsString(dstRemote, *backupDir).first) },
                                 false });
    // Has to come after the entries are complete, since the backup-dir entry is rewritten along
    // with the fs texts. Were it added later, it could name the remote differently from the
    // destination.
    run->upload = jobUploadConcurrencyRequest(run->srcFs, run->dstFs, run->perf.uploadConcurrency, entries, run->isBisync);
    return run;
}

// Builds the options from the run on each call, for the first start and for each further attempt
// alike. The callers take a negative answer as no job started.
QCoro::Task<qint64> sendSyncCopyStart(RunPtr run)
{
    JobOptions options;
    options.transfers = run->perf.transfers;
    options.checkers = run->perf.checkers;
    options.multiThreadStreams = run->perf.multiThreadStreams;
    options.retries = run->perf.retries;
    options.checkSum = run->checkSum;
    options.maxAge = run->maxAge;
    options.maxDepth = run->maxDepth;
    options.maxSize = run->maxSize;
    options.excludeRule = run->excludeRules;
    options.extraConfig = run->upload.config;
    options.extraFilter = run->custom.filter;
    options.requestFs = run->upload.requestFs;
    const QPointer<QObject> context = UserPrompts::instance().mainPage();
    if (run->isBisync) {
        options.createEmptySrcDirs = run->createEmptyDir;
        // Either the stored setting or the caller's wish for this one run is enough.
        options.resync = run->resync || run->withResync;
        options.force = run->forceSync;
        co_return co_await API::syncBisyncJob(run->upload.srcFs, run->upload.dstFs, run->groupType, context, options);
    }
    if (run->type == static_cast<int>(JobTypeCode::sync)) {
        options.createEmptySrcDirs = run->createEmptyDir;
        co_return co_await API::syncSyncJob(run->upload.srcFs, run->upload.dstFs, run->groupType, context, options);
    }
    // What is left is a copy, since runSyncCopyJob lets only the three types through.
    co_return co_await API::syncCopyJob(run->upload.srcFs, run->upload.dstFs, run->groupType, context, options);
}

// Elapsed whole seconds since a history row's start time.
qint64 syncRunSecondsSinceStart(const History& row)
{
    const QDateTime start = QDateTime::fromString(row.startTime.valueOr(QString()), Qt::ISODateWithMs);
    if (!start.isValid())
        return 0;
    // A clock set back during the run would give a negative span, which counts as 0.
    return std::max<qint64>(0, start.secsTo(QDateTime::currentDateTime()));
}

// Completes the history row; answers its elapsed seconds (none without a row).
QCoro::Task<std::optional<qint64>> completeRunHistory(RunPtr run, std::shared_ptr<JobGroupInfo> record)
{
    if (run->historyId < 0)
        co_return std::nullopt;
    std::optional<History> row = co_await History::getHistory(run->historyId);
    // Without the row there is no elapsed time either, and so no quick-failure alert for a bisync
    // in the finish.
    if (!row)
        co_return std::nullopt;
    // Several attempts, or a stop: the time since the run started.
    const bool measured = (run->attempts && (run->attempts->attempt() > 1 || run->attempts->stopped()))
        || (record && record->isCancelJob);
    // A single attempt that was not stopped takes the transfer time its record shows, or 0 without
    // a record. After several attempts the last record cannot stand for the whole run, so the span
    // since the start is used.
    const qint64 elapsed = measured ? syncRunSecondsSinceStart(*row) : (record ? transferClockSeconds(record->transferTimeDisplay()) : 0);
    row->elapsedTime = elapsed;
    setRunOutcome(*row, record.get());
    const qint64 earlierBytes = run->attempts ? run->attempts->earlierBytes() : 0;
    const qint64 earlierFiles = run->attempts ? run->attempts->earlierFiles() : 0;
    // Earlier attempts may have moved data before they failed: 300 bytes from them and 200 in the
    // last record make 500 in the row.
    row->numBytes = earlierBytes + (record ? record->totalBytes : 0);
    row->numFiles = earlierFiles + (record ? record->totalTransfers : 0);
    co_await History::update(*row);
    co_return elapsed;
}

void showRunDesktopNote(RunPtr run, std::shared_ptr<JobGroupInfo> record)
{
    if (!record)
        return;
    showSyncCompletedNote(run->job.title.valueOr(QStringLiteral("Sync completed")),
                          textsOf().completedSyncFromTo(run->dstFs, run->srcFs), *record, run->scheduledRun);
}

// The run's one finish, with the last attempt's record (or none).
QCoro::Task<void> finishSyncCopyRun(RunPtr run, std::shared_ptr<JobGroupInfo> record)
{
    if (run->finished)
        co_return;
    // The monitor's callback, the attempt tracker and a failed registration can each lead here.
    // The flag is set before the first co_await, because a second caller could otherwise get in
    // while this one waits and complete the row twice.
    run->finished = true;
    const QString title = syncRunTitle(*run);

    std::optional<qint64> elapsed;
    QString storeFailure;
    try {
        elapsed = co_await completeRunHistory(run, record);
    } catch (const std::exception& error) {
        // Only the text is kept here, as C++ allows no co_await inside a catch block; the handling
        // follows below it.
        storeFailure = QString::fromUtf8(error.what());
    }
    if (!storeFailure.isEmpty()) {
        // The row would stay "running" and hold every later start of the job
        // back: the run is let go, and the user is told.
        appLogError(QStringLiteral("Job \"") + title + QStringLiteral("\": run history not completed: ") + storeFailure);
        co_await JobStartGuard::instance().endUnstoredRun(run->historyId, run->job.id.valueOr(0), storeFailure);
        globalAlertProvider().showAlert(textsOf().jobHistoryNotStored(title, storeFailure));
    }

    // A missing record counts as no errors. A run with errors leaves the old backups alone, and a
    // bisync does not clean up at all.
    const bool clean = !record || record->errors < 1;
    if (run->backupEnabled && run->retentionEnabled && !run->backupDirPath.isEmpty() && !run->isBisync && clean) {
        // Detached, so that removing old backups does not hold up the notices below.
        runDetached(cleanupOldBackups(run->job.dstRemote.valueOr(QString()), run->backupDirPath, run->retentionCount),
                    QStringLiteral("cleanupOldBackups"));
    }

    // A failure here is only logged, since the notices below still have to go out.
    try {
        co_await stampJobLastExecution(run->job);
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Job \"") + title + QStringLiteral("\": last execution not stored: ")
                    + QString::fromUtf8(error.what()));
    }

    // A bisync that failed at once: rclone's own answer says why (such as a
    // first run that needs a resync); it is shown as it came. The run is not
    // sent again to learn the reason.
    if (run->isBisync && elapsed && *elapsed < kQuickBisyncFailureSeconds && record && !record->isCancelJob
        && record->errors > 0) {
        // Elapsed time is in whole seconds, so a run of 4 gets here and one of 5 does not. When no
        // single file is to blame there may be no file lines, and the record's last error is shown
        // in their place.
        QStringList details = runFileErrorLines(*record);
        if (details.isEmpty())
            details.append(record->lastError);
        globalAlertProvider().showAlert(QStringLiteral("Error: ") + details.join(QStringLiteral("\n\n")));
    }

    showRunDesktopNote(run, record);
    // Passes the id of the first attempt, even when a later one ended the run; 0 stands for none.
    co_await finishJobRunNotices(record, run->job, run->scheduledRun, run->firstJobId.value_or(0));
    // A record from unfollowedRunRecord does not come by way of the registration, so the saved
    // job's id is set here as well.
    if (record)
        record->jobManagerJobId = run->job.id.toOptional();
    // The tracker's callbacks hold the run: let both go.
    run->attempts.reset();
}

// Hands one rclone job to the monitor. The callback chosen here decides how the run goes on after
// the job ends: straight to the finish, or to the tracker, which may start another attempt first.
QCoro::Task<void> watchSyncCopyAttempt(RunPtr run, qint64 jobId, int attempt)
{
    JobRegistration registration;
    registration.paths = run->destinations;
    registration.jobGroupType = run->groupType;
    registration.srcRemote = run->srcFs;
    registration.dstRemote = run->dstFs;
    registration.jobGroupVisible = run->groupVisible;
    registration.jobManagerJobId = run->job.id.toOptional();
    registration.jobName = run->job.title.valueOr(QString());
    // Only the first attempt may open the error dialog, so a run of three failing attempts does
    // not open three.
    registration.showErrorDialog = attempt == 1;
    if (run->isBisync || !run->attempts) {
        registration.onJobFinished = [run](std::shared_ptr<JobGroupInfo> group) { return finishSyncCopyRun(run, group); };
    } else {
        // The callback holds the tracker itself. The finish resets run->attempts while the
        // tracker's attemptFinished may still be running, and this pointer keeps the tracker alive
        // until then.
        const std::shared_ptr<JobRunAttempts> attempts = run->attempts;
        registration.onJobFinished = [attempts](std::shared_ptr<JobGroupInfo> group) {
            return attempts->attemptFinished(group);
        };
    }
    co_await JobStatusNotifier::instance().addJobStatusFetch(jobId, registration);
}

QCoro::Task<JobRetryPlan> syncCopyRetryPlan(RunPtr run)
{
    // The daemon is asked only when the job's own flags and retry setting do not settle the plan,
    // which spares a request otherwise.
    std::optional<Json> daemonOptions;
    if (jobRetryPlanNeedsDaemon(run->upload.config, run->perf.retries))
        daemonOptions = co_await API::fetchDaemonMainOptions();
    co_return jobRetryPlan(run->upload.config, daemonOptions, run->perf.retries);
}

// Sends the prepared request again and turns a negative id into none, the form in which the
// tracker learns that no job was started.
QCoro::Task<std::optional<qint64>> resendSyncCopyStart(RunPtr run)
{
    const qint64 jobId = co_await sendSyncCopyStart(run);
    if (jobId < 0)
        co_return std::nullopt;
    co_return jobId;
}

// True means that no sign-in gate stands in the way of the job.
QCoro::Task<bool> syncCopySignInCheck(Job job)
{
    const std::optional<SignInGate> gate = co_await signInGateOfJob(job);
    co_return !gate.has_value();
}

QCoro::Task<void> stopSyncCopyAttempt(qint64 jobId)
{
    const std::shared_ptr<JobGroupInfo> group
        = co_await JobGroupManager::instance().getJobGroupInfo(statsGroupOfJob(jobId));
    // Marked before the cancel request goes out: the job may end while that call waits, and
    // completeRunHistory reads the mark to choose how the time is measured.
    if (group)
        group->isCancelJob = true;
    co_await API::cancelJob(jobId);
}

// The callbacks hold the run and the run holds the tracker, a ring of shared pointers.
// finishSyncCopyRun breaks it by resetting attempts; a run that never got there would keep both in
// memory.
std::shared_ptr<JobRunAttempts> makeSyncCopyAttempts(const RunPtr& run)
{
    JobRunAttempts::Callbacks callbacks;
    callbacks.retryPlan = [run] { return syncCopyRetryPlan(run); };
    callbacks.resend = [run] { return resendSyncCopyStart(run); };
    callbacks.watch = [run](qint64 jobId, int attempt) { return watchSyncCopyAttempt(run, jobId, attempt); };
    callbacks.finish = [run](std::shared_ptr<JobGroupInfo> record) { return finishSyncCopyRun(run, record); };
    // The two sign-in callbacks need only the saved job, so they take a copy and add no further
    // hold on the run.
    const Job job = run->job;
    callbacks.signInRefusalNote = [job](const std::shared_ptr<JobGroupInfo>& record) {
        return noteSignInRefusalOfRun(record.get(), job);
    };
    callbacks.signInCheck = [job] { return syncCopySignInCheck(job); };
    callbacks.stop = [](qint64 jobId) { return stopSyncCopyAttempt(jobId); };
    // Registered under its saved job too: a stop of the job reaches the run
    // also while it waits for its next attempt.
    return JobRunAttempts::create(syncRunTitle(*run), std::move(callbacks), run->job.id.toOptional());
}

// The job-id step: the running row, the monitor, then the chat messages.
QCoro::Task<void> syncCopyJobStarted(RunPtr run, qint64 jobId)
{
    run->startTime = jobRunTimestamp();
    History row;
    row.jobId = run->job.id.valueOr(0);
    row.startTime = run->startTime;
    row.status = QStringLiteral("running");
    row.executionType = run->scheduledRun ? 1 : 0;
    // The row has to exist before the job is watched: a job that ends at once goes straight to the
    // finish, which needs historyId to complete it.
    run->historyId = co_await insertRunningHistory(row);
    run->firstJobId = jobId;
    // A local destination gets "/:" in front, so "/data/photos" becomes "/:/data/photos".
    run->destinations = { run->dstIsLocal ? QStringLiteral("/:") + run->dstFs : run->dstFs };
    // Read once for the run, so a change of the setting midway does not show one attempt and hide
    // the next.
    run->groupVisible = SettingsController::instance().state().showSyncJobs();

    // Registered before anything else can fail, so the running row always
    // reaches the finish.
    QString watchFailure;
    try {
        if (run->isBisync) {
            co_await watchSyncCopyAttempt(run, jobId, 1);
        } else {
            // Stored in the run before start is called, because watchSyncCopyAttempt looks at
            // run->attempts to pick its callback. While it is empty, the first attempt would go
            // directly to the finish and no further one would follow.
            run->attempts = makeSyncCopyAttempts(run);
            co_await run->attempts->start(jobId);
        }
    } catch (const std::exception& error) {
        watchFailure = QString::fromUtf8(error.what());
    }
    if (!watchFailure.isEmpty()) {
        appLogError(QStringLiteral("Job \"") + syncRunTitle(*run) + QStringLiteral("\": the run could not be followed: ")
                    + watchFailure);
        // A record made from the failure text takes the run through the ordinary finish, so the
        // row does not stay at "running". If the run has already finished, the call does nothing.
        co_await finishSyncCopyRun(run, unfollowedRunRecord(run->job, run->dstFs, jobId, run->groupType, run->srcFs, watchFailure));
        co_return;
    }

    // Comes last on purpose of order: if it throws, followSyncCopyStart logs the error and the job
    // is still being followed.
    co_await sendJobStartMessages(run->dstFs, jobId, run->job, run->srcFs, run->startTime);
}

// Waits for the start request, then follows the run; frees the start claim
// whatever happened.
QCoro::Task<void> followSyncCopyStart(RunPtr run, QCoro::Task<qint64> start)
{
    // Only a saved job with an id above 0 has a claim to free.
    const std::optional<qint64> claim
        = run->job.id.hasValue() && *run->job.id > 0 ? run->job.id.toOptional() : std::nullopt;
    try {
        const qint64 jobId = co_await std::move(start);
        // With a negative id no job was started, so no history row is written and nothing is
        // registered.
        if (jobId >= 0)
            co_await syncCopyJobStarted(run, jobId);
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Job \"") + syncRunTitle(*run) + QStringLiteral("\": ") + QString::fromUtf8(error.what()));
    }
    // Reached after a caught error too. A claim left behind would hold back later starts of this
    // job.
    JobStartGuard::instance().release(claim);
}

} // namespace

// True means that the request is on its way, not that the transfer worked; later errors show in
// the log, the history row and the notices. False means that the job was not started. The job is
// taken by value because a reference could dangle once the coroutine has waited.
QCoro::Task<bool> runSyncCopyJob(Job job, bool scheduledRun, bool withResync, JobRefusalCallback onRefused)
{
    if (FetchRemoteList::instance().isPhotoLibrary(job.srcRemote.valueOr(QString()))) {
        // The photo library is no rclone remote: its run copies the photos
        // out itself, before any option of the job is read.
        if (!JobRunHooks::runPhotoLibraryJob) {
            appLogWarning(QStringLiteral("Job \"") + job.title.valueOr(QString())
                          + QStringLiteral("\" not run: photo library sources are not available"));
            co_return false;
        }
        const auto run = JobRunHooks::runPhotoLibraryJob.function();
        // Gives the hook a callback that it can call without testing for an empty one.
        if (!onRefused)
            onRefused = [](const JobStartRefusal&) {};
        co_return co_await run(std::move(job), scheduledRun, std::move(onRefused));
    }
    const int type = static_cast<int>(job.type.valueOr(0));
    if (type != static_cast<int>(JobTypeCode::sync) && type != static_cast<int>(JobTypeCode::bisync)
        && type != static_cast<int>(JobTypeCode::copy)) {
        co_return false;
    }
    const RunPtr run = prepareSyncCopyRun(job, scheduledRun, withResync);

    // A QCoro task begins to run when it is called, so the request is already being sent here; the
    // code below only decides who waits for it.
    QCoro::Task<qint64> start = sendSyncCopyStart(run);
    // Waited for here and not in the background, so the caller gets false for a job that was never
    // started.
    if (maxDepthRefused(run->maxDepth) || deleteModeFlagsOn(run->upload.config).size() > 1) {
        // The client refuses such a request itself and tells the user.
        co_await std::move(start);
        co_return false;
    }
    // The detached task takes over both the run and the pending request, so this coroutine can
    // return while they go on.
    runDetached(followSyncCopyStart(run, std::move(start)), QStringLiteral("runSyncCopyJob"));
    co_return true;
}

} // namespace cirrodesk
