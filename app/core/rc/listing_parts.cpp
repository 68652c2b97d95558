#include "rc/listing_parts.h"

#include "rc/listing_backlog.h"
#include "rc/listing_body_reader.h"

#include <QtConcurrent/QtConcurrentRun>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>
#include <utility>

namespace cirrodesk::api_detail {

namespace {

bool listingBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The position of the last byte before `at` that is not blank, when it is the
// one expected.
std::optional<std::size_t> listingByteBefore(std::string_view text, std::size_t at, char expected)
{
    while (at > 0 && listingBlank(text[at - 1]))
        --at;
    if (at == 0 || text[at - 1] != expected)
        return std::nullopt;
    return at - 1;
}

// Where a part ends and the next one starts.
struct ListingCut {
    std::size_t comma = 0; // the "," that ends the entry before
    std::size_t brace = 0; // the "{" that starts the entry
};

// The bytes of one part with the opening of the list before them and its
// closing after, as the reader reads them: walked in place, not copied.
class ListingPartBytes {
public:
    explicit ListingPartBytes(std::vector<QByteArrayView> pieces)
        : _pieces(std::move(pieces))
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
        Iterator(const ListingPartBytes* part, std::size_t piece)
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
            const std::size_t count = _part ? _part->_pieces.size() : 0;
            while (_piece < count && _part->_pieces[_piece].isEmpty())
                ++_piece;
            if (_piece >= count) {
                _at = _end = nullptr;
                return;
            }
            _at = _part->_pieces[_piece].data();
            _end = _at + _part->_pieces[_piece].size();
        }

        const ListingPartBytes* _part = nullptr;
        std::size_t _piece = 0;
        const char* _at = nullptr;
        const char* _end = nullptr;
    };
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, _pieces.size()); }

private:
    std::vector<QByteArrayView> _pieces;
};

constexpr QByteArrayView kListingPartOpening = "{\"list\":[";
constexpr QByteArrayView kListingPartClosing = "]}";

// Reads one part of an answer as an answer of its own: the first one starts
// the answer, the last one ends it. Its text is let go here once it is read,
// and taken off the backlog.
ListingCutter::PartRead readListingPart(ListingText text, bool first, bool last, const QString& remote,
                                        const FileItemLink& parent, std::shared_ptr<ListingBacklog> backlog)
{
    std::vector<QByteArrayView> pieces;
    pieces.reserve(text.size() + 2);
    pieces.push_back(first ? QByteArrayView() : kListingPartOpening);
    qsizetype bytes = 0;
    for (const ListingSegment& segment : text) {
        pieces.push_back(segment.view());
        bytes += segment.size();
    }
    pieces.push_back(last ? QByteArrayView() : kListingPartClosing);
    ListingCutter::PartRead read;
    {
        const ListingPartBytes part(std::move(pieces));
        ListingBodySax reader(remote, parent);
        reader.rows.reserve(bytes / 128 + 16);
        if (nlohmann::ordered_json::sax_parse(part.begin(), part.end(), &reader) && reader.sawList)
            read.rows = std::move(reader.rows);
    }
    if (read.rows)
        ListingText().swap(text);
    else
        read.text = std::move(text);
    if (backlog)
        backlog->done(bytes);
    return read;
}

} // namespace

ListingCutter::ListingCutter(const QString& remote, std::shared_ptr<const FileItem> folder, qsizetype bytesPerPart,
                             std::shared_ptr<ListingBacklog> backlog)
    : _remote(remote)
    , _folder(std::move(folder))
    , _parent(_folder)
    , _bytesPerPart(std::max<qsizetype>(1, bytesPerPart))
    , _backlog(std::move(backlog))
{
}

ListingCutter::~ListingCutter() = default;

ListingCutter::Layout ListingCutter::layoutSoFar() const
{
    // The first bytes: the opening, with any blanks the daemon puts between
    // its signs.
    constexpr qsizetype kLooked = 64;
    QByteArray head;
    for (const ListingSegment& segment : _pending) {
        head.append(segment.view().first(std::min(segment.size(), kLooked - head.size())));
        if (head.size() >= kLooked)
            break;
    }
    qsizetype at = 0;
    for (const QByteArrayView sign : { QByteArrayView("{"), QByteArrayView("\"list\""), QByteArrayView(":"),
                                       QByteArrayView("[") }) {
        while (at < head.size() && listingBlank(head.at(at)))
            ++at;
        const qsizetype present = std::min(head.size() - at, sign.size());
        if (QByteArrayView(head.constData() + at, present) != sign.first(present))
            return Layout::other;
        if (present < sign.size())
            return head.size() >= kLooked ? Layout::other : Layout::undecided;
        at += present;
    }
    return Layout::listing;
}

