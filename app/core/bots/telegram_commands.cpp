/*
 * Turns the text of one chat message into an action on Cirrodesk jobs and, for most commands, a
 * reply in the chat. handleText recognises the command by its prefix, cuts out the argument and
 * passes it to listJobs, startJob or jobStatus, which use the text builders here for their
 * replies. The one piece of state is the static list of the last listing: listJobs writes it and
 * startJob reads it, so starting by number depends on an earlier listing. Exceptions are not
 * caught here and reach whoever awaits handleText.
 */
#include "bots/telegram_commands.h"

#include "base/dprint.h"
#include "base/text.h"
#include "bots/bot_job_start.h"
#include "bots/bot_jobs.h"
#include "db/job.h"
#include "l10n/app_localizations.h"
#include "notify/notification_text.h"
#include "notify/slack_service.h"
#include "notify/telegram_service.h"
#include "rc/api_job_status.h"
#include "usage/usage_events.h"

#include <stdexcept>

namespace cirrodesk {

namespace {

// The channel label given to each logRemoteControl call here, so that log entries of this bot
// carry the same name.
const QString kTelegramChannel = QString::fromUtf8("telegram");


} // namespace

QString TelegramCommands::helpText()
{
    // An empty QString stands for a blank line in the message. The commands named here are plain
    // text with no link to the prefixes handleText tests, so a changed command has to be edited in
    // both places.
    const QStringList lines {
        QString::fromUtf8("📌 Cirrodesk Telegram Commands – Help"),
        QString(),
        QString::fromUtf8("Available commands:"),
        QString(),
        QString::fromUtf8("1) /help"),
        QString::fromUtf8("   Show this help message."),
        QString(),
        QString::fromUtf8("2) /joblist"),
        QString::fromUtf8("   List all available jobs for the currently selected connection."),
        QString::fromUtf8("   You can start a job by name or by its number (from the latest list)."),
        QString(),
        QString::fromUtf8("3) /start <jobName>"),
        QString::fromUtf8("   Start a job by its Job Name (exact match)."),
        QString::fromUtf8("   Example: /start Job_20251216_102755"),
        QString(),
        QString::fromUtf8("  /start #<number>"),
        QString::fromUtf8("   Start a job by its number from the latest /joblist output."),
        QString::fromUtf8("  /start #3"),
        QString(),
        QString::fromUtf8("4) /stop <jobId>"),
        QString::fromUtf8("   Stop a running job by its Job ID (numeric)."),
        QString::fromUtf8("   Example: /stop 123"),
        QString(),
        QString::fromUtf8("5) /jobstatus <jobId>"),
        QString::fromUtf8("   Show the current status of a running job."),
        QString::fromUtf8("   Example: /jobstatus 123"),
        QString(),
        QString::fromUtf8("Notes:"),
        QString::fromUtf8("- /start <jobName> starts by name."),
        QString::fromUtf8("- /start #<number> starts by its number from the latest (requires /joblist first)."),
        QString::fromUtf8("- /stop and /status use Job ID."),
        QString::fromUtf8("- Commands are accepted only from the configured Telegram chat."),
        QString::fromUtf8("- This bot controls Cirrodesk jobs running on your local machine."),
    };
    QString text;
    // Every line gets its own line break, the last one included, so the text ends with one.
    for (const QString& line : lines)
        text += line + u'\n';
    return text;
}

QString TelegramCommands::jobListText(const QList<Job>& jobs)
{
    // The heading, total and usage lines come first in both cases, so an empty list still shows
    // "Total: 0" above "No jobs found."
    QString text = QString::fromUtf8("📋 Cirrodesk List Jobs\n") + QString::fromUtf8("Total: ") + QString::number(jobs.size())
        + QString::fromUtf8("\n\nUsage:\n  /start <jobName>\n  /start #<number>\nExamples:\n  /start Job_20251216_102755\n"
                         "  /start #3\n\n");
    if (jobs.isEmpty())
        return text + QString::fromUtf8("No jobs found.\n");
    // The entries come from botJobListEntries; only the labels and the indent are chosen here.
    // Their numbering has to follow the order of the list, because "/start #3" is later looked up
    // in that same list.
    return text + botJobListEntries(jobs, BotJobListStyle { QString(), QStringLiteral("    "), QStringLiteral("Job type: "),
                                                              QStringLiteral("Src: "), QStringLiteral("Dst: "),
                                                              QStringLiteral("Last execution: ") });
}

QString TelegramCommands::statusText(qint64 rcloneJobId, const BotJobProgress& progress, const QString& time)
{
    // Byte counts appear twice, as a readable size and as the exact number in brackets. The time
    // is handed in ready-made, so this function reads no clock.
    return QString::fromUtf8("📊 Cirrodesk Job status\n") + QString::fromUtf8("Job Id: ") + QString::number(rcloneJobId) + u'\n'
        + QString::fromUtf8("receivedFiles: ") + QString::number(progress.files) + u'\n' + QString::fromUtf8("totalFiles: ")
        + QString::number(progress.totalFiles) + u'\n' + QString::fromUtf8("Transferred: ")
        + notificationSizeText(progress.bytes) + QString::fromUtf8(" (") + QString::number(progress.bytes)
        + QString::fromUtf8(" B)\n") + QString::fromUtf8("Total Size: ") + notificationSizeText(progress.totalBytes)
        + QString::fromUtf8(" (") + QString::number(progress.totalBytes) + QString::fromUtf8(" B)\n") + QString::fromUtf8("Time: ")
        + time + u'\n';
}

QCoro::Task<void> TelegramCommands::handleText(SettingsState settings, QString text)
{
    // The tests run from top to bottom on the start of the text, with case counting. Text that
    // matches no prefix falls through without a log entry or a reply. The parameters are taken by
    // value because a coroutine can outlive the caller's variables while it is suspended.
    if (text.startsWith(QString::fromUtf8("/help"))) {
        logRemoteControl(QString::fromUtf8("help"), kTelegramChannel);
        co_await TelegramService::sendTelegramMessage(settings, helpText());
    } else if (text.startsWith(QString::fromUtf8("/listjobs")) || text.startsWith(QString::fromUtf8("/joblist"))) {
        logRemoteControl(QString::fromUtf8("joblist"), kTelegramChannel);
        // "/joblist" and "/listjobs" do the same and are both logged as "joblist".
        co_await listJobs(settings);
    } else if (text.startsWith(QString::fromUtf8("/start "))) {
        QString argument = text;
        // Only the command word is cut off and trimming removes the spaces: "/start  Job A "
        // becomes "Job A", with the space inside the name kept. The prefix test asks for a space
        // after the word, so a bare "/start" never gets here.
        argument.remove(0, QString::fromUtf8("/start").size());
        argument = argument.trimmed();
        // Checked before logging, so a start without a name leaves no entry in the log.
        if (argument.isEmpty())
            co_return;
        logRemoteControl(QString::fromUtf8("start"), kTelegramChannel);
        co_await startJob(settings, argument);
    } else if (text.startsWith(QString::fromUtf8("/stop "))) {
        // The prefix with its space is skipped: "/stop 123" leaves "123". When no number can be
        // read the command ends silently, before it is logged.
        const std::optional<qint64> id = botParseInteger(text.mid(QString::fromUtf8("/stop ").size()));
        if (!id)
            co_return;
        logRemoteControl(QString::fromUtf8("stop"), kTelegramChannel);
        // The id goes to rclone as it is, without a lookup in the listed jobs: it is the id of a
        // running rclone job, not a list number. Unlike the other commands, this one sends no
        // reply from here.
        co_await API::cancelJob(*id);
    } else if (text.startsWith(QString::fromUtf8("/jobstatus "))) {
        const std::optional<qint64> id = botParseInteger(text.mid(QString::fromUtf8("/jobstatus ").size()));
        if (!id)
            co_return;
        logRemoteControl(QString::fromUtf8("jobstatus"), kTelegramChannel);
        co_await jobStatus(settings, *id);
    }
}

QCoro::Task<void> TelegramCommands::listJobs(SettingsState settings)
{
    const QList<Job> jobs = co_await botListableJobs();
    // Stored before anything is sent, so the numbers already count if sending fails. An empty
    // result replaces the older list too, and numbers from that older list stop working.
    _lastListedJobs = jobs;
    const QString text = jobListText(jobs);
    // The text grows with the number of jobs and Telegram limits the length of a message, so a
    // filled list is sent in chunks. The empty one is short and fits in one message.
    if (jobs.isEmpty())
        co_await TelegramService::sendTelegramMessage(settings, text);
    else
        co_await TelegramService::sendChunkedTelegram(settings, text);
}

QCoro::Task<void> TelegramCommands::startJob(SettingsState settings, QString argument)
{
    // The argument can be a name or "#3"; the remembered list is passed along for the second form.
    const BotJobPick pick = co_await pickBotJob(argument, _lastListedJobs);
    // Each failure has its own reply, and the function ends after sending it, so nothing below
    // runs without a job.
    if (!pick.job) {
        QString reply;
        switch (pick.failure) {
        case BotJobPickFailure::invalidNumber:
            reply = warningSignLine(QString::fromUtf8("Invalid job index.\nUse: /start #<number>\nExample: /start #3"));
            break;
        case BotJobPickFailure::noCachedList:
            reply = warningSignLine(QString::fromUtf8("No job list found.\nPlease run /listjobs first."));
            break;
        case BotJobPickFailure::outOfRange:
            // List numbers start at 1, so the size is also the highest valid one: after a listing
            // of five jobs the reply says "1 ~ 5".
            reply = warningSignLine(QString::fromUtf8("Job index out of range.\nValid range: 1 ~ ")
                                    + QString::number(_lastListedJobs.size()));
            break;
        case BotJobPickFailure::notFound:
            reply = warningSignLine(QString::fromUtf8("Job not found: \"") + argument
                                    + QString::fromUtf8("\"\nTip: Use /listjobs or /start #<number>"));
            break;
        }
        co_await TelegramService::sendTelegramMessage(settings, reply);
        co_return;
    }
    const Job job = *pick.job;
    // Starting goes through the main page. Without one the exception travels up to the polling
    // loop, which logs it and moves on to the next message; the chat gets no answer.
    const std::optional<BotJobStarter> starter = mainPageJobStarter();
    if (!starter)
        throw std::runtime_error("a job start from Telegram found no main page");
    const QString title = job.title.valueOr(QString());
    appLogInfo(QString::fromUtf8("Task running for job: ") + title);
    // The child jobs are fetched before the start because startJobFromBot takes them together with
    // the parent job.
    const QList<Job> children = co_await Job::getChildJobs(job);
    const BotJobStartOutcome outcome = co_await startJobFromBot(job, children, *starter);
    // The reply uses the English texts shared with the other bots, whatever language the app
    // shows. The success text is built beforehand and handed over together with the outcome, from
    // which botJobStartReply makes the message.
    const AppLocalizations& texts = SlackService::english();
    co_await TelegramService::sendTelegramMessage(
        settings, botJobStartReply(texts, title, outcome, texts.discordCommandStartSuccess(title)));
}

QCoro::Task<void> TelegramCommands::jobStatus(SettingsState settings, qint64 rcloneJobId)
{
    // The id is looked up among the jobs the bot has progress for. An unknown one is answered with
    // "Job not found" and the id, so the user can spot a typing mistake.
    const std::optional<BotJobProgress> progress = botJobProgress(rcloneJobId);
    if (!progress) {
        co_await TelegramService::sendTelegramMessage(
            settings, warningSignLine(QString::fromUtf8("Job not found: ") + QString::number(rcloneJobId)));
        co_return;
    }
    co_await TelegramService::sendTelegramMessage(settings, statusText(rcloneJobId, *progress, botStatusTime()));
}

} // namespace cirrodesk
