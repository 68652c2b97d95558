#pragma once

#include "base/hook.h"

#include <QDateTime>
#include <QList>

#include <functional>
#include <optional>

namespace cirrodesk {

// A smoothed transfer speed from cumulative byte counts: at most one sample a
// second after a warm-up, over a window of ten seconds, each new raw speed
// weighing a fifth.
class SpeedCalculator {
public:
    explicit SpeedCalculator(int warmUpSeconds);

    void start(const QDateTime& time);
    void update(qint64 bytes);
    double speed() const { return _speed; }
    qint64 lastBytes() const { return _lastBytes; }
    int sampleCount() const { return int(_byteSamples.size()); }

    // The clock; tests replace it.
    static inline Hook<QDateTime()> now { "SpeedCalculator::now", realDefault, [] { return QDateTime::currentDateTime(); } };

private:
    int _warmUpSeconds;
    int _windowSeconds = 10;
    double _smoothing = 0.2;
    std::optional<QDateTime> _start;
    qint64 _lastBytes = 0;
    QList<qint64> _byteSamples;
    QList<qint64> _timeSamples;
    double _speed = 0;
};

} // namespace cirrodesk
