/*
 * Carries out actions on stored jobs and their runs: copying, deleting, finding and cancelling
 * runs, and gathering a job's family for the history. Several of them start from a job together
 * with the children its id list names. Job copies and deletions are prepared in memory and written
 * in one database transaction, while batch jobs go through BatchJob. After either change the tasks
 * are rescheduled, detached for jobs and awaited for batch jobs.
 */
#include "job_manager/job_manager_operations.h"

#include "base/detached_task.h"
#include "base/global.h"
#include "batch/batch_job.h"
#include "db/db_record.h"
#include "db/job_database.h"
#include "db/sql.h"
#include "db/sqlite_database.h"
#include "job_manager/job_list_entries.h"
#include "jobs/core_stats_notifier.h"
#include "jobs/job_group_info.h"
#include "jobs/job_group_manager.h"
#include "jobs/job_maintenance.h"
#include "jobs/job_run_attempts.h"
#include "jobs/job_run_hooks.h"
#include "rc/api_job_status.h"
#include "rc/rclone_values.h"

#include <QDateTime>
#include <QSqlDatabase>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace cirrodesk {

namespace {

const QString kJobManagerJobTable = QStringLiteral("job");
const QString kJobManagerHistoryTable = QStringLiteral("history");

QCoro::Task<void> jobManagerRescheduleTask()
{
    co_await JobRunHooks::rescheduleTasks();
}

void jobManagerRescheduleDetached()
{
    runDetached(jobManagerRescheduleTask(), QStringLiteral("Rescheduling after a job change"));
}

} // namespace

QList<Job> jobManagerJobAndChildren(const Job& job, const QList<Job>& all)
{
    QList<Job> family { job };
    for (const Job& child : jobListChildrenAmong(job, all)) {
        // A child row without a title is left out; the job itself stays in the family whatever its
        // title.
        if (child.title.hasValue())
            family.append(child);
    }
    return family;
}

QList<qint64> jobManagerRunningRcloneJobIds(const Job& job, const QList<Job>& all)
{
    QList<qint64> jobIds;
    for (const Job& member : jobManagerJobAndChildren(job, all)) {
        if (member.id.hasValue())
            jobIds.append(*member.id);
    }
    QList<qint64> rcloneJobIds;
    for (const JobStatsItemJobId& entry : CoreStatsNotifier::instance().jobs())
        rcloneJobIds.append(entry.jobId);
    const QString session = Global::rcloneRunId();
    // Two kinds of id meet here: jobIds are stored jobs, rcloneJobIds are runs in rclone. The
    // lambda links them by looking up a run's stats group in the current session and reading the
    // stored job id from it. A run without a known group gives nullopt.
    return rcloneJobsRunning(
        jobIds,
        [&session](qint64 rcloneJobId) -> std::optional<qint64> {
            const auto group = JobGroupManager::instance().getJobGroupInfoNoWait(statsGroupOfJob(rcloneJobId), session);
            if (!group)
                return std::nullopt;
            return group->jobManagerJobId;
        },
        rcloneJobIds);
}

bool jobManagerHasTrackedRun(const Job& job, const QList<Job>& children)
{
    if (job.id.hasValue() && JobRunAttempts::hasRunOfJob(*job.id))
        return true;
    return std::any_of(children.begin(), children.end(), [](const Job& child) {
        return child.id.hasValue() && JobRunAttempts::hasRunOfJob(*child.id);
    });
}

BisyncResyncQuestion bisyncResyncQuestionOf(const QList<History>& runs)
{
    QList<History> ordered = runs;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const History& a, const History& b) { return a.id.valueOr(0) > b.id.valueOr(0); });
    // The newest run that was not skipped decides, with a higher id counting as newer: 7 skipped
    // over 6 error gives failedBefore, 7 success over 6 error gives none. No runs, or skipped ones
    // alone, fall through to firstRun.
    for (const History& run : ordered) {
        const QString status = run.status.valueOr(QString());
        if (status == QStringLiteral("skipped"))
            continue;
        return status == QStringLiteral("error") ? BisyncResyncQuestion::failedBefore : BisyncResyncQuestion::none;
    }
    return BisyncResyncQuestion::firstRun;
}

