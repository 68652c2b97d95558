/*
 * Sorts a server's error text into one WebDAV failure kind by a chain of text tests in which the
 * first hit wins. Certificate and name lookup texts come first, then the general remote error
 * classification, then the HTTP status phrases. Text that fits no test yields no kind. The
 * reachability check is built on the same chain, so both answers always agree.
 */
#include "rc/webdav_error_kind.h"

#include "rc/remote_error_kind.h"

#include <QRegularExpression>

namespace cirrodesk {

namespace {

bool containsAny(const QString& text, std::initializer_list<const char*> needles)
{
    for (const char* needle : needles) {
        if (text.contains(QLatin1String(needle)))
            return true;
    }
    return false;
}

} // namespace

std::optional<WebDavErrorKind> webDavErrorKindOf(const QString& text)
{
    static const QRegularExpression methodNotAllowed(QStringLiteral("\\b405 method not allowed\\b"));
    static const QRegularExpression unauthorized(QStringLiteral("\\b401 unauthorized\\b"));
    static const QRegularExpression forbidden(QStringLiteral("\\b403 forbidden\\b"));
    static const QRegularExpression notFound(QStringLiteral("\\b404 not found\\b"));

    // The needles and patterns are all lower case, so matching on this copy ignores case; the
    // shared classifier below still gets the text as it came.
    const QString lower = text.toLower();
    if (containsAny(lower, { "x509:", "tls:", "certificate", "server gave http response to https client" }))
        return WebDavErrorKind::secureConnection;
    if (containsAny(lower, { "no such host", "server misbehaving" }))
        return WebDavErrorKind::serverNotFound;
    const RemoteErrorKind kind = classifyRemoteError(text);
    if (kind == RemoteErrorKind::connectionRefused || kind == RemoteErrorKind::timeout)
        return WebDavErrorKind::cannotConnect;
    if (containsAny(lower, { "network is unreachable", "unreachable network", "unreachable host" }))
        return WebDavErrorKind::cannotConnect;
    // A status must stand with its phrase: "405 Method Not Allowed" matches, a bare 405 in a path
    // or a size does not.
    if (methodNotAllowed.match(lower).hasMatch())
        return WebDavErrorKind::methodNotAllowed;
    if (unauthorized.match(lower).hasMatch())
        return WebDavErrorKind::unauthorized;
    if (forbidden.match(lower).hasMatch())
        return WebDavErrorKind::forbidden;
    if (notFound.match(lower).hasMatch() || lower.contains(QLatin1String("directory not found")))
        return WebDavErrorKind::notFound;
    return std::nullopt;
}

bool isServerUnreachableError(const QString& text)
{
    const auto kind = webDavErrorKindOf(text);
    // An empty optional equals none of these kinds, so an unrecognised error is not reported as
    // unreachable.
    return kind == WebDavErrorKind::cannotConnect || kind == WebDavErrorKind::serverNotFound
        || kind == WebDavErrorKind::secureConnection;
}

} // namespace cirrodesk
