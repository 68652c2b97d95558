// The messages of the secondary windows, and what the main window does on
// each of them.
#include "ipc/comm_server.h"
#include "ipc/comm_server_internal.h"

#include "base/dprint.h"
#include "base/global.h"
#include "ipc/comm_client.h"
#include "ipc/comm_port_message.h"
#include "ipc/window_launcher.h"
#include "ipc/window_settings_sync.h"

#include <QPointer>

#include <chrono>

namespace cirrodesk {

// Tries a pending reply first, then each known message in turn, and stops at the first match; a
// text that nothing matches is only logged. The message is taken by value, so it stays in the
// coroutine's frame and can still be relayed after a co_await.
QCoro::Task<void> CommServer::handleWindowMessage(int id, QString message)
{
    QPointer<CommServer> self(this);
    // A waiting question sees the message before the commands below, and only takes it if
    // accepts() agrees; any other text goes on as an ordinary message.
    if (const auto pending = _pendingReplies.find(id);
        pending != _pendingReplies.end() && pending->second->accepts(message)) {
        // The entry leaves the map before complete() runs, so this copy of the shared pointer is
        // what keeps the reply alive until then.
        const std::shared_ptr<CommPendingReply> reply = pending->second;
        _pendingReplies.erase(pending);
        reply->complete(message);
        co_return;
    }
    // Dropped without a log line: the text carries the key, and falling through would write it out
    // with the unexpected messages.
    if (message.startsWith(kAuthPrefix))
        co_return;
    if (message.startsWith(QLatin1String("child_closing:"))) {
        bool ok = false;
        // 14 is the length of "child_closing:", so "child_closing: 3" gives 3. A rest that is no
        // number leaves ok false and nothing is logged.
        const int windowId = message.mid(14).trimmed().toInt(&ok);
        if (ok)
            appLogInfo(QStringLiteral("Child window %1 is closing").arg(windowId));
        co_return;
    }
    if (message == QLatin1String(kNewWindowIdRequest)) {
        // Ids come from this window's counter only, so windows opened from
        // secondary windows never share one.
        const int windowId = WindowLauncher::takeWindowId();
        // The parameter id names the connection; windowIdOf() gives the window's own number, and
        // -1 is logged when there is none.
        appLogInfo(QStringLiteral("Child window %1 opens window %2").arg(windowIdOf(id).value_or(-1)).arg(windowId));
        sendMessageToClient(id, QString::fromLatin1(kNewWindowIdReply) + QString::number(windowId));
        co_return;
    }
    if (message == QLatin1String("visible_window_count")) {
        // The main window counts only if the hook is set and says it is visible: two clients and a
        // visible main window give 3.
        const int count = clientCount() + (isMainWindowVisible && isMainWindowVisible() ? 1 : 0);
        sendMessageToClient(id, QString::number(count));
        co_return;
    }
    if (message == QLatin1String("reset_app_request")) {
        handleResetRequest(id);
        co_return;
    }
    if (message == QLatin1String("reset_app_confirm")) {
        // The second step of the reset: it only goes ahead if handleResetRequest() has recorded an
        // acceptance for the same connection.
        co_await handleResetConfirm(id);
        co_return;
    }
    if (message == QLatin1String("activate_app")) {
        co_await activateApp();
        co_return;
    }
    if (message == QLatin1String("reschedule_tasks")) {
        appLogInfo(QStringLiteral("Child window %1 changed a schedule").arg(windowIdOf(id).value_or(-1)));
        if (rescheduleTasks)
            co_await rescheduleTasks();
        co_return;
    }
    if (message == QLatin1String(kCloseDatabase)) {
        co_await closeDatabaseForWindow(id);
        co_return;
    }
    if (message == QLatin1String(kDatabaseRelocated) || message == QLatin1String(kDatabaseKept)) {
        // Both outcomes of a move end in the same call; the flag is true for kDatabaseRelocated
        // and false for kDatabaseKept.
        co_await finishDatabaseMoveOfWindow(id, message == QLatin1String(kDatabaseRelocated));
        co_return;
    }
    if (message == QLatin1String("lock_app")) {
        appLogInfo(QStringLiteral("Child window %1 locked the app").arg(windowIdOf(id).value_or(-1)));
        // The sender is left out of the relay; the other windows are told first, then this window
        // runs its own hook.
        for (const int other : getClients()) {
            if (other != id)
                sendMessageToClient(other, message);
        }
        if (onLockRequested)
            onLockRequested();
        co_return;
    }
    if (message.startsWith(QLatin1String(kRemoteDeletedPrefix))) {
        // Cuts the prefix off by its length. An empty name is still relayed to the other windows
        // but never reaches this window's hook.
        const QString name = message.mid(qsizetype(qstrlen(kRemoteDeletedPrefix)));
        appLogInfo(QStringLiteral("Child window %1 deleted a remote").arg(windowIdOf(id).value_or(-1)));
        for (const int other : getClients()) {
            if (other != id)
                sendMessageToClient(other, message);
        }
        if (!name.isEmpty() && onRemoteDeletedElsewhere)
            onRemoteDeletedElsewhere(name);
        co_return;
    }
    if (message == QLatin1String(WindowSettingsSync::kSettingsChanged)) {
        // This window follows first (its services act on the change), then
        // the other windows read the settings again too.
        co_await WindowSettingsSync::followChangeElsewhere();
        // The server may have been destroyed during the wait, and getClients() would then touch a
        // dead object.
        if (!self)
            co_return;
        for (const int other : getClients()) {
            if (other != id)
                sendMessageToClient(other, message);
        }
        co_return;
    }
    if (message == QLatin1String(kMainWindowStatusRequest)) {
        if (mainWindowStatus) {
            for (const QString& line : mainWindowStatus())
                sendMessageToClient(id, line);
        }
        co_return;
    }
    if (message == QLatin1String(kWebServerRestart)) {
        appLogInfo(QStringLiteral("Child window %1 restarts the web server").arg(windowIdOf(id).value_or(-1)));
        if (restartWebServer)
            co_await restartWebServer();
        co_return;
    }
    const QString restarted = QString::fromLatin1(kEmbeddedRcloneRestarted);
    // This message may carry a port, so it is recognised by isCommPortMessage() instead of a plain
    // comparison.
    if (isCommPortMessage(message, restarted)) {
        co_await followChildRestart(id, commMessagePort(message, restarted));
        co_return;
    }
    appLogInfo(QStringLiteral("Unexpected message from child window %1: %2").arg(id).arg(message));
}

// Works from either kind of window: the main window broadcasts to its clients, a secondary window
// sends to the main window, where handleWindowMessage() relays the text to the others.
void CommServer::announceRemoteDeleted(const QString& remoteName)
{
    if (remoteName.isEmpty())
        return;
    const QString message = QString::fromLatin1(kRemoteDeletedPrefix) + remoteName;
    if (Global::isMainWindow())
        instance().broadcastMessage(message);
    else
        CommClient::instance().sendMessage(message);
}

// First step of the reset: nothing is reset here, only the time of acceptance is kept for
// handleResetConfirm(). It needs both a handler and a known window id.
void CommServer::handleResetRequest(int id)
{
    const std::optional<int> windowId = windowIdOf(id);
    if (!_resetHandler || !windowId) {
        appLogWarning(QStringLiteral("Refused a reset request from child window %1 (%2)")
                          .arg(id)
                          .arg(!_resetHandler ? QStringLiteral("no handler") : QStringLiteral("not authenticated")));
        sendMessageToClient(id, QStringLiteral("reset_app_unavailable"));
        return;
    }
    appLogInfo(QStringLiteral("Child window %1 asked to reset the app").arg(*windowId));
    // A repeated request overwrites the time, so the limit counts from the latest one.
    _acceptedResetRequests[id] = std::chrono::steady_clock::now();
    sendMessageToClient(id, QStringLiteral("reset_app_accepted"));
}

QCoro::Task<void> CommServer::handleResetConfirm(int id)
{
    // Taken out of the map before any check, so an acceptance serves one confirmation only, even a
    // refused one. A second confirmation ends as "no accepted request".
    auto accepted = _acceptedResetRequests.extract(id);
    const std::optional<int> windowId = windowIdOf(id);
    QString reason;
    if (!_resetHandler)
        reason = QStringLiteral("no handler");
    else if (!windowId)
        reason = QStringLiteral("not authenticated");
    else if (accepted.empty())
        reason = QStringLiteral("no accepted request");
    if (!reason.isEmpty()) {
        appLogWarning(QStringLiteral("Ignored a reset confirmation from child window %1 (%2)").arg(id).arg(reason));
        co_return;
    }
    // mapped() needs a non-empty node, which the checks above ensure. The steady clock keeps the
    // age right when the system time is changed; an age equal to the limit still passes.
    const auto age = std::chrono::steady_clock::now() - accepted.mapped();
    if (age > timing.resetConfirmLimit) {
        appLogWarning(QStringLiteral("Ignored a reset confirmation from child window %1: the request is %2s old")
                          .arg(*windowId)
                          .arg(std::chrono::duration_cast<std::chrono::seconds>(age).count()));
        co_return;
    }
    appLogInfo(QStringLiteral("Child window %1 confirmed the reset; resetting the app").arg(*windowId));
    // A copy in the coroutine's frame, so the callable outlives the wait even if _resetHandler is
    // replaced meanwhile.
    const auto handler = _resetHandler;
    co_await handler();
}

QCoro::Task<void> CommServer::activateApp()
{
    QPointer<CommServer> self(this);
    // Without a gate the app may be shown at once. With one, a refusal shows no window at all,
    // neither this one nor the clients' ones.
    const bool allowed = appLockShowGate ? co_await appLockShowGate() : true;
    if (!allowed || !self)
        co_return;
    if (showMainWindow)
        showMainWindow();
    broadcastMessage(QStringLiteral("show_window"));
}

// This window follows the restart first, then the other windows hear of it. The port may be
// absent, and the relay is built again from the parsed value, not copied from the sender's text.
QCoro::Task<void> CommServer::followChildRestart(int id, std::optional<int> port)
{
    QPointer<CommServer> self(this);
    QString line = QStringLiteral("Child window %1 restarted rclone").arg(windowIdOf(id).value_or(-1));
    if (port)
        line += QStringLiteral(" (port %1)").arg(*port);
    appLogInfo(line);
    if (onDaemonRestartedElsewhere)
        co_await onDaemonRestartedElsewhere(port);
    // The hook may have waited long enough for the server to go away, so its clients are not
    // touched without this check.
    if (!self)
        co_return;
    const QString relay = commPortMessage(QString::fromLatin1(kEmbeddedRcloneRestarted), port);
    for (const int other : getClients()) {
        if (other != id)
            sendMessageToClient(other, relay);
    }
}

} // namespace cirrodesk
