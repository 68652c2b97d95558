#pragma once

#include <QString>

#include <optional>

namespace cirrodesk {

// The coarse kind of a remote failure, which the listing engine, the sign-in
// guard and the explorer act on.
enum class RemoteErrorKind {
    authFailed,
    timeout,
    connectionRefused,
    other,
};

QString toString(RemoteErrorKind kind);

// Classifies an error text of rclone or of the network layer. Authentication is
// tested first, then a refused connection, then a time-out, so a text that
// matches several patterns takes the first.
RemoteErrorKind classifyRemoteError(const std::optional<QString>& text);
inline RemoteErrorKind classifyRemoteError(const QString& text)
{
    return classifyRemoteError(std::optional<QString>(text));
}

} // namespace cirrodesk
