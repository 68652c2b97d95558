#pragma once

// The executors of a batch's data steps: create folder, copy folder (and the
// legacy copy), sync, move, rename, copy file, delete, delete file, purge and
// remove empty folders. Each runs its rclone work as jobs registered with the
// job monitor under names beginning "Batch: " and gives exactly one result;
// none throws.

#include "batch/batch_job_runner.h"
#include "rc/job_group_type.h"
#include "rc/file_item.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <utility>

namespace cirrodesk {

class BatchDataSteps {
public:
    BatchDataSteps() = delete;

    // The executors of the data step types, for a BatchJobRunner.
    static BatchStepExecutors executors();

    using Runner = QPointer<BatchJobRunner>;

    // ---- Transfers (batch_transfer_steps.cpp) ------------------------------
    static QCoro::Task<BatchStepResult> executeMkdir(Runner runner, QString stepId, BatchParameters parameters);
    static QCoro::Task<BatchStepResult> executeCopyFolder(Runner runner, QString stepId, BatchParameters parameters);
    static QCoro::Task<BatchStepResult> executeSync(Runner runner, QString stepId, BatchParameters parameters);
    static QCoro::Task<BatchStepResult> executeSyncOrCopyFolder(Runner runner, QString stepId,
                                                                BatchParameters parameters, JobGroupType type);
    static QCoro::Task<BatchStepResult> executeMove(Runner runner, QString stepId, BatchParameters parameters,
                                                    bool rename = false);
    static QCoro::Task<BatchStepResult> executeRename(Runner runner, QString stepId, BatchParameters parameters);

    // "s3" or "swift" by the shared remote list; false for an unknown remote.
    static bool isObjectStorage(const QString& remote);
    // Whether remote:path exists (operations/stat, at most 10 s); false on
    // any failure, with a warning.
    static QCoro::Task<bool> destinationExists(QString remote, QString path);

    // ---- Deletes (batch_delete_steps.cpp) ----------------------------------
    static QCoro::Task<BatchStepResult> executeDeleteFiles(Runner runner, QString stepId, BatchParameters parameters);
    static QCoro::Task<BatchStepResult> executeDeleteFile(Runner runner, QString stepId, BatchParameters parameters);
    static QCoro::Task<BatchStepResult> executePurge(Runner runner, QString stepId, BatchParameters parameters);
    static QCoro::Task<BatchStepResult> executeDeleteOrPurge(Runner runner, QString stepId, BatchParameters parameters,
                                                             bool purge);
    static QCoro::Task<BatchStepResult> executeRmdirs(Runner runner, QString stepId, BatchParameters parameters);

    // The entries below path in fs (as getFsPath gives them): one level, or,
    // when recursive, each folder's entries followed by its sub-folders'
    // listings, depth first. Throws when a listing fails, so a folder that
    // cannot be read is never taken for an empty one.
    static QCoro::Task<QList<FileItem>> listFilesForWildcard(QString fs, QString path, bool recursive);

    // One entry of a folder's tree as one operations/list gives it.
    struct TreeEntry {
        QString path; // within fs
        bool isDir = false;
        qint64 size = 0;
        QString modTime; // rclone's text
    };
    // The entries below path in fs in one request (every depth when
    // recursive), in rclone's order; throws RcloneCallError when the listing
    // fails or rclone counted an error while listing.
    static QCoro::Task<QList<TreeEntry>> listTree(QString fs, QString path, bool recursive);

    // ---- Copy file (batch_copy_file_steps.cpp) -----------------------------
    static QCoro::Task<BatchStepResult> executeCopyFiles(Runner runner, QString stepId, BatchParameters parameters);
    static QCoro::Task<BatchStepResult> executeCopyFile(Runner runner, QString stepId, BatchParameters parameters);
    static QCoro::Task<BatchStepResult> executeCopyFilesWithWildcard(Runner runner, QString stepId, QString srcRemote,
                                                                     QString srcPath, QString dstRemote,
                                                                     QString dstPath);
    // Files of a wildcard copy (their listed entries) from one source folder
    // within fs to dst_path, each at its path below both (`below`), in one
    // rclone job; each file's outcome in that order. A file that did not
    // land is copied on its own.
    static QCoro::Task<QList<bool>> copyFilesInOneJob(Runner runner, QString fs, QString srcFolder,
                                                      QList<FileItem> sources, QStringList below, QString dstRemote,
                                                      QString dstPath);
    // One file of a wildcard copy; true when it was copied.
    static QCoro::Task<bool> copySingleFileSync(Runner runner, QString srcRemote, QString srcPath, QString dstRemote,
                                                QString dstPath);

