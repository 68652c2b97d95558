/*
 * Builds the daemon requests that list a folder, probe a remote, look up a path and collect the
 * files on a copy's destination, and turns the answers into rows, items or errors. Folder listings
 * go through the retrying engine and report failure in a ListingStatus; the probes and checks send
 * their request once and throw or answer "unknown". List requests carry a fresh stats group,
 * because rclone may count an error there while answering with success. Reading a group also
 * deletes it, so it must come after the listing and happen once. Photo library folders leave this
 * path early and are read through PhotoLibraryHooks.
 */
#include "rc/api_listings.h"
#include "rc/api_job_options.h"
#include "rc/api_paths.h"
#include "rc/api_transport.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "rc/rc_error_text.h"

#include <QDateTime>
#include <QObject>
#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace API {
// Declared here because api_listings.h does not name them, and a definition written as API::name
// needs an earlier declaration in the namespace.
void _deleteStatsGroup(QString group);
bool _isEmptyList(const nlohmann::ordered_json& answer);
} // namespace API

// Callers must await the gate and test isAllowed() before they send; the hook itself holds nothing
// back.
decltype(API::SignInHooks::admit) API::SignInHooks::admit {
    "API::SignInHooks::admit", realDefault, [](QString text, bool sendOnConnectionFailure) {
        return api_detail::defaultAdmit(std::move(text), sendOnConnectionFailure);
    }
};

// While this answers false, folders are treated as rclone remotes and the two hooks below are not
// asked.
decltype(API::PhotoLibraryHooks::isPhotoLibrary) API::PhotoLibraryHooks::isPhotoLibrary {
    "API::PhotoLibraryHooks::isPhotoLibrary", [](const FileItem&) { return false; }
};
decltype(API::PhotoLibraryHooks::adapterPresent) API::PhotoLibraryHooks::adapterPresent {
    "API::PhotoLibraryHooks::adapterPresent", [] { return false; }
};
decltype(API::PhotoLibraryHooks::listDirectory) API::PhotoLibraryHooks::listDirectory {
    "API::PhotoLibraryHooks::listDirectory",
    [](QString) -> QCoro::Task<QList<FileItem>> { co_return QList<FileItem>(); }
};

namespace {

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A stats request that failed, or an answer of an unexpected shape, counts as "no error known", so
// it does not turn a good listing into a failure. With errors at 2 and no usable lastError the
// text is "rclone counted 2 error(s) listing it".
std::optional<QString> errorOfGroupAnswer(const RcReply& response)
{
    if (!response.isOk())
        return std::nullopt;
    const auto& json = response.answer;
    if (!json.is_object())
        return std::nullopt;
    const auto errors = json.find("errors");
    if (errors == json.end() || !errors->is_number() || errors->get<double>() <= 0)
        return std::nullopt;
    const auto last = json.find("lastError");
    if (last != json.end() && last->is_string()) {
        // A lastError of nothing but white space is passed over in favour of the count.
        const QString text = QString::fromStdString(last->get<std::string>()).trimmed();
        if (!text.isEmpty())
            return text;
    }
    // Integers take their own path because QString::number(double) keeps six significant digits:
    // 1234567 would read 1.23457e+06.
    const QString count = errors->is_number_integer() ? QString::number(errors->get<qint64>())
                                                       : QString::number(errors->get<double>());
    return QStringLiteral("rclone counted ") + count + QStringLiteral(" error(s) listing it");
}

// The Path of every entry of the answer that is a file; a "directory not
// found" error is an empty destination.
QStringList filePathsFromListResponse(const RcReply& response)
{
    const auto error = response.failureText(
        QStringLiteral("Failed to list the destination (HTTP %1).").arg(response.statusCode));
    if (error) {
        // Told by rclone's wording, case-sensitively. Other failures throw, so that an unreadable
        // destination is not taken for an empty one.
        if (error->contains(QStringLiteral("directory not found")))
            return {};
        throw RcloneCallError(*error);
    }
    QStringList paths;
    const auto& json = response.answer;
    // An answer without a usable list gives no paths and no error.
    if (!json.is_object())
        return paths;
    const auto list = json.find("list");
    if (list == json.end() || !list->is_array())
        return paths;
    for (const auto& entry : *list) {
        if (!entry.is_object())
            continue;
        // An entry counts as a folder only when IsDir is a true boolean; if the field is missing
        // or of another type, the entry is kept as a file.
        const auto isDir = entry.find("IsDir");
        if (isDir != entry.end() && isDir->is_boolean() && isDir->get<bool>())
            continue;
        const auto path = entry.find("Path");
        if (path != entry.end() && path->is_string())
            paths.append(QString::fromStdString(path->get<std::string>()));
    }
    return paths;
}

// operations/list with no time limit, its transfers counted in the stats
// group `group`; a call that did not reach the daemon throws.
QCoro::Task<RcReply> listWithoutLimit(nlohmann::ordered_json body, QString group)
{
    // The caller must ask listingErrorOfStatsGroup() with this same name to see the errors of this
    // call.
    body["_group"] = group.toStdString();
    RcRequestOptions options;
    options.limit = RcTimeLimit::none;
    const RcReply response = co_await API::call(QStringLiteral("operations/list"), std::move(body), std::move(options));
    // Only a missing HTTP answer throws here. Error statuses are returned, since each caller words
    // them differently.
    if (response.transportFailed())
        throw RcloneCallError(response.errorText, true);
    co_return response;
}

} // namespace