QCoro::Task<BisyncResyncQuestion> bisyncResyncQuestionFor(qint64 jobId)
{
    co_return bisyncResyncQuestionOf(co_await History::getHistoryOfJob(jobId));
}

QCoro::Task<bool> cancelJobForRerun(qint64 rcloneJobId)
{
    // The flags are set and the attempt is cancelled before the awaited call, so code that runs
    // while the request is pending already finds them. Without a known group the request is sent
    // all the same.
    if (const auto group
        = JobGroupManager::instance().getJobGroupInfoNoWait(statsGroupOfJob(rcloneJobId), Global::rcloneRunId())) {
        group->isCancelJob = true;
        group->errorHandled = true;
    }
    JobRunAttempts::cancelRunOf(rcloneJobId);
    co_return co_await API::cancelJob(rcloneJobId);
}

QCoro::Task<qint64> duplicateJobWithChildren(Job job, QList<Job> allJobs, std::optional<QString> connectionName)
{
    QStringList taken;
    for (const Job& row : std::as_const(allJobs)) {
        // Child titles do not count as taken; the copied children share the title of the parent
        // copy anyway.
        if (!jobListIsChild(row))
            taken.append(row.title.valueOr(QString()));
    }
    const QString title = duplicateJobTitle(job.title.valueOr(QString()), taken);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));

    // The copy keeps what makes the job runnable, also the folder name of a
    // new-folder job and the new name of a rename job.
    auto copyOf = [&](const Job& source) {
        Job copy;
        copy.title = title;
        copy.type = source.type;
        copy.srcRemote = source.srcRemote;
        copy.srcPath = source.srcPath;
        copy.dstRemote = source.dstRemote;
        copy.dstPath = source.dstPath;
        copy.configJson = source.configJson;
        copy.createFolderName = source.createFolderName;
        copy.createFolderAutoGenerate = source.createFolderAutoGenerate;
        copy.renameNewName = source.renameNewName;
        copy.lastExecution = QStringLiteral("");
        copy.created = stamp;
        copy.lastUpdated = stamp;
        // The caller's connection goes to the whole copied family. Without one the field stays
        // unset; the source's own name is not taken over.
        if (connectionName)
            copy.connectionName = *connectionName;
        return copy;
    };

    QList<Job> childCopies;
    for (const Job& child : jobListChildrenAmong(job, allJobs)) {
        Job copy = copyOf(child);
        copy.isChildJob = QStringLiteral("true");
        childCopies.append(copy);
    }
    Job parentCopy = copyOf(job);
    parentCopy.isChildJob = QStringLiteral("false");

    // The copies land together or not at all: no child without its parent.
    auto work = [childCopies, parentCopy](QSqlDatabase& c) {
        return sql::transaction(c, [&c, &childCopies, &parentCopy]() -> qint64 {
            QList<qint64> childIds;
            nlohmann::json list = nlohmann::json::array();
            // Children go first because the parent's row needs their ids; the parent's id is then
            // written back to them. Children stored as 11 and 12 and a parent stored as 13 give
            // the list [11,12] and the parentId "13" in both children.
            for (const Job& copy : childCopies) {
                const qint64 id = sql::insert(c, kJobManagerJobTable, toDbValues(copy));
                childIds.append(id);
                list.push_back(id);
            }
            Job parent = parentCopy;
            parent.anotherAddTargetList = QString::fromStdString(list.dump());
            const qint64 parentId = sql::insert(c, kJobManagerJobTable, toDbValues(parent));
            for (qint64 id : std::as_const(childIds)) {
                sql::update(c, kJobManagerJobTable, { { QStringLiteral("parentId"), QString::number(parentId) } },
                            QStringLiteral("id = ?"), { id });
            }
            return parentId;
        });
    };
    const auto db = co_await JobDatabase::database();
    const qint64 parentId = co_await db->run(std::move(work));
    jobManagerRescheduleDetached();
    co_return parentId;
}

