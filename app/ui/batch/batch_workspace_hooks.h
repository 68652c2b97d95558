#pragma once

// What the batch workspace opens that is built elsewhere.

#include "base/hook.h"
#include "batch/batch_job.h"

#include <QSet>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

class QWidget;

namespace cirrodesk {

struct BatchWorkspaceHooks {
    // The dry run of a batch as edited (onlyStepIds: the steps of a single
    // step's dry run; none: all steps).
    static inline Hook<void(QWidget* context, BatchJob job, std::optional<QSet<QString>> onlyStepIds)> showBatchDryRun {
        "BatchWorkspaceHooks::showBatchDryRun", [](QWidget*, BatchJob, std::optional<QSet<QString>>) {}
    };
    // The open-file panel of Import (batch files: json, rclonebatch);
    // completes with the chosen path, none when cancelled.
    static inline Hook<QCoro::Task<std::optional<QString>>(QWidget* context)> pickBatchImportFile {
        "BatchWorkspaceHooks::pickBatchImportFile",
        [](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }
    };
    // The save-file panel of Export with a suggested file name; it does not
    // ask about an existing file (the export asks itself).
    static inline Hook<QCoro::Task<std::optional<QString>>(QWidget* context, QString suggestedName)>
        pickBatchExportPath { "BatchWorkspaceHooks::pickBatchExportPath",
                              [](QWidget*, QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; } };
};

} // namespace cirrodesk
