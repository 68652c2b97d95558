/*
 * Starts a job and its child jobs on behalf of a bot and turns the outcome into the reply text.
 * mainPageJobStarter supplies the function that runs a job with the main page as its window, or
 * none when there is no page. startJobFromBot calls that starter for the job and then for each
 * child, collecting refusals, and botJobStartReply writes them out line by line.
 */
#include "bots/bot_job_start.h"

#include "db/job.h"
#include "l10n/app_localizations.h"
#include "rc/api_call_log.h"

#include <memory>

namespace cirrodesk {

namespace {

// Starts one job and answers its refusal (kind other when the run gave none).
QCoro::Task<std::optional<JobStartRefusal>> startOneBotJob(Job job, BotJobStarter starter)
{
    // Shared between this coroutine and the callback, so the slot stays valid for as long as
    // either of them exists.
    auto given = std::make_shared<std::optional<JobStartRefusal>>();
    // Named before the co_await: GCC 12 destroys a temporary callback of an
    // awaited call too early, while the run still holds it.
    std::function<void(const JobStartRefusal&)> onNotStarted = [given](const JobStartRefusal& refusal) {
        *given = refusal;
    };
    QCoro::Task<bool> starting = starter(std::move(job), std::move(onNotStarted));
    const bool started = co_await std::move(starting);
    if (started)
        co_return std::nullopt;
    // The starter may answer false without calling back; a default refusal then stands in, so a
    // job that did not start always has one.
    co_return given->value_or(JobStartRefusal {});
}

} // namespace

QCoro::Task<BotJobStartOutcome> startJobFromBot(Job job, QList<Job> childJobs, BotJobStarter starter)
{
    BotJobStartOutcome outcome;
    outcome.refusal = co_await startOneBotJob(job, starter);
    outcome.started = !outcome.refusal.has_value();
    // The children are tried in list order, each start awaited before the next. Neither a refusal
    // of the main job nor one of an earlier child stops the rest.
    for (const Job& child : childJobs) {
        const std::optional<JobStartRefusal> refusal = co_await startOneBotJob(child, starter);
        if (refusal)
            outcome.childRefusals.append(BotChildRefusal { *refusal, child.title.valueOr(QString()), child.id.toOptional() });
    }
    co_return outcome;
}

std::optional<BotJobStarter> mainPageJobStarter()
{
    const QPointer<QObject> mainPage = APICallLogWriter::mainPageContext();
    if (!mainPage)
        return std::nullopt;
    // Captures the QPointer, which turns null when the page is destroyed, so a starter kept longer
    // than the page passes a null window and no dangling one.
    return BotJobStarter([mainPage](Job job, std::function<void(const JobStartRefusal&)> onNotStarted) {
        RunJobOptions options;
        options.window = mainPage;
        options.hasWindow = true;
        options.onNotStarted = std::move(onNotStarted);
        return runJob(std::move(job), std::move(options));
    });
}

QString botJobNotStartedText(const AppLocalizations& texts, const QString& title, const JobStartRefusal& refusal)
{
    const QString remote = refusal.remote.value_or(QString());
    switch (refusal.kind) {
    case JobStartRefusalKind::alreadyRunning:
        return texts.botJobNotStartedAlreadyRunning(title);
    case JobStartRefusalKind::signInFailed:
        return texts.botJobNotStartedSignInFailed(title, remote);
    case JobStartRefusalKind::signInNoAnswer:
        return texts.botJobNotStartedSignInNoAnswer(title, remote);
    case JobStartRefusalKind::other:
        break;
    }
    return texts.botJobNotStarted(title);
}

QString botJobStartReply(const AppLocalizations& texts, const QString& title, const BotJobStartOutcome& outcome,
                         const QString& successText)
{
    QStringList lines;
    // The first line is about the main job, and each refused child adds one: a started job with
    // two refused children gives three lines. Children that started are not mentioned.
    lines.append(outcome.started ? successText
                                 : botJobNotStartedText(texts, title, outcome.refusal.value_or(JobStartRefusal {})));
    for (const BotChildRefusal& child : outcome.childRefusals)
        lines.append(botJobNotStartedText(texts, child.title, child.refusal));
    return lines.join(u'\n');
}

} // namespace cirrodesk
