#pragma once

#include "base/hook.h"
#include "base/async_mutex.h"
#include "base/observable.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace cirrodesk {

class JobGroupInfo;

using JobGroupInfoList = QList<std::shared_ptr<JobGroupInfo>>;

// The Transfers list: every transfer group the Transfers tab shows, newest
// first. Merges each job's core/transferred answers into its group, saves a
// group when its job ends and brings the saved groups of earlier runs back
// at start.
class CoreTransferredNotifier {
public:
    // The installed notifier (AppServices), else the process-wide one; the
    // first use of an instance here starts its load of the saved groups.
    static CoreTransferredNotifier& instance();
    // Installs a notifier owned elsewhere (not owned); nullptr restores the
    // process-wide one.
    static void setInstance(CoreTransferredNotifier* notifier);
    // Tests only: the next instance() without an installed one is a new one.
    static void resetForTests();

    CoreTransferredNotifier() = default;
    ~CoreTransferredNotifier();
    CoreTransferredNotifier(const CoreTransferredNotifier&) = delete;
    CoreTransferredNotifier& operator=(const CoreTransferredNotifier&) = delete;

    // Emits changed() on every publication (the groups change in place).
    ObservableNotifier& notifier() { return _notifier; }
    const JobGroupInfoList& groups() const { return _groups; }

    // Fetches and merges the job's transferred files, saves the group when
    // asked and publishes the list. The job's own group may be given, so a
    // group of another daemon run under the same number is never touched;
    // otherwise the registry's group of that number is used. Never throws.
    QCoro::Task<void> coreTransferred(qint64 jobId, bool saveToDatabase = false,
                                      std::shared_ptr<JobGroupInfo> group = nullptr);
    // Writes one row per job and daemon run and the group's items. Failures
    // are dropped.
    QCoro::Task<void> _saveTransferredJobToDb(std::shared_ptr<JobGroupInfo> group);
    // The saving fetches (saveToDatabase) that have not ended yet.
    int savesInFlight() const { return _savesInFlight; }
    // Runs once.
    QCoro::Task<void> _loadCompletedJobsFromDatabase();
    bool isLoaded() const { return _loaded; }

    int countErrorsForJob(qint64 jobId) const;
    // Groups of the id string with errors (the Transfers rows' error count).
    int errorCountByJob(const QString& jobGroupIdString) const;
    void clearAllTransferredJobs();
    // Takes these groups out of the list (the registry keeps them).
    void removeTransferredJobs(const JobGroupInfoList& groups);
    void toggleExpand(qint64 jobId);

    // Whether a group that enters the list starts expanded; answers the
    // negation of the "collapse transfer groups" setting once settings exist.
    static inline Hook<bool()> transferGroupsStartExpanded { "CoreTransferredNotifier::transferGroupsStartExpanded", [] { return true; } };

private:
    void publish(JobGroupInfoList groups);
    QCoro::Task<void> coreTransferredUnguarded(qint64 jobId, bool saveToDatabase, std::shared_ptr<JobGroupInfo> group);
    QCoro::Task<void> publishGroup(std::shared_ptr<JobGroupInfo> group);

    ObservableNotifier _notifier;
    JobGroupInfoList _groups;
    AsyncMutex _lock;
    bool _loading = false;
    bool _loaded = false;
    int _savesInFlight = 0;
};

} // namespace cirrodesk
