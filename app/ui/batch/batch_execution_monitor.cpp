/*
 * Shows a batch run live in a modal dialog: its steps, its log and its outcome, with buttons to
 * cancel, retry or leave. The constructor builds one row of widgets per step and attaches the
 * dialog to the run; the destructor detaches it. From then on the run's changed signal leads to
 * onRunChanged, which reads the whole state afresh and updates what differs, including new log
 * lines, the height of the area and the scroll positions. The buttons act on the run or close the
 * dialog, and the display follows from the run's next signal.
 */
#include "ui/batch/batch_execution_monitor.h"

#include "ui/batch/batch_monitor_runs.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/components/app_icons.h"
#include "ui/components/busy_indicator.h"
#include "ui/components/transient_notice.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_style.h"
#include "ui/components/mnemonic_text.h"

#include <QApplication>
#include <QEasingCurve>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>


#include <algorithm>

namespace cirrodesk {

namespace {

// The icon a label of the monitor shows, kept on the label.
const char* const kBatchMonitorIcon = "batchMonitorIcon";


// The line is created without a parent; the layout it is added to gives it one, which then owns
// it.
QFrame* batchMonitorDivider(Qt::Orientation orientation)
{
    auto* line = new QFrame;
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: ") + AppColors::current().divider.name());
    return line;
}

// A scroll animation of one scroll bar, restarted for every new target.
QVariantAnimation* batchMonitorScroller(QScrollBar* bar, int durationMs, QObject* owner)
{
    // The owner deletes the animation, while the bar is the connection's context, so no value
    // reaches a bar that is gone.
    auto* animation = new QVariantAnimation(owner);
    animation->setDuration(durationMs);
    animation->setEasingCurve(QEasingCurve::OutQuad);
    QObject::connect(animation, &QVariantAnimation::valueChanged, bar,
                     [bar](const QVariant& value) { bar->setValue(value.toInt()); });
    return animation;
}

// Starts from where the bar stands now, so a new target in mid-scroll carries on without a jump.
// The target is held within the bar's range: with a maximum of 300, 500 becomes 300 and -20
// becomes 0.
void batchMonitorScrollTo(QVariantAnimation* animation, QScrollBar* bar, int target)
{
    animation->stop();
    animation->setStartValue(bar->value());
    animation->setEndValue(std::clamp(target, 0, bar->maximum()));
    animation->start();
}

// Draws a label's icon only when it is not the one the label shows: the
// run's changes come with every batch of log lines and mostly leave the
// icons as they are.
void batchMonitorSetIcon(QLabel* label, AppIcon icon, const QColor& colour, int size)
{
    // The key holds everything that affects the drawing. HexArgb includes the alpha, so two
    // colours that differ only in opacity count as different.
    const QString key = QString::number(int(icon)) + u' ' + colour.name(QColor::HexArgb) + u' ' + QString::number(size);
    if (label->property(kBatchMonitorIcon).toString() == key)
        return;
    label->setProperty(kBatchMonitorIcon, key);
    setAppIconPixmap(label, icon, colour, size);
}

// The stored key must go together with the pixmap. If it stayed, batchMonitorSetIcon would take
// the same icon as already drawn and leave the label empty.
void batchMonitorClearIcon(QLabel* label)
{
    if (!label->property(kBatchMonitorIcon).isValid() && label->pixmap().isNull())
        return;
    label->setProperty(kBatchMonitorIcon, QVariant());
    label->clear();
}

// The colours of the log's lines, looked up once for a batch of lines.
struct BatchMonitorLineColours {
    QColor success;
    QColor danger;
    QColor highlight;
    QColor muted;

    explicit BatchMonitorLineColours(const QPalette& palette)
    {
        const AppColors colors = AppColors::current();
        success = colors.success;
        danger = colors.danger;
        highlight = palette.color(QPalette::Highlight);
        muted = colors.muted;
    }

