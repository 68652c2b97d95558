/*
 * Carries out what follows a finished run: telling the user and the outside services about it, and
 * working out how its history row reads. finishJobRunNotices drives the first part, awaiting the
 * e-mail, then the chat messages, then the sign-in marking and the usage event. The helpers it
 * calls copy values from the transfer record and the saved job into plain message structs and pass
 * them to the replaceable functions in JobRunHooks. The history helpers stand apart: setRunOutcome
 * picks the status and takes its text from runFailureDetails. No state is kept here; settings,
 * remote types and sign-in marks come from shared singletons at the time of the call.
 */
#include "jobs/job_run_completion.h"

#include "base/dprint.h"
#include "base/global.h"
#include "base/user_prompts.h"
#include "connections/remote_sign_in_guard.h"
#include "db/history.h"
#include "db/job.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "jobs/job_group_info.h"
#include "rc/rclone_values.h"
#include "remotes/fetch_remote_list.h"
#include "settings/settings_controller.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

#include <cmath>

namespace cirrodesk {

namespace {

constexpr qint64 kCompletionMegabyte = 1024LL * 1024;
constexpr qint64 kCompletionGigabyte = 1024LL * 1024 * 1024;

// Units are powers of 1024, and whatever is not gigabytes counts as megabytes: 5 gigabytes give
// 5368709120 bytes.
qint64 completionSizeUnitBytes(NotificationSizeUnit unit)
{
    return unit == NotificationSizeUnit::gigabytes ? kCompletionGigabyte : kCompletionMegabyte;
}

QString completionJobName(const Job& job) { return job.title.valueOr(QStringLiteral("Rclone job")); }

// Record and job are taken by value so that the suspended coroutine keeps its own copies while the
// sending is awaited.
QCoro::Task<void> sendCompletionEmailIfNeeded(std::shared_ptr<JobGroupInfo> record, Job job, bool scheduledRun)
{
    const SettingsState settings = SettingsController::instance().state();
    if (!record || !settings.notifyJobCompletion() || settings.notificationRecipients().isEmpty())
        co_return;
    // A setting of 0 or less means no size limit. With 100 megabytes the threshold is 104857600
    // bytes, and a run of exactly that size is still mailed, since only smaller ones return below.
    const qint64 threshold = settings.notifyOnlyForJobsLargerThan() > 0
        ? settings.notifyOnlyForJobsLargerThan() * completionSizeUnitBytes(settings.notifyOnlyForJobsUnit())
        : 0;
    if (threshold > 0 && record->totalBytes < threshold)
        co_return;
    JobCompletionEmail email;
    email.dstPath = record->dstRemotePathFormatted();
    email.srcPath = record->srcRemotePathFormatted();
    email.transferTimeDisplay = record->transferTimeDisplay();
    email.name = completionJobName(job);
    email.jobTypeLabel = jobGroupTypeLabel(record->jobGroupType);
    email.scheduled = scheduledRun;
    email.transferTimeSeconds = record->transferTime;
    email.startTime = record->startTime.toString(Qt::ISODateWithMs);
    email.status = jobCompletionEmailStatus(*record);
    email.totalBytes = record->totalBytes;
    email.totalFiles = record->totalTransfers;
    // The hook's function is held in a local until the await ends, so the callable outlives its
    // own suspended coroutine even if the hook is replaced meanwhile.
    const auto send = JobRunHooks::sendJobCompletionEmail.function();
    co_await send(email);
}

QCoro::Task<void> sendCompletionMessagesIfNeeded(std::shared_ptr<JobGroupInfo> record, qint64 rcloneJobId, Job job)
{
    if (!record)
        co_return;
    JobFinishedMessage message;
    message.dstPath = record->dstRemotePathFormatted();
    message.srcPath = record->srcRemotePathFormatted();
    message.transferTimeDisplay = record->transferTimeDisplay();
    message.hasErrors = record->errors > 0;
    message.rcloneJobId = rcloneJobId;
    message.name = completionJobName(job);
    message.totalBytes = record->totalBytes;
    message.totalFiles = record->totalTransfers;
    // Services are served one after another, each awaited before the next. The try sits inside the
    // loop so that an exception from one service is logged and the remaining ones still get their
    // message.
    for (const JobChatService service : enabledJobChatServices()) {
        try {
            const auto send = JobRunHooks::notifyJobFinished.function();
            co_await send(service, message);
        } catch (const std::exception& error) {
            appLogWarning(QStringLiteral("Job-finished message failed: ") + QString::fromUtf8(error.what()));
        }
    }
}

void logCompletionResult(const JobGroupInfo* record, const Job& job, bool scheduledRun)
{
    if (!record)
        return;
    JobRunResultEvent event;
    event.bytes = record->totalBytes;
    event.files = record->totalTransfers;
    event.typeLabel = jobGroupTypeLabel(record->jobGroupType);
    event.result = record->errors != 0 ? QStringLiteral("failed") : QStringLiteral("success");
    event.scheduled = scheduledRun;
    const FetchRemoteList& remotes = FetchRemoteList::instance();
    event.srcType = remotes.getRemoteType(job.srcRemote.valueOr(QString()));
    const QString dst = job.dstRemote.valueOr(QString());
    // A job without a destination leaves dstType unset instead of looking up an empty remote name.
    if (!dst.isEmpty())
        event.dstType = remotes.getRemoteType(dst);
    // Seconds become whole milliseconds, rounded to the nearest: 1.2346 s is reported as 1235.
    event.elapsedMs = std::llround(record->transferTime * 1000.0);
    if (record->errors != 0)
        event.error = record->lastError;
    JobRunHooks::logSyncResult(event);
}

} // namespace

QList<JobChatService> enabledJobChatServices()
{
    const SettingsState settings = SettingsController::instance().state();
    QList<JobChatService> services;
    if (settings.telegramNotifyEnabled())
        services.append(JobChatService::telegram);
    if (settings.slackNotifyEnabled())
        services.append(JobChatService::slack);
    if (settings.discordNotifyEnabled())
        services.append(JobChatService::discord);
    return services;
}

std::shared_ptr<JobGroupInfo> unfollowedRunRecord(const Job& job, const QString& dstText, qint64 rcloneJobId,
                                                  JobGroupType groupType, const QString& srcText,
                                                  const QString& reason)
{
    JobGroupInfo::Options options;
    // The run must count as failed although nothing was transferred: a nonzero error count is what
    // setRunOutcome and jobCompletionEmailStatus test.
    options.initialErrors = 1;
    auto record = std::make_shared<JobGroupInfo>(job.dstPath.valueOr(QString()), dstText,
                                                 statsGroupOfJob(rcloneJobId), groupType,
                                                 job.srcPath.valueOr(QString()), srcText,
                                                 QDateTime::currentDateTime(), false, options);
    record->lastError = reason;
    return record;
}

QString jobGroupRunId(const JobGroupInfo& record)
{
    return record.sessionId.isEmpty() ? Global::rcloneRunId() : record.sessionId;
}

QString syncNotificationPayload(const JobGroupInfo& record)
{
    return record.jobGroupIdString + QStringLiteral("@") + jobGroupRunId(record);
}

void showSyncCompletedNote(const QString& title, const QString& firstLine, const JobGroupInfo& record,
                           bool scheduledRun)
{
    if (!SettingsController::instance().state().showSyncCompletedNotification() || !UserPrompts::instance().mainPage())
        return;
    const AppLocalizations& texts = textsOf();
    const QStringList lines {
        firstLine + QStringLiteral("\n"),
        texts.files() + QStringLiteral(": ") + QString::number(record.transfers) + QStringLiteral(" / ")
            + QString::number(record.totalTransfers),
        texts.bytes() + QStringLiteral(": ") + QString::number(record.totalBytes),
        texts.executionType() + QStringLiteral(" ") + (scheduledRun ? texts.scheduled() : texts.manual()),
    };
    // Built now, because the record is only a reference and may be gone when the timer fires; the
    // lambda captures copies of all it needs.
    const QString payload = syncNotificationPayload(record);
    // With the application object as context, the pending note is dropped if that object is
    // destroyed within the second.
    QTimer::singleShot(std::chrono::seconds(1), QCoreApplication::instance(), [title, lines, payload] {
        JobRunHooks::showSyncCompletedNotification(title, lines, payload);
    });
}

// The order of the checks decides: a cancelled run is reported as cancelled even with errors. With
// errors, 7 of 10 transfers give partial, while 0 of 10 or 10 of 10 give failed.
JobCompletionEmailStatus jobCompletionEmailStatus(const JobGroupInfo& record)
{
    if (record.isCancelJob)
        return JobCompletionEmailStatus::cancelled;
    if (record.errors < 1)
        return JobCompletionEmailStatus::success;
    if (record.totalTransfers < 1)
        return JobCompletionEmailStatus::failed;
    if (record.transfers > 0 && record.transfers < record.totalTransfers)
        return JobCompletionEmailStatus::partial;
    return JobCompletionEmailStatus::failed;
}

bool noteSignInRefusalOfRun(const JobGroupInfo* record, const Job& job)
{
    if (!record || record->errors == 0)
        return false;
    QStringList names;
    // A remote used as both source and destination is noted once, and an end without a remote is
    // skipped.
    for (const QString& name : { job.srcRemote.valueOr(QString()), job.dstRemote.valueOr(QString()) }) {
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    bool marked = false;
    for (const QString& name : std::as_const(names))
        marked = !RemoteSignInGuard::instance().noteRealCallAuthFailure(name, record->lastError).isEmpty() || marked;
    return marked;
}

// Each awaited step has its own try, so a std::exception from the e-mail or the messages is logged
// and the later steps still run. The by-value parameters keep the record alive across the awaits.
QCoro::Task<void> finishJobRunNotices(std::shared_ptr<JobGroupInfo> record, Job job, bool scheduledRun,
                                      qint64 rcloneJobId)
{
    try {
        co_await sendCompletionEmailIfNeeded(record, job, scheduledRun);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("Job completion e-mail failed: ") + QString::fromUtf8(error.what()));
    }
    try {
        co_await sendCompletionMessagesIfNeeded(record, rcloneJobId, job);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("Job-finished messages failed: ") + QString::fromUtf8(error.what()));
    }
    try {
        noteSignInRefusalOfRun(record.get(), job);
        logCompletionResult(record.get(), job, scheduledRun);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("Job after-run step failed: ") + QString::fromUtf8(error.what()));
    }
}

