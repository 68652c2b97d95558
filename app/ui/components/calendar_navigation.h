#pragma once

// A calendar's month and year steps as buttons of our own. The calendar's own
// navigation bar offers buttons a screen reader reads by their digits ("12",
// "2026") or not at all; these say what they do, in the interface language.

class QCalendarWidget;
class QWidget;

namespace cirrodesk {

// Hides the calendar's own navigation bar and returns a row to put above it:
// previous year, previous month, the month shown, next month, next year. The
// row follows the calendar's page and its date range.
QWidget* namedCalendarNavigation(QCalendarWidget* calendar, QWidget* parent);

} // namespace cirrodesk
