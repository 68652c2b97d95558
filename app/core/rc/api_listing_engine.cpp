/*
 * Posts a listing command to the daemon, decodes the streamed answer into rows and repeats failed
 * attempts with growing pauses. Each attempt takes the connection selected at that moment, feeds
 * the body to a new reader, finishes the decoding on a worker and ends as rows, not found,
 * cancelled or failed. The outcome leaves on two paths: the returned rows, empty on failure, and
 * the optional shared ListingStatus, without which a caller cannot tell an empty folder from a
 * failed listing. Sign-in bookkeeping, stats groups, pauses and the clock are reached through
 * ListingHooks, whose starting behaviour is defined here.
 */
#include "rc/api_listings.h"
#include "rc/api_transport.h"
#include "rc/rc_cancellation.h"

#include "base/dprint.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/connection_info.h"
#include "rc/listing_cache.h"
#include "rc/listing_stream_reader.h"
#include "rc/rc_client_context.h"
#include "rc/rc_error_text.h"
#include "rc/remote_error_kind.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include <optional>
#include <utility>

namespace cirrodesk {

using namespace std::chrono_literals;

// The function behind this default also deletes the group after reading it, so the hook can give a
// useful answer once per group.
decltype(API::ListingHooks::statsGroupError) API::ListingHooks::statsGroupError {
    "API::ListingHooks::statsGroupError", realDefault,
    [](QString group) { return api_detail::defaultStatsGroupError(std::move(group)); }
};
decltype(API::ListingHooks::noteRealCallAuthFailure) API::ListingHooks::noteRealCallAuthFailure {
    "API::ListingHooks::noteRealCallAuthFailure", [](const QString&, const QString&) { return QStringList(); }
};
// The engine stops retrying as soon as this answers a remote. With the empty default, connection
// failures are retried up to the limit.
decltype(API::ListingHooks::noteRealCallConnectionFailure) API::ListingHooks::noteRealCallConnectionFailure {
    "API::ListingHooks::noteRealCallConnectionFailure",
    [](const QString&, const std::optional<QString>&) { return QStringList(); }
};
decltype(API::ListingHooks::signInTargetsOf) API::ListingHooks::signInTargetsOf {
    "API::ListingHooks::signInTargetsOf", [](const QString&) { return QStringList(); }
};
decltype(API::ListingHooks::fetchFsInfo) API::ListingHooks::fetchFsInfo { "API::ListingHooks::fetchFsInfo",
                                                                          [](const QString&) {} };
// The retry loop measures no time itself, so a replacement that completes at once removes the
// pauses between attempts.
decltype(API::ListingHooks::wait) API::ListingHooks::wait {
    "API::ListingHooks::wait", realDefault,
    [](std::chrono::milliseconds delay) -> QCoro::Task<void> { co_await api_detail::defaultWait(delay); }
};
// listingStatsGroup() calls api_detail::defaultNowUs directly, so replacing this hook does not
// change the names of stats groups.
decltype(API::ListingHooks::nowUs) API::ListingHooks::nowUs { "API::ListingHooks::nowUs", realDefault,
                                                              [] { return api_detail::defaultNowUs(); } };

namespace {

// Used for log and user texts: remote "nas" with path "docs/a" gives "nas:docs/a", and no parent
// gives ":".
QString locationOf(const FileItem* parent)
{
    return parent ? parent->remote + QLatin1Char(':') + parent->path : QStringLiteral(":");
}

// Overwrites text and kind together, so an empty argument clears what stood there before. Callers
// may pass a null status.
void markFailed(const std::shared_ptr<ListingStatus>& status, const std::optional<QString>& errorText,
                std::optional<RemoteErrorKind> kind)
{
    if (!status)
        return;
    status->failed = true;
    status->errorText = errorText;
    status->errorKind = kind;
}

// What the user reads when the daemon's answer for the folder is refused: the
// folder, the connection that gave it (served) and why.
QString refusedListingText(const QString& location, const std::shared_ptr<ConnectionInfo>& served,
                           ListingAnswerFault fault)
{
    // The display name is preferred and the address is used when that name is empty. Without a
    // connection the text is built with an empty name.
    QString connection = served ? served->displayName() : QString();
    if (connection.isEmpty() && served)
        connection = served->remoteAddress();
    const AppLocalizations& texts = textsOf();
    QString reason;
    switch (fault) {
    case ListingAnswerFault::tooLarge:
        reason = texts.listingAnswerTooLarge();
        break;
    case ListingAnswerFault::tooDeep:
        reason = texts.listingAnswerTooDeep();
        break;
    case ListingAnswerFault::notJson:
        reason = texts.listingAnswerNotJson();
        break;
    case ListingAnswerFault::none:
    case ListingAnswerFault::wrongShape:
        reason = texts.listingAnswerWrongShape();
        break;
    }
    return texts.listingAnswerRefused(location, connection, reason);
}

} // namespace

QCoro::Task<ListingRows> API::_retryRequest(QString command, nlohmann::ordered_json body,
                                                std::shared_ptr<const FileItem> parent, int maxRetries,
                                                std::optional<QString> cacheKey, QString statsGroup,
                                                std::shared_ptr<ListingStatus> status,
                                                std::shared_ptr<RcCancellation> cancellation)
{
    const QString remote = parent ? parent->remote : QString();
    const QString location = locationOf(parent.get());
    // Nothing is sent when no attempt is allowed, yet the status says failed, so that the empty
    // result is not taken for an empty folder.
    if (maxRetries <= 0) {
        markFailed(status, std::nullopt, std::nullopt);
        co_return {};
    }

    int attempts = 0;
    // Grows after each failed attempt. With maxRetries 3 the pauses are 1 s and 2 s, and the third
    // failure is reported without a further pause.
    std::chrono::milliseconds wait = 1s;
    while (attempts < maxRetries) {
        ++attempts;
        RcRequestOptions options;
        // No time limit applies to an attempt. The same cancellation object goes into each one, so
        // cancelling covers the later attempts too.
        options.limit = RcTimeLimit::none;
        options.cancellation = cancellation;
        // The connection selected now serves this attempt, whatever is
        // selected while it runs; a refusal names it.
        options.connection = RcClientContext::selectedConnection();
        // Kept apart because options is moved into post() below, while the refusal text still
        // needs the connection afterwards.
        const std::shared_ptr<ConnectionInfo> served = options.connection;
        // The answer is read into rows while it arrives, on workers.
        auto reader = std::make_shared<api_detail::ListingStreamReader>(remote, parent);
        // The reader is made anew for each attempt, so that part of a broken answer cannot mix
        // with the next one.
        options.bodyReader = reader;
        // command and body are not moved, since a later attempt sends them again; options is built
        // afresh each time.
        RcResponse raw = co_await post(command, body, std::move(options));
        std::optional<DecodedListingBody> decoded;
        if (raw.isOk()) {
            // Through a shared object whose contents are moved out: the
            // future's own copy of the result would otherwise keep the items
            // until its watcher is deleted, and free them on this thread.
            // The reader goes with the work, so that what it holds is let go
            // on the worker too.
            const std::shared_ptr<DecodedListingBody> result = co_await QtConcurrent::run(
                [](std::shared_ptr<api_detail::ListingStreamReader> answer) {
                    return std::make_shared<DecodedListingBody>(answer->finish());
                },
                std::exchange(reader, nullptr));
            decoded = std::move(*result);
        } else {
            // What was read of an answer that did not end well is let go on
            // a worker.
            QThreadPool::globalInstance()->start([dropped = std::exchange(reader, nullptr)]() mutable {
                dropped.reset();
            });
        }
        // A decoded answer leaves an empty reply here. That holds because response is read only in
        // the branches taken when decoded is unset.
        const RcReply response = decoded ? RcReply() : RcReply::of(std::move(raw));

        std::optional<QString> replyError; // rclone's text or "HTTP <status>"
        QString error;
        // What the user reads of an answer that is refused.
        std::optional<QString> refusedText;
        // The order of the branches matters: 404 must come before the general status branch, which
        // would lead it into the retries.
        if (decoded) {
            if (decoded->error) {
                // error goes to the log and refusedText to the user. replyError stays unset, so a
                // refused answer has no error kind and may be retried.
                error = QStringLiteral("the answer for ") + location + QStringLiteral(" is not read: ") + *decoded->error;
                refusedText = refusedListingText(location, served, decoded->fault);
            } else {
                ListingRows items = std::move(decoded->rows);
                // rclone can answer with success and an empty list although it counted an error,
                // so only an empty list is checked against its group.
                if (items.isEmpty() && !statsGroup.isEmpty()) {
                    if (const auto groupError = co_await ListingHooks::statsGroupError(statsGroup)) {
                        logError(QStringLiteral("fetchChildFileItems - could not list ") + location
                                 + QStringLiteral(": ") + *groupError);
                        APICallLogWriter::add(APICallLogWriter::mainPageContext(), QStringLiteral("ERROR"),
                                        QStringLiteral("File List"), OperationStatus::failed,
                                        QStringLiteral("Failed to list ") + location + QStringLiteral(": ")
                                            + *groupError);
                        // Returning before the cache is filled keeps the false empty list from
                        // being served later. This error is not retried.
                        markFailed(status, *groupError, classifyRemoteError(*groupError));
                        co_return {};
                    }
                }
                if (cacheKey)
                    storeInCache(*cacheKey, items);
                // Without targets, nothing is fetched for the remote itself either.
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
            APICallLogWriter::add(APICallLogWriter::mainPageContext(), QStringLiteral("ERROR"), QStringLiteral("File List"),
                            OperationStatus::failed, QStringLiteral("Directory not found: ") + location);
            // Dereferenced without a test, which relies on failureText() giving a text for a 404
            // reply.
            const QString text = *response.failureText(QStringLiteral("HTTP 404"));
            if (status) {
                // Set in addition to failed, so a caller that looks only at failed still sees the
                // failure.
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
            // Only here does replyError get a value: an HTTP status came back. A transport failure
            // fills error alone.
            replyError = response.failureText(QStringLiteral("HTTP ") + QString::number(response.statusCode));
            error = *replyError;
        } else {
            error = response.errorText;
        }

        // A failed attempt.
        const QString message = replyError ? *replyError : refusedText ? *refusedText : listingErrorText(error);
        // Only a text from an HTTP reply is classified. Without one, kind is empty and never
        // equals authFailed below.
        const std::optional<RemoteErrorKind> kind
            = replyError ? std::optional(classifyRemoteError(*replyError)) : std::nullopt;
        // Written for each failed attempt, whereas the API call log gets one entry after the last.
        logError(QStringLiteral("fetchChildFileItems - An error occurred: ") + error);

        QStringList authRemotes;
        // kind has a value only when replyError has one, so the dereference holds.
        if (kind == RemoteErrorKind::authFailed)
            authRemotes = ListingHooks::noteRealCallAuthFailure(remote, *replyError);
        const QStringList unreachable = ListingHooks::noteRealCallConnectionFailure(remote, replyError);

        // Sign-in failures and remotes named as unreachable end the loop at once: with maxRetries
        // 3, an authFailed reply on the first attempt is reported after one attempt.
        const bool retry = attempts < maxRetries && kind != RemoteErrorKind::authFailed && unreachable.isEmpty();
        if (retry) {
            co_await ListingHooks::wait(wait);
            // Doubles up to a ceiling of 5 s: after 4 s the next pause would be 8 s and becomes 5
            // s.
            wait = std::min<std::chrono::milliseconds>(wait * 2, 5s);
            continue;
        }
        APICallLogWriter::add(APICallLogWriter::mainPageContext(), QStringLiteral("ERROR"), QStringLiteral("File List"),
                        OperationStatus::failed,
                        QStringLiteral("Failed to fetch file items after ") + QString::number(attempts)
                            + QStringLiteral(" attempts: ") + location);
        markFailed(status, message, kind);
        // The status has room for one remote, so the first one named is kept.
        if (status && !authRemotes.isEmpty())
            status->heldBackRemote = authRemotes.first();
        co_return {};
    }
    co_return {};
}


} // namespace cirrodesk
