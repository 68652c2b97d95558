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
    // The same without the space: "30s", "1500ms". For the retry interval in
    // the messages of a job run.
    compactSecondsOrMilliseconds,
    // "1m 15s", "60m 0s", "5s": whole minutes (no hours) and seconds, the part
    // of a second dropped; "< 1s" below one second. For elapsed times shown
    // beside a result.
    minutesAndSeconds,
    // rclone's compound form: "1h2m3s", "1m30s", "1s500ms", "0s". The units h,
    // m and s that are not zero, and ms only below one minute; what is finer
    // is dropped. For duration values on an rclone command line.
    compoundUnits,
};

// duration in style; a negative one is its magnitude after a "-" in every
// style. A coarser duration (std::chrono::milliseconds, ...) converts
// implicitly.
QString formatDuration(std::chrono::nanoseconds duration, DurationStyle style);

// seconds as a duration: one beyond the range of nanoseconds is the nearest
// end of it, one that is not a number is zero.
std::chrono::nanoseconds durationFromSeconds(double seconds);

} // namespace cirrodesk
