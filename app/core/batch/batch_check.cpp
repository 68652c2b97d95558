/*
 * Compares two folders through rclone and turns whichever answer comes back into one CheckReport.
 * runFolderCheck starts a job and polls it, and the finished job's output map goes through
 * checkReportOf to fromOutput. When the daemon lacks the method, runFolderCheckAsCommand takes
 * over and its text output goes through fromCombinedOutput. Differences are a normal result with
 * success false, while a check that could not run throws CheckFailed and a cancelled one
 * CheckCancelled. checkStepOptions turns a step's parameters into the switches and config that
 * runFolderCheck takes.
 */
#include "batch/batch_check.h"

#include "base/text.h"
#include "base/dprint.h"
#include "rc/batch_step_filter.h"
#include "rc/job_status.h"
#include "rc/api_job_status.h"
#include "rc/api_jobs.h"
#include "rc/api_core_command.h"
#include "rc/core_command_result.h"
#include "rc/dry_run_cancel_token.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTimer>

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
    // An element that is not a string is listed as its JSON text instead of throwing.
    for (const CheckJson& element : *it)
        list.append(jsonText(element));
    return list;
}

// Waits until the stop request is answered and drops its bool, so the check ends as cancelled
// whichever answer comes.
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
    // The type is tested before get<bool>(), which throws for anything but a boolean; a text
    // "true" therefore reads as false.
    report.success = success != output.end() && success->is_boolean() && success->get<bool>();
    const auto status = output.find("status");
    // A null is skipped because jsonText would write it as the word "null"; status then stays
    // empty.
    if (status != output.end() && !status->is_null())
        report.status = jsonText(*status);
    report.missingOnSrc = checkReportList(output, "missingOnSrc");
    report.missingOnDst = checkReportList(output, "missingOnDst");
    report.differ = checkReportList(output, "differ");
    report.error = checkReportList(output, "error");
    return report;
}

CheckReport CheckReport::fromCombinedOutput(const QString& output)
{
    static const QRegularExpression entry(QStringLiteral("^([=*+!-]) (.+)$"));
    CheckReport report;
    bool listed = false;
    for (const QString& line : output.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
        const QRegularExpressionMatch match = entry.match(line);
        if (!match.hasMatch())
            continue;
        // Set for "=" lines too, although they enter no list: even one equal file shows that the
        // comparison got under way.
        listed = true;
        const QChar sign = match.captured(1).at(0);
        const QString path = match.captured(2);
        if (sign == u'*')
            report.differ.append(path);
        else if (sign == u'+')
            report.missingOnDst.append(path);
        else if (sign == u'-')
            report.missingOnSrc.append(path);
        else if (sign == u'!')
            report.error.append(path);
    }
    // rclone's check command also ends with an error when it merely finds differences, so a
    // command failure counts only when no file was listed. Output with neither a listed file nor a
    // failure goes on and reads as "OK".
    if (!listed) {
        if (const std::optional<QString> failure = coreCommandFailure(output))
            throw CheckFailed(*failure);
    }
    // Unreadable files count as differences here: two "*" lines, one "+" and one "!" give 4, so
    // success is false and status is "4 differences found".
    const qsizetype differences = report.differenceCount();
    report.success = differences == 0;
    report.status = differences == 0 ? QStringLiteral("OK") : QStringLiteral("%1 differences found").arg(differences);
    return report;
}

