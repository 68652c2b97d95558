/*
 * Asks an rclone daemon over its remote-control interface for information such as remotes,
 * providers, options, sizes, quotas, versions and paths, and runs the rclone program itself for
 * help text. A method typically builds a JSON body, awaits the call, sorts out transport failure,
 * a bad status and an unusable answer in that order, and then picks fields out of the decoded
 * JSON. How failure reaches the caller differs by method: none, an empty value, a flagged result
 * or an exception. getFsInfo, getTotalSize and fetchRemoteAbout must pass the sign-in gate before
 * they contact the remote, and daemon error text is scrubbed before it goes to the sign-in hooks.
 * The version methods share one routine that also writes what it learned back into the connection
 * record.
 */
#include "rc/api_info.h"
#include "rc/api_listings.h"
#include "rc/api_paths.h"
#include "rc/api_transport.h"
#include "rc/transferred_item.h"

#include "rc/connection_info.h"
#include "rc/rc_client_context.h"
#include "base/dprint.h"
#include "base/json_read.h"
#include "base/process_util.h"
#include "base/secret_scrubber.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/rc_error_text.h"
#include "rc/rclone_options_info.h"
#include "rc/rclone_path.h"

#include <QRegularExpression>
#include <QObject>
#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace API {
// The ungated half of getFsInfo. It is declared here because a definition written with API:: needs
// an earlier declaration in that namespace. fetchRemoteAbout calls it directly, since it has
// passed the gate itself and wants to report a refusal in its own way.
QCoro::Task<std::optional<nlohmann::ordered_json>> _fetchFsInfo(QString remote, SignInRefused onSignInRefused = {});
} // namespace API

// The default delegates to the function of the same name in the enclosing namespace, which may
// yield nothing; the bare root is the fallback then, so callers of the hook get a string in either
// case.
decltype(API::normalizedFsString) API::normalizedFsString {
    "API::normalizedFsString", realDefault,
    [](const QString& name, const QString& root) { return cirrodesk::normalizedFsString(name, root).value_or(root); }
};

// The default drops the count, so getTotalSize has no visible effect until another function is put
// into the hook.
decltype(API::addCompareFileCount) API::addCompareFileCount { "API::addCompareFileCount",
                                                              [](QPointer<QObject>, qint64) {} };

namespace {

// For this remote getFsInfo and fetchRemoteAbout return before the sign-in gate and before any
// call to the daemon.
const QString kPhotoLibraryRemote = QStringLiteral("icloud-photos");

QString status(const RcResponse& response)
{
    return QString::number(response.statusCode);
}

// Puts fs into the body exactly as given. Callers that need prepareFs, sizeFs or the Dropbox root
// must apply it first.
nlohmann::ordered_json fsBody(const QString& fs)
{
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["fs"] = fs.toStdString();
    return body;
}

// The embedded daemon's rclone.conf as its settings name it; empty when the
// selected daemon is another one or rclone's default is used.
QString configPathFromSettings()
{
    const ConnectionPtr selected = RcClientContext::selectedConnection();
    if (!selected || !selected->isInternal)
        return QString();
    // An exception while reading the settings counts as "not known", so callers only have to test
    // for the empty text.
    try {
        return RcClientContext::savedConfigLocation().trimmed();
    } catch (const std::exception&) {
        return QString();
    }
}

// Resolves the program for the help calls and does not let a failed search escape. If the search
// throws or finds nothing, the bare name "rclone" is returned, which leaves finding the program to
// the process start; a missing program then shows up as a failed run in the caller.
QCoro::Task<QString> rcloneExecutable()
{
    try {
        const QString saved = RcClientContext::savedRcloneLocation().trimmed();
        const QString path = co_await RcClientContext::rcloneExecutablePath(saved);
        if (!path.isEmpty())
            co_return path;
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("rclone executable not found: ") + QString::fromUtf8(error.what()));
    }
    co_return QStringLiteral("rclone");
}

} // namespace

RemoteAbout RemoteAbout::fromJson(const nlohmann::ordered_json& json)
{
    // For an answer that is no object, the fields keep the defaults of RemoteAbout. For an object,
    // -1 marks a figure that was not reported, so a reported 0, such as a full remote with free =
    // 0, stays distinguishable from an absent one.
    RemoteAbout about;
    if (!json.is_object())
        return about;
    about.free = jsonread::lenient::real(json, "free").value_or(-1);
    about.other = jsonread::lenient::real(json, "other").value_or(-1);
    about.total = jsonread::lenient::real(json, "total").value_or(-1);
    about.used = jsonread::lenient::real(json, "used").value_or(-1);
    return about;
}

