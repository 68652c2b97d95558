/*
 * Adds an explanation to the error shown for a failed ".local" lookup. The text is matched against
 * a pattern, and the daemon's mode and the selection come from the CompatDns hooks, so the
 * decision in compatDnsLocalHintApplies depends only on its arguments.
 */
#include "connections/compat_dns.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"

#include "connections/connection_controller.h"

#include <QRegularExpression>

namespace cirrodesk {

QString compatDnsHintText()
{
    const AppLocalizations& texts = textsOf();
    return texts.compatDnsLocalNotFound(texts.settings(), texts.generalSettings(), texts.embeddedRclone());
}

bool selectedConnectionIsInternal()
{
    const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
    return selected && selected->isInternal;
}

bool isLocalNameLookupFailure(const std::optional<QString>& text)
{
    if (!text)
        return false;
    static const QRegularExpression re(QStringLiteral("lookup\\s+[^\\s:]+\\.local\\.?(:\\d+)?\\s.*no such host"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(*text).hasMatch();
}

bool compatDnsLocalHintApplies(const QString& text, bool daemonUsesCompatDns, bool embeddedSelected)
{
    // The two flags come first, so the pattern runs only when both hold.
    return daemonUsesCompatDns && embeddedSelected && isLocalNameLookupFailure(text);
}

std::optional<QString> compatDnsLocalHint(const QString& text)
{
    if (!compatDnsLocalHintApplies(text, CompatDns::daemonUsesCompatDns(), CompatDns::embeddedSelected()))
        return std::nullopt;
    return CompatDns::hintText();
}

// errorText is only tested and shownText only extended, so a caller can show a shortened message
// while the full one is matched.
QString withCompatDnsLocalHint(const QString& errorText, const QString& shownText)
{
    const auto hint = compatDnsLocalHint(errorText);
    if (!hint)
        return shownText;
    return shownText + QStringLiteral("\n\n") + *hint;
}

} // namespace cirrodesk
