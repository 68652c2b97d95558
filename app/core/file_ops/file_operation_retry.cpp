// Starting a finished job of the Transfers list again.
#include "file_ops/file_operation.h"

#include "base/app_logger.h"
#include "base/dprint.h"
#include "base/single_flight.h"
#include "file_ops/file_operation_checks.h"
#include "jobs/job_group_info.h"
#include "jobs/job_status_notifier.h"
#include "rc/api_jobs.h"
#include "rc/api_listings.h"
#include "rc/api_transport.h"
#include "rc/rclone_path.h"
#include "remotes/fetch_remote_list.h"

#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

// noRecordedCall leaves the switch by break, so the final return serves it and also any value
// outside the listed ones. The text is used for the warning in retryJob.
QString forAvailabilityName(RetryAvailability availability)
{
    switch (availability) {
    case RetryAvailability::available:
        return QStringLiteral("available");
    case RetryAvailability::alreadyStarted:
        return QStringLiteral("alreadyStarted");
    case RetryAvailability::batchStep:
        return QStringLiteral("batchStep");
    case RetryAvailability::noRecordedCall:
        break;
    }
    return QStringLiteral("noRecordedCall");
}

QCoro::Task<void> forRegister(qint64 jobId, JobRegistration registration)
{
    co_await JobStatusNotifier::instance().addJobStatusFetch(jobId, std::move(registration));
}

// Takes everything by value, so the started task keeps its own context, record and strings even
// when the lambda that created it in _startRetry is gone.
QCoro::Task<void> forReportNewFolder(FileOperation::Context context, std::shared_ptr<JobGroupInfo> record, QString fs,
                                     QString path)
{
    co_await FileOperation::reportNewFolderJob(context, std::move(record), std::move(fs), std::move(path));
}

// Writes through a shared pointer rather than returning the entry, because the waiter may have
// given up by the time the answer arrives.
QCoro::Task<void> forKeepStat(QString fs, QString path, std::shared_ptr<std::optional<FileItem>> into)
{
    *into = co_await API::checkFolderExists(std::move(fs), std::move(path));
}

// The stat of a rename's source within a time limit: the entry, none when
// rclone reports none; throws past the limit (the stat goes on unobserved).
QCoro::Task<std::optional<FileItem>> forStatWithin(QString fs, QString path, std::chrono::milliseconds limit)
{
    // Shared with forKeepStat: after a timeout this frame is destroyed while the stat still runs,
    // and a plain local would leave it writing to freed memory.
    auto entry = std::make_shared<std::optional<FileItem>>();
    if (!co_await finishWithin(forKeepStat(fs, path, entry), limit))
        throw std::runtime_error("no answer within " + std::to_string(limit.count()) + " ms");
    co_return *entry;
}

} // namespace

// Splits a row's text into file system and path and keeps the colon on the remote: "gdrive:docs/a"
// gives "gdrive:" and "docs/a", "/home/x" gives "/" and "home/x", and "docs" gives an empty file
// system and "docs".
std::pair<QString, QString> FileOperation::splitFsPath(const QString& text)
{
    if (text.startsWith(QLatin1Char('/')))
        return { QStringLiteral("/"), text.mid(1) };
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // The colon must follow at least one character, so text that begins with a colon is not taken
    // as a remote name and comes back whole as the path.
    if (colon >= 1)
        return { text.left(colon + 1), text.mid(colon + 1) };
    return { QString(), text };
}

// Like splitFsPath, but the remote comes back without its colon, and text without a colon is still
// searched for a remote: "gdrive:docs/a" gives "gdrive" and "docs/a". A caller that needs a full
// remote path must put the colon back.
std::pair<QString, QString> FileOperation::splitFsPathForApi(const QString& text)
{
    if (text.startsWith(QLatin1Char('/')))
        return { QStringLiteral("/"), text.mid(1) };
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon >= 1)
        return { text.left(colon), text.mid(colon + 1) };
    // Without a colon the configured remotes are tried in list order and the first matching prefix
    // wins, so with a remote "gdrive" the text "gdrive/docs" gives "gdrive" and "docs". Text equal
    // to a name is not matched here; with no slash in it, it reaches the last return with an empty
    // path.
    for (const RemoteItem& remote : FetchRemoteList::instance().remoteItemList()) {
        const QString& name = remote.remoteName;
        if (!name.isEmpty() && text.startsWith(name) && name.size() < text.size()) {
            QString rest = text.mid(name.size());
            if (rest.startsWith(QLatin1Char('/')))
                rest.remove(0, 1);
            return { name, rest };
        }
    }
    // No configured remote matched, so the part before the first slash is taken as the remote. A
    // leading slash was handled at the top, so the slash is either absent or past the first
    // character.
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash >= 1)
        return { text.left(slash), text.mid(slash + 1) };
    return { text, QString() };
}

