#pragma once

// The desktop's file panels of the batch workspace's Import and Export.

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

namespace cirrodesk {

// An open-file panel limited to batch files (json, rclonebatch).
QCoro::Task<std::optional<QString>> pickBatchImportFile(QWidget* parent);
// A save-file panel with the suggested name and no type filter; an existing
// file is not asked about here.
QCoro::Task<std::optional<QString>> pickBatchExportPath(QWidget* parent, QString suggestedName);

} // namespace cirrodesk
