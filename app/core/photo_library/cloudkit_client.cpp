/*
 * Sends record and zone requests to the photo database and turns the answers into results. Calls
 * such as queryRecords build address and body at once and hand them, with a copy of the client, to
 * static coroutines, so a request does not depend on the object that started it. retryRequest
 * repeats sendOnce while the service throttles; sendOnce reports the outcome as an Exchange that
 * keeps transport failures apart from HTTP statuses. For record requests readAnswer then maps that
 * Exchange to a success or a classified error. Cookies are read from the jar of the network
 * manager passed in.
 */
#include "photo_library/cloudkit_client.h"

#include "base/json_parse.h"

#include "base/network_wait.h"
#include "photo_library/apple_endpoints.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <stdexcept>

namespace cirrodesk {

namespace {

using CloudJson = nlohmann::ordered_json;

bool cloudIsLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    // Any other host name fails to parse as an IP address and counts as remote; nothing is
    // resolved.
    return !address.isNull() && address.isLoopback();
}

CloudJson cloudPrimaryZone()
{
    return CloudJson {{"zoneName", "PrimarySync"}};
}

QByteArray cloudBody(const CloudJson& json)
{
    return QByteArray::fromStdString(json.dump());
}

// The body of a records query.
QByteArray cloudQueryBody(std::optional<CloudJson> filterBy, const QString& recordType, int resultsLimit,
                          std::optional<QStringList> desiredKeys)
{
    CloudJson query = CloudJson::object();
    query["recordType"] = recordType.toStdString();
    if (filterBy)
        query["filterBy"] = std::move(*filterBy);
    CloudJson body = CloudJson::object();
    body["query"] = std::move(query);
    body["resultsLimit"] = resultsLimit;
    // An absent list omits the key, whereas a present but empty one is sent as an empty array.
    if (desiredKeys) {
        CloudJson keys = CloudJson::array();
        for (const QString& key : *desiredKeys)
            keys.push_back(key.toStdString());
        body["desiredKeys"] = std::move(keys);
    }
    body["zoneID"] = cloudPrimaryZone();
    return cloudBody(body);
}

// A network-level failure (no usable answer) as opposed to an HTTP status.
bool cloudIsTransportError(QNetworkReply::NetworkError error)
{
    // Qt numbers connection and proxy errors from 1 to 199, while codes for HTTP answers such as
    // 404 (ContentNotFoundError, 203) lie above. Those return false, so their bodies are still
    // read for an error message.
    const int code = int(error);
    return (code >= 1 && code < 200) || error == QNetworkReply::ProtocolFailure
           || error == QNetworkReply::ProtocolUnknownError;
}

QString cloudJsonScalarText(const CloudJson& value)
{
    // Strings are taken without their JSON quotes; another value is shown as its JSON text, so the
    // number 12 becomes "12".
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

} // namespace

bool isAllowedPhotoAddress(const QString& address, bool allowLoopbackHttp)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return true;
    return allowLoopbackHttp && scheme == u"http" && cloudIsLoopbackHost(url.host());
}

CloudKitClient::CloudKitClient(QString databaseUrl, ICloudSession session, QNetworkAccessManager* httpClient,
                               CloudKitSettings settings)
    : _databaseUrl(std::move(databaseUrl)),
      _session(std::move(session)),
      _httpClient(httpClient),
      _settings(std::move(settings))
{
    // serviceUrl appends a path that begins with a slash, so none may remain at the end.
    while (_databaseUrl.endsWith(u'/'))
        _databaseUrl.chop(1);
    const QUrl url(_databaseUrl);
    // The permission for plain http comes from the database address itself: http on localhost
    // grants it and then passes the check below, while http on a remote host does not and throws.
    _allowLoopbackHttp = url.scheme().toLower() == u"http" && cloudIsLoopbackHost(url.host());
    if (!isAllowedPhotoAddress(_databaseUrl, _allowLoopbackHttp))
        throw std::invalid_argument("The photo library's database address is not an https address.");
    if (_settings.origin.isEmpty())
        _settings.origin = AppleEndpoints(QStringLiteral("com")).homeEndpoint();
}

