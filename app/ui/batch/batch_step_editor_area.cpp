/*
 * Lays out the column of the step editor and keeps its scrolled content in line with the workspace
 * state. The constructor builds the lasting parts once; from then on render() takes the issue
 * counts and the tab index and reads the rest from the state. It brings the strip, the tab bar and
 * the CLI panel up to date first, then compares a content key with the one kept from the previous
 * call, to choose between syncing the present content and building another. Tab contents come from
 * buildTabContent(), which passes the state and the host on to the section builders, so that edits
 * in the fields go to the state and not through this widget.
 */
#include "ui/batch/batch_step_editor_area.h"

#include "batch/batch_workspace_state.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/batch/batch_cli_panel.h"
#include "ui/batch/batch_editor_tab_bar.h"
#include "ui/batch/batch_option_sections.h"
#include "ui/batch/batch_schedule_page.h"
#include "ui/batch/batch_step_sections.h"
#include "ui/batch/batch_stepper.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/components/mnemonic_text.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

constexpr int kTabContentSideMargin = 12;

} // namespace

// The state is held by a QPointer but the host by a plain pointer, which the tab contents follow
// while the state is alive. The host therefore has to live at least as long as the state.
BatchStepEditorArea::BatchStepEditorArea(BatchWorkspaceState* state, BatchStepEditorHost* host,
                                         std::function<void(const QString&)> notice, QWidget* parent)
    : QWidget(parent)
    , _state(state)
    , _host(host)
{
    const AppLocalizations& l = textsOf(this);
    setObjectName(QStringLiteral("batchEditorArea"));
    auto* area = new QVBoxLayout(this);
    area->setContentsMargins(0, 0, 0, 0);
    area->setSpacing(0);
    _stepper = new BatchStepper(this);
    area->addWidget(_stepper);

    _header = new QWidget(this);
    auto* header = new QHBoxLayout(_header);
    header->setContentsMargins(12, 8, 12, 8);
    _tabBar = new BatchEditorTabBar(_header);
    header->addWidget(_tabBar);
    header->addStretch(1);
    _dryRunStep = new QPushButton(noMnemonic(l.batchDryRunThisStep()), _header);
    _dryRunStep->setObjectName(QStringLiteral("batchDryRunThisStep"));
    header->addWidget(_dryRunStep);
    _runStep = new QPushButton(noMnemonic(l.batchRunThisStep()), _header);
    _runStep->setObjectName(QStringLiteral("batchRunThisStep"));
    header->addWidget(_runStep);
    area->addWidget(_header);

    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("batchEditorScroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    area->addWidget(_scroll, 1);
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("batchWorkspaceDivider"));
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:%1;").arg(colourCss(AppColors::current().divider)));
    area->addWidget(line);
    // The panel asks for the steps whenever it needs them, which may be after the state is gone;
    // the guarded pointer then yields an empty list.
    const QPointer<BatchWorkspaceState> owner(state);
    _cliPanel = new BatchCliPanel([owner] { return owner ? owner->steps() : QList<BatchEditorStep>(); },
                                  std::move(notice), this);
    area->addWidget(_cliPanel);
}

// The content key is left as it is: with _content null, the next render() builds anew even when
// the key is the same.
void BatchStepEditorArea::clearContent()
{
    delete _scroll->takeWidget();
    _content = nullptr;
}

void BatchStepEditorArea::scrollToTop()
{
    // Deferred to the event loop, so that it comes after a render() of the same turn, which puts
    // the former scroll value back.
    QPointer<QScrollArea> scroll(_scroll);
    QTimer::singleShot(0, this, [scroll] {
        if (scroll)
            scroll->verticalScrollBar()->setValue(0);
    });
}

