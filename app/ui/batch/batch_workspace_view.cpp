/*
 * Builds the widgets of the batch workspace in the constructor and afterwards moves, resizes and
 * redraws those same widgets. User actions go to the state directly or start a detached coroutine
 * that gets the state and the view as its surface; the state's changed signal leads to refresh(),
 * which passes the state on to the parts. The tab, the collapsed panel and the reordering flag
 * belong to the view, so the code that sets them calls refresh() itself. The layout depends on the
 * width and on the collapsed panel, and applyLayout() has to run before refresh(), which reads its
 * result.
 */
#include "ui/batch/batch_workspace_view.h"

#include "base/detached_task.h"
#include "base/preferences.h"
#include "batch/batch_schedule.h"
#include "batch/batch_workspace_operations.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/batch/batch_editor_tab_bar.h"
#include "ui/batch/batch_job_name_bar.h"
#include "ui/batch/batch_stepper.h"
#include "ui/batch/batch_template_panel.h"
#include "ui/batch/batch_workspace_action_bar.h"
#include "ui/batch/batch_workspace_actions.h"
#include "ui/batch/batch_workspace_files.h"
#include "ui/batch/batch_workspace_templates.h"
#include "ui/components/transient_notice.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace cirrodesk {

namespace {

constexpr int kWorkspaceTemplatePanelWidth = 370;
// Above the editor (compact layout) the template list takes a quarter of the
// workspace's height, between a height that still shows the search, the
// categories and a card, and the height it has at most.
constexpr int kWorkspaceCompactTemplateMinHeight = 160;
constexpr int kWorkspaceCompactTemplateMaxHeight = 260;
// Only workspaces opened without a job read or write this preference.
const char* const kWorkspacePanelCollapsedKey = "batch_template_panel_collapsed";

// The orientation fixes only the thickness of 1 pixel; the length comes from the layout.
// applyLayout() later turns the template divider by resetting these sizes.
QFrame* workspaceDivider(Qt::Orientation orientation, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("batchWorkspaceDivider"));
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    line->setStyleSheet(QStringLiteral("background:%1;").arg(colourCss(AppColors::current().divider)));
    return line;
}

} // namespace

// The order of the steps matters: the parts must exist before the editor area can scroll, and the
// state is filled before its changed signal is connected to refresh(), so the view is drawn once,
// by the layout and refresh at the end. The state is a child of the view and dies with it.
BatchWorkspaceView::BatchWorkspaceView(std::optional<BatchJob> initialJob, BatchWorkspaceDefaults defaults,
                                       std::function<void()> onSaved, QWidget* parent)
    : QWidget(parent)
    , _state(new BatchWorkspaceState(createBuiltInBatchTemplates(textsOf(this)), this))
    , _onSaved(std::move(onSaved))
    , _openedWithJob(initialJob.has_value())
{
    setObjectName(QStringLiteral("batchWorkspaceView"));
    buildParts();
    // The notice is kept for showEvent(), as the view is not visible yet and showSnack() would
    // drop it.
    if (const std::optional<QString> setAside = loadBatchWorkspaceTemplates(*_state, Preferences::instance()))
        _noticeOnShow = textsOf(this).batchUserTemplatesSetAside(*setAside);
    if (!initialJob) {
        try {
            _templatePanelCollapsed
                = Preferences::instance().getBool(QString::fromLatin1(kWorkspacePanelCollapsedKey)).value_or(false);
        } catch (const PreferenceTypeError&) {
            // A value of another type: the panel opens, and the next toggle replaces it.
            _templatePanelCollapsed = false;
        }
        _state->startBlank(defaults);
        _editorArea->scrollToTop();
    } else {
        // A stored batch opens with the panel collapsed; the preference is
        // left alone.
        _templatePanelCollapsed = true;
        _state->loadJob(*initialJob);
    }
    // Filling in the defaults or the stored job must not count as the user's change, or replacing
    // the untouched batch would ask about unsaved changes.
    _state->markAsSaved();
    connect(_state, &BatchWorkspaceState::changed, this, &BatchWorkspaceView::refresh);
    applyLayout();
    refresh();
}

