/*
 * Recognises known failures by phrases in the error text of a folder load and picks a hint for
 * them. The checks run from the most specific to the most general, and the first that applies
 * wins. An absent error matches nothing, so only a given hint can come back then.
 */
#include "explorer/folder_notices.h"

#include "connections/compat_dns.h"
#include "l10n/app_localizations.h"

#include <QRegularExpression>

namespace cirrodesk {

bool isLocalReadDenied(const std::optional<QString>& error)
{
    if (!error)
        return false;
    // The dot also matches line breaks, so the reason may stand lines after the first phrase, but
    // not before it.
    static const QRegularExpression pattern(QStringLiteral("failed to open directory.*(permission denied|access is denied)"),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::DotMatchesEverythingOption);
    return pattern.match(*error).hasMatch();
}

bool isOciPrivateKeyMissing(const std::optional<QString>& error)
{
    return error && error->toLower().contains(QStringLiteral("did not find a proper configuration for private key"));
}

std::optional<QString> folderLoadFailedHint(const AppLocalizations& texts, const std::optional<QString>& error,
                                            const std::optional<QString>& givenHint)
{
    if (givenHint)
        return givenHint;
    if (isOciPrivateKeyMissing(error))
        return texts.ociPrivateKeyNotFound(texts.settings(), texts.generalSettings(), texts.embeddedRclone(),
                                           texts.restartEmbeddedRclone());
    if (!error)
        return std::nullopt;
    return compatDnsLocalHint(*error);
}

} // namespace cirrodesk
