#pragma once

// What a Transfers row offers for running its job again, and the countdown
// of a job that waits for its next automatic attempt.

#include "jobs/job_group_info.h"
#include "transfers/transfer_job.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace cirrodesk {

class AppLocalizations;

enum class RetryButton { hidden, enabled, disabled };

RetryButton retryButtonFor(TransferJobStatus status, RetryAvailability availability, bool isFileRow,
                           bool isJobManagerJob);
// The tooltip of a disabled retry control.
QString retryUnavailableMessage(const AppLocalizations& texts, RetryAvailability availability);
// The tooltip of an enabled retry control; none for kinds that start over.
std::optional<QString> retryResumeHint(const AppLocalizations& texts, std::optional<JobGroupType> type);
// "Retrying in 3s", or "Retrying…" once the attempt is due: the seconds
// left are rounded up.
QString retryWaitText(const AppLocalizations& texts, const QDateTime& now, const QDateTime& nextAttempt);

// The time cells: "MM-dd HH:mm" in local time, empty without a time or for
// a time not after the epoch; the tooltip's "yyyy-MM-dd HH:mm:ss".
QString transferTimeShort(const std::optional<QDateTime>& time);
QString transferTimeFull(const std::optional<QDateTime>& time);
// The "Completed at" time of a row: none for a file still queued or running.
std::optional<QDateTime> transferCompletedAt(const TransferJob& row);
// The next automatic attempt a job row waits for; none for file rows.
std::optional<QDateTime> transferRowNextAttempt(const TransferJob& row);

} // namespace cirrodesk