// C++ destroys the members before the QWidget base deletes the child widgets, so without this call
// the fields would still exist when _inlineFields is already gone.
BatchWorkspaceView::~BatchWorkspaceView()
{
    // The fields report to the inline registry, a member: they go first.
    _editorArea->clearContent();
}

// ---- building ---------------------------------------------------------------------------

void BatchWorkspaceView::buildParts()
{
    const AppTheme& theme = AppTheme::current();
    const AppColors colours = AppColors::of(theme);
    const QColor background = theme.isDark() ? theme.color(ColorRole::surface) : QColor(0xF4, 0xF6, 0xFA);
    setAutoFillBackground(true);
    QPalette look = palette();
    look.setColor(QPalette::Window, background);
    setPalette(look);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _errorBanner = new QLabel(this);
    _errorBanner->setObjectName(QStringLiteral("batchWorkspaceError"));
    _errorBanner->setWordWrap(true);
    _errorBanner->setStyleSheet(QStringLiteral("background:%1;color:%2;border:1px solid %3;padding:8px 12px;")
                                    .arg(colourCss(colours.dangerBackground),
                                         colourCss(colours.dangerForeground),
                                         colourCss(colours.dangerBorder)));
    _errorBanner->hide();
    outer->addWidget(_errorBanner);
    auto* body = new QWidget(this);
    outer->addWidget(body, 1);
    _bodyLayout = new QBoxLayout(QBoxLayout::LeftToRight, body);
    _bodyLayout->setContentsMargins(0, 0, 0, 0);
    _bodyLayout->setSpacing(0);

    _templatePanel = new BatchTemplatePanel(body);
    auto* strip = new BatchTemplateStrip(body);
    connect(strip, &BatchTemplateStrip::expandRequested, this, [this] { setTemplatePanelCollapsed(false); });
    _templateStrip = strip;
    _templateDivider = workspaceDivider(Qt::Vertical, body);

    _mainColumn = new QWidget(body);
    _mainColumn->setObjectName(QStringLiteral("batchWorkspaceColumn"));
    _columnLayout = new QVBoxLayout(_mainColumn);
    _columnLayout->setContentsMargins(0, 0, 0, 0);
    _columnLayout->setSpacing(0);

    _nameBar = new BatchJobNameBar(_mainColumn);
    connect(_nameBar, &BatchJobNameBar::titleEdited, _state, &BatchWorkspaceState::setTitle);
    connect(_nameBar, &BatchJobNameBar::templatesRequested, this, [this] { setTemplatePanelCollapsed(false); });
    // The schedule is selected as the position after the last step: with three steps, 0 to 2, it
    // is index 3. The size is read at the click, so added and deleted steps are taken into
    // account.
    connect(_nameBar, &BatchJobNameBar::scheduleRequested, this, [this] { selectStep(int(steps().size())); });
    // The action bar: Dry Run, Run and Save of the batch as edited.
    _actionBar = new BatchWorkspaceActionBar(_mainColumn);
    _actionBar->setStyleSheet(QStringLiteral("QWidget#batchActionBar{background:%1;}")
                                  .arg(colourCss(theme.color(ColorRole::surfaceContainerLow))));
    // Qt paints a style sheet background on a plain QWidget subclass only with this attribute.
    _actionBar->setAttribute(Qt::WA_StyledBackground);
    _dryRunButton = _actionBar->dryRunButton();
    _runButton = _actionBar->runButton();
    _saveButton = _actionBar->saveButton();
    const BatchWorkspaceFileButtons files = BatchWorkspaceTemplates::addFileActions(*_actionBar);
    _templatesButton = files.templates;
    _importButton = files.importFile;
    _exportButton = files.exportFile;
    _saveAsTemplateButton = files.saveAsTemplate;
    // The bar and its line enter no layout here; applyLayout() places them at the top of the
    // column or above the whole body.
    _actionBarLine = workspaceDivider(Qt::Horizontal, _mainColumn);

    auto* barHolder = new QWidget(_mainColumn);
    auto* barHolderLayout = new QVBoxLayout(barHolder);
    barHolderLayout->setContentsMargins(12, 10, 12, 6);
    barHolderLayout->addWidget(_nameBar);
    _columnLayout->addWidget(barHolder);
    _editorArea = new BatchStepEditorArea(_state, this, [this](const QString& notice) { showSnack(notice); },
                                          _mainColumn);
    _columnLayout->addWidget(_editorArea, 1);
    connectActions();
}

