// The listing engine: an operations/list answer read as the engine reads it
// while it arrives, then prepared for the table (filter, duplicates, counts,
// order). The answer is read in one piece, cut into parts for several readers
// from a few hundred bytes on, so that small inputs reach the reader of parts
// as a large answer does; once more in one piece with the engine's own part
// size; and again in pieces of a few bytes.
#include "fuzz_support.h"

#include "explorer/folder_listing.h"
#include "rc/api_listings.h"
#include "rc/listing_stream_reader.h"
#include "rc/file_item.h"

#include <algorithm>

using namespace cirrodesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto parent = std::make_shared<FileItem>();
    parent->remote = QStringLiteral("mem:");
    parent->path = QStringLiteral("a/b");
    parent->isDir = true;
    const QByteArray body = fuzz::inputBytes(data, size);
    const auto readInPieces = [&](qsizetype pieceSize, qsizetype bytesPerPart) {
        api_detail::ListingStreamReader reader(parent->remote, parent, bytesPerPart);
        for (qsizetype at = 0; at < body.size(); at += pieceSize)
            reader.take(body.mid(at, pieceSize));
        return reader.finish();
    };
    const qsizetype wholeBody = std::max<qsizetype>(1, body.size());
    const API::DecodedListingBody decoded = readInPieces(wholeBody, 128);
    // The reader of parts gives what one reader gives, or fails as it does.
    const API::DecodedListingBody whole = readInPieces(wholeBody, API::kListingBytesPerReader);
    if (decoded.error.has_value() != whole.error.has_value() || decoded.rows.size() != whole.rows.size())
        __builtin_trap();
    for (qsizetype row = 0; row < decoded.rows.size(); ++row) {
        if (decoded.rows.path(row) != whole.rows.path(row) || decoded.rows.name(row) != whole.rows.name(row)
            || decoded.rows.fileSize(row) != whole.rows.fileSize(row))
            __builtin_trap();
    }
    // Read in small pieces: what the whole text gives, or its failure.
    const API::DecodedListingBody streamed = readInPieces(1 + qsizetype(size % 53), 128);
    if (streamed.error != whole.error || streamed.rows.size() != whole.rows.size())
        __builtin_trap();
    for (qsizetype row = 0; row < streamed.rows.size(); ++row) {
        if (streamed.rows.path(row) != whole.rows.path(row) || streamed.rows.name(row) != whole.rows.name(row)
            || streamed.rows.fileSize(row) != whole.rows.fileSize(row))
            __builtin_trap();
    }
    const QList<SortColumn> orders[] = {{}, {{ColumnId::name, false}}, {{ColumnId::dateModified, true}},
                                        {{ColumnId::size, false}}, {{ColumnId::type, true}}};
    for (const QList<SortColumn>& order : orders) {
        const PreparedListing prepared = prepareListing(decoded.rows, *parent, QStringLiteral("a"), true, order);
        (void)resortListingRows(prepared.rows, orders[1]);
        (void)findListingRowByPrefix(prepared.rows, u"f", 1);
    }
    (void)findDuplicateNames(decoded.rows);
    (void)decoded.rows.toItems();
    return 0;
}
