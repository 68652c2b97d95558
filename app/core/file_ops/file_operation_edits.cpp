// Delete, new folder, rename and the single-file copies.
#include "file_ops/file_operation.h"

#include "base/app_logger.h"
#include "base/dprint.h"
#include "base/user_prompts.h"
#include "base/view_context.h"
#include "file_ops/file_operation_checks.h"
#include "jobs/job_group_info.h"
#include "jobs/job_status_notifier.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/api_jobs.h"
#include "rc/api_listings.h"
#include "rc/api_transport.h"
#include "rc/api_call_log.h"
#include "rc/rclone_path.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace cirrodesk {

namespace {

QCoro::Task<void> foeRegister(qint64 jobId, JobRegistration registration)
{
    co_await JobStatusNotifier::instance().addJobStatusFetch(jobId, std::move(registration));
}

// A delete has one place, so both ends of the registration carry the same label. The label is for
// display; the retry record holds the fs and path that a new request needs.
JobRegistration foeDeleteRegistration(QStringList refreshPaths, QString label, bool isDirectory, DeleteRetrySpec spec)
{
    JobRegistration registration;
    registration.paths = std::move(refreshPaths);
    registration.jobGroupType = JobGroupType::delete_;
    registration.srcRemote = label;
    registration.dstRemote = label;
    registration.isDirectory = isDirectory;
    registration.retrySpec = RetrySpec(std::move(spec));
    return registration;
}

// One purge of a folder of the selection.
QCoro::Task<qint64> foePurgeFolder(FileOperation::Context context, QString remote, QString fs, QString folderPath,
                                   QStringList refreshPaths)
{
    const qint64 jobId = co_await API::purgeJob(fs, folderPath, context, true);
    // Without a job id above 0 there is nothing to follow, so nothing is registered and the caller
    // gets the id as it came.
    if (jobId > 0) {
        DeleteRetrySpec spec { DeleteRetryKind::directory, fs, folderPath, {}, refreshPaths };
        co_await foeRegister(jobId, foeDeleteRegistration(refreshPaths, makeFsString(remote, folderPath).first, true,
                                                          std::move(spec)));
    }
    co_return jobId;
}

// The texts of a job that may end after its view has closed: the view's
// while it is shown, else English.
const AppLocalizations& foeTexts(const FileOperation::Context& context)
{
    // The context is a QPointer that may have gone null since the job started, so it is tested
    // each time texts are needed and not once at the start.
    return textsOf(isViewShown(context) ? context.data() : nullptr);
}

// After a folder's rename: a move file by file (object storage, memory, any
// move rclone cannot do in one step) leaves the old folder behind, empty.
// It is removed; when something is still there at the old name afterwards,
// the rename's record fails with a message that says so. A move that failed
// already says what went wrong, and what it left is not touched.
QCoro::Task<void> foeRemoveOldFolder(FileOperation::Context context, std::shared_ptr<JobGroupInfo> record,
                                     QString remote, QString oldPath)
{
    // A missing record does not count as a failure: the clean-up then goes on and relies on the
    // two existence checks alone.
    if (record && record->errors >= 1)
        co_return;
    const auto [fs, path] = getFsPath(remote, oldPath);
    // An optional without a value is not equal to false, so this returns only when the old folder
    // is known to be gone. When the check gives no answer, the removal is still tried.
    if (co_await API::pathExists(fs, path) == false)
        co_return;
    co_await API::deleteEmptyDirectoryJob(fs, path, context);
    // Here no answer returns as well: the rename is reported as incomplete only when the old name
    // is known to be there still. The answer of the removal itself is not used, as this second
    // look decides.
    if (co_await API::pathExists(fs, path) != true)
        co_return;
    const AppLocalizations& texts = foeTexts(context);
    const QString message = texts.renameOldFolderLeft(oldPath.mid(oldPath.lastIndexOf(QLatin1Char('/')) + 1));
    appLogWarning(QStringLiteral("rename: the old folder \"") + makeFsString(remote, oldPath).first
                  + QStringLiteral("\" could not be removed"));
    // The move itself ended without an error, so the record has to be turned into a failed one by
    // hand. An error count of 1 is what the other checks in these operations read as failure.
    if (record) {
        record->failedByJobStatus = true;
        record->errors = 1;
        record->lastError = message;
    }
    APICallLogWriter::add(context, QStringLiteral("WARNING"), QStringLiteral("Rename"), OperationStatus::failed, message);
    // The job may outlast the view that started it; the message then goes to the main page, and
    // with neither present it stays in the logs.
    const QPointer<QObject> where = isViewShown(context) ? context : UserPrompts::instance().mainPage();
    if (where)
        UserPrompts::instance().alert(where, texts.ok(), message, texts.renameOldFolderLeftTitle());
}

// Drops the outcome, so that the finish callback of a new folder has the same result type as that
// of a rename.
QCoro::Task<void> foeReportNewFolder(FileOperation::Context context, std::shared_ptr<JobGroupInfo> record, QString fs,
                                     QString path)
{
    co_await FileOperation::reportNewFolderJob(context, std::move(record), std::move(fs), std::move(path));
}

// Joins without going through getFsPath: "gdrive" and "a/b" give "gdrive:a/b", while a local
// remote is itself the start of the path and gets no colon.
QString foeRenameFs(const QString& remote, const QString& path)
{
    if (isLocalFs(remote))
        return remote + path;
    return remote + QLatin1Char(':') + path;
}

} // namespace

