#pragma once

// The bash script a batch exports to: the rclone command line of every step
// in order, stopping at the first failure.

#include "batch/batch_editor_step.h"

#include <QList>
#include <QString>

namespace cirrodesk {

// "#!/bin/bash", a comment with the title (line breaks as blanks), "set -e"
// and, per step, an echo of "Step n: <name>" (one single-quoted word) and
// the step's command line. A step that updates existing files only first
// lists the destination's files (with the step's filters) into a mktemp
// file and hands that file to the copy with --files-from-raw.
QString buildBatchShellScript(const QString& title, const QList<BatchEditorStep>& steps);

} // namespace cirrodesk
