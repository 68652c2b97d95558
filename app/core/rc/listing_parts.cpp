#include "rc/listing_parts.h"

#include "rc/listing_body_reader.h"
#include "platform/memory_release.h"
#include "rc/rc_reply.h"

#include <QByteArrayView>
#include <QFuture>
#include <QList>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace cirrodesk::api_detail {

namespace {

constexpr int kListingMostReaders = 8;

// Cut text waiting for the workers beyond which an answer that arrives is
// held back, and below which it is taken again: a few parts for each
// worker, so that they never run dry while the memory it takes stays small
// beside the answer's.
constexpr qsizetype kListingBacklogMost = qsizetype(8) << 20;
constexpr qsizetype kListingBacklogResumed = qsizetype(4) << 20;

// Text of an answer in the daemon's layout that holds no place to cut it
// beyond which it is refused: an entry, its texts within their bounds
// (kListingTextMostBytes), takes a few kilobytes at most, and a cut is
// looked for in every piece that arrives.
constexpr qsizetype kListingUncutMostBytes = qsizetype(16) << 20;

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

// Reads the pieces as an answer of its own.
std::optional<ListingRowsBuilder> readListingPieces(std::vector<QByteArrayView> pieces, qsizetype bytes,
                                                    const QString& remote, const FileItemLink& parent)
{
    const ListingPartBytes text(std::move(pieces));
    ListingBodySax reader(remote, parent);
    reader.rows.reserve(bytes / 128 + 16);
    if (!nlohmann::ordered_json::sax_parse(text.begin(), text.end(), &reader) || !reader.sawList)
        return std::nullopt;
    return std::move(reader.rows);
}

// Reads one part of the list as a whole answer of its own.
std::optional<ListingRowsBuilder> readListingPart(const QByteArray& body, ListingPart part, bool first, bool last,
                                                  const QString& remote, const FileItemLink& parent)
{
    return readListingPieces({ first ? QByteArrayView() : kListingPartOpening,
                               QByteArrayView(body.constData() + part.from, part.to - part.from),
                               last ? QByteArrayView() : kListingPartClosing },
                             part.to - part.from, remote, parent);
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
    // The entries are moved once, and each part lets go of its own as they
    // are taken in.
    rows->reserve(entries);
    for (ListingRowsBuilder& part : readParts)
        rows->appendAll(std::move(part));
    return rows->finish();
}


namespace {

// Reads one part of an answer that arrives: the first one starts the answer,
// the last one ends it. Its text is let go here once it is read, and taken
// off the backlog.
ListingStreamReader::PartRead readListingStreamPart(ListingStreamReader::Text text, bool first, bool last,
                                                    const QString& remote, const FileItemLink& parent,
                                                    std::shared_ptr<ListingStreamReader::Backlog> backlog)
{
    std::vector<QByteArrayView> pieces;
    pieces.reserve(text.size() + 2);
    pieces.push_back(first ? QByteArrayView() : kListingPartOpening);
    qsizetype bytes = 0;
    for (const ListingStreamReader::Segment& segment : text) {
        pieces.push_back(segment.view());
        bytes += segment.to - segment.from;
    }
    pieces.push_back(last ? QByteArrayView() : kListingPartClosing);
    ListingStreamReader::PartRead read;
    read.rows = readListingPieces(std::move(pieces), bytes, remote, parent);
    if (read.rows)
        ListingStreamReader::Text().swap(text);
    else
        read.text = std::move(text);
    if (backlog)
        backlog->done(bytes);
    return read;
}

// The position of the last byte before `at` that is not blank, when it is the
// one expected.
std::optional<std::size_t> listingStreamByteBefore(std::string_view text, std::size_t at, char expected)
{
    while (at > 0 && listingBlank(text[at - 1]))
        --at;
    if (at == 0 || text[at - 1] != expected)
        return std::nullopt;
    return at - 1;
}

} // namespace

ListingStreamReader::ListingStreamReader(const QString& remote, std::shared_ptr<const FileItem> folder,
                                         qsizetype bytesPerPart, std::optional<std::size_t> mostBytes)
    : _remote(remote)
    , _folder(std::move(folder))
    , _parent(_folder)
    , _bytesPerPart(std::max<qsizetype>(1, bytesPerPart))
    , _mostBytes(mostBytes.value_or(kDaemonAnswerJsonLimits.maxBytes))
{
}

// A part still being read holds its result in its future: whoever lets go
// of it last frees it, the worker when it is still at work.
ListingStreamReader::~ListingStreamReader() = default;

void ListingStreamReader::Backlog::add(qsizetype bytes)
{
    const std::lock_guard<std::mutex> held(_lock);
    _bytes += bytes;
}

void ListingStreamReader::Backlog::done(qsizetype bytes)
{
    const std::lock_guard<std::mutex> held(_lock);
    _bytes -= bytes;
    // Called with the lock held, so that no wake-up comes after the
    // transport took it back.
    if (_wakeUpOwed && _bytes <= kListingBacklogResumed) {
        _wakeUpOwed = false;
        if (_wakeUp)
            _wakeUp();
    }
}

bool ListingStreamReader::Backlog::holdsBack()
{
    const std::lock_guard<std::mutex> held(_lock);
    if (_bytes <= kListingBacklogMost)
        return false;
    _wakeUpOwed = true;
    return true;
}

void ListingStreamReader::Backlog::setWakeUp(std::function<void()> wakeUp)
{
    const std::lock_guard<std::mutex> held(_lock);
    _wakeUp = std::move(wakeUp);
}

bool ListingStreamReader::holdsBack()
{
    return _backlog->holdsBack();
}

void ListingStreamReader::setWakeUp(std::function<void()> wakeUp)
{
    _backlog->setWakeUp(std::move(wakeUp));
}

ListingStreamReader::Layout ListingStreamReader::layoutSoFar() const
{
    // The first bytes: the opening, with any blanks the daemon puts between
    // its signs.
    constexpr qsizetype kLooked = 64;
    QByteArray head;
    for (const Segment& segment : _pending) {
        head.append(segment.view().first(std::min(segment.to - segment.from, kLooked - head.size())));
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

void ListingStreamReader::take(QByteArray piece)
{
    if (piece.isEmpty() || _refusedFault != ListingAnswerFault::none)
        return;
    const qsizetype size = piece.size();
    _takenBytes += std::size_t(size);
    // The whole answer's bound holds however it is cut.
    const bool tooLarge = _takenBytes > _mostBytes;
    if (!tooLarge) {
        _pending.push_back({ std::move(piece), 0, size });
        _pendingBytes += size;
        if (_layout == Layout::undecided)
            _layout = layoutSoFar();
        if (_layout == Layout::listing && _pendingBytes >= _bytesPerPart)
            cutOffEntries();
    }
    if (tooLarge || (_layout == Layout::listing && _pendingBytes > kListingUncutMostBytes)) {
        _refusedFault = ListingAnswerFault::tooLarge;
        _refusal = tooLarge ? QStringLiteral("more than the %1 bytes accepted").arg(_mostBytes)
                            : QStringLiteral("an entry of more than %1 bytes").arg(kListingUncutMostBytes);
        Text().swap(_pending);
        _pendingBytes = 0;
    }
}

// Cuts what was taken at the last entry that starts in the newest piece (at
// its "{", after the "," that ends the entry before it, as the existing
// cutter cuts a whole answer) and sends what lies before to a worker.
void ListingStreamReader::cutOffEntries()
{
    Segment& newest = _pending.back();
    const std::string_view text(newest.bytes.constData() + newest.from, std::size_t(newest.to - newest.from));
    std::size_t from = std::string_view::npos;
    for (;;) {
        const std::size_t key = text.rfind("\"Path\"", from);
        if (key == std::string_view::npos)
            return; // the next piece will have one
        const std::optional<std::size_t> brace = listingStreamByteBefore(text, key, '{');
        const std::optional<std::size_t> comma
            = brace ? listingStreamByteBefore(text, *brace, ',') : std::optional<std::size_t>();
        if (comma) {
            Text part;
            part.reserve(_pending.size());
            for (std::size_t i = 0; i + 1 < _pending.size(); ++i)
                part.push_back(std::move(_pending[i]));
            if (*comma > 0)
                part.push_back({ newest.bytes, newest.from, newest.from + qsizetype(*comma) });
            Segment rest { std::move(newest.bytes), newest.from + qsizetype(*brace), newest.to };
            _pending.clear();
            _pendingBytes = rest.to - rest.from;
            _pending.push_back(std::move(rest));
            qsizetype bytes = 0;
            for (const Segment& segment : part)
                bytes += segment.to - segment.from;
            _backlog->add(bytes);
            _parts.append(QtConcurrent::run(readListingStreamPart, std::move(part), _parts.isEmpty(), false, _remote,
                                            _parent, _backlog));
            return;
        }
        if (key == 0)
            return;
        from = key - 1;
    }
}

API::DecodedListingBody ListingStreamReader::finish()
{
    API::DecodedListingBody decoded;
    if (_refusedFault != ListingAnswerFault::none) {
        // The parts read so far are let go here, on the worker.
        for (QFuture<PartRead>& part : _parts)
            (void)part.takeResult();
        _parts.clear();
        decoded.error = _refusal;
        decoded.fault = _refusedFault;
        return decoded;
    }
    if (_parts.isEmpty()) {
        // Small, or not a listing: read whole, as it always was.
        QByteArray body;
        body.reserve(_pendingBytes);
        for (Segment& segment : _pending) {
            body.append(segment.view());
            segment = Segment();
        }
        _pending.clear();
        return API::decodeListingBody(body, _remote, _folder, _bytesPerPart);
    }
    std::vector<PartRead> reads;
    reads.reserve(std::size_t(_parts.size()) + 1);
    PartRead last = readListingStreamPart(std::exchange(_pending, Text()), false, true, _remote, _parent, nullptr);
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
            for (Segment& segment : reads[i].text)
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
    // The pieces of the answer went through the allocator's free lists on
    // several threads: what they leave free there goes back to the system.
    releaseFreedMemory();
    return decoded;
}

} // namespace cirrodesk::api_detail
