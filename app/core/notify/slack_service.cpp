/*
 * Sends job and batch reports to Slack and tests the connection settings. A job's report can go
 * back to a bound channel and user: bindPendingJob stores them under the application's job id,
 * notifyJobStarted moves them to the rclone job id, and notifyJobFinished takes them out again.
 * The notify methods build an English text and pass it to sendSlackMessage, which picks the target
 * and the Web API method. The bindings live in two pairs of maps, channel and user, which have to
 * be changed together.
 */
#include "notify/slack_service.h"

#include "base/text.h"
#include "l10n/app_localizations_en.h"
#include "notify/chat_http.h"
#include "notify/notification_text.h"

#include <QDateTime>

#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

// "ok" of a Web API answer, and its "error".
std::pair<bool, QString> slackAnswerOk(const QByteArray& body)
{
    // Slack reports most errors with HTTP status 200 and "ok" set to false, so the body has to be
    // read as well as the status. A body that is not a JSON object gives "invalid_response".
    const nlohmann::ordered_json json = readOutsideJsonOrDiscarded(body, kChatJsonLimits);
    if (!json.is_object())
        return { false, QStringLiteral("invalid_response") };
    // The key is looked up before it is read, because operator[] on a const JSON object requires
    // the key to exist. A missing or non-boolean "ok" counts as a failure.
    const bool ok = json.contains("ok") && json["ok"].is_boolean() && json["ok"].get<bool>();
    QString error;
    if (json.contains("error") && json["error"].is_string())
        error = QString::fromStdString(json["error"].get<std::string>());
    return { ok, error };
}

