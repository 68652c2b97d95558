/*
 * Finds {{...}} placeholders in step parameters, fills them in for a run and checks them for the
 * editor. Three patterns do the matching: system variables, step references, and a catch-all for
 * anything in double braces. At run time resolve fills in what the context knows and leaves the
 * rest as written, so unresolvedStepReferences can then explain the step references still
 * standing. Before a run validateForStep gathers the ids and output names of the earlier steps,
 * and validate judges each placeholder against them without needing a context. No state is kept
 * between calls apart from the compiled patterns.
 */
#include "batch/variable_resolver.h"

#include "batch/batch_context.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"

#include <QRegularExpression>

namespace cirrodesk {

namespace {

const QRegularExpression& batchSystemVariablePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(\{\{(current_date|current_time|current_datetime|execution_start)\}\})"));
    return pattern;
}

const QRegularExpression& batchStepReferencePattern()
{
    // \w covers only ASCII letters, digits and the underscore here. "{{step-1.path}}" is therefore
    // no step reference: resolve leaves it alone and validate reports its syntax.
    static const QRegularExpression pattern(QStringLiteral(R"(\{\{(\w+)\.(\w+)\}\})"));
    return pattern;
}

const QRegularExpression& batchGeneralVariablePattern()
{
    // Needs at least one character and none of them a closing brace, so "{{}}" does not count as a
    // variable.
    static const QRegularExpression pattern(QStringLiteral(R"(\{\{[^}]+\}\})"));
    return pattern;
}

bool isBatchSystemVariableName(const QString& name)
{
    // The names also stand in batchSystemVariablePattern, and the two must agree: the pattern
    // decides what is replaced, this list which words are not taken as a step id.
    return BatchContext::systemVariables().contains(name);
}

// Replaces every match of pattern by what replace gives (none keeps it).
template <typename Replace>
QString batchReplaceMatches(const QString& text, const QRegularExpression& pattern, Replace&& replace)
{
    QString out;
    qsizetype last = 0;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // Copies the text between the previous match and this one. In "a{{x.y}}b" the match runs
        // from 1 to 8, so "a" is copied, then the value, and the "b" from position 8 follows after
        // the loop.
        out += QStringView(text).mid(last, match.capturedStart() - last);
        const std::optional<QString> value = replace(match);
        out += value ? *value : match.captured(0);
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

QStringList batchOutputNames(std::initializer_list<const char*> names)
{
    QStringList list { QStringLiteral("is_success") };
    for (const char* name : names)
        list.append(QString::fromLatin1(name));
    return list;
}

} // namespace

QStringList VariableResolver::outputsForType(const QString& typeName)
{
    // validate accepts only the outputs named here, so an output added to an executor but not to
    // its case is shown as an error in the editor although it would resolve at run time.
    switch (batchStepTypeFromString(typeName)) {
    case BatchStepType::mkdir:
        return batchOutputNames({ "full_path", "folder_name", "created_at" });
    case BatchStepType::copy:
    case BatchStepType::copyFolder:
    case BatchStepType::sync:
        return batchOutputNames({ "files_transferred", "total_size", "dst_path" });
    case BatchStepType::copyFile:
        return batchOutputNames({ "files_transferred", "total_size", "dst_path", "file_list", "matched_count" });
    case BatchStepType::check:
        return batchOutputNames({ "difference_count", "status", "missing_on_src", "missing_on_dst", "differ",
                                  "error_files", "src_path", "dst_path" });
    case BatchStepType::move:
    case BatchStepType::rename:
        return batchOutputNames({ "old_path", "new_path", "target_name" });
    case BatchStepType::deleteFolder:
        return batchOutputNames({ "deleted_count", "deleted_path" });
    case BatchStepType::deleteFile:
        return batchOutputNames({ "deleted_path" });
    case BatchStepType::purge:
        return batchOutputNames({ "deleted_path", "purged_path" });
    case BatchStepType::rmdirs:
        return batchOutputNames({ "deleted_path", "removed_count", "root_path" });
    case BatchStepType::filelist:
        return batchOutputNames({ "file_count", "file_list", "total_size", "pattern", "remote", "path" });
    case BatchStepType::sleep:
        return batchOutputNames({ "sleep_seconds" });
    case BatchStepType::shellCommand:
        return batchOutputNames({ "exit_code", "stdout", "stderr", "command", "execution_time" });
    case BatchStepType::unknown:
        break;
    }
    return batchOutputNames({});
}

QString VariableResolver::resolve(const QString& text, const BatchContext& context)
{
    if (!text.contains(QLatin1String("{{")))
        return text;
    const QString withSystem = batchReplaceMatches(text, batchSystemVariablePattern(),
                                                   [&context](const QRegularExpressionMatch& match) {
                                                       return context.getSystemVariable(match.captured(1));
                                                   });
    // Works on the text left by the first pass. Values put in here are not scanned again, so a
    // step output that itself contains "{{a.b}}" is inserted literally.
    return batchReplaceMatches(withSystem, batchStepReferencePattern(),
                               [&context](const QRegularExpressionMatch& match) -> std::optional<QString> {
                                   const QString stepId = match.captured(1);
                                   // "{{current_date.x}}" is no system variable, yet its id is a
                                   // reserved name, so it stays as written.
                                   if (isBatchSystemVariableName(stepId))
                                       return std::nullopt;
                                   const std::optional<QVariant> value = context.getVariable(stepId, match.captured(2));
                                   if (!value)
                                       return std::nullopt;
                                   return batchOutputText(*value);
                               });
}

BatchParameters VariableResolver::resolveParameters(const BatchParameters& parameters, const BatchContext& context)
{
    BatchParameters resolved;
    for (const auto& [key, value] : parameters.entries())
        resolved.set(key, resolve(value, context));
    return resolved;
}

QStringList VariableResolver::unresolvedStepReferences(const BatchParameters& parameters,
                                                       const QSet<QString>& stepIds, const BatchContext& context)
{
    // Expects parameters that have been through resolveParameters: any matching reference found
    // counts as unresolved, and the context is asked only for the reason.
    QStringList messages;
    QSet<QString> seen;
    for (const auto& [key, value] : parameters.entries()) {
        if (key.startsWith(u'_'))
            continue;
        auto it = batchStepReferencePattern().globalMatch(value);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            const QString reference = match.captured(0);
            const QString stepId = match.captured(1);
            const QString output = match.captured(2);
            // An id outside stepIds may be ordinary text that happens to look like a reference.
            // The set of seen references spans all keys, so one used in two parameters gives one
            // message.
            if (!stepIds.contains(stepId) || seen.contains(reference))
                continue;
            seen.insert(reference);
            // A step with no result has not run, a successful one lacks the named output, and a
            // failed one left none. For example "{{s1.size}}" after a successful s1 gives:
            // {{s1.size}}: s1 has no output "size".
            const auto result = context.stepResults.constFind(stepId);
            QString why;
            if (result == context.stepResults.constEnd())
                why = stepId + QStringLiteral(" has not run");
            else if (result->success)
                why = stepId + QStringLiteral(" has no output \"") + output + u'"';
            else
                why = stepId + QStringLiteral(" failed without output");
            messages.append(reference + QStringLiteral(": ") + why);
        }
    }
    return messages;
}

