/*
 * Turns a problem found in the global-flags text into a message for the user.
 * globalFlagIssueMessage first passes the word through visibleWord, so hidden characters show as
 * marks whatever the issue, then picks the catalogue text by the issue's kind.
 */
#include "util/global_flags_check.h"

#include "l10n/app_localizations.h"

namespace cirrodesk {

namespace {

bool isInvisible(char32_t c)
{
    switch (c) {
    case 0x00AD: // soft hyphen
    case 0x200B: // zero-width space
    case 0x200C:
    case 0x200D:
    case 0x200E:
    case 0x200F:
    case 0x2060: // word joiner
    case 0xFEFF: // byte order mark
        return true;
    default:
        // The C0 controls, tab and newline among them, then DEL and the C1 range up to 0x9F.
        return c < 0x20 || (c >= 0x7F && c < 0xA0);
    }
}

} // namespace

QString visibleWord(const QString& word)
{
    QString out;
    // Walks whole code points, so a character beyond U+FFFF is not split into surrogates. A soft
    // hyphen gives "ad", upper-cased and padded to <U+00AD>.
    for (const char32_t c : word.toUcs4()) {
        if (isInvisible(c))
            out += QStringLiteral("<U+%1>").arg(QString::number(uint(c), 16).toUpper().rightJustified(4, u'0'));
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

QString globalFlagIssueMessage(const AppLocalizations& l, const GlobalFlagIssue& issue)
{
    const QString word = visibleWord(issue.word);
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
        return l.globalFlagSingleDash(word, issue.flagName.value_or(QString()));
    case GlobalFlagIssueKind::endOfFlags:
        return l.globalFlagEndOfFlags(word);
    case GlobalFlagIssueKind::strayToken:
        return l.globalFlagStrayToken(word);
    }
    return word;
}

} // namespace cirrodesk
