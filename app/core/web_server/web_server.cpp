#include "web_server/web_server.h"

#include "base/detached_task.h"
#include "base/single_flight.h"
#include "base/dprint.h"
#include "base/service_slot.h"
#include "lifecycle/app_lock_password.h"
#include "settings/settings_controller.h"
#include "web_server/auth_routes.h"
#include "web_server/db_routes.h"
#include "web_server/rclone_proxy_routes.h"
#include "web_server/session_manager.h"
#include "web_server/static_files.h"
#include "web_server/web_pipeline.h"
#include "web_server/web_request_gate.h"
#include "web_server/web_router.h"

#include <QAbstractHttpServer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QTcpSocket>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <nlohmann/json.hpp>

#include <deque>

namespace cirrodesk {

// The Qt HTTP server under WebServer: it parses each request; the answers go
// out in the order the requests came, through the gate's WebConnection of
// their connection.
class WebHttpListener : public QAbstractHttpServer {
public:
    WebHttpListener(WebHandler pipeline, QPointer<WebRequestGate> gate)
        : _pipeline(std::move(pipeline))
        , _gate(std::move(gate))
    {
    }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    // Qt's server calls it for a request handleRequest() declines, a switch
    // to WebSocket (there is no WebSocket server here), and then closes the
    // socket without a word: the answers owed to the requests before it on
    // the connection still go out, then the connection ends.
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Pending {
        WebRequest request;
        QByteArray version;  // "HTTP/1.1", "HTTP/1.0"
    };
    struct ConnectionQueue {
        // Where the answers go; null once the connection closed.
        QPointer<WebConnection> connection;
        std::deque<Pending> pending;
        bool busy = false;
        // A request asked for the close: nothing after it is answered.
        bool closing = false;
    };

    // The queue of the socket's connection, made at its first request.
    std::shared_ptr<ConnectionQueue> queueOf(QTcpSocket* socket);

    static QCoro::Task<void> answerInOrder(QPointer<WebHttpListener> listener, QPointer<QTcpSocket> socket,
                                           std::shared_ptr<ConnectionQueue> queue);

    WebHandler _pipeline;
    QPointer<WebRequestGate> _gate;
    QHash<QTcpSocket*, std::shared_ptr<ConnectionQueue>> _queues;
};

namespace {

ServiceSlot<WebServer> g_webServerSlot([] { return new WebServer(); });

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return QByteArrayLiteral("GET");
    case QHttpServerRequest::Method::Put: return QByteArrayLiteral("PUT");
    case QHttpServerRequest::Method::Delete: return QByteArrayLiteral("DELETE");
    case QHttpServerRequest::Method::Post: return QByteArrayLiteral("POST");
    case QHttpServerRequest::Method::Head: return QByteArrayLiteral("HEAD");
    case QHttpServerRequest::Method::Options: return QByteArrayLiteral("OPTIONS");
    case QHttpServerRequest::Method::Patch: return QByteArrayLiteral("PATCH");
    case QHttpServerRequest::Method::Connect: return QByteArrayLiteral("CONNECT");
    case QHttpServerRequest::Method::Trace: return QByteArrayLiteral("TRACE");
    default: break;
    }
    return QByteArrayLiteral("UNKNOWN");
}

WebRequest copyRequest(const QHttpServerRequest& request)
{
    WebRequest copy;
    copy.method = methodName(request.method());
    const QUrl url = request.url();
    copy.encodedPath = url.path(QUrl::FullyEncoded);
    copy.path = url.path();
    copy.query = url.query(QUrl::FullyEncoded).toUtf8();
    copy.headers = request.headers();
    copy.body = request.body();
    const QHostAddress peer = request.remoteAddress();
    copy.peerAddress = peer.isNull() ? QStringLiteral("unknown") : peer.toString();
    return copy;
}

