/*
 * Removes files and folders on a remote for batch steps, and lists the trees needed to decide what
 * can go. The deleting steps start an rclone job, register it, wait for its end and turn that into
 * outputs. The remove-empty-folders step instead works out from a listing which folders hold no
 * file, sends one request and reports a count based on that listing. The executors keep an
 * exception from their main work and turn it into a failed result, while the listing helpers
 * throw, so an unreadable folder stops the rmdirs step before anything is removed.
 */
#include "batch/batch_data_steps.h"

#include "base/dprint.h"
#include "batch/batch_step_endpoint.h"
#include "rc/batch_step_filter.h"
#include "batch/batch_step_job_wait.h"
#include "batch/bw_limit_coordinator.h"
#include "jobs/job_group_info.h"
#include "rc/api_jobs.h"
#include "rc/api_listings.h"
#include "rc/api_paths.h"
#include "rc/api_transport.h"
#include "rc/rc_call_error.h"
#include "rc/rc_reply.h"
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

// Starts the filtered delete, waits for it and builds the step's result. It has no try block of
// its own: an exception passes up to executeDeleteFiles, which turns it into a failed result. The
// arguments are taken by value because a coroutine outlives the call that started it, and
// references could dangle after the first co_await.
QCoro::Task<BatchStepResult> deleteRunJob(QPointer<BatchJobRunner> runner, QString stepId, QString remote,
                                          QString path, QString outputPath, std::optional<int> checkers,
                                          std::optional<CustomFlagMap> config,
                                          std::optional<nlohmann::ordered_json> filter)
{
    QCoro::Task<qint64> starting = API::deleteJob(remote, path, nullptr, checkers, config, filter);
    const qint64 jobId = co_await std::move(starting);
    // A negative id means the job did not start, a positive one is waited for, and 0 skips the
    // wait and keeps the initial "finished, no group" value of `end`.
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
        // The wait lasts at most 86400 s, which is 24 hours; executeDeleteOrPurge allows 7200 s,
        // or 2 hours.
        QCoro::Task<BatchJobWaitResult> waiting
            = waitForBatchStepJob(runner, jobId, std::move(registration), std::chrono::seconds(86400));
        end = co_await std::move(waiting);
    }
    // Running out of time gives a failure without outputs, since the count and the outcome are not
    // known at this point.
    if (!end.finished)
        co_return BatchStepResult::failed(stepId, QStringLiteral("Timeout waiting for delete to complete"));
    BatchOutputs outputs;
    // Without a job group, as after job id 0, there is nothing to count and deleted_count is 0.
    outputs.set(QStringLiteral("deleted_count"), end.group ? end.group->transfers : qint64(0));
    outputs.set(QStringLiteral("deleted_path"), outputPath);
    outputs.set(QStringLiteral("is_success"), end.succeeded());
    if (end.succeeded())
        co_return BatchStepResult::succeeded(stepId, outputs);
    // A job that ended in failure still hands on its outputs, with is_success false, so the count
    // and the path stay available beside the error text.
    co_return BatchStepResult::failed(stepId, end.errorText().value_or(QString()), outputs);
}

} // namespace

std::pair<QString, QString> BatchDeleteTarget::callRemoteAndPath() const
{
    // Only a remote field that is itself a local folder is rewritten. For example, remote "/data"
    // with path "old" becomes the local root with "data/old". A named remote, or one that
    // isLocalFs already accepts, goes through unchanged.
    if (batchRemoteIsLocalPath(remote) && !isLocalFs(remote))
        return batchSingleItemFsPath(remote, path);
    return { remote, path };
}

// The two fields fall back independently: an empty "remote" takes "src_remote" even when
// "src_path" is filled. The path stays empty only when both "src_path" and "path" are empty, and
// the target is then the remote field's own location.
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

