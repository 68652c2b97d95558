/*
 * Finds words in a global-flags text that rclone may misread, repairs typographic characters in
 * them, and builds the messages and log words about them. The text is split by tokenizeFlags, each
 * token gets a Word view, and scan judges the words in one pass from left to right, pairing flags
 * with their values. Checking, repairing and listing reported words all start from that scan, so
 * they agree when given the same text and name sets. The variants ending in With build those sets
 * through knownGlobalFlags first. Nothing but constants is kept between calls.
 */
#include "daemon/global_flags_check.h"

#include "base/secret_scrubber.h"

#include "rc/rclone_flags.h"

#include "l10n/app_localizations.h"
#include "rclone_config/rclone_conf_transfer.h"

#include <QHash>
#include <QMap>
#include <QRegularExpression>

namespace cirrodesk {

namespace {

// The plain hyphen counts as well, so a run of mixed dashes is measured as one; scan then looks
// for a member other than '-' to call the run typographic.
bool isDash(QChar c)
{
    switch (c.unicode()) {
    case 0x002D:
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014:
    case 0x2015:
    case 0x2212:
    case 0xFE58:
    case 0xFE63:
    case 0xFF0D:
        return true;
    default:
        return false;
    }
}

// The repair splits this range in two: up to 0x201B it writes a straight single quote, above that
// a straight double quote.
bool isTypographicQuote(QChar c)
{
    return c.unicode() >= 0x2018 && c.unicode() <= 0x201F;
}

// The range stops just before 0x200B, which isInvisible covers. The plain space is not included,
// since it needs no repair.
bool isTypographicSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x00A0 || (u >= 0x2000 && u <= 0x200A) || u == 0x202F || u == 0x205F || u == 0x3000;
}

// The dash, quote, space and invisible tests share no code point. A new one must go into a single
// test, or two repairs would compete for the same position.
bool isInvisible(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x200B || u == 0x2060 || u == 0xFEFF || u == 0x00AD;
}

// A word with its derived views.
struct Word {
    // Not owned: points into the token list, which must outlive the Word and stay unmodified.
    const FlagToken* source = nullptr;
    // Indices into source->text, not into visibleText; the two numberings differ as soon as an
    // invisible character is left out.
    QList<int> visible;
    // The unbroken run of unquoted dashes at the start of the visible characters, also as indices
    // into source->text.
    QList<int> leadDashes;
    QString visibleText;

    explicit Word(const FlagToken& word)
        : source(&word)
    {
        // Example: an unquoted U+200B before --transfers gives a text of 12 characters, visible
        // holds 1 to 11, and leadDashes becomes 1 and 2, so the word is still seen as a flag.
        for (int i = 0; i < word.text.size(); ++i) {
            // A quoted character is kept whatever it is, so an invisible one inside quotes raises
            // no issue.
            if (word.quoted[i] || !isInvisible(word.text[i])) {
                visible.append(i);
                visibleText.append(word.text[i]);
            }
        }
        for (const int i : visible) {
            // A quoted dash ends the run too, so a word whose first visible dash is quoted has no
            // leading dashes and is judged as a value or stray word.
            if (word.quoted[i] || !isDash(word.text[i]))
                break;
            leadDashes.append(i);
        }
    }

    // The index counts in source->text. A quoted character fails whatever the test, which keeps
    // quoted content out of both reports and repairs.
    bool unquotedIs(int index, bool (*test)(QChar)) const
    {
        return !source->quoted[index] && test(source->text[index]);
    }
};

struct ScannedWord {
    // In the order scan finds them: quote, space, invisible character, then at most one verdict on
    // the dashes or on the word's role.
    QList<GlobalFlagIssueKind> kinds;
    // The name part of a flag word: after its dashes (empty when none).
    QString flagPart;
    // Index of the flag word that takes this word as its value, or -1. It is set together with
    // claims on that flag, which holds the index of the value word, so the two mirror each other.
    int claimedBy = -1;
    int claims = -1;
};

// Accepts lower-case letters, digits and hyphens, with no hyphen in front. A single-dash word such
// as -P fails it and is left alone as a short flag.
const QRegularExpression& flagNamePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9][a-z0-9-]*$"));
    return pattern;
}

