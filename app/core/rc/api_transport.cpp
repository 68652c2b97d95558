/*
 * Carries rc commands to the rclone daemon as HTTP POSTs and reports every ending of a request in
 * one response type. post() chooses address and credential, holds back requests to an embedded
 * daemon that is not ready, and sorts out why a transfer ended; call() adds the decoded JSON
 * answer, and callJson() adds logging and reduces failures to none. Network clients are kept per
 * thread, and a ticket taken before sending tells whether the embedded daemon changed before the
 * answer came. The remaining helpers shape bodies, errors and options for the other rc calls.
 */
#include "rc/api_transport.h"
#include "rc/rc_method_versions.h"
#include "rc/api_listings.h"
#include "rc/reply_body_reader.h"
#include "rc/rc_cancellation.h"
#include "rc/embedded_daemon_state.h"

#include "rc/connection_info.h"
#include "rc/rc_client_context.h"
#include "base/dprint.h"
#include "base/duration_text.h"
#include "base/secret_scrubber.h"
#include "rc/rc_error_text.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>
#include <nlohmann/json.hpp>

namespace cirrodesk {

using namespace std::chrono_literals;

namespace API {
// base64("user:password") of the record when it uses its account; ""
// otherwise.
QString credentialFor(const ConnectionInfo* connection);
// The selected connection accepts any certificate.
bool _disableSSLVerification();
} // namespace API

Hook<void()> API::showTooManyOpenFilesDialog { "API::showTooManyOpenFilesDialog", [] {} };

// The flag is set before the signal goes out, so a slot that asks isCancelled() already sees true.
// The signal is sent once at most; whoever connects after that must check the flag instead.
void RcCancellation::cancel()
{
    if (_cancelled)
        return;
    _cancelled = true;
    emit cancelled();
}

bool RcResponse::connectionRefused() const
{
    // Also true when post() itself turned the request down because of the embedded daemon's state;
    // no connection was attempted then.
    return networkError == QNetworkReply::ConnectionRefusedError;
}

RcReply RcReply::of(RcResponse response)
{
    RcReply reply;
    // Moves only the response part into the reply; from here on, body, command and status are read
    // from reply, and response is spent.
    static_cast<RcResponse&>(reply) = std::move(response);
    if (!reply.transportFailed()) {
        // Three results are kept apart: a decoded answer, a body that is no JSON, which leaves
        // answer at its default, and JSON that was turned down for another reason, which is noted
        // in answerRefused for json() to report.
        JsonReadFailure failure;
        if (std::optional<nlohmann::ordered_json> answer = readOutsideJson(reply.body, kDaemonAnswerJsonLimits, &failure))
            reply.answer = std::move(*answer);
        else if (failure.fault != JsonReadFault::notJson)
            reply.answerRefused = QString::fromStdString(failure.reason);
        // An error text of the daemon is scrubbed here, so users of reply.error need not do it
        // themselves.
        if (const std::optional<QString> error = rcErrorText(reply.answer))
            reply.error = scrubDaemonAnswer(*error);
        // A 404 alone may mean that something else was not found. The method counts as missing
        // only if the command is one with a known first version and the error text says so too;
        // the text is then replaced by one made for this case.
        if (reply.statusCode == 404 && reply.error && rcMethodSinceVersion(reply.command)
            && rcMethodMissing(*reply.error, reply.command)) {
            reply.methodMissing = true;
            reply.error = rcMethodMissingText(reply.command);
        }
    }
    return reply;
}

const nlohmann::ordered_json& RcReply::json() const
{
    // Checked first, so that an answer which was turned down is reported with its reason and not
    // as "no JSON".
    if (!answerRefused.isEmpty())
        throw RcloneCallError(QStringLiteral("the daemon's answer to ") + command + QStringLiteral(" is not read: ")
                              + answerRefused);
    if (!isJson())
        throw RcloneCallError(QStringLiteral("the answer is no JSON"));
    return answer;
}

QCoro::Task<RcReply> API::call(QString command, nlohmann::ordered_json body, RcRequestOptions options)
{
    RcResponse response = co_await post(std::move(command), std::move(body), std::move(options));
    // A large answer (the list of providers is over half a megabyte) is read
    // on a worker thread: read on the interface thread it held the interface
    // for seconds on a busy machine. Small ones are read at once.
    constexpr qsizetype kReadOnAWorkerFrom = 256 * 1024;
    // 262144 bytes or more go to the worker. The response is moved into the task, so the two
    // threads share no data, and this coroutine stays suspended until the decoded reply is back.
    if (response.body.size() >= kReadOnAWorkerFrom)
        co_return co_await QtConcurrent::run([](RcResponse whole) { return RcReply::of(std::move(whole)); }, std::move(response));
    co_return RcReply::of(std::move(response));
}

namespace {

// Errors of the network layer (as opposed to the ones Qt derives from an HTTP
// status): the request did not complete even when a status arrived.
bool isNetworkLayerError(QNetworkReply::NetworkError error)
{
    // The range covers Qt's connection and proxy errors. Content errors lie above it: a 404 gives
    // ContentNotFoundError, which is not counted here, because the daemon did answer and the
    // status says enough.
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        || error == QNetworkReply::ProtocolFailure || error == QNetworkReply::UnknownNetworkError;
}

std::chrono::milliseconds limitFor(RcTimeLimit limit)
{
    const RcTimeLimits& limits = API::timeLimits;
    switch (limit) {
    case RcTimeLimit::standard:
        return limits.standard;
    case RcTimeLimit::mount:
        return limits.mount;
    case RcTimeLimit::vfsRefresh:
        return limits.vfsRefresh;
    case RcTimeLimit::statsGroup:
        return limits.statsGroup;
    case RcTimeLimit::coreCommand:
        return limits.coreCommand;
    case RcTimeLimit::coreCommandStream:
        return limits.coreCommandStream;
    case RcTimeLimit::none:
        // Leaves the switch for the 0 below, which post() reads as "no header limit".
        break;
    }
    return 0ms;
}

// Separate clients for the two certificate modes, because a client reuses its open connections: a
// request that checks certificates must not travel over a connection opened without the check. The
// QPointers turn null when a client is destroyed, and getHttpClient then makes a new one.
struct ThreadClients {
    QPointer<QNetworkAccessManager> checking;
    QPointer<QNetworkAccessManager> accepting;
};

QNetworkAccessManager* makeClient()
{
    auto* manager = new QNetworkAccessManager();
    // A redirect comes back as its own status and is not followed, so the Authorization header is
    // not carried on to another address.
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QThread* thread = QThread::currentThread();
    // A parent must live in the same thread as its child, so only a client of the main thread can
    // belong to the application object. In other threads the client is deleted when its thread
    // finishes.
    if (QCoreApplication::instance() && thread == QCoreApplication::instance()->thread())
        manager->setParent(QCoreApplication::instance());
    else
        QObject::connect(thread, &QThread::finished, manager, &QObject::deleteLater);
    return manager;
}

// The SHA-256 of the certificate the server of reply presented; empty when
// there was no TLS session.
QString apiPeerCertificateSha256(const QNetworkReply& reply)
{
    if (reply.url().scheme() != QStringLiteral("https"))
        return QString();
    // This is the certificate of the server itself, not of the authority that issued it. The
    // result is lower-case hex of 64 characters, the form in which pins are compared.
    const QSslCertificate certificate = reply.sslConfiguration().peerCertificate();
    if (certificate.isNull())
        return QString();
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex());
}

} // namespace

