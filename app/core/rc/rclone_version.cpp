/*
 * Finds a version number in free text and compares versions number by number. The older-than test
 * joins the two, comparing only when a version was found, so unreadable text answers false.
 */
#include "rc/rclone_version.h"

#include <QRegularExpression>

namespace cirrodesk {

std::optional<RcloneVersion> parseRcloneVersion(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    static const QRegularExpression pattern(QStringLiteral("v?([0-9]+)\\.([0-9]+)\\.([0-9]+)"));
    const QRegularExpressionMatch match = pattern.match(*text);
    if (!match.hasMatch())
        return std::nullopt;
    bool okMajor = false;
    bool okMinor = false;
    bool okPatch = false;
    RcloneVersion version { match.captured(1).toInt(&okMajor), match.captured(2).toInt(&okMinor),
                            match.captured(3).toInt(&okPatch) };
    // toInt fails on digits beyond the range of int, so "1.99999999999.0" yields no version
    // instead of one with a zero in it.
    if (!okMajor || !okMinor || !okPatch)
        return std::nullopt;
    return version;
}

int compareRcloneVersions(const RcloneVersion& a, const RcloneVersion& b)
{
    if (a.major != b.major)
        return a.major < b.major ? -1 : 1;
    // Numbers decide, not text: 1.9.0 is older than 1.10.0 because 9 < 10.
    if (a.minor != b.minor)
        return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch)
        return a.patch < b.patch ? -1 : 1;
    return 0;
}

bool isRcloneVersionOlderThan(const std::optional<QString>& text, const RcloneVersion& version)
{
    const auto parsed = parseRcloneVersion(text);
    return parsed && compareRcloneVersions(*parsed, version) < 0;
}

} // namespace cirrodesk
