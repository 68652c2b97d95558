#pragma once

#include "base/hook.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace cirrodesk {

class CommPendingReply;

// The main window's window server: a TCP listener on 127.0.0.1 to which every
// secondary window connects. A connection must prove the window key in its
// first message; until then nothing it sends is acted on. Runs on the
// interface thread; each connection's messages are handled in order, each
// awaited before the next.
class CommServer : public QObject {
    Q_OBJECT
public:
    // Waits of the server; tests shorten them.
    struct Timing {
        // A connection must authenticate within this time.
        std::chrono::milliseconds authLimit { std::chrono::seconds(10) };
        // sendMessageAndReceiveResponse waits this long for the answer.
        std::chrono::milliseconds replyLimit { std::chrono::seconds(2) };
        // Each window must close the job database within this when asked.
        std::chrono::milliseconds databaseCloseLimit { std::chrono::seconds(5) };
        // A reset confirmation must follow its accepted request within this.
        std::chrono::milliseconds resetConfirmLimit { std::chrono::seconds(10) };
        // Flushing "auth_failed" before closing waits at most this long.
        std::chrono::milliseconds flushLimit { std::chrono::seconds(1) };
    };

    // Ports tried after the first one when it is taken.
    static constexpr int kBindRetries = 10;

    explicit CommServer(int firstPort, QObject* parent = nullptr);
    ~CommServer() override;

    // The window server of this process (started only by the main window),
    // made on first use for Global::commServerPort(); owned by the
    // application object, and deleted by Global::resetForTests().
    static CommServer& instance();

    Timing timing;
    // Ports tried after the first one when it is taken (a test narrows the
    // range so it can hold all of it).
    int bindRetries = kBindRetries;

    // Binds 127.0.0.1 on the first free port among the first port and the
    // kBindRetries after it, and listens. Throws CommError with the bind error.
    void start();
    std::optional<int> boundPort() const;

    // Authenticated windows.
    int clientCount() const;
    // Their connection ids, oldest authentication first.
    QList<int> getClients() const;
    // The window id a connection authenticated with.
    std::optional<int> windowIdOf(int connectionId) const;

    // Writes the text to one authenticated window; nothing for another id.
    void sendMessageToClient(int connectionId, const QString& text);
    // Writes the text to every authenticated window; a window whose write
    // fails is disconnected.
    void broadcastMessage(const QString& text);
    // Asks the window "has_jobs_running" and completes with its answer ("yes",
    // "no" or "unknown"). Throws CommError when the window is unknown, a reply
    // from it is already awaited, or it disconnects first; CommTimeoutError
    // after timing.replyLimit.
    QCoro::Task<QString> sendMessageAndReceiveResponse(int connectionId);
    // The same for any request: writes text and completes with the first
    // message from that window that accepts takes, within limit.
    QCoro::Task<QString> sendMessageAndReceiveResponse(int connectionId, QString text,
                                                       std::function<bool(const QString&)> accepts,
                                                       std::chrono::milliseconds limit);

    // Before the job database file moves or goes: asks every window but
    // except, one after the other, to close its handle ("close_database") and
    // keep it closed; true when each acknowledged ("database_closed") within
    // timing.databaseCloseLimit. The caller then always tells the windows the
    // outcome with releaseDatabaseInWindows().
    QCoro::Task<bool> closeDatabaseInWindows(std::optional<int> except = std::nullopt);
    // Tells every window but except that the move is over: "database_relocated"
    // (reopen from the preferences) or "database_kept" (go on with the file).
    void releaseDatabaseInWindows(bool relocated, std::optional<int> except = std::nullopt);

    // Runs the application reset a secondary window asked for and confirmed.
    // Until one is installed, reset requests are refused.
    void setResetRequestHandler(std::function<QCoro::Task<void>()> handler);
    // Where the expected key comes from (Global::commClientAuthKey by default).
    void setExpectedKeySource(std::function<QString()> source);

