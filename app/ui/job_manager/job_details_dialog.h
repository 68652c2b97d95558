#pragma once

// The details of one stored transfer run: its totals and the items it
// changed.

#include "db/db_job_group_info.h"
#include "db/db_transferred_item.h"

#include <QList>

#include <optional>

class QWidget;

namespace cirrodesk {

class CustomDialog;

// Opens the dialog over the context's window (else the main page); without
// a run record it says that none was found. Returns at once.
CustomDialog* showJobDetailsDialog(QWidget* context, const std::optional<DbJobGroupInfo>& run,
                                   const QList<DbTransferredItem>& items);

} // namespace cirrodesk
