#include "rc/api_listings.h"

#include "rc/listing_body_reader.h"
#include "rc/listing_parts.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>
#include <utility>

namespace cirrodesk {

using api_detail::ListingBodySax;
using api_detail::readListingInParts;

api_detail::ListingTextRead api_detail::readListingText(QByteArrayView body, const QString& remote,
                                                        const FileItemLink& parent)
{
    ListingTextRead read;
    {
        ListingBodySax reader(remote, parent);
        // The parser does not know the number of entries up front; an entry
        // of the answer takes well over a hundred bytes, so this is room for
        // all of them without growing (and moving) the list as it fills.
        reader.rows.reserve(body.size() / 128 + 16);
        if (nlohmann::ordered_json::sax_parse(body.begin(), body.end(), &reader) && reader.sawList) {
            read.rows = std::move(reader.rows);
            return read;
        }
    }
    try {
        const auto json = nlohmann::ordered_json::parse(body.begin(), body.end(), nullptr, false);
        if (json.is_discarded()) {
            read.notJson = true;
            read.error = QStringLiteral("the answer is no JSON");
            return read;
        }
        const auto& list = json.at("list");
        read.rows.reserve(qsizetype(list.size()));
        for (const auto& entry : list) {
            FileItem item = FileItem::fromJson(entry);
            if (item.id.isEmpty())
                item.id = item.path;
            item.remote = remote;
            item.parent = parent;
            read.rows.append(item);
        }
    } catch (const std::exception& error) {
        read.rows = ListingRowsBuilder();
        read.error = QString::fromUtf8(error.what());
    }
    return read;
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
    api_detail::ListingTextRead read = api_detail::readListingText(body, remote, parent);
    decoded.error = std::move(read.error);
    if (!decoded.error)
        decoded.rows = read.rows.finish();
    return decoded;
}

} // namespace cirrodesk
