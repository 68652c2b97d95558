/*
 * Reads the open-file limits through the platform, works out a target and tries to raise the soft
 * limit to it, stepping down to 4096 and then 1024 on refusal. If the limits cannot be read, the
 * outcome holds 0 and the error number.
 */
#include "open_file_limit.h"

#include "platform/platform.h"

namespace cirrodesk {

namespace {

QString raisedLine(quint64 from, quint64 to)
{
    return QStringLiteral("Cirrodesk: open file limit raised %1 -> %2").arg(from).arg(to);
}

} // namespace

OpenFileLimitOutcome raiseOpenFileLimit(Platform& platform)
{
    int errorNumber = 0;
    const std::optional<OpenFileLimits> limits = platform.getOpenFileLimits(errorNumber);
    if (!limits)
        return { 0, QStringLiteral("Cirrodesk: getrlimit(RLIMIT_NOFILE) failed (errno %1)").arg(errorNumber) };

    const quint64 soft = limits->soft;
    const quint64 hard = limits->hard;

    quint64 systemMax = kDesiredOpenFiles;
    if (const std::optional<qint64> reported = platform.systemMaxOpenFiles(); reported && *reported >= 1)
        systemMax = std::min<quint64>(quint64(*reported), kDesiredOpenFiles);

    // With hard 4096 and a reported maximum of 65536, systemMax is 10240 and the target 4096; an
    // unlimited hard limit leaves systemMax as the target.
    const quint64 target = (hard < systemMax && hard != platform.unlimitedOpenFiles()) ? hard : systemMax;
    if (soft >= target)
        return { soft, {} };

    auto trySoftLimit = [&](quint64 value) {
        return platform.setOpenFileLimits({ value, hard }, errorNumber);
    };

    if (trySoftLimit(target))
        return { target, raisedLine(soft, target) };
    // The comparison keeps a fall-back from lowering the limit.
    if (soft < 4096 && trySoftLimit(4096))
        return { 4096, raisedLine(soft, 4096) };
    if (soft < 1024 && trySoftLimit(1024))
        return { 1024, raisedLine(soft, 1024) };
    return { soft, QStringLiteral("Cirrodesk: could not raise open file limit from %1 (errno %2)").arg(soft).arg(errorNumber) };
}

} // namespace cirrodesk
