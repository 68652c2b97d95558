#pragma once

#include <QString>

#include <optional>

namespace cirrodesk {

// Finer kinds of WebDAV server failures that the onboarding wizard explains.
enum class WebDavErrorKind {
    cannotConnect,
    secureConnection,
    serverNotFound,
    unauthorized,
    notFound,
    methodNotAllowed,
    forbidden,
};

std::optional<WebDavErrorKind> webDavErrorKindOf(const QString& text);

// The server could not be reached at all (as opposed to a failed verification).
bool isServerUnreachableError(const QString& text);

} // namespace cirrodesk