// Guards the record and keeps retryStarted right, while _startRetry does the actual start. True
// means that a start was accepted, not that the job has finished.
QCoro::Task<bool> FileOperation::retryJob(Context context, std::shared_ptr<JobGroupInfo> record)
{
    if (!record)
        co_return false;
    if (!record->canRetry()) {
        appLogWarning(QStringLiteral("retryJob: ") + record->jobGroupIdString + QStringLiteral(" (")
                      + jobGroupTypeLabel(record->jobGroupType) + QStringLiteral(") cannot be retried: ")
                      + forAvailabilityName(record->retryAvailability()));
        co_return false;
    }
    // Set before the first wait, so a second retry asked for meanwhile finds
    // the record already started.
    record->retryStarted = true;
    bool started = false;
    try {
        // An exception must clear the flag before it travels on, otherwise a failed start would
        // leave the record marked as started.
        started = co_await _startRetry(context, record);
    } catch (...) {
        record->retryStarted = false;
        throw;
    }
    if (!started)
        record->retryStarted = false;
    co_return started;
}

// A retried rename continues one that may have partly happened, so a folder
// goes ahead even when its new name exists; a file moved onto an item that
// appeared at its new name would replace it, so that is refused.
QCoro::Task<bool> foRetryRename(FileOperation::Context context, RenameRetrySpec spec)
{
    if (!spec.isDirectory) {
        if (const std::optional<QString> refusal = co_await renameTargetRefusal(spec.remote, spec.oldPath, spec.newPath)) {
            appLogWarning(QStringLiteral("retryJob: rename of \"") + spec.oldPath + QStringLiteral("\" not retried: ")
                          + *refusal);
            co_return false;
        }
    }
    co_return co_await FileOperation::_runRename(context, std::move(spec));
}

// Picks the source of the retry in a fixed order: the saved job, then the call recorded in the
// record, and last the texts of the row itself. Only renames and new folders can be rebuilt from
// the row.
QCoro::Task<bool> FileOperation::_startRetry(Context context, std::shared_ptr<JobGroupInfo> record)
{
    if (record->jobManagerJobId && *record->jobManagerJobId > 0) {
        // The saved job is fetched by id and run as it is now, so the row's own paths play no
        // part. A job that comes back without an id ends the retry with false.
        const Job job = co_await Job::get(*record->jobManagerJobId);
        if (!job.id.hasValue())
            co_return false;
        co_return co_await runSavedJob(context, job);
    }
    if (record->retrySpec) {
        // A local copy, so the pointers from get_if stay valid whatever happens to the record
        // during the waits.
        const RetrySpec spec = *record->retrySpec;
        if (const auto* transfer = std::get_if<TransferRetrySpec>(&spec))
            co_return co_await _replayTransfer(context, record, *transfer);
        if (const auto* removal = std::get_if<DeleteRetrySpec>(&spec))
            co_return co_await _replayDelete(context, record, *removal);
        // Relies on the rename being the only kind left after the two checks above; std::get would
        // throw std::bad_variant_access for any other.
        co_return co_await foRetryRename(context, std::get<RenameRetrySpec>(spec));
    }

    const QString label = jobGroupTypeLabel(record->jobGroupType);
    std::optional<qint64> jobId;
    QStringList refreshPaths;
    OnJobFinished onFinished;
    if (record->jobGroupType == JobGroupType::rename) {
        // Preferred because it yields a full rename spec. The direct move calls below are used
        // only when the row does not give one, for example when both sides are local paths or lie
        // on different remotes.
        if (const std::optional<RenameRetrySpec> spec = co_await _renameSpecFromRow(record))
            co_return co_await foRetryRename(context, *spec);
        if (record->isDirectory) {
            JobOptions options;
            options.useGlobalFlags = true;
            const nlohmann::ordered_json answer = co_await API::syncMoveJob(record->srcRemote, record->dstRemote,
                                                                            JobGroupType::rename, context, options);
            jobId = API::extractJobId(answer);
        } else {
            // The single-file move gets file system and path separately, with the colon kept,
            // whereas the folder move above passes both row texts whole.
            const auto [srcFs, srcPath] = splitFsPath(record->srcRemote);
            const auto [dstFs, dstPath] = splitFsPath(record->dstRemote);
            jobId = co_await API::moveFileJob(srcFs, srcPath, dstFs, dstPath, JobGroupType::rename, context);
        }
        refreshPaths = { record->dstRemote };
    } else if (record->jobGroupType == JobGroupType::newFolder) {
        const auto [fs, path] = splitFsPathForApi(record->srcRemote);
        jobId = co_await API::createDirectoryJob(fs, path, JobGroupType::newFolder, context, true);
        refreshPaths = { record->srcRemote };
        // The callback runs once the job has finished, when this coroutine may be long gone, so it
        // captures copies of its own.
        const QString checkFs = fs;
        const QString checkPath = path;
        onFinished = [context, checkFs, checkPath](std::shared_ptr<JobGroupInfo> group) {
            return forReportNewFolder(context, std::move(group), checkFs, checkPath);
        };
    } else {
        appLogWarning(QStringLiteral("retryJob: no retry for ") + label + QStringLiteral(" without a recorded call"));
        co_return false;
    }

    // A missing id becomes -1 and counts as not started.
    const qint64 id = jobId.value_or(-1);
    if (id < 0)
        co_return false;
    // Zero counts as success, but there is no job id to follow, so nothing is registered.
    if (id == 0)
        co_return true;
    // No retrySpec is attached here, unlike in the two replay methods, because this path had no
    // recorded call to pass on.
    JobRegistration registration;
    registration.paths = refreshPaths;
    registration.jobGroupType = record->jobGroupType;
    registration.srcRemote = record->srcRemote;
    registration.dstRemote = record->dstRemote;
    registration.isDirectory = record->isDirectory;
    registration.onJobFinished = onFinished;
    co_await forRegister(id, std::move(registration));
    co_return true;
}