    // The first match wins, so a line with both "✓" and "Error" gets the success colour. The
    // search is case-sensitive: "error" alone is muted. The reference points into this object, and
    // appendNewLogLines keeps its address, so the object must outlive that use.
    const QColor& of(const QString& line) const
    {
        if (line.contains(QStringLiteral("✓")))
            return success;
        if (line.contains(QStringLiteral("✗")) || line.contains(QStringLiteral("Error")))
            return danger;
        if (line.contains(QStringLiteral("▶")))
            return highlight;
        return muted;
    }
};


} // namespace

// The taller need of the two columns decides, between 150 and half the window. With 3 steps, 10
// log lines and a window of 900, the steps need 255 and the log 280, so the result is 280, under
// the limit of 450. The inner max keeps the upper bound from falling below 150, which std::clamp
// does not allow: a window of 200 gives 150.
int BatchExecutionMonitor::computeContentHeight(int stepCount, int logLineCount, int windowHeight)
{
    const int a = 65 * stepCount + 60;
    const int b = 22 * logLineCount + 60;
    // Half a very small window still leaves the minimum.
    return std::clamp(std::max(a, b), 150, std::max(150, windowHeight / 2));
}


// The run must not be null, since its steps are read here to build the rows. Later uses test _run
// first, because the dialog can outlast the run.
BatchExecutionMonitor::BatchExecutionMonitor(BatchRun* run, QWidget* parent)
    : QDialog(parent)
    , _run(run)
{
    // Closing the dialog destroys it, and the destructor then undoes the attach made below.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    setObjectName(QStringLiteral("batchExecutionMonitor"));
    batchMonitorAttach(run);
    const AppLocalizations& l = textsOf(this);
    const QWidget* window = parent ? parent->window() : nullptr;
    const int windowHeight = window ? window->height()
                                    : (screen() ? screen()->availableGeometry().height() : 1000);
    setMaximumWidth(800);
    setMaximumHeight(windowHeight * 85 / 100);
    // With a window of 800 or wider the minimum meets the maximum and the width is fixed at 800. A
    // window of 600 lowers the minimum to 600.
    setMinimumWidth(std::min(800, parent ? parent->window()->width() : 800));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    header->setSpacing(10);
    // The marker and the spinner share this place in the header; onRunChanged shows one and hides
    // the other.
    _marker = new QLabel;
    header->addWidget(_marker);
    _spinner = new BusyIndicator(22);
    header->addWidget(_spinner);
    auto* titles = new QVBoxLayout;
    _title = new QLabel;
    QFont titleFont = _title->font();
    titleFont.setBold(true);
    titleFont.setPointSize(titleFont.pointSize() + 2);
    _title->setFont(titleFont);
    _subtitle = new QLabel;
    titles->addWidget(_title);
    titles->addWidget(_subtitle);
    header->addLayout(titles, 1);
    _cancel = new QPushButton(QStringLiteral("Cancel"));
    _cancel->setIcon(appIcon(AppIcon::cancelCircle, AppColors::current().danger, 18));
    _cancel->setFlat(true);
    _cancel->setStyleSheet(QStringLiteral("color: ") + AppColors::current().danger.name());
    connect(_cancel, &QPushButton::clicked, this, &BatchExecutionMonitor::cancelExecution);
    header->addWidget(_cancel);
    root->addLayout(header);
    root->addWidget(batchMonitorDivider(Qt::Horizontal));

    // Steps and log.
    _area = new QWidget;
    auto* area = new QHBoxLayout(_area);
    area->setContentsMargins(0, 0, 0, 0);
    area->setSpacing(0);
    auto* stepScroll = new QScrollArea;
    _stepScroll = stepScroll;
    stepScroll->setFixedWidth(280);
    stepScroll->setWidgetResizable(true);
    stepScroll->setFrameShape(QFrame::NoFrame);
    auto* stepColumn = new QWidget;
    auto* steps = new QVBoxLayout(stepColumn);
    steps->setContentsMargins(12, 12, 12, 12);
    steps->setSpacing(0);
    auto* stepsHeading = new QLabel(QStringLiteral("Execution Progress"));
    QFont headingFont = stepsHeading->font();
    headingFont.setBold(true);
    stepsHeading->setFont(headingFont);
    steps->addWidget(stepsHeading);
    steps->addSpacing(8);
    const QList<BatchStep>& runSteps = run->steps();
    // Markers, spinners, texts and tiles each gain one entry per step, in step order, so
    // onRunChanged can use one index for all of them. Connectors sit between steps and number one
    // fewer.
    for (qsizetype i = 0; i < runSteps.size(); ++i) {
        auto* tile = new QFrame;
        tile->setObjectName(QStringLiteral("batchMonitorStep"));
        auto* row = new QHBoxLayout(tile);
        row->setContentsMargins(10, 8, 10, 8);
        row->setSpacing(10);
        auto* marker = new QLabel;
        _markers.append(marker);
        row->addWidget(marker);
        auto* spinner = new BusyIndicator(20);
        _stepSpinners.append(spinner);
        row->addWidget(spinner);
        auto* text = new QLabel;
        _stepTexts.append(text);
        row->addWidget(text, 1);
        _tiles.append(tile);
        steps->addWidget(tile);
        if (i + 1 < runSteps.size()) {
            // The connector runs down from under the marker.
            auto* connector = new QFrame;
            connector->setFixedSize(2, 20);
            _connectors.append(connector);
            auto* holder = new QHBoxLayout;
            holder->setContentsMargins(10 + 9, 0, 0, 0);
            holder->addWidget(connector);
            holder->addStretch(1);
            steps->addLayout(holder);
        }
    }
    steps->addStretch(1);
    stepScroll->setWidget(stepColumn);
    area->addWidget(stepScroll);
    area->addWidget(batchMonitorDivider(Qt::Vertical));
    auto* logPanel = new QVBoxLayout;
    logPanel->setContentsMargins(12, 12, 12, 12);
    auto* logHeader = new QHBoxLayout;
    logHeader->setSpacing(6);
    auto* logIcon = new QLabel;
    setAppIconPixmap(logIcon, AppIcon::terminal, AppTheme::current().color(ColorRole::primary), 18);
    logHeader->addWidget(logIcon);
    auto* logTitle = new QLabel(QStringLiteral("Execution Log"));
    logTitle->setFont(headingFont);
    logHeader->addWidget(logTitle);
    logHeader->addStretch(1);
    _logCount = new QLabel;
    logHeader->addWidget(_logCount);
    logPanel->addLayout(logHeader);
    // One text view, appended line by line: a long run's log stays cheap.
    _log = new QPlainTextEdit;
    _log->setAccessibleName(logTitle->text());
    _log->setReadOnly(true);
    _log->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Without wrapping, each log line keeps to one row, which suits the fixed height per line that
    // computeContentHeight reckons with.
    _log->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSize(12);
    _log->setFont(mono);
    logPanel->addWidget(_log, 1);
    area->addLayout(logPanel, 1);
    root->addWidget(_area, 1);
    root->addWidget(batchMonitorDivider(Qt::Horizontal));

    // Footer.
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 12, 16, 12);
    _bannerBox = new QWidget;
    _bannerBox->setObjectName(QStringLiteral("batchMonitorBanner"));
    auto* bannerRow = new QHBoxLayout(_bannerBox);
    bannerRow->setContentsMargins(10, 6, 10, 6);
    bannerRow->setSpacing(8);
    _bannerIcon = new QLabel;
    bannerRow->addWidget(_bannerIcon);
    _banner = new QLabel;
    _banner->setMinimumWidth(100);
    // Ignored keeps a long message from widening the dialog: the label takes the width the layout
    // leaves it, and elideBanner cuts the text to that.
    _banner->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bannerRow->addWidget(_banner, 1);
    footer->addWidget(_bannerBox, 1);
    _retry = new QPushButton(noMnemonic(l.batchRetryFailedSteps()));
    _retry->setIcon(appIcon(AppIcon::restart, AppTheme::current().color(ColorRole::primary), 18));
    connect(_retry, &QPushButton::clicked, this, &BatchExecutionMonitor::retryFailedSteps);
    footer->addWidget(_retry);
    _background = new QPushButton(noMnemonic(l.batchRunInBackground()));
    _background->setToolTip(l.batchRunInBackgroundTooltip());
    // This button and Close both end in reject, and neither calls cancel on the run.
    connect(_background, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(_background);
    _close = new QPushButton(QStringLiteral("Close"));
    connect(_close, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(_close);
    root->addLayout(footer);

    _heightAnimation = new QVariantAnimation(this);
    _heightAnimation->setDuration(200);
    _heightAnimation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(_heightAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // The area has a fixed height, so the dialog has to be fitted to it again at every step of
        // the animation.
        _area->setFixedHeight(value.toInt());
        adjustSize();
    });
    _stepScrollAnimation = batchMonitorScroller(_stepScroll->verticalScrollBar(), 300, this);
    _logScrollAnimation = batchMonitorScroller(_log->verticalScrollBar(), 200, this);
    // The first height is set directly, with no animation. Recording it as the target keeps the
    // onRunChanged call below from animating towards the same value.
    _areaTarget = computeContentHeight(int(runSteps.size()), int(run->logs().size()), windowHeight);
    _area->setFixedHeight(_areaTarget);

    connect(run, &BatchRun::changed, this, &BatchExecutionMonitor::onRunChanged);
    // Set before the first onRunChanged, so that call sees no change of step and leaves the first
    // scroll to the timer below.
    _shownStepId = run->currentStepId();
    onRunChanged();
    // Once drawn: the current step and the end of the log in view.
    QTimer::singleShot(0, this, [this] {
        if (_run && _run->currentStepId())
            scrollToCurrentStep(*_run->currentStepId());
        scrollLogToEnd();
    });
}

// Does nothing for an id that is not among the steps. Should an id occur twice, the last one
// counts.
void BatchExecutionMonitor::scrollToCurrentStep(const QString& stepId)
{
    if (!_run)
        return;
    const QList<BatchStep>& steps = _run->steps();
    qsizetype index = -1;
    for (qsizetype i = 0; i < steps.size(); ++i)
        if (steps[i].id == stepId)
            index = i;
    if (index < 0 || index >= _tiles.size())
        return;
    // After the next frame, when the column has laid its tiles out.
    QTimer::singleShot(0, this, [this, index] {
        // Checked again here because the timer fires later, when the dialog may already be hidden.
        if (index >= _tiles.size() || !_stepScroll->isVisible())
            return;
        QScrollBar* bar = _stepScroll->verticalScrollBar();
        // Leaves 40 pixels above the tile so that the end of the previous step stays in view. Near
        // the top this can go below 0, which batchMonitorScrollTo raises to 0.
        batchMonitorScrollTo(_stepScrollAnimation, bar, _tiles[index]->y() - 40);
    });
}

// Cuts from the full text in _bannerText, not from what the label shows, so that a wider dialog
// brings hidden words back. The floor of 100 equals the label's minimum width and covers a label
// not yet laid out.
void BatchExecutionMonitor::elideBanner()
{
    _banner->setText(_banner->fontMetrics().elidedText(_bannerText, Qt::ElideRight, std::max(100, _banner->width())));
}

void BatchExecutionMonitor::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    elideBanner();
}

