/*
 * Simulates the batch steps that need rclone or a listing and turns what comes back into one
 * DryRunStepResult per step. Copy, sync, move, purge and delete steps check their remotes, build
 * fs texts, refuse option-like ones and then await a core command whose extra words end with
 * --dry-run. Its output goes through parseResponse, which reads the log on a worker thread and
 * then builds the result. Wildcard copies and checks skip the log and build their result from a
 * file selection or a check report. Missing parameters come back as failed results, while an
 * exception from a core command leaves the coroutine for its caller.
 */
#include "batch/batch_dry_run.h"

#include "base/dprint.h"
#include "batch/batch_check.h"
#include "batch/batch_data_steps.h"
#include "rc/batch_step_filter.h"
#include "batch/existing_files_list.h"
#include "jobs/dry_run_log.h"
#include "jobs/job_dry_run.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/api_core_command.h"
#include "rc/api_info.h"
#include "rc/api_jobs.h"
#include "rc/api_listings.h"
#include "rc/core_command_result.h"
#include "rc/dry_run_cancel_token.h"
#include "rc/rclone_path.h"

#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

namespace cirrodesk {

using Json = nlohmann::ordered_json;

namespace {

// The filter words of the step, then a last "--dry-run": whatever word came
// before (a filter word, a chip, a custom flag), the last one decides.
QStringList batchDryRunExtraArgs(const BatchParameters& params)
{
    QStringList words = batchStepFilterArgs(buildBatchStepFilterFromParams(params.toMap()));
    words.append(QStringLiteral("--dry-run"));
    return words;
}

// An fs text that begins with "-" would be read as an option word.
std::optional<DryRunStepResult> batchDryRunRefusedFs(const QString& stepId, const QString& name, BatchStepType type,
                                                     const QString& first, const QString& second = QString())
{
    // The first offending text, in argument order, is the one reported. A caller with a single fs
    // leaves the second one empty, and an empty text never begins with "-". An empty optional
    // means the step may go on.
    QStringList fsTexts;
    fsTexts.append(first);
    fsTexts.append(second);
    for (const QString& fs : fsTexts) {
        if (fs.startsWith(QLatin1Char('-'))) {
            DryRunStepResult result;
            result.stepId = stepId;
            result.name = name;
            result.type = type;
            result.status = DryRunStatus::failed;
            result.summary = textsOf().batchDryRunFsOptionLike(fs);
            result.details = { result.summary };
            return result;
        }
    }
    return std::nullopt;
}

// Fills a failed result without stats. deleteStep also starts from it for an unconfirmed removal
// and then replaces the status and adds stats, so a field added here shows up there too.
DryRunStepResult batchDryRunFailure(const QString& stepId, const QString& name, BatchStepType type,
                                    const QString& summary, const QString& detail,
                                    const std::optional<QString>& secondDetail = std::nullopt)
{
    QStringList details;
    details.append(detail);
    if (secondDetail)
        details.append(*secondDetail);
    DryRunStepResult result;
    result.stepId = stepId;
    result.name = name;
    result.type = type;
    result.status = DryRunStatus::failed;
    result.summary = summary;
    result.details = details;
    return result;
}

// The raw file list of an update of existing files only, then "--dry-run".
QStringList batchDryRunFileListArgs(const QString& path)
{
    // The path is joined with "=" so that it stays one argument word even when it holds spaces or
    // begins with "-". No filter words are added: copyOrSync hands the filter to the listing that
    // produces this file.
    QStringList words;
    words.append(QStringLiteral("--files-from-raw=") + path);
    words.append(QStringLiteral("--dry-run"));
    return words;
}

// Describes a wildcard copy from the files already selected, without any rclone log. The source
// line shows the selection's folder and the pattern has a line of its own, so the wildcard does
// not appear as part of a path.
DryRunStepResult batchDryRunWildcardResult(const QString& stepId, const QString& name, const QString& srcRemote,
                                           const QString& dstRemote, const QString& dstPath,
                                           const BatchDataSteps::WildcardSelection& selection)
{
    const AppLocalizations& t = textsOf();
    const QList<FileItem>& matches = selection.matches;
    // Summed over all matches, not just the 20 named in the details, so the size in the summary
    // agrees with the file count beside it.
    qint64 total = 0;
    for (const FileItem& entry : matches)
        total += entry.size;
    DryRunStepResult result;
    result.stepId = stepId;
    result.name = name;
    result.type = BatchStepType::copyFile;
    result.details = { t.batchDryRunSource(batchDryRunRemotePath(srcRemote, selection.folder)),
                       t.batchDryRunPattern(selection.pattern),
                       t.batchDryRunDest(batchDryRunRemotePath(dstRemote, dstPath)),
                       t.batchDryRunMatchedFiles(matches.size()) };
    if (!matches.isEmpty()) {
        result.details.append(QString());
        // At most 20 files are named. With 25 matches, 20 lines are written and the closing line
        // speaks of 25 - 20 = 5 more.
        for (qsizetype i = 0; i < matches.size() && i < 20; ++i)
            result.details.append(QStringLiteral("  ") + matches.at(i).name + QStringLiteral(" (")
                                  + batchDryRunFormatSize(matches.at(i).size) + QLatin1Char(')'));
        if (matches.size() > 20)
            result.details.append(QStringLiteral("  ") + t.batchDryRunAndMore(matches.size() - 20));
        result.status = DryRunStatus::success;
        result.summary = t.batchDryRunWouldCopyFiles(matches.size(), batchDryRunFormatSize(total));
    } else {
        // A pattern without matches is a warning and not a failure: the listing itself worked. The
        // stats below are still written, with 0 files and a size of 0.
        result.status = DryRunStatus::warning;
        result.summary = t.batchDryRunNoFilesMatching();
    }
    // The cast fixes the stored number at 64 bits, also on platforms where qsizetype is narrower.
    result.stats = { { QStringLiteral("files_transferred"), qint64(matches.size()) },
                     { QStringLiteral("total_size"), total },
                     { QStringLiteral("dst_path"), dstPath } };
    return result;
}

// Turns a finished comparison into a result: success if the report says so, otherwise a warning
// that lists the differences. check() has already turned an unsuccessful report without entries
// into a failure, so the second branch has a count above zero.
DryRunStepResult batchDryRunCheckResult(const QString& stepId, const QString& name, const QString& source,
                                        const QString& destination, const QString& srcPath, const QString& dstPath,
                                        const CheckReport& report)
{
    const AppLocalizations& t = textsOf();
    const qsizetype count = report.differenceCount();
    DryRunStepResult result;
    result.stepId = stepId;
    result.name = name;
    result.type = BatchStepType::check;
    if (report.success) {
        result.status = DryRunStatus::success;
        result.summary = t.batchDryRunSourceDestMatch();
        result.details = { t.batchDryRunNoDifferences(source, destination) };
        // Both outcomes write the same six keys, so a reader of the stats finds them whether or
        // not the folders match. A new key belongs in both places.
        result.stats = { { QStringLiteral("difference_count"), 0 },
                         { QStringLiteral("status"), QStringLiteral("ok") },
                         { QStringLiteral("missing_on_src"), QString() },
                         { QStringLiteral("missing_on_dst"), QString() },
                         { QStringLiteral("src_path"), srcPath },
                         { QStringLiteral("dst_path"), dstPath } };
        return result;
    }
    result.status = DryRunStatus::warning;
    result.summary = t.batchDryRunDifferencesFound(count);
    result.details = { t.batchDryRunFoundDifferences(count), QStringLiteral("  ") + t.batchDryRunSource(source),
                       QStringLiteral("  ") + t.batchDryRunDest(destination), QString() };
    // The four groups are gathered into one list before the cap is applied, so their order decides
    // what stays visible. With 60 files missing on the destination and 5 that differ, the 50 lines
    // shown all come from the first group and the closing line counts 15 more.
    QStringList entries;
    for (const QString& p : report.missingOnDst)
        entries.append(QStringLiteral("- ") + p);
    for (const QString& p : report.missingOnSrc)
        entries.append(QStringLiteral("+ ") + p);
    for (const QString& p : report.differ)
        entries.append(QStringLiteral("* ") + p);
    for (const QString& p : report.error)
        entries.append(QStringLiteral("! ") + p);
    for (qsizetype i = 0; i < entries.size() && i < 50; ++i)
        result.details.append(QStringLiteral("  ") + entries.at(i));
    if (entries.size() > 50)
        result.details.append(QStringLiteral("  ") + t.batchDryRunAndMore(entries.size() - 50));
    // The missing paths are joined in full here; the cap of 50 applies to the details only. An
    // empty group gives an empty text.
    result.stats = { { QStringLiteral("difference_count"), qint64(count) },
                     { QStringLiteral("status"), QStringLiteral("different") },
                     { QStringLiteral("missing_on_src"), report.missingOnSrc.join(QStringLiteral(", ")) },
                     { QStringLiteral("missing_on_dst"), report.missingOnDst.join(QStringLiteral(", ")) },
                     { QStringLiteral("src_path"), srcPath },
                     { QStringLiteral("dst_path"), dstPath } };
    return result;
}


// The source and destination of a step that names two remotes, or the step's
// result when either remote is missing (missingText says so) or refused.
struct BatchDryRunEnds {
    // Both texts stay empty when a remote is missing. After a refusal they are filled, but stop is
    // set as well.
    QString source;
    QString destination;
    // When this holds a value the caller must return it and start nothing.
    std::optional<DryRunStepResult> stop;
};

// Only the remotes are required; an empty path is accepted and passed on to batchStepItem. The
// missing-remote test comes first, so no fs text is built from an empty remote.
BatchDryRunEnds batchDryRunEnds(const QString& stepId, const QString& name, BatchStepType type,
                                const BatchParameters& params, const QString& missingText)
{
    const QString srcRemote = params.value(QStringLiteral("src_remote"));
    const QString dstRemote = params.value(QStringLiteral("dst_remote"));
    if (srcRemote.isEmpty() || dstRemote.isEmpty())
        return { {}, {}, batchDryRunFailure(stepId, name, type, missingText, textsOf().batchDryRunSrcDstRequired()) };
    BatchDryRunEnds ends { batchStepItem(srcRemote, params.value(QStringLiteral("src_path"))).fsText,
                           batchStepItem(dstRemote, params.value(QStringLiteral("dst_path"))).fsText, std::nullopt };
    ends.stop = batchDryRunRefusedFs(stepId, name, type, ends.source, ends.destination);
    return ends;
}

} // namespace

// Collects lines, byte and delete counts and the last stats in one pass, then settles the figures
// that need the whole log. parseResponse runs it on a worker thread, so it must not touch
// interface objects.
BatchDryRunLog parseBatchDryRunLog(const QString& output, const QString& operation)
{
    BatchDryRunLog log;
    // An empty output gives zero figures and no error flag. batchDryRunLogResult looks at the
    // output itself to tell this from a run that found nothing to do.
    if (output.isEmpty())
        return log;
    // These two gather across the whole log and are read only after the loop, once the last stats
    // are known.
    DryRunBytes bytes;
    DryRunSkippedDeletes skipped;
    qint64 omitted = 0;
    forEachDryRunLogEntry(output, [&](const Json& entry) {
        if (!entry.is_object())
            return;
        // Both adds come before the cap test, so the byte and delete counts stay complete however
        // long the log is.
        bytes.add(entry);
        skipped.add(entry);
        // Limits memory, not the outcome: an error entry past the cap still sets the error flag.
        // If 5,000 lines are held and three more entries with a level and a msg follow, the list
        // ends at 5,001 lines, the last being "... (3 more log entries omitted)".
        if (log.lines.size() >= batchDryRunLogLineCap) {
            // Past the cap a line is only counted: its text is never made.
            if (const auto level = entry.find("level"); level != entry.end()) {
                if (entry.contains("msg"))
                    ++omitted;
                if (level->is_string() && level->get_ref<const std::string&>() == "error")
                    log.error = true;
            }
        } else if (const std::optional<DryRunLogLine> line = dryRunLogLine(entry)) {
            // The object, where there is one, goes in front, as in "a.txt: message". An entry can
            // set the error flag below without adding a line.
            if (line->message)
                log.lines.append(line->object ? *line->object + QStringLiteral(": ") + *line->message
                                              : *line->message);
            if (line->error)
                log.error = true;
        }
        // Assigns the base part only, so the lines, bytes and error flag gathered so far survive.
        // Each stats entry replaces the one before it, because rclone's stats are running totals
        // and adding them would count work twice.
        if (const std::optional<DryRunLogStats> stats = dryRunLogStats(entry))
            static_cast<DryRunLogStats&>(log) = *stats;
    });
    if (omitted > 0)
        log.lines.append(QStringLiteral("... (") + QString::number(omitted) + QStringLiteral(" more log entries omitted)"));
    // The counted entries stand in only where the last stats say zero; the two are never added
    // together. Stats of 0 with 7 counted files give 7, stats of 3 with 7 counted files give 3.
    // Inside the loop a later stats entry would overwrite the result.
    if (log.deletes == 0)
        log.deletes = skipped.files;
    if (log.deletedDirs == 0)
        log.deletedDirs = skipped.dirs;
    // The output as a whole is searched for a command failure only if no entry reported an error,
    // so an error already listed does not get a second line. This line is added even when the cap
    // has been reached.
    if (!log.error) {
        if (const std::optional<QString> failure = coreCommandFailure(output)) {
            log.lines.append(*failure);
            log.error = true;
        }
    }
    // The comparison is with these exact words. Any other operation, "move" included, keeps the
    // full byte total.
    const bool netOfMoves = operation == QStringLiteral("copy") || operation == QStringLiteral("sync");
    log.bytes = netOfMoves ? bytes.netOfSkippedMoves() : bytes.total;
    return log;
}

// Builds the result from the parsed figures: a short summary of the non-zero ones, the full
// figures and log lines as details, and the raw numbers as stats.
DryRunStepResult batchDryRunLogResult(const QString& stepId, const QString& name, BatchStepType type,
                                      const QString& output, const BatchDryRunLog& log, const QString& source,
                                      const QString& dest, const QString& operation)
{
    const AppLocalizations& t = textsOf();
    DryRunStepResult result;
    result.stepId = stepId;
    result.name = name;
    result.type = type;
    // Has to come first: an empty output parses to zeros without an error and would otherwise be
    // shown as a success with no changes needed.
    if (output.isEmpty()) {
        result.status = DryRunStatus::failed;
        result.summary = t.batchDryRunNoResponse();
        result.details = { t.batchDryRunNoOutput() };
        return result;
    }
    // Zero figures are left out. With 3 transfers, 1,610,612,736 bytes and no deletes, the summary
    // is the short text for 3 files, then " · " and "1.50 GB".
    QStringList parts;
    if (log.transfers > 0)
        parts.append(t.batchDryRunFilesShort(QString::number(log.transfers)));
    if (log.bytes > 0)
        parts.append(batchDryRunFormatBytes(log.bytes));
    if (log.deletes > 0)
        parts.append(t.batchDryRunDeletesShort(QString::number(log.deletes)));
    if (log.deletedDirs > 0)
        parts.append(t.batchDryRunDeletedDirsShort(QString::number(log.deletedDirs)));
    // Not added after an error: a failed run must not claim that nothing needs changing. The
    // summary then uses the error text and ignores the parts.
    if (parts.isEmpty() && !log.error)
        parts.append(t.batchDryRunNoChangesNeeded());

    result.details = { t.batchDryRunSource(source),
                       t.batchDryRunDest(dest),
                       t.batchDryRunOperation(operation),
                       QString(),
                       t.batchDryRunStatistics(),
                       t.batchDryRunFilesToTransfer(QString::number(log.transfers), QString::number(log.totalTransfers)),
                       t.batchDryRunBytesToTransfer(batchDryRunFormatBytes(log.bytes)),
                       t.batchDryRunDeletesCount(QString::number(log.deletes)),
                       t.batchDryRunDeletedDirsCount(QString::number(log.deletedDirs)),
                       t.batchDryRunChecksCount(QString::number(log.totalChecks)),
                       t.batchDryRunElapsed(QString::number(log.elapsedTime, 'f', 2)) };
    // The log lines go last, below a blank line and a heading, so the figures stay at the top
    // however many lines follow.
    if (!log.lines.isEmpty()) {
        result.details.append(QString());
        result.details.append(t.batchDryRunDetails());
        result.details += log.lines;
    }
    // An error outranks changes: a log with 12 transfers and one error is failed, not a warning.
    // Only files and folders decide between warning and success; a byte count alone does not make
    // a warning.
    if (log.error)
        result.status = DryRunStatus::failed;
    else if (log.transfers > 0 || log.deletes > 0 || log.deletedDirs > 0)
        result.status = DryRunStatus::warning;
    else
        result.status = DryRunStatus::success;
    result.summary = log.error ? t.batchDryRunErrorDuringDryRun() : parts.join(QStringLiteral(" · "));
    result.stats = { { QStringLiteral("bytes"), log.bytes },
                     { QStringLiteral("transfers"), log.transfers },
                     { QStringLiteral("totalFiles"), log.totalTransfers },
                     { QStringLiteral("deletes"), log.deletes },
                     { QStringLiteral("deletedDirs"), log.deletedDirs },
                     { QStringLiteral("totalChecks"), log.totalChecks },
                     { QStringLiteral("elapsedTime"), log.elapsedTime } };
    return result;
}

QCoro::Task<DryRunStepResult> BatchDryRunSimulators::parseResponse(QString stepId, QString name, BatchStepType type,
                                                                   QString output, QString source, QString dest,
                                                                   QString operation)
{
    // A log of a large tree holds hundreds of thousands of entries: it is
    // read on a worker thread.
    const BatchDryRunLog log = co_await QtConcurrent::run(&parseBatchDryRunLog, output, operation);
    // Runs after the coroutine has resumed on the awaiting thread, so the translated texts are
    // looked up there and not on the worker. The output is passed along once more because its
    // emptiness decides the result.
    co_return batchDryRunLogResult(stepId, name, type, output, log, source, dest, operation);
}

// One path for three operations: "copy" starts a copy job, "move" a sync job in move mode, and any
// other word a plain sync. The parameters are taken by value because the coroutine suspends and
// references to a caller's temporaries could dangle. Errors of the jobs are rethrown; only a
// failed listing is turned into a result here.
QCoro::Task<DryRunStepResult> BatchDryRunSimulators::copyOrSync(QString stepId, QString name, BatchStepType type,
                                                                BatchParameters params, QString operation,
                                                                BatchDryRunContext run)
{
    const AppLocalizations& t = textsOf();
    const BatchDryRunEnds ends = batchDryRunEnds(stepId, name, type, params, t.batchDryRunMissingSrcDst());
    if (ends.stop)
        co_return *ends.stop;
    const QString source = ends.source;
    const QString destination = ends.destination;

    const QMap<QString, QString> map = params.toMap();
    SyncCommandOptions options;
    options.extraConfig = buildBatchStepConfigFromParams(map);
    // The checksum choice is found by its word in the encoded "_flags" list, not in the config
    // built on the line above.
    options.checkSum = decodeBatchStringList(params.value(QStringLiteral("_flags"))).contains(QStringLiteral("--checksum"));
    // The order of the pair matters: first is creating empty source folders, second is deleting
    // them.
    const std::pair<bool, bool> emptyDirs = batchStepEmptyDirs(map);
    options.isCreateEmptySrcDirs = emptyDirs.first;
    options.isDeleteEmptySrcDirs = emptyDirs.second;
    options.transfers = batchIntParameter(params, QStringLiteral("_transfers"));
    options.checkers = batchIntParameter(params, QStringLiteral("_checkers"));
    // A single attempt: a repeated pass would log its entries again, and the parser adds up bytes
    // and skipped deletes over the whole output.
    options.retries = 1;
    // The dry run is requested here and again by the last extra word, which both ways of filling
    // extraArgs below append.
    options.dryRun = true;
    options.cancelToken = run.token;
    options.configPath = co_await API::coreCommandConfigPath();

    QString output;
    if (operation == QStringLiteral("copy")) {
        // Holds a value only for an update of existing files. From then on this coroutine owns the
        // list file and has to delete it on each way out.
        std::optional<ExistingFilesList> list;
        if (batchStepExistingOnly(params)) {
            QString failure;
            try {
                const std::optional<Json> filter = buildBatchStepFilterFromParams(map);
                const QPointer<QObject> context = run.context;
                // Everything is captured by value, so the lister keeps its own copies wherever it
                // is stored or called. The destination is what gets listed; a step without a
                // filter passes an empty object.
                ExistingFilesLister lister = [destination, filter, context, source]() {
                    return API::listExistingFilePaths(destination, filter.value_or(Json::object()), context, source);
                };
                QCoro::Task<ExistingFilesList> writing = writeExistingFilesList(std::move(lister));
                list = co_await std::move(writing);
            } catch (...) {
                failure = existingOnlyErrorText(std::current_exception());
            }
            if (!failure.isEmpty())
                co_return batchDryRunFailure(stepId, name, type, t.batchDryRunErrorListingFiles(failure), failure);
        }
        // The list takes the place of the filter words, since the filter went into the listing.
        // Without a list the step's own filter words are used.
        if (list) {
            options.filesFromRawOnly = true;
            options.extraArgs = batchDryRunFileListArgs(list->path);
        } else {
            options.extraArgs = batchDryRunExtraArgs(params);
        }
        // rclone reads the list by its path, so the file may go only once the job has ended. The
        // handler covers a job that throws, the code after it one that returns; the rethrow leaves
        // the error to the caller.
        try {
            output = co_await API::runCopyJobWithCoreCommand(source, destination, run.context, options);
        } catch (...) {
            if (list)
                deleteExistingFilesList(*list);
            throw;
        }
        if (list)
            deleteExistingFilesList(*list);
    } else {
        // Must be set before the job kind is chosen from it below, so that the options and the
        // kind agree.
        options.isMove = operation == QStringLiteral("move");
        options.extraArgs = batchDryRunExtraArgs(params);
        const JobGroupType kind = options.isMove ? JobGroupType::move : JobGroupType::sync;
        QCoro::Task<QString> syncing = API::runSyncJobWithCoreCommand(source, destination, kind, run.context, options);
        output = co_await std::move(syncing);
    }
    co_return co_await parseResponse(stepId, name, type, output, source, destination, operation);
}

// Simulates the copy of one named item, or hands a source with a wildcard to
// copyFilesWithWildcard. Both kinds report the copyFile type.
QCoro::Task<DryRunStepResult> BatchDryRunSimulators::copyFiles(QString stepId, QString name, BatchParameters params,
                                                               BatchDryRunContext run)
{
    const AppLocalizations& t = textsOf();
    const QString srcRemote = params.value(QStringLiteral("src_remote"));
    const QString dstRemote = params.value(QStringLiteral("dst_remote"));
    if (srcRemote.isEmpty() || dstRemote.isEmpty())
        co_return batchDryRunFailure(stepId, name, BatchStepType::copyFile, t.batchDryRunMissingSrcDst(), t.batchDryRunSrcDstRequired());
    const QString srcPath = params.value(QStringLiteral("src_path"));
    // Tested before any fs text is built, because a pattern is not a path that rclone could be
    // given as its source.
    if (BatchDataSteps::containsWildcard(srcPath))
        co_return co_await copyFilesWithWildcard(stepId, name, srcRemote, srcPath, dstRemote,
                                                 params.value(QStringLiteral("dst_path")));
    const QString source = batchStepItem(srcRemote, srcPath).fsText;
    const QString destination = batchStepItem(dstRemote, params.value(QStringLiteral("dst_path"))).fsText;
    if (auto refused = batchDryRunRefusedFs(stepId, name, BatchStepType::copyFile, source, destination))
        co_return *refused;
    SyncCommandOptions options;
    options.transfers = batchIntParameter(params, QStringLiteral("_transfers"));
    options.checkers = batchIntParameter(params, QStringLiteral("_checkers"));
    options.retries = 1;
    options.configPath = co_await API::coreCommandConfigPath();
    // These words end with "--dry-run", which is what requests the simulation here: this method
    // does not set options.dryRun, so the word must stay.
    options.extraArgs = batchDryRunExtraArgs(params);
    // Bound to the run's token, so that Cancel ends it at once.
    options.cancelToken = run.token;
    const QString output = co_await API::runCopyJobWithCoreCommand(source, destination, run.context, options);
    const QString operation = QStringLiteral("copy");
    co_return co_await parseResponse(stepId, name, BatchStepType::copyFile, output, source, destination, operation);
}

QCoro::Task<DryRunStepResult> BatchDryRunSimulators::copyFilesWithWildcard(QString stepId, QString name,
                                                                           QString srcRemote, QString srcPath,
                                                                           QString dstRemote, QString dstPath)
{
    const AppLocalizations& t = textsOf();
    // The step's own selection, so the plan lists exactly the files a run
    // would copy.
    BatchDataSteps::WildcardSelection selection;
    // Doubles as the error flag: the handlers only store a text, and a non-empty one turns into a
    // failed result after the try block.
    QString failure;
    try {
        QCoro::Task<BatchDataSteps::WildcardSelection> selecting
            = BatchDataSteps::selectWildcardFiles(srcRemote, srcPath);
        selection = co_await std::move(selecting);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!failure.isEmpty())
        co_return batchDryRunFailure(stepId, name, BatchStepType::copyFile, t.batchDryRunErrorListingFiles(failure), t.batchDryRunFailedToListFiles(failure));

    co_return batchDryRunWildcardResult(stepId, name, srcRemote, dstRemote, dstPath, selection);
}

// Covers three cases: a delete step, a purge and a delete of one item. They differ in how the
// target is found and whether an empty path is allowed, then share one command call. Both kinds of
// delete report the deleteFolder type.
QCoro::Task<DryRunStepResult> BatchDryRunSimulators::deleteStep(QString stepId, QString name, BatchParameters params,
                                                                bool isPurge, bool isDeleteStep, BatchDryRunContext run)
{
    const AppLocalizations& t = textsOf();
    QString remote = params.value(QStringLiteral("remote"));
    QString path = params.value(QStringLiteral("path"));
    // A delete step takes its remote and path from batchDeleteTarget, which replaces the raw
    // parameters read above.
    if (isDeleteStep) {
        const BatchDeleteTarget deleted = batchDeleteTarget(params);
        remote = deleted.remote;
        path = deleted.path;
    }
    const QString label = isPurge ? t.batchDryRunPurge() : t.delete_();
    const BatchStepType type = isPurge ? BatchStepType::purge : BatchStepType::deleteFolder;
    // Only a delete step may have an empty path. With remote "gdrive" and no path, a delete step
    // goes on while a purge stops here as failed.
    if (remote.isEmpty() || (!isDeleteStep && path.isEmpty()))
        co_return batchDryRunFailure(stepId, name, type, t.batchDryRunMissingRequiredParams(), t.batchDryRunRemotePathRequired());
    // The fs texts of the run: the delete step's job, the single item of a
    // purge or a delete of one file.
    QString target;
    // The refusal test below needs the finished text, so both branches build the target before it,
    // each with the helper of its own kind of step.
    if (isDeleteStep) {
        const auto [callRemote, callPath] = BatchDeleteTarget { remote, path }.callRemoteAndPath();
        target = API::deletePathFs(callRemote, callPath);
    } else {
        const auto [fs, inside] = batchSingleItemFsPath(remote, path);
        target = fs + inside;
    }
    if (auto refused = batchDryRunRefusedFs(stepId, name, type, target))
        co_return *refused;
    const QString configPath = co_await API::coreCommandConfigPath();
    // Every argument is a local: a temporary made in the call's argument list
    // would not outlive the coroutine that takes it.
    const QString command = isPurge ? QStringLiteral("purge") : QStringLiteral("delete");
    QStringList extraArgs = batchDryRunExtraArgs(params);
    // Stays without a value for a purge or a single item, so only a delete step sends its config
    // flags. The rmdirs choice is read in all cases.
    std::optional<CustomFlagMap> flags;
    if (isDeleteStep)
        flags = buildBatchStepConfigFromParams(params.toMap());
    const bool rmdirs = batchStepHasRmdirs(params.toMap());
    // The words and flags are moved into the call and must not be read afterwards.
    QCoro::Task<QString> deleting = API::runDeleteJobWithCoreCommand(target, command, run.context, run.token, configPath,
                                                                      std::move(extraArgs), std::move(flags), rmdirs);
    const QString output = co_await std::move(deleting);
    if (output.isEmpty()) {
        // Nothing came back: the step names what it would remove and warns
        // that the simulation did not confirm it.
        const QString shown = batchDryRunRemotePath(remote, path);
        // The failure builder is used for its fields and two detail lines; the status is then
        // lowered to a warning. Passing the empty output on to parseResponse would give a failed
        // result instead. For "gdrive" and "Photos" the path shown is "gdrive:Photos".
        DryRunStepResult result = batchDryRunFailure(stepId, name, type, t.batchDryRunWouldOp(label, shown),
                                                     t.batchDryRunOpTarget(label, shown), t.batchDryRunNoResponseReturned());
        result.status = DryRunStatus::warning;
        result.stats = { { QStringLiteral("action"), label.toLower() }, { QStringLiteral("path"), shown } };
        co_return result;
    }
    // This is the translated label in lower case, meant for display. The command word sent to
    // rclone is chosen separately above, so a translation cannot change what runs.
    const QString operation = label.toLower();
    const QString noDestination;
    co_return co_await parseResponse(stepId, name, type, output, target, noDestination, operation);
}

// Runs the real comparison, since a check changes nothing, and maps its report to a result.
// Cancelling reaches it through the isCancelled test, not through the token.
QCoro::Task<DryRunStepResult> BatchDryRunSimulators::check(QString stepId, QString name, BatchParameters params,
                                                           BatchDryRunContext run)
{
    const AppLocalizations& t = textsOf();
    const BatchDryRunEnds ends
        = batchDryRunEnds(stepId, name, BatchStepType::check, params, t.batchDryRunMissingRequiredParams());
    if (ends.stop)
        co_return *ends.stop;
    // The plain paths go into the stats only; the comparison and the shown texts use the full fs
    // texts below.
    const QString srcPath = params.value(QStringLiteral("src_path"));
    const QString dstPath = params.value(QStringLiteral("dst_path"));
    const QString source = ends.source;
    const QString destination = ends.destination;
    const CheckStepOptions options = checkStepOptions(params);
    const std::optional<Json> filter = buildBatchStepFilterFromParams(params.toMap());
    CheckReport report;
    QString failure;
    try {
        QCoro::Task<CheckReport> checking = runFolderCheck(source, destination, options.config, filter,
                                                           options.oneWay, options.download, run.isCancelled);
        report = co_await std::move(checking);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // Also read after an exception, when the report is still the default one. The failure text is
    // normally set by then and decides the result before the count is used.
    const qsizetype count = report.differenceCount();
    // A check that did not succeed and lists nothing has not compared the
    // folders: it is a failure, not a plan.
    if (failure.isEmpty() && !report.success && count == 0)
        failure = report.status.isEmpty() ? QStringLiteral("check failed") : report.status;
    if (!failure.isEmpty())
        co_return batchDryRunFailure(stepId, name, BatchStepType::check, t.batchDryRunCheckFailed(failure), t.batchDryRunErrorComparison(failure));
    // Reached only with a successful report or one that lists differences, which is what the
    // result builder relies on.
    co_return batchDryRunCheckResult(stepId, name, source, destination, srcPath, dstPath, report);
}

} // namespace cirrodesk
