#pragma once

// The flag chips of a batch step: which chips the Flags tab offers, and what
// a tap on one does to the step.

#include "batch/batch_editor_step.h"

#include <QString>
#include <QStringList>

namespace cirrodesk {

// Which list of the step a chip belongs to.
enum class BatchChipList { flags, syncFlags };

// The chips of the Flags row: the operation's flags in their order, then
// every flag of the step the operation does not offer, in the step's order.
QStringList batchFlagChips(const BatchEditorStep& step);

// A tap on a chip: a chosen flag leaves the list and its value goes; an
// unchosen one is appended, a delete mode first dropping the other delete
// modes of the list.
void toggleBatchFlagChip(BatchEditorStep& step, BatchChipList list, const QString& flag);

} // namespace cirrodesk
