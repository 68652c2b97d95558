#pragma once

// The batch workspace: the editor of one batch job inside its dialog. It
// owns the steps being edited, the selected step and tab, the batch's name,
// description, risk and schedule texts, and the snapshot that tells unsaved
// changes; it arranges the template panel, the job-name bar and the editing
// area (step strip, tab bar and tab content) in a wide or a compact layout.

#include "batch/batch_editor_catalogue.h"
#include "batch/batch_editor_step.h"
#include "batch/batch_job.h"
#include "batch/batch_step_validation.h"
#include "batch/batch_template.h"
#include "jobs/cron_fields.h"
#include "ui/batch/batch_inline_fields.h"
#include "ui/batch/batch_step_sections.h"
#include "ui/batch/batch_template_panel.h"
#include "ui/folders/browse_remote_folder_dialog.h"

#include <QFrame>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace cirrodesk {

class BatchCliPanel;
class BatchEditorTabBar;
class BatchWorkspaceActionBar;
class BatchScheduleIndicator;
class BatchStepper;

// The explorer panels' places a new batch starts from.
struct BatchWorkspaceDefaults {
    QString srcRemote;
    QString srcPath;
    QString dstRemote;
    QString dstPath;
};

class BatchWorkspaceView : public QWidget {
    Q_OBJECT
public:
    BatchWorkspaceView(std::optional<BatchJob> initialJob, BatchWorkspaceDefaults defaults,
                       std::function<void()> onSaved, QWidget* parent = nullptr);
    ~BatchWorkspaceView() override;

    // ---- state ----
    const QList<BatchEditorStep>& steps() const { return _steps; }
    int selectedStepIndex() const { return _selectedStepIndex; }
    int editorTabIndex() const { return _editorTabIndex; }
    QString title() const;
    QString jobDescription() const { return _jobDescription; }
    TemplateRisk risk() const { return _risk; }
    std::optional<qint64> savedBatchJobId() const { return _savedBatchJobId; }
    bool isBlankWorkspace() const { return _isBlankWorkspace; }
    bool isCompactLayout() const { return _isCompactLayout; }
    bool templatePanelCollapsed() const { return _templatePanelCollapsed; }
    // Why the stored steps could not be read; such a batch is never saved
    // over.
    std::optional<QString> stepsUnreadable() const { return _stepsUnreadable; }
    std::optional<QString> selectedTemplateId() const { return _selectedTemplateId; }
    const QList<BatchTemplate>& userTemplates() const { return _userTemplates; }
    // The selected step, or null (schedule node selected, index outside).
    const BatchEditorStep* currentStep() const;
    // The tab the editing area shows for the current step.
    EditorTab shownEditorTab() const;

    // ---- unsaved changes ----
    QString computeStateSnapshot() const;
    void markAsSaved();
    bool hasChanges() const;
    // Save may run: not saving, changes made, no step misses a required
    // field, and the stored steps were readable.
    bool canSave() const;

    // ---- validation ----
    QSet<QString> configuredRemotes() const;
    BatchStepIssues stepIssues(int index) const;

    // ---- edits ----
    void selectStep(int index);
    void selectEditorTab(EditorTab tab);
    void addStep(BatchStepType type);
    void reorderStep(int from, int to);
    // Asks, then deletes; answers whether it deleted.
    static QCoro::Task<bool> deleteStepAt(QPointer<BatchWorkspaceView> view, int index);
    // The operation chooser; adds the chosen step.
    static QCoro::Task<> promptAddStep(QPointer<BatchWorkspaceView> view);
    // Replaces a step's fields (the tab contents edit through this).
    void updateStep(int index, const BatchEditorStep& step);
    void setTemplatePanelCollapsed(bool collapsed);
    // Changes the step with this id (when it still exists) and redraws.
    void editStep(const QString& stepId, const std::function<void(BatchEditorStep&)>& change);
    // Gives the selected step another operation (nothing when it has it
    // already) and puts the focus on its name with the text selected.
    void changeOperation(BatchStepType type);
    // Asks for a folder and writes it into the endpoint of the step with
    // this id; a cancelled dialog changes nothing.
    static QCoro::Task<> browseEndpointFor(QPointer<BatchWorkspaceView> view, QString stepId, BatchEndpointField field);
    // After the next frame: focus on the name field of the step, its text
    // selected.
    void focusAndSelectStepName(const QString& stepId);
    // The folder dialog of the Select buttons (tests answer it).
    using FolderBrowser = std::function<QCoro::Task<std::optional<BrowsedEntry>>(QPointer<QWidget> context)>;
    void setFolderBrowser(FolderBrowser browser) { _folderBrowser = std::move(browser); }
    // The text fields of the step editor, kept per step.
    BatchInlineFields& inlineFields() { return _inlineFields; }

    // A short notice over the window; nothing when the view is not shown.
    void showSnack(const QString& message);