QStringList runFileErrorLines(const JobGroupInfo& record)
{
    QStringList lines;
    for (const auto& [name, item] : record.items.entries()) {
        // Items without an error text are left out; a failed item without a name still yields a
        // line, starting with the separator.
        if (item.error && !item.error->isEmpty())
            lines.append(item.name.value_or(QString()) + QStringLiteral(" : ") + *item.error);
    }
    return lines;
}

QString runStoppedDetails(const QString& reason) { return QStringLiteral("Failure detail: ") + reason; }

QString runFailureDetails(const JobGroupInfo& record)
{
    // The stop reason outranks the errors of single files, and lastError is used only when no item
    // carries an error of its own.
    if (record.endReason)
        return runStoppedDetails(*record.endReason);
    const QStringList lines = runFileErrorLines(record);
    if (lines.isEmpty())
        return QStringLiteral("Failure detail: ") + record.lastError;
    return lines.join(QLatin1Char('\n'));
}

void setRunOutcome(History& row, const JobGroupInfo* record)
{
    // A run stopped before its end (the program quit) did not complete,
    // even when the stop cost it no error: the row says "error", and its
    // details say who stopped it.
    const bool failed = record && (record->errors >= 1 || record->endReason);
    row.status = failed ? QStringLiteral("error") : QStringLiteral("completed");
    // failed implies a record, so the dereference never meets null. On success failureDetails is
    // left as the caller passed it.
    if (failed)
        row.failureDetails = runFailureDetails(*record);
}

// "1:02:03" gives 3600 + 120 + 3 = 3723. Text without exactly three parts gives 0, while a single
// unreadable part counts as 0 by itself: "1:xx:03" gives 3603.
qint64 transferClockSeconds(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 3)
        return 0;
    return parts[0].toLongLong() * 3600 + parts[1].toLongLong() * 60 + parts[2].toLongLong();
}

QCoro::Task<void> stampJobLastExecution(Job job)
{
    if (!job.id.hasValue() || *job.id < 0)
        co_return;
    // The row is looked up first, so a job deleted while it ran gets no update.
    const Job stored = co_await Job::get(*job.id);
    if (!stored.id.hasValue())
        co_return;
    // A fresh Job holding just the id and the time is passed on, not the caller's copy, whose
    // other fields may be older than the stored row.
    Job stamp;
    stamp.id = *stored.id;
    stamp.lastExecution = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    co_await Job::update(stamp);
}

} // namespace cirrodesk
