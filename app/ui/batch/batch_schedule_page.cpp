#include "ui/batch/batch_schedule_page.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "batch/batch_workspace_state.h"
#include "ui/components/app_icons.h"
#include "ui/schedule/scheduling_widget.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/theme_style.h"

#include <QCheckBox>
#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

QFrame* schedulePageBox(QWidget* parent)
{
    const AppTheme& theme = AppTheme::current();
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("batchScheduleBox"));
    box->setStyleSheet(QStringLiteral("QFrame#batchScheduleBox{background:%1;border:1px solid %2;border-radius:16px;}")
                           .arg(colourCss(theme.color(ColorRole::surfaceContainerLow)),
                                colourCss(theme.color(ColorRole::outlineVariant))));
    return box;
}

} // namespace

// ---- the page -------------------------------------------------------------------------------

BatchSchedulePage::BatchSchedulePage(BatchWorkspaceState* state, QWidget* parent)
    : QWidget(parent)
    , _workspace(state)
{
    const AppLocalizations& l = textsOf(state);
    const AppTheme& theme = AppTheme::current();
    setObjectName(QStringLiteral("batchScheduleSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 16);
    layout->setSpacing(12);

    QFrame* first = schedulePageBox(this);
    auto* firstLayout = new QVBoxLayout(first);
    firstLayout->setContentsMargins(24, 14, 24, 14);
    firstLayout->setSpacing(4);
    auto* switchRow = new QHBoxLayout();
    switchRow->setSpacing(10);
    _switch = new QCheckBox(first);
    _switch->setObjectName(QStringLiteral("batchScheduleSwitch"));
    _switch->setCursor(Qt::PointingHandCursor);
    // Named for what it switches; its checked state says whether it is on.
    _switch->setAccessibleName(l.batchSchedule());
    switchRow->addWidget(_switch);
    _state = new QLabel(first);
    _state->setObjectName(QStringLiteral("batchScheduleState"));
    _state->setTextFormat(Qt::PlainText);
    _state->setFont(theme.font(14, QFont::DemiBold));
    _state->setStyleSheet(QStringLiteral("border:none;background:transparent;"));
    switchRow->addWidget(_state);
    switchRow->addStretch(1);
    firstLayout->addLayout(switchRow);
    _description = new QLabel(l.batchScheduleDescription(), first);
    _description->setObjectName(QStringLiteral("batchScheduleDescription"));
    _description->setTextFormat(Qt::PlainText);
    _description->setWordWrap(true);
    _description->setStyleSheet(QStringLiteral("border:none;background:transparent;color:%1;font-size:11px;")
                                    .arg(colourCss(AppColors::current().muted)));
    firstLayout->addWidget(_description);
    layout->addWidget(first);

    auto* second = schedulePageBox(this);
    _schedulingBox = second;
    auto* secondLayout = new QVBoxLayout(second);
    secondLayout->setContentsMargins(8, 8, 8, 8);
    auto* cronTitle = new QLabel(l.batchCronSchedule(), second);
    cronTitle->setObjectName(QStringLiteral("batchCronScheduleTitle"));
    cronTitle->setTextFormat(Qt::PlainText);
    cronTitle->setFont(theme.font(14, QFont::DemiBold));
    cronTitle->setStyleSheet(QStringLiteral("border:none;background:transparent;"));
    secondLayout->addWidget(cronTitle);
    _scheduling = new SchedulingWidget({ false, false, false }, second);
    _scheduling->setObjectName(QStringLiteral("batchScheduling"));
    // The view scrolls inside the editor's own scroll area: it takes the
    // height of its content.
    if (auto* inner = _scheduling->findChild<QScrollArea*>(); inner && inner->widget())
        _scheduling->setMinimumHeight(inner->widget()->sizeHint().height() + 4);
    secondLayout->addWidget(_scheduling);
    layout->addWidget(second);
    layout->addStretch(1);

    if (state)
        _scheduling->setFields(state->scheduleInputs());
    const QPointer<BatchWorkspaceState> owner = state;
    connect(_switch, &QCheckBox::toggled, this, [owner](bool checked) {
        if (owner)
            owner->setScheduleEnabled(checked);
    });
    for (QLineEdit* field : { _scheduling->minutesField(), _scheduling->hoursField(), _scheduling->daysOfWeekField(),
                              _scheduling->daysOfMonthField(), _scheduling->monthsField() })
        connect(field, &QLineEdit::textChanged, this, [this] {
            if (_workspace && !_syncing)
                _workspace->setScheduleInputs(_scheduling->fields());
        });
    connect(_scheduling, &SchedulingWidget::simulateRequested, this, &BatchSchedulePage::previewRequested);
    connect(_scheduling, &SchedulingWidget::monthSelected, this, [owner](int index) {
        if (owner)
            owner->selectScheduleMonth(index);
    });
    sync();
}

void BatchSchedulePage::sync()
{
    if (!_workspace)
        return;
    const AppLocalizations& l = textsOf(_workspace.data());
    const bool on = _workspace->scheduleEnabled();
    if (_switch->isChecked() != on) {
        const QSignalBlocker quiet(_switch);
        _switch->setChecked(on);
    }
    _state->setText(on ? l.batchScheduleEnabled() : l.batchScheduleDisabled());
    _description->setVisible(!on);
    _schedulingBox->setVisible(on);
    // The inputs change only from the outside here (a tidy on Simulate or a
    // save, a load): the user's own typing is already in them.
    if (_scheduling->fields() != _workspace->scheduleInputs()) {
        _syncing = true;
        _scheduling->setFields(_workspace->scheduleInputs());
        _syncing = false;
    }
    _scheduling->setPreview(_workspace->schedulePreview());
}

// ---- the indicator ----------------------------------------------------------------------------

BatchScheduleIndicator::BatchScheduleIndicator(QWidget* parent)
    : QPushButton(parent)
{
    setObjectName(QStringLiteral("batchScheduleIndicator"));
    setCursor(Qt::PointingHandCursor);
    // A long summary is cut rather than widening the bar.
    setMinimumWidth(40);
    setMaximumWidth(240);
}

void BatchScheduleIndicator::showSchedule(bool enabled, const QString& summary, const QString& tooltip)
{
    // Every redraw of the workspace comes here: only what changed is set,
    // as each of these draws the button (and the icon and style lay it out)
    // again.
    const AppTheme& theme = AppTheme::current();
    const QColor colour = enabled ? theme.textColor(ColorRole::primary) : theme.color(ColorRole::onSurfaceVariant);
    QColor fill = colour;
    fill.setAlpha(enabled ? 30 : 16);
    const QVariant iconColour = property("scheduleIconColour");
    if (!iconColour.isValid() || iconColour.value<QColor>() != colour) {
        setIcon(appIcon(AppIcon::clock, colour, 14));
        setProperty("scheduleIconColour", colour);
    }
    if (text() != summary)
        setText(summary);
    if (toolTip() != tooltip)
        setToolTip(tooltip);
    setProperty("scheduleOn", enabled);
    restyleIfChanged(this, QStringLiteral("QPushButton{background:%1;color:%2;border:1px solid %3;border-radius:12px;"
                                          "padding:3px 10px;font-weight:bold;}")
                               .arg(colourCss(fill), colourCss(colour),
                                    colourCss(enabled ? colour : theme.color(ColorRole::outlineVariant))));
}

} // namespace cirrodesk
