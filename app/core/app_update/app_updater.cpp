/*
 * Fetches an update feed, picks its highest usable version and reports whether that beats the
 * running one. The timer started by setFeed() runs backgroundCheck(), which awaits
 * checkForUpdates() and turns a found release into the updateFound signal; a direct caller gets
 * the same result without the signal. Problems while fetching or parsing come back as a failed
 * result with an error text. Network waits can outlast the object, so the coroutines hold guarded
 * pointers and test them after resuming.
 */
#include "app_update/app_updater.h"

#include "base/app_scoped.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "base/network_wait.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QVersionNumber>
#include <QXmlStreamReader>

#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace cirrodesk {

namespace {

AppScoped<AppUpdater> g_appUpdater;

// The version an item names: the short (display) version when there is one.
struct AppUpdaterItem {
    QString version;
    QString shortVersion;
    QUrl enclosure;
    QUrl link;
};

bool appUpdaterUsableUrl(const QUrl& url)
{
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
           && !url.host().isEmpty();
}

} // namespace

AppUpdater& AppUpdater::instance()
{
    // The constructor is private, so the object has to be created by a lambda inside this member.
    return g_appUpdater.get([] { return new AppUpdater(); });
}

void AppUpdater::resetInstance()
{
    g_appUpdater.reset();
}

AppUpdater::AppUpdater()
    : _network(new QNetworkAccessManager(this))
{
}

void AppUpdater::setFeed(const QUrl& feedUrl, std::chrono::milliseconds interval)
{
    _feed = feedUrl;
    // Later calls reuse the timer, so the timeout stays connected once and a check is not started
    // twice per interval.
    if (!_timer) {
        _timer = new QTimer(this);
        connect(_timer, &QTimer::timeout, this,
                [this] { runDetached(backgroundCheck(), QStringLiteral("Scheduled update check")); });
    }
    // The timer takes an int, so long intervals are capped: 30 days is 2592000000 ms and becomes
    // 2147483647 ms, just under 25 days. The first check comes after one full interval, and
    // calling again restarts the wait.
    _timer->start(static_cast<int>(std::min<qint64>(interval.count(), std::numeric_limits<int>::max())));
}

QCoro::Task<void> AppUpdater::backgroundCheck()
{
    QPointer<AppUpdater> self(this);
    const AppUpdateCheckResult result = co_await checkForUpdates();
    if (self && result.outcome == AppUpdateCheckResult::Outcome::updateAvailable && result.release)
        emit updateFound(*result.release);
}

QCoro::Task<AppUpdateCheckResult> AppUpdater::checkForUpdates()
{
    // The outcome starts as failed, so the error paths below only need to fill in the text.
    AppUpdateCheckResult result;
    if (!_feed) {
        appLogInfo(QStringLiteral("Update check: no update feed in this window"));
        result.outcome = AppUpdateCheckResult::Outcome::noFeed;
        co_return result;
    }
    QNetworkRequest request(*_feed);
    request.setTransferTimeout(static_cast<int>(requestLimit.count()));
    // Redirects are followed except from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QPointer<AppUpdater> self(this);
    // The reply belongs to the network manager, which is a child of this object, so destroying the
    // updater during the wait takes the reply with it. Both pointers are tested before either is
    // used.
    QPointer<QNetworkReply> reply = _network->get(request);
    co_await qCoro(reply.data()).waitForFinished();
    if (!self || !reply) {
        result.error = QStringLiteral("the update check was stopped");
        co_return result;
    }
    const ReplyDisposer dropReply(reply);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        result.error = reply->error() != QNetworkReply::NoError ? reply->errorString()
                                                                : QStringLiteral("HTTP status %1").arg(status);
        appLogWarning(QStringLiteral("Update check failed: ") + result.error);
        co_return result;
    }
    // Asks for one byte above the limit to tell a full feed from an oversized one: 2097152 bytes
    // pass, 2097153 are refused.
    const QByteArray body = reply->read(kMaxFeedBytes + 1);
    try {
        if (body.size() > kMaxFeedBytes)
            throw std::runtime_error("the update feed is too large");
        const std::optional<AppRelease> newest = newestRelease(body);
        const QString running = QCoreApplication::applicationVersion();
        // A valid feed without a usable release counts as up to date, not as a failure.
        if (newest && isNewerVersion(newest->version, running)) {
            result.outcome = AppUpdateCheckResult::Outcome::updateAvailable;
            result.release = newest;
            appLogInfo(QStringLiteral("Update check: version %1 is available (running %2)").arg(newest->version, running));
        } else {
            result.outcome = AppUpdateCheckResult::Outcome::upToDate;
            appLogInfo(QStringLiteral("Update check: version %1 is up to date").arg(running));
        }
    } catch (const std::exception& error) {
        result.error = QString::fromUtf8(error.what());
        appLogWarning(QStringLiteral("Update check failed: ") + result.error);
    }
    co_return result;
}

