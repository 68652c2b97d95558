/*
 * Checks the path from a typed line of rclone flags to structured options. The text is first split
 * into words with their positions, then bundled short flags are expanded to long names. The
 * resulting words either become an ordered map of typed values or are partitioned into VFS
 * options, mount options and kept words. The tests share no state, and most run a table whose
 * failure message prints the input. JSON is compared as ordered_json, where objects are equal only
 * if their keys come in the same order, so expected objects list keys in the order of the input
 * flags.
 */
#include "rc/rclone_flags.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using json = nlohmann::ordered_json;

namespace {

QStringList words(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list.append(QString::fromUtf8(text));
    return list;
}

// Expected words carry start and end offsets into the decoded QString, with the end exclusive.
// They count UTF-16 units, not the UTF-8 bytes of the literal: the row with two dashes, x, a
// no-break space and y ends at 5 although it takes ten bytes.
struct FlagSplitCase {
    const char* text;
    QList<FlagWord> words;
};

// Quotes are removed from a word's text but stay inside its span. In --a 'b c';--d the quoted word
// starts at 4 on the opening quote and ends at 9 after the closing one, the semicolon takes 9, and
// --d covers 10 to 13. An empty pair of quotes still gives a word, and an unclosed quote runs to
// the end of the text.
TEST(RcloneFlags, SplitsWordsAndNumbersThemWithTheirTypedSpans)
{
    const FlagSplitCase cases[] = {
        { "", {} },
        { " ;\t\r\n ", {} },
        { "--a 'b c';--d", { { "--a", 0, 3 }, { "b c", 4, 9 }, { "--d", 10, 13 } } },
        { "--x \"\"", { { "--x", 0, 3 }, { "", 4, 6 } } },
        { "'' ''", { { "", 0, 2 }, { "", 3, 5 } } },
        { "--x=\"a b\" y", { { "--x=a b", 0, 9 }, { "y", 10, 11 } } },
        { "a\"b;c\"d", { { "ab;cd", 0, 7 } } },
        { "\"it's\" 'say \"hi\"'", { { "it's", 0, 6 }, { "say \"hi\"", 7, 17 } } },
        { "--a  \t--b;;--c", { { "--a", 0, 3 }, { "--b", 6, 9 }, { "--c", 11, 14 } } },
        { "--x 'open to the end", { { "--x", 0, 3 }, { "open to the end", 4, 20 } } },
        { "-vf \"+ *.jpg\"", { { "-vf", 0, 3 }, { "+ *.jpg", 4, 13 } } },
        { "\u2014\u2014x\u00A0y", { { "\u2014\u2014x\u00A0y", 0, 5 } } },  // only ASCII separators split
    };
    for (const FlagSplitCase& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QList<FlagWord> split = splitFlagWords(text);
        EXPECT_EQ(split, c.words) << c.text;
        QStringList texts;
        // The plain splitter must agree with the positioned one, so its expected list is derived
        // from the same rows with the spans dropped.
        for (const FlagWord& word : c.words)
            texts.append(word.text);
        EXPECT_EQ(splitFlagsString(text), texts) << c.text;
    }
}

// A bundle is read letter by letter. An unknown letter stops the reading and keeps the rest, so
// -vZc gives --verbose and -Zc, with c left unexpanded. The letter f takes a value: the rest of
// its own word if there is one (-fv gives --filter=v), otherwise the next word, even one that
// looks like a flag. With nothing after it, a bare --filter remains.
TEST(RcloneFlags, ExpandsShortFlags)
{
    const struct {
        QStringList in;
        QStringList out;
    } cases[] = {
        { words({ "-cv" }), words({ "--checksum", "--verbose" }) },
        { words({ "-c=false" }), words({ "--checksum=false" }) },
        { words({ "-vf", "+ *.jpg", "--x" }), words({ "--verbose", "--filter=+ *.jpg", "--x" }) },
        { words({ "-vZc" }), words({ "--verbose", "-Zc" }) },
        { words({ "-Z" }), words({ "-Z" }) },
        { words({ "-f" }), words({ "--filter" }) },
        { words({ "-f=*.tmp" }), words({ "--filter=*.tmp" }) },
        { words({ "-f*.tmp" }), words({ "--filter=*.tmp" }) },
        { words({ "-f", "--checksum" }), words({ "--filter=--checksum" }) },
        { words({ "-fv" }), words({ "--filter=v" }) },
        { words({ "--verbose", "-5", "x" }), words({ "--verbose", "-5", "x" }) },
        { words({ "-IniluPMqxL" }),
          words({ "--ignore-times", "--dry-run", "--interactive", "--links", "--update", "--progress", "--metadata",
                  "--quiet", "--one-file-system", "--copy-links" }) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(expandShortFlags(c.in), c.out) << c.in.join(QLatin1Char(' ')).toStdString();

    // Splitting has to come before expansion: the quotes keep '- *.tmp' as one word, which -f then
    // takes whole as its value.
    EXPECT_EQ(splitCustomFlagsString(QStringLiteral("-P --transfers=4 -f '- *.tmp'")),
              words({ "--progress", "--transfers=4", "--filter=- *.tmp" }));
}

// Values fall through from integer to float to text. Twenty nines do not fit 64 bits and become
// the float 1e20, while 1e999 exceeds a double and stays text. Leading zeros do not mean octal, so
// 007 is 7.
TEST(RcloneFlags, ParsesFlagValuesKeepingTheTypedText)
{
    const struct {
        const char* text;
        FlagValue::Type type;
        json value;
    } cases[] = {
        { "true", FlagValue::Type::Boolean, true },
        { "FALSE", FlagValue::Type::Boolean, false },
        { "8", FlagValue::Type::Integer, 8 },
        { "-5", FlagValue::Type::Integer, -5 },
        { "007", FlagValue::Type::Integer, 7 },
        { "0x1F", FlagValue::Type::Integer, 31 },
        { "1.10", FlagValue::Type::Float, 1.1 },
        { "1e3", FlagValue::Type::Float, 1000.0 },
        { ".5", FlagValue::Type::Float, 0.5 },
        { "99999999999999999999", FlagValue::Type::Float, 1e20 },
        { "10M", FlagValue::Type::Text, "10M" },
        { "1e999", FlagValue::Type::Text, "1e999" },
        { "", FlagValue::Type::Text, "" },
        { "yes", FlagValue::Type::Text, "yes" },
    };
    for (const auto& c : cases) {
        const FlagValue value = FlagValue::parse(QString::fromUtf8(c.text));
        // The type needs its own check because nlohmann::json treats an integer and a float of
        // equal value as equal.
        EXPECT_EQ(value.type(), c.type) << c.text;
        EXPECT_EQ(value.toJson(), c.value) << c.text;
        // 1.10 parses to the number 1.1 yet must print as 1.10 again. Booleans are exempt from
        // this check.
        if (!value.isBoolean()) {
            EXPECT_EQ(value.toText(), QString::fromUtf8(c.text)) << "the typed text survives: " << c.text;
        }
    }
}

TEST(RcloneFlags, WritesValuesMadeInCodeInTheirShortestForm)
{
    EXPECT_EQ(FlagValue::floating(0.1).toText(), QStringLiteral("0.1"));
    EXPECT_EQ(FlagValue::integer(-7).toText(), QStringLiteral("-7"));
    EXPECT_EQ(FlagValue::boolean(false).toText(), QStringLiteral("false"));
    EXPECT_EQ(FlagValue::text("x").toJson(), json("x"));
}

// A repeated flag becomes one entry holding its values in typed order, and isList is set. A flag
// without a value counts as true. Values are trimmed even inside quotes, so ' b ' is stored as b.
TEST(RcloneFlags, BuildsTheOrderedFlagMap)
{
    const CustomFlagMap map = flagTokensToConfigMap(
        splitCustomFlagsString(QStringLiteral("--transfers 8 --checksum --exclude a --exclude=' b ' --exclude c")));
    // This must be a fatal assertion, since the next lines dereference the result of find()
    // without a null check.
    ASSERT_EQ(map.names(), words({ "transfers", "checksum", "exclude" }));
    EXPECT_EQ(*map.find(QStringLiteral("transfers")), (CustomFlag { "transfers", { FlagValue::integer(8) }, false }));
    EXPECT_EQ(*map.find(QStringLiteral("checksum")), (CustomFlag { "checksum", { FlagValue::boolean(true) }, false }));
    const CustomFlag* exclude = map.find(QStringLiteral("exclude"));
    ASSERT_NE(exclude, nullptr);
    EXPECT_TRUE(exclude->isList);
    EXPECT_EQ(exclude->values,
              (QList<FlagValue> { FlagValue::text("a"), FlagValue::text("b"), FlagValue::text("c") }));
    EXPECT_EQ(exclude->lastValue(), FlagValue::text("c"));

    const struct {
        QStringList in;
        QStringList names;
        QList<FlagValue> values;  // the first value of each name
    } cases[] = {
        { words({ "--x", "-v" }), words({ "x" }), { FlagValue::boolean(true) } },
        { words({ "--x", "-5" }), words({ "x" }), { FlagValue::integer(-5) } },
        { words({ "--dry-run=FALSE" }), words({ "dry-run" }), { FlagValue::boolean(false) } },
        { words({ "--a", "--b" }), words({ "a", "b" }), { FlagValue::boolean(true), FlagValue::boolean(true) } },
        { words({ "--x=" }), words({ "x" }), { FlagValue::text("") } },
        { words({ "--=1", "--", "pos", "--y", " 1.10 " }), words({ "y" }), { FlagValue::floating(1.1, "1.10") } },
        { words({ "--k=a=b" }), words({ "k" }), { FlagValue::text("a=b") } },
    };
    for (const auto& c : cases) {
        const CustomFlagMap parsed = flagTokensToConfigMap(c.in);
        EXPECT_EQ(parsed.names(), c.names) << c.in.join(QLatin1Char(' ')).toStdString();
        // The names check above is not fatal, so the loop stops at the shorter list to avoid
        // indexing past the end after a mismatch.
        for (qsizetype i = 0; i < std::min(parsed.size(), c.values.size()); ++i)
            EXPECT_EQ(parsed.entries().at(i).values.first(), c.values.at(i)) << c.in.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(RcloneFlags, PartitionsVfsAndMountFlags)
{
    // Indices refer to the input words, values included: --fast-list comes after a flag and its
    // value, hence 2.
    PartitionedFlags split = partitionVfsFlags(words({ "--vfs-cache-mode", "full", "--fast-list", "--uid", "501" }));
    EXPECT_EQ(split.keptWords, words({ "--fast-list" }));
    EXPECT_EQ(split.keptIndices, (QList<int> { 2 }));
    EXPECT_EQ(split.vfsOptions, (json { { "CacheMode", "full" }, { "UID", 501 } }));
    EXPECT_EQ(split.mountOptions, json::object());

    // A flag that lacks its required value disappears: it is neither kept nor written as an
    // option.
    split = partitionVfsFlags(words({ "--vfs-cache-mode" }));
    EXPECT_TRUE(split.keptWords.isEmpty());
    EXPECT_EQ(split.vfsOptions, json::object());

    split = partitionVfsFlags(words({ "--vfs-cache-mode", "--read-only" }));
    EXPECT_EQ(split.vfsOptions, (json { { "ReadOnly", true } }));

    // A switch never takes the next word as its value, so false is kept as a separate word and
    // Refresh is still true.
    split = partitionVfsFlags(words({ "--vfs-refresh", "false" }));
    EXPECT_EQ(split.vfsOptions, (json { { "Refresh", true } }));
    EXPECT_EQ(split.keptWords, words({ "false" }));
    EXPECT_EQ(split.keptIndices, (QList<int> { 1 }));

    // After an equals sign, F and 0 mean false and yes means true. GID falls back to text when it
    // is not numeric, while DirPerms and AttrTimeout stay strings, which preserves the leading
    // zero of 0755. The two kept words sit at 9 and 10 because the separate values 0755 and 5 are
    // counted too.
    split = partitionVfsFlags(words({ "--no-seek=F", "--no-modtime=0", "--vfs-links=yes", "--gid=abc",
                                      "--vfs-read-chunk-streams=4", "--dir-perms", "0755", "--attr-timeout", "5",
                                      "-v", "--allow-other" }));
    EXPECT_EQ(split.vfsOptions, (json { { "NoSeek", false },
                                        { "NoModTime", false },
                                        { "Links", true },
                                        { "GID", "abc" },
                                        { "ChunkStreams", 4 },
                                        { "DirPerms", "0755" } }));
    EXPECT_EQ(split.mountOptions, (json { { "AttrTimeout", "5" } }));
    EXPECT_EQ(split.keptWords, words({ "-v", "--allow-other" }));
    EXPECT_EQ(split.keptIndices, (QList<int> { 9, 10 }));
}

} // namespace
