/*
 * Talks to the rclone daemon about mounts and VFS instances: it sends one rc command through
 * call(), then turns the reply into a small result type and log entries. Queries return an empty
 * value or none on failure, while the mount and unmount calls return an outcome that keeps
 * "failed" apart from "unknown", since a request that timed out may still take effect in rclone.
 * An internal "cmount" is the exception: it goes through the hooks and no rc request is made for
 * it. mount() also keeps the process-wide lastMountError, clearing it first and setting it again
 * on failure.
 */
#include "rc/api_mount.h"
#include "rc/api_listings.h"
#include "rc/api_transport.h"
#include "base/text.h"

#include "rc/custom_flags_check.h"
#include "base/dprint.h"
#include "rc/rc_client_context.h"
#include "base/secret_scrubber.h"
#include "rc/rc_error_text.h"
#include "rc/rclone_config_values.h"
#include "rc/rclone_values.h"
#include "rc/vfs_rc.h"

#include <QSet>
#include <nlohmann/json.hpp>

namespace cirrodesk {

using json = nlohmann::ordered_json;

namespace API {
// The option map with duration texts of the known duration options
// replaced by nanoseconds; other values as they are.
json _durationsAsNanoseconds(const json& options);
} // namespace API

// This default starts no process and hands back a value-initialised result, unlike the two hooks
// below, whose defaults forward to RcClientContext. A real mount through mount()'s "cmount" branch
// therefore depends on what is set in this hook.
decltype(API::MountHooks::cliMount) API::MountHooks::cliMount {
    "API::MountHooks::cliMount",
    [](QString, QString, QString, json, json, QString, std::optional<CustomFlagMap>) -> QCoro::Task<CliMountResult> {
        co_return CliMountResult {};
    }
};

decltype(API::MountHooks::getRcloneExecutablePath) API::MountHooks::getRcloneExecutablePath {
    "API::MountHooks::getRcloneExecutablePath", realDefault, [](QString savedPath) -> QCoro::Task<QString> {
        return RcClientContext::rcloneExecutablePath(std::move(savedPath));
    }
};

decltype(API::MountHooks::savedRcloneLocation) API::MountHooks::savedRcloneLocation {
    "API::MountHooks::savedRcloneLocation", realDefault,
    [] { return RcClientContext::savedRcloneLocation(); }
};

namespace {

// The cast cuts off fractions of a second, so a limit of 1500 ms is shown as "1".
QString mountSecondsText(std::chrono::milliseconds limit)
{
    return QString::number(std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}


// The mount and VFS options that rclone holds as durations.
const QSet<QString>& durationOptions()
{
    // Built once, on the first call, and then shared. The lookup is case-sensitive and takes the
    // names without prefix, so "DirCacheTime" is found but "dirCacheTime" is not. A duration
    // option missing from this set goes to the daemon as the text it was given.
    static const QSet<QString> names { QStringLiteral("DirCacheTime"),  QStringLiteral("PollInterval"),
                                       QStringLiteral("CacheMaxAge"),   QStringLiteral("CachePollInterval"),
                                       QStringLiteral("ReadWait"),      QStringLiteral("WriteWait"),
                                       QStringLiteral("WriteBack"),     QStringLiteral("AttrTimeout"),
                                       QStringLiteral("DaemonTimeout"), QStringLiteral("DaemonWait") };
    return names;
}

} // namespace

json API::_durationsAsNanoseconds(const json& options)
{
    // A value that is no object has no keys to look up and is handed back as it came.
    if (!options.is_object())
        return options;
    json out = options;
    for (auto it = out.begin(); it != out.end(); ++it) {
        // Numbers under these names are taken to be converted already and stay untouched. Only the
        // top level is walked, so an option inside a nested object is not converted.
        if (!it->is_string() || !durationOptions().contains(QString::fromStdString(it.key())))
            continue;
        // "5m" becomes 300000000000, and blanks around the text do not matter. A text that does
        // not parse as a duration stays in place unchanged, so it is the daemon that gets to judge
        // it. Assigning to an existing element during the walk is fine, as no key is added or
        // removed.
        if (const auto ns = parseRcloneDurationNs(QString::fromStdString(it->get<std::string>()).trimmed()))
            *it = *ns;
    }
    return out;
}

json API::_mountRequestBody(const QString& fs, const QString& mountPoint, const QString& mountType,
                            const json& mountOpt, const json& vfsOpt, const std::optional<CustomFlagMap>& customFlags)
{
    json body = json::object();
    body["fs"] = fs.toStdString();
    body["mountPoint"] = mountPoint.toStdString();
    body["mountType"] = mountType.toStdString();
    // Callers may pass null for "no options"; the daemon still gets an object, {} in that case.
    body["mountOpt"] = mountOpt.is_null() ? json::object() : _durationsAsNanoseconds(mountOpt);
    body["vfsOpt"] = vfsOpt.is_null() ? json::object() : _durationsAsNanoseconds(vfsOpt);
    if (customFlags && !customFlags->isEmpty()) {
        json config = json::object();
        // Held in a local because only the bare pointer is passed on, and it has to stay valid
        // until the call returns.
        const auto catalogue = selectedOptionCatalogue();
        addCustomFlagsToConfigLogged(config, *customFlags, catalogue.get());
        // The check is on the built config, not on the flags: flags of which none ended up in
        // config leave "_config" out of the request altogether.
        if (!config.empty())
            body["_config"] = config;
    }
    return body;
}

QCoro::Task<json> API::fetchMountTypes()
{
    // One answer for the three ways to fail, so callers can read "mountTypes" without checking for
    // an error first. It also means that a failure looks the same as a daemon that reports no
    // types.
    const json failed = { { "mountTypes", json::array() } };
    const RcReply response = co_await call(QStringLiteral("mount/types"));
    if (response.transportFailed()) {
        logOperationError(QStringLiteral("fetchMountTypes"), response.errorText);
        co_return failed;
    }
    if (!response.isOk()) {
        logError(QStringLiteral("Failed to fetch fetchMountTypes. Status Code: ")
                 + QString::number(response.statusCode));
        co_return failed;
    }
    json answer = response.answer;
    if (!answer.is_object()) {
        logOperationError(QStringLiteral("fetchMountTypes"), QStringLiteral("the answer is no JSON object"));
        co_return failed;
    }
    // Keeps the promise of the key for a successful answer as well; other keys of the answer are
    // passed on.
    if (!answer.contains("mountTypes"))
        answer["mountTypes"] = json::array();
    co_return answer;
}

QCoro::Task<json> API::fetchMountOptions()
{
    const RcReply response = co_await call(QStringLiteral("options/get"));
    if (response.transportFailed()) {
        logOperationError(QStringLiteral("fetchMountOptions"), response.errorText);
        co_return json::object();
    }
    if (!response.isOk()) {
        logError(QStringLiteral("Failed to fetch mount options (options/get). Status Code: ")
                 + QString::number(response.statusCode));
        co_return json::object();
    }
    if (!response.answer.is_object()) {
        logOperationError(QStringLiteral("fetchMountOptions"), QStringLiteral("the answer is no JSON object"));
        co_return json::object();
    }
    // Older daemons answer every option block, their own rc password among
    // them: only the mount and VFS blocks are kept.
    json options = json::object();
    // A block the daemon did not send is left out rather than added empty, so callers must check
    // for "mount" and "vfs".
    for (const char* block : { "mount", "vfs" }) {
        if (const auto it = response.answer.find(block); it != response.answer.end())
            options[block] = *it;
    }
    // A second request, made only once the options have arrived. If it fails, the options are
    // still returned, with an empty "mountTypes", whereas a failure of the first request gives {}
    // without that key. The keys are copied over the blocks above, so an equal name would replace
    // the block.
    const json types = co_await fetchMountTypes();
    for (auto it = types.begin(); it != types.end(); ++it)
        options[it.key()] = it.value();
    co_return options;
}

QCoro::Task<std::optional<QList<MountPoint>>> API::fetchMountPoints(std::optional<std::chrono::milliseconds> timeout,
                                                                    std::function<void()> onTimedOut)
{
    RcRequestOptions options;
    // A headerLimit set here takes precedence over the limit kind in post(). It bounds the wait
    // for the reply's headers; the body is then bound by the idle limit. A timeout of 0 switches
    // the header limit off.
    options.headerLimit = timeout.value_or(timeLimits.standard);
    const RcReply response = co_await call(QStringLiteral("mount/listmounts"), json::object(), options);
    const QString operation = QStringLiteral("fetchMountList");
    if (response.transportFailed()) {
        logOperationError(operation, response.errorText);
        // Runs after the failure is logged and before the caller gets its none, and only for a
        // time-out, not for a refused connection or another transport error.
        if (response.timedOut && onTimedOut)
            onTimedOut();
        co_return std::nullopt;
    }
    if (!response.isOk()) {
        logError(QStringLiteral("Failed to mount/listmounts. Status Code: ") + QString::number(response.statusCode));
        co_return std::nullopt;
    }
    QList<MountPoint> points;
    // All or nothing: one malformed element discards the points gathered before it, so a caller
    // does not take a partial list for the full set of mounts. An empty array is a success and
    // gives an empty list, which is different from none. The throws only lead to the one logging
    // exit below.
    try {
        const json& answer = response.answer;
        const auto list = answer.is_object() ? answer.find("mountPoints") : answer.end();
        if (!answer.is_object() || list == answer.end() || !list->is_array())
            throw std::runtime_error("the answer has no list \"mountPoints\"");
        for (const json& element : *list) {
            if (!element.is_object() || !element.contains("Fs") || !element["Fs"].is_string()
                || !element.contains("MountPoint") || !element["MountPoint"].is_string())
                throw std::runtime_error("a mount without the texts \"Fs\" and \"MountPoint\"");
            points.append({ QString::fromStdString(element["Fs"].get<std::string>()), QString::fromStdString(element["MountPoint"].get<std::string>()) });
        }
    } catch (const std::exception& error) {
        logOperationError(operation, QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
    co_return points;
}

QCoro::Task<QList<MountPoint>> API::fetchMountList()
{
    const std::optional<QList<MountPoint>> points = co_await fetchMountPoints();
    // Drops the difference between "no mounts" and "could not ask"; a caller that acts on a mount
    // being absent needs fetchMountPoints instead.
    co_return points.value_or(QList<MountPoint>());
}

QCoro::Task<MountResult> API::mount(QString fs, QString mountPoint, QString mountType, json mountOpt, json vfsOpt,
                                    QPointer<QObject> context, std::optional<CustomFlagMap> customFlags,
                                    bool isInternal)
{
    // Cleared before anything else, so that a reason left by an earlier mount is not read as
    // belonging to this one. The variable is shared by the whole process, while result.error
    // belongs to this call alone.
    lastMountError.reset();
    MountResult result;

    // Both conditions must hold: "cmount" on a daemon that is not internal, and other mount types
    // on the internal one, take the rc request below. The options go to the hook as given, without
    // the conversion to nanoseconds, which is part of building the rc body. This branch writes no
    // entry with APICallLogWriter.
    if (isInternal && mountType == QLatin1String("cmount")) {
        const QString savedPath = MountHooks::savedRcloneLocation();
        QCoro::Task<QString> resolving = MountHooks::getRcloneExecutablePath(savedPath);
        const QString rclonePath = co_await std::move(resolving);
        QCoro::Task<CliMountResult> mounting
            = MountHooks::cliMount(fs, mountPoint, mountType, mountOpt, vfsOpt, rclonePath, customFlags);
        const CliMountResult mounted = co_await std::move(mounting);
        result.outcome = mounted.mounted ? MountOutcome::mounted : MountOutcome::failed;
        if (!mounted.mounted) {
            result.error = mounted.error;
            lastMountError = result.error;
        }
        co_return result;
    }

    const json body = _mountRequestBody(fs, mountPoint, mountType, mountOpt, vfsOpt, customFlags);
    RcRequestOptions options;
    // Mounting has a limit of its own, apart from the standard one; the time-out text further down
    // reads the same setting and must be changed along with this line.
    options.limit = RcTimeLimit::mount;
    const RcReply response = co_await call(QStringLiteral("mount/mount"), body, options);
    const QString kind = QStringLiteral("Mount");

    // The order of the checks decides the outcome: success first, then an answer with an error
    // status, then a time-out, and last the other transport errors.
    if (response.isOk()) {
        APICallLogWriter::add(context, QStringLiteral("INFO"), kind, OperationStatus::success, QString());
        result.outcome = MountOutcome::mounted;
        co_return result;
    }
    if (response.hasStatus()) {
        // rclone echoes the request in its error reply, custom flags included;
        // the body as read is scrubbed of them.
        const QString raw = _readRawBody(response);
        // Two forms of the same scrubbed body: the full one is searched for the error detail, and
        // the shortened one-line form goes to the logs. Taking the detail from the short form
        // could lose it in a long answer.
        const QString forLog = _truncateBodyForLog(raw);
        result.error = rcErrorDetail(raw);
        lastMountError = result.error;
        // Told about the failure even when no detail was found; the text is then empty.
        ListingHooks::noteRealCallAuthFailure(fs, result.error.value_or(QString()));
        const QString status = QString::number(response.statusCode);
        logError(QStringLiteral("Failed to mount/mount. Status Code: ") + status + QStringLiteral(", Response: ")
                 + forLog);
        APICallLogWriter::add(context, QStringLiteral("ERROR"), kind, OperationStatus::failed,
                        QStringLiteral("Status Code: ") + status + QLatin1Char(' ') + forLog);
        result.outcome = MountOutcome::failed;
        co_return result;
    }
    // No answer does not prove that the mount failed, so the outcome is unknown and neither
    // result.error nor lastMountError is set. With a limit of 120000 ms the log says "timed out
    // after 120s".
    if (response.timedOut) {
        const QString limit = mountSecondsText(timeLimits.mount);
        appLogWarning(QStringLiteral("mount: request timed out after ") + limit + QStringLiteral("s for ")
                      + mountPoint + QStringLiteral("; rclone may still be bringing the mount up"));
        APICallLogWriter::add(context, QStringLiteral("WARNING"), kind, OperationStatus::failed,
                        QStringLiteral("timed out after ") + limit + QStringLiteral("s (mount may still complete)"));
        result.outcome = MountOutcome::unknown;
        co_return result;
    }
    // What is left is a request that failed without a status or a time-out, for example a refused
    // connection or a certificate that was not accepted.
    result.error = response.errorText;
    lastMountError = result.error;
    logOperationError(QStringLiteral("mount"), response.errorText);
    APICallLogWriter::add(context, QStringLiteral("ERROR"), kind, OperationStatus::exception, response.errorText, true);
    result.outcome = MountOutcome::failed;
    co_return result;
}

namespace {

// The shared outcome handling of mount/unmount and mount/unmountall.
UnmountOutcome unmountOutcome(const RcResponse& response, QPointer<QObject> context, const QString& operation,
                              const QString& failedWhat, const QString& timedOutWhat)
{
    const QString kind = QStringLiteral("Unmount");
    if (response.isOk()) {
        APICallLogWriter::add(context, QStringLiteral("INFO"), kind, OperationStatus::success, QString());
        return UnmountOutcome::unmounted;
    }
    if (response.hasStatus()) {
        const QString body = API::_readBody(response);
        const QString status = QString::number(response.statusCode);
        API::logError(QStringLiteral("Failed to ") + failedWhat + QStringLiteral(". Status Code: ") + status
                      + QStringLiteral(", Response: ") + body);
        APICallLogWriter::add(context, QStringLiteral("ERROR"), kind, OperationStatus::failed,
                        QStringLiteral("Status Code: ") + status + QLatin1Char(' ') + body);
        return UnmountOutcome::failed;
    }
    if (response.timedOut) {
        // Names the standard limit, so this helper fits only calls made with it. A call with
        // another RcTimeLimit would log the wrong number of seconds.
        const QString limit = mountSecondsText(API::timeLimits.standard);
        appLogWarning(timedOutWhat.arg(limit));
        APICallLogWriter::add(context, QStringLiteral("WARNING"), kind, OperationStatus::failed,
                        QStringLiteral("timed out after ") + limit + QStringLiteral("s (unmount may still complete)"));
        return UnmountOutcome::unknown;
    }
    API::logOperationError(operation, response.errorText);
    APICallLogWriter::add(context, QStringLiteral("ERROR"), kind, OperationStatus::exception, response.errorText, true);
    return UnmountOutcome::failed;
}

} // namespace

QCoro::Task<UnmountOutcome> API::unmount(QString mountPoint, QPointer<QObject> context)
{
    json body = json::object();
    body["mountPoint"] = mountPoint.toStdString();
    const RcReply response = co_await call(QStringLiteral("mount/unmount"), body);
    co_return unmountOutcome(response, context, QStringLiteral("unmount"),
                             QStringLiteral("mount/unmount (") + mountPoint + QLatin1Char(')'),
                             QStringLiteral("unmount: request timed out after %1s for ") + mountPoint
                                 + QStringLiteral("; rclone may still be unmounting"));
}

QCoro::Task<UnmountOutcome> API::unmountAllActiveMounts(QPointer<QObject> context)
{
    const RcReply response = co_await call(QStringLiteral("mount/unmountall"));
    co_return unmountOutcome(response, context, QStringLiteral("unmountAllActiveMounts"),
                             QStringLiteral("mount/unmountall"),
                             QStringLiteral("unmountAll: request timed out after %1s; rclone may still be unmounting"));
}

QCoro::Task<std::optional<QString>> API::refreshVfs(QString fs)
{
    RcRequestOptions options;
    // Refreshing has its own limit as well, separate from the standard one and from that of
    // mounting.
    options.limit = RcTimeLimit::vfsRefresh;
    const json body = vfsRefreshRequestBody(fs);
    const RcReply response = co_await call(QStringLiteral("vfs/refresh"), body, options);
    if (response.transportFailed()) {
        appLogWarning(QStringLiteral("refreshVfs: ") + fs + QStringLiteral(": ") + response.errorText);
        co_return QString(response.errorText);
    }
    if (response.statusCode != 200) {
        // The daemon's text is scrubbed before it is folded to one line, as it goes both to the
        // log and to the caller.
        const QString reason
            = _oneLine(scrubDaemonAnswer(rcErrorDetail(QString::fromUtf8(response.body)).value_or(QString())));
        appLogWarning(QStringLiteral("refreshVfs: ") + fs + QStringLiteral(" answered ")
                      + QString::number(response.statusCode) + QStringLiteral(": ") + reason);
        // An empty reason would give the caller nothing to show, so the status stands in for it: a
        // 500 without a text becomes "HTTP 500".
        if (reason.isEmpty())
            co_return QStringLiteral("HTTP ") + QString::number(response.statusCode);
        co_return reason;
    }
    // Status 200 is not enough to call the refresh done: the result in the answer can still report
    // an error, and that text is returned as the reason.
    const std::optional<QString> error = vfsRefreshResultError(response.answer, response.body);
    if (error)
        appLogWarning(QStringLiteral("refreshVfs: ") + fs + QStringLiteral(": ") + *error);
    co_return error;
}

QCoro::Task<std::optional<QStringList>> API::listActiveVfs()
{
    const RcReply response = co_await call(QStringLiteral("vfs/list"));
    if (response.transportFailed()) {
        appLogWarning(QStringLiteral("listActiveVfs: ") + response.errorText);
        co_return std::nullopt;
    }
    if (!response.isOk()) {
        appLogWarning(QStringLiteral("listActiveVfs: answered ") + QString::number(response.statusCode));
        co_return std::nullopt;
    }
    const json& answer = response.answer;
    if (!answer.is_object()) {
        appLogWarning(QStringLiteral("listActiveVfs: the answer is no JSON object"));
        co_return std::nullopt;
    }
    QStringList names;
    const auto list = answer.find("vfses");
    // A missing or null "vfses" means that there are no instances and gives an empty list. Any
    // other value that is no array counts as a failure and gives none.
    if (list == answer.end() || list->is_null())
        co_return names;
    if (!list->is_array()) {
        appLogWarning(QStringLiteral("listActiveVfs: \"vfses\" is no list"));
        co_return std::nullopt;
    }
    for (const json& name : *list)
        names.append(jsonText(name));
    co_return names;
}

} // namespace cirrodesk
