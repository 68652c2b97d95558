/*
 * Keeps a secondary window attached to the main window over a local TCP socket. connect() opens a
 * socket, sends the key message and asks for a window count; an answer makes the connection count,
 * and failures go through retryConnection(), which calls connect() again. Incoming bytes pass from
 * onReadyRead() through the line reader to handleServerMessage(), which first offers each message
 * to the one awaited reply and otherwise treats it as a command. The coroutines share _socket,
 * _pendingReply, _lostConnection and _ending, and since these can change during a wait, they are
 * checked again after it.
 */
#include "ipc/comm_client.h"
#include "base/detached_task.h"

#include "base/global.h"
#include "ipc/comm.h"
#include "ipc/comm_port_message.h"
#include "ipc/comm_server.h"
#include "ipc/window_settings_sync.h"
#include "platform/platform.h"
#include "base/dprint.h"
#include "db/job_database.h"
#include "base/signal_wait.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <qcoro/qcoroabstractsocket.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <cstdlib>

namespace cirrodesk {

namespace {

// Formats with up to six significant digits and no trailing zeros: 10000 ms gives "10" and 1500 ms
// gives "1.5".
QString delaySecondsText(std::chrono::milliseconds delay)
{
    return QString::number(static_cast<double>(delay.count()) / 1000.0, 'g', 6);
}

} // namespace

CommClient::CommClient(QString host, int port, QObject* parent)
    : QObject(parent)
    , _host(std::move(host))
    , _port(port)
{
}

CommClient& CommClient::instance()
{
    // The QPointer turns null when the application object or a reset deletes the client, so the
    // next call makes a new one instead of returning a dangling reference.
    static QPointer<CommClient> client;
    if (!client) {
        client = new CommClient(QStringLiteral("127.0.0.1"), Global::commServerPort(), QCoreApplication::instance());
        Global::keepUntilReset(client);
    }
    return *client;
}

CommClient::~CommClient()
{
    // The signals are cut before abort(), which would otherwise call onSocketEnded() on an object
    // being destroyed. The socket itself is a child of this object and goes with it.
    if (_socket) {
        _socket->disconnect(this);
        _socket->abort();
    }
    if (auto reply = std::move(_pendingReply))
        reply->fail(QStringLiteral("Disconnected from the main window"));
}

void CommClient::defaultExitApp(int code)
{
    // QCoreApplication::exit() has no effect unless an event loop is running, so without one the
    // process is ended directly.
    if (QCoreApplication::instance() && QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(code);
    else
        std::exit(code);
}

bool CommClient::isConnected() const
{
    // _socket is set once a connection stands, but its state can change before onSocketEnded() has
    // cleared the pointer, hence both tests.
    return _socket && _socket->state() == QAbstractSocket::ConnectedState;
}

bool CommClient::mainWindowAnswered() const
{
    return _answered && isConnected();
}

void CommClient::setStateReader(std::function<bool()> jobsRunning) { _jobsRunning = std::move(jobsRunning); }

QCoro::Task<void> CommClient::connect(QString key)
{
    // Stored before the early return, because retryConnection() and the reconnection after a loss
    // take the key from here.
    _key = key;
    if (_socket || _ending)
        co_return;
    // This object may be deleted during a wait; self is tested after the waits below before a
    // member is touched.
    QPointer<CommClient> self(this);
    // The process check needs a list recorded on an earlier answered connection. On a first
    // connection, or when that list is empty, the attempt goes straight to opening a socket.
    if (_lostConnection && !_mainWindowProcesses.isEmpty()) {
        // Whoever listens now must be the process that answered before; the
        // key is not sent anywhere else.
        const std::optional<QList<qint64>> listeners = co_await listenersOfPort();
        if (!self || _ending)
            co_return;
        if (!listeners) {
            // Who listens is not known this time: nothing listening still
            // means the main window has ended; a listener gets no key until
            // it is known again, at the next attempt.
            QCoro::Task<QPointer<QTcpSocket>> probing = openSocket();
            // The probe is used just to learn whether the port refuses. It is dropped even when it
            // connects, and no key is written to it.
            QPointer<QTcpSocket> probe = co_await std::move(probing);
            if (!self || _ending)
                co_return;
            const bool refused = probe && probe->state() != QAbstractSocket::ConnectedState
                && probe->error() == QAbstractSocket::ConnectionRefusedError;
            if (probe) {
                probe->abort();
                probe->deleteLater();
            }
            if (refused) {
                endWithMainWindowGone();
                co_return;
            }
            co_await retryConnection();
            co_return;
        }
        // The lists must be equal: with 412 recorded, finding 980 ends this window. An empty list,
        // meaning nothing listens, differs as well, since the recorded one is not empty here.
        if (*listeners != _mainWindowProcesses) {
            endWithMainWindowGone();
            co_return;
        }
    }
    QCoro::Task<QPointer<QTcpSocket>> opening = openSocket();
    QPointer<QTcpSocket> socket = co_await std::move(opening);
    if (!self)
        co_return;
    // Also reached when openSocket() gave up waiting, in which case the socket may still be
    // connecting and is aborted below.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        const bool refused = socket && socket->error() == QAbstractSocket::ConnectionRefusedError;
        appLogError(QStringLiteral("Failed to connect to server: ")
                    + (socket ? socket->errorString() : QStringLiteral("socket destroyed")));
        if (socket) {
            socket->abort();
            socket->deleteLater();
        }
        if (_lostConnection && refused) {
            // Nothing listens where the main window was: it has ended.
            endWithMainWindowGone();
            co_return;
        }
        co_await retryConnection();
        co_return;
    }

    // From here on isConnected() can be true and onSocketEnded() is responsible for this socket.
    // The new reader starts without any partial line from an earlier connection.
    _socket = socket;
    _answered = false;
    _reader = std::make_unique<CommLineReader>();
    appLogInfo(QStringLiteral("Connected to main window at %1:%2").arg(_host).arg(_port));
    if (key.isEmpty())
        appLogError(QStringLiteral(
            "No window key was passed to this window (CIRRODESK_IPC_KEY); the main window will refuse it"));
    // The key message has to be the first thing written; the window count question follows it in
    // mainWindowAnswers().
    _socket->write(commFrame(commAuthMessage(Global::windowId(), key)));
    QObject::connect(_socket, &QTcpSocket::readyRead, this, &CommClient::onReadyRead);
    QObject::connect(_socket, &QTcpSocket::disconnected, this, &CommClient::onSocketEnded);
    QObject::connect(_socket, &QTcpSocket::errorOccurred, this, &CommClient::onSocketEnded);
    // Bytes that arrived before readyRead was connected would not be announced again, so they are
    // read here.
    if (_socket->bytesAvailable() > 0)
        onReadyRead();

    const bool answered = co_await mainWindowAnswers();
    if (!self || _ending)
        co_return;
    // The answer may have been followed at once by the end of the connection, or by a new socket;
    // then this attempt must not mark the current state as answered.
    if (answered && _socket == socket) {
        _answered = true;
        _retries = 0;
        _lostConnection = false;
        const std::optional<QList<qint64>> processes = co_await listenersOfPort();
        // The connection may have ended meanwhile (its end took over).
        if (!self || _ending || _socket != socket || !_answered)
            co_return;
        // When the listeners could not be read the list becomes empty, which switches off the
        // process comparison after a later loss; a refused connection then decides.
        _mainWindowProcesses = processes.value_or(QList<qint64>());
        emit connected();
        co_return;
    }
    // A listener that accepts and then says nothing (or hangs up) is not the
    // main window's window server.
    appLogWarning(QStringLiteral("%1:%2 did not answer as the main window").arg(_host).arg(_port));
    if (_socket == socket)
        disconnect();
    // After a loss, a silent listener is taken as a sign that the main window has ended. On a
    // first connection it just costs one retry.
    if (_lostConnection) {
        endWithMainWindowGone();
        co_return;
    }
    co_await retryConnection();
}

// Waits until the socket is connected or back in the unconnected state. The 30 seconds apply to
// each state change, not to the whole attempt, and on running out the socket is returned as it is,
// so the caller must check its state.
QCoro::Task<QPointer<QTcpSocket>> CommClient::openSocket()
{
    QPointer<QTcpSocket> socket = new QTcpSocket(this);
    socket->connectToHost(QHostAddress(_host), static_cast<quint16>(_port));
    while (socket && socket->state() != QAbstractSocket::ConnectedState
           && socket->state() != QAbstractSocket::UnconnectedState) {
        const bool changed = co_await signalWithin(socket.data(), &QAbstractSocket::stateChanged, std::chrono::seconds(30));
        if (!changed)
            break;
    }
    co_return socket;
}

QCoro::Task<QString> CommClient::askVisibleWindowCount(std::chrono::milliseconds limit)
{
    // toInt() gives 0 for text that is no number, so the flag decides: "0" and "3" are accepted,
    // "yes" is not and goes on to normal message handling.
    const auto isCount = [](const QString& reply) {
        bool ok = false;
        reply.toInt(&ok);
        return ok;
    };
    co_return co_await sendMessageAndReceiveResponse(QStringLiteral("visible_window_count"), isCount, limit);
}

QCoro::Task<bool> CommClient::mainWindowAnswers()
{
    // A timeout, a dropped connection and another request already waiting all count as no answer.
    try {
        co_await askVisibleWindowCount(timing.answerLimit);
        co_return true;
    } catch (const std::exception&) {
        co_return false;
    }
}

// nullopt means the system could not tell, while an empty list means that no process listens;
// connect() treats the two differently.
QCoro::Task<std::optional<QList<qint64>>> CommClient::listenersOfPort()
{
    const int port = _port;
    try {
        co_return co_await Platform::instance().listeningPids(port, std::chrono::seconds(5));
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("Could not tell which process listens on port %1: ").arg(port)
                      + QString::fromStdString(error.what()));
        co_return std::nullopt;
    }
}

