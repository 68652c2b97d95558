/*
 * Builds the wizard's frame: a painted phase header, the view of the current step and a row of
 * buttons, stacked in one column. The frame holds no navigation state of its own. The buttons call
 * the controller or one of the window's actions, and the controller's changed signal makes the
 * header repaint, the footer recompute its texts and the scaffold swap the step view when the step
 * id differs. Step ids tie it together: they pick the view, the primary button's label and what a
 * press does. A helper at the end gives step views a scrolling column to fill.
 */
#include "ui/wizard/wizard_scaffold.h"

#include "ui/components/app_icons.h"
#include "ui/wizard/configure_remote_step.h"
#include "ui/wizard/crypt_steps.h"
#include "ui/wizard/done_step.h"
#include "ui/wizard/dryrun_step.h"
#include "ui/wizard/execute_step.h"
#include "ui/wizard/mount_point_step.h"
#include "ui/wizard/mount_steps.h"
#include "ui/wizard/operation_options_steps.h"
#include "ui/wizard/provider_step.h"
#include "ui/wizard/remote_path_steps.h"
#include "ui/wizard/verify_step.h"
#include "ui/wizard/welcome_step.h"
#include "ui/wizard/wizard_theme.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "wizard/wizard_controller.h"
#include "wizard/wizard_step_body.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace cirrodesk {

namespace {

// Columns are painted in this order and numbered from 1. The order has to agree with the enum's
// numeric order, because columns() decides what is completed by comparing the values as integers.
constexpr WizardPhase kScaffoldPhases[] = { WizardPhase::welcome, WizardPhase::remote, WizardPhase::operation,
                                            WizardPhase::done };

// The switch has no default, so a compiler can warn when an enumerator is left out; the return
// after it covers a value outside the four cases with an empty label.
QString scaffoldPhaseLabel(const AppLocalizations& l, WizardPhase phase)
{
    switch (phase) {
    case WizardPhase::welcome:
        return l.wizardPhaseWelcome();
    case WizardPhase::remote:
        return l.wizardPhaseRemote();
    case WizardPhase::operation:
        return l.wizardPhaseOperation();
    case WizardPhase::done:
        return l.wizardPhaseDone();
    }
    return {};
}

// The step list and the current step the header and the body follow.
QList<WizardStep> scaffoldSteps(const WizardController& controller)
{
    // Before a task is chosen there is no task-dependent way to show, so a fixed list of two steps
    // covers the first and the last phase, and the two phases between them have no step.
    if (!controller.state().task)
        return { WizardStep { QStringLiteral("welcome"), WizardPhase::welcome },
                 WizardStep { QStringLiteral("done"), WizardPhase::done } };
    return controller.steps();
}

// The caller's parent owns the line. Its colour is read once from the current theme, when the line
// is built.
QFrame* scaffoldDivider(QWidget* parent)
{
    auto* divider = new QFrame(parent);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(WizardTheme::css(WizardTheme::current().border)));
    return divider;
}

} // namespace

// ---- Stepper header ---------------------------------------------------------

