#pragma once

#include <QString>

#include <optional>

namespace cirrodesk {

// rclone's message out of a reply body as the transport read it: the trimmed
// "error" text of a JSON error reply, else the whole trimmed body; none for an
// empty or unreadable body.
std::optional<QString> rcErrorDetail(const QString& body);

// An error text without a leading "SomethingException:" word, trimmed; what the
// explorer shows for a failed listing.
QString listingErrorText(const QString& errorText);

} // namespace cirrodesk
