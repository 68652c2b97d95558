#pragma once

// The end of a batch run: its history row, the job's lastExecution and the
// completion notifications. Manual runs (BatchRun) and scheduled runs record
// through recordBatchRun.

#include "base/hook.h"
#include "batch/batch_step.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace cirrodesk {

struct BatchStateScope;

// What a finished batch's chat message carries.
struct BatchFinishedMessage {
    QString title;
    QString durationText; // HH:MM:SS
    QString startText;    // yyyy-MM-dd HH:mm:ss
    QString endText;      // yyyy-MM-dd HH:mm:ss
    QStringList logLines;
    qint64 stepsCompleted = 0;
    qint64 totalSteps = 0;
    bool success = false;
};

// What a finished batch's completion e-mail carries.
struct BatchCompletionEmail {
    BatchFinishedMessage message;
    bool cancelled = false;
    std::optional<QString> failedStepId;
};

// The senders of a finished batch's notices; each throws when its send
// failed. They are installed by the notification services.
struct BatchNotificationHooks {
    static inline Hook<QCoro::Task<void>(BatchFinishedMessage)> notifyTelegram {
        "BatchNotificationHooks::notifyTelegram", [](BatchFinishedMessage) -> QCoro::Task<void> { co_return; }
    };
    static inline Hook<QCoro::Task<void>(BatchFinishedMessage)> notifySlack {
        "BatchNotificationHooks::notifySlack", [](BatchFinishedMessage) -> QCoro::Task<void> { co_return; }
    };
    static inline Hook<QCoro::Task<void>(BatchFinishedMessage)> notifyDiscord {
        "BatchNotificationHooks::notifyDiscord", [](BatchFinishedMessage) -> QCoro::Task<void> { co_return; }
    };
    static inline Hook<QCoro::Task<void>(BatchCompletionEmail)> sendCompletionEmail {
        "BatchNotificationHooks::sendCompletionEmail", [](BatchCompletionEmail) -> QCoro::Task<void> { co_return; }
    };
};

// One finished run (or retry) as it is recorded.
struct BatchRunRecord {
    std::optional<qint64> batchJobId; // none: the run writes no history
    QString title;                    // the job's title, or the fallback
    QDateTime startTime;
    QDateTime endTime;
    bool cancelled = false;
    bool success = false;
    qint64 completedSteps = 0;
    qint64 totalSteps = 0;
    std::optional<QString> failedStepId;
    std::optional<QString> errorMessage;
    QStringList logs;
    // The steps of the run, whose fingerprint the history row keeps.
    QList<BatchStep> steps;
    std::shared_ptr<const BatchStateScope> scope; // none: no notifications
};

// "cancelled", "success" or "failed".
QString batchRunStatusText(bool cancelled, bool success);
// The whole hours (not wrapped at 24), minutes and seconds as HH:MM:SS.
QString batchDurationText(std::chrono::seconds duration);

// With a batch job id: inserts the history row and sets the job's
// lastExecution (that column only, so edits saved during the run stay). With
// a scope: sends the completion notifications, also when the database could
// not be written (that failure is logged).
QCoro::Task<void> recordBatchRun(BatchRunRecord record);
// The records of this process being written now.
int batchRunRecordsInFlight();

// Sends the enabled notices one after another: Telegram, Slack, Discord, then
// the e-mail (when enabled and there are recipients). A failure of one is
// dropped, and the next is still sent.
QCoro::Task<void> sendBatchJobCompletionNotifications(QString title, bool cancelled, QDateTime endTime,
                                                      std::optional<QString> failedStepId,
                                                      std::shared_ptr<const BatchStateScope> scope,
                                                      QDateTime startTime, QStringList logs, qint64 completedSteps,
                                                      bool success, qint64 totalSteps);

} // namespace cirrodesk
