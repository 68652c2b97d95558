/*
 * Sends the reads of job monitoring to the rclone daemon. Three of the four only forward to the
 * API layer; the fs lookup builds its own request and turns each failure it meets into a log line
 * and an empty result. Callers go through static hooks, so a replaced hook acts on the whole
 * process until useDaemon points all four back here.
 */
#include "jobs/job_status_source.h"

#include "rc/api_job_status.h"
#include "rc/api_transport.h"
#include "rc/rclone_path.h"
#include "rc/job_status.h"
#include "rc/stats_item.h"
#include "rc/transferred_item.h"
#include "base/dprint.h"
#include "base/json_read.h"

#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

using Json = nlohmann::ordered_json;

} // namespace

void JobStatusSource::useDaemon()
{
    getJobStatus = [](qint64 jobId) { return daemonGetJobStatus(jobId); };
    coreStatsJob = [](qint64 jobId) { return daemonCoreStatsJob(jobId); };
    fetchTransferredJob = [](qint64 jobId, QSet<QString> destinations, BackupCopiesHandler onBackupCopies) {
        return daemonFetchTransferredJob(jobId, std::move(destinations), std::move(onBackupCopies));
    };
    fetchNormalizedFs = [](QString fs) { return daemonFetchNormalizedFs(std::move(fs)); };
}

QCoro::Task<JobStatus> JobStatusSource::daemonGetJobStatus(qint64 jobId)
{
    // Only rclone's "job not found" ends a job; other failures are transient.
    co_return co_await API::getJobStatus(jobId);
}

QCoro::Task<StatsItem> JobStatusSource::daemonCoreStatsJob(qint64 jobId)
{
    co_return co_await API::coreStatsJob(jobId);
}

QCoro::Task<QList<TransferredItem>> JobStatusSource::daemonFetchTransferredJob(qint64 jobId,
                                                                               QSet<QString> destinations,
                                                                               BackupCopiesHandler onBackupCopies)
{
    // No request for job id -1, which would answer every group's transfers.
    co_return co_await API::fetchTransferredJob(jobId, std::move(destinations), std::move(onBackupCopies));
}

// Takes fs by value because the log lines still use it after the request was awaited, when a
// caller's reference could have gone.
QCoro::Task<std::optional<QString>> JobStatusSource::daemonFetchNormalizedFs(QString fs)
{
    Json body = Json::object();
    body["fs"] = fs.toStdString();
    const RcReply response = co_await API::call(QStringLiteral("operations/fsinfo"), body);
    // Checked before the HTTP status so that the log carries the error text of a failed transfer,
    // and the status code only where an answer came.
    if (response.transportFailed()) {
        appLogWarning(QStringLiteral("fetchNormalizedFs: ") + fs + QStringLiteral(": ") + response.errorText);
        co_return std::nullopt;
    }
    if (!response.isOk()) {
        appLogWarning(QStringLiteral("fetchNormalizedFs: ") + fs + QStringLiteral(" answered ")
                      + QString::number(response.statusCode));
        co_return std::nullopt;
    }
    // Reading the body can throw; caught here, an unreadable answer becomes nullopt like the other
    // failures instead of reaching the awaiting coroutine.
    try {
        const Json& answer = response.json();
        co_return normalizedFsString(jsonread::lenient::text(answer, "Name"), jsonread::lenient::text(answer, "Root"));
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("fetchNormalizedFs: ") + fs + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
}

} // namespace cirrodesk
