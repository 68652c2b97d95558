#pragma once

// What the chat bots' control services share: the settings they read on each
// check, whether they run and are connected, the pause between checks that a
// stop cuts short, and the stop itself.

#include "settings/settings_state.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

namespace cirrodesk {

class ChatBotControl : public QObject {
    Q_OBJECT
public:
    using SettingsReader = std::function<SettingsState()>;
    using ConnectedChanged = std::function<void(bool)>;

    // Ends the service: its connection goes, a pause under way ends now and
    // its loop ends at its next check.
    void stop();

    bool isRunning() const { return _running; }
    bool isConnected() const { return _connected; }
    // Whether the connect loop of a service that has one is under way.
    bool loopRunning() const { return _loopRunning; }

Q_SIGNALS:
    void stopRequested();

protected:
    ChatBotControl(SettingsReader readSettings, ConnectedChanged onConnectedChanged, QObject* parent);

    // Starts the service and its connect loop, unless it runs already (a loop
    // that is still ending after a stop goes on instead of a second one). The
    // loop clears _loopRunning as it ends.
    void startConnectLoop(const std::function<QCoro::Task<void>()>& connectLoop, const QString& what);
    // Waits for wait, or until stop(); not at all once stopped.
    QCoro::Task<void> pause(std::chrono::milliseconds wait);
    void setConnected(bool connected);

    // Drops the connection, if any, and ends with setConnected(false).
    virtual void disconnectService() = 0;

    SettingsReader _readSettings;
    bool _running = false;
    bool _loopRunning = false;

private:
    ConnectedChanged _onConnectedChanged;
    bool _connected = false;
};

} // namespace cirrodesk
