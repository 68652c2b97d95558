/*
 * Runs the saved jobs that delete, rename, move or create a folder. A dispatcher picks the runner
 * by job type; the runner checks the job, fills a shared run object and starts the request, then
 * returns without waiting for the transfer. A detached coroutine takes the job id, writes a
 * running history row, registers with the job monitor and sends the start messages. When the
 * monitor reports the end, one finish step does the after-work, completes the row and sends the
 * notices. The run object is the state these steps share, kept alive by the callback and the
 * coroutines that hold it.
 */
#include "file_ops/file_operation_jobs.h"

#include "base/alert_provider.h"
#include "base/detached_task.h"
#include "base/dprint.h"
#include "base/json_parse.h"
#include "base/json_read.h"
#include "base/user_prompts.h"
#include "db/history.h"
#include "db/job.h"
#include "file_ops/file_operation.h"
#include "file_ops/file_operation_checks.h"
#include "jobs/job_config.h"
#include "jobs/job_custom_flags.h"
#include "rc/job_filter_rules.h"
#include "jobs/job_group_info.h"
#include "rc/job_perf_settings.h"
#include "jobs/job_run_completion.h"
#include "jobs/job_start.h"
#include "jobs/job_status_notifier.h"
#include "jobs/job_upload_concurrency.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/api_jobs.h"
#include "rc/api_transport.h"
#include "rc/custom_flags_check.h"
#include "rc/rclone_path.h"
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

constexpr std::chrono::seconds kFoJobNoticeTime { 4 };

// One run of a saved job, from its checks to its finish. The runner fills the texts, the watched
// place and the after-run step before the request is followed; the ids are added once rclone has
// answered. It holds its own copy of the job.
struct FoJobRun {
    Job job;
    bool scheduledRun = false;
    JobGroupType groupType = JobGroupType::delete_;
    QString sourceText;      // start message and monitor
    QString destinationText; // start message and the monitor's dstRemote
    QString watchedFs;       // the monitor's path list
    bool watchedIsLocal = false;
    // Title of the desktop note when the job has none of its own.
    QString defaultTitle;
    QString noteFirstLine;
    QString failureLabel; // "Move failed: " and the like; empty when not logged

    // Rename from a bucket store: the old folder, removed once the run ended.
    bool removeOldFolder = false;
    QString oldFolderFs;
    QString oldFolderPath;
    // New folder: the folder that must exist afterwards.
    bool checkNewFolder = false;
    QString newFolderFs;
    QString newFolderPath;

    qint64 rcloneJobId = 0;
    // Below 0 there is no history row, and completing the history is then skipped.
    qint64 historyId = -1;
    // Set at the start of the finish, so that a second call does nothing.
    bool finished = false;
};
using FoJobRunPtr = std::shared_ptr<FoJobRun>;

QString foJobTitle(const FoJobRun& run) { return run.job.title.valueOr(QString()); }

void foJobShowNotice(const QString& text)
{
    // Scheduled runs may come without a main page; the notice is then dropped.
    UserPrompts& prompts = UserPrompts::instance();
    if (prompts.mainPage())
        prompts.showNotice(text, std::nullopt, false, kFoJobNoticeTime);
}

void foJobRefuse(const Job& job, const JobRefusalCallback& onRefused, const QString& remote, const QString& reason)
{
    // Logged in any case, since the callback may be empty and the log is then the only trace of
    // the refusal.
    appLogWarning(QStringLiteral("Job \"") + job.title.valueOr(QString()) + QStringLiteral("\" not run: ") + reason);
    if (onRefused)
        onRefused(JobStartRefusal { JobStartRefusalKind::other, remote, reason });
}

FoJobRunPtr makeFoJobRun(const Job& job, bool scheduledRun, JobGroupType groupType)
{
    auto run = std::make_shared<FoJobRun>();
    run->job = job;
    run->scheduledRun = scheduledRun;
    run->groupType = groupType;
    return run;
}

