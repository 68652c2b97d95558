#pragma once

// An explorer selection as rclone transfers: one batch per source folder, each
// with the include rules that pick exactly the selected names.

#include "rc/file_item.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace cirrodesk {

struct TransferBatch {
    QString remote;     // the Remote shared by the batch's items ("" when absent)
    QString parentPath; // the folder the items come from; "" for the root
    QList<FileItem> items;
    QStringList includeRules; // relative to parentPath
};

// The folder an item is transferred from: its parent's Path when it has a
// parent, else the folder part of its own Path.
QString transferParentPath(const FileItem& item);

// Groups the items by (Remote, transferParentPath), groups and items in the
// order they first appear.
QList<TransferBatch> planTransferBatches(const QList<FileItem>& items);

} // namespace cirrodesk
