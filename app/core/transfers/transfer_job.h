#pragma once

// One row of the Transfers table and the display rules of its cells. A job
// row stands for one transfer group, a file row for one file of an expanded
// group. Rows are rebuilt from the Transfers list on every publication; the
// rules read the row and its own group and keep nothing.

#include "jobs/job_group_info.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace cirrodesk {

class AppLocalizations;

enum class TransferJobStatus { queued, running, successOperated, successNoOperation, failed, canceled };

// The Transferring tab's status filter, in the order of its buttons.
enum class TransfersFilter { all, running, failedOrCanceled, success };

// The filter of filter button i; `all` for an index out of range.
TransfersFilter transfersFilterFromIndex(int index);
// Whether a row of this status passes the filter.
bool transferStatusPasses(TransferJobStatus status, TransfersFilter filter);

struct TransferJobStatusInfo {
    TransferJobStatus status = TransferJobStatus::queued;
    QString label;
    bool hasError = false;
    QString errorText;

    bool operator==(const TransferJobStatusInfo&) const = default;
    // The status's tooltip (fixed English texts).
    QString statusExplain() const;
    // The label in the interface language; a file row's own error text as is.
    QString displayLabel(const AppLocalizations& t) const;
    // The tooltip in the interface language; an error's own text as is.
    QString displayExplain(const AppLocalizations& t) const;
};

struct TransferJob {
    qint64 jobId = 0;
    QString jobType; // the group's JobGroupType label
    QString srcRemotePath;
    QString dstRemotePath;
    qint64 bytes = 0;
    qint64 totalBytes = 0;
    double speed = 0; // bytes per second
    QString name;
    bool isChild = false;
    bool isExpanded = false;
    QDateTime startTime;
    std::optional<QDateTime> endTime;
    QString error;
    qint64 totalFiles = 0;
    qint64 doneFiles = 0;
    bool isFinish = false;
    QString jobName;
    bool isTransferred = false;
    bool isDeletion = false; // a file row of a file the job deleted
    // A file row from the job's in-progress report, for which no final
    // report came (rclone keeps the final reports of its last transfers only).
    bool isProgressReport = false;
    QString sessionId;
    // The group of the Transfers list this row was built from (never null
    // for rows that the list builds).
    std::shared_ptr<JobGroupInfo> listGroup;

    bool operator==(const TransferJob& other) const;

    // The group the registry holds for this row's job and daemon run; null
    // for a row of an earlier run that the registry no longer holds.
    std::shared_ptr<JobGroupInfo> jobGroupInfo() const;

    // The status by the job-row or file-row rule. The job-row rule counts
    // the errors of the row's own group only, so a group of another daemon
    // run under the same job number never colours this row.
    TransferJobStatusInfo statusInfo() const;
    // A cancelled job's row shows the share moved before the stop, never a
    // complete one; the size column shows what was moved of the planned total.
    double progress() const;
    QString displayPercentage() const;
    QString displaySpeed() const { return transferSpeedText(speed); }
    QString remainingTime() const;
    QString files() const;
    QString displaySize() const;
    QString receivedSize() const;
    QString srcPathText() const;
    QString dstPathText() const;
    RetryAvailability retryAvailability() const;
    // "yyyy/MM/dd HH:mm:ss"
    QString formattedStartTime() const;
    // The job cell's second line: the job name or "#" and the job id, cut
    // to 17 characters and "..." when longer than 20.
    QString jobCellName() const;
    // The name the job cell's tooltip shows whole.
    QString fullJobName() const;

    // A job row (not a file row) of a group that was cancelled.
    bool isCancelledJobRow() const;
    // A file row seen only in progress, of a job that has since ended
    // without an error and without being cancelled: the file was sent.
    bool sentWithEndedJob() const;

    // "1.50 kB/s": MB/s from 1048576 on, kB/s from 1024 on, else B/s; a
    // negative speed reads 0.
    static QString transferSpeedText(double bytesPerSecond);
    // A file's speed from its byte count and its start and end times.
    static double itemSpeed(const TransferredItem& item);
};

// The Transfers list as table rows: for each visible group its job row and,
// while the group is expanded, its file rows (files in progress first).
// Reconciles the groups' in-progress entries with their final reports.
// The catalogue's word for a row's job type label ("Copy", "Sync", ...); an
// unknown label as it is.
QString transferJobTypeText(const AppLocalizations& t, const QString& jobType);

QList<TransferJob> buildTransferRows(const QList<std::shared_ptr<JobGroupInfo>>& groups);

// Whether a row is shown under the filter: file rows only while their group
// is expanded and passes, job rows under `all` or when their group passes.
bool matchesTransferJob(const TransferJob& row, TransfersFilter filter);
// Sets the filter-match flag of every listed group to whether its job row
// passes the filter.
void applyTransfersFilter(const QList<std::shared_ptr<JobGroupInfo>>& groups, TransfersFilter filter);

} // namespace cirrodesk
