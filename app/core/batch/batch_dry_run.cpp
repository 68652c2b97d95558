/*
 * Previews a batch of steps one after another and collects a result per step for display, without
 * creating, renaming or deleting anything itself. BatchDryRun owns the list, its progress state
 * and a shared cancel token, while runLoop walks the steps and awaits
 * BatchDryRunSimulators::dryRunStep for each one it reaches. dryRunStep resolves the parameters,
 * strips options that would turn the dry run off, then picks a simulator: some merely describe the
 * step from its parameters, others are awaited and get the run's cancel check. Results stay
 * index-aligned with the steps, and listeners learn of progress through changed(). An object runs
 * at most once, beginning with start().
 */
#include "batch/batch_dry_run.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "batch/batch_context.h"
#include "batch/batch_step_endpoint.h"
#include "rc/batch_step_filter.h"
#include "batch/variable_resolver.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/dry_run_cancel_token.h"
#include "rc/rclone_config_values.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <nlohmann/json.hpp>


namespace cirrodesk {

namespace {

// Matches a reference of the form word, dot, word in double braces: {{copy1.count}} matches, while
// {{count}} has no dot and {{ copy1.count }} has spaces, so neither does. The static local
// compiles the pattern once and shares it between calls.
const QRegularExpression& batchDryRunStepVarPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\{\\{\\w+\\.\\w+\\}\\}"));
    return pattern;
}

// Shared builder for step results. It leaves duration at its default because the time is known
// only to runLoop, which fills it in after the step returns.
DryRunStepResult batchDryRunDescribed(const QString& stepId, const QString& name, BatchStepType type,
                                      DryRunStatus status, QString summary, QStringList details, QVariantMap stats = {})
{
    DryRunStepResult result;
    result.stepId = stepId;
    result.name = name;
    result.type = type;
    result.status = status;
    result.summary = std::move(summary);
    result.details = std::move(details);
    result.stats = std::move(stats);
    return result;
}

DryRunStepResult batchDryRunMissing(const QString& stepId, const QString& name, BatchStepType type,
                                    const QString& summary, const QString& detail)
{
    return batchDryRunDescribed(stepId, name, type, DryRunStatus::failed, summary, { detail });
}

// Reads the name as stored, before variables are resolved, so a waiting entry can show a
// placeholder. The result from dryRunStep later replaces it with the resolved name.
QString batchDryRunInitialName(const BatchStep& step)
{
    const std::optional<QString> stored = step.parameters.find(QStringLiteral("_name"));
    return stored ? *stored : batchStepTypeDisplayName(step.type);
}

// Builds a fresh result from the identity of the old one, so details, stats and duration from an
// earlier state cannot linger under the new status.
DryRunStepResult batchDryRunMarked(const DryRunStepResult& entry, DryRunStatus status, const QString& summary)
{
    DryRunStepResult result;
    result.stepId = entry.stepId;
    result.name = entry.name;
    result.type = entry.type;
    result.status = status;
    result.summary = summary;
    return result;
}

} // namespace

// These words are fixed rather than localized; copyText puts them in its output. A value outside
// the listed ones gives a null string.
QString dryRunStatusName(DryRunStatus status)
{
    switch (status) {
    case DryRunStatus::pending:
        return QStringLiteral("pending");
    case DryRunStatus::running:
        return QStringLiteral("running");
    case DryRunStatus::success:
        return QStringLiteral("success");
    case DryRunStatus::warning:
        return QStringLiteral("warning");
    case DryRunStatus::failed:
        return QStringLiteral("failed");
    case DryRunStatus::skipped:
        return QStringLiteral("skipped");
    case DryRunStatus::cancelled:
        return QStringLiteral("cancelled");
    }
    return QString();
}

// Builds the displayed path, adding a colon only where the remote lacks one: "box" with "docs"
// gives "box:docs", and "box:" gives the same. A drive such as "C:/" has its colon in second place
// and stays as it is, so "docs" gives "C:/docs". With no remote the path is returned alone.
QString batchDryRunRemotePath(const QString& remote, const QString& path)
{
    if (remote.isEmpty())
        return path;
    QString shown = remote;
    // The size test must come first, since at(1) is out of range on a one-character remote.
    const bool driveForm = remote.size() >= 2 && remote.at(1) == QLatin1Char(':');
    if (!remote.endsWith(QLatin1Char(':')) && !driveForm)
        shown += QLatin1Char(':');
    return shown + path;
}

