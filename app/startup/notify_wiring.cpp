/*
 * Connects job runs, batch runs, unmount failures and the main page to the senders of chat, e-mail
 * and desktop notices. Outgoing messages arrive through hooks, are paired with the settings of
 * that moment and go to the matching service. Failures are handled by kind: an unsuccessful job
 * e-mail is logged, while an unsuccessful batch Telegram message or e-mail becomes an exception
 * for the hook's caller. The way back starts at DesktopNotifications::responded, whose payload
 * leads openSyncNotificationDetails to the stored run and its dialog.
 */
#include "startup/notify_wiring.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "base/user_prompts.h"
#include "batch/batch_run_record.h"
#include "db/db_job_group_info.h"
#include "db/db_transferred_item.h"
#include "jobs/job_run_hooks.h"
#include "l10n/texts.h"
#include "mounts/mount_remote.h"
#include "notify/discord_service.h"
#include "notify/email_service.h"
#include "notify/local_notification.h"
#include "notify/notification_ids.h"
#include "notify/slack_service.h"
#include "notify/sync_notification_payload.h"
#include "notify/telegram_service.h"
#include "platform/app_window.h"
#include "platform/desktop_notifications.h"
#include "settings/settings_controller.h"
#include "ui/job_manager/job_details_dialog.h"
#include "ui/shell/main_page.h"
#include "ui/shell/main_page_hooks.h"

#include <QPointer>
#include <QWidget>

#include <stdexcept>

namespace cirrodesk {

namespace {

// Read at each call, not at install time, so a changed setting applies to the next message.
SettingsState notifyWiringSettings() { return SettingsController::instance().state(); }

// The message is taken by value because the coroutine can outlive the caller's copy while the send
// is awaited. A value of service without a case sends nothing.
QCoro::Task<void> notifyWiringJobStarted(JobChatService service, JobStartedMessage message)
{
    const SettingsState settings = notifyWiringSettings();
    switch (service) {
    case JobChatService::telegram:
        co_await TelegramService::notifyJobStarted(message, settings);
        break;
    case JobChatService::slack:
        co_await SlackService::notifyJobStarted(message, settings);
        break;
    case JobChatService::discord:
        co_await DiscordService::notifyJobStarted(message, settings);
        break;
    }
}

QCoro::Task<void> notifyWiringJobFinished(JobChatService service, JobFinishedMessage message)
{
    const SettingsState settings = notifyWiringSettings();
    switch (service) {
    case JobChatService::telegram:
        co_await TelegramService::notifyJobFinished(message, settings);
        break;
    case JobChatService::slack:
        co_await SlackService::notifyJobFinished(message, settings);
        break;
    case JobChatService::discord:
        co_await DiscordService::notifyJobFinished(message, settings);
        break;
    }
}

QCoro::Task<void> notifyWiringJobEmail(JobCompletionEmail email)
{
    const SettingsState settings = notifyWiringSettings();
    const EmailSendResult result = co_await EmailService::sendJobCompletionEmail(email, textsOf(), settings);
    // Logged rather than thrown, so an unsuccessful result does not fail the job's own completion;
    // an exception from the sender still passes through.
    if (!result.success)
        appLogWarning(QStringLiteral("Job completion e-mail not sent: ") + result.message);
}

QCoro::Task<void> notifyWiringBatchTelegram(BatchFinishedMessage message)
{
    const SettingsState settings = notifyWiringSettings();
    const TelegramSendResult result = co_await TelegramService::notifyBatchJobFinished(message, settings);
    // The task carries no value, so throwing is how the caller learns that the send did not
    // succeed.
    if (!result.success)
        throw std::runtime_error(result.message.toStdString());
}

QCoro::Task<void> notifyWiringBatchEmail(BatchCompletionEmail email)
{
    const SettingsState settings = notifyWiringSettings();
    const EmailSendResult result = co_await EmailService::sendBatchJobCompletionEmail(email, textsOf(), settings);
    if (!result.success)
        throw std::runtime_error(result.message.toStdString());
}

} // namespace

QCoro::Task<void> openSyncNotificationDetails(DesktopNoticeResponse response)
{
    // Both conditions must hold: with a payload, an action id such as "job/7" passes and "jobs"
    // does not; "job/7" with an empty payload ends here too.
    if (response.payload.isEmpty()
        || (response.actionId != kSyncDetailsAction && !response.actionId.startsWith(QStringLiteral("job/"))))
        co_return;
    const SyncNotificationTarget target = parseSyncNotificationPayload(response.payload);
    std::optional<DbJobGroupInfo> run;
    QList<DbTransferredItem> items;
    // The run stays empty when the payload names none or the database has none; the dialog is
    // shown in either case, with no items.
    if (target.runId) {
        run = co_await DbJobGroupInfo::getByJobGroupIdString(target.jobGroupId, *target.runId);
        if (run)
            items = co_await run->getTransferredItems();
    }
    // The window comes up only after the database reads, and the page is looked up after them too,
    // so one replaced during the waits is not used.
    AppWindow::show();
    const QPointer<QWidget> page(qobject_cast<QWidget*>(UserPrompts::instance().mainPage().data()));
    showJobDetailsDialog(page.data(), run, items);
}

void installNotifyWiring()
{
    JobRunHooks::notifyJobStarted.install(&notifyWiringJobStarted);
    JobRunHooks::notifyJobFinished.install(&notifyWiringJobFinished);
    JobRunHooks::sendJobCompletionEmail.install(&notifyWiringJobEmail);
    JobRunHooks::showSyncCompletedNotification.install(
        [](const QString& title, const QStringList& lines, const QString& payload) {
            // The hook returns nothing to wait on, so the task runs detached and the text names
            // it.
            runDetached(showNotificationSyncCompleted(title, lines, payload), QStringLiteral("Job-completed notification"));
        });
    BatchNotificationHooks::notifyTelegram.install(&notifyWiringBatchTelegram);
    // Slack and Discord hand back the service's own task; no result is turned into an exception
    // here, unlike Telegram and e-mail.
    BatchNotificationHooks::notifySlack.install([](BatchFinishedMessage message) {
        return SlackService::notifyBatchJobFinished(message, notifyWiringSettings());
    });
    BatchNotificationHooks::notifyDiscord.install([](BatchFinishedMessage message) {
        return DiscordService::notifyBatchJobFinished(message, notifyWiringSettings());
    });
    BatchNotificationHooks::sendCompletionEmail.install(&notifyWiringBatchEmail);
    // The tray's unmount of a saved mount calls this when unmountRemote returns false.
    MountTrayHooks::notifyUnmountFailed.install([](QString title, QString mountPoint) {
        runDetached(showUnmountFailedNotification(title, mountPoint), QStringLiteral("Unmount-failed notification"));
    });
    MainPageHooks::initLocalNotification.install([](MainPage& page) {
        // Started but not awaited: the setup below goes on without waiting for the reservation to
        // finish.
        runDetached(NotificationIds::instance().reserve(), QStringLiteral("Reserving notification ids"));
        DesktopNotifications& notifications = DesktopNotifications::instance();
        notifications.initialize();
        // With the page as context, Qt drops the connection when the page is destroyed. Each run
        // of this hook adds a connection, so a second run for the same page would open the details
        // twice per click.
        QObject::connect(&notifications, &DesktopNotifications::responded, &page,
                         [](const DesktopNoticeResponse& response) {
                             // The signal lends the response by reference; the coroutine takes it
                             // by value and so keeps its own copy across its waits.
                             runDetached(openSyncNotificationDetails(response),
                                         QStringLiteral("Opening the job details of a notification"));
                         });
    });
}

} // namespace cirrodesk
