/*
 * Queues usage events as scrubbed JSON text, posts them in compressed batches, and sends a
 * start-up record separately. Both the static logging calls and queueEvent end in append, which
 * scrubs and serialises at once, so the queue holds finished text. The timer's sendData and the
 * closing sendDataOnClose both run uploadQueue through the shared _uploads. Records leave the
 * queue after a successful post, or when append needs room, and their rising sequence numbers tell
 * the two cases apart. The start-up record never enters the queue and depends on its own URL.
 */
#include "usage/usage_data_collector.h"

#include "base/app_scoped.h"

#include "usage/extension_codec.h"
#include "usage/privacy_scrubber.h"
#include "usage/usage_endpoints_config.h"

#include "base/dprint.h"
#include "base/global.h"
#include "base/gzip.h"
#include "base/preferences.h"
#include "base/secret_scrubber.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTimer>
#include <QUuid>

#include <nlohmann/json.hpp>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <memory>
#include <stdexcept>

namespace cirrodesk {

namespace {

// Not owned here. While set, it takes precedence over the process collector, and its destructor
// clears it.
UsageDataCollector* g_installedCollector = nullptr;
// The collector of a process without AppServices, for the application's
// lifetime.
AppScoped<UsageDataCollector> g_processCollector;

const QString kInstallationIdKey = QStringLiteral("usageInstallationId");

// Every string of a usage record passes the secret scrubber and scrubPii
// (without the generic path mask, so that source locations that the callers
// kept on purpose survive); a value under a secret name is masked whole.
void scrubUsageValue(nlohmann::ordered_json& value, const QStringList& remoteNames)
{
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>());
        value = scrubPii(scrubSecrets(text), remoteNames, false).toStdString();
    } else if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            // A null stays null even under a secret name; an object or array there becomes "***"
            // without being walked.
            if (isSecretName(QString::fromStdString(it.key())) && !it.value().is_null())
                it.value() = "***";
            else
                scrubUsageValue(it.value(), remoteNames);
        }
    } else if (value.is_array()) {
        for (auto& item : value)
            scrubUsageValue(item, remoteNames);
    }
}

// The hash is lower-case hex and covers exactly the bytes passed in: the compressed body for a
// batch, the plain JSON text for the start-up record.
QByteArray usageRequestHash(const QByteArray& body)
{
    return QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
}

// Connection-level failures (refused, reset, time-out, TLS, proxy): Qt's
// network error codes below 200.
bool isUsageSocketError(QNetworkReply::NetworkError error)
{
    // The transfer time-out belongs here too, since Qt reports the aborted request with a code in
    // this range.
    return error != QNetworkReply::NoError && int(error) < 200;
}

// The HTTP client of one sending. It goes later, from the event loop: the
// sending ends inside its reply's finished signal.
struct UsageClientDeleter {
    void operator()(QNetworkAccessManager* client) const { client->deleteLater(); }
};
using UsageClient = std::unique_ptr<QNetworkAccessManager, UsageClientDeleter>;

QNetworkRequest usageRequest(const QUrl& url, std::chrono::milliseconds limit)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // This limits the time in which no bytes move, not the length of the whole request.
    request.setTransferTimeout(int(limit.count()));
    // An answer that points elsewhere is an answer that is not 200.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

