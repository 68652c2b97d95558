/*
 * Gathers the transferred items of rclone jobs into their groups and keeps the published list of
 * those groups. For a live job, coreTransferred fetches and merges the items, saves the run when
 * asked, and publishGroup places the group in the list. Stored runs come in by the other path: the
 * first instance() starts a load that rebuilds finished groups and adds those not yet listed. Both
 * paths change the list under _lock, and each change goes through publish, which also sends the
 * signal. The list holds shared pointers, so a change to a group shows in the list at once, but
 * views hear of it only through publish.
 */
#include "jobs/core_transferred_notifier.h"
#include "base/detached_task.h"
#include "rc/rclone_values.h"

#include "jobs/job_group_manager.h"
#include "jobs/job_status_source.h"
#include "db/db_job_group_info.h"
#include "db/db_transferred_item.h"
#include "base/global.h"
#include "base/service_slot.h"
#include "jobs/job_group_info.h"
#include "jobs/job_run_completion.h"

#include <algorithm>

namespace cirrodesk {

namespace {

ServiceSlot<CoreTransferredNotifier> g_coreTransferredNotifierSlot;

// Keeps a missing value apart from 0 or an empty text, so that the load gets "none" back through
// toOptional.
template <class T>
DbField<T> dbOptional(const std::optional<T>& value)
{
    if (value)
        return DbField<T>(*value);
    return DbField<T>(std::nullopt);
}

// A stored or reported time written again in ISO 8601; none when it does not
// parse.
std::optional<QString> reformatTime(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const auto time = dbvalue::parseTime(*text);
    if (!time || !time->isValid())
        return std::nullopt;
    return dbvalue::isoLocal(*time);
}

// Accepts exactly two parts with a whole number as the second: "job/12" passes, "job/abc" and
// "job/1/2" do not. The first part is not looked at.
bool isJobIdString(const QString& idString)
{
    const QStringList parts = idString.split(QLatin1Char('/'));
    if (parts.size() != 2)
        return false;
    bool ok = false;
    parts.at(1).toLongLong(&ok);
    return ok;
}

// The sort is stable, so groups with the same start time keep their order and do not swap places
// between updates.
void sortNewestFirst(JobGroupInfoList& list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a->startTime > b->startTime; });
}

} // namespace

CoreTransferredNotifier& CoreTransferredNotifier::instance()
{
    CoreTransferredNotifier& notifier = g_coreTransferredNotifierSlot.get();
    // The load runs on in the background, so the list may still lack the stored runs when this
    // returns. The two flags keep later calls from starting a second load.
    if (!notifier._loading && !notifier._loaded)
        runDetached(notifier._loadCompletedJobsFromDatabase(), QStringLiteral("Loading the completed jobs"));
    return notifier;
}

void CoreTransferredNotifier::setInstance(CoreTransferredNotifier* notifier)
{
    g_coreTransferredNotifierSlot.install(notifier);
}

void CoreTransferredNotifier::resetForTests() { g_coreTransferredNotifierSlot.resetForTests(); }

CoreTransferredNotifier::~CoreTransferredNotifier() { g_coreTransferredNotifierSlot.uninstall(this); }

void CoreTransferredNotifier::publish(JobGroupInfoList groups)
{
    // The list is replaced before the signal goes out, so a slot called directly by it already
    // reads the new groups.
    _groups = std::move(groups);
    emit _notifier.changed();
}

QCoro::Task<void> CoreTransferredNotifier::coreTransferred(qint64 jobId, bool saveToDatabase,
                                                           std::shared_ptr<JobGroupInfo> group)
{
    // Counted from before the first suspension until after the catch block, so the number covers
    // the fetch and the publishing as well as the database write, and an exception cannot leave it
    // raised.
    if (saveToDatabase)
        ++_savesInFlight;
    try {
        co_await coreTransferredUnguarded(jobId, saveToDatabase, std::move(group));
    } catch (...) {
        // The group keeps what it had; the list stays as last published.
    }
    if (saveToDatabase)
        --_savesInFlight;
}