const QStringList& CloudKitClient::assetDesiredKeys()
{
    // Eight resource prefixes times five suffixes give 40 names, such as resJPEGThumbRes, and 15
    // single fields bring the list to 55. It is built once and shared by reference.
    static const QStringList keys = [] {
        QStringList list;
        for (const char* prefix : {"resJPEGFull", "resJPEGMed", "resJPEGThumb", "resOriginal", "resOriginalAlt",
                                   "resOriginalVidCompl", "resVidMed", "resVidSmall"})
            for (const char* suffix : {"Width", "Height", "FileType", "Fingerprint", "Res"})
                list.append(QString::fromLatin1(prefix) + QString::fromLatin1(suffix));
        for (const char* key : {"filenameEnc", "assetDate", "addedDate", "itemType", "masterRef", "recordName",
                                "recordType", "recordChangeTag", "adjustmentRenderType", "isFavorite", "isHidden",
                                "orientation", "duration", "isDeleted", "isExpunged"})
            list.append(QString::fromLatin1(key));
        return list;
    }();
    return keys;
}

QByteArray CloudKitClient::userAgent()
{
    return AppleEndpoints::browserUserAgent();
}

QString CloudKitClient::serviceUrl(LibraryType library) const
{
    return _databaseUrl + QStringLiteral("/database/1/com.apple.photos.cloud/production/")
           + (library == LibraryType::personal ? QStringLiteral("private") : QStringLiteral("shared"));
}

QUrlQuery CloudKitClient::queryParams() const
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("clientBuildNumber"), QStringLiteral("2522Project44"));
    query.addQueryItem(QStringLiteral("clientMasteringNumber"), QStringLiteral("2522B2"));
    query.addQueryItem(QStringLiteral("clientId"), _session.clientId);
    // A session without a dsid omits the parameter rather than sending it empty.
    if (_session.dsid)
        query.addQueryItem(QStringLiteral("dsid"), *_session.dsid);
    query.addQueryItem(QStringLiteral("remapEnums"), QStringLiteral("true"));
    query.addQueryItem(QStringLiteral("getCurrentSyncToken"), QStringLiteral("true"));
    return query;
}

QString CloudKitClient::cookieHeaderFor(const QUrl& url) const
{
    // No manager or no jar gives an empty string, on which sendOnce leaves the Cookie header out.
    if (!_httpClient || !_httpClient->cookieJar())
        return {};
    QStringList parts;
    for (const QNetworkCookie& cookie : _httpClient->cookieJar()->cookiesForUrl(url))
        parts.append(QString::fromUtf8(cookie.name()) + u'=' + QString::fromUtf8(cookie.value()));
    return parts.join(QStringLiteral("; "));
}

std::optional<QString> CloudKitClient::limitedSessionSummary() const
{
    // The jar selects cookies by host, path and scheme, so the check uses the address of a real
    // records query; the bare database address could match a different set.
    const QUrl url(serviceUrl(LibraryType::personal) + QStringLiteral("/records/query"));
    const QString host = url.host();
    if (!_httpClient || !_httpClient->cookieJar())
        return QStringLiteral("host=") + host
               + QStringLiteral(" cookieJar=absent (the client was built without the signed-in HTTP client)");
    QStringList names;
    // Only names are collected, which keeps cookie values out of the summary text.
    for (const QNetworkCookie& cookie : _httpClient->cookieJar()->cookiesForUrl(url))
        names.append(QString::fromUtf8(cookie.name()));
    names.sort();
    // Nothing is returned when the token cookie would go along with the query; a text therefore
    // means that it is missing.
    if (names.contains(QStringLiteral("X-APPLE-WEBAUTH-TOKEN")))
        return std::nullopt;
    return QStringLiteral("host=%1 no X-APPLE-WEBAUTH-TOKEN; cookies=%2 [%3]")
        .arg(host)
        .arg(names.size())
        .arg(names.join(QStringLiteral(", ")));
}

QCoro::Task<CloudKitClient::Exchange> CloudKitClient::postRecordRequest(QString url, QByteArray body) const
{
    // Sends once without the throttling retries, so a 429 or 503 comes straight back to the
    // caller.
    return sendOnce(*this, std::move(url), std::move(body), HeaderSet::record);
}