QCoro::Task<std::optional<nlohmann::ordered_json>> API::getFsInfo(QString remote, SignInRefused onSignInRefused)
{
    // Tested ahead of the gate, so asking about this remote never involves the sign-in hooks.
    if (remote == kPhotoLibraryRemote)
        co_return std::nullopt;
    const SignInGate gate = co_await SignInHooks::admit(remote, false);
    if (!gate.isAllowed())
        co_return std::nullopt;
    // Both arguments can be moved because nothing here uses them after the gate has been passed.
    co_return co_await _fetchFsInfo(std::move(remote), std::move(onSignInRefused));
}

// Parameters are taken by value, as in the other coroutines here: the body goes on after the
// co_await, when a caller's temporary behind a reference could be gone. The callback runs only
// when the failure was recorded as an authentication failure; other failures just give none.
QCoro::Task<std::optional<nlohmann::ordered_json>> API::_fetchFsInfo(QString remote, SignInRefused onSignInRefused)
{
    // Only the request carries the prepared form. Logging and the sign-in hook below keep using
    // the name the caller passed.
    const RcReply response = co_await call(QStringLiteral("operations/fsinfo"), fsBody(prepareFs(remote)));
    if (response.transportFailed()) {
        logOperationError(QStringLiteral("getFsInfo"), response.errorText);
        co_return std::nullopt;
    }
    if (response.isOk()) {
        const auto& json = response.answer;
        if (!json.is_object()) {
            logOperationError(QStringLiteral("getFsInfo"), QStringLiteral("the answer is no JSON object"));
            co_return std::nullopt;
        }
        // An OK status alone does not prove success: the answer can still carry an error, and it
        // is then logged and treated as a failure.
        if (const std::optional<QString>& error = response.error) {
            logError(QStringLiteral("Error fetching fsinfo for ") + remote + QStringLiteral(": ") + *error);
            co_return std::nullopt;
        }
        co_return json;
    }
    logError(QStringLiteral("Failed to fetch fsinfo for ") + remote + QStringLiteral(". Status Code: ")
             + status(response) + QStringLiteral(", Response: ") + _readBody(response));
    // Scrubbing comes before the hook and the callback see the text, because fetchRemoteAbout puts
    // this same detail into an exception message.
    std::optional<QString> detail = rcErrorDetail(QString::fromUtf8(response.body));
    if (detail)
        detail = scrubDaemonAnswer(*detail);
    if (detail) {
        // The hook returns the entries it marked for this failure. An empty list means the text
        // was not taken as a sign-in problem, so the caller is not told of a refusal.
        const QStringList marked = ListingHooks::noteRealCallAuthFailure(remote, *detail);
        if (!marked.isEmpty() && onSignInRefused)
            onSignInRefused(*detail);
    }
    co_return std::nullopt;
}

// Sends fs unchanged, without prepareFs and without the sign-in gate, and builds the result from
// the Name and Root that come back.
QCoro::Task<std::optional<QString>> API::fetchNormalizedFs(QString fs)
{
    const RcReply response = co_await call(QStringLiteral("operations/fsinfo"), fsBody(fs));
    if (response.transportFailed()) {
        appLogWarning(QStringLiteral("fetchNormalizedFs: ") + fs + QStringLiteral(": ") + response.errorText);
        co_return std::nullopt;
    }
    if (!response.isOk()) {
        appLogWarning(QStringLiteral("fetchNormalizedFs: ") + fs + QStringLiteral(" answered ") + status(response));
        co_return std::nullopt;
    }
    const auto& json = response.answer;
    const auto name = jsonread::lenient::text(json, "Name");
    const auto root = jsonread::lenient::text(json, "Root");
    // Both parts are required, since a string made from one of them could denote another place.
    if (!name || !root) {
        appLogWarning(QStringLiteral("fetchNormalizedFs: ") + fs + QStringLiteral(": the answer has no Name and Root"));
        co_return std::nullopt;
    }
    // Inside an API function the unqualified name finds the hook API::normalizedFsString first,
    // not the free function that its default calls. A replaced hook therefore takes effect here
    // too.
    co_return normalizedFsString(*name, *root);
}