// Checks the whole selection before the first request, so a refused selection deletes nothing.
// Folders go out as one purge each, and the files follow once the purge requests have been
// answered. With files in the selection the answer is the id of their job, whatever the purges
// gave.
QCoro::Task<qint64> FileOperation::deleteFileItems(Context context, QList<FileItem> items)
{
    if (items.isEmpty())
        co_return -1;
    const FileItem& first = items.constFirst();
    const QString remote = first.remote;
    if (remote.isEmpty()) {
        appLogError(QStringLiteral("deleteFileItems: no remote for \"") + first.path + QStringLiteral("\" - not deleted"));
        co_return -1;
    }
    const QString fs = getFsPath(remote, first.path).first;
    const QString parent = getParentPath(first.path);
    // Every request below names the first item's remote and folder.
    for (const FileItem& item : items) {
        // A single item from elsewhere would be deleted by its path on the wrong remote, or be
        // missing from the folder that is reloaded, so the whole call is refused.
        if (item.remote != remote || getParentPath(item.path) != parent) {
            appLogError(QStringLiteral("deleteFileItems: the items lie in more than one folder - not deleted"));
            co_return -1;
        }
    }
    const QStringList refreshPaths { remote + QLatin1Char(':') + parent };

    // A QCoro task starts running when it is created, so the purge requests are sent side by side
    // while this list is filled; the loop further down only collects their ids.
    std::vector<QCoro::Task<qint64>> purges;
    QList<FileItem> files;
    for (const FileItem& item : items) {
        if (item.isDir)
            purges.push_back(foePurgeFolder(context, remote, fs, item.path, refreshPaths));
        else
            files.append(item);
    }
    // The ids are taken in list order and not in the order of completion: for folders A and B and
    // no files the answer is B's id, even when A was answered later. It stays -1 when there is no
    // folder.
    qint64 last = -1;
    for (auto& task : purges)
        last = co_await std::move(task);
    if (files.isEmpty())
        co_return last;
    if (files.size() == 1)
        co_return co_await deleteFileItem(context, files.constFirst());

    QStringList paths;
    for (const FileItem& file : files)
        paths.append(file.path);
    const qint64 jobId = co_await API::deleteJob(fs, parent, context, std::nullopt, std::nullopt, std::nullopt, paths);
    if (jobId > 0) {
        // Keeps the full list of paths, since the folder alone would not tell a retry which of its
        // files had been chosen.
        DeleteRetrySpec spec { DeleteRetryKind::files, fs, parent, paths, refreshPaths };
        co_await foeRegister(jobId, foeDeleteRegistration(refreshPaths, makeFsString(remote, parent).first, false,
                                                          std::move(spec)));
    }
    co_return jobId;
}