ChatHttpHeaders slackJsonHeaders(const QString& token)
{
    ChatHttpHeaders headers;
    headers.append({ QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8() });
    headers.append({ QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json; charset=utf-8") });
    return headers;
}


} // namespace

const AppLocalizations& SlackService::english()
{
    // Built on the first call and kept until the process ends, so callers may hold the reference.
    static const AppLocalizationsEn catalogue;
    return catalogue;
}

// Call this before notifyJobStarted runs for the job, since that is where the binding is picked
// up. Binding the same job again replaces its channel and user.
void SlackService::bindPendingJob(qint64 jobId, const QString& channel, const QString& user)
{
    _pendingJobChannel.insert(jobId, channel);
    _pendingJobUser.insert(jobId, user);
}

void SlackService::unbindPendingJob(qint64 jobId)
{
    _pendingJobChannel.remove(jobId);
    _pendingJobUser.remove(jobId);
}

// The channel alone decides whether a binding exists; a job bound without a user gives an empty
// second value. Reading leaves the binding in place, so the finish report can still use it.
std::optional<std::pair<QString, QString>> SlackService::runningJobBinding(qint64 rcloneJobId)
{
    if (!_runningJobChannel.contains(rcloneJobId))
        return std::nullopt;
    return std::make_pair(_runningJobChannel.value(rcloneJobId), _runningJobUser.value(rcloneJobId));
}

void SlackService::clearBindings()
{
    _pendingJobChannel.clear();
    _pendingJobUser.clear();
    _runningJobChannel.clear();
    _runningJobUser.clear();
}

// Returns false without any request when Slack is switched off, the token is empty or no target is
// known. Otherwise the result is true only for status 200 with "ok" true. Exceptions from the
// request pass on to the awaiting caller.
QCoro::Task<bool> SlackService::sendSlackMessage(SettingsState settings, QString text, std::optional<QString> channelId,
                                                 std::optional<QString> userId)
{
    const QString token = settings.slackBotToken();
    if (!settings.slackNotifyEnabled() || token.isEmpty())
        co_return false;
    // An empty channel id counts as none, and the message then goes to the user id from the
    // settings.
    const QString channel = channelId && !channelId->isEmpty() ? *channelId : settings.slackUserId();
    if (channel.isEmpty())
        co_return false;
    // An ephemeral message is visible to one user within a channel, so it needs both ids from the
    // caller. The fallback to the settings therefore always uses chat.postMessage.
    const bool ephemeral = channelId && !channelId->isEmpty() && userId && !userId->isEmpty();
    nlohmann::ordered_json body;
    body["channel"] = channel.toStdString();
    body["text"] = text.toStdString();
    if (ephemeral)
        body["user"] = userId->toStdString();
    const QUrl url(apiBase + (ephemeral ? QStringLiteral("/chat.postEphemeral") : QStringLiteral("/chat.postMessage")));
    const ChatHttpHeaders headers = slackJsonHeaders(token);
    QCoro::Task<ChatHttpAnswer> request
        = chatHttpRequest(QByteArrayLiteral("POST"), url, headers, QByteArray::fromStdString(body.dump()));
    const ChatHttpAnswer answer = co_await std::move(request);
    co_return answer.status == 200 && slackAnswerOk(answer.body).first;
}

QString SlackService::jobStartedText(const JobStartedMessage& message)
{
    const AppLocalizations& texts = english();
    return QStringLiteral("🚀 *Cirrodesk job started*\n") + texts.slackJobStartIdLine(message.rcloneJobId)
        + u'\n' + texts.slackJobStartNameLine(message.name) + u'\n' + texts.slackJobStartSourceLine(message.srcFs) + u'\n'
        + texts.slackJobStartDestinationLine(message.dstFs) + u'\n' + texts.slackJobStartTimeLine(message.startTime) + u'\n';
}

QString SlackService::jobFinishedText(const JobFinishedMessage& message, const QString& finishedAt)
{
    const AppLocalizations& texts = english();
    QString text = QStringLiteral("✅ *Cirrodesk job completed successfully*\n");
    // The failure heading replaces the success heading set above; the lines that follow are the
    // same for both outcomes.
    if (message.hasErrors)
        text = warningSignLine(QStringLiteral("*Cirrodesk job finished with errors*\n"));
    text += texts.slackJobStartIdLine(message.rcloneJobId) + u'\n';
    text += texts.slackJobStartNameLine(message.name) + u'\n';
    text += texts.slackJobStartSourceLine(message.srcPath) + u'\n';
    text += texts.slackJobStartDestinationLine(message.dstPath) + u'\n';
    text += texts.slackJobFinishFilesLine(message.totalFiles) + u'\n';
    // The line gets the exact count and its readable form, for example 1536 and "1.50 KB".
    text += texts.slackJobFinishBytesLine(message.totalBytes, notificationSizeText(message.totalBytes)) + u'\n';
    text += texts.slackJobFinishDurationLine(message.transferTimeDisplay) + u'\n';
    text += texts.slackJobFinishTimeLine(finishedAt) + u'\n';
    return text;
}

// Unlike chatBatchFinishedText, this uses the catalogue's Slack lines for name, status, times and
// steps, and it quotes only the execution log.
QString SlackService::batchFinishedText(const BatchFinishedMessage& message)
{
    const AppLocalizations& texts = english();
    QString text = QStringLiteral("✅ *Cirrodesk Batch Job completed successfully*\n");
    if (!message.success)
        text = warningSignLine(QStringLiteral("*Cirrodesk Batch Job failed*\n"));
    text += texts.slackBatchJobFinishNameLine(message.title) + u'\n';
    text += texts.slackBatchJobFinishStatusLine(message.success ? texts.slackBatchJobFinishStatusSuccess()
                                                            : texts.slackBatchJobFinishStatusFailed())
        + u'\n';
    text += texts.slackBatchJobFinishStartedLine(message.startText) + u'\n';
    text += texts.slackBatchJobFinishCompletedLine(message.endText) + u'\n';
    text += texts.slackJobFinishDurationLine(message.durationText) + u'\n';
    text += texts.slackBatchJobFinishStepsLine(message.stepsCompleted, message.totalSteps)
        + u'\n';
    text += batchExecutionLogText(message.logLines, QStringLiteral("> "));
    return text;
}

QCoro::Task<void> SlackService::notifyJobStarted(JobStartedMessage message, SettingsState settings)
{
    std::optional<QString> channel;
    std::optional<QString> user;
    // Only a positive job id can have a binding here. Without one, channel and user stay unset and
    // the report goes to the user from the settings.
    if (message.jobId > 0 && _pendingJobChannel.contains(message.jobId)) {
        channel = _pendingJobChannel.value(message.jobId);
        if (_pendingJobUser.contains(message.jobId))
            user = _pendingJobUser.value(message.jobId);
        // The binding moves to the rclone id before the message is awaited, so a job that finishes
        // while the start report is still being sent already finds its channel.
        _runningJobChannel.insert(message.rcloneJobId, *channel);
        if (user)
            _runningJobUser.insert(message.rcloneJobId, *user);
        unbindPendingJob(message.jobId);
    }
    const QString text = jobStartedText(message);
    co_await sendSlackMessage(settings, text, channel, user);
}

QCoro::Task<void> SlackService::notifyJobFinished(JobFinishedMessage message, SettingsState settings)
{
    std::optional<QString> channel;
    std::optional<QString> user;
    // take() reads and removes in one step, before the send suspends. A second finish report for
    // the same rclone id would thus go to the default target, and finished jobs leave no entries
    // behind.
    if (_runningJobChannel.contains(message.rcloneJobId))
        channel = _runningJobChannel.take(message.rcloneJobId);
    if (_runningJobUser.contains(message.rcloneJobId))
        user = _runningJobUser.take(message.rcloneJobId);
    // Local time with milliseconds, taken when the report is built and not when Slack answers.
    const QString now = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    const QString text = jobFinishedText(message, now);
    co_await sendSlackMessage(settings, text, channel, user);
}

QCoro::Task<void> SlackService::notifyBatchJobFinished(BatchFinishedMessage message, SettingsState settings)
{
    const QString text = batchFinishedText(message);
    // Batch runs have no binding, so their report is an ordinary message to the user from the
    // settings.
    const std::optional<QString> none;
    co_await sendSlackMessage(settings, text, none, none);
}

// Works on the passed tokens and user id, without reading the settings or their on/off switch. The
// app token is tested first and a failure there ends the test, so the test message is posted only
// once that token was accepted. HTTP errors, Slack's own errors and exceptions each get a separate
// text in the result.
QCoro::Task<ChatConnectionTestResult> SlackService::testConnection(QString appToken, QString botToken, QString userId)
{
    const AppLocalizations& texts = english();
    try {
        ChatHttpHeaders appHeaders;
        appHeaders.append({ QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + appToken.toUtf8() });
        appHeaders.append({ QByteArrayLiteral("Content-type"), QByteArrayLiteral("application/x-www-form-urlencoded") });
        // This method accepts only an app-level token, which makes it a check of that token. Of
        // the answer just "ok" and "error" are used; no connection is opened from it.
        QCoro::Task<ChatHttpAnswer> appRequest = chatHttpRequest(
            QByteArrayLiteral("POST"), QUrl(apiBase + QStringLiteral("/apps.connections.open")), appHeaders, QByteArray());
        const ChatHttpAnswer app = co_await std::move(appRequest);
        if (app.status != 200)
            co_return ChatConnectionTestResult { false, texts.slackConnectionAppTokenHttpError(app.status) };
        const auto [appOk, appError] = slackAnswerOk(app.body);
        if (!appOk)
            co_return ChatConnectionTestResult { false, texts.slackConnectionAppTokenError(appError) };

        // Posting a real message checks the bot token and the user id together, since the user id
        // serves as the channel. A rejection of either arrives as Slack's error text in botError.
        nlohmann::ordered_json body;
        body["channel"] = userId.toStdString();
        body["text"] = texts.slackConnectionTestMessage().toStdString();
        const ChatHttpHeaders botHeaders = slackJsonHeaders(botToken);
        QCoro::Task<ChatHttpAnswer> botRequest
            = chatHttpRequest(QByteArrayLiteral("POST"), QUrl(apiBase + QStringLiteral("/chat.postMessage")), botHeaders,
                              QByteArray::fromStdString(body.dump()));
        const ChatHttpAnswer bot = co_await std::move(botRequest);
        if (bot.status != 200)
            co_return ChatConnectionTestResult { false, texts.slackConnectionBotTokenHttpError(bot.status) };
        const auto [botOk, botError] = slackAnswerOk(bot.body);
        if (botOk)
            co_return ChatConnectionTestResult { true, texts.slackConnectionSuccess() };
        co_return ChatConnectionTestResult { false, texts.slackConnectionBotUserError(botError) };
    } catch (const std::exception& error) {
        co_return ChatConnectionTestResult { false, texts.slackConnectionTestException(QString::fromUtf8(error.what())) };
    }
}

} // namespace cirrodesk
