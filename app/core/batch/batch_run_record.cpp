/*
 * Writes down the end of a batch run and then tells the user about it. recordBatchRun first
 * inserts the history row and updates the job's lastExecution, then hands the same data to
 * sendBatchJobCompletionNotifications, which builds one message and sends it through each enabled
 * channel in turn. Database errors are caught and logged between the two stages, so they do not
 * stop the notices, and batchNotifyQuietly does the same for each single notice. A counter shared
 * by all calls tells how many records are still being written.
 */
#include "batch/batch_run_record.h"

#include "base/dprint.h"
#include "batch/batch_job.h"
#include "batch/batch_retry.h"
#include "batch/batch_run.h"
#include "db/batch_job_history.h"
#include "settings/settings_state.h"
#include "base/duration_text.h"

#include <QScopeGuard>

#include <functional>

namespace cirrodesk {

namespace {

// Raised when recordBatchRun begins and lowered when its coroutine ends, so it covers the notices
// as well as the database writes.
int g_batchRunRecordsInFlight = 0;

QString batchRecordTimeText(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The clock value has milliseconds only, so the last three digits are fixed: 14:05:09.123 becomes
// "14:05:09.123000".
QString batchRecordIsoText(const QDateTime& time)
{
    // Local date-time with microseconds and no zone.
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("000");
}

// The parameters are copies because the coroutine may outlive the caller's values while it is
// suspended. Calling send inside the try also catches an exception thrown before the first
// suspension.
QCoro::Task<void> batchNotifyQuietly(QString channel, QString title, std::function<QCoro::Task<void>()> send)
{
    std::optional<QString> failure;
    try {
        QCoro::Task<void> sending = send();
        co_await std::move(sending);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure)
        appLogWarning(QStringLiteral("Batch job \"") + title + QStringLiteral("\": the ") + channel
                      + QStringLiteral(" notice was not sent: ") + *failure);
}

} // namespace

// Cancelled wins over success: a cancelled run reads "cancelled" whatever the success flag says.
QString batchRunStatusText(bool cancelled, bool success)
{
    if (cancelled)
        return QStringLiteral("cancelled");
    return success ? QStringLiteral("success") : QStringLiteral("failed");
}

QString batchDurationText(std::chrono::seconds duration)
{
    // A run that ended "before" it began (the clock was set back) took no time.
    return formatDuration(std::max(duration, std::chrono::seconds(0)), DurationStyle::clock);
}

int batchRunRecordsInFlight()
{
    return g_batchRunRecordsInFlight;
}

QCoro::Task<void> recordBatchRun(BatchRunRecord record)
{
    ++g_batchRunRecordsInFlight;
    // The guard lives in the coroutine's frame, so the count drops on a normal end and on an
    // exception alike.
    const auto recorded = qScopeGuard([] { --g_batchRunRecordsInFlight; });
    // A run without a valid start is recorded as starting when it ended, which gives an elapsed
    // time of 0.
    const QDateTime start = record.startTime.isValid() ? record.startTime : record.endTime;
    if (record.batchJobId) {
        std::optional<QString> failure;
        try {
            BatchJobHistory row;
            row.batchJobId = *record.batchJobId;
            row.startTime = batchRecordIsoText(start);
            row.endTime = batchRecordIsoText(record.endTime);
            row.elapsedTime = start.secsTo(record.endTime);
            row.status = batchRunStatusText(record.cancelled, record.success);
            row.stepsCompleted = record.completedSteps;
            row.totalSteps = record.totalSteps;
            row.failedStepId = record.failedStepId ? DbField<QString>(*record.failedStepId) : DbField<QString>(std::nullopt);
            row.errorMessage = record.errorMessage ? DbField<QString>(*record.errorMessage) : DbField<QString>(std::nullopt);
            row.executionLog = record.logs.join(u'\n');
            row.stepsFingerprint = batchStepsFingerprint(record.steps);
            QCoro::Task<qint64> inserting = BatchJobHistory::insert(row);
            co_await std::move(inserting);

            // Only lastExecution: an edit of the job saved while it ran stays.
            BatchJob touched;
            touched.id = *record.batchJobId;
            touched.lastExecution = batchRecordTimeText(record.endTime);
            QCoro::Task<bool> updating = BatchJob::update(touched);
            // Reached only after the insert succeeded; if that throws, lastExecution stays as it
            // was. A false result is reported as a missing job, and the history row inserted
            // before it is not taken back.
            if (!co_await std::move(updating))
                failure = QStringLiteral("the batch job is gone");
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        if (failure)
            appLogError(QStringLiteral("Batch job \"") + record.title
                        + QStringLiteral("\": saving its history failed: ") + *failure);
    }
    if (record.scope) {
        // Passes the corrected start, not record.startTime. Watch the order of the last arguments:
        // numbers and bools convert into each other silently.
        QCoro::Task<void> notifying = sendBatchJobCompletionNotifications(
            record.title, record.cancelled, record.endTime, record.failedStepId, record.scope, start, record.logs,
            record.completedSteps, record.success, record.totalSteps);
        co_await std::move(notifying);
    }
}

QCoro::Task<void> sendBatchJobCompletionNotifications(QString title, bool cancelled, QDateTime endTime,
                                                      std::optional<QString> failedStepId,
                                                      std::shared_ptr<const BatchStateScope> scope,
                                                      QDateTime startTime, QStringList logs, qint64 completedSteps,
                                                      bool success, qint64 totalSteps)
{
    // Calling an empty std::function would throw, so a scope without a settings reader means no
    // notices.
    if (!scope || !scope->settings)
        co_return;
    // Read when the run has ended, so a channel switched on or off while the batch ran is taken
    // into account.
    const SettingsState settings = scope->settings();
    BatchFinishedMessage message;
    message.title = title;
    message.startText = batchRecordTimeText(startTime);
    message.endText = batchRecordTimeText(endTime);
    message.durationText = batchDurationText(std::chrono::seconds(startTime.secsTo(endTime)));
    message.logLines = logs;
    message.stepsCompleted = completedSteps;
    message.totalSteps = totalSteps;
    message.success = success;

    // Each notice is built into a local first: a temporary inside a
    // co_await expression is destroyed twice by GCC 12.
    QList<std::pair<QString, std::function<QCoro::Task<void>()>>> notices;
    // Only a lambda with its own copy of the message is stored here; the sending begins when the
    // loop below calls it, which keeps the notices one after another.
    if (settings.telegramNotifyEnabled())
        notices.append({ QStringLiteral("Telegram"), [message] { return BatchNotificationHooks::notifyTelegram(message); } });
    if (settings.slackNotifyEnabled())
        notices.append({ QStringLiteral("Slack"), [message] { return BatchNotificationHooks::notifySlack(message); } });
    if (settings.discordNotifyEnabled())
        notices.append({ QStringLiteral("Discord"), [message] { return BatchNotificationHooks::notifyDiscord(message); } });
    // Only the e-mail carries the cancelled flag and the failed step; the chat messages have just
    // the success flag.
    if (settings.notifyJobCompletion() && !settings.notificationRecipients().isEmpty()) {
        BatchCompletionEmail email;
        email.message = message;
        email.cancelled = cancelled;
        email.failedStepId = failedStepId;
        notices.append({ QStringLiteral("e-mail"), [email] { return BatchNotificationHooks::sendCompletionEmail(email); } });
    }
    // The list lives in this coroutine's frame, so channel and send stay valid across each
    // suspension.
    for (const auto& [channel, send] : notices) {
        QCoro::Task<void> sending = batchNotifyQuietly(channel, title, send);
        co_await std::move(sending);
    }
}

} // namespace cirrodesk