// The folder flag picks both the request and the kind in the retry record. The two must agree, or
// a retry would send a purge for a file or a single-file delete for a folder.
QCoro::Task<qint64> FileOperation::deleteFileItem(Context context, FileItem item)
{
    const auto [fs, path] = getFsPath(item.remote, item.path);
    const qint64 jobId = item.isDir ? co_await API::purgeJob(fs, path, context, true)
                                    : co_await API::deleteSingleFileJob(fs, path, context);
    if (jobId > 0) {
        const QStringList refreshPaths { item.remote + QLatin1Char(':') + getParentPath(item.path) };
        DeleteRetrySpec spec { item.isDir ? DeleteRetryKind::directory : DeleteRetryKind::file, fs, path, {},
                               refreshPaths };
        co_await foeRegister(jobId, foeDeleteRegistration(refreshPaths, makeFsString(item.remote, item.path).first,
                                                          item.isDir, std::move(spec)));
    }
    co_return jobId;
}

// The name is checked before the path is built, and the finish callback does the real reporting: a
// job that ends without an error is not yet taken as proof that the folder exists.
QCoro::Task<void> FileOperation::createDirectory(Context context, FileItem parentFolder, QString name)
{
    // One plain name, so that the folder cannot land outside the chosen one.
    if (const std::optional<QString> refusal = renameNameRefusal(name)) {
        appLogError(QStringLiteral("createDirectory: \"") + name + QStringLiteral("\" refused: ") + *refusal);
        // Said to the user as a refused rename is: the dialog has closed.
        APICallLogWriter::add(context, QStringLiteral("ERROR"), QStringLiteral("New Folder"), OperationStatus::failed,
                        *refusal, true);
        co_return;
    }
    const auto [fs, path] = getFsPath(parentFolder.remote, parentFolder.path);
    // The three cases for the name "x": an empty path gives "x", "a/" gives "a/x" and "a" gives
    // "a/x", so there is neither a leading nor a double slash.
    const QString newPath = path.isEmpty() ? name
        : path.endsWith(QLatin1Char('/')) ? path + name
                                          : path + QLatin1Char('/') + name;
    const qint64 jobId = co_await API::createDirectoryJob(fs, newPath, JobGroupType::newFolder, context, true);
    if (jobId < 0)
        co_return;
    const QString parent = getParentPath(newPath);
    const QString label = makeFsString(parentFolder.remote, parent).first + QLatin1Char('/') + name;
    JobRegistration registration;
    registration.paths = { parentFolder.remote + QLatin1Char(':') + parent };
    registration.jobGroupType = JobGroupType::newFolder;
    registration.srcRemote = label;
    registration.dstRemote = label;
    const QString checkFs = fs;
    // The callback runs after this coroutine has ended, so it holds copies. The context is copied
    // as a QPointer, which turns null if the view is destroyed in the meantime.
    registration.onJobFinished = [context, checkFs, newPath](std::shared_ptr<JobGroupInfo> record) {
        return foeReportNewFolder(context, std::move(record), checkFs, newPath);
    };
    co_await foeRegister(jobId, std::move(registration));
}

// Takes the existence check as a function, so the decision can be made without a storage behind
// it. The check is not called after a failed job, and an empty function gives the same outcome as
// a check without an answer.
QCoro::Task<NewFolderOutcome> FileOperation::newFolderOutcome(std::shared_ptr<JobGroupInfo> record,
                                                              ExistenceCheck check)
{
    if (record && record->errors >= 1)
        co_return NewFolderOutcome::failed;
    const std::optional<bool> exists = check ? co_await check() : std::nullopt;
    if (!exists)
        co_return NewFolderOutcome::unchecked;
    co_return *exists ? NewFolderOutcome::created : NewFolderOutcome::notCreated;
}

