#pragma once

// What the user does to Transfers rows: cancel a running job, run a finished
// one again and clear the completed rows.

#include "transfers/transfer_job.h"

#include <QList>
#include <QPointer>

#include <qcoro/qcorotask.h>

class QObject;

namespace cirrodesk {

enum class TransferCancelOutcome {
    stopped,     // rclone stopped the job (or its wait for a retry ended)
    earlierRun,  // the row's group belongs to an earlier daemon run: nothing sent
    failed,      // rclone did not confirm the stop; the row is left as it was
    alreadyDone, // the job had ended on its own before the stop arrived
};

enum class TransferRetryOutcome { started, failed, earlierRun };

struct TransferActions {
    // Stops the row's job through job/stop and waits for rclone's answer.
    // Only a confirmed stop marks the group cancelled, so the row reads
    // "Canceled" once the job has really ended; a job that waits for its next
    // automatic attempt has its retry sequence ended instead.
    static QCoro::Task<TransferCancelOutcome> cancel(TransferJob row);
    // Runs the row's job again through the file operations' retry.
    static QCoro::Task<TransferRetryOutcome> retry(QPointer<QObject> context, TransferJob row);
    // The groups of the rows that are completed (any status but queued and
    // running) among the rows given, each once.
    static QList<std::shared_ptr<JobGroupInfo>> completedGroups(const QList<TransferJob>& rows);
    // Takes the groups out of the Transfers list and deletes their stored
    // runs, without waiting for the deletion. Running jobs are never given.
    static void clearGroups(const QList<std::shared_ptr<JobGroupInfo>>& groups);
};

} // namespace cirrodesk