// The places a two-sided run names and watches: its texts, the destination
// that is reloaded when it ends, and its notice wording.
void foJobSetPlaces(FoJobRun& run, const QString& srcRemote, const QString& srcPath, const QString& dstRemote,
                    const QString& dstPath, const QString& defaultTitle, const QString& notePrefix,
                    const QString& failureLabel)
{
    const QString srcFs = makeFsString(srcRemote, srcPath).first;
    // The locality of the destination is kept and that of the source is not: the destination is
    // the side that gets reloaded.
    const auto [dstFs, dstIsLocal] = makeFsString(dstRemote, dstPath);
    run.sourceText = srcFs;
    run.destinationText = dstFs;
    run.watchedFs = dstFs;
    run.watchedIsLocal = dstIsLocal;
    run.defaultTitle = defaultTitle;
    // With the prefix "Completed move from " and the places "gdrive:a" and "box:b" this reads
    // "Completed move from gdrive:a to box:b".
    run.noteFirstLine = notePrefix + srcFs + QStringLiteral(" to ") + dstFs;
    run.failureLabel = failureLabel;
}

// A sync/move answer: the job id, or none after logging why it failed.
std::optional<qint64> foJobMoveAnswerId(const FoJobRun& run, const Json& answer)
{
    // Three cases: an answer without an id gives none with no log line here, -1 is logged with
    // what the answer tells, and other ids are handed on for the caller to judge.
    const std::optional<qint64> jobId = API::extractJobId(answer);
    if (!jobId)
        return std::nullopt;
    if (*jobId == -1) {
        QString line = run.failureLabel;
        if (answer.is_object()) {
            // With "move", "failed" and the code 500 in the answer, a move logs "Move failed: move
            // failed statusCode=500". Missing texts leave gaps but do not throw.
            line += jsonread::lenient::text(answer, "jobGroupType").value_or(QString()) + QStringLiteral(" ")
                + jsonread::lenient::text(answer, "operationStatus").value_or(QString()) + QStringLiteral(" statusCode=");
            const auto it = answer.find("statusCode");
            // A string is taken as it is because dump would put it in quotes; a number is written
            // out by dump.
            if (it != answer.end())
                line += it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
        } else {
            line += QStringLiteral("jobId is -1");
        }
        appLogError(line);
        return std::nullopt;
    }
    return jobId;
}

// Completes the running history row.
QCoro::Task<void> completeFoJobHistory(FoJobRunPtr run, std::shared_ptr<JobGroupInfo> record)
{
    // Reads the row back and changes only the result fields, so that the start time and the other
    // values stored at the start stay. A row that is gone by now is left alone. Without a record
    // the time, bytes and files are written as 0, and the outcome is set from a null record.
    if (run->historyId < 0)
        co_return;
    std::optional<History> row = co_await History::getHistory(run->historyId);
    if (!row)
        co_return;
    row->elapsedTime = record ? transferClockSeconds(record->transferTimeDisplay()) : 0;
    setRunOutcome(*row, record.get());
    row->numBytes = record ? record->totalBytes : 0;
    row->numFiles = record ? record->totalTransfers : 0;
    co_await History::update(*row);
}

void showFoJobDesktopNote(FoJobRunPtr run, std::shared_ptr<JobGroupInfo> record)
{
    // No note without a record, nor when its byte count is negative.
    if (!record || record->totalBytes < 0)
        return;
    showSyncCompletedNote(run->job.title.valueOr(run->defaultTitle), run->noteFirstLine, *record, run->scheduledRun);
}

void logFoJobStepFailure(const FoJobRun& run, const char* step, const std::exception& error)
{
    appLogError(QStringLiteral("Job \"") + foJobTitle(run) + QStringLiteral("\": ") + QString::fromUtf8(step)
                + QStringLiteral(": ") + QString::fromUtf8(error.what()));
}

