/*
 * Carries out the batch steps that create a folder, copy, sync, move and rename, as rclone jobs.
 * Each execute method reads the step's text parameters, refuses missing endpoints, resolves them
 * and builds the job options. The transfer itself then runs inside withStepBwLimit, where
 * transferRunCopyOrSync or transferRunMove starts the job, waits for it and turns its end into
 * outputs. Exceptions raised in the main work of a step are caught and become failed results.
 * batchStepItem gives the split of an endpoint into fs and inner path that the single-item calls
 * need, along with the text handed to later steps.
 */
#include "batch/batch_data_steps.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "batch/batch_step_endpoint.h"
#include "rc/batch_step_filter.h"
#include "batch/batch_step_job_wait.h"
#include "batch/bw_limit_coordinator.h"
#include "batch/existing_files_list.h"
#include "rc/job_filter_rules.h"
#include "jobs/job_group_info.h"
#include "rc/api_jobs.h"
#include "rc/api_listings.h"
#include "rc/api_transport.h"
#include "rc/rclone_path.h"
#include "remotes/fetch_remote_list.h"

#include <QDateTime>

#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

using namespace std::chrono_literals;

const QString kTransferCancelledText = QStringLiteral("Cancelled by user");
const QString kTransferMissingEndpointsText = QStringLiteral("Missing required parameters: src_remote or dst_remote");
// Shared by copy, sync and move, which refuse the combination before any job is started.
const QString kTransferDeleteModesText
    = QStringLiteral("Only one of --delete-before, --delete-during or --delete-after can be used.");

// The monitor publishes a local destination's change under "/:" + its fs.
QString transferRefreshTarget(const BatchEndpoint& destination)
{
    // A local destination "/home/u/docs" is published as "/:/home/u/docs"; a remote fs such as
    // "gdrive:docs" goes out unchanged.
    return destination.local ? QStringLiteral("/:") + destination.fs : destination.fs;
}

// An absent config counts as an empty one. One delete mode passes; --delete-before together with
// --delete-after makes two and is a clash.
bool transferDeleteModesClash(const std::optional<CustomFlagMap>& config)
{
    return deleteModeFlagsOn(config.value_or(CustomFlagMap())).size() >= 2;
}

// Takes everything by value because the body goes on after suspensions, when a caller's objects
// may be gone. A negative job id fails the step, zero means there is no job to wait for, and a
// positive one is registered and waited on.
QCoro::Task<BatchStepResult> transferRunCopyOrSync(QPointer<BatchJobRunner> runner, QString stepId,
                                                   BatchParameters parameters, JobGroupType type, BatchEndpoint source,
                                                   BatchEndpoint destination, JobOptions options)
{
    const QString label = type == JobGroupType::sync ? QStringLiteral("Sync") : QStringLiteral("Copy");
    // Only the chosen branch is evaluated, so options is moved from once.
    QCoro::Task<qint64> starting = type == JobGroupType::sync
        ? API::syncSyncJob(source.fs, destination.fs, type, nullptr, std::move(options))
        : API::syncCopyJob(source.fs, destination.fs, type, nullptr, std::move(options));
    const qint64 jobId = co_await std::move(starting);
    if (jobId < 0)
        co_return BatchStepResult::failed(stepId, QStringLiteral("Failed to start ") + label + QStringLiteral(" job"));
    // Stands for "finished, without a group" and is what remains when the id is 0; both counts
    // below are then reported as 0.
    BatchJobWaitResult end { true, nullptr };
    if (jobId > 0) {
        JobRegistration registration;
        registration.paths = { transferRefreshTarget(destination) };
        registration.jobGroupType = type;
        registration.srcRemote = source.fs;
        registration.dstRemote = destination.fs;
        registration.isDirectory = true;
        registration.jobGroupVisible = batchJobsVisible();
        registration.jobName = QStringLiteral("Batch: ") + label;
        // 86400 seconds are 24 hours. When the wait ends without a finish, the step fails with the
        // timeout text and gives no outputs.
        QCoro::Task<BatchJobWaitResult> waiting
            = waitForBatchStepJob(runner, jobId, std::move(registration), std::chrono::seconds(86400));
        end = co_await std::move(waiting);
    }
    if (!end.finished)
        co_return BatchStepResult::failed(stepId, QStringLiteral("Timeout waiting for ") + label
                                                      + QStringLiteral(" to complete"));
    // Filled before success is tested, so a failed transfer still reports how much it moved.
    // dst_path is the text of the step's own field, not the resolved fs, so that a later step can
    // use it with the same remote.
    BatchOutputs outputs;
    outputs.set(QStringLiteral("files_transferred"), end.group ? end.group->transfers : qint64(0));
    outputs.set(QStringLiteral("total_size"), end.group ? end.group->totalBytes : qint64(0));
    outputs.set(QStringLiteral("dst_path"),
                batchStepItem(parameters.value(QStringLiteral("dst_remote")), parameters.value(QStringLiteral("dst_path")))
                    .outputPath);
    if (end.succeeded())
        co_return BatchStepResult::succeeded(stepId, outputs);
    co_return BatchStepResult::failed(stepId, end.errorText().value_or(QString()), outputs);
}

