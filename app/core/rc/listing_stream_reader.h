#pragma once

// Reads an operations/list answer while it arrives (the listing engine's
// body reader, rc_body_reader.h).

#include "rc/api_listings.h"
#include "rc/listing_parts.h"
#include "rc/rc_body_reader.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace cirrodesk::api_detail {

class ListingBacklog;

// Hands the pieces of an answer to a cutter (listing_parts.h) as they come,
// so that the complete entries taken so far are read by workers, which let
// go of their text once it is read: the whole text never exists at once.
// An answer is refused as soon as it holds more than a daemon's answer may
// in all (mostBytes; none: the bound of every daemon answer), or, in the
// daemon's layout, more than an entry can be without a place to cut it:
// nothing more of it is kept, and the parts read so far are let go. While more than
// a few megabytes of cut text wait for the workers, the reader holds back
// (listing_backlog.h): the rest stays with the transport until the workers
// have caught up, instead of being cut into parts that wait.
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
    // After the last piece: the rows of the answer, the same however it
    // was cut into pieces. Waits for the workers, so it runs on a worker
    // itself.
    API::DecodedListingBody finish();

private:
    std::shared_ptr<ListingBacklog> _backlog;
    std::optional<ListingCutter> _cutter;
    // All that was taken, and how much may be.
    std::size_t _takenBytes = 0;
    std::size_t _mostBytes;
    // Set once the answer is refused while it arrives: what comes after is
    // let go as it comes.
    ListingAnswerFault _refusedFault = ListingAnswerFault::none;
    QString _refusal;
};

} // namespace cirrodesk::api_detail