// Static, with the client taken by value: the coroutine frame keeps its own session and settings,
// so the original may be destroyed while the request is waiting. A member coroutine would hold a
// bare this pointer instead.
QCoro::Task<CloudKitClient::Exchange> CloudKitClient::sendOnce(CloudKitClient self, QString url, QByteArray body,
                                                               HeaderSet headers)
{
    Exchange exchange;
    // The copied client does not keep the network manager alive, so the guarded pointer is tested
    // before use; a manager already destroyed becomes a transport failure.
    QPointer<QNetworkAccessManager> network = self._httpClient;
    if (!network) {
        exchange.transportFailure = true;
        exchange.transportMessage = QStringLiteral("The network client is gone.");
        co_return exchange;
    }
    QUrl address(url);
    address.setQuery(self.queryParams());
    QNetworkRequest request(address);
    request.setRawHeader("User-Agent", userAgent());
    if (headers == HeaderSet::record) {
        request.setRawHeader("Content-Type", "text/plain");
        request.setRawHeader("Origin", self._settings.origin.toUtf8());
        const QString cookies = self.cookieHeaderFor(address);
        if (!cookies.isEmpty())
            request.setRawHeader("Cookie", cookies.toUtf8());
    } else {
        request.setRawHeader("Content-Type", "application/json");
    }
    // The Cookie header is the one built above, never one added by the jar.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    // Redirects are not followed, so the Cookie header built for this address is not carried to
    // another host. A 302 comes back as a plain status, which mapResult turns into a failure.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // At least 1 ms, because a transfer timeout of 0 would switch the timeout off in Qt.
    const int limit = int(std::max<qint64>(1, self._settings.requestLimit.count()));
    request.setTransferTimeout(limit);

    QPointer<QNetworkReply> reply = network->post(request, body);
    // However this coroutine ends, the reply goes, and with it the
    // connections below that point into this frame.
    const ReplyDisposer dropReply(reply);
    bool tooLong = false;
    const qint64 maxBytes = self._settings.maxAnswerBytes;
    QObject::connect(reply.data(), &QNetworkReply::downloadProgress, reply.data(),
                     [&tooLong, reply, maxBytes](qint64 received, qint64) {
                         if (received > maxBytes && reply) {
                             // Set before abort, which can finish the reply at once; the code
                             // after the wait reads the flag to tell an overlong answer from a
                             // timeout. With a limit of 1000, an answer of exactly 1000 bytes
                             // passes and one of 1001 is stopped.
                             tooLong = true;
                             reply->abort();
                         }
                     });
    // Past the limit the reply is aborted: a cancelled reply below.
    if (!co_await finishReplyWithin(reply, std::chrono::milliseconds(limit))) {
        // No status is recorded on this path, so transportError reports it as a network error with
        // this message.
        exchange.transportFailure = true;
        exchange.transportMessage = QStringLiteral("The request was stopped.");
        co_return exchange;
    }
    // Invalid when no HTTP status line ever arrived, which the test further down treats as a
    // transport failure.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        exchange.status = status.toInt();
    if (tooLong || reply->error() == QNetworkReply::OperationCanceledError) {
        exchange.transportFailure = true;
        // The status line may have arrived before the abort. Left in place, a 429 or 503 would
        // make retryRequest send again, and a 401 would be reported as an expired session.
        exchange.status.reset();
        exchange.transportMessage = tooLong ? QStringLiteral("The answer is longer than %1 bytes.").arg(maxBytes)
                                            : QStringLiteral("The request timed out.");
        co_return exchange;
    }
    if (!status.isValid() || cloudIsTransportError(reply->error())) {
        // Unlike above, a status already received is kept: if the connection drops after a 401,
        // transportError can still report the expired session.
        exchange.transportFailure = true;
        exchange.transportMessage = reply->errorString();
        co_return exchange;
    }
    // HTTP errors such as 404 get here too, with their body kept for mapResult.
    exchange.body = reply->readAll();
    co_return exchange;
}