bool VariableResolver::containsVariables(const QString& text)
{
    return batchGeneralVariablePattern().match(text).hasMatch();
}

QList<VariableValidation> VariableResolver::validate(const QString& text, const QStringList& ids,
                                                     const QHash<QString, QStringList>& outputs)
{
    QList<VariableValidation> entries;
    // The entries come out grouped by pass, not by position in the text: system variables, then
    // step references, then whatever only the catch-all matches.
    auto system = batchSystemVariablePattern().globalMatch(text);
    while (system.hasNext())
        entries.append({ system.next().captured(0), true, std::nullopt });

    auto references = batchStepReferencePattern().globalMatch(text);
    while (references.hasNext()) {
        const QRegularExpressionMatch match = references.next();
        const QString stepId = match.captured(1);
        const QString output = match.captured(2);
        // Not dropped for good: the last pass finds it without an entry and reports its syntax.
        if (isBatchSystemVariableName(stepId))
            continue;
        VariableValidation entry { match.captured(0), false, std::nullopt };
        if (!ids.contains(stepId))
            entry.error = textsOf().batchVarStepNotEarlier(stepId);
        else if (!outputs.value(stepId).contains(output))
            entry.error = textsOf().batchVarNoSuchOutput(stepId, output);
        else
            entry.isValid = true;
        entries.append(entry);
    }

    // Fixed before the last pass so that its own entries are not compared. "{{a b}}" written twice
    // is thus reported twice, while variables judged by the first two passes are not reported
    // again.
    const qsizetype covered = entries.size();
    auto general = batchGeneralVariablePattern().globalMatch(text);
    while (general.hasNext()) {
        const QString variable = general.next().captured(0);
        bool known = false;
        for (qsizetype i = 0; i < covered && !known; ++i)
            known = entries.at(i).variable == variable;
        if (!known)
            entries.append({ variable, false, textsOf().batchVarInvalidSyntax() });
    }
    return entries;
}

QList<VariableValidation> VariableResolver::validateForStep(const QString& text, qsizetype index,
                                                            const QList<std::pair<QString, QString>>& steps)
{
    QStringList ids;
    QHash<QString, QStringList> outputs;
    // Only steps before index count, so a step cannot refer to itself or to a later one: index 2
    // of four steps offers steps 0 and 1. An index of 0 or less offers none, and one past the end
    // offers all. Should an id occur twice, the later step's outputs replace the earlier ones.
    for (qsizetype i = 0; i < steps.size() && i < index; ++i) {
        ids.append(steps.at(i).first);
        outputs.insert(steps.at(i).first, outputsForType(steps.at(i).second));
    }
    return validate(text, ids, outputs);
}

} // namespace cirrodesk
