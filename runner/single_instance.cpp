#include "single_instance.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

SingleInstance::~SingleInstance()
{
    // Closing the descriptor releases the lock; the file stays for the next
    // start (removing it could let two later starts lock two different files).
    if (_lockFd >= 0)
        ::close(_lockFd);
}

bool SingleInstance::claim()
{
    if (_lockFd >= 0)
        return true;
    // The kernel holds the lock for exactly as long as this process runs, so a
    // lock left by a process that ended (even killed) is free again, and
    // nothing needs to reach the disk: no sync, no stale-lock guessing.
    const QByteArray path = QFile::encodeName(_serverName + QStringLiteral(".lock"));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    // Who holds it, for a person looking; the lock itself is what counts, so
    // a failed write changes nothing.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fd, 0) == 0) {
        const ssize_t written = ::write(fd, pid.constData(), size_t(pid.size()));
        Q_UNUSED(written);
    }
    _lockFd = fd;
    return true;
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
