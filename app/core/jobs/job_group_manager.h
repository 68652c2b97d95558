#pragma once

#include "rc/job_group_type.h"
#include "jobs/retry_spec.h"
#include "base/async_mutex.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace cirrodesk {

class JobGroupInfo;

// The registry of transfer groups by "job/<id>". rclone numbers its jobs from
// 1 again in every run, so lookups that must not mix runs pass the session id.
class JobGroupManager {
public:
    struct NewGroup {
        QString jobGroupIdString;
        JobGroupType jobGroupType = JobGroupType::none;
        QString sessionId;
        QDateTime startTime;
        QString srcRemote;
        QString dstRemote;
        QString srcPath;
        bool isDirectory = false;
        bool visible = true;
        std::optional<QString> jobName;
        std::optional<qint64> jobManagerJobId;
        std::optional<RetrySpec> retrySpec;
    };

    // The installed registry (AppServices), else the process-wide one.
    static JobGroupManager& instance();
    // Installs a registry owned elsewhere (not owned); nullptr restores the
    // process-wide one.
    static void setInstance(JobGroupManager* manager);
    // Tests only: the next instance() without an installed one is a new,
    // empty registry.
    static void resetForTests();

    JobGroupManager() = default;
    ~JobGroupManager();
    JobGroupManager(const JobGroupManager&) = delete;
    JobGroupManager& operator=(const JobGroupManager&) = delete;

    QCoro::Task<void> addJobGroupInfo(std::shared_ptr<JobGroupInfo> group);
    // Registers a group read back from the database only when its id string
    // is free: it never takes the place of a group of this process (a job of
    // the current daemon run that reuses the number), and the newest stored
    // run of a number stays. Answers whether it was registered.
    QCoro::Task<bool> addStoredJobGroupInfo(std::shared_ptr<JobGroupInfo> group);
    QCoro::Task<std::shared_ptr<JobGroupInfo>> getJobGroupInfo(QString jobGroupIdString);
    std::shared_ptr<JobGroupInfo> getJobGroupInfoNoWait(const QString& jobGroupIdString,
                                                        const QString& sessionId = QString()) const;
    // Creates a new group and stores it, replacing any group of that id.
    QCoro::Task<std::shared_ptr<JobGroupInfo>> addOrUpdateJobGroupInfo(NewGroup spec);
    QCoro::Task<void> removeAllJobGroupInfos();

private:
    QHash<QString, std::shared_ptr<JobGroupInfo>> _groups;
    AsyncMutex _lock;
};

} // namespace cirrodesk
