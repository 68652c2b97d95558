#pragma once

// The ring chart of a remote card: used, free and (when reported) other
// space as sections around a hole, each titled with its share when the
// title fits in the ring.

#include "rc/remote_about.h"

#include <QColor>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

namespace cirrodesk {

struct DonutGeometry {
    double outerRadius = 0;
    double ringWidth = 0;
    double holeRadius = 0;
    // False when the box is too small for a ring (nothing is drawn).
    bool drawn = false;
};

struct DonutSection {
    QColor colour;
    double percent = 0;
};

// The legend colours, shared by the ring and the legend lines.
QColor remoteUsageUsedColour();
QColor remoteUsageFreeColour();
QColor remoteUsageOtherColour();

DonutGeometry donutGeometry(const QSizeF& box);
// Used, free and, when reported, other, in that order.
QList<DonutSection> donutSections(const RemoteAbout& about);
// Whether a card draws the ring at all for these figures.
bool donutHasData(const RemoteAbout& about);
// Black or white, whichever contrasts more with the section's colour.
QColor donutTitleColor(const QColor& section);
// The title's font size (12 down to 8 in steps of 0.5) at which the title
// fits across the ring at the section's middle angle; none below 10 % or
// when no size fits. measure gives the title's size at a font size.
std::optional<double> donutTitleFontSize(double percent, double percentBefore, double ringWidth,
                                         const std::function<QSizeF(double fontSize)>& measure);
QString donutTitleText(double percent);

class RemoteUsageDonut : public QWidget {
    Q_OBJECT
public:
    explicit RemoteUsageDonut(const RemoteAbout& about, QWidget* parent = nullptr);

    const QList<DonutSection>& sections() const { return _sections; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<DonutSection> _sections;
};

} // namespace cirrodesk