// The run's one finish, with its transfer record (or none).
QCoro::Task<void> finishFoJobRun(FoJobRunPtr run, std::shared_ptr<JobGroupInfo> record)
{
    if (run->finished)
        co_return;
    // Set before the first co_await: a second call that arrives while this one is suspended
    // already finds it true.
    run->finished = true;
    // A saved job has no view of its own, so the main page stands in as context; it may be null.
    const QPointer<QObject> context = UserPrompts::instance().mainPage();

    try {
        // For a bucket store the old folder can stay behind empty after the move. The request is
        // for an empty directory, and its answer is not used.
        if (run->removeOldFolder)
            co_await API::deleteEmptyDirectoryJob(run->oldFolderFs, run->oldFolderPath, context);
        // Without a record there is no result to correct, so the check is left out.
        if (run->checkNewFolder && record)
            co_await FileOperation::reportNewFolderJob(context, record, run->newFolderFs, run->newFolderPath);
    } catch (const std::exception& error) {
        logFoJobStepFailure(*run, "the after-run step failed", error);
    }
    QString storeFailure;
    try {
        co_await completeFoJobHistory(run, record);
    } catch (const std::exception& error) {
        logFoJobStepFailure(*run, "run history not completed", error);
        // C++ allows no co_await inside a catch block, so the message is carried out of it and the
        // row is dealt with below.
        storeFailure = QString::fromUtf8(error.what());
    }
    if (!storeFailure.isEmpty()) {
        // A row left "running" would hold the job's later starts back.
        co_await JobStartGuard::instance().endUnstoredRun(run->historyId, run->job.id.valueOr(0), storeFailure);
        globalAlertProvider().showAlert(textsOf().jobHistoryNotStored(run->job.title.valueOr(QString()), storeFailure));
    }
    try {
        // Stamped whether the run succeeded or failed: it tells when the job last ran and not how
        // that went.
        co_await stampJobLastExecution(run->job);
    } catch (const std::exception& error) {
        logFoJobStepFailure(*run, "last execution not stored", error);
    }
    try {
        showFoJobDesktopNote(run, record);
    } catch (const std::exception& error) {
        logFoJobStepFailure(*run, "desktop notification failed", error);
    }
    co_await finishJobRunNotices(record, run->job, run->scheduledRun, run->rcloneJobId);
    if (record)
        record->jobManagerJobId = run->job.id.toOptional();
}

// The job-id step: the running row, the monitor, then the chat messages.
QCoro::Task<void> foJobStarted(FoJobRunPtr run, qint64 jobId)
{
    run->rcloneJobId = jobId;
    // Taken once, so that the history row and the start messages name the same time.
    const QString startTime = jobRunTimestamp();
    History row;
    row.jobId = run->job.id.valueOr(0);
    row.startTime = startTime;
    row.status = QStringLiteral("running");
    row.executionType = run->scheduledRun ? 1 : 0;
    run->historyId = co_await insertRunningHistory(row);

    JobRegistration registration;
    // Uses the "remote:path" form of the explorer's reload paths, in which the local remote is
    // "/": a local "/home/a" becomes "/:/home/a", while "gdrive:docs" already has that form.
    registration.paths = { run->watchedIsLocal ? QStringLiteral("/:") + run->watchedFs : run->watchedFs };
    registration.jobGroupType = run->groupType;
    registration.srcRemote = run->sourceText;
    registration.dstRemote = run->destinationText;
    registration.jobGroupVisible = SettingsController::instance().state().showSyncJobs();
    registration.jobName = foJobTitle(*run);
    registration.jobManagerJobId = run->job.id.toOptional();
    // Holding the shared pointer keeps the run alive until the job ends, long after the runner has
    // returned.
    registration.onJobFinished = [run](std::shared_ptr<JobGroupInfo> group) { return finishFoJobRun(run, group); };

    // Registered before the messages, so the running row always reaches the
    // finish; a run that cannot be followed is finished as failed.
    QString watchFailure;
    try {
        co_await JobStatusNotifier::instance().addJobStatusFetch(jobId, registration);
    } catch (const std::exception& error) {
        // Kept for use after the catch block, where the finish can be awaited.
        watchFailure = QString::fromUtf8(error.what());
    }
    if (!watchFailure.isEmpty()) {
        appLogError(QStringLiteral("Job \"") + foJobTitle(*run) + QStringLiteral("\": the run could not be followed: ")
                    + watchFailure);
        // Builds a record of its own for the failure and takes the normal finish path, so that the
        // row does not stay "running". The start messages are skipped.
        co_await finishFoJobRun(run, unfollowedRunRecord(run->job, run->destinationText, jobId, run->groupType, run->sourceText, watchFailure));
        co_return;
    }
    co_await sendJobStartMessages(run->destinationText, jobId, run->job, run->sourceText, startTime);
}

