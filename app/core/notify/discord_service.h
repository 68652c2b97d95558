#pragma once

// Reports to the configured user as Discord direct messages, sent through
// the live client of the Discord bot while it is connected (no report goes
// out while the slot is empty), and the settings page's connection test,
// which signs in over REST on its own.

#include "batch/batch_run_record.h"
#include "jobs/job_run_hooks.h"
#include "notify/slack_service.h"
#include "settings/settings_state.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace cirrodesk {

// A signed-in Discord client that can write to a user.
class DiscordMessenger {
public:
    virtual ~DiscordMessenger() = default;
    // Opens the direct-message channel with the user and sends the text as
    // one message; throws on failure.
    virtual QCoro::Task<void> sendDirectMessage(QString userId, QString text) = 0;
};

// Discord's REST API with a bot token (version 10).
class DiscordRestClient : public DiscordMessenger {
public:
    DiscordRestClient(QString botToken, QString apiBase);
    // Checks the token; answers the bot user's id. Throws on failure.
    QCoro::Task<QString> signIn();
    // The direct-message channel's id. Throws on failure.
    QCoro::Task<QString> openDirectChannel(QString userId);
    QCoro::Task<void> sendChannelMessage(QString channelId, QString text);
    QCoro::Task<void> sendDirectMessage(QString userId, QString text) override;

private:
    QCoro::Task<QByteArray> call(QByteArray method, QString path, QByteArray jsonBody);
    QString _botToken;
    QString _apiBase;
};

class DiscordService {
public:
    static inline QString apiBase = QStringLiteral("https://discord.com/api/v10");
    // The most characters of one message: Discord refuses more than 2,000.
    static constexpr qsizetype chunkLimit = 1800;

    // The live client slot: the bot puts its client here while it is
    // connected; clearing takes it out only when it still holds that client.
    static void setLiveClient(std::shared_ptr<DiscordMessenger> client);
    static void clearLiveClient(const DiscordMessenger* client);
    static std::shared_ptr<DiscordMessenger> liveClient();

    // A digit string that Discord can read as a snowflake id.
    static bool isSnowflake(const QString& id);

    // To the configured user, in parts of at most chunkLimit characters.
    static QCoro::Task<bool> sendDirectMessage(SettingsState settings, QString text);

    static QCoro::Task<void> notifyJobStarted(JobStartedMessage message, SettingsState settings);
    static QCoro::Task<void> notifyJobFinished(JobFinishedMessage message, SettingsState settings);
    static QCoro::Task<void> notifyBatchJobFinished(BatchFinishedMessage message, SettingsState settings);
    static QCoro::Task<ChatConnectionTestResult> testConnection(QString botToken, QString userId);
    // Replaces the application's global slash commands with the bot's five
    // commands; false when a value is missing or Discord refuses.
    static QCoro::Task<bool> registerCommands(QString applicationId, QString botToken);
    static QByteArray slashCommandsJson();

    static QString jobStartedText(const JobStartedMessage& message);
    static QString jobFinishedText(const JobFinishedMessage& message, const QString& finishedAt);

private:
    static inline std::shared_ptr<DiscordMessenger> _liveClient;
};

} // namespace cirrodesk
