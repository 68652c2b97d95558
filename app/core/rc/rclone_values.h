#pragma once

#include <QString>

#include <cstdint>
#include <limits>
#include <optional>

namespace cirrodesk {

// rclone's own text forms of durations, sizes, booleans, integers and file
// permissions, converted to and from numbers. Durations are nanoseconds (the
// largest 64-bit value stands for "off"); sizes are bytes (-1 stands for "off").
inline constexpr qint64 kRcloneDurationOff = std::numeric_limits<qint64>::max();
inline constexpr qint64 kRcloneSizeOff = -1;

// "true" -> true, "false" -> false (trimmed, case matters), anything else none.
std::optional<bool> parseBoolValue(const QString& text);

// "1h30m", "1.5d", ".5s", "off", ... A calendar unit (d, w, M, y) is only valid
// alone; a text without a unit is invalid.
std::optional<qint64> parseRcloneDurationNs(const QString& text);

// "10M", "10KiB", "100b", "off", ...; a bare number counts kibibytes.
std::optional<qint64> parseRcloneSizeBytes(const QString& text);

// An optional minus and decimal digits.
bool isValidInt(const QString& text);
// Three or four octal digits (755, 0755).
bool isValidOctalPerm(const QString& text);
// Octal digits (trimmed, any count) as permission bits ("755" is 493); none
// for anything else.
std::optional<qint64> parseOctalPermBits(const QString& text);

// "off" for the special value, else the largest unit of h, m, s, ms, us that
// divides exactly ("1h", "-90s", "0s"). Every text written here but the one
// for the smallest value parses back to the same number.
QString formatDurationNs(qint64 nanoseconds);
// The largest of T, G, M, K (powers of 1024) that divides exactly, else bytes.
QString formatSizeBytes(qint64 bytes);

// The stats group rclone gives a job started with _async: "job/<id>".
QString statsGroupOfJob(qint64 jobId);

} // namespace cirrodesk
