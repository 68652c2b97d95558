#include "rc/listing_parts.h"

#include "rc/listing_body_reader.h"

#include <QByteArrayView>
#include <QFuture>
#include <QList>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace cirrodesk::api_detail {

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

} // namespace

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
    // Taken out of the futures, so that they hold no second store.
    std::vector<ListingRowsBuilder> readParts;
    readParts.reserve(std::size_t(others.size()));
    qsizetype entries = read ? rows->size() : 0;
    for (QFuture<std::optional<ListingRowsBuilder>>& other : others) {
        std::optional<ListingRowsBuilder> part = other.takeResult();
        if (!part) {
            read = false;
            continue;
        }
        entries += part->size();
        readParts.push_back(std::move(*part));
    }
    if (!read)
        return std::nullopt;
    // Room for every entry at once: the entries are moved once, and each
    // part lets go of its own as it is taken in.
    rows->reserve(entries);
    for (ListingRowsBuilder& part : readParts)
        rows->appendAll(std::move(part));
    return rows->finish();
}

} // namespace cirrodesk::api_detail
