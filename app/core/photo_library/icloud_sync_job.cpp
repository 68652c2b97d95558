#include "photo_library/icloud_sync_job.h"

#include "base/alert_provider.h"
#include "base/detached_task.h"
#include "base/dprint.h"
#include "base/global.h"
#include "base/observable.h"
#include "base/signal_wait.h"
#include "base/user_prompts.h"
#include "batch/existing_files_list.h"
#include "connections/remote_sign_in_guard.h"
#include "db/history.h"
#include "db/job.h"
#include "jobs/job_group_info.h"
#include "jobs/job_group_manager.h"
#include "jobs/job_run_attempts.h"
#include "jobs/job_run_completion.h"
#include "jobs/job_start.h"
#include "jobs/job_status_notifier.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "photo_library/icloud_photo_cache_db.h"
#include "rc/api_job_status.h"
#include "rc/api_jobs.h"
#include "rc/api_listings.h"
#include "rc/api_transport.h"
#include "rc/rclone_path.h"
#include "rc/rc_cancellation.h"
#include "rc/rclone_values.h"
#include "remotes/fetch_remote_list.h"
#include "settings/settings_controller.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <memory>

namespace cirrodesk {

namespace {

constexpr std::chrono::seconds kICloudJobNoticeTime { 4 };

struct ICloudJobTurn;

// One run: what it was set up with and what it counted.
struct ICloudJobRun {
    Job job;
    bool scheduledRun = false;
    QString title;
    PhotosService service;
    ICloudPhotoCacheDb* cache = nullptr;
    QString srcPath;
    QString dstRemote;
    QString dstPath;
    QString dstFs;
    bool dstIsLocal = false;
    bool groupVisible = true;
    QString folder; // the private download folder
    QString startTime;
    qint64 historyId = -1;

    int total = 0;
    int tried = 0;  // files whose turn came, for the transfer names
    int copied = 0; // copies that ended without an error
    int errors = 0;
    qint64 bytes = 0; // of the good copies
    bool loopEnded = false;
    bool stopped = false; // the user stopped the run: it did not do all
    std::optional<QString> stopReason; // why, when nobody at the screen stopped it
    std::weak_ptr<ICloudJobTurn> currentTurn;