// Folds "could not ask" and "there are none" into one empty list. Code that must tell them apart,
// for instance before dropping data of vanished remotes, needs fetchRemoteNames.
QCoro::Task<QStringList> API::fetchRemoteItems()
{
    const std::optional<QStringList> names = co_await fetchRemoteNames();
    co_return names.value_or(QStringList());
}

// The log lines carry the label fetchRemoteItems, so search for that name when tracing a failure
// of this method.
QCoro::Task<std::optional<QStringList>> API::fetchRemoteNames()
{
    RcRequestOptions options;
    options.noBody = true;
    const RcReply response
        = co_await call(QStringLiteral("config/listremotes"), nlohmann::ordered_json::object(), options);
    if (response.transportFailed()) {
        logOperationError(QStringLiteral("fetchRemoteItems"), response.errorText);
        co_return std::nullopt;
    }
    if (!response.isOk()) {
        logOperationError(QStringLiteral("fetchRemoteItems"),
                          QStringLiteral("Status Code: ") + status(response));
        co_return std::nullopt;
    }
    const auto& json = response.answer;
    if (!json.is_object()) {
        logError(QStringLiteral("fetchRemoteItems - Failed to parse JSON. Response body: ") + _readBody(response));
        logError(QStringLiteral("fetchRemoteItems - Error: Exception: Failed to parse JSON response"));
        co_return std::nullopt;
    }
    const auto remotes = json.find("remotes");
    // An object without a "remotes" array, for instance with null there, means that no remotes are
    // configured. That is a valid result, hence an empty list and not none.
    if (remotes == json.end() || !remotes->is_array()) {
        appLogInfo(QStringLiteral("fetchRemoteItems - No remotes found"));
        co_return QStringList();
    }
    QStringList names;
    // Entries that are not strings are skipped one by one; get<std::string>() would throw on them.
    for (const auto& name : *remotes)
        if (name.is_string())
            names.append(QString::fromStdString(name.get<std::string>()));
    co_return names;
}

// Returns an empty object on any failure. A successful answer has at least the key "remoteName",
// so the two can be told apart.
QCoro::Task<nlohmann::ordered_json> API::fetchRemoteDetails(QString name)
{
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["name"] = name.toStdString();
    const RcReply response = co_await call(QStringLiteral("config/get"), std::move(body));
    if (response.transportFailed()) {
        logOperationError(QStringLiteral("fetchRemoteDetails"), response.errorText);
        co_return nlohmann::ordered_json::object();
    }
    // A copy, because the response is const and a key is added below.
    nlohmann::ordered_json json = response.answer;
    if (!response.isOk() || !json.is_object()) {
        logError(QStringLiteral("Failed to fetch details for ") + name + QStringLiteral(". Status Code: ")
                 + status(response) + QStringLiteral(", Response: ") + _readBody(response));
        co_return nlohmann::ordered_json::object();
    }
    // rclone's answer holds the settings but not the name they belong to, so the name is added
    // here. A setting that happened to have this key would be overwritten.
    json["remoteName"] = name.toStdString();
    co_return json;
}

// Runs without a time limit and gives an empty list on failure, without a log line of its own.
QCoro::Task<QList<nlohmann::ordered_json>> API::fetchProviders()
{
    RcRequestOptions options;
    options.limit = RcTimeLimit::none;
    const RcReply response
        = co_await call(QStringLiteral("config/providers"), nlohmann::ordered_json::object(), options);
    QList<nlohmann::ordered_json> providers;
    if (!response.isOk())
        co_return providers;
    const auto& json = response.answer;
    // The contains() test must stay in front: operator[] on a const JSON object has undefined
    // behaviour for a missing key, whereas on a mutable one it would insert null.
    if (!json.is_object() || !json.contains("providers") || !json["providers"].is_array())
        co_return providers;
    for (const auto& provider : json["providers"])
        providers.append(provider);
    co_return providers;
}

// Gives none for every failure. An answer that is no object is the one case here that is not
// logged.
QCoro::Task<std::optional<RcloneOptionsInfo>> API::fetchOptionsInfo()
{
    const RcReply response = co_await call(QStringLiteral("options/info"));
    if (response.transportFailed()) {
        appLogWarning(QStringLiteral("options/info error: ") + response.errorText);
        co_return std::nullopt;
    }
    if (!response.isOk()) {
        appLogWarning(QStringLiteral("options/info failed: status ") + status(response));
        co_return std::nullopt;
    }
    const auto& json = response.answer;
    if (!json.is_object())
        co_return std::nullopt;
    co_return RcloneOptionsInfo::fromJson(json);
}