// True when the request's Connection header names option.
bool connectionOption(const WebRequest& request, const char* option)
{
    for (const QByteArray& token : request.header("Connection").split(',')) {
        if (token.trimmed().compare(option, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Whether the connection stays open after the answer to a request of that
// protocol, said in the answer's Connection header: HTTP/1.1 keeps it unless
// the client asks for the close; HTTP/1.0 closes it unless the client asks
// to keep it, and then the answer says it is kept (a client of that version
// reads until the close otherwise).
bool keepConnection(const WebRequest& request, const QByteArray& version, WebAnswer& answer)
{
    const bool http10 = version == "HTTP/1.0";
    const bool keep = !connectionOption(request, "close") && (!http10 || connectionOption(request, "keep-alive"));
    if (!keep)
        answer.setHeader(QByteArrayLiteral("Connection"), QByteArrayLiteral("close"));
    else if (http10)
        answer.setHeader(QByteArrayLiteral("Connection"), QByteArrayLiteral("keep-alive"));
    return keep;
}

// Hashes a password still stored in plain form (an earlier version) and
// stores the hash unless the user changed the password meanwhile; answers the
// stored hash, empty when the password changed.
QCoro::Task<QString> hashPlainStoredPassword(SettingsController& settings)
{
    const QString stored = settings.state().webServerPassword();
    QFuture<QString> hashing = QtConcurrent::run([stored] { return AppLockPassword::hash(stored); });
    const QString hashed = co_await hashing;
    if (settings.state().webServerPassword() == stored) {
        settings.updateWebServerPassword(hashed);
        appLogInfo(QStringLiteral("WebServer: the stored password was moved to its hashed form"));
    }
    co_return settings.state().webServerPassword() == hashed ? hashed : QString();
}

// The stored form of the settings' password, hashed first when it is still
// kept in plain form; empty when there is none. Callers that arrive while the
// hash is made share it: two hashes with different salts would leave the
// later one unstored and its caller with no password at all.
QCoro::Task<QString> storedPasswordHash(SettingsController& settings)
{
    const QString stored = settings.state().webServerPassword();
    if (stored.isEmpty() || AppLockPassword::isHashed(stored))
        co_return stored;
    static SingleFlight<QString> hashing;
    // Named before the wait: GCC 12 frees temporaries of a co_await expression early.
    std::function<QCoro::Task<QString>()> operation = [&settings] { return hashPlainStoredPassword(settings); };
    QCoro::Task<QString> hashed = hashing.run(std::move(operation));
    co_return co_await std::move(hashed);
}

// The front end's files go out compressed (zlib "deflate") to a client that
// accepts it. Only these: an answer that carries secrets next to text the
// client chose could leak them through its compressed length.
void compressForClient(WebAnswer& answer, const WebRequest& request)
{
    if (answer.status != 200 || answer.body.size() < 1024)
        return;
    bool accepted = false;
    for (const QByteArray& entry : request.header("Accept-Encoding").split(',')) {
        const QList<QByteArray> parts = entry.split(';');
        if (parts.constFirst().trimmed().toLower() != "deflate")
            continue;
        accepted = true;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QByteArray parameter = parts.at(i).trimmed().toLower();
            if (parameter.startsWith("q=") && parameter.mid(2).toDouble() <= 0)
                accepted = false;
        }
    }
    if (!accepted)
        return;
    // qCompress writes the length in 4 bytes before the zlib stream.
    answer.body = qCompress(answer.body).mid(4);
    answer.setHeader(QByteArrayLiteral("Content-Encoding"), QByteArrayLiteral("deflate"));
    answer.setHeader(QByteArrayLiteral("Vary"), QByteArrayLiteral("Accept-Encoding"));
}

// A request to switch the connection to WebSocket, as Qt's server takes it
// (its parser's upgrade: a Connection header naming "upgrade"; then the
// Upgrade header's value).
bool asksForWebSocket(const QHttpServerRequest& request)
{
    if (request.value(QByteArrayLiteral("upgrade")).compare(QByteArrayLiteral("websocket"), Qt::CaseInsensitive) != 0)
        return false;
    for (const QByteArray& token : request.value(QByteArrayLiteral("connection")).split(',')) {
        if (token.trimmed().compare(QByteArrayLiteral("upgrade"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

std::shared_ptr<WebHttpListener::ConnectionQueue> WebHttpListener::queueOf(QTcpSocket* socket)
{
    std::shared_ptr<ConnectionQueue>& queue = _queues[socket];
    if (!queue) {
        queue = std::make_shared<ConnectionQueue>();
        if (_gate)
            queue->connection = _gate->connectionOf(socket);
        connect(socket, &QObject::destroyed, this, [this, socket] { _queues.remove(socket); });
    }
    return queue;
}

bool WebHttpListener::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // Qt's server takes such a request no further whatever the answer; no
    // route sees it.
    if (asksForWebSocket(request))
        return false;
    const std::shared_ptr<ConnectionQueue> queue = queueOf(socket);
    if (queue->closing || !queue->connection)
        return true;
    queue->pending.push_back(Pending { copyRequest(request), queue->connection->takeRequestVersion() });
    if (!queue->busy) {
        queue->busy = true;
        runDetached(answerInOrder(QPointer<WebHttpListener>(this), QPointer<QTcpSocket>(socket), queue), QStringLiteral("WebServer request"));
    }
    return true;
}

void WebHttpListener::missingHandler(const QHttpServerRequest&, QTcpSocket* socket)
{
    const std::shared_ptr<ConnectionQueue> queue = queueOf(socket);
    queue->closing = true;
    if (queue->connection)
        queue->connection->closeAfterAnswersOwed();
    socket->disconnectFromHost();
}

QCoro::Task<void> WebHttpListener::answerInOrder(QPointer<WebHttpListener> listener, QPointer<QTcpSocket> socket,
                                                 std::shared_ptr<ConnectionQueue> queue)
{
    while (!queue->pending.empty()) {
        Pending next = std::move(queue->pending.front());
        queue->pending.pop_front();
        if (!listener || !queue->connection)
            break;
        WebHandler pipeline = listener->_pipeline;
        WebAnswer answer;
        try {
            answer = co_await pipeline(next.request);
        } catch (const std::exception& error) {
            appLogError(QStringLiteral("WebServer: request failed: ") + QString::fromUtf8(error.what()));
            answer = WebAnswer::error(500, QStringLiteral("Internal server error"));
        } catch (...) {
            // Whatever a handler throws, the client gets its answer and the
            // connection's later requests are still served.
            appLogError(QStringLiteral("WebServer: request failed"));
            answer = WebAnswer::error(500, QStringLiteral("Internal server error"));
        }
        // A connection cut meanwhile takes its answers with it. One whose
        // client only ended its input still takes them.
        if (!listener || !queue->connection)
            break;
        const bool keep = keepConnection(next.request, next.version, answer);
        applySecurityHeaders(answer, isApiRequest(next.request));
        queue->connection->sendAnswer(webAnswerBytes(answer));
        if (!keep) {
            // Sent first, then closed.
            queue->closing = true;
            queue->connection->closeWhenSent();
            if (socket)
                socket->disconnectFromHost();
            break;
        }
    }
    queue->pending.clear();
    queue->busy = false;
}

WebServer::WebServer(QObject* parent)
    : QObject(parent)
{
}

WebServer::~WebServer()
{
    _sweepTimer.reset();
    _listener.reset();
    delete _gate.data();
    g_webServerSlot.uninstall(this);
}

WebServer& WebServer::instance() { return g_webServerSlot.get(); }

void WebServer::setInstance(WebServer* server) { g_webServerSlot.install(server); }

bool WebServer::running() const { return _listener != nullptr; }

quint16 WebServer::listeningPort() const { return _gate ? _gate->serverPort() : 0; }

QString WebServer::webUiUri(int port) { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

QStringList WebServer::defaultFrontEndCandidates()
{
    const QString folder = QCoreApplication::applicationDirPath();
    return { QDir::cleanPath(folder + QStringLiteral("/web_frontend")),
             QDir::cleanPath(folder + QStringLiteral("/../share/cirrodesk/web_frontend")) };
}

std::optional<QString> WebServer::detectStaticFilesPath()
{
    const QStringList candidates = frontEndCandidates();
    for (const QString& folder : candidates) {
        if (QFileInfo(folder + QStringLiteral("/index.html")).isFile()) {
            appLogInfo(QStringLiteral("WebServer: Found web frontend at ") + folder);
            return folder;
        }
    }
    _searchedPaths = candidates;
    appLogInfo(QStringLiteral("WebServer: No web frontend found. Searched: ") + candidates.join(QStringLiteral(", ")));
    return std::nullopt;
}

QCoro::Task<bool> WebServer::start()
{
    if (running()) {
        appLogInfo(QStringLiteral("WebServer already running on port %1").arg(_config.port));
        co_return true;
    }
    if (_config.password.isEmpty()) {
        appLogError(QStringLiteral("WebServer: Cannot start without a password configured"));
        co_return false;
    }
    if (!_staticFilesPath)
        _staticFilesPath = detectStaticFilesPath();
    if (!_staticFilesPath)
        appLogInfo(QStringLiteral("WebServer: Starting without static files (API-only mode)"));
    else
        appLogInfo(QStringLiteral("WebServer: Serving static files from ") + *_staticFilesPath);

    auto gate = std::make_unique<WebRequestGate>();
    const QHostAddress address = _config.allowRemoteAccess ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(QHostAddress::LocalHost);
    if (_config.port < 1 || _config.port > 65535 || !gate->listen(address, static_cast<quint16>(_config.port))) {
        const QString reason = _config.port < 1 || _config.port > 65535 ? QStringLiteral("invalid port %1").arg(_config.port) : gate->errorString();
        appLogError(QStringLiteral("WebServer: Failed to start: ") + reason);
        co_return false;
    }
    _pipeline = buildPipeline();
    auto listener = std::make_unique<WebHttpListener>(_pipeline, QPointer<WebRequestGate>(gate.get()));
    gate->setHttpServer(listener.get());
    gate->setParent(listener.get());
    _gate = gate.release();
    listener->bind(_gate);
    _listener = std::move(listener);

    _sweepTimer = std::make_unique<QTimer>();
    _sweepTimer->setInterval(sessionSweepInterval);
    connect(_sweepTimer.get(), &QTimer::timeout, this, [] { SessionManager::instance().cleanExpiredSessions(); });
    _sweepTimer->start();

    _isRunning.set(true);
    appLogInfo(QStringLiteral("WebServer started on port %1").arg(_config.port));
    co_return true;
}

QCoro::Task<void> WebServer::stop()
{
    _sweepTimer.reset();
    if (!_listener)
        co_return;
    // Open connections are cut, not drained: the sockets go with the gate.
    if (_gate)
        _gate->close();
    _listener.reset();
    delete _gate.data();
    _isRunning.set(false);
    appLogInfo(QStringLiteral("WebServer stopped"));
}

QCoro::Task<void> WebServer::restart()
{
    co_await stop();
    if (_config.enabled)
        co_await start();
}

WebHandler WebServer::buildPipeline()
{
    auto router = std::make_shared<WebRouter>();
    QPointer<WebServer> self(this);
    auto auth = std::make_shared<AuthRoutes>([self] { return self ? self->config() : WebServerConfig(); });
    auth->addRoutes(*router);
    RcloneProxyRoutes::addRoutes(*router);
    DbRoutes::addRoutes(*router);
    router->add("GET", QStringLiteral("/api/system/info"), [](WebRequest, QStringList) { return systemInfo(); });

    WebHandler routes = [self, router](WebRequest request) { return routeRequest(self, router, std::move(request)); };
    const WebServerAddressPolicy policy = WebServerAddressPolicy::forMachine(_config.port, _config.allowRemoteAccess);
    return requestLogStage(corsMiddleware(requestChecksStage(authMiddleware(std::move(routes)), policy), policy));
}

QCoro::Task<WebAnswer> WebServer::handle(WebRequest request)
{
    if (!_pipeline)
        co_return WebAnswer::error(503, QStringLiteral("Server not running"));
    WebHandler pipeline = _pipeline;
    co_return co_await pipeline(std::move(request));
}

QCoro::Task<WebAnswer> WebServer::routeRequest(QPointer<WebServer> server, std::shared_ptr<WebRouter> router, WebRequest request)
{
    if (std::optional<QCoro::Task<WebAnswer>> routed = router->dispatch(request))
        co_return co_await std::move(*routed);
    if (request.method == "GET" && server) {
        // The folders searched name the user's home and build folders: told
        // to a client on this machine only (the log has them too).
        // Named before the wait: GCC 12 frees temporaries of a co_await expression early.
        const QStringList searched = QHostAddress(request.peerAddress).isLoopback() ? server->_searchedPaths : QStringList();
        QCoro::Task<WebAnswer> serving = serveStaticFile(server->_staticFilesPath, searched, request.segments());
        WebAnswer answer = co_await std::move(serving);
        compressForClient(answer, request);
        co_return answer;
    }
    co_return WebAnswer::error(404, QStringLiteral("Route not found"));
}

QCoro::Task<WebAnswer> WebServer::systemInfo()
{
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        home = qEnvironmentVariable("USERPROFILE");
    const QString theme = enumName(SettingsController::instance().state().themeMode());
    co_return WebAnswer::json(200, nlohmann::ordered_json { { "homeDir", home.toStdString() }, { "themeMode", theme.toStdString() } },
                              QByteArrayLiteral("application/json; charset=utf-8"));
}

void WebServer::applyCredentials(const QString& username, const QString& password)
{
    if (username == _config.username && password == _config.password)
        return;
    _config.username = username;
    _config.password = password;
    SessionManager::instance().endAllSessions();
    appLogInfo(QStringLiteral("WebServer: the user name or password changed; every session ended"));
}

void WebServer::followCredentialSettings(SettingsController& settings)
{
    QPointer<WebServer> self(this);
    QPointer<SettingsController> source(&settings);
    auto follow = [self, source] {
        if (!self || !source)
            return;
        const SettingsState& state = source->state();
        const QString stored = state.webServerPassword();
        if (!stored.isEmpty() && !AppLockPassword::isHashed(stored)) {
            // Applied once the hash is stored (that change calls this again).
            runDetached(storedPasswordHash(*source), QStringLiteral("WebServer password hash"));
            return;
        }
        self->applyCredentials(state.webServerUsername(), stored);
    };
    connect(&settings, &SettingsController::changed, this, follow);
    follow();
}

QCoro::Task<bool> WebServer::startFromSettings(SettingsController& settings)
{
    const QString hash = co_await storedPasswordHash(settings);
    WebServerConfig config = WebServerConfig::fromSettings(settings.state(), true);
    config.password = hash;
    setConfig(config);
    co_return co_await start();
}

QCoro::Task<void> WebServer::applySettingsAndRestart(SettingsController& settings)
{
    QPointer<WebServer> self(this);
    QPointer<SettingsController> source(&settings);
    const QString hash = co_await storedPasswordHash(settings);
    if (!self || !source)
        co_return;
    WebServerConfig config = WebServerConfig::fromSettings(source->state(), source->state().webServerEnabled());
    config.password = hash;
    self->setConfig(config);
    co_await self->restart();
}

QCoro::Task<QString> WebServer::hashPassword(QString password)
{
    QFuture<QString> hashing = QtConcurrent::run([password] { return AppLockPassword::hash(password); });
    co_return co_await hashing;
}

} // namespace cirrodesk