// Follows the same path as transferRunCopyOrSync, with one addition at the end: after a successful
// move out of object storage the source folder's marker is cleared. Its outputs name the old and
// new paths in place of counts.
QCoro::Task<BatchStepResult> transferRunMove(QPointer<BatchJobRunner> runner, QString stepId,
                                             BatchParameters parameters, BatchEndpoint source,
                                             BatchEndpoint destination, JobOptions options, bool sourceIsObjectStorage)
{
    QCoro::Task<nlohmann::ordered_json> starting
        = API::syncMoveJob(source.fs, destination.fs, JobGroupType::move, nullptr, std::move(options));
    const nlohmann::ordered_json answer = co_await std::move(starting);
    // The move call answers with JSON and not with a bare id; an answer without a job id becomes
    // -1 and counts as a failed start.
    const qint64 jobId = API::extractJobId(answer).value_or(-1);
    if (jobId < 0)
        co_return BatchStepResult::failed(stepId, QStringLiteral("Failed to start move job"));
    BatchJobWaitResult end { true, nullptr };
    if (jobId > 0) {
        JobRegistration registration;
        registration.paths = { transferRefreshTarget(destination) };
        registration.jobGroupType = JobGroupType::move;
        registration.srcRemote = source.fs;
        registration.dstRemote = destination.fs;
        registration.isDirectory = true;
        registration.jobGroupVisible = batchJobsVisible();
        registration.jobName = QStringLiteral("Batch: move");
        QCoro::Task<BatchJobWaitResult> waiting
            = waitForBatchStepJob(runner, jobId, std::move(registration), std::chrono::seconds(86400));
        end = co_await std::move(waiting);
    }
    if (!end.finished)
        co_return BatchStepResult::failed(stepId, QStringLiteral("Timeout waiting for move to complete"));
    const QString srcRemote = parameters.value(QStringLiteral("src_remote"));
    const QString srcPath = parameters.value(QStringLiteral("src_path"));
    const QString dstRemote = parameters.value(QStringLiteral("dst_remote"));
    const QString dstPath = parameters.value(QStringLiteral("dst_path"));
    // All conditions must hold before anything is deleted at the source: the right storage type, a
    // move that succeeded, and a destination that answers. If the check fails or times out, the
    // marker stays and the step still succeeds.
    if (sourceIsObjectStorage && end.succeeded()) {
        // Object storage keeps no real folders; an emptied source "folder"
        // marker is removed once the destination is known to hold the files.
        QCoro::Task<bool> checking = BatchDataSteps::destinationExists(dstRemote, dstPath);
        if (co_await std::move(checking)) {
            const auto [fs, path] = batchSingleItemFsPath(srcRemote, srcPath);
            // The returned job id is not looked at, so a negative one does not turn the finished
            // move into a failure.
            QCoro::Task<qint64> removing = API::deleteEmptyDirectoryJob(fs, path, nullptr);
            co_await std::move(removing);
        }
    }
    BatchOutputs outputs;
    outputs.set(QStringLiteral("old_path"), batchStepItem(srcRemote, srcPath).outputPath);
    outputs.set(QStringLiteral("new_path"), batchStepItem(dstRemote, dstPath).outputPath);
    outputs.set(QStringLiteral("target_name"), batchLastSegment(dstPath));
    if (end.succeeded())
        co_return BatchStepResult::succeeded(stepId, outputs);
    co_return BatchStepResult::failed(stepId, end.errorText().value_or(QString()), outputs);
}

// The detached stat of destinationExists reports here.
struct TransferStatAnswer {
    BatchPendingSignal signal;
    std::optional<FileItem> item;
    QString error;
};