// Waits for the start request, then follows the run; frees the start claim
// whatever happened.
QCoro::Task<void> followFoJobStart(FoJobRunPtr run, QCoro::Task<std::optional<qint64>> start)
{
    // Worked out before the first await. A job without an id above 0 has no claim to free, and
    // release then gets no value.
    const std::optional<qint64> claim
        = run->job.id.hasValue() && *run->job.id > 0 ? run->job.id.toOptional() : std::nullopt;
    try {
        const std::optional<qint64> jobId = co_await std::move(start);
        // None, and any negative id, mean that no run started: no history row is written and the
        // claim is simply freed. The sending helpers hand a failed call's negative id on, so it is
        // dropped here.
        if (jobId && *jobId >= 0)
            co_await foJobStarted(run, *jobId);
    } catch (const std::exception& error) {
        // The errors end here because the coroutine is detached and has no caller to pass them to;
        // the release below is still reached.
        appLogError(QStringLiteral("Job \"") + foJobTitle(*run) + QStringLiteral("\": ") + QString::fromUtf8(error.what()));
    }
    JobStartGuard::instance().release(claim);
}

QCoro::Task<std::optional<qint64>> sendFoJobPurge(QString fs, QString path)
{
    const qint64 jobId = co_await API::purgeJob(fs, path, UserPrompts::instance().mainPage(), true);
    co_return jobId;
}

QCoro::Task<std::optional<qint64>> sendFoJobMkdir(QString fs, QString path)
{
    const qint64 jobId
        = co_await API::createDirectoryJob(fs, path, JobGroupType::newFolder, UserPrompts::instance().mainPage(), true);
    co_return jobId;
}

QCoro::Task<std::optional<qint64>> sendFoJobMove(FoJobRunPtr run, QString srcFs, QString dstFs, JobOptions options)
{
    // The answer is read here, inside the task, so that a failed request ends as no id and
    // followFoJobStart has one kind of result for the different job types.
    const Json answer = co_await API::syncMoveJob(srcFs, dstFs, run->groupType, UserPrompts::instance().mainPage(),
                                                  std::move(options));
    co_return foJobMoveAnswerId(*run, answer);
}

QCoro::Task<std::optional<qint64>> sendFoJobRename(FoJobRunPtr run, QString oldFs, QString newFs, QString bucketRemote,
                                                   QString newPath)
{
    const QPointer<QObject> context = UserPrompts::instance().mainPage();
    // An empty remote means the rename needs no folder first. Otherwise the create request is
    // awaited so that it precedes the move, and its result does not stop the move.
    if (!bucketRemote.isEmpty())
        co_await API::createDirectoryJob(bucketRemote + QLatin1Char(':'), newPath, JobGroupType::rename, context, false);
    const Json answer = co_await API::syncMoveJob(oldFs, newFs, JobGroupType::rename, context);
    co_return foJobMoveAnswerId(*run, answer);
}

