#pragma once

#include "base/hook.h"
#include "rc/job_status.h"
#include "rc/stats_item.h"
#include "rc/transferred_item.h"

#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace cirrodesk {

// The daemon reads that job monitoring makes, as replaceable functions so
// tests can script the answers. None of them throws: failures come back as
// the values documented on each.
struct JobStatusSource {
    using BackupCopiesHandler = std::function<void(const QSet<QString>&)>;

    // The reads against the selected daemon, the defaults of the functions below.
    static QCoro::Task<JobStatus> daemonGetJobStatus(qint64 jobId);
    static QCoro::Task<StatsItem> daemonCoreStatsJob(qint64 jobId);
    static QCoro::Task<QList<TransferredItem>> daemonFetchTransferredJob(qint64 jobId, QSet<QString> destinations,
                                                                         BackupCopiesHandler onBackupCopies);
    static QCoro::Task<std::optional<QString>> daemonFetchNormalizedFs(QString fs);

    // job/status. Another HTTP status than 200 gives a finished, failed status
    // whose error reads "Failed to get job status. Status Code: <code>"; a
    // network failure or an unreadable answer an unfinished status carrying
    // the error text.
    static inline Hook<QCoro::Task<JobStatus>(qint64 jobId)> getJobStatus { "JobStatusSource::getJobStatus", realDefault,
        [](qint64 jobId) { return daemonGetJobStatus(jobId); } };
    // core/stats of the group "job/<id>"; the empty StatsItem on any failure.
    static inline Hook<QCoro::Task<StatsItem>(qint64 jobId)> coreStatsJob { "JobStatusSource::coreStatsJob", realDefault,
        [](qint64 jobId) { return daemonCoreStatsJob(jobId); } };
    // core/transferred of the group "job/<id>", backup copies marked against
    // the destinations and reported to onBackupCopies; empty on any failure.
    static inline Hook<QCoro::Task<QList<TransferredItem>>(qint64 jobId, QSet<QString> destinations,
                                                                    BackupCopiesHandler onBackupCopies)>
        fetchTransferredJob { "JobStatusSource::fetchTransferredJob", realDefault, [](qint64 jobId, QSet<QString> destinations, BackupCopiesHandler onBackupCopies) {
            return daemonFetchTransferredJob(jobId, std::move(destinations), std::move(onBackupCopies));
        } };
    // operations/fsinfo: the fs as the daemon names it; none on any failure.
    static inline Hook<QCoro::Task<std::optional<QString>>(QString fs)> fetchNormalizedFs { "JobStatusSource::fetchNormalizedFs", realDefault,
        [](QString fs) { return daemonFetchNormalizedFs(std::move(fs)); } };

    // Puts the daemon reads back in place.
    static void useDaemon();

};

} // namespace cirrodesk
