#include "batch/batch_check.h"

#include "base/text.h"
#include "rc/batch_step_filter.h"
#include "rc/job_status.h"
#include "rc/api_job_status.h"
#include "rc/api_jobs.h"

#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

namespace cirrodesk {

namespace {

using CheckJson = nlohmann::ordered_json;

QStringList checkReportList(const CheckJson& output, const char* key)
{
    QStringList list;
    const auto it = output.find(key);
    if (it == output.end() || !it->is_array())
        return list;
    for (const CheckJson& element : *it)
        list.append(jsonText(element));
    return list;
}

QCoro::Task<void> checkStopJob(qint64 jobId)
{
    QCoro::Task<bool> stopping = API::cancelJob(jobId);
    co_await std::move(stopping);
}

} // namespace

CheckReport CheckReport::fromOutput(const nlohmann::ordered_json& output)
{
    CheckReport report;
    if (!output.is_object())
        return report;
    const auto success = output.find("success");
    report.success = success != output.end() && success->is_boolean() && success->get<bool>();
    const auto status = output.find("status");
    if (status != output.end() && !status->is_null())
        report.status = jsonText(*status);
    report.missingOnSrc = checkReportList(output, "missingOnSrc");
    report.missingOnDst = checkReportList(output, "missingOnDst");
    report.differ = checkReportList(output, "differ");
    report.error = checkReportList(output, "error");
    return report;
}

CheckStepOptions checkStepOptions(const BatchParameters& parameters)
{
    CheckStepOptions options;
    QStringList others;
    for (const QString& word : decodeBatchStringList(parameters.value(QStringLiteral("_flags")))) {
        if (word == QLatin1String("--one-way"))
            options.oneWay = true;
        else if (word == QLatin1String("--download"))
            options.download = true;
        else
            others.append(word);
    }
    QMap<QString, QString> copy = parameters.toMap();
    if (copy.contains(QStringLiteral("_flags"))) {
        CheckJson words = CheckJson::array();
        for (const QString& word : others)
            words.push_back(word.toStdString());
        copy.insert(QStringLiteral("_flags"), QString::fromStdString(words.dump()));
    }
    options.config = buildBatchStepConfigFromParams(copy);
    return options;
}

CheckReport checkReportOf(const JobStatus& status)
{
    if (status.success.value_or(false) && status.output && status.output->is_object())
        return CheckReport::fromOutput(*status.output);
    const QString error = status.error.value_or(QString());
    throw CheckFailed(error.isEmpty() ? QStringLiteral("check failed") : error);
}

QCoro::Task<CheckReport> runFolderCheck(QString srcFs, QString dstFs, std::optional<CustomFlagMap> config,
                                        std::optional<nlohmann::ordered_json> filter, bool oneWay, bool download,
                                        std::function<bool()> isCancelled, std::function<void(qint64 jobId)> onStarted)
{
    QCoro::Task<API::CheckStart> starting
        = API::startFolderCheck(srcFs, dstFs, download, std::move(config), std::move(filter), oneWay);
    const API::CheckStart start = co_await std::move(starting);
    if (!start.jobId) {
        const QString error = start.error.value_or(QString());
        throw CheckFailed(error.isEmpty() ? QStringLiteral("check could not be started") : error);
    }
    const qint64 jobId = *start.jobId;
    if (onStarted)
        onStarted(jobId);
    const auto cancelled = [&isCancelled] { return isCancelled && isCancelled(); };

    int failedReads = 0;
    for (;;) {
        if (cancelled()) {
            QCoro::Task<void> stopping = checkStopJob(jobId);
            co_await std::move(stopping);
            throw CheckCancelled();
        }
        QCoro::Task<JobStatus> reading = API::getJobStatus(jobId);
        const JobStatus status = co_await std::move(reading);
        if (status.finished.value_or(false)) {
            if (cancelled())
                throw CheckCancelled();
            co_return checkReportOf(status);
        }
        const QString error = status.error.value_or(QString());
        if (!status.success.value_or(false) && !error.isEmpty()) {
            if (++failedReads > FolderCheckPolling::failedReadLimit)
                throw CheckFailed(error);
        } else {
            failedReads = 0;
        }
        co_await QCoro::sleepFor(FolderCheckPolling::interval);
    }
}

} // namespace cirrodesk
