/*
 * Starts rclone jobs: folder transfers, single-file copies and moves, deletes, folder creation and
 * checks. A folder transfer passes through prepareTransfer(), which settles the fs strings,
 * _config and _filter or refuses; the public method then builds the body and startJob() posts it,
 * after a test that keeps files out of the top level of a bucket-based remote. Job ids come back
 * as -1 for a refusal or failure and 0 when a good answer carries no id. rmdirsAfterDelete() and
 * the host directory calls post for themselves and return an error text, or none on success.
 */
#include "rc/api_jobs.h"
#include "rc/api_job_options.h"
#include "rc/api_paths.h"
#include "rc/api_transport.h"

#include "base/dprint.h"
#include "base/json_read.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/job_filter_rules.h"
#include "rc/job_perf_settings.h"

#include <nlohmann/json.hpp>

namespace cirrodesk {

using Json = nlohmann::ordered_json;

namespace {

// How one job-starting request ended.
struct JobOutcome {
    // Stays -1 until a usable answer arrives, so early returns report failure without setting it.
    qint64 jobId = -1;
    // Keeps its default value when the job is refused before anything is posted.
    RcReply response;
};

// Whether the destination of a transfer is the top level of a bucket-based
// remote (the memory backend, object stores), where a file would become an
// empty bucket; an unreadable answer lets the job go (it fails on its own).
QCoro::Task<bool> jobDestinationIsBucketRoot(QString dstFs)
{
    // An empty or local destination is settled without asking the daemon.
    if (dstFs.isEmpty() || API::_isLocalPath(dstFs))
        co_return false;
    Json body = Json::object();
    body["fs"] = dstFs.toStdString();
    QCoro::Task<RcReply> asking = API::call(QStringLiteral("operations/fsinfo"), body);
    const RcReply response = co_await std::move(asking);
    if (!response.isOk() || !response.isObject())
        co_return false;
    const Json& answer = response.answer;
    const auto features = answer.find("Features");
    // A missing or non-boolean BucketBased counts as false, and the job is let through.
    if (features == answer.end() || !jsonread::lenient::boolean(*features, "BucketBased").value_or(false))
        co_return false;
    // The fallback "-" stands for a root that is not empty, so an answer without a readable Root
    // counts as below the top level and does not block the job.
    const QString root = jsonread::lenient::text(answer, "Root").value_or(QStringLiteral("-"));
    // "" and "/" are the top level; "photos/2024" is not, because text remains once the slashes
    // are removed.
    co_return QString(root).remove(QLatin1Char('/')).isEmpty();
}

// Whether the folder srcFs holds a file at its top level that the transfer's
// rules (its _filter) let through: a folder transfer puts those at the
// destination's top level.
QCoro::Task<bool> jobSourceHasTopFiles(QString srcFs, Json filter)
{
    Json body = Json::object();
    body["fs"] = srcFs.toStdString();
    body["remote"] = "";
    // The listing is not recursive, and it skips modification times and MIME types, which can cost
    // extra requests on some backends. All that matters is whether one entry comes back.
    body["opt"] = Json { { "filesOnly", true }, { "noModTime", true }, { "noMimeType", true } };
    // The transfer's own rules are applied, so a top-level file that would be filtered out anyway
    // does not cause a refusal.
    if (filter.is_object() && !filter.empty())
        body["_filter"] = std::move(filter);
    QCoro::Task<RcReply> listing = API::call(QStringLiteral("operations/list"), body);
    const RcReply response = co_await std::move(listing);
    // A failed listing counts as "no files", which lets the transfer start and report its own
    // error.
    if (!response.isOk() || !response.isObject())
        co_return false;
    const auto list = response.answer.find("list");
    co_return list != response.answer.end() && list->is_array() && !list->empty();
}

// A transfer that would put files at the top level of a bucket-based remote
// is refused before it starts, with the reason on screen: rclone would make
// each file an empty folder there and report success.
QCoro::Task<bool> refusedIntoBucketRoot(QString command, Json body, QString kind, QPointer<QObject> context)
{
    const bool singleFile = command == QLatin1String("operations/copyfile")
        || command == QLatin1String("operations/movefile");
    const bool folder = command == QLatin1String("sync/copy") || command == QLatin1String("sync/sync")
        || command == QLatin1String("sync/move");
    // Other commands, such as sync/bisync and the deletes, pass without a request to the daemon.
    if (!singleFile && !folder)
        co_return false;
    const QString dstFs = QString::fromStdString(jsonread::lenient::utf8Text(body, "dstFs"));
    // The cheap test comes before the network: "photos/a.jpg" lands in the bucket "photos", while
    // "a.jpg" has no bucket to go into and needs the fsinfo question below.
    if (singleFile && QString::fromStdString(jsonread::lenient::utf8Text(body, "dstRemote")).contains(QLatin1Char('/')))
        co_return false; // into a bucket below the top level
    QCoro::Task<bool> atRoot = jobDestinationIsBucketRoot(dstFs);
    if (!co_await std::move(atRoot))
        co_return false;
    // A single file is refused as soon as the destination is known to be the top level. A folder
    // needs a look at its source first.
    if (folder) {
        const QString srcFs = QString::fromStdString(jsonread::lenient::utf8Text(body, "srcFs"));
        const auto filter = body.find("_filter");
        // body is this coroutine's own copy, so the filter can be moved out of it without touching
        // the request that startJob() posts.
        QCoro::Task<bool> files = jobSourceHasTopFiles(srcFs, filter == body.end() ? Json::object() : std::move(*filter));
        if (!co_await std::move(files))
            co_return false; // only folders: each becomes a bucket, as meant
    }
    const QString reason = textsOf().bucketRootHoldsNoFiles(dstFs);
    API::logError(command + QStringLiteral(": refused, ") + reason);
    APICallLogWriter::add(context, QStringLiteral("ERROR"), kind, OperationStatus::failed, reason, true);
    co_return true;
}

// Posts a job request and writes its outcome: the job id from the answer (0
// when it has none) on 200; -1 and the log lines otherwise.
QCoro::Task<JobOutcome> startJob(QString operation, QString failureLine, QString kind, QString command, Json body,
                                 QPointer<QObject> context,
                                 OperationStatus successStatus = OperationStatus::success,
                                 bool tooManyFilesDialog = false)
{
    JobOutcome outcome;
    QCoro::Task<bool> refusing = refusedIntoBucketRoot(command, body, kind, context);
    // The refusal has already been logged and put in the call log; the outcome goes back with job
    // id -1 and a default reply.
    if (co_await std::move(refusing))
        co_return outcome;
    // The refusal test received a copy of body, so it is still complete here and can be given
    // away.
    outcome.response = co_await API::call(command, std::move(body));
    const RcReply& response = outcome.response;
    QString errorText;
    if (response.transportFailed()) {
        errorText = response.errorText;
    } else if (!response.isOk()) {
        API::logError(failureLine + QString::number(response.statusCode));
        APICallLogWriter::add(context, QStringLiteral("ERROR"), kind, OperationStatus::failed,
                        QStringLiteral("Status Code: ") + QString::number(response.statusCode), true);
        co_return outcome;
    } else {
        try {
            const Json& answer = response.json();
            // Both throws lead to the catch below, so a malformed answer is logged in the same way
            // as a body that cannot be decoded.
            if (!answer.is_object())
                throw std::runtime_error("the answer is not a JSON object");
            const auto id = answer.find("jobid");
            if (id != answer.end() && !id->is_number_integer())
                throw std::runtime_error("the answer's jobid is not an integer");
            // A synchronous call answers without a jobid, which is a success and gives 0. Callers
            // therefore have to test for -1, not for 0.
            outcome.jobId = id == answer.end() ? 0 : id->get<qint64>();
            APICallLogWriter::add(context, QStringLiteral("INFO"), kind, successStatus, QString::fromStdString(answer.dump()));
            co_return outcome;
        } catch (const std::exception& error) {
            errorText = QString::fromUtf8(error.what());
        }
    }
    // Reached after a transport failure or an unreadable answer. If the handler takes the error,
    // no error line and no call-log entry is written here.
    if (tooManyFilesDialog && API::handleTooManyOpenFiles(operation, errorText))
        co_return outcome;
    API::logOperationError(operation, errorText);
    APICallLogWriter::add(context, QStringLiteral("ERROR"), kind, OperationStatus::exception, errorText, true);
    co_return outcome;
}

QString failedCommand(const QString& command)
{
    return QStringLiteral("Failed to ") + command + QStringLiteral(". Status Code: ");
}

// What a folder transfer sends besides its own fields.
struct TransferRequest {
    // Starts as true so that an early return from prepareTransfer() counts as a refusal. It is
    // cleared just before the two exits where the request is complete.
    bool refused = true;
    // The final fs strings for the request body. For a bisync they hold path1 and path2.
    QString srcFs;
    QString dstFs;
    Json config = Json::object();
    Json filter = Json::object();
};

enum class TransferKind { copy, sync, move, bisync };

// The name used in the log lines of a refusal; it matches the public method that started the
// transfer.
QString labelOf(TransferKind kind)
{
    switch (kind) {
    case TransferKind::copy:
        return QStringLiteral("syncCopyJob");
    case TransferKind::sync:
        return QStringLiteral("syncSyncJob");
    case TransferKind::move:
        return QStringLiteral("syncMoveJob");
    case TransferKind::bisync:
        return QStringLiteral("syncBisyncJob");
    }
    return QString();
}

// The names handed to the local backend step. They differ from labelOf() except for bisync.
QString localLabelOf(TransferKind kind)
{
    switch (kind) {
    case TransferKind::copy:
        return QStringLiteral("copyJob");
    case TransferKind::sync:
        return QStringLiteral("syncSync");
    case TransferKind::move:
        return QStringLiteral("syncMove");
    case TransferKind::bisync:
        return QStringLiteral("syncBisyncJob");
    }
    return QString();
}

// A number that is not set is left out of _config, so the daemon's own value stays in force for
// it.
void setTransferNumbers(Json& config, const API::JobOptions& options)
{
    if (options.transfers)
        config["Transfers"] = *options.transfers;
    if (options.checkers)
        config["Checkers"] = *options.checkers;
    if (options.multiThreadStreams)
        config["MultiThreadStreams"] = *options.multiThreadStreams;
    if (options.retries)
        config["Retries"] = *options.retries;
}

// Steps shared by the four folder transfers: the include-list refusal, the
// Dropbox business root, the local backend options, _config and _filter.
QCoro::Task<TransferRequest> prepareTransfer(TransferKind kind, QString srcFs, QString dstFs,
                                             JobGroupType jobGroupType, QPointer<QObject> context,
                                             API::JobOptions options)
{
    TransferRequest request;
    const QString label = labelOf(kind);
    // No list means no filter, but an empty list is refused. Sync and bisync are not tested
    // because they do not send includeRules at all.
    if ((kind == TransferKind::copy || kind == TransferKind::move) && options.includeRules
        && options.includeRules->isEmpty()) {
        const QString what = kind == TransferKind::copy ? QStringLiteral("transfer") : QStringLiteral("move");
        API::logError(label + QStringLiteral(": refusing an empty includeRules for src=") + srcFs
                      + QStringLiteral(" -- an empty filter would ") + what
                      + QStringLiteral(" all of it. Pass null for no filter."));
        co_return request;
    }
    // The parameters themselves are overwritten, so the later steps see the adjusted strings too.
    // A bisync keeps its paths as given.
    if (kind != TransferKind::bisync) {
        srcFs = API::_withDropboxBusinessRoot(srcFs);
        dstFs = API::_withDropboxBusinessRoot(dstFs);
    }
    const LocalBackendRequestFlags local
        = API::_localBackendFlags(localLabelOf(kind), srcFs, dstFs, options.requestFs, options.extraConfig);
    // The string built by the local backend step wins, then one the caller supplied in requestFs,
    // then the plain path. This choice goes into the request only; the Dropbox and metadata steps
    // below keep using srcFs and dstFs.
    request.srcFs = local.requestFs && local.requestFs->srcFs ? *local.requestFs->srcFs
        : options.requestFs && options.requestFs->srcFs   ? *options.requestFs->srcFs
                                                           : srcFs;
    request.dstFs = local.requestFs && local.requestFs->dstFs ? *local.requestFs->dstFs
        : options.requestFs && options.requestFs->dstFs   ? *options.requestFs->dstFs
                                                           : dstFs;

    Json& config = request.config;
    // A bisync sends its numbers and checksum choice whatever useGlobalFlags says.
    if (kind == TransferKind::bisync) {
        if (options.checkSum)
            config["CheckSum"] = true;
        setTransferNumbers(config, options);
        // Tests local.flags, the flags that remain for _config once the local-only ones have moved
        // into the fs strings.
        if (API::_deleteModeRefused(label, local.flags, jobGroupType, context))
            co_return request;
        if (local.flags)
            API::_addCustomFlags(config, *local.flags);
        // Has to follow both the numbers and the custom flags, since either can bring
        // MultiThreadStreams.
        API::markMultiThreadStreamsSet(config);
        API::_applyRemoteToRemoteMetadataDefault(config, srcFs, dstFs);
        if (options.maxDepth) {
            const std::optional<qint64> depth = API::_maxDepthOrRefuse(label, *options.maxDepth, jobGroupType, context);
            if (!depth)
                co_return request;
            // Set after the custom flags, so this depth replaces a MaxDepth they may have brought.
            // The other transfers set it before their flags.
            config["MaxDepth"] = *depth;
        }
    } else {
        // A sync ignores useGlobalFlags and sends its own values. For a copy or move with the
        // option on, the four numbers and CheckSum are left to the daemon, while the depth and the
        // custom flags are still sent.
        const bool useGlobal = kind != TransferKind::sync && options.useGlobalFlags;
        if (!useGlobal) {
            setTransferNumbers(config, options);
            if (options.checkSum)
                config["CheckSum"] = true;
        }
        if (options.maxDepth) {
            const std::optional<qint64> depth = API::_maxDepthOrRefuse(label, *options.maxDepth, jobGroupType, context);
            if (!depth)
                co_return request;
            config["MaxDepth"] = *depth;
        }
        if (API::_deleteModeRefused(label, local.flags, jobGroupType, context))
            co_return request;
        if (local.flags)
            API::_addCustomFlags(config, *local.flags);
        // Looked up after the custom flags because they are the only step here that can bring
        // TrackRenames. Only a JSON true counts; the text "true" does not compare equal to it.
        const auto trackRenames = config.find("TrackRenames");
        if (kind == TransferKind::sync && trackRenames != config.end() && *trackRenames == true)
            co_await API::_planTrackRenames(&config, srcFs, dstFs);
        API::markMultiThreadStreamsSet(config);
        // Runs after the custom flags so that an explicit Metadata or S3StorageClass is kept.
        API::_applyRemoteToRemoteMetadataDefault(config, srcFs, dstFs);
    }

    // Placed after both branches so that it covers worker counts from the options and from the
    // custom flags alike.
    dropUnsendableWorkerCounts(config, label);

    Json& filter = request.filter;
    // A raw file list is the whole filter of the copy. The daemon's filter options are reset first
    // so that its global rules do not apply on top of the list, and the return skips the age,
    // size, rule and extra-filter steps. If the daemon cannot be read, the reset is built from an
    // empty object.
    if (kind == TransferKind::copy && options.filesFromRaw) {
        const std::optional<Json> block = co_await API::fetchDaemonFilterOptions();
        filter = filterResetFor(block.value_or(Json::object()));
        filter["FilesFromRaw"] = Json::array({ options.filesFromRaw->toStdString() });
        request.refused = false;
        co_return request;
    }
    if (options.maxAge)
        filter["MaxAge"] = options.maxAge->toStdString();
    if (options.maxSize)
        filter["MaxSize"] = (*options.maxSize + QLatin1Char('M')).toStdString();
    // A bisync gets the key even without rules. If the extra filter adds nothing to the empty
    // list, _prepareExcludeRules() below removes it again.
    if (kind == TransferKind::bisync)
        filter["ExcludeRule"] = toJsonList(options.excludeRule.value_or(QStringList()));
    else if (options.excludeRule)
        filter["ExcludeRule"] = toJsonList(*options.excludeRule);
    if ((kind == TransferKind::copy || kind == TransferKind::move) && options.includeRules)
        filter["IncludeRule"] = toJsonList(*options.includeRules);
    // Comes after the job's own lists so that extra rules are appended to them instead of being
    // replaced.
    API::_mergeExtraFilter(filter, options.extraFilter);
    // A rename is done as a move, and excluding dot files from it would leave them behind under
    // the old name. Bisync does not get the exclusion either.
    if (kind != TransferKind::bisync && !(kind == TransferKind::move && jobGroupType == JobGroupType::rename))
        API::_excludeDotFilesForDropbox(filter, srcFs, dstFs, context);
    // Only a copy honours this, and both the caller's option and the user's setting must be on.
    if (kind == TransferKind::copy && options.excludeSystemFiles && API::systemFileExclusionApplies(context))
        co_await API::_excludeSystemFiles(&filter);
    // Last, because the steps above can still add an ExcludeRule list, and the global rules must
    // be merged into the final one.
    if (API::_prepareExcludeRules(filter))
        co_await API::_mergeGlobalExcludeRules(&filter);
    request.refused = false;
    co_return request;
}

} // namespace

namespace {

// sync/copy and sync/sync take the same request.
QCoro::Task<qint64> startCopyOrSync(TransferKind kind, QString operation, QString command, QString srcFs,
                                    QString dstFs, JobGroupType jobGroupType, QPointer<QObject> context,
                                    JobOptions options)
{
    // Read before options is moved into prepareTransfer(); after that the object must not be used
    // for its values.
    const bool createEmpty = options.createEmptySrcDirs;
    const TransferRequest request
        = co_await prepareTransfer(kind, srcFs, dstFs, jobGroupType, context, std::move(options));
    // The reason was logged where the refusal was made, so nothing is added here.
    if (request.refused)
        co_return -1;
    Json body = Json::object();
    body["srcFs"] = request.srcFs.toStdString();
    body["dstFs"] = request.dstFs.toStdString();
    body["createEmptySrcDirs"] = createEmpty;
    // With _async rclone answers at once with a job id and the transfer runs on in the daemon.
    body["_async"] = true;
    body["_config"] = request.config;
    body["_filter"] = request.filter;
    const JobOutcome outcome
        = co_await startJob(operation, failedCommand(command), jobGroupTypeLabel(jobGroupType), command, body, context);
    co_return outcome.jobId;
}

} // namespace

QCoro::Task<qint64> API::syncCopyJob(QString srcFs, QString dstFs, JobGroupType jobGroupType,
                                     QPointer<QObject> context, JobOptions options)
{
    co_return co_await startCopyOrSync(TransferKind::copy, QStringLiteral("syncCopyJob"), QStringLiteral("sync/copy"),
                                       std::move(srcFs), std::move(dstFs), jobGroupType, context, std::move(options));
}

QCoro::Task<qint64> API::syncSyncJob(QString srcFs, QString dstFs, JobGroupType jobGroupType,
                                     QPointer<QObject> context, JobOptions options)
{
    co_return co_await startCopyOrSync(TransferKind::sync, QStringLiteral("syncSyncJob"), QStringLiteral("sync/sync"),
                                       std::move(srcFs), std::move(dstFs), jobGroupType, context, std::move(options));
}

// Returns Json because there are two shapes of result: a plain number, which is the job id or -1,
// or an object with the status code when the daemon answered with an error status. Callers have to
// check the type before they read it.
QCoro::Task<Json> API::syncMoveJob(QString srcFs, QString dstFs, JobGroupType jobGroupType, QPointer<QObject> context,
                                   JobOptions options)
{
    // Both switches are read here because options is moved away in the next statement.
    const bool createEmpty = options.createEmptySrcDirs;
    const bool deleteEmpty = options.deleteEmptySrcDirs;
    const TransferRequest request
        = co_await prepareTransfer(TransferKind::move, srcFs, dstFs, jobGroupType, context, std::move(options));
    if (request.refused)
        co_return Json(-1);
    Json body = Json::object();
    body["srcFs"] = request.srcFs.toStdString();
    body["dstFs"] = request.dstFs.toStdString();
    body["createEmptySrcDirs"] = createEmpty;
    body["deleteEmptySrcDirs"] = deleteEmpty;
    body["_async"] = true;
    body["_config"] = request.config;
    body["_filter"] = request.filter;
    const JobOutcome outcome = co_await startJob(QStringLiteral("syncMoveJob"), failedCommand(QStringLiteral("sync/move")),
                                                 jobGroupTypeLabel(jobGroupType), QStringLiteral("sync/move"), body,
                                                 context);
    // Separates an answered error from a job without a reply status, such as a refused one, which
    // falls through to the plain -1 below.
    if (outcome.response.hasStatus() && !outcome.response.isOk()) {
        Json record = Json::object();
        record["jobId"] = -1;
        record["jobGroupType"] = jobGroupTypeLabel(jobGroupType).toStdString();
        record["operationStatus"] = "failed";
        record["statusCode"] = outcome.response.statusCode;
        co_return record;
    }
    co_return Json(outcome.jobId);
}

// Uses the same preparation as the other folder transfers, with path1 in the place of the source
// and path2 in that of the destination, and maps them back to rclone's bisync field names
// afterwards.
QCoro::Task<qint64> API::syncBisyncJob(QString path1, QString path2, JobGroupType jobGroupType,
                                       QPointer<QObject> context, JobOptions options)
{
    const bool resync = options.resync;
    const bool createEmpty = options.createEmptySrcDirs;
    const bool force = options.force;
    const TransferRequest request
        = co_await prepareTransfer(TransferKind::bisync, path1, path2, jobGroupType, context, std::move(options));
    // A refused delete mode or depth ends here, before resync or force can reach the daemon.
    if (request.refused)
        co_return -1;
    Json body = Json::object();
    body["path1"] = request.srcFs.toStdString();
    body["path2"] = request.dstFs.toStdString();
    body["resync"] = resync;
    body["createEmptySrcDirs"] = createEmpty;
    body["force"] = force;
    // rclone's own default of --check-sync; rclone 1.60 refuses a request
    // that leaves it out ("unknown check-sync mode").
    body["checkSync"] = "true";
    body["_async"] = true;
    body["_config"] = request.config;
    body["_filter"] = request.filter;
    const JobOutcome outcome = co_await startJob(QStringLiteral("syncBisyncJob"),
                                                 failedCommand(QStringLiteral("sync/bisync")),
                                                 jobGroupTypeLabel(jobGroupType), QStringLiteral("sync/bisync"), body,
                                                 context);
    co_return outcome.jobId;
}

namespace {

// Builds the body shared by copyfile and movefile. getFsPath() splits each side into an fs and a
// path inside it, and only the fs part is adjusted for Dropbox business accounts.
Json singleFileBody(const QString& srcRemote, const QString& srcPath, const QString& dstRemote, const QString& dstPath,
                    bool async)
{
    const auto [srcFs, srcInside] = getFsPath(srcRemote, srcPath);
    const auto [dstFs, dstInside] = getFsPath(dstRemote, dstPath);
    Json body = Json::object();
    body["srcFs"] = API::_withDropboxBusinessRoot(srcFs).toStdString();
    body["srcRemote"] = srcInside.toStdString();
    body["dstFs"] = API::_withDropboxBusinessRoot(dstFs).toStdString();
    body["dstRemote"] = dstInside.toStdString();
    body["_async"] = async;
    // The same default that folder transfers get between two remotes. It looks at the remotes as
    // passed in, and with a local side no _config is sent at all.
    if (!API::_isLocalPath(srcRemote) && !API::_isLocalPath(dstRemote))
        body["_config"] = Json { { "Metadata", false } };
    return body;
}

} // namespace

// With async false a successful copy returns 0, as the answer holds no job id. This is the one
// starter that lets handleTooManyOpenFiles() take an error before it is logged.
QCoro::Task<qint64> API::copyFileJob(QString srcRemote, QString srcPath, QString dstRemote, QString dstPath, bool async,
                                     QPointer<QObject> context)
{
    const Json body = singleFileBody(srcRemote, srcPath, dstRemote, dstPath, async);
    const JobOutcome outcome = co_await startJob(QStringLiteral("copyFileJob"),
                                                 QStringLiteral("Failed to copy file. Status Code: "),
                                                 QStringLiteral("Copy"), QStringLiteral("operations/copyfile"), body,
                                                 context, OperationStatus::success, true);
    co_return outcome.jobId;
}

QCoro::Task<qint64> API::moveFileJob(QString srcRemote, QString srcPath, QString dstRemote, QString dstPath,
                                     JobGroupType jobGroupType, QPointer<QObject> context)
{
    // A move is started in the background in every case, unlike a copy, where the caller chooses.
    const Json body = singleFileBody(srcRemote, srcPath, dstRemote, dstPath, true);
    const JobOutcome outcome = co_await startJob(QStringLiteral("moveFileJob"),
                                                 QStringLiteral("Failed to move file. Status Code: "),
                                                 jobGroupTypeLabel(jobGroupType), QStringLiteral("operations/movefile"),
                                                 body, context);
    co_return outcome.jobId;
}

// Makes the folder itself the fs of the request. That is why the bodies that use it send an empty
// remote, and why their filter rules are relative to that folder.
QString API::deletePathFs(const QString& remote, const QString& path)
{
    return _withDropboxBusinessRoot(makeFsString(remote, path).first);
}

QCoro::Task<qint64> API::deleteJob(QString remote, QString path, QPointer<QObject> context,
                                   std::optional<int> checkers, std::optional<CustomFlagMap> extraConfig,
                                   std::optional<Json> extraFilter, std::optional<QStringList> files)
{
    // A list of files that turned out empty must never widen into "every file
    // below the folder".
    if (files && files->isEmpty()) {
        logError(QStringLiteral("deleteJob: refusing an empty file list for ") + remote + QLatin1Char(':') + path
                 + QStringLiteral(" -- an empty list would delete all of it. Pass null to delete the folder's contents."));
        co_return -1;
    }
    // There are two shapes of delete. With files, the fs is the remote itself and the include
    // rules name paths from its root; without files, the fs is the folder and what the filter lets
    // through below it is deleted.
    const bool withFiles = files.has_value();
    Json config = Json::object();
    if (checkers)
        config["Checkers"] = *checkers;
    if (withFiles) {
        // Limits the walk to the folder that holds the files, counted from the remote's root. An
        // empty path gives 1, "docs" gives 2, and "docs/2024/jan" splits into 3 parts and gives 4.
        // A smaller number would not reach the files. Backslashes are counted only when the path
        // has no forward slash.
        int depth = 2;
        if (path.isEmpty())
            depth = 1;
        else if (path.contains(QLatin1Char('/')))
            depth = static_cast<int>(path.split(QLatin1Char('/')).size()) + 1;
        else if (path.contains(QLatin1Char('\\')))
            depth = static_cast<int>(path.split(QLatin1Char('\\')).size()) + 1;
        config["MaxDepth"] = depth;
    }
    if (extraConfig)
        _addCustomFlags(config, *extraConfig);
    // After the custom flags, which can bring worker counts as well as the checkers argument.
    dropUnsendableWorkerCounts(config, QStringLiteral("deleteJob"));
    Json filter = _deleteFilter(extraFilter, files);
    // Global excludes are merged only if the job has exclude rules of its own; otherwise the
    // daemon applies its list by itself.
    if (_prepareExcludeRules(filter))
        co_await _mergeGlobalExcludeRules(&filter);
    Json body = Json::object();
    // Has to match the depth and the rules above: the include rules start at the remote's root, so
    // using the folder as fs here would make them miss.
    body["fs"] = (withFiles ? prepareFs(remote) : deletePathFs(remote, path)).toStdString();
    body["remote"] = "";
    body["_config"] = config;
    body["_async"] = true;
    body["_filter"] = filter;
    const JobOutcome outcome = co_await startJob(QStringLiteral("deleteJob"),
                                                 QStringLiteral("Failed to delete files. Status Code: "),
                                                 QStringLiteral("Delete"), QStringLiteral("operations/delete"), body,
                                                 context);
    co_return outcome.jobId;
}

// Removes the empty folders below path and waits until rclone is done. Returns none on success and
// the error text otherwise.
QCoro::Task<std::optional<QString>> API::rmdirsAfterDelete(QString remote, QString path, std::optional<int> checkers,
                                                           std::optional<CustomFlagMap> extraConfig,
                                                           std::optional<Json> extraFilter, QPointer<QObject> context)
{
    Json config = Json::object();
    if (checkers)
        config["Checkers"] = *checkers;
    if (extraConfig)
        _addCustomFlags(config, *extraConfig);
    dropUnsendableWorkerCounts(config, QStringLiteral("rmdirsAfterDelete"));
    Json filter = _deleteFilter(extraFilter, std::nullopt);
    // These keys select single files by age, size, metadata or hash, which says nothing about
    // whether a folder is empty, so the values used for the delete are not passed on.
    static const char* const ageSizeKeys[] = { "MinAge", "MaxAge", "MinSize", "MaxSize", "MetaRules", "HashFilter" };
    for (const char* key : ageSizeKeys)
        filter.erase(key);
    if (_prepareExcludeRules(filter))
        co_await _mergeGlobalExcludeRules(&filter);
    // Leaving the keys out is not enough, because the daemon's own values would then apply. Those
    // the daemon has are sent with reset values, and its other filter options are not touched. If
    // the read fails, just the job's own keys have been dropped.
    const std::optional<Json> block = co_await fetchDaemonFilterOptions();
    if (block) {
        Json daemonKeys = Json::object();
        for (const char* key : ageSizeKeys)
            if (block->contains(key))
                daemonKeys[key] = (*block)[key];
        const Json reset = filterResetFor(daemonKeys);
        // Written after the merges so that a reset value has the last word over anything already
        // in the filter.
        for (auto it = reset.begin(); it != reset.end(); ++it)
            filter[it.key()] = it.value();
    }
    Json body = Json::object();
    body["fs"] = deletePathFs(remote, path).toStdString();
    body["remote"] = "";
    // The folder named by path is kept even if it ends up empty.
    body["leaveRoot"] = true;
    body["_config"] = config;
    body["_async"] = false;
    body["_filter"] = filter;
    RcRequestOptions options;
    // The call is synchronous and rclone may stay silent until the last folder is done. So there
    // is no overall limit, and the idle limit is 24 * 365 = 8760 hours, one year, instead of a
    // default that could cut off a long run.
    options.limit = RcTimeLimit::none;
    options.idleLimit = std::chrono::hours(24 * 365);
    const RcReply response = co_await call(QStringLiteral("operations/rmdirs"), body, options);
    if (response.transportFailed()) {
        logOperationError(QStringLiteral("rmdirsAfterDelete"), response.errorText);
        co_return QString(response.errorText);
    }
    // The text passed in is the fallback for a failed reply that brings no message of its own.
    const std::optional<QString> error = response.failureText(
        QStringLiteral("rmdirs failed (HTTP ") + QString::number(response.statusCode) + QLatin1Char(')'));
    if (error)
        APICallLogWriter::add(context, QStringLiteral("ERROR"), QStringLiteral("Delete"), OperationStatus::failed, *error);
    else
        APICallLogWriter::add(context, QStringLiteral("INFO"), QStringLiteral("Delete"), OperationStatus::success,
                        QString::fromUtf8(response.body));
    co_return error;
}

namespace {

// The body for calls that act on one path inside an fs. Callers add further keys, such as
// leaveRoot, to the object they get back.
Json fsRemoteBody(const QString& fs, const QString& remote, bool async)
{
    Json body = Json::object();
    body["fs"] = API::prepareFs(fs).toStdString();
    body["remote"] = remote.toStdString();
    body["_async"] = async;
    return body;
}

} // namespace

// rclone's purge removes the folder with its whole content and does not look at filters, so the
// root test has to come before a request is built. The result is -1 when refused or failed, a job
// id with async, and 0 for a successful synchronous call.
QCoro::Task<qint64> API::purgeJob(QString fs, QString remote, QPointer<QObject> context, bool async)
{
    // A purge of the root would empty the whole remote (or the local disk):
    // no caller ever means that.
    if (namesFsRoot(fs, remote)) {
        logError(QStringLiteral("deleteDirectoryJob: refusing to purge the root of ") + fs
                 + QStringLiteral(" (path \"") + remote + QStringLiteral("\")"));
        APICallLogWriter::add(context, QStringLiteral("ERROR"), QStringLiteral("Delete"), OperationStatus::failed,
                        QStringLiteral("Refused to delete the root of ") + fs, true);
        co_return -1;
    }
    const Json body = fsRemoteBody(fs, remote, async);
    const JobOutcome outcome = co_await startJob(QStringLiteral("deleteDirectoryJob"),
                                                 QStringLiteral("Failed to delete directory. Status Code: "),
                                                 QStringLiteral("Delete"), QStringLiteral("operations/purge"), body,
                                                 context);
    co_return outcome.jobId;
}

QCoro::Task<qint64> API::deleteSingleFileJob(QString fs, QString remote, QPointer<QObject> context)
{
    const Json body = fsRemoteBody(fs, remote, true);
    const JobOutcome outcome = co_await startJob(QStringLiteral("deleteSingleFileJob"),
                                                 QStringLiteral("Failed to delete file. Status Code: "),
                                                 QStringLiteral("Delete"), QStringLiteral("operations/deletefile"),
                                                 body, context);
    co_return outcome.jobId;
}

// Waits for the answer, so 0 means the folder is gone. rclone's rmdir removes only an empty
// folder; one with content ends as a failure and gives -1.
QCoro::Task<qint64> API::deleteEmptyDirectoryJob(QString fs, QString remote, QPointer<QObject> context)
{
    const Json body = fsRemoteBody(fs, remote, false);
    const JobOutcome outcome = co_await startJob(QStringLiteral("deleteEmptyDirectoryJob"),
                                                 QStringLiteral("Failed to delete directory. Status Code: "),
                                                 QStringLiteral("Delete"), QStringLiteral("operations/rmdir"), body,
                                                 context);
    co_return outcome.jobId;
}

QCoro::Task<qint64> API::removeEmptyFoldersJob(QString fs, QString remote, bool leaveRoot, QPointer<QObject> context)
{
    Json body = fsRemoteBody(fs, remote, false);
    // With true, the folder named by remote stays even when nothing is left in it.
    body["leaveRoot"] = leaveRoot;
    const JobOutcome outcome = co_await startJob(QStringLiteral("removeEmptyFoldersJob"),
                                                 QStringLiteral("Failed to remove empty directories. Status Code: "),
                                                 QStringLiteral("Delete"), QStringLiteral("operations/rmdirs"), body,
                                                 context);
    co_return outcome.jobId;
}

QCoro::Task<qint64> API::createDirectoryJob(QString fs, QString remote, JobGroupType jobGroupType,
                                            QPointer<QObject> context, bool async)
{
    const Json body = fsRemoteBody(fs, remote, async);
    // A background request has merely been accepted when the call log is written, so it is
    // recorded as started; a synchronous one is finished by then and recorded as a success.
    const OperationStatus started = async ? OperationStatus::started : OperationStatus::success;
    const JobOutcome outcome = co_await startJob(
        QStringLiteral("createDirectoryJob"), QStringLiteral("Failed to create directory. Status Code: "),
        jobGroupTypeLabel(jobGroupType), QStringLiteral("operations/mkdir"), body, context, started);
    co_return outcome.jobId;
}

namespace {

// Works on the disk of the machine the daemon runs on. The fs is made from "/" and the path loses
// its leading slash, so "/tmp/x" is sent as remote "tmp/x". Returns none on success and the error
// text otherwise.
QCoro::Task<std::optional<QString>> hostDirectory(QString command, QString path, bool logErrors)
{
    Json body = Json::object();
    body["fs"] = API::prepareFs(QStringLiteral("/")).toStdString();
    body["remote"] = removeLeadingSlash(path).toStdString();
    body["_async"] = false;
    RcRequestOptions options;
    options.idleLimit = API::timeLimits.standard;
    const RcReply response = co_await API::call(command, body, options);
    // A timeout without a status means that no answer came at all. It is tested before the general
    // transport check so that the caller gets a text with the limit in seconds, and it is not
    // logged.
    if (response.timedOut && response.statusCode == 0)
        co_return QStringLiteral("rclone did not answer in %1s")
            .arg(std::chrono::duration_cast<std::chrono::seconds>(API::timeLimits.standard).count());
    if (response.transportFailed()) {
        if (logErrors)
            API::logOperationError(QStringLiteral("makeHostDirectory"), response.errorText);
        co_return QString(response.errorText);
    }
    co_return response.failureText(QStringLiteral("rclone answered HTTP ") + QString::number(response.statusCode));
}

} // namespace

QCoro::Task<std::optional<QString>> API::makeHostDirectory(QString path)
{
    co_return co_await hostDirectory(QStringLiteral("operations/mkdir"), path, true);
}

QCoro::Task<std::optional<QString>> API::removeHostDirectory(QString path)
{
    // With the last argument false, a transport failure is returned to the caller but not written
    // to the log.
    co_return co_await hostDirectory(QStringLiteral("operations/rmdir"), path, false);
}

// Starts a comparison of two folders in the background. It does not use startJob(), so it writes
// no call-log entry, and the result carries either a job id or an error text.
QCoro::Task<API::CheckStart> API::startFolderCheck(QString srcFs, QString dstFs, bool download,
                                                   std::optional<CustomFlagMap> extraConfig, std::optional<Json> filter,
                                                   bool oneWay)
{
    // A missing filter or one that is not an object becomes an empty one, which is then left out
    // of the request.
    Json checkFilter = filter && filter->is_object() ? *filter : Json::object();
    if (_prepareExcludeRules(checkFilter))
        co_await _mergeGlobalExcludeRules(&checkFilter);
    Json config = Json::object();
    if (extraConfig)
        _addCustomFlags(config, *extraConfig);
    Json body = Json::object();
    body["srcFs"] = srcFs.toStdString();
    body["dstFs"] = dstFs.toStdString();
    if (oneWay)
        body["oneWay"] = true;
    if (download)
        body["download"] = true;
    // Empty objects are not sent, so the daemon's own filter and config apply unchanged.
    if (!checkFilter.empty())
        body["_filter"] = checkFilter;
    if (!config.empty())
        body["_config"] = config;
    body["_async"] = true;
    RcRequestOptions options;
    options.idleLimit = timeLimits.standard;
    const RcReply response = co_await call(QStringLiteral("operations/check"), body, options);
    CheckStart result;
    if (response.transportFailed()) {
        logOperationError(QStringLiteral("startFolderCheck"), response.errorText);
        result.error = response.errorText;
        co_return result;
    }
    const Json& answer = response.answer;
    // The type is checked before get(), which would otherwise throw out of the coroutine on an odd
    // answer.
    if (response.statusCode == 200 && answer.is_object() && answer.contains("jobid")
        && answer["jobid"].is_number_integer()) {
        result.jobId = answer["jobid"].get<qint64>();
        co_return result;
    }
    // Also reached by a 200 without an integer jobid; if the reply has no error text, the message
    // then ends in "status 200".
    const QString text = response.error.value_or(QStringLiteral("operations/check failed: status ")
                                                 + QString::number(response.statusCode));
    logError(QStringLiteral("startFolderCheck: ") + text);
    result.error = text;
    // Passed on so that a caller can tell a daemon that does not know operations/check from a
    // check that failed to start.
    result.methodMissing = response.methodMissing;
    co_return result;
}

} // namespace cirrodesk
