/*
 * Builds and checks the addresses and headers for Apple's sign-in and setup services. Construction
 * settles three origins once: it strips trailing slashes, rejects what is not a full address, and
 * works out whether the whole set is on the loopback. That one flag is stored, and
 * isAllowedAddress later consults it to decide whether plain http may pass. The header builders
 * read the checked origins, so Origin and Referer follow a configured address as well.
 */
#include "photo_library/apple_endpoints.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

#include <stdexcept>

namespace cirrodesk {

namespace {

bool isLoopbackHttpUrl(const QUrl& url)
{
    // An https address on localhost gives false here, so a set that mixes it with http origins
    // does not count as a loopback set.
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    // An ordinary host name does not parse as an IP address and leaves this null, so it is
    // refused; no name is resolved to find out where it points.
    return !address.isNull() && address.isLoopback();
}

void checkAppleDomain(const QString& domain)
{
    if (domain != QLatin1String("com") && domain != QLatin1String("cn"))
        throw std::invalid_argument(
            QStringLiteral("Domain must be 'com' or 'cn', got '%1'").arg(domain).toStdString());
}

} // namespace

AppleServiceOrigins AppleEndpoints::defaultOrigins(const QString& domain)
{
    checkAppleDomain(domain);
    const QString suffix = domain == QLatin1String("cn") ? QStringLiteral(".com.cn") : QStringLiteral(".com");
    return {QStringLiteral("https://idmsa.apple") + suffix, QStringLiteral("https://setup.icloud") + suffix,
            QStringLiteral("https://www.icloud") + suffix};
}

// defaultOrigins runs first, so a bad domain throws before the delegated constructor is entered.
AppleEndpoints::AppleEndpoints(const QString& domain) : AppleEndpoints(domain, defaultOrigins(domain)) {}

AppleEndpoints::AppleEndpoints(const QString& domain, AppleServiceOrigins origins)
    : _domain(domain), _origins(std::move(origins))
{
    checkAppleDomain(domain);
    bool allLoopback = true;
    for (QString* origin : {&_origins.authRoot, &_origins.setup, &_origins.home}) {
        // The endpoint getters append paths that begin with a slash, so a trailing "//" is cut
        // entirely; otherwise the joined address would contain an empty path segment.
        while (origin->endsWith(QLatin1Char('/')))
            origin->chop(1);
        const QUrl url(*origin, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            throw std::invalid_argument("A service address of the photo library is not a valid address.");
        allLoopback = allLoopback && isLoopbackHttpUrl(url);
    }
    // A second pass is needed because allLoopback is final only after the third origin. Two http
    // origins on localhost plus one https origin leave it false, and the http ones are then
    // refused.
    for (const QString* origin : {&_origins.authRoot, &_origins.setup, &_origins.home}) {
        const QUrl url(*origin);
        if (url.scheme() != QLatin1String("https") && !(allLoopback && isLoopbackHttpUrl(url)))
            throw std::invalid_argument("A service address of the photo library must use https.");
    }
    _loopback = allLoopback;
}

bool AppleEndpoints::isAllowedAddress(const QString& address) const
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    return url.scheme() == QLatin1String("https") || (_loopback && isLoopbackHttpUrl(url));
}

AppleHeaders AppleEndpoints::authHeaders(const QString& webClientKey, const QString& clientId,
                                         const std::optional<QString>& scnt,
                                         const std::optional<QString>& sessionId) const
{
    const QByteArray key = webClientKey.toLatin1();
    AppleHeaders headers {
        {"Accept", "application/json"},
        {"Content-Type", "application/json"},
        {"User-Agent", browserUserAgent()},
        {"Origin", authRootEndpoint().toUtf8()},
        {"Referer", (authRootEndpoint() + QLatin1Char('/')).toUtf8()},
        {"X-Apple-OAuth-Client-Id", key},
        {"X-Apple-OAuth-Client-Type", "firstPartyAuth"},
        {"X-Apple-OAuth-Redirect-URI", homeEndpoint().toUtf8()},
        {"X-Apple-OAuth-Require-Grant-Code", "true"},
        {"X-Apple-OAuth-Response-Mode", "web_message"},
        {"X-Apple-OAuth-Response-Type", "code"},
        {"X-Apple-OAuth-State", clientId.toUtf8()},
        {"X-Apple-Widget-Key", key},
    };
    // Present but empty still sends the header with an empty value; std::nullopt is what leaves it
    // out.
    if (scnt)
        headers.append({"scnt", scnt->toUtf8()});
    if (sessionId)
        headers.append({"X-Apple-ID-Session-Id", sessionId->toUtf8()});
    return headers;
}

AppleHeaders AppleEndpoints::setupHeaders() const
{
    return {
        {"Origin", homeEndpoint().toUtf8()},
        {"Referer", (homeEndpoint() + QLatin1Char('/')).toUtf8()},
        {"User-Agent", browserUserAgent()},
        {"Content-Type", "application/json"},
    };
}

QByteArray AppleEndpoints::browserUserAgent()
{
    return QByteArrayLiteral("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
                             "Chrome/138.0.0.0 Safari/537.36");
}

QString AppleEndpoints::defaultWebClientKey()
{
    return QStringLiteral("d39ba9916b7251055b22c7f910e2ea796ee65e98b2ddecea8f5dde8d9d1a815d");
}

bool AppleEndpoints::isValidWebClientKey(const QString& key)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}$"));
    return pattern.match(key).hasMatch();
}

} // namespace cirrodesk