// Needs one entry in issues for each step, in the order of the steps, since both the strip and the
// tab counts index it by step position.
void BatchStepEditorArea::render(const QList<BatchStepIssues>& issues, int editorTabIndex, bool reordering)
{
    if (!_state)
        return;
    const AppLocalizations& l = textsOf(this);
    const QList<BatchEditorStep>& all = _state->steps();
    const int selected = _state->selectedStepIndex();
    QList<BatchStepNodeData> nodes;
    nodes.reserve(all.size());
    for (qsizetype i = 0; i < all.size(); ++i) {
        const int count = issues[i].total();
        nodes.append({ all[i].name, operationMetaByType(all[i].type).label, count,
                       count > 0 ? l.batchConfigurationIssuesFound(count) : QString() });
    }
    _stepper->setSteps(nodes, selected, reordering);
    _stepper->setScheduleEnabled(_state->scheduleEnabled());

    const BatchEditorStep* step = _state->currentStep();
    _header->setVisible(step != nullptr);
    QString key;
    EditorTab shown = EditorTab::basic;
    if (step) {
        const QList<EditorTab> tabs = availableEditorTabsFor(step->type);
        shown = resolveCurrentEditorTab(editorTabIndex, tabs);
        QList<int> counts;
        for (EditorTab tab : tabs)
            counts.append(issues[selected].forTab(tab));
        _tabBar->setTabs(tabs, shown, counts);
        // Step s1 at index 0 with type value 2 and tab value 1 gives "s1/0/2/1". Moving the step
        // to index 1 changes the key and so rebuilds the content, while a new name or an edited
        // option leaves it alone.
        key = step->id + u'/' + QString::number(selected) + u'/' + QString::number(int(step->type)) + u'/'
            + QString::number(int(shown));
    } else {
        // The schedule node counts as the position just past the last step: with three steps,
        // index 3 selects it.
        key = selected == all.size() ? QStringLiteral("schedule") : QStringLiteral("none");
    }
    _cliPanel->refresh();
    // Same key and content still there: the widgets stay, and just their values are brought in
    // line.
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
        content = buildTabContent(*step, shown);
    } else if (selected == all.size()) {
        auto* page = new BatchSchedulePage(_state);
        connect(page, &BatchSchedulePage::previewRequested, this, &BatchStepEditorArea::schedulePreviewRequested);
        content = page;
    } else {
        auto* label = new QLabel(l.batchNoStepSelected());
        label->setObjectName(QStringLiteral("batchNoStepSelected"));
        label->setAlignment(Qt::AlignCenter);
        content = label;
    }
    // Read before the old content goes, because taking it out of the scroll area resets the range
    // of the bar.
    const int scroll = _scroll->verticalScrollBar()->value();
    // takeWidget() hands the ownership back, so the old content has to be deleted here. The new
    // one already exists at this point.
    delete _scroll->takeWidget();
    _scroll->setWidget(content);
    _content = content;
    // A tab change keeps the content's scroll position.
    _scroll->verticalScrollBar()->setValue(scroll);
}

QWidget* BatchStepEditorArea::buildTabContent(const BatchEditorStep& step, EditorTab tab)
{
    // The content is made where it will show (hidden until the scroll area
    // takes it), at the width the scroll area will give it: its parts take
    // their colours and fonts once, and the rows that arrange themselves by
    // width are built the way they show.
    auto* content = new BatchTabContent(_scroll->viewport());
    content->hide();
    content->setObjectName(QStringLiteral("batchTabContent_") + editorTabText(tab).section(u'.', 1));
    // Responsive rows read the width of their parent while they are constructed, so this has to
    // come before the builders run.
    content->resize(_scroll->viewport()->width(), content->height());
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(kTabContentSideMargin, 10, kTabContentSideMargin, 16);
    const BatchStepEditorLink link(_state, _host);
    // The builders live only until this function returns. Callbacks that stay behind in the
    // widgets must hold copies of the link or the builder, not references to these.
    BatchSectionBuilder builder(link, content, step);
    BatchOptionSections options(link, content, builder, step);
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
    // Takes up the spare height, so that a short section stays at the top.
    layout->addStretch(1);
    return content;
}

} // namespace cirrodesk
