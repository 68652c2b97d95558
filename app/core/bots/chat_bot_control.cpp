/*
 * Keeps the running and connected state of a chat bot and starts, pauses and stops its loop. The
 * loop itself belongs to the derived service, which has to check _running after each pause.
 */
#include "bots/chat_bot_control.h"

#include "base/detached_task.h"
#include "base/signal_wait.h"

namespace cirrodesk {

ChatBotControl::ChatBotControl(SettingsReader readSettings, ConnectedChanged onConnectedChanged, QObject* parent)
    : QObject(parent)
    , _readSettings(std::move(readSettings))
    , _onConnectedChanged(std::move(onConnectedChanged))
{
}

void ChatBotControl::setConnected(bool connected)
{
    // Reports changes only, so repeated calls with the same state are harmless.
    if (connected == _connected)
        return;
    _connected = connected;
    if (_onConnectedChanged)
        _onConnectedChanged(connected);
}

void ChatBotControl::startConnectLoop(const std::function<QCoro::Task<void>()>& connectLoop, const QString& what)
{
    if (_running)
        return;
    // Set before the loop starts, since the loop tests it; an old loop still ending sees it too
    // and carries on.
    _running = true;
    if (!_loopRunning)
        runDetached(connectLoop(), what);
}

void ChatBotControl::stop()
{
    // Cleared before the signal, so a loop woken from its pause finds the service stopped.
    _running = false;
    disconnectService();
    Q_EMIT stopRequested();
}

QCoro::Task<void> ChatBotControl::pause(std::chrono::milliseconds wait)
{
    // The stop signal has already gone out by now, and waiting for it would last the full time.
    if (!_running)
        co_return;
    co_await signalWithin(this, &ChatBotControl::stopRequested, wait);
}

} // namespace cirrodesk