    // ---- Wildcards (batch_wildcard.cpp) ------------------------------------
    // "*" or "?" anywhere.
    static bool containsWildcard(const QString& text);
    // (folder, pattern): the folder is everything before the last "/" ahead
    // of the first wildcard, so it never holds one; the pattern may hold "/".
    static std::pair<QString, QString> parseWildcardPath(const QString& srcPath);
    // "**" -> ".*" ("**/" -> ".*/"), "*" -> "[^/]*", "?" -> "[^/]", the
    // characters .()[]{}+^$|\ escaped; anchored at both ends.
    static QString globToRegexForPath(const QString& pattern);
    // Not empty, and the last segment holds a "." that is neither its first
    // nor its last character.
    static bool looksLikeFile(const QString& path);

    // The files a wildcard source path selects, as the copy-file step copies
    // them and its dry run lists them.
    struct WildcardSelection {
        QString folder; // the source path's folder part, as written
        QString pattern;
        QString fs; // the listed folder as (fs, base path)
        QString basePath;
        bool recursive = false; // "**" in the pattern: every depth is listed
        QList<FileItem> matches; // files only, in listing order

        // The entry's path below the base path, without a leading "/".
        QString relativePath(const FileItem& entry) const;
    };
    // Splits the source path, lists its folder (every depth when the pattern
    // holds "**") and keeps the files whose name, or for a recursive pattern
    // whose path below the folder, matches the pattern, letter case aside.
    // Throws when the listing fails.
    static QCoro::Task<WildcardSelection> selectWildcardFiles(QString srcRemote, QString srcPath);
};

// The item a step's (remote, path) fields name, in every form a step needs:
// the fs text that copy and sync run, the (fs, path) pair a single-item call
// takes, and the remote and path its outputs give. A later step handed those
// outputs, or the output path on the step's own remote, reaches this item and
// no other: a path from "/" stays absolute in the outputs too (on a local or
// sftp remote "name:/x" and "name:x" are different places).
struct BatchStepItem {
    QString fsText;       // remote and path joined, as copy and sync send it
    bool local = false;   // on the rclone host's own file system
    QString fs;           // single-item fs: "name:", "name:/" or "/"
    QString inside;       // single-item path within fs, no leading "/"
    QString outputRemote; // the remote as outputs give it ("name:" or a local folder)
    QString outputPath;   // the path as outputs give it
};
BatchStepItem batchStepItem(const QString& remote, const QString& path);
// (fs, inside) of batchStepItem.
std::pair<QString, QString> batchSingleItemFsPath(const QString& remote, const QString& path);
// What a delete step removes, read the same way by the run and by its dry
// run: the remote field ("remote", else "src_remote") and the folder
// ("src_path", else "path": an empty src_path never widens the delete to the
// remote's root).
struct BatchDeleteTarget {
    QString remote;
    QString path;
    // (remote, path) as API::deleteJob joins them: a remote field holding a
    // local folder becomes the local root and the full path.
    std::pair<QString, QString> callRemoteAndPath() const;
};
BatchDeleteTarget batchDeleteTarget(const BatchParameters& parameters);
// Where a single-file copy puts its file: dst_path itself when it looks like
// a file name, else the source's name inside dst_path (the runner still puts
// it inside when dst_path turns out to be a folder).
QString batchCopyFileDestination(const QString& srcPath, const QString& dstPath);
// The last "/"-separated segment.
QString batchLastSegment(const QString& path);
// a + "/" + b, or b alone when a is empty.
QString batchJoinPath(const QString& a, const QString& b);

// A decimal integer parameter of a step ("_transfers", "_checkers"); none
// when absent or not a number.
std::optional<int> batchIntParameter(const BatchParameters& parameters, const QString& key);

} // namespace cirrodesk