QString API::serverURL()
{
    const ConnectionPtr selected = RcClientContext::selectedConnection();
    return selected ? selected->remoteAddress() : QString();
}

QString API::credentialFor(const ConnectionInfo* connection)
{
    // An empty text stands for "no account", so a record that still holds a user name but has
    // useAccount off does not give it away.
    if (!connection || !connection->useAccount)
        return QString();
    // The pair is encoded as UTF-8 before base64, which keeps names and passwords beyond ASCII
    // intact. User "a" with password "b" gives "YTpi".
    const QByteArray pair = (connection->userName() + QLatin1Char(':') + connection->password()).toUtf8();
    return QString::fromLatin1(pair.toBase64());
}

QString API::getCredential()
{
    return credentialFor(RcClientContext::selectedConnection().get());
}

bool API::_disableSSLVerification()
{
    const ConnectionPtr selected = RcClientContext::selectedConnection();
    return selected && selected->disableSSLVerification;
}

QNetworkAccessManager* API::getHttpClient(std::optional<bool> disableSSLVerification)
{
    // One pair for each thread, since a QNetworkAccessManager may only be used in the thread it
    // lives in. Do not hand the returned pointer to another thread.
    thread_local ThreadClients clients;
    const bool accepting = disableSSLVerification.value_or(_disableSSLVerification());
    QPointer<QNetworkAccessManager>& slot = accepting ? clients.accepting : clients.checking;
    if (!slot)
        slot = makeClient();
    return slot.data();
}