QCoro::Task<void> CoreTransferredNotifier::coreTransferredUnguarded(qint64 jobId, bool saveToDatabase,
                                                                    std::shared_ptr<JobGroupInfo> group)
{
    if (!group)
        group = co_await JobGroupManager::instance().getJobGroupInfo(statsGroupOfJob(jobId));
    if (!group)
        co_return;
    const JobGroupType type = group->jobGroupType;
    if (!group->dstFsResolved
        && (type == JobGroupType::sync || type == JobGroupType::copy || type == JobGroupType::move)) {
        // Set before the wait, so that a second call for the group does not ask again meanwhile.
        // It also stays set when the destination is empty or the request fails: there is one
        // attempt per group.
        group->dstFsResolved = true;
        const QString dst = group->dstRemotePathFormatted();
        if (!dst.isEmpty())
            group->normalizedDstFs = co_await JobStatusSource::fetchNormalizedFs(dst);
    }
    QSet<QString> destinations;
    if (group->normalizedDstFs)
        destinations.insert(*group->normalizedDstFs);
    // The handler holds the group weakly, so it does not keep it alive and does nothing once the
    // group is gone.
    std::weak_ptr<JobGroupInfo> weak = group;
    JobStatusSource::BackupCopiesHandler onBackupCopies = [weak](const QSet<QString>& names) {
        if (auto g = weak.lock())
            g->addBackupCopies(names);
    };
    const QList<TransferredItem> answer = co_await JobStatusSource::fetchTransferredJob(jobId, destinations, onBackupCopies);
    mergeTransferredItems(group->items, answer);
    // A finished delete or rename with exactly one item loses that item; with two or more they all
    // stay. This comes before the save, so the stored run has no item row either.
    if (group->finished && (type == JobGroupType::delete_ || type == JobGroupType::rename) && group->items.size() == 1)
        group->items.clear();
    // Looks at this answer and not at the merged items, which may still hold entries from earlier
    // calls.
    if (group->finished && answer.isEmpty())
        group->showSingleItemInSource();
    // The save swallows its own errors, so the group is published even when nothing could be
    // stored.
    if (saveToDatabase)
        co_await _saveTransferredJobToDb(group);
    co_await publishGroup(group);
}

// Leads to one of three results: a number not yet listed goes to the front, a running group that
// reuses the number of a finished one goes to the front and replaces it, and any other update
// takes the place of the old entry. The lock keeps this from interleaving with the merge at the
// end of the database load.
QCoro::Task<void> CoreTransferredNotifier::publishGroup(std::shared_ptr<JobGroupInfo> group)
{
    auto guard = co_await _lock.lock();
    try {
        JobGroupInfoList list = _groups;
        bool matched = false;
        bool lastMatchedWasFinished = false;
        for (auto& entry : list) {
            if (entry->jobGroupIdString != group->jobGroupIdString)
                continue;
            // A finished entry whose number now belongs to a running group means a new job, which
            // starts with the default expansion. Otherwise a new object takes over the expansion
            // of the entry it replaces, so that an update does not undo the user's toggle.
            const bool restarted = entry->finished && !group->finished;
            if (entry != group)
                group->isExpanded = restarted ? transferGroupsStartExpanded() : entry->isExpanded;
            else if (restarted)
                group->isExpanded = transferGroupsStartExpanded();
            matched = true;
            // Has to be read before the next line overwrites the entry, as entry refers into the
            // list. With several entries of one number, the last of them decides.
            lastMatchedWasFinished = entry->finished && entry != group;
            entry = group;
        }
        if (!matched) {
            group->isExpanded = transferGroupsStartExpanded();
            list.prepend(group);
            publish(list);
            co_return;
        }
        if (lastMatchedWasFinished && !group->finished) {
            // A new job reuses the number of listed groups: they leave the
            // list (their stored rows stay) and the running group goes first.
            JobGroupInfoList fresh;
            fresh.append(group);
            // Every entry of this number is the given group by now, so skipping the number removes
            // the repeats: "job/2", "job/1", "job/1" becomes "job/1", "job/2".
            for (const auto& entry : list)
                if (entry->jobGroupIdString != group->jobGroupIdString)
                    fresh.append(entry);
            publish(fresh);
            co_return;
        }
        // The same group may have replaced several entries of its number.
        JobGroupInfoList unique;
        // The group keeps its first position and later repeats are dropped; entries of other
        // numbers pass through untouched.
        for (const auto& entry : list)
            if (entry != group || !unique.contains(group))
                unique.append(entry);
        publish(unique);
    } catch (...) {
    }
}

