#pragma once

#include "base/json_parse.h"
#include "photo_library/icloud_error.h"
#include "photo_library/icloud_session.h"
#include "photo_library/photo_models.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class QUrl;

namespace cirrodesk {

// The largest answer of the photo library's web services that is read, and
// the limits its JSON is read under.
inline constexpr qint64 kPhotoAnswerMaxBytes = 64 * 1024 * 1024;
inline constexpr JsonLimits kPhotoAnswerJsonLimits { std::size_t(kPhotoAnswerMaxBytes) };

// Time limits of the photo library's web-service requests. Tests shorten them.
struct CloudKitSettings {
    // The longest a request may take, answer included.
    std::chrono::milliseconds requestLimit = std::chrono::seconds(60);
    // The first wait before a throttled request is sent again; it doubles
    // with every further attempt (1, 2, 4, 8, 16 units).
    std::chrono::milliseconds backoffUnit = std::chrono::seconds(1);
    // The largest answer body read; a longer one fails the request.
    qint64 maxAnswerBytes = kPhotoAnswerMaxBytes;
    // The Origin of record requests (the iCloud web home); empty: the "com"
    // region's.
    QString origin;
};

// Whether an address may be fetched: https, or plain http to the loopback
// when allowLoopbackHttp (a local test service).
bool isAllowedPhotoAddress(const QString& address, bool allowLoopbackHttp);

// The client of the CloudKit web services through which the photo library is
// read: JSON requests to the photos container of the account's database,
// throttled requests sent again after a back-off, answers as ICloudResult.
// It holds no mutable state; any number of requests may run at once. The
// network access manager (the signed-in one with its cookie jar, or a plain
// one) must outlive the client and every request it has running.
class CloudKitClient {
public:
    using Json = nlohmann::ordered_json;

    // Throws std::invalid_argument when databaseUrl is neither https nor a
    // loopback http address.
    CloudKitClient(QString databaseUrl, ICloudSession session, QNetworkAccessManager* httpClient,
                   CloudKitSettings settings = {});

    QCoro::Task<ICloudResult<Json>> queryRecords(std::optional<Json> filterBy, LibraryType library, QString recordType,
                                                 int resultsLimit, std::optional<QStringList> desiredKeys = std::nullopt) const;
    QCoro::Task<ICloudResult<Json>> lookupRecords(QStringList recordNames) const;
    QCoro::Task<ICloudResult<Json>> batchQuery(Json items, LibraryType library) const;
    // The "zones" of the shared database; the answer's status is not looked at.
    QCoro::Task<ICloudResult<QList<Json>>> listZones() const;
    // One line on what the cookie jar lacks for a full web session; none
    // when it carries one. Sends nothing.
    std::optional<QString> limitedSessionSummary() const;

    QString serviceUrl(LibraryType library) const;
    QUrlQuery queryParams() const;
    // "name=value; ..." of the jar's cookies for the address; empty without a
    // jar.
    QString cookieHeaderFor(const QUrl& url) const;

    // One request as it went out and what came back: an answer (any status),
    // or a transport failure (no answer, the time limit, a cut-off body).
    struct Exchange {
        std::optional<int> status; // an answer arrived
        QByteArray body;
        bool transportFailure = false;
        QString transportMessage;
    };
    // Sends one POST with the record-request headers (Content-Type text/plain,
    // browser User-Agent, Origin, Cookie) within the time limit, once.
    QCoro::Task<Exchange> postRecordRequest(QString url, QByteArray body) const;
    // The request of queryRecords, its answer not yet read: readAnswer turns
    // the exchange into what queryRecords gives, for a caller that acts on
    // the arrival of an answer before it reads it.
    QCoro::Task<Exchange> sendQuery(std::optional<Json> filterBy, LibraryType library, QString recordType,
                                    int resultsLimit, std::optional<QStringList> desiredKeys = std::nullopt) const;

    // The 55 record fields asked for whenever whole photo records are wanted.
    static const QStringList& assetDesiredKeys();
    // The browser User-Agent of its requests and of photo downloads (the
    // sign-in service's own).
    static QByteArray userAgent();

    const QString& databaseUrl() const { return _databaseUrl; }
    const ICloudSession& session() const { return _session; }
    QNetworkAccessManager* httpClient() const { return _httpClient; }
    const CloudKitSettings& settings() const { return _settings; }
    // Whether plain http to the loopback is accepted (the database itself is
    // a local test service); download addresses follow the same rule.
    bool allowsLoopbackHttp() const { return _allowLoopbackHttp; }

    // Maps a final answer: 2xx gives the body (which must be a JSON object,
    // else std::runtime_error); another status an ICloudFailure.
    static ICloudResult<Json> mapResult(int status, const QByteArray& body);
    static ICloudError transportError(const Exchange& exchange);
    // A record request's exchange as its result: a transport failure, or
    // mapResult of the answer. Any thread may call it.
    static ICloudResult<Json> readAnswer(const Exchange& exchange);

private:
    enum class HeaderSet { record, zoneList };
    // The request coroutines work on a copy of the client, so that a request
    // in flight never reaches a client that is gone.
    static QCoro::Task<Exchange> sendOnce(CloudKitClient self, QString url, QByteArray body, HeaderSet headers);
    static QCoro::Task<Exchange> retryRequest(CloudKitClient self, QString url, QByteArray body, HeaderSet headers);
    static QCoro::Task<ICloudResult<Json>> recordRequest(CloudKitClient self, QString url, QByteArray body);
    static QCoro::Task<ICloudResult<QList<Json>>> zoneRequest(CloudKitClient self, QString url);

    QString _databaseUrl;
    ICloudSession _session;
    QPointer<QNetworkAccessManager> _httpClient;
    CloudKitSettings _settings;
    bool _allowLoopbackHttp = false;
};

} // namespace cirrodesk