// The request passes through fixed stages: choose the target, wait for the embedded daemon, build
// the request, send it with its guards, await reply and body, and then name the cause of a
// failure. Failures of the network are returned in the response, not thrown, and errorText
// explains them.
QCoro::Task<RcResponse> API::post(QString command, nlohmann::ordered_json body, RcRequestOptions options)
{
    RcResponse response;
    response.command = command;

    bool acceptAnyCertificate = false;
    // With checks off, the certificate accepted on first use: any other one
    // is refused before the request (and its credential) is sent.
    QString pinnedCertificate;
    QString base;
    QByteArray credential;
    std::optional<quint64> ticket;
    // An explicit endpoint takes precedence over any connection and brings its own credential. The
    // embedded daemon's wait, refusal and ticket do not apply to it.
    if (options.endpoint) {
        acceptAnyCertificate = options.endpoint->disableSSLVerification;
        base = options.endpoint->address;
        credential = (options.endpoint->user + QLatin1Char(':') + options.endpoint->password).toUtf8().toBase64();
    } else {
        const ConnectionPtr connection
            = options.connection ? options.connection : RcClientContext::selectedConnection();
        if (connection) {
            // Before the daemon's owner has proven (or given up) the embedded
            // daemon's port, nothing is sent there: the request waits for
            // that word within its own limit.
            if (connection->isInternal && EmbeddedDaemonState::unknown()) {
                const std::chrono::milliseconds headerLimit = options.headerLimit.value_or(limitFor(options.limit));
                // The wait needs an end even for a request without a header limit: with
                // RcTimeLimit::none the header limit is 0, and the idle limit is used instead.
                const std::chrono::milliseconds holdLimit
                    = headerLimit > 0ms ? headerLimit : options.idleLimit.value_or(timeLimits.idle);
                appLogInfo(command + QStringLiteral(": waiting until the embedded rclone's port is known"));
                if (!co_await EmbeddedDaemonState::awaitKnown(holdLimit)) {
                    // Reported as a time-out so that callers handle it like one, though the error
                    // text says that the request was not sent.
                    response.timedOut = true;
                    response.networkError = QNetworkReply::TimeoutError;
                    response.errorText
                        = QStringLiteral("Request timed out: rclone at %1 was not started within %2; the request was "
                                         "not sent")
                              .arg(connection->remoteAddress(),
                                   formatDuration(holdLimit, DurationStyle::secondsOrMilliseconds));
                    co_return response;
                }
            }
            // The embedded daemon's credential goes only to the port where
            // our daemon is proven to listen.
            if (const std::optional<QString> refused = EmbeddedDaemonState::refusal(*connection)) {
                // Shown as a refused connection, the same thing a caller would see if nothing
                // listened on the port.
                response.networkError = QNetworkReply::ConnectionRefusedError;
                response.errorText = *refused;
                co_return response;
            }
            // Taken before sending and compared after the last wait, so that a daemon replaced at
            // any point in between is noticed.
            ticket = EmbeddedDaemonState::ticket(*connection);
        }
        acceptAnyCertificate = connection && connection->disableSSLVerification;
        if (acceptAnyCertificate)
            pinnedCertificate = connection->certificateSha256();
        base = connection ? connection->remoteAddress() : QString();
        credential = credentialFor(connection.get()).toLatin1();
    }
    // Trailing slashes are cut, so exactly one stands between address and command however the
    // address was typed in.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base + QLatin1Char('/') + command);

    QNetworkRequest request(url);
    request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Basic ") + credential);
    if (!options.noBody)
        request.setRawHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    const std::chrono::milliseconds idle = options.idleLimit.value_or(timeLimits.idle);
    // The idle limit counts from the last bytes moved, so a long transfer may run far beyond it as
    // long as data keeps coming. Qt takes an int here, which holds about 24 days of milliseconds.
    request.setTransferTimeout(static_cast<int>(idle.count()));
    if (acceptAnyCertificate) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
        request.setSslConfiguration(ssl);
    }

    // Asked just before sending, because a cancellation during the wait above has already emitted
    // its signal and the connection made further down would not hear of it.
    if (options.cancellation && options.cancellation->isCancelled()) {
        response.cancelled = true;
        response.networkError = QNetworkReply::OperationCanceledError;
        response.errorText = QStringLiteral("Request cancelled");
        co_return response;
    }

    QNetworkAccessManager* client = getHttpClient(acceptAnyCertificate);
    // dump() throws on text that is not valid UTF-8, so the texts in body must be UTF-8. With
    // noBody the body is dropped, whatever it holds.
    QNetworkReply* reply = client->post(request, options.noBody ? QByteArray() : QByteArray::fromStdString(body.dump()));

    // The handlers below write to this and the other flags by reference. They are locals of the
    // coroutine, so they outlive the wait for the reply, but no handler may use them after the
    // coroutine has returned.
    bool certificateRefused = false;
    if (acceptAnyCertificate) {
        // The user's choice for this connection only.
        QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply](const QList<QSslError>&) {
            reply->ignoreSslErrors();
        });
        if (!pinnedCertificate.isEmpty()) {
            // Emitted after the handshake, before any request data is written.
            QObject::connect(reply, &QNetworkReply::encrypted, reply,
                             [reply, &certificateRefused, pinnedCertificate] {
                                 if (apiPeerCertificateSha256(*reply) != pinnedCertificate) {
                                     // The abort shows up as a plain cancelled operation; only
                                     // this flag lets the code below tell the real cause.
                                     certificateRefused = true;
                                     reply->abort();
                                 }
                             });
        }
    }

    bool headerTimedOut = false;
    QTimer headerTimer;
    const std::chrono::milliseconds headerLimit = options.headerLimit.value_or(limitFor(options.limit));
    // Limits the time until the headers arrive and no more: metaDataChanged stops the timer, and
    // after that the idle limit alone applies. With 30 s, headers after 2 s and a body that takes
    // five minutes are fine.
    if (headerLimit > 0ms) {
        headerTimer.setSingleShot(true);
        QObject::connect(&headerTimer, &QTimer::timeout, reply, [&headerTimedOut, reply] {
            headerTimedOut = true;
            reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &headerTimer, &QTimer::stop);
        headerTimer.start(headerLimit);
    }

    // A listing of a large folder is tens of megabytes: its body is read as
    // it arrives, and to its end once the reply has finished.
    ReplyBodyReader bodyRead(*reply, options.bodyReader);

    bool cancelled = false;
    QMetaObject::Connection cancelConnection;
    if (options.cancellation) {
        cancelConnection = QObject::connect(options.cancellation.get(), &RcCancellation::cancelled, reply,
                                            [&cancelled, &bodyRead, reply] {
                                                // A cancellation can also come after the reply has
                                                // finished, while the rest of the body is still
                                                // being handed over. Then there is nothing left to
                                                // abort, and stopping the reader is what takes
                                                // effect.
                                                cancelled = true;
                                                bodyRead.stop();
                                                if (!reply->isFinished())
                                                    reply->abort();
                                            });
    }

    co_await reply;
    headerTimer.stop();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // 0 stands for "no HTTP status arrived".
    response.statusCode = status.isValid() ? status.toInt() : 0;
    response.networkError = reply->error();
    response.peerCertificateSha256 = apiPeerCertificateSha256(*reply);
    // A connection kept alive from an earlier request has no new handshake:
    // the certificate is compared once more here.
    if (!pinnedCertificate.isEmpty() && !response.peerCertificateSha256.isEmpty()
        && response.peerCertificateSha256 != pinnedCertificate)
        certificateRefused = true;
    // What the reply still holds once it has finished is read to its end,
    // waiting for a taker that holds back, unless the request is cancelled
    // meanwhile.
    if (!bodyRead.isDrained())
        co_await qCoro(&bodyRead, &ReplyBodyReader::drained);
    // Kept until the body is drained, so that cancelling works up to that point, and cut here
    // because the handler refers to locals while reply lives a little longer.
    QObject::disconnect(cancelConnection);
    // A body that went to its reader is not kept here.
    if (!bodyRead.passedOn())
        response.body = bodyRead.takeBody();
    // The order matters: an abort by one of the handlers and Qt's transfer time-out all end as a
    // cancelled or timed-out operation. The flags are asked first, so that what remains in the
    // last such branch can be put down to the idle limit.
    if (certificateRefused) {
        response.statusCode = 0;
        response.body.clear();
        response.networkError = QNetworkReply::SslHandshakeFailedError;
        // User name and password that are part of the address are removed from error texts, as
        // these reach logs and the interface.
        response.errorText = url.adjusted(QUrl::RemoveUserInfo).toString()
            + QStringLiteral(": the server's certificate is not the one accepted for this connection before "
                             "(SHA-256 %1); the request was not sent")
                  .arg(response.peerCertificateSha256);
    } else if (headerTimedOut) {
        response.timedOut = true;
        response.networkError = QNetworkReply::TimeoutError;
        response.errorText = QStringLiteral("Request timed out: no reply from %1 within %2")
                                 .arg(url.adjusted(QUrl::RemoveUserInfo).toString(),
                                      formatDuration(headerLimit, DurationStyle::secondsOrMilliseconds));
    } else if (cancelled) {
        response.cancelled = true;
        response.networkError = QNetworkReply::OperationCanceledError;
        response.errorText = QStringLiteral("Request cancelled");
    } else if (response.networkError == QNetworkReply::OperationCanceledError
               || response.networkError == QNetworkReply::TimeoutError) {
        // Qt's transfer time-out: no bytes moved for the idle limit.
        response.timedOut = true;
        response.networkError = QNetworkReply::TimeoutError;
        response.errorText = QStringLiteral("Request timed out: %1 sent nothing for %2")
                                 .arg(url.adjusted(QUrl::RemoveUserInfo).toString(),
                                      formatDuration(idle, DurationStyle::secondsOrMilliseconds));
    } else if (isNetworkLayerError(QNetworkReply::NetworkError(response.networkError))
               || (response.statusCode == 0 && response.networkError)) {
        // Only for transfers that broke down. A complete answer with an error status does not come
        // here, and its errorText stays empty.
        response.errorText = reply->errorString();
        if (response.errorText.isEmpty())
            response.errorText = QStringLiteral("Network error %1").arg(response.networkError);
    }
    if (EmbeddedDaemonState::outdated(ticket)) {
        // The daemon it was sent to was stopped or replaced meanwhile: what
        // answers there now is not to be believed.
        response.statusCode = 0;
        response.body.clear();
        // Overrides whatever was found above, a time-out included. Callers such as mount() take a
        // time-out to mean that the daemon may still be at work, which does not hold for one that
        // is gone.
        response.timedOut = false;
        response.networkError = QNetworkReply::OperationCanceledError;
        response.errorText = url.adjusted(QUrl::RemoveUserInfo).toString()
            + QStringLiteral(": rclone there was stopped or restarted before it answered; the answer is dropped");
    }
    // Not deleted at once, because the coroutine may be running inside a signal of this very
    // reply.
    reply->deleteLater();
    co_return response;
}