void CommClient::endWithMainWindowGone()
{
    appLogInfo(QStringLiteral("The main window is gone; closing this window"));
    _lostConnection = false;
    endProcess(0);
}

void CommClient::endProcess(int code)
{
    // Set before the hook runs, so that a coroutine resuming later stops instead of opening a new
    // connection.
    _ending = true;
    if (exitApp)
        exitApp(code);
}

// Waits and calls connect(), which comes back here on another failure. Each call awaits the next,
// so the first connect() completes only when the whole chain has ended.
QCoro::Task<void> CommClient::retryConnection()
{
    QPointer<CommClient> self(this);
    if (_ending)
        co_return;
    // With the default of 10, the first attempt is followed by up to ten retries, so eleven
    // attempts with about 100 seconds of waiting between them. The count is reset so that a later
    // connect() gets the full number again.
    if (_retries >= timing.maxRetries) {
        appLogError(QStringLiteral("Failed to connect to server after %1 attempts. Exiting...").arg(timing.maxRetries));
        _retries = 0;
        if (showAlertDialog)
            co_await showAlertDialog(QStringLiteral("Error"),
                                     QStringLiteral("Failed to connect to the main window. Please restart the application."),
                                     QStringLiteral("OK"));
        // No further attempt: the window stays open with what it shows, and
        // the user closes it (its close always ends the process).
        co_return;
    }
    ++_retries;
    appLogWarning(QStringLiteral("Retrying connection to main window in %1 seconds... (Attempt %2/%3)")
                      .arg(delaySecondsText(timing.retryDelay))
                      .arg(_retries)
                      .arg(timing.maxRetries));
    co_await QCoro::sleepFor(timing.retryDelay);
    if (!self)
        co_return;
    co_await connect(_key);
}