// Also used by the saved new-folder jobs, which store their history row afterwards. It may
// therefore change the record, and has to be awaited before the record's result is read.
QCoro::Task<NewFolderOutcome> FileOperation::reportNewFolderJob(Context context, std::shared_ptr<JobGroupInfo> record,
                                                                QString fs, QString path)
{
    ExistenceCheck check = [fs, path]() { return API::pathExists(fs, path); };
    const NewFolderOutcome outcome = co_await newFolderOutcome(record, check);
    const QString kind = QStringLiteral("New Folder");
    switch (outcome) {
    case NewFolderOutcome::failed:
        APICallLogWriter::add(context, QStringLiteral("ERROR"), kind, OperationStatus::failed,
                        record ? record->lastError : QString());
        break;
    case NewFolderOutcome::notCreated: {
        const AppLocalizations& texts = foeTexts(context);
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        const QString message = texts.newFolderNotKept(name);
        // The job reported success but the folder is not there, as on storage that keeps no empty
        // folders. The record is turned into a failed one so that later readers see the same
        // result as the dialog.
        if (record) {
            record->failedByJobStatus = true;
            record->errors = 1;
            record->lastError = message;
        }
        APICallLogWriter::add(context, QStringLiteral("WARNING"), kind, OperationStatus::failed, message);
        const QPointer<QObject> where = isViewShown(context) ? context : UserPrompts::instance().mainPage();
        if (where)
            UserPrompts::instance().alert(where, texts.ok(), message, texts.newFolderNotKeptTitle());
        break;
    }
    // A folder that could not be checked is logged as a success too, because the job itself ended
    // without an error. Callers can still tell the two apart by the outcome returned.
    case NewFolderOutcome::created:
    case NewFolderOutcome::unchecked: {
        // An fs that ends in ":" or "/" takes the path directly: "gdrive:" and "a/b" give
        // "gdrive:a/b", while "gdrive:base" and "a" need the slash and give "gdrive:base/a".
        const bool joinDirectly = fs.endsWith(QLatin1Char(':')) || fs.endsWith(QLatin1Char('/'));
        APICallLogWriter::add(context, QStringLiteral("INFO"), kind, OperationStatus::success,
                        joinDirectly ? fs + path : fs + QLatin1Char('/') + path);
        break;
    }
    }
    co_return outcome;
}

QCoro::Task<bool> FileOperation::renameFileItem(Context context, FileItem item, QString newName)
{
    const QString remote = item.remote;
    const QString parent = getParentPath(item.path);
    // Stays in the same folder: "docs/a.txt" renamed to "b.txt" gives "docs/b.txt", and an item in
    // the root gets the bare name without a leading slash.
    const QString newPath = parent.isEmpty() ? newName : parent + QLatin1Char('/') + newName;
    const QString oldLabel = makeFsString(remote, item.path).first;
    // The tests run from cheap to costly: the storage is asked about the new path only once the
    // remote and the name have passed, because that path is built from the name.
    std::optional<QString> refusal;
    if (remote.isEmpty())
        refusal = QStringLiteral("the item has no remote");
    else if (!(refusal = renameNameRefusal(newName)))
        refusal = co_await renameTargetRefusal(remote, item.path, newPath);
    if (refusal) {
        appLogWarning(QStringLiteral("rename: \"") + oldLabel + QStringLiteral("\" -> \"") + newName
                      + QStringLiteral("\" refused: ") + *refusal);
        APICallLogWriter::add(context, QStringLiteral("ERROR"), QStringLiteral("Rename"), OperationStatus::failed, *refusal,
                        true);
        co_return false;
    }
    // The record holds everything the rename needs, including whether the remote is object
    // storage, so a retry can run from it without the explorer's item.
    RenameRetrySpec spec { remote, item.path, newPath, item.isDir, _isObjectStorage(remote),
                           { remote + QLatin1Char(':') + parent } };
    co_return co_await _runRename(context, std::move(spec));
}

