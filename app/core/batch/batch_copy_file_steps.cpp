#include "batch/batch_data_steps.h"

#include "base/dprint.h"
#include "batch/batch_step_endpoint.h"
#include "batch/batch_step_job_wait.h"
#include "jobs/job_group_info.h"
#include "rc/api_jobs.h"
#include "rc/api_listings.h"
#include "rc/job_filter_rules.h"
#include "rc/rclone_path.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QHash>

#include <algorithm>
#include <optional>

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
        QString destination = batchCopyFileDestination(srcPath, dstPath);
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
                outputs.set(QStringLiteral("dst_path"), batchStepItem(dstRemote, destination).outputPath);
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

namespace {

// fs joined with a path inside it.
QString cfwJoinFs(const QString& fs, const QString& inside)
{
    if (inside.isEmpty())
        return fs;
    if (fs.endsWith(QLatin1Char(':')) || fs.endsWith(QLatin1Char('/')))
        return fs + inside;
    return fs + QLatin1Char('/') + inside;
}

// The files of a wildcard copy that one rclone job copies: from one source
// folder into one destination folder, each keeping its path below them.
struct CopyFilesJobPart {
    QString srcFolder; // within the selection's fs
    QList<qsizetype> matches; // indexes into the selection's matches
    QStringList below; // each file's path below both folders
};

// One part for the whole selection; for a recursive pattern without a folder
// part, whose files all land in the destination folder by name, one part per
// source folder, in listing order.
QList<CopyFilesJobPart> cfwParts(const BatchDataSteps::WildcardSelection& selection)
{
    QList<CopyFilesJobPart> parts;
    const bool flattened = selection.recursive && selection.basePath.isEmpty();
    for (qsizetype i = 0; i < selection.matches.size(); ++i) {
        const FileItem& entry = selection.matches.at(i);
        QString srcFolder = selection.basePath;
        QString below = selection.recursive && !selection.basePath.isEmpty() ? selection.relativePath(entry) : entry.name;
        if (flattened) {
            const qsizetype slash = entry.path.lastIndexOf(QLatin1Char('/'));
            srcFolder = slash < 0 ? QString() : entry.path.left(slash);
        }
        if (parts.isEmpty() || parts.last().srcFolder != srcFolder)
            parts.append(CopyFilesJobPart { srcFolder, {}, {} });
        parts.last().matches.append(i);
        parts.last().below.append(below);
    }
    return parts;
}

} // namespace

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
        // Each file's outcome, in listing order.
        QList<bool> copiedAt(matches.size(), false);
        bool cancelled = false;
        for (const CopyFilesJobPart& part : cfwParts(selection)) {
            if (runner && runner->isCancelled()) {
                cancelled = true;
                break;
            }
            QList<FileItem> sources;
            sources.reserve(part.matches.size());
            for (const qsizetype i : part.matches)
                sources.append(matches.at(i));
            QCoro::Task<QList<bool>> copying = copyFilesInOneJob(runner, selection.fs, part.srcFolder, sources,
                                                                 part.below, dstRemote, dstPath);
            const QList<bool> copied = co_await std::move(copying);
            if (runner && runner->isCancelled()) {
                cancelled = true;
                break;
            }
            for (qsizetype k = 0; k < part.matches.size(); ++k)
                copiedAt[part.matches.at(k)] = copied.value(k, false);
        }
        if (cancelled) {
            result = BatchStepResult::failed(stepId, QStringLiteral("Cancelled by user"));
        } else {
            QStringList copied;
            qint64 totalSize = 0;
            std::optional<QString> lastError;
            for (qsizetype i = 0; i < matches.size(); ++i) {
                if (copiedAt.at(i)) {
                    copied.append(matches.at(i).name);
                    totalSize += matches.at(i).size;
                } else {
                    lastError = QStringLiteral("Failed to copy ") + matches.at(i).name;
                }
            }
            BatchOutputs outputs;
            outputs.set(QStringLiteral("files_transferred"), qint64(copied.size()));
            outputs.set(QStringLiteral("total_size"), totalSize);
            outputs.set(QStringLiteral("dst_path"), batchStepItem(dstRemote, dstPath).outputPath);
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

QCoro::Task<QList<bool>> BatchDataSteps::copyFilesInOneJob(Runner runner, QString fs, QString srcFolder,
                                                           QList<FileItem> sources, QStringList below,
                                                           QString dstRemote, QString dstPath)
{
    QList<bool> copied(below.size(), false);
    const auto [dstCallRemote, dstCallPath] = copyFileRemoteAndPath(dstRemote, dstPath);
    const auto [dstFs, dstInside] = getFsPath(dstCallRemote, dstCallPath);
    const QString srcText = cfwJoinFs(fs, srcFolder);
    const QString dstText = cfwJoinFs(dstFs, dstInside);

    // One sync/copy of the folder that lets only these files through.
    JobOptions options;
    options.includeRules = buildPathsIncludeRules(below);
    options.createEmptySrcDirs = false;
    QCoro::Task<qint64> starting = API::syncCopyJob(srcText, dstText, JobGroupType::copy, nullptr, options);
    const qint64 jobId = co_await std::move(starting);
    BatchJobWaitResult end { true, nullptr };
    if (jobId > 0) {
        JobRegistration registration;
        registration.jobGroupType = JobGroupType::copy;
        registration.srcRemote = srcText;
        registration.dstRemote = dstText;
        registration.isDirectory = true;
        registration.jobGroupVisible = false;
        registration.jobName = QStringLiteral("Batch: copy file");
        QCoro::Task<BatchJobWaitResult> waiting = waitForBatchStepJob(runner, jobId, std::move(registration), 86400s);
        end = co_await std::move(waiting);
    }
    // A job that reached its time limit was stopped: its files count as not
    // copied, as a file whose own copy runs out of time does.
    if (!end.finished || (runner && runner->isCancelled()))
        co_return copied;
    // A clean job that counted one finished transfer per file copied them
    // all: the filter lets through these files and no other.
    const bool clean = end.succeeded();
    if (clean && end.group && end.group->rawTransfers == below.size()) {
        copied.fill(true);
        co_return copied;
    }

    // What the destination holds now tells each file's outcome: after a clean
    // job a file is there with its size; after a job with errors it must also
    // carry the source's time (an older copy of the same size does not count).
    // A refused request leaves every file to its own copy.
    QHash<QString, TreeEntry> landed;
    const bool deep = std::any_of(below.begin(), below.end(), [](const QString& path) {
        return path.contains(QLatin1Char('/'));
    });
    std::optional<QString> unknown;
    if (jobId < 0) {
        unknown = QStringLiteral("the copy was not started");
    } else {
        try {
            QCoro::Task<QList<TreeEntry>> looking = listTree(dstFs, dstInside, deep);
            const QString prefix = dstInside.isEmpty() ? QString() : dstInside + QLatin1Char('/');
            QList<TreeEntry> entries = co_await std::move(looking);
            for (TreeEntry& entry : entries)
                if (!entry.isDir && entry.path.startsWith(prefix))
                    landed.insert(entry.path.mid(prefix.size()), std::move(entry));
        } catch (const std::exception& error) {
            unknown = QString::fromUtf8(error.what());
        }
    }
    if (unknown)
        appLogWarning(QStringLiteral("batch copy file: the files to \"") + dstText
                      + QStringLiteral("\" are copied one by one: ") + *unknown);
    for (qsizetype k = 0; k < below.size(); ++k) {
        const FileItem& source = sources.at(k);
        const auto there = landed.constFind(below.at(k));
        if (there != landed.constEnd() && there->size == source.size
            && (clean || (!source.modTime.isEmpty() && there->modTime == source.modTime)))
            copied[k] = true;
    }
    // A file that did not land is copied on its own, so that its own outcome
    // counts.
    for (qsizetype k = 0; k < below.size(); ++k) {
        if (copied.at(k))
            continue;
        if (runner && runner->isCancelled())
            break;
        const FileItem& source = sources.at(k);
        QCoro::Task<bool> single
            = copySingleFileSync(runner, fs, source.path, dstRemote, batchJoinPath(dstPath, below.at(k)));
        copied[k] = co_await std::move(single);
    }
    co_return copied;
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
