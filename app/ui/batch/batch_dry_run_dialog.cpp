/*
 * Performs a dry run of a list of batch steps in a modal dialog and shows its progress as one row
 * per step, with a detail panel for the selected one. The engine, a child of the dialog, holds the
 * state of the run. Its changed signal makes the dialog redraw header, list, detail and footer
 * from that state and then adjust its height. Input goes the other way: a click on a row or on
 * Cancel just calls the engine. The run starts after the dialog is shown, and Close stays disabled
 * until it has ended.
 */
#include "ui/batch/batch_dry_run_dialog.h"

#include "base/user_prompts.h"
#include "ui/components/app_icons.h"
#include "ui/components/busy_indicator.h"
#include "ui/components/dialogs.h"
#include "ui/components/widget_disposal.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/dry_run_cancel_token.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_style.h"
#include "ui/components/mnemonic_text.h"
#include "base/duration_text.h"

#include <QApplication>
#include <QClipboard>
#include <QEasingCurve>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

struct DryRunDialogStatusLook {
    AppIcon icon = AppIcon::none;
    QColor colour;
};

// Colours are read from the current theme at each call, so a rebuild draws with whatever theme is
// active then. The list tiles and the detail strip both use this, which keeps a step's icon and
// colour the same in the two places.
DryRunDialogStatusLook dryRunDialogLook(DryRunStatus status)
{
    const AppTheme& theme = AppTheme::current();
    const AppColors colours = AppColors::current();
    switch (status) {
    case DryRunStatus::pending:
        return { AppIcon::circleOutline, theme.color(ColorRole::outline) };
    case DryRunStatus::running:
        return { AppIcon::playCircle, theme.color(ColorRole::primary) };
    case DryRunStatus::success:
        return { AppIcon::checkCircle, colours.success };
    case DryRunStatus::warning:
        return { AppIcon::warning, colours.warning };
    case DryRunStatus::failed:
        return { AppIcon::errorCircle, theme.color(ColorRole::error) };
    case DryRunStatus::skipped:
        return { AppIcon::skipNext, theme.color(ColorRole::outlineVariant) };
    case DryRunStatus::cancelled:
        return { AppIcon::cancelCircle, colours.warning };
    }
    // Reached by a value outside the cases above; it yields no icon and an invalid colour.
    return {};
}

// How many steps of the run passed, warned, failed and were cancelled, and
// how many there are.
struct DryRunDialogCounts {
    int passed = 0;
    int warnings = 0;
    int failed = 0;
    int cancelled = 0;
    int total = 0;
};

// Pending, running and skipped steps are counted in total alone, so the first four need not add up
// to it: three passed, one failed and one skipped give 3, 0, 1, 0, 5. The values are matched by
// position, here and in the structured bindings of the header and footer, so their order must
// follow the struct's fields.
DryRunDialogCounts dryRunDialogCounts(const BatchDryRun& run)
{
    return { run.countOf(DryRunStatus::success), run.countOf(DryRunStatus::warning),
             run.countOf(DryRunStatus::failed), run.countOf(DryRunStatus::cancelled), int(run.results().size()) };
}

// Created without a parent; the layout it is added to gives it one, and with that an owner.
QFrame* dryRunDialogDivider(bool vertical)
{
    auto* line = new QFrame;
    line->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: ") + AppColors::current().divider.name() + QLatin1Char(';'));
    return line;
}

QLabel* dryRunDialogIcon(AppIcon icon, const QColor& colour, int size)
{
    auto* label = new QLabel;
    setAppIconPixmap(label, icon, colour, size);
    return label;
}

// An icon above a text, both centred: the detail panel's waiting states.
QWidget* dryRunDialogCentred(QWidget* symbol, const QString& text)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    // Equal stretches above and below hold the symbol and its text in the vertical middle.
    column->addStretch(1);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: ") + AppColors::current().muted.name());
    column->addWidget(label);
    column->addStretch(1);
    return box;
}

} // namespace