QCoro::Task<void> transferStatInto(std::shared_ptr<TransferStatAnswer> answer, QString fs, QString path)
{
    // The signal has to be completed after a failure as well, or the waiter would sit out its full
    // time for an answer already known. item and error are set before it, since the waiter reads
    // them as soon as it wakes.
    try {
        QCoro::Task<std::optional<FileItem>> checking = API::checkFolderExists(fs, path);
        answer->item = co_await std::move(checking);
        if (!answer->item)
            answer->error = QStringLiteral("not found");
    } catch (const std::exception& error) {
        answer->error = QString::fromUtf8(error.what());
    }
    answer->signal.complete();
}

} // namespace

// Splits an endpoint into the fs and the path inside it for calls on a single item. There are
// three cases, tested in this order: the remote is the local fs, the remote field itself holds a
// local folder, or it names a configured remote. fsText keeps the unsplit endpoint, and the output
// fields are what later steps receive.
BatchStepItem batchStepItem(const QString& remote, const QString& path)
{
    BatchStepItem item;
    const BatchEndpoint endpoint = batchStepEndpoint(remote, path);
    item.fsText = endpoint.fs;
    item.local = endpoint.local;
    // True when the field is local already, in either form; outputRemote then repeats it
    // unchanged, since a ":" at its end would spoil a folder path.
    const bool folderField = batchRemoteIsLocalPath(remote) || isLocalFs(remote);
    if (isLocalFs(remote)) {
        std::tie(item.fs, item.inside) = getFsPath(remote, path);
    } else if (endpoint.local) {
        // A remote field holding a local folder: the local root and the
        // folder joined before the path.
        std::tie(item.fs, item.inside) = getFsPath(QStringLiteral("/"), endpoint.fs);
    } else {
        std::tie(item.fs, item.inside) = getFsPath(remote, path);
        // Keeps an absolute path absolute by moving its slash into the fs. If the split gave
        // "nas:" and "/srv/data", the result is "nas:/" and "srv/data". An fs that already ends in
        // ":/" is left alone, so the slash is not doubled.
        if (path.startsWith(QLatin1Char('/')) && !item.fs.endsWith(QStringLiteral(":/"))) {
            item.fs.append(QLatin1Char('/'));
            while (item.inside.startsWith(QLatin1Char('/')))
                item.inside.remove(0, 1);
        }
    }
    // A bare name gets its colon: "gdrive" becomes "gdrive:", while "gdrive:" and "gdrive:/" stay
    // as they are.
    item.outputRemote = folderField || remote.endsWith(QLatin1Char(':')) || remote.endsWith(QStringLiteral(":/"))
        ? remote
        : remote + QLatin1Char(':');
    // The path exactly as the field gave it: read again with the same remote
    // it names the same item, where the path within the single-item fs would
    // have lost an absolute path's "/".
    item.outputPath = path;
    return item;
}

std::pair<QString, QString> batchSingleItemFsPath(const QString& remote, const QString& path)
{
    BatchStepItem item = batchStepItem(remote, path);
    return { std::move(item.fs), std::move(item.inside) };
}

// Answers false for a remote that is not in the list and for every type other than the two named
// here. executeMove then neither creates the destination folder beforehand nor clears a source
// marker afterwards.
bool BatchDataSteps::isObjectStorage(const QString& remote)
{
    const std::optional<RemoteItem> item = FetchRemoteList::instance().getRemoteItem(remote);
    if (!item)
        return false;
    return item->remoteType == QLatin1String("s3") || item->remoteType == QLatin1String("swift");
}

// Answers true only when the item was really seen. Not found, an error and silence all give false,
// because the caller deletes at the source on a true answer.
QCoro::Task<bool> BatchDataSteps::destinationExists(QString remote, QString path)
{
    const auto [fs, inside] = batchSingleItemFsPath(remote, path);
    auto answer = std::make_shared<TransferStatAnswer>();
    // Run detached so that a stat that hangs cannot hold up the step for longer than the wait
    // below; an answer that comes later changes nothing.
    runDetached(transferStatInto(answer, fs, inside), QStringLiteral("batch move: stat of the source"));
    QCoro::Task<bool> waiting = answer->signal.wait(10s);
    const bool answered = co_await std::move(waiting);
    if (answered && answer->item)
        co_return true;
    appLogWarning(QStringLiteral("batch move: stat of \"") + remote + QLatin1Char(':') + path
                  + QStringLiteral("\" failed, leaving the source folder in place: ")
                  + (answered ? answer->error : QStringLiteral("no answer within 10 s")));
    co_return false;
}

