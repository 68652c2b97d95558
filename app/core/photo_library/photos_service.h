#pragma once

#include "photo_library/cloudkit_client.h"
#include "photo_library/icloud_error.h"
#include "photo_library/icloud_session.h"
#include "photo_library/photo_models.h"
#include "photo_library/record_parser.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace cirrodesk {

// What one answer of the change feed brought.
struct IncrementalSyncResult {
    QList<PhotoAsset> changed;        // complete asset/master pairs of the answer
    QStringList deletedRecordNames;   // asset and master records alike
    QString syncToken;                // the answer's token, or the one sent
    bool moreComing = false;          // the feed holds further changes after this token
    // Halves of changed photos whose partner was not in this answer; the sync
    // completes them (a later answer, a lookup, the cache) instead of losing
    // the edit.
    QList<UnpairedRecord> unpaired;
};

// One answer of the change feed read: deleted records by name, the changed
// ones paired, the token (the sent one when the answer has none). Throws
// (std::runtime_error, nlohmann's errors) for a body that is no JSON object
// or holds records of the wrong shape.
IncrementalSyncResult readChangeFeedAnswer(const QByteArray& body, const QString& sentToken);

// Whether a failure of the change feed means its sync token is no longer
// accepted (expired), so that only a full read brings the cache up to date.
// Every other failure (throttling, a server error, no answer) leaves the
// token good for a later try.
bool isExpiredSyncToken(const ICloudError& error);

struct PhotoFetchOptions {
    LibraryType library = LibraryType::personal;
    // (photos delivered so far including this page, -1), before each page.
    std::function<void(qint64 fetched, qint64 total)> onProgress;
    // Once set, no further page is asked for: the stream ends after the page
    // the reader has.
    std::shared_ptr<const bool> stop;
};

// The smart folder's query: its record type and "smartAlbum" filter value
// (empty: no filter).
struct SmartFolderQuery {
    const char* recordType;
    const char* smartAlbum;
};
SmartFolderQuery smartFolderQuery(SmartFolderType type);

// The photo count of a batch-query answer. Throws std::invalid_argument (a
// format error) with its reason.
qint64 parseAssetCount(const nlohmann::ordered_json& answer);

// The photo library as the rest of the system sees it, built on the CloudKit
// client: all photos page by page, the changes since a sync token, the album
// tree and members, smart folders, the photo count and download addresses.
// A copy shares the same state; operations keep that state alive while they
// run, so the service may be replaced while one is in flight.
class PhotosService {
public:
    explicit PhotosService(CloudKitClient client);

    const CloudKitClient& client() const;
    // The library's sync token: the one current when the last full read of
    // that library began, or the last change-feed answer's (personal only).
    std::optional<QString> syncToken(LibraryType library = LibraryType::personal) const;

    // Every photo of the library, one non-empty page at a time; a failure is
    // the last element. Destroying the generator stops the paging.
    QCoro::AsyncGenerator<ICloudResult<QList<PhotoAsset>>> fetchAllAssets(PhotoFetchOptions options = {});
    // One answer of the change feed of the personal library.
    QCoro::Task<ICloudResult<IncrementalSyncResult>> fetchUpdatedAssets(QString syncToken);
    QCoro::Task<ICloudResult<QList<PhotoAlbum>>> fetchAlbums();
    QCoro::Task<ICloudResult<QStringList>> fetchAlbumAssetIds(QString albumRecordName);
    QCoro::Task<ICloudResult<QStringList>> fetchSmartFolderAssetIds(SmartFolderType type,
                                                                   LibraryType library = LibraryType::personal);
    QCoro::Task<ICloudResult<qint64>> getAssetCount(LibraryType library = LibraryType::personal,
                                                    QString zoneName = QStringLiteral("PrimarySync"));
    // The download address of one version; only an https address (or a
    // loopback one where the client allows it) is handed out.
    QCoro::Task<ICloudResult<QString>> getDownloadUrl(PhotoAsset asset, PhotoVersion version);
    // Photo record name -> thumbnail address, in the order of assets; photos
    // without one are left out.
    QCoro::Task<ICloudResult<ICloudTextMap>> getBatchThumbUrls(QList<PhotoAsset> assets);

    // Folder levels below the top that are read; deeper folders are listed
    // but not read. Pages read per album parent at most.
    static constexpr int kMaxAlbumDepth = 16;
    static constexpr int kMaxAlbumPages = 50;

    struct State;

private:
    std::shared_ptr<State> _state;
};

} // namespace cirrodesk
