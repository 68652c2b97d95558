/*
 * Holds the helpers of the request and answer types and the last step that turns an answer into
 * bytes. Header names are compared without regard to case throughout, while headers stay in a list
 * in their order. The factories json, error and text build complete answers, error by way of json,
 * and webAnswerBytes writes any of them out.
 */
#include "web_server/web_exchange.h"

#include <QUrl>

#include <nlohmann/json.hpp>

namespace cirrodesk {

QByteArray WebRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Tells a header sent with an empty value from an absent one; header() answers both alike.
bool WebRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QStringList WebRequest::segments() const
{
    QStringList decoded;
    // Splitting comes before decoding: "/a%2Fb/c" gives "a/b" and "c", where decoding first would
    // give three segments.
    const QStringList raw = encodedPath.split(u'/', Qt::SkipEmptyParts);
    decoded.reserve(raw.size());
    for (const QString& segment : raw)
        decoded.append(QUrl::fromPercentEncoding(segment.toUtf8()));
    return decoded;
}

void WebAnswer::setHeader(const QByteArray& name, const QByteArray& value)
{
    // Without the removal a second set would leave two entries. Setting "content-type" and then
    // "Content-Type" leaves only the latter, at the end of the list.
    removeHeader(name);
    headers.append({ name, value });
}

void WebAnswer::removeHeader(const QByteArray& name)
{
    headers.removeIf([&name](const QPair<QByteArray, QByteArray>& entry) {
        return entry.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

QByteArray WebAnswer::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool WebAnswer::hasHeader(const QByteArray& name) const
{
    for (const auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

WebAnswer WebAnswer::json(int status, const nlohmann::ordered_json& value, const QByteArray& contentType)
{
    WebAnswer answer;
    answer.status = status;
    answer.setHeader(QByteArrayLiteral("Content-Type"), contentType);
    // dump() throws on a string that is not valid UTF-8, so raw bytes must be converted before
    // they are put into value.
    answer.body = QByteArray::fromStdString(value.dump());
    return answer;
}

WebAnswer WebAnswer::error(int status, const QString& text, const QByteArray& contentType)
{
    return json(status, nlohmann::ordered_json { { "error", text.toStdString() } }, contentType);
}

WebAnswer WebAnswer::text(int status, const QString& text)
{
    WebAnswer answer;
    answer.status = status;
    answer.setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/plain; charset=utf-8"));
    answer.body = text.toUtf8();
    return answer;
}

QByteArray webStatusText(int status)
{
    switch (status) {
    case 200: return QByteArrayLiteral("OK");
    case 201: return QByteArrayLiteral("Created");
    case 204: return QByteArrayLiteral("No Content");
    case 400: return QByteArrayLiteral("Bad Request");
    case 401: return QByteArrayLiteral("Unauthorized");
    case 403: return QByteArrayLiteral("Forbidden");
    case 404: return QByteArrayLiteral("Not Found");
    case 405: return QByteArrayLiteral("Method Not Allowed");
    case 408: return QByteArrayLiteral("Request Timeout");
    case 411: return QByteArrayLiteral("Length Required");
    case 413: return QByteArrayLiteral("Payload Too Large");
    case 429: return QByteArrayLiteral("Too Many Requests");
    case 431: return QByteArrayLiteral("Request Header Fields Too Large");
    case 500: return QByteArrayLiteral("Internal Server Error");
    case 502: return QByteArrayLiteral("Bad Gateway");
    case 503: return QByteArrayLiteral("Service Unavailable");
    default: break;
    }
    // A status passed on from elsewhere may be missing above; 409, for instance, goes out as
    // "HTTP/1.1 409 Status".
    return QByteArrayLiteral("Status");
}

QByteArray webAnswerBytes(const WebAnswer& answer)
{
    QByteArray bytes;
    // The 256 bytes are a rough allowance for the status line and headers; longer ones just make
    // the buffer grow.
    bytes.reserve(256 + answer.body.size());
    bytes += "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + webStatusText(answer.status) + "\r\n";
    for (const auto& [name, value] : answer.headers)
        bytes += name + ": " + value + "\r\n";
    // The length counts bytes of the encoded body, not characters: "é" in UTF-8 counts as 2. The
    // second line break is the blank line that ends the headers.
    bytes += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n";
    bytes += answer.body;
    return bytes;
}

} // namespace cirrodesk
