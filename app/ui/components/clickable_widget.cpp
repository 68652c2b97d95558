/*
 * Runs a stored callback on a left click.
 */
#include "ui/components/clickable_widget.h"

#include <QMouseEvent>

namespace cirrodesk {

ClickableWidget::ClickableWidget(std::function<void()> onClick, QWidget* parent)
    : QWidget(parent)
    , _onClick(std::move(onClick))
{
}

void ClickableWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt sends the release to the pressed widget even when the pointer has left it, hence the
    // position test.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onClick)
        _onClick();
}

} // namespace cirrodesk
