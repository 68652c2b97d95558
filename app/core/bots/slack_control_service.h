#pragma once

// The Slack bot: keeps a Socket Mode connection with the app-level token,
// acknowledges every envelope and hands the configured user's slash commands
// to the commands. It follows the settings while it runs: a new app token
// reconnects, turning Slack off disconnects.

#include "settings/settings_state.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <functional>
#include <optional>

class QWebSocket;

namespace cirrodesk {

class SlackControlService : public QObject {
    Q_OBJECT
public:
    using SettingsReader = std::function<SettingsState()>;
    using ConnectedChanged = std::function<void(bool)>;

    SlackControlService(SettingsReader readSettings, ConnectedChanged onConnectedChanged, QObject* parent = nullptr);
    ~SlackControlService() override;

    // Launches the connect loop without waiting for it.
    void start();
    // Closes the connection; the loop ends after its current wait.
    void stop();

    bool isRunning() const { return _running; }
    bool isConnected() const { return _connected; }
    // The loop, for a caller that waits for its end (tests).
    bool loopRunning() const { return _loopRunning; }

    // A Socket Mode frame: acknowledges it and starts its slash command when
    // the configured user sent it. One that cannot be read is logged and
    // skipped.
    void handleFrame(const QString& frame);

Q_SIGNALS:
    void stopRequested();
    // The connection being opened is open (true) or failed (false).
    void socketSettled(bool opened);

private:
    // Throws on an envelope of the wrong shape.
    void handleEnvelope(const nlohmann::ordered_json& envelope);
    QCoro::Task<void> connectLoop();
    // Opens a connection; true when it is open.
    QCoro::Task<bool> connectSocket(QString appToken);
    static QCoro::Task<std::optional<QString>> socketModeUrl(QString appToken);
    QCoro::Task<void> pause(std::chrono::milliseconds wait);
    void disconnectSocket();
    void setConnected(bool connected);

    SettingsReader _readSettings;
    ConnectedChanged _onConnectedChanged;
    QPointer<QWebSocket> _socket;
    bool _running = false;
    bool _connected = false;
    bool _loopRunning = false;
    std::optional<QString> _connectionAppToken;
    std::optional<QDateTime> _openedAt;
};

} // namespace cirrodesk
