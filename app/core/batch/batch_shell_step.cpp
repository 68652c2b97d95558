/*
 * Prepares shell commands that contain {{...}} variables and runs a shell step through "sh -c".
 * Preparation puts environment expansions in place of the variables and returns the values
 * separately, so the shell does not parse a value as command text. Execution takes such values
 * from a step parameter, adds them to the child's environment and waits for exit, timeout or
 * cancellation. Each of these outcomes becomes a step result with the same set of output keys.
 */
#include "batch/batch_utility_steps.h"

#include "base/dprint.h"
#include "base/process_util.h"
#include "base/random_secret.h"
#include "batch/batch_context.h"
#include "batch/batch_run_lock.h"
#include "rc/batch_step_filter.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <memory>

namespace cirrodesk {

namespace {

constexpr qint64 kShellDefaultTimeoutSeconds = 300;

const QRegularExpression& shellVariablePattern()
{
    // Matches {{name}} and {{name.key}}, the key being the second capture. Blanks inside the
    // braces do not match, so {{ name }} stays as typed.
    static const QRegularExpression pattern(QStringLiteral(R"(\{\{(\w+)(?:\.(\w+))?\}\})"));
    return pattern;
}

std::optional<QString> shellVariableValue(const QRegularExpressionMatch& match, const BatchContext& context)
{
    const QString name = match.captured(1);
    // A system variable resolves only without a key, any other name only with one. No value means
    // that the caller leaves the text as it stands.
    const bool system = BatchContext::systemVariables().contains(name);
    if (!match.hasCaptured(2) || match.captured(2).isEmpty())
        return system ? context.getSystemVariable(name) : std::nullopt;
    if (system)
        return std::nullopt;
    const std::optional<QVariant> value = context.getVariable(name, match.captured(2));
    if (!value)
        return std::nullopt;
    return batchOutputText(*value);
}

// Where a position of a shell text stands: outside quotes, inside '...' or
// inside "...".
enum class ShellQuoting { plain, single, dbl };

// The expansion of the variable name, written so that the shell reads it as
// exactly one word of text wherever it stands.
QString shellExpansion(const QString& name, ShellQuoting quoting)
{
    // The braces end the name, so that letters directly after a variable, as in {{a.b}}x, are not
    // read as part of it.
    const QString expansion = QStringLiteral("${") + name + u'}';
    switch (quoting) {
    case ShellQuoting::plain:
        // Without these quotes the shell would split the value at blanks and expand wildcards in
        // it.
        return u'"' + expansion + u'"';
    case ShellQuoting::dbl:
        return expansion;
    case ShellQuoting::single:
        // Close the single quotes, expand in double quotes, open them again.
        return QStringLiteral("'\"") + expansion + QStringLiteral("\"'");
    }
    return expansion;
}

// The note is added after trimming, so output that was cut but holds only blanks still shows that
// something is missing.
QString shellTrimmedWithNote(const QString& text, bool cut)
{
    const QString trimmed = text.trimmed();
    return cut ? trimmed + BatchShellLimits::cutNote() : trimmed;
}

// Seconds with two decimals: 1234 ms gives "1.23".
QString shellSeconds(const QElapsedTimer& timer)
{
    return QString::number(double(timer.elapsed()) / 1000.0, 'f', 2);
}

// For endings without an exit code of the command: -1 takes its place and stdout is empty, while
// the keys match those of a finished command, so later steps find the same outputs.
BatchStepResult shellFailure(const QString& stepId, const QString& error, const QString& stderrText,
                             const QString& command, const QElapsedTimer& timer)
{
    BatchOutputs outputs;
    outputs.set(QStringLiteral("exit_code"), qint64(-1));
    outputs.set(QStringLiteral("stdout"), QString());
    outputs.set(QStringLiteral("stderr"), stderrText);
    outputs.set(QStringLiteral("command"), command);
    outputs.set(QStringLiteral("execution_time"), shellSeconds(timer));
    return BatchStepResult::failed(stepId, error, outputs);
}

} // namespace

// The parameter that carries prepared values to executeShellCommand, as an encoded string map.
QString BatchShellCommand::environmentParameter()
{
    return QStringLiteral("_commandValues");
}

QString BatchShellCommand::variablePrefix()
{
    return QStringLiteral("CIRRODESK_VALUE_");
}

// Values are never scanned again: the matches come from the original text, so a value that itself
// contains {{x.y}} stays plain text. A variable that does not resolve is not entered in the hash
// and is copied through like other characters.
BatchShellCommand BatchShellCommand::prepare(const QString& command, const BatchContext& context)
{
    BatchShellCommand prepared;
    if (!command.contains(QLatin1String("{{"))) {
        prepared.command = command;
        return prepared;
    }
    // The variables that resolve, by start position.
    QHash<qsizetype, std::pair<qsizetype, QString>> variables;
    for (auto it = shellVariablePattern().globalMatch(command); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (const std::optional<QString> value = shellVariableValue(match, context))
            variables.insert(match.capturedStart(), { match.capturedLength(), *value });
    }
    // Follows the shell's quoting up to the current position, which decides how an expansion is
    // written. With {{a.b}} in single quotes, echo '{{a.b}}' becomes echo
    // ''"${CIRRODESK_VALUE_1}"'', which the shell joins into one word.
    ShellQuoting quoting = ShellQuoting::plain;
    QString out;
    qsizetype i = 0;
    while (i < command.size()) {
        const auto variable = variables.constFind(i);
        if (variable != variables.constEnd()) {
            // Numbered by occurrence: a variable used twice gets two names with the same value.
            const QString name = variablePrefix() + QString::number(prepared.environment.size() + 1);
            prepared.environment.insert(name, variable->second);
            out += shellExpansion(name, quoting);
            // Skips the whole variable. The quoting state stays valid because each form of the
            // expansion leaves the quotes as it found them.
            i += variable->first;
            continue;
        }
        const QChar c = command.at(i);
        // An escaped character is copied together with its backslash, so \" does not switch the
        // quoting, and \{{a.b}} is not replaced because its start is passed over. In single quotes
        // a backslash is an ordinary character.
        const bool escapes = c == u'\\' && quoting != ShellQuoting::single && i + 1 < command.size();
        if (escapes) {
            out += command.mid(i, 2);
            i += 2;
            continue;
        }
        if (quoting == ShellQuoting::plain && c == u'\'')
            quoting = ShellQuoting::single;
        else if (quoting == ShellQuoting::single && c == u'\'')
            quoting = ShellQuoting::plain;
        else if (quoting == ShellQuoting::plain && c == u'"')
            quoting = ShellQuoting::dbl;
        else if (quoting == ShellQuoting::dbl && c == u'"')
            quoting = ShellQuoting::plain;
        out += c;
        ++i;
    }
    prepared.command = out;
    return prepared;
}

QString BatchShellLimits::cutNote()
{
    return QStringLiteral("\n[output cut: only the first %1 bytes were kept]").arg(keptOutputBytes);
}

// Names taken out of the environment the command would otherwise inherit. A further variable that
// commands must not see belongs in this list.
const QStringList& BatchShellLimits::hiddenEnvironment()
{
    static const QStringList names { QStringLiteral("CIRRODESK_IPC_KEY"), QStringLiteral("RCLONE_RC_USER"),
                                     QStringLiteral("RCLONE_RC_PASS"), QStringLiteral("RCLONE_CONFIG_PASS") };
    return names;
}

// The arguments are taken by value because the coroutine is suspended while the command runs and
// references could dangle by then. The runner may be null; progress, cancellation and the recorded
// group are then left out.
QCoro::Task<BatchStepResult> BatchUtilitySteps::executeShellCommand(Runner runner, QString stepId,
                                                                    BatchParameters parameters)
{
    const QString command = parameters.value(QStringLiteral("command"));
    if (command.trimmed().isEmpty())
        co_return BatchStepResult::failed(stepId, QStringLiteral("Missing required parameter: command"));
    bool timeoutOk = false;
    // Only text that is not a whole number takes the default: "" and "5m" give 300, "45" gives 45.
    // Zero and negative numbers are kept and become a limit of 0 ms below.
    qint64 timeoutSeconds = parameters.value(QStringLiteral("timeout_seconds")).trimmed().toLongLong(&timeoutOk);
    if (!timeoutOk)
        timeoutSeconds = kShellDefaultTimeoutSeconds;
    if (runner)
        runner->publishProgress(0.0, QStringLiteral("Executing: ") + command);

    ProcessRunOptions options;
    options.workingDirectory = parameters.value(QStringLiteral("working_directory"));
    options.removedEnvironment = BatchShellLimits::hiddenEnvironment();
    options.maxOutputBytes = BatchShellLimits::keptOutputBytes;
    options.stdoutEncoding = ProcessOutputEncoding::lenientUtf8;
    options.stderrEncoding = ProcessOutputEncoding::lenientUtf8;
    // Only the values the runner took out of the command; nothing else of
    // the environment can be set through a parameter.
    for (const auto& [name, value] : decodeBatchStringMap(parameters.value(BatchShellCommand::environmentParameter()))) {
        if (name.startsWith(BatchShellCommand::variablePrefix()))
            options.environment.insert(name, value);
    }
    // The command ends with the application; while it runs, its group is
    // recorded with the batch job's claim, so that whoever runs the batch
    // job next ends it should this process die without ending it.
    options.endsWithApplication = true;
    const std::optional<qint64> batchJobId = runner ? runner->job().id.toOptional() : std::nullopt;
    // Shared with the started callback, which fills it in during the run. Zero means that no group
    // has been reported.
    auto recordedGroup = std::make_shared<qint64>(0);
    if (batchJobId) {
        const QString mark = randomAlphanumeric(24);
        // The same random mark goes into the command's environment and into the record, which ties
        // the recorded number to this command; the system can give a group number to other
        // processes later.
        options.environment.insert(BatchRunLock::processGroupMarkVariable(), mark);
        options.started = [id = *batchJobId, mark, recordedGroup](qint64 group) {
            *recordedGroup = group;
            BatchRunLock::recordProcessGroup(id, group, mark);
        };
    }
    options.cancel = std::make_shared<ProcessCancelToken>();
    if (runner) {
        // A cancellation from before the connection below is not signalled again, so it has to be
        // passed on here.
        if (runner->isCancelled())
            options.cancel->cancel();
        QObject::connect(runner.data(), &BatchJobRunner::cancelRequested, options.cancel.get(),
                         &ProcessCancelToken::cancel);
    }

    QElapsedTimer timer;
    timer.start();
    const std::chrono::milliseconds limit(std::max<qint64>(timeoutSeconds, 0) * 1000);
    std::optional<ProcessResult> result;
    // The handlers store the failure instead of returning it, so that these outcomes also reach
    // the forgetting of the process group below.
    std::optional<BatchStepResult> failure;
    try {
        QCoro::Task<ProcessResult> running = runProcessWithTimeout(
            QStringLiteral("sh"), { QStringLiteral("-c"), command }, limit, options);
        result = co_await std::move(running);
    } catch (const ProcessTimeoutException&) {
        failure = shellFailure(stepId, QStringLiteral("Command timed out after %1 seconds").arg(timeoutSeconds),
                               QStringLiteral("Timeout"), command, timer);
    } catch (const ProcessCancelledException&) {
        failure = shellFailure(stepId, QStringLiteral("Cancelled by user"), QStringLiteral("Cancelled"), command,
                               timer);
    } catch (const std::exception& error) {
        const QString text = QString::fromUtf8(error.what());
        failure = shellFailure(stepId, QStringLiteral("Failed to execute command: ") + text, text, command, timer);
    }
    if (batchJobId && *recordedGroup > 0)
        BatchRunLock::forgetProcessGroup(*batchJobId, *recordedGroup);
    if (failure) {
        appLogWarning(QStringLiteral("Batch step ") + stepId + QStringLiteral(": ") + failure->error.value_or(QString()));
        co_return *failure;
    }

    const QString out = shellTrimmedWithNote(result->stdoutText, result->stdoutTruncated);
    const QString err = shellTrimmedWithNote(result->stderrText, result->stderrTruncated);
    if (runner && !out.isEmpty())
        runner->publishProgress(0.8, QStringLiteral("stdout: ") + out);
    if (runner && !err.isEmpty())
        runner->publishProgress(0.9, QStringLiteral("stderr: ") + err);
    BatchOutputs outputs;
    outputs.set(QStringLiteral("exit_code"), qint64(result->exitCode));
    outputs.set(QStringLiteral("stdout"), out);
    outputs.set(QStringLiteral("stderr"), err);
    outputs.set(QStringLiteral("command"), command);
    outputs.set(QStringLiteral("execution_time"), shellSeconds(timer));
    // The exit code alone decides. Text on stderr does not fail a step, and a code of 2 gives the
    // error "Exit code: 2", a line break and the stderr text.
    if (result->exitCode == 0)
        co_return BatchStepResult::succeeded(stepId, outputs);
    co_return BatchStepResult::failed(stepId, QStringLiteral("Exit code: %1\n").arg(result->exitCode) + err, outputs);
}

} // namespace cirrodesk