void BatchWorkspaceView::connectActions()
{
    // The handlers hold a guarded pointer to the state because the coroutines they start can still
    // be waiting in a dialog when the workspace closes. They pass the raw view along as the
    // surface; the state is its child, so the template operations test the state after a dialog
    // before they go back to the surface.
    const QPointer<BatchWorkspaceState> state(_state);
    connect(_templatePanel, &BatchTemplatePanel::collapseRequested, this, [this] { setTemplatePanelCollapsed(true); });
    connect(_templatePanel, &BatchTemplatePanel::applyRequested, this, [this, state](const QString& id) {
        runDetached(BatchWorkspaceTemplates::applyTemplate(state, this, id), QStringLiteral("Batch template apply"));
    });
    connect(_templatePanel, &BatchTemplatePanel::deleteRequested, this, [this, state](const QString& id) {
        runDetached(BatchWorkspaceTemplates::deleteUserTemplate(state, this, id),
                    QStringLiteral("Batch template delete"));
    });
    connect(_templatesButton, &QPushButton::clicked, this, [this] { setTemplatePanelCollapsed(false); });
    connect(_importButton, &QPushButton::clicked, this, [this, state] {
        runDetached(BatchWorkspaceFiles::importBatchFile(state, this), QStringLiteral("Batch import"));
    });
    connect(_exportButton, &QPushButton::clicked, this, [this, state] {
        runDetached(BatchWorkspaceFiles::exportBatchFile(state, this), QStringLiteral("Batch export"));
    });
    connect(_saveAsTemplateButton, &QPushButton::clicked, this, [this, state] {
        runDetached(BatchWorkspaceTemplates::saveCurrentAsTemplate(state, this),
                    QStringLiteral("Batch save as template"));
    });
    connect(_dryRunButton, &QPushButton::clicked, this, [this] { BatchWorkspaceActions::showDryRun(*_state, *this); });
    connect(_runButton, &QPushButton::clicked, this, [this, state] {
        runDetached(BatchWorkspaceActions::runBatch(state, this), QStringLiteral("Batch run"));
    });
    connect(_saveButton, &QPushButton::clicked, this, [this, state] {
        runDetached(BatchWorkspaceActions::save(state, this), QStringLiteral("Batch save"));
    });
    BatchStepper* stepper = _editorArea->stepper();
    connect(stepper, &BatchStepper::stepTapped, this, &BatchWorkspaceView::selectStep);
    connect(stepper, &BatchStepper::scheduleTapped, this, [this] { selectStep(int(steps().size())); });
    connect(stepper, &BatchStepper::addRequested, this, [this] {
        runDetached(promptAddStep(QPointer<BatchWorkspaceView>(this)), QStringLiteral("Adding a batch step"));
    });
    connect(stepper, &BatchStepper::deleteRequested, this, [this](int index) {
        runDetached(deleteStepAt(QPointer<BatchWorkspaceView>(this), index), QStringLiteral("Deleting a batch step"));
    });
    connect(stepper, &BatchStepper::reorderRequested, _state, &BatchWorkspaceState::moveStep);
    // Reordering in progress is kept in the view and not in the state, so the redraw has to be
    // asked for here.
    connect(stepper, &BatchStepper::reorderingChanged, this, [this](bool reordering) {
        _isReorderingSteps = reordering;
        refresh();
    });
    connect(_editorArea->tabBar(), &BatchEditorTabBar::tabChosen, this, &BatchWorkspaceView::selectEditorTab);
    // The step is the one selected at the click. The last argument makes it a dry run; the run
    // button below leaves it at its default.
    connect(_editorArea->dryRunStepButton(), &QPushButton::clicked, this, [this, state] {
        runDetached(BatchWorkspaceActions::runSingleStep(state, this, selectedStepIndex(), true),
                    QStringLiteral("Batch step dry run"));
    });
    connect(_editorArea->runStepButton(), &QPushButton::clicked, this, [this, state] {
        runDetached(BatchWorkspaceActions::runSingleStep(state, this, selectedStepIndex()),
                    QStringLiteral("Batch step run"));
    });
    connect(_editorArea, &BatchStepEditorArea::schedulePreviewRequested, this, &BatchWorkspaceView::previewSchedule);
}

