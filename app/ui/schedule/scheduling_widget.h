#pragma once

// The scheduling section that the job editor and the batch editor embed: the
// enable box, the simple/advanced switch, the five cron fields or the simple
// panel, the Simulate button and the preview. It shows what its host computed
// and reports the user's actions through signals; the host keeps the
// schedule (the fields' texts, the mode, the preset, the preview) and sets
// each change back.

#include "jobs/cron_fields.h"
#include "jobs/schedule_preset.h"

#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace cirrodesk {

class ScheduleCalendarPanel;
class ScheduleRunTable;

enum class ScheduleUiMode { simple, advanced };

class SchedulingWidget : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // Show the "Enable schedule" box.
        bool showToggle = true;
        // Draw the section on the dialog card.
        bool inCard = true;
        // Offer the simple/advanced switch and the simple panel; without it
        // the five fields are always shown.
        bool modeSwitch = true;
    };

    explicit SchedulingWidget(Options options, QWidget* parent = nullptr);

    // Scheduling switched on: the box is ticked and Simulate works.
    void setScheduleEnabled(bool enabled);
    bool isScheduleEnabled() const { return _enabled; }
    void setUiMode(ScheduleUiMode mode);
    ScheduleUiMode uiMode() const { return _mode; }
    void setPreset(const SchedulePreset& preset);
    const SchedulePreset& preset() const { return _preset; }
    void setPreview(const SchedulePreview& preview);

    // The five field texts (the fields belong to the section; the host reads
    // and sets them, and tidies them with tidyScheduleController).
    CronFieldTexts fields() const;
    void setFields(const CronFieldTexts& fields);
    QLineEdit* minutesField() const { return _minutes; }
    QLineEdit* hoursField() const { return _hours; }
    QLineEdit* daysOfWeekField() const { return _daysOfWeek; }
    QLineEdit* daysOfMonthField() const { return _daysOfMonth; }
    QLineEdit* monthsField() const { return _months; }

    // The parts, for the host's layout and for tests.
    QCheckBox* toggle() const { return _toggle; }
    QPushButton* simulateButton() const { return _simulate; }
    QPushButton* modeButton(ScheduleUiMode mode) const;
    QWidget* fieldsPanel() const { return _fieldsPanel; }
    QWidget* simplePanel() const { return _simplePanel; }
    QComboBox* repeatBox() const { return _repeat; }
    QComboBox* intervalBox() const { return _interval; }
    QComboBox* hourBox() const { return _hour; }
    // The minute drop-down of the type shown (hourly, or daily and weekly).
    QComboBox* minuteBox() const;
    QPushButton* dayChip(int dayOfWeek) const { return _dayChips.value(dayOfWeek); }
    ScheduleCalendarPanel* calendarPanel() const { return _calendarPanel; }
    ScheduleRunTable* runTable() const { return _runTable; }

signals:
    void toggled(bool enabled);
    void monthSelected(int index);
    void simulateRequested();
    void modeChanged(ScheduleUiMode mode);
    // Every change made in the simple panel.
    void presetChanged(const SchedulePreset& preset);

private:
    QWidget* buildFieldsPanel();
    QWidget* buildSimplePanel();
    void showPreset();
    void showMode();
    void onDayChip(int day, bool selected);

    Options _options;
    bool _enabled = false;
    ScheduleUiMode _mode = ScheduleUiMode::advanced;
    SchedulePreset _preset;

    QCheckBox* _toggle = nullptr;
    QButtonGroup* _modeGroup = nullptr;
    QList<QPushButton*> _modeButtons;
    QWidget* _fieldsPanel = nullptr;
    QLineEdit* _minutes = nullptr;
    QLineEdit* _hours = nullptr;
    QLineEdit* _daysOfWeek = nullptr;
    QLineEdit* _daysOfMonth = nullptr;
    QLineEdit* _months = nullptr;
    QWidget* _simplePanel = nullptr;
    QComboBox* _repeat = nullptr;
    QWidget* _intervalRow = nullptr;
    QComboBox* _interval = nullptr;
    QWidget* _hourlyRow = nullptr;
    QComboBox* _hourlyMinute = nullptr;
    QWidget* _atRow = nullptr;
    QComboBox* _hour = nullptr;
    QComboBox* _atMinute = nullptr;
    QWidget* _daysRow = nullptr;
    QList<QPushButton*> _dayChips;
    QPushButton* _simulate = nullptr;
    ScheduleCalendarPanel* _calendarPanel = nullptr;
    ScheduleRunTable* _runTable = nullptr;
};

} // namespace cirrodesk
