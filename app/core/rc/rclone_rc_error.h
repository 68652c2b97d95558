#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace cirrodesk {

// rclone's own message for a failed command: none for HTTP 200; otherwise the
// "error" text of rclone's JSON error reply when it is a non-blank text, else
// the fallback.
std::optional<QString> rcloneRcError(int statusCode, const QByteArray& body, const QString& fallback);

} // namespace cirrodesk
