#include "batch/batch_data_steps.h"

#include "base/dprint.h"
#include "batch/batch_step_endpoint.h"
#include "batch/batch_step_job_wait.h"
#include "jobs/job_group_info.h"
#include "rc/api_jobs.h"
#include "rc/api_listings.h"
#include "rc/rclone_path.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace cirrodesk {

namespace {

using namespace std::chrono_literals;

// The destination of a single-file copy as an fs text, for the monitor.
QString copyFileDestinationTarget(const QString& dstRemote, const QString& destination)
{
    const BatchEndpoint endpoint = batchStepEndpoint(dstRemote, destination);
    return endpoint.local ? QStringLiteral("/:") + endpoint.fs : endpoint.fs;
}

// (remote, path) as copyFileJob takes them: the single-item (fs, path), so a
// local folder in the remote field becomes the local root and the full path,
// and a path from "/" stays absolute.
std::pair<QString, QString> copyFileRemoteAndPath(const QString& remote, const QString& path)
{
    if (isLocalFs(remote) || (!batchRemoteIsLocalPath(remote) && !path.startsWith(QLatin1Char('/'))))
        return { remote, path };
    return batchSingleItemFsPath(remote, path);
}

// remote:path for the transfer record, whether remote ends in ":" or not.
QString copyFileFsText(const QString& remote, const QString& path)
{
    const auto [fs, inside] = batchSingleItemFsPath(remote, path);
    return fs + inside;
}

QString copyFileNamesJson(const QStringList& names)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact));
}

} // namespace

QCoro::Task<BatchStepResult> BatchDataSteps::executeCopyFiles(Runner runner, QString stepId, BatchParameters parameters)
{
    const QString srcRemote = parameters.value(QStringLiteral("src_remote"));
    const QString dstRemote = parameters.value(QStringLiteral("dst_remote"));
    if (srcRemote.isEmpty() || dstRemote.isEmpty())
        co_return BatchStepResult::failed(stepId, QStringLiteral("Missing required parameters: src_remote or dst_remote"));
    const QString srcPath = parameters.value(QStringLiteral("src_path"));
    if (containsWildcard(srcPath)) {
        QCoro::Task<BatchStepResult> copying = executeCopyFilesWithWildcard(
            std::move(runner), stepId, srcRemote, srcPath, dstRemote, parameters.value(QStringLiteral("dst_path")));
        co_return co_await std::move(copying);
    }
    QCoro::Task<BatchStepResult> copying = executeCopyFile(std::move(runner), stepId, std::move(parameters));
    co_return co_await std::move(copying);
}

