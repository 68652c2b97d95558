#include "notify/discord_service.h"

#include "base/dprint.h"
#include "base/json_read.h"
#include "base/text.h"
#include "l10n/app_localizations.h"
#include "notify/chat_http.h"
#include "notify/notification_text.h"

#include <QDateTime>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace cirrodesk {

DiscordRestClient::DiscordRestClient(QString botToken, QString apiBase)
    : _botToken(std::move(botToken))
    , _apiBase(std::move(apiBase))
{
}

QCoro::Task<QByteArray> DiscordRestClient::call(QByteArray method, QString path, QByteArray jsonBody)
{
    ChatHttpHeaders headers;
    headers.append({ QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bot ") + _botToken.toUtf8() });
    headers.append({ QByteArrayLiteral("User-Agent"), QByteArrayLiteral("DiscordBot (https://cirrodesk.local, 1)") });
    if (method != "GET")
        headers.append({ QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json") });
    QCoro::Task<ChatHttpAnswer> request = chatHttpRequest(method, QUrl(_apiBase + path), headers, jsonBody);
    const ChatHttpAnswer answer = co_await std::move(request);
    if (answer.status == 0)
        throw std::runtime_error(("Discord: " + answer.failure).toStdString());
    if (answer.status < 200 || answer.status > 299) {
        const nlohmann::ordered_json json = readOutsideJsonOrDiscarded(answer.body, kChatJsonLimits);
        const std::string message = jsonread::lenient::utf8Text(json, "message");
        throw std::runtime_error("Discord answered HTTP " + std::to_string(answer.status)
                                 + (message.empty() ? std::string() : ": " + message));
    }
    co_return answer.body;
}

QCoro::Task<QString> DiscordRestClient::signIn()
{
    QCoro::Task<QByteArray> request = call(QByteArrayLiteral("GET"), QStringLiteral("/users/@me"), QByteArray());
    const QByteArray body = co_await std::move(request);
    const nlohmann::ordered_json json = readOutsideJsonOrDiscarded(body, kChatJsonLimits);
    const std::string id = jsonread::lenient::utf8Text(json, "id");
    if (id.empty())
        throw std::runtime_error("Discord did not name the bot user");
    co_return QString::fromStdString(id);
}

QCoro::Task<QString> DiscordRestClient::openDirectChannel(QString userId)
{
    nlohmann::ordered_json request;
    request["recipient_id"] = userId.toStdString();
    QCoro::Task<QByteArray> opening = call(QByteArrayLiteral("POST"), QStringLiteral("/users/@me/channels"),
                                           QByteArray::fromStdString(request.dump()));
    const QByteArray body = co_await std::move(opening);
    const nlohmann::ordered_json json = readOutsideJsonOrDiscarded(body, kChatJsonLimits);
    const std::string id = jsonread::lenient::utf8Text(json, "id");
    if (id.empty())
        throw std::runtime_error("Discord did not open a direct-message channel");
    co_return QString::fromStdString(id);
}

QCoro::Task<void> DiscordRestClient::sendChannelMessage(QString channelId, QString text)
{
    nlohmann::ordered_json request;
    request["content"] = text.toStdString();
    QCoro::Task<QByteArray> sending = call(QByteArrayLiteral("POST"),
                                           QStringLiteral("/channels/") + channelId + QStringLiteral("/messages"),
                                           QByteArray::fromStdString(request.dump()));
    co_await std::move(sending);
}

QCoro::Task<void> DiscordRestClient::sendDirectMessage(QString userId, QString text)
{
    const QString channel = co_await openDirectChannel(userId);
    co_await sendChannelMessage(channel, text);
}

void DiscordService::setLiveClient(std::shared_ptr<DiscordMessenger> client) { _liveClient = std::move(client); }

void DiscordService::clearLiveClient(const DiscordMessenger* client)
{
    if (_liveClient.get() == client)
        _liveClient.reset();
}

std::shared_ptr<DiscordMessenger> DiscordService::liveClient() { return _liveClient; }

bool DiscordService::isSnowflake(const QString& id)
{
    bool ok = false;
    id.toULongLong(&ok);
    return ok && !id.isEmpty() && std::all_of(id.begin(), id.end(), [](QChar c) { return c.isDigit(); });
}

QCoro::Task<bool> DiscordService::sendDirectMessage(SettingsState settings, QString text)
{
    const std::shared_ptr<DiscordMessenger> client = _liveClient;
    const QString userId = settings.discordUserId().trimmed();
    if (!client || userId.isEmpty() || !isSnowflake(userId))
        co_return false;
    try {
        for (const QString& part : chunkChatText(text, chunkLimit)) {
            QCoro::Task<void> sending = client->sendDirectMessage(userId, part);
            co_await std::move(sending);
        }
        co_return true;
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("Discord report not sent: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
}

QString DiscordService::jobStartedText(const JobStartedMessage& message)
{
    const AppLocalizations& texts = SlackService::english();
    return QStringLiteral("🚀 Cirrodesk job started\n") + texts.discordJobStartIdLine(message.rcloneJobId)
        + u'\n' + texts.discordJobStartNameLine(message.name) + u'\n' + texts.emailJobNotificationSourceLine(message.srcFs) + u'\n'
        + texts.emailJobNotificationDestinationLine(message.dstFs) + u'\n' + texts.discordJobStartTimeLine(message.startTime)
        + u'\n';
}

QString DiscordService::jobFinishedText(const JobFinishedMessage& message, const QString& finishedAt)
{
    const AppLocalizations& texts = SlackService::english();
    QString text = QStringLiteral("✅ Cirrodesk job completed\n");
    if (message.hasErrors)
        text = warningSignLine(QStringLiteral("Cirrodesk job finished with errors\n"));
    text += texts.discordJobStartIdLine(message.rcloneJobId) + u'\n';
    text += texts.discordJobStartNameLine(message.name) + u'\n';
    text += texts.emailJobNotificationSourceLine(message.srcPath) + u'\n';
    text += texts.emailJobNotificationDestinationLine(message.dstPath) + u'\n';
    text += texts.discordJobFinishFilesLine(message.totalFiles) + u'\n';
    text += texts.discordJobFinishBytesLine(notificationSizeText(message.totalBytes), message.totalBytes)
        + u'\n';
    text += texts.emailJobNotificationDurationLine(message.transferTimeDisplay) + u'\n';
    text += texts.discordJobFinishTimeLine(finishedAt) + u'\n';
    return text;
}

QString DiscordService::batchFinishedText(const BatchFinishedMessage& message)
{
    const AppLocalizations& texts = SlackService::english();
    QString text = QStringLiteral("✅ Cirrodesk Batch Job completed successfully\n");
    if (!message.success)
        text = warningSignLine(QStringLiteral("Cirrodesk Batch Job failed\n"));
    text += texts.discordBatchJobFinishNameLine(message.title) + u'\n';
    text += texts.emailJobNotificationStatusLine(message.success ? texts.discordBatchJobFinishStatusSuccess()
                                                              : texts.discordBatchJobFinishStatusFailed())
        + u'\n';
    text += texts.discordBatchJobFinishStartedLine(message.startText) + u'\n';
    text += texts.discordBatchJobFinishCompletedLine(message.endText) + u'\n';
    text += texts.emailJobNotificationDurationLine(message.durationText) + u'\n';
    text += texts.discordBatchJobFinishStepsLine(message.stepsCompleted, message.totalSteps)
        + u'\n';
    text += batchExecutionLogText(message.logLines);
    return text;
}

QCoro::Task<void> DiscordService::notifyJobStarted(JobStartedMessage message, SettingsState settings)
{
    const QString text = jobStartedText(message);
    co_await sendDirectMessage(settings, text);
}

QCoro::Task<void> DiscordService::notifyJobFinished(JobFinishedMessage message, SettingsState settings)
{
    const QString now = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    const QString text = jobFinishedText(message, now);
    co_await sendDirectMessage(settings, text);
}

QCoro::Task<void> DiscordService::notifyBatchJobFinished(BatchFinishedMessage message, SettingsState settings)
{
    const QString text = batchFinishedText(message);
    co_await sendDirectMessage(settings, text);
}

QCoro::Task<ChatConnectionTestResult> DiscordService::testConnection(QString botToken, QString userId)
{
    const QString token = botToken.trimmed();
    const QString user = userId.trimmed();
    if (token.isEmpty() || user.isEmpty())
        co_return ChatConnectionTestResult { false, QStringLiteral("Bot token and user id are required.") };
    QString failure;
    try {
        if (!isSnowflake(user))
            throw std::runtime_error("the user id is not a Discord id");
        auto client = std::make_unique<DiscordRestClient>(token, apiBase);
        co_await client->signIn();
        const QString channel = co_await client->openDirectChannel(user);
        const QString testText = QStringLiteral("🔔 Cirrodesk Discord connection test");
        co_await client->sendChannelMessage(channel, testText);
        co_return ChatConnectionTestResult { true, QStringLiteral("Connection successful! Check your Discord DM.") };
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    failure.replace(token, QStringLiteral("<token>"));
    co_return ChatConnectionTestResult { false, SlackService::english().error() + QStringLiteral(": ") + failure };
}

QByteArray DiscordService::slashCommandsJson()
{
    auto command = [](const char* name, const char* description) {
        nlohmann::ordered_json entry;
        entry["name"] = name;
        entry["description"] = description;
        return entry;
    };
    auto withOption = [](nlohmann::ordered_json entry, const char* name, const char* description) {
        nlohmann::ordered_json option;
        option["name"] = name;
        option["description"] = description;
        option["type"] = 3; // string
        option["required"] = true;
        entry["options"] = nlohmann::ordered_json::array({ option });
        return entry;
    };
    nlohmann::ordered_json commands = nlohmann::ordered_json::array();
    commands.push_back(command("help", "Show all commands"));
    commands.push_back(command("joblist", "List jobs"));
    commands.push_back(withOption(command("start", "Start a job (number or name)"), "target", "Number or name"));
    commands.push_back(withOption(command("stop", "Stop a job"), "id", "Job ID"));
    commands.push_back(withOption(command("jobstatus", "Check job status"), "id", "Job ID"));
    return QByteArray::fromStdString(commands.dump());
}

QCoro::Task<bool> DiscordService::registerCommands(QString applicationId, QString botToken)
{
    const QString application = applicationId.trimmed();
    const QString token = botToken.trimmed();
    if (application.isEmpty() || token.isEmpty())
        co_return false;
    ChatHttpHeaders headers;
    headers.append({ QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bot ") + token.toUtf8() });
    headers.append({ QByteArrayLiteral("User-Agent"), QByteArrayLiteral("DiscordBot (https://cirrodesk.local, 1)") });
    headers.append({ QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json") });
    const QUrl url(apiBase + QStringLiteral("/applications/") + QString::fromLatin1(QUrl::toPercentEncoding(application))
                   + QStringLiteral("/commands"));
    QCoro::Task<ChatHttpAnswer> request = chatHttpRequest(QByteArrayLiteral("PUT"), url, headers, slashCommandsJson());
    const ChatHttpAnswer answer = co_await std::move(request);
    if (answer.status == 200 || answer.status == 201)
        co_return true;
    appLogWarning(QStringLiteral("Discord slash commands not registered: ")
                  + (answer.status == 0 ? answer.failure : QStringLiteral("HTTP ") + QString::number(answer.status)));
    co_return false;
}

} // namespace cirrodesk
