/*
 * Replaces a calendar's navigation bar with a row of four step buttons around a month caption. A
 * click goes straight to the calendar's own page slots; the calendar then reports its new page,
 * and one refresh lambda rewrites the caption, the accessible names and the enabled state of the
 * buttons. The row keeps no month of its own, so it cannot disagree with the calendar about the
 * page.
 */
#include "ui/components/calendar_navigation.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"

#include <QCalendarWidget>
#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QToolButton>

namespace cirrodesk {

namespace {

QToolButton* calendarStepButton(Qt::ArrowType arrow, const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setArrowType(arrow);
    button->setAutoRaise(true);
    button->setToolTip(text);
    button->setAccessibleName(text);
    return button;
}

} // namespace

QWidget* namedCalendarNavigation(QCalendarWidget* calendar, QWidget* parent)
{
    const AppLocalizations& l = textsOf(parent);
    calendar->setNavigationBarVisible(false);
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("calendarNavigation"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* previousYear = calendarStepButton(Qt::LeftArrow, l.calendarPreviousYear(), QStringLiteral("calendarPreviousYear"), row);
    // The text-only style shows this sign in place of the arrow, which would look the same as the
    // month button's.
    previousYear->setText(QStringLiteral("«"));
    previousYear->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* previousMonth = calendarStepButton(Qt::LeftArrow, l.calendarPreviousMonth(), QStringLiteral("calendarPreviousMonth"), row);
    auto* shown = new QLabel(row);
    shown->setObjectName(QStringLiteral("calendarShownMonth"));
    shown->setAlignment(Qt::AlignCenter);
    auto* nextMonth = calendarStepButton(Qt::RightArrow, l.calendarNextMonth(), QStringLiteral("calendarNextMonth"), row);
    auto* nextYear = calendarStepButton(Qt::RightArrow, l.calendarNextYear(), QStringLiteral("calendarNextYear"), row);
    nextYear->setText(QStringLiteral("»"));
    nextYear->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(previousYear);
    layout->addWidget(previousMonth);
    layout->addWidget(shown, 1);
    layout->addWidget(nextMonth);
    layout->addWidget(nextYear);
    const auto refresh = [calendar, shown, previousYear, previousMonth, nextMonth, nextYear] {
        const QDate first(calendar->yearShown(), calendar->monthShown(), 1);
        shown->setText(calendar->locale().toString(first, QStringLiteral("MMMM yyyy")));
        // The calendar and its grid of days (its focus proxy) are read as
        // tables: each says the month it shows.
        calendar->setAccessibleName(shown->text());
        // The proxy is asked for at each refresh and may be null.
        if (QWidget* days = calendar->focusProxy())
            days->setAccessibleName(shown->text());
        const QDate minimum = calendar->minimumDate();
        const QDate maximum = calendar->maximumDate();
        // Both sides are the first of a month, so the day of the limit does not matter: with a
        // minimum of 15 March 2026 the button works on April and is off on March.
        previousMonth->setEnabled(first > QDate(minimum.year(), minimum.month(), 1));
        // A year step needs the same month a year away to be in range. With that minimum, February
        // 2027 would lead to February 2026, so the button is off there.
        previousYear->setEnabled(first.addYears(-1) >= QDate(minimum.year(), minimum.month(), 1));
        nextMonth->setEnabled(first < QDate(maximum.year(), maximum.month(), 1));
        nextYear->setEnabled(first.addYears(1) <= QDate(maximum.year(), maximum.month(), 1));
    };
    QObject::connect(previousYear, &QToolButton::clicked, calendar, &QCalendarWidget::showPreviousYear);
    QObject::connect(previousMonth, &QToolButton::clicked, calendar, &QCalendarWidget::showPreviousMonth);
    QObject::connect(nextMonth, &QToolButton::clicked, calendar, &QCalendarWidget::showNextMonth);
    QObject::connect(nextYear, &QToolButton::clicked, calendar, &QCalendarWidget::showNextYear);
    // The row is the context object, so the connection ends with the row and the lambda never
    // touches its deleted children.
    QObject::connect(calendar, &QCalendarWidget::currentPageChanged, row, refresh);
    // The signal comes only when the page changes, so the first state is filled in by hand.
    refresh();
    return row;
}

} // namespace cirrodesk
