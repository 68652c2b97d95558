/*
 * Draws a clickable step mark by hand and reserves room for its widest look. setState() stores two
 * flags and asks for a repaint, and paintEvent() derives colours, pen, brush and fonts from them.
 * The size hint ignores the flags, so a change of step asks for no new size.
 */
#include "ui/jobs/step_indicator.h"

#include "ui/theme/app_theme.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace cirrodesk {

StepIndicator::StepIndicator(int number, const QString& title, QWidget* parent)
    : QAbstractButton(parent)
    , _number(number)
    , _title(title)
{
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
}

void StepIndicator::setState(bool current, bool completed)
{
    _current = current;
    _completed = completed;
    update();
}

QSize StepIndicator::sizeHint() const
{
    // Room for the title in the current step's larger bold face.
    QFont titleFont = font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.1);
    // The title starts at 44, past the circle that ends at 34, and 8 is spare on the right. A
    // title 150 wide gives 44 + 150 + 8 = 202, while one 100 wide gives 152 and is raised to 170.
    return { std::max(170, 44 + QFontMetrics(titleFont).horizontalAdvance(_title) + 8), 36 };
}

QSize StepIndicator::minimumSizeHint() const
{
    // A layout cannot shrink the mark below the width at which the bold title fits.
    return sizeHint();
}

void StepIndicator::paintEvent(QPaintEvent*)
{
    const AppTheme& theme = AppTheme::current();
    const QColor accent = theme.color(ColorRole::primary);
    const QColor text = theme.color(ColorRole::onSurface);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (_current)
        painter.fillRect(QRect(0, 4, 3, height() - 8), accent);
    const QRectF circle(12, (height() - 22) / 2.0, 22, 22);
    painter.setPen(QPen(_current || _completed ? accent : text.lighter(160), 1.5));
    painter.setBrush(_current ? accent : Qt::transparent);
    painter.drawEllipse(circle);
    QFont font = this->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    painter.setFont(font);
    painter.setPen(_current ? theme.color(ColorRole::onPrimary) : text);
    painter.drawText(circle, Qt::AlignCenter, QString::number(_number));
    QFont titleFont = this->font();
    if (_current) {
        titleFont.setBold(true);
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.1);
    }
    painter.setFont(titleFont);
    QColor titleColour = text;
    if (!_current && !_completed)
        titleColour.setAlphaF(0.5);
    painter.setPen(titleColour);
    painter.drawText(QRectF(44, 0, width() - 48, height()), Qt::AlignVCenter | Qt::AlignLeft, _title);
}

} // namespace cirrodesk