void API::logError(const QString& message)
{
    appLogError(message); // the logger scrubs it
}

void API::logOperationError(const QString& operation, const QString& error)
{
    logError(operation + QStringLiteral(" - Error: ") + error);
}

QCoro::Task<std::optional<nlohmann::ordered_json>> API::callJson(QString operation, QString failedWhat,
                                                                 QString command, nlohmann::ordered_json body,
                                                                 RcRequestOptions options)
{
    RcReply reply = co_await call(command, std::move(body), std::move(options));
    // Each failure is logged here and then reduced to none, so callers need not log it again. The
    // daemon's own error text is not passed on; a caller that needs it uses call().
    if (reply.transportFailed()) {
        logOperationError(operation, reply.errorText);
        co_return std::nullopt;
    }
    if (!reply.isOk()) {
        logError(QStringLiteral("Failed to ") + failedWhat + QStringLiteral(". Status Code: ")
                 + QString::number(reply.statusCode));
        co_return std::nullopt;
    }
    if (!reply.isJson()) {
        logOperationError(operation, QStringLiteral("the answer is no JSON"));
        co_return std::nullopt;
    }
    co_return std::move(reply.answer);
}

void API::logCallOutcome(QPointer<QObject> context, const QString& kind, const RcResponse& response,
                         OperationStatus successStatus)
{
    // A success logs the body, which is empty if it went to a bodyReader. An error status logs
    // only its number, and anything else logs the transport error.
    if (response.isOk()) {
        APICallLogWriter::add(context, QStringLiteral("INFO"), kind, successStatus, QString::fromUtf8(response.body));
    } else if (response.hasStatus()) {
        APICallLogWriter::add(context, QStringLiteral("ERROR"), kind, OperationStatus::failed,
                        QStringLiteral("Status Code: ") + QString::number(response.statusCode), true);
    } else {
        APICallLogWriter::add(context, QStringLiteral("ERROR"), kind, OperationStatus::exception, response.errorText, true);
    }
}