QCoro::Task<CloudKitClient::Exchange> CloudKitClient::retryRequest(CloudKitClient self, QString url, QByteArray body,
                                                                   HeaderSet headers)
{
    // Up to six sends with five doubling pauses between them. With a unit of 100 ms the pauses are
    // 100, 200, 400, 800 and 1600 ms, 3.1 seconds in total.
    std::chrono::milliseconds delay = self._settings.backoffUnit;
    for (int attempt = 0;; ++attempt) {
        // Address and body are copied on each pass rather than moved, since a later attempt needs
        // them again.
        Exchange exchange = co_await sendOnce(self, url, body, headers);
        const bool throttled = exchange.status && (*exchange.status == 429 || *exchange.status == 503);
        // Transport failures are not repeated unless a 429 or 503 had arrived first. After the
        // sixth send the throttled answer itself is returned, and the caller sees its status.
        if (!throttled || attempt == 5)
            co_return exchange;
        co_await QCoro::sleepFor(delay);
        delay *= 2;
    }
}

ICloudResult<CloudJson> CloudKitClient::mapResult(int status, const QByteArray& body)
{
    if (status >= 200 && status <= 299) {
        JsonReadFailure failure;
        std::optional<CloudJson> json = readOutsideJson(body, kPhotoAnswerJsonLimits, &failure);
        // A 2xx answer that cannot be read throws instead of giving an ICloudFailure, so callers
        // have to expect exceptions as well as failed results.
        if (!json)
            throw OutsideJsonError("The photo library's answer", std::move(failure));
        if (!json->is_object())
            throw std::runtime_error("The photo library's answer is not a JSON object.");
        return ICloudSuccess<CloudJson> {std::move(*json)};
    }
    QString message = QStringLiteral("HTTP %1").arg(status);
    // An error body is optional detail: if it is unreadable, the message simply stays "HTTP 500"
    // or the like, and nothing is thrown for it.
    const CloudJson json = readOutsideJsonOrDiscarded(body, kPhotoAnswerJsonLimits);
    if (json.is_object()) {
        const auto error = json.find("error");
        const auto code = json.find("serverErrorCode");
        // serverErrorCode stands in only when error is missing or null. A 400 with error
        // "BAD_REQUEST" and reason "no zone" reads "HTTP 400 BAD_REQUEST: no zone".
        if (error != json.end() && !error->is_null())
            message += u' ' + cloudJsonScalarText(*error);
        else if (code != json.end() && !code->is_null())
            message += u' ' + cloudJsonScalarText(*code);
        const auto reason = json.find("reason");
        if (reason != json.end() && !reason->is_null())
            message += QStringLiteral(": ") + cloudJsonScalarText(*reason);
    }
    ICloudErrorType type = ICloudErrorType::unknown;
    // 421 is treated like 401, as a session that has to be renewed. Other statuses, including a
    // 503 that outlasted the retries, stay unknown and can be told apart by the status carried in
    // the error.
    if (status == 401 || status == 421)
        type = ICloudErrorType::sessionExpired;
    else if (status == 429)
        type = ICloudErrorType::rateLimited;
    return ICloudFailure {{type, message, status}};
}

ICloudError CloudKitClient::transportError(const Exchange& exchange)
{
    // A status can be present despite the transport failure, when the connection broke after the
    // status line; it says more than the network error and is therefore looked at first.
    if (exchange.status && (*exchange.status == 401 || *exchange.status == 421))
        return {ICloudErrorType::sessionExpired, QStringLiteral("Session expired"), exchange.status};
    if (exchange.status && *exchange.status == 429)
        return {ICloudErrorType::rateLimited, QStringLiteral("Rate limited"), exchange.status};
    return {ICloudErrorType::networkError,
            exchange.transportMessage.isEmpty() ? QStringLiteral("Network error") : exchange.transportMessage,
            exchange.status};
}

ICloudResult<CloudJson> CloudKitClient::readAnswer(const Exchange& exchange)
{
    if (exchange.transportFailure)
        return ICloudFailure {transportError(exchange)};
    // Without a status, 0 falls outside 200 to 299 and gives a failure reading "HTTP 0" rather
    // than a success.
    return mapResult(exchange.status.value_or(0), exchange.body);
}

