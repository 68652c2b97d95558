#pragma once

// A large operations/list answer cut apart between entries and read by
// several workers side by side: once it is whole (readListingInParts), or
// while it arrives (ListingStreamReader).

#include "rc/api_listings.h"
#include "rc/listing_rows.h"
#include "rc/rc_body_reader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFuture>
#include <QList>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace cirrodesk::api_detail {

// A large answer read in parts side by side; nullopt when it is not in the
// daemon's layout or a part does not read.
std::optional<ListingRows> readListingInParts(const QByteArray& body, const QString& remote,
                                              const FileItemLink& parent, qsizetype bytesPerReader);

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

// Reads an operations/list answer while it arrives. Once the answer is seen to
// be in the daemon's layout, {"list":[...]}, the complete entries taken so far
// are cut off every bytesPerPart bytes (the unfinished last one waits for the
// next piece) and read by a worker each, which lets go of their text once it
// is read: the whole text never exists at once. A part that does not read
// keeps its text, so that finish() can read it again joined with its
// neighbours (a cut in the wrong place) or say what is wrong with it. Any
// other answer, and one too small to be cut, is kept whole and read as
// decodeListingBody reads it. An answer is refused as soon as it holds more
// than a daemon's answer may in all (mostBytes; none: the bound of every
// daemon answer), or, in the daemon's layout, more than an entry can be
// without a place to cut it: nothing more of it is kept, and the parts read
// so far are let go. While more than a few megabytes of cut text
// wait for the workers, the reader holds back: the rest stays with the
// network layer until the workers have caught up, instead of being cut into
// parts that wait.
class ListingStreamReader final : public RcBodyReader {
public:
    ListingStreamReader(const QString& remote, std::shared_ptr<const FileItem> folder,
                        qsizetype bytesPerPart = API::kListingBytesPerReader,
                        std::optional<std::size_t> mostBytes = std::nullopt);
    ~ListingStreamReader() override;

    // Called on the thread that sent the request.
    void take(QByteArray piece) override;
    bool holdsBack() override;
    void setWakeUp(std::function<void()> wakeUp) override;
    // After the last piece: the rows of the answer, the same as
    // decodeListingBody gives for its whole text. Waits for the workers, so
    // it runs on a worker itself.
    API::DecodedListingBody finish();

    // Bytes of the answer, as the reader holds them.
    struct Segment {
        QByteArray bytes; // the piece they lie in
        qsizetype from = 0;
        qsizetype to = 0;
        QByteArrayView view() const { return QByteArrayView(bytes.constData() + from, to - from); }
    };
    using Text = std::vector<Segment>;
    // What a worker made of one part: its rows, or its text when it does
    // not read.
    struct PartRead {
        std::optional<ListingRowsBuilder> rows;
        Text text;
    };
    // The text cut off and not read yet, shared with the workers, which
    // take their parts' bytes off it as they finish them.
    class Backlog {
    public:
        void add(qsizetype bytes);
        void done(qsizetype bytes);
        bool holdsBack();
        void setWakeUp(std::function<void()> wakeUp);

    private:
        std::mutex _lock;
        qsizetype _bytes = 0;
        bool _wakeUpOwed = false;
        std::function<void()> _wakeUp;
    };

private:
    enum class Layout { undecided, listing, other };
    Layout layoutSoFar() const;
    void cutOffEntries();

    QString _remote;
    std::shared_ptr<const FileItem> _folder;
    FileItemLink _parent;
    qsizetype _bytesPerPart;
    Layout _layout = Layout::undecided;
    // What was taken since the last cut, the start of an unfinished entry
    // first.
    Text _pending;
    qsizetype _pendingBytes = 0;
    // All that was taken, and how much may be.
    std::size_t _takenBytes = 0;
    std::size_t _mostBytes;
    // Set once the answer is refused while it arrives: what comes after is
    // let go as it comes.
    ListingAnswerFault _refusedFault = ListingAnswerFault::none;
    QString _refusal;
    QList<QFuture<PartRead>> _parts;
    std::shared_ptr<Backlog> _backlog = std::make_shared<Backlog>();
};

} // namespace cirrodesk::api_detail
