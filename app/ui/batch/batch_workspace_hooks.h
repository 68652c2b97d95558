#pragma once

// What the batch workspace opens that is built elsewhere.

#include "base/hook.h"
#include "batch/batch_job.h"

#include <QSet>
#include <QString>

#include <optional>

class QWidget;

namespace cirrodesk {

struct BatchWorkspaceHooks {
    // The dry run of a batch as edited (onlyStepIds: the steps of a single
    // step's dry run; none: all steps).
    static inline Hook<void(QWidget* context, BatchJob job, std::optional<QSet<QString>> onlyStepIds)> showBatchDryRun {
        "BatchWorkspaceHooks::showBatchDryRun", [](QWidget*, BatchJob, std::optional<QSet<QString>>) {}
    };
};

} // namespace cirrodesk