QCoro::Task<BatchStepResult> BatchDataSteps::executeCopyFile(Runner runner, QString stepId, BatchParameters parameters)
{
    const QString srcRemote = parameters.value(QStringLiteral("src_remote"));
    const QString srcPath = parameters.value(QStringLiteral("src_path"));
    const QString dstRemote = parameters.value(QStringLiteral("dst_remote"));
    const QString dstPath = parameters.value(QStringLiteral("dst_path"));

    std::optional<BatchStepResult> result;
    std::exception_ptr failure;
    try {
        const QString fileName = batchLastSegment(srcPath);
        QString destination = dstPath;
        if (looksLikeFile(dstPath)) {
            // A name such as "backup.2024" may be a folder that already
            // exists: the file then goes inside it rather than replacing it.
            const auto [fs, inside] = batchSingleItemFsPath(dstRemote, dstPath);
            QCoro::Task<std::optional<FileItem>> checking = API::checkFolderExists(fs, inside);
            std::optional<FileItem> existing;
            try {
                existing = co_await std::move(checking);
            } catch (const std::exception& error) {
                // Unknown: the name is taken as the file's, and the copy
                // reports what stands in its way.
                appLogWarning(QStringLiteral("batch copy file: cannot tell whether \"") + dstPath
                              + QStringLiteral("\" is a folder: ") + QString::fromUtf8(error.what()));
            }
            if (existing && existing->isDir)
                destination = batchJoinPath(dstPath, fileName);
        } else {
            destination = batchJoinPath(dstPath, fileName);
        }
        const auto [callSrcRemote, callSrcPath] = copyFileRemoteAndPath(srcRemote, srcPath);
        const auto [callDstRemote, callDstPath] = copyFileRemoteAndPath(dstRemote, destination);
        QCoro::Task<qint64> starting
            = API::copyFileJob(callSrcRemote, callSrcPath, callDstRemote, callDstPath, true, nullptr);
        const qint64 jobId = co_await std::move(starting);
        if (jobId < 0) {
            result = BatchStepResult::failed(stepId, QStringLiteral("Failed to start copy file job"));
        } else {
            BatchJobWaitResult end { true, nullptr };
            if (jobId > 0) {
                const QString target = copyFileDestinationTarget(dstRemote, destination);
                JobRegistration registration;
                registration.paths = { target };
                registration.jobGroupType = JobGroupType::copy;
                registration.srcRemote = srcRemote + QLatin1Char(':') + srcPath;
                registration.dstRemote = target;
                registration.jobGroupVisible = batchJobsVisible();
                registration.jobName = QStringLiteral("Batch: copy file");
                // The runner knows this job, so a cancel of the batch stops it.
                QCoro::Task<BatchJobWaitResult> waiting
                    = waitForBatchStepJob(runner, jobId, std::move(registration), std::chrono::seconds(86400));
                end = co_await std::move(waiting);
            }
            if (!end.finished) {
                result = BatchStepResult::failed(stepId, QStringLiteral("Timeout waiting for copy file to complete"));
            } else {
                BatchOutputs outputs;
                outputs.set(QStringLiteral("files_transferred"), end.succeeded() ? 1 : 0);
                outputs.set(QStringLiteral("total_size"), end.group ? end.group->totalBytes : qint64(0));
                outputs.set(QStringLiteral("dst_path"), destination);
                // The same outputs as a wildcard copy: the one file named.
                outputs.set(QStringLiteral("file_list"),
                            copyFileNamesJson(end.succeeded() ? QStringList { fileName } : QStringList()));
                outputs.set(QStringLiteral("matched_count"), qint64(1));
                result = end.succeeded() ? BatchStepResult::succeeded(stepId, outputs)
                                         : BatchStepResult::failed(stepId, end.errorText().value_or(QString()), outputs);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return BatchStepResult::failed(stepId, QStringLiteral("copy file failed: ") + batchExceptionText(failure));
    co_return *result;
}

QCoro::Task<BatchStepResult> BatchDataSteps::executeCopyFilesWithWildcard(Runner runner, QString stepId,
                                                                          QString srcRemote, QString srcPath,
                                                                          QString dstRemote, QString dstPath)
{
    std::optional<BatchStepResult> result;
    std::exception_ptr failure;
    try {
        QCoro::Task<WildcardSelection> selecting = selectWildcardFiles(srcRemote, srcPath);
        const WildcardSelection selection = co_await std::move(selecting);
        const QList<FileItem>& matches = selection.matches;
        QStringList copied;
        qint64 totalSize = 0;
        std::optional<QString> lastError;
        bool cancelled = false;
        for (const FileItem& entry : matches) {
            if (runner && runner->isCancelled()) {
                cancelled = true;
                break;
            }
            const QString below = selection.recursive && !selection.basePath.isEmpty() ? selection.relativePath(entry)
                                                                                      : entry.name;
            const QString destination = batchJoinPath(dstPath, below);
            // Entry paths are within fs, which getFsPath keeps as it is.
            QCoro::Task<bool> copying = copySingleFileSync(runner, selection.fs, entry.path, dstRemote, destination);
            if (co_await std::move(copying)) {
                copied.append(entry.name);
                totalSize += entry.size;
            } else {
                lastError = QStringLiteral("Failed to copy ") + entry.name;
            }
        }
        if (cancelled) {
            result = BatchStepResult::failed(stepId, QStringLiteral("Cancelled by user"));
        } else {
            BatchOutputs outputs;
            outputs.set(QStringLiteral("files_transferred"), qint64(copied.size()));
            outputs.set(QStringLiteral("total_size"), totalSize);
            outputs.set(QStringLiteral("dst_path"), dstPath);
            outputs.set(QStringLiteral("file_list"), copyFileNamesJson(copied));
            outputs.set(QStringLiteral("matched_count"), qint64(matches.size()));
            // Any file that was not copied fails the step; the outputs still
            // say what was.
            result = lastError ? BatchStepResult::failed(stepId, *lastError, outputs)
                               : BatchStepResult::succeeded(stepId, outputs);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return BatchStepResult::failed(stepId, QStringLiteral("copyFile failed: ") + batchExceptionText(failure));
    co_return *result;
}

QCoro::Task<bool> BatchDataSteps::copySingleFileSync(Runner runner, QString srcRemote, QString srcPath,
                                                     QString dstRemote, QString dstPath)
{
    const auto [callDstRemote, callDstPath] = copyFileRemoteAndPath(dstRemote, dstPath);
    QCoro::Task<qint64> starting = API::copyFileJob(srcRemote, srcPath, callDstRemote, callDstPath, true, nullptr);
    const qint64 jobId = co_await std::move(starting);
    if (jobId < 0)
        co_return false;
    if (jobId == 0)
        co_return true;
    JobRegistration registration;
    registration.jobGroupType = JobGroupType::copy;
    registration.srcRemote = copyFileFsText(srcRemote, srcPath);
    registration.dstRemote = copyFileFsText(dstRemote, dstPath);
    registration.jobGroupVisible = false;
    registration.jobName = QStringLiteral("Batch: copy file");
    QCoro::Task<BatchJobWaitResult> waiting = waitForBatchStepJob(runner, jobId, std::move(registration), 3600s);
    const BatchJobWaitResult end = co_await std::move(waiting);
    co_return end.succeeded();
}

BatchStepExecutors BatchDataSteps::executors()
{
    BatchStepExecutors table;
    table.insert(BatchStepType::mkdir, &BatchDataSteps::executeMkdir);
    table.insert(BatchStepType::copy, &BatchDataSteps::executeCopyFolder);
    table.insert(BatchStepType::copyFolder, &BatchDataSteps::executeCopyFolder);
    table.insert(BatchStepType::sync, &BatchDataSteps::executeSync);
    table.insert(BatchStepType::move, [](Runner runner, QString stepId, BatchParameters parameters) {
        return executeMove(std::move(runner), std::move(stepId), std::move(parameters), false);
    });
    table.insert(BatchStepType::rename, &BatchDataSteps::executeRename);
    table.insert(BatchStepType::copyFile, &BatchDataSteps::executeCopyFiles);
    table.insert(BatchStepType::deleteFolder, &BatchDataSteps::executeDeleteFiles);
    table.insert(BatchStepType::deleteFile, &BatchDataSteps::executeDeleteFile);
    table.insert(BatchStepType::purge, &BatchDataSteps::executePurge);
    table.insert(BatchStepType::rmdirs, &BatchDataSteps::executeRmdirs);
    return table;
}

} // namespace cirrodesk
