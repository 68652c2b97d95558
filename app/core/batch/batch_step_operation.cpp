/*
 * Filters a step's option chips down to what another operation offers, building a new set and
 * leaving the given one untouched.
 */
#include "batch/batch_step_operation.h"

#include "rc/batch_step_filter.h"

namespace cirrodesk {

BatchStepChips batchStepChipsFor(const BatchStepChips& chips, bool acceptsFilters, const QStringList& offeredFlags,
                                 const QStringList& offeredSyncFlags)
{
    BatchStepChips kept;
    for (const QString& word : chips.flags)
        if (offeredFlags.contains(word) || (acceptsFilters && isBatchFilterFlag(word)))
            kept.flags.append(word);
    for (const QString& word : chips.syncFlags)
        if (offeredSyncFlags.contains(word))
            kept.syncFlags.append(word);
    // Runs after both word lists are settled, because a value survives only if its word was kept
    // in one of them.
    for (const auto& entry : chips.flagValues)
        if (kept.flags.contains(entry.first) || kept.syncFlags.contains(entry.first))
            kept.flagValues.append(entry);
    return kept;
}

} // namespace cirrodesk
