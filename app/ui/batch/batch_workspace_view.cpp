#include "ui/batch/batch_workspace_view.h"

#include "base/detached_task.h"
#include "base/preferences.h"
#include "ui/batch/batch_workspace_action_bar.h"
#include "ui/batch/batch_workspace_actions.h"
#include "ui/batch/batch_editor_tab_bar.h"
#include "batch/batch_step_command.h"
#include "ui/batch/batch_cli_panel.h"
#include "ui/batch/batch_option_sections.h"
#include "ui/batch/batch_schedule_page.h"
#include "batch/batch_step_list_edit.h"
#include "ui/batch/batch_stepper.h"
#include "ui/batch/batch_template_panel.h"
#include "ui/batch/batch_workspace_templates.h"
#include "ui/components/app_icons.h"
#include "ui/components/custom_dialog.h"
#include "ui/components/dialogs.h"
#include "ui/components/transient_notice.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "remotes/fetch_remote_list.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace cirrodesk {

namespace {

constexpr int kWorkspaceTemplatePanelWidth = 370;
constexpr int kWorkspaceTemplateStripWidth = 36;
constexpr int kWorkspaceCompactTemplateHeight = 260;
constexpr int kWorkspaceTitleFieldWidth = 420;
const char* const kWorkspacePanelCollapsedKey = "batch_template_panel_collapsed";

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

// The "Templates" caption of the collapsed panel strip, read bottom to top.
class WorkspaceVerticalCaption : public QWidget {
public:
    WorkspaceVerticalCaption(const QString& text, QWidget* parent)
        : QWidget(parent)
        , _text(text)
    {
        setMinimumHeight(fontMetrics().horizontalAdvance(text) + 8);
        setFixedWidth(kWorkspaceTemplateStripWidth);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(AppColors::current().muted);
        painter.translate(width() / 2 + fontMetrics().ascent() / 2 - 2, height());
        painter.rotate(-90);
        painter.drawText(QRect(0, -fontMetrics().ascent(), height(), fontMetrics().height()), Qt::AlignCenter, _text);
    }

private:
    QString _text;
};

QString workspaceStepLabel(const BatchEditorStep& step)
{
    return step.name.isEmpty() ? step.id : step.id + QStringLiteral(" (") + step.name + u')';
}

} // namespace

BatchWorkspaceView::BatchWorkspaceView(std::optional<BatchJob> initialJob, BatchWorkspaceDefaults defaults,
                                       std::function<void()> onSaved, QWidget* parent)
    : QWidget(parent)
    , _onSaved(std::move(onSaved))
    , _openedWithJob(initialJob.has_value())
{
    setObjectName(QStringLiteral("batchWorkspaceView"));
    _builtInTemplates = createBuiltInBatchTemplates(textsOf(this));
    buildParts();
    BatchWorkspaceTemplates::loadUserTemplates(*this);
    if (!initialJob) {
        _templatePanelCollapsed
            = Preferences::instance().getBool(QString::fromLatin1(kWorkspacePanelCollapsedKey)).value_or(false);
        newBlankWorkspace(defaults);
    } else {
        // A stored batch opens with the panel collapsed; the preference is
        // left alone.
        _templatePanelCollapsed = true;
        loadBatchJob(*initialJob);
    }
    markAsSaved();
    applyLayout();
    refresh();
}

BatchWorkspaceView::~BatchWorkspaceView()
{
    // The fields report to the inline registry, a member: they go first.
    delete _editorScroll->takeWidget();
    _content = nullptr;
}

// ---- building ---------------------------------------------------------------------------

