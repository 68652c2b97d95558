#pragma once

// Reports to Slack through the Web API with the bot token: a job's start and
// end, a batch run's end, and the settings page's connection test. A run
// that a Slack command started reports to that command's user, as an
// ephemeral message in the command's channel (the channel maps below); every
// other report goes to the configured user. Failures of reports are dropped.

#include "batch/batch_run_record.h"
#include "jobs/job_run_hooks.h"
#include "settings/settings_state.h"

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace cirrodesk {

class AppLocalizations;

// The outcome of a settings page's connection test.
struct ChatConnectionTestResult {
    bool success = false;
    QString message;
};

class SlackService {
public:
    // The Web API's address (tests point it at a loopback fake).
    static inline QString apiBase = QStringLiteral("https://slack.com/api");

    // Binds the next start of a saved job to the command that asked for it.
    static void bindPendingJob(qint64 jobId, const QString& channel, const QString& user);
    // Drops that binding (the start was refused).
    static void unbindPendingJob(qint64 jobId);
    // Where the run's reports go: the channel and the user, none when no
    // command started it.
    static std::optional<std::pair<QString, QString>> runningJobBinding(qint64 rcloneJobId);
    static void clearBindings();

    // One message; nothing is sent while Slack is off or has no bot token.
    static QCoro::Task<bool> sendSlackMessage(SettingsState settings, QString text,
                                              std::optional<QString> channelId = std::nullopt,
                                              std::optional<QString> userId = std::nullopt);

    static QCoro::Task<void> notifyJobStarted(JobStartedMessage message, SettingsState settings);
    static QCoro::Task<void> notifyJobFinished(JobFinishedMessage message, SettingsState settings);
    static QCoro::Task<void> notifyBatchJobFinished(BatchFinishedMessage message, SettingsState settings);
    static QCoro::Task<ChatConnectionTestResult> testConnection(QString appToken, QString botToken, QString userId);

    static QString jobStartedText(const JobStartedMessage& message);
    static QString jobFinishedText(const JobFinishedMessage& message, const QString& finishedAt);

    // The English catalogue every chat text comes from.
    static const AppLocalizations& english();

private:
    static inline QHash<qint64, QString> _pendingJobChannel;
    static inline QHash<qint64, QString> _pendingJobUser;
    static inline QHash<qint64, QString> _runningJobChannel;
    static inline QHash<qint64, QString> _runningJobUser;
};

} // namespace cirrodesk