// Deletes the files under the target through deleteRunJob, then, if the step asks for it, removes
// the folders this left empty. The second phase runs only after a successful first one, and its
// failure turns the whole step into a failure.
QCoro::Task<BatchStepResult> BatchDataSteps::executeDeleteFiles(Runner runner, QString stepId,
                                                                BatchParameters parameters)
{
    const BatchDeleteTarget target = batchDeleteTarget(parameters);
    const QString pathField = batchStepItem(target.remote, target.path).outputPath;
    if (target.remote.isEmpty())
        co_return BatchStepResult::failed(stepId, QStringLiteral("Missing required parameter: remote"));

    std::optional<BatchStepResult> result;
    std::exception_ptr failure;
    try {
        const auto [remote, path] = target.callRemoteAndPath();
        const QMap<QString, QString> map = parameters.toMap();
        bool checkersOk = false;
        const int checkerCount = parameters.value(QStringLiteral("_checkers")).trimmed().toInt(&checkersOk);
        // Text that is not a number, or no text, passes no checker count at all instead of 0: " 8
        // " gives 8, while "" and "abc" give none.
        const std::optional<int> checkers = checkersOk ? std::optional<int>(checkerCount) : std::nullopt;
        const std::optional<CustomFlagMap> config = BatchJobRunner::buildExtraConfig(parameters);
        const std::optional<nlohmann::ordered_json> filter = buildBatchStepFilterFromParams(map);
        // The job is handed over as a function and not as a task, because a QCoro task begins to
        // run as soon as it is called: building it here would start the delete before
        // withStepBwLimit could act. The lambda is no coroutine itself; it passes its captures by
        // value to deleteRunJob, so the task does not depend on the lambda staying alive.
        std::function<QCoro::Task<BatchStepResult>()> work = [runner, stepId, remote = remote, path = path, pathField,
                                                              checkers, config, filter]() {
            return deleteRunJob(runner, stepId, remote, path, pathField, checkers, config, filter);
        };
        QCoro::Task<BatchStepResult> running = withStepBwLimit<BatchStepResult>(parameters, std::move(work));
        result = co_await std::move(running);
        // This follows the awaited delete, so folders are looked at only once their files are
        // gone. It uses the same checkers, config and filter as the delete, but runs outside the
        // function given to withStepBwLimit.
        if (result->success && batchStepHasRmdirs(map)) {
            // A cancel that arrives during the delete is noticed here, before the second phase
            // starts. When the runner no longer exists there is no cancel state to ask, and the
            // removal goes ahead.
            if (runner && runner->isCancelled()) {
                result = BatchStepResult::failed(stepId, QStringLiteral("Cancelled by user"));
            } else {
                QCoro::Task<std::optional<QString>> removing
                    = API::rmdirsAfterDelete(remote, path, checkers, config, filter, nullptr);
                // A returned text means failure and no value means success. The delete's own
                // outputs are kept, since its files are already gone by now.
                if (const std::optional<QString> error = co_await std::move(removing))
                    result = BatchStepResult::failed(stepId, QStringLiteral("rmdirs failed: ") + *error, result->outputs);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return BatchStepResult::failed(stepId, QStringLiteral("delete failed: ") + batchExceptionText(failure));
    // Dereferencing is valid here: with no exception stored, the try block ran to its end and set
    // a result. The other executors rely on the same rule, so a new branch in their try blocks
    // must set one too.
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

// Shared body of the delete-file and purge steps; `purge` selects the rclone call, the output
// names and the wording of messages. Unlike executeDeleteFiles it reads only "remote" and "path",
// without the src_ fields, and refuses an empty path.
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
        const BatchStepItem item = batchStepItem(remote, pathField);
        // These two are references into `item`, which lives in the coroutine's frame, so they stay
        // valid across each co_await as long as `item` is in scope.
        const QString& fs = item.fs;
        const QString& path = item.inside;
        const QString jobPath = fs + path;
        // A delete-file step deletes that one file or nothing: a request that
        // fails is never turned into a purge, which would remove a folder of
        // the same name with all its contents.
        QCoro::Task<qint64> starting
            = purge ? API::purgeJob(fs, path, nullptr, true) : API::deleteSingleFileJob(fs, path, nullptr);
        const qint64 jobId = co_await std::move(starting);
        const QString outputKey = purge ? QStringLiteral("purged_path") : QStringLiteral("deleted_path");
        // The id is read as in deleteRunJob: below 0 is a failed start, 0 leaves nothing to wait
        // for, and above 0 is a job to register and await.
        if (jobId < 0) {
            result = BatchStepResult::failed(stepId, QStringLiteral("Failed to start ") + what + QStringLiteral(" job"));
        } else {
            BatchJobWaitResult end { true, nullptr };
            if (jobId > 0) {
                JobRegistration registration;
                registration.paths = { jobPath };
                registration.jobGroupType = JobGroupType::delete_;
                registration.srcRemote = jobPath;
                // A purge takes a folder, a delete-file step a single file, so the flag doubles as
                // the kind of item.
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
                    outputs.set(QStringLiteral("deleted_path"), item.outputPath);
                // The outputs give the path in its output form and not `jobPath`, so that a later
                // step can be handed it and reach the same item.
                outputs.set(outputKey, item.outputPath);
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

namespace {

// The folders of a tree that hold no file at any depth, in listing order.
QStringList rmdirsEmptyFolders(const QList<BatchDataSteps::TreeEntry>& tree)
{
    // Collects each folder that has a file somewhere below it. The file "a/b/f.txt" marks "a/b"
    // and then "a"; with the folders "a", "a/b" and "a/c" in the tree, only "a/c" is left as
    // empty.
    QSet<QString> holding;
    for (const BatchDataSteps::TreeEntry& entry : tree) {
        if (entry.isDir)
            continue;
        QString folder = entry.path;
        // Climbs one parent per turn. A file without a slash marks nothing, as it lies directly in
        // fs, and a slash at position 0 ends the climb before the folder name would become empty.
        for (qsizetype slash = folder.lastIndexOf(QLatin1Char('/')); slash > 0;
             slash = folder.lastIndexOf(QLatin1Char('/'))) {
            folder.truncate(slash);
            // A marked folder has all its parents marked already, because every climb goes on to
            // the top or to a marked folder. Stopping here keeps the work small when many files
            // share a folder.
            if (holding.contains(folder))
                break;
            holding.insert(folder);
        }
    }
    QStringList empty;
    QSet<QString> seen;
    for (const BatchDataSteps::TreeEntry& entry : tree) {
        // A path listed twice is taken once, because the caller uses the length of this list as
        // the number of folders removed.
        if (entry.isDir && !holding.contains(entry.path) && !seen.contains(entry.path)) {
            seen.insert(entry.path);
            empty.append(entry.path);
        }
    }
    return empty;
}

} // namespace

// Removes the folders below the path that hold no file at any depth, and the path itself where
// allowed. An empty path is accepted and means the top of the remote, which is kept.
QCoro::Task<BatchStepResult> BatchDataSteps::executeRmdirs(Runner runner, QString stepId, BatchParameters parameters)
{
    Q_UNUSED(runner);
    const QString remote = parameters.value(QStringLiteral("remote"));
    if (remote.isEmpty())
        co_return BatchStepResult::failed(stepId, QStringLiteral("Missing required parameter: remote"));
    const bool leaveRoot = batchStepLeaveRoot(parameters);

    std::optional<BatchStepResult> result;
    std::exception_ptr failure;
    try {
        const BatchStepItem item = batchStepItem(remote, parameters.value(QStringLiteral("path")));
        const QString& fs = item.fs;
        const QString& root = item.inside;
        // The first level goes through the remote's sign-in check, and a
        // folder that cannot be listed fails the step; the whole tree then
        // comes in one request.
        QCoro::Task<QList<FileItem>> listing = listFilesForWildcard(fs, root, false);
        const QList<FileItem> top = co_await std::move(listing);
        QList<TreeEntry> tree;
        const bool hasFolders = std::any_of(top.begin(), top.end(), [](const FileItem& item) { return item.isDir; });
        // With no folder at the first level, that level is already the whole tree, so the second
        // request is saved and its entries are converted instead.
        if (hasFolders) {
            QCoro::Task<QList<TreeEntry>> walking = listTree(fs, root, true);
            tree = co_await std::move(walking);
        } else {
            for (const FileItem& item : top)
                tree.append(TreeEntry { item.path, item.isDir, item.size, item.modTime });
        }
        const QStringList empty = rmdirsEmptyFolders(tree);
        // The remote's root is never removed; the path itself only when it
        // holds no file and the step does not keep it.
        const bool rootGoes = !root.isEmpty() && !leaveRoot
            && std::none_of(tree.begin(), tree.end(), [](const TreeEntry& entry) { return !entry.isDir; });
        // Example: root "x" holds "x/a" and "x/a/b" but no file. Both folders are empty and the
        // root goes too, so a full removal counts 3. With a file "x/f" the root stays and the
        // count is 2.
        qint64 removed = 0;
        if (!empty.isEmpty() || rootGoes) {
            // rclone removes them all, deepest first, in one request.
            QCoro::Task<qint64> removing
                = API::removeEmptyFoldersJob(fs, root, leaveRoot || root.isEmpty(), nullptr);
            if (co_await std::move(removing) >= 0) {
                // The tree lists only what lies below the root, so the root is never in `empty`
                // and is added separately.
                removed = empty.size() + (rootGoes ? 1 : 0);
            } else {
                // Some were refused (a folder that was not empty after all):
                // count what is gone.
                QSet<QString> left;
                // Compares a fresh listing with the earlier one: a folder that was empty and is no
                // longer listed counts as removed. If this listing fails, the count stays 0 and a
                // warning is logged, but the step does not fail.
                try {
                    QCoro::Task<QList<TreeEntry>> again = listTree(fs, root, true);
                    const QList<TreeEntry> now = co_await std::move(again);
                    for (const TreeEntry& entry : now)
                        if (entry.isDir)
                            left.insert(entry.path);
                    for (const QString& folder : empty)
                        if (!left.contains(folder))
                            ++removed;
                } catch (const std::exception& error) {
                    appLogWarning(QStringLiteral("rmdirs: cannot tell which folders were removed: ")
                                  + QString::fromUtf8(error.what()));
                }
            }
        }
        BatchOutputs outputs;
        outputs.set(QStringLiteral("deleted_path"), item.outputPath);
        outputs.set(QStringLiteral("removed_count"), removed);
        outputs.set(QStringLiteral("root_path"), item.outputPath);
        // Folders that rclone refused do not fail the step; they show only as a lower
        // removed_count. Failures of the first listings never get here, as they throw.
        outputs.set(QStringLiteral("is_success"), true);
        result = BatchStepResult::succeeded(stepId, outputs);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return BatchStepResult::failed(stepId, QStringLiteral("rmdirs failed: ") + batchExceptionText(failure));
    co_return *result;
}

QCoro::Task<QList<BatchDataSteps::TreeEntry>> BatchDataSteps::listTree(QString fs, QString path, bool recursive)
{
    // The request runs under this stats group so that errors rclone counts while listing can be
    // looked up by the same name once the reply is in.
    const QString group = API::listingStatsGroup();
    nlohmann::ordered_json opt = nlohmann::ordered_json::object();
    opt["recurse"] = recursive;
    // TreeEntry has no field for a MIME type, so rclone is spared finding one for each file.
    opt["noMimeType"] = true;
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["fs"] = API::prepareFs(fs).toStdString();
    body["remote"] = path.toStdString();
    body["opt"] = opt;
    body["_group"] = group.toStdString();
    RcRequestOptions options;
    // A recursive listing takes as long as the tree is large, so no time limit is set.
    options.limit = RcTimeLimit::none;
    const RcReply reply = co_await API::call(QStringLiteral("operations/list"), std::move(body), std::move(options));
    // A call that got no proper reply is checked before the reply's content, and the flag `true`
    // sets it apart from an error that rclone itself answered.
    if (reply.transportFailed())
        throw RcloneCallError(reply.errorText, true);
    if (const std::optional<QString> error = reply.failureText(
            QStringLiteral("listing failed (HTTP ") + QString::number(reply.statusCode) + QLatin1Char(')')))
        throw RcloneCallError(*error);
    QList<TreeEntry> entries;
    const nlohmann::ordered_json& answer = reply.json();
    const auto list = answer.find("list");
    if (list != answer.end() && list->is_array()) {
        entries.reserve(qsizetype(list->size()));
        for (const nlohmann::ordered_json& item : *list) {
            if (!item.is_object())
                continue;
            TreeEntry entry;
            // value() uses its default only when the key is absent; a value of another type
            // throws. Size is therefore looked up and checked by hand, and stays 0 unless it is an
            // integer.
            entry.path = QString::fromStdString(item.value("Path", std::string()));
            entry.isDir = item.value("IsDir", false);
            const auto size = item.find("Size");
            if (size != item.end() && size->is_number_integer())
                entry.size = size->get<qint64>();
            entry.modTime = QString::fromStdString(item.value("ModTime", std::string()));
            entries.append(std::move(entry));
        }
    }
    // A reply can look successful although a sub-folder could not be read. Without this check the
    // list would be returned with gaps, and executeRmdirs could take a folder with unseen files
    // for an empty one.
    if (const std::optional<QString> error = co_await API::listingErrorOfStatsGroup(group))
        throw RcloneCallError(*error);
    co_return entries;
}

QCoro::Task<QList<FileItem>> BatchDataSteps::listFilesForWildcard(QString fs, QString path, bool recursive)
{
    // The listing call wants a folder item, so one is made up from fs and path; its time is simply
    // the current one, not the folder's own.
    auto folder = std::make_shared<FileItem>();
    folder->name = batchLastSegment(path);
    folder->path = path;
    // Only a closing ":" is cut: "name:" becomes "name", while "name:/" and "/" stay whole.
    folder->remote = fs.endsWith(QLatin1Char(':')) ? fs.chopped(1) : fs;
    folder->isDir = true;
    folder->mimeType = QStringLiteral("inode/directory");
    folder->modTime = QDateTime::currentDateTime().toString(Qt::ISODate);
    ListingOptions options;
    options.sendOnConnectionFailure = true;
    // The status object is shared with the listing call, which reports trouble there. The returned
    // list alone could not tell a failed listing from an empty folder.
    options.status = std::make_shared<ListingStatus>();
    QCoro::Task<QList<FileItem>> listing = API::fetchChildFileItems(folder, false, options);
    const QList<FileItem> entries = co_await std::move(listing);
    if (options.status->failed || options.status->blocked || options.status->heldBackRemote)
        throw std::runtime_error(("could not list \"" + fs + path + "\": "
                                  + options.status->errorText.value_or(QStringLiteral("listing failed")))
                                     .toStdString());
    if (!recursive)
        co_return entries;
    // The loop walks `entries` while `all` grows, so appending never disturbs the iteration. For
    // the entries a/, f and b/ the result is a, f, b, then everything below a, then everything
    // below b.
    QList<FileItem> all = entries;
    for (const FileItem& entry : entries) {
        if (!entry.isDir)
            continue;
        // Sends one listing per folder, one after another. A failure at any depth throws through
        // all levels, so the caller gets the complete tree or none of it.
        QCoro::Task<QList<FileItem>> below = listFilesForWildcard(fs, entry.path, true);
        all += co_await std::move(below);
    }
    co_return all;
}

} // namespace cirrodesk
