#pragma once

// What the job scheduler does with batch jobs: read the batch jobs of a
// connection with their schedules, and run one due batch job to its end,
// recording its history and sending its notifications. The claim that keeps
// a batch job from running twice is BatchRuns'.

#include "jobs/task_scheduler.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

namespace cirrodesk {

QCoro::Task<QList<ScheduledBatchJob>> readScheduledBatchJobs(QString connectionName);

// Runs the batch job as it is stored now. Throws when it cannot be read or
// its runner cannot be made; the scheduler logs that.
QCoro::Task<void> runScheduledBatchJob(ScheduledBatchJob batchJob);

// Cancels the scheduled runs of this process with the reason given; each
// records its end as cancelled, with that reason as its error message.
void cancelScheduledBatchRuns(const QString& reason);
// The scheduled runs of this process that have not recorded their end yet.
int scheduledBatchRunsActive();

} // namespace cirrodesk