void BatchWorkspaceView::buildParts()
{
    const AppTheme& theme = AppTheme::current();
    const AppColors colours = AppColors::of(theme);
    const AppLocalizations& l = textsOf(this);
    const QColor background = theme.isDark() ? theme.color(ColorRole::surface) : QColor(0xF4, 0xF6, 0xFA);
    const QColor canvas = theme.color(ColorRole::surfaceContainerLow);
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

    // Template panel and its strip.
    _templatePanel = new BatchTemplatePanel(body);
    connect(_templatePanel, &BatchTemplatePanel::collapseRequested, this, [this] { setTemplatePanelCollapsed(true); });
    connect(_templatePanel, &BatchTemplatePanel::applyRequested, this, [this](const QString& id) {
        runDetached(BatchWorkspaceTemplates::applyTemplate(QPointer<BatchWorkspaceView>(this), id),
                    QStringLiteral("Batch template apply"));
    });
    connect(_templatePanel, &BatchTemplatePanel::deleteRequested, this, [this](const QString& id) {
        runDetached(BatchWorkspaceTemplates::deleteUserTemplate(QPointer<BatchWorkspaceView>(this), id),
                    QStringLiteral("Batch template delete"));
    });

    auto* strip = new QWidget(body);
    strip->setObjectName(QStringLiteral("batchTemplateStrip"));
    strip->setFixedWidth(kWorkspaceTemplateStripWidth);
    auto* stripLayout = new QVBoxLayout(strip);
    stripLayout->setContentsMargins(0, 8, 0, 8);
    auto* expand = new QToolButton(strip);
    expand->setObjectName(QStringLiteral("batchExpandTemplates"));
    expand->setIcon(appIcon(AppIcon::batch, theme.color(ColorRole::primary), 18));
    expand->setToolTip(l.batchExpandTemplates());
    expand->setAutoRaise(true);
    connect(expand, &QToolButton::clicked, this, [this] { setTemplatePanelCollapsed(false); });
    stripLayout->addWidget(expand, 0, Qt::AlignHCenter);
    stripLayout->addWidget(new WorkspaceVerticalCaption(l.batchTemplates(), strip), 0, Qt::AlignHCenter);
    stripLayout->addStretch(1);
    _templateStrip = strip;
    _templateDivider = workspaceDivider(Qt::Vertical, body);

    _mainColumn = new QWidget(body);
    _mainColumn->setObjectName(QStringLiteral("batchWorkspaceColumn"));
    auto* column = new QVBoxLayout(_mainColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Job-name bar.
    _nameBar = new QFrame(_mainColumn);
    _nameBar->setObjectName(QStringLiteral("batchJobNameBar"));
    _nameBar->setStyleSheet(QStringLiteral("QFrame#batchJobNameBar{background:%1;border:1px solid %2;border-radius:12px;}"
                                           "QFrame#batchJobNameBar QLabel{border:none;background:transparent;}")
                                .arg(colourCss(canvas), colourCss(theme.color(ColorRole::outlineVariant))));
    auto* bar = new QHBoxLayout(_nameBar);
    bar->setContentsMargins(12, 8, 12, 8);
    bar->setSpacing(12);
    auto* fieldColumn = new QVBoxLayout();
    fieldColumn->setSpacing(2);
    auto* fieldLabel = new QLabel(l.batchJobName(), _nameBar);
    fieldLabel->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(colourCss(colours.muted)));
    _titleField = new QLineEdit(_nameBar);
    _titleField->setObjectName(QStringLiteral("batchJobNameField"));
    _titleField->setPlaceholderText(l.batchJobNameHintText());
    _titleField->setFixedWidth(kWorkspaceTitleFieldWidth);
    // The schedule indicator sits over the name field's right end.
    auto* labelRow = new QHBoxLayout();
    labelRow->setSpacing(8);
    labelRow->addWidget(fieldLabel, 0, Qt::AlignBottom);
    labelRow->addStretch(1);
    _scheduleIndicator = new BatchScheduleIndicator(_nameBar);
    connect(_scheduleIndicator, &QPushButton::clicked, this, [this] { selectStep(int(_steps.size())); });
    labelRow->addWidget(_scheduleIndicator);
    fieldColumn->addLayout(labelRow);
    fieldColumn->addWidget(_titleField);
    bar->addLayout(fieldColumn);

    _fromTemplatesRow = new QWidget(_nameBar);
    auto* fromRow = new QHBoxLayout(_fromTemplatesRow);
    fromRow->setContentsMargins(0, 0, 0, 0);
    fromRow->setSpacing(0);
    auto* fromText = new QLabel(l.batchCreateFromTemplates(), _fromTemplatesRow);
    fromText->setStyleSheet(QStringLiteral("color:%1;").arg(colourCss(colours.muted)));
    auto* link = new QPushButton(l.batchTemplates(), _fromTemplatesRow);
    link->setObjectName(QStringLiteral("batchTemplatesLink"));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral("QPushButton{border:none;color:%1;text-decoration:underline;padding:0;}")
                            .arg(colourCss(colours.accent)));
    connect(link, &QPushButton::clicked, this, [this] { setTemplatePanelCollapsed(false); });
    fromRow->addWidget(fromText);
    fromRow->addWidget(link);
    bar->addWidget(_fromTemplatesRow);

    _templateInfo = new QWidget(_nameBar);
    auto* info = new QHBoxLayout(_templateInfo);
    info->setContentsMargins(0, 0, 0, 0);
    auto* tile = new QLabel(_templateInfo);
    tile->setFixedSize(38, 38);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(appIcon(AppIcon::batch, theme.color(ColorRole::primary), 22).pixmap(22, 22));
    QColor tileFill = theme.color(ColorRole::primary);
    tileFill.setAlpha(30);
    tile->setStyleSheet(QStringLiteral("background:%1;border-radius:8px;").arg(colourCss(tileFill)));
    auto* infoText = new QVBoxLayout();
    infoText->setSpacing(0);
    auto* caption = new QLabel(l.batchTemplates(), _templateInfo);
    caption->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(colourCss(colours.muted)));
    _templateTitle = new QLabel(_templateInfo);
    _templateTitle->setObjectName(QStringLiteral("batchSelectedTemplateTitle"));
    _templateTitle->setFont(theme.font(14, QFont::DemiBold));
    _templateDescription = new QLabel(_templateInfo);
    _templateDescription->setObjectName(QStringLiteral("batchJobDescription"));
    _templateDescription->setWordWrap(true);
    // Cut at the bottom, never at the top, when it needs more than two lines.
    _templateDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    _templateDescription->setMaximumHeight(2 * fontMetrics().lineSpacing() + 2);
    _templateDescription->setStyleSheet(QStringLiteral("color:%1;").arg(colourCss(colours.muted)));
    infoText->addWidget(caption);
    infoText->addWidget(_templateTitle);
    infoText->addWidget(_templateDescription);
    _templateRisk = new QLabel(_templateInfo);
    _templateRisk->setObjectName(QStringLiteral("batchTemplateRiskChip"));
    _templateRisk->setToolTip(l.batchRiskLevel());
    info->addWidget(tile);
    info->addLayout(infoText, 1);
    info->addWidget(_templateRisk, 0, Qt::AlignVCenter);
    bar->addWidget(_templateInfo, 1);
    bar->addStretch(1);
    // The action bar: Dry Run, Run and Save of the batch as edited.
    _actionBar = new BatchWorkspaceActionBar(_mainColumn);
    _actionBar->setStyleSheet(QStringLiteral("QWidget#batchActionBar{background:%1;}").arg(colourCss(canvas)));
    _actionBar->setAttribute(Qt::WA_StyledBackground);
    _dryRunButton = _actionBar->dryRunButton();
    connect(_dryRunButton, &QPushButton::clicked, this,
            [this] { BatchWorkspaceActions::showDryRun(QPointer<BatchWorkspaceView>(this)); });
    _runButton = _actionBar->runButton();
    connect(_runButton, &QPushButton::clicked, this, [this] {
        runDetached(BatchWorkspaceActions::runBatch(QPointer<BatchWorkspaceView>(this)), QStringLiteral("Batch run"));
    });
    BatchWorkspaceTemplates::addFileActions(*this, *_actionBar);
    _saveButton = _actionBar->saveButton();
    connect(_saveButton, &QPushButton::clicked, this, [this] {
        runDetached(BatchWorkspaceActions::save(QPointer<BatchWorkspaceView>(this)), QStringLiteral("Batch save"));
    });
    _actionBarLine = workspaceDivider(Qt::Horizontal, _mainColumn);
    _columnLayout = column;

    auto* barHolder = new QWidget(_mainColumn);
    auto* barHolderLayout = new QVBoxLayout(barHolder);
    barHolderLayout->setContentsMargins(12, 10, 12, 6);
    barHolderLayout->addWidget(_nameBar);
    column->addWidget(barHolder);

    // Editing area: strip, tab header, content.
    _editorArea = new QWidget(_mainColumn);
    _editorArea->setObjectName(QStringLiteral("batchEditorArea"));
    auto* area = new QVBoxLayout(_editorArea);
    area->setContentsMargins(0, 0, 0, 0);
    area->setSpacing(0);
    _stepper = new BatchStepper(_editorArea);
    area->addWidget(_stepper);
    connect(_stepper, &BatchStepper::stepTapped, this, &BatchWorkspaceView::selectStep);
    connect(_stepper, &BatchStepper::scheduleTapped, this, [this] { selectStep(int(_steps.size())); });
    connect(_stepper, &BatchStepper::addRequested, this, [this] {
        runDetached(promptAddStep(QPointer<BatchWorkspaceView>(this)), QStringLiteral("Adding a batch step"));
    });
    connect(_stepper, &BatchStepper::deleteRequested, this, [this](int index) {
        runDetached(deleteStepAt(QPointer<BatchWorkspaceView>(this), index), QStringLiteral("Deleting a batch step"));
    });
    connect(_stepper, &BatchStepper::reorderRequested, this, &BatchWorkspaceView::reorderStep);
    connect(_stepper, &BatchStepper::reorderingChanged, this, [this](bool reordering) {
        _isReorderingSteps = reordering;
        refresh();
    });

    _editorHeader = new QWidget(_editorArea);
    auto* header = new QHBoxLayout(_editorHeader);
    header->setContentsMargins(12, 8, 12, 8);
    _tabBar = new BatchEditorTabBar(_editorHeader);
    connect(_tabBar, &BatchEditorTabBar::tabChosen, this, &BatchWorkspaceView::selectEditorTab);
    header->addWidget(_tabBar);
    header->addStretch(1);
    auto* dryRunStep = new QPushButton(l.batchDryRunThisStep(), _editorHeader);
    dryRunStep->setObjectName(QStringLiteral("batchDryRunThisStep"));
    connect(dryRunStep, &QPushButton::clicked, this, [this] {
        runDetached(BatchWorkspaceActions::runSingleStep(QPointer<BatchWorkspaceView>(this), _selectedStepIndex, true),
                    QStringLiteral("Batch step dry run"));
    });
    header->addWidget(dryRunStep);
    auto* runStep = new QPushButton(l.batchRunThisStep(), _editorHeader);
    runStep->setObjectName(QStringLiteral("batchRunThisStep"));
    connect(runStep, &QPushButton::clicked, this, [this] {
        runDetached(BatchWorkspaceActions::runSingleStep(QPointer<BatchWorkspaceView>(this), _selectedStepIndex),
                    QStringLiteral("Batch step run"));
    });
    header->addWidget(runStep);
    area->addWidget(_editorHeader);

    _editorScroll = new QScrollArea(_editorArea);
    _editorScroll->setObjectName(QStringLiteral("batchEditorScroll"));
    _editorScroll->setWidgetResizable(true);
    _editorScroll->setFrameShape(QFrame::NoFrame);
    area->addWidget(_editorScroll, 1);
    area->addWidget(workspaceDivider(Qt::Horizontal, _editorArea));
    _cliPanel = new BatchCliPanel([this] { return _steps; }, [this](const QString& notice) { showSnack(notice); },
                                  _editorArea);
    area->addWidget(_cliPanel);
    column->addWidget(_editorArea, 1);

    connect(_titleField, &QLineEdit::textChanged, this, [this] { refresh(); });
    _nameBar->installEventFilter(this);
}

