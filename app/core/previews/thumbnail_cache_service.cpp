/*
 * Downloads small pictures over HTTP and keeps them as files in one folder, where later lookups
 * find them by record name. Lookups and downloads build the path from cacheDir and
 * fileNameForRecord, so a change to either leaves earlier files unfound. thumbnailFetchOnce makes
 * a single request and sorts its result, and downloadAndCache decides from that whether to store,
 * wait and repeat, or stop. Neither downloads nor lookups prune the folder; pruneIfNeeded has to
 * be called separately.
 */
#include "previews/thumbnail_cache_service.h"
#include "base/network_wait.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <memory>

namespace cirrodesk {

namespace {

enum class ThumbnailAttempt { done, retry, give_up };

// The default is give_up, so an early return ends the whole download; only the paths that set
// retry lead to another request.
struct ThumbnailFetch {
    ThumbnailAttempt outcome = ThumbnailAttempt::give_up;
    QByteArray body;
};

// One GET with a time limit and a size cap.
QCoro::Task<ThumbnailFetch> thumbnailFetchOnce(QUrl url, std::chrono::milliseconds limit, qint64 maxBytes)
{
    ThumbnailFetch result;
    // A client for this one request.
    auto network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(limit.count()));
    QPointer<QNetworkReply> reply = network->get(request);
    // Declared after the client and therefore destroyed before it, while the reply's client still
    // exists.
    const ReplyDisposer dropReply(reply);
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply.data(), &QNetworkReply::downloadProgress, reply.data(),
                     [reply, maxBytes, tooLarge](qint64 received, qint64 total) {
                         // total is -1 when the server announces no length; then only the received
                         // count can pass the cap. An announced length above the cap stops the
                         // transfer early.
                         if (reply && (received > maxBytes || total > maxBytes)) {
                             *tooLarge = true;
                             reply->abort();
                         }
                     });
    if (!co_await finishReplyWithin(reply, limit))
        co_return result;
    // Checked before the status, so that the abort above is not taken for a missing answer and
    // retried.
    if (*tooLarge)
        co_return result;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 200 && reply->error() == QNetworkReply::NoError) {
        // One byte more than the cap is asked for: with a cap of 10 bytes, a body of 11 or more
        // reads as 11 and is given up.
        result.body = reply->read(maxBytes + 1);
        result.outcome = result.body.size() > maxBytes ? ThumbnailAttempt::give_up : ThumbnailAttempt::done;
        co_return result;
    }
    // Without an HTTP answer the attribute is empty and toInt gives 0. Other statuses, such as
    // 404, keep give_up.
    if (status == 429 || status == 503 || status == 0)
        result.outcome = ThumbnailAttempt::retry; // busy, or no answer at all
    co_return result;
}

} // namespace

ThumbnailCacheService::ThumbnailCacheService(QString folder)
    : _folder(std::move(folder))
{
}

ThumbnailCacheService& ThumbnailCacheService::instance()
{
    static ThumbnailCacheService service;
    return service;
}

QString ThumbnailCacheService::fileNameForRecord(const QString& recordName)
{
    QString name;
    name.reserve(recordName.size() + 4);
    // Works on UTF-16 units, so a character outside the basic plane becomes two underscores.
    // "AB/c+1=" gives "AB_c_1_.jpg"; replacing "/" keeps the file directly in the cache folder.
    for (const QChar c : recordName) {
        const char16_t u = c.unicode();
        const bool kept = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_'
            || u == u'-' || u == u'.';
        name.append(kept ? c : QChar(u'_'));
    }
    return name + QStringLiteral(".jpg");
}

QString ThumbnailCacheService::cacheDir()
{
    if (_folder.isEmpty())
        _folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/thumbnail_cache");
    // Made again when something removed it.
    if (!_folderMade || !QFileInfo::exists(_folder))
        _folderMade = QDir().mkpath(_folder);
    // Returned even when mkpath failed; _folderMade is then false and the next call tries again.
    return _folder;
}

