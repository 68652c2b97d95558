#pragma once

// The outputs a step of each kind offers to later steps, described for the
// step editor's Output tab and its variable suggestions. The names and their
// order are the engine's own (VariableResolver::outputsForType, the table the
// executors fill and the variable check reads); this file only adds a
// description, a format and an example to each name.

#include "batch/batch_step.h"

#include <QList>
#include <QString>

namespace cirrodesk {

struct OutputVarInfo {
    QString name;
    QString description;
    QString format;
    QString example;
    bool operator==(const OutputVarInfo&) const = default;
};

// The outputs of a step of the type, in the engine's order (is_success
// first); an output the descriptions do not know reads with empty texts.
QList<OutputVarInfo> outputVarsByType(BatchStepType type);
// The description of one output of a type; empty when there is none.
OutputVarInfo outputVarInfo(BatchStepType type, const QString& name);

} // namespace cirrodesk
