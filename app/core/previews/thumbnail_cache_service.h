#pragma once

// Small pictures of the photo library's grid, kept as files named after each
// photo's record name in "thumbnail_cache" under the application-support
// folder, so that a visit does not download them again. The folder is kept
// within a size limit by deleting the least recently read files.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace cirrodesk {

class ThumbnailCacheService {
public:
    // folder: empty for the application-support folder's "thumbnail_cache".
    explicit ThumbnailCacheService(QString folder = {});

    static ThumbnailCacheService& instance();

    // The cache file of the photo when it exists.
    std::optional<QString> getCachedThumbnail(const QString& recordName);
    // The cache files of those of the photos that have one, by record name.
    // The folder is read once, on a worker: a folder of many photos costs no
    // file check per photo on the interface thread.
    QCoro::Task<QHash<QString, QString>> getCachedThumbnails(QStringList recordNames);
    // Downloads the picture and keeps it; the cache file, or none when the
    // download failed. Busy answers (429, 503) and failed connections are
    // tried again after 1, 2 and 4 s. Never throws.
    QCoro::Task<std::optional<QString>> downloadAndCache(QString recordName, QUrl url);
    // Deletes the least recently read files until the folder is within
    // sizeLimit. Never throws.
    QCoro::Task<void> pruneIfNeeded();

    // The file name of a record: every character but ASCII letters, digits,
    // "_", "-" and "." becomes "_"; ".jpg" is appended.
    static QString fileNameForRecord(const QString& recordName);

    qint64 sizeLimit = 209'715'200;
    // A download that takes longer, or a picture that is larger, is a failed
    // attempt: a stalled or huge answer never holds up the grid.
    std::chrono::milliseconds requestLimit { std::chrono::seconds(30) };
    qint64 maxPictureBytes = 10 * 1024 * 1024;
    // The wait between attempts; tests shorten it.
    std::function<QCoro::Task<void>(std::chrono::milliseconds)> wait;

private:
    QString cacheDir();

    QString _folder;
    bool _folderMade = false;
};

} // namespace cirrodesk