WizardStepperHeader::WizardStepperHeader(WizardController& controller, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
    , _controller(controller)
{
    setObjectName(QStringLiteral("wizardStepperHeader"));
    // A tall step scrolls in its own body; the phases always stay in view.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    _close = new QToolButton(this);
    _close->setObjectName(QStringLiteral("wizardCloseButton"));
    _close->setAutoRaise(true);
    _close->setIcon(appIcon(AppIcon::close, WizardTheme::current().textMuted, 18));
    _close->setToolTip(textsOf(parent).close());
    _close->setAccessibleName(textsOf(parent).close());
    _close->setCursor(Qt::PointingHandCursor);
    _close->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // The callback is moved into the connection and not kept as a member. It has to hold a
    // callable, since calling an empty std::function throws.
    connect(_close, &QToolButton::clicked, this, [onClose = std::move(onClose)] { onClose(); });
    // QWidget::update is overloaded, so qOverload<> picks the version without arguments. A repaint
    // is enough, because paintEvent works the columns out anew from the controller.
    connect(&_controller, &WizardController::changed, this, qOverload<>(&QWidget::update));
}

QSize WizardStepperHeader::sizeHint() const
{
    // With the fixed vertical policy the 84 is the real height, and paintEvent places its rows by
    // absolute offsets within it: badges from 18 to 42, dots from 50 to 55, the underline in the
    // last two pixels. The width is just a preference.
    return { 600, 84 };
}

// Works from the controller alone and needs no widget. Example: with three steps in the remote
// phase and the second one current, welcome is completed, remote is active with currentDot 1, and
// operation and done stay upcoming.
QList<WizardPhaseColumn> WizardStepperHeader::columns(const WizardController& controller)
{
    const QList<WizardStep> steps = scaffoldSteps(controller);
    const WizardStep current = controller.currentStep();
    QList<WizardPhaseColumn> out;
    for (WizardPhase phase : kScaffoldPhases) {
        WizardPhaseColumn column { phase, WizardPhaseState::upcoming, phaseDotCount(steps, phase), -1 };
        if (int(phase) < int(current.phase))
            column.state = WizardPhaseState::completed;
        else if (phase == current.phase)
            column.state = WizardPhaseState::active;
        if (column.state == WizardPhaseState::active) {
            // Counts within this phase, not over the whole list: after one welcome step, the
            // second remote step has list index 2 but dot 1. If no id matches, currentDot stays -1
            // and the painter highlights no dot.
            int index = 0;
            for (const WizardStep& step : steps) {
                if (step.phase != phase)
                    continue;
                if (step.id == current.id)
                    column.currentDot = index;
                ++index;
            }
        }
        out.append(column);
    }
    return out;
}

void WizardStepperHeader::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The button is in no layout, so it is placed by hand after each resize. At 600 by 84 it lands
    // at x 560, y 28, which leaves 12 pixels to the right edge.
    _close->setGeometry(width() - 40, (height() - 28) / 2, 28, 28);
}