// Chooses between the wide layout, with the template panel or its strip beside the column, and the
// compact one that stacks the parts. The open panel needs more room, so the limit is 1280 with it
// and 1000 without: at a width of 1100 a collapsed workspace is wide, and opening the panel makes
// it compact.
void BatchWorkspaceView::applyLayout()
{
    const bool compact = width() < (_templatePanelCollapsed ? 1000 : 1280);
    _isCompactLayout = compact;
    // Deletes only the layout items; the widgets belong to their parents and are added again
    // below.
    while (_bodyLayout->count() > 0)
        delete _bodyLayout->takeAt(0);
    // The action bar heads the whole workspace when compact, else the column.
    _actionBar->setCompact(compact);
    // Taken out of the column in either case, so that the bar is never in two layouts and goes
    // back in at the top when wide.
    _columnLayout->removeWidget(_actionBar);
    _columnLayout->removeWidget(_actionBarLine);
    if (!compact) {
        _columnLayout->insertWidget(0, _actionBar);
        _columnLayout->insertWidget(1, _actionBarLine);
    }
    if (compact) {
        _bodyLayout->setDirection(QBoxLayout::TopToBottom);
        _bodyLayout->addWidget(_actionBar);
        _bodyLayout->addWidget(_actionBarLine);
        _templateStrip->hide();
        _templatePanel->setVisible(!_templatePanelCollapsed);
        // setFixedWidth() in the wide layout leaves both limits at 370, so they are opened again
        // here; otherwise the panel would stay narrow above the editor. The divider needs the
        // same, and the wide branch undoes the fixed heights in turn.
        _templatePanel->setMinimumWidth(0);
        _templatePanel->setMaximumWidth(QWIDGETSIZE_MAX);
        _templatePanel->setFixedHeight(compactTemplatePanelHeight());
        _templateDivider->setFixedHeight(1);
        _templateDivider->setMinimumWidth(0);
        _templateDivider->setMaximumWidth(QWIDGETSIZE_MAX);
        _templateDivider->setVisible(!_templatePanelCollapsed);
        _bodyLayout->addWidget(_templatePanel);
        _bodyLayout->addWidget(_templateDivider);
        _bodyLayout->addWidget(_mainColumn, 1);
    } else {
        _bodyLayout->setDirection(QBoxLayout::LeftToRight);
        _templatePanel->setMinimumHeight(0);
        _templatePanel->setMaximumHeight(QWIDGETSIZE_MAX);
        _templatePanel->setFixedWidth(kWorkspaceTemplatePanelWidth);
        _templatePanel->setVisible(!_templatePanelCollapsed);
        _templateStrip->setVisible(_templatePanelCollapsed);
        _templateDivider->setMinimumHeight(0);
        _templateDivider->setMaximumHeight(QWIDGETSIZE_MAX);
        _templateDivider->setFixedWidth(1);
        _templateDivider->show();
        _bodyLayout->addWidget(_templatePanel);
        _bodyLayout->addWidget(_templateStrip);
        _bodyLayout->addWidget(_templateDivider);
        _bodyLayout->addWidget(_mainColumn, 1);
    }
}

void BatchWorkspaceView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_noticeOnShow.isEmpty())
        return;
    // After the window has its place, so the notice finds its own; it says
    // where the user's templates went, so it stays a while longer. A window
    // hidden before then keeps it for its next showing.
    QTimer::singleShot(0, this, [this] {
        // Several showings can each queue a call; the first one to find the window visible takes
        // the notice and empties it, and the others stop here.
        if (!isVisible() || _noticeOnShow.isEmpty())
            return;
        showTransientNotice(this, std::exchange(_noticeOnShow, QString()), 10000);
    });
}

void BatchWorkspaceView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Must use the same limits as applyLayout(). Were they to differ, a width between them would
    // rebuild the layout at every resize.
    const bool compact = width() < (_templatePanelCollapsed ? 1000 : 1280);
    if (compact != _isCompactLayout) {
        applyLayout();
        // The step editor's rows read the layout when they are drawn.
        refresh();
    } else if (compact) {
        _templatePanel->setFixedHeight(compactTemplatePanelHeight());
    }
}