QCoro::Task<bool> runDeleteJob(Job job, bool scheduledRun, JobRefusalCallback onRefused)
{
    const QString srcRemote = job.srcRemote.valueOr(QString());
    const QString srcPath = job.srcPath.valueOr(QString());
    // Tested before the general checks, and answered with a notice in place of the refusal
    // callback.
    if (FetchRemoteList::instance().isPhotoLibrary(srcRemote)) {
        foJobShowNotice(QStringLiteral("iCloud Photos is read-only. Delete is not supported."));
        co_return false;
    }
    // A purge of a remote's root would empty all of it.
    if (const std::optional<QString> refusal = deleteTargetRefusal(srcRemote, srcPath)) {
        foJobRefuse(job, onRefused, srcRemote, *refusal);
        co_return false;
    }
    const FoJobRunPtr run = makeFoJobRun(job, scheduledRun, JobGroupType::delete_);
    const auto [srcFs, srcIsLocal] = makeFsString(srcRemote, srcPath);
    // The destination text stays empty, as a delete has one place; that same place is the one
    // watched for the reload.
    run->sourceText = srcFs;
    run->watchedFs = srcFs;
    run->watchedIsLocal = srcIsLocal;
    run->defaultTitle = QStringLiteral("Delete completed");
    run->noteFirstLine = QStringLiteral("Completed delete ") + srcFs;
    const auto [fs, path] = getFsPath(srcRemote, srcPath);
    // The purge request starts when sendFoJobPurge is called, because QCoro tasks start at once;
    // followFoJobStart then waits for its id. The true below says that the run was handed over and
    // not that rclone accepted it.
    runDetached(followFoJobStart(run, sendFoJobPurge(fs, path)), QStringLiteral("runDeleteJob"));
    co_return true;
}

// Why a rename job's new path is refused: a new name that is no plain name,
// or a "." or ".." step anywhere in it.
std::optional<QString> foJobRenamePathRefusal(const QString& newPath)
{
    // Empty steps are skipped, so "a//b/" is read as "a" and "b". "docs/../x" is refused for its
    // ".." step.
    const QStringList steps = newPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& step : steps) {
        if (step == QStringLiteral(".") || step == QStringLiteral(".."))
            return QStringLiteral("the new path holds a \"") + step + QStringLiteral("\" step");
    }
    // The name rules apply to the last step alone. A path of slashes leaves no step and is refused
    // as an empty name.
    return renameNameRefusal(steps.isEmpty() ? QString() : steps.constLast());
}

QCoro::Task<bool> runRenameJob(Job job, bool scheduledRun, JobRefusalCallback onRefused)
{
    const QString srcRemote = job.srcRemote.valueOr(QString());
    const QString srcPath = job.srcPath.valueOr(QString());
    const QString dstRemote = job.dstRemote.valueOr(QString());
    const QString dstPath = job.dstPath.valueOr(QString());
    // An incomplete job is turned down without a message or a callback.
    if (srcRemote.isEmpty() || srcPath.isEmpty() || dstRemote.isEmpty() || dstPath.isEmpty())
        co_return false;

    std::optional<QString> refusal;
    // The old path is tested as well: a move from the root would take the whole remote along.
    const auto [oldFolderFs, oldFolderPath] = getFsPath(srcRemote, srcPath);
    if (namesFsRoot(oldFolderFs, oldFolderPath))
        refusal = QStringLiteral("the old path names the root of \"") + oldFolderFs + QLatin1Char('"');
    else if (!(refusal = foJobRenamePathRefusal(dstPath)))
        refusal = co_await renameTargetRefusal(srcRemote, srcPath, dstRemote, dstPath);
    if (refusal) {
        foJobRefuse(job, onRefused, dstRemote, *refusal);
        co_return false;
    }

    // Decides two things: whether the new folder is created before the move, and whether the old
    // one is removed after it.
    const bool bucketStore = FileOperation::_isObjectStorage(srcRemote);
    const FoJobRunPtr run = makeFoJobRun(job, scheduledRun, JobGroupType::rename);
    const QString oldFs = makeFsString(srcRemote, srcPath).first;
    const QString newFs = makeFsString(dstRemote, dstPath).first;
    foJobSetPlaces(*run, srcRemote, srcPath, dstRemote, dstPath, QStringLiteral("Rename completed"),
                   QStringLiteral("Completed sync from "), QStringLiteral("Rename failed: "));
    run->removeOldFolder = bucketStore;
    run->oldFolderFs = oldFolderFs;
    run->oldFolderPath = oldFolderPath;
    runDetached(followFoJobStart(run, sendFoJobRename(run, oldFs, newFs, bucketStore ? dstRemote : QString(), dstPath)),
                QStringLiteral("runRenameJob"));
    co_return true;
}