// Only an answer that names a config file returns early. A transport failure, a bad status and an
// answer without the key all run on to the settings, which yield a path for the embedded daemon
// only.
QCoro::Task<QString> API::getConfigPath()
{
    const RcReply response = co_await call(QStringLiteral("config/paths"));
    if (response.transportFailed())
        logOperationError(QStringLiteral("getConfig"), response.errorText);
    else if (!response.isOk())
        logError(QStringLiteral("Failed to fetch config path. Status Code: ") + status(response));
    else if (const auto config = jsonread::lenient::text(response.answer, "config"))
        co_return *config;
    // Daemons without config/paths: the embedded daemon's settings still know it.
    co_return configPathFromSettings();
}

QCoro::Task<QString> API::coreCommandConfigPath()
{
    // Read before the call is awaited, so that switching connections in the meantime does not
    // change which daemon this flag describes.
    const ConnectionPtr selected = RcClientContext::selectedConnection();
    const bool embedded = selected && selected->isInternal;
    const RcReply response = co_await call(QStringLiteral("config/paths"));
    if (response.isOk()) {
        // An empty path is treated like a missing one, because the result is meant for --config.
        // The search then goes on as if the daemon had not answered.
        if (const auto config = jsonread::lenient::text(response.answer, "config"); config && !config->isEmpty())
            co_return *config;
    }
    if (embedded) {
        // rclone 1.60.1 cannot say, but its supervision started it and
        // found the file it reads: the chosen one or rclone's default.
        const QString started = RcClientContext::startedConfigLocation().trimmed();
        if (!started.isEmpty())
            co_return started;
        // Tried after the started location: settings may have been edited since the daemon was
        // started, and the file it was started with is the better evidence of what it reads.
        const QString saved = configPathFromSettings();
        if (!saved.isEmpty())
            co_return saved;
    }
    // Picks the most specific explanation: the transport error, then the daemon's own error, then
    // a general text with the status code. An OK answer that names no file ends in the last
    // branch.
    QString reason;
    if (response.transportFailed())
        reason = response.errorText;
    else if (response.error && !response.isOk())
        reason = *response.error;
    else
        reason = textsOf().daemonConfigFileNotNamed(QStringLiteral("config/paths"), response.statusCode);
    const QString message = textsOf().daemonConfigFileUnknown(reason);
    appLogWarning(message);
    // Throws instead of returning an empty path, so that a caller cannot go on without --config by
    // oversight.
    throw RcloneCallError(message);
}

QCoro::Task<std::optional<RcloneConfigPaths>> API::getRcloneConfigPaths()
{
    const std::optional<nlohmann::ordered_json> answer = co_await callJson(
        QStringLiteral("getRcloneConfigPaths"), QStringLiteral("fetch config paths"), QStringLiteral("config/paths"));
    if (!answer || !answer->is_object())
        co_return std::nullopt;
    const nlohmann::ordered_json& json = *answer;
    // The initialisers follow the member order cache, config, temp. All three have the same type,
    // so a swap would compile without complaint. Each stays empty on its own when the answer lacks
    // it.
    co_return RcloneConfigPaths { jsonread::lenient::text(json, "cache"), jsonread::lenient::text(json, "config"), jsonread::lenient::text(json, "temp") };
}