QCoro::Task<void> deleteJobWithChildren(Job job)
{
    // The children are those the stored list names, followed by the job itself, so the transaction
    // needs nothing but this list.
    QList<qint64> ids = jobListChildIds(job);
    if (job.id.hasValue())
        ids.append(*job.id);
    // Every row and its history go together or nothing does.
    auto work = [ids](QSqlDatabase& c) {
        sql::transaction(c, [&c, &ids]() {
            for (qint64 id : ids) {
                sql::remove(c, kJobManagerJobTable, QStringLiteral("id = ?"), { id });
                sql::remove(c, kJobManagerHistoryTable, QStringLiteral("jobId = ?"), { id });
            }
        });
    };
    const auto db = co_await JobDatabase::database();
    co_await db->run(std::move(work));
    jobManagerRescheduleDetached();
}

QCoro::Task<std::optional<qint64>> duplicateBatchJob(qint64 batchJobId)
{
    const std::optional<BatchJob> source = co_await BatchJob::get(batchJobId);
    if (!source)
        co_return std::nullopt;
    const QList<BatchJob> all = co_await BatchJob::getAll();
    QStringList taken;
    for (const BatchJob& row : all)
        taken.append(row.title.valueOr(QString()));
    BatchJob copy;
    copy.title = duplicateJobTitle(source->title.valueOr(QString()), taken);
    // The steps are copied as stored text without being parsed. The schedule comes along with its
    // enabled flag, which is why the copy needs the reschedule below. lastExecution is not copied,
    // as the copy has not run yet.
    copy.stepsJson = source->stepsJson;
    copy.created = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    copy.connectionName = source->connectionName;
    copy.description = source->description;
    copy.risk = source->risk;
    copy.scheduleEnabled = source->scheduleEnabled;
    copy.scheduleMinutes = source->scheduleMinutes;
    copy.scheduleHours = source->scheduleHours;
    copy.scheduleDaysOfWeek = source->scheduleDaysOfWeek;
    copy.scheduleDaysOfMonth = source->scheduleDaysOfMonth;
    copy.scheduleMonths = source->scheduleMonths;
    const qint64 id = co_await BatchJob::insert(copy);
    co_await jobManagerRescheduleTask();
    co_return id;
}

QCoro::Task<void> deleteBatchJob(qint64 batchJobId)
{
    // The removal is awaited first, so the rescheduling starts after the row is gone.
    co_await BatchJob::remove(batchJobId);
    co_await jobManagerRescheduleTask();
}

QCoro::Task<JobHistoryFamily> jobHistoryFamilyOf(Job job, QList<Job> allJobs)
{
    Job first = job;
    // A child leads to its parent's family. parentId is text, so it must parse as a number, and
    // the row read for it must have an id; otherwise the job itself stays first.
    if (jobListIsChild(job) && job.parentId.hasValue()) {
        bool ok = false;
        const qint64 parentId = job.parentId->toLongLong(&ok);
        if (ok) {
            const Job parent = co_await Job::get(parentId);
            if (parent.id.hasValue())
                first = parent;
        }
    }
    JobHistoryFamily family;
    family.jobs.append(first);
    int count = 0;
    for (const Job& child : jobListChildrenAmong(first, allJobs)) {
        ++count;
        family.jobs.append(child);
        // count is the child's index in family.jobs, where 0 is the first job: a match on the
        // second child gives tab 2. The match goes by destination remote and path, not by id.
        if (child.dstRemote == job.dstRemote && child.dstPath == job.dstPath)
            family.initialTab = count;
    }
    co_return family;
}

} // namespace cirrodesk
