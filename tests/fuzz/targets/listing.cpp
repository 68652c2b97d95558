// The listing engine: an operations/list answer decoded as the engine decodes
// it, then prepared for the table (filter, duplicates, counts, order).
#include "fuzz_support.h"

#include "explorer/folder_listing.h"
#include "rc/api_listings.h"
#include "rc/file_item.h"

using namespace cirrodesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto parent = std::make_shared<FileItem>();
    parent->remote = QStringLiteral("mem:");
    parent->path = QStringLiteral("a/b");
    parent->isDir = true;
    API::DecodedListingBody decoded = API::decodeListingBody(fuzz::inputBytes(data, size), parent->remote, parent);
    const QList<SortColumn> orders[] = {{}, {{ColumnId::name, false}}, {{ColumnId::dateModified, true}},
                                        {{ColumnId::size, false}}, {{ColumnId::type, true}}};
    for (const QList<SortColumn>& order : orders) {
        const PreparedListing prepared = prepareListing(decoded.items, *parent, QStringLiteral("a"), true, order);
        (void)resortListingRows(prepared.rows, orders[1]);
    }
    (void)findDuplicateNames(decoded.items);
    return 0;
}