QCoro::Task<bool> runMoveJob(Job job, bool scheduledRun)
{
    // The texts are read through jobRequiredText before anything is sent, and a bad configuration
    // further down throws as well. Such errors reach the caller as exceptions and not through the
    // refusal callback, which this runner does not get.
    const QString srcRemote = jobRequiredText(job.srcRemote, "source remote");
    const QString dstRemote = jobRequiredText(job.dstRemote, "destination remote");
    const QString srcPath = jobRequiredText(job.srcPath, "source path");
    const QString dstPath = jobRequiredText(job.dstPath, "destination path");
    const QString configText = jobRequiredText(job.configJson, "configuration");
    if (FetchRemoteList::instance().isPhotoLibrary(srcRemote)) {
        foJobShowNotice(QStringLiteral("iCloud Photos is read-only. Move is not supported."));
        co_return false;
    }

    const FoJobRunPtr run = makeFoJobRun(job, scheduledRun, JobGroupType::move);
    foJobSetPlaces(*run, srcRemote, srcPath, dstRemote, dstPath, QStringLiteral("Move completed"),
                   QStringLiteral("Completed move from "), QStringLiteral("Move failed: "));
    // Copied from the run so that the request is built from the same places the messages and the
    // monitor show.
    const QString srcFs = run->sourceText;
    const QString dstFs = run->destinationText;

    const Json config = readOutsideJsonOrThrow(configText, "the job's configuration", kStoredJsonLimits);
    if (!config.is_object())
        throw std::invalid_argument("the job's configuration is no JSON object");
    const JobPerfSettings perf = JobPerfSettings::fromConfig(config);
    const QString customFlags = jsonread::lenient::text(config, "customFlags").value_or(QString());
    // Told before the flags are split, while the text is still as the user wrote it.
    warnIneffectiveCustomFlags(customFlags, true, false);
    const JobCustomFlagsPartition custom = partitionJobCustomFlags(customFlags);
    // May change the fs strings as well as the config, so the request below uses the ones from
    // this result. The run keeps the plain ones for display.
    const JobUploadConcurrencyRequest upload
        = jobUploadConcurrencyRequest(srcFs, dstFs, perf.uploadConcurrency, custom.config, false);

    JobOptions options;
    options.transfers = perf.transfers;
    options.checkers = perf.checkers;
    options.retries = perf.retries;
    options.multiThreadStreams = perf.multiThreadStreams;
    options.checkSum = jsonread::lenient::boolean(config, "checkSumEnabled").value_or(false);
    // The rule list, the age, the depth and the size each go with an enabled key in the
    // configuration.
    options.excludeRule = jobConfigRuleList(config, "excludeRulesEnabled");
    options.maxAge = jobConfigEnabledText(config, "maxAgeEnabled", "maxAge");
    options.maxDepth = jobConfigEnabledText(config, "maxDepthEnabled", "maxDepth");
    options.maxSize = jobConfigEnabledText(config, "maxSizeEnabled", "maxSize");
    options.requestFs = upload.requestFs;
    options.extraConfig = upload.config;
    options.extraFilter = custom.filter;
    // Worked out now because options is moved away in the next statement. Besides a refused depth,
    // more than one delete mode switched on refuses the request: one is accepted, two are not.
    const bool depthRefused = maxDepthRefused(options.maxDepth) || deleteModeFlagsOn(upload.config).size() > 1;

    QCoro::Task<std::optional<qint64>> start = sendFoJobMove(run, upload.srcFs, upload.dstFs, std::move(options));
    if (depthRefused) {
        // The client refuses such a request itself and tells the user; the
        // run did not start.
        co_await std::move(start);
        co_return false;
    }
    runDetached(followFoJobStart(run, std::move(start)), QStringLiteral("runMoveJob"));
    co_return true;
}

