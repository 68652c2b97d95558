/*
 * Builds the step that results from switching operation: a fresh step of the new type receives the
 * chosen fields of the old one and is then fitted to the operation.
 */
#include "batch/batch_step_operation_change.h"

namespace cirrodesk {

BatchEditorStep batchStepWithOperation(const BatchEditorStep& step, BatchStepType type)
{
    // Compared against the old type's label, so a name the user typed survives the switch.
    const bool defaultName = step.name == operationMetaByType(step.type).label;
    BatchEditorStep next = BatchEditorStep::fromType(type);
    next.id = step.id;
    next.order = step.order;
    next.name = defaultName ? operationMetaByType(type).label : step.name;
    next.srcRemote = step.srcRemote;
    next.srcPath = step.srcPath;
    next.dstRemote = step.dstRemote;
    next.dstPath = step.dstPath;
    next.remote = step.remote;
    next.path = step.path;
    next.flags = step.flags;
    next.syncFlags = step.syncFlags;
    next.flagValues = step.flagValues;
    next.customFlags = step.customFlags;
    next.transfers = step.transfers;
    next.checkers = step.checkers;
    next.bwLimit = step.bwLimit;
    next.include = step.include;
    next.exclude = step.exclude;
    next.minAge = step.minAge;
    next.maxAge = step.maxAge;
    next.minSize = step.minSize;
    next.maxSize = step.maxSize;
    next.errorPolicy = step.errorPolicy;
    next.retryCount = step.retryCount;
    next.retryDelaySec = step.retryDelaySec;
    next.existingOnly = (type == BatchStepType::copy || type == BatchStepType::copyFolder) && step.existingOnly;
    // Comes after the copying, so that the fitting sees the carried-over values and not the
    // defaults of the new type.
    next.fitToOperation();
    return next;
}

} // namespace cirrodesk
