/*
 * Draws a store's mark as a single-colour vector shape that fills a fixed square widget. Path text
 * is chosen by store, parsed once into a shared painter path, and scaled to the widget at each
 * paint.
 */
#include "ui/mobile/mobile_launch_store_logo.h"

#include "mobile/mobile_launch_svg_path.h"

#include <QPainter>

namespace cirrodesk {

MobileLaunchStoreLogo::MobileLaunchStoreLogo(MobileLaunchStore store, int size, QWidget* parent)
    : QWidget(parent)
    , _store(store)
    , _size(size)
{
    setFixedSize(size, size);
}

QString MobileLaunchStoreLogo::markPathData(MobileLaunchStore store)
{
    // The adjacent literals join into one string in which every M opens a new subpath and Z closes
    // it. Numbers may follow each other without a separator, as in "-1.3-.1", so the parser has to
    // split at the minus sign.
    switch (store) {
    case MobileLaunchStore::googlePlay:
        // A play triangle cut into its four coloured wedges.
        return QStringLiteral("M3.6 2.2C3.3 2.5 3.2 2.9 3.2 3.4V20.6C3.2 21.1 3.3 21.5 3.6 21.8L13.3 12Z"
                              "M14.6 13.3L17.1 15.8L6.3 22C5.7 22.3 5 22.3 4.6 22Z"
                              "M14.6 10.7L4.6 2C5 1.7 5.7 1.7 6.3 2L17.1 8.2Z"
                              "M18.4 9L21 10.5C22.1 11.1 22.1 12.9 21 13.5L18.4 15L15.8 12Z");
    case MobileLaunchStore::appStore:
        // An apple with its leaf.
        return QStringLiteral("M16.3 12.7c0-2.1 1.7-3.1 1.8-3.2c-1-1.4-2.5-1.6-3-1.6c-1.3-.1-2.5 .8-3.1 .8s-1.7-.8-2.8-.8"
                              "c-1.4 0-2.8 .9-3.5 2.2c-1.5 2.6-.4 6.5 1.1 8.6c.7 1.1 1.6 2.2 2.7 2.2s1.5-.7 2.8-.7s1.7 .7 2.8 .7"
                              "s1.9-1.1 2.6-2.1c.8-1.2 1.2-2.4 1.2-2.5c0 0-2.6-1-2.6-4.4Z"
                              "M14.2 6.3c.6-.7 1-1.7 .9-2.7c-.9 0-2 .6-2.6 1.3c-.6 .6-1.1 1.6-.9 2.6c1 .1 2-.5 2.6-1.2Z");
    }
    return QString();
}

const QPainterPath& MobileLaunchStoreLogo::markPath(MobileLaunchStore store)
{
    // Both marks are parsed on the first call, whichever store is asked for, and the returned
    // reference stays valid because the paths are function statics.
    static const QPainterPath googlePlay = parseMobileLaunchSvgPath(markPathData(MobileLaunchStore::googlePlay));
    static const QPainterPath appStore = parseMobileLaunchSvgPath(markPathData(MobileLaunchStore::appStore));
    return store == MobileLaunchStore::googlePlay ? googlePlay : appStore;
}

void MobileLaunchStoreLogo::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps the 24-unit grid onto the widget: at size 14 the factor is about 0.58, so grid point 12
    // lands at 7, the centre.
    painter.scale(width() / 24.0, height() / 24.0);
    painter.fillPath(markPath(_store), palette().color(foregroundRole()));
}

} // namespace cirrodesk
