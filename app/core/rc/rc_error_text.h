#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace cirrodesk {

// The one reader of rclone's own message in a reply: the "error" member of a
// JSON object. A text comes back trimmed; a number, boolean, array or object
// comes back as its compact JSON text. None when the answer is no JSON object
// (not JSON, an array, a bare string...), has no "error", or it is null or a
// blank text.
std::optional<QString> rcErrorText(const nlohmann::ordered_json& answer);
// The same for a raw reply body.
std::optional<QString> rcErrorText(const QByteArray& body);

// rclone's message out of a reply body as the transport read it: rclone's
// error text, else the whole trimmed body; none for an empty or unreadable body
// ("(empty body)", "(body unreadable...").
std::optional<QString> rcErrorDetail(const QString& body);

// An error text without a leading "SomethingException:" word, trimmed; what the
// explorer shows for a failed listing.
QString listingErrorText(const QString& errorText);

} // namespace cirrodesk
