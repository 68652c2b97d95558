/*
 * Looks for known SSH failure phrases in an error text and gives the kind, or none when no phrase
 * matches. The host key is tested first, so a text holding both sorts reports the mismatch.
 */
#include "rc/sftp_error_kind.h"

namespace cirrodesk {

std::optional<SftpErrorKind> sftpErrorKindOf(const QString& text)
{
    // The phrases below must be written in lower case to match.
    const QString lower = text.toLower();
    if (lower.contains(QLatin1String("knownhosts: key mismatch")) || lower.contains(QLatin1String("host key mismatch")))
        return SftpErrorKind::hostKeyMismatch;
    if (lower.contains(QLatin1String("unable to authenticate"))
        || lower.contains(QLatin1String("too many authentication failures"))
        || lower.contains(QLatin1String("permission denied (publickey")))
        return SftpErrorKind::authFailed;
    return std::nullopt;
}

} // namespace cirrodesk