void BatchWorkspaceView::applyLayout()
{
    const bool compact = width() < (_templatePanelCollapsed ? 1000 : 1280);
    _isCompactLayout = compact;
    while (_bodyLayout->count() > 0)
        delete _bodyLayout->takeAt(0);
    // The action bar heads the whole workspace when compact, else the column.
    _actionBar->setCompact(compact);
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
        _templatePanel->setMinimumWidth(0);
        _templatePanel->setMaximumWidth(QWIDGETSIZE_MAX);
        _templatePanel->setFixedHeight(kWorkspaceCompactTemplateHeight);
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

void BatchWorkspaceView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool compact = width() < (_templatePanelCollapsed ? 1000 : 1280);
    if (compact != _isCompactLayout) {
        applyLayout();
        // The step editor's rows read the layout when they are drawn.
        refresh();
    }
}

bool BatchWorkspaceView::eventFilter(QObject* watched, QEvent* event)
{
    // The name field is 420 wide on a bar wider than 560, else as wide as
    // the bar.
    if (watched == _nameBar && event->type() == QEvent::Resize)
        _titleField->setFixedWidth(_nameBar->width() > 560 ? kWorkspaceTitleFieldWidth
                                                            : std::max(120, _nameBar->width() - 24));
    return QWidget::eventFilter(watched, event);
}

