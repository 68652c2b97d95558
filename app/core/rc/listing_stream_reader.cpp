#include "rc/listing_stream_reader.h"

#include "rc/listing_backlog.h"
#include "rc/listing_body_reader.h"
#include "rc/rc_reply.h"

#include <utility>

namespace cirrodesk::api_detail {

namespace {

// Text of an answer in the daemon's layout that holds no place to cut it
// beyond which it is refused: an entry, its texts within their bounds
// (kListingTextMostBytes), takes a few kilobytes at most, and a cut is
// looked for in every piece that arrives.
constexpr qsizetype kListingUncutMostBytes = qsizetype(16) << 20;

} // namespace

ListingStreamReader::ListingStreamReader(const QString& remote, std::shared_ptr<const FileItem> folder,
                                         qsizetype bytesPerPart, std::optional<std::size_t> mostBytes)
    : _backlog(std::make_shared<ListingBacklog>())
    , _mostBytes(mostBytes.value_or(kDaemonAnswerJsonLimits.maxBytes))
{
    _cutter.emplace(remote, std::move(folder), bytesPerPart, _backlog);
}

ListingStreamReader::~ListingStreamReader() = default;

bool ListingStreamReader::holdsBack()
{
    return _backlog->holdsBack();
}

void ListingStreamReader::setWakeUp(std::function<void()> wakeUp)
{
    _backlog->setWakeUp(std::move(wakeUp));
}

void ListingStreamReader::take(QByteArray piece)
{
    if (piece.isEmpty() || _refusedFault != ListingAnswerFault::none)
        return;
    const qsizetype size = piece.size();
    _takenBytes += std::size_t(size);
    // The whole answer's bound holds however it is cut.
    const bool tooLarge = _takenBytes > _mostBytes;
    if (!tooLarge)
        _cutter->take({ std::move(piece), 0, size });
    if (tooLarge
        || (_cutter->layout() == ListingCutter::Layout::listing && _cutter->pendingBytes() > kListingUncutMostBytes)) {
        _refusedFault = ListingAnswerFault::tooLarge;
        _refusal = tooLarge ? QString::fromStdString(listingAnswerTooLargeReason(_mostBytes))
                            : QStringLiteral("an entry of more than %1 bytes").arg(kListingUncutMostBytes);
        _cutter->dropPending();
    }
}

API::DecodedListingBody ListingStreamReader::finish()
{
    if (_refusedFault == ListingAnswerFault::none)
        return _cutter->finish();
    // The parts read so far are let go here, on the worker.
    _cutter.reset();
    API::DecodedListingBody decoded;
    decoded.error = _refusal;
    decoded.fault = _refusedFault;
    return decoded;
}

} // namespace cirrodesk::api_detail
