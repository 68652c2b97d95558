/*
 * Paints the badge by hand and keeps it in step with two notifiers. A change of the server's
 * running state goes through refresh(), which redoes tooltip, visibility, size and picture, while
 * a theme change just repaints. The port text and the address are built from the server's config
 * at each call. The server is held by reference, so it must outlive the widget.
 */
#include "ui/web_server/web_server_badge.h"

#include "base/dprint.h"
#include "platform/platform.h"
#include "ui/shell/main_page_hooks.h"
#include "ui/shell/main_page_status_bar.h"
#include "ui/theme/app_theme.h"
#include "web_server/web_server.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace cirrodesk {

WebServerBadge::WebServerBadge(WebServer& server, QWidget* parent)
    : QWidget(parent)
    , _server(server)
{
    setObjectName(QStringLiteral("webServerBadge"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    connect(&server.isRunning(), &ObservableNotifier::changed, this, &WebServerBadge::refresh);
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, qOverload<>(&QWidget::update));
    refresh();
}

QString WebServerBadge::label() const { return QStringLiteral("Web :%1").arg(_server.config().port); }

QString WebServerBadge::address() const { return WebServer::webUiUri(_server.config().port); }

QSize WebServerBadge::sizeHint() const
{
    const QFont font = AppTheme::current().font(11, QFont::Medium);
    // The 30 pixels cover what paintEvent() sets around the text: with a 60 pixel label the badge
    // is 90 wide, the globe ends at 16, and the text gets 66 pixels from 20 on.
    return QSize(QFontMetrics(font).horizontalAdvance(label()) + 30, 20);
}

void WebServerBadge::refresh()
{
    setToolTip(address());
    setVisible(_server.isRunning().value());
    // The label's width varies with the port and the size policy is fixed, so the layout has to
    // ask sizeHint() again.
    updateGeometry();
    update();
}

void WebServerBadge::paintEvent(QPaintEvent*)
{
    const AppTheme& t = AppTheme::current();
    const QColor fill = t.color(ColorRole::primary);
    const QColor content = t.color(ColorRole::onPrimary);

    QPainter painter(this);
    paintStatusBarBadge(painter, *this, fill);

    // A globe: its outline, one meridian and the equator.
    const QRectF globe(6, (height() - 10) / 2.0, 10, 10);
    painter.setPen(QPen(content, 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(globe);
    // The meridian keeps the full height but is 10 - 2 * 2.8 = 4.4 wide.
    painter.drawEllipse(globe.adjusted(2.8, 0, -2.8, 0));
    painter.drawLine(QPointF(globe.left(), globe.center().y()), QPointF(globe.right(), globe.center().y()));

    painter.setFont(t.font(11, QFont::Medium));
    painter.setPen(content);
    painter.drawText(QRectF(globe.right() + 4, 0, width() - globe.right() - 8, height()), Qt::AlignVCenter | Qt::AlignLeft, label());
}

void WebServerBadge::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing outside the badge after pressing on it cancels the click.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    MainPageHooks::logUsageEvent(QStringLiteral("click_web_badge"), {});
    const QString url = address();
    if (!Platform::instance().openUrl(QUrl(url)))
        appLogError(QStringLiteral("WebServerBadge: could not launch ") + url);
}

} // namespace cirrodesk