QCoro::Task<ICloudResult<CloudJson>> CloudKitClient::recordRequest(CloudKitClient self, QString url, QByteArray body)
{
    const Exchange exchange = co_await retryRequest(self, std::move(url), std::move(body), HeaderSet::record);
    co_return readAnswer(exchange);
}

QCoro::Task<ICloudResult<CloudJson>> CloudKitClient::queryRecords(std::optional<CloudJson> filterBy,
                                                                  LibraryType library, QString recordType,
                                                                  int resultsLimit,
                                                                  std::optional<QStringList> desiredKeys) const
{
    // This is an ordinary function, not a coroutine: address and body are finished before it
    // returns, and recordRequest receives a copy of the client. The returned task therefore does
    // not refer to this object.
    return recordRequest(*this, serviceUrl(library) + QStringLiteral("/records/query"),
                         cloudQueryBody(std::move(filterBy), recordType, resultsLimit, std::move(desiredKeys)));
}

QCoro::Task<CloudKitClient::Exchange> CloudKitClient::sendQuery(std::optional<CloudJson> filterBy, LibraryType library,
                                                                QString recordType, int resultsLimit,
                                                                std::optional<QStringList> desiredKeys) const
{
    // Same request and retries as queryRecords, but the raw Exchange is handed back: the caller
    // sees status and body itself, and an unreadable body does not throw here.
    return retryRequest(*this, serviceUrl(library) + QStringLiteral("/records/query"),
                        cloudQueryBody(std::move(filterBy), recordType, resultsLimit, std::move(desiredKeys)),
                        HeaderSet::record);
}

QCoro::Task<ICloudResult<CloudJson>> CloudKitClient::lookupRecords(QStringList recordNames) const
{
    CloudJson records = CloudJson::array();
    // The names are sent as given, in order and with duplicates; an empty list still sends a
    // request with an empty records array.
    for (const QString& name : recordNames)
        records.push_back(CloudJson {{"recordName", name.toStdString()}});
    CloudJson keys = CloudJson::array();
    for (const QString& key : assetDesiredKeys())
        keys.push_back(key.toStdString());
    CloudJson body = CloudJson::object();
    body["records"] = std::move(records);
    body["zoneID"] = cloudPrimaryZone();
    body["desiredKeys"] = std::move(keys);
    return recordRequest(*this, serviceUrl(LibraryType::personal) + QStringLiteral("/records/lookup"), cloudBody(body));
}

QCoro::Task<ICloudResult<CloudJson>> CloudKitClient::batchQuery(CloudJson items, LibraryType library) const
{
    CloudJson body = CloudJson::object();
    // The items go in unchanged, so each must already be a complete query; unlike cloudQueryBody,
    // nothing here adds a zone or a limit.
    body["batch"] = std::move(items);
    return recordRequest(*this, serviceUrl(library) + QStringLiteral("/internal/records/query/batch"), cloudBody(body));
}

QCoro::Task<ICloudResult<QList<CloudJson>>> CloudKitClient::zoneRequest(CloudKitClient self, QString url)
{
    // This goes through the same retries as a record request, with an empty JSON object as its
    // body.
    const Exchange exchange = co_await retryRequest(self, std::move(url), QByteArray("{}"), HeaderSet::zoneList);
    if (exchange.transportFailure)
        co_return ICloudFailure {transportError(exchange)};
    QList<CloudJson> zones;
    const CloudJson json = readOutsideJsonOrDiscarded(exchange.body, kPhotoAnswerJsonLimits);
    if (json.is_object()) {
        const auto list = json.find("zones");
        if (list != json.end() && list->is_array())
            for (const CloudJson& zone : *list)
                if (zone.is_object())
                    zones.append(zone);
    }
    co_return ICloudSuccess<QList<CloudJson>> {std::move(zones)};
}

QCoro::Task<ICloudResult<QList<CloudJson>>> CloudKitClient::listZones() const
{
    return zoneRequest(*this, serviceUrl(LibraryType::shared) + QStringLiteral("/zones/list"));
}

} // namespace cirrodesk
