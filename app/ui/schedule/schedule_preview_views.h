#pragma once

// The two halves of a schedule preview that the scheduling section and the
// schedule dialog share: the month tabs over a calendar with the run days
// marked, and the table of the first 10 run times.

#include "jobs/cron_fields.h"

#include <QCalendarWidget>
#include <QWidget>

class QTabBar;
class QTableWidget;

namespace cirrodesk {

// A month calendar in the interface language whose run days carry a filled
// circle; today looks like every other day.
class ScheduleCalendar : public QCalendarWidget {
    Q_OBJECT
public:
    explicit ScheduleCalendar(QWidget* parent = nullptr);
    void setMarkedDays(const QSet<int>& markedDays);
    const QSet<int>& markedDays() const { return _markedDays; }

protected:
    void paintCell(QPainter* painter, const QRect& rect, QDate date) const override;

private:
    QSet<int> _markedDays;
};

// "Time table for the first 3 months": one tab per calendar month ("MM", or
// "yyyy-MM" when the months span years) over the calendar of the focused day.
class ScheduleCalendarPanel : public QWidget {
    Q_OBJECT
public:
    // underlinedTitle: the dialog's bold, underlined title look.
    explicit ScheduleCalendarPanel(bool underlinedTitle = false, QWidget* parent = nullptr);

    void setPreview(const QList<QDate>& calendarMonths, const QList<QDate>& calendarYears, int selectedTab,
                    const QDate& focusedDay, const QSet<int>& markedDays);

    QTabBar* tabs() const { return _tabs; }
    ScheduleCalendar* calendar() const { return _calendar; }

signals:
    // The user picked the month tab of this index.
    void monthSelected(int index);

private:
    QTabBar* _tabs;
    ScheduleCalendar* _calendar;
};

// "Schedule for the first 10 runs": exactly 10 numbered rows, each with the
// run time of its rank ("yyyy-MM-dd HH:mm") or empty.
class ScheduleRunTable : public QWidget {
    Q_OBJECT
public:
    explicit ScheduleRunTable(bool underlinedTitle = false, QWidget* parent = nullptr);
    void setRunTimes(const QList<QDateTime>& nextRunTimes);
    QTableWidget* table() const { return _table; }

private:
    QTableWidget* _table;
};

// The label of the month tab of `month`.
QString scheduleMonthTabLabel(const QDate& month, int calendarYearCount);

} // namespace cirrodesk