// Lets the engine reach, through its hook, the same function that the checks below call directly.
QCoro::Task<std::optional<QString>> api_detail::defaultStatsGroupError(QString group)
{
    co_return co_await API::listingErrorOfStatsGroup(std::move(group));
}

QString API::listingStatsGroup()
{
    // The counter separates names made within the same microsecond, the time those of different
    // program runs. It is a plain static without a lock, so calls must not overlap on several
    // threads.
    static quint64 counter = 0;
    ++counter;
    return QStringLiteral("kxlist/") + QString::number(api_detail::defaultNowUs()) + QLatin1Char('-')
        + QString::number(counter);
}

void API::_deleteStatsGroup(QString group)
{
    // The name is a parameter and not a capture: parameters live in the coroutine's frame, whereas
    // captures would go with the lambda when this function returns, while the request may still be
    // running.
    auto run = [](QString name) -> QCoro::Task<void> {
        nlohmann::ordered_json body = nlohmann::ordered_json::object();
        body["group"] = name.toStdString();
        RcRequestOptions options;
        options.limit = RcTimeLimit::statsGroup;
        co_await call(QStringLiteral("core/stats-delete"), std::move(body), std::move(options));
    };
    // Not awaited, so the caller gets its answer without waiting for the deletion.
    runDetached(run(std::move(group)), QStringLiteral("Deleting a stats group"));
}

// Works only after the listing has ended, as the errors are still being counted until then. An
// empty result means that no error was found or that the group could not be read.
QCoro::Task<std::optional<QString>> API::listingErrorOfStatsGroup(QString group)
{
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["group"] = group.toStdString();
    RcRequestOptions options;
    options.limit = RcTimeLimit::statsGroup;
    const RcReply response = co_await call(QStringLiteral("core/stats"), std::move(body), std::move(options));
    const std::optional<QString> error = errorOfGroupAnswer(response);
    // Must follow the read, since deleting drops the counters. It also runs when the read failed,
    // so the group does not stay behind in the daemon.
    _deleteStatsGroup(group);
    co_return error;
}

// True only for a list that is present and empty. A missing list is not "empty", so the stats
// group is not asked for it.
bool API::_isEmptyList(const nlohmann::ordered_json& json)
{
    if (!json.is_object())
        return false;
    const auto list = json.find("list");
    return list != json.end() && list->is_array() && list->empty();
}

