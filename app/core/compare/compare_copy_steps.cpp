// The rules of the compare's copies that need no daemon: names and texts,
// the destination folder, the limit, which copies travel alone, and how a
// copy is decided from rclone's records and statistics.
#include "compare/transfer_items_notifier.h"

#include "rc/stats_item.h"
#include "rc/transferred_item.h"
#include "remotes/fetch_remote_list.h"

#include <algorithm>

namespace cirrodesk {

namespace {

QStringList ccqSegments(const QString& path)
{
    // Empty parts are dropped, so extra, leading and trailing slashes do not matter: "/a//b/"
    // gives "a" and "b".
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QString ccqBool(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A record names the copy: the name itself, or for a folder anything below it.
bool ccqRecordNames(const QString& recordName, const QString& name, bool isDir)
{
    // The slash is part of the test, so folder "a" matches "a/x" but not "ab/x".
    return recordName == name || (isDir && recordName.startsWith(name + QLatin1Char('/')));
}

} // namespace

QString fileOperationTypeName(FileOperationType type)
{
    // There is no default case, which lets the compiler warn when a new type is not handled;
    // "none" leaves the switch for the return below.
    switch (type) {
    case FileOperationType::copyToRight:
        return QStringLiteral("FileOperationType.copyToRight");
    case FileOperationType::copyToLeft:
        return QStringLiteral("FileOperationType.copyToLeft");
    case FileOperationType::deleteLeftSide:
        return QStringLiteral("FileOperationType.deleteLeftSide");
    case FileOperationType::deleteRightSide:
        return QStringLiteral("FileOperationType.deleteRightSide");
    case FileOperationType::none:
        break;
    }
    return QStringLiteral("FileOperationType.none");
}

QString TransferItem::toString() const
{
    const QString itemText = item ? item->source().path : QStringLiteral("null");
    return QStringLiteral("TransferItem(jobid: ") + QString::number(jobid) + QStringLiteral(", item: ") + itemText
        + QStringLiteral(", index: ") + QString::number(rowId) + QStringLiteral(", isCompleted: ") + ccqBool(isCompleted)
        + QStringLiteral(", receivedByte: ") + QString::number(receivedByte) + QStringLiteral(", size: ")
        + QString::number(size) + QStringLiteral(", isSuccess: ") + ccqBool(isSuccess)
        + QStringLiteral(", operationType: ") + fileOperationTypeName(operationType) + QLatin1Char(')');
}

std::optional<QString> compareCopyDestinationFolder(const QString& sourcePath, const QString& sourceBase,
                                                    const QString& destinationBase)
{
    // Compared by segments rather than as text, so "docs2/x" is not taken to lie below "docs".
    const QStringList parts = ccqSegments(sourcePath);
    const QStringList base = ccqSegments(sourceBase);
    // The entry itself must lie below the compared folder.
    if (parts.size() <= base.size() || parts.mid(0, base.size()) != base)
        return std::nullopt;
    QStringList folder = ccqSegments(destinationBase);
    // Keeps the folders between the base and the entry and drops the entry's own name. Source
    // "docs/a/b.txt" with base "docs" and destination "/mnt/x" gives "a" here and "/mnt/x/a" in
    // the end.
    folder += parts.mid(base.size(), parts.size() - base.size() - 1);
    QString text = folder.join(QLatin1Char('/'));
    // A local side keeps its absolute form.
    if (destinationBase.startsWith(QLatin1Char('/')))
        text.prepend(QLatin1Char('/'));
    return text;
}

// ---- pure steps ------------------------------------------------------------------------

int TransferItemsNotifier::limitFor(std::optional<qint64> transfers)
{
    // A missing, zero or negative setting gives the default; others are capped at 32, so 50
    // becomes 32. The cap is applied in 64 bits, before the value is narrowed to int.
    if (!transfers || *transfers < 1)
        return kDefaultLimit;
    return int(std::min<qint64>(*transfers, 32));
}

bool TransferItemsNotifier::isSoloRow(const TransferItem& copy)
{
    // A copy without an item has no source to look at and counts as solo.
    if (!copy.item)
        return true;
    const FileItem& source = copy.item->source();
    return source.isDir || FetchRemoteList::instance().isPhotoLibrary(source.remote);
}

bool TransferItemsNotifier::recordsShowTransfer(const QString& name, bool isDir, const QList<TransferredItem>& records)
{
    // One matching record is enough. A missing "checked" or "error" counts as not set, so such a
    // record shows a transfer.
    for (const TransferredItem& record : records) {
        if (ccqRecordNames(record.name.value_or(QString()), name, isDir) && !record.checked.value_or(false)
            && record.error.value_or(QString()).isEmpty())
            return true;
    }
    return false;
}

std::optional<bool> TransferItemsNotifier::rowSucceeded(bool isDir, const QString& jobError, bool finished,
                                                   const QString& name, bool solo,
                                                   const QList<TransferredItem>& records)
{
    // A solo copy is judged by its job alone and the records are ignored: undecided until the job
    // has finished, then a success if it has no error.
    if (solo) {
        if (!finished)
            return std::nullopt;
        return jobError.isEmpty();
    }
    bool realTransfer = false;
    for (const TransferredItem& record : records) {
        if (!ccqRecordNames(record.name.value_or(QString()), name, isDir))
            continue;
        // An error decides at once, even while the job runs, and also outweighs a good record seen
        // earlier, since success is only returned after the loop.
        if (!record.error.value_or(QString()).isEmpty())
            return false;
        if (!record.checked.value_or(false))
            realTransfer = true;
    }
    // A single file is done once its transfer is recorded, without waiting for the job. A folder
    // has to wait, as more of its files may follow.
    if (!isDir && realTransfer)
        return true;
    if (!finished)
        return std::nullopt;
    // With no failed record for this copy, the finished job's own error decides, for instance when
    // a file was only checked and not transferred.
    return jobError.isEmpty();
}

std::optional<qint64> TransferItemsNotifier::rowBytes(bool isDir, const QString& name, bool solo, qint64 size,
                                                 const StatsItem& stats)
{
    std::optional<qint64> bytes;
    // A solo copy takes the byte count of the whole statistics; otherwise the matching running
    // transfers are added up, so "a/x" with 30 and "a/y" with 20 give 50 for folder "a".
    if (solo) {
        bytes = stats.bytes;
    } else if (stats.transferring) {
        for (const TransferringItem& entry : *stats.transferring) {
            if (ccqRecordNames(entry.name, name, isDir))
                bytes = bytes.value_or(0) + entry.bytes.value_or(0);
        }
    }
    // Keeps progress from passing the known size: 120 of 100 becomes 100. A size of 0 or less sets
    // no cap, and no value at all stays distinct from 0 bytes.
    if (bytes && size > 0 && *bytes > size)
        bytes = size;
    return bytes;
}

} // namespace cirrodesk