// Repeats a recorded copy or move: the end points and filters come from the spec, the kind of job
// from the record. The new job is then registered with the same spec, so it can be replayed in
// turn.
QCoro::Task<bool> FileOperation::_replayTransfer(Context context, std::shared_ptr<JobGroupInfo> record,
                                                 TransferRetrySpec spec)
{
    JobOptions options;
    options.useGlobalFlags = true;
    options.includeRules = spec.includeRules;
    qint64 jobId = -1;
    switch (record->jobGroupType) {
    case JobGroupType::move: {
        const nlohmann::ordered_json answer
            = co_await API::syncMoveJob(spec.srcFs, spec.dstFs, JobGroupType::move, context, options);
        jobId = API::extractJobId(answer).value_or(-1);
        break;
    }
    case JobGroupType::copy:
    case JobGroupType::download:
    case JobGroupType::upload:
        // Extra configuration and the system file setting are applied to the copy kinds only; a
        // move gets just the global flags and the include rules.
        options.extraConfig = spec.extraConfig;
        options.excludeSystemFiles = spec.excludeSystemFiles;
        jobId = co_await API::syncCopyJob(spec.srcFs, spec.dstFs, record->jobGroupType, context, options);
        break;
    default:
        appLogWarning(QStringLiteral("retryJob: no replay for ") + jobGroupTypeLabel(record->jobGroupType));
        co_return false;
    }
    // Stricter than the other start paths: here zero is a failure too, so a transfer counts as
    // started only with a positive id to register.
    if (jobId < 1) {
        appLogWarning(QStringLiteral("retryJob: replay of ") + record->jobGroupIdString
                      + QStringLiteral(" did not start (jobId=") + QString::number(jobId) + QLatin1Char(')'));
        co_return false;
    }
    JobRegistration registration;
    registration.paths = spec.refreshPaths;
    registration.jobGroupType = record->jobGroupType;
    // The base source is preferred when the record has one; srcRemote is the fallback.
    registration.srcRemote = record->baseSrcRemote.isEmpty() ? record->srcRemote : record->baseSrcRemote;
    registration.dstRemote = record->dstRemote;
    registration.srcPath = record->srcPath;
    registration.isDirectory = record->isDirectory;
    if (spec.onJobFinished) {
        // Copied out because the spec is moved into the registration further down. The wrapper
        // adds the context, which the recorded callback needs and the registration's callback type
        // does not supply.
        const RetryJobFinished callback = spec.onJobFinished;
        registration.onJobFinished = [context, callback](std::shared_ptr<JobGroupInfo> group) {
            return callback(context, std::move(group));
        };
    }
    // Must come after the last read of spec, since the move empties it.
    registration.retrySpec = RetrySpec(std::move(spec));
    co_await forRegister(jobId, std::move(registration));
    co_return true;
}

