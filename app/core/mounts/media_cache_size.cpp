/*
 * Works out the cache size for a media mount from the free space on rclone's cache disk and the
 * limits of the other saved mounts. The two figures are read one after the other, each under its
 * own catch, so a failure of one leaves the other usable. computeMediaCacheMaxSize then combines
 * them.
 */
#include "mounts/media_cache_size.h"

#include "base/dprint.h"
#include "rc/api_info.h"
#include "rc/disk_usage.h"

#include <QRegularExpression>

namespace cirrodesk {

qint64 reservedMediaCacheBytes(const QList<Mount>& rows, std::optional<qint64> skipId)
{
    // Accepts plain digits only: of "1000", " 500 ", "10G" and "-1" the sum is 1500, as the
    // suffixed text fails the pattern and the negative one the test below. Digits too large for
    // qint64 make toLongLong report failure and count nothing.
    static const QRegularExpression whole(QStringLiteral("^-?\\d+$"));
    qint64 sum = 0;
    for (const Mount& row : rows) {
        // The mount being edited must not reduce its own share. Rows without an id are never
        // skipped.
        if (skipId && row.id.hasValue() && *row.id == *skipId)
            continue;
        const QString text = row.vfsCacheMaxSize.valueOr(QString()).trimmed();
        if (!whole.match(text).hasMatch())
            continue;
        bool ok = false;
        const qint64 bytes = text.toLongLong(&ok);
        if (ok && bytes > 0)
            sum += bytes;
    }
    return sum;
}

QCoro::Task<MediaCacheSize> mediaCacheMaxSizeForMount(std::optional<qint64> editingId)
{
    // Stays empty when the space is unknown, which is not the same as 0 bytes free.
    std::optional<qint64> available;
    try {
        const std::optional<RcloneConfigPaths> paths = co_await API::getRcloneConfigPaths();
        if (paths && paths->cache && !paths->cache->isEmpty()) {
            const std::optional<DiskUsage> usage = co_await API::getDiskUsage(*paths->cache);
            if (usage) {
                const QMap<QString, qint64>& info = usage->info();
                if (info.contains(QStringLiteral("Available")))
                    available = info.value(QStringLiteral("Available"));
                else if (info.contains(QStringLiteral("Free")))
                    available = info.value(QStringLiteral("Free"));
            }
        }
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("mount dialog: could not read the cache disk space: ") + QString::fromUtf8(error.what()));
        available.reset();
    }

    qint64 reserved = 0;
    try {
        // Rows of all connections are counted, not only those of the selected one. If the read
        // throws, reserved stays 0.
        const QList<Mount> rows = co_await Mount::getAll();
        reserved = reservedMediaCacheBytes(rows, editingId);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("mount dialog: could not read the other mounts: ") + QString::fromUtf8(error.what()));
    }
    co_return computeMediaCacheMaxSize(available, reserved);
}

} // namespace cirrodesk