    // Follows a restart of the embedded daemon done by another window (port or
    // nullopt when unknown). The window client calls it too.
    static inline Hook<QCoro::Task<void>(std::optional<int>)> onDaemonRestartedElsewhere { "CommServer::onDaemonRestartedElsewhere",
        [](std::optional<int>) -> QCoro::Task<void> { co_return; } };
    // Rebuilds every job's schedule after a secondary window changed one.
    static inline Hook<QCoro::Task<void>()> rescheduleTasks { "CommServer::rescheduleTasks", []() -> QCoro::Task<void> { co_return; } };
    // Whether the windows may be shown now (the app-lock gate).
    static inline Hook<QCoro::Task<bool>()> appLockShowGate { "CommServer::appLockShowGate", []() -> QCoro::Task<bool> { co_return true; } };
    // The main window in the window manager.
    static inline Hook<void()> showMainWindow { "CommServer::showMainWindow", [] {} };
    static inline Hook<bool()> isMainWindowVisible { "CommServer::isMainWindowVisible", [] { return false; } };
    // A secondary window locked the application ("lock_app"): lock this
    // window too. The server passes the message on to the other windows.
    static inline Hook<void()> onLockRequested { "CommServer::onLockRequested", [] {} };
    // Another window deleted a remote: this window closes its tabs. Used by
    // the server and the window client alike.
    static inline Hook<void(const QString& remoteName)> onRemoteDeletedElsewhere { "CommServer::onRemoteDeletedElsewhere",
                                                                                 [](const QString&) {} };
    // A secondary window's "Restart Server" of the web server section: the
    // main window's server takes its settings and restarts.
    static inline Hook<QCoro::Task<void>()> restartWebServer { "CommServer::restartWebServer", []() -> QCoro::Task<void> { co_return; } };
    // The reports of this window's services that a secondary window shows
    // (its web server, its chat bots), one message each.
    static inline Hook<QStringList()> mainWindowStatus { "CommServer::mainWindowStatus", [] { return QStringList(); } };
    // Tells the other windows that this one deleted a remote: the main window
    // sends it to every window, a secondary window to the main one.
    static void announceRemoteDeleted(const QString& remoteName);

signals:
    // An authenticated window came or went.
    void clientsChanged();

private:
    struct Connection;

    void bindWithRetry(int port, int triesLeft);
    void acceptConnections();
    void onReadyRead(int id);
    void onSocketEnded(int id);
    void cutOffOverlong(int id);
    void authenticate(int id, int windowId, const QStringList& messages);
    void refuse(int id, const QString& text);
    void enqueue(int id, const QStringList& messages);
    QCoro::Task<void> drain(int id);
    QCoro::Task<void> handleWindowMessage(int id, QString message);
    void handleResetRequest(int id);
    QCoro::Task<void> handleResetConfirm(int id);
    QCoro::Task<void> activateApp();
    QCoro::Task<void> followChildRestart(int id, std::optional<int> port);
    QCoro::Task<void> closeDatabaseForWindow(int id);
    QCoro::Task<void> finishDatabaseMoveOfWindow(int id, bool relocated);
    bool write(Connection& connection, const QString& text);
    void disconnectClient(int id);
    Connection* find(int id) const;

    int _firstPort;
    QTcpServer* _server = nullptr;
    int _nextConnectionId = 1;
    std::map<int, std::unique_ptr<Connection>> _connections;
    QList<int> _authenticated;
    std::map<int, std::shared_ptr<CommPendingReply>> _pendingReplies;
    std::map<int, std::chrono::steady_clock::time_point> _acceptedResetRequests;
    std::function<QCoro::Task<void>()> _resetHandler;
    std::function<QString()> _expectedKey;
    // The window whose move of the job database holds the others' handles closed.
    std::optional<int> _databaseMover;
};

// Start-up of the main window: starts CommServer::instance(), stores the bound
// port in Global::commServerPort and the preference "serverPort"; logs a
// failure and carries on. Answers whether the server listens.
bool startWindowServer();

} // namespace cirrodesk
