#pragma once

// The short-lived cache of listings (listing_cache.cpp); what reads it is in
// api_listings.h.

#include "rc/listing_rows.h"

#include <QString>

namespace cirrodesk::API {

// Keeps the rows under the key for 3 s.
void storeInCache(const QString& key, const ListingRows& rows);

} // namespace cirrodesk::API