// ---- opening ----------------------------------------------------------------------------

void BatchWorkspaceView::newBlankWorkspace(const BatchWorkspaceDefaults& defaults)
{
    _selectedTemplateId.reset();
    BatchEditorStep step = BatchEditorStep::fromType(BatchStepType::copyFolder);
    step.id = QStringLiteral("step1");
    // A default path is only taken over together with its remote.
    if (!defaults.srcRemote.isEmpty()) {
        step.srcRemote = defaults.srcRemote;
        step.srcPath = defaults.srcPath;
    }
    if (!defaults.dstRemote.isEmpty()) {
        step.dstRemote = defaults.dstRemote;
        step.dstPath = defaults.dstPath;
    }
    _steps = { step };
    _selectedStepIndex = 0;
    _jobDescription = QStringLiteral("Custom workflow");
    _risk = TemplateRisk::medium;
    _isBlankWorkspace = true;
    _savedBatchJobId.reset();
    _scheduleEnabled = 0;
    _scheduleMinutes.clear();
    _scheduleHours.clear();
    _scheduleDaysOfWeek.clear();
    _scheduleDaysOfMonth.clear();
    _scheduleMonths.clear();
    resetScheduleEditing();
    const QSignalBlocker quiet(_titleField);
    _titleField->clear();
    resetEditorScrollToTop();
}