QCoro::Task<bool> runNewFolderJob(Job job, bool scheduledRun)
{
    const QString dstRemote = jobRequiredText(job.dstRemote, "destination remote");
    const QString dstPath = jobRequiredText(job.dstPath, "destination path");
    const QString srcPath = jobRequiredText(job.srcPath, "source path");
    // The result is not used; the call is there for its check of the configuration.
    jobRequiredText(job.configJson, "configuration");

    const auto [dstFs, dstIsLocal] = makeFsString(dstRemote, dstPath);
    // The setting is stored as text, so only the exact word "true" switches it on. The generated
    // name has eight digits, an underscore and six digits, and is exact to the second: two runs
    // within one second get the same name.
    const QString name = job.createFolderAutoGenerate.valueOr(QString()) == QLatin1String("true")
        ? QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"))
        : job.createFolderName.valueOr(QString());
    const auto [fs, path] = getFsPath(dstRemote, dstPath);
    if (name.isEmpty())
        throw std::invalid_argument("Folder name cannot be empty for createFolder job.");
    // One folder under the destination, never a path that leaves it.
    if (const std::optional<QString> refusal = renameNameRefusal(name))
        throw std::invalid_argument("the folder name is refused: " + refusal->toStdString());
    // An empty path gives the bare name, "a/" gives "a/x" and "a" gives "a/x".
    const QString folderPath = path.isEmpty() || path.endsWith(QLatin1Char('/')) ? path + name
                                                                                 : path + QLatin1Char('/') + name;

    const FoJobRunPtr run = makeFoJobRun(job, scheduledRun, JobGroupType::newFolder);
    run->sourceText = makeFsString(dstRemote, srcPath).first;
    run->destinationText = dstFs;
    run->watchedFs = dstFs;
    run->watchedIsLocal = dstIsLocal;
    run->defaultTitle = QStringLiteral("New Folder completed");
    run->noteFirstLine = textsOf().completedSyncFromTo(dstFs, QString());
    // Has the finish look for the folder, as a mkdir that ended without an error does not prove
    // that the storage kept it.
    run->checkNewFolder = true;
    run->newFolderFs = fs;
    run->newFolderPath = folderPath;
    runDetached(followFoJobStart(run, sendFoJobMkdir(fs, folderPath)), QStringLiteral("runNewFolderJob"));
    co_return true;
}

} // namespace

// A job without a type is read as 0, and a type outside these four answers false with nothing
// started. Delete and rename report refusals through onRefused; move and new folder throw for bad
// settings, and the exception passes through the co_await to the caller.
QCoro::Task<bool> runFileOperationJob(Job job, bool scheduledRun, JobRefusalCallback onRefused)
{
    switch (job.type.valueOr(0)) {
    case static_cast<int>(JobTypeCode::deleteFiles): co_return co_await runDeleteJob(job, scheduledRun, onRefused);
    case static_cast<int>(JobTypeCode::rename): co_return co_await runRenameJob(job, scheduledRun, onRefused);
    case static_cast<int>(JobTypeCode::move): co_return co_await runMoveJob(job, scheduledRun);
    case static_cast<int>(JobTypeCode::newFolder): co_return co_await runNewFolderJob(job, scheduledRun);
    default: co_return false;
    }
}

} // namespace cirrodesk
