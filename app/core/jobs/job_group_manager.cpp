/*
 * Holds the transfer groups in a hash that maps an id string to a shared record. The coroutine
 * methods take the async mutex before touching the hash, while getJobGroupInfoNoWait reads it
 * directly for callers that cannot await. Callers share ownership of a record, so replacing or
 * clearing an entry does not destroy a group still held elsewhere.
 */
#include "jobs/job_group_manager.h"

#include "jobs/job_group_info.h"
#include "base/service_slot.h"

namespace cirrodesk {

namespace {
ServiceSlot<JobGroupManager> g_jobGroupManagerSlot;
} // namespace

JobGroupManager& JobGroupManager::instance() { return g_jobGroupManagerSlot.get(); }

void JobGroupManager::setInstance(JobGroupManager* manager) { g_jobGroupManagerSlot.install(manager); }

void JobGroupManager::resetForTests() { g_jobGroupManagerSlot.resetForTests(); }

JobGroupManager::~JobGroupManager() { g_jobGroupManagerSlot.uninstall(this); }

QCoro::Task<void> JobGroupManager::addJobGroupInfo(std::shared_ptr<JobGroupInfo> group)
{
    auto guard = co_await _lock.lock();
    if (group)
        _groups.insert(group->jobGroupIdString, group);
}

QCoro::Task<bool> JobGroupManager::addStoredJobGroupInfo(std::shared_ptr<JobGroupInfo> group)
{
    auto guard = co_await _lock.lock();
    if (!group)
        co_return false;
    // The check and the insert happen under one lock, so no other locked insert can claim the id
    // in between.
    if (_groups.contains(group->jobGroupIdString))
        co_return false;
    _groups.insert(group->jobGroupIdString, group);
    co_return true;
}

QCoro::Task<std::shared_ptr<JobGroupInfo>> JobGroupManager::getJobGroupInfo(QString jobGroupIdString)
{
    auto guard = co_await _lock.lock();
    std::shared_ptr<JobGroupInfo> group = _groups.value(jobGroupIdString);
    co_return group;
}

std::shared_ptr<JobGroupInfo> JobGroupManager::getJobGroupInfoNoWait(const QString& jobGroupIdString,
                                                                     const QString& sessionId) const
{
    auto group = _groups.value(jobGroupIdString);
    // Runs are told apart only when both sides name a session; if either id is empty, the group is
    // returned as a match.
    if (group && !sessionId.isEmpty() && !group->sessionId.isEmpty() && group->sessionId != sessionId)
        return nullptr;
    return group;
}

QCoro::Task<std::shared_ptr<JobGroupInfo>> JobGroupManager::addOrUpdateJobGroupInfo(NewGroup spec)
{
    auto guard = co_await _lock.lock();
    JobGroupInfo::Options options;
    options.isDirectory = spec.isDirectory;
    options.jobManagerJobId = spec.jobManagerJobId;
    options.jobName = spec.jobName;
    options.retrySpec = spec.retrySpec;
    options.sessionId = spec.sessionId;
    // The first argument is the destination path, left empty because NewGroup carries none.
    auto group = std::make_shared<JobGroupInfo>(QString(), spec.dstRemote, spec.jobGroupIdString, spec.jobGroupType,
                                                spec.srcPath, spec.srcRemote, spec.startTime, spec.visible, options);
    _groups.insert(spec.jobGroupIdString, group);
    co_return group;
}

QCoro::Task<void> JobGroupManager::removeAllJobGroupInfos()
{
    auto guard = co_await _lock.lock();
    _groups.clear();
}

} // namespace cirrodesk