void CommClient::onReadyRead()
{
    // disconnect() clears both, and a late call then has nothing to read.
    if (!_socket || !_reader)
        return;
    const std::optional<QStringList> messages = _reader->append(_socket->readAll());
    if (!messages) {
        appLogError(QStringLiteral("The main window sent a message longer than %1 bytes; disconnecting")
                        .arg(kCommMaxMessageBytes));
        // Handled like a lost connection: the overflow test there skips the remaining bytes, and a
        // window that had been answered reconnects.
        onSocketEnded();
        return;
    }
    handleMessages(*messages);
}

void CommClient::onSocketEnded()
{
    // Both disconnected and errorOccurred lead here for the same loss; the second call finds no
    // socket and returns.
    QTcpSocket* socket = _socket;
    if (!socket)
        return;
    // What the main window sent last is still handled; a message cut off by
    // the end has no line end and is dropped.
    std::optional<QStringList> messages;
    if (_reader && !_reader->overflowed() && socket->bytesAvailable() > 0)
        messages = _reader->append(socket->readAll());
    handleMessages(messages.value_or(QStringList()));
    // One of the last messages, such as "terminate", may already have dropped the connection, and
    // then no reconnection may follow.
    if (_socket != socket)
        return;
    // Copied first because disconnect() clears _answered.
    const bool answered = _answered;
    disconnect();
    // Before the main window answered, the attempt under way carries on from
    // here (its question fails with the connection).
    if (!answered || _ending)
        return;
    // Straight back to the main window: if it has ended, this window ends too
    // rather than waiting out the retries.
    appLogWarning(QStringLiteral("Lost the connection to the main window; reconnecting"));
    _lostConnection = true;
    _retries = 0;
    runDetached(connect(_key), QStringLiteral("Reconnecting to the main window"));
}

