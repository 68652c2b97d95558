/*
 * Takes a job from a start request to the run of its kind, or to a reported refusal. runJob checks
 * in a fixed order: the remote texts, the presence of both remotes where the type needs them, the
 * claim on the job id, and last the sign-in gates; dispatchJobRun then picks the run by type code.
 * JobStartGuard holds the shared state: the ids being started and the ended runs whose final row
 * is not stored yet. A claim taken by runJob is freed there on refusal or exception, but is left
 * to the run once it has started.
 */
#include "jobs/job_start.h"

#include "base/dprint.h"
#include "base/global.h"
#include "base/json_parse.h"
#include "base/json_read.h"
#include "base/user_prompts.h"
#include "connections/remote_sign_in_guard.h"
#include "db/history.h"
#include "db/job.h"
#include "jobs/job_config.h"
#include "jobs/job_group_info.h"
#include "jobs/job_run_completion.h"
#include "jobs/sync_copy_run.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/outside_remote_check.h"
#include "rc/rc_client_context.h"
#include "rc/rclone_path.h"
#include "settings/settings_controller.h"

#include <QDateTime>

namespace cirrodesk {

namespace {

constexpr std::chrono::seconds kJobStartNoticeTime { 4 };

void showJobStartNotice(const QString& text)
{
    UserPrompts& prompts = UserPrompts::instance();
    // Without a main page the text is dropped. The refusals that show a notice therefore also
    // reach the caller through onNotStarted.
    if (prompts.mainPage())
        prompts.showNotice(text, std::nullopt, false, kJobStartNoticeTime);
}

History jobStartHistoryRow(const Job& job, const QString& status, bool scheduled)
{
    History row;
    // A job without a stored id gets 0 here. Callers that record a refusal add the zero totals
    // themselves.
    row.jobId = job.id.valueOr(0);
    row.startTime = jobRunTimestamp();
    row.status = status;
    row.executionType = scheduled ? 1 : 0;
    return row;
}

using AskSignIn = std::function<QCoro::Task<RemoteSignInBlockedChoice>(SignInGate gate)>;

QCoro::Task<RemoteSignInBlockedChoice> askSignInInWindow(QPointer<QObject> window, SignInGate gate)
{
    // The QPointer reads as null once the window is destroyed, which may happen while the gate is
    // being checked. That counts as a dismissal and ends the start.
    if (!window)
        co_return RemoteSignInBlockedChoice::dismissed;
    // A local of this coroutine holds the callable while the dialog is awaited, so replacing the
    // hook meanwhile does not touch the call under way.
    const auto ask = JobRunHooks::askSignIn.function();
    co_return co_await ask(window, gate);
}

// A scheduled run held back by the sign-in check: an "error" row, a finished
// transfer record and the usual end notices.
QCoro::Task<void> recordSignInBlockedRun(Job job, SignInGate gate)
{
    // The same text goes into the history row and the transfer record. A blocked remote named
    // "drive" gives "sign-in failed: drive".
    const QString failure = (gate.kind == SignInGateKind::blocked ? QStringLiteral("sign-in failed: ")
                                                                   : QStringLiteral("sign-in check got no answer: "))
        + gate.remote.value_or(QString());
    History row = jobStartHistoryRow(job, QStringLiteral("error"), true);
    row.elapsedTime = 0;
    row.numFiles = 0;
    row.numBytes = 0;
    row.failureDetails = failure;
    // Written first: if the insert throws, no record is made and no notice goes out, and the
    // exception passes through startJobRun to runJob, which frees the claim.
    co_await History::insert(row);

    JobGroupInfo::Options options;
    // No transfer will run that could count an error, so the record starts with one.
    options.initialErrors = 1;
    options.isDirectory = true;
    options.jobName = job.title.toOptional();
    options.jobManagerJobId = job.id.toOptional();
    options.sessionId = Global::rcloneRunId();
    // There is no rclone job to name the group after, so the saved job's id makes the name: job 12
    // gives "sign-in-blocked/12".
    auto record = std::make_shared<JobGroupInfo>(
        job.dstPath.valueOr(QString()), job.dstRemote.valueOr(QString()),
        QStringLiteral("sign-in-blocked/") + QString::number(job.id.valueOr(0)), jobGroupTypeOfJobType(job.type.toOptional()),
        job.srcPath.valueOr(QString()), job.srcRemote.valueOr(QString()), QDateTime::currentDateTime(), false, options);
    record->lastError = failure;
    record->markFinished();

    if (SettingsController::instance().state().showSyncCompletedNotification() && UserPrompts::instance().mainPage()) {
        // A standard exception from the desktop notification is only logged, because the end
        // notices below must still go out.
        try {
            const AppLocalizations& texts = textsOf();
            JobRunHooks::showSyncCompletedNotification(
                job.title.valueOr(QString()),
                { signInGateText(gate) + QStringLiteral("\n"), texts.files() + QStringLiteral(": 0 / 0"),
                  texts.bytes() + QStringLiteral(": 0"), texts.executionType() + QStringLiteral(" ") + texts.scheduled() },
                syncNotificationPayload(*record));
        } catch (const std::exception& error) {
            appLogWarning(QStringLiteral("Job \"") + job.title.valueOr(QString())
                          + QStringLiteral("\": desktop notification failed: ") + QString::fromUtf8(error.what()));
        }
    }
    co_await finishJobRunNotices(record, job, true, 0);
}

// A job held back by the check of its remote texts: a log line, an "error"
// row in its history (for a stored job), the notice and the refusal.
QCoro::Task<void> refuseJobOfRefusedRemote(Job job, QString reason, RunJobOptions options)
{
    const QString title = job.title.valueOr(QString());
    appLogWarning(QStringLiteral("Job \"") + title + QStringLiteral("\" not run: ") + reason);
    // The same test decides in runJob whether an id is claimed. A job without a positive id is
    // reported through the log, the notice and the callback alone.
    if (job.id.hasValue() && *job.id > 0) {
        History row = jobStartHistoryRow(job, QStringLiteral("error"), options.scheduledRun);
        row.elapsedTime = 0;
        row.numFiles = 0;
        row.numBytes = 0;
        row.failureDetails = QStringLiteral("Not run: ") + reason;
        // An insert that throws skips the notice and the callback and reaches runJob's caller. No
        // claim is held yet at this point, so there is none to free.
        co_await History::insert(row);
    }
    showJobStartNotice(QStringLiteral("Job \"") + title + QStringLiteral("\" not run: ") + reason);
    if (options.onNotStarted)
        options.onNotStarted(JobStartRefusal { JobStartRefusalKind::other, std::nullopt, reason });
}

// The result is the run's own answer whether it accepted the job, and it travels unchanged through
// startJobRun to runJob.
QCoro::Task<bool> dispatchJobRun(Job job, bool scheduledRun, bool withResync, JobRefusalCallback onRefused)
{
    const qint64 type = job.type.valueOr(0);
    switch (type) {
    case static_cast<int>(JobTypeCode::deleteFiles):
    case static_cast<int>(JobTypeCode::rename):
    case static_cast<int>(JobTypeCode::move):
    case static_cast<int>(JobTypeCode::newFolder): {
        // Saved file-operation runs plug in here.
        if (!JobRunHooks::runFileOperationJob) {
            appLogWarning(QStringLiteral("Job \"") + job.title.valueOr(QString())
                          + QStringLiteral("\" not run: jobs of type ") + QString::number(type)
                          + QStringLiteral(" are not available"));
            // Gives runJob a reason to pass on; without it the caller would get a refusal with no
            // detail.
            onRefused(JobStartRefusal { JobStartRefusalKind::other, std::nullopt,
                                        QStringLiteral("jobs of this type are not available") });
            co_return false;
        }
        const auto run = JobRunHooks::runFileOperationJob.function();
        co_return co_await run(job, scheduledRun, onRefused);
    }
    case static_cast<int>(JobTypeCode::sync):
    case static_cast<int>(JobTypeCode::bisync):
    case static_cast<int>(JobTypeCode::copy):
        co_return co_await runSyncCopyJob(job, scheduledRun, withResync, onRefused);
    default:
        // A code without a case is turned down without calling onRefused, so runJob reports a
        // default JobStartRefusal, whose kind is "other".
        co_return false;
    }
}

// Repeats until the gates let the job through, the user gives up or the run may not ask. If source
// "a" and destination "b" are both blocked, the first pass asks about "a"; once that is settled,
// the next pass finds "a" admitted and asks about "b". The job itself is not read again between
// passes.
QCoro::Task<bool> startJobRun(Job job, std::shared_ptr<AskSignIn> askInWindow, JobRefusalCallback onRefused,
                              bool scheduledRun, bool withResync)
{
    while (true) {
        const std::optional<SignInGate> gate = co_await signInGateOfJob(job);
        if (!gate)
            co_return co_await dispatchJobRun(job, scheduledRun, withResync, onRefused);

        const QString remote = gate->remote.value_or(QString());
        const bool blocked = gate->kind == SignInGateKind::blocked;
        appLogWarning(QStringLiteral("Job \"") + job.title.valueOr(QString()) + QStringLiteral("\" not run: ")
                      + (blocked ? QStringLiteral("sign-in failed") : QStringLiteral("no answer to the sign-in check"))
                      + QStringLiteral(" for \"") + remote + QStringLiteral("\": ") + gate->reason.value_or(QString()));
        const JobStartRefusal refusal { blocked ? JobStartRefusalKind::signInFailed : JobStartRefusalKind::signInNoAnswer,
                                        remote, gate->reason };
        // The user is asked only when the gate is blocked, the run is not scheduled and the caller
        // gave a window. Otherwise the start is refused at once: a scheduled run is put on record,
        // while one started by hand gets the notice.
        if (!blocked || scheduledRun || !askInWindow) {
            onRefused(refusal);
            if (scheduledRun)
                co_await recordSignInBlockedRun(job, *gate);
            else
                showJobStartNotice(signInGateText(*gate));
            co_return false;
        }
        // Copied out of the shared pointer, so that the callable and the window pointer it
        // captured live in this coroutine while the answer is awaited.
        const AskSignIn ask = *askInWindow;
        const RemoteSignInBlockedChoice choice = co_await ask(*gate);
        // A window that has gone also arrives here as dismissed. No notice is shown; the refusal
        // still reaches the caller through runJob.
        if (choice == RemoteSignInBlockedChoice::dismissed) {
            onRefused(refusal);
            co_return false;
        }
        // Signed in again or edited: check again from the start.
    }
}

} // namespace

QString toString(JobStartRefusalKind kind)
{
    // There is no default label, so a compiler that warns about unhandled enum values points here
    // when a kind is added. The empty text after the switch covers values outside the enum.
    switch (kind) {
    case JobStartRefusalKind::alreadyRunning: return QStringLiteral("alreadyRunning");
    case JobStartRefusalKind::signInFailed: return QStringLiteral("signInFailed");
    case JobStartRefusalKind::signInNoAnswer: return QStringLiteral("signInNoAnswer");
    case JobStartRefusalKind::other: return QStringLiteral("other");
    }
    return {};
}

QString JobStartRefusal::toString() const
{
    // The namespace is spelled out because inside the struct the member toString hides the free
    // function. The detail is left out of the text.
    QString text = QStringLiteral("JobStartRefusal(") + cirrodesk::toString(kind);
    if (remote)
        text += QStringLiteral(", ") + *remote;
    return text + QStringLiteral(")");
}

JobStartGuard& JobStartGuard::instance()
{
    // Created on first use and never deleted, so it outlasts static destruction at exit. Its
    // containers have no lock, so calls belong on one thread.
    static JobStartGuard* guard = new JobStartGuard();
    return *guard;
}

// Two checks follow each other: the set catches a start under way in this process, the history
// table a run whose row is already written. Once the id is in the set, every way out except
// success must take it out again, or the job would be refused until the program restarts.
QCoro::Task<bool> JobStartGuard::tryClaim(qint64 jobId)
{
    if (_claimed.contains(jobId))
        co_return false;
    // Added before the first wait: two starts in this process never both pass.
    _claimed.insert(jobId);
    bool running = false;
    try {
        // Tried first, so that a row completed now no longer counts as running in the next step.
        // Ends that still cannot be stored are discounted by hasRunningRow.
        co_await storeUnstoredEnds();
        running = co_await hasRunningRow(jobId);
    } catch (...) {
        _claimed.remove(jobId);
        throw;
    }
    if (running) {
        _claimed.remove(jobId);
        co_return false;
    }
    co_return true;
}

void JobStartGuard::release(std::optional<qint64> jobId)
{
    // No id means a job that took no claim. Removing an id that is not in the set has no effect,
    // as when insertRunningHistory freed it before the run failed.
    if (jobId)
        _claimed.remove(*jobId);
}

QCoro::Task<void> JobStartGuard::endUnstoredRun(qint64 historyId, qint64 jobId, QString reason)
{
    // insertRunningHistory starts from -1, so a negative id means that no row was written and
    // there is no end to store.
    if (historyId < 0)
        co_return;
    // Entered before the first attempt, so hasRunningRow already ignores the row while the update
    // is awaited, and goes on doing so if it fails. A second call for the same row replaces the
    // reason.
    _unstoredEnds.insert(historyId, { jobId, reason });
    co_await storeUnstoredEnds();
}

QCoro::Task<void> JobStartGuard::storeUnstoredEnds()
{
    // The loop walks a copy of the keys, because it removes entries itself and other calls may
    // change the hash while an update is awaited.
    const QList<qint64> ids = _unstoredEnds.keys();
    for (qint64 id : ids) {
        const auto entry = _unstoredEnds.value(id);
        History row;
        row.id = id;
        row.status = QStringLiteral("error");
        row.failureDetails = QStringLiteral("The result of this run could not be stored: ") + entry.second;
        try {
            co_await History::update(row);
        } catch (const std::exception& error) {
            appLogWarning(QStringLiteral("The end of run ") + QString::number(id) + QStringLiteral(" of job ")
                          + QString::number(entry.first) + QStringLiteral(" is still not stored: ")
                          + QString::fromUtf8(error.what()));
            // Leaves the entry in place and goes on with the next one. The next tryClaim or
            // endUnstoredRun, for whichever job, comes through here again.
            continue;
        }
        _unstoredEnds.remove(id);
    }
}

QCoro::Task<bool> JobStartGuard::hasRunningRow(qint64 jobId)
{
    // Becomes true when at least one unstored end belongs to this job. Without one a plain yes or
    // no from the database is enough; with one the row ids are needed to tell ended runs from live
    // ones. If row 7 of the job is an unstored end, running rows 7 and 9 give true because of 9,
    // while 7 alone gives false.
    bool endedOnly = false;
    for (auto it = _unstoredEnds.constBegin(); it != _unstoredEnds.constEnd(); ++it)
        endedOnly = endedOnly || it.value().first == jobId;
    if (!endedOnly)
        co_return co_await History::isJobRunning(jobId);
    for (qint64 id : co_await History::runningRowIds(jobId)) {
        if (!_unstoredEnds.contains(id))
            co_return true;
    }
    co_return false;
}

QString jobRunTimestamp()
{
    // The width is fixed, with leading zeros down to the milliseconds, so the texts compare in
    // time order as plain strings unless the local clock is set back.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

JobGroupType jobGroupTypeOfJobType(std::optional<qint64> type)
{
    switch (type.value_or(0)) {
    case static_cast<int>(JobTypeCode::deleteFiles): return JobGroupType::delete_;
    case static_cast<int>(JobTypeCode::rename): return JobGroupType::rename;
    case static_cast<int>(JobTypeCode::move): return JobGroupType::move;
    case static_cast<int>(JobTypeCode::newFolder): return JobGroupType::newFolder;
    case static_cast<int>(JobTypeCode::copy): return JobGroupType::copy;
    // Takes the codes without a case of their own, sync and bisync among them.
    default: return JobGroupType::sync;
    }
}

QString signInGateText(const SignInGate& gate)
{
    const QString remote = gate.remote.value_or(QString());
    // A blocked gate shows the localized title and the remote but not the reason, which
    // startJobRun puts into the log and the refusal. Other kinds show the reason itself, as in
    // "drive: timeout".
    if (gate.kind == SignInGateKind::blocked)
        return textsOf().remoteSignInFailedTitle() + QStringLiteral(": ") + remote;
    return remote + QStringLiteral(": ") + gate.reason.value_or(QString());
}

QCoro::Task<std::optional<SignInGate>> signInGateOfJob(Job job)
{
    // Holds the distinct names, source first. A job whose two ends share a remote is checked once,
    // and an end without a remote is not checked at all.
    QStringList names;
    for (const QString& name : { job.srcRemote.valueOr(QString()), job.dstRemote.valueOr(QString()) }) {
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    for (const QString& name : std::as_const(names)) {
        // One remote after the other, so a refused source is returned before the destination is
        // asked about. The loop's reference stays valid across the wait because the list lives in
        // this coroutine and no longer changes.
        const SignInGate gate = co_await RemoteSignInGuard::instance().admit(name, true);
        if (!gate.isAllowed())
            co_return gate;
    }
    co_return std::nullopt;
}

QCoro::Task<qint64> insertRunningHistory(History row)
{
    const std::optional<qint64> jobId = row.jobId.toOptional();
    qint64 id = -1;
    try {
        id = co_await History::insert(row);
    } catch (...) {
        JobStartGuard::instance().release(jobId);
        throw;
    }
    // Freed only after the row is written. In the other order there would be a moment with neither
    // claim nor running row, in which tryClaim would let a second start through.
    JobStartGuard::instance().release(jobId);
    co_return id;
}

QCoro::Task<void> sendJobStartMessages(QString dstFs, qint64 rcloneJobId, Job job, QString srcFs, QString startTime)
{
    JobStartedMessage message { srcFs, dstFs, rcloneJobId, job.id.valueOr(0),
                                job.title.valueOr(QStringLiteral("Rclone job")), startTime };
    for (const JobChatService service : enabledJobChatServices()) {
        // The try stands inside the loop, so a service whose message fails is logged and the next
        // one is still served.
        try {
            const auto send = JobRunHooks::notifyJobStarted.function();
            co_await send(service, message);
        } catch (const std::exception& error) {
            appLogWarning(QStringLiteral("Job-started message failed: ") + QString::fromUtf8(error.what()));
        }
    }
}

std::optional<JobFieldRefusal> refusedRemoteFieldOfJob(const Job& job)
{
    return refusedRemoteFieldOfJob(job, selectedDaemonIsWindows());
}

// Looks at the source, then the destination, then the backup folder, and answers with the first
// refusal; what comes after it is not examined.
std::optional<JobFieldRefusal> refusedRemoteFieldOfJob(const Job& job, bool windowsHost)
{
    const auto endpoint = [windowsHost](const QString& remoteField, const QString& remote, const QString& pathField,
                                        const QString& path) -> std::optional<JobFieldRefusal> {
        std::optional<QString> text = refusedOutsideEndpoint(remoteField, remote, pathField, path, windowsHost);
        if (!text)
            return std::nullopt;
        // The refusal is pinned on the remote field, or on the path field when the remote is
        // blank, since the path is then what the user has to change. A blank source remote with a
        // refused path gives "srcPath".
        return JobFieldRefusal { remote.trimmed().isEmpty() ? pathField : remoteField, std::move(*text) };
    };
    const QString dstRemote = job.dstRemote.valueOr(QString());
    if (std::optional<JobFieldRefusal> refused = endpoint(QStringLiteral("srcRemote"), job.srcRemote.valueOr(QString()),
                                                          QStringLiteral("srcPath"), job.srcPath.valueOr(QString())))
        return refused;
    if (std::optional<JobFieldRefusal> refused
        = endpoint(QStringLiteral("dstRemote"), dstRemote, QStringLiteral("dstPath"), job.dstPath.valueOr(QString())))
        return refused;
    if (!job.configJson.hasValue())
        return std::nullopt;
    // The backup folder becomes rclone's backup-dir, a path on the
    // destination: refused as that flag's value is, alone and as the run
    // joins it.
    const nlohmann::ordered_json config = readOutsideJsonOrDiscarded(*job.configJson, kStoredJsonLimits);
    const QString backupDir = jsonread::lenient::text(config, "backupDirPath").value_or(QString()).trimmed();
    // Blank text counts as no backup folder, as it was trimmed above.
    if (backupDir.isEmpty())
        return std::nullopt;
    const QString field = QStringLiteral("configJson.backupDirPath");
    std::optional<OutsideFsRefusal> refusal = refusedOutsideFs(backupDir);
    // Joined only when the bare text has passed. The join puts the destination remote in front, so
    // the combined text can read differently from the folder alone and needs its own check.
    if (!refusal)
        refusal = refusedOutsideFs(makeFsString(dstRemote, backupDir, windowsHost).first);
    if (!refusal)
        return std::nullopt;
    return JobFieldRefusal { field, outsideFsRefusalText(field, *refusal) };
}

std::optional<QString> refusedRemoteOfJob(const Job& job)
{
    return refusedRemoteOfJob(job, selectedDaemonIsWindows());
}

std::optional<QString> refusedRemoteOfJob(const Job& job, bool windowsHost)
{
    std::optional<JobFieldRefusal> refused = refusedRemoteFieldOfJob(job, windowsHost);
    if (!refused)
        return std::nullopt;
    return std::move(refused->text);
}

QCoro::Task<bool> runJob(Job job, RunJobOptions options)
{
    // Before anything reaches rclone, the sign-in probe included.
    if (const std::optional<QString> refused = refusedRemoteOfJob(job)) {
        co_await refuseJobOfRefusedRemote(job, *refused, options);
        co_return false;
    }
    // Comes before the claim, so this refusal has nothing to free. It writes no history row, only
    // the log line and the notice.
    if (jobTypeNeedsBothRemotes(job.type.toOptional()) && !jobRemotesGiven(job.srcRemote, job.dstRemote)) {
        const QString title = job.title.valueOr(QString());
        appLogWarning(QStringLiteral("Job \"") + title + QStringLiteral("\" not run: it has no source or no destination remote"));
        showJobStartNotice(textsOf().jobRunRemotesMissing(title));
        if (options.onNotStarted)
            options.onNotStarted(JobStartRefusal { JobStartRefusalKind::other, std::nullopt,
                                                   QStringLiteral("no source or no destination remote") });
        co_return false;
    }
    std::shared_ptr<AskSignIn> askInWindow;
    // hasWindow tells a caller that never had a window from one whose window has since gone, which
    // a null QPointer alone cannot. The first is refused at once with a notice; the second counts
    // as a dismissal.
    if (options.hasWindow) {
        const QPointer<QObject> window = options.window;
        // The lambda is not a coroutine itself. It passes its capture by value to one, which keeps
        // its own copy, so the lambda need not outlive the dialog.
        askInWindow = std::make_shared<AskSignIn>([window](SignInGate gate) { return askSignInInWindow(window, gate); });
    }

    // A job without a positive id takes no claim, so several starts of an unsaved job may run side
    // by side.
    const std::optional<qint64> claimId
        = job.id.hasValue() && *job.id > 0 ? std::optional<qint64>(*job.id) : std::nullopt;
    if (claimId && !co_await JobStartGuard::instance().tryClaim(*claimId)) {
        // The claim belongs to the other start, or tryClaim has already dropped it, so this branch
        // must not release it. Only a scheduled run leaves a "skipped" row.
        if (options.scheduledRun) {
            History row = jobStartHistoryRow(job, QStringLiteral("skipped"), true);
            row.elapsedTime = 0;
            row.numFiles = 0;
            row.numBytes = 0;
            co_await History::insert(row);
        }
        showJobStartNotice(QStringLiteral("Job \"") + job.title.valueOr(QString()) + QStringLiteral("\" is already running"));
        if (options.onNotStarted)
            options.onNotStarted(JobStartRefusal { JobStartRefusalKind::alreadyRunning, std::nullopt, std::nullopt });
        co_return false;
    }

    // The callback only stores the refusal, so that the caller is told once, after the start has
    // returned false; if several are reported, the last one counts. Shared ownership keeps the
    // slot valid for a run that holds on to the callback.
    auto remembered = std::make_shared<std::optional<JobStartRefusal>>();
    const JobRefusalCallback onRefused = [remembered](const JobStartRefusal& refusal) { *remembered = refusal; };
    bool started = false;
    try {
        started = co_await startJobRun(job, askInWindow, onRefused, options.scheduledRun, options.withResync);
    } catch (...) {
        JobStartGuard::instance().release(claimId);
        throw;
    }
    if (!started) {
        // Called while the claim is still held, so starting the same saved job from inside the
        // callback is turned away as already running. If no reason was stored, a default refusal
        // is passed.
        if (options.onNotStarted)
            options.onNotStarted(remembered->value_or(JobStartRefusal {}));
        JobStartGuard::instance().release(claimId);
        co_return false;
    }
    // The run frees the claim once its running row is written or its start
    // request completed.
    co_return true;
}

} // namespace cirrodesk