// Each word first gets its character checks, then its role is decided from its leading dashes, and
// last a flag may claim the next word as its value. Since a claim reaches one word ahead, it is in
// place before that word's turn comes.
QList<ScannedWord> scan(const QList<Word>& words, const QSet<QString>& boolFlags, const QSet<QString>& knownNames,
                        const QSet<QString>& valueFlags)
{
    // Sized up front, so a claim can be written into the entry of the next word and the scanned
    // reference stays valid.
    QList<ScannedWord> result(words.size());
    for (int w = 0; w < words.size(); ++w) {
        const Word& word = words[w];
        ScannedWord& scanned = result[w];
        const FlagToken& source = *word.source;

        // An empty word, or one made of invisible characters alone, has no first or last visible
        // character to test.
        if (!word.visible.isEmpty()) {
            if (word.unquotedIs(word.visible.first(), isTypographicQuote)
                || word.unquotedIs(word.visible.last(), isTypographicQuote))
                scanned.kinds.append(GlobalFlagIssueKind::typographicQuote);
        }
        // One report per word is enough, however many such spaces it contains; the repair looks
        // for all of them itself.
        for (int i = 0; i < source.text.size(); ++i) {
            if (word.unquotedIs(i, isTypographicSpace)) {
                scanned.kinds.append(GlobalFlagIssueKind::typographicSpace);
                break;
            }
        }
        if (word.visible.size() < source.text.size())
            scanned.kinds.append(GlobalFlagIssueKind::invisibleChar);

        // A claimed word is a value, so its dashes mean nothing and it cannot be stray. The
        // character checks above still apply to it. A word with nothing visible has no role to
        // judge.
        if (scanned.claimedBy >= 0 || word.visibleText.isEmpty())
            continue;

        const QString& visibleText = word.visibleText;
        const int dashes = int(word.leadDashes.size());
        QString flagPart;
        // One dash other than '-' is enough, so a mixed run counts as typographic whatever its
        // length.
        const bool typographic = std::any_of(word.leadDashes.begin(), word.leadDashes.end(),
                                             [&](int i) { return source.text[i] != u'-'; });
        if (typographic) {
            scanned.kinds.append(GlobalFlagIssueKind::typographicDash);
            flagPart = visibleText.mid(dashes);
            // A word of dashes alone names no flag, so it claims no value.
            if (flagPart.isEmpty())
                continue;
        } else if (dashes == 2 && visibleText == QLatin1String("--")) {
            // The pass does not stop here: words after -- are still judged by the same rules.
            scanned.kinds.append(GlobalFlagIssueKind::endOfFlags);
            continue;
        } else if (dashes < 2) {
            // No leading dash, or a lone one, makes a stray word. If a character issue was already
            // found, that report stands alone, as the odd character may be the reason the word
            // does not look like a flag.
            if (dashes == 0 || visibleText.size() == 1) {
                if (scanned.kinds.isEmpty())
                    scanned.kinds.append(GlobalFlagIssueKind::strayToken);
                continue;
            }
            const QString name = visibleText.mid(1).section(u'=', 0, 0);
            // Leaving here claims nothing, so the word after a short flag is judged on its own.
            if (!flagNamePattern().match(name).hasMatch())
                continue;
            // A hyphen inside the name is enough to take it for a long flag: -buffer-size=16M is
            // reported without any catalogue. Without a hyphen the name needs three characters and
            // a place in knownNames, so -vv passes and -transfers is reported only when transfers
            // is known.
            if (!name.contains(u'-') && (name.size() < 3 || !knownNames.contains(name)))
                continue;
            scanned.kinds.append(GlobalFlagIssueKind::singleDash);
            flagPart = visibleText.mid(1);
        } else {
            flagPart = visibleText.mid(2);
        }
        scanned.flagPart = flagPart;

        // The value is already in the word, as in --transfers=4, so the next word is not taken.
        if (flagPart.contains(u'='))
            continue;
        // A boolean flag takes no separate value: with dry-run in boolFlags, the foo in "--dry-run
        // foo" is left unclaimed and reported as stray. This test comes before valueFlags, so a
        // name in both sets counts as boolean.
        if (boolFlags.contains(flagPart) || w + 1 >= words.size())
            continue;
        // A known value flag takes the next word even if it starts with a dash. An unknown flag
        // takes it only without leading dashes, so --foo claims bar but not --bar.
        if (valueFlags.contains(flagPart) || words[w + 1].leadDashes.isEmpty()) {
            scanned.claims = w + 1;
            result[w + 1].claimedBy = w;
        }
    }
    return result;
}

