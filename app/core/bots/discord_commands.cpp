/*
 * Answers Discord slash commands over HTTP. An interaction first passes the caller check, then
 * serve() turns the command into reply text, and the text goes back as one response or as a
 * response with follow-ups. The last job list is kept in a static member shared by all
 * interactions, because a later start by number refers to it. Errors while serving or sending in
 * parts are logged and answered with a general message.
 */
#include "bots/discord_commands.h"

#include "base/dprint.h"
#include "base/json_read.h"
#include "base/text.h"
#include "bots/bot_job_start.h"
#include "bots/bot_jobs.h"
#include "db/job.h"
#include "l10n/app_localizations.h"
#include "notify/chat_http.h"
#include "notify/discord_service.h"
#include "notify/notification_text.h"
#include "notify/slack_service.h"
#include "rc/api_job_status.h"
#include "usage/usage_events.h"

#include <QUrl>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace cirrodesk {

namespace {


// Reads a string or an integer as text, so an id sent as 123 and one sent as "123" give the same
// result. A missing key or a value of another kind gives a null string. The contains() test is
// required, because operator[] on a const JSON object must not be used with an absent key.
QString discordInteractionString(const nlohmann::ordered_json& object, const char* key)
{
    if (!object.is_object() || !object.contains(key))
        return QString();
    const nlohmann::ordered_json& value = object[key];
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    return QString();
}

// A named option's value as text; "" when it or its value is absent.
QString discordStringOption(const nlohmann::ordered_json& interaction, const char* name)
{
    // A missing "data" is replaced by an empty object, which then fails the options test below and
    // gives no value.
    const nlohmann::ordered_json data = interaction.value("data", nlohmann::ordered_json::object());
    if (!data.is_object() || !data.contains("options") || !data["options"].is_array())
        return QString();
    for (const nlohmann::ordered_json& option : data["options"]) {
        // The first option of that name decides, even when its value cannot be read as text.
        if (option.is_object() && jsonread::lenient::text(option, "name") == QString::fromLatin1(name))
            return discordInteractionString(option, "value");
    }
    return QString();
}

// Sends one JSON body and throws for any status outside 200 to 299, so callers either catch or
// pass the failure on. Status 0 carries its reason in the answer's failure text; any other status
// is named by its number. The path is appended as it stands, so its variable parts have to be
// percent-encoded before.
QCoro::Task<void> discordPost(QString path, nlohmann::ordered_json body)
{
    ChatHttpHeaders headers;
    headers.append({ QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json") });
    const ChatHttpAnswer answer = co_await chatHttpRequest(QByteArrayLiteral("POST"), QUrl(DiscordService::apiBase + path),
                                                           headers, QByteArray::fromStdString(body.dump()));
    if (answer.status < 200 || answer.status > 299)
        throw std::runtime_error(("Discord reply not sent: "
                                  + (answer.status == 0 ? answer.failure : QString::fromUtf8("HTTP ") + QString::number(answer.status)))
                                     .toStdString());
}

// Encodes "/" as "%2F" too, so a value taken from the interaction stays one segment of the path.
QString discordPathPart(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

const QString kDiscordInternalError = QString::fromUtf8("Internal error while handling the command.");

} // namespace

// The names listed here are the ones serve() compares and handleInteraction() logs; a new command
// needs an entry in all three.
QString DiscordCommands::helpText()
{
    return QStringList { QString::fromUtf8("📌 Cirrodesk Discord Commands"),
                         QString(),
                         QString::fromUtf8("/help - Show available commands"),
                         QString::fromUtf8("/joblist - List jobs for the current connection"),
                         QString::fromUtf8("/start target:<name|#number> - Start a job"),
                         QString::fromUtf8("/stop id:<jobId> - Stop a running job"),
                         QString::fromUtf8("/jobstatus id:<jobId> - Show job status") }
        .join(u'\n');
}

QString DiscordCommands::jobListText(const QList<Job>& jobs)
{
    // The total and the usage line stand above the entries even when there are none, so an empty
    // list still explains the start command.
    const AppLocalizations& texts = SlackService::english();
    QString text = QString::fromUtf8("📋 Cirrodesk jobs\n") + texts.discordCommandJobListTotal(jobs.size())
        + u'\n' + QString::fromUtf8("Usage: /start target:<name> or /start target:#<number>\n\n");
    if (jobs.isEmpty())
        return text + QString::fromUtf8("No jobs found.\n");
    // The style's last member keeps its default, so a blank line follows every entry.
    return text + botJobListEntries(jobs, BotJobListStyle { QString(), QStringLiteral("   "), QStringLiteral("Type: "),
                                                              QStringLiteral("Source: "), QStringLiteral("Dest: "),
                                                              QStringLiteral("Last run: ") });
}

QString DiscordCommands::statusText(const BotJobProgress& progress, const QString& time)
{
    const AppLocalizations& texts = SlackService::english();
    return QString::fromUtf8("📊 Cirrodesk job status\n")
        + texts.discordCommandJobStatusProgressLine(progress.files, progress.totalFiles)
        + u'\n'
        + texts.discordCommandJobStatusTransferLine(notificationSizeText(progress.bytes),
                                                    notificationSizeText(progress.totalBytes))
        + u'\n' + texts.discordCommandJobStatusTimeLine(time) + u'\n';
}

QStringList DiscordCommands::chunkContent(const QString& text)
{
    return chunkChatText(text, DiscordService::chunkLimit);
}

// Sends the content as a single message without cutting it, so it suits short replies. A failure
// is logged and not thrown, which lets handleInteraction() use it for its last error message too.
QCoro::Task<void> DiscordCommands::respondEphemeral(nlohmann::ordered_json interaction, QString content)
{
    nlohmann::ordered_json body;
    // Type 4 answers the interaction with a message, and flag 64 makes that message ephemeral.
    body["type"] = 4;
    body["data"] = { { "content", content.toStdString() }, { "flags", 64 } };
    const QString path = QString::fromUtf8("/interactions/") + discordPathPart(discordInteractionString(interaction, "id"))
        + u'/' + discordPathPart(discordInteractionString(interaction, "token")) + QString::fromUtf8("/callback");
    try {
        co_await discordPost(path, body);
    } catch (const std::exception& error) {
        appLogWarning(QString::fromUtf8(error.what()));
    }
}

// Sends a long reply in parts: an interaction takes one initial response, so part one goes to the
// callback and the others to the application's webhook. Three parts make one callback post and two
// webhook posts. Unlike respondEphemeral() this throws, and a failed part keeps the later ones
// from being sent.
QCoro::Task<void> DiscordCommands::respondWithChunks(nlohmann::ordered_json interaction, QString content)
{
    const QStringList parts = chunkContent(content);
    nlohmann::ordered_json first;
    first["type"] = 4;
    // value(0) gives an empty string if there are no parts, where at(0) would need one to exist.
    first["data"] = { { "content", parts.value(0).toStdString() }, { "flags", 64 } };
    const QString token = discordPathPart(discordInteractionString(interaction, "token"));
    co_await discordPost(QString::fromUtf8("/interactions/") + discordPathPart(discordInteractionString(interaction, "id"))
                             + u'/' + token + QString::fromUtf8("/callback"),
                         first);
    const QString followUps = QString::fromUtf8("/webhooks/")
        + discordPathPart(discordInteractionString(interaction, "application_id")) + u'/' + token;
    // Each post is awaited before the next, which keeps the parts in reading order. The ephemeral
    // flag is set on every one of them, as it is not taken over from the first response.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        nlohmann::ordered_json followUp;
        followUp["content"] = parts.at(i).toStdString();
        followUp["flags"] = 64;
        co_await discordPost(followUps, followUp);
    }
}

QCoro::Task<void> DiscordCommands::handleInteraction(nlohmann::ordered_json interaction, SettingsState settings)
{
    // Discord names the user object only for a command used in a direct
    // message with the bot; a command used in a server carries member data
    // only and is refused.
    const QString caller = discordInteractionString(interaction.value("user", nlohmann::ordered_json::object()), "id");
    const QString allowed = settings.discordUserId().trimmed();
    // With no user id in the settings everyone is refused. Without the isEmpty() test, an
    // interaction lacking a user id would equal the unset one and pass.
    if (allowed.isEmpty() || caller != allowed) {
        co_await respondEphemeral(interaction, warningSignLine(QString::fromUtf8("You are not allowed to control this bot.")));
        co_return;
    }
    // C++ does not allow co_await inside a catch block, so the handler only notes the failure and
    // the reply is sent after it.
    bool failed = false;
    try {
        // The default here is JSON null and not an empty object, so a missing "data" ends in the
        // exception below.
        const nlohmann::ordered_json data = interaction.value("data", nlohmann::ordered_json());
        if (!data.is_object())
            throw std::runtime_error("a Discord interaction without data");
        const QString name = discordInteractionString(data, "name");
        bool chunked = false;
        // serve() may set chunked while it is awaited; the flag lives in this coroutine's frame,
        // which outlasts the call.
        const QString reply = co_await serve(interaction, name, &chunked);
        if (chunked)
            co_await respondWithChunks(interaction, reply);
        else
            co_await respondEphemeral(interaction, reply);
        static const QStringList known { QString::fromUtf8("help"), QString::fromUtf8("joblist"), QString::fromUtf8("start"),
                                         QString::fromUtf8("stop"), QString::fromUtf8("jobstatus") };
        // Runs once the reply has been dealt with, and leaves out names that are not commands, so
        // arbitrary text never reaches the usage log. A start that was turned down with a message
        // still counts.
        if (known.contains(name))
            logRemoteControl(name, QString::fromUtf8("discord"));
    } catch (const std::exception& error) {
        appLogWarning(QString::fromUtf8("Discord command failed: ") + QString::fromUtf8(error.what()));
        failed = true;
    }
    if (failed)
        co_await respondEphemeral(interaction, warningSignLine(kDiscordInternalError));
}

// Turns one command into its reply text and sends nothing itself. User mistakes come back as
// ordinary replies, while exceptions are left to handleInteraction(). chunked stays as the caller
// set it except for joblist.
QCoro::Task<QString> DiscordCommands::serve(nlohmann::ordered_json interaction, QString name, bool* chunked)
{
    const AppLocalizations& texts = SlackService::english();
    if (name == QString::fromUtf8("help"))
        co_return helpText();
    if (name == QString::fromUtf8("joblist")) {
        const QList<Job> jobs = co_await botListableJobs();
        // Stored even when empty, so "#N" always refers to the latest list shown; after an empty
        // one the picker reports that there is no cached list.
        _lastListedJobs = jobs;
        *chunked = !jobs.isEmpty();
        co_return jobListText(jobs);
    }
    if (name == QString::fromUtf8("start")) {
        const QString target = discordStringOption(interaction, "target").trimmed();
        if (target.isEmpty())
            co_return warningSignLine(QString::fromUtf8("Please provide a job name or number. Example: `/start target:#1`"));
        // The list is passed by value, so a joblist served meanwhile cannot change the entries
        // this pick works on.
        const BotJobPick pick = co_await pickBotJob(target, _lastListedJobs);
        if (!pick.job) {
            switch (pick.failure) {
            case BotJobPickFailure::invalidNumber:
                co_return warningSignLine(
                    QString::fromUtf8("Invalid job number. Use `/joblist` first, then `/start target:#<number>`"));
            case BotJobPickFailure::noCachedList:
                co_return warningSignLine(QString::fromUtf8("No cached job list. Run `/joblist` first."));
            case BotJobPickFailure::outOfRange:
                co_return texts.discordCommandStartOutOfRange(_lastListedJobs.size());
            case BotJobPickFailure::notFound:
                // Leaves the switch for the shared not-found reply, which names the target the
                // user typed.
                break;
            }
            co_return texts.discordCommandStartNotFound(target);
        }
        // Tested before the child jobs are loaded, as nothing can be started while the main page
        // does not exist.
        const std::optional<BotJobStarter> starter = mainPageJobStarter();
        if (!starter)
            co_return warningSignLine(kDiscordInternalError);
        const Job job = *pick.job;
        const QList<Job> children = co_await Job::getChildJobs(job);
        const BotJobStartOutcome outcome = co_await startJobFromBot(job, children, *starter);
        const QString title = job.title.valueOr(QString());
        co_return botJobStartReply(texts, title, outcome, texts.discordCommandStartSuccess(title));
    }
    // Both commands take an rclone job id, not a list number, and share the checks on it.
    if (name == QString::fromUtf8("stop") || name == QString::fromUtf8("jobstatus")) {
        const bool stop = name == QString::fromUtf8("stop");
        const QString value = discordStringOption(interaction, "id");
        if (value.trimmed().isEmpty())
            co_return warningSignLine(stop ? QString::fromUtf8("Please provide a numeric job id. Example: `/stop id:123`")
                                             : QString::fromUtf8("Please provide a numeric job id. Example: `/jobstatus id:123`"));
        const std::optional<qint64> id = botParseInteger(value);
        if (!id)
            co_return texts.discordCommandStatusInvalidId(value);
        if (stop) {
            const bool stopped = co_await API::cancelJob(*id);
            co_return stopped ? texts.discordCommandStopRequested(*id) : texts.discordCommandStatusNotFound(*id);
        }
        const std::optional<BotJobProgress> progress = botJobProgress(*id);
        // Only the job monitor is asked, so an id it does not hold is reported as not found.
        if (!progress)
            co_return texts.discordCommandStatusNotFound(*id);
        co_return statusText(*progress, botStatusTime());
    }
    co_return texts.discordCommandUnknown(name);
}

} // namespace cirrodesk
