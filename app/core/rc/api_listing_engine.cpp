#include "rc/api_listings.h"
#include "rc/api_transport.h"
#include "rc/rc_cancellation.h"

#include "base/dprint.h"
#include "rc/rc_error_text.h"
#include "rc/remote_error_kind.h"

#include <QHash>
#include <QStringDecoder>
#include <QCoreApplication>
#include <QTimer>
#include <QSet>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include <optional>
#include <string_view>
#include <utility>

namespace cirrodesk {

using namespace std::chrono_literals;

namespace API {
void storeInCache(const QString& key, const ListingRows& rows);
} // namespace API

decltype(API::ListingHooks::statsGroupError) API::ListingHooks::statsGroupError {
    "API::ListingHooks::statsGroupError", realDefault,
    [](QString group) { return api_detail::defaultStatsGroupError(std::move(group)); }
};
decltype(API::ListingHooks::noteRealCallAuthFailure) API::ListingHooks::noteRealCallAuthFailure {
    "API::ListingHooks::noteRealCallAuthFailure", [](const QString&, const QString&) { return QStringList(); }
};
decltype(API::ListingHooks::noteRealCallConnectionFailure) API::ListingHooks::noteRealCallConnectionFailure {
    "API::ListingHooks::noteRealCallConnectionFailure",
    [](const QString&, const std::optional<QString>&) { return QStringList(); }
};
decltype(API::ListingHooks::signInTargetsOf) API::ListingHooks::signInTargetsOf {
    "API::ListingHooks::signInTargetsOf", [](const QString&) { return QStringList(); }
};
decltype(API::ListingHooks::fetchFsInfo) API::ListingHooks::fetchFsInfo { "API::ListingHooks::fetchFsInfo",
                                                                          [](const QString&) {} };
decltype(API::ListingHooks::wait) API::ListingHooks::wait {
    "API::ListingHooks::wait", realDefault,
    [](std::chrono::milliseconds delay) -> QCoro::Task<void> { co_await api_detail::defaultWait(delay); }
};
decltype(API::ListingHooks::nowUs) API::ListingHooks::nowUs { "API::ListingHooks::nowUs", realDefault,
                                                              [] { return api_detail::defaultNowUs(); } };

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
    static quint64 serial = 0;
    return ++serial;
}

QString locationOf(const FileItem* parent)
{
    return parent ? parent->remote + QLatin1Char(':') + parent->path : QStringLiteral(":");
}

void markFailed(const std::shared_ptr<ListingStatus>& status, const std::optional<QString>& errorText,
                std::optional<RemoteErrorKind> kind)
{
    if (!status)
        return;
    status->failed = true;
    status->errorText = errorText;
    status->errorKind = kind;
}

// Reads an operations/list answer straight into a row store, in one pass
// over the text and without building the whole document first. Any shape it does not
// expect ends it (false), and the caller decodes the document the ordinary
// way, which says what is wrong.
class ListingBodySax : public nlohmann::json_sax<nlohmann::ordered_json> {
public:
    ListingBodySax(const QString& remote, const FileItemLink& parent)
        : rows(remote, parent)
    {
    }

    ListingRowsBuilder rows;
    bool sawList = false;