QList<Word> wordsOf(const QList<FlagToken>& split)
{
    QList<Word> words;
    words.reserve(split.size());
    for (const FlagToken& word : split)
        words.append(Word(word));
    return words;
}

// Templates without a placeholder pass through unchanged. The flag name is set for single-dash
// issues; for the others it is filled in as empty.
QString fill(QString text, const GlobalFlagIssue& issue)
{
    text.replace(QLatin1String("{word}"), issue.displayToken());
    text.replace(QLatin1String("{flagName}"), issue.flagName.value_or(QString()));
    return text;
}

// These keys must match the table in englishGlobalFlagText, where an unknown key yields an empty
// text.
QString issueKey(GlobalFlagIssueKind kind)
{
    switch (kind) {
    case GlobalFlagIssueKind::typographicDash:
        return QStringLiteral("globalFlagTypographicDash");
    case GlobalFlagIssueKind::typographicSpace:
        return QStringLiteral("globalFlagTypographicSpace");
    case GlobalFlagIssueKind::typographicQuote:
        return QStringLiteral("globalFlagTypographicQuote");
    case GlobalFlagIssueKind::invisibleChar:
        return QStringLiteral("globalFlagInvisibleChar");
    case GlobalFlagIssueKind::singleDash:
        return QStringLiteral("globalFlagSingleDash");
    case GlobalFlagIssueKind::endOfFlags:
        return QStringLiteral("globalFlagEndOfFlags");
    case GlobalFlagIssueKind::strayToken:
        return QStringLiteral("globalFlagStrayToken");
    }
    return QString();
}

} // namespace

// These names also reach the message of droppedGlobalFlagsMessage when it has no localizations, so
// they are not just for debugging.
QString globalFlagIssueKindName(GlobalFlagIssueKind kind)
{
    switch (kind) {
    case GlobalFlagIssueKind::typographicDash:
        return QStringLiteral("typographicDash");
    case GlobalFlagIssueKind::typographicSpace:
        return QStringLiteral("typographicSpace");
    case GlobalFlagIssueKind::typographicQuote:
        return QStringLiteral("typographicQuote");
    case GlobalFlagIssueKind::invisibleChar:
        return QStringLiteral("invisibleChar");
    case GlobalFlagIssueKind::singleDash:
        return QStringLiteral("singleDash");
    case GlobalFlagIssueKind::endOfFlags:
        return QStringLiteral("endOfFlags");
    case GlobalFlagIssueKind::strayToken:
        return QStringLiteral("strayToken");
    }
    return QString();
}

// Must list the same kinds that fixGlobalFlagTypography repairs; the other three need a decision
// about the flags themselves.
bool isTypographicGlobalFlagIssue(GlobalFlagIssueKind kind)
{
    return kind == GlobalFlagIssueKind::typographicDash || kind == GlobalFlagIssueKind::typographicSpace
        || kind == GlobalFlagIssueKind::typographicQuote || kind == GlobalFlagIssueKind::invisibleChar;
}

QString GlobalFlagIssue::displayToken() const
{
    return displayGlobalFlagWord(word);
}

