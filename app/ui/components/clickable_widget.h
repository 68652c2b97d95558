#pragma once

#include <QWidget>

#include <functional>

namespace cirrodesk {

// A plain widget that runs its action when a left click is released inside
// it.
class ClickableWidget : public QWidget {
public:
    explicit ClickableWidget(std::function<void()> onClick, QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> _onClick;
};

} // namespace cirrodesk