// The wait lets the view take in the new lines first. The maximum is read when the timer fires, so
// lines added in the meantime count too.
void BatchExecutionMonitor::scrollLogToEnd()
{
    QTimer::singleShot(0, this, [this] {
        if (!_log->isVisible())
            return;
        QScrollBar* bar = _log->verticalScrollBar();
        batchMonitorScrollTo(_logScrollAnimation, bar, bar->maximum());
    });
}

BatchExecutionMonitor::~BatchExecutionMonitor()
{
    // If the run was destroyed first there is nothing left to detach from.
    if (_run)
        batchMonitorDetach(_run.data());
}

// Adds only the lines from _shownLines on, so the cost follows the new lines and not the length of
// the log. This relies on the run's log growing at its end: changes to lines already shown are not
// picked up. The caller must have checked _run.
void BatchExecutionMonitor::appendNewLogLines()
{
    const QStringList& logs = _run->logs();
    if (logs.size() <= _shownLines)
        return;
    QScrollBar* bar = _log->verticalScrollBar();
    QTextCursor cursor(_log->document());
    cursor.movePosition(QTextCursor::End);
    // Groups all the insertions into one edit, so the view updates its layout once for the batch.
    cursor.beginEditBlock();
    // Consecutive lines of one colour go in as one text: its line breaks
    // become blocks, as insertBlock would make them.
    const BatchMonitorLineColours colours(palette());
    QTextCharFormat format;
    QString run;
    qsizetype length = 0;
    // One extra character per line leaves room for its line break.
    for (qsizetype i = _shownLines; i < logs.size(); ++i)
        length += logs[i].size() + 1;
    // One buffer for every run of this batch: it never grows line by line.
    run.reserve(length);
    const QColor* runColour = nullptr;
    const auto flush = [&cursor, &format, &run, &runColour] {
        if (!runColour)
            return;
        format.setForeground(*runColour);
        cursor.insertText(run, format);
        // resize(0) keeps the reserved buffer for the next stretch of lines, where clear() would
        // give it up.
        run.resize(0);
    };
    for (qsizetype i = _shownLines; i < logs.size(); ++i) {
        const QColor& colour = colours.of(logs[i]);
        // A change of colour ends the stretch. For lines coloured muted, muted, danger, the first
        // two go in as one text and the third as another.
        if (runColour && colour != *runColour)
            flush();
        // The break goes before a line, not after it, so the log never ends in an empty row. With
        // 2 lines shown already, the next batch starts with a break that closes the second line.
        if (i > 0)
            run += u'\n';
        run += logs[i];
        runColour = &colour;
    }
    // The loop inserts a stretch only when the next colour differs, so the last one is still
    // waiting here.
    flush();
    cursor.endEditBlock();
    _shownLines = logs.size();
    // Until it is drawn, the view starts at its end.
    if (!_log->isVisible())
        bar->setValue(bar->maximum());
    else
        scrollLogToEnd();
}

