#pragma once

// Makes saved jobs and batch jobs start by themselves at the times their cron
// fields name. Only the main window schedules: a secondary window holds no
// tasks and passes every rebuild request on to the main window. A build reads
// the scheduled jobs and batch jobs of the selected connection, gives each a
// task and replaces the previous set of tasks as a whole; a build that fails
// leaves the previous tasks in force. Interface thread.

#include "base/hook.h"
#include "db/job.h"
#include "jobs/cron_expression.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace cirrodesk {

class CronScheduler;

// Who asks for a job to run.
enum class JobRunTrigger { manual, scheduled };

// What the scheduler reads of a batch job row.
struct ScheduledBatchJob {
    qint64 id = 0;
    QString title;
    int scheduleEnabled = 0; // 1 = on
    // The five schedule columns; none for null.
    std::optional<QString> scheduleMinutes;
    std::optional<QString> scheduleHours;
    std::optional<QString> scheduleDaysOfWeek;
    std::optional<QString> scheduleDaysOfMonth;
    std::optional<QString> scheduleMonths;
};

class TaskScheduler : public QObject {
    Q_OBJECT
public:
    TaskScheduler();
    ~TaskScheduler() override;

    static TaskScheduler& instance();
    static void setInstance(TaskScheduler* scheduler);
    // Tests only: the next instance() makes a fresh scheduler.
    static void resetForTests();

    // Builds the tasks once (main window only); completes when that build,
    // and any build asked for meanwhile, is done. A failed build throws.
    QCoro::Task<void> startScheduler();
    // Rebuilds every task from the database; a secondary window asks the main
    // window with "reschedule_tasks". Requests during a build lead to exactly
    // one further build. Never throws: a failure is logged and the previous
    // tasks stay.
    QCoro::Task<void> rescheduleTasks();
    // After the selected connection changed; nothing in a secondary window.
    QCoro::Task<void> rescheduleForConnectionChange();
    // Jobs and batch jobs of the selected connection with a valid, enabled
    // schedule; 0 in a secondary window.
    QCoro::Task<int> activeScheduleCount();

    // The jobs that can hold a task: parent jobs of the selected connection
    // (with none selected, the jobs without a connection name).
    static QCoro::Task<QList<Job>> readJobs();
    // The expression of a job's schedule; none when it has none or it cannot
    // be run (then the reason is logged).
    static std::optional<CronExpression> jobSchedule(const Job& job);
    static std::optional<CronExpression> batchJobSchedule(const ScheduledBatchJob& batchJob);

    bool isBuilding() const { return _building; }
    bool hasStarted() const { return _started; }
    // The scheduler of the tasks in force (null before the first build).
    CronScheduler* cron() const { return _cron; }

    struct Hooks {
        // Makes a new, empty scheduler of timed tasks.
        static inline Hook<CronScheduler*()> newCron { "TaskScheduler::Hooks::newCron", realDefault, nullptr };
        // Sends a message to the main window (this window's window client).
        static inline Hook<void(const QString&)> sendToMainWindow { "TaskScheduler::Hooks::sendToMainWindow",
            realDefault, nullptr };
        // Starts a job; true when it started. A refused scheduled start
        // records itself (the "skipped" history row).
        static inline Hook<QCoro::Task<bool>(Job, JobRunTrigger)> runJob { "TaskScheduler::Hooks::runJob",
            [](Job, JobRunTrigger) -> QCoro::Task<bool> { co_return false; } };
        // The batch jobs of a connection.
        static inline Hook<QCoro::Task<QList<ScheduledBatchJob>>(QString)> readBatchJobs {
            "TaskScheduler::Hooks::readBatchJobs",
            [](QString) -> QCoro::Task<QList<ScheduledBatchJob>> { co_return QList<ScheduledBatchJob> {}; } };
        // The claim that manual and scheduled runs of a batch job share:
        // false when the batch job is running already.
        static inline Hook<bool(qint64)> claimBatchRun { "TaskScheduler::Hooks::claimBatchRun",
            [](qint64) { return true; } };
        static inline Hook<void(qint64)> releaseBatchRun { "TaskScheduler::Hooks::releaseBatchRun", [](qint64) {} };
        // Runs one due batch job, records its history and notifies.
        static inline Hook<QCoro::Task<void>(ScheduledBatchJob)> runBatchJob { "TaskScheduler::Hooks::runBatchJob",
            [](ScheduledBatchJob) -> QCoro::Task<void> { co_return; } };
    };

private:
    QCoro::Task<void> scheduleAll();
    static QCoro::Task<QList<ScheduledBatchJob>> readBatchJobs();
    static QCoro::Task<void> fireJob(Job job);
    static QCoro::Task<void> fireBatchJob(ScheduledBatchJob batchJob);
    static QCoro::Task<void> runClaimedBatchJob(ScheduledBatchJob batchJob);

    CronScheduler* _cron = nullptr;
    bool _building = false;
    bool _started = false;
    bool _rebuildAsked = false;
};

} // namespace cirrodesk
