#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>

namespace cirrodesk {

// One request to the web server, copied out of the connection so that a
// handler may keep it across its waits.
struct WebRequest {
    QByteArray method;        // "GET", "POST", ... (upper case)
    QString encodedPath;      // the path as sent, percent-encoding kept ("/api/db/jobs/3")
    QString path;             // the same decoded once (for logs and prefixes)
    QByteArray query;         // the query string as sent, without "?"
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QString peerAddress;      // the address of the connection's peer, "unknown" when none

    // The first header of that name (case does not count); empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    // The segments of the path, each decoded on its own (an encoded "/"
    // stays inside its segment). Empty segments are dropped.
    QStringList segments() const;
};

// One answer: the status, its headers (a later set of a name replaces the
// earlier one) and the body.
struct WebAnswer {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    void setHeader(const QByteArray& name, const QByteArray& value);
    void removeHeader(const QByteArray& name);
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;

    // A JSON body with Content-Type contentType.
    static WebAnswer json(int status, const nlohmann::ordered_json& value,
                          const QByteArray& contentType = QByteArrayLiteral("application/json"));
    // {"error": text}.
    static WebAnswer error(int status, const QString& text,
                           const QByteArray& contentType = QByteArrayLiteral("application/json"));
    // A plain-text body.
    static WebAnswer text(int status, const QString& text);
};

// A stage of the server's pipeline or a route: answers one request.
using WebHandler = std::function<QCoro::Task<WebAnswer>(WebRequest)>;

// The reason phrase of a status ("OK", "Not Found", ...).
QByteArray webStatusText(int status);

// answer as it goes out on a connection: the HTTP/1.1 status line, its
// headers, Content-Length and the body.
QByteArray webAnswerBytes(const WebAnswer& answer);

} // namespace cirrodesk