void WizardStepperHeader::paintEvent(QPaintEvent*)
{
    const WizardTheme theme = WizardTheme::current();
    const AppLocalizations& l = textsOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QList<WizardPhaseColumn> cols = columns(_controller);
    const qreal left = 20;
    // The 56 pixels on the right keep the columns clear of the close button. At a width of 600
    // there are 524 left, so four columns of 131 start at 20, 151, 282 and 413 and end at 544,
    // short of the button at 560.
    const qreal usable = width() - left - 56;
    const qreal columnWidth = usable / cols.size();
    for (int index = 0; index < cols.size(); ++index) {
        const WizardPhaseColumn& column = cols[index];
        // One colour per column serves the badge, its text, the label and the underline; the dots
        // choose their own.
        const QColor colour = column.state == WizardPhaseState::completed ? theme.success
            : column.state == WizardPhaseState::active                    ? theme.accent
                                                                          : theme.textMuted;
        const qreal x = left + index * columnWidth;
        // Badge with the number or a check mark.
        const QRectF badge(x, 18, 24, 24);
        painter.setPen(QPen(colour, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(badge);
        painter.setFont(WizardTheme::mono(12, 700));
        painter.drawText(badge, Qt::AlignCenter,
                         column.state == WizardPhaseState::completed ? QStringLiteral("\u2713") : QString::number(index + 1));
        // Label.
        painter.setFont(WizardTheme::mono(15, 600));
        // Starts 8 pixels after the 24-pixel badge and ends 8 before the next column. A column of
        // 131 leaves 91 pixels for the label, and a longer translation is cut with an ellipsis.
        const QRectF labelRect(x + 32, 16, columnWidth - 40, 28);
        painter.drawText(labelRect, Qt::AlignVCenter | Qt::AlignLeft,
                         painter.fontMetrics().elidedText(scaffoldPhaseLabel(l, column.phase), Qt::ElideRight,
                                                          int(labelRect.width())));
        // One dot per step of the phase.
        qreal dotX = x + 32;
        // Dots before the current one count as finished, those after it as still to come. With the
        // second of three current, they start at x+32, x+41 and x+61, because the current dot is
        // 16 wide instead of 5 and the gap is 4.
        for (int dot = 0; dot < column.dotCount; ++dot) {
            QColor dotColour = theme.textMuted;
            qreal dotWidth = 5;
            if (column.state == WizardPhaseState::completed)
                dotColour = theme.success;
            else if (column.state == WizardPhaseState::active) {
                if (dot < column.currentDot)
                    dotColour = theme.success;
                else if (dot == column.currentDot) {
                    dotColour = theme.accent;
                    dotWidth = 16;
                }
            }
            // Switching the pen off here does not leak into the next column, which sets its own
            // pen before drawing the badge.
            painter.setPen(Qt::NoPen);
            painter.setBrush(dotColour);
            painter.drawRoundedRect(QRectF(dotX, 50, dotWidth, 5), 2.5, 2.5);
            dotX += dotWidth + 4;
        }
        // Underline, none while upcoming.
        if (column.state != WizardPhaseState::upcoming)
            painter.fillRect(QRectF(x, height() - 2, columnWidth - 12, 2), colour);
    }
}

// ---- Footer -----------------------------------------------------------------

WizardFooter::WizardFooter(WizardController& controller, WizardFrameActions actions, QWidget* parent)
    : QWidget(parent)
    , _controller(controller)
    , _actions(std::move(actions))
{
    setObjectName(QStringLiteral("wizardFooter"));
    const WizardTheme theme = WizardTheme::current();
    const AppLocalizations& l = textsOf(parent);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(18);
    _back = new WizardGhostButton(QStringLiteral("\u2039"), l.wizardBack(), theme.textMuted, this);
    _back->setObjectName(QStringLiteral("wizardBackButton"));
    connect(_back, &QPushButton::clicked, this, [this] { _controller.goBack(); });
    row->addWidget(_back);
    _skip = new WizardGhostButton(QStringLiteral("\u25B7"), l.wizardSkip(), theme.textMuted, this);
    _skip->setObjectName(QStringLiteral("wizardSkipButton"));
    // Skip leaves the wizard through the close action; it does not move on to the next step.
    connect(_skip, &QPushButton::clicked, this, [this] { _actions.close(); });
    row->addWidget(_skip);
    row->addStretch(1);
    _counter = new QLabel(this);
    _counter->setObjectName(QStringLiteral("wizardStepCounter"));
    _counter->setFont(WizardTheme::mono(13));
    _counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _counter->setStyleSheet(QStringLiteral("color: %1;").arg(WizardTheme::css(theme.textMuted)));
    row->addWidget(_counter);
    _primary = new QPushButton(this);
    _primary->setObjectName(QStringLiteral("wizardPrimaryButton"));
    _primary->setCursor(Qt::PointingHandCursor);
    _primary->setFont(WizardTheme::mono(14, 700));
    _primary->setMinimumHeight(36);
    _primary->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 6px; "
                                           "padding: 0 18px; }"
                                           "QPushButton:disabled { color: %3; background: %4; }")
                                .arg(WizardTheme::css(theme.background), WizardTheme::css(theme.accent),
                                     WizardTheme::css(theme.textMuted), WizardTheme::css(theme.accentSoft)));
    connect(_primary, &QPushButton::clicked, this, &WizardFooter::onPrimary);
    row->addWidget(_primary);
    connect(&_controller, &WizardController::changed, this, &WizardFooter::refresh);
    // Visibility, counter and the primary label are set nowhere but in refresh(), so it has to run
    // once before the first change arrives.
    refresh();
}

