/*
 * Turns a job row into a setup, runs that setup through the daemon as an rclone dry run and
 * condenses the returned log into totals, detail lines and error text. dryRunSingleJob drives the
 * path: prepareJobDryRunSetup validates and reads the row, previewType decides whether the daemon
 * is needed, and parseJobDryRunResponse reads the answer. Bad job data ends in an exception, while
 * a failed rclone run ends in a result with its error flag set. Cancelling is noticed after the
 * waits and gives an outcome marked cancelled, with no parsed result.
 */
#include "jobs/job_dry_run.h"

#include "base/dprint.h"
#include "base/json_parse.h"
#include "base/json_read.h"
#include "base/text.h"
#include "connections/connection_controller.h"
#include "rc/connection_info.h"
#include "daemon/embedded_rclone_manager.h"
#include "jobs/backup_versions.h"
#include "jobs/job_config.h"
#include "jobs/job_custom_flags.h"
#include "jobs/job_start.h"
#include "rc/job_perf_settings.h"
#include "rc/api_core_command.h"
#include "rc/core_command_result.h"
#include "rc/custom_flags_check.h"
#include "rc/dry_run_cancel_token.h"
#include "rc/rclone_config_values.h"
#include "rc/rclone_path.h"

#include <QDateTime>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace cirrodesk {

namespace {

using Json = nlohmann::ordered_json;

} // namespace

QString JobDryRunResult::transferPercentText() const
{
    // Guards the division: 0 files give "0.0", and 1 transfer out of 3 files gives "33.3".
    const double percent = totalFiles == 0 ? 0.0 : double(transfers) / double(totalFiles) * 100.0;
    return QString::number(percent, 'f', 1);
}

// Makes one pass over the log entries, then settles the error text from what the pass found. The
// order of the later steps matters: the fallbacks look at whether an error text exists already,
// and the check for an answer without entries comes last so that it can overrule an apparent
// success.
JobDryRunResult parseJobDryRunResponse(const QString& text, bool isSyncOrCopy)
{
    JobDryRunResult result;
    DryRunBytes bytes;
    qsizetype omittedEntries = 0;
    int errorLines = 0;
    qsizetype omittedErrorLines = 0;
    bool anyEntry = false;
    const int undecodable = forEachDryRunLogEntry(text, [&](const Json& entry) {
        anyEntry = true;
        bytes.add(entry);
        if (const std::optional<DryRunLogLine> line = dryRunLogLine(entry)) {
            // The error flag is set before the message is looked at, so an error entry without a
            // message still fails the dry run; its text then comes from the fallbacks below.
            if (line->error)
                result.error = true;
            if (line->message) {
                const QString object = line->object.value_or(QString());
                const QString& message = *line->message;
                // Past the cap, entries are counted but not kept, which bounds the memory a huge
                // log takes. With 5003 messages the list holds 5000 of them and one closing line
                // that names 3 omitted entries.
                if (result.logDetails.size() >= kDryRunDetailCap)
                    ++omittedEntries;
                else
                    result.logDetails.append(object + QLatin1Char(':') + message);
                // Error lines have a cap of their own, so an error that comes after the detail
                // list is full still reaches errorText.
                if (line->error) {
                    if (errorLines >= kDryRunErrorLineCap) {
                        ++omittedErrorLines;
                    } else {
                        ++errorLines;
                        result.errorText += object.isEmpty() ? message + QLatin1Char('\n')
                                                             : object + QStringLiteral(": ") + message
                                                                   + QLatin1Char('\n');
                    }
                }
            }
        }
        // Stats overwrite the earlier ones instead of adding up, so the last stats entry of the
        // log decides these numbers. The byte count differs: it is accumulated over the entries in
        // bytes.
        if (const std::optional<DryRunLogStats> stats = dryRunLogStats(entry)) {
            result.transfers = stats->transfers;
            result.totalFiles = stats->totalTransfers;
            result.deletedDirs = stats->deletedDirs;
            result.deletes = stats->deletes;
            result.totalChecks = stats->totalChecks;
            result.elapsedTime = stats->elapsedTime;
        }
    });
    // A log line that could not be decoded may have held an error, so the result is not reported
    // as a success.
    if (undecodable > 0)
        result.error = true;
    if (omittedEntries > 0)
        result.logDetails.append(QStringLiteral(":... (%1 more entries omitted)").arg(omittedEntries));
    if (omittedErrorLines > 0)
        result.errorText += QStringLiteral("... (%1 more error lines omitted)\n").arg(omittedErrorLines);

    const std::optional<QString> failure = coreCommandFailure(text);
    // An error without text borrows one: the failure the command itself reported comes first, then
    // the last detail line. In the other branch the log looked fine but the command failed, so
    // that failure turns the result into an error.
    if (result.error && result.errorText.isEmpty()) {
        if (failure)
            result.errorText = *failure + QLatin1Char('\n');
        else if (!result.logDetails.isEmpty())
            result.errorText = result.logDetails.last() + QLatin1Char('\n');
    } else if (!result.error && failure) {
        result.errorText = *failure + QLatin1Char('\n');
        result.logDetails.append(*failure);
        result.error = true;
    }
    // An answer without a single log entry says nothing about the job: a
    // failed or cut request, never "nothing to do".
    if (!anyEntry) {
        result.error = true;
        result.noAnswer = true;
        const QString rest = text.trimmed();
        // What is left to show is the last line of the raw answer; a text set above is kept.
        if (result.errorText.isEmpty() && !rest.isEmpty())
            result.errorText = rest.section(QLatin1Char('\n'), -1) + QLatin1Char('\n');
    }
    // With a total of 100 and 40 bytes of skipped moves, a sync or copy reports 60 and other types
    // report 100. The lower bound of 0 keeps the difference from going negative.
    result.bytes = isSyncOrCopy ? std::max<qint64>(0, bytes.total - bytes.skippedMove) : bytes.total;
    return result;
}

