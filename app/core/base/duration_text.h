#pragma once

#include <QString>

#include <chrono>

namespace cirrodesk {

// The ways a duration is written. Each keeps the form its readers rely on.
enum class DurationStyle {
    // "01:01:01": hours (at least two digits), minutes and whole seconds; the
    // part of a second is dropped. For the times the job list shows.
    clock,
    // "1:02:03.000001": hours, minutes, seconds and six decimals; the part of
    // a microsecond is dropped. For time-outs in logs and errors.
    preciseClock,
    // rclone's own form: the largest of h, m, s, ms, us that divides exactly,
    // else ns ("1h", "90m", "1500ms", "0s"). rclone parses it back unchanged.
    largestExactUnit,
    // "30 s" for whole seconds, else "1500 ms" (the part of a millisecond is
    // dropped). For the time-out texts of requests.
    secondsOrMilliseconds,
};

// duration in style; a negative one is its magnitude after a "-" in every
// style. A coarser duration (std::chrono::milliseconds, ...) converts
// implicitly.
QString formatDuration(std::chrono::nanoseconds duration, DurationStyle style);

// seconds as a duration: one beyond the range of nanoseconds is the nearest
// end of it, one that is not a number is zero.
std::chrono::nanoseconds durationFromSeconds(double seconds);

} // namespace cirrodesk
