#pragma once

// A large operations/list answer cut apart between entries and read by
// several workers side by side.

#include "rc/listing_rows.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace cirrodesk::api_detail {

// A large answer read in parts side by side; nullopt when it is not in the
// daemon's layout or a part does not read.
std::optional<ListingRows> readListingInParts(const QByteArray& body, const QString& remote,
                                              const FileItemLink& parent, qsizetype bytesPerReader);

} // namespace cirrodesk::api_detail
