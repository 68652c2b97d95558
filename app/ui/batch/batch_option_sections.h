#pragma once

// The contents of the step editor's Flags, Transfer and Filters tabs: the
// flag chips with the values of the chosen value flags, the additional flags
// with their warnings, the transfer settings and the filters. Every control
// writes into the selected step through the workspace, which redraws.

#include "batch/batch_editor_step.h"
#include "ui/batch/batch_step_editor_host.h"

#include <QPointer>
#include <QWidget>

namespace cirrodesk {

class BatchSectionBuilder;
class BatchTabContent;

class BatchOptionSections {
public:
    BatchOptionSections(BatchStepEditorLink link, BatchTabContent* content, BatchSectionBuilder& builder,
                        const BatchEditorStep& step);

    // The flag section (when the step has chips) above the additional flags.
    QWidget* buildFlagsTab();
    // Transfers, checkers and bandwidth limit; null when the operation takes
    // no transfer settings.
    QWidget* buildTransferSection();
    // The existing-only box of a copy, then the filter rows; null when the
    // operation takes no filters.
    QWidget* buildFilterSection();

private:
    QWidget* buildFlagSection();
    QWidget* buildCustomFlagsSection();
    // A text row bound to one text field of the step.
    QWidget* textFieldRow(const QString& label, QString BatchEditorStep::*field, const QString& hint);

    BatchStepEditorLink _link;
    BatchTabContent* _content;
    BatchSectionBuilder& _builder;
    BatchEditorStep _step;
};

} // namespace cirrodesk
