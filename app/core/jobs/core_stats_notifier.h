#pragma once

#include "base/hook.h"
#include "rc/stats_item.h"
#include "base/async_mutex.h"
#include "base/observable.h"

#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace cirrodesk {

class JobGroupInfo;

// One entry of the list of running jobs' statistics.
struct JobStatsItemJobId {
    qint64 jobId = 0;
    StatsItem stats;
    bool isExpanded = true;
    bool operator==(const JobStatsItemJobId&) const = default;
};

// The latest statistics of every running job, applied to the jobs' transfer
// groups; reports a group's first error to the user once. Its list is also
// the application's list of running rclone jobs.
class CoreStatsNotifier {
public:
    // The installed notifier (AppServices), else the process-wide one.
    static CoreStatsNotifier& instance();
    // Installs a notifier owned elsewhere (not owned); nullptr restores the
    // process-wide one.
    static void setInstance(CoreStatsNotifier* notifier);
    // Tests only: the next instance() without an installed one is a new one.
    static void resetForTests();

    CoreStatsNotifier() = default;
    ~CoreStatsNotifier();
    CoreStatsNotifier(const CoreStatsNotifier&) = delete;
    CoreStatsNotifier& operator=(const CoreStatsNotifier&) = delete;

    Observable<QList<JobStatsItemJobId>>& state() { return _state; }
    const QList<JobStatsItemJobId>& jobs() const { return _state.value(); }
    bool isTracked(qint64 jobId) const { return _tracked.contains(jobId); }

    void addJob(qint64 jobId) { _tracked.insert(jobId); }
    QCoro::Task<void> removeJob(qint64 jobId);
    // Fetches and applies one core/stats answer. The job's own group may be
    // given (the monitor does), else the registry's group of that number is
    // used. Never throws.
    QCoro::Task<void> coreStat(qint64 jobId, std::shared_ptr<JobGroupInfo> group = nullptr);
    void toggleExpand(qint64 jobId);

    // The dialogs and look-ups that belong to other parts of the application;
    // do nothing (or answer "unknown") until those parts install theirs.
    static inline Hook<void(const QString& title, const QString& message)> showNetworkErrorDialog { "CoreStatsNotifier::showNetworkErrorDialog",
        [](const QString&, const QString&) {} };
    static inline Hook<void(const QString& errorText)> showDropboxDotFileDialog { "CoreStatsNotifier::showDropboxDotFileDialog", [](const QString&) {} };
    static inline Hook<void(qint64 jobId, const QString& errorText)> showDriveUploadLimitDialog { "CoreStatsNotifier::showDriveUploadLimitDialog",
        [](qint64, const QString&) {} };
    static inline Hook<QString(const QString& remoteName)> remoteType { "CoreStatsNotifier::remoteType", [](const QString&) {
        return QString();
    } };
    static inline Hook<bool(const QString& remoteName)> isGoogleDriveRemote { "CoreStatsNotifier::isGoogleDriveRemote", [](const QString&) {
        return false;
    } };
    static inline Hook<QString(qint64 jobId)> jobErrorText { "CoreStatsNotifier::jobErrorText", realDefault, [](qint64 jobId) {
        return QStringLiteral("Job ") + QString::number(jobId) + QStringLiteral(" encountered error(s). Please check the logs.");
    } };

    static bool isDriveUploadLimitError(const QString& text);

private:
    QCoro::Task<void> coreStatLocked(qint64 jobId, std::shared_ptr<JobGroupInfo> group);

    Observable<QList<JobStatsItemJobId>> _state;
    QSet<qint64> _tracked;
    AsyncMutex _lock;
};

} // namespace cirrodesk
