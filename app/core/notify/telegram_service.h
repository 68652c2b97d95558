#pragma once

// Reports to a Telegram chat through the Bot API: a job's start and end, a
// batch run's end, and the settings page's test. The texts are English in
// every interface language. The token stands in the request path, so no
// result or log text ever holds the address.

#include "batch/batch_run_record.h"
#include "jobs/job_run_hooks.h"
#include "settings/settings_state.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace cirrodesk {

enum class TelegramConfigurationError { missingToken, missingChatId };

struct TelegramSendResult {
    bool success = false;
    QString message;
    std::optional<TelegramConfigurationError> error;
};

class TelegramService {
public:
    // The Bot API's address (tests point it at a loopback fake).
    static inline QString apiBase = QStringLiteral("https://api.telegram.org");
    // The most characters of one message; longer texts go as several.
    static constexpr qsizetype chunkLimit = 3800;

    static QCoro::Task<TelegramSendResult> sendTelegramMessage(SettingsState settings, QString text);
    // A long text as several messages, one after the other; succeeds only
    // when every part was sent.
    static QCoro::Task<TelegramSendResult> sendChunkedTelegram(SettingsState settings, QString text);

    static QCoro::Task<TelegramSendResult> notifyJobStarted(JobStartedMessage message, SettingsState settings);
    static QCoro::Task<TelegramSendResult> notifyJobFinished(JobFinishedMessage message, SettingsState settings);
    static QCoro::Task<TelegramSendResult> notifyBatchJobFinished(BatchFinishedMessage message, SettingsState settings);
    static QCoro::Task<TelegramSendResult> sendTestTelegram(SettingsState settings);

    static QString jobStartedText(const JobStartedMessage& message);
    static QString jobFinishedText(const JobFinishedMessage& message, const QString& finishedAt);
};

} // namespace cirrodesk
