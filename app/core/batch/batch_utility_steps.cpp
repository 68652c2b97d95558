/*
 * Runs a batch's file list, check and sleep steps as coroutines and builds the table that maps
 * step types to executors. Each executor reads its settings from the string parameters, does its
 * work, and folds the outcome into one BatchStepResult under the given step id, with named outputs
 * for a finished run. The runner is held through a QPointer that becomes null when the runner is
 * destroyed, so the code tests it before each use, again after a suspension. Check and sleep treat
 * a vanished runner as a cancel.
 */
#include "batch/batch_utility_steps.h"

#include "batch/batch_check.h"
#include "batch/batch_data_steps.h"
#include "batch/batch_step_endpoint.h"
#include "rc/batch_step_filter.h"
#include "batch/batch_step_job_wait.h"
#include "base/signal_wait.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>
#include <qcoro/qcorosignal.h>

namespace cirrodesk {

namespace {

const QString kUtilityGlobSpecials = QStringLiteral(".()[]{}+^$|\\");

} // namespace

// Builds the expression one character at a time, putting a backslash before the special ones.
// "a?.txt" becomes "^a.\.txt$", which matches "ab.txt" but not "abc.txt". The anchors make the
// pattern cover the whole name; without them "a" would also match "data".
QString BatchUtilitySteps::globToRegex(const QString& pattern)
{
    QString regex = QStringLiteral("^");
    for (const QChar c : pattern) {
        if (c == u'*')
            regex += QStringLiteral(".*");
        else if (c == u'?')
            regex += u'.';
        else if (kUtilityGlobSpecials.contains(c))
            regex += u'\\' + QString(c);
        else
            regex += c;
    }
    return regex + u'$';
}

QCoro::Task<BatchStepResult> BatchUtilitySteps::executeFilelist(Runner, QString stepId, BatchParameters parameters)
{
    const QString remote = parameters.value(QStringLiteral("remote"));
    if (remote.isEmpty())
        co_return BatchStepResult::failed(stepId, QStringLiteral("Missing required parameters: remote"));
    // Only an absent parameter falls back to "*". One that is present but empty stays empty and is
    // reported that way in the outputs.
    const QString pattern = parameters.find(QStringLiteral("pattern")).value_or(QStringLiteral("*"));
    // The outcome leaves the try block through these two variables: exactly one of them is set by
    // the time the block ends, so the dereference at the end of the function is valid.
    std::optional<BatchStepResult> result;
    std::exception_ptr failure;
    try {
        const BatchStepItem item = batchStepItem(remote, parameters.value(QStringLiteral("path")));
        const QString& fs = item.fs;
        const QString& path = item.inside;
        // A folder that cannot be listed fails the step: it is never taken
        // for an empty one.
        QCoro::Task<QList<FileItem>> listing = BatchDataSteps::listFilesForWildcard(fs, path, false);
        const QList<FileItem> entries = co_await std::move(listing);
        // An empty pattern has to be caught here, because its expression would be "^$" and match
        // no entry at all.
        const bool everything = pattern.isEmpty() || pattern == QLatin1String("*");
        const QRegularExpression matcher(globToRegex(pattern), QRegularExpression::CaseInsensitiveOption);
        nlohmann::ordered_json names = nlohmann::ordered_json::array();
        qint64 count = 0;
        qint64 totalSize = 0;
        for (const FileItem& entry : entries) {
            if (!everything && !matcher.match(entry.name).hasMatch())
                continue;
            names.push_back(entry.name.toStdString());
            ++count;
            // A matching folder is named and counted but adds nothing to the total. A negative
            // size counts as 0, so it cannot pull the sum down: sizes 100, -1 and 50 give 150.
            if (!entry.isDir)
                totalSize += std::max<qint64>(entry.size, 0);
        }
        BatchOutputs outputs;
        outputs.set(QStringLiteral("file_count"), count);
        outputs.set(QStringLiteral("file_list"), QString::fromStdString(names.dump()));
        outputs.set(QStringLiteral("total_size"), totalSize);
        outputs.set(QStringLiteral("pattern"), pattern);
        outputs.set(QStringLiteral("remote"), item.outputRemote);
        outputs.set(QStringLiteral("path"), item.outputPath);
        result = BatchStepResult::succeeded(stepId, outputs);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return BatchStepResult::failed(stepId, QStringLiteral("filelist failed: ") + batchExceptionText(failure));
    co_return *result;
}

QCoro::Task<BatchStepResult> BatchUtilitySteps::executeCheck(Runner runner, QString stepId, BatchParameters parameters)
{
    const QString srcRemote = parameters.value(QStringLiteral("src_remote"));
    const QString dstRemote = parameters.value(QStringLiteral("dst_remote"));
    if (srcRemote.isEmpty() || dstRemote.isEmpty())
        co_return BatchStepResult::failed(stepId, QStringLiteral("Missing required parameters: src_remote or dst_remote"));
    const QString srcPath = parameters.value(QStringLiteral("src_path"));
    const QString dstPath = parameters.value(QStringLiteral("dst_path"));
    const BatchStepItem source = batchStepItem(srcRemote, srcPath);
    const BatchStepItem destination = batchStepItem(dstRemote, dstPath);
    const QString srcFs = source.fsText;
    const QString dstFs = destination.fsText;
    const CheckStepOptions options = checkStepOptions(parameters);
    const std::optional<nlohmann::ordered_json> filter = buildBatchStepFilterFromParams(parameters.toMap());

    // The job id is shared between this coroutine and the callback. A std::function may be copied,
    // and each copy must write to the same optional that is read after the check ends.
    auto jobId = std::make_shared<std::optional<qint64>>();
    // A destroyed runner answers true here, so the check is told to stop once nobody is left to
    // receive its result.
    std::function<bool()> isCancelled = [runner] { return !runner || runner->isCancelled(); };
    std::function<void(qint64)> onStarted = [runner, jobId](qint64 id) {
        *jobId = id;
        if (runner)
            runner->setCurrentJobId(id);
    };
    // At most one of report, cancelled and error is set below. The catch blocks only record what
    // happened, so that the cleanup after them runs for these outcomes before any result is
    // returned.
    std::optional<CheckReport> report;
    std::optional<QString> error;
    bool cancelled = false;
    try {
        QCoro::Task<CheckReport> checking = runFolderCheck(srcFs, dstFs, options.config, filter, options.oneWay,
                                                           options.download, isCancelled, onStarted);
        report = co_await std::move(checking);
    } catch (const CheckCancelled&) {
        cancelled = true;
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
    }
    // The second test asks whether an id was ever assigned, not whether it is nonzero. It is false
    // when the check ended before a job started, and there is then nothing to clear.
    if (runner && *jobId)
        runner->clearCurrentJobId(**jobId);
    if (cancelled)
        co_return BatchStepResult::failed(stepId, QStringLiteral("Cancelled by user"));
    if (!report)
        co_return BatchStepResult::failed(stepId, QStringLiteral("check failed: ") + error.value_or(QString()));

    // The outputs are filled before success is decided, because a check that found differences
    // fails the step yet still hands its lists to the caller.
    const qint64 count = report->differenceCount();
    BatchOutputs outputs;
    outputs.set(QStringLiteral("difference_count"), count);
    // Three outcomes: success gives "ok"; no success with, say, 3 differences gives "different";
    // no success with 0 differences gives "error", since something other than a difference stopped
    // the check from succeeding.
    outputs.set(QStringLiteral("status"), report->success ? QStringLiteral("ok")
                                          : count >= 1     ? QStringLiteral("different")
                                                           : QStringLiteral("error"));
    outputs.set(QStringLiteral("missing_on_src"), report->missingOnSrc.join(QStringLiteral(", ")));
    outputs.set(QStringLiteral("missing_on_dst"), report->missingOnDst.join(QStringLiteral(", ")));
    outputs.set(QStringLiteral("differ"), report->differ.join(QStringLiteral(", ")));
    outputs.set(QStringLiteral("error_files"), report->error.join(QStringLiteral(", ")));
    outputs.set(QStringLiteral("src_path"), source.outputPath);
    outputs.set(QStringLiteral("dst_path"), destination.outputPath);
    if (report->success)
        co_return BatchStepResult::succeeded(stepId, outputs);
    // With no difference to count, the report's own status is the only explanation available, so
    // it becomes the failure text.
    const QString text = count == 0 ? report->status : QStringLiteral("Found %1 differences").arg(count);
    co_return BatchStepResult::failed(stepId, text, outputs);
}

// Sleeps in ticks rather than in one long wait, so that progress can be published and a cancel
// noticed between them.
QCoro::Task<BatchStepResult> BatchUtilitySteps::executeSleep(Runner runner, QString stepId, BatchParameters parameters)
{
    bool ok = false;
    // Surrounding spaces are accepted, so " 5 " gives 5. Missing or non-numeric text such as "abc"
    // gives 10. Zero and negative numbers parse, skip the loop, and let the step succeed at once.
    qint64 seconds = parameters.value(QStringLiteral("sleep_seconds")).trimmed().toLongLong(&ok);
    if (!ok)
        seconds = 10;
    if (runner)
        runner->publishProgress(0.0, QStringLiteral("Sleeping for %1 seconds...").arg(seconds));
    for (qint64 i = 1; i <= seconds; ++i) {
        // A cancel that cut the previous tick short is turned into a failed result here, before
        // another tick begins.
        if (!runner || runner->isCancelled())
            co_return BatchStepResult::failed(stepId, QStringLiteral("Cancelled during sleep"));
        // A cancel ends the wait at once.
        auto tick = signalWithin(runner.data(), &BatchJobRunner::cancelRequested, sleepTick);
        co_await std::move(tick);
        // The runner may have been destroyed while the coroutine was suspended, so it is tested
        // again before progress is published.
        if (!runner)
            co_return BatchStepResult::failed(stepId, QStringLiteral("Cancelled during sleep"));
        // The loop body runs only for seconds of at least 1, so the division is defined. The
        // second tick of 4 reports 0.5, and the last reports 1.0.
        runner->publishProgress(double(i) / double(seconds), QStringLiteral("%1 / %2 sec").arg(i).arg(seconds));
    }
    BatchOutputs outputs;
    outputs.set(QStringLiteral("sleep_seconds"), seconds);
    co_return BatchStepResult::succeeded(stepId, outputs);
}

BatchStepExecutors BatchUtilitySteps::executors()
{
    BatchStepExecutors table;
    table.insert(BatchStepType::filelist, &BatchUtilitySteps::executeFilelist);
    table.insert(BatchStepType::check, &BatchUtilitySteps::executeCheck);
    table.insert(BatchStepType::shellCommand, &BatchUtilitySteps::executeShellCommand);
    table.insert(BatchStepType::sleep, &BatchUtilitySteps::executeSleep);
    return table;
}

BatchStepExecutors batchStepExecutors()
{
    BatchStepExecutors table = BatchDataSteps::executors();
    // Starts from the data steps' table and copies the utility entries in, so a new utility step
    // needs a line only in BatchUtilitySteps::executors().
    const BatchStepExecutors utility = BatchUtilitySteps::executors();
    for (auto it = utility.cbegin(); it != utility.cend(); ++it)
        table.insert(it.key(), it.value());
    return table;
}

} // namespace cirrodesk