void BatchWorkspaceView::loadBatchJob(const BatchJob& job)
{
    const BatchStepsReading reading = job.readSteps();
    std::optional<QString> problem = reading.error;
    QList<BatchStep> stored = reading.steps;
    if (!problem) {
        for (const BatchStep& step : stored)
            if (step.type == BatchStepType::unknown) {
                problem = QStringLiteral("step \"%1\" has the unknown type \"%2\"").arg(step.id, step.unknownTypeName);
                break;
            }
    }
    _steps.clear();
    if (problem) {
        _stepsUnreadable = problem;
        _errorBanner->setText(textsOf(this).batchStepsUnreadable(*problem));
        _errorBanner->show();
    } else {
        std::stable_sort(stored.begin(), stored.end(),
                         [](const BatchStep& a, const BatchStep& b) { return a.order < b.order; });
        for (const BatchStep& step : stored)
            _steps.append(BatchEditorStep::fromBatchStep(step));
    }
    if (_steps.isEmpty())
        _steps.append(BatchEditorStep::fromType(BatchStepType::copyFolder));
    _savedBatchJobId = job.id.toOptional();
    {
        const QSignalBlocker quiet(_titleField);
        _titleField->setText(job.title.valueOr(QString()));
    }
    _selectedStepIndex = 0;
    _selectedTemplateId.reset();
    _isBlankWorkspace = false;
    _scheduleEnabled = job.scheduleEnabled.valueOr(0);
    _scheduleMinutes = job.scheduleMinutes.valueOr(QString());
    _scheduleHours = job.scheduleHours.valueOr(QString());
    _scheduleDaysOfWeek = job.scheduleDaysOfWeek.valueOr(QString());
    _scheduleDaysOfMonth = job.scheduleDaysOfMonth.valueOr(QString());
    _scheduleMonths = job.scheduleMonths.valueOr(QString());
    resetScheduleEditing();
    _jobDescription = job.description.valueOr(QString());
    _risk = templateRiskFromString(job.risk.valueOr(QStringLiteral("MEDIUM")));
}

// ---- state ------------------------------------------------------------------------------

QString BatchWorkspaceView::title() const
{
    return _titleField->text();
}

const BatchEditorStep* BatchWorkspaceView::currentStep() const
{
    if (_selectedStepIndex < 0 || _selectedStepIndex >= _steps.size())
        return nullptr;
    return &_steps[_selectedStepIndex];
}

EditorTab BatchWorkspaceView::shownEditorTab() const
{
    const BatchEditorStep* step = currentStep();
    if (!step)
        return EditorTab::basic;
    return resolveCurrentEditorTab(_editorTabIndex, availableEditorTabsFor(step->type));
}

