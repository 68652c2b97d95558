/*
 * Turns a row's status, retry availability and times into a button state, a text or a time value.
 * Nothing here keeps state or reads the clock: the caller passes the current time to
 * retryWaitText, together with a due time such as the one transferRowNextAttempt finds.
 */
#include "transfers/transfer_retry.h"

#include "jobs/job_run_attempts.h"
#include "l10n/app_localizations.h"

#include <cmath>

namespace cirrodesk {

RetryButton retryButtonFor(TransferJobStatus status, RetryAvailability availability, bool isFileRow,
                           bool isJobManagerJob)
{
    if (isFileRow)
        return RetryButton::hidden;
    // A failed job row keeps its button whatever the availability, greyed out unless a retry is
    // available. A cancelled one hides it for batchStep and noRecordedCall. This test stands
    // before the job manager test, so a failed job manager job still shows the button.
    if (status == TransferJobStatus::failed)
        return availability == RetryAvailability::available ? RetryButton::enabled : RetryButton::disabled;
    if (status != TransferJobStatus::canceled)
        return RetryButton::hidden;
    if (isJobManagerJob)
        return RetryButton::hidden;
    switch (availability) {
    case RetryAvailability::available:
        return RetryButton::enabled;
    case RetryAvailability::alreadyStarted:
        return RetryButton::disabled;
    case RetryAvailability::batchStep:
    case RetryAvailability::noRecordedCall:
        break;
    }
    return RetryButton::hidden;
}

QString retryUnavailableMessage(const AppLocalizations& texts, RetryAvailability availability)
{
    switch (availability) {
    case RetryAvailability::batchStep:
        return texts.jobRetryUnavailableBatch();
    case RetryAvailability::alreadyStarted:
        return texts.jobRetryAlreadyStarted();
    default:
        return texts.jobRetryUnavailable();
    }
}

std::optional<QString> retryResumeHint(const AppLocalizations& texts, std::optional<JobGroupType> type)
{
    if (type
        && (*type == JobGroupType::copy || *type == JobGroupType::move || *type == JobGroupType::upload
            || *type == JobGroupType::download))
        return texts.jobRetryResumeHint();
    return std::nullopt;
}

QString retryWaitText(const AppLocalizations& texts, const QDateTime& now, const QDateTime& nextAttempt)
{
    const qint64 ms = now.msecsTo(nextAttempt);
    // Rounding up keeps 0 for an attempt that is due or past: 2001 ms gives 3, 1 ms gives 1.
    const qint64 seconds = ms <= 0 ? 0 : qint64(std::ceil(double(ms) / 1000.0));
    if (seconds < 1)
        return texts.transferRetrying();
    return texts.transferRetryingIn(int(seconds));
}

QString transferTimeShort(const std::optional<QDateTime>& time)
{
    if (!time || !time->isValid() || time->toMSecsSinceEpoch() <= 0)
        return QString();
    return time->toLocalTime().toString(QStringLiteral("MM-dd HH:mm"));
}

QString transferTimeFull(const std::optional<QDateTime>& time)
{
    if (!time || !time->isValid() || time->toMSecsSinceEpoch() <= 0)
        return QString();
    return time->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

std::optional<QDateTime> transferCompletedAt(const TransferJob& row)
{
    if (row.isChild) {
        const TransferJobStatus status = row.statusInfo().status;
        if (status == TransferJobStatus::queued || status == TransferJobStatus::running)
            return std::nullopt;
    }
    // A job row's end time passes through whatever its status; only file rows are checked against
    // it.
    return row.endTime;
}

std::optional<QDateTime> transferRowNextAttempt(const TransferJob& row)
{
    if (row.isChild)
        return std::nullopt;
    // The registry's group goes first; the group the row was built from stands in when the
    // registry no longer holds the job.
    const auto group = row.jobGroupInfo();
    return JobRunAttempts::nextAttemptOf(group ? group.get() : row.listGroup.get());
}

} // namespace cirrodesk
