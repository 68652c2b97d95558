#include "single_instance.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

namespace cirrodesk {

namespace {
const QByteArray kActivate = QByteArrayLiteral("activate\n");
const QByteArray kAcknowledge = QByteArrayLiteral("ok\n");
} // namespace

SingleInstance::SingleInstance(QString serverName, QObject* parent)
    : QObject(parent)
    , _serverName(std::move(serverName))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim()
{
    if (!_lock) {
        _lock = std::make_unique<QLockFile>(_serverName + QStringLiteral(".lock"));
        // Only a lock whose process has ended is stale, however old it is.
        _lock->setStaleLockTime(0);
    }
    return _lock->isLocked() || _lock->tryLock(0);
}

QString SingleInstance::defaultServerName()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    return folder + QStringLiteral("/cirrodesk-instance");
}

bool SingleInstance::activateRunningInstance(int waitMs)
{
    // Runs before the event loop starts, so waiting here holds up no window.
    const QDeadlineTimer deadline(waitMs);
    while (true) {
        if (askOnce(int(std::min<qint64>(1000, std::max<qint64>(1, deadline.remainingTime())))))
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
}

bool SingleInstance::askOnce(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(_serverName);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kActivate);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (socket.bytesAvailable() < kAcknowledge.size()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readAll().startsWith(kAcknowledge);
}

bool SingleInstance::listen()
{
    _server = new QLocalServer(this);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server->listen(_serverName)) {
        // A socket left by a process that crashed: nobody answered on it above.
        QLocalServer::removeServer(_serverName);
        if (!_server->listen(_serverName))
            return false;
    }
    connect(_server, &QLocalServer::newConnection, this, [this]() {
        while (QLocalSocket* socket = _server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket]() {
                if (!socket->canReadLine())
                    return;
                const QByteArray line = socket->readLine();
                if (line == kActivate) {
                    socket->write(kAcknowledge);
                    socket->flush();
                    Q_EMIT activationRequested();
                }
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

} // namespace cirrodesk
