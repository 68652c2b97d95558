#include "batch/batch_data_steps.h"

#include "batch/batch_step_endpoint.h"
#include "rc/batch_step_filter.h"
#include "batch/batch_step_job_wait.h"
#include "batch/bw_limit_coordinator.h"
#include "jobs/job_group_info.h"
#include "rc/api_jobs.h"
#include "rc/api_listings.h"
#include "rc/listing_status.h"
#include "rc/rclone_path.h"

#include <QDateTime>
#include <QSet>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace cirrodesk {

namespace {

using namespace std::chrono_literals;

int deletePathDepth(const QString& path)
{
    return int(path.split(QLatin1Char('/'), Qt::SkipEmptyParts).size());
}

QCoro::Task<BatchStepResult> deleteRunJob(QPointer<BatchJobRunner> runner, QString stepId, QString remote,
                                          QString path, QString outputPath, std::optional<int> checkers,
                                          std::optional<CustomFlagMap> config,
                                          std::optional<nlohmann::ordered_json> filter)
{
    QCoro::Task<qint64> starting = API::deleteJob(remote, path, nullptr, checkers, config, filter);
    const qint64 jobId = co_await std::move(starting);
    if (jobId < 0)
        co_return BatchStepResult::failed(stepId, QStringLiteral("Failed to start delete job"));
    BatchJobWaitResult end { true, nullptr };
    const QString jobPath = makeFsString(remote, path).first;
    if (jobId > 0) {
        JobRegistration registration;
        registration.paths = { jobPath };
        registration.jobGroupType = JobGroupType::delete_;
        registration.srcRemote = jobPath;
        registration.isDirectory = true;
        registration.jobGroupVisible = batchJobsVisible();
        registration.jobName = QStringLiteral("Batch: delete");
        QCoro::Task<BatchJobWaitResult> waiting
            = waitForBatchStepJob(runner, jobId, std::move(registration), std::chrono::seconds(86400));
        end = co_await std::move(waiting);
    }
    if (!end.finished)
        co_return BatchStepResult::failed(stepId, QStringLiteral("Timeout waiting for delete to complete"));
    BatchOutputs outputs;
    outputs.set(QStringLiteral("deleted_count"), end.group ? end.group->transfers : qint64(0));
    outputs.set(QStringLiteral("deleted_path"), outputPath);
    outputs.set(QStringLiteral("is_success"), end.succeeded());
    if (end.succeeded())
        co_return BatchStepResult::succeeded(stepId, outputs);
    co_return BatchStepResult::failed(stepId, end.errorText().value_or(QString()), outputs);
}

} // namespace

std::pair<QString, QString> BatchDeleteTarget::callRemoteAndPath() const
{
    if (batchRemoteIsLocalPath(remote) && !isLocalFs(remote))
        return batchSingleItemFsPath(remote, path);
    return { remote, path };
}

BatchDeleteTarget batchDeleteTarget(const BatchParameters& parameters)
{
    BatchDeleteTarget target;
    target.remote = parameters.value(QStringLiteral("remote"));
    if (target.remote.isEmpty())
        target.remote = parameters.value(QStringLiteral("src_remote"));
    target.path = parameters.value(QStringLiteral("src_path"));
    if (target.path.isEmpty())
        target.path = parameters.value(QStringLiteral("path"));
    return target;
}