QString BatchWorkspaceView::computeStateSnapshot() const
{
    QString snapshot;
    for (const QString& part : { _titleField->text(), _jobDescription, templateRiskName(_risk),
                                 QString::number(_scheduleEnabled), _scheduleMinutes, _scheduleHours,
                                 _scheduleDaysOfWeek, _scheduleDaysOfMonth, _scheduleMonths }) {
        snapshot += part;
        snapshot += u'|';
    }
    for (const BatchEditorStep& step : _steps) {
        snapshot += step.snapshotText();
        snapshot += u';';
    }
    return snapshot;
}

void BatchWorkspaceView::markAsSaved()
{
    _savedSnapshot = computeStateSnapshot();
}

bool BatchWorkspaceView::hasChanges() const
{
    // Schedule inputs typed but not yet taken over are unsaved too.
    return computeStateSnapshot() != _savedSnapshot || _scheduleInputs.tidied() != scheduleFields();
}

bool BatchWorkspaceView::canSave() const
{
    return !_isSaving && !_stepsUnreadable && hasChanges() && !hasAnyMissingRequiredFields(_steps);
}

QSet<QString> BatchWorkspaceView::configuredRemotes() const
{
    const QStringList names = FetchRemoteList::instance().remoteNames();
    return QSet<QString>(names.begin(), names.end());
}

BatchStepIssues BatchWorkspaceView::stepIssues(int index) const
{
    return batchStepIssues(_steps, index, configuredRemotes());
}

// ---- edits ------------------------------------------------------------------------------

void BatchWorkspaceView::selectStep(int index)
{
    if (index < 0 || index > _steps.size())
        return;
    _selectedStepIndex = index;
    refresh();
}

void BatchWorkspaceView::selectEditorTab(EditorTab tab)
{
    _editorTabIndex = int(tab);
    refresh();
}

void BatchWorkspaceView::addStep(BatchStepType type)
{
    BatchEditorStep step = BatchEditorStep::fromType(type);
    step.id = QStringLiteral("step") + QString::number(_steps.size() + 1);
    step.order = _steps.size();
    _steps.append(step);
    _selectedStepIndex = int(_steps.size()) - 1;
    resetEditorScrollToTop();
    refresh();
}

void BatchWorkspaceView::reorderStep(int from, int to)
{
    const int count = int(_steps.size());
    if (from == to || from < 0 || to < 0 || from >= count || to >= count)
        return;
    _selectedStepIndex = reorderBatchStep(_steps, from, to, _selectedStepIndex);
    refresh();
}

void BatchWorkspaceView::updateStep(int index, const BatchEditorStep& step)
{
    if (index < 0 || index >= _steps.size())
        return;
    _steps[index] = step;
    refresh();
}

QCoro::Task<bool> BatchWorkspaceView::deleteStepAt(QPointer<BatchWorkspaceView> view, int index)
{
    if (!view)
        co_return false;
    const AppLocalizations& l = textsOf(view);
    if (view->_steps.size() <= 1) {
        view->showSnack(l.batchAtLeastOneStep());
        co_return false;
    }
    if (index < 0 || index >= view->_steps.size())
        co_return false;
    const BatchEditorStep target = view->_steps[index];
    QString message = l.batchDeleteStepConfirm(target.name);
    QStringList referring;
    for (int i : stepsReferringTo(view->_steps, index))
        referring.append(workspaceStepLabel(view->_steps[i]));
    if (!referring.isEmpty())
        message += QStringLiteral("\n\n") + l.batchDeleteStepReferences(referring.join(QStringLiteral(", ")));
    QList<ButtonAction> actions;
    actions.append(ButtonAction::closing(l.cancel(), QVariant(false)));
    actions.append(ButtonAction::closing(l.delete_(), QVariant(true)));
    const std::optional<QVariant> answer = co_await showChoiceDialog(l.batchDeleteStep(), message, actions);
    if (!view || !answer || !answer->toBool())
        co_return false;
    // The list may have changed while the question was open.
    if (index >= view->_steps.size() || view->_steps[index] != target)
        co_return false;
    view->_selectedStepIndex = deleteBatchStep(view->_steps, index, view->_selectedStepIndex);
    view->resetEditorScrollToTop();
    view->refresh();
    co_return true;
}