    bool null() override { return entryValue(Kind::null); }
    bool boolean(bool value) override
    {
        if (!inEntryField())
            return true;
        if (_key == "IsDir") {
            _entry.isDir = value;
            _seen |= kIsDir;
            return true;
        }
        if (_key == "Dirty") {
            _entry.dirty = value;
            return true;
        }
        return entryValue(Kind::other);
    }
    bool number_integer(number_integer_t value) override { return size(qint64(value)); }
    bool number_unsigned(number_unsigned_t value) override { return size(qint64(value)); }
    bool number_float(number_float_t, const string_t&) override { return entryValue(Kind::other); }
    bool binary(binary_t&) override { return entryValue(Kind::other); }
    bool string(string_t& value) override
    {
        if (_depth == 4 && _inHashes) {
            _hashes.insert(QString::fromStdString(_key), QString::fromStdString(value));
            return true;
        }
        if (!inEntryField())
            return true;
        if (_key == "Path") {
            _path = value;
            _seen |= kPath;
        } else if (_key == "Name") {
            _name = value;
            _seen |= kName;
        } else if (_key == "MimeType") {
            _mimeType = value;
            _seen |= kMimeType;
        } else if (_key == "ModTime") {
            _modTime = value;
            _seen |= kModTime;
        } else if (_key == "ID") {
            _id = value;
        } else if (_key == "DisplayName") {
            _displayName = value;
            _hasDisplayName = true;
        } else if (_key == "Size" || _key == "IsDir" || _key == "Dirty") {
            return false;
        }
        return true;
    }
    bool start_object(std::size_t) override
    {
        ++_depth;
        if (_depth == 1)
            return true;
        if (_depth == 3 && _inList) {
            _entry = ListingRowsBuilder::Utf8Entry();
            _id.clear();
            _hasDisplayName = false;
            _seen = 0;
            _hashes.clear();
            _hasHashes = false;
            return true;
        }
        if (_depth == 4 && _inList && _key == "Hashes") {
            _inHashes = true;
            _hasHashes = true;
        }
        return true;
    }
    bool key(string_t& value) override
    {
        if (_depth == 1 || _depth == 3 || (_depth == 4 && _inHashes))
            _key = value;
        return true;
    }
    bool end_object() override
    {
        if (_depth == 4 && _inHashes)
            _inHashes = false;
        if (_depth == 3 && _inList) {
            if ((_seen & kRequired) != kRequired)
                return false;
            _entry.path = _path;
            _entry.name = _name;
            _entry.mimeType = _mimeType;
            _entry.modTime = _modTime;
            _entry.id = _id;
            const std::string_view displayName(_displayName);
            _entry.displayName = _hasDisplayName ? &displayName : nullptr;
            _entry.hashes = _hasHashes ? &_hashes : nullptr;
            rows.appendEntry(_entry);
        }
        --_depth;
        return true;
    }
    bool start_array(std::size_t size) override
    {
        ++_depth;
        if (_depth == 2 && _key == "list") {
            _inList = true;
            sawList = true;
            if (size != std::size_t(-1))
                rows.reserve(qsizetype(size));
        } else if (_depth == 2) {
            _key.clear();
        }
        return true;
    }
    bool end_array() override
    {
        if (_depth == 2)
            _inList = false;
        --_depth;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    enum class Kind { null, other };
    static constexpr int kIsDir = 1, kPath = 2, kName = 4, kMimeType = 8, kModTime = 16, kSize = 32;
    static constexpr int kRequired = kIsDir | kPath | kName | kMimeType | kModTime | kSize;

    // A value of the entry itself (not of an object inside it).
    bool inEntryField() const { return _inList && _depth == 3; }
    bool size(qint64 value)
    {
        if (!inEntryField())
            return true;
        if (_key == "Size") {
            _entry.size = value;
            _seen |= kSize;
            return true;
        }
        return entryValue(Kind::other);
    }
    // A value the reader does not keep: fine unless it stands where a kept
    // field of another type belongs (a null ID or DisplayName is none).
    bool entryValue(Kind kind)
    {
        if (!inEntryField())
            return true;
        if (_key == "Path" || _key == "Name" || _key == "MimeType" || _key == "ModTime" || _key == "Size"
            || _key == "IsDir")
            return false;
        if (kind == Kind::null)
            return true;
        return _key != "ID" && _key != "DisplayName" && _key != "Dirty" && _key != "Remote";
    }

    int _depth = 0;
    bool _inList = false;
    bool _inHashes = false;
    bool _hasHashes = false;
    std::string _key;
    // The texts of the entry being read, kept until it ends.
    ListingRowsBuilder::Utf8Entry _entry;
    std::string _path, _name, _mimeType, _modTime, _id, _displayName;
    bool _hasDisplayName = false;
    int _seen = 0;
    QMap<QString, QString> _hashes;
};

} // namespace

