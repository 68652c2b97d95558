/*
 * Stands between a client and a daemon: the server's fallback handler asks the rule about a
 * request, then answers it, parks it with its reply callback, or forwards it as a POST. Forwarding
 * is asynchronous, so the client gets its answer only once the network reply finishes, which needs
 * a running event loop.
 */
#include "support/forwarding_rc_proxy.h"

#include "support/rclone_daemon_fixture.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace cirrodesk::test {

ForwardingRcProxy::ForwardingRcProxy(const RcloneDaemonFixture& daemon)
    : _daemon(&daemon)
    , _network(new QNetworkAccessManager(&_server))
{
    _server.setFallback([this](const FakeHttpServer::Request& request,
                               std::function<void(const FakeHttpServer::Response&)> reply) {
        // No rule or no decision means forwarding; an answer wins even if hold is set too.
        const std::optional<Decision> decision = _rule ? _rule(request) : std::nullopt;
        if (decision && decision->answer) {
            reply(*decision->answer);
        } else if (decision && decision->hold) {
            _held.append({ request, std::move(reply) });
        } else {
            forward(request, std::move(reply));
        }
    });
}

ForwardingRcProxy::~ForwardingRcProxy() = default;

void ForwardingRcProxy::releaseHeld()
{
    // Emptied before the loop, so a request held from here on waits for the next release. The rule
    // is not asked again.
    const QList<Held> held = std::exchange(_held, {});
    for (const Held& entry : held)
        forward(entry.request, entry.reply);
}

void ForwardingRcProxy::forward(const FakeHttpServer::Request& request,
                                std::function<void(const FakeHttpServer::Response&)> reply)
{
    // Read now: the daemon may have started after the proxy was made.
    QString address = _daemon->address();
    if (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    QNetworkRequest outgoing(QUrl(address + request.path));
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it) {
        if (it.key() == "authorization" || it.key() == "content-type")
            outgoing.setRawHeader(it.key(), it.value());
    }
    QNetworkReply* answer = _network->post(outgoing, request.body);
    ++_forwarding;
    QObject::connect(answer, &QNetworkReply::finished, answer, [this, answer, reply]() {
        --_forwarding;
        FakeHttpServer::Response response;
        response.status = answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Without an HTTP status, as when the connection is refused, toInt() gives 0 and the
        // client sees a dropped connection; a 500 keeps its status and body.
        if (response.status == 0)
            response.dropConnection = true;
        response.body = answer->readAll();
        const QByteArray type = answer->rawHeader("Content-Type");
        if (!type.isEmpty())
            response.contentType = type;
        answer->deleteLater();
        reply(response);
    });
}

} // namespace cirrodesk::test
