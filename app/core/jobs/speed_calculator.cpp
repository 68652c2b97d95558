/*
 * Keeps two parallel lists, byte counts and their times since the start, and takes the raw speed
 * from their oldest and newest entries.
 */
#include "jobs/speed_calculator.h"

namespace cirrodesk {

SpeedCalculator::SpeedCalculator(int warmUpSeconds)
    : _warmUpSeconds(warmUpSeconds)
{
    start(now());
}

void SpeedCalculator::start(const QDateTime& time)
{
    _start = time;
    _lastBytes = 0;
    _byteSamples.clear();
    _timeSamples.clear();
    _speed = 0;
}

void SpeedCalculator::update(qint64 bytes)
{
    if (!_start || !_start->isValid())
        return;
    // Stored before the checks below, so lastBytes() is current even when no sample is taken.
    _lastBytes = bytes;
    const qint64 t = _start->msecsTo(now());
    if (t < qint64(_warmUpSeconds) * 1000)
        return;
    if (!_timeSamples.isEmpty() && t - _timeSamples.last() < 1000)
        return;
    _byteSamples.append(bytes);
    _timeSamples.append(t);
    while (_timeSamples.last() - _timeSamples.first() > qint64(_windowSeconds) * 1000) {
        _byteSamples.removeFirst();
        _timeSamples.removeFirst();
    }
    if (_byteSamples.size() < 2)
        return;
    const qint64 spanMs = _timeSamples.last() - _timeSamples.first();
    const double raw = spanMs > 0 ? double(_byteSamples.last() - _byteSamples.first()) / (double(spanMs) / 1000.0) : 0.0;
    // The average starts at 0: a steady raw speed of 100 shows as 20, then 36, then 48.8.
    _speed = _smoothing * raw + (1.0 - _smoothing) * _speed;
}

} // namespace cirrodesk