namespace {

constexpr int kListingMostReaders = 8;

bool listingBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// One part of an answer cut apart at entries: the bytes [from, to) of the
// body, with the opening of the list put before them unless the part starts
// the body, and its closing after them unless the part ends it.
struct ListingPart {
    qsizetype from = 0;
    qsizetype to = 0;
};

// Where the list of an answer in the daemon's own layout, {"list":[...]},
// can be cut between entries so that parts are read side by side: each cut
// is at the "{" of an entry whose first member is "Path", after the ","
// that ends the entry before it. A cut found in the wrong place (inside an
// entry's own objects) leaves a part that does not parse, and the caller
// then reads the answer as one. Empty when the answer is small or not in
// that layout.
QList<ListingPart> listingParts(const QByteArray& body, qsizetype bytesPerReader)
{
    const char* data = body.constData();
    const qsizetype size = body.size();
    const int readers = int(std::min<qsizetype>(
        std::min<qsizetype>(kListingMostReaders, std::max(1, QThread::idealThreadCount())),
        size / std::max<qsizetype>(1, bytesPerReader)));
    if (readers < 2)
        return {};
    qsizetype at = 0;
    const auto skipBlanks = [&] {
        while (at < size && listingBlank(data[at]))
            ++at;
    };
    const auto take = [&](QByteArrayView text) {
        skipBlanks();
        if (QByteArrayView(data + at, std::min(size - at, text.size())) != text)
            return false;
        at += text.size();
        return true;
    };
    if (!take("{") || !take("\"list\"") || !take(":") || !take("["))
        return {};
    const qsizetype listStart = at;
    qsizetype end = size;
    while (end > listStart && listingBlank(data[end - 1]))
        --end;
    if (end - listStart < 2 || data[end - 1] != '}')
        return {};
    qsizetype close = end - 1;
    while (close > listStart && listingBlank(data[close - 1]))
        --close;
    if (data[close - 1] != ']')
        return {};
    const qsizetype listEnd = close - 1;

    QList<ListingPart> parts;
    qsizetype partStart = 0;
    for (int i = 1; i < readers; ++i) {
        qsizetype search = std::max(partStart + 1, listStart + (listEnd - listStart) / readers * i);
        while (search < listEnd) {
            const qsizetype key = body.indexOf("\"Path\"", search);
            if (key < 0 || key >= listEnd) {
                search = listEnd;
                break;
            }
            search = key + 1;
            // The position of the last byte before at that is not blank,
            // when it is the one expected.
            const auto byteBefore = [&](qsizetype at, char expected) -> std::optional<qsizetype> {
                while (at > listStart && listingBlank(data[at - 1]))
                    --at;
                if (at <= listStart || data[at - 1] != expected)
                    return std::nullopt;
                return at - 1;
            };
            const std::optional<qsizetype> brace = byteBefore(key, '{');
            if (!brace)
                continue;
            const std::optional<qsizetype> comma = byteBefore(*brace, ',');
            if (!comma)
                continue;
            parts.append({ partStart, *comma });
            partStart = *brace;
            break;
        }
        if (search >= listEnd)
            break;
    }
    if (parts.isEmpty())
        return {};
    parts.append({ partStart, size });
    return parts;
}

// The bytes of one part with the opening of the list before them and its
// closing after, as the reader reads them: walked in place, not copied.
class ListingPartBytes {
public:
    ListingPartBytes(QByteArrayView before, QByteArrayView bytes, QByteArrayView after)
        : _pieces { before, bytes, after }
    {
    }

    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = char;
        using difference_type = std::ptrdiff_t;
        using pointer = const char*;
        using reference = const char&;

        Iterator() = default;
        Iterator(const ListingPartBytes* part, int piece)
            : _part(part)
            , _piece(piece)
        {
            settle();
        }
        const char& operator*() const { return *_at; }
        Iterator& operator++()
        {
            if (++_at == _end) {
                ++_piece;
                settle();
            }
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const { return _at == other._at; }

    private:
        // On the first byte of the next piece that has any, or at the end.
        void settle()
        {
            while (_piece < 3 && _part->_pieces[_piece].isEmpty())
                ++_piece;
            if (_piece >= 3) {
                _at = _end = nullptr;
                return;
            }
            _at = _part->_pieces[_piece].data();
            _end = _at + _part->_pieces[_piece].size();
        }

        const ListingPartBytes* _part = nullptr;
        int _piece = 3;
        const char* _at = nullptr;
        const char* _end = nullptr;
    };
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, 3); }

private:
    QByteArrayView _pieces[3];
};

// Reads one part of the list as a whole answer of its own.
std::optional<ListingRowsBuilder> readListingPart(const QByteArray& body, ListingPart part, bool first, bool last,
                                                  const QString& remote, const FileItemLink& parent)
{
    static constexpr QByteArrayView opening = "{\"list\":[";
    static constexpr QByteArrayView closing = "]}";
    const ListingPartBytes text(first ? QByteArrayView() : opening,
                                QByteArrayView(body.constData() + part.from, part.to - part.from),
                                last ? QByteArrayView() : closing);
    ListingBodySax reader(remote, parent);
    reader.rows.reserve((part.to - part.from) / 128 + 16);
    if (!nlohmann::ordered_json::sax_parse(text.begin(), text.end(), &reader) || !reader.sawList)
        return std::nullopt;
    return std::move(reader.rows);
}

