/*
 * Keeps secondary windows informed of the web server and chat bots that the main window runs. The
 * main window encodes each status as a short text message and broadcasts it through CommServer
 * when it changes. A secondary window requests the current statuses when its CommClient connects,
 * then copies what arrives into its own WebServer and chat bot flags. Replies and broadcasts use
 * the same message builders, so one parser handles both.
 */
#include "startup/settings_sync_wiring.h"

#include "base/detached_task.h"
#include "base/global.h"
#include "ipc/comm.h"
#include "ipc/comm_client.h"
#include "ipc/comm_server.h"
#include "ipc/window_settings_sync.h"
#include "settings/settings_controller.h"
#include "ui/shell/main_page_status_bar.h"
#include "web_server/web_server.h"
#include "web_server/web_server_status.h"

#include <QStringList>

#include <array>
#include <utility>

namespace cirrodesk {

namespace {

constexpr std::array<std::pair<ChatBot, const char*>, 3> kSyncedChatBots { {
    { ChatBot::telegram, "telegram" },
    { ChatBot::slack, "slack" },
    { ChatBot::discord, "discord" },
} };

// A connected Slack bot gives the prefix followed by "slack:1", a disconnected one "slack:0".
// showMainWindowStatus takes this form apart, so the two must change together.
QString chatBotStatusMessage(ChatBot bot, const char* name)
{
    return QString::fromLatin1(kChatBotStatusPrefix) + QLatin1String(name) + QLatin1Char(':')
        + QLatin1Char(chatBotConnected(bot).value() ? '1' : '0');
}

QStringList mainWindowStatusMessages()
{
    QStringList messages { webServerStatusMessage(WebServer::instance().status()) };
    for (const auto& [bot, name] : kSyncedChatBots)
        messages.append(chatBotStatusMessage(bot, name));
    return messages;
}

void broadcastFromMainWindow(const QString& message)
{
    if (Global::isMainWindow())
        CommServer::instance().broadcastMessage(message);
}

// A report of the main window, in a secondary window.
void showMainWindowStatus(const QString& message)
{
    if (const std::optional<WebServerStatus> status = parseWebServerStatusMessage(message)) {
        WebServer::instance().mirrorStatus(*status);
        return;
    }
    const QString prefix = QString::fromLatin1(kChatBotStatusPrefix);
    // The prefix is cut off by length before startsWith confirms it, so parts means nothing until
    // the check below passes. "slack:1" splits into "slack" and "1"; a message without exactly one
    // colon is dropped.
    const QStringList parts = message.mid(prefix.size()).trimmed().split(QLatin1Char(':'));
    if (!message.startsWith(prefix) || parts.size() != 2)
        return;
    // An unknown name changes nothing, and a value other than "1" counts as disconnected.
    for (const auto& [bot, name] : kSyncedChatBots) {
        if (parts[0] == QLatin1String(name))
            chatBotConnected(bot).set(parts[1] == QLatin1String("1"));
    }
}

} // namespace

void installSettingsSyncWiring()
{
    SettingsController& settings = SettingsController::instance();
    WindowSettingsSync::install(settings);
    WindowSettingsSync::onChangedElsewhere.install([](SettingsState before, SettingsState after) -> QCoro::Task<void> {
        // The chat bots read the settings at each check; the web server is
        // started and stopped.
        if (Global::isMainWindow())
            co_await followWebServerSettingsChangedElsewhere(WebServer::instance(), std::move(before), std::move(after),
                                                             SettingsController::instance());
    });
    CommServer::restartWebServer.install(
        []() { return WebServer::instance().applySettingsAndRestart(SettingsController::instance()); });
    // Supplies the full set of statuses, since a broadcast carries only the one that changed.
    CommServer::mainWindowStatus.install(&mainWindowStatusMessages);
    CommClient::onMainWindowStatus.install(&showMainWindowStatus);

    if (Global::isMainWindow()) {
        WebServer* server = &WebServer::instance();
        QObject::connect(&server->isRunning(), &ObservableNotifier::changed, server,
                         [server] { broadcastFromMainWindow(webServerStatusMessage(server->status())); });
        for (const auto& [bot, name] : kSyncedChatBots) {
            // The lambda outlives this loop, so it captures plain copies; label points to a string
            // literal, which lasts as long as the program.
            const ChatBot which = bot;
            const char* label = name;
            QObject::connect(&chatBotConnected(bot), &ObservableNotifier::changed, server,
                             [which, label] { broadcastFromMainWindow(chatBotStatusMessage(which, label)); });
        }
    } else {
        CommClient* client = &CommClient::instance();
        // Connected here so that the request follows each connected signal; one emitted before
        // this line would go unanswered by a request.
        QObject::connect(client, &CommClient::connected, client,
                         [client] { client->sendMessage(QString::fromLatin1(kMainWindowStatusRequest)); });
    }
}

} // namespace cirrodesk