namespace {

// The folder check through core/command, cancelled when isCancelled says so.
QCoro::Task<CheckReport> runFolderCheckAsCommand(QString srcFs, QString dstFs, std::optional<CustomFlagMap> config,
                                                 std::optional<nlohmann::ordered_json> filter, bool oneWay,
                                                 bool download, std::function<bool()> isCancelled)
{
    // rclone would read a location that begins with "-" as an option.
    if (srcFs.startsWith(u'-') || dstFs.startsWith(u'-'))
        throw CheckFailed(QStringLiteral("check could not be started: a location begins with \"-\""));
    // Said before the run: the command's own process would find a memory
    // remote empty and report every file of it missing.
    const QStringList locations { srcFs, dstFs };
    QCoro::Task<std::optional<QString>> reaching = API::remoteOutsideCommandReach(locations);
    if (const std::optional<QString> reason = co_await std::move(reaching))
        throw CheckFailed(*reason);
    auto token = std::make_shared<DryRunCancelToken>();
    // The timer lives in the coroutine's frame, so the polling also ends when the awaited command
    // throws. Its handler runs from the event loop while the coroutine waits, and reaches the
    // command through the shared token.
    QTimer watch;
    watch.setInterval(FolderCheckPolling::interval);
    QObject::connect(&watch, &QTimer::timeout, [token, isCancelled] {
        if (isCancelled && isCancelled())
            token->cancel();
    });
    watch.start();
    QCoro::Task<QString> running
        = API::runCheckWithCoreCommand(srcFs, dstFs, oneWay, download, std::move(config), std::move(filter), token);
    const QString output = co_await std::move(running);
    watch.stop();
    // Asked before the output is looked at, so that a cancelled command is not reported as a
    // failed one. isCancelled is asked once more because the batch may have been cancelled after
    // the last timer tick.
    if (token->isCancelled() || (isCancelled && isCancelled()))
        throw CheckCancelled();
    if (output.isEmpty())
        throw CheckFailed(QStringLiteral("check could not be run"));
    co_return CheckReport::fromCombinedOutput(output);
}

} // namespace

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
    // The two switches are taken out of a copy of _flags so that they do not reach the config as
    // well: "--one-way" and "--fast-list" set oneWay and leave only "--fast-list" in the list.
    // Without a _flags parameter none is added.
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
    // Both a successful job and an object as its output are needed for a report. Whether the
    // folders match is a separate matter, told by the "success" inside that output.
    if (status.success.value_or(false) && status.output && status.output->is_object())
        return CheckReport::fromOutput(*status.output);
    const QString error = status.error.value_or(QString());
    throw CheckFailed(error.isEmpty() ? QStringLiteral("check failed") : error);
}

QCoro::Task<CheckReport> runFolderCheck(QString srcFs, QString dstFs, std::optional<CustomFlagMap> config,
                                        std::optional<nlohmann::ordered_json> filter, bool oneWay, bool download,
                                        std::function<bool()> isCancelled, std::function<void(qint64 jobId)> onStarted)
{
    // config and filter are passed without a move, because the fallback below still needs them
    // when the daemon lacks the method.
    QCoro::Task<API::CheckStart> starting
        = API::startFolderCheck(srcFs, dstFs, download, config, filter, oneWay);
    const API::CheckStart start = co_await std::move(starting);
    if (!start.jobId && start.methodMissing) {
        appLogInfo(QStringLiteral("This rclone has no operations/check; comparing through its check command"));
        QCoro::Task<CheckReport> fallback = runFolderCheckAsCommand(srcFs, dstFs, std::move(config), std::move(filter),
                                                                    oneWay, download, isCancelled);
        co_return co_await std::move(fallback);
    }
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
            // A cancel that arrived while this status was being read wins over the finished
            // report.
            if (cancelled())
                throw CheckCancelled();
            co_return checkReportOf(status);
        }
        const QString error = status.error.value_or(QString());
        if (!status.success.value_or(false) && !error.isEmpty()) {
            // The count goes up before it is compared: with a limit of 5, the first five failures
            // in a row lead to another read and the sixth throws.
            if (++failedReads > FolderCheckPolling::failedReadLimit)
                throw CheckFailed(error);
        } else {
            // A job that is still running without an error starts the count again, so scattered
            // failures do not add up.
            failedReads = 0;
        }
        co_await QCoro::sleepFor(FolderCheckPolling::interval);
    }
}

} // namespace cirrodesk
