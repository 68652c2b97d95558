#include "batch/batch_step_command.h"

#include "base/process_util.h"
#include "base/secret_scrubber.h"
#include "batch/batch_data_steps.h"
#include "batch/batch_step_endpoint.h"
#include "rc/batch_step_filter.h"
#include "rc/rclone_flags.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace cirrodesk {

namespace {

const QString kStepCommandMask = QStringLiteral("***");

bool stepCommandBareChar(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9'))
        return true;
    switch (u) {
    case u'_':
    case u'-':
    case u'=':
    case u'.':
    case u'/':
    case u':':
    case u',':
    case u'@':
    case u'%':
    case u'+':
        return true;
    default:
        return false;
    }
}

// One word of a command line before it is written: its text and how.
struct StepCommandWord {
    enum class Form {
        shell,  // batchShellWord
        quoted, // always between double quotes
        fixed,  // written as it stands (texts of this code only)
    };
    QString text;
    Form form = Form::shell;
};

QString stepCommandWordText(const StepCommandWord& word)
{
    switch (word.form) {
    case StepCommandWord::Form::shell:
        return batchShellWord(word.text);
    case StepCommandWord::Form::quoted:
        return batchQuotedWord(word.text);
    case StepCommandWord::Form::fixed:
        break;
    }
    return word.text;
}

// A header value that carries credentials ("Authorization: Bearer x").
const QRegularExpression& stepCommandAuthHeader()
{
    static const QRegularExpression pattern(QStringLiteral("^(\\s*(?:proxy-)?authorization\\s*:)\\s*(\\S.*)$"),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

bool stepCommandSwitchValue(const QString& value)
{
    const QString lower = value.trimmed().toLower();
    return lower == QLatin1String("true") || lower == QLatin1String("false");
}

// Masks, in place, what batchHiddenFlagValue hides: the values of secret
// flags ("--x-pass v", "--x-pass=v") and every Authorization header.
void maskStepCommandSecrets(QList<StepCommandWord>& words)
{
    for (qsizetype i = 0; i < words.size(); ++i) {
        QString& text = words[i].text;
        if (words[i].form == StepCommandWord::Form::fixed)
            continue;
        if (!text.startsWith(QLatin1Char('-'))) {
            if (const auto shown = batchHiddenFlagValue(QString(), text, kStepCommandMask))
                text = *shown;
            continue;
        }
        const qsizetype equals = text.indexOf(QLatin1Char('='));
        if (equals >= 0) {
            if (const auto shown = batchHiddenFlagValue(text.left(equals), text.mid(equals + 1), kStepCommandMask))
                text = text.left(equals + 1) + *shown;
            continue;
        }
        if (i + 1 >= words.size() || words[i + 1].form == StepCommandWord::Form::fixed
            || words[i + 1].text.startsWith(QLatin1Char('-')))
            continue;
        if (const auto shown = batchHiddenFlagValue(text, words[i + 1].text, kStepCommandMask)) {
            words[i + 1].text = *shown;
            ++i;
        }
    }
}

QString joinStepCommandWords(const QList<StepCommandWord>& words)
{
    QStringList out;
    out.reserve(words.size());
    for (const StepCommandWord& word : words)
        out.append(stepCommandWordText(word));
    return out.join(QLatin1Char(' '));
}

bool stepCommandDriveLetter(const QString& remote)
{
    if (remote.size() != 2 || remote.at(1) != QLatin1Char(':'))
        return false;
    const char16_t lower = remote.at(0).unicode() | 0x20;
    return lower >= u'a' && lower <= u'z';
}

QString shellCommandStepLine(const BatchEditorStep& step)
{
    const int limit = std::max(step.shellTimeout, 1);
    const QString run = QStringLiteral("timeout ") + QString::number(limit) + QStringLiteral(" sh -c ")
        + shellQuoted(step.shellCommand);
    if (step.shellWorkingDir.trimmed().isEmpty())
        return run;
    return QStringLiteral("(cd -- ") + batchQuotedWord(step.shellWorkingDir) + QStringLiteral(" && ") + run
        + QLatin1Char(')');
}

QString stepCommandLineBreakless(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

} // namespace

std::optional<QString> batchHiddenFlagValue(const QString& flag, const QString& value, const QString& mask)
{
    const QRegularExpressionMatch header = stepCommandAuthHeader().match(value);
    if (header.hasMatch())
        return mask.isEmpty() ? header.captured(1) : header.captured(1) + QLatin1Char(' ') + mask;
    if (value.isEmpty() || stepCommandSwitchValue(value))
        return std::nullopt;
    const QString name = batchFlagName(flag.trimmed());
    if (name.isEmpty() || !isSecretName(name))
        return std::nullopt;
    return mask;
}

QString batchShellWord(const QString& text)
{
    if (!text.isEmpty() && std::all_of(text.cbegin(), text.cend(), stepCommandBareChar))
        return text;
    return batchQuotedWord(text);
}

QString batchQuotedWord(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
        case u'"':
        case u'$':
        case u'`':
            out += QLatin1Char('\\');
            out += c;
            break;
        case u'!':
            // Outside the double quotes, where history expansion never looks.
            out += QStringLiteral("\"'!'\"");
            break;
        default:
            out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString batchExistingFilesPlaceholder()
{
    return QStringLiteral("<destination files matching the step filters>");
}

bool batchStepExistingOnly(const BatchEditorStep& step)
{
    return (step.type == BatchStepType::copyFolder || step.type == BatchStepType::copy) && step.existingOnly;
}

QString joinBatchRemotePath(const QString& remote, const QString& path)
{
    const QString r = remote.trimmed();
    const QString p = path.trimmed();
    QString local;
    if (r.isEmpty()) {
        local = p;
    } else if (batchRemoteIsLocalPath(r) || stepCommandDriveLetter(r)) {
        QString below = p;
        while (below.startsWith(QLatin1Char('/')))
            below.remove(0, 1);
        const QString folder = stepCommandDriveLetter(r) ? r + QLatin1Char('/') : r;
        local = batchStepEndpoint(folder, below, false, QDir::homePath()).fs;
    } else {
        // The fs text the runner builds for the step: a path from "/" stays
        // absolute (on a local or sftp remote "r:/x" and "r:x" differ).
        const QString name = r.endsWith(QLatin1Char(':')) ? r.chopped(1) : r;
        return batchStepEndpoint(name, p, false, QString()).fs;
    }
    if (local.startsWith(QLatin1Char('-')))
        return QStringLiteral("./") + local;
    return local;
}

QString buildBatchStepCommand(const BatchEditorStep& step, BatchCommandSecrets secrets)
{
    if (step.type == BatchStepType::sleep)
        return QStringLiteral("sleep ") + QString::number(step.sleepSeconds);
    if (step.type == BatchStepType::shellCommand)
        return shellCommandStepLine(step);

    const OperationMeta& meta = operationMetaByType(step.type);
    const bool masked = secrets == BatchCommandSecrets::masked;

    QList<StepCommandWord> endpoints;
    auto addEndpoint = [&](const QString& fs) {
        endpoints.append({ masked ? scrubSecrets(fs) : fs, StepCommandWord::Form::quoted });
    };
    QString command = meta.command;
    QList<StepCommandWord> selection;
    if (step.type == BatchStepType::copyFile && BatchDataSteps::containsWildcard(step.srcPath)) {
        // The files of one folder (every depth with "**") that the pattern
        // selects, letter case aside, each at its place below dst_path.
        const auto [folder, pattern] = BatchDataSteps::parseWildcardPath(step.srcPath);
        command = QStringLiteral("copy");
        addEndpoint(joinBatchRemotePath(step.srcRemote, folder));
        addEndpoint(joinBatchRemotePath(step.dstRemote, step.dstPath));
        selection.append({ QStringLiteral("--include"), StepCommandWord::Form::fixed });
        selection.append({ QStringLiteral("/") + pattern, StepCommandWord::Form::quoted });
        selection.append({ QStringLiteral("--ignore-case"), StepCommandWord::Form::fixed });
    } else if (step.type == BatchStepType::copyFile) {
        // copyto names the target file, as the runner does.
        addEndpoint(joinBatchRemotePath(step.srcRemote, step.srcPath));
        addEndpoint(joinBatchRemotePath(step.dstRemote, batchCopyFileDestination(step.srcPath, step.dstPath)));
    } else if (meta.hasSource) {
        addEndpoint(joinBatchRemotePath(step.srcRemote, step.srcPath));
        if (meta.hasDestination)
            addEndpoint(joinBatchRemotePath(step.dstRemote, step.dstPath));
    } else if (step.type == BatchStepType::mkdir) {
        addEndpoint(joinBatchRemotePath(step.remote, batchStepMkdirPath(step.path, step.folderName)));
    } else {
        addEndpoint(joinBatchRemotePath(step.remote, step.path));
        if (step.type == BatchStepType::filelist && !step.pattern.isEmpty()) {
            endpoints.append({ QStringLiteral("--include"), StepCommandWord::Form::fixed });
            endpoints.append({ step.pattern, StepCommandWord::Form::quoted });
        }
    }

    const bool existingOnly = batchStepExistingOnly(step);

    QList<StepCommandWord> options = selection;
    for (const QStringList* list : { &step.flags, &step.syncFlags }) {
        for (const QString& flag : *list) {
            if (existingOnly && isBatchFilterFlag(flag))
                continue;
            for (const QString& word : step.flagWords(flag))
                options.append({ word, StepCommandWord::Form::shell });
        }
    }
    auto addOption = [&](const char* flag, const QString& value, StepCommandWord::Form form) {
        const QString trimmed = value.trimmed();
        if (trimmed.isEmpty())
            return;
        options.append({ QString::fromLatin1(flag), StepCommandWord::Form::fixed });
        options.append({ trimmed, form });
    };
    addOption("--transfers", step.transfers, StepCommandWord::Form::shell);
    addOption("--checkers", step.checkers, StepCommandWord::Form::shell);
    addOption("--bwlimit", step.bwLimit, StepCommandWord::Form::shell);
    if (!existingOnly) {
        addOption("--include", step.include, StepCommandWord::Form::quoted);
        addOption("--exclude", step.exclude, StepCommandWord::Form::quoted);
        addOption("--min-age", step.minAge, StepCommandWord::Form::shell);
        addOption("--max-age", step.maxAge, StepCommandWord::Form::shell);
        addOption("--min-size", step.minSize, StepCommandWord::Form::shell);
        addOption("--max-size", step.maxSize, StepCommandWord::Form::shell);
    }
    if (step.type == BatchStepType::rename) {
        // A rename runs as the runner's move: it always takes empty folders
        // along and leaves none behind.
        for (const char* flag : { "--create-empty-src-dirs", "--delete-empty-src-dirs" })
            if (!step.flags.contains(QLatin1String(flag)))
                options.append({ QString::fromLatin1(flag), StepCommandWord::Form::fixed });
    }
    if (step.type == BatchStepType::rmdirs && step.leaveRoot)
        options.append({ QStringLiteral("--leave-root"), StepCommandWord::Form::fixed });
    if (existingOnly) {
        // Stands for a list the runner makes at run time; quoted so that the
        // angle brackets are never read as redirections.
        options.append({ QStringLiteral("--files-from-raw"), StepCommandWord::Form::fixed });
        options.append({ batchExistingFilesPlaceholder(), StepCommandWord::Form::quoted });
    }
    if (batchStepErrorPolicyIs(step.errorPolicy, "retry")) {
        options.append({ QStringLiteral("--retries"), StepCommandWord::Form::fixed });
        options.append({ QString::number(step.retryCount), StepCommandWord::Form::fixed });
    }
    if (!step.customFlags.trimmed().isEmpty()) {
        QStringList tokens = splitCustomFlagsString(step.customFlags);
        if (existingOnly)
            tokens = partitionCustomFilterFlags(tokens).second;
        for (const QString& token : std::as_const(tokens))
            options.append({ token, StepCommandWord::Form::shell });
    }
    if (masked)
        maskStepCommandSecrets(options);

    QString line = QStringLiteral("rclone ") + command;
    if (!endpoints.isEmpty())
        line += QLatin1Char(' ') + joinStepCommandWords(endpoints);
    if (!options.isEmpty())
        line += QStringLiteral(" \\\n  ") + joinStepCommandWords(options);
    return line;
}

QString buildBatchStepCommand(const BatchStep& step, BatchCommandSecrets secrets)
{
    return buildBatchStepCommand(BatchEditorStep::fromBatchStep(step), secrets);
}

namespace {

QString cliPreviewPart(qsizetype index, const BatchEditorStep& step, BatchCommandSecrets secrets)
{
    return QStringLiteral("# Step ") + QString::number(index + 1) + QStringLiteral(": ")
        + stepCommandLineBreakless(step.name) + QLatin1Char('\n') + buildBatchStepCommand(step, secrets)
        + QLatin1Char('\n') + QStringLiteral("# Error policy: ") + stepCommandLineBreakless(step.errorPolicy)
        + QLatin1Char('\n') + QLatin1Char('\n');
}

} // namespace

QString buildBatchCliPreview(const QList<BatchEditorStep>& steps, BatchCommandSecrets secrets)
{
    QString out;
    for (qsizetype i = 0; i < steps.size(); ++i)
        out += cliPreviewPart(i, steps.at(i), secrets);
    return out;
}

const QString& BatchCliPreviewBuilder::text(const QList<BatchEditorStep>& steps)
{
    bool changed = !_valid || steps.size() != _steps.size();
    QStringList parts;
    parts.reserve(steps.size());
    for (qsizetype i = 0; i < steps.size(); ++i) {
        // A place keeps its part while its step is the same: the part's
        // number is the place's.
        if (i < _steps.size() && i < _parts.size() && steps.at(i) == _steps.at(i)) {
            parts.append(_parts.at(i));
            continue;
        }
        parts.append(cliPreviewPart(i, steps.at(i), _secrets));
        ++_partsBuilt;
        changed = true;
    }
    if (!changed)
        return _text;
    // A list of its own, never shared with the caller's: keeping it must not
    // make the caller's list copy itself on its next change.
    _steps = QList<BatchEditorStep>(steps.cbegin(), steps.cend());
    _parts = std::move(parts);
    _valid = true;
    _text = _parts.join(QString());
    return _text;
}

} // namespace cirrodesk
