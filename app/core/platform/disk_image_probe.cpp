/*
 * Decides whether a mounted volume comes from a disk image by asking up to three macOS tools in
 * turn. diskutil is asked first and can settle the matter; otherwise the image file behind the
 * volume is looked up in hdiutil's table, and last the volume's mount options are judged. The
 * parsers are plain functions from text to values. The hdiutil and mount tables describe all
 * volumes at once, so they are cached briefly and shared by the probes of several volumes.
 */
#include "platform/disk_image_probe.h"

#include "platform/platform.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <optional>

namespace cirrodesk {

namespace {

const QString kDiskImageProbeDiskutil = QStringLiteral("/usr/sbin/diskutil");
const QString kDiskImageProbeHdiutil = QStringLiteral("/usr/bin/hdiutil");
const QString kDiskImageProbeMount = QStringLiteral("/sbin/mount");

// One parsed table with the time it was read. An empty optional means never read, whereas an empty
// table is a valid answer that stays fresh like another.
template <typename Table>
struct DiskImageProbeCache {
    std::optional<Table> table;
    QElapsedTimer readAt;

    bool fresh() const
    {
        // With the default age of 5 seconds, a table read 4999 ms ago is used and one read 5000 ms
        // ago is read again.
        return table && readAt.isValid() && readAt.elapsed() < DiskImageProbe::tableMaxAge.count();
    }
    void store(Table value)
    {
        table = std::move(value);
        // The age counts from the end of the read, so a slow tool does not use up the table's
        // lifetime.
        readAt.start();
    }
};

// The cache is a local static, built on first use, so it does not depend on the order in which
// globals are set up.
DiskImageProbeCache<QHash<QString, QStringList>>& diskImageProbeMountCache()
{
    static DiskImageProbeCache<QHash<QString, QStringList>> cache;
    return cache;
}

DiskImageProbeCache<QHash<QString, QString>>& diskImageProbeHdiutilCache()
{
    static DiskImageProbeCache<QHash<QString, QString>> cache;
    return cache;
}

// The tool's output, or none when it could not run or exited non-zero.
QCoro::Task<std::optional<QString>> diskImageProbeRun(QString tool, QStringList arguments)
{
    // Every standard exception, a timeout included, becomes "no output" here, so the table readers
    // need no error handling of their own.
    try {
        const ProcessResult result
            = co_await Platform::instance().runTool(std::move(tool), std::move(arguments), DiskImageProbe::toolTimeout);
        if (result.exitCode != 0)
            co_return std::nullopt;
        co_return result.stdoutText;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

} // namespace

// Splits each line at its first colon and compares in lower case. "Protocol: Disk Image" gives the
// key "protocol" and the value "disk image". The flags are only ever raised, so a later line
// cannot take back an earlier one.
DiskutilVolumeInfo parseDiskutilInfo(const QString& text)
{
    DiskutilVolumeInfo info;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (line.isEmpty() || colon < 0)
            continue;
        const QString key = line.left(colon).trimmed().toLower();
        const QString value = line.mid(colon + 1).trimmed().toLower();
        if (key == QStringLiteral("protocol") && value.contains(QStringLiteral("disk image")))
            info.isDiskImage = true;
        // The key is matched by part and the value by its start, so "Volume Read-Only: Yes
        // (read-only mount flag set)" counts as well.
        if (key.contains(QStringLiteral("read-only")) && value.startsWith(QStringLiteral("yes")))
            info.isReadOnly = true;
    }
    return info;
}

QHash<QString, QString> parseHdiutilInfo(const QString& text)
{
    // Device, type, then a mount point that starts with "/" and runs to the end of the line, so
    // "/dev/disk4s1 Apple_HFS /Volumes/My App" yields "/Volumes/My App" with its space. A device
    // line without a mount point does not match.
    static const QRegularExpression deviceLine(QStringLiteral("^/dev/\\S+\\s+\\S+\\s+(/.+)$"));
    QHash<QString, QString> table;
    // The image of the section being read. Mount points that follow belong to it until the next
    // image-path line; one that comes before the first image-path is dropped, as there is nothing
    // to map it to.
    std::optional<QString> imagePath;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString raw : lines) {
        // The pattern runs on the untrimmed line, so a carriage return has to go first or it would
        // be seen as part of the text.
        if (raw.endsWith(QLatin1Char('\r')))
            raw.chop(1);
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QStringLiteral("====")))
            continue;
        if (line.startsWith(QStringLiteral("/dev/"))) {
            const QRegularExpressionMatch match = deviceLine.match(raw);
            if (!match.hasMatch())
                continue;
            const QString mountPoint = match.captured(1).trimmed();
            if (mountPoint.startsWith(QLatin1Char('/')) && imagePath)
                table.insert(mountPoint, *imagePath);
            continue;
        }
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString key = line.left(colon).trimmed().toLower();
        const QString value = line.mid(colon + 1).trimmed();
        if (key == QStringLiteral("image-path"))
            imagePath = value;
        else if (key == QStringLiteral("mount-point") && !value.isEmpty() && imagePath)
            table.insert(value, *imagePath);
    }
    return table;
}

