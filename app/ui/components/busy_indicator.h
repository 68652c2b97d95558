#pragma once

#include <QTimer>
#include <QWidget>

namespace cirrodesk {

// A spinning progress symbol in the theme's primary colour. It turns only
// while it is shown: one on a page of a stack that is not in front, or in a
// hidden window, wakes nothing.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(int size = 36, QWidget* parent = nullptr);

    bool isTurning() const { return _timer.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer _timer;
    int _angle = 0;
};

} // namespace cirrodesk
