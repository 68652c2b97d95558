#pragma once

// The read-only view of a job's schedule that the job manager opens: the five
// fields, the "Simulated Schedule" figure, the month tabs with the calendar
// and the first 10 run times.

#include "jobs/cron_fields.h"

#include <QWidget>

#include <functional>

class QDialog;
class QLineEdit;

namespace cirrodesk {

class ScheduleCalendarPanel;
class ScheduleRunTable;

// The arrow of the figure, in one colour.
class ArrowPainter {
public:
    explicit ArrowPainter(QColor color)
        : _color(color)
    {
    }
    // A line from (0, h/2) to (w - 10, h/2) of width h, then a filled head
    // with the corners (w - 10, h/2), (w - 20, -5), (w, h/2), (w - 20, h + 5).
    void paint(QPainter& painter, QSize size) const;

private:
    QColor _color;
};

// "Simulated", the arrow (120 x 2), "Schedule": fixed English texts.
class SimulatedScheduleWidget : public QWidget {
    Q_OBJECT
public:
    explicit SimulatedScheduleWidget(QWidget* parent = nullptr);
};

class SchedulingDialog : public QWidget {
    Q_OBJECT
public:
    // The dialog body; the selected month starts at the given tab and day.
    SchedulingDialog(const CronFieldTexts& fields, const SchedulePreview& preview,
                     std::function<void(int)> onSelectMonth, QWidget* parent = nullptr);

    // Opens the dialog over the window of context (else the main page);
    // Close, Escape or a click beside it closes it.
    static QDialog* show(QWidget* context, const CronFieldTexts& fields, const SchedulePreview& preview,
                         std::function<void(int)> onSelectMonth);

    int selectedTab() const { return _selectedTab; }
    QDate focusedDay() const { return _focusedDay; }
    ScheduleCalendarPanel* calendarPanel() const { return _calendarPanel; }
    ScheduleRunTable* runTable() const { return _runTable; }
    QList<QLineEdit*> fieldEdits() const { return _fields; }

private:
    void selectMonth(int index);

    SchedulePreview _preview;
    std::function<void(int)> _onSelectMonth;
    int _selectedTab;
    QDate _focusedDay;
    QList<QLineEdit*> _fields;
    ScheduleCalendarPanel* _calendarPanel;
    ScheduleRunTable* _runTable;
};

} // namespace cirrodesk