QCoro::Task<std::optional<DiskUsage>> API::getDiskUsage(QString dir)
{
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["dir"] = dir.toStdString();
    const std::optional<nlohmann::ordered_json> answer = co_await callJson(
        QStringLiteral("getDiskUsage"), QStringLiteral("fetch stats"), QStringLiteral("core/du"), std::move(body));
    if (!answer || !answer->is_object())
        co_return std::nullopt;
    // Conversion may throw on an object with unexpected contents. That is logged and becomes none,
    // like the other failures here.
    try {
        co_return DiskUsage::fromJson(*answer);
    } catch (const std::exception& error) {
        logOperationError(QStringLiteral("getDiskUsage"), QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

// Joins a file system and a path into the one string that operations/size takes. For a local fs
// the path is made absolute: "home/me" becomes "/home/me", "C:/data" stays because of its colon,
// and an empty path becomes "/". For a remote one leading slash goes, so "/docs" becomes "docs"
// and is appended right after the prepared fs.
QString API::sizeFs(const QString& fs, const QString& path)
{
    const QString prepared = prepareFs(fs);
    QString tail = path;
    // The test looks at the fs as the caller gave it, not at the prepared form.
    if (isLocalFs(fs)) {
        if (!tail.startsWith(QLatin1Char('/')) && !tail.contains(QLatin1Char(':')))
            tail.prepend(QLatin1Char('/'));
    } else if (tail.startsWith(QLatin1Char('/'))) {
        tail.remove(0, 1);
    }
    return prepared + tail;
}

// Has no time limit, since rclone has to walk the whole tree to add it up and that can take long
// on a large remote.
QCoro::Task<std::optional<QMap<QString, qint64>>> API::getSize(QString fs, QString path)
{
    RcRequestOptions options;
    options.limit = RcTimeLimit::none;
    const RcReply response = co_await call(QStringLiteral("operations/size"), fsBody(sizeFs(fs, path)), options);
    if (response.transportFailed()) {
        logOperationError(QStringLiteral("getSize"), response.errorText);
        co_return std::nullopt;
    }
    if (!response.isOk()) {
        logError(QStringLiteral("Failed to get size. Status Code: ") + status(response));
        co_return std::nullopt;
    }
    const auto& json = response.answer;
    // Both keys exist from the start, so callers can read them without a check. A figure missing
    // from an OK answer therefore reads as 0, while none is kept for a failed call.
    QMap<QString, qint64> size { { QStringLiteral("bytes"), 0 }, { QStringLiteral("count"), 0 } };
    if (json.is_object()) {
        size[QStringLiteral("bytes")] = qint64(jsonread::lenient::real(json, "bytes").value_or(0));
        size[QStringLiteral("count")] = qint64(jsonread::lenient::real(json, "count").value_or(0));
    }
    co_return size;
}

QCoro::Task<void> API::getTotalSize(QString fs, QPointer<QObject> element)
{
    // Refusal ends the method silently: nothing is added to the counter and nothing is thrown,
    // unlike in fetchRemoteAbout.
    const SignInGate gate = co_await SignInHooks::admit(fs, false);
    if (!gate.isAllowed())
        co_return;
    const std::optional<nlohmann::ordered_json> answer
        = co_await callJson(QStringLiteral("getTotalSize"), QStringLiteral("getTotalSize"),
                            QStringLiteral("operations/size"), fsBody(_withDropboxBusinessRoot(fs)));
    // The answer counts only while the caller's context lives: the compare
    // drops it when a newer run has started.
    if (answer && answer->is_object() && element)
        addCompareFileCount(element, qint64(jsonread::lenient::real(*answer, "count").value_or(0)));
}

QCoro::Task<std::optional<QString>> API::getPublicLink(QString fs, QString path)
{
    // Here fs and path travel in separate keys, "fs" and "remote", and are not joined as sizeFs
    // does for a size query.
    nlohmann::ordered_json body = fsBody(prepareFs(fs));
    body["remote"] = path.toStdString();
    const RcReply response = co_await call(QStringLiteral("operations/publiclink"), std::move(body));
    if (response.transportFailed()) {
        logOperationError(QStringLiteral("getPublicLink"), response.errorText);
        co_return QString();
    }
    if (!response.isOk()) {
        logError(QStringLiteral("Failed to fetch public link for ") + fs + QStringLiteral(". Status Code: ")
                 + status(response));
        co_return QString();
    }
    // Reached only for an OK answer. Without a url the result is none, while the failures above
    // gave the empty text, so callers must test for both.
    if (const auto url = jsonread::lenient::text(response.answer, "url"))
        co_return *url;
    logError(QStringLiteral("No public link found in the response for ") + fs);
    co_return std::nullopt;
}

// Works in two steps: fsinfo tells whether the remote supports "about" at all, and only then is
// the quota requested. A remote without that feature gives a plain RemoteAbout, a failed request
// one with unavailable set, and a held-back sign-in, a refusal during fsinfo or a timeout of the
// quota call throws.
QCoro::Task<RemoteAbout> API::fetchRemoteAbout(QString remote)
{
    if (remote == kPhotoLibraryRemote)
        co_return RemoteAbout();
    const SignInGate gate = co_await SignInHooks::admit(remote, false);
    if (!gate.isAllowed())
        throw SignInGateException(gate);

    // _fetchFsInfo returns none both for a refused sign-in and for any other failure. This shared
    // slot tells them apart: the callback fills it only on a refusal. The callback is copied into
    // a std::function, so it shares ownership of the slot instead of referring to a local
    // variable.
    auto refused = std::make_shared<std::optional<QString>>();
    SignInRefused keep = [refused](const QString& detail) { *refused = detail; };
    const std::optional<nlohmann::ordered_json> features = co_await _fetchFsInfo(remote, keep);
    if (*refused)
        throw RcloneCallError(**refused);
    // When fsinfo failed for some other reason the features are unknown, not absent, so the quota
    // is requested anyway.
    if (features) {
        const auto featureMap = features->find("Features");
        bool about = false;
        // The type checks guard get<bool>(), which throws on other types. A missing "Features" or
        // "About" counts as unsupported, and the second request is saved.
        if (featureMap != features->end() && featureMap->is_object()) {
            const auto entry = featureMap->find("About");
            about = entry != featureMap->end() && entry->is_boolean() && entry->get<bool>();
        }
        if (!about)
            co_return RemoteAbout();
    }

    const RcReply response = co_await call(QStringLiteral("operations/about"), fsBody(prepareFs(remote)));
    // Tested ahead of the general transport check so that a timeout reaches the caller as its own
    // exception type and not as an unavailable result.
    if (response.timedOut)
        throw RcTimeoutError(
            (QStringLiteral("Failed to fetch data for ") + remote + QStringLiteral(" within the given time"))
                .toStdString());
    // Shared result for the failures below. The flag separates "could not be read" from the plain
    // RemoteAbout returned for an unsupported remote.
    RemoteAbout failed;
    failed.unavailable = true;
    if (response.transportFailed()) {
        logOperationError(QStringLiteral("fetchRemoteAbout"), response.errorText);
        co_return failed;
    }
    // An OK status with an answer that is no object, or that carries an error, still counts as
    // failed; fromJson would turn it into a set of unknown figures without the flag.
    if (response.isOk())
        co_return response.isObject() && !response.error ? RemoteAbout::fromJson(response.answer) : failed;
    const QString detail = scrubDaemonAnswer(rcErrorDetail(QString::fromUtf8(response.body)).value_or(QString()));
    // Falls back to the bare status when the body holds no usable error text: with status 500 and
    // no detail the log shows "HTTP 500".
    const QString shown = detail.isEmpty() ? QStringLiteral("HTTP ") + status(response) : detail;
    logError(QStringLiteral("Failed to fetch about for ") + remote + QStringLiteral(". Status Code: ")
             + status(response) + QStringLiteral(", Response: ") + shown);
    // Only real error text is passed on, never the "HTTP ..." substitute, as the hook judges by
    // the daemon's wording.
    if (!detail.isEmpty())
        ListingHooks::noteRealCallAuthFailure(remote, detail);
    co_return failed;
}

// Each failure throws, so an empty object can only mean that the daemon itself answered with one,
// not that the dump could not be read.
QCoro::Task<nlohmann::ordered_json> API::fetchConfigDump()
{
    const RcReply response = co_await call(QStringLiteral("config/dump"));
    if (response.transportFailed())
        throw RcloneCallError(response.errorText, true);
    if (!response.isOk())
        throw RcloneCallError(QStringLiteral("config/dump failed. Status Code: ") + status(response));
    if (!response.isJson())
        throw RcloneCallError(QStringLiteral("config/dump failed: the answer is no JSON"));
    co_return response.answer;
}

// False covers an unreachable daemon as well as a bad status; only the log tells them apart.
QCoro::Task<bool> API::clearFsCache()
{
    const RcReply response = co_await call(QStringLiteral("fscache/clear"));
    if (response.transportFailed()) {
        logError(QStringLiteral("Failed to clearFsCache - Error: ") + response.errorText);
        co_return false;
    }
    if (!response.isOk()) {
        logError(QStringLiteral("Failed to clearFsCache. Status Code: ") + status(response));
        co_return false;
    }
    co_return true;
}

namespace {

// Adds to the public result the one fact it cannot express: with no answer its status code is 0
// whether the port refused the connection or the request timed out.
struct VersionCall {
    GetVersionResult result;
    bool refused = false;
};

// Common core of getVersion, probeVersion and probeConnectionVersion. The record is updated on
// success and failure alike. A set context adds entries to the call log; probing makes a refused
// connection an expected outcome that is reported by refusedMessage, if given, and not as an
// error.
QCoro::Task<VersionCall> versionCall(std::shared_ptr<ConnectionInfo> connection, QPointer<QObject> context,
                                     bool probing, std::optional<QString> refusedMessage)
{
    VersionCall call;
    if (!connection) {
        call.result.message = QStringLiteral("No connection");
        co_return call;
    }
    // The address as the user has currently entered it.
    auto asEntered = std::make_shared<ConnectionInfo>();
    // The request uses a copy, so an address still being edited does not get into the record. The
    // version, system and certificate found are written to the original below.
    asEntered->copy(*connection);
    asEntered->setRemoteAddress(connection->editBuffers().remoteAddress);
    RcRequestOptions options;
    options.connection = asEntered;
    options.noBody = false;
    const RcReply response = co_await API::call(QStringLiteral("core/version"), nlohmann::ordered_json::object(),
                                                options);
    const QString kind = QStringLiteral("getVersion");
    if (response.isOk()) {
        const auto& json = response.answer;
        const QString os = jsonread::lenient::text(json, "os").value_or(QString());
        const QString version = jsonread::lenient::text(json, "version").value_or(QString());
        // Both values come from the same answer and replace the old ones. A field the answer lacks
        // is stored as empty text.
        connection->setOs(os);
        connection->setRcloneVersion(version);
        // First use with certificate checks off: this certificate is the one
        // the connection accepts from now on.
        if (connection->disableSSLVerification && connection->certificateSha256().isEmpty()
            && !response.peerCertificateSha256.isEmpty())
            connection->setCertificateSha256(response.peerCertificateSha256);
        // Checked after the await, not before: the object may have been destroyed while the
        // request ran, and the QPointer is null then.
        if (context)
            APICallLogWriter::add(context, QStringLiteral("INFO"), kind, OperationStatus::success,
                            QString::fromUtf8(response.body));
        // Fields in order: answered, status code, message, version. probeConnectionVersion
        // recognises success by exactly this 200.
        call.result = { true, 200, std::nullopt, version };
        co_return call;
    }
    // A failed read leaves the known system alone: the saved mounts are keyed
    // by it and would no longer belong to this connection.
    connection->setRcloneVersion(QStringLiteral("N/A"));
    // The daemon is there but did not give its version. With status 401, for example, the result
    // is answered = true, statusCode = 401 and version "N/A", so callers can tell it from a daemon
    // that did not answer.
    if (response.hasStatus()) {
        const QString body = API::_readBody(response);
        API::logError(QStringLiteral("Failed to getVersion. Status Code: ") + status(response)
                      + QStringLiteral(", Response: ") + body);
        if (context)
            APICallLogWriter::add(context, QStringLiteral("ERROR"), kind, OperationStatus::failed,
                            QStringLiteral("Status Code: ") + status(response));
        call.result = { true, response.statusCode, QStringLiteral("Failed to getVersion. Response: ") + body,
                        QStringLiteral("N/A") };
        co_return call;
    }
    // Must be set before the early return below, since probeConnectionVersion reads it after a
    // probe.
    call.refused = response.connectionRefused();
    call.result = { false, 0, response.errorText, QStringLiteral("N/A") };
    // Returning here keeps repeated probes of a daemon that is not running yet from filling the
    // error log. Timeouts and other failures are logged even while probing.
    if (probing && call.refused) {
        if (refusedMessage)
            appLogInfo(*refusedMessage);
        co_return call;
    }
    if (response.timedOut) {
        API::logError(QStringLiteral("getVersion - Error: Request timed out"));
        if (context)
            APICallLogWriter::add(context, QStringLiteral("ERROR"), QStringLiteral("getVersion timed out"),
                            OperationStatus::exception, response.errorText);
    } else {
        API::logError(QStringLiteral("getVersion - Error: SocketException: ") + response.errorText);
        if (context)
            APICallLogWriter::add(context, QStringLiteral("ERROR"), kind, OperationStatus::exception, response.errorText);
    }
    co_return call;
}

} // namespace

QCoro::Task<GetVersionResult> API::getVersion(std::shared_ptr<ConnectionInfo> connection, QPointer<QObject> context)
{
    const VersionCall call = co_await versionCall(std::move(connection), std::move(context), false, std::nullopt);
    co_return call.result;
}

// Passes no context, so a probe leaves no entries in the call log, though it still updates the
// record.
QCoro::Task<GetVersionResult> API::probeVersion(std::shared_ptr<ConnectionInfo> connection,
                                                std::optional<QString> refusedMessage)
{
    const VersionCall call = co_await versionCall(std::move(connection), nullptr, true, std::move(refusedMessage));
    co_return call.result;
}

// True for status 200 only; an answer with 401 is false. With countRefusedAsAnswer a refused
// connection also gives true, for callers to whom a definite refusal is as good as a reply. A
// timeout is false either way.
QCoro::Task<bool> probeConnectionVersion(ConnectionPtr record, bool countRefusedAsAnswer)
{
    const VersionCall call = co_await versionCall(std::move(record), nullptr, true, std::nullopt);
    co_return call.result.statusCode == 200 || (countRefusedAsAnswer && call.refused);
}

QCoro::Task<QString> API::getCommandHelp(QString command)
{
    try {
        const QString executable = co_await rcloneExecutable();
        // The command is one argument and is not split at blanks, so "config create" would reach
        // rclone as a single word.
        const QStringList arguments { command, QStringLiteral("--help") };
        ProcessRunOptions options;
        options.stdoutEncoding = ProcessOutputEncoding::lenientUtf8;
        options.stderrEncoding = ProcessOutputEncoding::lenientUtf8;
        const ProcessResult result = co_await runProcessWithTimeout(executable, arguments, helpTimeLimit, options);
        // A non-zero exit discards whatever was printed to stdout; only stderr is kept, for the
        // log.
        if (result.exitCode != 0) {
            logError(QStringLiteral("getCommandHelp - Command exited with code ") + QString::number(result.exitCode)
                     + QStringLiteral(": ") + result.stderrText);
            co_return QString();
        }
        co_return QString(result.stdoutText);
    } catch (const std::exception& error) {
        logOperationError(QStringLiteral("getCommandHelp"), QString::fromUtf8(error.what()));
        co_return QString();
    }
}

// Turns the command table of rclone's help into names and descriptions. Between the heading and
// the closing "Use "rclone" line, each non-blank line is one command: "  copy      Copy files from
// source" gives the name "copy" and the description "Copy files from source". Without the heading
// the list is empty.
QList<RcloneCommand> API::parseRcloneCommands(const QString& helpText)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QList<RcloneCommand> commands;
    bool inSection = false;
    for (const QString& line : helpText.split(QLatin1Char('\n'))) {
        // rclone writes "Available Commands:"; match without regard to case.
        if (line.startsWith(QStringLiteral("Available commands:"), Qt::CaseInsensitive)) {
            inSection = true;
            continue;
        }
        if (!inSection)
            continue;
        // Trimming removes the indentation of the table and also the carriage return that
        // splitting at line feeds leaves behind on Windows.
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        // Must come before the line is split, or the closing hint would be listed as a command
        // named "Use".
        if (trimmed.startsWith(QStringLiteral("Use \"rclone"))) {
            inSection = false;
            continue;
        }
        // A trimmed, non-empty line has at least one word, so takeFirst() has something to take.
        // Joining with single blanks also collapses runs of blanks within the description.
        QStringList words = trimmed.split(blanks, Qt::SkipEmptyParts);
        const QString name = words.takeFirst();
        commands.append({ name, words.join(QLatin1Char(' ')) });
    }
    return commands;
}

// Runs "rclone help" and parses its output. An empty list can mean a failed start, a non-zero exit
// or a help text without the expected heading; the first two are logged.
QCoro::Task<QList<RcloneCommand>> API::getRcloneCommands()
{
    try {
        const QString executable = co_await rcloneExecutable();
        const QStringList arguments { QStringLiteral("help") };
        ProcessRunOptions options;
        options.stdoutEncoding = ProcessOutputEncoding::lenientUtf8;
        options.stderrEncoding = ProcessOutputEncoding::lenientUtf8;
        const ProcessResult result = co_await runProcessWithTimeout(executable, arguments, helpTimeLimit, options);
        if (result.exitCode != 0) {
            logError(QStringLiteral("getRcloneCommands - Command exited with code ")
                     + QString::number(result.exitCode) + QStringLiteral(": ") + result.stderrText);
            co_return QList<RcloneCommand>();
        }
        co_return parseRcloneCommands(result.stdoutText);
    } catch (const std::exception& error) {
        logOperationError(QStringLiteral("getRcloneCommands"), QString::fromUtf8(error.what()));
        co_return QList<RcloneCommand>();
    }
}

} // namespace cirrodesk
