/*
 * Builds the schedule editing section and keeps its controls in step with the state the host sets.
 * Clicks and picks go out as signals and do not themselves change _enabled, _mode or _preset; the
 * host answers through setScheduleEnabled, setUiMode and setPreset, which store the value and
 * redraw. Without an answer the controls fall back to the stored state. The cron texts are the
 * exception: they live in the line edits, which fields() and setFields() read and write directly.
 * The simple panel and the mode buttons exist only with the modeSwitch option, so code that
 * touches them has to allow for null.
 */
#include "ui/schedule/scheduling_widget.h"

#include "l10n/app_localizations.h"
#include "l10n/interface_dates.h"
#include "l10n/texts.h"
#include "ui/components/custom_dialog.h"
#include "ui/schedule/cron_field_input.h"
#include "ui/schedule/schedule_preview_views.h"
#include "ui/components/mnemonic_text.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

constexpr int kSchedulingSimpleLabelWidth = 140;
constexpr int kSchedulingPreviewMaxWidth = 720;
// The standing choices of the interval box. showPreset takes their number as the count of entries
// to keep, so the box must be filled from this array alone.
constexpr int kSchedulingIntervals[] = { 1, 5, 10, 15, 20, 30 };

// Pads with zeros to two places: 5 gives "05" and 30 gives "30".
QString schedulingTwoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

// A row of the simple panel: its label and ":" in the fixed-width column,
// then the controls. A row's only control is named by the label; where a row
// holds several, each has its own name and the label describes them.
QWidget* schedulingSimpleRow(const QString& label, const QList<QWidget*>& controls, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    auto* caption = new QLabel(label + QStringLiteral(":"), row);
    caption->setFixedWidth(kSchedulingSimpleLabelWidth);
    layout->addWidget(caption);
    for (QWidget* control : controls) {
        // The controls arrive without a parent; from here on the row owns them.
        control->setParent(row);
        // The size decides which accessible text is set. The time row passes three widgets (hour,
        // colon, minute), so its label becomes their description and the names set beforehand
        // stay.
        if (controls.size() == 1)
            control->setAccessibleName(label);
        else
            control->setAccessibleDescription(label);
        layout->addWidget(control);
    }
    layout->addStretch(1);
    return row;
}

// A drop-down of the minutes 0, 5 ... 55.
QComboBox* schedulingMinuteBox()
{
    // The text is padded but the item data is the plain number ("05" carries 5), because boxes are
    // read and set by their data.
    auto* box = new QComboBox();
    for (int minute = 0; minute < 60; minute += 5)
        box->addItem(schedulingTwoDigits(minute), minute);
    return box;
}

// Selects the entry whose data is value. If there is none, findData gives -1 and the box shows no
// selection. The blocker keeps listeners of the box from taking this for a change to report.
void schedulingShowValue(QComboBox* box, int value)
{
    const QSignalBlocker blocker(box);
    box->setCurrentIndex(box->findData(value));
}

} // namespace