// Uses the raw word, so invisible characters stay invisible here, unlike in displayToken.
QString GlobalFlagIssue::toString() const
{
    QString text = QStringLiteral("GlobalFlagIssue(") + word + QStringLiteral(", ") + globalFlagIssueKindName(kind);
    if (flagName)
        text += QStringLiteral(", ") + *flagName;
    return text + u')';
}

// Merges rclone's own options with those of the backends. Without optionsInfo only backend names
// are known, and with neither source all sets are empty, which leaves scan to judge words by their
// shape.
KnownGlobalFlags knownGlobalFlags(const std::optional<GlobalFlagOptionNames>& optionsInfo,
                                  const QList<GlobalFlagBackend>& providers)
{
    KnownGlobalFlags known;
    if (optionsInfo) {
        known.boolFlags = optionsInfo->boolFlagNames;
        known.valueFlags = optionsInfo->valueFlagNames;
    }
    for (const GlobalFlagBackend& backend : providers) {
        // Without a prefix the name built below would start with a hyphen and match no flag.
        if (backend.prefix.isEmpty())
            continue;
        for (const GlobalFlagBackend::Option& option : backend.options) {
            // Backend options are stored without prefix and with underscores: prefix s3 and option
            // access_key_id become s3-access-key-id. The replace works on a copy, so the option
            // itself stays as it is.
            const QString name = backend.prefix + u'-' + QString(option.name).replace(u'_', u'-');
            if (option.type == QLatin1String("bool"))
                known.boolFlags.insert(name);
            else
                known.valueFlags.insert(name);
        }
    }
    if (optionsInfo)
        known.knownNames = optionsInfo->mainFlagNames + optionsInfo->filterFlagNames;
    // Keeps knownNames a superset of both other sets, so a backend flag written with one dash is
    // recognized as well.
    known.knownNames += known.boolFlags;
    known.knownNames += known.valueFlags;
    return known;
}

// Issues come in word order, and one word can yield several. Each carries the token's text with
// its invisible characters still in it.
QList<GlobalFlagIssue> checkGlobalFlags(const QString& text, const QSet<QString>& boolFlags,
                                        const QSet<QString>& knownNames, const QSet<QString>& valueFlags)
{
    const QList<FlagToken> split = tokenizeFlags(text);
    const QList<Word> words = wordsOf(split);
    const QList<ScannedWord> scanned = scan(words, boolFlags, knownNames, valueFlags);
    QList<GlobalFlagIssue> issues;
    for (int w = 0; w < words.size(); ++w) {
        for (const GlobalFlagIssueKind kind : scanned[w].kinds) {
            GlobalFlagIssue issue { split[w].text, kind, std::nullopt };
            // Derived the same way as in scan: -buffer-size=16M gives buffer-size. The first
            // visible character is surely the dash, as this kind requires exactly one leading
            // dash.
            if (kind == GlobalFlagIssueKind::singleDash)
                issue.flagName = words[w].visibleText.mid(1).section(u'=', 0, 0);
            issues.append(issue);
        }
    }
    return issues;
}

QList<GlobalFlagIssue> checkGlobalFlagsWith(const QString& text, const std::optional<GlobalFlagOptionNames>& optionsInfo,
                                            const QList<GlobalFlagBackend>& providers)
{
    const KnownGlobalFlags known = knownGlobalFlags(optionsInfo, providers);
    return checkGlobalFlags(text, known.boolFlags, known.knownNames, known.valueFlags);
}

