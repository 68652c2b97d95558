/*
 * Builds the set of timed tasks for saved jobs and batch jobs, swaps it in whole and runs what
 * falls due. startScheduler and rescheduleTasks both end in scheduleAll, which reads the rows,
 * turns their schedules into cron expressions and hands a new CronScheduler one task per valid
 * schedule. When a task fires, fireJob runs a job and then its children, while fireBatchJob claims
 * the batch job and runs it detached. The flags _building, _started and _rebuildAsked keep builds
 * from overlapping, since a build suspends at its database reads and other calls can come in
 * between.
 */
#include "jobs/task_scheduler.h"

#include "base/dprint.h"
#include "base/detached_task.h"
#include "base/global.h"
#include "base/service_slot.h"
#include "connections/connection_controller.h"
#include "ipc/comm_client.h"
#include "jobs/cron_scheduler.h"

#include <QPointer>

namespace cirrodesk {

namespace {

ServiceSlot<TaskScheduler> g_taskSchedulerSlot;

// The display name of the selected connection; none when none is selected.
std::optional<QString> taskSchedulerConnectionName()
{
    const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
    if (!selected)
        return std::nullopt;
    return selected->displayName();
}

// The caller owns the returned scheduler; scheduleAll makes it a child of the TaskScheduler before
// starting it.
CronScheduler* taskSchedulerNewCron()
{
    if (TaskScheduler::Hooks::newCron)
        return TaskScheduler::Hooks::newCron();
    return new CronScheduler();
}

void taskSchedulerSendToMainWindow(const QString& message)
{
    if (TaskScheduler::Hooks::sendToMainWindow)
        TaskScheduler::Hooks::sendToMainWindow(message);
    else
        CommClient::instance().sendMessage(message);
}

QString taskSchedulerErrorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

} // namespace

TaskScheduler::TaskScheduler() = default;

// The timed tasks are closed before their scheduler is deleted. _cron is also a QObject child of
// this object; deleting it here takes it off the child list, so the QObject destructor does not
// delete it a second time.
TaskScheduler::~TaskScheduler()
{
    g_taskSchedulerSlot.uninstall(this);
    if (_cron)
        _cron->close();
    delete _cron;
}

TaskScheduler& TaskScheduler::instance() { return g_taskSchedulerSlot.get(); }

void TaskScheduler::setInstance(TaskScheduler* scheduler) { g_taskSchedulerSlot.install(scheduler); }

void TaskScheduler::resetForTests()
{
    if (TaskScheduler* old = g_taskSchedulerSlot.resetForTests()) {
        if (old->_cron)
            old->_cron->close();
    }
}

// Only a call that finds no build running and none completed does the work. A call during a build
// returns at once without waiting for it, so its completion does not mean that the tasks are in
// place.
QCoro::Task<void> TaskScheduler::startScheduler()
{
    if (!Global::isMainWindow()) {
        appLogInfo(QStringLiteral("Schedules run in the main window; not starting them here."));
        co_return;
    }
    if (_building) {
        appLogInfo(QStringLiteral("Scheduler start already in progress, skipping."));
        co_return;
    }
    if (_started) {
        appLogInfo(QStringLiteral("Scheduler already running, skipping."));
        co_return;
    }
    _building = true;
    appLogInfo(QStringLiteral("Starting scheduler..."));
    // The scheduler can be destroyed while the build is suspended. After each resumption, members
    // may be touched only if this pointer is still set.
    QPointer<TaskScheduler> self(this);
    try {
        do {
            // Cleared before the pass, not after it, so that a request arriving while scheduleAll
            // is suspended survives to the loop condition. Three requests during one pass set the
            // same flag and cause one more pass.
            _rebuildAsked = false;
            co_await scheduleAll();
            if (!self)
                co_return;
        } while (_rebuildAsked);
    } catch (...) {
        // Without this reset a failed build would make every later start or reschedule return
        // early as if a build were still running.
        if (self)
            _building = false;
        throw;
    }
    _building = false;
}

QCoro::Task<void> TaskScheduler::rescheduleTasks()
{
    if (!Global::isMainWindow()) {
        appLogInfo(QStringLiteral("Asking the main window to reschedule all tasks..."));
        taskSchedulerSendToMainWindow(QStringLiteral("reschedule_tasks"));
        co_return;
    }
    if (_building) {
        appLogInfo(QStringLiteral("Rescheduling once the build in progress is done."));
        // The build in progress may have read its rows before the change behind this request, so
        // startScheduler's loop has to read them again.
        _rebuildAsked = true;
        co_return;
    }
    appLogInfo(QStringLiteral("Rescheduling all tasks..."));
    // startScheduler returns early while _started is set, so it is cleared to let the rebuild
    // through. scheduleAll sets it again at its end; after a failure it stays false and a later
    // startScheduler call builds anew.
    _started = false;
    try {
        co_await startScheduler();
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Rescheduling failed; the previous schedules stay: ") + taskSchedulerErrorText(error));
    }
}

QCoro::Task<void> TaskScheduler::rescheduleForConnectionChange()
{
    if (!Global::isMainWindow())
        co_return;
    co_await rescheduleTasks();
}

// Applies the same tests as scheduleAll, but reads the database afresh instead of asking the tasks
// in force. Rows with an unusable schedule are not counted, and each call logs them again.
QCoro::Task<int> TaskScheduler::activeScheduleCount()
{
    if (!Global::isMainWindow())
        co_return 0;
    int count = 0;
    for (const Job& job : co_await readJobs()) {
        if (jobSchedule(job))
            ++count;
    }
    if (taskSchedulerConnectionName()) {
        for (const ScheduledBatchJob& batchJob : co_await readBatchJobs()) {
            if (batchJob.scheduleEnabled == 1 && batchJobSchedule(batchJob))
                ++count;
        }
    }
    co_return count;
}

QCoro::Task<QList<Job>> TaskScheduler::readJobs()
{
    // With no connection selected this is an empty string, which equals the value used below for a
    // null connection name.
    const QString connection = taskSchedulerConnectionName().value_or(QString());
    QList<Job> result;
    for (const Job& job : co_await Job::getAll()) {
        // Child jobs get no task because fireJob runs them after their parent; a task of their own
        // would start them twice.
        if (job.isChildJob.valueOr(QString()) == QLatin1String("true"))
            continue;
        if (job.connectionName.valueOr(QString()) != connection)
            continue;
        result.append(job);
    }
    co_return result;
}

QCoro::Task<QList<ScheduledBatchJob>> TaskScheduler::readBatchJobs()
{
    const std::optional<QString> connection = taskSchedulerConnectionName();
    if (!connection)
        co_return QList<ScheduledBatchJob> {};
    co_return co_await Hooks::readBatchJobs(*connection);
}

// Exceptions from loading or parsing end here, so one job with a broken schedule is left out while
// the build goes on with the others.
std::optional<CronExpression> TaskScheduler::jobSchedule(const Job& job)
{
    try {
        const std::optional<TaskSchedule> schedule = loadSchedule(job);
        if (!schedule || !schedule->enableScheduling)
            return std::nullopt;
        return schedule->parse();
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Not scheduling job \"") + job.title.valueOr(QString()) + QStringLiteral("\": ")
                    + taskSchedulerErrorText(error));
        return std::nullopt;
    }
}

