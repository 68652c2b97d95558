// The longest time the interface thread did not get to a 5 ms timer while
// the watch lived: how long the interface stood still at worst.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace cirrodesk::bench {

class StallWatch {
public:
    StallWatch()
    {
        _timer.setInterval(5);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            _worst = std::max(_worst, _clock.nsecsElapsed() / 1e6);
            _clock.restart();
        });
        _clock.start();
        _timer.start();
    }
    double worst() const { return _worst; }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    double _worst = 0;
};

} // namespace cirrodesk::bench