QCoro::Task<BatchStepResult> BatchDataSteps::executeDeleteFiles(Runner runner, QString stepId,
                                                                BatchParameters parameters)
{
    const BatchDeleteTarget target = batchDeleteTarget(parameters);
    const QString pathField = target.path;
    if (target.remote.isEmpty())
        co_return BatchStepResult::failed(stepId, QStringLiteral("Missing required parameter: remote"));

    std::optional<BatchStepResult> result;
    std::exception_ptr failure;
    try {
        const auto [remote, path] = target.callRemoteAndPath();
        const QMap<QString, QString> map = parameters.toMap();
        bool checkersOk = false;
        const int checkerCount = parameters.value(QStringLiteral("_checkers")).trimmed().toInt(&checkersOk);
        const std::optional<int> checkers = checkersOk ? std::optional<int>(checkerCount) : std::nullopt;
        const std::optional<CustomFlagMap> config = BatchJobRunner::buildExtraConfig(parameters);
        const std::optional<nlohmann::ordered_json> filter = buildBatchStepFilterFromParams(map);
        std::function<QCoro::Task<BatchStepResult>()> work = [runner, stepId, remote, path, pathField, checkers, config,
                                                              filter]() {
            return deleteRunJob(runner, stepId, remote, path, pathField, checkers, config, filter);
        };
        QCoro::Task<BatchStepResult> running = withStepBwLimit<BatchStepResult>(parameters, std::move(work));
        result = co_await std::move(running);
        if (result->success && batchStepHasRmdirs(map)) {
            if (runner && runner->isCancelled()) {
                result = BatchStepResult::failed(stepId, QStringLiteral("Cancelled by user"));
            } else {
                QCoro::Task<std::optional<QString>> removing
                    = API::rmdirsAfterDelete(remote, path, checkers, config, filter, nullptr);
                if (const std::optional<QString> error = co_await std::move(removing))
                    result = BatchStepResult::failed(stepId, QStringLiteral("rmdirs failed: ") + *error, result->outputs);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return BatchStepResult::failed(stepId, QStringLiteral("delete failed: ") + batchExceptionText(failure));
    co_return *result;
}

QCoro::Task<BatchStepResult> BatchDataSteps::executeDeleteFile(Runner runner, QString stepId, BatchParameters parameters)
{
    QCoro::Task<BatchStepResult> running
        = executeDeleteOrPurge(std::move(runner), std::move(stepId), std::move(parameters), false);
    co_return co_await std::move(running);
}

QCoro::Task<BatchStepResult> BatchDataSteps::executePurge(Runner runner, QString stepId, BatchParameters parameters)
{
    QCoro::Task<BatchStepResult> running
        = executeDeleteOrPurge(std::move(runner), std::move(stepId), std::move(parameters), true);
    co_return co_await std::move(running);
}

QCoro::Task<BatchStepResult> BatchDataSteps::executeDeleteOrPurge(Runner runner, QString stepId,
                                                                  BatchParameters parameters, bool purge)
{
    const QString remote = parameters.value(QStringLiteral("remote"));
    const QString pathField = parameters.value(QStringLiteral("path"));
    if (remote.isEmpty() || pathField.isEmpty())
        co_return BatchStepResult::failed(stepId, QStringLiteral("Missing required parameters: remote or path"));
    const QString what = purge ? QStringLiteral("purge") : QStringLiteral("delete");

    std::optional<BatchStepResult> result;
    std::exception_ptr failure;
    try {
        const auto [fs, path] = batchSingleItemFsPath(remote, pathField);
        const QString jobPath = fs + path;
        // A delete-file step deletes that one file or nothing: a request that
        // fails is never turned into a purge, which would remove a folder of
        // the same name with all its contents.
        QCoro::Task<qint64> starting
            = purge ? API::purgeJob(fs, path, nullptr, true) : API::deleteSingleFileJob(fs, path, nullptr);
        const qint64 jobId = co_await std::move(starting);
        const QString outputKey = purge ? QStringLiteral("purged_path") : QStringLiteral("deleted_path");
        if (jobId < 0) {
            result = BatchStepResult::failed(stepId, QStringLiteral("Failed to start ") + what + QStringLiteral(" job"));
        } else {
            BatchJobWaitResult end { true, nullptr };
            if (jobId > 0) {
                JobRegistration registration;
                registration.paths = { jobPath };
                registration.jobGroupType = JobGroupType::delete_;
                registration.srcRemote = jobPath;
                registration.isDirectory = purge;
                registration.jobGroupVisible = batchJobsVisible();
                registration.jobName = QStringLiteral("Batch: ") + what;
                QCoro::Task<BatchJobWaitResult> waiting
                    = waitForBatchStepJob(runner, jobId, std::move(registration), std::chrono::seconds(7200));
                end = co_await std::move(waiting);
            }
            if (!end.finished) {
                result = BatchStepResult::failed(stepId, QStringLiteral("Timeout waiting for ") + what
                                                             + QStringLiteral(" to complete"));
            } else {
                BatchOutputs outputs;
                // A purge answers under both names, so deleted_path is filled
                // for every kind of delete.
                if (purge)
                    outputs.set(QStringLiteral("deleted_path"), path);
                outputs.set(outputKey, path);
                outputs.set(QStringLiteral("is_success"), end.succeeded());
                result = end.succeeded() ? BatchStepResult::succeeded(stepId, outputs)
                                         : BatchStepResult::failed(stepId, end.errorText().value_or(QString()), outputs);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return BatchStepResult::failed(stepId, what + QStringLiteral(" failed: ") + batchExceptionText(failure));
    co_return *result;
}

QCoro::Task<BatchStepResult> BatchDataSteps::executeRmdirs(Runner runner, QString stepId, BatchParameters parameters)
{
    Q_UNUSED(runner);
    const QString remote = parameters.value(QStringLiteral("remote"));
    if (remote.isEmpty())
        co_return BatchStepResult::failed(stepId, QStringLiteral("Missing required parameter: remote"));
    const bool leaveRoot = parameters.value(QStringLiteral("leave_root")).toLower() == QLatin1String("true");

    std::optional<BatchStepResult> result;
    std::exception_ptr failure;
    try {
        const auto [fs, root] = batchSingleItemFsPath(remote, parameters.value(QStringLiteral("path")));
        QCoro::Task<QList<FileItem>> listing = listFilesForWildcard(fs, root, true);
        const QList<FileItem> entries = co_await std::move(listing);
        QStringList candidates;
        QSet<QString> seen;
        for (const FileItem& entry : entries) {
            if (entry.isDir && !seen.contains(entry.path)) {
                seen.insert(entry.path);
                candidates.append(entry.path);
            }
        }
        if (!root.isEmpty() && !seen.contains(root))
            candidates.append(root);
        // Deeper folders first, so a parent that held only empty folders is
        // empty by the time it is tested.
        std::stable_sort(candidates.begin(), candidates.end(), [](const QString& a, const QString& b) {
            return deletePathDepth(a) > deletePathDepth(b);
        });
        qint64 removed = 0;
        for (const QString& candidate : candidates) {
            if (candidate.isEmpty() || (leaveRoot && candidate == root))
                continue;
            // A folder that cannot be listed is left alone, like one that has
            // entries.
            bool empty = false;
            try {
                QCoro::Task<QList<FileItem>> looking = listFilesForWildcard(fs, candidate, false);
                empty = (co_await std::move(looking)).isEmpty();
            } catch (const std::exception&) {
                empty = false;
            }
            if (!empty)
                continue;
            QCoro::Task<qint64> removing = API::deleteEmptyDirectoryJob(fs, candidate, nullptr);
            if (co_await std::move(removing) >= 0)
                ++removed;
        }
        BatchOutputs outputs;
        outputs.set(QStringLiteral("deleted_path"), root);
        outputs.set(QStringLiteral("removed_count"), removed);
        outputs.set(QStringLiteral("root_path"), root);
        outputs.set(QStringLiteral("is_success"), true);
        result = BatchStepResult::succeeded(stepId, outputs);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return BatchStepResult::failed(stepId, QStringLiteral("rmdirs failed: ") + batchExceptionText(failure));
    co_return *result;
}

QCoro::Task<QList<FileItem>> BatchDataSteps::listFilesForWildcard(QString fs, QString path, bool recursive)
{
    auto folder = std::make_shared<FileItem>();
    folder->name = batchLastSegment(path);
    folder->path = path;
    folder->remote = fs.endsWith(QLatin1Char(':')) ? fs.chopped(1) : fs;
    folder->isDir = true;
    folder->mimeType = QStringLiteral("inode/directory");
    folder->modTime = QDateTime::currentDateTime().toString(Qt::ISODate);
    ListingOptions options;
    options.sendOnConnectionFailure = true;
    options.status = std::make_shared<ListingStatus>();
    QCoro::Task<QList<FileItem>> listing = API::fetchChildFileItems(folder, false, options);
    const QList<FileItem> entries = co_await std::move(listing);
    if (options.status->failed || options.status->blocked || options.status->heldBackRemote)
        throw std::runtime_error(("could not list \"" + fs + path + "\": "
                                  + options.status->errorText.value_or(QStringLiteral("listing failed")))
                                     .toStdString());
    if (!recursive)
        co_return entries;
    QList<FileItem> all = entries;
    for (const FileItem& entry : entries) {
        if (!entry.isDir)
            continue;
        QCoro::Task<QList<FileItem>> below = listFilesForWildcard(fs, entry.path, true);
        all += co_await std::move(below);
    }
    co_return all;
}

} // namespace cirrodesk
