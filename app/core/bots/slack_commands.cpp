/*
 * Carries out one Slack slash command at a time from its text to a reply posted on the command's
 * response URL. handleCommand picks the handler, awaits it and then records the action. Listing
 * jobs stores the list in the static _lastListedJobs, and a later start by number is resolved
 * against that stored list, so the listing has to come first. A start ties the job and its
 * children to the asking channel and user before the run begins, and takes the tie back for
 * whatever was refused. Stop and status share one helper that reads the job id and answers bad
 * input itself.
 */
#include "bots/slack_commands.h"

#include "base/dprint.h"
#include "base/text.h"
#include "bots/bot_job_start.h"
#include "bots/bot_jobs.h"
#include "db/job.h"
#include "l10n/app_localizations.h"
#include "notify/chat_http.h"
#include "notify/notification_text.h"
#include "notify/slack_service.h"
#include "rc/api_job_status.h"
#include "usage/usage_events.h"

#include <QUrl>

#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {


// Builds the JSON reply, for example {"text":"...","mrkdwn":true}. The second key is written only
// on request, which the non-empty job list and the status text make because they contain Slack
// markup.
QByteArray slackTextBody(const QString& text, bool markdown = false)
{
    nlohmann::ordered_json body;
    body["text"] = text.toStdString();
    if (markdown)
        body["mrkdwn"] = true;
    return QByteArray::fromStdString(body.dump());
}

} // namespace