SchedulingWidget::SchedulingWidget(Options options, QWidget* parent)
    : QWidget(parent)
    , _options(options)
{
    const AppLocalizations& l = textsOf(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);

    if (_options.showToggle) {
        _toggle = new QCheckBox(noMnemonic(l.schedulingToggleText()), content);
        // clicked comes only from a click, not from setChecked. If the section is off and the user
        // ticks the box, it goes back to unticked and toggled(true) is sent; the tick appears once
        // the host calls setScheduleEnabled(true). The blocker covers only the box, so toggled
        // still gets out.
        connect(_toggle, &QCheckBox::clicked, this, [this](bool checked) {
            // The box shows the host's answer, not the click.
            const QSignalBlocker blocker(_toggle);
            _toggle->setChecked(_enabled);
            emit toggled(checked);
        });
        layout->addWidget(_toggle);
    }

    if (_options.modeSwitch) {
        auto* modes = new QWidget(content);
        auto* modeLayout = new QHBoxLayout(modes);
        modeLayout->setContentsMargins(0, 0, 0, 0);
        modeLayout->setSpacing(0);
        _modeGroup = new QButtonGroup(this);
        _modeGroup->setExclusive(true);
        // The order must match the values of ScheduleUiMode (simple 0, advanced 1): modeButton()
        // and showMode() use the mode as an index into _modeButtons.
        const QList<QPair<ScheduleUiMode, QString>> segments { { ScheduleUiMode::simple, l.schedulingSimpleMode() },
                                                               { ScheduleUiMode::advanced, l.schedulingAdvancedMode() } };
        for (const auto& [mode, label] : segments) {
            auto* button = new QPushButton(noMnemonic(label), modes);
            button->setCheckable(true);
            _modeGroup->addButton(button, static_cast<int>(mode));
            _modeButtons.append(button);
            modeLayout->addWidget(button);
        }
        modeLayout->addStretch(1);
        // The click has already checked the new button, so showMode first puts the check back on
        // _mode. A host that calls setUiMode while handling modeChanged then has the last word. A
        // click on the current mode sends nothing.
        connect(_modeGroup, &QButtonGroup::idClicked, this, [this](int id) {
            const auto mode = static_cast<ScheduleUiMode>(id);
            showMode();
            if (mode != _mode)
                emit modeChanged(mode);
        });
        layout->addWidget(modes);
    }

    _fieldsPanel = buildFieldsPanel();
    _fieldsPanel->setParent(content);
    layout->addWidget(_fieldsPanel);
    // Without the switch _simplePanel stays null, and so do the boxes and rows in it; setPreset
    // then only stores its value.
    if (_options.modeSwitch) {
        _simplePanel = buildSimplePanel();
        _simplePanel->setParent(content);
        layout->addWidget(_simplePanel);
    }

    _simulate = new QPushButton(noMnemonic(l.schedulingSimulate()), content);
    _simulate->setObjectName(QStringLiteral("scheduleSimulate"));
    connect(_simulate, &QPushButton::clicked, this, [this] {
        if (_enabled)
            emit simulateRequested();
    });
    auto* simulateRow = new QHBoxLayout();
    simulateRow->addWidget(_simulate);
    simulateRow->addStretch(1);
    layout->addLayout(simulateRow);

    auto* preview = new QWidget(content);
    preview->setMaximumWidth(kSchedulingPreviewMaxWidth);
    auto* previewLayout = new QHBoxLayout(preview);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    previewLayout->setSpacing(16);
    _calendarPanel = new ScheduleCalendarPanel(false, preview);
    _runTable = new ScheduleRunTable(false, preview);
    previewLayout->addWidget(_calendarPanel, 1);
    previewLayout->addWidget(_runTable);
    // The index is just passed on. Nothing is redrawn for the new month until the host calls
    // setPreview.
    connect(_calendarPanel, &ScheduleCalendarPanel::monthSelected, this, &SchedulingWidget::monthSelected);
    layout->addWidget(preview);
    layout->addStretch(1);

    // The scroll area takes ownership of the widget it is given, with or without the card around
    // the content.
    if (_options.inCard) {
        auto* card = new CustomContainerInDlg(content, CustomContainerInDlg::cardDecoration());
        scroll->setWidget(card);
    } else {
        scroll->setWidget(content);
    }

    // These calls come last because they use the widgets built above. The panels also have parents
    // by now; setVisible(true) on a widget without one would open it as a separate window.
    setPreview({});
    showPreset();
    showMode();
    // With the box the section starts switched off until the host says otherwise. Without it the
    // user could not switch it on, so it starts enabled.
    setScheduleEnabled(!_options.showToggle);
}