QHash<QString, QStringList> parseMountCommandOutput(const QString& text)
{
    QHash<QString, QStringList> table;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype on = line.indexOf(QStringLiteral(" on "));
        const qsizetype open = line.indexOf(QStringLiteral(" ("));
        // Skips a line with no device before " on ", or without an opening bracket after it.
        if (on <= 0 || open < 0 || on >= open)
            continue;
        // In "/dev/disk4s1 on /Volumes/Setup (hfs, local, nodev)" on is 12 and open is 30, so 14
        // characters from position 16 are taken: "/Volumes/Setup".
        const QString mountPoint = line.mid(on + 4, open - on - 4).trimmed();
        const qsizetype close = line.lastIndexOf(QLatin1Char(')'));
        if (close <= open)
            continue;
        QStringList options;
        const QStringList parts = line.mid(open + 2, close - open - 2).trimmed().split(QLatin1Char(','));
        // Starts at 1 because the first part is the file system type: "hfs, local, nodev" gives
        // "local" and "nodev".
        for (qsizetype i = 1; i < parts.size(); ++i)
            options.append(parts.at(i).trimmed());
        table.insert(mountPoint, options);
    }
    return table;
}

// "quarantine" is enough alone. Without it, three things must meet: "mounted by joe", "read-only"
// and "nodev" qualify, but the same volume mounted writable does not.
bool isDiskImageMountOptions(const QStringList& options)
{
    QStringList normal;
    for (const QString& option : options)
        normal.append(option.trimmed().toLower());
    if (normal.contains(QStringLiteral("quarantine")))
        return true;
    const bool mountedByUser = std::any_of(normal.cbegin(), normal.cend(),
                                           [](const QString& o) { return o.startsWith(QStringLiteral("mounted by ")); });
    return mountedByUser && normal.contains(QStringLiteral("read-only"))
        && (normal.contains(QStringLiteral("noowners")) || normal.contains(QStringLiteral("nodev")));
}

bool isDiskImageFileName(const QString& path)
{
    const QString lower = path.toLower();
    return lower.endsWith(QStringLiteral(".dmg")) || lower.endsWith(QStringLiteral(".iso"))
        || lower.endsWith(QStringLiteral(".img"));
}

void DiskImageProbe::clearCaches()
{
    // A default cache has no table and an unstarted timer, so the next request runs the tool
    // again.
    diskImageProbeMountCache() = {};
    diskImageProbeHdiutilCache() = {};
}

QCoro::Task<QHash<QString, QStringList>> DiskImageProbe::mountEntries()
{
    // A copy: co_return of an lvalue may move from it, which would empty
    // the cache.
    if (diskImageProbeMountCache().fresh()) {
        QHash<QString, QStringList> cached = *diskImageProbeMountCache().table;
        co_return cached;
    }
    const QStringList arguments;
    const std::optional<QString> output = co_await diskImageProbeRun(kDiskImageProbeMount, arguments);
    QHash<QString, QStringList> table = output ? parseMountCommandOutput(*output) : QHash<QString, QStringList>();
    // store() takes its argument by value, so the local table is still whole for the return below.
    diskImageProbeMountCache().store(table);
    co_return table;
}

QCoro::Task<QHash<QString, QString>> DiskImageProbe::diskImageMountPoints()
{
    if (diskImageProbeHdiutilCache().fresh()) {
        QHash<QString, QString> cached = *diskImageProbeHdiutilCache().table;
        co_return cached;
    }
    const QStringList arguments { QStringLiteral("info") };
    const std::optional<QString> output = co_await diskImageProbeRun(kDiskImageProbeHdiutil, arguments);
    QHash<QString, QString> table = output ? parseHdiutilInfo(*output) : QHash<QString, QString>();
    diskImageProbeHdiutilCache().store(table);
    co_return table;
}

QCoro::Task<bool> DiskImageProbe::isInstallerDiskImageVolume(QString directory, QString relativePath)
{
    // diskutil decides first; a volume it does not know (exit code other
    // than 0) or a system without it is no disk image.
    try {
        const QStringList arguments { QStringLiteral("info"), directory };
        const ProcessResult result
            = co_await Platform::instance().runTool(kDiskImageProbeDiskutil, arguments, toolTimeout);
        if (result.exitCode != 0)
            co_return false;
        const DiskutilVolumeInfo info = parseDiskutilInfo(result.stdoutText);
        // Both flags are needed for an early yes. A writable image, for example, goes on to the
        // tables.
        if (info.isDiskImage && info.isReadOnly)
            co_return true;
    } catch (const ProcessStartException&) {
        co_return false;
    } catch (const std::exception&) {
        // A timeout or unreadable answer: the tables below still decide.
    }
    // Reached when diskutil gave no clear yes or failed after it had started. These awaits stand
    // after the try block because C++ allows no co_await inside a handler.
    const QHash<QString, QString> images = co_await diskImageMountPoints();
    // A volume that is not in the table yields an empty path, which has none of the image
    // suffixes.
    if (isDiskImageFileName(images.value(directory)))
        co_return true;
    // The mount table is keyed by absolute path, so "Volumes/Setup" becomes "/Volumes/Setup"
    // before the lookup.
    QString mountPoint = relativePath;
    if (!mountPoint.startsWith(QLatin1Char('/')))
        mountPoint.prepend(QLatin1Char('/'));
    const QHash<QString, QStringList> mounts = co_await mountEntries();
    co_return isDiskImageMountOptions(mounts.value(mountPoint));
}

} // namespace cirrodesk