QCoro::Task<BatchStepResult> BatchDataSteps::executeMkdir(Runner runner, QString stepId, BatchParameters parameters)
{
    const QString remote = parameters.value(QStringLiteral("remote"));
    // The folder comes from the path and folder_name fields together, so the check below fails
    // only when their combination is empty.
    const QString folder
        = batchStepMkdirPath(parameters.value(QStringLiteral("path")), parameters.value(QStringLiteral("folder_name")));
    if (remote.isEmpty() || folder.isEmpty())
        co_return BatchStepResult::failed(stepId, QStringLiteral("Missing required parameters: remote or path"));
    std::optional<BatchStepResult> result;
    std::exception_ptr failure;
    // Every branch inside sets result, and an exception sets failure instead; the dereference at
    // the end relies on exactly one of these having happened.
    try {
        const BatchStepItem item = batchStepItem(remote, folder);
        const QString& fs = item.fs;
        const QString& path = item.inside;
        const QString name = batchLastSegment(path);
        QCoro::Task<qint64> starting = API::createDirectoryJob(fs, path, JobGroupType::newFolder, nullptr, true);
        const qint64 jobId = co_await std::move(starting);
        if (jobId < 0) {
            result = BatchStepResult::failed(stepId, QStringLiteral("Failed to start mkdir job"));
        } else {
            BatchJobWaitResult end { true, nullptr };
            if (jobId > 0) {
                JobRegistration registration;
                // The fs and the inner path join without a separator because the split leaves any
                // needed slash in the fs: "gdrive:" and "a/b" give "gdrive:a/b".
                registration.paths = { fs + path };
                registration.jobGroupType = JobGroupType::newFolder;
                registration.dstRemote = fs + path;
                registration.isDirectory = true;
                registration.jobGroupVisible = batchJobsVisible();
                registration.jobName = QStringLiteral("Batch: Create ") + name;
                // 600 seconds are 10 minutes, against a full day for the transfers.
                QCoro::Task<BatchJobWaitResult> waiting
                    = waitForBatchStepJob(runner, jobId, std::move(registration), 600s);
                end = co_await std::move(waiting);
            }
            if (!end.finished) {
                result = BatchStepResult::failed(stepId, QStringLiteral("Timeout waiting for mkdir to complete"));
            } else {
                BatchOutputs outputs;
                outputs.set(QStringLiteral("full_path"), item.outputPath);
                outputs.set(QStringLiteral("folder_name"), name);
                // Local time at the moment this step saw the job end, not a time reported by the
                // storage; it is set for a failed job too.
                outputs.set(QStringLiteral("created_at"),
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
                result = end.succeeded() ? BatchStepResult::succeeded(stepId, outputs)
                                         : BatchStepResult::failed(stepId, end.errorText().value_or(QString()), outputs);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return BatchStepResult::failed(stepId, QStringLiteral("mkdir failed: ") + batchExceptionText(failure));
    co_return *result;
}

QCoro::Task<BatchStepResult> BatchDataSteps::executeCopyFolder(Runner runner, QString stepId, BatchParameters parameters)
{
    // The type is the whole difference between copy and sync: it selects the API call, the texts
    // and the registration, and only a copy looks at the existing-only setting.
    QCoro::Task<BatchStepResult> running
        = executeSyncOrCopyFolder(std::move(runner), std::move(stepId), std::move(parameters), JobGroupType::copy);
    co_return co_await std::move(running);
}

QCoro::Task<BatchStepResult> BatchDataSteps::executeSync(Runner runner, QString stepId, BatchParameters parameters)
{
    QCoro::Task<BatchStepResult> running
        = executeSyncOrCopyFolder(std::move(runner), std::move(stepId), std::move(parameters), JobGroupType::sync);
    co_return co_await std::move(running);
}

QCoro::Task<BatchStepResult> BatchDataSteps::executeSyncOrCopyFolder(Runner runner, QString stepId,
                                                                     BatchParameters parameters, JobGroupType type)
{
    const QString label = type == JobGroupType::sync ? QStringLiteral("Sync") : QStringLiteral("Copy");
    const QString srcRemote = parameters.value(QStringLiteral("src_remote"));
    const QString dstRemote = parameters.value(QStringLiteral("dst_remote"));
    if (srcRemote.isEmpty() || dstRemote.isEmpty())
        co_return BatchStepResult::failed(stepId, kTransferMissingEndpointsText);

    // result also serves as the stop mark: once an early refusal has set it, the transfer further
    // down is skipped. list lives outside the try so that the clean-up after it can reach the file
    // on every path.
    std::optional<BatchStepResult> result;
    std::optional<ExistingFilesList> list;
    std::exception_ptr failure;
    try {
        const BatchEndpoint source = batchStepEndpoint(srcRemote, parameters.value(QStringLiteral("src_path")));
        const BatchEndpoint destination = batchStepEndpoint(dstRemote, parameters.value(QStringLiteral("dst_path")));
        const bool limited = !batchStepBwLimit(parameters).isEmpty();
        // Gives a value only when the destination must be sent in another form; otherwise the fs
        // texts go to rclone as they are.
        const std::optional<QString> streamedDst
            = bwLimitedLocalDstFs(destination.fs, destination.local, limited, batchRcloneOnMac(), source.local);
        if (streamedDst)
            appLogInfo(QStringLiteral("Batch: local-to-local copy with a bandwidth limit -- sent with no_clone so "
                                      "rclone streams it and the limit applies"));
        const QMap<QString, QString> map = parameters.toMap();
        const QStringList flags = decodeBatchStringList(parameters.value(QStringLiteral("_flags")));
        const std::optional<CustomFlagMap> config = BatchJobRunner::buildExtraConfig(parameters);
        const std::optional<nlohmann::ordered_json> filter = buildBatchStepFilterFromParams(map);
        if (transferDeleteModesClash(config)) {
            result = BatchStepResult::failed(stepId, kTransferDeleteModesText);
        } else {
            // The list is made before the bandwidth limit is applied and before any job starts.
            // For a sync the setting is not read at all.
            if (type == JobGroupType::copy && batchStepExistingOnly(parameters)) {
                std::exception_ptr listFailure;
                try {
                    // Captures copies, since writeExistingFilesList calls it from its own
                    // coroutine. The step's filter is already applied during this listing; an
                    // absent one is passed as an empty object.
                    ExistingFilesLister lister = [destination, filter, source]() {
                        return API::listExistingFilePaths(destination.fs, filter.value_or(nlohmann::ordered_json::object()),
                                                          nullptr, source.fs);
                    };
                    QCoro::Task<ExistingFilesList> writing = writeExistingFilesList(std::move(lister));
                    list = co_await std::move(writing);
                } catch (...) {
                    listFailure = std::current_exception();
                }
                // A failed listing must end the step: going on without the list would copy the new
                // files as well. The cancel is tested here because the listing can take long and
                // no job exists yet that could be stopped.
                if (listFailure)
                    result = BatchStepResult::failed(stepId, existingOnlyErrorText(listFailure));
                else if (runner && runner->isCancelled())
                    result = BatchStepResult::failed(stepId, kTransferCancelledText);
            }
            if (!result) {
                JobOptions options;
                options.transfers = batchIntParameter(parameters, QStringLiteral("_transfers"));
                options.checkers = batchIntParameter(parameters, QStringLiteral("_checkers"));
                options.checkSum = flags.contains(QStringLiteral("--checksum"));
                options.createEmptySrcDirs = batchStepEmptyDirs(map).first;
                options.extraConfig = config;
                // Either the list or the filter is sent, never both; the names in the list have
                // been through the filter already.
                if (list)
                    options.filesFromRaw = list->path;
                else
                    options.extraFilter = filter;
                if (streamedDst)
                    options.requestFs = RequestFs { std::nullopt, *streamedDst };
                // Copies everything it needs, as withStepBwLimit decides when to call it. The
                // lambda is no coroutine itself: it hands its values to transferRunCopyOrSync,
                // whose frame then owns them.
                std::function<QCoro::Task<BatchStepResult>()> work = [runner, stepId, parameters, type, source,
                                                                      destination, options]() {
                    return transferRunCopyOrSync(runner, stepId, parameters, type, source, destination, options);
                };
                QCoro::Task<BatchStepResult> running = withStepBwLimit<BatchStepResult>(parameters, std::move(work));
                result = co_await std::move(running);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Comes after the try, so the file goes after success, refusal, cancel and exception alike,
    // and not before the wait for the job is over, because the job options name this file.
    if (list)
        deleteExistingFilesList(*list);
    if (failure)
        co_return BatchStepResult::failed(stepId, label + QStringLiteral(" failed: ") + batchExceptionText(failure));
    co_return *result;
}

// Serves both move and rename. With rename set, batchStepEmptyDirs is told so and the step's
// filter is not built.
QCoro::Task<BatchStepResult> BatchDataSteps::executeMove(Runner runner, QString stepId, BatchParameters parameters,
                                                         bool rename)
{
    const QString srcRemote = parameters.value(QStringLiteral("src_remote"));
    const QString dstRemote = parameters.value(QStringLiteral("dst_remote"));
    if (srcRemote.isEmpty() || dstRemote.isEmpty())
        co_return BatchStepResult::failed(stepId, kTransferMissingEndpointsText);

    std::optional<BatchStepResult> result;
    std::exception_ptr failure;
    try {
        const QString dstPath = parameters.value(QStringLiteral("dst_path"));
        const BatchEndpoint source = batchStepEndpoint(srcRemote, parameters.value(QStringLiteral("src_path")));
        const BatchEndpoint destination = batchStepEndpoint(dstRemote, dstPath);
        const QMap<QString, QString> map = parameters.toMap();
        const QStringList flags = decodeBatchStringList(parameters.value(QStringLiteral("_flags")));
        const std::optional<CustomFlagMap> config = BatchJobRunner::buildExtraConfig(parameters);
        if (transferDeleteModesClash(config)) {
            result = BatchStepResult::failed(stepId, kTransferDeleteModesText);
        } else {
            // Looked up once here and handed on, because transferRunMove needs the answer only
            // after the transfer has ended.
            const bool sourceIsObjectStorage = isObjectStorage(srcRemote);
            // The destination folder is created first on object storage. A negative id ends the
            // step before anything has been moved, so the source is still complete.
            if (isObjectStorage(dstRemote)) {
                const auto [fs, path] = batchSingleItemFsPath(dstRemote, dstPath);
                QCoro::Task<qint64> creating = API::createDirectoryJob(fs, path, JobGroupType::move, nullptr, false);
                if (co_await std::move(creating) < 0)
                    result = BatchStepResult::failed(stepId, QStringLiteral("Failed to create the destination folder \"")
                                                         + dstPath + QLatin1Char('"'));
            }
            if (!result) {
                const auto [createEmpty, deleteEmpty] = batchStepEmptyDirs(map, rename);
                JobOptions options;
                options.transfers = batchIntParameter(parameters, QStringLiteral("_transfers"));
                options.checkers = batchIntParameter(parameters, QStringLiteral("_checkers"));
                options.checkSum = flags.contains(QStringLiteral("--checksum"));
                options.createEmptySrcDirs = createEmpty;
                options.deleteEmptySrcDirs = deleteEmpty;
                options.extraConfig = config;
                // A rename has to take the whole folder along; a filter would leave the files it
                // excludes behind under the old name.
                if (!rename)
                    options.extraFilter = buildBatchStepFilterFromParams(map);
                std::function<QCoro::Task<BatchStepResult>()> work = [runner, stepId, parameters, source, destination,
                                                                      options, sourceIsObjectStorage]() {
                    return transferRunMove(runner, stepId, parameters, source, destination, options,
                                           sourceIsObjectStorage);
                };
                QCoro::Task<BatchStepResult> running = withStepBwLimit<BatchStepResult>(parameters, std::move(work));
                result = co_await std::move(running);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return BatchStepResult::failed(stepId, QStringLiteral("move failed: ") + batchExceptionText(failure));
    // Set on every path that raised no exception: by the clash, by the failed folder creation or
    // by the move itself.
    co_return *result;
}

QCoro::Task<BatchStepResult> BatchDataSteps::executeRename(Runner runner, QString stepId, BatchParameters parameters)
{
    // The last argument marks the run as a rename; in everything else, including the "move failed:
    // " text, it behaves as a move.
    QCoro::Task<BatchStepResult> running = executeMove(std::move(runner), std::move(stepId), std::move(parameters), true);
    co_return co_await std::move(running);
}

// Reads an optional whole number: " 8 " gives 8, while an empty text, "4x" or a number too large
// for int gives none, which leaves the job option unset. No range is checked, so "0" and "-1" come
// through as numbers.
std::optional<int> batchIntParameter(const BatchParameters& parameters, const QString& key)
{
    bool ok = false;
    const int value = parameters.value(key).trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace cirrodesk
