#pragma once

// The commands a Telegram message of the configured user can give: help,
// the job list, starting a listed job, stopping and following an rclone job.
// Replies are English and go to the configured chat.

#include "db/job.h"
#include "settings/settings_state.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

namespace cirrodesk {

struct BotJobProgress;

class TelegramCommands {
public:
    // One message text. Unknown commands and commands without a usable
    // argument are ignored. Throws when a start finds no main page.
    static QCoro::Task<void> handleText(SettingsState settings, QString text);

    static QString helpText();
    static QString jobListText(const QList<Job>& jobs);
    static QString statusText(qint64 rcloneJobId, const BotJobProgress& progress, const QString& time);

    static void resetForTests() { _lastListedJobs.clear(); }

private:
    static QCoro::Task<void> listJobs(SettingsState settings);
    static QCoro::Task<void> startJob(SettingsState settings, QString argument);
    static QCoro::Task<void> jobStatus(SettingsState settings, qint64 rcloneJobId);

    // The jobs of the last list command, for "/start #N".
    static inline QList<Job> _lastListedJobs;
};

} // namespace cirrodesk