// Creates the five line edits that fields(), setFields() and the field accessors rely on, so it
// has to run in the constructor whichever mode is shown.
QWidget* SchedulingWidget::buildFieldsPanel()
{
    const AppLocalizations& l = textsOf(this);
    auto* panel = new QWidget();
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* rows = new QVBoxLayout();
    _minutes = new QLineEdit();
    _hours = new QLineEdit();
    _daysOfWeek = new QLineEdit();
    _daysOfMonth = new QLineEdit();
    _months = new QLineEdit();
    rows->addWidget(buildNumberInputField(l.schedulingMinute(), _minutes, kCronMinuteBounds.min, kCronMinuteBounds.max));
    rows->addWidget(buildNumberInputField(l.schedulingHour(), _hours, kCronHourBounds.min, kCronHourBounds.max));
    rows->addWidget(buildNumberInputField(l.schedulingDayOfWeek(), _daysOfWeek, kCronDayOfWeekBounds.min,
                                          kCronDayOfWeekBounds.max));
    rows->addWidget(buildNumberInputField(l.schedulingDayOfMonth(), _daysOfMonth, kCronDayOfMonthBounds.min,
                                          kCronDayOfMonthBounds.max));
    rows->addWidget(buildNumberInputField(l.schedulingMonth(), _months, kCronMonthBounds.min, kCronMonthBounds.max));
    layout->addLayout(rows);
    auto* legend = new QLabel(l.schedulingLegends(), panel);
    legend->setObjectName(QStringLiteral("scheduleLegend"));
    // Plain text keeps Qt from guessing that the legend is rich text and reading characters in it
    // as markup.
    legend->setTextFormat(Qt::PlainText);
    legend->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(legend, 1);
    return panel;
}

// Builds the rows for all repeat types once; showPreset later shows those that fit the current
// type. Each handler sends a changed copy of _preset, whose copyWith takes type, interval, hour,
// minute and days by position.
QWidget* SchedulingWidget::buildSimplePanel()
{
    const AppLocalizations& l = textsOf(this);
    auto* panel = new QWidget();
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);

    _repeat = new QComboBox();
    _repeat->addItem(l.schedulingEveryXMinutes(), static_cast<int>(SchedulePresetType::everyXMinutes));
    _repeat->addItem(l.schedulingHourly(), static_cast<int>(SchedulePresetType::hourly));
    _repeat->addItem(l.schedulingDaily(), static_cast<int>(SchedulePresetType::daily));
    _repeat->addItem(l.schedulingWeekly(), static_cast<int>(SchedulePresetType::weekly));
    // activated is sent for picks by the user only, also when the same entry is picked again. The
    // setters therefore cause no presetChanged.
    connect(_repeat, &QComboBox::activated, this, [this](int index) {
        const auto type = static_cast<SchedulePresetType>(_repeat->itemData(index).toInt());
        emit presetChanged(_preset.copyWith(type));
        // Must follow the signal: a host that answers at once has set _preset by now, and the box
        // shows the new type. If it did not, a pick of daily over hourly jumps back to hourly.
        showPreset();
    });
    layout->addWidget(schedulingSimpleRow(l.schedulingRepeat(), { _repeat }, panel));

    _interval = new QComboBox();
    for (int interval : kSchedulingIntervals)
        _interval->addItem(QString::number(interval), interval);
    connect(_interval, &QComboBox::activated, this, [this](int index) {
        emit presetChanged(_preset.copyWith(std::nullopt, _interval->itemData(index).toInt()));
        showPreset();
    });
    _intervalRow = schedulingSimpleRow(l.schedulingIntervalMinutes(), { _interval }, panel);
    layout->addWidget(_intervalRow);

    // This box and _atMinute both edit the preset's one minute. showPreset sets both, so the value
    // carries over when the type changes.
    _hourlyMinute = schedulingMinuteBox();
    connect(_hourlyMinute, &QComboBox::activated, this, [this](int index) {
        emit presetChanged(_preset.copyWith(std::nullopt, std::nullopt, std::nullopt, _hourlyMinute->itemData(index).toInt()));
        showPreset();
    });
    _hourlyRow = schedulingSimpleRow(l.schedulingMinute(), { _hourlyMinute }, panel);
    layout->addWidget(_hourlyRow);

    _hour = new QComboBox();
    for (int hour = 0; hour < 24; ++hour)
        _hour->addItem(schedulingTwoDigits(hour), hour);
    connect(_hour, &QComboBox::activated, this, [this](int index) {
        emit presetChanged(_preset.copyWith(std::nullopt, std::nullopt, _hour->itemData(index).toInt()));
        showPreset();
    });
    _atMinute = schedulingMinuteBox();
    connect(_atMinute, &QComboBox::activated, this, [this](int index) {
        emit presetChanged(_preset.copyWith(std::nullopt, std::nullopt, std::nullopt, _atMinute->itemData(index).toInt()));
        showPreset();
    });
    // The row helper gives several controls only a description, so each of these needs its own
    // name here.
    _hour->setAccessibleName(l.schedulingHour());
    _atMinute->setAccessibleName(l.schedulingMinute());
    _atRow = schedulingSimpleRow(l.schedulingAtTime(), { _hour, new QLabel(QStringLiteral(" : ")), _atMinute }, panel);
    layout->addWidget(_atRow);

    QList<QWidget*> chips;
    const QLocale locale = interfaceLocale(l);
    // Days count from Sunday 0 to Saturday 6, so only Sunday needs mapping, to 7. A chip's index
    // in _dayChips is its day number, which dayChip() and showPreset depend on.
    for (int day = 0; day < 7; ++day) {
        // QLocale counts Monday 1 ... Sunday 7.
        auto* chip = new QPushButton(locale.dayName(day == 0 ? 7 : day, QLocale::ShortFormat));
        chip->setCheckable(true);
        chip->setAccessibleName(locale.dayName(day == 0 ? 7 : day, QLocale::LongFormat));
        connect(chip, &QPushButton::clicked, this, [this, day](bool selected) { onDayChip(day, selected); });
        _dayChips.append(chip);
        chips.append(chip);
    }
    _daysRow = schedulingSimpleRow(l.schedulingOnDays(), chips, panel);
    layout->addWidget(_daysRow);
    return panel;
}

