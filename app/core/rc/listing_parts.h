#pragma once

// A large operations/list answer cut apart between entries as it arrives
// (listing_stream_reader.h) and read by several workers side by side.

#include "rc/api_listings.h"
#include "rc/listing_entry_scan.h"
#include "rc/listing_rows.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFuture>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace cirrodesk::api_detail {

class ListingBacklog;

// What one text of an answer reads to (listing_body_decode.cpp): its rows, or
// why it cannot be read, notJson when it is no JSON at all.
struct ListingTextRead {
    ListingRowsBuilder rows;
    std::optional<QString> error;
    ListingAnswerFault fault = ListingAnswerFault::none;
    bool notJson = false;
};
// Reads the text in one go with the entry reader, which says what is wrong
// where it refuses.
ListingTextRead readListingText(QByteArrayView body, const QString& remote, const FileItemLink& parent);

// Bytes of an answer, as the cutter holds them: a range of the piece they
// lie in, which they share.
struct ListingSegment {
    QByteArray bytes;
    qsizetype from = 0;
    qsizetype to = 0;
    qsizetype size() const { return to - from; }
    QByteArrayView view() const { return QByteArrayView(bytes.constData() + from, to - from); }
};
using ListingText = std::vector<ListingSegment>;

// Cuts an answer, given in order in segments of any size, apart between its
// entries and has every part read by a worker. Once the answer is seen to be
// in the daemon's layout, {"list":[...]}, what was taken since the last cut
// is cut again as soon as it reaches bytesPerPart: at the "{" of the last
// entry of the list that starts in the newest segment, after the "," that
// ends the entry before it (the unfinished rest waits for the next segment).
// Strings and an entry's own objects and arrays are stepped over
// (ListingEntryScan), so each part is whole entries of the list. A worker
// lets go of its part's text once it is read; a part that does not read
// keeps it, and finish() reads it again joined with its unread neighbours,
// so that whatever still does not read says what is wrong as the whole text
// would: the first fault in the answer's order.
// Any other answer, and one too small to be cut, is read whole at the end.
class ListingCutter {
public:
    enum class Layout { undecided, listing, other };

    // A backlog, when given, counts the bytes cut off and not read yet.
    ListingCutter(const QString& remote, std::shared_ptr<const FileItem> folder, qsizetype bytesPerPart,
                  std::shared_ptr<ListingBacklog> backlog = nullptr);
    // A part still being read holds its result in its future: whoever lets
    // go of it last frees it, the worker when it is still at work.
    ~ListingCutter();
    ListingCutter(const ListingCutter&) = delete;
    ListingCutter& operator=(const ListingCutter&) = delete;

    // The next bytes of the answer.
    void take(ListingSegment segment);
    Layout layout() const { return _layout; }
    // Bytes taken since the last cut.
    qsizetype pendingBytes() const { return _pendingBytes; }
    // Lets go of what was taken since the last cut (an answer refused).
    void dropPending()
    {
        ListingText().swap(_pending);
        _pendingBytes = 0;
    }
    // After the last segment: the rows of the answer, or why it does not
    // read. Waits for the workers.
    API::DecodedListingBody finish();

    // What a worker made of one part: its rows, or its text when it does
    // not read.
    struct PartRead {
        std::optional<ListingRowsBuilder> rows;
        ListingText text;
    };

private:
    Layout layoutSoFar() const;
    void cutOffEntries();

    QString _remote;
    std::shared_ptr<const FileItem> _folder;
    FileItemLink _parent;
    qsizetype _bytesPerPart;
    std::shared_ptr<ListingBacklog> _backlog;
    Layout _layout = Layout::undecided;
    // What was taken since the last cut, the start of an unfinished entry
    // first.
    ListingText _pending;
    qsizetype _pendingBytes = 0;
    ListingEntryScan _entries;
    // Where in the newest segment the last entry of the list starts.
    std::optional<std::size_t> _newestEntry;
    QList<QFuture<PartRead>> _parts;
};

} // namespace cirrodesk::api_detail
