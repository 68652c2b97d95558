#pragma once

#include <QString>

#include <optional>

namespace cirrodesk {

struct RcloneVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
    friend bool operator==(const RcloneVersion&, const RcloneVersion&) = default;
};

// The first "v?major.minor.patch" anywhere in the text ("rclone v1.69.1",
// "v1.75.0-beta.1234"); none for a missing text or one without three numbers.
std::optional<RcloneVersion> parseRcloneVersion(const std::optional<QString>& text);

// Negative when a is older than b, zero when equal, positive when newer.
int compareRcloneVersions(const RcloneVersion& a, const RcloneVersion& b);

// True only when the text holds a version and it is older than the given one.
bool isRcloneVersionOlderThan(const std::optional<QString>& text, const RcloneVersion& version);

} // namespace cirrodesk