// Repeats a recorded delete with the call that fits its kind: a list of files, a whole directory
// or a single file.
QCoro::Task<bool> FileOperation::_replayDelete(Context context, std::shared_ptr<JobGroupInfo> record,
                                               DeleteRetrySpec spec)
{
    qint64 jobId = -1;
    switch (spec.kind) {
    case DeleteRetryKind::files:
        // Refused before any request, so deleteJob is never called from here with only a file
        // system and path to say what to delete.
        if (spec.files.isEmpty()) {
            appLogError(QStringLiteral("retryJob: ") + record->jobGroupIdString
                        + QStringLiteral(" has an empty file list - not retried"));
            co_return false;
        }
        jobId = co_await API::deleteJob(spec.fs, spec.path, context, std::nullopt, std::nullopt, std::nullopt,
                                        spec.files);
        break;
    case DeleteRetryKind::directory:
        // A purge removes the directory together with everything in it.
        jobId = co_await API::purgeJob(spec.fs, spec.path, context, true);
        break;
    case DeleteRetryKind::file:
        jobId = co_await API::deleteSingleFileJob(spec.fs, spec.path, context);
        break;
    }
    if (jobId < 0) {
        appLogWarning(QStringLiteral("retryJob: delete replay of ") + record->jobGroupIdString
                      + QStringLiteral(" did not start"));
        co_return false;
    }
    // Accepted without a job id, so there is nothing to register.
    if (jobId == 0)
        co_return true;
    JobRegistration registration;
    registration.paths = spec.refreshPaths;
    registration.jobGroupType = JobGroupType::delete_;
    registration.srcRemote = record->srcRemote;
    registration.dstRemote = record->dstRemote;
    registration.isDirectory = record->isDirectory;
    registration.retrySpec = RetrySpec(std::move(spec));
    co_await forRegister(jobId, std::move(registration));
    co_return true;
}

// Rebuilds a rename spec from the row's two texts: "gdrive:docs/a" and "gdrive:docs/b" give the
// remote "gdrive", the old path "docs/a" and the new path "docs/b". Returns none when the row does
// not fit this form or the kind of the source cannot be found out.
QCoro::Task<std::optional<RenameRetrySpec>> FileOperation::_renameSpecFromRow(std::shared_ptr<JobGroupInfo> record)
{
    const auto [fs, path] = splitFsPathForApi(record->srcRemote);
    const auto [fs2, path2] = splitFsPathForApi(record->dstRemote);
    // Both sides must lie on the same named remote and below its root; local paths, which split to
    // "/", are left to the caller's direct move.
    if (fs.isEmpty() || fs == QStringLiteral("/") || fs != fs2 || path.isEmpty() || path2.isEmpty())
        co_return std::nullopt;
    bool isDirectory = record->isDirectory;
    // A row marked as a directory is taken at its word, while an unmarked one is checked with
    // rclone, since foRetryRename treats files and folders differently.
    if (!isDirectory) {
        const std::optional<bool> found = co_await _renameSourceIsDirectory(fs, path);
        if (!found)
            co_return std::nullopt;
        isDirectory = *found;
    }
    // The refresh path gets its colon back, because splitFsPathForApi dropped it.
    co_return RenameRetrySpec { fs, path, path2, isDirectory, _isObjectStorage(fs),
                                { fs + QLatin1Char(':') + getParentPath(path) } };
}

// Tells three cases apart: true for a folder, false for a file, and none when rclone reports no
// entry or the stat fails. None makes _startRetry fall back to the row's own description.
QCoro::Task<std::optional<bool>> FileOperation::_renameSourceIsDirectory(QString fs, QString path)
{
    const QString where = QLatin1Char('"') + fs + QLatin1Char(':') + path + QLatin1Char('"');
    try {
        const std::optional<FileItem> entry = co_await forStatWithin(fs, path, renameStatLimit);
        if (entry)
            co_return entry->isDir;
        appLogInfo(QStringLiteral("retryJob: rclone does not report ") + where
                   + QStringLiteral("; the rename is retried as the row describes it"));
    } catch (const std::exception& error) {
        // The time limit of forStatWithin also ends up here as an exception, so a slow remote
        // delays the retry but does not abort it.
        appLogWarning(QStringLiteral("retryJob: stat of ") + where + QStringLiteral(" failed: ")
                      + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

} // namespace cirrodesk
