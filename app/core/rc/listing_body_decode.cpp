#include "rc/api_listings.h"

#include "rc/listing_body_reader.h"
#include "rc/listing_parts.h"
#include "rc/rc_reply.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace cirrodesk {

using api_detail::ListingBodySax;

api_detail::ListingTextRead api_detail::readListingText(QByteArrayView body, const QString& remote,
                                                        const FileItemLink& parent)
{
    ListingTextRead read;
    const auto refuse = [&read](ListingAnswerFault fault, std::string reason) {
        read.rows = ListingRowsBuilder();
        read.fault = fault;
        read.notJson = fault == ListingAnswerFault::notJson;
        read.error = QString::fromStdString(reason);
    };
    if (std::size_t(body.size()) > kDaemonAnswerJsonLimits.maxBytes) {
        refuse(ListingAnswerFault::tooLarge, api_detail::listingAnswerTooLargeReason(kDaemonAnswerJsonLimits.maxBytes));
        return read;
    }
    ListingBodySax reader(remote, parent);
    // The parser does not know the number of entries up front; an entry
    // of the answer takes well over a hundred bytes, so this is room for
    // all of them without growing (and moving) the list as it fills.
    reader.rows.reserve(body.size() / 128 + 16);
    if (!nlohmann::ordered_json::sax_parse(body.begin(), body.end(), &reader)) {
        if (reader.fault == ListingAnswerFault::none)
            refuse(ListingAnswerFault::notJson, "the answer is no JSON");
        else
            refuse(reader.fault, std::move(reader.refusal));
    } else if (!reader.sawList) {
        refuse(ListingAnswerFault::wrongShape, "the answer holds no list of entries");
    } else {
        read.rows = std::move(reader.rows);
    }
    return read;
}

} // namespace cirrodesk
