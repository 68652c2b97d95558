/*
 * Answers photo library requests out of two in-memory lists, photos and albums, which a test fills
 * and may change between requests. The constructor registers the query, batch count, lookup and
 * zone list routes on the given server; generating photos adds a download route for each file, and
 * serving thumbnails later replaces those routes. Record queries read the lists afresh for each
 * request, while file downloads send the bytes captured when their route was made. The routes hold
 * a pointer to this object, so it must exist as long as the server can still receive requests for
 * them.
 */
#include "support/fake_cloudkit_library.h"

#include <QElapsedTimer>
#include <QTimer>

#include <nlohmann/json.hpp>

namespace cirrodesk::test {

namespace {

using CkJson = nlohmann::ordered_json;

std::string ckText(const QString& text)
{
    return text.toStdString();
}

std::string ckBase64(const QString& text)
{
    return text.toUtf8().toBase64().toStdString();
}

// The value of the named filter of a query, or null.
CkJson ckFilterValue(const CkJson& query, const char* field)
{
    // A missing or malformed filter list and an unmatched field both give null, so callers test
    // the value's type before they read it, or rely on the filter being there.
    const auto filters = query.find("filterBy");
    if (filters == query.end() || !filters->is_array())
        return nullptr;
    for (const CkJson& filter : *filters)
        if (filter.value("fieldName", "") == field)
            return filter["fieldValue"]["value"];
    return nullptr;
}

} // namespace

FakeCloudKitLibrary::FakeCloudKitLibrary(FakeHttpServer& server) : _server(server)
{
    // Wraps a member function as a route handler and adds its running time to servingMs. elapsed()
    // gives whole milliseconds, so an answer built in less than one adds 0.
    const auto timed = [this](auto fn) {
        return [this, fn](const FakeHttpServer::Request& request) {
            QElapsedTimer timer;
            timer.start();
            FakeHttpServer::Response response = (this->*fn)(request);
            servingMs += timer.elapsed();
            return response;
        };
    };
    // Both databases get the same handlers, so a query to the shared path reads the same photos
    // and albums as one to the private path.
    for (const QString& base : {privatePath(QString()), sharedPath(QString())}) {
        _server.route("POST", base + QStringLiteral("/records/query"), timed(&FakeCloudKitLibrary::query));
        _server.route("POST", base + QStringLiteral("/internal/records/query/batch"), timed(&FakeCloudKitLibrary::batch));
    }
    _server.route("POST", privatePath(QStringLiteral("/records/lookup")), timed(&FakeCloudKitLibrary::lookup));
    _server.route("POST", sharedPath(QStringLiteral("/zones/list")), [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response::json({{"zones", CkJson::array({CkJson {{"zoneID", {{"zoneName", "SharedSync-1"}}}}})}});
    });
}

void FakeCloudKitLibrary::generatePhotos(int count, qint64 startMs, qint64 stepMs)
{
    photos.reserve(photos.size() + count);
    // Numbering goes on from the photos already there, so a second call appends without reusing
    // names: after 100 photos the next is "A100" with master "M100".
    const int first = int(photos.size());
    for (int i = first; i < first + count; ++i) {
        Photo photo;
        photo.recordName = QStringLiteral("A%1").arg(i);
        photo.master = QStringLiteral("M%1").arg(i);
        // Padded with zeros to four digits, so photo 7 is IMG_0007.HEIC; larger numbers simply
        // grow longer.
        photo.filename = QStringLiteral("IMG_%1.HEIC").arg(i, 4, 10, QLatin1Char('0'));
        // Counted from the start of this call, so each call begins at its own startMs. With the
        // default step, the call's third photo is 7200000 ms after its first.
        photo.assetDateMs = startMs + qint64(i - first) * stepMs;
        photo.content = QByteArray("photo-bytes-") + QByteArray::number(i);
        photo.favorite = i % 10 == 0;
        photos.append(photo);
    }
    const QString path = QStringLiteral("/files/");
    for (const Photo& photo : std::as_const(photos).mid(first)) {
        // The handler keeps its own copy of the bytes, so it does not depend on the list, whose
        // elements move when it grows.
        const QByteArray content = photo.content;
        _server.route("GET", filePath(photo.master), [content](const FakeHttpServer::Request&) {
            return FakeHttpServer::Response::text(content, 200, "application/octet-stream");
        });
    }
}

void FakeCloudKitLibrary::serveThumbnails(QByteArray picture, int holdMs)
{
    for (const Photo& photo : std::as_const(photos)) {
        const QByteArray content = photo.content;
        // Takes the place of the plain file route. Routes are matched without the query part, so
        // the original and its thumbnail arrive at this one handler and are told apart by "thumb".
        _server.routeLater("GET", filePath(photo.master),
                           [this, content, picture, holdMs](const FakeHttpServer::Request& request,
                                                           std::function<void(const FakeHttpServer::Response&)> reply) {
                               if (!request.query.hasQueryItem(QStringLiteral("thumb"))) {
                                   reply(FakeHttpServer::Response::text(content, 200, "application/octet-stream"));
                                   return;
                               }
                               ++thumbnailDownloads;
                               // Incremented before the comparison, so the peak includes this
                               // download: a single one on its own gives 1.
                               maxThumbnailsInFlight = std::max(maxThumbnailsInFlight, ++thumbnailsInFlight);
                               // The reply is held by a timer rather than a blocking wait, so
                               // other downloads can arrive meanwhile and overlap. With the server
                               // as its context, the timer is dropped when the server goes.
                               QTimer::singleShot(holdMs, &_server, [this, picture, reply] {
                                   --thumbnailsInFlight;
                                   reply(FakeHttpServer::Response::text(picture, 200, "image/jpeg"));
                               });
                           });
    }
}

QString FakeCloudKitLibrary::databaseUrl() const
{
    return _server.url();
}

QString FakeCloudKitLibrary::privatePath(const QString& tail) const
{
    return QStringLiteral("/database/1/com.apple.photos.cloud/production/private") + tail;
}

QString FakeCloudKitLibrary::sharedPath(const QString& tail) const
{
    return QStringLiteral("/database/1/com.apple.photos.cloud/production/shared") + tail;
}

CkJson FakeCloudKitLibrary::filter(const char* field, const char* type, const CkJson& value)
{
    // The same shape that ckFilterValue reads: the field name beside a typed value. The comparator
    // is not looked at when the queries here are answered.
    return CkJson {{"fieldName", field}, {"fieldValue", {{"type", type}, {"value", value}}}, {"comparator", "EQUALS"}};
}

CkJson FakeCloudKitLibrary::assetRecord(const Photo& photo) const
{
    // masterRef ties the asset to its master record by name; masterRecord uses the same name as
    // its recordName, so the two halves of a photo can be paired.
    CkJson fields = {{"assetDate", {{"value", photo.assetDateMs}}},
                     {"addedDate", {{"value", photo.assetDateMs + 1000}}},
                     {"masterRef", {{"value", {{"recordName", ckText(photo.master)}, {"action", "DELETE_SELF"}}}}},
                     {"isFavorite", {{"value", photo.favorite ? 1 : 0}}}};
    return CkJson {{"recordName", ckText(photo.recordName)}, {"recordType", "CPLAsset"}, {"fields", fields}};
}

CkJson FakeCloudKitLibrary::masterRecord(const Photo& photo) const
{
    // Built from the server's current port, so the server must be listening before records are
    // asked for.
    const std::string url = ckText(_server.url() + filePath(photo.master));
    CkJson fields = {
        {"filenameEnc", {{"value", ckBase64(photo.filename)}, {"type", "ENCRYPTED_BYTES"}}},
        {"itemType", {{"value", ckText(photo.itemType)}}},
        {"resOriginalWidth", {{"value", 4032}}},
        {"resOriginalHeight", {{"value", 3024}}},
        {"resOriginalRes", {{"value", {{"size", photo.content.size()}, {"fileChecksum", "ck-" + ckText(photo.master)}, {"downloadURL", url}}}}},
        {"resOriginalFileType", {{"value", ckText(photo.itemType)}}},
        {"resJPEGThumbRes", {{"value", {{"size", 100}, {"downloadURL", url + "?thumb"}}}}},
    };
    // The video part is present just for live photos, so its absence marks a still.
    if (photo.live)
        fields["resOriginalVidComplRes"] = {{"value", {{"size", 10}, {"downloadURL", url + "?live"}}}};
    return CkJson {{"recordName", ckText(photo.master)}, {"recordType", "CPLMaster"}, {"fields", fields}};
}

FakeHttpServer::Response FakeCloudKitLibrary::query(const FakeHttpServer::Request& request)
{
    const CkJson body = request.json();
    // body is const, so the operator cannot add a missing key: the request has to carry a query
    // object.
    const CkJson& q = body["query"];
    const std::string type = q.value("recordType", "");
    // A request without resultsLimit has a limit of 0 and gets an empty page.
    const int limit = body.value("resultsLimit", 0);
    const CkJson rankValue = ckFilterValue(q, "startRank");
    // The rank is a position in the list being read, not a count of records; without a numeric
    // startRank the page starts at 0.
    const qint64 rank = rankValue.is_number() ? rankValue.get<qint64>() : 0;
    CkJson records = CkJson::array();
    if (type == "CPLAssetAndMasterByAssetDateWithoutHiddenOrDeleted") {
        if (failPhotoQueryFromRank && rank >= *failPhotoQueryFromRank)
            return FakeHttpServer::Response::json({{"serverErrorCode", "BAD_REQUEST"}, {"reason", "read broken off"}}, 400);
        // Two records a photo: a page of limit records holds limit / 2 photos.
        for (qint64 i = rank; i < photos.size() && qint64(records.size()) + 2 <= limit; ++i) {
            records.push_back(assetRecord(photos[i]));
            records.push_back(masterRecord(photos[i]));
            // The stray takes a place in the page. With a limit of 4 and a stray after photo 0,
            // the page holds 3 records, and photo 1 no longer fits because 3 + 2 exceeds 4.
            if (strayMastersAfter.contains(int(i)) && qint64(records.size()) < limit) {
                Photo stray = photos[i];
                stray.master = QStringLiteral("MX%1").arg(i);
                records.push_back(masterRecord(stray));
            }
        }
    } else if (type == "CPLAlbumByPositionLive") {
        const CkJson parent = ckFilterValue(q, "parentId");
        QList<const Album*> children;
        // With a parentId the albums of that parent are chosen; without one, those that have no
        // parent, which are the top level.
        for (const Album& album : std::as_const(albums))
            if (parent.is_string() ? album.parent == QString::fromStdString(parent.get<std::string>()) : !album.parent)
                children.append(&album);
        for (qint64 i = rank; i < children.size() && qint64(records.size()) < limit; ++i) {
            const Album& album = *children[i];
            records.push_back({{"recordName", ckText(album.recordName)},
                               {"recordType", "CPLAlbum"},
                               {"fields", {{"albumNameEnc", {{"value", ckBase64(album.name)}}},
                                           {"albumType", {{"value", album.folder ? 6 : 0}}}}}});
        }
    } else if (type == "CPLContainerRelationLiveByAssetDate") {
        // The conversion throws when the value is not a string, so this query must name its album
        // in parentId.
        const QString parent = QString::fromStdString(ckFilterValue(q, "parentId").get<std::string>());
        for (const Album& album : std::as_const(albums)) {
            if (album.recordName != parent)
                continue;
            for (qint64 i = rank; i < album.members.size() && qint64(records.size()) < limit; ++i) {
                // A member is sent as a bare asset name and its relation, without fields; its
                // details have to come from a photo query or a lookup.
                records.push_back({{"recordName", ckText(album.members[i])}, {"recordType", "CPLAsset"}});
                records.push_back({{"recordName", "rel-" + ckText(album.members[i])}, {"recordType", "CPLContainerRelation"}});
            }
        }
    } else if (type == "CPLAssetAndMasterInSmartAlbumByAssetDate") {
        QList<const Photo*> members;
        // Smart albums other than FAVORITE stay empty. The rank counts within the favorites: after
        // one generating call on an empty list, rank 2 is photo 20.
        if (ckFilterValue(q, "smartAlbum") == "FAVORITE")
            for (const Photo& photo : std::as_const(photos))
                if (photo.favorite)
                    members.append(&photo);
        for (qint64 i = rank; i < members.size() && qint64(records.size()) + 2 <= limit; ++i) {
            records.push_back(assetRecord(*members[i]));
            records.push_back(masterRecord(*members[i]));
        }
    }
    // A record type not handled above falls through to here and gets an empty list, not an error.
    return FakeHttpServer::Response::json({{"records", records}, {"syncToken", ckText(syncToken)}});
}

FakeHttpServer::Response FakeCloudKitLibrary::lookup(const FakeHttpServer::Request& request)
{
    CkJson records = CkJson::array();
    const CkJson body = request.json();
    for (const CkJson& wanted : body["records"]) {
        const QString name = QString::fromStdString(wanted.value("recordName", ""));
        // Answers follow the order of the requested names, and a name that matches nothing adds no
        // record.
        for (const Photo& photo : std::as_const(photos)) {
            if (photo.master == name)
                records.push_back(masterRecord(photo));
            else if (photo.recordName == name)
                records.push_back(assetRecord(photo));
        }
    }
    return FakeHttpServer::Response::json({{"records", records}});
}

FakeHttpServer::Response FakeCloudKitLibrary::batch(const FakeHttpServer::Request&)
{
    // The request is not read: the answer is one batch with the current number of photos, whatever
    // was asked.
    return FakeHttpServer::Response::json(
        {{"batch", CkJson::array({CkJson {{"records", CkJson::array({CkJson {{"recordName", "count"},
                                                                             {"fields", {{"itemCount", {{"value", photos.size()}}}}}}})}}})}});
}

} // namespace cirrodesk::test
