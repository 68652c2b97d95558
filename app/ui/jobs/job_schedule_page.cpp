/*
 * Ties the shared scheduling section to the job's editor state. Handlers of the section's signals
 * write the state and then set the section to match. The five cron fields are the common path:
 * loading, presets and the check put text into them, and their textChanged handler copies them
 * into the form through storeFields(). The preview is separate: it lives in _preview, is computed
 * only on request and is handed to the section whole.
 */
#include "ui/jobs/job_schedule_page.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/components/dialogs.h"
#include "ui/schedule/scheduling_widget.h"

#include <QDate>
#include <QLineEdit>
#include <QVBoxLayout>

namespace cirrodesk {

JobSchedulePage::JobSchedulePage(JobEditorState& state, QWidget* parent)
    : QWidget(parent)
    , _state(state)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The section scrolls by itself: it takes the whole page.
    _scheduling = new SchedulingWidget({ true, true, true }, this);
    layout->addWidget(_scheduling, 1);

    // The calendar offers this month and the two following until a preview
    // is computed.
    const QDate today = QDate::currentDate();
    // Counting from the first of the month keeps addMonths() on a first. On 15 November this gives
    // 1 November, 1 December and 1 January of the next year.
    const QDate first(today.year(), today.month(), 1);
    _preview.calendarMonths = { first, first.addMonths(1), first.addMonths(2) };
    _preview.focusedDay = today;
    _scheduling->setPreview(_preview);

    // textChanged reports changes made by code as well as typing, which is how loaded and preset
    // texts reach the form.
    for (QLineEdit* field : { _scheduling->minutesField(), _scheduling->hoursField(), _scheduling->daysOfWeekField(),
                              _scheduling->daysOfMonthField(), _scheduling->monthsField() })
        connect(field, &QLineEdit::textChanged, this, [this] { storeFields(); });
    connect(_scheduling, &SchedulingWidget::toggled, this, [this](bool enabled) {
        _state.form.enableScheduling = enabled;
        _scheduling->setScheduleEnabled(enabled);
    });
    // The preset is stored before applyPresetToFields() runs, because that method reads it from
    // the state. Picking a preset also turns scheduling on.
    connect(_scheduling, &SchedulingWidget::presetChanged, this, [this](const SchedulePreset& preset) {
        _state.schedulePreset = preset;
        _scheduling->setPreset(preset);
        applyPresetToFields();
        _state.form.enableScheduling = true;
        _scheduling->setScheduleEnabled(true);
    });
    // Going to the simple mode refills the fields from the preset, which replaces cron texts typed
    // by hand. Going to the advanced mode leaves them, so editing starts from the current
    // schedule.
    connect(_scheduling, &SchedulingWidget::modeChanged, this, [this](ScheduleUiMode mode) {
        _state.scheduleSimple = mode == ScheduleUiMode::simple;
        _scheduling->setUiMode(mode);
        if (_state.scheduleSimple)
            applyPresetToFields();
    });
    // The check runs first so that the preview uses the checked texts. If it empties all five, the
    // alert appears and previewSchedule() returns without computing.
    connect(_scheduling, &SchedulingWidget::simulateRequested, this, [this] {
        validateFields(true);
        previewSchedule();
    });
    connect(_scheduling, &SchedulingWidget::monthSelected, this, [this](int index) {
        if (index < 0 || index >= _preview.calendarMonths.size())
            return;
        _preview.selectedTab = index;
        _preview.focusedDay = _preview.calendarMonths[index];
        _scheduling->setPreview(_preview);
    });
    load();
}

void JobSchedulePage::load()
{
    const JobConfigForm& form = _state.form;
    _scheduling->setScheduleEnabled(form.enableScheduling);
    _scheduling->setUiMode(_state.scheduleSimple ? ScheduleUiMode::simple : ScheduleUiMode::advanced);
    _scheduling->setPreset(_state.schedulePreset);
    // The braces copy the five texts before a field is set. This matters because a changed field
    // calls storeFields(), which writes all five back into the form, including those not set yet.
    _scheduling->setFields({ form.minutes, form.hours, form.daysOfWeek, form.daysOfMonth, form.months });
}

// A preset supplies minutes, hours and days of the week. The other two fields are emptied, so a
// restriction left from the advanced mode does not narrow the preset.
void JobSchedulePage::applyPresetToFields()
{
    const CronFieldTexts preset = _state.schedulePreset.toCronFields();
    _scheduling->setFields({ preset.minutes, preset.hours, preset.daysOfWeek, QString(), QString() });
}

void JobSchedulePage::storeFields()
{
    const CronFieldTexts fields = _scheduling->fields();
    JobConfigForm& form = _state.form;
    form.minutes = fields.minutes;
    form.hours = fields.hours;
    form.daysOfWeek = fields.daysOfWeek;
    form.daysOfMonth = fields.daysOfMonth;
    form.months = fields.months;
}

bool JobSchedulePage::validateFields(bool warning)
{
    const CronFieldTexts fields = _scheduling->fields();
    const CronFieldTexts checked { validateCronFieldInput(fields.minutes), validateCronFieldInput(fields.hours),
                                   validateCronFieldInput(fields.daysOfWeek), validateCronFieldInput(fields.daysOfMonth),
                                   validateCronFieldInput(fields.months) };
    _scheduling->setFields(checked);
    // Stored explicitly, since setFields() causes no textChanged when the checked texts equal the
    // shown ones.
    storeFields();
    // One field with text is enough: with "30" in the minutes and the rest empty, the result is
    // true.
    const bool anyLeft = !(checked.minutes.isEmpty() && checked.hours.isEmpty() && checked.daysOfWeek.isEmpty()
                           && checked.daysOfMonth.isEmpty() && checked.months.isEmpty());
    if (!anyLeft && warning) {
        const AppLocalizations& l = textsOf(this);
        // "OK" is the same in every language here.
        showAlertDialog(QStringLiteral("OK"), l.schedulingPleaseEnterValidValuesForScheduling(), this, l.scheduling());
    }
    return anyLeft;
}

// Takes the field texts as they are, so validateFields() should run before it, as the simulate
// handler does.
void JobSchedulePage::previewSchedule()
{
    const CronFieldTexts fields = _scheduling->fields();
    if (fields.minutes.isEmpty() && fields.hours.isEmpty() && fields.daysOfWeek.isEmpty() && fields.daysOfMonth.isEmpty()
        && fields.months.isEmpty())
        return;
    const SchedulePreview computed = computeSchedulePreview(fields);
    // Run times and marked days are replaced even by empty lists, so those of an earlier schedule
    // do not stay on screen.
    _preview.nextRunTimes = computed.nextRunTimes;
    _preview.markedDays = computed.markedDays;
    // A schedule that never runs keeps the calendar's months.
    if (!computed.calendarMonths.isEmpty()) {
        _preview.calendarMonths = computed.calendarMonths;
        _preview.calendarYears = computed.calendarYears;
        // The list of months is new, and an old tab index could lie past its end.
        _preview.selectedTab = 0;
        _preview.focusedDay = computed.calendarMonths.first();
    }
    _scheduling->setPreview(_preview);
}

} // namespace cirrodesk