// Creates the lasting widgets once and leaves what depends on the run to rebuild, which is called
// at the end so that the dialog has a first state before the engine sends a signal. The engine has
// the dialog as its parent and is deleted with it.
BatchDryRunDialog::BatchDryRunDialog(QString title, QList<BatchStep> steps, QWidget* parent)
    : QDialog(parent)
    , _title(std::move(title))
    , _engine(new BatchDryRun(std::move(steps), this))
{
    const AppLocalizations& t = textsOf(this);
    const AppTheme& theme = AppTheme::current();
    setModal(true);
    setWindowTitle(t.batchDryRunTitle(_title));
    applyThemeStyle(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("dryRunHeader"));
    // The rule is bound to the object name. Without the selector the labels and buttons inside
    // would inherit the background and paint it a second time.
    header->setStyleSheet(QStringLiteral("#dryRunHeader { background: ")
                          + colourCssRgba(theme.color(ColorRole::primary), 0.05) + QStringLiteral("; }"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 14, 16, 14);
    _stateIcon = new QLabel;
    _stateIcon->setFixedSize(26, 26);
    headerRow->addWidget(_stateIcon);
    // Shares its place with the state icon: rebuildHeader shows one of the two and hides the
    // other.
    _stateSpinner = new BusyIndicator(22);
    headerRow->addWidget(_stateSpinner);
    auto* titles = new QVBoxLayout;
    _titleLabel = new QLabel(t.batchDryRunTitle(_title));
    _titleLabel->setFont(theme.font(16, QFont::DemiBold));
    _statusLine = new QLabel;
    _statusLine->setFont(theme.font(12));
    _statusLine->setStyleSheet(QStringLiteral("color: ") + AppColors::current().muted.name() + QLatin1Char(';'));
    titles->addWidget(_titleLabel);
    titles->addWidget(_statusLine);
    headerRow->addLayout(titles, 1);
    auto* label = new QWidget;
    label->setObjectName(QStringLiteral("dryRunLabel"));
    label->setStyleSheet(QStringLiteral("#dryRunLabel { border-radius: 8px; background: ")
                         + colourCssRgba(theme.color(ColorRole::primary), 0.12) + QStringLiteral("; }"));
    auto* labelRow = new QHBoxLayout(label);
    labelRow->setContentsMargins(8, 3, 10, 3);
    labelRow->setSpacing(4);
    labelRow->addWidget(dryRunDialogIcon(AppIcon::flask, theme.color(ColorRole::primary), 14));
    auto* labelText = new QLabel(t.batchDryRunLabel());
    labelText->setFont(theme.font(11, QFont::DemiBold));
    labelText->setStyleSheet(QStringLiteral("color: ") + theme.textColor(ColorRole::primary).name());
    labelRow->addWidget(labelText);
    headerRow->addWidget(label, 0, Qt::AlignVCenter);
    _cancel = new QPushButton(noMnemonic(t.cancel()));
    _cancel->setIcon(appIcon(AppIcon::cancelCircle, theme.color(ColorRole::error), 18));
    _cancel->setFlat(true);
    _cancel->setStyleSheet(QStringLiteral("color: ") + theme.color(ColorRole::error).name() + QLatin1Char(';'));
    // Only asks the engine to stop. The dialog stays open so that the results gathered so far can
    // be read and copied.
    connect(_cancel, &QPushButton::clicked, this, [this] { _engine->cancel(); });
    headerRow->addWidget(_cancel);
    root->addWidget(header);
    root->addWidget(dryRunDialogDivider(false));

    // Content: the step list and the detail panel
    _content = new QWidget;
    // The width is fixed, 300 of it for the step list, so the animation changes nothing but the
    // height.
    _content->setFixedWidth(800);
    auto* content = new QHBoxLayout(_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    auto* listPanel = new QWidget;
    listPanel->setFixedWidth(300);
    auto* listColumn = new QVBoxLayout(listPanel);
    listColumn->setContentsMargins(0, 8, 0, 0);
    auto* listHeading = new QHBoxLayout;
    listHeading->setContentsMargins(12, 0, 12, 6);
    listHeading->setSpacing(6);
    listHeading->addWidget(dryRunDialogIcon(AppIcon::logList, theme.color(ColorRole::primary), 16));
    auto* headingText = new QLabel(t.batchDryRunSteps());
    headingText->setStyleSheet(QStringLiteral("color: ") + theme.textColor(ColorRole::primary).name()
                               + QStringLiteral("; font-weight: 600;"));
    _stepsTotal = new QLabel(t.batchDryRunStepsTotal(_engine->steps().size()));
    _stepsTotal->setStyleSheet(QStringLiteral("color: ") + AppColors::current().muted.name() + QLatin1Char(';'));
    listHeading->addWidget(headingText, 1);
    listHeading->addWidget(_stepsTotal);
    listColumn->addLayout(listHeading);
    listColumn->addWidget(dryRunDialogDivider(false));
    _list = new QListWidget;
    _list->setAccessibleName(textsOf(_list).listPlannedChanges());
    _list->setFrameShape(QFrame::NoFrame);
    // The selected row is marked by tileFor from the engine's index. A selection kept by the list
    // itself would be a second state that clear() loses at each rebuild.
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    // Makes the scroll bar count in pixels, which scrollToStep relies on when it adds the bar's
    // value to a row's position.
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A row number can serve as the step index because rebuildList adds one row per result, in the
    // same order.
    connect(_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { _engine->setSelectedStepIndex(_list->row(item)); });
    listColumn->addWidget(_list, 1);
    content->addWidget(listPanel);
    content->addWidget(dryRunDialogDivider(true));
    _detail = new QWidget;
    _detailLayout = new QVBoxLayout(_detail);
    _detailLayout->setContentsMargins(16, 12, 16, 12);
    content->addWidget(_detail, 1);
    root->addWidget(_content);
    root->addWidget(dryRunDialogDivider(false));

    // Footer
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 10, 16, 10);
    _badgeBox = new QWidget;
    _badgeBox->setObjectName(QStringLiteral("dryRunBadge"));
    auto* badgeRow = new QHBoxLayout(_badgeBox);
    badgeRow->setContentsMargins(10, 4, 12, 4);
    badgeRow->setSpacing(6);
    _badgeIcon = new QLabel;
    badgeRow->addWidget(_badgeIcon);
    _badge = new QLabel;
    badgeRow->addWidget(_badge);
    _badgeBox->setVisible(false);
    footer->addWidget(_badgeBox);
    footer->addStretch(1);
    _copy = new QPushButton(noMnemonic(t.batchDryRunCopyAll()));
    _copy->setIcon(appIcon(AppIcon::copySheets, theme.color(ColorRole::primary), 18));
    _copy->setFlat(true);
    _copy->setVisible(false);
    connect(_copy, &QPushButton::clicked, this, &BatchDryRunDialog::copyResults);
    footer->addWidget(_copy);
    _close = new QPushButton(noMnemonic(t.close()));
    // Enabled by rebuildFooter once the run has an end time.
    _close->setEnabled(false);
    connect(_close, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(_close);
    root->addLayout(footer);

    // The dialog takes the height of its parts; the content area's height is
    // animated, so the dialog grows and shrinks with it.
    root->setSizeConstraint(QLayout::SetFixedSize);
    _heightAnimation = new QVariantAnimation(this);
    _heightAnimation->setDuration(300);
    _heightAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(_heightAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { _content->setFixedHeight(value.toInt()); });
    _scrollAnimation = new QVariantAnimation(this);
    _scrollAnimation->setDuration(300);
    _scrollAnimation->setEasingCurve(QEasingCurve::OutQuad);
    connect(_scrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { _list->verticalScrollBar()->setValue(value.toInt()); });
    // The first height is set directly, without animation and with no step selected. Storing it as
    // the target lets updateContentHeight skip its animation when the first rebuild needs the same
    // height.
    _content->setFixedHeight(contentHeight(int(_engine->steps().size()), nullptr, maximumContentHeight()));
    _contentTarget = _content->height();

    // Connected once the widgets exist, because rebuild touches them without checking for null.
    connect(_engine, &BatchDryRun::changed, this, &BatchDryRunDialog::rebuild);
    connect(_engine, &BatchDryRun::stepStarted, this, &BatchDryRunDialog::scrollToStep);
    rebuild();
}

// Closing the dialog must also stop work still in progress. The engine can be used here because
// child objects are deleted later, by the base class destructor.
BatchDryRunDialog::~BatchDryRunDialog() { _engine->cancelToken()->cancel(); }

// Takes the larger of what the list and the detail panel need, kept between 240 and the maximum.
// Three steps with nothing selected and a maximum of 765 give 52 * 3 + 96 = 252, which beats the
// 180 of an empty detail. Selecting a step with statistics and ten detail lines needs 44 + 180 +
// 180 = 404, so the area grows to that.
int BatchDryRunDialog::contentHeight(int stepCount, const DryRunStepResult* selected, int maximum)
{
    // A window too low for the smallest area still gets it.
    const int upper = std::max(240, maximum);
    // Six rows are the most that count, which gives 408 at the highest; longer lists scroll.
    // std::clamp requires its lower bound not to exceed the upper one, and upper is at least 240
    // for that reason.
    const int list = std::clamp(52 * std::min(stepCount, 6) + 96, 240, upper);
    const int stats = selected && !selected->stats.isEmpty() ? 44 : 0;
    // The detail lines stop adding height at 260, which is reached with the fifteenth line;
    // further ones scroll.
    const int detail = selected ? std::min(18 * int(selected->details.size()), 260) : 0;
    const int needed = stats + 180 + detail;
    return list > needed ? list : std::clamp(needed, 240, upper);
}

// Uses 85 percent of the parent's window, or of the available screen when there is no parent, with
// 1000 standing in if no screen is known. The multiplication comes first so that integer division
// does not cut the factor to zero: 900 * 85 / 100 is 765.
int BatchDryRunDialog::maximumContentHeight() const
{
    const QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
    if (window)
        return window->height() * 85 / 100;
    const QScreen* shown = screen();
    return (shown ? shown->availableGeometry().height() : 1000) * 85 / 100;
}

void BatchDryRunDialog::updateContentHeight()
{
    const QList<DryRunStepResult>& results = _engine->results();
    const int index = _engine->selectedStepIndex();
    // Stays null when nothing valid is selected, which contentHeight reads as no statistics and no
    // details. It points into the engine's list and is used just within this call.
    const DryRunStepResult* selected = index >= 0 && index < int(results.size()) ? &results.at(index) : nullptr;
    const int target = contentHeight(int(_engine->steps().size()), selected, maximumContentHeight());
    // Compared with the target and not with the current height. Otherwise each signal that arrives
    // during the animation would start it again.
    if (target == _contentTarget)
        return;
    _contentTarget = target;
    _heightAnimation->stop();
    // Starts from the height on screen, so a new target in the middle of an animation continues
    // from there without a jump.
    _heightAnimation->setStartValue(_content->height());
    _heightAnimation->setEndValue(target);
    _heightAnimation->start();
}

void BatchDryRunDialog::scrollToStep(int index)
{
    // After the next frame, when the list has its rows laid out.
    QTimer::singleShot(0, this, [this, index] {
        // Looked up by index when the timer fires, because a rebuild in between deletes the items
        // and creates new ones. The index may have no row by then, which gives null.
        QListWidgetItem* item = _list->item(index);
        if (!item || !_list->isVisible())
            return;
        QScrollBar* bar = _list->verticalScrollBar();
        // visualItemRect is relative to the visible area, so the bar's value is added to get the
        // position within the whole list: a row 58 pixels down in a list scrolled by 116 lies at
        // 174. The clamp below lets the last rows stop at the end of the range.
        const int offset = _list->visualItemRect(item).top() + bar->value();
        _scrollAnimation->stop();
        _scrollAnimation->setStartValue(bar->value());
        _scrollAnimation->setEndValue(std::clamp(offset, 0, bar->maximum()));
        _scrollAnimation->start();
    });
}

// The arguments are taken by value because a coroutine can outlive the caller's variables. The
// QPointer turns null if the context widget is deleted.
QCoro::Task<> BatchDryRunDialog::show(QPointer<QWidget> context, QString title, QList<BatchStep> steps)
{
    // With the context gone, the main page becomes the parent.
    QWidget* parent = context ? context->window() : DialogPresenter::mainPage();
    auto* dialog = new BatchDryRunDialog(std::move(title), std::move(steps), parent);
    // The dialog deletes itself on closing, so the pointer must not be used after the co_await
    // below.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    co_await presentAndWait(dialog);
}

// Picks the steps to run and passes them on to the overload above. Without a set the whole job is
// taken, while an empty set selects nothing. The job's order is kept: from steps a, b, c with the
// set {c, a}, a runs before c.
QCoro::Task<> BatchDryRunDialog::show(QPointer<QWidget> context, BatchJob job, std::optional<QSet<QString>> onlyStepIds)
{
    QList<BatchStep> steps;
    for (const BatchStep& step : job.steps())
        if (!onlyStepIds || onlyStepIds->contains(step.id))
            steps.append(step);
    QString title = job.title.valueOr(QString());
    // Covers both a missing and an empty title. It has to happen before the context is moved from
    // in the call below.
    if (title.isEmpty())
        title = textsOf(context.data()).batchJob();
    co_await show(std::move(context), std::move(title), std::move(steps));
}

// A widget can be shown more than once, for example when its window is restored, so the engine is
// asked whether it has started before a start is queued. The timer is bound to the dialog and does
// not fire once that is gone.
void BatchDryRunDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The run starts once the dialog has been drawn.
    if (!_engine->hasStarted())
        QTimer::singleShot(0, this, [this] { _engine->start(); });
}

// QDialog sends both Escape and the window's close button through here. Returning without calling
// the base keeps the dialog open while steps run; Cancel has to end the run first.
void BatchDryRunDialog::reject()
{
    // Escape closes only what Close would close.
    if (_engine->isRunning())
        return;
    QDialog::reject();
}

// The member hides the free function of the same name, so the call has to name the namespace. The
// header uses it for the whole run and the detail strip for a single step.
QString BatchDryRunDialog::formatDuration(std::chrono::milliseconds duration)
{
    // A negative span (the clock was set back) shows as less than a second.
    return cirrodesk::formatDuration(std::max(duration, std::chrono::milliseconds(0)), DurationStyle::minutesAndSeconds);
}

// The text comes from the engine and not from the widgets, whose names and summaries are shortened
// to fit.
void BatchDryRunDialog::copyResults()
{
    QApplication::clipboard()->setText(_engine->copyText());
    UserPrompts::instance().showNotice(textsOf(this).batchDryRunResultsCopied(), std::nullopt, false, std::nullopt);
}

// Runs for each changed signal and once from the constructor. Each part reads the engine for
// itself, so none depends on what another has drawn. The list is built anew each time, whereas
// rebuildDetail keeps its widgets if the shown result is the same.
void BatchDryRunDialog::rebuild()
{
    rebuildHeader();
    rebuildList();
    rebuildDetail();
    rebuildFooter();
    updateContentHeight();
}

void BatchDryRunDialog::rebuildHeader()
{
    const AppLocalizations& t = textsOf(this);
    const BatchDryRun& run = *_engine;
    const AppColors colours = AppColors::current();
    const auto [passed, warnings, failed, cancelled, total] = dryRunDialogCounts(run);
    // No end time also covers the moment before the start, so the spinner shows then too. Cancel
    // goes by isRunning alone and stays hidden until there is a run to stop.
    const bool running = run.isRunning() || !run.endTime();
    _cancel->setVisible(run.isRunning());
    _stateSpinner->setVisible(running);
    _stateIcon->setVisible(!running);
    if (running) {
        // The index counts from zero and is negative before the first step. Index 2 of 5 steps is
        // shown as step 3 of 5.
        _statusLine->setText(run.currentStepIndex() < 0
                                 ? QStringLiteral("Preparing...")
                                 : t.batchDryRunRunningStepOf(run.currentStepIndex() + 1, total));
        return;
    }
    // The outcome that matters most wins: cancelled, then failed, then warnings, then success.
    // These starting values are the look for warnings, and a cancelled run keeps their colour and
    // changes just the icon. One failed and two cancelled steps therefore show as cancelled.
    AppIcon icon = AppIcon::warning;
    QColor colour = colours.warning;
    if (cancelled > 0) {
        icon = AppIcon::cancelCircle;
    } else if (failed > 0) {
        icon = AppIcon::errorCircle;
        colour = AppTheme::current().color(ColorRole::error);
    } else if (warnings == 0) {
        icon = AppIcon::checkCircle;
        colour = colours.success;
    }
    setAppIconPixmap(_stateIcon, icon, colour, 26);
    QString line;
    if (cancelled > 0) {
        // The first number is the steps that were not cancelled: with two cancelled out of five it
        // is 3 of 5.
        line = t.batchDryRunCancelledHeader(total - cancelled, total);
    } else {
        QStringList parts;
        if (passed > 0)
            parts.append(t.batchDryRunPassed(passed));
        if (warnings > 0)
            parts.append(t.batchDryRunWarnings(warnings));
        if (failed > 0)
            parts.append(t.batchDryRunFailedCount(failed));
        // Three passed and one failed step give two parts joined by a dot. No parts are left when,
        // for instance, the steps were all skipped, and then the general text is used.
        line = parts.isEmpty() ? t.batchDryRunComplete() : parts.join(QStringLiteral(" · "));
    }
    if (run.startTime() && run.endTime())
        line += QStringLiteral(" (")
            + formatDuration(std::chrono::milliseconds(run.startTime()->msecsTo(*run.endTime()))) + QLatin1Char(')');
    _statusLine->setText(line);
}

// Returns a widget without a parent; rebuildList hands it to the list, which takes it over.
QWidget* BatchDryRunDialog::tileFor(int index, const DryRunStepResult& result, bool selected)
{
    const AppTheme& theme = AppTheme::current();
    const DryRunDialogStatusLook look = dryRunDialogLook(result.status);
    auto* tile = new QWidget;
    tile->setObjectName(QStringLiteral("dryRunTile"));
    if (selected)
        tile->setStyleSheet(QStringLiteral("#dryRunTile { background: ")
                            + colourCssRgba(theme.color(ColorRole::primary), 0.10)
                            + QStringLiteral("; border-left: 3px solid ") + theme.color(ColorRole::primary).name()
                            + QStringLiteral("; }"));
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 8, 12, 8);
    auto* number = new QLabel(QString::number(index + 1));
    number->setFixedSize(26, 26);
    number->setAlignment(Qt::AlignCenter);
    number->setStyleSheet(QStringLiteral("font-weight: bold; border-radius: 6px; color: ") + look.colour.name()
                          + QStringLiteral("; background: ") + colourCssRgba(look.colour, 0.12) + QLatin1Char(';'));
    row->addWidget(number);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* name = new QLabel;
    name->setFont(theme.font(14, QFont::DemiBold));
    // The font is set before this line because the text is measured with the label's own metrics.
    // Names wider than 190 pixels end in an ellipsis, which keeps the row within the fixed list
    // width.
    name->setText(name->fontMetrics().elidedText(result.name, Qt::ElideRight, 190));
    if (result.status == DryRunStatus::pending)
        name->setStyleSheet(QStringLiteral("color: ") + AppColors::current().muted.name());
    auto* summary = new QLabel;
    summary->setFont(theme.font(12));
    summary->setStyleSheet(QStringLiteral("color: ") + AppColors::current().muted.name());
    summary->setText(summary->fontMetrics().elidedText(result.summary, Qt::ElideRight, 190));
    texts->addWidget(name);
    texts->addWidget(summary);
    row->addLayout(texts, 1);
    // A running step gets a moving indicator in place of the status icon.
    if (result.status == DryRunStatus::running)
        row->addWidget(new BusyIndicator(16));
    else
        row->addWidget(dryRunDialogIcon(look.icon, look.colour, 18));
    return tile;
}