bool API::handleTooManyOpenFiles(const QString& operation, const QString& errorText)
{
    // The comparison is case-sensitive. True means that the error has been logged and the dialog
    // hook called; false leaves the error to the caller.
    if (!errorText.contains(QStringLiteral("Too many open files")))
        return false;
    logError(operation + QStringLiteral(" - Error: Too many open files"));
    showTooManyOpenFilesDialog();
    return true;
}

QString API::_readRawBody(const RcResponse& response)
{
    if (response.transportFailed())
        return QStringLiteral("(body unreadable: ") + response.errorText + QLatin1Char(')');
    const QString text = QString::fromUtf8(response.body).trimmed();
    // The result is never an empty text, so a log line shows whether the body was empty or could
    // not be read. The daemon's text is scrubbed before anyone sees it.
    return text.isEmpty() ? QStringLiteral("(empty body)") : scrubDaemonAnswer(text);
}

QString API::_truncateBodyForLog(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Counts UTF-16 units after the line breaks became blanks: a text of 620 comes out as 503, the
    // dots included, and one of exactly 500 stays whole.
    if (out.size() > 500)
        out = out.left(500) + QStringLiteral("...");
    return out;
}

QString API::_readBody(const RcResponse& response)
{
    return _truncateBodyForLog(_readRawBody(response));
}