// Edits a copy of the days and offers it to the host. With days {1, 3}, clicking chip 5 sends {1,
// 3, 5}; new days go at the end, so the list is not sorted. With days {1}, clicking chip 1 off
// leaves nothing: no signal is sent and showPreset checks the chip again.
void SchedulingWidget::onDayChip(int day, bool selected)
{
    QList<int> days = _preset.days;
    if (selected) {
        if (!days.contains(day))
            days.append(day);
    } else {
        days.removeAll(day);
    }
    // At least one day always stays selected.
    if (!days.isEmpty())
        emit presetChanged(_preset.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, days));
    showPreset();
}

// Gives null when the section was built without the mode switch, as the list is then empty.
QPushButton* SchedulingWidget::modeButton(ScheduleUiMode mode) const
{
    return _modeButtons.value(static_cast<int>(mode));
}

// The every-X-minutes type also gets _atMinute, although its row is hidden then. Without the
// simple panel the result is null.
QComboBox* SchedulingWidget::minuteBox() const
{
    return _preset.type == SchedulePresetType::hourly ? _hourlyMinute : _atMinute;
}

// Stores the answer of the host without sending toggled. Only the Simulate button is disabled; the
// fields and the simple panel can still be edited.
void SchedulingWidget::setScheduleEnabled(bool enabled)
{
    _enabled = enabled;
    if (_toggle) {
        const QSignalBlocker blocker(_toggle);
        _toggle->setChecked(enabled);
    }
    _simulate->setEnabled(enabled);
}

void SchedulingWidget::setUiMode(ScheduleUiMode mode)
{
    _mode = mode;
    showMode();
}

void SchedulingWidget::setPreset(const SchedulePreset& preset)
{
    _preset = preset;
    showPreset();
}