// Collects replacements by position in the original text and applies them in one pass, so no edit
// shifts the position of another. Returns nullopt when no typographic issue was found, even if
// there are other issues.
std::optional<QString> fixGlobalFlagTypography(const QString& text, const QSet<QString>& boolFlags,
                                               const QSet<QString>& knownNames, const QSet<QString>& valueFlags)
{
    const QList<FlagToken> split = tokenizeFlags(text);
    const QList<Word> words = wordsOf(split);
    const QList<ScannedWord> scanned = scan(words, boolFlags, knownNames, valueFlags);

    QHash<int, QString> replacements;
    bool any = false;
    for (int w = 0; w < words.size(); ++w) {
        const Word& word = words[w];
        const FlagToken& source = split[w];
        for (const GlobalFlagIssueKind kind : scanned[w].kinds) {
            switch (kind) {
            case GlobalFlagIssueKind::typographicDash: {
                any = true;
                // All dashes of the run are removed first, then the right number is written at the
                // first position. The order matters, because the second insert replaces the empty
                // string stored for that same position.
                for (const int i : word.leadDashes)
                    replacements.insert(source.positions[i], QString());
                const QString name = word.visibleText.mid(word.leadDashes.size()).section(u'=', 0, 0);
                // The length of the name decides: a typographic dash before v becomes -v, one
                // before transfers=4 becomes --transfers=4. With no name after the dashes, they
                // just disappear.
                if (!name.isEmpty())
                    replacements.insert(source.positions[word.leadDashes.first()],
                                        name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"));
                break;
            }
            case GlobalFlagIssueKind::typographicSpace:
                any = true;
                for (int i = 0; i < source.text.size(); ++i)
                    if (word.unquotedIs(i, isTypographicSpace))
                        replacements.insert(source.positions[i], QStringLiteral(" "));
                break;
            case GlobalFlagIssueKind::typographicQuote: {
                any = true;
                // The issue is recorded only for words with a visible character, so first and last
                // exist. A word with one visible character has a single end.
                QList<int> ends { word.visible.first() };
                if (word.visible.last() != word.visible.first())
                    ends.append(word.visible.last());
                for (const int i : ends) {
                    // The issue may come from one end alone, so each end is tested again before it
                    // is changed.
                    if (!word.unquotedIs(i, isTypographicQuote))
                        continue;
                    const bool single = source.text[i].unicode() <= 0x201B;
                    replacements.insert(source.positions[i], single ? QStringLiteral("'") : QStringLiteral("\""));
                }
                break;
            }
            case GlobalFlagIssueKind::invisibleChar:
                any = true;
                for (int i = 0; i < source.text.size(); ++i)
                    if (word.unquotedIs(i, isInvisible))
                        replacements.insert(source.positions[i], QString());
                break;
            // Single dashes, a bare -- and stray words are left for the user and do not count as a
            // repair.
            default:
                break;
            }
        }
    }
    if (!any)
        return std::nullopt;
    QString repaired;
    repaired.reserve(text.size());
    // Whatever has no replacement, including the spacing between words, is copied unchanged. A
    // replacement may be empty, one character or two, so the result can differ in length from the
    // input.
    for (int i = 0; i < text.size(); ++i) {
        const auto it = replacements.constFind(i);
        if (it != replacements.constEnd())
            repaired += *it;
        else
            repaired += text[i];
    }
    return repaired;
}

std::optional<QString> fixGlobalFlagTypographyWith(const QString& text,
                                                   const std::optional<GlobalFlagOptionNames>& optionsInfo,
                                                   const QList<GlobalFlagBackend>& providers)
{
    const KnownGlobalFlags known = knownGlobalFlags(optionsInfo, providers);
    return fixGlobalFlagTypography(text, known.boolFlags, known.knownNames, known.valueFlags);
}

// Returns word indices as tokenizeFlags counts them. A flag and its value are reported together,
// whichever of the two has the issue, so that neither is left behind alone.
QSet<int> reportedGlobalFlagWords(const QString& text, const QSet<QString>& boolFlags, const QSet<QString>& knownNames,
                                  const QSet<QString>& valueFlags)
{
    const QList<FlagToken> split = tokenizeFlags(text);
    const QList<ScannedWord> scanned = scan(wordsOf(split), boolFlags, knownNames, valueFlags);
    QSet<int> reported;
    for (int w = 0; w < scanned.size(); ++w) {
        if (scanned[w].kinds.isEmpty())
            continue;
        reported.insert(w);
        // Example: in a text with a typographic dash before transfers, followed by 4, word 0 has
        // the issue and claims word 1, so both 0 and 1 are returned.
        if (scanned[w].claims >= 0)
            reported.insert(scanned[w].claims);
        if (scanned[w].claimedBy >= 0)
            reported.insert(scanned[w].claimedBy);
    }
    return reported;
}

QSet<int> reportedGlobalFlagWordsWith(const QString& text, const std::optional<GlobalFlagOptionNames>& optionsInfo,
                                      const QList<GlobalFlagBackend>& providers)
{
    const KnownGlobalFlags known = knownGlobalFlags(optionsInfo, providers);
    return reportedGlobalFlagWords(text, known.boolFlags, known.knownNames, known.valueFlags);
}

// Works on the bare text without quote information, so quoted invisible characters are written out
// too.
QString displayGlobalFlagWord(const QString& word)
{
    QString display;
    for (const QChar c : word) {
        if (isInvisible(c))
            display += QStringLiteral("<U+%1>").arg(uint(c.unicode()), 4, 16, QLatin1Char('0')).toUpper();
        else
            display += c;
    }
    return display;
}

// The fallback when no localizations are given. The placeholders in braces are left in and have to
// be filled by the caller; a key that is not in the table gives an empty string.
QString englishGlobalFlagText(const QString& key)
{
    static const QHash<QString, QString> texts {
        { QStringLiteral("globalFlagTypographicDash"),
          QStringLiteral("{word}: starts with a typographic dash instead of \"--\" (common when copying from a web page). "
                         "rclone does not read it as a flag.") },
        { QStringLiteral("globalFlagTypographicSpace"),
          QStringLiteral("{word}: contains a special space character (common when copying from a web page). rclone may "
                         "not read it as intended.") },
        { QStringLiteral("globalFlagTypographicQuote"),
          QStringLiteral("{word}: uses typographic quotes. Only straight quotes (\" and ') group a value.") },
        { QStringLiteral("globalFlagInvisibleChar"),
          QStringLiteral("{word}: contains an invisible character (common when copying text). rclone reads it as part of "
                         "the word, so the flag is not recognized.") },
        { QStringLiteral("globalFlagSingleDash"),
          QStringLiteral("{word}: has a single dash. Long flags need two (--{flagName}); otherwise rclone fails to start.") },
        { QStringLiteral("globalFlagEndOfFlags"),
          QStringLiteral("{word}: on its own this ends rclone's flags. Every word after it is treated as a folder to serve, "
                         "which stops rclone from starting.") },
        { QStringLiteral("globalFlagStrayToken"),
          QStringLiteral("{word}: is neither a flag nor the value of one. rclone treats it as a folder to serve, and two or "
                         "more such words stop rclone from starting.") },
        { QStringLiteral("globalFlagFixTypography"), QStringLiteral("Replace with plain characters") },
        { QStringLiteral("rcloneFlagsSuspects"), QStringLiteral("Check these first:") },
        { QStringLiteral("rcloneRestartedWithoutSomeGlobalFlags"),
          QStringLiteral("Rclone could not start with all of the global flags, so it has been restarted without the ones "
                         "listed below. The other global flags are in effect.") },
        { QStringLiteral("rcloneStartedWithoutSomeGlobalFlags"),
          QStringLiteral("Rclone could not start with all of the global flags, so it was started without the ones listed "
                         "below. The other global flags are in effect.") },
        { QStringLiteral("rcloneHasBeenRestartedWithoutGlobalFlags"),
          QStringLiteral("Rclone has been restarted without global flags.\n\nPlease check if there are any invalid global "
                         "flags specified.") },
        { QStringLiteral("rcloneStartedWithoutGlobalFlags"),
          QStringLiteral("Rclone could not start with the global flags, so it was started without them.\n\nPlease check if "
                         "there are any invalid global flags specified.") },
    };
    return texts.value(key);
}

// An empty GlobalFlagTexts function selects the English table; either way the template goes
// through fill.
QString globalFlagIssueMessage(const GlobalFlagTexts& localizations, const GlobalFlagIssue& issue)
{
    const QString key = issueKey(issue.kind);
    return fill(localizations ? localizations(key) : englishGlobalFlagText(key), issue);
}

// Here the catalogue methods take the word as an argument, so it must be made displayable
// beforehand instead of through fill.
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
        return l.globalFlagSingleDash(word, issue.flagName.value_or(QString()));
    case GlobalFlagIssueKind::endOfFlags:
        return l.globalFlagEndOfFlags(word);
    case GlobalFlagIssueKind::strayToken:
        return l.globalFlagStrayToken(word);
    }
    return word;
}