// A large answer read in parts side by side; nullopt when it is not in the
// daemon's layout or a part does not read.
std::optional<ListingRows> readListingInParts(const QByteArray& body, const QString& remote,
                                              const FileItemLink& parent, qsizetype bytesPerReader)
{
    const QList<ListingPart> parts = listingParts(body, bytesPerReader);
    if (parts.isEmpty())
        return std::nullopt;
    QList<QFuture<std::optional<ListingRowsBuilder>>> others;
    for (qsizetype i = 1; i < parts.size(); ++i)
        others.append(
            QtConcurrent::run(readListingPart, body, parts.at(i), false, i + 1 == parts.size(), remote, parent));
    std::optional<ListingRowsBuilder> rows = readListingPart(body, parts.first(), true, false, remote, parent);
    bool read = rows.has_value();
    for (QFuture<std::optional<ListingRowsBuilder>>& other : others) {
        // Taken out of the future, so that it holds no second store.
        std::optional<ListingRowsBuilder> part = other.takeResult();
        if (part && read)
            rows->appendAll(std::move(*part));
        else
            read = false;
    }
    if (!read)
        return std::nullopt;
    return rows->finish();
}

} // namespace

int API::listingReaderCount(const QByteArray& body, qsizetype bytesPerReader)
{
    return int(std::max<qsizetype>(1, listingParts(body, bytesPerReader).size()));
}

// Runs on a worker thread: a folder of a hundred thousand entries is tens of
// megabytes of JSON, which must not hold up the interface. A large answer is
// read in parts by several workers.
API::DecodedListingBody API::decodeListingBody(const QByteArray& body, const QString& remote,
                                               const std::shared_ptr<const FileItem>& folder,
                                               qsizetype bytesPerReader)
{
    // Made once: every entry shares it.
    const FileItemLink parent(folder);
    DecodedListingBody decoded;
    if (std::optional<ListingRows> rows = readListingInParts(body, remote, parent, bytesPerReader)) {
        decoded.rows = std::move(*rows);
        return decoded;
    }
    {
        ListingBodySax reader(remote, parent);
        // The parser does not know the number of entries up front; an entry
        // of the answer takes well over a hundred bytes, so this is room for
        // all of them without growing (and moving) the list as it fills.
        reader.rows.reserve(body.size() / 128 + 16);
        if (nlohmann::ordered_json::sax_parse(body.constBegin(), body.constEnd(), &reader) && reader.sawList) {
            decoded.rows = reader.rows.finish();
            return decoded;
        }
    }
    try {
        const auto json = nlohmann::ordered_json::parse(body.constBegin(), body.constEnd(), nullptr, false);
        if (json.is_discarded()) {
            decoded.error = QStringLiteral("the answer is no JSON");
            return decoded;
        }
        const auto& list = json.at("list");
        ListingRowsBuilder rows;
        rows.reserve(qsizetype(list.size()));
        for (const auto& entry : list) {
            FileItem item = FileItem::fromJson(entry);
            if (item.id.isEmpty())
                item.id = item.path;
            item.remote = remote;
            item.parent = parent;
            rows.append(item);
        }
        decoded.rows = rows.finish();
    } catch (const std::exception& error) {
        decoded.rows = ListingRows();
        decoded.error = QString::fromUtf8(error.what());
    }
    return decoded;
}

std::optional<ListingRows> API::cachedListingRows(const QString& key)
{
    const auto it = fileItemCache().constFind(key);
    if (it == fileItemCache().constEnd())
        return std::nullopt;
    if (ListingHooks::nowUs() - it->storedAtUs > kCacheLifetimeUs)
        return std::nullopt;
    return it->rows;
}

std::optional<QList<FileItem>> API::cachedFileItems(const QString& key)
{
    if (std::optional<ListingRows> rows = cachedListingRows(key))
        return rows->toItems();
    return std::nullopt;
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
        if (it != fileItemCache().constEnd() && it->serial == serial)
            fileItemCache().remove(key);
    });
}