QCoro::Task<> BatchWorkspaceView::promptAddStep(QPointer<BatchWorkspaceView> view)
{
    if (!view)
        co_return;
    const AppLocalizations& l = textsOf(view);
    auto* body = new QWidget;
    body->setFixedWidth(480);
    auto* grid = new QGridLayout(body);
    grid->setSpacing(8);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* cancel = new QPushButton(l.cancel());
    auto* dialog = new CustomDialog(CustomDialog::titleLabel(l.batchAddStep()), body, { cancel }, std::nullopt,
                                    std::nullopt, view->window());
    dialog->setObjectName(QStringLiteral("batchAddStepDialog"));
    dialog->setDismissible(true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto chosen = std::make_shared<std::optional<BatchStepType>>();
    int position = 0;
    for (BatchStepType type : { BatchStepType::mkdir, BatchStepType::copyFolder, BatchStepType::copyFile,
                                BatchStepType::sync, BatchStepType::check, BatchStepType::move, BatchStepType::rename,
                                BatchStepType::deleteFolder, BatchStepType::deleteFile, BatchStepType::purge,
                                BatchStepType::rmdirs, BatchStepType::filelist, BatchStepType::sleep,
                                BatchStepType::shellCommand }) {
        auto* button = new QPushButton(operationMetaByType(type).label, body);
        button->setObjectName(QStringLiteral("batchAddStep_") + batchStepTypeName(type));
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, chosen, type] {
            *chosen = type;
            dialog->accept();
        });
        grid->addWidget(button, position / 3, position % 3);
        ++position;
    }
    DialogPresenter::present(dialog);
    co_await presentAndWait(dialog);
    if (!view || !*chosen)
        co_return;
    view->addStep(**chosen);
}

void BatchWorkspaceView::setTemplatePanelCollapsed(bool collapsed)
{
    if (collapsed == _templatePanelCollapsed)
        return;
    _templatePanelCollapsed = collapsed;
    if (!_openedWithJob)
        Preferences::instance().setBool(QString::fromLatin1(kWorkspacePanelCollapsedKey), collapsed);
    applyLayout();
    refresh();
    emit templatePanelCollapsedChanged(collapsed);
}

void BatchWorkspaceView::showSnack(const QString& message)
{
    if (!isVisible())
        return;
    showTransientNotice(this, message, 3000);
}

void BatchWorkspaceView::resetEditorScrollToTop()
{
    QPointer<QScrollArea> scroll(_editorScroll);
    QTimer::singleShot(0, this, [scroll] {
        if (scroll)
            scroll->verticalScrollBar()->setValue(0);
    });
}

// ---- drawing ----------------------------------------------------------------------------

void BatchWorkspaceView::refresh()
{
    const QList<BatchStepIssues> issues = batchStepsIssues(_steps, configuredRemotes());
    refreshNameBar();
    refreshEditorArea(issues);
    _cliPanel->refresh();
    if (_runButton) {
        _actionBar->setState(_isSaving, canSave());
    }
    if (_importButton) {
        _importButton->setEnabled(!_isSaving);
        _exportButton->setEnabled(!_isSaving);
        _saveAsTemplateButton->setEnabled(!_isSaving);
        _templatesButton->setVisible(_isCompactLayout && _templatePanelCollapsed);
    }
    _templatePanel->setCompact(_isCompactLayout);
    _templatePanel->setTemplates(BatchWorkspaceTemplates::allTemplates(*this), _selectedTemplateId);
    emit refreshed();
}

void BatchWorkspaceView::refreshNameBar()
{
    const AppLocalizations& l = textsOf(this);
    const bool blank = _isBlankWorkspace && !_selectedTemplateId;
    _fromTemplatesRow->setVisible(blank && _templatePanelCollapsed);
    _templateInfo->setVisible(!blank);
    std::optional<BatchTemplate> selected;
    if (_selectedTemplateId)
        for (const BatchTemplate& candidate : BatchWorkspaceTemplates::allTemplates(*this))
            if (candidate.id == *_selectedTemplateId) {
                selected = candidate;
                break;
            }
    _templateTitle->setText(selected ? selected->name : l.batchCustomWorkspace());
    _templateRisk->setVisible(selected && selected->isBuiltIn);
    if (selected && selected->isBuiltIn) {
        const QColor fill = _risk == TemplateRisk::low ? QColor(0x43, 0xA0, 0x47)
            : _risk == TemplateRisk::high             ? QColor(0xE5, 0x39, 0x35)
                                                      : QColor(0xEF, 0x8C, 0x3B);
        _templateRisk->setText(templateRiskName(_risk).toUpper());
        _templateRisk->setStyleSheet(QStringLiteral("background:%1;color:#000000;border-radius:4px;padding:2px 8px;"
                                                    "font-size:10px;font-weight:600;")
                                         .arg(colourCss(fill)));
    }
    _templateDescription->setText(_jobDescription);
    _templateDescription->setVisible(!_jobDescription.trimmed().isEmpty());
    const bool scheduled = scheduleEnabled();
    const QString summary = scheduled ? scheduleSummaryText() : QString();
    _scheduleIndicator->showSchedule(scheduled, scheduled ? summary : l.batchNoSchedule(),
                                     scheduled ? summary : l.batchNoScheduleConfigured());
}