// The signal does not say what changed, so everything is derived from the run again and the method
// can be called at any time. It runs for every batch of log lines, which is why icons, height and
// scrolling are compared with their last state before they are touched.
void BatchExecutionMonitor::onRunChanged()
{
    if (!_run)
        return;
    const AppLocalizations& l = textsOf(this);
    const AppColors colors = AppColors::current();
    const BatchRun& run = *_run;
    const bool running = run.isRunning();
    // Collected in step order. An empty list tells a plain success from one with skipped failures,
    // and the list also decides whether Retry is shown.
    QStringList failed;
    for (const BatchStep& step : run.steps())
        if (run.stepStatus(step.id) == BatchStepRunStatus::failed)
            failed.append(step.id);

    const AppTheme& theme = AppTheme::current();
    const QColor primary = theme.color(ColorRole::primary);
    _title->setText(run.title());
    setWindowTitle(run.title());
    _spinner->setVisible(running);
    _marker->setVisible(!running);
    if (running) {
        _subtitle->setText(QStringLiteral("Running step ") + run.currentStepId().value_or(QStringLiteral("..."))
                           + QStringLiteral("..."));
    } else if (run.success()) {
        batchMonitorSetIcon(_marker, failed.isEmpty() ? AppIcon::checkCircle : AppIcon::warning,
                            failed.isEmpty() ? colors.success : colors.warning, 24);
        // A step that failed under a "skip" policy is not hidden behind a
        // plain success.
        _subtitle->setText(failed.isEmpty() ? QStringLiteral("Completed successfully")
                                            : l.batchCompletedWithSkippedFailures(failed.join(QStringLiteral(", "))));
    } else {
        batchMonitorSetIcon(_marker, AppIcon::errorCircle, colors.danger, 24);
        _subtitle->setText(QStringLiteral("Failed"));
    }
    _cancel->setVisible(running);

    const QList<BatchStep>& steps = run.steps();
    const QString outlineVariant = theme.color(ColorRole::outlineVariant).name();
    // The rows were built once in the constructor, so the loop also stops at the number of markers
    // and does not index past them.
    for (qsizetype i = 0; i < steps.size() && i < _markers.size(); ++i) {
        QLabel* marker = _markers[i];
        const BatchStepRunStatus status = run.stepStatus(steps[i].id);
        const bool stepRunning = status == BatchStepRunStatus::running;
        marker->setVisible(!stepRunning);
        _stepSpinners[i]->setVisible(stepRunning);
        switch (status) {
        case BatchStepRunStatus::pending:
            batchMonitorSetIcon(marker, AppIcon::circleOutline, theme.color(ColorRole::outline), 20);
            break;
        // No icon is needed, as the marker is hidden and the spinner stands in its place.
        case BatchStepRunStatus::running:
            break;
        case BatchStepRunStatus::completed:
            batchMonitorSetIcon(marker, AppIcon::checkCircle, colors.success, 20);
            break;
        case BatchStepRunStatus::failed:
            batchMonitorSetIcon(marker, AppIcon::errorCircle, colors.danger, 20);
            break;
        }
        restyleIfChanged(_tiles[i],
            stepRunning ? QStringLiteral("#batchMonitorStep { border-radius: 8px; background: ")
                    + colourCssRgba(primary, 0.10)
                    + QStringLiteral("; border: 1px solid ") + colourCssRgba(primary, 0.50) + QStringLiteral("; }")
                        : QStringLiteral("#batchMonitorStep { border-radius: 8px; border: 1px solid ") + outlineVariant
                    + QStringLiteral("; }"));
        const QString idColour = status == BatchStepRunStatus::pending ? colors.muted.name()
                                                                       : theme.color(ColorRole::onSurface).name();
        // The label shows rich text, so ids and type names are escaped; a "<" in an id would
        // otherwise be read as markup.
        _stepTexts[i]->setText(QStringLiteral("<span style=\"font-weight:600;color:") + idColour + QStringLiteral("\">")
                               + steps[i].id.toHtmlEscaped() + QStringLiteral("</span><br><span style=\"color:")
                               + colors.muted.name() + QStringLiteral("\">")
                               + batchStepTypeDisplayName(steps[i].type).toHtmlEscaped() + QStringLiteral("</span>"));
        // Connector i hangs below step i and takes the success colour once that step is completed.
        // The last step has none.
        if (i < _connectors.size())
            restyleIfChanged(_connectors[i], QStringLiteral("background: ")
                                          + (status == BatchStepRunStatus::completed ? colors.success.name()
                                                                                     : outlineVariant));
    }

    appendNewLogLines();
    _logCount->setText(QString::number(run.logs().size()) + QStringLiteral(" entries"));
    const QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
    const int windowHeight = window ? window->height() : (screen() ? screen()->availableGeometry().height() : 1000);
    const int areaHeight = computeContentHeight(int(steps.size()), int(run.logs().size()), windowHeight);
    // Compared with the target and not the current height, which lags behind during the animation.
    // If the area is at 200 on its way to 280, another change that also needs 280 leaves the
    // animation running instead of restarting it.
    if (areaHeight != _areaTarget) {
        _areaTarget = areaHeight;
        _heightAnimation->stop();
        _heightAnimation->setStartValue(_area->height());
        _heightAnimation->setEndValue(areaHeight);
        _heightAnimation->start();
    }
    // Scrolls only when the run moves to another step, so a reader who scrolled the list is not
    // pulled back by every new log line. Between steps, when there is no current one, the last id
    // is kept.
    if (run.currentStepId() && run.currentStepId() != _shownStepId) {
        _shownStepId = run.currentStepId();
        scrollToCurrentStep(*_shownStepId);
    }

    // The banner's text is cut with an ellipsis when too long.
    const auto banner = [this](AppIcon icon, const QString& text, const QColor& background, const QColor& foreground) {
        // Has to be stored before elideBanner is called, which reads it. The tooltip carries the
        // full text for when the label shows only part of it.
        _bannerText = text;
        batchMonitorSetIcon(_bannerIcon, icon, foreground, 18);
        _banner->setToolTip(text);
        elideBanner();
        restyleIfChanged(_banner, QStringLiteral("color: ") + foreground.name());
        restyleIfChanged(_bannerBox, QStringLiteral("#batchMonitorBanner { border-radius: 6px; background: ")
                                            + background.name() + QStringLiteral("; }"));
        _bannerBox->setVisible(true);
    };
    // The box is emptied but stays visible: its stretch keeps the footer's buttons at the right
    // edge while the run goes on.
    if (running) {
        _bannerText.clear();
        _banner->clear();
        restyleIfChanged(_bannerBox, {});
        batchMonitorClearIcon(_bannerIcon);
    } else if (run.success() && failed.isEmpty()) {
        banner(AppIcon::checkCircle, QStringLiteral("All ") + QString::number(steps.size()) + QStringLiteral(" steps completed"),
               colors.successBackground, colors.successForeground);
    } else if (run.success()) {
        // A step that failed under a "skip" policy is not hidden behind a
        // plain success.
        banner(AppIcon::warning, l.batchCompletedWithSkippedFailures(failed.join(QStringLiteral(", "))),
               colors.warningBackground, colors.warningForeground);
    } else {
        banner(AppIcon::warning, QStringLiteral("Failed: ") + run.errorMessage().value_or(QString()),
               colors.dangerBackground, colors.dangerForeground);
    }
    // Also offered after a success in which some steps failed and were skipped. The button can be
    // visible yet disabled, when the run has stopped running but does not report itself finished.
    _retry->setVisible(!running && !failed.isEmpty());
    _retry->setEnabled(run.isFinished());
    _background->setVisible(running);
    _close->setVisible(!running);
}