// Builds the row and its item rows completely from the group before the only suspension, so that
// what is stored is one consistent moment of a group that may still be changing.
QCoro::Task<void> CoreTransferredNotifier::_saveTransferredJobToDb(std::shared_ptr<JobGroupInfo> group)
{
    if (!group)
        co_return;
    try {
        DbJobGroupInfo row;
        // Job numbers start over with another daemon run, so the run's id is stored beside the
        // number; the load compares both to tell such runs apart.
        row.sessionId = jobGroupRunId(*group);
        row.jobGroupIdString = group->jobGroupIdString;
        row.jobManagerJobId = dbOptional(group->jobManagerJobId);
        row.jobName = dbOptional(group->jobName);
        row.srcRemote = group->srcRemote;
        row.srcPath = group->srcPath;
        row.dstRemote = group->dstRemote;
        row.dstPath = group->dstPath;
        row.jobGroupType = jobGroupTypeLabel(group->jobGroupType);
        row.setStartTimeAsDateTime(group->startTime);
        // A group that is still running is stored without an end time, even if it holds one.
        row.setEndTimeAsDateTime(group->finished ? group->endTime : std::nullopt);
        row.bytes = group->bytes;
        // A stopped job is stored with the total it was working towards, so
        // that its row reads the same after the next start.
        row.totalBytes = group->plannedTotalBytes();
        row.speed = group->currentSpeedBps();
        row.transfers = group->transfers;
        row.totalTransfers = group->totalTransfers;
        row.transferTime = group->transferTime;
        row.errors = group->errors;
        row.isCancelJob = group->isCancelJob;
        row.visible = group->visible;
        row.endReason = dbOptional(group->endReason);
        row.deletes = group->deletes;
        row.renames = group->renames;
        // Copy the items before the first suspension: the group keeps changing.
        const QList<TransferredItem> items = group->items.values();

        QList<DbTransferredItem> rows;
        rows.reserve(items.size());
        for (const TransferredItem& item : items) {
            DbTransferredItem stored;
            stored.error = dbOptional(item.error);
            stored.name = dbOptional(item.name);
            stored.size = dbOptional(item.size);
            stored.bytes = dbOptional(item.bytes);
            // Unlike the other fields, a missing value is stored as false here and comes back as
            // false from the load.
            stored.checked = item.checked.value_or(false);
            stored.what = dbOptional(item.what);
            // A time that cannot be parsed is stored as missing rather than as the text received.
            stored.started_at = dbOptional(reformatTime(item.started_at));
            stored.completed_at = dbOptional(reformatTime(item.completed_at));
            stored.original_group_field = dbOptional(item.group);
            rows.append(std::move(stored));
        }
        // The run and its items in one transaction: never a run with part of them.
        co_await DbJobGroupInfo::saveWithItems(row, rows);
    } catch (...) {
        // Nothing of this save is stored; the group in memory is unchanged.
    }
}

QCoro::Task<void> CoreTransferredNotifier::_loadCompletedJobsFromDatabase()
{
    if (_loading || _loaded)
        co_return;
    // Set before the first suspension, so that an instance() call made during the database reads
    // finds the load already running.
    _loading = true;
    JobGroupInfoList loaded;
    try {
        const QList<DbJobGroupInfo> rows = co_await DbJobGroupInfo::getAll();
        for (const DbJobGroupInfo& row : rows) {
            // A row without a visibility value is treated like a hidden one and is neither
            // registered nor listed.
            if (!row.visible.hasValue() || !*row.visible)
                continue;
            JobGroupInfo::Options options;
            options.initialTotalBytes = row.totalBytes.valueOr(0);
            options.initialTransferTime = row.transferTime.valueOr(0);
            options.initialErrors = row.errors.valueOr(0);
            options.jobManagerJobId = row.jobManagerJobId.toOptional();
            options.jobName = row.jobName.toOptional();
            options.sessionId = row.sessionId.valueOr(QString());
            const auto start = row.startTimeAsDateTime();
            // Without a usable start time the run is dated to the start of 1970, which puts it at
            // the end of a list sorted newest first.
            const QDateTime startTime = start && start->isValid() ? *start : QDateTime::fromMSecsSinceEpoch(0).toLocalTime();
            auto group = std::make_shared<JobGroupInfo>(
                row.dstPath.valueOr(QString()), row.dstRemote.valueOr(QString()), row.jobGroupIdString.valueOr(QString()),
                row.jobGroupTypeEnum().value_or(JobGroupType::none), row.srcPath.valueOr(QString()),
                row.srcRemote.valueOr(QString()), startTime, true, options);
            group->totalTransfers = row.totalTransfers.valueOr(0);
            group->bytes = row.bytes.valueOr(0);
            group->transfers = row.transfers.valueOr(0);
            group->speed = row.speed.valueOr(0);
            group->finished = true;
            const auto end = row.endTimeAsDateTime();
            // An unreadable end time becomes none, although the group still counts as finished.
            group->endTime = end && end->isValid() ? end : std::nullopt;
            group->isExpanded = transferGroupsStartExpanded();
            group->isCancelJob = row.isCancelJob.valueOr(false);
            group->peakTotalBytes = group->totalBytes;
            group->endReason = row.endReason.toOptional();
            group->deletes = row.deletes.valueOr(0);
            group->renames = row.renames.valueOr(0);

            const QList<DbTransferredItem> stored = co_await row.getTransferredItems();
            for (const DbTransferredItem& s : stored) {
                // The name is the key under which the item is inserted below, so a row without one
                // has no place in the group.
                if (!s.name.hasValue())
                    continue;
                TransferredItem item;
                item.error = s.error.toOptional();
                item.name = s.name.toOptional();
                item.size = s.size.toOptional();
                item.bytes = s.bytes.toOptional();
                item.checked = s.checked.toOptional();
                item.what = s.what.toOptional();
                item.started_at = reformatTime(s.started_at.toOptional());
                item.completed_at = reformatTime(s.completed_at.toOptional());
                item.group = s.original_group_field.toOptional();
                group->items.insert(*s.name, item);
            }
            // Never replaces a group of this process under the same number.
            runDetached(JobGroupManager::instance().addStoredJobGroupInfo(group),
                        QStringLiteral("Storing a job group"));
            // Each visible group is handed to the registry above, but only those with a number
            // like "job/12" enter the list.
            if (isJobIdString(group->jobGroupIdString))
                loaded.append(group);
        }
    } catch (...) {
        // Whatever could not be read stays out of the list.
    }
    // Also reached after a failed read, with the groups finished up to then: if reading the fourth
    // row throws, the first three can still be listed.
    sortNewestFirst(loaded);
    {
        // The lock is taken only for the merge, so live jobs can be published during the slow
        // database reads. The list is therefore read here and not at the start of the load.
        auto guard = co_await _lock.lock();
        JobGroupInfoList list = _groups;
        bool changed = false;
        for (const auto& group : loaded) {
            // A running or reported group of the same job and run keeps its
            // place; stored runs of other daemon runs are listed beside it.
            const bool present = std::any_of(_groups.begin(), _groups.end(), [&](const auto& entry) {
                // Compared with the groups published so far and not with the growing copy, so
                // loaded runs are not checked against each other.
                return entry->jobGroupIdString == group->jobGroupIdString && entry->sessionId == group->sessionId;
            });
            if (present)
                continue;
            list.append(group);
            changed = true;
        }
        // Without a new entry the list stays as it is and no signal is sent.
        if (changed) {
            sortNewestFirst(list);
            publish(list);
        }
    }
    // Set after a failed read too, so a notifier does not repeat the load.
    _loaded = true;
    _loading = false;
}

