/*
 * Runs the wizard's sync or copy as an rclone dry run and turns its log into a preview.
 * runWizardDryRun builds the options from the wizard's state, waits for the command and then rules
 * out, in this order, cancellation, an empty answer and a reported error; only then does
 * parseDryRunLog count the planned actions and list them. Failures leave as exceptions, so a
 * returned result comes from a run in which none of these was found.
 */
#include "wizard/wizard_dry_run.h"

#include "base/json_read.h"
#include "jobs/dry_run_log.h"
#include "jobs/job_config.h"
#include "jobs/job_dry_run.h"
#include "rc/job_group_type.h"
#include "rc/job_perf_settings.h"
#include "rc/api_core_command.h"
#include "rc/api_info.h"
#include "rc/core_command_result.h"
#include "rc/dry_run_cancel_token.h"
#include "rc/rclone_path.h"
#include "wizard/wizard_operation_service.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace cirrodesk {

namespace {

using WizardDryRunJson = nlohmann::ordered_json;

// Each entry of the log that is an object.
void forEachWizardDryRunLogObject(const QString& output, const std::function<void(const WizardDryRunJson&)>& visit)
{
    forEachDryRunLogEntry(output, [&visit](const WizardDryRunJson& entry) {
        if (entry.is_object())
            visit(entry);
    });
}

} // namespace

WizardDryRunResult parseDryRunLog(const QString& output)
{
    WizardDryRunResult result;
    forEachWizardDryRunLogObject(output, [&result](const WizardDryRunJson& entry) {
        const std::optional<QString> skipped = jsonread::lenient::text(entry, "skipped");
        // Only entries with a "skipped" text describe an action the dry run held back; other log
        // lines are no rows.
        if (!skipped)
            return;
        // Directory work is left out entirely, so it neither takes up rows nor raises the skip
        // count.
        if (*skipped == QLatin1String("make directory") || *skipped == QLatin1String("remove directory")
            || *skipped == QLatin1String("set directory modification time"))
            return;
        WizardDryRunRow row;
        row.object = jsonread::lenient::text(entry, "object").value_or(QString());
        const auto size = entry.find("size");
        if (size != entry.end() && size->is_number()) {
            const double value = size->get<double>();
            // Converting an infinite or NaN double to an integer is undefined in C++, so such a
            // size becomes 0.
            row.size = std::isfinite(value) ? static_cast<qint64>(value) : 0;
        }
        if (*skipped == QLatin1String("copy")) {
            row.action = QStringLiteral("COPY");
            ++result.copyCount;
            result.copyBytes += row.size;
        } else if (*skipped == QLatin1String("delete")) {
            row.action = QStringLiteral("DELETE");
            ++result.deleteCount;
        } else {
            // Any other action lands here; its size is shown in the row but not added to
            // copyBytes.
            row.action = QStringLiteral("SKIP");
            ++result.skipCount;
        }
        result.rows.append(row);
    });
    // rclone logs in the order its transfers finish: the preview lists by
    // path, and keeps the first rows of that order.
    std::stable_sort(result.rows.begin(), result.rows.end(), [](const WizardDryRunRow& a, const WizardDryRunRow& b) {
        // Case is ignored first, so "a.txt" comes before "B.txt". Names equal but for case are
        // then ordered by exact comparison, "A.txt" before "a.txt", which keeps the order the same
        // from run to run.
        const int folded = QString::compare(a.object, b.object, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a.object < b.object;
    });
    // The counts and bytes were summed before this cut, so they cover the whole run even when the
    // list does not.
    if (result.rows.size() > kWizardDryRunRowCap)
        result.rows.resize(kWizardDryRunRowCap);
    return result;
}

std::optional<QString> dryRunErrorMessage(const QString& output)
{
    std::optional<QString> message;
    forEachWizardDryRunLogObject(output, [&message](const WizardDryRunJson& entry) {
        // The first error entry wins and later ones are ignored. An entry without a level compares
        // unequal and is passed over.
        if (message || jsonread::lenient::text(entry, "level") != QStringLiteral("error"))
            return;
        const std::optional<QString> text = jsonread::lenient::text(entry, "msg");
        message = text && !text->isEmpty() ? *text : QStringLiteral("rclone dry-run failed");
    });
    if (message)
        return message;
    // With no error entry in the log, the output is examined as a command result that may itself
    // report a failure.
    return coreCommandFailure(output);
}

QCoro::Task<WizardDryRunResult> runWizardDryRun(WizardState state, QPointer<QObject> ref,
                                                std::shared_ptr<DryRunCancelToken> cancelToken)
{
    const QString srcFs = makeFsString(state.srcRemote, state.srcPath).first;
    const QString dstFs = makeFsString(state.dstRemote, state.dstPath).first;
    // Performance settings and the three limits below come from the job configuration built from
    // this state, so the preview applies the filters that configuration holds.
    const WizardDryRunJson config = buildJobConfig(state);
    const JobPerfSettings perf = JobPerfSettings::fromConfig(config);

    API::SyncCommandOptions options;
    options.dryRun = true;
    options.transfers = perf.transfers;
    options.checkers = perf.checkers;
    options.retries = perf.retries;
    options.cancelToken = cancelToken;
    options.isCreateEmptySrcDirs = true;
    options.maxAge = jobConfigEnabledText(config, "maxAgeEnabled", "maxAge");
    options.maxDepth = jobConfigEnabledText(config, "maxDepthEnabled", "maxDepth");
    options.maxSize = jobConfigEnabledText(config, "maxSizeEnabled", "maxSize");
    // rclone 1.60.1 cannot be asked for its file; this then names the one the
    // supervised daemon was started with, so remotes only it knows are found.
    options.configPath = co_await API::coreCommandConfigPath();

    QString output;
    // The user may cancel while the config path is awaited; the command is then not started at
    // all.
    if (!cancelToken || !cancelToken->isCancelled()) {
        if (wizardJobTypeOf(state) == JobType::sync)
            output = co_await API::runSyncJobWithCoreCommand(srcFs, dstFs, JobGroupType::sync, ref, options);
        else
            output = co_await API::runCopyJobWithCoreCommand(srcFs, dstFs, ref, options);
    }
    // Checked before the output is looked at: a cancelled run can leave it empty, which would
    // otherwise be reported as a failed dry run. Without a token the run cannot be cancelled.
    if (cancelToken && cancelToken->isCancelled())
        throw DryRunCancelledException();
    if (output.trimmed().isEmpty())
        throw WizardOperationError(QStringLiteral("Dry run failed: no response from the rclone daemon."));
    // One error entry rejects the whole preview, even if other entries were logged properly.
    if (const std::optional<QString> error = dryRunErrorMessage(output))
        throw WizardOperationError(*error);
    co_return parseDryRunLog(output);
}

} // namespace cirrodesk