// Only passes the request on. The display changes when the run next reports a change.
void BatchExecutionMonitor::cancelExecution()
{
    if (_run)
        _run->cancel();
}

// Restarts the failed steps, taking the run's claim first if it has one. Without a claim the retry
// starts directly. The order matters: claim, start, then hand the claim over, with the claim given
// back if the start is refused.
void BatchExecutionMonitor::retryFailedSteps()
{
    if (!_run || _run->isRunning() || !_run->isFinished() || _run->retryStepIds().isEmpty())
        return;
    const std::optional<qint64> claim = batchMonitorClaimOf(_run.data());
    bool claimed = false;
    if (claim) {
        // Someone else holds the claim, so the user gets a notice and the run is left untouched.
        if (!BatchRuns::claim(*claim)) {
            showTransientNotice(this, textsOf(this).batchAlreadyRunningScheduled(), 5000);
            return;
        }
        claimed = true;
    }
    if (!_run->retryFailedSteps()) {
        // Only a claim taken in this call is given back. Left held, it would make the next retry
        // fail at the check above.
        if (claimed)
            BatchRuns::release(*claim);
        showTransientNotice(this, textsOf(this).batchAlreadyRunningScheduled(), 5000);
        return;
    }
    // The retry has started, so the claim is not released here but recorded against the run.
    if (claimed)
        batchMonitorHoldClaim(_run.data(), *claim);
}

} // namespace cirrodesk
