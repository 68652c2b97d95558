#pragma once

// The batch workspace: the editor of one batch job inside its dialog. It
// draws a BatchWorkspaceState (the batch being edited) and hands what the
// user asks for to the state and to the workspace's operations; itself it
// keeps only what is about the drawing: the tab shown, the template panel
// collapsed or not, and the wide or compact layout of the template panel,
// the job-name bar and the editing area (step strip, tab bar and tab
// content).

#include "batch/batch_workspace_state.h"
#include "ui/batch/batch_inline_fields.h"
#include "ui/batch/batch_step_editor_area.h"
#include "ui/batch/batch_step_editor_host.h"
#include "ui/batch/batch_step_sections.h"
#include "ui/batch/batch_template_panel.h"
#include "ui/batch/batch_workspace_surface.h"
#include "ui/folders/browse_remote_folder_dialog.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QBoxLayout;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace cirrodesk {

class BatchCliPanel;
class BatchEditorTabBar;
class BatchJobNameBar;
class BatchScheduleIndicator;
class BatchStepper;
class BatchWorkspaceActionBar;

class BatchWorkspaceView : public QWidget, public BatchWorkspaceSurface, public BatchStepEditorHost {
    Q_OBJECT
public:
    BatchWorkspaceView(std::optional<BatchJob> initialJob, BatchWorkspaceDefaults defaults,
                       std::function<void()> onSaved, QWidget* parent = nullptr);
    ~BatchWorkspaceView() override;

    // The batch being edited.
    BatchWorkspaceState* state() const { return _state; }

    // ---- state (read through to the batch being edited) ----
    const QList<BatchEditorStep>& steps() const { return _state->steps(); }
    int selectedStepIndex() const { return _state->selectedStepIndex(); }
    int editorTabIndex() const { return _editorTabIndex; }
    QString title() const { return _state->title(); }
    QString jobDescription() const { return _state->description(); }
    TemplateRisk risk() const { return _state->risk(); }
    std::optional<qint64> savedBatchJobId() const { return _state->savedBatchJobId(); }
    bool isBlankWorkspace() const { return _state->isBlank(); }
    bool isCompactLayout() const override { return _isCompactLayout; }
    bool templatePanelCollapsed() const { return _templatePanelCollapsed; }
    std::optional<QString> stepsUnreadable() const { return _state->stepsUnreadable(); }
    std::optional<QString> selectedTemplateId() const { return _state->selectedTemplateId(); }
    const QList<BatchTemplate>& userTemplates() const { return _state->userTemplates(); }
    const BatchEditorStep* currentStep() const { return _state->currentStep(); }
    // The tab the editing area shows for the current step.
    EditorTab shownEditorTab() const;
    bool hasChanges() const { return _state->hasChanges(); }
    bool canSave() const { return _state->canSave(); }
    QSet<QString> configuredRemotes() const { return _state->configuredRemotes(); }
    BatchStepIssues stepIssues(int index) const { return _state->stepIssues(index); }

    // ---- edits ----
    void selectStep(int index) { _state->selectStep(index); }
    void selectEditorTab(EditorTab tab);
    void addStep(BatchStepType type);
    void updateStep(int index, const BatchEditorStep& step) { _state->replaceStep(index, step); }
    void editStep(const QString& stepId, const std::function<void(BatchEditorStep&)>& change)
    {
        _state->editStep(stepId, change);
    }
    // Asks, then deletes; answers whether it deleted.
    static QCoro::Task<bool> deleteStepAt(QPointer<BatchWorkspaceView> view, int index);
    // The operation chooser; adds the chosen step.
    static QCoro::Task<> promptAddStep(QPointer<BatchWorkspaceView> view);
    void setTemplatePanelCollapsed(bool collapsed);
    // Gives the selected step another operation (nothing when it has it
    // already) and puts the focus on its name with the text selected.
    void changeOperation(BatchStepType type) override;
    // Asks for a folder and writes it into the endpoint of the step with
    // this id; a cancelled dialog changes nothing.
    static QCoro::Task<> browseEndpointFor(QPointer<BatchWorkspaceView> view, QString stepId, BatchEndpointField field);
    void browseEndpoint(const QString& stepId, BatchEndpointField field) override;
    // The folder dialog of the Select buttons (tests answer it).
    using FolderBrowser = std::function<QCoro::Task<std::optional<BrowsedEntry>>(QPointer<QWidget> context)>;
    void setFolderBrowser(FolderBrowser browser) { _folderBrowser = std::move(browser); }
    // The text fields of the step editor, kept per step.
    BatchInlineFields& inlineFields() override { return _inlineFields; }