JobDryRunPerf jobDryRunPerf(const Json& config)
{
    // A config that is no object is read as an empty one, so the caller gets the defaults instead
    // of a type error.
    const JobPerfSettings perf = JobPerfSettings::fromConfig(config.is_object() ? config : Json::object());
    JobDryRunPerf out;
    out.transfers = perf.transfers;
    out.checkers = perf.checkers;
    out.multiThreadStreams = perf.multiThreadStreams;
    out.retries = perf.retries.value_or(1);
    return out;
}

DryRunPreviewType JobDryRunSetup::previewType() const
{
    switch (jobType) {
    case static_cast<int>(JobTypeCode::newFolder):
        return DryRunPreviewType::newFolder;
    case static_cast<int>(JobTypeCode::rename):
        return DryRunPreviewType::rename;
    case static_cast<int>(JobTypeCode::deleteFiles):
        return DryRunPreviewType::remove;
    // Copy, move, sync and bisync land here, and none is the sign for dryRunSingleJob to ask the
    // daemon.
    default:
        return DryRunPreviewType::none;
    }
}

// Checks the remote texts first, then the configuration, and fills the setup once both have
// passed. Throwing here keeps a job that the run would refuse from reaching rclone through its
// preview.
JobDryRunSetup prepareJobDryRunSetup(const Job& job)
{
    // A preview runs rclone on the same texts as the run.
    if (const std::optional<QString> refused = refusedRemoteOfJob(job))
        throw std::invalid_argument(refused->toStdString());
    JobDryRunSetup setup;
    setup.jobType = static_cast<int>(job.type.valueOr(0));
    // A missing or blank configuration is valid and stays an empty object, so the reads below fall
    // back to their defaults. A text that is there but gives no object is refused.
    Json config = Json::object();
    if (job.configJson.hasValue() && !job.configJson->trimmed().isEmpty()) {
        config = readOutsideJsonOrDiscarded(*job.configJson, kStoredJsonLimits);
        if (!config.is_object())
            throw std::invalid_argument("the job's configuration is no JSON object");
    }
    // A new folder has no source and a delete has no destination, so that side stays empty in the
    // setup.
    if (setup.jobType != static_cast<int>(JobTypeCode::newFolder))
        setup.srcFs = makeFsString(job.srcRemote.valueOr(QString()), job.srcPath.valueOr(QString())).first;
    if (setup.jobType != static_cast<int>(JobTypeCode::deleteFiles)) {
        setup.dstRemote = job.dstRemote.valueOr(QString());
        setup.dstFs = makeFsString(setup.dstRemote, job.dstPath.valueOr(QString())).first;
    }
    setup.createEmptyDir = jsonread::lenient::boolean(config, "createEmptyDir").value_or(false);
    setup.isBisync = setup.jobType == static_cast<int>(JobTypeCode::bisync);
    setup.perf = jobDryRunPerf(config);
    setup.excludeRules = jobConfigRuleList(config, "excludeRulesEnabled");
    setup.customFlags = jsonread::lenient::text(config, "customFlags").value_or(QString());
    setup.resync = jsonread::lenient::boolean(config, "resyncEnabled").value_or(false);
    setup.checkSum = jsonread::lenient::boolean(config, "checkSumEnabled").value_or(false);
    setup.forceSync = jsonread::lenient::boolean(config, "forceSync").value_or(false);
    setup.maxAge = jobConfigEnabledText(config, "maxAgeEnabled", "maxAge");
    setup.maxDepth = jobConfigEnabledText(config, "maxDepthEnabled", "maxDepth");
    setup.maxSize = jobConfigEnabledText(config, "maxSizeEnabled", "maxSize");
    if (setup.jobType == static_cast<int>(JobTypeCode::newFolder)) {
        setup.createFolderName = job.createFolderName.valueOr(QString());
        // This column holds text, not a boolean: exactly "true" switches it on.
        setup.createFolderAutoGenerate = job.createFolderAutoGenerate.valueOr(QString()) == QStringLiteral("true");
    }
    // The folder is worked out from the current time, so two previews of the same job can name
    // different backup folders.
    setup.backupDir = jobBackupDirPath(config, setup.jobType, QDateTime::currentDateTime());
    return setup;
}

