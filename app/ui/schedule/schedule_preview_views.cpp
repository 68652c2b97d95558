/*
 * Shows when a schedule will run: month tabs over a calendar with the run days circled, and a
 * table of the next run times. The widgets work out no runs themselves; the caller passes months,
 * marked days and times through setPreview and setRunTimes, and each call replaces what was shown
 * before. A click on a month tab does not turn the page itself but goes out as monthSelected, and
 * setPreview then sets the tabs, the circles and the page together.
 */
#include "ui/schedule/schedule_preview_views.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/components/calendar_navigation.h"
#include "ui/theme/app_colors.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTableWidget>
#include <QTextCharFormat>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

// The constructor creates an item for each of these rows and setRunTimes fills the same number, so
// it can use item() without a null check.
constexpr int kScheduleRunRows = 10;

QLabel* schedulePreviewTitle(const QString& text, bool underlined, QWidget* parent)
{
    auto* title = new QLabel(text, parent);
    if (underlined) {
        QFont font = title->font();
        font.setBold(true);
        font.setUnderline(true);
        title->setFont(font);
    }
    return title;
}

} // namespace

// March 2025 reads "03" while the calendar covers one year and "2025-03" from two years on, where
// the month alone would be ambiguous.
QString scheduleMonthTabLabel(const QDate& month, int calendarYearCount)
{
    return month.toString(calendarYearCount < 2 ? QStringLiteral("MM") : QStringLiteral("yyyy-MM"));
}

ScheduleCalendar::ScheduleCalendar(QWidget* parent)
    : QCalendarWidget(parent)
{
    // The range is fixed at construction: a calendar made in 2025 runs from 2025-01-01 to
    // 2125-12-31.
    const int year = QDate::currentDate().year();
    setMinimumDate(QDate(year, 1, 1));
    setMaximumDate(QDate(year + 100, 12, 31));
    setSelectionMode(QCalendarWidget::NoSelection);
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    setGridVisible(false);
    // Today is drawn like every other day.
    setDateTextFormat(QDate::currentDate(), QTextCharFormat());
}

void ScheduleCalendar::setMarkedDays(const QSet<int>& markedDays)
{
    _markedDays = markedDays;
    updateCells();
}

void ScheduleCalendar::paintCell(QPainter* painter, const QRect& rect, QDate date) const
{
    // markedDays must hold keys made by runDayKey, or no day matches. A marked day is drawn wholly
    // by the code below, without the base class, so its number has to be painted here too.
    if (!_markedDays.contains(runDayKey(date))) {
        QCalendarWidget::paintCell(painter, rect, date);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Leaves 2 pixels on each side of the shorter edge: a cell of 30 by 24 gets a circle of 20.
    // Cells of 4 pixels or less give 0 instead of a negative size.
    const int diameter = std::max(0, std::min(rect.width(), rect.height()) - 4);
    QRect circle(0, 0, diameter, diameter);
    circle.moveCenter(rect.center());
    painter->setPen(Qt::NoPen);
    painter->setBrush(AppColors::current().infoBorder);
    painter->drawEllipse(circle);
    painter->setPen(palette().color(QPalette::Text));
    painter->drawText(rect, Qt::AlignCenter, QString::number(date.day()));
    painter->restore();
}

ScheduleCalendarPanel::ScheduleCalendarPanel(bool underlinedTitle, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(schedulePreviewTitle(textsOf(this).schedulingTimeTable(), underlinedTitle, this));
    _tabs = new QTabBar(this);
    _tabs->setObjectName(QStringLiteral("scheduleMonthTabs"));
    _tabs->setExpanding(false);
    _tabs->setDrawBase(false);
    layout->addWidget(_tabs);
    _calendar = new ScheduleCalendar(this);
    layout->addWidget(namedCalendarNavigation(_calendar, this));
    layout->addWidget(_calendar, 1);
    // tabBarClicked comes only from the user's clicks, also on the current tab, and not from
    // setCurrentIndex. A click beside the tabs gives -1.
    connect(_tabs, &QTabBar::tabBarClicked, this, [this](int index) {
        if (index >= 0)
            emit monthSelected(index);
    });
}

void ScheduleCalendarPanel::setPreview(const QList<QDate>& calendarMonths, const QList<QDate>& calendarYears,
                                       int selectedTab, const QDate& focusedDay, const QSet<int>& markedDays)
{
    // Removing and adding tabs changes the current one several times; the blocker keeps those
    // currentChanged signals from going out.
    const QSignalBlocker blocker(_tabs);
    while (_tabs->count() > 0)
        _tabs->removeTab(0);
    for (const QDate& month : calendarMonths) {
        const int tab = _tabs->addTab(scheduleMonthTabLabel(month, static_cast<int>(calendarYears.size())));
        // The tab shows the month's number; it is read as the month's name and year.
        _tabs->setAccessibleTabName(tab, _calendar->locale().toString(month, QStringLiteral("MMMM yyyy")));
    }
    // With an index out of range, such as -1, the first tab stays current, as QTabBar selects the
    // first one added.
    if (selectedTab >= 0 && selectedTab < _tabs->count())
        _tabs->setCurrentIndex(selectedTab);
    _tabs->setVisible(_tabs->count() > 0);
    _calendar->setMarkedDays(markedDays);
    const QDate shown = focusedDay.isValid() ? focusedDay : QDate::currentDate();
    _calendar->setCurrentPage(shown.year(), shown.month());
}

ScheduleRunTable::ScheduleRunTable(bool underlinedTitle, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(schedulePreviewTitle(textsOf(this).schedulingList(), underlinedTitle, this));
    _table = new QTableWidget(kScheduleRunRows, 2, this);
    _table->setAccessibleName(textsOf(this).listScheduledRuns());
    _table->setObjectName(QStringLiteral("scheduleRunTable"));
    _table->horizontalHeader()->hide();
    _table->verticalHeader()->hide();
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setSelectionMode(QAbstractItemView::NoSelection);
    _table->setFocusPolicy(Qt::NoFocus);
    // The time column is three times as wide as the number column.
    _table->setColumnWidth(0, 45);
    _table->setColumnWidth(1, 135);
    // Both columns and the frame fit exactly: with a frame of 1 pixel the width is 182.
    _table->setFixedWidth(45 + 135 + 2 * _table->frameWidth());
    for (int row = 0; row < kScheduleRunRows; ++row) {
        auto* number = new QTableWidgetItem(QString::number(row + 1));
        number->setTextAlignment(Qt::AlignCenter);
        _table->setItem(row, 0, number);
        _table->setItem(row, 1, new QTableWidgetItem());
    }
    layout->addWidget(_table, 1);
}

void ScheduleRunTable::setRunTimes(const QList<QDateTime>& nextRunTimes)
{
    // Walks the table's rows, not the list: with three times, rows 4 to 10 are blanked so that no
    // earlier times remain, and times past the tenth are left out.
    for (int row = 0; row < kScheduleRunRows; ++row) {
        const QString text
            = row < nextRunTimes.size() ? nextRunTimes[row].toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
        _table->item(row, 1)->setText(text);
    }
}

} // namespace cirrodesk
