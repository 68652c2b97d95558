/*
 * Ties the lifetime of three chat bot services to the root view's start and stop hooks. Installing
 * only registers the two functions; the services are made when the start hook runs and given up
 * when the stop hook runs. Both work on one static holder, where a null pointer means that bot is
 * not running.
 */
#include "startup/bot_wiring.h"

#include "base/detached_task.h"
#include "bots/discord_control_service.h"
#include "bots/slack_control_service.h"
#include "bots/telegram_control_service.h"
#include "settings/settings_controller.h"
#include "ui/shell/main_page_status_bar.h"
#include "ui/shell/root_view.h"

#include <memory>

namespace cirrodesk {

namespace {

struct RunningChatBots {
    std::unique_ptr<TelegramControlService> telegram;
    std::unique_ptr<SlackControlService> slack;
    std::unique_ptr<DiscordControlService> discord;
};

RunningChatBots& runningChatBots()
{
    static RunningChatBots bots;
    return bots;
}

// The services read the settings on every check, so a change made on the
// settings pages takes effect without a restart.
SettingsState chatBotSettings() { return SettingsController::instance().state(); }

std::function<void(bool)> chatBotFlag(ChatBot bot)
{
    // The bot is captured by value because the callback outlives this call; the flag is looked up
    // again at each change.
    return [bot](bool connected) { chatBotConnected(bot).set(connected); };
}

void startChatBots()
{
    RunningChatBots& bots = runningChatBots();
    // Each slot is checked by itself, so a repeated start leaves existing services alone and fills
    // only the empty slots.
    if (!bots.telegram) {
        bots.telegram = std::make_unique<TelegramControlService>(&chatBotSettings, chatBotFlag(ChatBot::telegram));
        // This start() yields a task, which is handed to runDetached so that the other bots need
        // not wait for it.
        runDetached(bots.telegram->start(), QStringLiteral("Telegram bot"));
    }
    if (!bots.slack) {
        bots.slack = std::make_unique<SlackControlService>(&chatBotSettings, chatBotFlag(ChatBot::slack));
        bots.slack->start();
    }
    if (!bots.discord) {
        bots.discord = std::make_unique<DiscordControlService>(&chatBotSettings, chatBotFlag(ChatBot::discord));
        bots.discord->start();
    }
}

void stopChatBots()
{
    RunningChatBots& bots = runningChatBots();
    // stop() comes first, then release() empties the slot, so a later start builds a new service
    // even while the old one still awaits its deletion by the event loop.
    if (bots.telegram) {
        bots.telegram->stop();
        // A poll in flight still refers to it until it returns.
        bots.telegram.release()->deleteLater();
    }
    if (bots.slack) {
        bots.slack->stop();
        bots.slack.release()->deleteLater();
    }
    if (bots.discord) {
        bots.discord->stop();
        bots.discord.release()->deleteLater();
    }
}

} // namespace

void installBotWiring()
{
    RootView::startControlServices.install(&startChatBots);
    RootView::stopControlServices.install(&stopChatBots);
}

} // namespace cirrodesk
