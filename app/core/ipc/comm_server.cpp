/*
 * Runs the main window's end of the window channel on a local TCP port. A new socket gets a
 * connection id and a key timer; its bytes go through the connection's line reader, and the first
 * message must carry the key before later ones enter a queue that a single drain coroutine per
 * connection works off. Requests to a window wait in _pendingReplies, one per connection at most,
 * until they settle, time out or the window leaves. Connections are looked up by id rather than
 * held across a wait, because they can be removed while a coroutine is suspended.
 */
#include "ipc/comm_server.h"
#include "ipc/comm_server_internal.h"

#include "base/global.h"
#include "base/detached_task.h"
#include "db/job_database.h"
#include "ipc/comm.h"
#include "ipc/comm_port_message.h"
#include "base/dprint.h"
#include "base/preferences.h"
#include "base/signal_wait.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <qcoro/qcoroabstractsocket.h>
#include <qcoro/qcorosignal.h>

#include <deque>
#include <utility>

namespace cirrodesk {

namespace {

// deleteLater leaves the object alive until the event loop gets to it, so the timer is stopped and
// the signals are cut first. Null is accepted because an authenticated connection no longer has a
// key timer.
void discard(QObject* object)
{
    if (!object)
        return;
    if (auto* timer = qobject_cast<QTimer*>(object))
        timer->stop();
    object->disconnect();
    object->deleteLater();
}

// Signals are cut before abort(), which would otherwise emit disconnected and call onSocketEnded
// for a connection that is just being removed. Unsent bytes are lost; refuse() closes more gently
// when an answer has to go out.
void destroySocket(QTcpSocket* socket)
{
    if (!socket)
        return;
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
}

// Fails the reply the window still owes, if any; it leaves the map before
// whoever waits on it wakes up.
void failPendingReply(std::map<int, std::shared_ptr<CommPendingReply>>& replies, int id)
{
    auto node = replies.extract(id);
    if (!node.empty())
        node.mapped()->fail(QStringLiteral("Client %1 disconnected").arg(id));
}

} // namespace

// The key is fetched through a function at each check, so a key that changes after construction
// still counts.
CommServer::CommServer(int firstPort, QObject* parent)
    : QObject(parent)
    , _firstPort(firstPort)
    , _expectedKey([] { return Global::commClientAuthKey(); })
{
}

CommServer& CommServer::instance()
{
    // The QPointer turns null when the server is deleted, so the next call makes a new one instead
    // of handing out a dangling reference.
    static QPointer<CommServer> server;
    if (!server) {
        server = new CommServer(Global::commServerPort(), QCoreApplication::instance());
        Global::keepUntilReset(server);
    }
    return *server;
}

CommServer::~CommServer()
{
    for (auto& [id, connection] : _connections) {
        discard(connection->authTimer);
        destroySocket(connection->socket);
    }
    // Waiting requests resume from here; they must not find the maps mid-walk.
    const auto pending = std::exchange(_pendingReplies, {});
    for (const auto& [id, reply] : pending)
        reply->fail(QStringLiteral("Client %1 disconnected").arg(id));
}

void CommServer::start()
{
    // A call while listening changes nothing. After a failed bind the same QTcpServer is tried
    // again, so newConnection stays connected exactly once.
    if (_server && _server->isListening())
        return;
    if (!_server) {
        _server = new QTcpServer(this);
        connect(_server, &QTcpServer::newConnection, this, &CommServer::acceptConnections);
    }
    bindWithRetry(_firstPort, bindRetries);
}

// Only a port in use leads on to the next one; other errors throw at once. Starting at 48620 with
// 10 tries left, the last port tried is 48630. A start near the top can step past 65535, which
// ends in the range error.
void CommServer::bindWithRetry(int port, int triesLeft)
{
    if (port < 1 || port > 65535)
        throw CommError(QStringLiteral("Port %1 is out of range").arg(port).toStdString());
    if (_server->listen(QHostAddress::LocalHost, static_cast<quint16>(port)))
        return;
    if (_server->serverError() == QAbstractSocket::AddressInUseError) {
        if (triesLeft > 0) {
            bindWithRetry(port + 1, triesLeft - 1);
            return;
        }
        appLogError(QStringLiteral("Failed to find a free port after multiple attempts."));
    }
    throw CommError(_server->errorString().toStdString());
}

std::optional<int> CommServer::boundPort() const
{
    if (!_server || !_server->isListening())
        return std::nullopt;
    return _server->serverPort();
}

int CommServer::clientCount() const { return static_cast<int>(_authenticated.size()); }

// Returned by value, so a caller can walk its list while windows are being removed from
// _authenticated.
QList<int> CommServer::getClients() const { return _authenticated; }

std::optional<int> CommServer::windowIdOf(int connectionId) const
{
    const Connection* connection = find(connectionId);
    if (!connection || !connection->authenticated)
        return std::nullopt;
    return connection->windowId;
}

void CommServer::setResetRequestHandler(std::function<QCoro::Task<void>()> handler)
{
    _resetHandler = std::move(handler);
}

void CommServer::setExpectedKeySource(std::function<QString()> source) { _expectedKey = std::move(source); }

CommServer::Connection* CommServer::find(int id) const
{
    const auto it = _connections.find(id);
    return it == _connections.end() ? nullptr : it->second.get();
}

void CommServer::acceptConnections()
{
    // One newConnection signal may stand for several waiting sockets, so the loop takes them until
    // none is left.
    while (_server->hasPendingConnections()) {
        QTcpSocket* socket = _server->nextPendingConnection();
        const int id = _nextConnectionId++;
        if (!socket->peerAddress().isLoopback()) {
            appLogWarning(QStringLiteral("Refused a window connection from ") + socket->peerAddress().toString());
            destroySocket(socket);
            continue;
        }
        auto connection = std::make_unique<Connection>(id, socket);

        auto* authTimer = new QTimer(this);
        authTimer->setSingleShot(true);
        authTimer->setInterval(timing.authLimit);
        // This callback and the socket's below capture the id, not the Connection, which may be
        // gone when they run. Ids count up and are not handed out again, so a late call finds
        // nothing.
        connect(authTimer, &QTimer::timeout, this, [this, id] {
            const Connection* c = find(id);
            if (!c || c->authenticated)
                return;
            appLogWarning(QStringLiteral("Connection %1 did not authenticate in time; closing it").arg(id));
            disconnectClient(id);
        });
        connection->authTimer = authTimer;

        connect(socket, &QTcpSocket::readyRead, this, [this, id] { onReadyRead(id); });
        connect(socket, &QTcpSocket::disconnected, this, [this, id] { onSocketEnded(id); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, id] { onSocketEnded(id); });

        _connections.emplace(id, std::move(connection));
        authTimer->start();
        // Bytes that came in before readyRead was connected may raise no further signal, so they
        // are read now. The connection must already be in the map, because onReadyRead looks it up
        // there.
        if (socket->bytesAvailable() > 0)
            onReadyRead(id);
    }
}

void CommServer::onReadyRead(int id)
{
    Connection* c = find(id);
    if (!c || !c->socket)
        return;
    const QByteArray bytes = c->socket->readAll();
    if (bytes.isEmpty())
        return;
    const std::optional<QStringList> messages = c->reader.append(bytes);
    if (!messages) {
        cutOffOverlong(id);
        return;
    }
    if (c->authenticated) {
        enqueue(id, *messages);
        return;
    }
    if (messages->isEmpty())
        return; // the key message is still on its way; the key limit bounds the wait
    // One read may bring the key and further messages together; those are kept in order and queued
    // once the key is accepted.
    QStringList rest = *messages;
    const QString first = rest.takeFirst();
    const std::optional<CommAuthMessage> auth = parseAuthMessage(first);
    // Anything but a valid key message first, "activate_app" included, is
    // refused: nothing is acted on before the key is proven.
    if (!auth || !commAuthKeyMatches(_expectedKey ? _expectedKey() : QString(), auth->key)) {
        refuse(id, first);
        return;
    }
    // Text left over from the key message itself came before the other messages, so it goes to the
    // front.
    if (!auth->rest.isEmpty())
        rest.prepend(auth->rest);
    authenticate(id, auth->windowId, rest);
}

// Without authentication the peer is refused with an empty text, which means no "auth_failed" is
// written. An authenticated window is removed together with whatever it still had in its queue.
void CommServer::cutOffOverlong(int id)
{
    const Connection* c = find(id);
    if (!c)
        return;
    appLogWarning(QStringLiteral("Connection %1 sent a message longer than %2 bytes; closing it")
                      .arg(id)
                      .arg(kCommMaxMessageBytes));
    if (!c->authenticated) {
        refuse(id, QString());
        return;
    }
    disconnectClient(id);
}

// The connection must still be in the map. Its state is complete before clientsChanged goes out,
// so a listener already finds the window in getClients(). enqueue looks the id up again, which
// covers a listener that disconnects it.
void CommServer::authenticate(int id, int windowId, const QStringList& messages)
{
    Connection* c = find(id);
    discard(c->authTimer);
    c->authTimer = nullptr;
    c->authenticated = true;
    c->windowId = windowId;
    _authenticated.append(id);
    appLogInfo(QStringLiteral("Child window %1 connected (%2)").arg(windowId).arg(id));
    emit clientsChanged();
    enqueue(id, messages);
}

// The connection leaves the map first, so later calls with this id find nothing, while the socket
// lives on until the closing task is done with it. Only a text that starts with the key prefix is
// answered with "auth_failed".
void CommServer::refuse(int id, const QString& text)
{
    auto node = _connections.extract(id);
    if (node.empty())
        return;
    std::unique_ptr<Connection> c = std::move(node.mapped());
    discard(c->authTimer);
    QPointer<QTcpSocket> socket = c->socket;
    if (!socket)
        return;
    socket->disconnect(this);
    if (text.startsWith(kAuthPrefix)) {
        appLogError(QStringLiteral("Connection %1 failed authentication").arg(id));
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->write(commFrame(QStringLiteral("auth_failed")));
    } else if (!text.isEmpty()) {
        appLogWarning(QStringLiteral("Connection %1 sent a request before authenticating; closing it").arg(id));
    }
    // Flush what was written (at most the flush limit), then close.
    QCoro::Task<void> closing = [](QPointer<QTcpSocket> socket, std::chrono::milliseconds limit) -> QCoro::Task<void> {
        // The socket and the limit are parameters, not captures: parameters live in the coroutine
        // frame, whereas captures would die with the temporary lambda while the task is still
        // waiting.
        if (socket && socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() > 0) {
            socket->flush();
            if (socket && socket->bytesToWrite() > 0)
                co_await qCoro(socket.data()).waitForBytesWritten(limit);
        }
        if (socket) {
            // Closing a TCP socket with unread input can reset the connection, and the peer could
            // then lose the answer just written.
            socket->readAll();
            socket->disconnectFromHost();
            socket->deleteLater();
        }
    }(socket, timing.flushLimit);
    runDetached(std::move(closing), QStringLiteral("Closing a window connection"));
}

// Starts a drain only when none is running; otherwise the messages join the queue and the running
// drain picks them up. An empty list has a use as well: for an ended connection with nothing left
// to handle, it triggers the removal.
void CommServer::enqueue(int id, const QStringList& messages)
{
    Connection* c = find(id);
    if (!c)
        return;
    for (const QString& message : messages)
        c->queue.push_back(message);
    if (c->draining)
        return;
    if (c->queue.empty()) {
        if (c->ended)
            disconnectClient(id);
        return;
    }
    // Set before the call, because the coroutine runs at once up to its first wait and may already
    // have cleared the flag again when it returns.
    c->draining = true;
    runDetached(drain(id), QStringLiteral("Sending to a window connection"));
}

// Each round looks the connection up again, since it can be removed while a handler waits; its
// remaining messages then go with it. The drain that empties the queue of an ended connection also
// removes that connection.
QCoro::Task<void> CommServer::drain(int id)
{
    QPointer<CommServer> self(this);
    while (true) {
        Connection* c = find(id);
        if (!c)
            co_return;
        if (c->queue.empty()) {
            c->draining = false;
            if (c->ended)
                disconnectClient(id);
            co_return;
        }
        // Copied and popped before the wait, because the queue belongs to the connection and may
        // no longer exist when the handler resumes.
        const QString message = c->queue.front();
        c->queue.pop_front();
        // A failing handler costs only its own message and the loop goes on. The server itself may
        // be deleted during the wait, so self is checked before members are used again.
        try {
            co_await handleWindowMessage(id, message);
        } catch (const std::exception& error) {
            if (self)
                appLogError(QStringLiteral("Handling a message from child window %1 failed: %2")
                                .arg(id)
                                .arg(QString::fromStdString(error.what())));
        }
        if (!self)
            co_return;
    }
}
// True means that the socket took the bytes, not that the window has received them.
bool CommServer::write(Connection& connection, const QString& text)
{
    QTcpSocket* socket = connection.socket;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return false;
    if (socket->write(commFrame(text)) < 0)
        return false;
    // Handed to the system at once: the main window may end before its event
    // loop turns again ("terminate" on quit), and the window must still get it.
    socket->flush();
    return true;
}

void CommServer::sendMessageToClient(int connectionId, const QString& text)
{
    Connection* c = find(connectionId);
    if (!c || !c->authenticated)
        return;
    write(*c, text);
}

void CommServer::broadcastMessage(const QString& text)
{
    // Failed windows are removed only after the others have been written to, because
    // disconnectClient emits clientsChanged and may itself send messages to the remaining windows.
    QList<int> failed;
    for (const int id : getClients()) {
        Connection* c = find(id);
        // An ended connection stays listed until its last messages are handled; trying to write to
        // it would only log an error for a window that is already leaving.
        if (!c || c->ended)
            continue;
        if (!write(*c, text)) {
            const QString error = c->socket ? c->socket->errorString() : QStringLiteral("socket closed");
            appLogError(QStringLiteral("Error sending to child window %1: %2").arg(id).arg(error));
            failed.append(id);
        }
    }
    for (const int id : failed)
        disconnectClient(id);
}

QCoro::Task<QString> CommServer::sendMessageAndReceiveResponse(int connectionId)
{
    co_return co_await sendMessageAndReceiveResponse(connectionId, QStringLiteral("has_jobs_running"),
                                                     isHasJobsRunningReply, timing.replyLimit);
}

QCoro::Task<QString> CommServer::sendMessageAndReceiveResponse(int connectionId, QString text,
                                                               std::function<bool(const QString&)> accepts,
                                                               std::chrono::milliseconds limit)
{
    Connection* c = find(connectionId);
    if (!c || !c->authenticated || c->ended)
        throw CommError(QStringLiteral("Client %1 not found").arg(connectionId).toStdString());
    if (_pendingReplies.count(connectionId))
        throw CommError(
            QStringLiteral("A pending response already exists for client %1").arg(connectionId).toStdString());
    // Registered before the write, so an answer cannot arrive with nobody waiting for it. The
    // shared pointer keeps the reply alive in this coroutine after failPendingReply or the
    // destructor has taken it out of the map.
    auto reply = std::make_shared<CommPendingReply>(std::move(accepts));
    _pendingReplies[connectionId] = reply;
    write(*c, text);

    QPointer<CommServer> self(this);
    if (!reply->isSettled())
        co_await signalWithin(reply.get(), &CommPendingReply::settled, limit);
    // Still unsettled means that the time ran out. The entry must go, or the next request to this
    // window would be turned down as already pending; the comparison spares an entry that belongs
    // to another request.
    if (!reply->isSettled()) {
        if (self) {
            const auto pending = _pendingReplies.find(connectionId);
            if (pending != _pendingReplies.end() && pending->second == reply)
                _pendingReplies.erase(pending);
        }
        throw CommTimeoutError(QStringLiteral("Client %1 did not answer within %2 ms")
                                   .arg(connectionId)
                                   .arg(limit.count())
                                   .toStdString());
    }
    co_return reply->result();
}
// One broken socket can report both an error and a disconnection, and the ended flag lets only the
// first through. An unauthenticated connection is dropped at once. An authenticated one stays in
// the map until its queue is empty, and is then removed by enqueue or drain.
void CommServer::onSocketEnded(int id)
{
    Connection* c = find(id);
    if (!c || c->ended)
        return;
    if (!c->authenticated) {
        disconnectClient(id);
        return;
    }
    c->ended = true;
    // Failing the reply can resume waiting code that removes this connection, so the pointer is
    // fetched again afterwards.
    failPendingReply(_pendingReplies, id);
    // What the window sent last is still handled, then the connection goes.
    c = find(id);
    if (!c)
        return;
    // A message cut off by the end has no line end and is dropped.
    std::optional<QStringList> messages;
    if (c->socket && c->socket->bytesAvailable() > 0)
        messages = c->reader.append(c->socket->readAll());
    // Called even without messages, so that an ended connection with no drain running is removed
    // here. A last read that goes over the limit counts as no messages.
    enqueue(id, messages.value_or(QStringList()));
}

// Taking the node out first makes a repeated call for the same id do nothing, even one caused by a
// step further down. The local pointer keeps the connection usable until the method ends.
void CommServer::disconnectClient(int id)
{
    auto node = _connections.extract(id);
    if (node.empty())
        return;
    std::unique_ptr<Connection> c = std::move(node.mapped());
    discard(c->authTimer);
    if (!c->authenticated) {
        destroySocket(c->socket);
        return;
    }
    _authenticated.removeAll(id);
    _acceptedResetRequests.erase(id);
    if (_databaseMover == id) {
        // The window that moved the database is gone without saying how it
        // ended: the preferences tell where the file is now.
        appLogWarning(QStringLiteral("Child window %1 left during a database move").arg(c->windowId));
        // Cleared before the release: a closeDatabaseForWindow still waiting for other windows
        // sees from this that its mover is gone and releases the windows it asked later.
        _databaseMover.reset();
        releaseDatabaseInWindows(true, id);
        runDetached(JobDatabase::releaseAfterRelocationElsewhere(true), QStringLiteral("Reopening the database"));
    }
    failPendingReply(_pendingReplies, id);
    destroySocket(c->socket);
    appLogInfo(QStringLiteral("Child window %1 has been disconnected and removed.").arg(c->windowId));
    emit clientsChanged();
}

bool startWindowServer()
{
    try {
        CommServer& server = CommServer::instance();
        server.start();
        // Read back after binding because the retries may have moved on: with 48620 taken and
        // 48621 free, 48621 is stored. If binding throws, the stored port and the preference keep
        // their old values.
        const int port = server.boundPort().value_or(0);
        Global::setCommServerPort(port);
        Preferences::instance().setInt(QStringLiteral("serverPort"), port);
        return true;
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Window server failed to start: ") + QString::fromStdString(error.what()));
        return false;
    }
}

} // namespace cirrodesk
