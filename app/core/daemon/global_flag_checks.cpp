/*
 * Turns one global-flag issue into the localization catalogue's message for its kind, after
 * writing the invisible characters of the word out as code points.
 */
#include "daemon/global_flag_checks.h"

#include "l10n/app_localizations.h"

namespace cirrodesk {

QString globalFlagIssueMessage(const AppLocalizations& l, const GlobalFlagIssue& issue)
{
    const QString word = displayGlobalFlagWord(issue.word);
    switch (issue.kind) {
    case GlobalFlagIssueKind::typographicDash:
        return l.globalFlagTypographicDash(word);
    case GlobalFlagIssueKind::typographicSpace:
        return l.globalFlagTypographicSpace(word);
    case GlobalFlagIssueKind::typographicQuote:
        return l.globalFlagTypographicQuote(word);
    case GlobalFlagIssueKind::invisibleChar:
        return l.globalFlagInvisibleChar(word);
    case GlobalFlagIssueKind::singleDash:
        // This message also names the flag; an unset name goes in as an empty string.
        return l.globalFlagSingleDash(word, issue.flagName.value_or(QString()));
    case GlobalFlagIssueKind::endOfFlags:
        return l.globalFlagEndOfFlags(word);
    case GlobalFlagIssueKind::strayToken:
        return l.globalFlagStrayToken(word);
    }
    // Reached only for a value outside the enumerators handled above.
    return word;
}

} // namespace cirrodesk
