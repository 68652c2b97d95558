#pragma once

#include "base/hook.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

namespace cirrodesk {

class CommLineReader;
class CommPendingReply;

// A secondary window's end of the window channel: connects to the main
// window's window server on the loopback address, proves the window key,
// answers the main window's questions and obeys its commands. A connection
// counts once the main window has answered on it (it is asked for its window
// count); a listener that does not answer is not the window server, and the
// attempt is retried after timing.retryDelay, up to timing.maxRetries times,
// then the user is alerted. A counted connection that is lost is tried again
// at once: when nothing listens any more, or no longer the process that
// answered before, the main window has ended and so does this window, without
// sending its key there; when the system cannot tell who listens, only a
// refused connection ends it, and a listener is tried again after the retry
// delay. Interface thread.
class CommClient : public QObject {
    Q_OBJECT
public:
    struct Timing {
        // Waits between connection attempts and how many are made.
        std::chrono::milliseconds retryDelay { std::chrono::seconds(10) };
        int maxRetries = 10;
        // The main window must answer on a new connection within this.
        std::chrono::milliseconds answerLimit { std::chrono::seconds(5) };
        // sendMessageAndFlush waits at most this long for the flush.
        std::chrono::milliseconds flushLimit { std::chrono::seconds(1) };
        // requestDatabaseClose waits this long for the main window, which
        // asks every other window in turn.
        std::chrono::milliseconds databaseCloseLimit { std::chrono::seconds(20) };
    };

    CommClient(QString host, int port, QObject* parent = nullptr);
    ~CommClient() override;

    // The window client of this process (connected only by a secondary
    // window), made on first use for Global::commServerPort(); owned by the
    // application object, and deleted by Global::resetForTests().
    static CommClient& instance();

    Timing timing;

    // Qt's connect and disconnect stay in reach beside the channel's own.
    using QObject::connect;
    using QObject::disconnect;

    // Connects, sends the key message and waits for the main window's answer;
    // a failure leads to retries, never to an exception. Completes when this
    // attempt is done.
    QCoro::Task<void> connect(QString key);
    // Fails an awaited reply with "Disconnected from the main window" and
    // drops the socket. No reconnection follows.
    void disconnect();
    bool isConnected() const;
    // Connected, and the main window answered on this connection: the window
    // server is there.
    bool mainWindowAnswered() const;

    // Writes the text; logs and drops it when not connected.
    void sendMessage(const QString& text);
    // Sends "reset_app_confirm" and waits for the flush (at most
    // timing.flushLimit); a failed or late flush is ignored.
    QCoro::Task<void> sendMessageAndFlush();
    // Sends the text and completes with the first message that `accepts`
    // takes, within `limit`. Throws PendingReplyInProgress while another
    // request waits, CommError("Not connected to the main window") without a
    // connection, CommTimeoutError after the limit and CommError("Disconnected
    // from the main window") when the connection drops first.
    QCoro::Task<QString> sendMessageAndReceiveResponse(QString text,
                                                       std::function<bool(const QString&)> accepts,
                                                       std::chrono::milliseconds limit);
    // Asks the main window "visible_window_count" and completes with its
    // answer, a whole number as text; fails as sendMessageAndReceiveResponse.
    QCoro::Task<QString> askVisibleWindowCount(std::chrono::milliseconds limit);

    // Before this window moves or deletes the job database file: asks the
    // main window to close its handle and have every other window close
    // theirs ("close_database"). True when all did. In either case the
    // caller then ends the wait with releaseDatabase().
    QCoro::Task<bool> requestDatabaseClose();
    // Tells the main window, and through it the other windows, how the move
    // ended: "database_relocated" or "database_kept".
    void releaseDatabase(bool relocated);

    // Reads whether this window follows running rclone jobs; set once the
    // window's state exists. Until then "has_jobs_running" is answered
    // "unknown".
    void setStateReader(std::function<bool()> jobsRunning);

    // The embedded connection moved to another port (nullopt when unknown).
    static inline Hook<QCoro::Task<void>(std::optional<int>)> onInternalConnectionChanged { "CommClient::onInternalConnectionChanged",
        [](std::optional<int>) -> QCoro::Task<void> { co_return; } };
    // What the main window reports of its services (its web server, its
    // chat bots): the whole message.
    static inline Hook<void(const QString&)> onMainWindowStatus { "CommClient::onMainWindowStatus", [](const QString&) {} };
    // This window in the window manager.
    static inline Hook<void()> showWindow { "CommClient::showWindow", [] {} };
    static inline Hook<void()> hideWindow { "CommClient::hideWindow", [] {} };
    // Another window locked the application ("lock_app"): lock this one too.
    static inline Hook<void()> onLockRequested { "CommClient::onLockRequested", [] {} };
    // Shows an alert (title, text, button) and completes when it is closed.
    static inline Hook<QCoro::Task<void>(QString, QString, QString)> showAlertDialog { "CommClient::showAlertDialog",
        [](QString, QString, QString) -> QCoro::Task<void> { co_return; } };
    // Ends this window's process with the exit code (by default: leaves the
    // event loop with it, or exits at once when none runs).
    static void defaultExitApp(int code);
    static inline Hook<void(int)> exitApp { "CommClient::exitApp", realDefault, [](int code) { defaultExitApp(code); } };

signals:
    // The main window answered on a new connection.
    void connected();
    // The connection is gone (by either side).
    void disconnected();

private:
    QCoro::Task<void> retryConnection();
    // A socket to the port once it connected or failed (null when it was
    // deleted meanwhile).
    QCoro::Task<QPointer<QTcpSocket>> openSocket();
    QCoro::Task<bool> mainWindowAnswers();
    // The processes that listen on the port; none when the system could
    // not tell.
    QCoro::Task<std::optional<QList<qint64>>> listenersOfPort();
    void endWithMainWindowGone();
    void endProcess(int code);
    void onReadyRead();
    void onSocketEnded();
    void handleMessages(const QStringList& messages);
    void handleServerMessage(const QString& message);
    void dropSocket();
    QCoro::Task<void> closeDatabaseForMainWindow();

    QString _host;
    int _port;
    QString _key;
    QTcpSocket* _socket = nullptr;
    std::unique_ptr<CommLineReader> _reader;
    std::function<bool()> _jobsRunning;
    int _retries = 0;
    // The main window answered on the current connection.
    bool _answered = false;
    // A connection the main window answered on ended without this window
    // asking.
    bool _lostConnection = false;
    // The processes that listened on the port when the main window answered
    // (empty when the system did not tell).
    QList<qint64> _mainWindowProcesses;
    // This window's process is being ended: nothing more is attempted.
    bool _ending = false;
    std::shared_ptr<CommPendingReply> _pendingReply;
};

} // namespace cirrodesk
