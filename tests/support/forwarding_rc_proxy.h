#pragma once

#include "support/fake_http_server.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace cirrodesk::test {

class RcloneDaemonFixture;

// A loopback HTTP server in front of a real daemon: every request is passed
// on to the daemon unchanged (credential included) and its answer handed
// back, unless the test's rule answers it itself (a failure, a newer
// rclone's answer) or holds it until released. Select its url() in place of
// the daemon's address, with the daemon's credential.
class ForwardingRcProxy {
public:
    struct Decision {
        // Answer with this instead of asking the daemon.
        std::optional<FakeHttpServer::Response> answer;
        // Keep the request until releaseHeld(), then pass it on.
        bool hold = false;
    };
    // Decides about one request; none passes it on at once.
    using Rule = std::function<std::optional<Decision>(const FakeHttpServer::Request&)>;

    explicit ForwardingRcProxy(const RcloneDaemonFixture& daemon);
    ~ForwardingRcProxy();

    bool listen() { return _server.listen(); }
    QString url() const { return _server.url(); }
    void setRule(Rule rule) { _rule = std::move(rule); }

    // Every request that arrived, in order.
    QList<FakeHttpServer::Request> requests() const { return _server.requests(); }
    QList<FakeHttpServer::Request> requestsTo(const QString& path) const { return _server.requestsTo(path); }
    void clearRequests() { _server.clearRequests(); }
    int heldCount() const { return int(_held.size()); }
    // Passes the held requests on.
    void releaseHeld();
    // Requests passed on to the daemon whose answer has not been handed back.
    int forwardingCount() const { return _forwarding; }

private:
    struct Held {
        FakeHttpServer::Request request;
        std::function<void(const FakeHttpServer::Response&)> reply;
    };
    void forward(const FakeHttpServer::Request& request, std::function<void(const FakeHttpServer::Response&)> reply);

    FakeHttpServer _server;
    const RcloneDaemonFixture* _daemon;
    QNetworkAccessManager* _network = nullptr;
    Rule _rule;
    QList<Held> _held;
    int _forwarding = 0;
};

} // namespace cirrodesk::test