void BatchDryRunDialog::rebuildList()
{
    const QList<DryRunStepResult>& results = _engine->results();
    // Read before clear, which empties the list and the bar's range with it, and handed back once
    // the rows are in.
    const int scroll = _list->verticalScrollBar()->value();
    // Deletes the items together with their tiles, so a pointer to either must not be kept across
    // a rebuild.
    _list->clear();
    for (int i = 0; i < int(results.size()); ++i) {
        // Passing the list as parent also appends the item, so the loop order sets the row order.
        auto* item = new QListWidgetItem(_list);
        QWidget* tile = tileFor(i, results.at(i), i == _engine->selectedStepIndex());
        // The list does not take a row's size from the widget placed on it. Without this hint the
        // row would have the height of an empty text item and cut the tile off.
        item->setSizeHint(QSize(280, 58));
        // The tile is painted over the row: the row itself reads out the step's name and summary.
        item->setData(Qt::AccessibleTextRole, results.at(i).name);
        item->setData(Qt::AccessibleDescriptionRole, results.at(i).summary);
        _list->setItemWidget(item, tile);
    }
    _list->verticalScrollBar()->setValue(scroll);
}

// Builds one chip for each figure above zero and returns null when there is none, so that the
// caller adds no empty row. Deletions and differences are drawn in the warning colour, the other
// figures in the accent.
QWidget* BatchDryRunDialog::statsRow(const DryRunStepResult& result)
{
    const AppLocalizations& t = textsOf(this);
    // The accent's readable shade: the chips' texts are drawn in it.
    const QColor primary = AppTheme::current().textColor(ColorRole::primary);
    const QColor warning = AppColors::current().warning;
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    int chips = 0;
    // Captures by reference the layout and the counter above, so it must not be used beyond this
    // method.
    const auto chip = [&](const QString& text, AppIcon icon, bool isWarning) {
        const QColor colour = isWarning ? warning : primary;
        auto* box = new QWidget;
        box->setObjectName(QStringLiteral("dryRunChip"));
        box->setStyleSheet(QStringLiteral("#dryRunChip { border-radius: 8px; background: ") + colourCssRgba(colour, 0.08)
                           + QStringLiteral("; border: 1px solid ") + colourCssRgba(colour, 0.20)
                           + QStringLiteral("; }"));
        auto* boxRow = new QHBoxLayout(box);
        boxRow->setContentsMargins(8, 3, 8, 3);
        boxRow->setSpacing(4);
        boxRow->addWidget(dryRunDialogIcon(icon, colour, 14));
        auto* label = new QLabel(text);
        label->setObjectName(QStringLiteral("dryRunChipText"));
        label->setStyleSheet(QStringLiteral("font-size: 11px; font-weight: 600; color: ") + colour.name());
        boxRow->addWidget(label);
        layout->addWidget(box);
        ++chips;
    };
    // A missing key reads as 0. The tests for more than zero below thus leave out figures that are
    // absent as well as those that are zero.
    const auto value = [&result](const char* key) { return result.stats.value(QLatin1String(key)).toLongLong(); };
    if (value("transfers") > 0)
        chip(QString::number(value("transfers")) + QLatin1Char(' ') + t.batchDryRunFiles(), AppIcon::copySheets, false);
    if (value("bytes") > 0)
        chip(batchDryRunFormatBytes(value("bytes")), AppIcon::dataUsage, false);
    if (value("deletes") > 0)
        chip(QString::number(value("deletes")) + QLatin1Char(' ') + t.batchDryRunDeletes(), AppIcon::trash, true);
    if (value("deletedDirs") > 0)
        chip(QString::number(value("deletedDirs")) + QLatin1Char(' ') + t.batchDryRunDirsDeleted(), AppIcon::folderDelete,
             true);
    if (value("totalChecks") > 0)
        chip(QString::number(value("totalChecks")) + QLatin1Char(' ') + t.batchDryRunChecks(), AppIcon::checklist,
             false);
    // A check step keeps its count of differences under its own key.
    if (value("difference_count") > 0)
        chip(QString::number(value("difference_count")) + QLatin1Char(' ') + t.batchDryRunDifferences(),
             AppIcon::transfer, true);
    if (chips == 0) {
        // The row is not in a layout yet and has no parent, so it can be deleted directly.
        delete row;
        return nullptr;
    }
    // Takes up the remaining width, which keeps the chips together at the left.
    layout->addStretch(1);
    return row;
}

