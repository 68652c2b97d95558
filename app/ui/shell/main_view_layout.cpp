/*
 * Divides the main view's height between the panels and the information panel, and provides the
 * strip for dragging that division. Two static functions compute the rectangles, and relayout()
 * applies them after a resize or a changed setting. The handle only emits relative movement and
 * knows nothing of the height itself.
 */
#include "ui/shell/main_view_layout.h"

#include "ui/theme/app_theme.h"
#include "ui/shell/main_page.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace cirrodesk {

// Reparenting makes this widget the owner of both children. Either may be null, and the QPointer
// members let relayout() skip one that is deleted later.
MainViewLayout::MainViewLayout(QWidget* panelArea, QWidget* infoPanel, QWidget* parent)
    : QWidget(parent)
    , _panelArea(panelArea)
    , _infoPanel(infoPanel)
{
    setObjectName(QStringLiteral("mainViewLayout"));
    if (panelArea)
        panelArea->setParent(this);
    if (infoPanel)
        infoPanel->setParent(this);
    relayout();
}

void MainViewLayout::setShellMaximized(bool maximized)
{
    if (_maximized == maximized)
        return;
    _maximized = maximized;
    relayout();
}

void MainViewLayout::setInfoPanelHeight(double height)
{
    _infoPanelHeight = height;
    relayout();
}

QRect MainViewLayout::panelAreaRect(QSize size, double infoPanelHeight)
{
    // With the 5-pixel gap, a 600-high view and a 240-high information panel leave 600 - 245 =
    // 355. A view lower than that sum gives 0, not a negative height.
    const double h = std::max(0.0, size.height() - (infoPanelHeight + MainPage::kInfoPanelGap));
    return QRect(0, 0, size.width(), int(std::lround(h)));
}

QRect MainViewLayout::infoPanelRect(QSize size, double infoPanelHeight, bool maximized)
{
    if (maximized)
        return QRect(QPoint(0, 0), size);
    // Capped at the view's height so the panel never starts above the top: 240 asked for in a
    // 200-high view gives 200 at y 0.
    const int h = int(std::lround(std::min<double>(infoPanelHeight, size.height())));
    return QRect(0, size.height() - h, size.width(), h);
}

void MainViewLayout::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void MainViewLayout::relayout()
{
    // The panel area gets its geometry even while hidden, so it already fits when the shell is
    // restored. Maximising leaves _infoPanelHeight alone, which brings back the former division.
    if (_panelArea) {
        _panelArea->setGeometry(panelAreaRect(size(), _infoPanelHeight));
        _panelArea->setVisible(!_maximized);
    }
    if (_infoPanel) {
        _infoPanel->setGeometry(infoPanelRect(size(), _infoPanelHeight, _maximized));
        _infoPanel->setVisible(true);
    }
}

ResizeHandle::ResizeHandle(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("resizeHandle"));
    setFixedHeight(MainPage::kResizeHandleHeight);
    setCursor(Qt::SizeVerCursor);
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, qOverload<>(&QWidget::update));
}

QSize ResizeHandle::sizeHint() const { return QSize(40, MainPage::kResizeHandleHeight); }

void ResizeHandle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme& t = AppTheme::current();
    painter.setPen(QPen(t.color(ColorRole::onSurfaceVariant), 1.5, Qt::SolidLine, Qt::RoundCap));
    const double cx = width() / 2.0;
    const double cy = height() / 2.0;
    for (double dy : { -2.0, 2.0 })
        painter.drawLine(QPointF(cx - 9, cy + dy), QPointF(cx + 9, cy + dy));
}

void ResizeHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        _lastY = event->globalPosition().y();
}

void ResizeHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!_lastY)
        return;
    // Global coordinates stay steady if the handle itself moves during the drag; local ones would
    // shift with it. Each step counts from the last position: a press at 300 followed by moves to
    // 304 and 301 emits 4 and -3.
    const double y = event->globalPosition().y();
    const double dy = y - *_lastY;
    _lastY = y;
    if (dy != 0)
        emit dragged(dy);
}

void ResizeHandle::mouseReleaseEvent(QMouseEvent*) { _lastY.reset(); }

} // namespace cirrodesk
