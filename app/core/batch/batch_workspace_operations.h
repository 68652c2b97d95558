#pragma once

// What the batch workspace does with the batch being edited, as functions of
// its state that answer an outcome for the workspace to show: saving it as a
// batch job, reading a batch file to import, the texts and the write of an
// export, saving and deleting user templates, the check before a step is
// deleted and the steps a single step's run needs.

#include "batch/batch_file.h"
#include "batch/batch_step.h"

#include <QDate>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace cirrodesk {

class BatchWorkspaceState;
class Preferences;

// ---- save ----

enum class BatchWorkspaceSaveOutcome {
    busy,            // a save is running already, or the workspace is gone
    titleMissing,
    scheduleInvalid, // an enabled schedule that names no run time
    titleTaken,
    noSteps,
    created,
    updated,
    recreated,       // the stored row had gone: saved as a new one
    failed,
};

struct BatchWorkspaceSaveResult {
    BatchWorkspaceSaveOutcome outcome = BatchWorkspaceSaveOutcome::busy;
    QString failure; // with failed
};

// Takes the schedule inputs over, checks the title, its uniqueness, the
// schedule and the steps, then inserts or updates the batch job row (a row
// deleted meanwhile is inserted again) and marks the batch saved. An invalid
// schedule selects the schedule node.
QCoro::Task<BatchWorkspaceSaveResult> saveBatchWorkspace(QPointer<BatchWorkspaceState> state);

// ---- import and export ----

struct BatchWorkspaceFileRead {
    std::optional<BatchFileImport> imported;
    QString error; // without imported; a file's own errors read "Exception: ..."
};

// Reads and parses a batch file (UTF-8 text only).
BatchWorkspaceFileRead readBatchWorkspaceFile(const QString& path);

struct BatchWorkspaceExport {
    QString initialBaseName;
    BatchExportTexts withoutSecrets;
    // The texts with the secret values, when the steps hold any.
    std::optional<BatchExportTexts> withSecrets;
};

BatchWorkspaceExport prepareBatchWorkspaceExport(const BatchFileContent& content, const QDate& today);

// Writes the text in one piece (a script also executable by its owner);
// answers the error, none when written.
std::optional<QString> writeBatchWorkspaceExport(const QString& path, const QString& text, bool executable);

// ---- templates ----

struct BatchTemplateDetails {
    QString name;
    QString description;
    TemplateRisk risk = TemplateRisk::medium;
};

enum class BatchTemplateSaveOutcome { noSteps, nameMissing, saved };

// The steps as a new user template (stored, and in the state's list).
BatchTemplateSaveOutcome saveBatchWorkspaceTemplate(BatchWorkspaceState& state, const BatchTemplateDetails& details,
                                                    Preferences& preferences);
void deleteBatchWorkspaceTemplate(BatchWorkspaceState& state, const QString& id, Preferences& preferences);
// The stored user templates into the state; the key an unreadable stored
// list was moved to, when it was (the user is told once).
std::optional<QString> loadBatchWorkspaceTemplates(BatchWorkspaceState& state, Preferences& preferences);

// ---- steps ----

struct BatchStepDeletionCheck {
    enum class Outcome { lastStep, outOfRange, ask };
    Outcome outcome = Outcome::outOfRange;
    BatchEditorStep target;
    // "id (name)" of the steps whose texts refer to it.
    QStringList referringSteps;
};

BatchStepDeletionCheck checkBatchStepDeletion(const BatchWorkspaceState& state, int index);

// The step ids a step refers to through {{id.output}}.
QSet<QString> batchStepReferencedIds(const BatchEditorStep& step);

struct BatchSingleRunPlan {
    // The step alone with order 0.
    QList<BatchStep> alone;
    // "id (name)" of the earlier steps whose outputs it uses.
    QStringList earlierOutputs;
    // Every step up to it, in order (when it uses earlier outputs).
    QList<BatchStep> withEarlier;
};

// None when index is outside the steps.
std::optional<BatchSingleRunPlan> planBatchSingleRun(const BatchWorkspaceState& state, int index);

} // namespace cirrodesk