    // ---- schedule ----
    bool scheduleEnabled() const { return _state->scheduleEnabled(); }
    CronFieldTexts scheduleFields() const { return _state->scheduleFields(); }
    QString scheduleSummaryText() const;
    // Simulate: takes the inputs over and computes the upcoming runs; all
    // fields empty shows a notice and changes nothing else.
    void previewSchedule();
    const SchedulePreview& schedulePreview() const { return _state->schedulePreview(); }

    // ---- the workspace's surface ----
    QWidget* surfaceWidget() override { return this; }
    void showSnack(const QString& message) override;
    void batchSaved() override;
    void contentReplaced() override;
    void userTemplateAdded() override;

    // ---- parts (tests) ----
    QLineEdit* titleField() const;
    BatchStepper* stepper() const { return _editorArea->stepper(); }
    BatchEditorTabBar* tabBar() const { return _editorArea->tabBar(); }
    QWidget* tabContent() const { return _editorArea->content(); }
    // A field of the step editor by its key, or null.
    QWidget* inlineField(const QString& key) const { return _inlineFields.field(key); }
    QLabel* errorBanner() const { return _errorBanner; }
    QWidget* templatePanel() const;
    BatchTemplatePanel* templatePanelView() const { return _templatePanel; }
    QPushButton* importButton() const { return _importButton; }
    QPushButton* exportButton() const { return _exportButton; }
    QWidget* templateStrip() const { return _templateStrip; }
    QPushButton* runButton() const { return _runButton; }
    QPushButton* saveButton() const { return _saveButton; }
    BatchWorkspaceActionBar* actionBar() const { return _actionBar; }
    BatchCliPanel* cliPanel() const { return _editorArea->cliPanel(); }
    BatchScheduleIndicator* scheduleIndicator() const;
    // Redraws everything that follows the state; called after every edit.
    void refresh();

signals:
    void templatePanelCollapsedChanged(bool collapsed);
    void refreshed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildParts();
    void connectActions();
    void applyLayout();
    // The template panel's height above the editor: a share of the
    // workspace's, so the step editor keeps the larger part.
    int compactTemplatePanelHeight() const;
    // After the next frame: focus on the name field of the step, its text
    // selected.
    void focusAndSelectStepName(const QString& stepId);

    BatchWorkspaceState* _state = nullptr;
    std::function<void()> _onSaved;
    bool _openedWithJob = false;
    // A notice for the moment the workspace is first shown.
    QString _noticeOnShow;
    int _editorTabIndex = 0;
    bool _templatePanelCollapsed = false;
    bool _isCompactLayout = false;
    bool _isReorderingSteps = false;

    // Parts.
    QBoxLayout* _bodyLayout = nullptr;
    QLabel* _errorBanner = nullptr;
    BatchTemplatePanel* _templatePanel = nullptr;
    QWidget* _templateStrip = nullptr;
    QFrame* _templateDivider = nullptr;
    QWidget* _mainColumn = nullptr;
    BatchJobNameBar* _nameBar = nullptr;
    BatchWorkspaceActionBar* _actionBar = nullptr;
    QFrame* _actionBarLine = nullptr;
    QBoxLayout* _columnLayout = nullptr;
    QPushButton* _dryRunButton = nullptr;
    QPushButton* _runButton = nullptr;
    QPushButton* _saveButton = nullptr;
    QPushButton* _templatesButton = nullptr;
    QPushButton* _importButton = nullptr;
    QPushButton* _exportButton = nullptr;
    QPushButton* _saveAsTemplateButton = nullptr;
    BatchStepEditorArea* _editorArea = nullptr;
    BatchInlineFields _inlineFields;
    FolderBrowser _folderBrowser;
};

} // namespace cirrodesk