    explicit ICloudJobRun(PhotosService photos)
        : service(std::move(photos))
    {
    }
};
using ICloudJobRunPtr = std::shared_ptr<ICloudJobRun>;

// How one file's turn ended.
enum class ICloudFileOutcome { copied, copiedThenStop, failed, stopRun };

QStringList icloudJobSegments(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

bool icloudJobDotSegment(const QString& segment)
{
    return segment == QLatin1String(".") || segment == QLatin1String("..");
}

void refuseICloudJob(const Job& job, const JobRefusalCallback& onRefused, const QString& reason,
                     const std::optional<QString>& notice)
{
    appLogWarning(QStringLiteral("Job \"") + job.title.valueOr(QString()) + QStringLiteral("\" not run: ") + reason);
    if (notice && UserPrompts::instance().mainPage())
        UserPrompts::instance().showNotice(*notice, std::nullopt, false, kICloudJobNoticeTime);
    if (onRefused)
        onRefused(JobStartRefusal { JobStartRefusalKind::other, std::nullopt, reason });
}

// The folder goes once the loop has ended and no copy still holds a file in
// it; a copy left to the monitor removes it when it ends.
void removeICloudJobFolderWhenDone(const ICloudJobRunPtr& run)
{
    if (run->loopEnded && !run->folder.isEmpty())
        QDir().rmdir(run->folder);
}

// One photo's turn: its download and its copy. Its tracker is the run's
// handle for a stop, by the saved job while the photo downloads and also by
// the copy's id while the daemon copies it; it learns the copy's end from
// the monitor.
struct ICloudJobTurn {
    RcCancellation download;
    ObservableNotifier copyEnded;
    QString file;
    std::optional<qint64> copyJobId;
    bool ended = false;
    bool signInRefused = false;
    std::shared_ptr<JobGroupInfo> record;
    std::shared_ptr<JobRunAttempts> tracker;
};
using ICloudJobTurnPtr = std::shared_ptr<ICloudJobTurn>;

// The copy's file goes whether or not the turn still waits for it.
QCoro::Task<void> icloudJobCopyEnded(ICloudJobRunPtr run, std::weak_ptr<ICloudJobTurn> weakTurn, QString file,
                                     std::shared_ptr<JobGroupInfo> record)
{
    QFile::remove(file);
    removeICloudJobFolderWhenDone(run);
    const ICloudJobTurnPtr turn = weakTurn.lock();
    if (!turn)
        co_return;
    turn->record = std::move(record);
    turn->ended = true;
    // The tracker's callbacks hold the turn: let both go.
    turn->tracker.reset();
    emit turn->copyEnded.changed();
    co_return;
}

// Stops a photo's copy on the daemon, as a stop of the user.
QCoro::Task<void> stopICloudJobCopy(qint64 jobId)
{
    const std::shared_ptr<JobGroupInfo> group
        = co_await JobGroupManager::instance().getJobGroupInfo(statsGroupOfJob(jobId));
    if (group)
        group->isCancelJob = true;
    co_await API::cancelJob(jobId);
}

QCoro::Task<JobRetryPlan> icloudJobCopyPlan()
{
    // A photo's copy is tried once; a failed one counts as an error.
    co_return JobRetryPlan {};
}

// Registers a file's copy with the job monitor, which shows it in the
// transfers list and tells the turn when it ended.
QCoro::Task<void> followICloudJobCopy(ICloudJobRunPtr run, std::weak_ptr<ICloudJobTurn> weakTurn, qint64 jobId,
                                      FileItem entry, QString dstPath)
{
    const ICloudJobTurnPtr turn = weakTurn.lock();
    if (!turn)
        co_return;
    JobRegistration registration;
    registration.paths = { run->dstIsLocal ? QStringLiteral("/:") + run->dstFs : run->dstFs };
    registration.jobGroupType = JobGroupType::copy;
    registration.srcRemote = QStringLiteral("iCloud Photos: ") + entry.name;
    registration.dstRemote = run->dstRemote + QStringLiteral(":") + dstPath;
    registration.jobGroupVisible = run->groupVisible;
    // The job manager finds the run's current copy by the job's id.
    registration.jobManagerJobId = run->job.id.toOptional();
    registration.jobName = run->title + QStringLiteral(" (") + QString::number(run->tried) + QStringLiteral("/")
        + QString::number(run->total) + QStringLiteral(")");
    const std::shared_ptr<JobRunAttempts> tracker = turn->tracker;
    registration.onJobFinished = [tracker](std::shared_ptr<JobGroupInfo> group) {
        return tracker->attemptFinished(std::move(group));
    };
    co_await JobStatusNotifier::instance().addJobStatusFetch(jobId, registration);
}

ICloudJobTurnPtr makeICloudJobTurn(const ICloudJobRunPtr& run, const FileItem& entry, const QString& dstPath)
{
    auto turn = std::make_shared<ICloudJobTurn>();
    // A name of the run's own: photos of the same name never meet here, and
    // nothing of the photo's name reaches the file system.
    turn->file = run->folder + QStringLiteral("/photo-") + QString::number(run->tried);
    const std::weak_ptr<ICloudJobTurn> weakTurn = turn;
    const QString file = turn->file;
    JobRunAttempts::Callbacks callbacks;
    callbacks.retryPlan = [] { return icloudJobCopyPlan(); };
    callbacks.watch = [run, weakTurn, entry, dstPath](qint64 jobId, int) {
        return followICloudJobCopy(run, weakTurn, jobId, entry, dstPath);
    };
    callbacks.finish = [run, weakTurn, file](std::shared_ptr<JobGroupInfo> record) {
        return icloudJobCopyEnded(run, weakTurn, file, std::move(record));
    };
    callbacks.signInRefusalNote = [run, weakTurn](const std::shared_ptr<JobGroupInfo>& record) {
        const bool refused = record
            && !RemoteSignInGuard::instance().noteRealCallAuthFailure(run->dstRemote, record->lastError).isEmpty();
        if (const ICloudJobTurnPtr held = weakTurn.lock(); held && refused)
            held->signInRefused = true;
        return refused;
    };
    callbacks.stop = [](qint64 jobId) { return stopICloudJobCopy(jobId); };
    callbacks.cancelled = [run, weakTurn] {
        run->stopped = true;
        if (const ICloudJobTurnPtr held = weakTurn.lock())
            held->download.cancel();
    };
    turn->tracker = JobRunAttempts::create(run->title, std::move(callbacks), run->job.id.toOptional());
    run->currentTurn = turn;
    return turn;
}

QCoro::Task<ICloudFileOutcome> copyOneICloudPhoto(ICloudJobRunPtr run, ICloudDownloadService* downloads, FileItem entry)
{
    const ICloudSyncJobSettings settings = icloudSyncJobSettings();
    ++run->tried;
    const QString label = QStringLiteral("Job \"") + run->title + QStringLiteral("\": photo \"") + entry.name
        + QStringLiteral("\" ");

    const std::optional<QString> dstPath = icloudJobDestinationPath(entry, run->srcPath, run->dstPath);
    if (!dstPath) {
        appLogWarning(label + QStringLiteral("not copied: its destination path would leave the destination folder"));
        co_return ICloudFileOutcome::failed;
    }
    // From here on a stop of the job reaches this photo's turn.
    const ICloudJobTurnPtr turn = makeICloudJobTurn(run, entry, *dstPath);
    const std::optional<PhotoAsset> asset = co_await run->cache->getAssetByRecordName(entry.id);
    if (run->stopped)
        co_return ICloudFileOutcome::stopRun;
    if (!asset) {
        appLogWarning(label + QStringLiteral("not copied: it is not in the photo cache"));
        co_return ICloudFileOutcome::failed;
    }
    const ICloudResult<QString> url = co_await run->service.getDownloadUrl(*asset, PhotoVersion::original);
    if (run->stopped)
        co_return ICloudFileOutcome::stopRun;
    if (url.isFailure()) {
        appLogWarning(label + QStringLiteral("not copied: no download address: ") + url.error().toString());
        co_return ICloudFileOutcome::failed;
    }

    ICloudDownloadOptions options;
    const qint64 expected = asset->versions.value(PhotoVersion::original).size;
    if (expected > 0)
        options.maxBytes = expected;
    options.cancellation = &turn->download;
    const ICloudResult<QString> downloaded = co_await downloads->downloadFile(url.value(), turn->file, options);
    if (run->stopped) {
        // An abandoned download leaves nothing; one that just got through goes.
        QFile::remove(turn->file);
        co_return ICloudFileOutcome::stopRun;
    }
    if (downloaded.isFailure()) {
        appLogWarning(label + QStringLiteral("not downloaded: ") + downloaded.error().toString());
        co_return ICloudFileOutcome::failed;
    }
    const qint64 size = QFileInfo(turn->file).size();

    const qint64 jobId = co_await API::copyFileJob(QStringLiteral("/"), turn->file, run->dstRemote, *dstPath, true,
                                                   UserPrompts::instance().mainPage());
    if (jobId < 0) {
        QFile::remove(turn->file);
        co_return run->stopped ? ICloudFileOutcome::stopRun : ICloudFileOutcome::failed;
    }
    turn->copyJobId = jobId;
    const std::shared_ptr<JobRunAttempts> tracker = turn->tracker;
    try {
        co_await tracker->start(jobId);
    } catch (const std::exception& error) {
        appLogWarning(label + QStringLiteral("copy not followed: ") + QString::fromUtf8(error.what()));
    }
    // A stop that came while the copy was being started.
    if (tracker->stopped() && !turn->ended)
        co_await stopICloudJobCopy(jobId);

    // The monitor reads the copy's status and tells the turn when it ended.
    const std::chrono::milliseconds limit = settings.copyWait;
    if (!turn->ended)
        co_await signalWithin(&turn->copyEnded, &ObservableNotifier::changed, limit);
    if (!turn->ended) {
        // Left to the monitor, which deletes the file when the copy ends.
        appLogWarning(label + QStringLiteral("still copying after %1 s; going on with the next photo")
                                  .arg(limit.count() / 1000.0));
        co_return run->stopped ? ICloudFileOutcome::stopRun : ICloudFileOutcome::failed;
    }

    const std::shared_ptr<JobGroupInfo> record = turn->record;
    const QString error = record ? record->lastError : QStringLiteral("the copy was not followed");
    // A stopped copy carries no error of its status: it counts only when
    // its file was transferred whole.
    const bool good = record && record->errors < 1 && !isRcloneCancellation(error)
        && (!record->isCancelJob || record->transfers >= 1);
    const bool stopped = run->stopped || (record && record->isCancelJob) || isRcloneCancellation(error);
    if (stopped) {
        run->stopped = true;
        appLogInfo(QStringLiteral("runICloudSyncJob: \"") + run->title + QStringLiteral("\" stopped"));
    }
    if (good) {
        run->bytes += size;
        co_return stopped ? ICloudFileOutcome::copiedThenStop : ICloudFileOutcome::copied;
    }
    appLogWarning(label + QStringLiteral("not copied: ") + error);
    if (stopped)
        co_return ICloudFileOutcome::stopRun;
    if (turn->signInRefused) {
        appLogWarning(QStringLiteral("runICloudSyncJob: \"") + run->dstRemote
                      + QStringLiteral("\" refused the sign-in, stopping"));
        co_return ICloudFileOutcome::stopRun;
    }
    co_return ICloudFileOutcome::failed;
}

// Completes the history row; a row that cannot be stored is let go as failed
// and the user is told.
QCoro::Task<void> completeICloudJobHistory(ICloudJobRunPtr run)
{
    if (run->historyId < 0)
        co_return;
    QString storeFailure;
    try {
        std::optional<History> row = co_await History::getHistory(run->historyId);
        if (row) {
            const QDateTime start = QDateTime::fromString(run->startTime, Qt::ISODateWithMs);
            row->elapsedTime = start.isValid() ? std::max<qint64>(0, start.secsTo(QDateTime::currentDateTime())) : 0;
            row->status = run->errors == 0 && !run->stopped ? QStringLiteral("completed") : QStringLiteral("error");
            row->numBytes = run->bytes;
            row->numFiles = run->copied;
            if (run->stopped && run->stopReason)
                row->failureDetails = runStoppedDetails(*run->stopReason);
            co_await History::update(*row);
        }
    } catch (const std::exception& error) {
        storeFailure = QString::fromUtf8(error.what());
    }
    if (!storeFailure.isEmpty()) {
        appLogError(QStringLiteral("Job \"") + run->title + QStringLiteral("\": run history not completed: ") + storeFailure);
        co_await JobStartGuard::instance().endUnstoredRun(run->historyId, run->job.id.valueOr(0), storeFailure);
        globalAlertProvider().showAlert(textsOf().jobHistoryNotStored(run->title, storeFailure));
    }
}

QCoro::Task<void> finishICloudJobRun(ICloudJobRunPtr run)
{
    run->loopEnded = true;
    removeICloudJobFolderWhenDone(run);
    co_await completeICloudJobHistory(run);

    const FetchRemoteList& remotes = FetchRemoteList::instance();
    JobRunResultEvent event;
    event.bytes = run->bytes;
    event.files = run->copied;
    event.typeLabel = QStringLiteral("sync");
    event.result = run->errors == 0 && !run->stopped ? QStringLiteral("success") : QStringLiteral("failed");
    event.scheduled = run->scheduledRun;
    event.srcType = remotes.getRemoteType(run->job.srcRemote.valueOr(QString()));
    event.dstType = remotes.getRemoteType(run->dstRemote);
    JobRunHooks::logSyncResult(event);

    try {
        co_await stampJobLastExecution(run->job);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("Job \"") + run->title + QStringLiteral("\": last execution not stored: ")
                      + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<void> runICloudJobLoop(ICloudJobRunPtr run)
{
    // The run's own handle for a stop of its job, held until its row is
    // completed: it reaches the run also while it lists the photos or goes
    // from one photo to the next.
    JobRunAttempts::Callbacks handleCallbacks;
    handleCallbacks.cancelled = [run] {
        run->stopped = true;
        if (const std::shared_ptr<ICloudJobTurn> turn = run->currentTurn.lock())
            turn->download.cancel();
    };
    const std::shared_ptr<JobRunAttempts> handle
        = JobRunAttempts::create(run->title, std::move(handleCallbacks), run->job.id.toOptional());
    try {
        const QList<FileItem> files = co_await collectICloudFiles(run->srcPath);
        for (const FileItem& entry : files) {
            if (!entry.isDir && !entry.id.isEmpty())
                ++run->total;
        }
        ICloudDownloadService downloads(icloudSyncJobSettings().download);
        for (const FileItem& entry : files) {
            if (entry.isDir || entry.id.isEmpty())
                continue;
            if (run->stopped)
                break;
            ICloudFileOutcome outcome = ICloudFileOutcome::failed;
            try {
                outcome = co_await copyOneICloudPhoto(run, &downloads, entry);
            } catch (const std::exception& error) {
                appLogWarning(QStringLiteral("Job \"") + run->title + QStringLiteral("\": photo \"") + entry.name
                              + QStringLiteral("\" not copied: ") + QString::fromUtf8(error.what()));
            }
            const bool good = outcome == ICloudFileOutcome::copied || outcome == ICloudFileOutcome::copiedThenStop;
            if (good)
                ++run->copied;
            else
                ++run->errors;
            if (outcome == ICloudFileOutcome::stopRun || outcome == ICloudFileOutcome::copiedThenStop)
                break;
        }
    } catch (const std::exception& error) {
        ++run->errors;
        appLogError(QStringLiteral("Job \"") + run->title + QStringLiteral("\": the photos could not be listed: ")
                    + QString::fromUtf8(error.what()));
    }
    run->stopReason = handle->cancelReason();
    co_await finishICloudJobRun(run);
}

QString icloudJobFolderBase()
{
    const QString temp = Global::tempFolder();
    return temp.isEmpty() ? QDir::tempPath() : temp;
}

struct ICloudJobWalk {
    QList<FileItem> files;
    QSet<QString> walked;
};

// Each entry in listing order: a file is appended, a folder walked at once.
QCoro::Task<void> collectICloudFolder(std::shared_ptr<ICloudJobWalk> walk, QString path, int depth)
{
    const QString key = icloudJobSegments(path).join(QLatin1Char('/'));
    if (walk->walked.contains(key))
        co_return;
    walk->walked.insert(key);
    const QList<FileItem> entries = co_await API::PhotoLibraryHooks::listDirectory(path);
    for (const FileItem& entry : entries) {
        if (!entry.isDir) {
            walk->files.append(entry);
        } else if (depth >= kMaxICloudJobFolderDepth) {
            appLogWarning(QStringLiteral("Photo job: folder \"") + entry.path + QStringLiteral("\" is too deep; left out"));
        } else {
            co_await collectICloudFolder(walk, entry.path, depth + 1);
        }
    }
}

} // namespace

ICloudSyncJobSettings& icloudSyncJobSettings()
{
    static ICloudSyncJobSettings settings;
    return settings;
}

QCoro::Task<QList<FileItem>> collectICloudFiles(QString path)
{
    auto walk = std::make_shared<ICloudJobWalk>();
    co_await collectICloudFolder(walk, path, 0);
    co_return walk->files;
}

std::optional<QString> icloudJobDestinationPath(const FileItem& entry, const QString& srcPath, const QString& dstPath)
{
    QString name = entry.name;
    QString folder;
    if (!name.isEmpty() && entry.path == name) {
        folder.clear();
    } else if (!name.isEmpty() && entry.path.endsWith(QLatin1Char('/') + name)) {
        folder = entry.path.left(entry.path.size() - name.size() - 1);
    } else {
        const qsizetype slash = entry.path.lastIndexOf(QLatin1Char('/'));
        folder = slash < 0 ? QString() : entry.path.left(slash);
        name = entry.path.mid(slash + 1);
    }
    name.replace(QLatin1Char('/'), QChar(0xFF0F));
    if (name.isEmpty() || icloudJobDotSegment(name))
        return std::nullopt;

    QStringList relative = icloudJobSegments(folder);
    const QStringList source = icloudJobSegments(srcPath);
    if (!source.isEmpty() && relative.mid(0, source.size()) == source)
        relative = relative.mid(source.size());
    relative.append(name);

    QStringList target = icloudJobSegments(dstPath);
    target.append(relative);
    for (const QString& segment : std::as_const(target)) {
        if (icloudJobDotSegment(segment))
            return std::nullopt;
    }
    // The job's destination keeps its own form (a leading "/" of a local
    // path); only what the photo adds is joined here.
    QString base = dstPath;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString tail = relative.join(QLatin1Char('/'));
    return base.isEmpty() ? tail : base + QLatin1Char('/') + tail;
}

QCoro::Task<bool> runICloudSyncJob(Job job, bool scheduledRun, JobRefusalCallback onRefused, ICloudJobSession session)
{
    // The daemon copies the downloaded file by its path on this computer; a
    // daemon elsewhere would read a path of its own machine.
    if (!isLoopbackRcloneUrl(API::serverURL())) {
        refuseICloudJob(job, onRefused, QStringLiteral("photos are copied only by rclone running on this computer"),
                        textsOf().iCloudPhotosJobNeedsLocalRclone());
        co_return false;
    }
    if (!API::PhotoLibraryHooks::adapterPresent()) {
        refuseICloudJob(job, onRefused, QStringLiteral("no photo library session"), textsOf().iCloudPhotosServiceUnavailable());
        co_return false;
    }
    std::optional<PhotosService> service = session.current ? session.current() : std::nullopt;
    if (!service && session.restore && co_await session.restore())
        service = session.current ? session.current() : std::nullopt;
    if (!service) {
        refuseICloudJob(job, onRefused, QStringLiteral("no photo library session"), textsOf().iCloudPhotosServiceUnavailable());
        co_return false;
    }

    auto run = std::make_shared<ICloudJobRun>(*service);
    run->cache = session.cache ? session.cache : &ICloudPhotoCacheDb::instance();
    run->job = job;
    run->scheduledRun = scheduledRun;
    run->title = job.title.valueOr(QString());
    run->srcPath = job.srcPath.valueOr(QString());
    run->dstRemote = job.dstRemote.valueOr(QString());
    run->dstPath = job.dstPath.valueOr(QString());
    const auto [dstFs, dstIsLocal] = makeFsString(run->dstRemote, run->dstPath);
    run->dstFs = dstFs;
    run->dstIsLocal = dstIsLocal;
    run->groupVisible = SettingsController::instance().state().showSyncJobs();

    // Owner-only, one per run: other users can neither read the photos nor
    // swap a file under the daemon.
    QTemporaryDir folder(icloudJobFolderBase() + QStringLiteral("/photo_job_XXXXXX"));
    if (!folder.isValid()) {
        refuseICloudJob(job, onRefused, QStringLiteral("no download folder: ") + folder.errorString(), std::nullopt);
        co_return false;
    }
    folder.setAutoRemove(false);
    run->folder = folder.path();

    run->startTime = jobRunTimestamp();
    History row;
    row.jobId = job.id.valueOr(0);
    row.startTime = run->startTime;
    row.status = QStringLiteral("running");
    row.executionType = scheduledRun ? 1 : 0;
    try {
        run->historyId = co_await insertRunningHistory(row);
    } catch (...) {
        QDir(run->folder).removeRecursively();
        throw;
    }
    runDetached(runICloudJobLoop(run), QStringLiteral("runICloudSyncJob"));
    co_return true;
}

} // namespace cirrodesk