// The job and the token are taken by value because the coroutine still needs them after it has
// been suspended.
QCoro::Task<JobDryRunOutcome> dryRunSingleJob(Job job, QPointer<QObject> context,
                                              std::shared_ptr<DryRunCancelToken> token)
{
    JobDryRunOutcome outcome;
    outcome.setup = prepareJobDryRunSetup(job);
    outcome.preview = outcome.setup.previewType();
    // Preview types return before the first wait, so the daemon is not contacted for them.
    if (outcome.preview != DryRunPreviewType::none)
        co_return outcome;
    const JobDryRunSetup& setup = outcome.setup;

    // Another daemon's rclone reads only that daemon's own file: when the
    // file is unknown, a job that names a remote is refused. Local folders
    // alone mean the same under any file.
    const bool namesRemote
        = !isLocalFs(job.srcRemote.valueOr(QString())) || !isLocalFs(job.dstRemote.valueOr(QString()));
    QString configPath;
    try {
        configPath = co_await daemonConfigPath();
    } catch (const std::exception&) {
        // For a job between local folders the failure is swallowed and configPath stays empty;
        // otherwise the exception goes on to the caller.
        if (namesRemote)
            throw;
    }
    // The user may have cancelled while the path was being fetched; stopping here saves starting
    // rclone at all.
    if (token && token->isCancelled()) {
        outcome.cancelled = true;
        co_return outcome;
    }
    // A word that would turn the dry run off goes whole, the rest runs.
    const QString customFlags = withoutDryRunSwitchOffWords(setup.customFlags);
    warnIneffectiveCustomFlags(customFlags, true, true);
    CustomFlagMap extraConfig = parseCustomFlags(customFlags);
    // The setup holds a bare folder path, so it is joined with the destination remote to place the
    // backup on the same remote as the files it replaces.
    if (setup.backupDir)
        extraConfig.set(CustomFlag { QStringLiteral("backup-dir"),
                                     { FlagValue::text(makeFsString(setup.dstRemote, *setup.backupDir).first) }, false });

    API::SyncCommandOptions options;
    options.checkers = setup.perf.checkers;
    options.configPath = configPath;
    options.dryRun = true;
    options.retries = setup.perf.retries;
    options.transfers = setup.perf.transfers;
    options.multiThreadStreams = setup.perf.multiThreadStreams;
    options.cancelToken = token;
    options.checkSum = setup.checkSum;
    options.maxAge = setup.maxAge;
    options.maxDepth = setup.maxDepth;
    options.maxSize = setup.maxSize;
    options.excludeRule = setup.excludeRules;
    options.extraConfig = extraConfig;

    QString answer;
    if (setup.jobType == static_cast<int>(JobTypeCode::copy)) {
        answer = co_await API::runCopyJobWithCoreCommand(setup.srcFs, setup.dstFs, context, options);
    } else if (setup.jobType == static_cast<int>(JobTypeCode::move)) {
        options.isMove = true;
        answer = co_await API::runSyncJobWithCoreCommand(setup.srcFs, setup.dstFs, JobGroupType::move, context,
                                                         options);
    } else {
        // Sync and bisync share this call and differ by isBisync. Resync, force and empty source
        // folders are passed on in this branch and not for copy or move.
        options.isBisync = setup.isBisync;
        options.withResync = setup.resync;
        options.forceSync = setup.forceSync;
        options.isCreateEmptySrcDirs = setup.createEmptyDir;
        answer = co_await API::runSyncJobWithCoreCommand(setup.srcFs, setup.dstFs, JobGroupType::sync, context,
                                                         options);
    }
    // This must come before the parsing: a cancelled command may leave an empty answer, which
    // would otherwise be shown as a failed request.
    if (token && token->isCancelled()) {
        outcome.cancelled = true;
        co_return outcome;
    }
    outcome.result = parseJobDryRunResponse(answer.trimmed(), setup.isSyncOrCopy());
    co_return outcome;
}

} // namespace cirrodesk
