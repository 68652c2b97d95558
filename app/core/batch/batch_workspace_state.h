#pragma once

// The batch being edited in the batch workspace, without any widget: its
// title, description, risk, steps and the selected one, its schedule (the
// stored fields, the inputs as typed and the simulated runs), the id of the
// saved batch job, the snapshot that tells unsaved changes, the templates and
// the checks of the steps. Every edit publishes changed(); the workspace view
// draws from it.

#include "batch/batch_editor_catalogue.h"
#include "batch/batch_editor_step.h"
#include "batch/batch_file.h"
#include "batch/batch_job.h"
#include "batch/batch_step_validation.h"
#include "batch/batch_template.h"
#include "jobs/cron_fields.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace cirrodesk {

// The explorer panels' places a new batch starts from.
struct BatchWorkspaceDefaults {
    QString srcRemote;
    QString srcPath;
    QString dstRemote;
    QString dstPath;
};

class BatchWorkspaceState : public QObject {
    Q_OBJECT
public:
    explicit BatchWorkspaceState(QList<BatchTemplate> builtInTemplates, QObject* parent = nullptr);

    // ---- opening ----
    // One copy step from the defaults (a path only together with its remote).
    void startBlank(const BatchWorkspaceDefaults& defaults);
    // A stored batch job; steps that cannot be read leave one blank step and
    // the reason in stepsUnreadable().
    void loadJob(const BatchJob& job);

    // ---- the batch ----
    const QString& title() const { return _content.title; }
    void setTitle(const QString& title);
    const QString& description() const { return _content.description; }
    TemplateRisk risk() const { return _content.risk; }
    const QList<BatchEditorStep>& steps() const { return _content.steps; }
    // The batch as a batch file holds it.
    const BatchFileContent& content() const { return _content; }
    // Replaces the whole batch (an import): a new batch that is not saved
    // yet, with no unsaved change.
    void applyContent(const BatchFileContent& content);
    // Replaces the whole batch by a template's.
    void applyTemplate(const BatchTemplate& batchTemplate);
    // The batch as edited: steps in their order, the title or fallbackTitle
    // when empty; no id.
    BatchJob editedBatchJob(const QString& fallbackTitle) const;

    std::optional<qint64> savedBatchJobId() const { return _savedBatchJobId; }
    void setSavedBatchJobId(qint64 id) { _savedBatchJobId = id; }
    bool isBlank() const { return _isBlank; }
    // Why the stored steps could not be read; such a batch is never saved
    // over.
    const std::optional<QString>& stepsUnreadable() const { return _stepsUnreadable; }

    // ---- unsaved changes ----
    QString snapshot() const;
    void markAsSaved();
    bool hasChanges() const;
    bool isSaving() const { return _isSaving; }
    void setSaving(bool saving);
    // Save may run: not saving, changes made, no step misses a required
    // field, and the stored steps were readable.
    bool canSave() const;

    // ---- checks ----
    QSet<QString> configuredRemotes() const;
    BatchStepIssues stepIssues(int index) const;
    QList<BatchStepIssues> issues() const;

    // ---- steps ----
    int selectedStepIndex() const { return _selectedStepIndex; }
    // The selected step, or null (schedule node selected, index outside).
    const BatchEditorStep* currentStep() const;
    // 0 .. steps().size(); the last selects the schedule node.
    void selectStep(int index);
    // Appends a step of this type and selects it.
    void addStep(BatchStepType type);
    // Moves a step, renumbering ids and references; ignored when out of
    // range or in place.
    void moveStep(int from, int to);
    // Deletes the step at index when it still is expected (the list may have
    // changed meanwhile) and is not the last one; answers whether it did.
    bool deleteStep(int index, const BatchEditorStep& expected);
    void replaceStep(int index, const BatchEditorStep& step);
    // Changes the step with this id, when it still exists.
    void editStep(const QString& stepId, const std::function<void(BatchEditorStep&)>& change);
    // Gives the selected step another operation; answers its id, none when
    // nothing changed.
    std::optional<QString> changeOperation(BatchStepType type);

    // ---- schedule ----
    bool scheduleEnabled() const { return _content.scheduleEnabled != 0; }
    void setScheduleEnabled(bool enabled);
    // The stored fields: what the summary, the save and the export read.
    CronFieldTexts scheduleFields() const;
    // The inputs as typed; Simulate, a save and an export take them over.
    const CronFieldTexts& scheduleInputs() const { return _scheduleInputs; }
    void setScheduleInputs(const CronFieldTexts& inputs);
    // The inputs, tidied, become the stored fields.
    void takeOverScheduleInputs();
    // The inputs from the stored fields.
    void resetScheduleInputs();
    // Simulate: takes the inputs over and computes the upcoming runs;
    // answers false (nothing else changed) when all fields are empty.
    bool previewSchedule();
    void selectScheduleMonth(int index);
    const SchedulePreview& schedulePreview() const { return _schedulePreview; }

    // ---- templates ----
    // Built-in templates followed by the user templates.
    QList<BatchTemplate> allTemplates() const { return _builtInTemplates + _userTemplates; }
    const QList<BatchTemplate>& userTemplates() const { return _userTemplates; }
    void setUserTemplates(const QList<BatchTemplate>& templates);
    const std::optional<QString>& selectedTemplateId() const { return _selectedTemplateId; }
    // The selected template, when it still exists.
    std::optional<BatchTemplate> selectedTemplate() const;

signals:
    void changed();

private:
    void resetScheduleEditing();
    void setSteps(QList<BatchEditorStep> steps);

    BatchFileContent _content;
    int _selectedStepIndex = 0;
    std::optional<qint64> _savedBatchJobId;
    bool _isBlank = false;
    bool _isSaving = false;
    std::optional<QString> _stepsUnreadable;
    QString _savedSnapshot;
    CronFieldTexts _scheduleInputs;
    SchedulePreview _schedulePreview;
    QList<BatchTemplate> _builtInTemplates;
    QList<BatchTemplate> _userTemplates;
    std::optional<QString> _selectedTemplateId;

    // What the steps gave last time (issues for a set of remotes, the
    // snapshot text), kept while the steps are equal to those it was worked
    // out for: a keystroke outside the steps works out neither again.
    struct StepsMemo {
        QList<BatchEditorStep> steps;
        bool valid = false;
        QSet<QString> remotes;
        QList<BatchStepIssues> issues;
        bool snapshotValid = false;
        QString snapshot;
    };
    mutable StepsMemo _memo;
    StepsMemo& stepsMemo() const;
};

} // namespace cirrodesk
