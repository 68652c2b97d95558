#pragma once

// The parts of the daemon's VFS calls that need no network: the body of a
// refresh request, the reading of a refresh answer, and the matching of the
// daemon's VFS names against a mount's fs string.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace cirrodesk {

// {"fs": fs, "recursive": "true"}; rclone reads "recursive" as text.
nlohmann::ordered_json vfsRefreshRequestBody(const QString& fs);

// The error text of a refresh answer of status 200 (decoded, discarded when it
// is no JSON, and as it came), none when every entry answered "OK".
std::optional<QString> vfsRefreshResultError(const nlohmann::ordered_json& answer, const QByteArray& body);

// How many names are fs itself or fs followed by an instance suffix ("[1]").
int activeVfsCount(const QStringList& vfses, const QString& fs);

// Runs of line breaks to one blank, then trimmed.
QString _oneLine(const QString& text);

} // namespace cirrodesk