void BatchDryRunDialog::rebuildDetail()
{
    const AppLocalizations& t = textsOf(this);
    const QList<DryRunStepResult>& results = _engine->results();
    const int index = _engine->selectedStepIndex();
    const bool valid = index >= 0 && index < int(results.size());
    // Changes to other steps also lead here. Leaving the widgets alone when this step's result is
    // the same preserves the scroll position and the selection in the detail text.
    if (valid && index == _shownDetailIndex && results.at(index) == _shownDetail)
        return;
    // With nothing valid selected the index becomes -1, which matches no valid index, so the next
    // selected step is built even if its result equals an empty one.
    _shownDetailIndex = valid ? index : -1;
    _shownDetail = valid ? results.at(index) : DryRunStepResult {};
    dropLayoutItemsLater(_detailLayout);
    // The old text box is among the items just dropped, so the member must not go on pointing to
    // it. It stays null in the branches that return before a new box is made.
    _detailText = nullptr;
    const auto centred = [this](const QString& text) {
        auto* label = new QLabel(text);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color: ") + AppColors::current().muted.name());
        _detailLayout->addWidget(label, 1);
    };
    if (!valid) {
        centred(t.batchDryRunSelectStep());
        return;
    }
    const DryRunStepResult& result = results.at(index);
    if (result.status == DryRunStatus::pending) {
        _detailLayout->addWidget(
            dryRunDialogCentred(dryRunDialogIcon(AppIcon::hourglass, AppColors::current().muted, 32), t.batchDryRunWaiting()),
            1);
        return;
    }
    if (result.status == DryRunStatus::running) {
        _detailLayout->addWidget(dryRunDialogCentred(new BusyIndicator(28), t.batchDryRunRunningStep(result.name)), 1);
        return;
    }
    // Steps that succeeded, warned, failed, were skipped or were cancelled get this far; pending
    // and running ones have returned with a waiting symbol.
    const DryRunDialogStatusLook look = dryRunDialogLook(result.status);
    auto* strip = new QWidget;
    strip->setObjectName(QStringLiteral("dryRunStrip"));
    strip->setStyleSheet(QStringLiteral("#dryRunStrip { border-radius: 8px; background: ")
                         + colourCssRgba(look.colour, 0.08) + QStringLiteral("; }"));
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->addWidget(dryRunDialogIcon(look.icon, look.colour, 22));
    auto* stripTexts = new QVBoxLayout;
    auto* title = new QLabel(t.batchDryRunStepTitle(index + 1, result.name));
    title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    QString chipText = batchStepTypeDisplayName(result.type);
    // Under one millisecond, zero included, the chip names the type alone.
    if (result.duration.count() >= 1)
        chipText += QStringLiteral(" · ") + formatDuration(result.duration);
    auto* typeChip = new QLabel(chipText);
    typeChip->setStyleSheet(QStringLiteral("font-size: 11px; border-radius: 6px; padding: 1px 6px; color: ")
                            + AppColors::current().muted.name() + QStringLiteral("; background: ")
                            + colourCssRgba(AppColors::current().muted, 0.12) + QLatin1Char(';'));
    stripTexts->addWidget(title);
    stripTexts->addWidget(typeChip, 0, Qt::AlignLeft);
    stripRow->addLayout(stripTexts, 1);
    _detailLayout->addWidget(strip);
    if (QWidget* stats = statsRow(result))
        _detailLayout->addWidget(stats);
    _detailLayout->addWidget(dryRunDialogDivider(false));
    // Without detail lines the summary takes the free space, and no text box is created.
    if (result.details.isEmpty()) {
        centred(result.summary);
        return;
    }
    _detailText = new QTextEdit;
    _detailText->setAccessibleName(textsOf(this).details());
    _detailText->setReadOnly(true);
    _detailText->setFrameShape(QFrame::NoFrame);
    // Long lines scroll sideways instead of wrapping, so text lined up in columns stays lined up.
    _detailText->setLineWrapMode(QTextEdit::NoWrap);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    _detailText->setFont(mono);
    const QString primary = AppTheme::current().textColor(ColorRole::primary).name();
    const QString warning = AppColors::current().warning.name();
    const QString muted = AppColors::current().muted.name();
    // Collected into one string and set once after the loop, so the document is laid out a single
    // time and not per line.
    QString html = QStringLiteral("<div style=\"line-height: 150%;\">");
    for (const QString& line : result.details) {
        QString style = QStringLiteral("color:") + muted;
        // The start of a line picks its style: a rule made of "──" marks a heading in bold accent,
        // WARNING takes the warning colour, and other lines stay muted.
        if (line.startsWith(QStringLiteral("──")))
            style = QStringLiteral("font-weight:bold;color:") + primary;
        else if (line.startsWith(QStringLiteral("WARNING")))
            style = QStringLiteral("color:") + warning;
        // The pre setting keeps runs of spaces. Escaping makes characters from file names show as
        // text and not act as markup: "a<b" is written as "a&lt;b". An empty line gets a hard
        // space, since a block without content could lose its height.
        html += QStringLiteral("<div style=\"white-space:pre;") + style + QStringLiteral("\">")
            + (line.isEmpty() ? QStringLiteral("&nbsp;") : line.toHtmlEscaped()) + QStringLiteral("</div>");
    }
    html += QStringLiteral("</div>");
    _detailText->setHtml(html);
    _detailLayout->addWidget(_detailText, 1);
}