void CommClient::handleMessages(const QStringList& messages)
{
    QTcpSocket* socket = _socket;
    for (const QString& message : messages) {
        // "terminate" and "auth_failed" end the connection: nothing after them.
        if (_socket != socket || !socket)
            return;
        handleServerMessage(message);
    }
}

void CommClient::handleServerMessage(const QString& message)
{
    appLogInfo(QStringLiteral("Received from main window: ") + message);
    // The awaited reply comes first: during requestDatabaseClose(), "database_kept" is the answer
    // to that request and must not reach the branch below that reopens the database.
    if (_pendingReply && _pendingReply->accepts(message)) {
        // Moved out before completing, which frees the slot so that the resumed caller can make
        // its next request, while the local pointer keeps the reply alive.
        const std::shared_ptr<CommPendingReply> reply = std::move(_pendingReply);
        reply->complete(message);
        return;
    }
    if (message == QLatin1String("has_jobs_running")) {
        if (!_jobsRunning)
            sendMessage(QStringLiteral("unknown"));
        else
            sendMessage(_jobsRunning() ? QStringLiteral("yes") : QStringLiteral("no"));
        return;
    }
    if (message == QLatin1String(kCloseDatabase)) {
        runDetached(closeDatabaseForMainWindow(), QStringLiteral("Closing the database for a move"));
        return;
    }
    if (message == QLatin1String(kDatabaseRelocated) || message == QLatin1String(kDatabaseKept)) {
        runDetached(JobDatabase::releaseAfterRelocationElsewhere(message == QLatin1String(kDatabaseRelocated)),
                    QStringLiteral("Reopening the database"));
        return;
    }
    if (message == QLatin1String("terminate")) {
        disconnect();
        endProcess(0);
        return;
    }
    if (message == QLatin1String("show_window")) {
        if (showWindow)
            showWindow();
        return;
    }
    if (message == QLatin1String("hide_window")) {
        if (hideWindow)
            hideWindow();
        return;
    }
    if (message == QLatin1String("lock_app")) {
        if (onLockRequested)
            onLockRequested();
        return;
    }
    const QString changed = QString::fromLatin1(kInternalConnectionChanged);
    if (isCommPortMessage(message, changed)) {
        if (onInternalConnectionChanged)
            runDetached(onInternalConnectionChanged(commMessagePort(message, changed)),
                      QStringLiteral("Reloading the embedded connection"));
        return;
    }
    const QString restarted = QString::fromLatin1(kEmbeddedRcloneRestarted);
    if (isCommPortMessage(message, restarted)) {
        if (CommServer::onDaemonRestartedElsewhere)
            runDetached(CommServer::onDaemonRestartedElsewhere(commMessagePort(message, restarted)),
                      QStringLiteral("Following the rclone restart"));
        return;
    }
    if (message.startsWith(QLatin1String(kRemoteDeletedPrefix))) {
        // "remote_deleted:photos" yields "photos"; a message with nothing behind the prefix is
        // dropped.
        const QString name = message.mid(qsizetype(qstrlen(kRemoteDeletedPrefix)));
        if (!name.isEmpty() && CommServer::onRemoteDeletedElsewhere)
            CommServer::onRemoteDeletedElsewhere(name);
        return;
    }
    if (message == QLatin1String(WindowSettingsSync::kSettingsChanged)) {
        runDetached(WindowSettingsSync::followChangeElsewhere(), QStringLiteral("Reading the settings another window changed"));
        return;
    }
    if (message.startsWith(QLatin1String(kWebServerStatusPrefix)) || message.startsWith(QLatin1String(kChatBotStatusPrefix))) {
        if (onMainWindowStatus)
            onMainWindowStatus(message);
        return;
    }
    if (message == QLatin1String("auth_failed")) {
        appLogError(QStringLiteral("Authentication failed"));
        // Disconnecting here keeps onSocketEnded() from treating the refusal as a loss. Exit code
        // 1 tells it apart from "terminate", which ends with 0.
        disconnect();
        endProcess(1);
        return;
    }
    appLogInfo(QStringLiteral("Unexpected message from main window: ") + message);
}

