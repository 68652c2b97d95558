/*
 * Keeps listing rows in one table shared by the whole process; a lookup judges age by itself,
 * while a timer started with each store frees the memory.
 */
#include "rc/listing_cache.h"

#include "rc/api_listings.h"

#include <QCoreApplication>
#include <QHash>
#include <QTimer>

#include <chrono>
#include <utility>

namespace cirrodesk {

namespace {

constexpr qint64 kCacheLifetimeUs = 3'000'000;

QHash<QString, FileItemCacheEntry>& fileItemCache()
{
    // Interface thread only.
    static QHash<QString, FileItemCacheEntry> cache;
    return cache;
}

quint64 nextSerial()
{
    // Runs on across clearFileItemCache(), so a timer from before a clear cannot match rows stored
    // after it.
    static quint64 serial = 0;
    return ++serial;
}

} // namespace

std::optional<ListingRows> API::cachedListingRows(const QString& key)
{
    const auto it = fileItemCache().constFind(key);
    if (it == fileItemCache().constEnd())
        return std::nullopt;
    // An expired entry may still be here if its timer runs late.
    if (ListingHooks::nowUs() - it->storedAtUs > kCacheLifetimeUs)
        return std::nullopt;
    return it->rows;
}

void API::clearFileItemCache()
{
    fileItemCache().clear();
}

void API::storeInCache(const QString& key, const ListingRows& rows)
{
    FileItemCacheEntry entry;
    entry.rows = rows;
    entry.storedAtUs = ListingHooks::nowUs();
    entry.serial = nextSerial();
    const quint64 serial = entry.serial;
    fileItemCache().insert(key, std::move(entry));
    QTimer::singleShot(std::chrono::milliseconds(kCacheLifetimeUs / 1000), QCoreApplication::instance(), [key, serial] {
        const auto it = fileItemCache().constFind(key);
        // Stored at 0 s and again at 2 s, a key holds the second serial when the first timer fires
        // at 3 s, so the newer rows stay until about 5 s.
        if (it != fileItemCache().constEnd() && it->serial == serial)
            fileItemCache().remove(key);
    });
}

} // namespace cirrodesk
