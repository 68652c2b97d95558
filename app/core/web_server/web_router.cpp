/*
 * Scans the stored routes in order for each request, so an earlier route wins over a later one
 * that fits the same path.
 */
#include "web_server/web_router.h"

namespace cirrodesk {

void WebRouter::add(const QByteArray& method, const QString& pattern, RouteHandler handler)
{
    // Empty parts are dropped, so "/api/system/info" becomes three segments and its leading slash
    // adds none.
    _routes.append(Route { method, pattern.split(u'/', Qt::SkipEmptyParts), std::move(handler) });
}

std::optional<QStringList> WebRouter::match(const QStringList& pattern, const QStringList& segments)
{
    QStringList captures;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QString& part = pattern.at(i);
        if (part == QLatin1String("<*>")) {
            if (i >= segments.size())
                return std::nullopt;
            // For pattern "/a/<*>" and segments a, b, c, i is 1 and the capture is "b/c".
            captures.append(segments.mid(i).join(u'/'));
            return captures;
        }
        if (i >= segments.size())
            return std::nullopt;
        if (part == QLatin1String("<>"))
            captures.append(segments.at(i));
        else if (part != segments.at(i))
            return std::nullopt;
    }
    // The loop ends with the pattern, so surplus path segments are caught only here.
    if (segments.size() != pattern.size())
        return std::nullopt;
    return captures;
}

std::optional<QCoro::Task<WebAnswer>> WebRouter::dispatch(const WebRequest& request) const
{
    const QStringList segments = request.segments();
    for (const Route& route : _routes) {
        if (route.method != request.method)
            continue;
        // The handler's task is returned unawaited; the caller must await it.
        if (std::optional<QStringList> captures = match(route.pattern, segments))
            return route.handler(request, *captures);
    }
    return std::nullopt;
}

} // namespace cirrodesk
