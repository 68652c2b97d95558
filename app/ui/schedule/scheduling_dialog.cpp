/*
 * Lays out the schedule dialog in one row of fixed size: the field texts, a painted arrow figure,
 * the month calendar and the run list. SchedulingDialog::show picks the parent window, builds the
 * body and hands it to showClosableDialog. The body works on its own copy of the preview, so a
 * month pick goes through selectMonth, which moves the selected tab and focused day, refills the
 * calendar panel and only then tells the caller. The field texts and run times are filled in once,
 * by the constructor.
 */
#include "ui/schedule/scheduling_dialog.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/custom_dialog.h"
#include "ui/components/dialogs.h"
#include "ui/schedule/cron_field_input.h"
#include "ui/schedule/schedule_preview_views.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

constexpr int kSchedulingDialogWidth = 950;
constexpr int kSchedulingDialogHeight = 340;

// The arrow of the figure.
class SchedulingArrow : public QWidget {
public:
    explicit SchedulingArrow(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(120, 2);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colour is read at each paint, so the arrow follows a change of palette.
        ArrowPainter(palette().color(QPalette::WindowText)).paint(painter, size());
    }
};

QLabel* schedulingFigureText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSize(16);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel* schedulingDialogHeading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    font.setUnderline(true);
    label->setFont(font);
    return label;
}

} // namespace

// The line stops at the head's notch, 10 short of the tip, so that its blunt end does not stick
// out past the point. For 120 x 2 it runs from (0, 1) to (110, 1) and the tip is at (120, 1). save
// and restore give the caller its own pen and brush back.
void ArrowPainter::paint(QPainter& painter, QSize size) const
{
    const qreal w = size.width();
    const qreal h = size.height();
    painter.save();
    painter.setPen(QPen(_color, h));
    painter.drawLine(QPointF(0, h / 2), QPointF(w - 10, h / 2));
    QPainterPath head;
    head.moveTo(w - 10, h / 2);
    head.lineTo(w - 20, -5);
    head.lineTo(w, h / 2);
    head.lineTo(w - 20, h + 5);
    head.closeSubpath();
    // Without a pen the head is only filled; an outline would push its corners outwards.
    painter.setPen(Qt::NoPen);
    painter.setBrush(_color);
    painter.drawPath(head);
    painter.restore();
}

SimulatedScheduleWidget::SimulatedScheduleWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(12);
    layout->addWidget(schedulingFigureText(QStringLiteral("Simulated"), this));
    layout->addWidget(new SchedulingArrow(this), 0, Qt::AlignCenter);
    layout->addWidget(schedulingFigureText(QStringLiteral("Schedule"), this));
}

SchedulingDialog::SchedulingDialog(const CronFieldTexts& fields, const SchedulePreview& preview,
                                   std::function<void(int)> onSelectMonth, QWidget* parent)
    : QWidget(parent)
    , _preview(preview)
    , _onSelectMonth(std::move(onSelectMonth))
    , _selectedTab(preview.selectedTab)
    , _focusedDay(preview.focusedDay)
{
    const AppLocalizations& l = textsOf(this);
    setFixedSize(kSchedulingDialogWidth, kSchedulingDialogHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto* settings = new QWidget(this);
    auto* settingsLayout = new QVBoxLayout(settings);
    settingsLayout->setContentsMargins(0, 0, 0, 0);
    settingsLayout->addWidget(schedulingDialogHeading(l.schedulingSettings(), settings));
    // The order here is also the order of _fields, and so of fieldEdits(): minute, hour, day of
    // week, day of month, month.
    const QList<std::tuple<QString, QString, CronFieldBounds>> rows {
        { l.schedulingMinute(), fields.minutes, kCronMinuteBounds },
        { l.schedulingHour(), fields.hours, kCronHourBounds },
        { l.schedulingDayOfWeek(), fields.daysOfWeek, kCronDayOfWeekBounds },
        { l.schedulingDayOfMonth(), fields.daysOfMonth, kCronDayOfMonthBounds },
        { l.schedulingMonth(), fields.months, kCronMonthBounds },
    };
    for (const auto& [label, text, bounds] : rows) {
        auto* field = new QLineEdit(text);
        _fields.append(field);
        settingsLayout->addWidget(buildNumberInputField(label, field, bounds.min, bounds.max, true, false, settings));
    }
    settingsLayout->addStretch(1);
    layout->addWidget(settings);

    layout->addWidget(new SimulatedScheduleWidget(this));

    _calendarPanel = new ScheduleCalendarPanel(true, this);
    connect(_calendarPanel, &ScheduleCalendarPanel::monthSelected, this, &SchedulingDialog::selectMonth);
    // The only column with a stretch factor, so it takes the width that the others leave of the
    // fixed 950 pixels.
    layout->addWidget(_calendarPanel, 1);

    auto* runs = new QWidget(this);
    auto* runsLayout = new QVBoxLayout(runs);
    runsLayout->setContentsMargins(0, 0, 0, 0);
    runsLayout->addSpacing(12);
    _runTable = new ScheduleRunTable(true, runs);
    _runTable->setRunTimes(preview.nextRunTimes);
    runsLayout->addWidget(_runTable, 1);
    runsLayout->addSpacing(12);
    layout->addWidget(runs);

    _calendarPanel->setPreview(preview.calendarMonths, preview.calendarYears, _selectedTab, _focusedDay,
                               preview.markedDays);
}

// Runs when the panel reports a tab. With three months the indexes 0 to 2 pass; a negative or
// larger one changes nothing and the caller is not told.
void SchedulingDialog::selectMonth(int index)
{
    if (index < 0 || index >= _preview.calendarMonths.size())
        return;
    _selectedTab = index;
    // Coming back to the first tab focuses its calendarMonths entry, not the focusedDay the dialog
    // was opened with.
    _focusedDay = _preview.calendarMonths[index];
    _calendarPanel->setPreview(_preview.calendarMonths, _preview.calendarYears, _selectedTab, _focusedDay,
                               _preview.markedDays);
    // The callback may be empty, and calling an empty std::function throws. It runs last, so that
    // selectedTab() and focusedDay() already give the new month when it asks.
    if (_onSelectMonth)
        _onSelectMonth(index);
}

QDialog* SchedulingDialog::show(QWidget* context, const CronFieldTexts& fields, const SchedulePreview& preview,
                                std::function<void(int)> onSelectMonth)
{
    // With a context, its top-level window supplies both the texts and the dialog's parent;
    // without one the main page does.
    QWidget* parent = context ? context->window() : DialogPresenter::mainPage();
    const AppLocalizations& l = textsOf(parent);
    auto* body = new SchedulingDialog(fields, preview, std::move(onSelectMonth));
    auto* close = new CustomFilledButton(l.close(), {});
    return showClosableDialog(CustomDialog::titleLabel(l.jobScheduleInformation()), body, close, parent,
                              QStringLiteral("schedulingDialog"));
}

} // namespace cirrodesk