namespace {
// Divides by powers of 1024 and stops at GB, so 2048 GB is not turned into a larger unit. 1536
// gives "1.5 KB". Anything below 1024, negative numbers included, is printed as plain bytes.
QString batchDryRunSizeText(qint64 n, int gigaDecimals)
{
    if (n < 1024)
        return QString::number(n) + QStringLiteral(" B");
    if (n < 1048576)
        return QString::number(double(n) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    if (n < 1073741824)
        return QString::number(double(n) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(n) / 1073741824.0, 'f', gigaDecimals) + QStringLiteral(" GB");
}
} // namespace

// The two public forms differ only from 1 GB upwards: 1610612736 bytes reads "1.50 GB" here and
// "1.5 GB" from batchDryRunFormatSize.
QString batchDryRunFormatBytes(qint64 bytes) { return batchDryRunSizeText(bytes, 2); }
QString batchDryRunFormatSize(qint64 bytes) { return batchDryRunSizeText(bytes, 1); }

// ---- Describing simulators -------------------------------------------------

DryRunStepResult BatchDryRunSimulators::withUnresolvedVars(const QString& stepId, const QString& name,
                                                           BatchStepType type, const BatchParameters& params,
                                                           const QStringList& refs)
{
    // The outcome is a warning and not a failure, so runLoop goes on to the next step even when
    // this step's error policy is to stop.
    const AppLocalizations& t = textsOf();
    QStringList details { t.batchDryRunUsesOutputVars(), QString() };
    for (const QString& ref : refs)
        details.append(QStringLiteral("  ") + ref);
    details.append(QString());
    details.append(t.batchDryRunResolvedParams());
    // Keys with a leading underscore, such as _name and _flags, hold settings of the step itself
    // and are left out, as are empty values.
    for (const auto& [key, value] : params.entries())
        if (!key.startsWith(QLatin1Char('_')) && !value.isEmpty())
            details.append(QStringLiteral("  ") + key + QStringLiteral(": ") + value);
    return batchDryRunDescribed(stepId, name, type, DryRunStatus::warning, t.batchDryRunSkippedUsesVars(), details);
}

// The target comes from path and folder_name combined, and the emptiness check is made on that
// combination, not on either part alone.
DryRunStepResult BatchDryRunSimulators::mkdir(const QString& stepId, const QString& name, const BatchParameters& params)
{
    const AppLocalizations& t = textsOf();
    const QString remote = params.value(QStringLiteral("remote"));
    const QString path
        = batchStepMkdirPath(params.value(QStringLiteral("path")), params.value(QStringLiteral("folder_name")));
    if (remote.isEmpty() || path.isEmpty())
        return batchDryRunMissing(stepId, name, BatchStepType::mkdir, t.batchDryRunMissingRequiredParams(),
                                  t.batchDryRunRemotePathRequired());
    const QString shown = batchDryRunRemotePath(remote, path);
    return batchDryRunDescribed(stepId, name, BatchStepType::mkdir, DryRunStatus::success, t.batchDryRunWouldCreateDir(),
                                { t.batchDryRunTarget(shown) },
                                { { QStringLiteral("action"), QStringLiteral("create") }, { QStringLiteral("path"), shown } });
}

// Only the two remotes are required; an empty path is accepted and shown as the bare remote.
DryRunStepResult BatchDryRunSimulators::rename(const QString& stepId, const QString& name, const BatchParameters& params)
{
    const AppLocalizations& t = textsOf();
    const QString srcRemote = params.value(QStringLiteral("src_remote"));
    const QString dstRemote = params.value(QStringLiteral("dst_remote"));
    if (srcRemote.isEmpty() || dstRemote.isEmpty())
        return batchDryRunMissing(stepId, name, BatchStepType::rename, t.batchDryRunMissingRequiredParams(),
                                  t.batchDryRunSrcDstRequired());
    const QString srcPath = params.value(QStringLiteral("src_path"));
    const QString dstPath = params.value(QStringLiteral("dst_path"));
    // The details show full remote paths, while old_path and new_path in the stats carry the path
    // without its remote. target_name is what follows the last slash: "a/b/c.txt" gives "c.txt", a
    // path without a slash gives itself, and one ending in a slash gives an empty name.
    return batchDryRunDescribed(stepId, name, BatchStepType::rename, DryRunStatus::success, t.batchDryRunWouldRenameMove(),
                                { t.batchDryRunFrom(batchDryRunRemotePath(srcRemote, srcPath)),
                                  t.batchDryRunTo(batchDryRunRemotePath(dstRemote, dstPath)) },
                                { { QStringLiteral("old_path"), srcPath },
                                  { QStringLiteral("new_path"), dstPath },
                                  { QStringLiteral("target_name"), dstPath.section(QLatin1Char('/'), -1) } });
}

// An empty path is allowed and stands for the remote alone. leave_root appears as text in the
// details but stays a bool in the stats.
DryRunStepResult BatchDryRunSimulators::rmdirs(const QString& stepId, const QString& name, const BatchParameters& params)
{
    const AppLocalizations& t = textsOf();
    const QString remote = params.value(QStringLiteral("remote"));
    if (remote.isEmpty())
        return batchDryRunMissing(stepId, name, BatchStepType::rmdirs, t.batchDryRunMissingRequiredParams(),
                                  t.batchDryRunRemoteRequired());
    const QString shown = batchDryRunRemotePath(remote, params.value(QStringLiteral("path")));
    const bool leaveRoot = batchStepLeaveRoot(params);
    return batchDryRunDescribed(
        stepId, name, BatchStepType::rmdirs, DryRunStatus::success, t.batchDryRunWouldRemoveEmptyDirs(),
        { t.batchDryRunTarget(shown), t.batchDryRunLeaveRoot(leaveRoot ? QStringLiteral("true") : QStringLiteral("false")),
          t.batchDryRunOnlyEmptyDirsRemoved() },
        { { QStringLiteral("path"), shown }, { QStringLiteral("leave_root"), leaveRoot } });
}

DryRunStepResult BatchDryRunSimulators::filelist(const QString& stepId, const QString& name, const BatchParameters& params)
{
    const AppLocalizations& t = textsOf();
    const QString remote = params.value(QStringLiteral("remote"));
    if (remote.isEmpty())
        return batchDryRunMissing(stepId, name, BatchStepType::filelist, t.batchDryRunMissingRequiredParams(),
                                  t.batchDryRunRemoteRequired());
    const QString shown = batchDryRunRemotePath(remote, params.value(QStringLiteral("path")));
    // The "*" fallback applies only when find yields no value; a pattern it does return is used
    // unchanged.
    const QString pattern = params.find(QStringLiteral("pattern")).value_or(QStringLiteral("*"));
    return batchDryRunDescribed(stepId, name, BatchStepType::filelist, DryRunStatus::success,
                                t.batchDryRunWouldListFiles(),
                                { t.batchDryRunTarget(shown), t.batchDryRunPattern(pattern), t.batchDryRunReadOnlyOp() },
                                { { QStringLiteral("path"), shown }, { QStringLiteral("pattern"), pattern } });
}

// Reports the wait without waiting, so a long pause does not hold up the preview.
DryRunStepResult BatchDryRunSimulators::sleep(const QString& stepId, const QString& name, const BatchParameters& params)
{
    const AppLocalizations& t = textsOf();
    bool ok = false;
    qint64 seconds = params.find(QStringLiteral("sleep_seconds")).value_or(QStringLiteral("10")).toLongLong(&ok);
    // A failed conversion leaves 0 in seconds, so without this reset "abc" would be reported as a
    // zero-second wait. It becomes 10, like a missing value. Numbers that parse, including 0 and
    // negatives, are kept.
    if (!ok)
        seconds = 10;
    return batchDryRunDescribed(stepId, name, BatchStepType::sleep, DryRunStatus::success,
                                t.batchDryRunWouldSleep(seconds),
                                { t.batchDryRunSleepDuration(seconds), t.batchDryRunNoApiCalls() },
                                { { QStringLiteral("sleep_seconds"), seconds } });
}

// The command is only quoted in the result and never started. It is the one required parameter;
// the working directory is listed only when set.
DryRunStepResult BatchDryRunSimulators::shellCommand(const QString& stepId, const QString& name,
                                                     const BatchParameters& params)
{
    const QString command = params.value(QStringLiteral("command"));
    if (command.isEmpty())
        return batchDryRunMissing(stepId, name, BatchStepType::shellCommand,
                                  QStringLiteral("Missing required parameter: command"),
                                  QStringLiteral("No command specified"));
    QStringList details { QStringLiteral("Command: ") + command };
    const QString folder = params.value(QStringLiteral("working_directory"));
    if (!folder.isEmpty())
        details.append(QStringLiteral("Working directory: ") + folder);
    // The timeout is shown as the stored text without being parsed, with 300 used when there is
    // none.
    details.append(QStringLiteral("Timeout: ")
                   + params.find(QStringLiteral("timeout_seconds")).value_or(QStringLiteral("300")) + QLatin1Char('s'));
    details.append(QStringLiteral("No rclone API calls"));
    return batchDryRunDescribed(stepId, name, BatchStepType::shellCommand, DryRunStatus::success,
                                QStringLiteral("Would execute: ") + command, details,
                                { { QStringLiteral("command"), command } });
}

namespace {

// The step's options without what would turn the dry run off: such words of
// the custom flags, and such chips (with their stored values). Whatever else
// a word or chip says goes with it; the dry run runs.
BatchParameters batchDryRunKeptOn(BatchParameters params)
{
    // The contains test keeps a step without custom flags from gaining an empty entry for them.
    if (params.contains(QStringLiteral("_customFlags")))
        params.set(QStringLiteral("_customFlags"),
                   withoutDryRunSwitchOffWords(params.value(QStringLiteral("_customFlags"))));
    // Both chip lists look up their values in this one map. A chip with no entry yields nullopt,
    // which keeps "no value" distinct from an empty value.
    const QList<std::pair<QString, QString>> values = decodeBatchStringMap(params.value(QStringLiteral("_flagValues")));
    const auto valueOf = [&values](const QString& chip) -> std::optional<QString> {
        for (const auto& [name, value] : values)
            if (name == chip)
                return value;
        return std::nullopt;
    };
    QStringList dropped;
    for (const QString& key : { QStringLiteral("_flags"), QStringLiteral("_syncFlags") }) {
        if (!params.contains(key))
            continue;
        // Created explicitly as an array so that a list whose chips were all dropped is stored as
        // "[]"; a default-constructed json value would dump as "null".
        nlohmann::ordered_json kept = nlohmann::ordered_json::array();
        for (const QString& chip : decodeBatchStringList(params.value(key))) {
            const std::optional<QString> value = valueOf(chip);
            // A chip can switch the dry run off by itself or only through its value, so both forms
            // are tested: chip "--x" with stored value "false" is checked as "--x" and then as
            // "--x=false".
            if (flagWordSwitchesDryRunOff(chip) || (value && flagWordSwitchesDryRunOff(chip + u'=' + *value))) {
                appLogWarning(QStringLiteral("option ") + chip
                              + QStringLiteral(" was left out of the dry run: a dry run cannot be switched off"));
                dropped.append(chip);
                continue;
            }
            kept.push_back(chip.toStdString());
        }
        params.set(key, QString::fromStdString(kept.dump()));
    }
    // The values of dropped chips go too, so no value is left behind without its chip. When
    // nothing was dropped, the stored map is left untouched.
    if (!dropped.isEmpty()) {
        nlohmann::ordered_json kept = nlohmann::ordered_json::object();
        for (const auto& [name, value] : values)
            if (!dropped.contains(name))
                kept[name.toStdString()] = value.toStdString();
        params.set(QStringLiteral("_flagValues"), QString::fromStdString(kept.dump()));
    }
    return params;
}

} // namespace

// ---- One step ----------------------------------------------------------------

QCoro::Task<DryRunStepResult> BatchDryRunSimulators::dryRunStep(BatchStep step, BatchDryRunContext run)
{
    // The context is empty because earlier steps were not really carried out and have no outputs
    // to offer. References that remain after resolving are picked up by the scan below.
    const BatchContext context;
    // Resolving comes before filtering so that an option whose text comes from a variable is
    // judged by its final form. The reverse order would let such an option through.
    const BatchParameters params = batchDryRunKeptOn(VariableResolver::resolveParameters(step.parameters, context));
    const std::optional<QString> resolvedName = params.find(QStringLiteral("_name"));
    const QString name = resolvedName ? *resolvedName : batchStepTypeDisplayName(step.type);
    // Collects each distinct reference once, in order of first appearance. All remaining
    // parameters are scanned, underscore keys included, so a reference in the step's name also
    // counts; one in a dropped chip no longer does.
    QStringList refs;
    for (const auto& entry : params.entries()) {
        auto it = batchDryRunStepVarPattern().globalMatch(entry.second);
        while (it.hasNext()) {
            const QString ref = it.next().captured(0);
            if (!refs.contains(ref))
                refs.append(ref);
        }
    }
    // Returns before any simulator is chosen, because a path still holding a placeholder would not
    // name the real target.
    if (!refs.isEmpty())
        co_return withUnresolvedVars(step.id, name, step.type, params, refs);
    // The preview runs rclone on the texts the run would use: checked alike.
    if (const std::optional<QString> refused = refusedBatchStepEndpoint(params))
        co_return batchDryRunDescribed(step.id, name, step.type, DryRunStatus::failed, QStringLiteral("Not run"), { *refused });

    // Filled by a caught exception or by an unknown step type, so both end in the same failed
    // result after the switch. A simulator that throws therefore costs its own step and not the
    // whole loop.
    QString thrown;
    try {
        switch (step.type) {
        case BatchStepType::mkdir:
            co_return mkdir(step.id, name, params);
        case BatchStepType::copy:
        case BatchStepType::copyFolder:
            {
            // As a named local, the text lives in this coroutine's frame until the awaited
            // simulator has finished, so it outlasts any suspension.
            const QString operation = QStringLiteral("copy");
            co_return co_await copyOrSync(step.id, name, step.type, params, operation, run);
        }
        case BatchStepType::copyFile:
            co_return co_await copyFiles(step.id, name, params, run);
        case BatchStepType::sync:
            {
            const QString operation = QStringLiteral("sync");
            co_return co_await copyOrSync(step.id, name, step.type, params, operation, run);
        }
        case BatchStepType::check:
            co_return co_await check(step.id, name, params, run);
        case BatchStepType::move:
            {
            const QString operation = QStringLiteral("move");
            co_return co_await copyOrSync(step.id, name, step.type, params, operation, run);
        }
        case BatchStepType::rename:
            co_return rename(step.id, name, params);
        case BatchStepType::deleteFolder:
            co_return co_await deleteStep(step.id, name, params, false, true, run);
        case BatchStepType::deleteFile:
            co_return co_await deleteStep(step.id, name, params, false, false, run);
        case BatchStepType::purge:
            co_return co_await deleteStep(step.id, name, params, true, false, run);
        case BatchStepType::rmdirs:
            co_return rmdirs(step.id, name, params);
        case BatchStepType::filelist:
            co_return filelist(step.id, name, params);
        case BatchStepType::sleep:
            co_return sleep(step.id, name, params);
        case BatchStepType::shellCommand:
            co_return shellCommand(step.id, name, params);
        case BatchStepType::unknown:
            thrown = QStringLiteral("unknown step type ") + step.storedTypeName();
            break;
        }
    } catch (const std::exception& error) {
        thrown = QString::fromUtf8(error.what());
    }
    const AppLocalizations& t = textsOf();
    co_return batchDryRunMissing(step.id, name, step.type, t.batchDryRunError(thrown), t.batchDryRunException(thrown));
}

// ---- The loop ------------------------------------------------------------------

BatchDryRun::BatchDryRun(QList<BatchStep> steps, QObject* parent)
    : QObject(parent)
    , _steps(std::move(steps))
    , _token(std::make_shared<DryRunCancelToken>())
{
    // Creates one waiting entry per step, in step order. From here on _results[i] belongs to
    // _steps[i]; runLoop relies on this and replaces entries without adding or removing any.
    for (const BatchStep& step : std::as_const(_steps))
        _results.append(batchDryRunDescribed(step.id, batchDryRunInitialName(step), step.type, DryRunStatus::pending,
                                             QStringLiteral("Waiting..."), {}));
}

// A step may still be suspended when the object goes away. The token is shared with the loop, so
// it outlives this object and tells that step to stop.
BatchDryRun::~BatchDryRun() { _token->cancel(); }

// The choice lasts until the next step begins, since runLoop then moves the selection to that
// step. The index is stored without a range check.
void BatchDryRun::setSelectedStepIndex(int index)
{
    if (_selectedStepIndex == index)
        return;
    _selectedStepIndex = index;
    emit changed();
}

// _started is never reset, so later calls do nothing, even after the run has ended or was
// cancelled. The loop gets a QPointer and thus does not keep this object alive.
void BatchDryRun::start()
{
    if (_started)
        return;
    _started = true;
    runDetached(runLoop(QPointer<BatchDryRun>(this)), QStringLiteral("batch dry run"));
}

// Does nothing before the loop runs or after it ends. It changes no results itself: runLoop marks
// them once the current step returns, and _isRunning stays true until then.
void BatchDryRun::cancel()
{
    if (!_isRunning)
        return;
    // Set before the token is cancelled, so code that reacts to the token already finds the flag
    // in place.
    _isCancelled = true;
    emit changed();
    _token->cancel();
}

int BatchDryRun::countOf(DryRunStatus status) const
{
    int count = 0;
    for (const DryRunStepResult& result : _results)
        if (result.status == status)
            ++count;
    return count;
}

// Writes each result as a block of heading, status, summary and detail lines, closed by a blank
// line. Steps are numbered from 1, so index 0 appears as "Step 1".
QString BatchDryRun::copyText() const
{
    QString text;
    for (qsizetype i = 0; i < _results.size(); ++i) {
        const DryRunStepResult& result = _results.at(i);
        text += QStringLiteral("═══ Step ") + QString::number(i + 1) + QStringLiteral(": ") + result.name
            + QStringLiteral(" ═══\n");
        text += QStringLiteral("Status: ") + dryRunStatusName(result.status) + QLatin1Char('\n');
        text += QStringLiteral("Summary: ") + result.summary + QLatin1Char('\n');
        for (const QString& line : result.details)
            text += line + QLatin1Char('\n');
        text += QLatin1Char('\n');
    }
    return text;
}

// Works through a QPointer because the object can be destroyed while a step is suspended. After
// the co_await, self must be tested before it is used again.
QCoro::Task<> BatchDryRun::runLoop(QPointer<BatchDryRun> self)
{
    if (!self)
        co_return;
    self->_isRunning = true;
    self->_startTime = QDateTime::currentDateTime();
    emit self->changed();
    // A copy of the shared pointer of its own, so the token can still be read when the object is
    // gone.
    const std::shared_ptr<DryRunCancelToken> token = self->_token;
    const qsizetype count = self->_steps.size();
    for (qsizetype i = 0; i < count; ++i) {
        if (self->_isCancelled || token->isCancelled())
            break;
        const int index = int(i);
        self->_currentStepIndex = index;
        self->_selectedStepIndex = index;
        self->_results[i] = batchDryRunMarked(self->_results.at(i), DryRunStatus::running,
                                              textsOf().batchDryRunRunning());
        emit self->changed();
        emit self->stepStarted(index);

        const BatchStep step = self->_steps.at(i);
        BatchDryRunContext run;
        run.context = QPointer<QObject>(self.data());
        run.token = token;
        // The order of the tests matters: !self comes first, so _isCancelled is not read through a
        // null pointer. A destroyed object counts as cancelled.
        run.isCancelled = [self, token] { return !self || self->_isCancelled || token->isCancelled(); };
        QElapsedTimer timer;
        timer.start();
        DryRunStepResult result = co_await BatchDryRunSimulators::dryRunStep(step, run);
        const std::chrono::milliseconds took(timer.elapsed());
        // Ends without touching members or emitting finished(), as there is no object left to do
        // so.
        if (!self)
            co_return;
        // Cancellation outranks the result, which is discarded even if the step completed.
        // Cancelling during step 3 of 5 marks steps 3 to 5 as cancelled and leaves the results of
        // 1 and 2 alone.
        if (self->_isCancelled || token->isCancelled()) {
            for (qsizetype j = i; j < count; ++j) {
                DryRunStepResult cancelled = batchDryRunMarked(self->_results.at(j), DryRunStatus::cancelled,
                                                               textsOf().batchDryRunStepCancelled());
                // Only the interrupted step spent any time; the ones after it never began.
                cancelled.duration = j == i ? took : std::chrono::milliseconds(0);
                self->_results[j] = cancelled;
            }
            emit self->changed();
            break;
        }
        result.duration = took;
        self->_results[i] = result;
        emit self->changed();
        // Only a failure can stop the batch; a warning lets it continue. If step 2 of 4 fails with
        // the stop policy, steps 3 and 4 become skipped, while step 2 keeps its failed result. The
        // policy is read from the step's stored parameters, not the resolved ones.
        if (result.status == DryRunStatus::failed
            && batchStepErrorPolicyIs(batchStepErrorPolicy(step.parameters), "stop")) {
            for (qsizetype j = i + 1; j < count; ++j)
                self->_results[j] = batchDryRunMarked(self->_results.at(j), DryRunStatus::skipped,
                                                      textsOf().batchDryRunSkippedPrevFailed());
            emit self->changed();
            break;
        }
    }
    // Reached by a full run, a cancelled one and one stopped by a failure. The running flag and
    // end time are set before the signals, so listeners already see the final state, and changed()
    // precedes finished().
    self->_isRunning = false;
    self->_endTime = QDateTime::currentDateTime();
    emit self->changed();
    emit self->finished();
}

} // namespace cirrodesk