// Recomputes the whole footer from the controller's present state, so it can run at any time and
// any number of times with the same result.
void WizardFooter::refresh()
{
    const AppLocalizations& l = textsOf(this);
    const bool hasTask = _controller.state().task.has_value();
    const QString stepId = _controller.currentStep().id;
    // On these two steps Skip and the primary button are hidden. Back is not tied to this flag and
    // follows canGoBack().
    const bool ownControls = stepId == QLatin1String("execute") || stepId == QLatin1String("done");
    _back->setVisible(hasTask && _controller.canGoBack());
    _skip->setVisible(!ownControls);
    // Counted over the whole way: skipping the remote setup moves ahead by
    // the steps it leaves out, the total stays.
    QString counter = QStringLiteral("1 / 1");
    if (hasTask) {
        const QList<WizardStep> whole = stepsForTask(*_controller.state().task, false);
        const auto at = std::find_if(whole.cbegin(), whole.cend(),
                                     [&stepId](const WizardStep& step) { return step.id == stepId; });
        // The place is looked up by id, as the controller's index may count a shorter list. If the
        // id is found at index 4 of 8, the text is "5 / 8" even when stepIndex is 2. An id missing
        // from the whole list falls back to stepIndex.
        const int position = at == whole.cend() ? _controller.state().stepIndex : int(at - whole.cbegin());
        counter = QStringLiteral("%1 / %2").arg(position + 1).arg(whole.size());
    }
    _counter->setText(counter);
    _primary->setVisible(!ownControls);
    _primary->setEnabled(hasTask && _controller.canGoNext());
    // The step ids are tested before the last-step check, so a step with its own wording keeps it
    // even when it comes last: browse_path as the final step offers the explorer, not Finish.
    QString label = l.wizardNext();
    if (stepId == QLatin1String("mount_review"))
        label = l.wizardStartMount();
    else if (stepId == QLatin1String("dryrun"))
        label = l.wizardExecute();
    else if (stepId == QLatin1String("crypt_review"))
        label = l.wizardCreateCryptRemote();
    else if (stepId == QLatin1String("compare_review"))
        label = l.wizardOpenCompare();
    else if (stepId == QLatin1String("browse_path"))
        label = l.wizardOpenExplorer();
    else if (hasTask && _controller.state().stepIndex + 1 == _controller.totalSteps())
        label = l.wizardFinish();
    _primary->setText(QStringLiteral("\u203A  ") + label);
}

void WizardFooter::onPrimary()
{
    // Repeats the condition that enables the button in refresh(), so a call that arrives by
    // another way cannot move the wizard on too early.
    if (!_controller.state().task || !_controller.canGoNext())
        return;
    const QString stepId = _controller.currentStep().id;
    // These two steps hand the collected state to the window and leave the controller where it is.
    // The other labels set in refresh() change the wording alone: their steps go through goNext().
    // A new step that leaves the wizard needs an entry in both places.
    if (stepId == QLatin1String("compare_review"))
        _actions.openCompare(_controller.state());
    else if (stepId == QLatin1String("browse_path"))
        _actions.openBrowse(_controller.state());
    else
        _controller.goNext();
}

// ---- Scaffold ---------------------------------------------------------------

