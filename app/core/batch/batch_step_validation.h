#pragma once

// What each step of the batch being edited is missing before anything runs:
// required endpoints left empty, variable references that cannot resolve,
// remote names that match no configured remote and chosen flags without
// their value. Shown as counts; only missing required fields block saving.

#include "batch/batch_editor_step.h"

#include <QList>
#include <QSet>
#include <QString>

namespace cirrodesk {

struct BatchStepIssues {
    int missingRequired = 0;
    int variableErrors = 0;     // every resolved text of the step
    int unknownRemotes = 0;
    int flagsWithoutValue = 0;
    // The variable errors of the texts each tab edits.
    int variableErrorsByTab[editorTabCount] = {};

    int total() const { return missingRequired + variableErrors + unknownRemotes + flagsWithoutValue; }
    // The number a tab's badge shows: basic and flags carry their own issues
    // with the reference errors of their texts; the other tabs the reference
    // errors of theirs.
    int forTab(EditorTab tab) const;
};

// A remote field holding a local path ("/...", "~", "~/...", "C:/", "C:\").
bool isLocalPath(const QString& text);

// 0 to 2: the source and destination remotes of a two-endpoint step, the
// single remote of the others (never for sleep and shell steps).
int countStepMissingRequiredFields(const BatchEditorStep& step);
// The issues of the step at index; the steps before it count as earlier.
BatchStepIssues batchStepIssues(const QList<BatchEditorStep>& steps, qsizetype index,
                                const QSet<QString>& configuredRemotes);
// The issues of every step at once (what a redraw needs).
QList<BatchStepIssues> batchStepsIssues(const QList<BatchEditorStep>& steps, const QSet<QString>& configuredRemotes);
bool hasAnyMissingRequiredFields(const QList<BatchEditorStep>& steps);

} // namespace cirrodesk
