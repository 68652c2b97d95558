/*
 * Pins down how a text of rclone global flags is split into words, checked for typing mistakes,
 * repaired, and described to the user or the log. Two tables of named cases feed parameterized
 * tests; each row of the issue table runs one text through the check, the repair and the word
 * report with the same flag sets, so the three results must fit together. Word numbers are
 * zero-based places in the split list, empty words included. The remaining tests build the flag
 * sets from option lists and compare the wording of finished messages.
 */
#include "daemon/global_flags_check.h"
#include "rc/rclone_flags.h"

#include <gtest/gtest.h>

using namespace cirrodesk;
using GlobalKind = GlobalFlagIssueKind;

namespace {

// ---- word numbering --------------------------------------------------------

struct GlobalFlagSplitCase {
    // Ends up in the generated test name, so it must be unique within its table and hold only
    // letters, digits and underscores.
    const char* name;
    QString text;
    // An empty string here is a word of its own: { "--x", "" } means two words, while {} means the
    // text held none.
    QStringList words;
};

class GlobalFlagWordsTest : public ::testing::TestWithParam<GlobalFlagSplitCase> {};

TEST_P(GlobalFlagWordsTest, NumbersWordsLikeTheFlagSplitter)
{
    const GlobalFlagSplitCase& c = GetParam();
    // The bar between the words in the failure text tells a space inside a word from a word
    // boundary.
    EXPECT_EQ(splitFlagsString(c.text), c.words) << splitFlagsString(c.text).join(u'|').toStdString();
}

// Semicolons, spaces, tabs and line ends separate words outside quotes, and a run of them yields
// no empty words. Straight quotes are dropped and whatever touches them joins the same word: a""b
// c'd'e gives ab and cde, --x="a b" gives --x=a b. A quote closes only with its own kind and
// otherwise runs to the end of the text. Curly quotes and the no-break space are ordinary
// characters to the splitter; they stay in the word, where the issue check can find them.
INSTANTIATE_TEST_SUITE_P(
    Table, GlobalFlagWordsTest,
    ::testing::Values(
        GlobalFlagSplitCase { "quotedValue", QStringLiteral("--a 'b c';--d"), { "--a", "b c", "--d" } },
        GlobalFlagSplitCase { "emptyQuotesAreAWord", QStringLiteral("--x \"\""), { "--x", "" } },
        GlobalFlagSplitCase { "twoEmptyWords", QStringLiteral("'' \"\" --y"), { "", "", "--y" } },
        GlobalFlagSplitCase { "emptyText", QString(), {} },
        GlobalFlagSplitCase { "separatorsOnly", QStringLiteral(" ;;\t\r\n ; "), {} },
        GlobalFlagSplitCase { "equalsAndQuotedValue", QStringLiteral("--x=\"a b\";--y"), { "--x=a b", "--y" } },
        GlobalFlagSplitCase { "flagThenValue", QStringLiteral("--flag value"), { "--flag", "value" } },
        GlobalFlagSplitCase { "flagEqualsValue", QStringLiteral("--flag=value"), { "--flag=value" } },
        GlobalFlagSplitCase { "quotesInsideAWord", QStringLiteral("a\"\"b c'd'e"), { "ab", "cde" } },
        GlobalFlagSplitCase { "otherQuoteKindIsKept", QStringLiteral("\"it's\" 'say \"hi\"'"), { "it's", "say \"hi\"" } },
        GlobalFlagSplitCase { "unclosedQuoteRunsToTheEnd", QStringLiteral("--x 'a b;c"), { "--x", "a b;c" } },
        GlobalFlagSplitCase { "loneQuoteAtTheEnd", QStringLiteral("--x \""), { "--x", "" } },
        GlobalFlagSplitCase { "typographicQuotesDoNotGroup", QStringLiteral("--x \u201Ca b\u201D"), { "--x", "\u201Ca", "b\u201D" } },
        GlobalFlagSplitCase { "specialSpaceIsNoSeparator", QStringLiteral("a\u00A0b"), { "a\u00A0b" } }),
    [](const auto& info) { return std::string(info.param.name); });

// Removed quote marks shift the characters after them, so a word has to remember where each of its
// characters stood in the source text.
TEST(GlobalFlagWordsDetailTest, PositionsAndQuoteMarks)
{
    const QList<FlagToken> words = tokenizeFlags(QStringLiteral("ab 'c d'e"));
    // Ends the test on a wrong count, because words[1] below would then be out of range.
    ASSERT_EQ(words.size(), 2);
    EXPECT_EQ(words[1].text, QStringLiteral("c de"));
    // Counted from zero, the quotes sit at 3 and 7, so c, the space and d come from 4 to 6 and e
    // from 8.
    EXPECT_EQ(words[1].positions, (QList<int> { 4, 5, 6, 8 }));
    // Runs parallel to positions, one entry per character; e comes after the closing quote and is
    // therefore unquoted although it belongs to the same word.
    EXPECT_EQ(words[1].quoted, (QList<bool> { true, true, true, false }));
}

// ---- issues and repair -----------------------------------------------------

const QSet<QString> kBool { "no-check-certificate", "checksum", "s3-directory-markers" };
const QSet<QString> kValue { "max-age", "exclude", "transfers", "v" };
// A union, so it must be defined after the two sets it reads. The extra name is known without
// being listed as boolean or as taking a value.
const QSet<QString> kKnown = kBool + kValue + QSet<QString> { "fast-list" };

// One text with the results expected from all three functions under test.
struct IssueCase {
    const char* name;
    QString text;
    // Compared as a list, so the order counts, and one word can appear several times with
    // different kinds.
    QList<GlobalFlagIssue> issues;
    // No value means the repair has nothing to change. That can happen even when issues are
    // listed: -checksum=true is reported for its single dash but gets no repaired text.
    std::optional<QString> repaired;
    // Can hold more words than the issues name, since a value goes along with its flag: in the row
    // with foo and bar only word 0 has an issue, yet words 0 and 1 are reported.
    QSet<int> reported;
};

// The flag is filled in only for a single dash before a known long name, and without dash or
// value: -checksum=true carries checksum.
GlobalFlagIssue issue(const QString& word, GlobalKind kind, std::optional<QString> flag = std::nullopt)
{
    return GlobalFlagIssue { word, kind, flag };
}

class GlobalFlagIssuesTest : public ::testing::TestWithParam<IssueCase> {};

TEST_P(GlobalFlagIssuesTest, ChecksRepairsAndReports)
{
    const IssueCase& c = GetParam();
    // The order is boolean, known, value. All three sets have the same type, so swapped arguments
    // would still compile.
    const QList<GlobalFlagIssue> issues = checkGlobalFlags(c.text, kBool, kKnown, kValue);
    QStringList shown;
    for (const auto& i : issues)
        shown.append(i.toString());
    EXPECT_EQ(issues, c.issues) << shown.join(u' ').toStdString();
    const auto repaired = fixGlobalFlagTypography(c.text, kBool, kKnown, kValue);
    // The placeholder text tells a missing repair from one that came out as an empty text.
    EXPECT_EQ(repaired, c.repaired) << repaired.value_or(QStringLiteral("<none>")).toStdString();
    EXPECT_EQ(reportedGlobalFlagWords(c.text, kBool, kKnown, kValue), c.reported);
}

// Typographic marks count only outside straight quotes: a zero-width space in a bare flag is an
// issue, the same character in 'a...b' is not. A long dash becomes two hyphens before a longer
// name and one before a single letter, and a lone one disappears. A flag claims a plain next word
// as its value unless it is boolean or a short flag, so x is stray after --checksum and after -P.
// Empty words are never stray but keep their number: in --exclude '' "" and then the dashed
// checksum, the faulty word is 3.
INSTANTIATE_TEST_SUITE_P(
    Table, GlobalFlagIssuesTest,
    ::testing::Values(
        IssueCase { "plainFlags", QStringLiteral("--no-check-certificate;--max-age 1d --exclude=*.tmp"), {}, std::nullopt, {} },
        IssueCase { "emDash", QStringLiteral("\u2014no-check-certificate --checksum"),
                    { issue("\u2014no-check-certificate", GlobalKind::typographicDash) },
                    QStringLiteral("--no-check-certificate --checksum"), { 0 } },
        IssueCase { "enDashBeforeOneLetter", QStringLiteral("\u2013v 3"), { issue("\u2013v", GlobalKind::typographicDash) },
                    QStringLiteral("-v 3"), { 0, 1 } },
        IssueCase { "mixedDashesAllReplaced", QStringLiteral("-\u2013max-age=1d"), { issue("-\u2013max-age=1d", GlobalKind::typographicDash) },
                    QStringLiteral("--max-age=1d"), { 0 } },
        IssueCase { "typographicDashAlone", QStringLiteral("\u2014 --checksum"), { issue("\u2014", GlobalKind::typographicDash) },
                    QStringLiteral(" --checksum"), { 0 } },
        IssueCase { "singleDashWithHyphenatedName", QStringLiteral("-no-check-certificate"),
                    { issue("-no-check-certificate", GlobalKind::singleDash, QStringLiteral("no-check-certificate")) }, std::nullopt, { 0 } },
        IssueCase { "singleDashKnownName", QStringLiteral("-checksum=true"),
                    { issue("-checksum=true", GlobalKind::singleDash, QStringLiteral("checksum")) }, std::nullopt, { 0 } },
        IssueCase { "shortFlagsPass", QStringLiteral("-vv -P -Abc -chk"), {}, std::nullopt, {} },
        IssueCase { "endOfFlags", QStringLiteral("--checksum -- x"),
                    { issue("--", GlobalKind::endOfFlags), issue("x", GlobalKind::strayToken) }, std::nullopt, { 1, 2 } },
        IssueCase { "threeDashesPass", QStringLiteral("---"), {}, std::nullopt, {} },
        IssueCase { "valueInNextWord", QStringLiteral("--max-age 1d"), {}, std::nullopt, {} },
        IssueCase { "knownValueFlagTakesADashValue", QStringLiteral("--max-age -1d"), {}, std::nullopt, {} },
        IssueCase { "twoStrayWords", QStringLiteral("a b"),
                    { issue("a", GlobalKind::strayToken), issue("b", GlobalKind::strayToken) }, std::nullopt, { 0, 1 } },
        IssueCase { "loneDash", QStringLiteral("-"), { issue("-", GlobalKind::strayToken) }, std::nullopt, { 0 } },
        IssueCase { "shortFlagClaimsNothing", QStringLiteral("-P x"), { issue("x", GlobalKind::strayToken) }, std::nullopt, { 1 } },
        IssueCase { "boolFlagClaimsNothing", QStringLiteral("--checksum x"), { issue("x", GlobalKind::strayToken) }, std::nullopt, { 1 } },
        IssueCase { "curlyQuotedValueWord", QStringLiteral("--exclude \u201Cabc\u201D --checksum"),
                    { issue("\u201Cabc\u201D", GlobalKind::typographicQuote) },
                    QStringLiteral("--exclude \"abc\" --checksum"), { 0, 1 } },
        IssueCase { "curlyQuotesAfterEqualsOnlyClosingRepaired", QStringLiteral("--exclude=\u201Cabc\u201D"),
                    { issue("--exclude=\u201Cabc\u201D", GlobalKind::typographicQuote) },
                    QStringLiteral("--exclude=\u201Cabc\""), { 0 } },
        IssueCase { "singleCurlyQuotes", QStringLiteral("--exclude \u2018a\u2019"), { issue("\u2018a\u2019", GlobalKind::typographicQuote) },
                    QStringLiteral("--exclude 'a'"), { 0, 1 } },
        IssueCase { "curlyQuotesInsideStraightQuotes", QStringLiteral("--exclude '\u201Cabc\u201D'"), {}, std::nullopt, {} },
        IssueCase { "zeroWidthSpace", QStringLiteral("--no\u200B-check-certificate"),
                    { issue("--no\u200B-check-certificate", GlobalKind::invisibleChar) },
                    QStringLiteral("--no-check-certificate"), { 0 } },
        IssueCase { "zeroWidthSpaceQuoted", QStringLiteral("--exclude='a\u200Bb'"), {}, std::nullopt, {} },
        IssueCase { "specialSpaceOnlyNoStray", QStringLiteral("ab\u00A0cd"), { issue("ab\u00A0cd", GlobalKind::typographicSpace) },
                    QStringLiteral("ab cd"), { 0 } },
        IssueCase { "severalKindsInOrder", QStringLiteral("\u2014max\u00A0age\u200B"),
                    { issue("\u2014max\u00A0age\u200B", GlobalKind::typographicSpace), issue("\u2014max\u00A0age\u200B", GlobalKind::invisibleChar),
                      issue("\u2014max\u00A0age\u200B", GlobalKind::typographicDash) },
                    QStringLiteral("--max age"), { 0 } },
        IssueCase { "unknownFlagClaimsPlainNextWord", QStringLiteral("\u2014foo bar --x"), { issue("\u2014foo", GlobalKind::typographicDash) },
                    QStringLiteral("--foo bar --x"), { 0, 1 } },
        IssueCase { "emptyWordIsNeverReported", QStringLiteral("'' --checksum"), {}, std::nullopt, {} },
        IssueCase { "emptyWordsCountInTheNumbering", QStringLiteral("--exclude '' \"\" \u2014checksum"),
                    { issue("\u2014checksum", GlobalKind::typographicDash) }, QStringLiteral("--exclude '' \"\" --checksum"), { 3 } },
        IssueCase { "separatorsOnly", QStringLiteral(" ; ;\n"), {}, std::nullopt, {} }),
    [](const auto& info) { return std::string(info.param.name); });

// Covers the way from option lists to flag sets, and the variants of the check, repair and report
// that take those lists instead of finished sets.
TEST(GlobalFlagCatalogueTest, BackendOptionsBecomeFlagsAndWithoutCatalogueEveryFlagClaims)
{
    GlobalFlagOptionNames info;
    info.mainFlagNames = { "checksum" };
    info.boolFlagNames = { "checksum" };
    // Missing from the main names on purpose of the comparison below: a name listed only here must
    // still end up among the known ones.
    info.valueFlagNames = { "transfers" };
    // A backend option turns into a flag by joining prefix and name and writing hyphens for
    // underscores: s3 with directory_markers gives s3-directory-markers. The backend with the
    // empty prefix contributes no flag at all.
    const QList<GlobalFlagBackend> backends {
        { "s3", { { "directory_markers", "bool" }, { "access_key_id", "string" } } },
        { "", { { "ignored_option", "bool" } } },
    };
    const KnownGlobalFlags known = knownGlobalFlags(info, backends);
    // The option type decides the set: bool lands here, string among the value flags.
    EXPECT_EQ(known.boolFlags, (QSet<QString> { "checksum", "s3-directory-markers" }));
    EXPECT_EQ(known.valueFlags, (QSet<QString> { "transfers", "s3-access-key-id" }));
    EXPECT_EQ(known.knownNames, (QSet<QString> { "checksum", "transfers", "s3-directory-markers", "s3-access-key-id" }));

    // A boolean backend flag does not take the next word; a stray word shows.
    EXPECT_EQ(checkGlobalFlagsWith(QStringLiteral("--s3-directory-markers x"), info, backends),
              (QList<GlobalFlagIssue> { issue("x", GlobalKind::strayToken) }));
    // Without catalogue and backends every flag without "=" claims a plain word.
    EXPECT_TRUE(checkGlobalFlagsWith(QStringLiteral("--s3-directory-markers x"), std::nullopt, {}).isEmpty());
    // Word 0 has one dash before a known long name, and the two words behind it, AK and x, are
    // reported as well.
    EXPECT_EQ(reportedGlobalFlagWordsWith(QStringLiteral("-s3-access-key-id AK x"), info, backends), (QSet<int> { 0, 1, 2 }));
    EXPECT_EQ(fixGlobalFlagTypographyWith(QStringLiteral("\u2014checksum"), info, backends), QStringLiteral("--checksum"));
}

// ---- messages --------------------------------------------------------------

TEST(GlobalFlagMessagesTest, IssueMessagesInEnglishAndFromACatalogue)
{
    // Passing no text source selects the built-in English wording. The flag name of the issue
    // supplies the corrected spelling in the brackets.
    EXPECT_EQ(globalFlagIssueMessage(nullptr, issue("-no-check-certificate", GlobalKind::singleDash, QStringLiteral("no-check-certificate"))),
              QStringLiteral("-no-check-certificate: has a single dash. Long flags need two (--no-check-certificate); otherwise "
                             "rclone fails to start."));
    // The invisible character is written out as its code point, since the user could not see it in
    // the message otherwise.
    EXPECT_EQ(globalFlagIssueMessage(nullptr, issue("--a\u200Bb", GlobalKind::invisibleChar)),
              QStringLiteral("--a<U+200B>b: contains an invisible character (common when copying text). rclone reads it as "
                             "part of the word, so the flag is not recognized."));
    EXPECT_EQ(globalFlagIssueMessage(nullptr, issue("\u201Cx\u201D", GlobalKind::typographicQuote)),
              QStringLiteral("\u201Cx\u201D: uses typographic quotes. Only straight quotes (\" and ') group a value."));
    // Stands in for a translation by returning the key plus both placeholders, which shows the key
    // chosen for the kind and what is filled in. A missing flag name becomes empty text, hence the
    // [] below.
    const GlobalFlagTexts german = [](const QString& key) { return key + QStringLiteral(" {word} [{flagName}]"); };
    EXPECT_EQ(globalFlagIssueMessage(german, issue("-ab", GlobalKind::strayToken)), QStringLiteral("globalFlagStrayToken -ab []"));
    EXPECT_EQ(displayGlobalFlagWord(QStringLiteral("a\u00ADb\uFEFF")), QStringLiteral("a<U+00AD>b<U+FEFF>"));
    // The flag is printed only when the issue has one, as the next check without it shows.
    EXPECT_EQ(issue("-x", GlobalKind::singleDash, QStringLiteral("x")).toString(), QStringLiteral("GlobalFlagIssue(-x, singleDash, x)"));
    EXPECT_EQ(issue("x", GlobalKind::strayToken).toString(), QStringLiteral("GlobalFlagIssue(x, strayToken)"));
}

TEST(GlobalFlagMessagesTest, DroppedFlagsNotice)
{
    // These are the suspects listed first in the notice, apart from the dropped words at its end.
    const QList<GlobalFlagIssue> issues { issue("a\u200B", GlobalKind::invisibleChar), issue("--", GlobalKind::endOfFlags) };
    // The first boolean says that other global flags stay in effect, the second whether this was a
    // restart; false gives "was started" instead of "has been restarted". Without a text source
    // each suspect is shown with the bare name of its kind.
    EXPECT_EQ(droppedGlobalFlagsMessage(nullptr, { "--foo", "a\u200B" }, true, issues, false),
              QStringLiteral("Rclone could not start with all of the global flags, so it was started without the ones listed "
                             "below. The other global flags are in effect.\n\nCheck these first:\n• a<U+200B> (invisibleChar)"
                             "\n• -- (endOfFlags)\n\n--foo a<U+200B>"));
    // With no issues the suspects section is left out, and leaving off the last argument gives the
    // restart wording.
    EXPECT_EQ(droppedGlobalFlagsMessage(nullptr, { "--x" }, false, {}),
              QStringLiteral("Rclone has been restarted without global flags.\n\nPlease check if there are any invalid global "
                             "flags specified.\n\n--x"));
    EXPECT_TRUE(droppedGlobalFlagsMessage(nullptr, {}, true, {}).startsWith(QStringLiteral("Rclone could not start with all of "
                                                                                          "the global flags, so it has been restarted")));
    EXPECT_TRUE(droppedGlobalFlagsMessage(nullptr, {}, false, {}, false).startsWith(QStringLiteral("Rclone could not start with the global flags")));
    const GlobalFlagTexts catalogue = [](const QString& key) { return QStringLiteral("<%1 {word}>").arg(key); };
    // With a text source a suspect gets its full issue message. Only there is {word} replaced; the
    // headings keep theirs, and the word list at the end is plain.
    EXPECT_EQ(droppedGlobalFlagsMessage(catalogue, { "--" }, true, { issue("--", GlobalKind::endOfFlags) }, true),
              QStringLiteral("<rcloneRestartedWithoutSomeGlobalFlags {word}>\n\n<rcloneFlagsSuspects {word}>\n• <globalFlagEndOfFlags --"
                             ">\n\n--"));
}

// Redaction keeps the number and order of the words and replaces values only, so the log still
// shows which flags were set.
TEST(GlobalFlagLogTest, SecretValuesAreRedacted)
{
    // A secret is hidden both after an equals sign and as the next word. Nothing is replaced where
    // there is no value: --token= is empty, --drive-client-secret is followed by another flag, and
    // the last word has nothing after it. The 4 after --transfers stays because that flag is not
    // secret.
    EXPECT_EQ(redactGlobalFlagWordsForLog({ "--s3-secret-access-key", "abc", "--rc-pass=xyz", "--checksum", "--s3-access-key-id=AK",
                                            "--token=", "--drive-client-secret", "--transfers", "4", "--webdav-bearer-token" }),
              (QStringList { "--s3-secret-access-key", "<redacted>", "--rc-pass=<redacted>", "--checksum",
                             "--s3-access-key-id=<redacted>", "--token=", "--drive-client-secret", "--transfers", "4",
                             "--webdav-bearer-token" }));
}

} // namespace