void SchedulingWidget::setPreview(const SchedulePreview& preview)
{
    _calendarPanel->setPreview(preview.calendarMonths, preview.calendarYears, preview.selectedTab, preview.focusedDay,
                               preview.markedDays);
    _runTable->setRunTimes(preview.nextRunTimes);
}

CronFieldTexts SchedulingWidget::fields() const
{
    // Filled by position, with day of week before day of month. All five are strings, so a swapped
    // pair would still compile.
    return { _minutes->text(), _hours->text(), _daysOfWeek->text(), _daysOfMonth->text(), _months->text() };
}

void SchedulingWidget::setFields(const CronFieldTexts& fields)
{
    const QList<QPair<QLineEdit*, QString>> pairs { { _minutes, fields.minutes },
                                                    { _hours, fields.hours },
                                                    { _daysOfWeek, fields.daysOfWeek },
                                                    { _daysOfMonth, fields.daysOfMonth },
                                                    { _months, fields.months } };
    for (const auto& [field, text] : pairs) {
        // setText moves the cursor to the end and drops the selection and undo history, so a host
        // that sends back the text being typed must not trigger it. A text that differs is set
        // with signals on, so textChanged is sent.
        if (field->text() != text)
            field->setText(text);
    }
}

void SchedulingWidget::showMode()
{
    // Without the switch the fields stay visible even if setUiMode(simple) was called.
    const bool simple = _options.modeSwitch && _mode == ScheduleUiMode::simple;
    _fieldsPanel->setVisible(!simple);
    if (_simplePanel)
        _simplePanel->setVisible(simple);
    if (_modeGroup) {
        const QSignalBlocker blocker(_modeGroup);
        // The group is exclusive, so checking one button unchecks the other.
        _modeButtons.value(static_cast<int>(_mode))->setChecked(true);
    }
}

// Redraws the whole simple panel from _preset and is the one place that decides which rows are
// visible. It changes no stored value.
void SchedulingWidget::showPreset()
{
    if (!_simplePanel)
        return;
    schedulingShowValue(_repeat, static_cast<int>(_preset.type));
    // An interval stored by other means is shown as it is.
    {
        const QSignalBlocker blocker(_interval);
        // Drops the entry added for an earlier preset before looking for the current one. An
        // interval of 7 becomes a seventh entry after the six standing ones; when the preset
        // changes to 10, the 7 is removed and the standing 10 is selected.
        while (_interval->count() > static_cast<int>(std::size(kSchedulingIntervals)))
            _interval->removeItem(_interval->count() - 1);
        if (_interval->findData(_preset.interval) < 0)
            _interval->addItem(QString::number(_preset.interval), _preset.interval);
    }
    schedulingShowValue(_interval, _preset.interval);
    // The boxes hold steps of 5 only, so the minute is limited to 0 to 59 and rounded down: 37
    // shows as 35, 59 and 75 as 55, -3 as 0. _preset.minute itself keeps its value.
    const int minute = std::clamp(_preset.minute, 0, 59) / 5 * 5;
    schedulingShowValue(_hourlyMinute, minute);
    schedulingShowValue(_atMinute, minute);
    // An hour outside 0 to 23 has no entry and leaves the box without a selection.
    schedulingShowValue(_hour, _preset.hour);
    for (int day = 0; day < _dayChips.size(); ++day) {
        const QSignalBlocker blocker(_dayChips[day]);
        _dayChips[day]->setChecked(_preset.days.contains(day));
    }
    _intervalRow->setVisible(_preset.type == SchedulePresetType::everyXMinutes);
    _hourlyRow->setVisible(_preset.type == SchedulePresetType::hourly);
    // Daily and weekly share the time row; weekly adds the day chips below it.
    _atRow->setVisible(_preset.type == SchedulePresetType::daily || _preset.type == SchedulePresetType::weekly);
    _daysRow->setVisible(_preset.type == SchedulePresetType::weekly);
}

} // namespace cirrodesk
