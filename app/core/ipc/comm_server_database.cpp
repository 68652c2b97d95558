// Moving the job database while secondary windows hold it open: each is
// asked to close it and told when the move is over.
#include "ipc/comm_server.h"
#include "ipc/comm_server_internal.h"

#include "base/dprint.h"
#include "db/job_database.h"

#include <QPointer>

#include <exception>

namespace cirrodesk {

// Stops at the first window that is still connected but fails to confirm. Windows asked before it
// have already closed their handles and wait for releaseDatabaseInWindows, whatever the result
// here.
QCoro::Task<bool> CommServer::closeDatabaseInWindows(std::optional<int> except)
{
    QPointer<CommServer> self(this);
    const auto accepts = [](const QString& message) { return message == QLatin1String(kDatabaseClosed); };
    for (const int id : getClients()) {
        if (!self)
            co_return false;
        if (id == except)
            continue;
        // Read before the wait, because the id can no longer be resolved for the log once the
        // window has left.
        const int windowId = windowIdOf(id).value_or(-1);
        try {
            co_await sendMessageAndReceiveResponse(id, QString::fromLatin1(kCloseDatabase), accepts,
                                                   timing.databaseCloseLimit);
        } catch (const std::exception& error) {
            // A window that left meanwhile holds nothing open any more.
            if (self && find(id) && !find(id)->ended) {
                appLogError(QStringLiteral("Child window %1 did not close the database: %2")
                                .arg(windowId)
                                .arg(QString::fromStdString(error.what())));
                co_return false;
            }
            continue;
        }
        if (self)
            appLogInfo(QStringLiteral("Child window %1 closed the database").arg(windowId));
    }
    // A server deleted during the last wait counts as a failure.
    co_return static_cast<bool>(self);
}

void CommServer::releaseDatabaseInWindows(bool relocated, std::optional<int> except)
{
    const QString text = QString::fromLatin1(relocated ? kDatabaseRelocated : kDatabaseKept);
    for (const int id : getClients()) {
        if (id != except)
            sendMessageToClient(id, text);
    }
}

// Closes this process's own handle first, then those of the other windows, and only then gives the
// mover its go-ahead with "database_closed". After that _databaseMover stays set until the mover
// reports the end or disconnects.
QCoro::Task<void> CommServer::closeDatabaseForWindow(int id)
{
    QPointer<CommServer> self(this);
    const int windowId = windowIdOf(id).value_or(-1);
    if (_databaseMover) {
        appLogWarning(QStringLiteral("Child window %1 asked to move the database while another move is under way")
                          .arg(windowId));
        sendMessageToClient(id, QString::fromLatin1(kDatabaseKept));
        co_return;
    }
    appLogInfo(QStringLiteral("Child window %1 is about to move the database").arg(windowId));
    // Set before the first wait, so a request from another window that arrives meanwhile is turned
    // away above.
    _databaseMover = id;
    co_await JobDatabase::closeForRelocationElsewhere();
    if (!self)
        co_return;
    const bool closed = co_await closeDatabaseInWindows(id);
    if (!self)
        co_return;
    if (_databaseMover != id) {
        // The mover left while the windows were asked: those asked after it
        // left must not wait for it either.
        releaseDatabaseInWindows(true, id);
        co_await JobDatabase::releaseAfterRelocationElsewhere(true);
        co_return;
    }
    if (!closed) {
        // The windows that did close must reopen too, so the release goes to all but the mover,
        // which hears "database_kept" only after this process has finished its own release.
        releaseDatabaseInWindows(false, id);
        _databaseMover.reset();
        co_await JobDatabase::releaseAfterRelocationElsewhere(false);
        if (self)
            sendMessageToClient(id, QString::fromLatin1(kDatabaseKept));
        co_return;
    }
    sendMessageToClient(id, QString::fromLatin1(kDatabaseClosed));
}

// Only the current mover's report counts. One from a window that was turned away, or whose move is
// already settled, must not release handles that another move still needs closed.
QCoro::Task<void> CommServer::finishDatabaseMoveOfWindow(int id, bool relocated)
{
    if (_databaseMover != id) {
        appLogInfo(QStringLiteral("Child window %1 ended a database move that is no longer under way").arg(id));
        co_return;
    }
    // Cleared before the wait, so a mover that disconnects meanwhile does not set off a second
    // release in disconnectClient.
    _databaseMover.reset();
    releaseDatabaseInWindows(relocated, id);
    co_await JobDatabase::releaseAfterRelocationElsewhere(relocated);
}

} // namespace cirrodesk
