#pragma once

// What the details dialog of one stored transfer run shows: its sizes and
// times as text, and which of its items are listed.

#include "db/db_job_group_info.h"
#include "db/db_transferred_item.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace cirrodesk {

// A byte count with two decimals in powers of 1024: "0 B", "512.00 B",
// "1.50 KB", "1024.00 KB", "1.00 MB", ... up to EB. Any value is written:
// a negative count is its magnitude after "-".
QString jobDetailsBytesText(qint64 bytes);
// "N/A" without a time; else the time in local time as "M/d/yyyy HH:mm:ss".
QString jobDetailsTimeText(const std::optional<QDateTime>& time);
// The run's start time as it was stored (no conversion); "N/A" without one.
QString jobDetailsStartTimeText(const std::optional<QDateTime>& time);
// The first character in upper case.
QString jobDetailsCapitalizeFirst(const QString& text);

// The items the dialog lists and whether the list is partial (rclone keeps
// only the most recent finished transfers).
struct JobDetailsListing {
    QList<DbTransferredItem> items;
    int countedTransfers = 0;
    bool partial = false;
};
JobDetailsListing jobDetailsListingOf(const DbJobGroupInfo& run, const QList<DbTransferredItem>& items);

// "Failed" for an item with an error, else the action of its kind (empty
// for a plain check).
QString jobDetailsActionText(const DbTransferredItem& item);
bool jobDetailsItemHasError(const DbTransferredItem& item);

} // namespace cirrodesk
