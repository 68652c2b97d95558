/*
 * Works out from what both remotes report how a sync can recognise renamed files. The first test
 * that settles the matter returns, and an unknown fact is not taken as a lack.
 */
#include "rc/track_renames_plan.h"

namespace cirrodesk {

QString fsInfoRootOf(const QString& path)
{
    // "C:\x" is a drive path and gives "/", but "C:" and "C:x" lack the slash and give "C:" like a
    // remote. "remote:a:b" gives "remote:".
    const bool drivePath = path.size() >= 3 && path.at(0).isLetter() && path.at(0).unicode() < 128
        && path.at(1) == QLatin1Char(':') && (path.at(2) == QLatin1Char('\\') || path.at(2) == QLatin1Char('/'));
    if (drivePath || path.startsWith(QLatin1Char('/')) || path.startsWith(QStringLiteral("\\\\"))
        || !path.contains(QLatin1Char(':')))
        return QStringLiteral("/");
    return path.left(path.indexOf(QLatin1Char(':')) + 1);
}

TrackRenamesPlan trackRenamesPlan(const std::optional<RemoteFsInfo>& destination,
                                      const std::optional<RemoteFsInfo>& source, bool strategyGiven)
{
    using Kind = TrackRenamesPlan::Kind;
    if (!destination || !source)
        return {};
    // Tested before strategyGiven, so a given strategy does not hide a destination that can do
    // neither. A feature missing from the map counts as false.
    if (destination->features) {
        const bool move = destination->features->value(QStringLiteral("Move"), false);
        const bool copy = destination->features->value(QStringLiteral("Copy"), false);
        if (!move && !copy)
            return { Kind::ignored, QStringLiteral("the destination cannot move or copy files server-side"), {} };
    }
    if (strategyGiven || !destination->hashes || !source->hashes)
        return {};
    // One shared hash is enough to keep the options. An empty hash list shares none and goes on to
    // the time test.
    for (const QString& hash : *source->hashes)
        if (destination->hashes->contains(hash))
            return {};
    const auto keepsModTimes = [](const RemoteFsInfo& info) {
        // Unknown precision counts as keeping times. The limit is 3153600000000000000 ns; a
        // precision of one second, 1000000000, is well below it.
        return !info.precision || *info.precision < kModTimeNotSupportedNs;
    };
    if (keepsModTimes(*destination) && keepsModTimes(*source))
        return { Kind::useStrategy, {}, QString::fromLatin1(kModTimeLeafStrategy) };
    return { Kind::ignored, QStringLiteral("no common hash, and one side does not keep modification times"), {} };
}

} // namespace cirrodesk
