/*
 * Counts what is wrong with each step, for the whole step and by editor tab. A step is checked
 * against the ids and outputs of the steps before it, so a reference to itself or to a later step
 * has no known id to match. Both entry points share one checking routine and differ in how they
 * gather the earlier steps.
 */
#include "batch/batch_step_validation.h"

#include "batch/batch_editor_catalogue.h"
#include "batch/variable_resolver.h"

#include <QHash>
#include <QStringList>

namespace cirrodesk {

int BatchStepIssues::forTab(EditorTab tab) const
{
    // Variable errors are kept per tab, while the other counts belong to one fixed tab each and
    // are added there.
    const int references = variableErrorsByTab[int(tab)];
    switch (tab) {
    case EditorTab::basic:
        return references + unknownRemotes + missingRequired;
    case EditorTab::flags:
        return references + flagsWithoutValue;
    default:
        return references;
    }
}

bool isLocalPath(const QString& text)
{
    if (text.startsWith(u'/'))
        return true;
    if (text == QStringLiteral("~") || text.startsWith(QStringLiteral("~/")))
        return true;
    // A drive letter needs its slash: "C:/data" is local, but "C:" and "C:data" are not and get
    // checked as remote names.
    if (text.size() >= 3) {
        const QChar letter = text[0];
        const bool asciiLetter = (letter >= u'A' && letter <= u'Z') || (letter >= u'a' && letter <= u'z');
        return asciiLetter && text[1] == u':' && (text[2] == u'/' || text[2] == u'\\');
    }
    return false;
}

// Operations with a source need both ends, so the answer is 0 to 2; of the rest, sleep and shell
// steps need no remote and the others need one.
int countStepMissingRequiredFields(const BatchEditorStep& step)
{
    const OperationMeta& meta = operationMetaByType(step.type);
    if (meta.hasSource)
        return (step.srcRemote.isEmpty() ? 1 : 0) + (step.dstRemote.isEmpty() ? 1 : 0);
    if (step.type == BatchStepType::sleep || step.type == BatchStepType::shellCommand)
        return 0;
    return step.remote.isEmpty() ? 1 : 0;
}

namespace {

// The issues of one step, the earlier steps given as their ids and outputs.
BatchStepIssues batchIssuesWithKnown(const BatchEditorStep& step, const QStringList& ids,
                                     const QHash<QString, QStringList>& outputs, const QSet<QString>& configuredRemotes)
{
    BatchStepIssues issues;
    issues.missingRequired = countStepMissingRequiredFields(step);
    step.forEachResolvedText([&](const QString& text, EditorTab tab) {
        if (text.isEmpty() || !VariableResolver::containsVariables(text))
            return;
        int invalid = 0;
        for (const VariableValidation& result : VariableResolver::validate(text, ids, outputs))
            if (!result.isValid)
                ++invalid;
        // The total and the tab's share grow together, so the total stays the sum over the tabs.
        issues.variableErrors += invalid;
        issues.variableErrorsByTab[int(tab)] += invalid;
    });

    for (const QString* remote : { &step.srcRemote, &step.dstRemote, &step.remote }) {
        // An empty remote is already counted as missing, a variable gets its value only when
        // resolved, and a local path needs no configured remote.
        if (remote->isEmpty() || VariableResolver::containsVariables(*remote) || isLocalPath(*remote))
            continue;
        if (!configuredRemotes.contains(*remote))
            ++issues.unknownRemotes;
    }

    for (const QString& flag : step.flags) {
        if (!flagTakesValue(flag))
            continue;
        // A value that was never set and one set to empty text count alike.
        const std::optional<QString> value = step.flagValue(flag);
        if (!value || value->isEmpty())
            ++issues.flagsWithoutValue;
    }
    return issues;
}

} // namespace

BatchStepIssues batchStepIssues(const QList<BatchEditorStep>& steps, qsizetype index,
                                const QSet<QString>& configuredRemotes)
{
    // An index outside the list answers with no issues.
    if (index < 0 || index >= steps.size())
        return {};
    QStringList ids;
    QHash<QString, QStringList> outputs;
    for (qsizetype i = 0; i < index; ++i) {
        ids.append(steps[i].id);
        outputs.insert(steps[i].id, VariableResolver::outputsForType(batchStepTypeName(steps[i].type)));
    }
    return batchIssuesWithKnown(steps[index], ids, outputs, configuredRemotes);
}

QList<BatchStepIssues> batchStepsIssues(const QList<BatchEditorStep>& steps, const QSet<QString>& configuredRemotes)
{
    QList<BatchStepIssues> all;
    all.reserve(steps.size());
    QStringList ids;
    QHash<QString, QStringList> outputs;
    for (const BatchEditorStep& step : steps) {
        // The check comes before the step's own id is added; the lists grow along the way instead
        // of being rebuilt for each step as in batchStepIssues.
        all.append(batchIssuesWithKnown(step, ids, outputs, configuredRemotes));
        ids.append(step.id);
        outputs.insert(step.id, VariableResolver::outputsForType(batchStepTypeName(step.type)));
    }
    return all;
}

bool hasAnyMissingRequiredFields(const QList<BatchEditorStep>& steps)
{
    for (const BatchEditorStep& step : steps)
        if (countStepMissingRequiredFields(step) > 0)
            return true;
    return false;
}

} // namespace cirrodesk