std::optional<QString> ThumbnailCacheService::getCachedThumbnail(const QString& recordName)
{
    const QString path = cacheDir() + u'/' + fileNameForRecord(recordName);
    if (QFileInfo(path).isFile())
        return path;
    return std::nullopt;
}

QCoro::Task<QHash<QString, QString>> ThumbnailCacheService::getCachedThumbnails(QStringList recordNames)
{
    // Resolved before the worker starts, because cacheDir changes members; the worker gets only
    // its own copies.
    const QString folder = cacheDir();
    co_return co_await QtConcurrent::run(
        [](const QString& dir, const QStringList& names) {
            QHash<QString, QString> found;
            const QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
            const QSet<QString> present(files.cbegin(), files.cend());
            for (const QString& name : names) {
                const QString file = fileNameForRecord(name);
                if (present.contains(file))
                    found.insert(name, dir + u'/' + file);
            }
            return found;
        },
        folder, std::move(recordNames));
}

QCoro::Task<std::optional<QString>> ThumbnailCacheService::downloadAndCache(QString recordName, QUrl url)
{
    // Copies of the settings: the service may be replaced while this waits.
    const QString path = cacheDir() + u'/' + fileNameForRecord(recordName);
    const std::chrono::milliseconds limit = requestLimit;
    const qint64 maxBytes = maxPictureBytes;
    const auto pause = wait;
    for (int attempt = 0; attempt < 4; ++attempt) {
        ThumbnailAttempt outcome = ThumbnailAttempt::retry;
        try {
            const ThumbnailFetch fetched = co_await thumbnailFetchOnce(url, limit, maxBytes);
            outcome = fetched.outcome;
            if (outcome == ThumbnailAttempt::done) {
                // Only a picture is kept, and it appears whole or not at all:
                // a cut-off answer is never served from the cache.
                if (QImage::fromData(fetched.body).isNull())
                    co_return std::nullopt;
                QSaveFile file(path);
                if (file.open(QIODevice::WriteOnly) && file.write(fetched.body) == fetched.body.size() && file.commit())
                    co_return path;
                outcome = ThumbnailAttempt::retry;
            }
        } catch (...) {
            // A handler cannot contain co_await, so the outcome is only noted here and the pause
            // follows below.
            outcome = ThumbnailAttempt::retry;
        }
        if (outcome == ThumbnailAttempt::give_up || attempt == 3)
            co_return std::nullopt;
        // Attempts 0, 1 and 2 wait 1, 2 and 4 s; attempt 3 has already returned, so no wait
        // follows the last try.
        const std::chrono::milliseconds delay = std::chrono::seconds(1 << attempt);
        if (pause)
            co_await pause(delay);
        else
            co_await QCoro::sleepFor(delay);
    }
    co_return std::nullopt;
}

// Has no co_await, so the listing and the deletions run to the end on the calling thread.
QCoro::Task<void> ThumbnailCacheService::pruneIfNeeded()
{
    try {
        const QFileInfoList files = QDir(cacheDir()).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
        if (files.isEmpty())
            co_return;
        struct Entry {
            QString path;
            qint64 size;
            QDateTime read;
        };
        QList<Entry> entries;
        qint64 sum = 0;
        for (const QFileInfo& info : files) {
            entries.append({ info.absoluteFilePath(), info.size(), info.lastRead() });
            sum += info.size();
        }
        if (sum <= sizeLimit)
            co_return;
        // Longest unread first; files with equal read times keep their listing order.
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.read < b.read; });
        for (const Entry& entry : entries) {
            if (sum <= sizeLimit)
                break;
            if (!QFile::remove(entry.path))
                co_return;
            // Uses the size noted at listing time. With a limit of 100, a sum of 120 and oldest
            // files of 15 and 10, both go (105, then 95) and the loop stops.
            sum -= entry.size;
        }
    } catch (...) {
    }
    co_return;
}

} // namespace cirrodesk
