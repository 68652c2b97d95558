#pragma once

#include <QTimer>
#include <QWidget>

namespace cirrodesk {

// A spinning progress symbol in the theme's primary colour.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(int size = 36, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer _timer;
    int _angle = 0;
};

} // namespace cirrodesk