QCoro::Task<ListingRows> API::_retryRequest(QString command, nlohmann::ordered_json body,
                                                std::shared_ptr<const FileItem> parent, int maxRetries,
                                                std::optional<QString> cacheKey, QString statsGroup,
                                                std::shared_ptr<ListingStatus> status,
                                                std::shared_ptr<RcCancellation> cancellation)
{
    const QString remote = parent ? parent->remote : QString();
    const QString location = locationOf(parent.get());
    if (maxRetries <= 0) {
        markFailed(status, std::nullopt, std::nullopt);
        co_return {};
    }

    int attempts = 0;
    std::chrono::milliseconds wait = 1s;
    while (attempts < maxRetries) {
        ++attempts;
        RcRequestOptions options;
        options.limit = RcTimeLimit::none;
        options.cancellation = cancellation;
        RcResponse raw = co_await post(command, body, options);
        std::optional<DecodedListingBody> decoded;
        if (raw.isOk()) {
            // Through a shared object whose contents are moved out: the
            // future's own copy of the result would otherwise keep the items
            // until its watcher is deleted, and free them on this thread.
            // The body goes with the work, so that its megabytes are let go
            // on the worker too.
            const std::shared_ptr<DecodedListingBody> result = co_await QtConcurrent::run(
                [](QByteArray answer, const QString& fs, const std::shared_ptr<const FileItem>& dir) {
                    return std::make_shared<DecodedListingBody>(decodeListingBody(answer, fs, dir));
                },
                std::exchange(raw.body, QByteArray()), remote, parent);
            decoded = std::move(*result);
        }
        const RcReply response = decoded ? RcReply() : RcReply::of(std::move(raw));

        std::optional<QString> replyError; // rclone's text or "HTTP <status>"
        QString error;
        if (decoded) {
            if (decoded->error) {
                error = *decoded->error;
            } else {
                ListingRows items = std::move(decoded->rows);
                if (items.isEmpty() && !statsGroup.isEmpty()) {
                    if (const auto groupError = co_await ListingHooks::statsGroupError(statsGroup)) {
                        logError(QStringLiteral("fetchChildFileItems - could not list ") + location
                                 + QStringLiteral(": ") + *groupError);
                        APICallLogWriter::add(APICallLogWriter::mainPageContext(), QStringLiteral("ERROR"),
                                        QStringLiteral("File List"), OperationStatus::failed,
                                        QStringLiteral("Failed to list ") + location + QStringLiteral(": ")
                                            + *groupError);
                        markFailed(status, *groupError, classifyRemoteError(*groupError));
                        co_return {};
                    }
                }
                if (cacheKey)
                    storeInCache(*cacheKey, items);
                const QStringList targets = ListingHooks::signInTargetsOf(remote);
                if (!targets.isEmpty()) {
                    ListingHooks::fetchFsInfo(remote);
                    for (const QString& target : targets)
                        ListingHooks::fetchFsInfo(target);
                }
                co_return items;
            }
        } else if (response.hasStatus() && response.statusCode == 404) {
            logError(QStringLiteral("fetchChildFileItems - directory not found: ") + location);
            APICallLogWriter::add(APICallLogWriter::mainPageContext(), QStringLiteral("ERROR"), QStringLiteral("File List"),
                            OperationStatus::failed, QStringLiteral("Directory not found: ") + location);
            const QString text = *response.failureText(QStringLiteral("HTTP 404"));
            if (status) {
                status->notFound = true;
                markFailed(status, text, classifyRemoteError(text));
            }
            co_return {};
        } else if (response.cancelled) {
            // Whoever asked for the listing no longer wants it: nothing failed,
            // and nothing is logged, retried or held against the remote.
            if (status)
                status->cancelled = true;
            co_return {};
        } else if (response.hasStatus()) {
            replyError = response.failureText(QStringLiteral("HTTP ") + QString::number(response.statusCode));
            error = *replyError;
        } else {
            error = response.errorText;
        }

        // A failed attempt.
        const QString message = replyError ? *replyError : listingErrorText(error);
        const std::optional<RemoteErrorKind> kind
            = replyError ? std::optional(classifyRemoteError(*replyError)) : std::nullopt;
        logError(QStringLiteral("fetchChildFileItems - An error occurred: ") + error);

        QStringList authRemotes;
        if (kind == RemoteErrorKind::authFailed)
            authRemotes = ListingHooks::noteRealCallAuthFailure(remote, *replyError);
        const QStringList unreachable = ListingHooks::noteRealCallConnectionFailure(remote, replyError);

        const bool retry = attempts < maxRetries && kind != RemoteErrorKind::authFailed && unreachable.isEmpty();
        if (retry) {
            co_await ListingHooks::wait(wait);
            wait = std::min<std::chrono::milliseconds>(wait * 2, 5s);
            continue;
        }
        APICallLogWriter::add(APICallLogWriter::mainPageContext(), QStringLiteral("ERROR"), QStringLiteral("File List"),
                        OperationStatus::failed,
                        QStringLiteral("Failed to fetch file items after ") + QString::number(attempts)
                            + QStringLiteral(" attempts: ") + location);
        markFailed(status, message, kind);
        if (status && !authRemotes.isEmpty())
            status->heldBackRemote = authRemotes.first();
        co_return {};
    }
    co_return {};
}

} // namespace cirrodesk
