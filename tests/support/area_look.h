#pragma once

// What an area of a drawn widget shows, to measure how readable it is:
// widget tests only (it reads the theme's contrast measure).

#include "ui/theme/app_theme.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <map>

namespace cirrodesk::test {

// Its most common colour (the background) and the strongest contrast any of
// its pixels has with it (the text or the mark).
struct AreaLook {
    QColor background;
    double contrast = 1;
};

inline AreaLook areaLook(const QImage& image, const QRect& area)
{
    std::map<QRgb, int> counts;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    AreaLook look;
    int most = 0;
    for (const auto& [colour, count] : counts) {
        if (count > most) {
            most = count;
            look.background = QColor::fromRgb(colour);
        }
    }
    for (const auto& [colour, count] : counts)
        look.contrast = std::max(look.contrast, colourContrast(look.background, QColor::fromRgb(colour)));
    return look;
}

// The widget as it is drawn on screen, at one image pixel per widget pixel.
inline QImage shownImage(QWidget* widget, const QRect& area = {})
{
    QImage image = widget->grab(area.isNull() ? widget->rect() : area).toImage();
    image.setDevicePixelRatio(1);
    return image;
}

} // namespace cirrodesk::test