// POSTs the compressed body up to 3 times: a status other than 200 pauses
// pauseUnit times the attempts so far, a socket error or time-out retries at
// once, any other error gives up. One client for all attempts, gone when
// sending ends. Answers whether a 200 came.
QCoro::Task<bool> usagePostWithRetries(QUrl url, QByteArray body, std::chrono::milliseconds pauseUnit,
                                       std::chrono::milliseconds limit)
{
    const QByteArray hash = usageRequestHash(body);
    // The client lives in the coroutine's frame, so it outlasts each co_await below and goes on
    // every way out.
    const UsageClient client(new QNetworkAccessManager);
    constexpr int maxAttempts = 3;
    for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
        QNetworkRequest request = usageRequest(url, limit);
        request.setRawHeader(QByteArrayLiteral("Content-Encoding"), QByteArrayLiteral("gzip"));
        request.setRawHeader(QByteArrayLiteral("X-Security-Hash"), hash);
        // Owned by the client, which goes when sending ends.
        QNetworkReply* reply = client->post(request, body);
        co_await qCoro(reply).waitForFinished();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The status is looked at before the error because Qt also sets an error for answers such
        // as 404 or 500. Tested the other way round, those would end the sending instead of
        // leading to another attempt.
        if (status.isValid()) {
            if (status.toInt() == 200)
                co_return true;
            // With a pause unit of 2 s the waits are 2 s and then 4 s; nothing follows the third
            // attempt, so it does not wait.
            if (attempt < maxAttempts)
                co_await QCoro::sleepFor(pauseUnit * attempt);
            continue;
        }
        if (!isUsageSocketError(reply->error()))
            co_return false;
    }
    co_return false;
}

// Returns the stored id unchanged when it has visible text. A missing or blank value, or one of
// another type, is replaced by a new UUID. If storing that fails, the new id is still returned,
// and installationId keeps it for the life of the collector.
QString readOrMakeInstallationId()
{
    Preferences& preferences = Preferences::instance();
    try {
        const std::optional<QString> stored = preferences.getString(kInstallationIdKey);
        if (stored && !stored->trimmed().isEmpty())
            return *stored;
    } catch (const PreferenceTypeError&) {
        // Replaced below.
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!preferences.setString(kInstallationIdKey, id))
        appLogWarning(QStringLiteral("usage: the installation id could not be stored"));
    return id;
}

nlohmann::ordered_json usageVariantMapToJson(const QVariantMap& map)
{
    // Qt's compact JSON text is the bridge between the two libraries, so each value takes the form
    // Qt's own conversion gives it.
    const QByteArray text = QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact);
    return nlohmann::ordered_json::parse(text.toStdString());
}

} // namespace

UsageDataCollector::Options UsageDataCollector::optionsForSite(const QString& site)
{
    Options options;
    QString base = site.trimmed();
    // All trailing slashes go, so that "host//" becomes "host/analytics" with a single slash. A
    // site that is blank after this leaves both URLs as Options declares them.
    while (base.endsWith(u'/'))
        base.chop(1);
    if (!base.isEmpty()) {
        options.analyticsUrl = QUrl(base + QStringLiteral("/analytics"));
        options.telemetryUrl = QUrl(base + QStringLiteral("/telemetry"));
    }
    return options;
}

UsageDataCollector::Options UsageDataCollector::buildOptions()
{
    return optionsForSite(QString::fromUtf8(CIRRODESK_USAGE_DATA_SITE));
}

UsageDataCollector::UsageDataCollector(Options options, QObject* parent)
    : QObject(parent)
    , _options(std::move(options))
{
    // Only an enabled collector gets a timer, which is why other methods test _uploadTimer before
    // using it.
    if (enabled()) {
        _uploadTimer = new QTimer(this);
        _uploadTimer->setInterval(_options.uploadInterval);
        connect(_uploadTimer, &QTimer::timeout, this, [this] { runDetached(sendData(), QStringLiteral("usage upload")); });
        _uploadTimer->start();
    }
}

UsageDataCollector::~UsageDataCollector()
{
    // The comparison matters when another collector has been installed since: destroying the older
    // one must not remove the newer.
    if (g_installedCollector == this)
        g_installedCollector = nullptr;
}

UsageDataCollector& UsageDataCollector::instance()
{
    // Events logged before setInstance go to the process collector's queue and are not carried
    // over to the installed one.
    if (g_installedCollector)
        return *g_installedCollector;
    return g_processCollector.get([] { return new UsageDataCollector(buildOptions()); });
}

void UsageDataCollector::setInstance(UsageDataCollector* collector)
{
    g_installedCollector = collector;
}

void UsageDataCollector::resetForTests()
{
    // An installed collector stays in place; only the process one is dropped.
    g_processCollector.reset();
}

void UsageDataCollector::logEvent(const QString& event)
{
    instance().queueEvent(event);
}