void BatchWorkspaceView::refreshEditorArea(const QList<BatchStepIssues>& issues)
{
    const AppLocalizations& l = textsOf(this);
    QList<BatchStepNodeData> nodes;
    nodes.reserve(_steps.size());
    for (qsizetype i = 0; i < _steps.size(); ++i) {
        const int count = issues[i].total();
        nodes.append({ _steps[i].name, operationMetaByType(_steps[i].type).label, count,
                       count > 0 ? l.batchConfigurationIssuesFound(count) : QString() });
    }
    _stepper->setSteps(nodes, _selectedStepIndex, _isReorderingSteps);
    _stepper->setScheduleEnabled(scheduleEnabled());

    const BatchEditorStep* step = currentStep();
    _editorHeader->setVisible(step != nullptr);
    QString key;
    if (step) {
        const QList<EditorTab> tabs = availableEditorTabsFor(step->type);
        const EditorTab shown = resolveCurrentEditorTab(_editorTabIndex, tabs);
        QList<int> counts;
        for (EditorTab tab : tabs)
            counts.append(issues[_selectedStepIndex].forTab(tab));
        _tabBar->setTabs(tabs, shown, counts);
        key = step->id + u'/' + QString::number(_selectedStepIndex) + u'/' + QString::number(int(step->type)) + u'/'
            + QString::number(int(shown));
    } else {
        key = _selectedStepIndex == _steps.size() ? QStringLiteral("schedule") : QStringLiteral("none");
    }
    if (key == _contentKey && _content) {
        if (auto* tab = qobject_cast<BatchTabContent*>(_content); tab && step)
            tab->sync(*step);
        if (auto* page = qobject_cast<BatchSchedulePage*>(_content))
            page->sync();
        return;
    }
    _contentKey = key;
    QWidget* content = nullptr;
    if (step) {
        content = buildTabContent(*step, shownEditorTab());
    } else if (_selectedStepIndex == _steps.size()) {
        content = new BatchSchedulePage(this);
    } else {
        auto* label = new QLabel(l.batchNoStepSelected());
        label->setObjectName(QStringLiteral("batchNoStepSelected"));
        label->setAlignment(Qt::AlignCenter);
        content = label;
    }
    const int scroll = _editorScroll->verticalScrollBar()->value();
    delete _editorScroll->takeWidget();
    _editorScroll->setWidget(content);
    _content = content;
    // A tab change keeps the content's scroll position.
    _editorScroll->verticalScrollBar()->setValue(scroll);
}

QWidget* BatchWorkspaceView::buildTabContent(const BatchEditorStep& step, EditorTab tab)
{
    auto* content = new BatchTabContent;
    content->setObjectName(QStringLiteral("batchTabContent_") + editorTabText(tab).section(u'.', 1));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(12, 10, 12, 16);
    BatchSectionBuilder builder(this, content, step);
    BatchOptionSections options(this, content, builder, step);
    QWidget* section = nullptr;
    switch (tab) {
    case EditorTab::basic:
        section = builder.buildBasicSection();
        break;
    case EditorTab::flags:
        section = options.buildFlagsTab();
        break;
    case EditorTab::transfer:
        section = options.buildTransferSection();
        break;
    case EditorTab::filters:
        section = options.buildFilterSection();
        break;
    case EditorTab::errorPolicy:
        section = builder.buildErrorPolicySection();
        break;
    case EditorTab::output:
        section = builder.buildOutputSection();
        break;
    }
    if (section)
        layout->addWidget(section);
    layout->addStretch(1);
    return content;
}

} // namespace cirrodesk