// Joins up to three parts with blank lines: what happened, the suspects if there are issues, and
// the dropped words. The flags partial and restarted pick one of four opening texts.
QString droppedGlobalFlagsMessage(const GlobalFlagTexts& localizations, const QStringList& droppedWords, bool partial,
                                  const QList<GlobalFlagIssue>& issues, bool restarted)
{
    QString key;
    if (partial)
        key = restarted ? QStringLiteral("rcloneRestartedWithoutSomeGlobalFlags")
                        : QStringLiteral("rcloneStartedWithoutSomeGlobalFlags");
    else
        key = restarted ? QStringLiteral("rcloneHasBeenRestartedWithoutGlobalFlags")
                        : QStringLiteral("rcloneStartedWithoutGlobalFlags");
    auto text = [&](const QString& k) { return localizations ? localizations(k) : englishGlobalFlagText(k); };
    QString message = text(key);
    if (!issues.isEmpty()) {
        message += QStringLiteral("\n\n") + text(QStringLiteral("rcloneFlagsSuspects"));
        for (const GlobalFlagIssue& issue : issues) {
            message += QStringLiteral("\n• ");
            // Without localizations each suspect is kept short, for example "-transfers
            // (singleDash)", instead of the full English sentence.
            message += localizations ? globalFlagIssueMessage(localizations, issue)
                                     : issue.displayToken() + QStringLiteral(" (") + globalFlagIssueKindName(issue.kind) + u')';
        }
    }
    QStringList display;
    for (const QString& word : droppedWords)
        display.append(displayGlobalFlagWord(word));
    message += QStringLiteral("\n\n") + display.join(u' ');
    return message;
}