int CoreTransferredNotifier::countErrorsForJob(qint64 jobId) const
{
    const QString idString = statsGroupOfJob(jobId);
    for (const auto& group : _groups) {
        if (group->jobGroupIdString != idString)
            continue;
        // The group's own errors count as one, however many there are, and each failed item adds
        // one: 5 group errors, 1 failed item in transfer and 2 failed finished items give 4. Only
        // the first listed group of the number is counted, and an unlisted job gives 0.
        int count = group->errors > 0 ? 1 : 0;
        for (const auto& item : group->transferringItems)
            count += item.hasError() ? 1 : 0;
        for (const auto& item : group->items.values())
            count += item.hasError() ? 1 : 0;
        return count;
    }
    return 0;
}

int CoreTransferredNotifier::errorCountByJob(const QString& jobGroupIdString) const
{
    // Counts groups and not errors: of two listed runs of "job/3", one with 4 errors and one with
    // none, the answer is 1.
    return int(std::count_if(_groups.begin(), _groups.end(), [&](const auto& group) {
        return group->jobGroupIdString == jobGroupIdString && group->errors > 0;
    }));
}

// Empties the list in memory only; the stored rows are not deleted here.
void CoreTransferredNotifier::clearAllTransferredJobs() { publish({}); }

void CoreTransferredNotifier::removeTransferredJobs(const JobGroupInfoList& groups)
{
    if (groups.isEmpty())
        return;
    JobGroupInfoList kept;
    kept.reserve(_groups.size());
    // Groups are matched by pointer and not by number, so another listed run with the same number
    // stays.
    for (const auto& group : _groups)
        if (!groups.contains(group))
            kept.append(group);
    // An unchanged size means none of the given groups was listed, and no signal is sent.
    if (kept.size() != _groups.size())
        publish(kept);
}

void CoreTransferredNotifier::toggleExpand(qint64 jobId)
{
    const QString idString = statsGroupOfJob(jobId);
    for (const auto& group : _groups)
        if (group->jobGroupIdString == idString)
            group->isExpanded = !group->isExpanded;
    // The flags were changed in the shared groups themselves, so the same list is published again
    // just to send the signal. Every listed run of this number is toggled, stored ones included.
    publish(_groups);
}

} // namespace cirrodesk