int BatchWorkspaceView::compactTemplatePanelHeight() const
{
    // A height of 800 gives 200; 500 gives 125, raised to 160; 1200 gives 300, lowered to 260.
    return std::clamp(height() / 4, kWorkspaceCompactTemplateMinHeight, kWorkspaceCompactTemplateMaxHeight);
}

// ---- what the view keeps ----------------------------------------------------------------

QLineEdit* BatchWorkspaceView::titleField() const
{
    return _nameBar->titleField();
}

QWidget* BatchWorkspaceView::templatePanel() const
{
    return _templatePanel;
}

BatchScheduleIndicator* BatchWorkspaceView::scheduleIndicator() const
{
    return _nameBar->scheduleIndicator();
}

// The chosen tab may not exist for the current step's type, so the stored index is resolved
// against the available ones; without a current step the basic tab stands in.
EditorTab BatchWorkspaceView::shownEditorTab() const
{
    const BatchEditorStep* step = currentStep();
    if (!step)
        return EditorTab::basic;
    return resolveCurrentEditorTab(_editorTabIndex, availableEditorTabsFor(step->type));
}

void BatchWorkspaceView::selectEditorTab(EditorTab tab)
{
    _editorTabIndex = int(tab);
    refresh();
}

void BatchWorkspaceView::addStep(BatchStepType type)
{
    _state->addStep(type);
    _editorArea->scrollToTop();
}

void BatchWorkspaceView::setTemplatePanelCollapsed(bool collapsed)
{
    if (collapsed == _templatePanelCollapsed)
        return;
    _templatePanelCollapsed = collapsed;
    // A workspace opened with a job starts collapsed whatever the preference says, so its toggles
    // are not stored as the user's choice.
    if (!_openedWithJob)
        Preferences::instance().setBool(QString::fromLatin1(kWorkspacePanelCollapsedKey), collapsed);
    // The width limit depends on the flag, so the layout is settled first, refresh() then draws
    // for it, and listeners hear of it last.
    applyLayout();
    refresh();
    emit templatePanelCollapsedChanged(collapsed);
}

QString BatchWorkspaceView::scheduleSummaryText() const
{
    return batchScheduleSummary(scheduleEnabled(), scheduleFields(), textsOf(this));
}

void BatchWorkspaceView::previewSchedule()
{
    if (!_state->previewSchedule())
        showSnack(textsOf(this).schedulingPleaseEnterValidValuesForScheduling());
}

void BatchWorkspaceView::showSnack(const QString& message)
{
    // A message for a hidden workspace is dropped, not kept for later as _noticeOnShow is.
    if (!isVisible())
        return;
    showTransientNotice(this, message, 3000);
}

void BatchWorkspaceView::batchSaved()
{
    // The callback is optional, and calling an empty std::function throws.
    if (_onSaved)
        _onSaved();
}

void BatchWorkspaceView::contentReplaced()
{
    _editorArea->scrollToTop();
}

void BatchWorkspaceView::userTemplateAdded()
{
    _templatePanel->setCategory(QStringLiteral("user"));
}

// ---- drawing ----------------------------------------------------------------------------

void BatchWorkspaceView::refresh()
{
    const std::optional<QString>& unreadable = _state->stepsUnreadable();
    if (unreadable)
        _errorBanner->setText(textsOf(this).batchStepsUnreadable(*unreadable));
    _errorBanner->setVisible(unreadable.has_value());
    _nameBar->render(*_state, _templatePanelCollapsed);
    _editorArea->render(_state->issues(), _editorTabIndex, _isReorderingSteps);
    const bool saving = _state->isSaving();
    _actionBar->setState(saving, canSave());
    // Import can replace the batch, so it is closed while a save is still storing it; export and
    // saving as a template wait as well.
    _importButton->setEnabled(!saving);
    _exportButton->setEnabled(!saving);
    _saveAsTemplateButton->setEnabled(!saving);
    // The compact layout hides the strip, so a collapsed panel is opened from this button instead.
    _templatesButton->setVisible(_isCompactLayout && _templatePanelCollapsed);
    _templatePanel->setCompact(_isCompactLayout);
    _templatePanel->setTemplates(_state->allTemplates(), _state->selectedTemplateId());
    // Sent last, so listeners find the parts already drawn.
    emit refreshed();
}

} // namespace cirrodesk