// Returns a copy in which the values of secret flags are replaced, as judged by isSecretName. The
// number and order of words stay the same, so the log still shows which flags were given.
QStringList redactGlobalFlagWordsForLog(const QStringList& words)
{
    static const QString redacted = QStringLiteral("<redacted>");
    auto secretName = [](const QString& flag) {
        return isSecretName(flag);
    };
    QStringList result = words;
    for (int i = 0; i < result.size(); ++i) {
        const QString& word = result[i];
        if (!word.startsWith(QLatin1String("--")) || word.size() < 3)
            continue;
        const int equals = word.indexOf(u'=');
        // A length of -1 takes the rest of the word. With an equals sign, the two dashes are
        // subtracted from its index: in --pass=x it stands at 6, so 4 characters are taken.
        const QString name = word.mid(2, equals < 0 ? -1 : equals - 2);
        if (!secretName(name))
            continue;
        // For a name that counts as secret, --name=abc becomes --name=<redacted>, while --name=
        // has no value to hide and stays. In the form with two words, the second one is replaced.
        if (equals >= 0) {
            if (equals + 1 < word.size())
                result[i] = word.left(equals + 1) + redacted;
        } else if (i + 1 < result.size() && !result[i + 1].startsWith(u'-') && !result[i + 1].isEmpty()) {
            result[i + 1] = redacted;
            // Skips the value just replaced, so it is not examined as a flag.
            ++i;
        }
    }
    return result;
}

} // namespace cirrodesk
