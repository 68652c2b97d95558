#pragma once

#include <QString>

#include <optional>

namespace cirrodesk {

// Finer kinds of SFTP server failures that the onboarding wizard explains.
enum class SftpErrorKind {
    hostKeyMismatch,
    authFailed,
};

std::optional<SftpErrorKind> sftpErrorKindOf(const QString& text);

} // namespace cirrodesk
