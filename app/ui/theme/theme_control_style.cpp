/*
 * Wraps the platform's style in a proxy that paints check boxes and radio buttons itself,
 * recolours a few navigation and file dialog symbols, and hands other requests to the wrapped
 * style. The colours are read from AppTheme::current() on each call, so a repaint is enough for an
 * indicator to show a new theme. The style's object name also serves as the mark by which the
 * install function sees that its work is done.
 */
#include "ui/theme/theme_control_style.h"

#include "ui/theme/app_theme.h"
#include "ui/theme/theme_icons.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleOption>

namespace cirrodesk {

namespace {

class ThemeControlStyle : public QProxyStyle {
public:
    // QProxyStyle creates a base style of its own from the key, so this object does not depend on
    // the style that the application had before.
    explicit ThemeControlStyle(const QString& baseKey)
        : QProxyStyle(baseKey)
    {
        setObjectName(QStringLiteral("themeControlStyle"));
    }

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override
    {
        // The base icon is fetched first because it serves three purposes: the answer for symbols
        // that are not tinted, the shape for those that are, and the fallback when tinting yields
        // nothing.
        const QIcon base = QProxyStyle::standardIcon(icon, option, widget);
        switch (icon) {
        case SP_FileDialogToParent:
        case SP_FileDialogBack:
        case SP_FileDialogNewFolder:
        case SP_FileDialogListView:
        case SP_FileDialogDetailedView:
        case SP_ArrowBack:
        case SP_ArrowForward:
            break;
        default:
            return base;
        }
        // The file dialog's bar symbols stand alone on the surface: in the
        // secondary text colour, as the style's pale tints fade into it.
        const QColor colour = AppTheme::current().color(ColorRole::onSurfaceVariant, ColorRole::onSurface);
        QList<QSize> sizes = base.availableSizes();
        // An icon that reports no sizes would leave the loop below with nothing to tint, so two
        // sizes are asked for outright.
        if (sizes.isEmpty())
            sizes = { QSize(16, 16), QSize(32, 32) };
        QIcon tinted;
        // The colour is baked into the pixmaps: an icon handed out before a theme change keeps its
        // old colour until the widget asks for it again.
        for (const QSize& size : std::as_const(sizes)) {
            const QPixmap pixmap = tintedPixmap(base.pixmap(size), colour);
            if (!pixmap.isNull())
                tinted.addPixmap(pixmap);
        }
        return tinted.isNull() ? base : tinted;
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element == PE_IndicatorRadioButton) {
            drawRadio(option, painter);
            return;
        }
        if (element != PE_IndicatorCheckBox && element != PE_IndicatorItemViewItemCheck) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const AppTheme& theme = AppTheme::current();
        const bool enabled = option->state & State_Enabled;
        const bool on = option->state & State_On;
        // State_NoChange is the partly checked state of a tristate box. It is filled like a
        // checked box, and it is tested before the on state below, so it shows a dash even if both
        // flags are set.
        const bool partly = option->state & State_NoChange;
        QColor accent = theme.color(ColorRole::primary);
        QColor border = (on || partly) ? accent : theme.color(ColorRole::onSurfaceVariant, ColorRole::onSurface);
        QColor fill = (on || partly) ? accent : theme.color(ColorRole::surfaceContainerLowest);
        QColor mark = theme.color(ColorRole::onPrimary);
        if (!enabled) {
            border.setAlphaF(0.38f);
            // An empty box keeps its fill when disabled and only its border fades; a checked or
            // partly checked one fades both.
            fill.setAlphaF((on || partly) ? 0.38f : fill.alphaF());
        }
        // The box is the largest square that fits, centred in the rectangle: in 20 x 16 the side
        // is 16 and the square starts 2 pixels from the left. The half-pixel inset then puts the
        // middle of the outline on pixel centres, leaving a box 15 wide.
        const int side = std::min(option->rect.width(), option->rect.height());
        const QRectF box = QRectF(option->rect.x() + (option->rect.width() - side) / 2.0,
                                  option->rect.y() + (option->rect.height() - side) / 2.0, side, side)
                               .adjusted(0.5, 0.5, -0.5, -0.5);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(border, 1.2));
        painter->setBrush(fill);
        painter->drawRoundedRect(box, 2.5, 2.5);
        // The focus ring appears only when the focus was moved by the keyboard, so a mouse click
        // does not draw it.
        if (option->state & State_HasFocus && option->state & State_KeyboardFocusChange) {
            painter->setPen(QPen(accent, 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(box.adjusted(-1.5, -1.5, 1.5, 1.5), 3.5, 3.5);
        }
        // The stroke grows with the box: 2 pixels for a side of 16, and never below 1.5, which is
        // reached at a side of 12.
        painter->setPen(QPen(mark, std::max(1.5, side / 8.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        // The mark's area is inset by 22% of the side: for a side of 16 that is 3.52 on each edge,
        // leaving 7.96 of the 15-wide box. The tick starts a little below the middle of the left
        // edge, touches the bottom at 38% of the width and ends in the top right corner.
        const QRectF in = box.adjusted(side * 0.22, side * 0.22, -side * 0.22, -side * 0.22);
        if (partly) {
            painter->drawLine(QPointF(in.left(), in.center().y()), QPointF(in.right(), in.center().y()));
        } else if (on) {
            QPainterPath tick;
            tick.moveTo(in.left(), in.top() + in.height() * 0.55);
            tick.lineTo(in.left() + in.width() * 0.38, in.bottom());
            tick.lineTo(in.right(), in.top());
            painter->drawPath(tick);
        }
        painter->restore();
    }

private:
    // The radio ring in the check box's border colour and, when on, a dot in
    // the accent's readable shade: the style's own ring is a shade of the
    // window colour, which fades into a light card and vanishes on a dark one.
    static void drawRadio(const QStyleOption* option, QPainter* painter)
    {
        const AppTheme& theme = AppTheme::current();
        const bool on = option->state & State_On;
        QColor ring = on ? theme.textColor(ColorRole::primary)
                         : theme.color(ColorRole::onSurfaceVariant, ColorRole::onSurface);
        QColor dot = theme.textColor(ColorRole::primary);
        if (!(option->state & State_Enabled)) {
            ring.setAlphaF(0.38f);
            dot.setAlphaF(0.38f);
        }
        const int side = std::min(option->rect.width(), option->rect.height());
        // The inset of 1 leaves room for the outer half of the 1.6-wide pen, 0.8, so the ring is
        // not cut off at the rectangle's edge.
        const QRectF box = QRectF(option->rect.x() + (option->rect.width() - side) / 2.0,
                                  option->rect.y() + (option->rect.height() - side) / 2.0, side, side)
                               .adjusted(1, 1, -1, -1);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(ring, 1.6));
        painter->setBrush(theme.color(ColorRole::surfaceContainerLowest));
        painter->drawEllipse(box);
        if (option->state & State_HasFocus && option->state & State_KeyboardFocusChange) {
            painter->setPen(QPen(theme.color(ColorRole::primary), 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawEllipse(box.adjusted(-1, -1, 1, 1));
        }
        if (on) {
            // With a pen still set, the dot would be outlined and grow beyond its rectangle.
            painter->setPen(Qt::NoPen);
            painter->setBrush(dot);
            // The dot takes the middle 44% of the ring: a side of 16 gives a box of 14, an inset
            // of 3.92 and a dot 6.16 wide.
            const qreal inset = box.width() * 0.28;
            painter->drawEllipse(box.adjusted(inset, inset, -inset, -inset));
        }
        painter->restore();
    }
};

} // namespace

void installThemeControlStyle()
{
    // Widget styles need a QApplication. A call made before one exists does nothing, and a later
    // call can still install the style.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    if (QApplication::style() && QApplication::style()->objectName() == QLatin1String("themeControlStyle"))
        return;
    // The name is kept rather than the style object, because setStyle deletes the application's
    // previous style.
    const QString base = QApplication::style() ? QApplication::style()->name() : QStringLiteral("fusion");
    // The application takes the style over.
    QApplication::setStyle(new ThemeControlStyle(base));
}

} // namespace cirrodesk
