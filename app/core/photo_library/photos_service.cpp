/*
 * Asks the photo library's web service through CloudKitClient and turns its JSON answers into
 * photos, albums, counts and download addresses. The fetching methods are thin: they hand the
 * shared state to a free coroutine, which keeps it alive while its requests run, even if the
 * service object is gone by then. Photos come page by page from a generator that asks for the next
 * page while the current one is read on a worker thread; albums are walked parent by parent. A
 * full read's first page and a readable change feed answer store the sync token in that shared
 * state, where syncToken() finds it.
 */
#include "photo_library/photos_service.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "base/json_read.h"

#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>
#include <QSet>

#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include <cmath>
#include <deque>
#include <exception>
#include <stdexcept>

namespace cirrodesk {

// Held through a shared_ptr, so copies of a PhotosService share one client and one set of tokens:
// a token stored by a fetch on one copy is seen by syncToken() on the others.
struct PhotosService::State {
    explicit State(CloudKitClient c) : client(std::move(c)) {}
    CloudKitClient client;
    QHash<int, QString> tokens; // by LibraryType
};

namespace {

using PhotoJson = nlohmann::ordered_json;
using ServiceState = std::shared_ptr<PhotosService::State>;

// Builds one equality condition of a query. For example, photoFilter("startRank", "INT64", 400)
// asks for records whose startRank field equals 400, with the value's type named beside it.
PhotoJson photoFilter(const char* field, const char* type, PhotoJson value)
{
    return PhotoJson {{"fieldName", field},
                      {"fieldValue", PhotoJson {{"type", type}, {"value", std::move(value)}}},
                      {"comparator", "EQUALS"}};
}

// The position filters after any filters of the caller.
PhotoJson photoRankedFilters(qint64 rank, PhotoJson leading = PhotoJson::array())
{
    // The rank is the position to read from; the paging loops raise it from 0 and send the same
    // query again. The direction stays ascending, so that ranks mean the same on each page.
    leading.push_back(photoFilter("startRank", "INT64", rank));
    leading.push_back(photoFilter("direction", "STRING", "ASCENDING"));
    return leading;
}

// Gives a reference into the answer, which must therefore outlive its use. An answer without a
// "records" array counts as one with no records, which the paging loops take as the end.
const PhotoJson& photoRecordsOf(const PhotoJson& answer)
{
    static const PhotoJson empty = PhotoJson::array();
    const auto it = answer.find("records");
    return it != answer.end() && it->is_array() ? *it : empty;
}

// Only for error texts: it shows which keys an unexpected answer had, without its values. Anything
// but an object gives "[]".
QString photoKeysText(const PhotoJson& object)
{
    QStringList keys;
    if (object.is_object())
        for (auto it = object.begin(); it != object.end(); ++it)
            keys.append(QString::fromStdString(it.key()));
    return u'[' + keys.join(QStringLiteral(", ")) + u']';
}

// Text is given without JSON quotes, other values as JSON, so a missing count shows up in a
// message as null.
QString photoValueText(const PhotoJson& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

// Members of a ranked container: record names of the CPLAsset records,
// page by page until a page yields none.
QCoro::Task<ICloudResult<QStringList>> photoRankedMembers(ServiceState state, QString recordType,
                                                          std::optional<PhotoJson> leadingFilter, LibraryType library)
{
    QStringList members;
    qint64 rank = 0;
    for (;;) {
        PhotoJson leading = PhotoJson::array();
        if (leadingFilter)
            leading.push_back(*leadingFilter);
        // Built before the co_await: GCC 12 cannot take a QStringLiteral
        // inside a co_await expression.
        QStringList keys {QStringLiteral("recordName"), QStringLiteral("recordType")};
        auto request = state->client.queryRecords(photoRankedFilters(rank, std::move(leading)), library, recordType,
                                                  400, std::move(keys));
        const ICloudResult<PhotoJson> answer = co_await std::move(request);
        if (answer.isFailure())
            co_return ICloudFailure {answer.error()};
        const PhotoJson& records = photoRecordsOf(answer.value());
        if (records.empty())
            break;
        qint64 collected = 0;
        for (const PhotoJson& record : records) {
            // Other record types in the page are skipped and, as they are not counted, do not move
            // the rank either.
            if (!record.is_object() || jsonread::lenient::text(record, "recordType") != QStringLiteral("CPLAsset"))
                continue;
            if (const std::optional<QString> name = jsonread::lenient::text(record, "recordName")) {
                members.append(*name);
                ++collected;
            }
        }
        // Without this end the rank would stay where it is and the same page would be asked for
        // again without limit.
        if (collected == 0)
            break;
        // Moves on by the assets found, not by the records received: a page with 200 named assets
        // among 400 records takes the rank from 0 to 200.
        rank += collected;
    }
    co_return ICloudSuccess<QStringList> {members};
}

// The album records of one parent (the top level without one).
QCoro::Task<ICloudResult<QList<PhotoJson>>> photoAlbumPage(ServiceState state, std::optional<QString> parent)
{
    // Pages are gathered until one is empty, short or brings nothing new, or until kMaxAlbumPages
    // is reached. A failed page fails the whole call, and the records read before it are dropped.
    QList<PhotoJson> records;
    QSet<QString> seen;
    qint64 rank = 0;
    for (int page = 0; page < PhotosService::kMaxAlbumPages; ++page) {
        std::optional<PhotoJson> filters;
        // The first page of the top level is asked for without any filter. A parent needs one, and
        // so does every later page, because the rank travels as a filter.
        if (parent || page > 0) {
            PhotoJson leading = PhotoJson::array();
            if (parent)
                leading.push_back(photoFilter("parentId", "STRING", parent->toStdString()));
            filters = photoRankedFilters(rank, std::move(leading));
        }
        const QString recordType = QStringLiteral("CPLAlbumByPositionLive");
        auto request = state->client.queryRecords(std::move(filters), LibraryType::personal, recordType, 200);
        const ICloudResult<PhotoJson> answer = co_await std::move(request);
        if (answer.isFailure())
            co_return ICloudFailure {answer.error()};
        const PhotoJson& page_records = photoRecordsOf(answer.value());
        if (page_records.empty())
            break;
        int fresh = 0;
        for (const PhotoJson& record : page_records) {
            if (!record.is_object())
                continue;
            const std::optional<QString> name = jsonread::lenient::text(record, "recordName");
            // A record without a name cannot be identified or used as a parent, and a repeated one
            // would list the album twice; neither counts as fresh.
            if (!name || name->isEmpty() || seen.contains(*name))
                continue;
            seen.insert(*name);
            records.append(record);
            ++fresh;
        }
        // A page below the requested 200 records is the last one. A full page of known records
        // also ends the loop, since it shows that a higher rank brings nothing new.
        if (fresh == 0 || page_records.size() < 200)
            break;
        // A full page with new records at the page limit means that more may follow, so the cut is
        // logged and the albums found so far are still returned.
        if (page == PhotosService::kMaxAlbumPages - 1) {
            appLogWarning(QStringLiteral("PhotosService._queryAlbumPage: max pages %1 reached for parent %2, results may be truncated")
                              .arg(PhotosService::kMaxAlbumPages)
                              .arg(parent.value_or(QStringLiteral("null"))));
            break;
        }
        // Unlike the rank in photoRankedMembers, this one counts every record of the page, also
        // repeated or nameless ones: after two full pages it is 400.
        rank += qint64(page_records.size());
    }
    co_return ICloudSuccess<QList<PhotoJson>> {records};
}

// Only an albumType value of 6 makes a folder. It may come as a number, whose fraction is cut off,
// or as text with spaces around it, so 6, 6.0 and " 6 " all count. A missing or unreadable type
// means a plain album, whose children are not looked for.
bool photoIsFolder(const PhotoJson& fields)
{
    const auto type = fields.find("albumType");
    if (type == fields.end() || !type->is_object())
        return false;
    const auto value = type->find("value");
    if (value == type->end())
        return false;
    if (value->is_number()) {
        const double number = value->get<double>();
        return std::isfinite(number) && std::trunc(number) == 6;
    }
    if (value->is_string()) {
        bool ok = false;
        const int parsed = QString::fromStdString(value->get<std::string>()).trimmed().toInt(&ok);
        return ok && parsed == 6;
    }
    return false;
}

// Gives a usable name in every case: when the encoded name is missing or cannot be decoded, the
// name is made from the record name instead. One bad name therefore does not fail the whole album
// list.
QString photoAlbumName(const PhotoJson& fields, const QString& recordName)
{
    const QString fallback = RecordParser::safeFileName(recordName, QStringLiteral("_"));
    const auto encoded = fields.find("albumNameEnc");
    if (encoded == fields.end() || !encoded->is_object())
        return fallback;
    try {
        const auto type = encoded->find("type");
        // A name that does not state its type is decoded as ENCRYPTED_BYTES.
        const QString typeText = type != encoded->end() && type->is_string()
                                     ? QString::fromStdString(type->get<std::string>())
                                     : QStringLiteral("ENCRYPTED_BYTES");
        const auto value = encoded->find("value");
        if (value == encoded->end())
            return fallback;
        return RecordParser::safeAlbumName(RecordParser::decodeFilename(*value, typeText), fallback);
    } catch (const std::exception&) {
        return fallback;
    }
}

// Walks the album tree breadth first with a queue of parents still to be asked, starting with the
// top level at depth 0. An album is listed when its parent's page is read, and only folders are
// queued for a request of their own, so parents come before their children in the result. A failed
// page ends the walk with that failure and no partial list.
QCoro::Task<ICloudResult<QList<PhotoAlbum>>> photoFetchAlbums(ServiceState state)
{
    QList<PhotoAlbum> albums;
    QSet<QString> seen;
    std::deque<std::pair<std::optional<QString>, int>> queue {{std::nullopt, 0}};
    while (!queue.empty()) {
        // The pair is copied out, because pop_front() destroys the queue's element.
        const auto [parent, depth] = queue.front();
        queue.pop_front();
        // The folder itself is already in the list at this point; only what lies below it is left
        // out. The walk goes on with the other branches.
        if (depth > PhotosService::kMaxAlbumDepth) {
            appLogWarning(QStringLiteral("PhotosService.fetchAlbums: max depth %1 exceeded below parent %2, skipping branch")
                              .arg(PhotosService::kMaxAlbumDepth)
                              .arg(parent.value_or(QStringLiteral("null"))));
            continue;
        }
        const ICloudResult<QList<PhotoJson>> page = co_await photoAlbumPage(state, parent);
        if (page.isFailure())
            co_return ICloudFailure {page.error()};
        for (const PhotoJson& record : page.value()) {
            const QString name = jsonread::lenient::text(record, "recordName").value_or(QString());
            // The service's own root records are neither listed nor walked.
            if (name == u"----Root-Folder----" || name == u"----Project-Root-Folder----")
                continue;
            const auto fieldsIt = record.find("fields");
            // A record without readable fields is still listed: as a plain album, named after its
            // record.
            const PhotoJson fields = fieldsIt != record.end() && fieldsIt->is_object() ? *fieldsIt : PhotoJson::object();
            const auto deleted = fields.find("isDeleted");
            // The flag may be a boolean or a number, so true and 1 both mean deleted. A value of
            // another type does not hide the album.
            if (deleted != fields.end() && deleted->is_object()) {
                const auto value = deleted->find("value");
                if (value != deleted->end() && ((value->is_boolean() && value->get<bool>())
                                                || (value->is_number() && value->get<double>() != 0)))
                    continue;
            }
            // The set spans the whole walk, not one parent. An album met under two parents stays
            // with the first, and folders that contain each other cannot keep the walk going
            // forever.
            if (seen.contains(name))
                continue;
            seen.insert(name);
            PhotoAlbum album;
            album.recordName = name;
            album.name = photoAlbumName(fields, name);
            album.albumType = AlbumType::user;
            album.parentRecordName = parent;
            album.isFolder = photoIsFolder(fields);
            albums.append(album);
            if (album.isFolder)
                queue.emplace_back(name, depth + 1);
        }
    }
    co_return ICloudSuccess<QList<PhotoAlbum>> {albums};
}

// How many photos an answer of the photo query most likely holds, read from
// its text before it is parsed: the service sends an asset and its master
// for each photo.
qint64 photoLikelyPairs(const QByteArray& body)
{
    // Only a guess, which photoAllAssets checks against the photos really read: 800 mentions give
    // 400, 801 also give 400, and a record without its partner makes it wrong.
    return body.count("\"recordType\"") / 2;
}

// One answer of the photo query read on a worker: its photos, the token when
// asked for, or the fault of an answer that cannot be read.
struct PhotoPageRead {
    QList<PhotoAsset> photos;
    std::optional<QString> token;
    std::exception_ptr fault;
};

// Runs on a worker thread and touches nothing but its arguments. Whatever is thrown is carried
// back in the result as fault, and photoAllAssets throws it again on its own side.
PhotoPageRead photoReadPage(const QByteArray& body, int status, bool wantToken)
{
    PhotoPageRead read;
    try {
        ICloudResult<PhotoJson> answer = CloudKitClient::mapResult(status, body);
        // Taken from the raw answer here, as the parsed JSON does not leave the worker.
        if (wantToken)
            read.token = jsonread::lenient::text(answer.value(), "syncToken");
        read.photos = RecordParser::parsePairs(RecordParser::pairAssets(photoRecordsOf(answer.value())));
    } catch (...) {
        read.fault = std::current_exception();
    }
    return read;
}

// A request of the photo query on its way, and the rank it asks from.
struct PhotoPageAhead {
    QCoro::Task<CloudKitClient::Exchange> request;
    qint64 from = 0;
};

// QCoro tasks start when they are called, so the request is on its way before anyone awaits it;
// reading ahead depends on that. The rank is kept beside it, to be compared later with the place
// where the page should have started.
PhotoPageAhead photoAskPage(const ServiceState& state, LibraryType library, qint64 from)
{
    return {state->client.sendQuery(photoRankedFilters(from), library,
                                    QStringLiteral("CPLAssetAndMasterByAssetDateWithoutHiddenOrDeleted"), 400,
                                    CloudKitClient::assetDesiredKeys()),
            from};
}

// An answer of the photo query once read, with the request for the page that
// most likely follows, sent as soon as the answer arrived.
struct PhotoPageArrival {
    std::optional<ICloudError> failure;
    PhotoPageRead read;
    std::optional<PhotoPageAhead> following;
};

// Waits for one page, asks for the likely next one and only then has this one read. For a page
// asked from rank 400 with 800 record types in its text, the next request starts at 800. A page
// that seems empty or a set stop flag sends no such request. The arguments are taken by value,
// since the coroutine may outlive its caller.
QCoro::Task<PhotoPageArrival> photoPageArrival(ServiceState state, PhotoPageAhead ahead, LibraryType library,
                                               std::shared_ptr<const bool> stop, bool wantToken)
{
    PhotoPageArrival arrival;
    CloudKitClient::Exchange exchange = co_await std::move(ahead.request);
    // An answer without a status becomes 0, which lies outside 200 to 299 and so counts as a
    // failure.
    const int status = exchange.status.value_or(0);
    if (exchange.transportFailure || status < 200 || status > 299) {
        arrival.failure = CloudKitClient::readAnswer(exchange).error();
        co_return arrival;
    }
    // The library builds the following page while this one is read.
    if (const qint64 likely = photoLikelyPairs(exchange.body); likely > 0 && !(stop && *stop))
        arrival.following = photoAskPage(state, library, ahead.from + likely);
    // The answer is parsed, paired and read on a worker, which also lets it
    // go there.
    arrival.read = co_await qCoro(QtConcurrent::run(photoReadPage, std::move(exchange.body), status, wantToken))
                       .waitForFinished();
    co_return arrival;
}

// Lets an arrival nobody reads end, with the request it sent.
QCoro::Task<void> photoLetArrivalGo(QCoro::Task<PhotoPageArrival> arriving)
{
    // The arrival may have sent a further request in the meantime, so that one has to be awaited
    // here as well.
    PhotoPageArrival arrival = co_await std::move(arriving);
    if (arrival.following)
        co_await std::move(arrival.following->request);
}

// At most two things are in flight: arriving, the page being awaited and read, and following, a
// request sent but not yet waited for. Each round takes the arrival, checks the request it sent,
// hands out the photos and keeps the request for the next round. A service failure is yielded as
// the last value, whereas an unreadable answer is thrown at the reader.
QCoro::AsyncGenerator<ICloudResult<QList<PhotoAsset>>> photoAllAssets(ServiceState state, PhotoFetchOptions options)
{
    qint64 rank = 0;
    qint64 count = 0;
    bool first = true;
    // The flag decides whether further pages are asked for; the page in hand is still delivered.
    // If it is set while the reader works on a page, a request already kept is still read.
    const auto stopped = [&options] { return options.stop && *options.stop; };
    // Each answer asks for the page that most likely follows it as soon as it
    // arrives, from half its records on, so that the library builds that page
    // while this one is read and stored; a start the read page proves wrong
    // is dropped for a request from the right place. Until the reader comes
    // back for a second page only one page is asked for ahead; then the
    // request ahead is read as it arrives and asks for the one after it. A
    // reader that stops early leaves the requests ahead to end on their own.
    std::optional<PhotoPageAhead> following = photoAskPage(state, options.library, rank);
    std::optional<QCoro::Task<PhotoPageArrival>> arriving;
    // The request is not cancelled: its task is handed over to finish by itself, and its answer is
    // ignored.
    const auto dropFollowing = [&following] {
        if (following)
            runDetached(std::move(following->request), QStringLiteral("Reading ahead in the photo library"));
        following.reset();
    };
    // Covers each way out: the end of the photos, a failure, an exception and a reader that
    // destroys the generator while it is suspended at a co_yield.
    const auto leave = qScopeGuard([&arriving, &dropFollowing] {
        dropFollowing();
        if (arriving)
            runDetached(photoLetArrivalGo(std::move(*arriving)), QStringLiteral("Reading ahead in the photo library"));
    });
    // Needs a request in following, which it moves into the arrival. The current value of first
    // goes along, so only the first page is asked for its token.
    const auto arrive = [&] {
        arriving = photoPageArrival(state, std::move(*following), options.library, options.stop, first);
        following.reset();
    };
    for (;;) {
        // After the first page the request waits here until the reader comes back; from the second
        // page on, arrive() has already been called at the end of the round.
        if (following)
            arrive();
        if (!arriving)
            co_return;
        // Moved out before the wait, so that the guard above does not find a task that is already
        // being awaited.
        QCoro::Task<PhotoPageArrival> task = std::move(*arriving);
        arriving.reset();
        PhotoPageArrival arrival = co_await std::move(task);
        following = std::move(arrival.following);
        // Yielded values are named: the generator hands out their address,
        // and GCC 12 does not keep a temporary alive across co_yield.
        if (arrival.failure) {
            ICloudResult<QList<PhotoAsset>> failure(ICloudFailure {*arrival.failure});
            co_yield failure;
            co_return;
        }
        if (arrival.read.fault)
            std::rethrow_exception(arrival.read.fault);
        // The token of the first answer: changes made while the later pages
        // are read come after it, so the next change feed replays them.
        const bool firstPage = first;
        // Stored before the page is handed out, so syncToken() has it even if the reader stops
        // after one page. An answer without a token leaves an earlier one in place.
        if (first) {
            first = false;
            if (arrival.read.token)
                state->tokens.insert(int(options.library), *arrival.read.token);
        }
        QList<PhotoAsset> page = std::move(arrival.read.photos);
        // The next page starts after the photos read from this one.
        const qint64 next = rank + page.size();
        // Example: from rank 0 the guess was 400. If 400 photos were read, the request from 400 is
        // kept; if only 398 could be read, the next page must start at 398, and the request is
        // dropped to avoid skipping two.
        if (following && (page.isEmpty() || following->from != next || stopped()))
            dropFollowing();
        // An empty page is the only normal end of the list; a short page is still followed by
        // another request.
        if (page.isEmpty())
            co_return;
        rank = next;
        count += page.size();
        // Reports the running sum, not the page's size, and before the reader gets the page. The
        // -1 says that no total is known.
        if (options.onProgress)
            options.onProgress(count, -1);
        if (!following && !stopped())
            following = photoAskPage(state, options.library, rank);
        // From the second page on the next answer is received and read while the reader still
        // works on this page, and it sends the request after it.
        if (following && !firstPage)
            arrive();
        ICloudResult<QList<PhotoAsset>> delivered(ICloudSuccess<QList<PhotoAsset>> {std::move(page)});
        co_yield delivered;
    }
}

// The status with which the change feed refuses an expired token.
constexpr int kExpiredSyncTokenStatus = 410;

// Reads one answer of the change feed, for the personal library only. Request failures and
// unreadable answers come back as failures with a common prefix; only the expired token has its
// own type and text, so that the caller can tell that a full sync is needed.
QCoro::Task<ICloudResult<IncrementalSyncResult>> photoUpdatedAssets(ServiceState state, QString token)
{
    const auto failed = [](ICloudErrorType type, const QString& message, std::optional<int> status = std::nullopt) {
        return ICloudResult<IncrementalSyncResult>(ICloudFailure {{type, message, status}});
    };
    PhotoJson keys = PhotoJson::array();
    for (const QString& key : CloudKitClient::assetDesiredKeys())
        keys.push_back(key.toStdString());
    PhotoJson body = PhotoJson::object();
    body["zoneID"] = PhotoJson {{"zoneName", "PrimarySync"}};
    body["syncToken"] = token.toStdString();
    body["desiredKeys"] = std::move(keys);
    const QString url = state->client.serviceUrl(LibraryType::personal) + QStringLiteral("/records/changes");
    auto request = state->client.postRecordRequest(url, QByteArray::fromStdString(body.dump()));
    const CloudKitClient::Exchange exchange = co_await std::move(request);
    // Checked before the general failures, which would report it as a network error that
    // isExpiredSyncToken() does not recognise.
    if (exchange.status == kExpiredSyncTokenStatus)
        co_return failed(ICloudErrorType::sessionExpired, QStringLiteral("Sync token expired, full re-sync required"),
                         kExpiredSyncTokenStatus);
    if (exchange.transportFailure)
        co_return failed(ICloudErrorType::networkError,
                         QStringLiteral("Incremental sync failed: ") + CloudKitClient::transportError(exchange).message,
                         exchange.status);
    const int status = exchange.status.value_or(0);
    if (status < 200 || status > 299)
        co_return failed(ICloudErrorType::networkError,
                         QStringLiteral("Incremental sync failed: ")
                             + CloudKitClient::mapResult(status, exchange.body).error().message,
                         status);
    try {
        IncrementalSyncResult result = readChangeFeedAnswer(exchange.body, token);
        // The new token replaces the old one only after the whole answer was read, so an
        // unreadable answer leaves the stored token where it was.
        state->tokens.insert(int(LibraryType::personal), result.syncToken);
        co_return ICloudSuccess<IncrementalSyncResult> {std::move(result)};
    } catch (const std::exception& error) {
        co_return failed(ICloudErrorType::unknown, QStringLiteral("Incremental sync failed: ") + QString::fromUtf8(error.what()));
    }
}

// Asks the service's index for the number instead of listing photos, so one result is enough. The
// count comes back inside a batch answer, which parseAssetCount() takes apart; its complaints
// become a failure here.
QCoro::Task<ICloudResult<qint64>> photoAssetCount(ServiceState state, LibraryType library, QString zoneName)
{
    PhotoJson item = PhotoJson::object();
    item["resultsLimit"] = 1;
    item["query"] = PhotoJson {
        {"filterBy", PhotoJson {{"fieldName", "indexCountID"},
                                {"fieldValue", PhotoJson {{"type", "STRING_LIST"},
                                                          {"value", PhotoJson::array({"CPLAssetByAssetDateWithoutHiddenOrDeleted"})}}},
                                {"comparator", "IN"}}},
        {"recordType", "HyperionIndexCountLookup"}};
    item["zoneWide"] = true;
    item["zoneID"] = PhotoJson {{"zoneName", zoneName.toStdString()}};
    auto request = state->client.batchQuery(PhotoJson::array({item}), library);
    const ICloudResult<PhotoJson> answer = co_await std::move(request);
    if (answer.isFailure())
        co_return ICloudFailure {answer.error()};
    try {
        co_return ICloudSuccess<qint64> {parseAssetCount(answer.value())};
    } catch (const std::invalid_argument& error) {
        co_return ICloudFailure {{ICloudErrorType::unknown,
                                  QStringLiteral("Failed to parse asset count: ") + QString::fromUtf8(error.what()),
                                  std::nullopt}};
    }
}

// Looks the master record up anew and follows fields, the version's resource field, value and
// downloadURL. A level that is missing or has another type leads to the failure at the end, and so
// does an address that isAllowedPhotoAddress() refuses.
QCoro::Task<ICloudResult<QString>> photoDownloadUrl(ServiceState state, PhotoAsset asset, PhotoVersion version)
{
    auto request = state->client.lookupRecords({asset.masterRecordName});
    const ICloudResult<PhotoJson> answer = co_await std::move(request);
    if (answer.isFailure())
        co_return ICloudFailure {answer.error()};
    const PhotoJson& records = photoRecordsOf(answer.value());
    if (records.empty() || !records.front().is_object())
        co_return ICloudFailure {{ICloudErrorType::unknown,
                                  QStringLiteral("Master record not found: ") + asset.masterRecordName, std::nullopt}};
    const PhotoJson& record = records.front();
    const auto fields = record.find("fields");
    // The version decides the field: medium, for example, reads resJPEGMedRes.
    const char* resource = versionFieldOf(version).resourceField;
    if (fields != record.end() && fields->is_object()) {
        const auto field = fields->find(resource);
        if (field != fields->end() && field->is_object()) {
            const auto value = field->find("value");
            if (value != field->end() && value->is_object()) {
                const std::optional<QString> url = jsonread::lenient::text(*value, "downloadURL");
                if (url && isAllowedPhotoAddress(*url, state->client.allowsLoopbackHttp()))
                    co_return ICloudSuccess<QString> {*url};
            }
        }
    }
    co_return ICloudFailure {{ICloudErrorType::unknown,
                              QStringLiteral("downloadURL not available for version ") + toString(version), std::nullopt}};
}

// Fetches the thumbnail addresses of many photos with one lookup. The result follows the order of
// the given photos and leaves out those without an accepted address, so it can be shorter than the
// input and must be matched by record name, not by position.
QCoro::Task<ICloudResult<ICloudTextMap>> photoThumbUrls(ServiceState state, QList<PhotoAsset> assets)
{
    if (assets.isEmpty())
        co_return ICloudSuccess<ICloudTextMap> {{}};
    QStringList masters;
    // Photos may share a master record; it is asked for once, and its address is later given to
    // each of them.
    for (const PhotoAsset& asset : assets)
        if (!masters.contains(asset.masterRecordName))
            masters.append(asset.masterRecordName);
    const ICloudResult<PhotoJson> answer = co_await state->client.lookupRecords(masters);
    if (answer.isFailure())
        co_return ICloudFailure {answer.error()};
    QHash<QString, QString> byMaster;
    for (const PhotoJson& record : photoRecordsOf(answer.value())) {
        if (!record.is_object())
            continue;
        const std::optional<QString> name = jsonread::lenient::text(record, "recordName");
        const auto fields = record.find("fields");
        if (!name || fields == record.end() || !fields->is_object())
            continue;
        const auto thumb = fields->find("resJPEGThumbRes");
        if (thumb == fields->end() || !thumb->is_object())
            continue;
        const auto value = thumb->find("value");
        if (value == thumb->end() || !value->is_object())
            continue;
        const std::optional<QString> url = jsonread::lenient::text(*value, "downloadURL");
        if (url && isAllowedPhotoAddress(*url, state->client.allowsLoopbackHttp()))
            byMaster.insert(*name, *url);
    }
    ICloudTextMap result;
    for (const PhotoAsset& asset : assets) {
        const auto it = byMaster.constFind(asset.masterRecordName);
        if (it != byMaster.cend())
            result.append({asset.recordName, *it});
    }
    co_return ICloudSuccess<ICloudTextMap> {result};
}

} // namespace

// Splits one answer into deletions, changed photos and records left without a partner. Throws when
// the body cannot be read within the limits or is no object; photoUpdatedAssets turns that into a
// failure.
IncrementalSyncResult readChangeFeedAnswer(const QByteArray& body, const QString& sentToken)
{
    const PhotoJson answer = readOutsideJsonOrThrow(body, "the change feed", kPhotoAnswerJsonLimits);
    if (!answer.is_object())
        throw std::runtime_error("the answer is not a JSON object");
    IncrementalSyncResult result;
    PhotoJson kept = PhotoJson::array();
    for (const PhotoJson& record : photoRecordsOf(answer)) {
        // Deletions are taken out before the pairing, since they are told by name alone; one
        // without a name is dropped.
        if (jsonread::lenient::boolean(record, "deleted").value_or(false)) {
            if (const std::optional<QString> name = jsonread::lenient::text(record, "recordName"))
                result.deletedRecordNames.append(*name);
            continue;
        }
        kept.push_back(record);
    }
    ParsedRecordPage page = RecordParser::parsePage(kept);
    result.changed = std::move(page.assets);
    result.unpaired = std::move(page.unpaired);
    // Without a new token the sent one stays in use, so the next call asks from the same place
    // again instead of losing its position.
    result.syncToken = jsonread::lenient::text(answer, "syncToken").value_or(sentToken);
    result.moreComing = jsonread::lenient::boolean(answer, "moreComing").value_or(false);
    return result;
}

// Gives the record type to query and the value for the smartAlbum filter. Most kinds share one
// record type and differ only in that value, while bursts, hidden and recentlyDeleted have a
// record type of their own.
SmartFolderQuery smartFolderQuery(SmartFolderType type)
{
    const char* const inSmartAlbum = "CPLAssetAndMasterInSmartAlbumByAssetDate";
    switch (type) {
    case SmartFolderType::favorites: return {inSmartAlbum, "FAVORITE"};
    case SmartFolderType::videos: return {inSmartAlbum, "VIDEO"};
    case SmartFolderType::livePhotos: return {inSmartAlbum, "LIVE"};
    case SmartFolderType::screenshots: return {inSmartAlbum, "SCREENSHOT"};
    case SmartFolderType::panoramas: return {inSmartAlbum, "PANORAMA"};
    case SmartFolderType::timeLapse: return {inSmartAlbum, "TIMELAPSE"};
    case SmartFolderType::sloMo: return {inSmartAlbum, "SLOMO"};
    case SmartFolderType::bursts: return {"CPLBurstStackAssetAndMasterByAssetDate", ""};
    case SmartFolderType::hidden: return {"CPLAssetAndMasterHiddenByAssetDate", ""};
    case SmartFolderType::recentlyDeleted: return {"CPLAssetAndMasterDeletedByExpungedDate", ""};
    }
    // All enumerators return above; only a value outside the enumeration gets here.
    return {inSmartAlbum, "FAVORITE"};
}

// Goes down from the answer to batch, its first item, that item's first record and the itemCount
// field, and throws std::invalid_argument at the first level that does not fit. Errors reported by
// the service are looked for before the structure, so that the message carries its reason rather
// than a missing key.
qint64 parseAssetCount(const PhotoJson& answer)
{
    const auto cloudError = [](const PhotoJson& object) -> std::optional<std::string> {
        const auto code = object.find("serverErrorCode");
        const auto error = object.find("error");
        if (code == object.end() && error == object.end())
            return std::nullopt;
        // When both keys are present, serverErrorCode wins over error.
        const PhotoJson& codeValue = code != object.end() ? *code : *error;
        const auto reason = object.find("reason");
        const QString reasonText = reason != object.end() ? photoValueText(*reason) : QStringLiteral("(no reason)");
        return ("CloudKit error " + photoValueText(codeValue) + QStringLiteral(": ") + reasonText).toStdString();
    };
    if (!answer.is_object())
        throw std::invalid_argument("no batch in response; keys: []");
    if (const std::optional<std::string> error = cloudError(answer))
        throw std::invalid_argument(*error);
    const auto batch = answer.find("batch");
    if (batch == answer.end() || !batch->is_array() || batch->empty() || !batch->front().is_object())
        throw std::invalid_argument(("no batch in response; keys: " + photoKeysText(answer)).toStdString());
    const PhotoJson& item = batch->front();
    // Inside a batch item only serverErrorCode marks an error. An item with just "error" fails at
    // the records check below instead, with its keys in the message.
    if (item.contains("serverErrorCode")) {
        const auto reason = item.find("reason");
        throw std::invalid_argument(("CloudKit error " + photoValueText(item.at("serverErrorCode")) + QStringLiteral(": ")
                                     + (reason != item.end() ? photoValueText(*reason) : QStringLiteral("(no reason)")))
                                        .toStdString());
    }
    const auto records = item.find("records");
    if (records == item.end() || !records->is_array() || records->empty() || !records->front().is_object())
        throw std::invalid_argument(("no count record in batch item; keys: " + photoKeysText(item)).toStdString());
    const PhotoJson& record = records->front();
    // Stays null unless the count is found, so a missing count reaches the last throw and is
    // reported as null.
    PhotoJson value;
    const auto fields = record.find("fields");
    if (fields != record.end() && fields->is_object()) {
        const auto count = fields->find("itemCount");
        if (count != fields->end() && count->is_object() && count->contains("value"))
            value = count->at("value");
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    // A count sent with a fraction is cut towards zero: 12.9 gives 12. A count sent as text is
    // refused.
    if (value.is_number_float() && std::isfinite(value.get<double>()))
        return qint64(std::trunc(value.get<double>()));
    throw std::invalid_argument(("itemCount missing or not numeric: " + photoValueText(value)).toStdString());
}

PhotosService::PhotosService(CloudKitClient client) : _state(std::make_shared<State>(std::move(client))) {}

const CloudKitClient& PhotosService::client() const
{
    return _state->client;
}

std::optional<QString> PhotosService::syncToken(LibraryType library) const
{
    // None until a fetch for this library has stored a token; the tokens are not loaded from
    // anywhere here.
    const auto it = _state->tokens.constFind(int(library));
    if (it == _state->tokens.cend())
        return std::nullopt;
    return *it;
}

QCoro::AsyncGenerator<ICloudResult<QList<PhotoAsset>>> PhotosService::fetchAllAssets(PhotoFetchOptions options)
{
    return photoAllAssets(_state, std::move(options));
}

bool isExpiredSyncToken(const ICloudError& error)
{
    // Matches the failure photoUpdatedAssets builds for a refused token. Both parts are needed,
    // because a sessionExpired error with another status is no sign of an old token.
    return error.type == ICloudErrorType::sessionExpired && error.statusCode == kExpiredSyncTokenStatus;
}

QCoro::Task<ICloudResult<IncrementalSyncResult>> PhotosService::fetchUpdatedAssets(QString syncToken)
{
    return photoUpdatedAssets(_state, std::move(syncToken));
}

QCoro::Task<ICloudResult<QList<PhotoAlbum>>> PhotosService::fetchAlbums()
{
    return photoFetchAlbums(_state);
}

QCoro::Task<ICloudResult<QStringList>> PhotosService::fetchAlbumAssetIds(QString albumRecordName)
{
    // An album's photos are the members of a container, selected by the album's record name as
    // parentId. The answer is names only, without photo details.
    return photoRankedMembers(_state, QStringLiteral("CPLContainerRelationLiveByAssetDate"),
                              photoFilter("parentId", "STRING", albumRecordName.toStdString()), LibraryType::personal);
}

QCoro::Task<ICloudResult<QStringList>> PhotosService::fetchSmartFolderAssetIds(SmartFolderType type, LibraryType library)
{
    const SmartFolderQuery query = smartFolderQuery(type);
    std::optional<PhotoJson> filter;
    // The filter is added only when the query names a smart album; otherwise the record type alone
    // selects the photos.
    if (*query.smartAlbum)
        filter = photoFilter("smartAlbum", "STRING", query.smartAlbum);
    return photoRankedMembers(_state, QString::fromLatin1(query.recordType), std::move(filter), library);
}

QCoro::Task<ICloudResult<qint64>> PhotosService::getAssetCount(LibraryType library, QString zoneName)
{
    return photoAssetCount(_state, library, std::move(zoneName));
}

QCoro::Task<ICloudResult<QString>> PhotosService::getDownloadUrl(PhotoAsset asset, PhotoVersion version)
{
    return photoDownloadUrl(_state, std::move(asset), version);
}

QCoro::Task<ICloudResult<ICloudTextMap>> PhotosService::getBatchThumbUrls(QList<PhotoAsset> assets)
{
    return photoThumbUrls(_state, std::move(assets));
}

} // namespace cirrodesk
