/*
 * Asks the rclone daemon about jobs: status, statistics, finished transfers and the normalized
 * form of an fs string. useDaemon binds the replaceable function members to the daemon versions,
 * each of which posts one command through API and decodes the JSON reply. Failures never leave as
 * exceptions from a bad reply: they are logged and turned into a failed status, a default item, an
 * empty list or no value.
 */
#include "controller/job_status_source.h"

#include "controller/api.h"
#include "model/job_status.h"
#include "model/stats_item.h"
#include "model/transferred_item.h"
#include "util/dprint.h"

namespace cirrodesk {

namespace {

using Json = nlohmann::ordered_json;

// Builds the statistics group name of a job: id 7 gives "job/7". Statistics and transfers both use
// it, so they address the same group.
QString groupOf(qint64 jobId) { return QStringLiteral("job/") + QString::number(jobId); }

} // namespace

// Run this before calling the members if the daemon is to answer; it overwrites whatever functions
// they held.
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
    // Prepared up front so that every failure path returns the requested id with success false;
    // the paths differ only in finished and error.
    JobStatus failed;
    failed.id = jobId;
    failed.success = false;
    Json body = Json::object();
    body["jobid"] = jobId;
    const RcResponse response = co_await API::post(QStringLiteral("job/status"), body);
    QString errorText;
    // True for a transport failure and also for status 0 without error text, which is why a
    // substitute message is needed.
    if (!response.hasStatus()) {
        errorText = response.errorText.isEmpty() ? QStringLiteral("No answer from the daemon") : response.errorText;
    } else if (!response.isOk()) {
        API::logError(QStringLiteral("Failed to get job ") + QString::number(jobId)
                      + QStringLiteral(" status. Status Code: ") + QString::number(response.statusCode));
        // An HTTP status other than 200 ends the job from the caller's view. With status 500, for
        // instance, the result is finished with "Status Code: 500" in its error.
        failed.finished = true;
        failed.error = QStringLiteral("Failed to get job status. Status Code: ") + QString::number(response.statusCode);
        co_return failed;
    } else {
        // Both the body's parsing and the conversion can throw, so the try block covers the two
        // together.
        try {
            co_return JobStatus::fromJson(response.json());
        } catch (const std::exception& error) {
            errorText = QString::fromUtf8(error.what());
        }
    }
    // handleTooManyOpenFiles logs the error itself when it answers true, so the ordinary log line
    // is written only when it answers false.
    if (!API::handleTooManyOpenFiles(QStringLiteral("getJobStatus"), errorText))
        API::logOperationError(QStringLiteral("getJobStatus"), errorText);
    // No usable answer says nothing about the job itself, so it stays unfinished, unlike the HTTP
    // error above.
    failed.finished = false;
    failed.error = errorText;
    co_return failed;
}

QCoro::Task<StatsItem> JobStatusSource::daemonCoreStatsJob(qint64 jobId)
{
    Json body = Json::object();
    body["group"] = groupOf(jobId).toStdString();
    const RcResponse response = co_await API::post(QStringLiteral("core/stats"), body);
    QString errorText;
    if (response.transportFailed()) {
        errorText = response.errorText;
    } else if (!response.isOk()) {
        API::logError(QStringLiteral("Failed to fetch stats. Status Code: ") + QString::number(response.statusCode));
        // The caller gets a default item here as well as after a transport or decoding error; the
        // reason appears only in the log.
        co_return StatsItem {};
    } else {
        try {
            co_return StatsItem::fromJson(response.json());
        } catch (const std::exception& error) {
            errorText = QString::fromUtf8(error.what());
        }
    }
    if (!API::handleTooManyOpenFiles(QStringLiteral("coreStatsJob"), errorText))
        API::logOperationError(QStringLiteral("coreStatsJob"), errorText);
    co_return StatsItem {};
}

QCoro::Task<QList<TransferredItem>> JobStatusSource::daemonFetchTransferredJob(qint64 jobId,
                                                                               QSet<QString> destinations,
                                                                               BackupCopiesHandler onBackupCopies)
{
    Json body = Json::object();
    // An id of -1 stands for no particular job: the group is left out and the request is not
    // limited to one.
    if (jobId != -1)
        body["group"] = groupOf(jobId).toStdString();
    const RcResponse response = co_await API::post(QStringLiteral("core/transferred"), body);
    QString errorText;
    if (response.transportFailed()) {
        errorText = response.errorText;
    } else if (!response.isOk()) {
        API::logError(QStringLiteral("Failed to fetch transferred. Status Code: ")
                      + QString::number(response.statusCode));
        co_return QList<TransferredItem> {};
    } else {
        try {
            Json answer = response.json();
            // A reply that is no object or lacks "transferred" counts as an empty list, not as an
            // error.
            Json entries = answer.is_object() && answer.contains("transferred") ? answer["transferred"] : Json::array();
            QList<TransferredItem> items;
            if (entries.is_array()) {
                // Works on the raw entries before they are converted below. The handler therefore
                // hears of the names before the caller receives the items, and is not called for
                // an empty set.
                const QSet<QString> names = markBackupCopies(entries, destinations);
                if (!names.isEmpty() && onBackupCopies)
                    onBackupCopies(names);
                for (const Json& entry : entries)
                    items.append(TransferredItem::fromJson(entry));
            }
            // Reached with an empty list too when "transferred" holds something other than an
            // array.
            co_return items;
        } catch (const std::exception& error) {
            errorText = QString::fromUtf8(error.what());
        }
    }
    if (!API::handleTooManyOpenFiles(QStringLiteral("fetchTransferredJob"), errorText))
        API::logOperationError(QStringLiteral("fetchTransferredJob"), errorText);
    co_return QList<TransferredItem> {};
}

QCoro::Task<std::optional<QString>> JobStatusSource::daemonFetchNormalizedFs(QString fs)
{
    Json body = Json::object();
    body["fs"] = fs.toStdString();
    const RcResponse response = co_await API::post(QStringLiteral("operations/fsinfo"), body);
    if (response.transportFailed()) {
        // Failures here are logged as warnings and skip the open-files check that the job queries
        // make.
        appLogWarning(QStringLiteral("fetchNormalizedFs: ") + fs + QStringLiteral(": ") + response.errorText);
        co_return std::nullopt;
    }
    if (!response.isOk()) {
        appLogWarning(QStringLiteral("fetchNormalizedFs: ") + fs + QStringLiteral(" answered ")
                      + QString::number(response.statusCode));
        co_return std::nullopt;
    }
    try {
        const Json answer = response.json();
        auto text = [&](const char* key) -> std::optional<QString> {
            // The order matters: operator[] on a const JSON object requires the key to exist, so
            // contains must come first. A missing or non-string value gives none instead of
            // throwing.
            if (!answer.is_object() || !answer.contains(key) || !answer[key].is_string())
                return std::nullopt;
            return QString::fromStdString(answer[key].get<std::string>());
        };
        co_return normalizedFsString(text("Name"), text("Root"));
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("fetchNormalizedFs: ") + fs + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
}

} // namespace cirrodesk
