// The web server's requests as a connection brings them: the input's first
// byte chooses the sizes of the reads, the rest is the connection's bytes.
// They pass through the gate's framing twice, in one read and in those
// reads, which must frame the same requests; every request the gate lets
// through then goes, as the HTTP server hands it over, through the server's
// own stages and routes.
#include "fuzz_support.h"

#include "web_server/web_exchange.h"
#include "web_server/web_request_gate.h"
#include "web_server/web_server.h"

#include <qcoro/qcorotask.h>
#include <QUrl>

#include <cstdlib>

using namespace cirrodesk;

namespace {

// The sizes of the reads: from 1 to 64 bytes, in a sequence seeded by the
// input's first byte.
QList<QByteArray> readsOf(const QByteArray& bytes, unsigned seed)
{
    QList<QByteArray> reads;
    unsigned state = seed * 2654435761u + 1;
    for (qsizetype at = 0; at < bytes.size();) {
        state = state * 1103515245u + 12345u;
        const qsizetype size = 1 + qsizetype((state >> 16) % 64);
        reads.append(bytes.mid(at, size));
        at += size;
    }
    return reads;
}

bool sameRequests(const QList<WebRequestFraming::Request>& a, const QList<WebRequestFraming::Request>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].start != b[i].start || a[i].headLength != b[i].headLength || a[i].bodyLength != b[i].bodyLength)
            return false;
    }
    return true;
}

// A framed request as the HTTP server's parser hands it over: the request
// line's method and target, and the header lines. A request line the parser
// would not take gives nothing.
std::optional<WebRequest> requestOf(const QByteArray& head, const QByteArray& body)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/"))
        return std::nullopt;
    static const QList<QByteArray> methods { "GET", "PUT", "DELETE", "POST", "HEAD", "OPTIONS", "PATCH", "CONNECT", "TRACE" };
    if (!methods.contains(requestLine[0]))
        return std::nullopt;
    return fuzz::webRequestOf(requestLine[0], requestLine[1], lines.mid(1), body);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    fuzz::ensureApplication();
    static WebServer* server = fuzz::unstartedWebServer();
    static WebHandler* pipeline = new WebHandler(server->buildPipeline());
    const QByteArray stream = fuzz::inputBytes(data + 1, size - 1);

    WebRequestFraming whole;
    const QList<WebRequestFraming::Request> requests = whole.read(stream);
    WebRequestFraming inReads;
    QList<WebRequestFraming::Request> readRequests;
    for (const QByteArray& read : readsOf(stream, data[0]))
        readRequests += inReads.read(read);
    if (!sameRequests(requests, readRequests) || whole.refused() != inReads.refused()
        || (whole.refused() && whole.refusal()->status != inReads.refusal()->status))
        std::abort();

    // One after the other from the first byte, each head through its empty
    // line and within the limits.
    qint64 next = 0;
    for (const WebRequestFraming::Request& framed : requests) {
        const QByteArray head = stream.mid(framed.start, framed.headLength);
        if (framed.start != next || framed.headLength > WebRequestGate::kMaxHeadBytes
            || framed.bodyLength > WebRequestGate::kMaxBodyBytes || !head.endsWith("\r\n\r\n")
            || head.indexOf("\r\n\r\n") != head.size() - 4)
            std::abort();
        next = framed.start + framed.headLength + framed.bodyLength;
        if (next > stream.size())
            std::abort();
        if (const std::optional<WebRequest> request = requestOf(head, stream.mid(framed.start + framed.headLength, framed.bodyLength)))
            (void)QCoro::waitFor((*pipeline)(*request));
    }
    return 0;
}