void ListingCutter::take(ListingSegment segment)
{
    if (segment.size() <= 0)
        return;
    _pendingBytes += segment.size();
    _pending.push_back(std::move(segment));
    if (_layout == Layout::undecided)
        _layout = layoutSoFar();
    // Every byte is looked at once, in order, while the answer may be a listing.
    if (_layout != Layout::other) {
        const QByteArrayView newest = _pending.back().view();
        _newestEntry = _entries.take(std::string_view(newest.data(), std::size_t(newest.size())));
    }
    if (_layout == Layout::listing && _pendingBytes >= _bytesPerPart)
        cutOffEntries();
}

// Cuts what was taken at the last entry of the list that starts in the
// newest segment and sends what lies before to a worker.
void ListingCutter::cutOffEntries()
{
    ListingSegment& newest = _pending.back();
    if (!_newestEntry)
        return; // the next segment will have one
    const std::string_view text(newest.bytes.constData() + newest.from, std::size_t(newest.size()));
    const std::optional<std::size_t> comma = listingByteBefore(text, *_newestEntry, ',');
    if (!comma)
        return; // the "," lies in an earlier segment: cut at a later entry
    const ListingCut cut { *comma, *_newestEntry };
    ListingText part;
    part.reserve(_pending.size());
    for (std::size_t i = 0; i + 1 < _pending.size(); ++i)
        part.push_back(std::move(_pending[i]));
    if (cut.comma > 0)
        part.push_back({ newest.bytes, newest.from, newest.from + qsizetype(cut.comma) });
    ListingSegment rest { std::move(newest.bytes), newest.from + qsizetype(cut.brace), newest.to };
    _pending.clear();
    _pendingBytes = rest.size();
    _pending.push_back(std::move(rest));
    qsizetype bytes = 0;
    for (const ListingSegment& segment : part)
        bytes += segment.size();
    if (_backlog)
        _backlog->add(bytes);
    _parts.append(
        QtConcurrent::run(readListingPart, std::move(part), _parts.isEmpty(), false, _remote, _parent, _backlog));
}

API::DecodedListingBody ListingCutter::finish()
{
    API::DecodedListingBody decoded;
    if (_parts.isEmpty()) {
        // Small, or not a listing: read whole, in place when it came in one.
        QByteArray joined;
        if (_pending.size() > 1) {
            joined.reserve(_pendingBytes);
            for (ListingSegment& segment : _pending) {
                joined.append(segment.view());
                segment = ListingSegment();
            }
        }
        ListingTextRead read = readListingText(_pending.size() == 1 ? _pending.front().view() : QByteArrayView(joined),
                                               _remote, _parent);
        _pending.clear();
        _pendingBytes = 0;
        decoded.error = std::move(read.error);
        decoded.fault = read.fault;
        if (!decoded.error)
            decoded.rows = read.rows.finish();
        return decoded;
    }
    std::vector<PartRead> reads;
    reads.reserve(std::size_t(_parts.size()) + 1);
    PartRead last = readListingPart(std::exchange(_pending, ListingText()), false, true, _remote, _parent, nullptr);
    _pendingBytes = 0;
    for (QFuture<PartRead>& part : _parts)
        reads.push_back(part.takeResult());
    _parts.clear();
    reads.push_back(std::move(last));

    // Parts that did not read are read again joined with their neighbours
    // that did not either: a cut inside an entry leaves the two parts on
    // both sides of it unread. What still does not read says what is wrong,
    // as the whole answer would have: the first fault in the answer's order,
    // whether a wrong entry or text that is no JSON.
    std::vector<ListingRowsBuilder> readParts;
    readParts.reserve(reads.size());
    qsizetype entries = 0;
    std::optional<QString> error;
    ListingAnswerFault fault = ListingAnswerFault::none;
    for (std::size_t i = 0; i < reads.size();) {
        if (reads[i].rows) {
            entries += reads[i].rows->size();
            readParts.push_back(std::move(*reads[i].rows));
            ++i;
            continue;
        }
        QByteArray joined;
        if (i > 0)
            joined.append(kListingPartOpening);
        const std::size_t first = i;
        for (; i < reads.size() && !reads[i].rows; ++i) {
            if (i > first)
                joined.append(',');
            for (const ListingSegment& segment : reads[i].text)
                joined.append(segment.view());
            reads[i].text.clear();
        }
        if (i < reads.size())
            joined.append(kListingPartClosing);
        ListingTextRead read = readListingText(joined, _remote, _parent);
        if (read.error && !error) {
            error = std::move(read.error);
            fault = read.fault;
        }
        entries += read.rows.size();
        readParts.push_back(std::move(read.rows));
    }
    reads.clear();
    if (error) {
        decoded.error = std::move(error);
        decoded.fault = fault;
        return decoded;
    }
    // The entries are moved once, and each part lets go of its own as they
    // are taken in.
    ListingRowsBuilder rows = std::move(readParts.front());
    rows.reserve(entries);
    for (std::size_t i = 1; i < readParts.size(); ++i)
        rows.appendAll(std::move(readParts[i]));
    readParts.clear();
    decoded.rows = rows.finish();
    return decoded;
}

} // namespace cirrodesk::api_detail
