/*
 * Asks the rclone daemon about jobs, stops them, and reads or sets the bandwidth limit. A call
 * posts one request and sorts the reply: the transport failed, the daemon answered with an error
 * status, or the answer can be used. Failures are logged and turned into a plain value such as
 * false, an empty list or none, so a caller that polls does not have to catch a bad answer. In the
 * job queries, transport and decoding errors are first offered to handleTooManyOpenFiles() and
 * logged as ordinary errors only if it does not take them.
 */
#include "rc/api_job_status.h"
#include "rc/api_transport.h"
#include "rc/job_status.h"
#include "rc/stats_item.h"
#include "rc/transferred_item.h"
#include "rc/rc_error_text.h"
#include "rc/rclone_values.h"

#include "base/dprint.h"

#include <nlohmann/json.hpp>

namespace cirrodesk {

using Json = nlohmann::ordered_json;

namespace API {
QCoro::Task<std::optional<QString>> _bwLimit(Json body);
} // namespace API

namespace {

// rclone's own answer for an id it does not know (or no longer keeps).
bool isJobNotFound(const RcReply& response)
{
    // The case is recognised by its message text. A reply without an error text does not match, so
    // the job is not taken as gone.
    return response.error.value_or(QString()).contains(QStringLiteral("job not found"));
}

} // namespace

// True means that rclone accepted the stop request; it does not say that the job has already
// ended.
QCoro::Task<bool> API::cancelJob(std::optional<qint64> jobId)
{
    Json body = Json::object();
    // Without an id the key is still sent, with the value null.
    body["jobid"] = jobId ? Json(*jobId) : Json();
    const RcReply response = co_await call(QStringLiteral("job/stop"), body);
    if (response.transportFailed()) {
        logOperationError(QStringLiteral("cancelJob"), response.errorText);
        co_return false;
    }
    if (!response.isOk()) {
        logError(QStringLiteral("Failed to cancel job. Status Code: ") + QString::number(response.statusCode));
        co_return false;
    }
    co_return true;
}

// A status comes back in every case: the daemon's own when it can be read, otherwise one built
// here with the error text.
QCoro::Task<JobStatus> API::getJobStatus(qint64 jobId)
{
    Json body = Json::object();
    body["jobid"] = jobId;
    const RcReply response = co_await call(QStringLiteral("job/status"), body);
    QString errorText;
    if (response.transportFailed()) {
        errorText = response.errorText;
    } else if (!response.isOk()) {
        const QString code = QString::number(response.statusCode);
        logError(QStringLiteral("Failed to get job ") + QString::number(jobId) + QStringLiteral(" status. Status Code: ")
                 + code);
        // Only rclone's "job not found" ends the job; an auth failure, a proxy
        // error or a restarting daemon says nothing about it, so the job keeps
        // running and is asked again.
        const bool gone = isJobNotFound(response);
        co_return JobStatus::make(jobId, gone, false, QStringLiteral("Failed to get job status. Status Code: ") + code);
    } else {
        try {
            co_return JobStatus::fromJson(response.json());
        } catch (const std::exception& error) {
            errorText = QString::fromUtf8(error.what());
        }
    }
    if (!handleTooManyOpenFiles(QStringLiteral("getJobStatus"), errorText))
        logOperationError(QStringLiteral("getJobStatus"), errorText);
    // The second argument is false because a lost connection or an unreadable body does not prove
    // that the job has ended.
    co_return JobStatus::make(jobId, false, false, errorText);
}

// The group limits the numbers to this job; without it core/stats would answer the totals of the
// whole daemon. A default StatsItem stands for a failure of any kind.
QCoro::Task<StatsItem> API::coreStatsJob(qint64 jobId)
{
    Json body = Json::object();
    body["group"] = statsGroupOfJob(jobId).toStdString();
    const RcReply response = co_await call(QStringLiteral("core/stats"), body);
    QString errorText;
    if (response.transportFailed()) {
        errorText = response.errorText;
    } else if (!response.isOk()) {
        logError(QStringLiteral("Failed to fetch stats. Status Code: ") + QString::number(response.statusCode));
        co_return StatsItem();
    } else {
        try {
            co_return StatsItem::fromJson(response.json());
        } catch (const std::exception& error) {
            errorText = QString::fromUtf8(error.what());
        }
    }
    if (!handleTooManyOpenFiles(QStringLiteral("coreStatsJob"), errorText))
        logOperationError(QStringLiteral("coreStatsJob"), errorText);
    co_return StatsItem();
}

QCoro::Task<QList<TransferredItem>> API::fetchTransferredJob(qint64 jobId, QSet<QString> destinations,
                                                             std::function<void(const QSet<QString>&)> onBackupCopies)
{
    // Without a job there is no group to ask for; an empty body would answer
    // the transfers of every job.
    if (jobId == -1)
        co_return QList<TransferredItem>();
    Json body = Json::object();
    body["group"] = statsGroupOfJob(jobId).toStdString();
    const RcReply response = co_await call(QStringLiteral("core/transferred"), body);
    QString errorText;
    if (response.transportFailed()) {
        errorText = response.errorText;
    } else if (!response.isOk()) {
        logError(QStringLiteral("Failed to fetch transferred. Status Code: ") + QString::number(response.statusCode));
        co_return QList<TransferredItem>();
    } else {
        try {
            const Json& answer = response.json();
            // The entries are copied out of the const answer so that markBackupCopies() gets a
            // list it can change. Anything that is not an object is dropped here, before the
            // marking and the conversion.
            Json entries = Json::array();
            if (answer.is_object() && answer.contains("transferred") && answer["transferred"].is_array())
                for (const Json& entry : answer["transferred"])
                    if (entry.is_object())
                        entries.push_back(entry);
            // Has to run before the items are built, so that whatever it marks in the entries is
            // there when fromJson() reads them.
            const QSet<QString> backups = markBackupCopies(entries, destinations);
            // The callback is skipped when there is nothing to report. It runs before the list is
            // returned and inside the try block, so an exception from it is handled like an
            // unreadable answer and an empty list comes back.
            if (!backups.isEmpty() && onBackupCopies)
                onBackupCopies(backups);
            QList<TransferredItem> items;
            for (const Json& entry : entries)
                items.append(TransferredItem::fromJson(entry));
            co_return items;
        } catch (const std::exception& error) {
            errorText = QString::fromUtf8(error.what());
        }
    }
    if (!handleTooManyOpenFiles(QStringLiteral("fetchTransferredJob"), errorText))
        logOperationError(QStringLiteral("fetchTransferredJob"), errorText);
    co_return QList<TransferredItem>();
}

// The body decides what the call does: with a rate, core/bwlimit sets the limit and reports it;
// with an empty object it just reports the current one. None stands for a failure or an answer
// without a usable rate.
QCoro::Task<std::optional<QString>> API::_bwLimit(Json body)
{
    RcRequestOptions options;
    options.idleLimit = timeLimits.standard;
    const RcReply response = co_await call(QStringLiteral("core/bwlimit"), body, options);
    if (response.transportFailed()) {
        appLogWarning(QStringLiteral("core/bwlimit error: ") + response.errorText);
        co_return std::nullopt;
    }
    if (!response.isOk()) {
        appLogWarning(QStringLiteral("core/bwlimit failed: status ") + QString::number(response.statusCode)
                      + QLatin1Char(' ') + QString::fromUtf8(response.body));
        co_return std::nullopt;
    }
    try {
        const Json& answer = response.json();
        // An answer of another shape falls through to none without a log line.
        if (answer.is_object() && answer.contains("rate") && answer["rate"].is_string())
            co_return QString::fromStdString(answer["rate"].get<std::string>());
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("core/bwlimit error: ") + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

// The result is the rate from the daemon's answer, not the text that was passed in.
QCoro::Task<std::optional<QString>> API::setBwLimitRate(QString rate)
{
    Json body = Json::object();
    body["rate"] = rate.toStdString();
    co_return co_await _bwLimit(body);
}

QCoro::Task<std::optional<QString>> API::getBwLimitRate()
{
    co_return co_await _bwLimit(Json::object());
}

} // namespace cirrodesk