// The steps go from cheap to costly: photo library, cache, sign-in gate, then the daemon. Each
// early return gives empty or cached rows, and only those that are failures touch the status after
// its reset.
QCoro::Task<ListingRows> API::fetchChildRows(std::shared_ptr<const FileItem> parent, bool dirsOnly,
                                             ListingOptions options)
{
    const std::shared_ptr<ListingStatus> status = options.status;
    // Comes before the early returns, so that a status object used again does not still show the
    // result of an earlier listing.
    if (status)
        status->reset();
    if (!parent)
        co_return ListingRows();

    if (PhotoLibraryHooks::isPhotoLibrary(*parent)) {
        // Fails without a text, as there is no error message to pass on.
        if (!PhotoLibraryHooks::adapterPresent()) {
            if (status)
                status->failed = true;
            co_return ListingRows();
        }
        try {
            const QList<FileItem> entries = co_await PhotoLibraryHooks::listDirectory(parent->path);
            QList<FileItem> out;
            for (const FileItem& item : entries) {
                // The two filters are applied separately, so dirsOnly together with filesOnly
                // leaves nothing.
                if (dirsOnly && !item.isDir)
                    continue;
                if (options.filesOnly && item.isDir)
                    continue;
                out.append(item);
            }
            co_return ListingRows(out);
        } catch (const std::exception& error) {
            // The exception ends here and becomes a status, in line with how daemon failures are
            // reported.
            if (status) {
                status->failed = true;
                status->errorText = listingErrorText(QString::fromUtf8(error.what()));
            }
            co_return ListingRows();
        }
    }

    const QString remote = parent->remote;
    std::optional<QString> cacheKey;
    // cacheKey stays empty without useCache, which also keeps the engine from storing the result.
    if (options.useCache) {
        // Remote "nas" and path "docs" with dirsOnly alone give "nas:docs:true:false".
        cacheKey = remote + QLatin1Char(':') + parent->path + QLatin1Char(':') + flagText(dirsOnly) + QLatin1Char(':')
            + flagText(options.filesOnly);
        // A hit returns before the sign-in gate is asked, so no request goes out for it.
        if (auto cached = cachedListingRows(*cacheKey))
            co_return *cached;
    }
    // Without a remote there is nothing to ask. The status stays as reset, so this is not reported
    // as a failure.
    if (remote.isEmpty())
        co_return ListingRows();

    const SignInGate gate = co_await SignInHooks::admit(remote, options.sendOnConnectionFailure);
    // A held-back listing is recorded with the gate's reason and sends nothing to the remote.
    if (!gate.isAllowed()) {
        if (status)
            status->heldBackBy(gate);
        co_return ListingRows();
    }

    // The name goes both into the body and to the engine, which needs it to look up errors behind
    // an empty list. All attempts share it, because the body is sent again unchanged.
    const QString group = listingStatsGroup();
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["fs"] = prepareFs(remote).toStdString();
    body["remote"] = parent->path.toStdString();
    body["opt"] = _buildOptions(dirsOnly, options.filesOnly, options.hashType.has_value(),
                                options.hashType.value_or(QString()));
    body["_group"] = group.toStdString();
    // No cancellation object is passed, so a listing started here runs until it succeeds or its
    // attempts end.
    co_return co_await _retryRequest(QStringLiteral("operations/list"), std::move(body), parent, options.maxRetries,
                                     cacheKey, group, status);
}

QCoro::Task<QList<FileItem>> API::fetchChildFileItems(std::shared_ptr<const FileItem> parent, bool dirsOnly,
                                                      ListingOptions options)
{
    const ListingRows rows = co_await fetchChildRows(std::move(parent), dirsOnly, std::move(options));
    co_return rows.toItems();
}

