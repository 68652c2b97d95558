#pragma once

#include "base/hook.h"
#include "base/observable.h"
#include "web_server/web_exchange.h"
#include "web_server/web_server_config.h"
#include "web_server/web_server_status.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QTimer;

namespace cirrodesk {

class SettingsController;
class WebHttpListener;
class WebRequestGate;
class WebRouter;

// The embedded web server through which a browser logs in and works with the
// application. Plain HTTP on the loopback address, or on every IPv4
// interface with remote access. Requests pass, in this order, the request
// log, the CORS stage, the request checks and the login guard before the
// routes: /api/auth/ (login), /api/rclone/ (a narrow rclone proxy), /api/db/
// (the job database), GET /api/system/info, and GET of the front end's
// files. Interface thread only.
//
// Qt's HTTP server only parses the requests here; the answers do not go
// out through its responder (QHttpServerResponder), which writes to the
// request's QTcpSocket. QAbstractSocket takes the end of the client's input
// for the end of the connection: a client that ends only its sending half
// after its requests (shutdown(SHUT_WR)) gets its socket closed, descriptor
// and all, while its answers are still being made, and Qt has no half-closed
// state to keep it writable. The gate's WebConnection sends them instead, on
// a duplicate of the socket's descriptor (platform/socket_output.h) that
// stays open until every answer owed is out.
class WebServer : public QObject {
    Q_OBJECT
public:
    explicit WebServer(QObject* parent = nullptr);
    ~WebServer() override;

    // The process's server (the one AppServices installed, else one made on
    // first use).
    static WebServer& instance();
    static void setInstance(WebServer* server);

    const WebServerConfig& config() const { return _config; }
    // Takes effect at the next start or restart, except the user name and
    // password, which the login checks read at each attempt.
    void setConfig(WebServerConfig config) { _config = std::move(config); }

    // True when the server runs afterwards (also when it already did).
    QCoro::Task<bool> start();
    QCoro::Task<void> stop();
    // stop, then start when config().enabled.
    QCoro::Task<void> restart();

    bool running() const;
    Observable<bool>& isRunning() { return _isRunning; }
    // The port the server listens on; 0 while stopped.
    quint16 listeningPort() const;
    // What the server does; in a secondary window, what the main window's
    // server does as last reported (once one was mirrored).
    WebServerStatus status() const;
    // A secondary window: the main window's report of its server (nullopt:
    // this object's own state again). statusChanged() follows a change.
    void mirrorStatus(std::optional<WebServerStatus> status);

    std::optional<QString> staticFilesPath() const { return _staticFilesPath; }
    QStringList searchedPaths() const { return _searchedPaths; }
    // The first candidate folder that holds index.html, else none (and the
    // candidates become searchedPaths).
    std::optional<QString> detectStaticFilesPath();

    // Follows the settings: a change of the user name or password reaches
    // the running server at once and ends every session. A password still
    // stored in plain form is replaced by its hash.
    void followCredentialSettings(SettingsController& settings);
    // Sets the configuration from the settings (enabled) and starts: what the
    // application does at start when the server is enabled.
    QCoro::Task<bool> startFromSettings(SettingsController& settings);
    // Sets the configuration from the settings (enabled as the settings say)
    // and restarts: what the settings section does when the user enables,
    // restarts or changes remote access.
    QCoro::Task<void> applySettingsAndRestart(SettingsController& settings);
    // The stored form of a new password, hashed on a worker thread.
    static QCoro::Task<QString> hashPassword(QString password);

    // The folders where the front end may lie: beside the executable
    // ("web_frontend"), then in the installed data folder
    // ("../share/cirrodesk/web_frontend"). Replaceable in tests.
    static QStringList defaultFrontEndCandidates();
    static inline Hook<QStringList()> frontEndCandidates { "WebServer::frontEndCandidates", realDefault, &WebServer::defaultFrontEndCandidates };
    // The session sweep's interval. Replaceable in tests.
    static inline std::chrono::milliseconds sessionSweepInterval { std::chrono::seconds(1800) };

    // The address a browser on this machine opens: http://127.0.0.1:<port>.
    static QString webUiUri(int port);

    // The answer of the pipeline and routes to one request (what a
    // connection gets, before the security headers).
    QCoro::Task<WebAnswer> handle(WebRequest request);
    // The stages and routes one request passes through, as start() builds
    // them for the configuration in force (the fuzz target drives them
    // without a connection).
    WebHandler buildPipeline();

signals:
    // A new mirrored status (the server's own state reports through isRunning()).
    void statusChanged();

private:
    void applyCredentials(const QString& username, const QString& password);
    static QCoro::Task<WebAnswer> routeRequest(QPointer<WebServer> server, std::shared_ptr<WebRouter> router, WebRequest request);
    static QCoro::Task<WebAnswer> systemInfo();

    WebServerConfig _config;
    std::unique_ptr<WebHttpListener> _listener;
    // Owned by the listener once bound to it.
    QPointer<WebRequestGate> _gate;
    std::unique_ptr<QTimer> _sweepTimer;
    WebHandler _pipeline;
    std::optional<QString> _staticFilesPath;
    QStringList _searchedPaths;
    Observable<bool> _isRunning { false };
    std::optional<WebServerStatus> _mirroredStatus;
};

} // namespace cirrodesk
