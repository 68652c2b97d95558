// Copy, move, download and upload: one rclone transfer per source folder of
// the selection, each registered with the job monitor with its retry record.
#include "file_ops/file_operation.h"

#include "base/app_logger.h"
#include "base/dprint.h"
#include "base/user_prompts.h"
#include "file_ops/transfer_selection.h"
#include "rc/job_filter_rules.h"
#include "jobs/job_group_info.h"
#include "jobs/job_status_notifier.h"
#include "l10n/app_localizations.h"
#include "rc/api_job_options.h"
#include "rc/api_jobs.h"
#include "rc/api_transport.h"
#include "rc/file_item.h"
#include "rc/rclone_path.h"
#include "remotes/fetch_remote_list.h"
#include "settings/settings_controller.h"

#include <QDir>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <vector>

namespace cirrodesk {

namespace {

// The single item of a batch: its only item when it holds exactly one.
std::optional<FileItem> foSingleItem(const TransferBatch& batch)
{
    if (batch.items.size() == 1)
        return batch.items.constFirst();
    return std::nullopt;
}

// Whether a batch is skipped (no include rules, or no remote where one is
// needed); the reason goes to the log.
bool foSkipBatch(const QString& operation, const TransferBatch& batch, bool needsRemote, bool folderOnly = false)
{
    // The source of a transfer is the whole parent folder, and the include rules narrow it to the
    // selection, so a batch without rules is left out instead of started. folderOnly changes
    // nothing but the logged place: "docs" instead of "cloud:docs".
    const QString where = folderOnly ? batch.parentPath : batch.remote + QLatin1Char(':') + batch.parentPath;
    if (batch.includeRules.isEmpty()) {
        appLogError(operation + QStringLiteral(": empty filter for \"") + where + QStringLiteral("\" - batch skipped"));
        return true;
    }
    if (needsRemote && batch.remote.isEmpty()) {
        appLogError(operation + QStringLiteral(": no remote for \"") + batch.parentPath
                    + QStringLiteral("\" - batch skipped"));
        return true;
    }
    return false;
}

// Looks at the names of the selected items themselves, not at what lies inside a selected folder.
bool foHasDotEntry(const TransferBatch& batch)
{
    for (const FileItem& item : batch.items)
        if (isDotEntryName(item.name))
            return true;
    return false;
}

// The snackbar that tells the user the client left dot entries out.
void foShowDotEntriesNotSent()
{
    UserPrompts& prompts = UserPrompts::instance();
    const QPointer<QObject> page = prompts.mainPage();
    // Without a main page or its texts the notice is dropped silently; the transfers do not depend
    // on it.
    if (!page)
        return;
    const AppLocalizations* texts = AppLocalizations::of(page);
    if (!texts)
        return;
    prompts.showNotice(texts->dropboxDotFilesNotSent(), std::nullopt, true, std::chrono::seconds(4));
}

QCoro::Task<void> foRegister(qint64 jobId, JobRegistration registration)
{
    co_await JobStatusNotifier::instance().addJobStatusFetch(jobId, std::move(registration));
}

// The monitor's completion callback for a retry record's clean-up: binds the
// view context (the returned task owns copies of everything it needs).
OnJobFinished foBindFinished(FileOperation::Context context, RetryJobFinished callback)
{
    // An empty callback must give an empty result: wrapped in the lambda below it would look set
    // and be called with nothing behind it.
    if (!callback)
        return {};
    return [context, callback](std::shared_ptr<JobGroupInfo> group) { return callback(context, std::move(group)); };
}

// Fills the monitor's record for copy, move, download and upload alike. srcPath and isDirectory
// describe the selection only when it is a single item: a lone folder "docs" gives "docs" and
// true, while two items give an empty name and false.
JobRegistration foTransferRegistration(JobGroupType type, QStringList refreshPaths, QString srcLabel, QString dstRemote,
                                       const std::optional<FileItem>& single, TransferRetrySpec spec,
                                       FileOperation::Context context)
{
    JobRegistration registration;
    registration.paths = std::move(refreshPaths);
    registration.jobGroupType = type;
    registration.srcRemote = std::move(srcLabel);
    registration.dstRemote = std::move(dstRemote);
    registration.srcPath = single ? single->name : QString();
    registration.isDirectory = single && single->isDir;
    // Read from spec before the next line moves spec into the retry record; in the other order
    // this would read a moved-from callback.
    registration.onJobFinished = foBindFinished(context, spec.onJobFinished);
    registration.retrySpec = RetrySpec(std::move(spec));
    return registration;
}

// Starts one rclone copy for the batch and registers it with the job monitor. A negative id is
// handed back as it stands and nothing is registered. The parameters are taken by value because
// the coroutine may still be running after the caller's loop has gone on to the next batch.
QCoro::Task<qint64> foStartCopyBatch(FileOperation::Context context, TransferBatch batch, FileItem target,
                                     bool compareByChecksum, bool excludeSystemFiles)
{
    const QString srcFs = FileOperation::explorerFs(batch.remote, batch.parentPath);
    const QString dstFs = FileOperation::explorerFs(target.remote, target.path);
    std::optional<CustomFlagMap> extraConfig;
    // The checksum comparison travels as an extra flag and is set only when asked for. The same
    // extraConfig goes into the retry record below, so the record describes the transfer as it was
    // started.
    if (compareByChecksum) {
        CustomFlagMap flags;
        flags.add(QStringLiteral("checksum"), FlagValue::boolean(true));
        extraConfig = flags;
    }
    JobOptions options;
    options.useGlobalFlags = true;
    options.includeRules = batch.includeRules;
    options.extraConfig = extraConfig;
    options.excludeSystemFiles = excludeSystemFiles;
    const qint64 jobId = co_await API::syncCopyJob(srcFs, dstFs, JobGroupType::copy, context, options);
    if (jobId < 0)
        co_return jobId;
    const std::optional<FileItem> single = foSingleItem(batch);
    // A lone folder is labelled with its own path, anything else with the parent folder. For the
    // folder docs/a the transfer's source stays docs, while the label names docs/a.
    const QString srcLabel
        = single && single->isDir ? FileOperation::explorerFs(batch.remote, single->path) : srcFs;
    const QStringList refreshPaths { target.remote + QLatin1Char(':') + target.path };
    TransferRetrySpec spec { srcFs, dstFs, batch.includeRules, extraConfig, excludeSystemFiles, refreshPaths, {} };
    co_await foRegister(jobId, foTransferRegistration(JobGroupType::copy, refreshPaths, srcLabel, dstFs, single,
                                                      std::move(spec), context));
    co_return jobId;
}

// Removes each folder a move emptied, one after another; rmdir leaves a
// folder that still holds anything.
QCoro::Task<void> foRemoveEmptiedFolders(FileOperation::Context context, QString remote, QStringList folders)
{
    for (const QString& folder : folders) {
        const auto [fs, path] = getFsPath(remote, folder);
        co_await API::deleteEmptyDirectoryJob(fs, path, context);
    }
}

QCoro::Task<void> foStartMoveBatch(FileOperation::Context context, TransferBatch batch, FileItem target)
{
    const QString srcFs = FileOperation::explorerFs(batch.remote, batch.parentPath);
    const QString dstFs = FileOperation::explorerFs(target.remote, target.path);
    const QString targetLabel = target.remote + QLatin1Char(':') + target.path;
    QStringList cleanUp;
    // Folders are noted for removal only when the source is object storage, and only the selected
    // ones, not their subfolders. The list is gathered here but used later, by the callback that
    // runs when the job has finished.
    if (FileOperation::_isObjectStorage(batch.remote)) {
        for (const FileItem& item : batch.items)
            if (item.isDir)
                cleanUp.append(item.path);
    }
    JobOptions options;
    options.useGlobalFlags = true;
    options.includeRules = batch.includeRules;
    const nlohmann::ordered_json answer = co_await API::syncMoveJob(srcFs, dstFs, JobGroupType::move, context, options);
    // An answer without a job id becomes -1, and 0 counts as no job either. Returning here skips
    // the registration, and with it the clean-up, which depends on the monitor's callback.
    const qint64 jobId = API::extractJobId(answer).value_or(-1);
    if (jobId <= 0)
        co_return;
    const std::optional<FileItem> single = foSingleItem(batch);
    const QString srcLabel = single ? FileOperation::explorerFs(batch.remote, single->path) : srcFs;
    QString dstLabel = dstFs;
    // The separator is added only when the target has a path: a.txt moved to the root gives
    // "a.txt", moved into docs it gives "docs/a.txt". Several items keep the target folder as
    // their label.
    if (single)
        dstLabel = FileOperation::explorerFs(target.remote, target.path.isEmpty()
                                                                ? single->name
                                                                : target.path + QLatin1Char('/') + single->name);
    RetryJobFinished onFinished;
    if (!cleanUp.isEmpty()) {
        const QString remote = batch.remote;
        // remote and cleanUp are captured by copy because this coroutine may end before the move
        // does. foRemoveEmptiedFolders takes its own copies in turn, so its task does not need the
        // lambda to survive.
        onFinished = [remote, cleanUp](FileOperation::Context ctx, std::shared_ptr<JobGroupInfo>) {
            return foRemoveEmptiedFolders(ctx, remote, cleanUp);
        };
    }
    // A move changes both ends, so the source folder is listed for refreshing too, unlike in a
    // copy, which lists just its target.
    const QStringList refreshPaths { targetLabel, batch.remote + QLatin1Char(':') + batch.parentPath };
    TransferRetrySpec spec { srcFs, dstFs, batch.includeRules, std::nullopt, false, refreshPaths, onFinished };
    co_await foRegister(jobId, foTransferRegistration(JobGroupType::move, refreshPaths, srcLabel, dstLabel, single,
                                                      std::move(spec), context));
}

QCoro::Task<void> foStartDownloadBatch(FileOperation::Context context, TransferBatch batch, QString folder)
{
    const QString srcFs = FileOperation::explorerFs(batch.remote, batch.parentPath);
    JobOptions options;
    options.useGlobalFlags = true;
    options.includeRules = batch.includeRules;
    options.excludeSystemFiles = true;
    const qint64 jobId = co_await API::syncCopyJob(srcFs, folder, JobGroupType::download, context, options);
    // The job has already been started at this point: with showDownloadJobs off the download still
    // runs, but it is not registered and gets no retry record here.
    if (jobId < 0 || !SettingsController::instance().state().showDownloadJobs())
        co_return;
    const std::optional<FileItem> single = foSingleItem(batch);
    const QString dstLabel = single ? folder + QLatin1Char('/') + single->name : folder;
    // The local folder is written with "/" in the place of the remote, for example
    // "/:/home/u/Downloads".
    const QStringList refreshPaths { QStringLiteral("/:") + folder };
    TransferRetrySpec spec { srcFs, folder, batch.includeRules, std::nullopt, true, refreshPaths, {} };
    JobRegistration registration = foTransferRegistration(JobGroupType::download, refreshPaths, srcFs, dstLabel,
                                                          single, std::move(spec), context);
    // Overrides the value from foTransferRegistration, which is true for a lone folder.
    registration.isDirectory = false;
    co_await foRegister(jobId, std::move(registration));
}

QCoro::Task<void> foStartUploadBatch(FileOperation::Context context, TransferBatch batch, FileItem currentFolder)
{
    // The source is a local path, so it goes through addLeadingSlash instead of explorerFs, and
    // batch.remote plays no part in the transfer.
    const QString srcFs = addLeadingSlash(batch.parentPath);
    const QString dstFs = FileOperation::explorerFs(currentFolder.remote, currentFolder.path);
    JobOptions options;
    options.useGlobalFlags = true;
    options.includeRules = batch.includeRules;
    options.excludeSystemFiles = true;
    const qint64 jobId = co_await API::syncCopyJob(srcFs, dstFs, JobGroupType::upload, context, options);
    if (jobId < 0 || !SettingsController::instance().state().showUploadJobs())
        co_return;
    const std::optional<FileItem> single = foSingleItem(batch);
    const QStringList refreshPaths { currentFolder.remote + QLatin1Char(':') + currentFolder.path };
    TransferRetrySpec spec { srcFs, dstFs, batch.includeRules, std::nullopt, true, refreshPaths, {} };
    JobRegistration registration = foTransferRegistration(JobGroupType::upload, refreshPaths, srcFs, dstFs, single,
                                                          std::move(spec), context);
    registration.isDirectory = false;
    co_await foRegister(jobId, std::move(registration));
}

// An existing folder named by a setting, else none.
std::optional<QString> foExistingFolder(const QString& setting)
{
    if (setting.isEmpty())
        return std::nullopt;
    const QFileInfo info(setting);
    // A setting that names a file or a folder since removed counts as unset: the download then
    // asks for a folder, and the upload opens its picker without a start folder.
    if (!info.exists() || !info.isDir())
        return std::nullopt;
    return setting;
}

bool foIsPhotoLibrary(const FileItem& item) { return FetchRemoteList::instance().isPhotoLibrary(item.remote); }

} // namespace

QString FileOperation::explorerFs(const QString& remote, const QString& path)
{
    return makeFsString(remote, removeLeadingSlash(path)).first;
}

bool FileOperation::_isObjectStorage(const QString& remote)
{
    // A remote that is not in the list counts as no object storage, so a move from it plans no
    // clean-up. The type must match exactly, including its case.
    const std::optional<RemoteItem> item = FetchRemoteList::instance().getRemoteItem(remote);
    return item && (item->remoteType == QLatin1String("s3") || item->remoteType == QLatin1String("swift"));
}

QCoro::Task<qint64> FileOperation::_copyFromICloud(Context context, QList<FileItem> items, FileItem target)
{
    co_return co_await copyFromPhotoLibrary(context, std::move(items), std::move(target));
}

QCoro::Task<void> FileOperation::_downloadICloudFiles(Context context, QList<FileItem> items, QString folder)
{
    co_await downloadFromPhotoLibrary(context, std::move(items), std::move(folder));
}

QCoro::Task<qint64> FileOperation::copyFileItems(Context context, QList<FileItem> items, FileItem target,
                                                 bool compareByChecksum, bool excludeSystemFiles)
{
    // The first item decides for the whole selection. Copying out of the photo library takes its
    // own route; when the target is a photo library as well, the normal batches below are used.
    if (!items.isEmpty() && foIsPhotoLibrary(items.constFirst()) && !foIsPhotoLibrary(target))
        co_return co_await _copyFromICloud(context, std::move(items), std::move(target));
    if (target.remote.isEmpty()) {
        appLogError(QStringLiteral("copyFileItems: no remote for the target \"") + target.path
                    + QStringLiteral("\" - nothing copied"));
        co_return -1;
    }
    const QString dstFs = explorerFs(target.remote, target.path);
    std::vector<QCoro::Task<qint64>> started;
    bool dotNoticeDue = false;
    // A QCoro task starts running as soon as it is created, so the batches overlap and the loop
    // merely collects their tasks. Each foStartCopyBatch call gets its own copy of batch, because
    // the planned list is gone once the loop ends.
    for (const TransferBatch& batch : planTransferBatches(items)) {
        if (foSkipBatch(QStringLiteral("copyFileItems"), batch, true))
            continue;
        const QString srcFs = explorerFs(batch.remote, batch.parentPath);
        if (foHasDotEntry(batch) && API::dropboxDotFileExclusionApplies(srcFs, dstFs, context))
            dotNoticeDue = true;
        started.push_back(foStartCopyBatch(context, batch, target, compareByChecksum, excludeSystemFiles));
    }
    // Shown once, however many batches hold dot entries, and without waiting for the started
    // tasks.
    if (dotNoticeDue)
        foShowDotEntriesNotSent();
    // Stays -1 when every batch was skipped. With several batches the result is that of the last
    // one started: ids 7 and 8 give 8, while 7 followed by -1 gives -1.
    qint64 last = -1;
    for (auto& task : started)
        last = co_await std::move(task);
    co_return last;
}

QCoro::Task<void> FileOperation::moveFileItems(Context context, QList<FileItem> items, FileItem target)
{
    // The photo library is read-only: its photos are copied, never moved away.
    if (!items.isEmpty() && foIsPhotoLibrary(items.constFirst()) && !foIsPhotoLibrary(target)) {
        co_await _copyFromICloud(context, std::move(items), std::move(target));
        co_return;
    }
    if (target.remote.isEmpty()) {
        appLogError(QStringLiteral("moveFileItems: no remote for the target \"") + target.path
                    + QStringLiteral("\" - nothing moved"));
        co_return;
    }
    // Needed here just for the dot entry test; foStartMoveBatch derives the same string again for
    // the transfer.
    const QString dstFs = explorerFs(target.remote, target.path);
    std::vector<QCoro::Task<void>> started;
    bool dotNoticeDue = false;
    for (const TransferBatch& batch : planTransferBatches(items)) {
        if (foSkipBatch(QStringLiteral("moveFileItems"), batch, true))
            continue;
        const QString srcFs = explorerFs(batch.remote, batch.parentPath);
        if (foHasDotEntry(batch) && API::dropboxDotFileExclusionApplies(srcFs, dstFs, context))
            dotNoticeDue = true;
        started.push_back(foStartMoveBatch(context, batch, target));
    }
    if (dotNoticeDue)
        foShowDotEntriesNotSent();
    // Awaiting the tasks lasts until each move has been started and registered, not until its
    // files have been moved; the monitor follows the jobs from there.
    for (auto& task : started)
        co_await std::move(task);
}

QCoro::Task<void> FileOperation::downloadFilesLocalRclone(Context context, QList<FileItem> items)
{
    // The folder is settled first because both the photo library and the rclone route need it. The
    // picker opens only when the setting gives no existing folder, and a missing or empty answer
    // ends the download.
    std::optional<QString> folder = foExistingFolder(SettingsController::instance().state().defaultDownloadFolder());
    if (!folder)
        folder = co_await pickDownloadFolder();
    if (!folder || folder->isEmpty())
        co_return;
    if (!items.isEmpty() && foIsPhotoLibrary(items.constFirst())) {
        co_await _downloadICloudFiles(context, std::move(items), *folder);
        co_return;
    }
    std::vector<QCoro::Task<void>> started;
    for (const TransferBatch& batch : planTransferBatches(items)) {
        if (foSkipBatch(QStringLiteral("downloadFilesLocalRclone"), batch, true))
            continue;
        started.push_back(foStartDownloadBatch(context, batch, *folder));
    }
    for (auto& task : started)
        co_await std::move(task);
}

QCoro::Task<void> FileOperation::uploadFilesLocalRclone(Context context, FileItem currentFolder)
{
    const std::optional<QString> start
        = foExistingFolder(SettingsController::instance().state().defaultUploadFolder());
    const QList<PickedFile> picked = co_await pickUploadFiles(start.value_or(QString()));
    if (picked.isEmpty())
        co_return;
    QList<FileItem> items;
    for (const PickedFile& file : picked) {
        FileItem item;
        item.isDir = false;
        item.path = file.path;
        // "/home/u/a.txt" gives "a.txt". Without a slash lastIndexOf returns -1, so mid(0) keeps
        // the whole string.
        item.name = file.path.mid(file.path.lastIndexOf(QLatin1Char('/')) + 1);
        // The size reported by the picker wins; the one read from the file system is the fallback.
        item.size = file.size.value_or(QFileInfo(file.path).size());
        item.remote = QStringLiteral("local");
        items.append(item);
    }
    co_await uploadFileItems(context, items, currentFolder);
}

QCoro::Task<void> FileOperation::uploadFileItems(Context context, QList<FileItem> items, FileItem currentFolder)
{
    const QString dstFs = explorerFs(currentFolder.remote, currentFolder.path);
    std::vector<QCoro::Task<void>> started;
    bool dotNoticeDue = false;
    for (const TransferBatch& batch : planTransferBatches(items)) {
        // No remote is required, since the source is a local folder, and the log names that folder
        // alone.
        if (foSkipBatch(QStringLiteral("uploadFileItems"), batch, false, true))
            continue;
        // Uses the same source and target strings as foStartUploadBatch, so the test concerns the
        // very transfer started below.
        if (foHasDotEntry(batch) && API::dropboxDotFileExclusionApplies(addLeadingSlash(batch.parentPath), dstFs, context))
            dotNoticeDue = true;
        started.push_back(foStartUploadBatch(context, batch, currentFolder));
    }
    if (dotNoticeDue)
        foShowDotEntriesNotSent();
    for (auto& task : started)
        co_await std::move(task);
}

} // namespace cirrodesk
