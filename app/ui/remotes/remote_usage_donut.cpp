/*
 * Turns a remote's storage figures into percentages and paints them as a titled ring.
 * donutSections() computes the shares once, in the widget's constructor; paintEvent() derives the
 * ring from the current widget size on each paint and walks the sections with a running sum of the
 * percentages before them. Arcs and titles share one convention: one percent is 3.6 degrees,
 * clockwise from 3 o'clock.
 */
#include "ui/remotes/remote_usage_donut.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace cirrodesk {

namespace {

// Relative luminance as WCAG defines it: the channels are made linear and then weighted, which
// gives 0 for black and 1 for white.
double donutRelativeLuminance(const QColor& colour)
{
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

} // namespace

QColor remoteUsageUsedColour() { return QColor::fromRgba(0xFF80B9E2); }
QColor remoteUsageFreeColour() { return QColor::fromRgba(0xFF3DA35D); }
QColor remoteUsageOtherColour() { return QColor::fromRgba(0xFF9C6ADE); }

DonutGeometry donutGeometry(const QSizeF& box)
{
    DonutGeometry geometry;
    // Two pixels stay free around the ring. A box of 100 by 60 gives an outer radius of 28, a ring
    // of 11.76 and a hole of 16.24; the shorter side must be at least 40 for a ring to be drawn.
    geometry.outerRadius = std::min(box.width(), box.height()) / 2 - 2;
    geometry.ringWidth = 0.42 * geometry.outerRadius;
    geometry.holeRadius = geometry.outerRadius - geometry.ringWidth;
    geometry.drawn = geometry.outerRadius >= 18;
    return geometry;
}

bool donutHasData(const RemoteAbout& about)
{
    // Negative figures count as zero in the sum, so they cannot cancel out positive ones. A
    // negative used or a free of -1 rules the ring out beforehand.
    const auto counted = [](double value) { return value < 0 ? 0.0 : value; };
    return about.used >= 0 && about.free != -1 && counted(about.used) + counted(about.free) + counted(about.other) > 0;
}

// Used 30, free 60 and other 10 give 30, 60 and 10 percent. With other at -1 its section is left
// out and the same figures give 33.3 and 66.7. An other of 0 still adds a section, of zero
// percent.
QList<DonutSection> donutSections(const RemoteAbout& about)
{
    const double used = about.used;
    const double free = about.free < 1 ? 0 : double(about.free);
    const bool withOther = about.other != -1;
    const double other = withOther ? double(about.other) : 0;
    const double total = used + free + other;
    QList<DonutSection> sections;
    if (total <= 0)
        return sections;
    sections.append({ remoteUsageUsedColour(), used / total * 100 });
    sections.append({ remoteUsageFreeColour(), free / total * 100 });
    if (withOther)
        sections.append({ remoteUsageOtherColour(), other / total * 100 });
    return sections;
}

QColor donutTitleColor(const QColor& section)
{
    const double l = donutRelativeLuminance(section);
    // Compares the two WCAG contrast ratios, to black on the left and to white on the right. A
    // luminance of 0.4 gives 9 against 2.33, so the title is black.
    return (l + 0.05) / 0.05 >= 1.05 / (l + 0.05) ? QColor(Qt::black) : QColor(Qt::white);
}

std::optional<double> donutTitleFontSize(double percent, double percentBefore, double ringWidth,
                                         const std::function<QSizeF(double fontSize)>& measure)
{
    if (percent < 10)
        return std::nullopt;
    const double theta = (percentBefore + percent / 2) * 3.6 * std::numbers::pi / 180;
    for (double size = 12; size >= 8; size -= 0.5) {
        const QSizeF title = measure(size);
        // The left side is the extent of the title's box along the radius at theta. For 25 percent
        // from the start theta is 45 degrees, and a title of 30 by 12 needs about 29.7 pixels, so
        // the ring must be about 31.7 wide.
        if (std::abs(title.width() * std::cos(theta)) + std::abs(title.height() * std::sin(theta)) <= ringWidth - 2)
            return size;
    }
    return std::nullopt;
}

QString donutTitleText(double percent)
{
    return QString::number(percent, 'f', 1) + u'%';
}

RemoteUsageDonut::RemoteUsageDonut(const RemoteAbout& about, QWidget* parent)
    : QWidget(parent)
    , _sections(donutSections(about))
{
    setObjectName(QStringLiteral("remoteUsageDonut"));
    setMinimumSize(20, 20);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void RemoteUsageDonut::paintEvent(QPaintEvent*)
{
    const DonutGeometry geometry = donutGeometry(size());
    if (!geometry.drawn || _sections.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const double r = geometry.outerRadius;
    const double hole = geometry.holeRadius;
    const QRectF outer(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    const QRectF inner(centre.x() - hole, centre.y() - hole, 2 * hole, 2 * hole);
    // The gap between sections, in pixels along the middle of the ring.
    const double gap = _sections.size() > 2 ? 3 : 2;
    // Arc length divided by the middle radius is the angle in radians: 2 pixels at a radius of
    // 37.92 are about 3 degrees.
    const double gapDegrees = gap / ((r + hole) / 2) * 180 / std::numbers::pi;
    double before = 0;
    for (const DonutSection& section : _sections) {
        const double sweep = section.percent * 3.6;
        // A section narrower than the gap gets no arc, but it still advances the running sum
        // below.
        const double drawn = std::max(0.0, sweep - gapDegrees);
        if (drawn > 0) {
            // From 3 o'clock, clockwise (negative angles in Qt's sense).
            const double start = -(before * 3.6) - gapDegrees / 2;
            // The outline runs clockwise along the outer edge, crosses to the inner edge through
            // the line that arcTo() adds, and returns counter-clockwise; closing it draws the
            // other side.
            QPainterPath path;
            path.arcMoveTo(outer, start);
            path.arcTo(outer, start, -drawn);
            path.arcTo(inner, start - drawn, drawn);
            path.closeSubpath();
            painter.fillPath(path, section.colour);
        }
        QFont font = painter.font();
        font.setWeight(QFont::DemiBold);
        const QString title = donutTitleText(section.percent);
        const std::optional<double> fontSize
            = donutTitleFontSize(section.percent, before, geometry.ringWidth, [&font, &title](double pointSize) {
                  QFont sized = font;
                  sized.setPointSizeF(pointSize);
                  return QFontMetricsF(sized).size(Qt::TextSingleLine, title);
              });
        if (fontSize) {
            font.setPointSizeF(*fontSize);
            painter.setFont(font);
            painter.setPen(donutTitleColor(section.colour));
            // Widget y grows downwards, so a positive angle here turns clockwise and lands in the
            // middle of the arc drawn with negative Qt angles.
            const double theta = (before + section.percent / 2) * 3.6 * std::numbers::pi / 180;
            const double middle = (r + hole) / 2;
            const QPointF at(centre.x() + middle * std::cos(theta), centre.y() + middle * std::sin(theta));
            const QSizeF box = QFontMetricsF(font).size(Qt::TextSingleLine, title);
            painter.drawText(QRectF(at.x() - box.width() / 2, at.y() - box.height() / 2, box.width(), box.height()),
                             Qt::AlignCenter, title);
        }
        before += section.percent;
    }
}

} // namespace cirrodesk
