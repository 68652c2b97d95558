/*
 * Fetches the statistics of a running rclone job and applies each answer to the published list and
 * to the job's transfer group, then reports the group's first error through one of the dialog
 * hooks. A job has to be added with addJob first, because coreStat ignores numbers that are not
 * tracked. coreStat and removeJob take the same lock across their suspensions, so an answer still
 * under way cannot bring back an entry that was just removed.
 */
#include "jobs/core_stats_notifier.h"
#include "rc/rclone_values.h"

#include "jobs/job_group_manager.h"
#include "jobs/job_status_source.h"
#include "jobs/job_group_info.h"
#include "base/service_slot.h"

#include <memory>

namespace cirrodesk {

namespace {
ServiceSlot<CoreStatsNotifier> g_coreStatsNotifierSlot;
} // namespace

CoreStatsNotifier& CoreStatsNotifier::instance() { return g_coreStatsNotifierSlot.get(); }

void CoreStatsNotifier::setInstance(CoreStatsNotifier* notifier) { g_coreStatsNotifierSlot.install(notifier); }

void CoreStatsNotifier::resetForTests() { g_coreStatsNotifierSlot.resetForTests(); }

CoreStatsNotifier::~CoreStatsNotifier() { g_coreStatsNotifierSlot.uninstall(this); }

bool CoreStatsNotifier::isDriveUploadLimitError(const QString& text)
{
    // Both the error code and the sentence must appear, in this exact case; one alone is not
    // enough.
    return !text.isEmpty() && text.contains(QLatin1String("userRateLimitExceeded"))
        && text.contains(QLatin1String("User rate limit exceeded"));
}

QCoro::Task<void> CoreStatsNotifier::removeJob(qint64 jobId)
{
    // Waits for a coreStat in progress, whose answer could otherwise append the entry again after
    // its removal.
    auto guard = co_await _lock.lock();
    _tracked.remove(jobId);
    QList<JobStatsItemJobId> list = _state.value();
    list.removeIf([jobId](const JobStatsItemJobId& entry) { return entry.jobId == jobId; });
    _state.set(list);
}

void CoreStatsNotifier::toggleExpand(qint64 jobId)
{
    QList<JobStatsItemJobId> list = _state.value();
    for (auto& entry : list)
        if (entry.jobId == jobId)
            entry.isExpanded = !entry.isExpanded;
    _state.set(list);
}

QCoro::Task<void> CoreStatsNotifier::coreStat(qint64 jobId, std::shared_ptr<JobGroupInfo> group)
{
    auto guard = co_await _lock.lock();
    try {
        co_await coreStatLocked(jobId, std::move(group));
    } catch (...) {
        // What was already published or applied stays.
    }
}

QCoro::Task<void> CoreStatsNotifier::coreStatLocked(qint64 jobId, std::shared_ptr<JobGroupInfo> group)
{
    // Tested under the lock: a call that waited behind removeJob finds its number gone and ends.
    if (!_tracked.contains(jobId))
        co_return;
    const StatsItem stats = co_await JobStatusSource::coreStatsJob(jobId);
    // A failed read comes back empty: keep the job's last known numbers (in
    // the list and in its group) rather than showing zero bytes and files.
    if (stats == StatsItem {})
        co_return;

    // Read after the fetch, so that a toggleExpand made during the wait is in this copy and is not
    // overwritten.
    QList<JobStatsItemJobId> list = _state.value();
    bool found = false;
    for (auto& entry : list)
        if (entry.jobId == jobId) {
            entry.stats = stats;
            found = true;
        }
    if (!found)
        list.append(JobStatsItemJobId { jobId, stats, true });
    _state.set(list);

    if (!group)
        group = co_await JobGroupManager::instance().getJobGroupInfo(statsGroupOfJob(jobId));
    if (!group)
        co_return;
    group->updateStats(stats);

    // A missing error count is treated as no error.
    if (group->errorHandled || !stats.errors || *stats.errors <= 0)
        co_return;
    // Set before any dialog, so that later answers, which still carry the error count, stay
    // silent.
    group->errorHandled = true;
    const QString errorText = stats.lastError.value_or(QStringLiteral("Error"));
    group->lastError = errorText;
    if (group->isCancelJob) {
        showNetworkErrorDialog(QStringLiteral("Job Canceled"),
                               QStringLiteral("Job ") + QString::number(jobId) + QStringLiteral(" was canceled by user"));
        co_return;
    }
    if (!group->showErrorDialog)
        co_return;
    // "box:docs" gives "box"; text without a colon, or with one at position 0, is used whole.
    const int colon = group->dstRemote.indexOf(QLatin1Char(':'));
    const QString dstRemoteName = colon > 0 ? group->dstRemote.left(colon) : group->dstRemote;
    // These special dialogs need both the error text and the kind of destination to match; the
    // same text from another remote gets the general dialog.
    if (stats.lastError && stats.lastError->contains(QLatin1String("disallowed"))
        && remoteType(dstRemoteName).toLower() == QLatin1String("dropbox")) {
        showDropboxDotFileDialog(errorText);
    } else if (isDriveUploadLimitError(errorText) && isGoogleDriveRemote(dstRemoteName)) {
        showDriveUploadLimitDialog(jobId, errorText);
    } else {
        showNetworkErrorDialog(QStringLiteral("Network Error"), jobErrorText(jobId));
    }
}

} // namespace cirrodesk
