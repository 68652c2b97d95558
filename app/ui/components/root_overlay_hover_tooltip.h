#pragma once

#include <QPointer>
#include <QWidget>

#include <chrono>

class QLabel;

namespace cirrodesk {

// Wraps a child and shows a bubble with a message above it once the pointer
// has rested on it for the delay. The bubble is placed in the top-level
// window rather than inside the child's container, so no clipping cuts it,
// and it never takes pointer input.
class RootOverlayHoverTooltip : public QWidget {
    Q_OBJECT
public:
    RootOverlayHoverTooltip(QWidget* child, const QString& message, std::chrono::milliseconds delay,
                            QWidget* parent = nullptr);
    ~RootOverlayHoverTooltip() override;

    QWidget* child() const { return _child; }
    bool isHovered() const { return _hovered; }
    // The bubble while one is shown, else null.
    QWidget* bubble() const { return _bubble; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showBubble();
    void removeBubble();
    void placeBubble();

    QWidget* _child;
    QString _message;
    std::chrono::milliseconds _delay;
    bool _hovered = false;
    QPointer<QWidget> _bubble;
};

} // namespace cirrodesk