std::optional<CronExpression> TaskScheduler::batchJobSchedule(const ScheduledBatchJob& batchJob)
{
    if (batchJob.scheduleEnabled != 1)
        return std::nullopt;
    try {
        // A null column becomes an empty text; whether the five texts form a usable schedule is
        // decided by the parse below, and a throw there means no task.
        const CronFieldTexts fields { batchJob.scheduleMinutes.value_or(QString()),
                                      batchJob.scheduleHours.value_or(QString()),
                                      batchJob.scheduleDaysOfWeek.value_or(QString()),
                                      batchJob.scheduleDaysOfMonth.value_or(QString()),
                                      batchJob.scheduleMonths.value_or(QString()) };
        return TaskSchedule::fromFields(fields, true).parse();
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Not scheduling batch job \"") + batchJob.title + QStringLiteral("\": ")
                    + taskSchedulerErrorText(error));
        return std::nullopt;
    }
}

// Both reads come before anything is changed, so a read that throws leaves _cron and its tasks as
// they were. From the check of self onwards nothing suspends, so no other interface thread code
// sees a half-made set.
QCoro::Task<void> TaskScheduler::scheduleAll()
{
    QPointer<TaskScheduler> self(this);
    const QList<Job> jobs = co_await readJobs();
    const QList<ScheduledBatchJob> batchJobs = co_await readBatchJobs();
    if (!self)
        co_return;

    CronScheduler* cron = taskSchedulerNewCron();
    for (const Job& job : jobs) {
        // The task holds a copy of the row as read by this build, so later edits to the job take
        // effect only after a rebuild.
        if (const auto expression = jobSchedule(job))
            cron->addTask(*expression, [job] { return fireJob(job); });
    }
    for (const ScheduledBatchJob& batchJob : batchJobs) {
        if (batchJob.scheduleEnabled != 1)
            continue;
        if (const auto expression = batchJobSchedule(batchJob))
            cron->addTask(*expression, [batchJob] { return fireBatchJob(batchJob); });
    }
    cron->setParent(this);
    cron->start();
    // The old tasks stay in force up to this moment.
    if (CronScheduler* old = std::exchange(_cron, cron)) {
        old->close();
        old->deleteLater();
    }
    _started = true;
}

