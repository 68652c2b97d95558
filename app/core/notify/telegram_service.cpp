/*
 * Builds the report texts and posts them to a Telegram chat. Every send ends in
 * sendTelegramMessage, which checks the settings, makes one request and describes the answer in a
 * TelegramSendResult. Job reports and the test go out as a single message, while batch reports
 * pass through the chunked sender first. The finished texts are plain functions of their
 * arguments, so the clock is read by the notifying method and not by the text builder.
 */
#include "notify/telegram_service.h"

#include "base/text.h"
#include "notify/chat_http.h"
#include "notify/notification_text.h"

#include <QDateTime>

#include <nlohmann/json.hpp>

namespace cirrodesk {

// The parameters are taken by value because the coroutine's frame has to own them across the wait
// for the answer.
QCoro::Task<TelegramSendResult> TelegramService::sendTelegramMessage(SettingsState settings, QString text)
{
    const QString token = settings.telegramToken().trimmed();
    const QString chatId = settings.telegramChatId().trimmed();
    // Only the two missing settings fill the error field, so a caller can tell an incomplete
    // configuration from a failed send.
    if (token.isEmpty())
        co_return TelegramSendResult { false, QStringLiteral("Telegram token is required."),
                                       TelegramConfigurationError::missingToken };
    if (chatId.isEmpty())
        co_return TelegramSendResult { false, QStringLiteral("Telegram chat id is required."),
                                       TelegramConfigurationError::missingChatId };
    try {
        nlohmann::ordered_json body;
        // toStdString gives UTF-8, which the JSON library requires; dump throws on anything else,
        // and the catch below turns that into a result.
        body["chat_id"] = chatId.toStdString();
        body["text"] = text.toStdString();
        body["disable_web_page_preview"] = true;
        const QUrl url(apiBase + QStringLiteral("/bot") + token + QStringLiteral("/sendMessage"));
        ChatHttpHeaders headers;
        headers.append({ QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json") });
        QCoro::Task<ChatHttpAnswer> request
            = chatHttpRequest(QByteArrayLiteral("POST"), url, headers, QByteArray::fromStdString(body.dump()));
        const ChatHttpAnswer answer = co_await std::move(request);
        if (answer.status == 200)
            co_return TelegramSendResult { true, QStringLiteral("[TelegramService] sendMessage success"), std::nullopt };
        // Status 0 is reported with the failure text, since there is no HTTP status or body to
        // show.
        if (answer.status == 0)
            co_return TelegramSendResult { false, QStringLiteral("[TelegramService] exception: ") + answer.failure,
                                           std::nullopt };
        // The answer's body becomes part of the result's message, so the token is masked first. It
        // cannot be empty here; an empty search text would match between all characters.
        QString answerText = QString::fromUtf8(answer.body);
        answerText.replace(token, QStringLiteral("<token>"));
        co_return TelegramSendResult { false,
                                       QStringLiteral("[TelegramService] sendMessage failed : ")
                                           + QString::number(answer.status) + u' ' + answerText,
                                       std::nullopt };
    } catch (const std::exception& error) {
        // Exceptions from building the body and from the awaited request both end here, and their
        // text is masked in the same way.
        QString detail = QString::fromUtf8(error.what());
        detail.replace(token, QStringLiteral("<token>"));
        co_return TelegramSendResult { false, QStringLiteral("[TelegramService] exception: ") + detail, std::nullopt };
    }
}

// Parts go out strictly in turn, so they arrive in reading order. The first failure ends the run
// and is returned; parts sent before it stay in the chat.
QCoro::Task<TelegramSendResult> TelegramService::sendChunkedTelegram(SettingsState settings, QString text)
{
    const QStringList parts = chunkChatText(text, chunkLimit);
    // This value is returned unchanged if the text yields no parts, so nothing to send counts as
    // success.
    TelegramSendResult result { true, QStringLiteral("[TelegramService] sendMessage success"), std::nullopt };
    for (const QString& part : parts) {
        const TelegramSendResult sent = co_await sendTelegramMessage(settings, part);
        if (!sent.success)
            co_return sent;
        result = sent;
    }
    co_return result;
}

// One label and value per line; the start time is inserted as the message carries it.
QString TelegramService::jobStartedText(const JobStartedMessage& message)
{
    return QStringLiteral("🚀 Cirrodesk Job Started\n") + QStringLiteral("Job Id: ") + QString::number(message.rcloneJobId)
        + u'\n' + QStringLiteral("Job Name: ") + message.name + u'\n' + QStringLiteral("Source: ") + message.srcFs + u'\n'
        + QStringLiteral("Destination: ") + message.dstFs + u'\n' + QStringLiteral("StartTime: ") + message.startTime + u'\n';
}

QString TelegramService::jobFinishedText(const JobFinishedMessage& message, const QString& finishedAt)
{
    // The success title is the default and is replaced as a whole when the job had errors; the
    // lines after it are the same in both cases.
    QString text = QStringLiteral("✅ Cirrodesk Job completed successfully\n");
    // The warning line carries a second U+FE0F after its blank.
    if (message.hasErrors)
        text = warningSignLine(QChar(0xFE0F) + QStringLiteral("Cirrodesk Job completed with errors\n"));
    text += QStringLiteral("Job Id: ") + QString::number(message.rcloneJobId) + u'\n';
    text += QStringLiteral("Job Name: ") + message.name + u'\n';
    text += QStringLiteral("Source: ") + message.srcPath + u'\n';
    text += QStringLiteral("Destination: ") + message.dstPath + u'\n';
    text += QStringLiteral("Files: ") + QString::number(message.totalFiles) + u'\n';
    // The size stands twice, first formatted and then exact: 1536 bytes end in "(1536 B)".
    text += QStringLiteral("Bytes: ") + notificationSizeText(message.totalBytes) + QStringLiteral(" (")
        + QString::number(message.totalBytes) + QStringLiteral(" B)\n");
    text += QStringLiteral("Duration: ") + message.transferTimeDisplay + u'\n';
    text += QStringLiteral("Finished at: ") + finishedAt + u'\n';
    return text;
}

QCoro::Task<TelegramSendResult> TelegramService::notifyJobStarted(JobStartedMessage message, SettingsState settings)
{
    const QString text = jobStartedText(message);
    co_return co_await sendTelegramMessage(settings, text);
}

QCoro::Task<TelegramSendResult> TelegramService::notifyJobFinished(JobFinishedMessage message, SettingsState settings)
{
    // The finish time is the local time at which this report is built, with milliseconds, and not
    // a value from the job's message.
    const QString now = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    const QString text = jobFinishedText(message, now);
    co_return co_await sendTelegramMessage(settings, text);
}

QCoro::Task<TelegramSendResult> TelegramService::notifyBatchJobFinished(BatchFinishedMessage message,
                                                                        SettingsState settings)
{
    const QString text = chatBatchFinishedText(message);
    TelegramSendResult result = co_await sendChunkedTelegram(settings, text);
    // Only a success gets the batch wording; a failure keeps the message of the part that failed.
    if (result.success)
        result.message = QStringLiteral("Batch job notification sent");
    co_return result;
}

// Uses the same path as the job reports, so a missing token or chat id shows up here in the same
// way.
QCoro::Task<TelegramSendResult> TelegramService::sendTestTelegram(SettingsState settings)
{
    const QString text = QStringLiteral("Cirrodesk Telegram Test Message");
    co_return co_await sendTelegramMessage(settings, text);
}

} // namespace cirrodesk