// Returns normally when the remote answered and throws otherwise. It asks no sign-in gate itself,
// so a caller that needs one must ask first.
QCoro::Task<void> API::checkRemoteConnection(QString remote, std::optional<int> lowLevelRetries,
                                             std::optional<QString> probeTag)
{
    QString fs;
    if (probeTag) {
        // Builds an rclone connection string instead of using prepareFs(): "nas:" with tag "p1"
        // becomes "nas,description=p1:". The trailing colon has to go first because the parameter
        // belongs before it. The tag must hold no comma or colon, which would end the value early.
        fs = remote;
        if (fs.endsWith(QLatin1Char(':')))
            fs.chop(1);
        fs += QStringLiteral(",description=") + *probeTag + QLatin1Char(':');
    } else {
        fs = prepareFs(remote);
    }
    const QString group = listingStatsGroup();
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["fs"] = fs.toStdString();
    body["remote"] = "";
    body["opt"] = nlohmann::ordered_json::object();
    if (lowLevelRetries) {
        nlohmann::ordered_json config = nlohmann::ordered_json::object();
        // _config applies to this call alone and leaves the daemon's global settings as they are.
        config["LowLevelRetries"] = *lowLevelRetries;
        body["_config"] = config;
    }
    const RcReply response = co_await listWithoutLimit(std::move(body), group);
    if (const auto error = response.failureText(QStringLiteral("Failed to reach remote \"%1\" (HTTP %2).")
                                                    .arg(remote, QString::number(response.statusCode))))
        throw RcloneCallError(*error);
    // A root with entries proves that the remote was read. An empty one may hide a counted error,
    // so only then is the second request made.
    if (_isEmptyList(response.answer)) {
        if (const auto error = co_await listingErrorOfStatsGroup(group))
            throw RcloneCallError(*error);
    }
}

QCoro::Task<std::optional<FileItem>> API::checkFolderExists(QString fs, QString path)
{
    // Serves to ask isPhotoLibrary(), and is also the answer for the library's root.
    FileItem probe;
    probe.isDir = true;
    probe.remote = fs;
    probe.path = path;
    if (PhotoLibraryHooks::isPhotoLibrary(probe)) {
        // The photo library is no rclone remote: its folders are those the
        // photo adapter lists in the parent folder.
        if (!PhotoLibraryHooks::adapterPresent())
            throw RcloneCallError(QStringLiteral("The photo library is not set up."));
        // The root has no parent folder in which it could be looked up, so it is answered without
        // a listing.
        if (path.isEmpty()) {
            probe.id = path;
            probe.size = -1;
            co_return probe;
        }
        // "2024/May" gives parent "2024" and name "May". Without a slash the index is -1, so the
        // parent is empty and mid(0) takes the whole path.
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QString parent = slash < 0 ? QString() : path.left(slash);
        const QString name = path.mid(slash + 1);
        const QList<FileItem> entries = co_await PhotoLibraryHooks::listDirectory(parent);
        for (FileItem entry : entries) {
            if (!entry.isDir || entry.name != name)
                continue;
            if (entry.id.isEmpty())
                entry.id = entry.path;
            // The entry carries the remote the caller asked with, whatever the adapter put there.
            entry.remote = fs;
            co_return entry;
        }
        co_return std::nullopt;
    }
    const SignInGate gate = co_await SignInHooks::admit(fs, false);
    // Thrown and not answered as none, because a request that was held back says nothing about
    // whether the folder exists.
    if (!gate.isAllowed())
        throw SignInGateException(gate);
    nlohmann::ordered_json opt = nlohmann::ordered_json::object();
    opt["showOrigIDs"] = true;
    opt["showHash"] = false;
    // A file at this path therefore counts as no folder.
    opt["dirsOnly"] = true;
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["fs"] = prepareFs(fs).toStdString();
    body["remote"] = path.toStdString();
    body["opt"] = opt;
    RcRequestOptions options;
    options.limit = RcTimeLimit::none;
    const RcReply response = co_await call(QStringLiteral("operations/stat"), std::move(body), std::move(options));
    // Only an answer without an item means "no such folder"; a request that
    // failed says nothing about the folder.
    if (response.transportFailed())
        throw RcloneCallError(response.errorText, true);
    if (const auto error = response.failureText(QStringLiteral("Failed to read \"%1\" (HTTP %2).")
                                                    .arg(makeFsString(fs, path).first,
                                                         QString::number(response.statusCode))))
        throw RcloneCallError(*error);
    const auto& json = response.answer;
    if (!json.is_object())
        throw RcloneCallError(QStringLiteral("operations/stat answered no JSON object"));
    const auto item = json.find("item");
    // A missing item and a null one both mean that there is no such folder; other shapes throw
    // below.
    if (item == json.end() || item->is_null())
        co_return std::nullopt;
    if (!item->is_object())
        throw RcloneCallError(QStringLiteral("operations/stat answered an item that is no object"));
    FileItem result;
    try {
        // A conversion error is rethrown as RcloneCallError, so that callers need not know the
        // exceptions of the JSON reading.
        result = FileItem::fromJson(*item);
    } catch (const std::exception& error) {
        throw RcloneCallError(QStringLiteral("operations/stat answered an unreadable item: ")
                              + QString::fromUtf8(error.what()));
    }
    // Some remotes give no IDs, and the path then takes that place, as for photo folders above.
    if (result.id.isEmpty())
        result.id = result.path;
    result.remote = fs;
    co_return result;
}