std::optional<AppRelease> AppUpdater::newestRelease(const QByteArray& feed)
{
    // Release fields are the feed format's own elements and attributes: a
    // namespaced "version" (build) and "shortVersionString" (display).
    QXmlStreamReader xml(feed);
    // Without this flag, a well-formed XML page that is no feed would look like a feed without
    // releases and be reported as up to date.
    bool sawFeed = false;
    std::optional<AppUpdaterItem> item;
    std::optional<AppRelease> newest;
    const auto finishItem = [&newest](const AppUpdaterItem& done) {
        const QString version = !done.shortVersion.isEmpty() ? done.shortVersion : done.version;
        const QUrl url = appUpdaterUsableUrl(done.enclosure) ? done.enclosure : done.link;
        // An item whose version does not begin with a number, such as "beta", is skipped without
        // failing the feed.
        if (QVersionNumber::fromString(version).isNull() || !appUpdaterUsableUrl(url))
            return;
        // Items may come in any order; of two equal versions the first one listed stays.
        if (!newest || isNewerVersion(version, newest->version))
            newest = AppRelease { version, url };
    };
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringView name = xml.name();
            if (name == QLatin1String("rss") || name == QLatin1String("channel"))
                sawFeed = true;
            if (name == QLatin1String("item")) {
                item = AppUpdaterItem {};
            } else if (item && name == QLatin1String("enclosure")) {
                // Attributes fill only empty version fields, while the elements handled below
                // overwrite them, so a non-empty element wins whichever comes first.
                for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                    if (attribute.namespaceUri().isEmpty() && attribute.name() == QLatin1String("url"))
                        item->enclosure = QUrl(attribute.value().toString());
                    else if (!attribute.namespaceUri().isEmpty() && attribute.name() == QLatin1String("version")
                             && item->version.isEmpty())
                        item->version = attribute.value().toString();
                    else if (!attribute.namespaceUri().isEmpty() && attribute.name() == QLatin1String("shortVersionString")
                             && item->shortVersion.isEmpty())
                        item->shortVersion = attribute.value().toString();
                }
            } else if (item && !xml.namespaceUri().isEmpty() && name == QLatin1String("version")) {
                // Reading the text moves the reader past the end tag, so the name view must not be
                // used afterwards. A child element inside raises a reader error, which rejects the
                // whole feed.
                item->version = xml.readElementText().trimmed();
            } else if (item && !xml.namespaceUri().isEmpty() && name == QLatin1String("shortVersionString")) {
                item->shortVersion = xml.readElementText().trimmed();
            } else if (item && xml.namespaceUri().isEmpty() && name == QLatin1String("link")) {
                item->link = QUrl(xml.readElementText().trimmed());
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("item") && item) {
            finishItem(*item);
            // With no item open, the channel's own link or version is ignored.
            item.reset();
        }
    }
    // A feed cut off midway is refused even if complete items were already read.
    if (xml.hasError())
        throw std::runtime_error(("the update feed cannot be read: " + xml.errorString()).toStdString());
    if (!sawFeed)
        throw std::runtime_error("the answer is not an update feed");
    return newest;
}

bool AppUpdater::isNewerVersion(const QString& candidate, const QString& running)
{
    const QVersionNumber a = QVersionNumber::fromString(candidate);
    const QVersionNumber b = QVersionNumber::fromString(running);
    // An unreadable candidate is never newer, whereas an unreadable running version loses to every
    // readable candidate. Text after the numbers is ignored, so "1.10.0-beta" equals "1.10.0" and
    // is not newer.
    if (a.isNull())
        return false;
    return b.isNull() || QVersionNumber::compare(a, b) > 0;
}

} // namespace cirrodesk