QCoro::Task<void> CommClient::closeDatabaseForMainWindow()
{
    QPointer<CommClient> self(this);
    // The acknowledgement must wait for this, since the main window takes it to mean that the
    // handle is closed.
    co_await JobDatabase::closeForRelocationElsewhere();
    if (self)
        sendMessage(QString::fromLatin1(kDatabaseClosed));
}

QCoro::Task<bool> CommClient::requestDatabaseClose()
{
    // Both outcomes are accepted, so that a refusal ends the wait at once instead of running into
    // the limit. A refusal, a timeout and a lost connection all return false.
    const auto accepts = [](const QString& message) {
        return message == QLatin1String(kDatabaseClosed) || message == QLatin1String(kDatabaseKept);
    };
    QString answer;
    try {
        answer = co_await sendMessageAndReceiveResponse(QString::fromLatin1(kCloseDatabase), accepts,
                                                        timing.databaseCloseLimit);
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("The main window did not close the database: ")
                    + QString::fromStdString(error.what()));
        co_return false;
    }
    co_return answer == QLatin1String(kDatabaseClosed);
}

void CommClient::releaseDatabase(bool relocated)
{
    sendMessage(QString::fromLatin1(relocated ? kDatabaseRelocated : kDatabaseKept));
}

void CommClient::dropSocket()
{
    _reader.reset();
    if (!_socket)
        return;
    QTcpSocket* socket = _socket;
    // Cleared and cut off from its signals before abort(), so that the abort cannot re-enter
    // onSocketEnded(). deleteLater() is needed because this can run inside one of the socket's own
    // signals.
    _socket = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    emit disconnected();
}

void CommClient::disconnect()
{
    _answered = false;
    dropSocket();
    // Runs even without a socket, so a waiting caller is released in any case.
    if (auto reply = std::move(_pendingReply))
        reply->fail(QStringLiteral("Disconnected from the main window"));
}

void CommClient::sendMessage(const QString& text)
{
    if (!isConnected()) {
        appLogWarning(QStringLiteral("Not connected to the main window; dropped \"%1\"").arg(text));
        return;
    }
    _socket->write(commFrame(text));
}

QCoro::Task<void> CommClient::sendMessageAndFlush()
{
    sendMessage(QStringLiteral("reset_app_confirm"));
    if (!isConnected())
        co_return;
    QPointer<QTcpSocket> socket = _socket;
    socket->flush();
    // Waits only if flush() left bytes in the buffer; the result is not looked at.
    if (socket && socket->bytesToWrite() > 0)
        co_await qCoro(socket.data()).waitForBytesWritten(timing.flushLimit);
}

QCoro::Task<QString> CommClient::sendMessageAndReceiveResponse(QString text,
                                                               std::function<bool(const QString&)> accepts,
                                                               std::chrono::milliseconds limit)
{
    // Replies carry no request number and are matched by content alone, so just one request can
    // wait at a time.
    if (_pendingReply)
        throw PendingReplyInProgress();
    if (!_socket)
        throw CommError("Not connected to the main window");
    auto reply = std::make_shared<CommPendingReply>(std::move(accepts));
    // Registered before sending, so that a reply or a disconnection finds it in place.
    _pendingReply = reply;
    sendMessage(text);
    QPointer<CommClient> self(this);
    // A reply settled during the send has already emitted its signal, and waiting for it now would
    // last until the limit.
    if (!reply->isSettled())
        co_await signalWithin(reply.get(), &CommPendingReply::settled, limit);
    if (!reply->isSettled()) {
        // Clears the slot only if it still holds this request. Left in place, it would block later
        // requests and swallow a late answer.
        if (self && _pendingReply == reply)
            _pendingReply.reset();
        throw CommTimeoutError(
            QStringLiteral("No reply from the main window within %1 ms").arg(limit.count()).toStdString());
    }
    co_return reply->result();
}

} // namespace cirrodesk