// The job is taken by value so that the coroutine keeps its own copy across suspensions. Parent
// and children run strictly one after another in the list's order, and the result of runJob is
// ignored: children are run even when the parent reports false.
QCoro::Task<void> TaskScheduler::fireJob(Job job)
{
    appLogInfo(QStringLiteral("Task running for job: ") + job.title.valueOr(QString()));
    // The children as they stand now: they never hold tasks of their own.
    const QList<Job> children = co_await Job::getChildJobs(job);
    co_await Hooks::runJob(job, JobRunTrigger::scheduled);
    for (const Job& child : children) {
        // A child that was deleted meanwhile is left out.
        if (!child.id.hasValue())
            continue;
        co_await Hooks::runJob(child, JobRunTrigger::scheduled);
    }
}

QCoro::Task<void> TaskScheduler::fireBatchJob(ScheduledBatchJob batchJob)
{
    // A batch job with id 0 has no claim to take, and runClaimedBatchJob skips the release for it
    // by the same test. The two conditions must stay alike, or a claim would be kept or given back
    // wrongly.
    if (batchJob.id != 0 && !Hooks::claimBatchRun(batchJob.id)) {
        appLogInfo(QStringLiteral("Batch job still running, skipping this scheduled run: ") + batchJob.title);
        co_return;
    }
    // Detached, so the cron task completes without waiting for the batch job to finish; the claim
    // then guards against an overlapping run.
    runDetached(runClaimedBatchJob(batchJob), QStringLiteral("Scheduled batch job"));
}

QCoro::Task<void> TaskScheduler::runClaimedBatchJob(ScheduledBatchJob batchJob)
{
    try {
        // The exception is caught here so that control still reaches the release below; a claim
        // left behind would make later scheduled runs skip this batch job.
        co_await Hooks::runBatchJob(batchJob);
    } catch (const std::exception& error) {
        appLogError(QStringLiteral("Scheduled batch job \"") + batchJob.title + QStringLiteral("\" failed: ")
                    + taskSchedulerErrorText(error));
    }
    if (batchJob.id != 0)
        Hooks::releaseBatchRun(batchJob.id);
}

} // namespace cirrodesk