void BatchDryRunDialog::rebuildFooter()
{
    const AppLocalizations& t = textsOf(this);
    const BatchDryRun& run = *_engine;
    // Both tests are needed: before the start the engine is not running either, but it has no end
    // time yet. Until both hold, the badge and Copy stay hidden and Close stays disabled.
    const bool finished = !run.isRunning() && run.endTime().has_value();
    _close->setEnabled(finished);
    _copy->setVisible(finished);
    _badgeBox->setVisible(finished);
    if (!finished)
        return;
    const AppColors colours = AppColors::current();
    const auto [passed, warnings, failed, cancelled, total] = dryRunDialogCounts(run);
    QString text;
    AppIcon icon = AppIcon::warning;
    QColor background = colours.warningBackground;
    QColor foreground = colours.warningForeground;
    // Same order of precedence as in the header, so badge and header report the same outcome. The
    // cancelled and the warnings branches keep the warning colours set above; the other two
    // replace both colours.
    if (cancelled > 0) {
        text = t.batchDryRunCancelledSummary(cancelled, total);
        icon = AppIcon::cancelCircle;
    } else if (failed > 0) {
        text = t.batchDryRunStepsFailed(failed);
        icon = AppIcon::errorCircle;
        background = colours.dangerBackground;
        foreground = colours.dangerForeground;
    } else if (warnings > 0) {
        text = t.batchDryRunStepsWithChanges(warnings, passed);
    } else {
        text = t.batchDryRunAllStepsOk(total);
        icon = AppIcon::checkCircle;
        background = colours.successBackground;
        foreground = colours.successForeground;
    }
    _badge->setText(text);
    _badge->setStyleSheet(QStringLiteral("color: ") + foreground.name() + QStringLiteral("; font-weight: 600;"));
    setAppIconPixmap(_badgeIcon, icon, foreground, 16);
    _badgeBox->setStyleSheet(QStringLiteral("#dryRunBadge { border-radius: 10px; background: ") + background.name()
                             + QStringLiteral("; }"));
}

} // namespace cirrodesk
