#pragma once

// What a step becomes when the user picks another operation for it in the
// step editor.

#include "batch/batch_editor_step.h"

namespace cirrodesk {

// A new step of the type that keeps the id, order, endpoints, chips, transfer
// and filter settings and error policy of step, fitted to the new operation;
// the name follows the operation while it was the old operation's label.
// existingOnly survives only into copy and copyFolder; everything else
// (shell, sleep, pattern, description, leave root) starts afresh.
BatchEditorStep batchStepWithOperation(const BatchEditorStep& step, BatchStepType type);

} // namespace cirrodesk