// Does not check the names again, so the checks belong to the caller. Answers true once the job is
// registered, which is before the rename has ended.
QCoro::Task<bool> FileOperation::_runRename(Context context, RenameRetrySpec spec)
{
    qint64 jobId = -1;
    if (spec.isDirectory) {
        const QString oldFs = foeRenameFs(spec.remote, spec.oldPath);
        const QString newFs = foeRenameFs(spec.remote, spec.newPath);
        // Awaited so that the request for the new folder is answered before the move is sent. Its
        // result is not looked at: a failed create does not hold the move back.
        if (spec.isObjectStorage)
            co_await API::createDirectoryJob(spec.remote + QLatin1Char(':'), spec.newPath, JobGroupType::rename, context,
                                             false);
        JobOptions options;
        options.useGlobalFlags = true;
        const nlohmann::ordered_json answer
            = co_await API::syncMoveJob(oldFs, newFs, JobGroupType::rename, context, options);
        // An answer without a job id becomes -1 and ends in the same "did not start" branch as a
        // failed call.
        jobId = API::extractJobId(answer).value_or(-1);
    } else {
        jobId = co_await API::moveFileJob(spec.remote, spec.oldPath, spec.remote, spec.newPath, JobGroupType::rename,
                                          context);
    }
    const QString oldLabel = makeFsString(spec.remote, spec.oldPath).first;
    const QString newLabel = makeFsString(spec.remote, spec.newPath).first;
    if (jobId <= 0) {
        appLogWarning(QStringLiteral("rename: \"") + oldLabel + QStringLiteral("\" -> \"") + newLabel
                      + QStringLiteral("\" did not start (jobId=") + QString::number(jobId) + QLatin1Char(')'));
        co_return false;
    }
    JobRegistration registration;
    registration.paths = spec.refreshPaths;
    registration.jobGroupType = JobGroupType::rename;
    registration.srcRemote = oldLabel;
    registration.dstRemote = newLabel;
    registration.isDirectory = spec.isDirectory;
    if (spec.isDirectory) {
        // Copied out of the record because the callback runs long after this call, and because the
        // record is moved away just below.
        const QString remote = spec.remote;
        const QString oldPath = spec.oldPath;
        registration.onJobFinished = [context, remote, oldPath](std::shared_ptr<JobGroupInfo> record) {
            return foeRemoveOldFolder(context, std::move(record), remote, oldPath);
        };
    }
    // Must stay the last use of spec, whose strings are moved from after this line.
    registration.retrySpec = RetrySpec(std::move(spec));
    co_await foeRegister(jobId, std::move(registration));
    co_return true;
}

// The local side is addressed as the remote "/", with the local path as its path. The result of
// the call is handed on unchanged.
QCoro::Task<qint64> FileOperation::copyRemoteFileToLocal(Context context, FileItem item, QString localPath)
{
    co_return co_await API::copyFileJob(item.remote, item.path, QStringLiteral("/"), localPath, false, context);
}

QCoro::Task<bool> FileOperation::copyLocalFileToRemote(Context context, QString localPath, FileItem folder)
{
    // "/home/u/a.txt" gives "a.txt"; a path without a slash gives -1 + 1 = 0 and is taken whole.
    const QString name = localPath.mid(localPath.lastIndexOf(QLatin1Char('/')) + 1);
    // Into the root as the name alone: "/name" is another path on some storage.
    const QString target = folder.path.isEmpty() ? name : folder.path + QLatin1Char('/') + name;
    const qint64 result
        = co_await API::copyFileJob(QStringLiteral("/"), localPath, folder.remote, target, false, context);
    // Zero is the one result that counts as a finished copy.
    co_return result == 0;
}

} // namespace cirrodesk