WizardScaffold::WizardScaffold(WizardController& controller, WizardFrameActions actions, QWidget* parent)
    : QWidget(parent)
    , _controller(controller)
    , _actions(std::move(actions))
{
    setObjectName(QStringLiteral("wizardScaffold"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Uses the member, because the actions parameter was already moved from in the initializer
    // list.
    _header = new WizardStepperHeader(controller, _actions.close, this);
    column->addWidget(_header);
    column->addWidget(scaffoldDivider(this));
    _bodyHolder = new QVBoxLayout;
    _bodyHolder->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 gives the step view the height left over by the header, the dividers and
    // the footer.
    column->addLayout(_bodyHolder, 1);
    column->addWidget(scaffoldDivider(this));
    _footer = new WizardFooter(controller, _actions, this);
    column->addWidget(_footer);
    // Connected after the header and the footer made their own connections, and Qt calls slots in
    // connection order, so both have reacted before the step view is replaced.
    connect(&_controller, &WizardController::changed, this, &WizardScaffold::refreshBody);
    refreshBody();
}

// Keeps the view as long as the step id stays the same, so changes made within a step do not throw
// away the widget the user is working in. A new id always gets a newly built view, which has to
// restore what it shows from the controller.
void WizardScaffold::refreshBody()
{
    const QString stepId = _controller.currentStep().id;
    if (_body && stepId == _shownStepId)
        return;
    // Until the event loop deletes it, the old view remains in the layout next to the new one.
    // Hiding it first matters, since a hidden widget takes up no room there.
    if (_body) {
        // The old view may be the sender of this change: delete it later.
        _body->hide();
        _body->deleteLater();
    }
    // Recorded before the new view is built. When one view replaces another, a changed signal
    // raised by the new step's constructor then finds the same id and returns, instead of building
    // the step a second time.
    _shownStepId = stepId;
    const WizardStepBody body = wizardStepBody(stepId);
    switch (body.view) {
    case WizardStepView::welcome:
        _body = new WelcomeStep(_controller, this);
        break;
    case WizardStepView::provider:
        _body = new ProviderStep(_controller, this);
        break;
    case WizardStepView::configureRemote:
        _body = new ConfigureRemoteStep(_controller, this);
        break;
    case WizardStepView::verify:
        _body = new VerifyStep(_controller, _actions.context, this);
        break;
    case WizardStepView::done:
        _body = new DoneStep(_controller, _actions.close, _actions.context, this);
        break;
    case WizardStepView::source:
        // One class serves the source, destination and browse steps; the kind passed in tells it
        // which role it plays.
        _body = new WizardRemotePathStep(_controller, WizardRemotePathKind::source, this);
        break;
    case WizardStepView::dest:
        _body = new WizardRemotePathStep(_controller, WizardRemotePathKind::dest, this);
        break;
    case WizardStepView::browsePath:
        _body = new WizardRemotePathStep(_controller, WizardRemotePathKind::browse, this);
        break;
    case WizardStepView::operationOptions:
        _body = new OperationOptionsStep(_controller, this);
        break;
    case WizardStepView::compareReview:
        _body = new CompareReviewStep(_controller, this);
        break;
    case WizardStepView::dryrun:
        _body = new DryrunStep(_controller, this);
        break;
    case WizardStepView::mountPath:
        _body = new MountPathStep(_controller, this);
        break;
    case WizardStepView::mountPoint:
        _body = new MountPointStep(_controller, this);
        break;
    case WizardStepView::mountOptions:
        _body = new MountOptionsStep(_controller, this);
        break;
    case WizardStepView::mountReview:
        _body = new MountReviewStep(_controller, this);
        break;
    case WizardStepView::execute:
        // A step body without a time limit of its own gets 60 seconds per stage.
        _body = new ExecuteStep(_controller, body.stageTimeLimit.value_or(std::chrono::seconds(60)), this);
        break;
    case WizardStepView::cryptSource:
        _body = new CryptSourceStep(_controller, this);
        break;
    case WizardStepView::cryptCreate:
        _body = new CryptCreateStep(_controller, this);
        break;
    case WizardStepView::cryptOptions:
        _body = new CryptOptionsStep(_controller, this);
        break;
    case WizardStepView::cryptReview:
        _body = new CryptReviewStep(_controller, this);
        break;
    default: {
        // Views of steps this window does not offer yet show their id.
        const WizardTheme theme = WizardTheme::current();
        auto* box = new QLabel(body.placeholderText(), this);
        box->setObjectName(QStringLiteral("wizardStepPlaceholder"));
        box->setAlignment(Qt::AlignCenter);
        box->setFont(WizardTheme::mono(14));
        box->setStyleSheet(QStringLiteral("color: %1; background: %2; margin: 24px; border-radius: 8px;")
                               .arg(WizardTheme::css(theme.textMuted), WizardTheme::css(theme.border)));
        _body = box;
        break;
    }
    }
    // Each branch above has set _body to a new child of the scaffold, so it is not null here. Qt's
    // layout would show the added child through a queued call, which is later than the steps need.
    _bodyHolder->addWidget(_body);
    // Shown at once, so that a step's work after its first frame finds it shown.
    _body->show();
}

// Turns an empty step widget into a scrolling page and returns the column its rows go into. The
// step must not have a layout yet, because a widget accepts just one. The name also becomes a
// style sheet selector, so it has to be a valid identifier without spaces.
QVBoxLayout* wizardScrollingColumn(QWidget* step, const QString& contentName)
{
    auto* outer = new QVBoxLayout(step);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(step);
    // Lets the content follow the width of the view, so that rows wrap or stretch with the window
    // and scrolling starts when their minimum size no longer fits.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    outer->addWidget(scroll);
    auto* content = new QWidget;
    content->setObjectName(contentName);
    // The id selector limits the transparent background to the content widget; a bare rule would
    // also reach the step's child widgets.
    content->setStyleSheet(QStringLiteral("#%1 { background: transparent; }").arg(contentName));
    // The content was made without a parent; the scroll area takes ownership of it here.
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 24, 28, 24);
    column->setSpacing(16);
    // No stretch is added at the end, so a step that wants its rows kept together at the top has
    // to add one after its last row.
    return column;
}

} // namespace cirrodesk
