/*
 * Builds the _config and _filter objects that jobs send to the rclone daemon, and reads the
 * daemon's own options where a job has to take them into account. The filter helpers edit one Json
 * object in place and depend on their order: the job's own keys, then the extra filter, then the
 * dot-file and system-file rules, and last the daemon's global excludes, which are merged with
 * whatever ExcludeRule the job has by then. Settings and remote types come in through hooks. A
 * failed daemon read gives none, and the filter steps then go on with the job's own rules. The
 * refusal helpers log the reason and leave it to the caller to stop.
 */
#include "rc/api_job_options.h"
#include "rc/api_info.h"
#include "rc/api_transport.h"
#include "rc/local_backend_flags.h"
#include "rc/remote_fs_info.h"

#include "rc/custom_flags_check.h"
#include "base/dprint.h"
#include "rc/job_filter_rules.h"
#include "rc/rc_client_context.h"
#include "rc/rclone_config_values.h"
#include "rc/track_renames_plan.h"

#include <nlohmann/json.hpp>

namespace cirrodesk {

using Json = nlohmann::ordered_json;

namespace API {
// The custom flags' _config keys of the selected connection's catalogue.
QString _configKeyForFlag(const QString& flag);
bool _isDropboxFs(const QString& fs);
Json _copyFilterBase(QString srcFs, QString dstFs, QPointer<QObject> context, std::optional<Json> extraFilter,
                     std::optional<QString> maxAge = std::nullopt, std::optional<QString> maxSize = std::nullopt,
                     std::optional<QStringList> excludeRule = std::nullopt,
                     std::optional<QStringList> includeRules = std::nullopt);
} // namespace API

// While this default is in place, systemFileExclusionApplies() is false and no system-file rules
// are added.
decltype(API::JobOptionHooks::hideSystemFiles) API::JobOptionHooks::hideSystemFiles {
    "API::JobOptionHooks::hideSystemFiles", [](QPointer<QObject>) { return false; }
};
decltype(API::JobOptionHooks::dropboxExcludeDotFiles) API::JobOptionHooks::dropboxExcludeDotFiles {
    "API::JobOptionHooks::dropboxExcludeDotFiles", [](QPointer<QObject>) { return false; }
};
// With the type unknown, no fs counts as Dropbox or s3, so both the dot-file exclusion and the
// storage class default are skipped.
decltype(API::JobOptionHooks::getRemoteType) API::JobOptionHooks::getRemoteType {
    "API::JobOptionHooks::getRemoteType", [](const QString&) -> std::optional<QString> { return std::nullopt; }
};
decltype(API::JobOptionHooks::remoteOption) API::JobOptionHooks::remoteOption {
    "API::JobOptionHooks::remoteOption",
    [](const QString&, const QString&) -> std::optional<QString> { return std::nullopt; }
};

// The lambda just forwards, which keeps the real behaviour callable by name in api_detail as well
// as through the hook.
decltype(API::copyFilterFor) API::copyFilterFor {
    "API::copyFilterFor", realDefault,
    [](QString srcFs, QString dstFs, QPointer<QObject> context, Json extraFilter) {
        return api_detail::defaultCopyFilterFor(std::move(srcFs), std::move(dstFs), context, std::move(extraFilter));
    }
};

decltype(API::trackRenamesFsInfo) API::trackRenamesFsInfo {
    "API::trackRenamesFsInfo", realDefault,
    [](QString root) { return api_detail::defaultTrackRenamesFsInfo(std::move(root)); }
};

namespace {

// The remote name of a fs string ("gdrive:folder" -> "gdrive"); none when it
// has no ":" after at least one character.
std::optional<QString> remoteNameOf(const QString& fs)
{
    const qsizetype colon = fs.indexOf(QLatin1Char(':'));
    // Index 0, as in ":s3:bucket", names no configured remote, and -1 means there is no colon;
    // both are below 1. "C:/data" does pass and gives "C".
    if (colon < 1)
        return std::nullopt;
    return fs.left(colon);
}

} // namespace

QString API::_configKeyForFlag(const QString& flag)
{
    // Kept in a local so that the catalogue stays held while the raw pointer from get() is in use.
    const auto catalogue = selectedOptionCatalogue();
    return rcloneConfigKeyForFlag(flag, catalogue.get());
}

void API::_addCustomFlags(Json& config, const CustomFlagMap& flags)
{
    const auto catalogue = selectedOptionCatalogue();
    addCustomFlagsToConfigLogged(config, flags, catalogue.get());
}

LocalBackendRequestFlags API::_localBackendFlags(const QString& label, const QString& srcFs, const QString& dstFs,
                                                 const std::optional<RequestFs>& requestFs,
                                                 const std::optional<CustomFlagMap>& flags)
{
    // Adds the one thing the caller does not pass, whether the selected daemon runs on Windows.
    return localBackendFlagsForRequest(label, srcFs, dstFs, requestFs, flags,
                                       selectedDaemonIsWindows());
}

// Merges key by key: two arrays are joined with the filter's own entries first, two objects are
// merged recursively, and otherwise the extra value replaces the own one or adds the key. Own
// {"ExcludeRule": ["a"], "MaxAge": "1d"} with extra {"ExcludeRule": ["b", "a"], "MaxAge": "2d"}
// gives ExcludeRule ["a", "b", "a"] and MaxAge "2d", so duplicates stay.
void API::_mergeExtraFilter(Json& filter, const std::optional<Json>& extraFilter)
{
    // None, a JSON null or another non-object leaves the filter as it is.
    if (!extraFilter || !extraFilter->is_object())
        return;
    for (auto it = extraFilter->begin(); it != extraFilter->end(); ++it) {
        const std::string& key = it.key();
        const Json& extra = it.value();
        const auto own = filter.find(key);
        if (own != filter.end() && own->is_array() && extra.is_array()) {
            Json merged = *own;
            for (const Json& entry : extra)
                merged.push_back(entry);
            filter[key] = merged;
        } else if (own != filter.end() && own->is_object() && extra.is_object()) {
            Json merged = *own;
            _mergeExtraFilter(merged, extra);
            filter[key] = merged;
        } else {
            // Also reached when the types differ, so an extra null or string overwrites an own
            // list.
            filter[key] = extra;
        }
    }
}

bool API::_isDropboxFs(const QString& fs)
{
    const std::optional<QString> remote = remoteNameOf(fs);
    if (!remote)
        return false;
    const std::optional<QString> type = JobOptionHooks::getRemoteType(*remote);
    // An unknown type counts as not Dropbox, and the case of the type name does not matter.
    return type && type->toLower() == QStringLiteral("dropbox");
}

// Only a job that enters Dropbox from another kind of fs qualifies; between two Dropbox remotes
// dot files are kept. The setting is asked last, after both fs checks have passed.
bool API::dropboxDotFileExclusionApplies(const QString& srcFs, const QString& dstFs, QPointer<QObject> context)
{
    return _isDropboxFs(dstFs) && !_isDropboxFs(srcFs) && JobOptionHooks::dropboxExcludeDotFiles(context);
}

void API::_excludeDotFilesForDropbox(Json& filter, const QString& srcFs, const QString& dstFs,
                                     QPointer<QObject> context)
{
    if (dropboxDotFileExclusionApplies(srcFs, dstFs, context))
        excludeDotFilesInFilter(filter);
}

bool API::systemFileExclusionApplies(QPointer<QObject> context)
{
    return JobOptionHooks::hideSystemFiles(context);
}

// The daemon's FilterRule list is fetched only when the job has none of its own, because a list in
// a request's _filter takes the place of the daemon's list. The rules found are handed to
// excludeSystemFilesInFilter() so that it can work with them. The filter is passed by pointer and
// must stay alive until the task is done.
QCoro::Task<void> API::_excludeSystemFiles(Json* filter)
{
    // Stays none when the job has rules of its own, when the daemon could not be read and when its
    // FilterRule is not an array.
    std::optional<QStringList> daemonRules;
    const auto own = filter->find("FilterRule");
    if (own == filter->end() || own->is_null()) {
        const std::optional<Json> block = co_await fetchDaemonFilterOptions();
        if (block) {
            const auto rules = block->find("FilterRule");
            if (rules != block->end() && rules->is_array())
                daemonRules = jsonTextList(*rules);
        }
    }
    excludeSystemFilesInFilter(*filter, daemonRules);
}

// True only for a non-empty ExcludeRule array, which tells the caller to run
// _mergeGlobalExcludeRules() next. A missing key or a value of another type is left alone and
// gives false.
bool API::_prepareExcludeRules(Json& filter)
{
    const auto it = filter.find("ExcludeRule");
    if (it == filter.end() || !it->is_array())
        return false;
    if (it->empty()) {
        // An empty list is removed rather than sent: it would replace the daemon's list and so
        // switch the global excludes off for this job.
        filter.erase("ExcludeRule");
        return false;
    }
    return true;
}

// None means the daemon's options could not be read. An empty list means they were read and hold
// no ExcludeRule.
QCoro::Task<std::optional<QStringList>> API::fetchDaemonGlobalExcludeRules()
{
    const std::optional<Json> block = co_await fetchDaemonFilterOptions();
    if (!block)
        co_return std::nullopt;
    const auto it = block->find("ExcludeRule");
    co_return it == block->end() ? QStringList() : jsonTextList(*it);
}

// Writes the daemon's rules and the job's rules back as one list, since the job's list alone would
// hide the daemon's. If the daemon cannot be read, the job's list stays as it is.
QCoro::Task<void> API::_mergeGlobalExcludeRules(Json* filter)
{
    const std::optional<QStringList> global = co_await fetchDaemonGlobalExcludeRules();
    if (!global)
        co_return;
    // Needs a preceding _prepareExcludeRules() that returned true; without the key, operator[]
    // would insert a null ExcludeRule here.
    const QStringList job = jsonTextList((*filter)["ExcludeRule"]);
    (*filter)["ExcludeRule"] = toJsonList(mergeExcludeRules(*global, job));
}

// The part of a copy filter that needs no daemon read. The job's own keys go in first, so that the
// extra filter can extend their lists or override values such as MaxAge, and the dot-file step
// then works on the merged result.
Json API::_copyFilterBase(QString srcFs, QString dstFs, QPointer<QObject> context, std::optional<Json> extraFilter,
                          std::optional<QString> maxAge, std::optional<QString> maxSize,
                          std::optional<QStringList> excludeRule, std::optional<QStringList> includeRules)
{
    Json filter = Json::object();
    if (maxAge)
        filter["MaxAge"] = maxAge->toStdString();
    // The size comes without a unit: "100" is sent as "100M", which rclone reads as MiB.
    if (maxSize)
        filter["MaxSize"] = (*maxSize + QLatin1Char('M')).toStdString();
    if (excludeRule)
        filter["ExcludeRule"] = toJsonList(*excludeRule);
    if (includeRules)
        filter["IncludeRule"] = toJsonList(*includeRules);
    _mergeExtraFilter(filter, extraFilter);
    _excludeDotFilesForDropbox(filter, srcFs, dstFs, context);
    return filter;
}

// Arguments are taken by value because the coroutine can be suspended at the daemon read, after
// the caller's temporaries are gone.
QCoro::Task<Json> api_detail::defaultCopyFilterFor(QString srcFs, QString dstFs, QPointer<QObject> context,
                                                   Json extraFilter)
{
    Json filter = API::_copyFilterBase(srcFs, dstFs, context, extraFilter);
    if (API::_prepareExcludeRules(filter))
        co_await API::_mergeGlobalExcludeRules(&filter);
    co_return filter;
}

// Makes one include rule per file and then merges the extra filter, whose IncludeRule entries join
// the same list. With none or an empty list no IncludeRule is written, so the filter does not
// narrow the delete; deleteJob() refuses an empty list for that reason before it calls this.
Json API::_deleteFilter(const std::optional<Json>& extraFilter, const std::optional<QStringList>& files)
{
    Json filter = Json::object();
    if (files && !files->isEmpty()) {
        QStringList rules;
        for (const QString& file : *files)
            rules.append(buildPathIncludeRule(file));
        filter["IncludeRule"] = toJsonList(rules);
    }
    _mergeExtraFilter(filter, extraFilter);
    return filter;
}

// Local means a leading slash or a single ASCII letter followed by a colon, whatever the platform.
// "/home" and "C:\data" are local and "gdrive:docs" is not; an empty or relative text is not local
// either. A one-letter name before the colon is read as a drive.
bool API::_isLocalPath(const QString& text)
{
    if (text.startsWith(QLatin1Char('/')))
        return true;
    if (text.size() < 2 || text.at(1) != QLatin1Char(':'))
        return false;
    const QChar first = text.at(0);
    return (first >= QLatin1Char('a') && first <= QLatin1Char('z'))
        || (first >= QLatin1Char('A') && first <= QLatin1Char('Z'));
}

// Fills in defaults for a job between two remotes and leaves keys that are already set, so it has
// to run after _addCustomFlags() for an explicit flag to win. If either side is local, nothing
// changes.
void API::_applyRemoteToRemoteMetadataDefault(Json& config, const QString& srcFs, const QString& dstFs)
{
    if (_isLocalPath(srcFs) || _isLocalPath(dstFs))
        return;
    if (!config.contains("Metadata"))
        config["Metadata"] = false;
    // Only the destination is looked up, because a storage class applies to the objects being
    // written.
    const std::optional<QString> remote = remoteNameOf(dstFs);
    if (!remote || config.contains("S3StorageClass"))
        return;
    const std::optional<QString> type = JobOptionHooks::getRemoteType(*remote);
    if (!type || *type != QStringLiteral("s3"))
        return;
    const std::optional<QString> storageClass = JobOptionHooks::remoteOption(*remote, QStringLiteral("storage_class"));
    // An empty stored value is treated like a missing one, and the key is left out.
    if (storageClass && !storageClass->isEmpty())
        config["S3StorageClass"] = storageClass->toStdString();
}

// A failed read and an answer that fromJson() throws on both come out as none, so the plan is made
// with that side unknown and the job itself goes on.
QCoro::Task<std::optional<RemoteFsInfo>> api_detail::defaultTrackRenamesFsInfo(QString root)
{
    const std::optional<Json> answer = co_await API::getFsInfo(root);
    if (!answer)
        co_return std::nullopt;
    try {
        co_return RemoteFsInfo::fromJson(*answer);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("track-renames: the fsinfo of ") + root + QStringLiteral(" is unreadable: ")
                      + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<void> API::_planTrackRenames(Json* config, QString srcFs, QString dstFs)
{
    const QString srcRoot = fsInfoRootOf(srcFs);
    const QString dstRoot = fsInfoRootOf(dstFs);
    // Both reads run at once.
    QCoro::Task<std::optional<RemoteFsInfo>> sourceRead = trackRenamesFsInfo(srcRoot);
    // A QCoro task starts running when it is called, so this read is under way before the first
    // one is awaited. Awaiting sourceRead above this line would make the two reads run one after
    // the other.
    QCoro::Task<std::optional<RemoteFsInfo>> destinationRead = trackRenamesFsInfo(dstRoot);
    const std::optional<RemoteFsInfo> source = co_await std::move(sourceRead);
    const std::optional<RemoteFsInfo> destination = co_await std::move(destinationRead);
    // The destination comes before the source. Both have the same type, so swapped arguments would
    // still compile. The last argument says whether the job already names a strategy.
    const TrackRenamesPlan decision
        = trackRenamesPlan(destination, source, config->contains("TrackRenamesStrategy"));
    switch (decision.kind) {
    case TrackRenamesPlan::Kind::useStrategy:
        appLogInfo(QStringLiteral("track-renames: ") + srcRoot + QStringLiteral(" and ") + dstRoot
                   + QStringLiteral(" share no hash, so the sync looks for renamed files by ") + decision.strategy);
        (*config)["TrackRenamesStrategy"] = decision.strategy.toStdString();
        break;
    // The config is not changed here: TrackRenames stays on and the log explains why it will have
    // no effect.
    case TrackRenamesPlan::Kind::ignored:
        appLogWarning(QStringLiteral("track-renames: rclone will ignore it for ") + dstRoot + QStringLiteral(" -- ")
                      + decision.reason + QStringLiteral("; renamed files are uploaded again"));
        break;
    case TrackRenamesPlan::Kind::asIs:
        break;
    }
}

// Beside the stream count, rclone's config has a flag that says the count was set on purpose, and
// a _config object has to carry it itself. An explicit MultiThreadSet is kept. Call this after the
// numbers and the custom flags are in, since either can bring the count.
void API::markMultiThreadStreamsSet(Json& config)
{
    if (config.contains("MultiThreadStreams") && !config.contains("MultiThreadSet"))
        config["MultiThreadSet"] = true;
}

// True means the request is refused and the reason already logged, so the caller just has to stop.
bool API::_deleteModeRefused(const QString& label, const std::optional<CustomFlagMap>& extraConfig,
                             JobGroupType jobGroupType, QPointer<QObject> context)
{
    if (!extraConfig)
        return false;
    const QStringList on = deleteModeFlagsOn(*extraConfig);
    // One delete mode or none passes. With delete-before and delete-after both on, the size is 2
    // and the log names "--delete-before --delete-after".
    if (on.size() < 2)
        return false;
    const QString reason = QStringLiteral("Only one of --delete-before, --delete-during or --delete-after can be used.");
    QStringList named;
    for (const QString& flag : on)
        named.append(QStringLiteral("--") + flag);
    logError(label + QStringLiteral(": refusing ") + named.join(QLatin1Char(' ')) + QStringLiteral(" -- ") + reason);
    APICallLogWriter::add(context, QStringLiteral("ERROR"), jobGroupTypeLabel(jobGroupType), OperationStatus::failed, reason,
                    true);
    return true;
}

// None means refused and already logged. Callers ask only when a depth was given, so none is not
// confused with "no limit".
std::optional<qint64> API::_maxDepthOrRefuse(const QString& label, const QString& text, JobGroupType jobGroupType,
                                             QPointer<QObject> context)
{
    const std::optional<qint64> depth = parseMaxDepth(text);
    if (depth)
        return depth;
    const QString quoted = QLatin1Char('"') + text + QLatin1Char('"');
    logError(label + QStringLiteral(": refusing Max depth ") + quoted + QStringLiteral(" -- not a whole number"));
    APICallLogWriter::add(context, QStringLiteral("ERROR"), jobGroupTypeLabel(jobGroupType), OperationStatus::failed,
                    QStringLiteral("Max depth ") + quoted + QStringLiteral(" is not a whole number"), true);
    return std::nullopt;
}

namespace {

// options/get of one block: the decoded answer, or none after the warning
// "<tag> error: <error>" or "<tag> failed: status <code>".
QCoro::Task<std::optional<Json>> getOptionsBlock(std::string block, QString tag)
{
    Json body = Json::object();
    body["blocks"] = block;
    RcRequestOptions options;
    options.idleLimit = API::timeLimits.standard;
    const RcReply response = co_await API::call(QStringLiteral("options/get"), body, options);
    if (response.transportFailed()) {
        appLogWarning(tag + QStringLiteral(" error: ") + response.errorText);
        co_return std::nullopt;
    }
    if (!response.isOk()) {
        appLogWarning(tag + QStringLiteral(" failed: status ") + QString::number(response.statusCode));
        co_return std::nullopt;
    }
    try {
        // Decoding can throw; without the catch the exception would pass through co_await into the
        // code that builds a job.
        co_return response.json();
    } catch (const std::exception& error) {
        appLogWarning(tag + QStringLiteral(" error: ") + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

// The block's map in the answer, or none.
std::optional<Json> blockOf(const Json& answer, const char* block)
{
    // The const operator[] of nlohmann::json must not be used with a missing key, so contains()
    // has to come first.
    if (answer.is_object() && answer.contains(block) && answer[block].is_object())
        return answer[block];
    return std::nullopt;
}

} // namespace

QCoro::Task<std::optional<Json>> API::fetchDaemonFilterOptions()
{
    const std::optional<Json> answer = co_await getOptionsBlock("filter", QStringLiteral("options/get filter"));
    if (!answer)
        co_return std::nullopt;
    // An answer without a filter map becomes an empty object, so none from this method means just
    // one thing: the read failed.
    co_return blockOf(*answer, "filter").value_or(Json::object());
}

QCoro::Task<std::optional<Json>> API::fetchDaemonMainOptions()
{
    const std::optional<Json> answer = co_await getOptionsBlock("main", QStringLiteral("options/get main"));
    if (!answer)
        co_return std::nullopt;
    // Here none covers both a failed read and an answer without a main map, unlike
    // fetchDaemonFilterOptions().
    co_return blockOf(*answer, "main");
}

QCoro::Task<std::optional<qint64>> API::fetchDaemonTransfers()
{
    const std::optional<Json> answer = co_await getOptionsBlock("main", QStringLiteral("options/get"));
    const std::optional<Json> main = answer ? blockOf(*answer, "main") : std::nullopt;
    if (!main)
        co_return std::nullopt;
    const auto it = main->find("Transfers");
    // A missing or non-integer Transfers gives none, so the caller can tell "unknown" from a real
    // count.
    if (it != main->end() && it->is_number_integer())
        co_return it->get<qint64>();
    co_return std::nullopt;
}

} // namespace cirrodesk
