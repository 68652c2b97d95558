/*
 * Splits a selection that may span several folders into per-folder batches, then derives each
 * batch's include rules from the items gathered in it.
 */
#include "file_ops/transfer_selection.h"

#include "rc/job_filter_rules.h"
#include "rc/rclone_path.h"

namespace cirrodesk {

QString transferParentPath(const FileItem& item)
{
    if (item.parent)
        return item.parent->path;
    return getParentPath(item.path);
}

QList<TransferBatch> planTransferBatches(const QList<FileItem>& items)
{
    QList<TransferBatch> batches;
    for (const FileItem& item : items) {
        const QString parentPath = transferParentPath(item);
        auto batch = std::find_if(batches.begin(), batches.end(), [&](const TransferBatch& b) {
            return b.remote == item.remote && b.parentPath == parentPath;
        });
        if (batch == batches.end()) {
            batches.append(TransferBatch { item.remote, parentPath, {}, {} });
            // Appending may move the list's storage, so the iterator is taken afresh.
            batch = batches.end() - 1;
        }
        batch->items.append(item);
    }
    // Rules wait until grouping ends, because they depend on a batch's full item list.
    for (TransferBatch& batch : batches)
        batch.includeRules = buildSelectionIncludeRules(batch.items);
    return batches;
}

} // namespace cirrodesk
