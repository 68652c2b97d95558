/*
 * Merges a step's own flags into the row its operation offers and applies taps; only the step is
 * changed, never the operation's metadata.
 */
#include "batch/batch_flag_chips.h"

#include "rc/job_filter_rules.h"

namespace cirrodesk {

QStringList batchFlagChips(const BatchEditorStep& step)
{
    QStringList chips = operationMetaByType(step.type).flags;
    for (const QString& flag : step.flags) {
        if (!chips.contains(flag))
            chips.append(flag);
    }
    return chips;
}

void toggleBatchFlagChip(BatchEditorStep& step, BatchChipList list, const QString& flag)
{
    QStringList& target = list == BatchChipList::flags ? step.flags : step.syncFlags;
    if (target.contains(flag)) {
        target.removeAll(flag);
        // The value is looked up by flag name alone, whichever list the flag left.
        step.flagValues.removeIf([&flag](const std::pair<QString, QString>& entry) { return entry.first == flag; });
        return;
    }
    target = withDeleteModeChip(target, flag);
}

} // namespace cirrodesk