    // ---- schedule ----
    // The state fields: what the summary, the node, the save and the export
    // read. The inputs are what the user types; Simulate, a save and an
    // export take them over (tidied).
    bool scheduleEnabled() const { return _scheduleEnabled != 0; }
    void setScheduleEnabled(bool enabled);
    CronFieldTexts scheduleFields() const;
    const CronFieldTexts& scheduleInputs() const { return _scheduleInputs; }
    void setScheduleInputs(const CronFieldTexts& inputs);
    void syncScheduleStateFromControllers();
    void syncScheduleControllersFromState();
    QString scheduleSummaryText() const;
    // Simulate: takes the inputs over and computes the upcoming runs; all
    // fields empty shows a notice and changes nothing else.
    void previewSchedule();
    void selectScheduleMonth(int index);
    const SchedulePreview& schedulePreview() const { return _schedulePreview; }

    // ---- parts (tests) ----
    QLineEdit* titleField() const { return _titleField; }
    BatchStepper* stepper() const { return _stepper; }
    BatchEditorTabBar* tabBar() const { return _tabBar; }
    QWidget* tabContent() const { return _content; }
    // A field of the step editor by its key, or null.
    QWidget* inlineField(const QString& key) const { return _inlineFields.field(key); }
    QLabel* errorBanner() const { return _errorBanner; }
    QWidget* templatePanel() const { return _templatePanel; }
    BatchTemplatePanel* templatePanelView() const { return _templatePanel; }
    // The Templates, Import, Export and Save as Template buttons.
    QPushButton* importButton() const { return _importButton; }
    QPushButton* exportButton() const { return _exportButton; }
    QWidget* templateStrip() const { return _templateStrip; }
    QPushButton* runButton() const { return _runButton; }
    QPushButton* saveButton() const { return _saveButton; }
    BatchWorkspaceActionBar* actionBar() const { return _actionBar; }
    BatchCliPanel* cliPanel() const { return _cliPanel; }
    BatchScheduleIndicator* scheduleIndicator() const { return _scheduleIndicator; }
    // Redraws everything that follows the state; called after every edit.
    void refresh();

signals:
    void templatePanelCollapsedChanged(bool collapsed);
    void refreshed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend struct BatchWorkspaceActions;
    friend struct BatchWorkspaceFiles;
    friend struct BatchWorkspaceTemplates;
    void buildParts();
    void applyLayout();
    void newBlankWorkspace(const BatchWorkspaceDefaults& defaults);
    void loadBatchJob(const BatchJob& job);
    void resetEditorScrollToTop();
    void refreshNameBar();
    void refreshEditorArea(const QList<BatchStepIssues>& issues);
    QWidget* buildTabContent(const BatchEditorStep& step, EditorTab tab);
    // Inputs from the state fields, no simulated runs, the calendar on this
    // month and the next two.
    void resetScheduleEditing();

    // State.
    std::function<void()> _onSaved;
    bool _openedWithJob = false;
    QString _jobDescription;
    TemplateRisk _risk = TemplateRisk::medium;
    QList<BatchEditorStep> _steps;
    int _selectedStepIndex = 0;
    int _editorTabIndex = 0;
    std::optional<QString> _selectedTemplateId;
    bool _isBlankWorkspace = false;
    std::optional<qint64> _savedBatchJobId;
    QString _savedSnapshot;
    bool _isSaving = false;
    bool _templatePanelCollapsed = false;
    bool _isCompactLayout = false;
    bool _isReorderingSteps = false;
    qint64 _scheduleEnabled = 0;
    QString _scheduleMinutes;
    QString _scheduleHours;
    QString _scheduleDaysOfWeek;
    QString _scheduleDaysOfMonth;
    QString _scheduleMonths;
    CronFieldTexts _scheduleInputs;
    SchedulePreview _schedulePreview;
    std::optional<QString> _stepsUnreadable;
    QList<BatchTemplate> _builtInTemplates;
    QList<BatchTemplate> _userTemplates;

    // Parts.
    QBoxLayout* _bodyLayout = nullptr;
    QLabel* _errorBanner = nullptr;
    BatchTemplatePanel* _templatePanel = nullptr;
    QWidget* _templateStrip = nullptr;
    QFrame* _templateDivider = nullptr;
    QWidget* _mainColumn = nullptr;
    QFrame* _nameBar = nullptr;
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
    QLabel* _templateRisk = nullptr;
    QLineEdit* _titleField = nullptr;
    QWidget* _fromTemplatesRow = nullptr;
    QWidget* _templateInfo = nullptr;
    QLabel* _templateTitle = nullptr;
    QLabel* _templateDescription = nullptr;
    QWidget* _editorArea = nullptr;
    BatchStepper* _stepper = nullptr;
    QWidget* _editorHeader = nullptr;
    BatchEditorTabBar* _tabBar = nullptr;
    QScrollArea* _editorScroll = nullptr;
    QWidget* _content = nullptr;
    QString _contentKey;
    BatchInlineFields _inlineFields;
    FolderBrowser _folderBrowser;
    BatchCliPanel* _cliPanel = nullptr;
    BatchScheduleIndicator* _scheduleIndicator = nullptr;
};

} // namespace cirrodesk