void UsageDataCollector::logEvent(const QString& event, const nlohmann::ordered_json& parameters)
{
    instance().queueEvent(event, parameters);
}

void UsageDataCollector::logEvent(const QString& event, const QVariantMap& parameters)
{
    // An empty map gives a record without a "parameters" member, while an empty JSON object given
    // to the other overload is kept as one.
    if (parameters.isEmpty()) {
        instance().queueEvent(event);
        return;
    }
    instance().queueEvent(event, usageVariantMapToJson(parameters));
}

nlohmann::ordered_json UsageDataCollector::extensionStatsParameters(const QMap<QString, int>& counts)
{
    // Keys such as "JPG", "tar.gz" or an empty string are left out rather than converted.
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9]+$"));
    nlohmann::ordered_json parameters = nlohmann::ordered_json::object();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (!plain.match(it.key()).hasMatch())
            continue;
        // The pattern's "$" also matches before a final line break, so "jpg\n" gets this far and
        // extToId throws on it. Such a key is skipped and the other counts are kept.
        try {
            parameters[ExtensionCodec::extToIdString(it.key()).toStdString()] = it.value();
        } catch (const std::invalid_argument&) {
            continue;
        }
    }
    return parameters;
}

void UsageDataCollector::logFileExtensionStats(const QString& event, const QMap<QString, int>& counts)
{
    instance().queueEvent(event, extensionStatsParameters(counts));
}

void UsageDataCollector::queueEvent(const QString& event)
{
    append(event, nullptr);
}

void UsageDataCollector::queueEvent(const QString& event, const nlohmann::ordered_json& parameters)
{
    append(event, &parameters);
}

// Builds one record and puts it at the end of the queue; a null parameters pointer leaves that
// member out. Scrubbing uses the remote names known at this moment, not those at upload time. A
// standard exception on the way, also from an option callback, is logged and goes no further, so
// logging an event does not disturb the caller.
void UsageDataCollector::append(const QString& event, const nlohmann::ordered_json* parameters)
{
    if (!enabled())
        return;
    try {
        const QStringList remotes = knownRemoteNames();
        nlohmann::ordered_json record;
        record["uniqueId"] = installationId().toStdString();
        record["sessionId"] = Global::sessionId().toStdString();
        record["timestamp"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
        record["event"] = scrubPii(scrubSecrets(event), remotes, false).toStdString();
        if (parameters) {
            // The scrub works in place, so it needs a copy of the caller's value.
            nlohmann::ordered_json scrubbed = *parameters;
            scrubUsageValue(scrubbed, remotes);
            record["parameters"] = std::move(scrubbed);
        }
        // The oldest records make room for the new one: with a limit of 100 and 100 queued, one
        // goes and the count is 100 again. A limit of 0 or less works as 1. This may drop a record
        // whose upload is running, which uploadQueue allows for by comparing numbers instead of
        // counting.
        while (int(_queue.size()) >= std::max(1, _options.queueLimit))
            _queue.pop_front();
        _queue.push_back(Record { _nextSequence++, record.dump() });
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("usage: the event ") + event + QStringLiteral(" was not queued: ")
                      + QString::fromUtf8(error.what()));
    }
}

QString UsageDataCollector::installationId()
{
    // The first id found is kept for later records; an empty answer is not kept, so the next call
    // asks again.
    if (_installationId.isEmpty())
        _installationId = _options.installationId ? _options.installationId() : readOrMakeInstallationId();
    return _installationId;
}

QStringList UsageDataCollector::knownRemoteNames() const
{
    return _options.remoteNames ? _options.remoteNames() : QStringList();
}

bool UsageDataCollector::uploadTimerActive() const
{
    return _uploadTimer && _uploadTimer->isActive();
}

QStringList UsageDataCollector::queuedRecords() const
{
    QStringList records;
    for (const Record& record : _queue)
        records.append(QString::fromStdString(record.json));
    return records;
}

