#pragma once

#include "web_server/web_exchange.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace cirrodesk {

// The web server's routes: a method and a path pattern each, tried in the
// order they were added. A pattern's segments are matched against the
// request's path segments, each decoded on its own: a literal matches itself,
// "<>" one segment of any text (captured), and a last "<*>" one or more
// segments (captured as one text joined by "/").
class WebRouter {
public:
    using RouteHandler = std::function<QCoro::Task<WebAnswer>(WebRequest request, QStringList captures)>;

    void add(const QByteArray& method, const QString& pattern, RouteHandler handler);
    // The answer of the first route that takes the request; none when no
    // route does.
    std::optional<QCoro::Task<WebAnswer>> dispatch(const WebRequest& request) const;

private:
    struct Route {
        QByteArray method;
        QStringList pattern;
        RouteHandler handler;
    };
    static std::optional<QStringList> match(const QStringList& pattern, const QStringList& segments);

    QList<Route> _routes;
};

} // namespace cirrodesk
