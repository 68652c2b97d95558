#pragma once

// What the job manager asks of the parts that are built apart from it: the
// job dialog, the job dry run and the batch jobs. The composition root
// installs them; until then the job manager lists no batch jobs and the
// buttons that need those parts do nothing.

#include "base/hook.h"
#include "db/job.h"
#include "job_manager/job_list_entries.h"
#include "jobs/job_editor_state.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace cirrodesk {

struct JobManagerHooks {
    // Which job dialog opens; the job to edit, or none to add one; called
    // after a save.
    struct JobDialogRequest {
        JobDialogType dialogType = JobDialogType::sync;
        std::optional<Job> job;
        std::function<void()> onSaved;
    };
    static inline Hook<void(QWidget* context, JobDialogRequest request)> showJobDialog {
        "JobManagerHooks::showJobDialog", [](QWidget*, JobDialogRequest) {} };
    // The dry run of a job and its child jobs with the offer to run after
    // it; true when the user chose to run.
    static inline Hook<QCoro::Task<bool>(QPointer<QWidget> context, Job job, QList<Job> childJobs)> showJobDryRun {
        "JobManagerHooks::showJobDryRun",
        [](QPointer<QWidget>, Job, QList<Job>) -> QCoro::Task<bool> { co_return false; } };

    // Every batch job row of every connection.
    static inline Hook<QCoro::Task<QList<JobManagerBatchRow>>()> readBatchJobs {
        "JobManagerHooks::readBatchJobs",
        []() -> QCoro::Task<QList<JobManagerBatchRow>> { co_return QList<JobManagerBatchRow> {}; } };
    // The batch editor on a batch job, or on a new one (none) with the
    // explorer panels' places as its defaults; onSaved after a save.
    static inline Hook<void(QWidget* context, std::optional<qint64> batchJobId, std::function<void()> onSaved)>
        showBatchEditor { "JobManagerHooks::showBatchEditor",
                          [](QWidget*, std::optional<qint64>, std::function<void()>) {} };
    // Runs a batch job in the live monitor; onCompleted after a successful run.
    static inline Hook<void(QWidget* context, qint64 batchJobId, std::function<void()> onCompleted)> runBatchJob {
        "JobManagerHooks::runBatchJob", [](QWidget*, qint64, std::function<void()>) {} };
    static inline Hook<void(QWidget* context, qint64 batchJobId)> dryRunBatchJob {
        "JobManagerHooks::dryRunBatchJob", [](QWidget*, qint64) {} };
    static inline Hook<void(QWidget* context, qint64 batchJobId)> showBatchHistory {
        "JobManagerHooks::showBatchHistory", [](QWidget*, qint64) {} };
    // Copies a batch job under the next free title; deletes one and rebuilds
    // the schedules.
    static inline Hook<QCoro::Task<void>(qint64 batchJobId)> duplicateBatchJob {
        "JobManagerHooks::duplicateBatchJob", [](qint64) -> QCoro::Task<void> { co_return; } };
    static inline Hook<QCoro::Task<void>(qint64 batchJobId)> deleteBatchJob {
        "JobManagerHooks::deleteBatchJob", [](qint64) -> QCoro::Task<void> { co_return; } };
};

} // namespace cirrodesk