// Not coroutines themselves: the operation handed to the single flight is a
// plain function value, built outside any co_await.
QCoro::Task<void> UsageDataCollector::sendData()
{
    // The lambda captures nothing, so the finished task does not depend on the temporary lambda
    // object.
    if (!enabled() || _queue.empty())
        return []() -> QCoro::Task<void> { co_return; }();
    // The guarded pointer lets the upload find out that the collector is gone, both at its start
    // and after the post.
    return _uploads.run([self = QPointer<UsageDataCollector>(this)] { return uploadQueue(self); });
}

QCoro::Task<void> UsageDataCollector::sendDataOnClose()
{
    // The timer stops first, so it starts no further upload while the closing one waits its turn.
    if (_uploadTimer)
        _uploadTimer->stop();
    if (!enabled())
        return []() -> QCoro::Task<void> { co_return; }();
    // After the upload in flight, if any: what it carried is gone from the
    // queue by then, so nothing goes out twice.
    return _uploads.runNext([self = QPointer<UsageDataCollector>(this)] { return uploadQueue(self); });
}

QCoro::Task<void> UsageDataCollector::uploadQueue(QPointer<UsageDataCollector> self)
{
    try {
        if (!self || self->_queue.empty())
            co_return;
        // Marks the end of this batch. If records 5 to 7 are queued now and 8 arrives during the
        // post, success removes 5 to 7 and leaves 8.
        const quint64 last = self->_queue.back().sequence;
        std::string text = "[";
        for (const Record& record : self->_queue) {
            // A size above 1 means that a record already follows the bracket, so the first one
            // gets no comma.
            if (text.size() > 1)
                text += ',';
            text += record.json;
        }
        text += ']';
        const QByteArray body = gzipCompress(QByteArray::fromStdString(text));
        // The URL, body and limits are passed by value, so the post can go on if the collector is
        // destroyed meanwhile. That is why self is tested again before the queue is touched.
        const bool sent = co_await usagePostWithRetries(self->_options.analyticsUrl, body,
                                                        self->_options.retryPauseUnit, self->_options.requestLimit);
        if (!sent || !self)
            co_return;
        // Records queued while the upload ran have later numbers and stay.
        while (!self->_queue.empty() && self->_queue.front().sequence <= last)
            self->_queue.pop_front();
    } catch (const std::exception&) {
        // Silent by design: the queue keeps its records for the next upload.
    }
}

QCoro::Task<void> UsageDataCollector::sendStartupEvent()
{
    if (_options.telemetryUrl.isEmpty())
        co_return;
    // What is needed of the collector is read before the co_await; after it only local values are
    // used.
    const QUrl url = _options.telemetryUrl;
    const std::chrono::milliseconds limit = _options.requestLimit;
    const QStringList types = _options.remoteTypes ? _options.remoteTypes() : QStringList();
#ifdef Q_OS_MACOS
    const QString os = QStringLiteral("macos");
#else
    // kernelType() gives names such as "linux" or "winnt"; on macOS it would give "darwin", hence
    // the fixed name above.
    const QString os = QSysInfo::kernelType();
#endif
    nlohmann::ordered_json record;
    record["event"] = "startup";
    record["uniqueId"] = installationId().toStdString();
    record["version"] = CIRRODESK_VERSION;
    record["os"] = os.toStdString();
    record["remotes"] = types.join(u',').toStdString();
    // The scrub comes before the hash, because changing a field afterwards would leave a hash that
    // no longer fits the record.
    scrubUsageValue(record, knownRemoteNames());
    // The hash is taken over the record without this field, then added to it, and the record is
    // serialised a second time for sending.
    record["security_request_hash"] = usageRequestHash(QByteArray::fromStdString(record.dump())).toStdString();
    const QByteArray body = QByteArray::fromStdString(record.dump());

    const UsageClient client(new QNetworkAccessManager);
    // One attempt only, uncompressed, with the hash inside the JSON instead of in a header.
    QNetworkReply* reply = client->post(usageRequest(url, limit), body);
    co_await qCoro(reply).waitForFinished();
    // Any status is taken as it comes; only a failed transport is an error.
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && reply->error() != QNetworkReply::NoError)
        throw std::runtime_error(("the start-up record was not sent: " + reply->errorString()).toStdString());
}

} // namespace cirrodesk
