/*
 * Moves and deletes steps in a list whose ids are derived from position, and keeps the references
 * between steps pointing at the right one. An edit first changes the list, then compares the
 * remembered ids with the ids the new positions call for, rewrites the texts with the resulting
 * renames, and finally stores the new ids and orders. The remembered ids must be taken before that
 * last stage, which overwrites them.
 */
#include "batch/batch_step_list_edit.h"

#include <QHash>

namespace cirrodesk {

namespace {

QString stepListIdAt(qsizetype index)
{
    return QStringLiteral("step") + QString::number(index + 1);
}

// Renumbers every step and answers the renames from the remembered ids.
BatchStepRenames renumberBatchSteps(QList<BatchEditorStep>& steps, const QStringList& oldIds)
{
    // Only the renames are worked out here, and steps that keep their id are left out;
    // applyBatchStepIds does the writing. oldIds must run parallel to steps, one entry for each.
    BatchStepRenames renames;
    for (qsizetype j = 0; j < steps.size(); ++j)
        if (oldIds[j] != stepListIdAt(j))
            renames.append({ oldIds[j], stepListIdAt(j) });
    return renames;
}

void applyBatchStepIds(QList<BatchEditorStep>& steps)
{
    for (qsizetype j = 0; j < steps.size(); ++j) {
        steps[j].id = stepListIdAt(j);
        steps[j].order = j;
    }
}

} // namespace

// With step1 and step2 swapped, "{{step1.a}} {{step2.a}}" first becomes "{{__TEMP_step2__.a}}
// {{__TEMP_step1__.a}}" and then "{{step2.a}} {{step1.a}}"; replacing directly would turn both
// into the same id.
QString replaceStepReferences(const QString& text, const BatchStepRenames& renames)
{
    if (text.isEmpty() || !text.contains(QLatin1String("{{")) || renames.isEmpty())
        return text;
    QString result = text;
    // Pass 1 parks every match on a marker that no step id and no later
    // entry can match; pass 2 turns the markers into the new ids.
    for (const auto& [oldId, newId] : renames)
        result.replace(QStringLiteral("{{") + oldId + u'.', QStringLiteral("{{__TEMP_") + newId + QStringLiteral("__."));
    for (const auto& [oldId, newId] : renames)
        result.replace(QStringLiteral("{{__TEMP_") + newId + QStringLiteral("__."), QStringLiteral("{{") + newId + u'.');
    return result;
}

// Unchanged stretches are copied in blocks, with copied marking where the next one starts. In "a
// {{step2.out}}" the id spans 4 to 9; if it is renamed to step1, "a {{" and "step1" are appended,
// copied becomes 9, and the tail ".out}}" follows at the end.
QString replaceStepReferencesBy(const QString& text,
                                const std::function<std::optional<QString>(const QString& id)>& newIdOf)
{
    const QLatin1StringView open("{{");
    qsizetype at = text.indexOf(open);
    if (at < 0)
        return text;
    QString result;
    qsizetype copied = 0;
    bool rewritten = false;
    while (at >= 0) {
        const qsizetype start = at + open.size();
        qsizetype end = start;
        while (end < text.size() && text[end] != u'.' && text[end] != u'{' && text[end] != u'}')
            ++end;
        if (end < text.size() && text[end] == u'.') {
            if (const std::optional<QString> renamed = newIdOf(text.mid(start, end - start))) {
                result += QStringView(text).mid(copied, start - copied);
                result += *renamed;
                copied = end;
                rewritten = true;
                at = text.indexOf(open, end);
                continue;
            }
        }
        // Moving on by one character, not two, finds the inner pair in "{{{step1.a}}".
        at = text.indexOf(open, at + 1);
    }
    if (!rewritten)
        return text;
    result += QStringView(text).mid(copied);
    return result;
}

void updateStepVariableReferences(QList<BatchEditorStep>& steps, const BatchStepRenames& renames)
{
    if (renames.isEmpty())
        return;
    for (BatchEditorStep& step : steps)
        step.rewriteResolvedTexts([&renames](const QString& text) { return replaceStepReferences(text, renames); });
}

int reorderBatchStep(QList<BatchEditorStep>& steps, int from, int to, int selected)
{
    const int count = int(steps.size());
    if (from == to || from < 0 || to < 0 || from >= count || to >= count)
        return selected;
    QStringList oldIds;
    for (const BatchEditorStep& step : steps)
        oldIds.append(step.id);
    // Both lists move alike, so that oldIds[j] still belongs to steps[j].
    steps.move(from, to);
    oldIds.move(from, to);
    updateStepVariableReferences(steps, renumberBatchSteps(steps, oldIds));
    applyBatchStepIds(steps);

    if (selected == from)
        return to;
    // The steps between the two places shift by one to fill the gap. Moving 0 to 2 takes a
    // selected 1 to 0; moving 3 to 1 takes a selected 1 to 2.
    if (from < selected && selected <= to)
        return selected - 1;
    if (to <= selected && selected < from)
        return selected + 1;
    return selected;
}

QString deletedStepReferenceId(const QString& id)
{
    return QStringLiteral("deleted_") + id;
}

QList<int> stepsReferringTo(const QList<BatchEditorStep>& steps, int index)
{
    QList<int> referring;
    if (index < 0 || index >= steps.size())
        return referring;
    // The dot ends the id, so a search for step1 does not hit step10.
    const QString needle = QStringLiteral("{{") + steps[index].id + u'.';
    for (int i = 0; i < steps.size(); ++i) {
        if (i == index)
            continue;
        bool found = false;
        steps[i].forEachResolvedText([&](const QString& text, EditorTab) {
            found = found || text.contains(needle);
        });
        if (found)
            referring.append(i);
    }
    return referring;
}

int deleteBatchStep(QList<BatchEditorStep>& steps, int index, int selected)
{
    if (steps.size() <= 1 || index < 0 || index >= steps.size())
        return selected;
    const QString removedId = steps[index].id;
    steps.removeAt(index);
    QStringList oldIds;
    for (const BatchEditorStep& step : steps)
        oldIds.append(step.id);
    BatchStepRenames renames;
    // Parked first, so the step that takes over the removed id does not
    // inherit its references.
    renames.append({ removedId, deletedStepReferenceId(removedId) });
    // Deleting step2 of three gives step2 to deleted_step2, then step3 to step2.
    renames.append(renumberBatchSteps(steps, oldIds));
    updateStepVariableReferences(steps, renames);
    applyBatchStepIds(steps);
    // Removing from a list of three with index 2 selected leaves two steps, so the selection falls
    // back to 1.
    if (selected >= steps.size())
        return int(steps.size()) - 1;
    return selected;
}

} // namespace cirrodesk
