#pragma once

// The explorer's file actions as rclone jobs: copy, move, delete, download,
// upload, new folder and rename, plus two single-file copies. Every job that
// starts is registered with the job monitor together with the folders to
// reload when it ends and, where it can be retried, its retry record; retryJob
// starts such a job again.
//
// The operations keep no state; each takes the view context of its caller
// (the view that started it, or none), through which the API call log and the
// dialogs are reached while that view is shown.

#include "base/hook.h"
#include "jobs/retry_spec.h"
#include "db/job.h"
#include "rc/file_item.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace cirrodesk {

class JobGroupInfo;

// What became of a new folder once its job ended.
enum class NewFolderOutcome { created, failed, notCreated, unchecked };

// One file the user picked for an upload.
struct PickedFile {
    QString path;                // the full local path
    std::optional<qint64> size;  // as the picker reports it
};

class FileOperation {
public:
    FileOperation() = delete;
    using Context = QPointer<QObject>;

    // Items of one folder of one remote. Folders are purged, one file is
    // deleted alone, several files in one filtered delete. Answers the id of
    // the last job asked for; -1 for an empty list (nothing is sent).
    static QCoro::Task<qint64> deleteFileItems(Context context, QList<FileItem> items);
    static QCoro::Task<qint64> deleteFileItem(Context context, FileItem item);

    // One sync/copy per source folder of the selection, asked for side by
    // side. Answers the id of the last batch asked for (negative when that
    // call failed); -1 when there was no batch.
    static QCoro::Task<qint64> copyFileItems(Context context, QList<FileItem> items, FileItem target,
                                             bool compareByChecksum = false, bool excludeSystemFiles = true);
    // One sync/move per source folder; on object storage the emptied source
    // folders are removed once each job has ended. Completes when every batch
    // was asked for and registered.
    static QCoro::Task<void> moveFileItems(Context context, QList<FileItem> items, FileItem target);
    // Into the default download folder, else a folder the user picks.
    static QCoro::Task<void> downloadFilesLocalRclone(Context context, QList<FileItem> items);
    // Files the user picks, into the current folder.
    static QCoro::Task<void> uploadFilesLocalRclone(Context context, FileItem currentFolder);
    static QCoro::Task<void> uploadFileItems(Context context, QList<FileItem> items, FileItem currentFolder);

    // Completes when the mkdir job was asked for and registered.
    static QCoro::Task<void> createDirectory(Context context, FileItem parentFolder, QString name);

    // Refuses names that are no single plain name and a new name that is
    // already taken in the folder; answers whether the rename job started.
    static QCoro::Task<bool> renameFileItem(Context context, FileItem item, QString newName);

    // 0 when the copy is done, -1 on failure; no job is registered.
    static QCoro::Task<qint64> copyRemoteFileToLocal(Context context, FileItem item, QString localPath);
    static QCoro::Task<bool> copyLocalFileToRemote(Context context, QString localPath, FileItem folder);

    // The rclone fs string of an explorer folder.
    static QString explorerFs(const QString& remote, const QString& path);

    // Checks a new folder after its job and reports the outcome (API call
    // log; a dialog when the storage did not keep it).
    static QCoro::Task<NewFolderOutcome> reportNewFolderJob(Context context, std::shared_ptr<JobGroupInfo> record,
                                                            QString fs, QString path);
    using ExistenceCheck = std::function<QCoro::Task<std::optional<bool>>()>;
    static QCoro::Task<NewFolderOutcome> newFolderOutcome(std::shared_ptr<JobGroupInfo> record,
                                                          ExistenceCheck check);

    // ---- Retries (file_operation_retry.cpp) --------------------------------

    // Starts a finished job again from its record: a saved job as that job,
    // else from its retry record, renames and new folders from the record
    // itself. True when a new job started (or the call finished without one).
    static QCoro::Task<bool> retryJob(Context context, std::shared_ptr<JobGroupInfo> record);
    // "remote:path" -> ("remote:", "path"); "/a/b" -> ("/", "a/b").
    static std::pair<QString, QString> splitFsPath(const QString& text);
    // "remote:path" -> ("remote", "path"); "/a/b" -> ("/", "a/b"); a remote
    // name of the loaded list followed by a path is split after the name.
    static std::pair<QString, QString> splitFsPathForApi(const QString& text);

    // ---- What the operations need from outside core ------------------------

    // The folder a download goes to when no default folder is set; none when
    // the user picks none.
    static inline Hook<QCoro::Task<std::optional<QString>>()> pickDownloadFolder {
        "FileOperation::pickDownloadFolder", []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }
    };
    // The files of an upload, the picker starting in startFolder (the
    // system's choice when empty); empty when the user picks none.
    static inline Hook<QCoro::Task<QList<PickedFile>>(QString startFolder)> pickUploadFiles {
        "FileOperation::pickUploadFiles", [](QString) -> QCoro::Task<QList<PickedFile>> { co_return QList<PickedFile>(); }
    };
    // Photos out of the photo library, which is no rclone remote: copied into
    // a folder of a remote (the id of the last copy started, -1 when none
    // started) or downloaded into a local folder. The photo library's wiring
    // installs them.
    static inline Hook<QCoro::Task<qint64>(Context context, QList<FileItem> items, FileItem target)>
        copyFromPhotoLibrary { "FileOperation::copyFromPhotoLibrary",
            [](Context, QList<FileItem>, FileItem) -> QCoro::Task<qint64> { co_return -1; } };
    static inline Hook<QCoro::Task<void>(Context context, QList<FileItem> items, QString folder)>
        downloadFromPhotoLibrary { "FileOperation::downloadFromPhotoLibrary",
            [](Context, QList<FileItem>, QString) -> QCoro::Task<void> { co_return; } };
    // Starts a saved job as the job manager does; answers whether it started.
    static inline Hook<QCoro::Task<bool>(Context context, Job job)> runSavedJob { "FileOperation::runSavedJob",
        [](Context, Job) -> QCoro::Task<bool> { co_return false; } };

    // ---- Steps, exposed for the saved jobs and the tests --------------------

    // Runs a rename from its record: a folder by a whole-folder move (on
    // object storage after creating the new folder, and removing the old one
    // once the job ended), a file by a single-file move.
    static QCoro::Task<bool> _runRename(Context context, RenameRetrySpec spec);
    // Copy and download out of the photo library (through the hooks above).
    static QCoro::Task<qint64> _copyFromICloud(Context context, QList<FileItem> items, FileItem target);
    static QCoro::Task<void> _downloadICloudFiles(Context context, QList<FileItem> items, QString folder);
    // Whether the remote's type is "s3" or "swift".
    static bool _isObjectStorage(const QString& remote);

    static QCoro::Task<bool> _startRetry(Context context, std::shared_ptr<JobGroupInfo> record);
    static QCoro::Task<bool> _replayTransfer(Context context, std::shared_ptr<JobGroupInfo> record,
                                             TransferRetrySpec spec);
    static QCoro::Task<bool> _replayDelete(Context context, std::shared_ptr<JobGroupInfo> record,
                                           DeleteRetrySpec spec);
    static QCoro::Task<std::optional<RenameRetrySpec>> _renameSpecFromRow(std::shared_ptr<JobGroupInfo> record);
    static QCoro::Task<std::optional<bool>> _renameSourceIsDirectory(QString fs, QString path);
    // How long the stat of a rename's source may take.
    static inline std::chrono::milliseconds renameStatLimit { std::chrono::seconds(10) };
};

} // namespace cirrodesk