QCoro::Task<void> sendSlackResponse(QString responseUrl, QByteArray body)
{
    const QUrl url(responseUrl);
    // An address that is not plain http or https ends here without a request or a log line, so the
    // caller cannot tell that no reply went out.
    if (!url.isValid() || (url.scheme() != QString::fromUtf8("https") && url.scheme() != QString::fromUtf8("http")))
        co_return;
    ChatHttpHeaders headers;
    headers.append({ QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json") });
    const ChatHttpAnswer answer = co_await chatHttpRequest(QByteArrayLiteral("POST"), url, headers, body);
    // Status 0 means that no HTTP answer came at all. An error status sent by Slack itself passes
    // without a log line.
    if (answer.status == 0)
        appLogWarning(QString::fromUtf8("Slack command reply not sent: ") + answer.failure);
}

QByteArray SlackCommands::helpBody()
{
    const QStringList lines {
        QString::fromUtf8("• `/help`: Command guide"),
        QString::fromUtf8("• `/joblist`: View current running/registered Rclone jobs"),
        QString::fromUtf8("• `/start #N`: Run the Nth job"),
        QString::fromUtf8("• `/start <name>`: Run a job by name"),
        QString::fromUtf8("• `/stop <Job Id>`: Stop a running job by job ID"),
        QString::fromUtf8("• `/jobstatus <Job Id>`: Check job status by job ID"),
    };
    nlohmann::ordered_json body;
    body["text"] = "Here are the available commands:";
    // The braces nest by meaning: the innermost pair is a key with its value, the next level an
    // object, and array() makes the outer list a JSON array with that single attachment.
    body["attachments"] = nlohmann::ordered_json::array({ { { "text", lines.join(u'\n').toStdString() } } });
    return QByteArray::fromStdString(body.dump());
}

// Starts with a title and the total, then adds either a note that there are no jobs or the
// entries. The entry layout comes from the shared bot code; only the markers given here are
// Slack's, a single asterisk for bold and "> " for a quote. The style is filled by position, so
// its strings must keep the order of the struct's fields.
QString SlackCommands::jobListText(const QList<Job>& jobs)
{
    const AppLocalizations& texts = SlackService::english();
    QString text = QString::fromUtf8("📋 Cirrodesk job list\n") + texts.discordCommandJobListTotal(jobs.size())
        + u'\n';
    if (jobs.isEmpty())
        return text + QString::fromUtf8("No jobs available.\n");
    return text + botJobListEntries(jobs, BotJobListStyle { QStringLiteral("*"), QStringLiteral("> "), QStringLiteral("Type: "),
                                                              QStringLiteral("Source: "), QStringLiteral("Destination: "),
                                                              QStringLiteral("Last run: "), false });
}

// Takes the time as finished text instead of reading a clock, so the result depends only on the
// arguments and the English texts.
QString SlackCommands::statusText(const BotJobProgress& progress, const QString& time)
{
    const AppLocalizations& texts = SlackService::english();
    return QString::fromUtf8("📊 *Cirrodesk job status*\n")
        + texts.slackCommandJobStatusProgressLine(progress.files, progress.totalFiles)
        + u'\n'
        + texts.slackCommandJobStatusTransferLine(notificationSizeText(progress.bytes),
                                                  notificationSizeText(progress.totalBytes))
        + u'\n' + texts.slackCommandJobStatusTimeLine(time) + u'\n';
}

// The arguments are taken by value because the coroutine outlives the call that started it and
// still needs them after each wait.
QCoro::Task<void> SlackCommands::handleCommand(QString command, QString text, QString responseUrl, QString channelId,
                                               QString userId)
{
    QString action;
    if (command == QString::fromUtf8("/help")) {
        co_await sendSlackResponse(responseUrl, helpBody());
        action = QString::fromUtf8("help");
    } else if (command == QString::fromUtf8("/joblist") || command == QString::fromUtf8("/listjobs")) {
        co_await listJobs(responseUrl);
        // Both spellings of the command are recorded under this one name.
        action = QString::fromUtf8("joblist");
    } else if (command == QString::fromUtf8("/start")) {
        co_await startJob(text, responseUrl, channelId, userId);
        action = QString::fromUtf8("start");
    } else if (command == QString::fromUtf8("/stop")) {
        co_await stopJob(text, responseUrl);
        action = QString::fromUtf8("stop");
    } else if (command == QString::fromUtf8("/jobstatus")) {
        co_await jobStatus(text, responseUrl);
        action = QString::fromUtf8("jobstatus");
    } else {
        co_await sendSlackResponse(responseUrl, slackTextBody(SlackService::english().slackCommandUnknown(command)));
        // Leaves before the logging below, so unknown commands are not recorded as remote control
        // actions.
        co_return;
    }
    // Reached once the handler has answered, even if the answer was only a hint: a bare "/start"
    // is recorded as a start too.
    logRemoteControl(action, QString::fromUtf8("slack"));
}

QCoro::Task<void> SlackCommands::listJobs(QString responseUrl)
{
    const QList<Job> jobs = co_await botListableJobs();
    // Stored before the reply is sent, so the numbers the user reads match the cache. The list is
    // static and shared: a listing from another channel replaces it, and an empty one clears it.
    _lastListedJobs = jobs;
    co_await sendSlackResponse(responseUrl, slackTextBody(jobListText(jobs), !jobs.isEmpty()));
}

QCoro::Task<void> SlackCommands::startJob(QString argument, QString responseUrl, QString channelId, QString userId)
{
    const AppLocalizations& texts = SlackService::english();
    const QString wanted = argument.trimmed();
    if (wanted.isEmpty()) {
        co_await sendSlackResponse(responseUrl,
                                   slackTextBody(warningSignLine(QString::fromUtf8(
                                       "Please specify a job to run.\nExample: `/start #1` or `/start <job name>`"))));
        co_return;
    }
    // A number refers to the last listing, not to the jobs as they are now; jobs added since then
    // do not shift it.
    const BotJobPick pick = co_await pickBotJob(wanted, _lastListedJobs);
    if (!pick.job) {
        QString reply;
        // There is no default branch, so a new failure kind needs its own case here or the user
        // gets an empty reply.
        switch (pick.failure) {
        case BotJobPickFailure::invalidNumber:
            reply = warningSignLine(QString::fromUtf8("Invalid job number.\nExample: `/start #1`"));
            break;
        case BotJobPickFailure::noCachedList:
            reply = warningSignLine(QString::fromUtf8("No cached job list.\nRun `/joblist` first."));
            break;
        case BotJobPickFailure::outOfRange:
            reply = texts.slackCommandStartOutOfRange(_lastListedJobs.size());
            break;
        case BotJobPickFailure::notFound:
            reply = texts.slackCommandStartNotFound(wanted);
            break;
        }
        co_await sendSlackResponse(responseUrl, slackTextBody(reply));
        co_return;
    }
    const Job job = *pick.job;
    // The run's reports go to the channel and user that asked for it.
    QList<qint64> bound;
    // A job without an id cannot be bound, and its start goes on without a binding. Binding comes
    // before the start so that a report sent while the start is still awaited already finds its
    // channel.
    if (job.id.hasValue()) {
        SlackService::bindPendingJob(*job.id, channelId, userId);
        bound.append(*job.id);
    }
    const std::optional<BotJobStarter> starter = mainPageJobStarter();
    if (!starter) {
        // Only the job itself can be in the list at this point, since the children are bound
        // further down.
        for (const qint64 id : bound)
            SlackService::unbindPendingJob(id);
        co_await sendSlackResponse(responseUrl,
                                   slackTextBody(warningSignLine(QString::fromUtf8("Internal error: globalWidgetRef is null."))));
        co_return;
    }
    const QList<Job> children = co_await Job::getChildJobs(job);
    // The children are bound as well, because their runs report under their own ids.
    for (const Job& child : children) {
        if (child.id.hasValue())
            SlackService::bindPendingJob(*child.id, channelId, userId);
    }
    const BotJobStartOutcome outcome = co_await startJobFromBot(job, children, *starter);
    // A refused start leaves no binding behind: a later start of the job
    // from elsewhere must not report to this channel.
    if (!outcome.started && job.id.hasValue())
        SlackService::unbindPendingJob(*job.id);
    // With job 7 and children 8 and 9 all three are bound first; if only 9 is refused, 9 loses its
    // binding while 7 and 8 keep theirs.
    for (const BotChildRefusal& child : outcome.childRefusals) {
        if (child.jobId)
            SlackService::unbindPendingJob(*child.jobId);
    }
    const QString title = job.title.valueOr(QString());
    co_await sendSlackResponse(
        responseUrl, slackTextBody(botJobStartReply(texts, title, outcome, texts.slackCommandStartSuccess(title))));
}

namespace {

// The job id a command names; none once the user was answered: emptyHint when
// no id was given, a note when it is no number.
QCoro::Task<std::optional<qint64>> slackJobIdArgument(QString argument, QString responseUrl, QString emptyHint)
{
    const QString wanted = argument.trimmed();
    if (wanted.isEmpty()) {
        co_await sendSlackResponse(responseUrl, slackTextBody(warningSignLine(emptyHint)));
        co_return std::nullopt;
    }
    const std::optional<qint64> id = botParseInteger(wanted);
    if (!id) {
        // No return is needed after this reply: the empty id falls through to the end and tells
        // the caller that the user was already answered.
        co_await sendSlackResponse(responseUrl,
                                   slackTextBody(warningSignLine(QString::fromUtf8("Please enter a valid numeric job ID."))));
    }
    co_return id;
}

} // namespace

QCoro::Task<void> SlackCommands::stopJob(QString argument, QString responseUrl)
{
    const std::optional<qint64> id = co_await slackJobIdArgument(
        argument, responseUrl, QString::fromUtf8("Please enter the job ID to stop.\nExample: `/stop 123`"));
    if (!id)
        co_return;
    const AppLocalizations& texts = SlackService::english();
    // The id is that of an rclone job, not a position in the job list. A false result is reported
    // to the user as a job that was not found.
    const bool stopped = co_await API::cancelJob(*id);
    const QString reply = stopped ? texts.slackCommandStopRequested(*id)
                                  : texts.discordCommandStatusNotFound(*id);
    co_await sendSlackResponse(responseUrl, slackTextBody(reply));
}

QCoro::Task<void> SlackCommands::jobStatus(QString argument, QString responseUrl)
{
    const std::optional<qint64> id = co_await slackJobIdArgument(
        argument, responseUrl, QString::fromUtf8("Please enter a job ID to check.\nExample: `/jobstatus 123`"));
    if (!id)
        co_return;
    // Read from the progress at hand without waiting; no entry for the id gives the same "not
    // found" text that the stop command uses.
    const std::optional<BotJobProgress> progress = botJobProgress(*id);
    if (!progress) {
        co_await sendSlackResponse(responseUrl,
                                   slackTextBody(SlackService::english().discordCommandStatusNotFound(*id)));
        co_return;
    }
    co_await sendSlackResponse(responseUrl, slackTextBody(statusText(*progress, botStatusTime()), true));
}

} // namespace cirrodesk
