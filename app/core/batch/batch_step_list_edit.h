#pragma once

// The edits of the batch editor's step list that renumber the steps: ids
// follow the position ("step1", "step2", ...), so every reference
// {{id.output}} in every text the runner resolves follows its step.

#include "batch/batch_editor_step.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace cirrodesk {

// old id -> new id, in the order of the new positions.
using BatchStepRenames = QList<std::pair<QString, QString>>;

// Rewrites "{{old." into "{{new." in one text, every entry at once (a
// reference rewritten by one entry is never rewritten again by a later one).
// A reference without a dot ({{step1}}) and a longer id ({{step10.a}} for
// step1) are left alone.
QString replaceStepReferences(const QString& text, const BatchStepRenames& renames);
// Rewrites every "{{id." of one text whose id (the text up to the dot,
// without braces) newIdOf answers with a new id, in one pass over the text,
// so its cost is the text's length whatever the number of steps.
QString replaceStepReferencesBy(const QString& text,
                                const std::function<std::optional<QString>(const QString& id)>& newIdOf);
// The same over every resolved text of every step.
void updateStepVariableReferences(QList<BatchEditorStep>& steps, const BatchStepRenames& renames);

// Moves the step at from to to (both indexes of the list before the move),
// renumbers the ids and orders, rewrites references and answers the new
// selected index. Ignored (selected unchanged) when from == to or either is
// out of range.
int reorderBatchStep(QList<BatchEditorStep>& steps, int from, int to, int selected);

// The text a reference to a deleted step is given: it names no step, so the
// step's checks report it instead of it silently naming the step that takes
// the deleted one's place.
QString deletedStepReferenceId(const QString& id);

// The steps (their indexes) whose resolved texts refer to the step at index.
QList<int> stepsReferringTo(const QList<BatchEditorStep>& steps, int index);

// Removes the step at index, renumbers, rewrites references to the steps
// that moved up and turns references to the removed step into
// deletedStepReferenceId; answers the new selected index. Ignored when index
// is out of range or only one step is left.
int deleteBatchStep(QList<BatchEditorStep>& steps, int index, int selected);

} // namespace cirrodesk