// Has three answers: true for an item of either type, false when a readable answer holds none, and
// none when the gate, the request or the answer's shape leaves it open. Callers must not treat
// none as false.
QCoro::Task<std::optional<bool>> API::pathExists(QString fs, QString path)
{
    const SignInGate gate = co_await SignInHooks::admit(fs, false);
    if (!gate.isAllowed())
        co_return std::nullopt;
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["fs"] = prepareFs(fs).toStdString();
    body["remote"] = path.toStdString();
    const RcReply response = co_await call(QStringLiteral("operations/stat"), std::move(body));
    if (!response.isOk())
        co_return std::nullopt;
    const auto& json = response.answer;
    if (!json.is_object())
        co_return std::nullopt;
    const auto item = json.find("item");
    co_return item != json.end() && !item->is_null();
}

QCoro::Task<QStringList> API::listExistingFilePaths(QString dstFs, nlohmann::ordered_json extraFilter,
                                                    QPointer<QObject> context, QString srcFs)
{
    // Both names are adjusted before the filter is made, so that the filter and the listing refer
    // to the same destination.
    const QString destination = _withDropboxBusinessRoot(dstFs);
    const QString source = _withDropboxBusinessRoot(srcFs);
    const nlohmann::ordered_json filter = co_await copyFilterFor(source, destination, context, std::move(extraFilter));

    const QString group = listingStatsGroup();
    nlohmann::ordered_json opt = nlohmann::ordered_json::object();
    // One recursive call covers the whole tree. Times and MIME types are left out because only
    // Path and IsDir are read from the answer.
    opt["recurse"] = true;
    opt["filesOnly"] = true;
    opt["noModTime"] = true;
    opt["noMimeType"] = true;
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["fs"] = destination.toStdString();
    body["remote"] = "";
    body["opt"] = opt;
    // An empty filter is left out of the request.
    if (filter.is_object() && !filter.empty())
        body["_filter"] = filter;
    const RcReply response = co_await listWithoutLimit(std::move(body), group);
    // Comes first so that a failed listing throws its own error before the stats group is asked.
    const QStringList paths = filePathsFromListResponse(response);
    // Asked even when files were found, unlike in checkRemoteConnection(): a recursive listing can
    // lack a subfolder that could not be read, and its files would seem absent from the
    // destination. A destination reported as not found with an error status skips this and gives
    // an empty list.
    if (response.statusCode == 200) {
        if (const auto error = co_await listingErrorOfStatsGroup(group))
            throw RcloneCallError(*error);
    }
    co_return paths;
}

} // namespace cirrodesk
