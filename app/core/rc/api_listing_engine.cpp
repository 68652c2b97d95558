#include "rc/api.h"

#include "base/dprint.h"
#include "rc/rc_error_text.h"
#include "rc/remote_error_kind.h"

#include <QHash>
#include <QCoreApplication>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

namespace cirrodesk {

using namespace std::chrono_literals;

namespace {

constexpr qint64 kCacheLifetimeUs = 3'000'000;

QHash<QString, FileItemCacheEntry>& fileItemCache()
{
    // Interface thread only.
    static QHash<QString, FileItemCacheEntry> cache;
    return cache;
}

quint64 nextSerial()
{
    static quint64 serial = 0;
    return ++serial;
}

QString locationOf(const FileItem* parent)
{
    return parent ? parent->remote + QLatin1Char(':') + parent->path : QStringLiteral(":");
}

void markFailed(const std::shared_ptr<ListingStatus>& status, const std::optional<QString>& errorText,
                std::optional<RemoteErrorKind> kind)
{
    if (!status)
        return;
    status->failed = true;
    status->errorText = errorText;
    status->errorKind = kind;
}

// The items of a listing's answer, or why they cannot be read.
struct DecodedListingBody {
    QList<FileItem> items;
    std::optional<QString> error;
};

// Decodes an operations/list answer into items. Runs on a worker thread: a
// folder of a hundred thousand entries is tens of megabytes of JSON, which
// must not hold up the interface.
DecodedListingBody decodeListingBody(const QByteArray& body, const QString& remote,
                                     const std::shared_ptr<const FileItem>& parent)
{
    DecodedListingBody decoded;
    try {
        const auto json = nlohmann::ordered_json::parse(body.constBegin(), body.constEnd(), nullptr, false);
        if (json.is_discarded()) {
            decoded.error = QStringLiteral("the answer is no JSON");
            return decoded;
        }
        const auto& list = json.at("list");
        decoded.items.reserve(qsizetype(list.size()));
        for (const auto& entry : list) {
            FileItem item = FileItem::fromJson(entry);
            if (item.id.isEmpty())
                item.id = item.path;
            item.remote = remote;
            item.parent = parent;
            decoded.items.append(std::move(item));
        }
    } catch (const std::exception& error) {
        decoded.items.clear();
        decoded.error = QString::fromUtf8(error.what());
    }
    return decoded;
}

} // namespace

std::optional<QList<FileItem>> API::cachedFileItems(const QString& key)
{
    const auto it = fileItemCache().constFind(key);
    if (it == fileItemCache().constEnd())
        return std::nullopt;
    if (ListingHooks::nowUs() - it->storedAtUs > kCacheLifetimeUs)
        return std::nullopt;
    return QList<FileItem>(it->items);
}

void API::clearFileItemCache()
{
    fileItemCache().clear();
}

void API::storeInCache(const QString& key, const QList<FileItem>& items)
{
    FileItemCacheEntry entry;
    entry.items = items;
    entry.storedAtUs = ListingHooks::nowUs();
    entry.serial = nextSerial();
    const quint64 serial = entry.serial;
    fileItemCache().insert(key, std::move(entry));
    QTimer::singleShot(std::chrono::milliseconds(kCacheLifetimeUs / 1000), QCoreApplication::instance(), [key, serial] {
        const auto it = fileItemCache().constFind(key);
        if (it != fileItemCache().constEnd() && it->serial == serial)
            fileItemCache().remove(key);
    });
}

QCoro::Task<QList<FileItem>> API::_retryRequest(QString command, nlohmann::ordered_json body,
                                                std::shared_ptr<const FileItem> parent, int maxRetries,
                                                std::optional<QString> cacheKey, QString statsGroup,
                                                std::shared_ptr<ListingStatus> status,
                                                std::shared_ptr<RcCancellation> cancellation)
{
    const QString remote = parent ? parent->remote : QString();
    const QString location = locationOf(parent.get());
    if (maxRetries <= 0) {
        markFailed(status, std::nullopt, std::nullopt);
        co_return {};
    }

    int attempts = 0;
    std::chrono::milliseconds wait = 1s;
    while (attempts < maxRetries) {
        ++attempts;
        RcRequestOptions options;
        options.limit = RcTimeLimit::none;
        options.cancellation = cancellation;
        RcResponse raw = co_await post(command, body, options);
        std::optional<DecodedListingBody> decoded;
        if (raw.isOk())
            decoded = co_await QtConcurrent::run(decodeListingBody, raw.body, remote, parent);
        const RcReply response = decoded ? RcReply() : RcReply::of(std::move(raw));

        std::optional<QString> replyError; // rclone's text or "HTTP <status>"
        QString error;
        if (decoded) {
            if (decoded->error) {
                error = *decoded->error;
            } else {
                QList<FileItem> items = std::move(decoded->items);
                if (items.isEmpty() && !statsGroup.isEmpty()) {
                    if (const auto groupError = co_await ListingHooks::statsGroupError(statsGroup)) {
                        logError(QStringLiteral("fetchChildFileItems - could not list ") + location
                                 + QStringLiteral(": ") + *groupError);
                        ApiCallLog::add(ApiCallLog::mainPageContext(), QStringLiteral("ERROR"),
                                        QStringLiteral("File List"), OperationStatus::failed,
                                        QStringLiteral("Failed to list ") + location + QStringLiteral(": ")
                                            + *groupError);
                        markFailed(status, *groupError, classifyRemoteError(*groupError));
                        co_return {};
                    }
                }
                if (cacheKey)
                    storeInCache(*cacheKey, items);
                const QStringList targets = ListingHooks::signInTargetsOf(remote);
                if (!targets.isEmpty()) {
                    ListingHooks::fetchFsInfo(remote);
                    for (const QString& target : targets)
                        ListingHooks::fetchFsInfo(target);
                }
                co_return items;
            }
        } else if (response.hasStatus() && response.statusCode == 404) {
            logError(QStringLiteral("fetchChildFileItems - directory not found: ") + location);
            ApiCallLog::add(ApiCallLog::mainPageContext(), QStringLiteral("ERROR"), QStringLiteral("File List"),
                            OperationStatus::failed, QStringLiteral("Directory not found: ") + location);
            const QString text = *response.failureText(QStringLiteral("HTTP 404"));
            if (status) {
                status->notFound = true;
                markFailed(status, text, classifyRemoteError(text));
            }
            co_return {};
        } else if (response.cancelled) {
            // Whoever asked for the listing no longer wants it: nothing failed,
            // and nothing is logged, retried or held against the remote.
            if (status)
                status->cancelled = true;
            co_return {};
        } else if (response.hasStatus()) {
            replyError = response.failureText(QStringLiteral("HTTP ") + QString::number(response.statusCode));
            error = *replyError;
        } else {
            error = response.errorText;
        }

        // A failed attempt.
        const QString message = replyError ? *replyError : listingErrorText(error);
        const std::optional<RemoteErrorKind> kind
            = replyError ? std::optional(classifyRemoteError(*replyError)) : std::nullopt;
        logError(QStringLiteral("fetchChildFileItems - An error occurred: ") + error);

        QStringList authRemotes;
        if (kind == RemoteErrorKind::authFailed)
            authRemotes = ListingHooks::noteRealCallAuthFailure(remote, *replyError);
        const QStringList unreachable = ListingHooks::noteRealCallConnectionFailure(remote, replyError);

        const bool retry = attempts < maxRetries && kind != RemoteErrorKind::authFailed && unreachable.isEmpty();
        if (retry) {
            co_await ListingHooks::wait(wait);
            wait = std::min<std::chrono::milliseconds>(wait * 2, 5s);
            continue;
        }
        ApiCallLog::add(ApiCallLog::mainPageContext(), QStringLiteral("ERROR"), QStringLiteral("File List"),
                        OperationStatus::failed,
                        QStringLiteral("Failed to fetch file items after ") + QString::number(attempts)
                            + QStringLiteral(" attempts: ") + location);
        markFailed(status, message, kind);
        if (status && !authRemotes.isEmpty())
            status->heldBackRemote = authRemotes.first();
        co_return {};
    }
    co_return {};
}

} // namespace cirrodesk