std::optional<qint64> API::extractJobId(const nlohmann::ordered_json& value)
{
    // Takes a bare number as well as an object, so 7 and {"jobId": 7} both give 7. The text "7"
    // and the fraction 7.5 give none.
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_object()) {
        const auto it = value.find("jobId");
        if (it != value.end() && it->is_number_integer())
            return it->get<qint64>();
    }
    return std::nullopt;
}

nlohmann::ordered_json API::_buildOptions(bool dirsOnly, bool filesOnly, bool showHash, const QString& hashType)
{
    nlohmann::ordered_json opt = nlohmann::ordered_json::object();
    opt["showOrigIDs"] = true;
    opt["showHash"] = showHash;
    // The two filters are left out when off, not sent as false. Setting both is not prevented
    // here, so it is up to the caller to choose one.
    if (dirsOnly)
        opt["dirsOnly"] = true;
    if (filesOnly)
        opt["filesOnly"] = true;
    // hashType is ignored unless hashes are asked for; otherwise it is sent as a list of one.
    if (showHash)
        opt["hashTypes"] = nlohmann::ordered_json::array({ hashType.toStdString() });
    return opt;
}

QCoro::Task<void> api_detail::defaultWait(std::chrono::milliseconds delay)
{
    // Suspends only the coroutine; the thread's event loop keeps running meanwhile.
    co_await QCoro::sleepFor(delay);
}

qint64 api_detail::defaultNowUs()
{
    // Wall-clock time since the epoch, which can jump when the system clock is set.
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace cirrodesk
