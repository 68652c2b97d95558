// The compare's own filter rules: globs as one table, the rule texts, the
// last-match decision, and agreement with the real daemon filtering the same
// tree.
#include "compare/rclone_filter.h"
#include "remotes/fetch_remote_list.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"

#include <QSet>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using cirrodesk::test::s;
using json = nlohmann::ordered_json;

namespace {

struct GlobCase {
    const char* glob;
    QStringList matches;
    QStringList misses;
    const char* error = nullptr; // the message's start, when the glob is refused
};

TEST(RcloneFilterGlobTest, GlobsMatchOrAreRefused)
{
    const QList<GlobCase> cases {
        { "*.jpg", { s("/a/b/x.jpg"), s("/x.jpg") }, { s("/a/b/x.jpeg"), s("/a/x.jpg/y") } },
        { "/a/*.txt", { s("/a/x.txt") }, { s("/a/c/x.txt"), s("/b/a/x.txt") } },
        { "a/", { s("/a/x"), s("/b/a/c/x") }, { s("/ab/x"), s("/x/a") } },
        { "/a/", { s("/a/x"), s("/a/c/x") }, { s("/b/a/x") } },
        { "**", { s("/x"), s("/a/b/c") }, {} },
        { "{a,b}.txt", { s("/a.txt"), s("/c/b.txt") }, { s("/ab.txt"), s("/c.txt") } },
        { "a-b+c(1)", { s("/a-b+c(1)") }, { s("/a-bbc1") } },
        { "x?.log", { s("/x1.log") }, { s("/x/.log"), s("/x12.log") } },
        { "[ab]*.md", { s("/a.md"), s("/d/bz.md") }, { s("/c.md") } },
        { "**/deep/*", { s("/deep/x"), s("/a/deep/x"), s("/a/b/deep/y") }, { s("/a/deep/x/y"), s("/adeep/x") } },
        { "/{{.*\\.bak}}", { s("/x.bak") }, { s("/a/x.bak"), s("/xbak") } },
        { "{{.*\\.bak}}", { s("/x.bak"), s("/a/x.bak") }, { s("/xbak") } },
        { "\\*.txt", { s("/*.txt") }, { s("/a.txt") } },
        { "***", {}, {}, "Too many stars in glob: ***" },
        { "a***/b", {}, {}, "Too many stars in glob: a***/b" },
        { "[ab", {}, {}, "Mismatched '[' and ']' in glob [ab" },
        { "a]", {}, {}, "Mismatched ']' in glob a]" },
        { "{a,b", {}, {}, "Mismatched '{' and '}' in glob {a,b" },
        { "a}", {}, {}, "Mismatched '{' and '}' in glob a}" },
        { "{a{b}}", {}, {}, "Can't nest '{' '}' in glob {a{b}}" },
        { "{{abc", {}, {}, "Mismatched '{{' and '}}' in glob {{abc" },
        { "{{(}}", {}, {}, "Bad glob pattern '{{(}}' (regexp '(^|/)(()$'): " },
        { "[z-a]", {}, {}, "Bad glob pattern '[z-a]' (regexp '(^|/)[z-a]$'): range out of order" },
    };
    for (const GlobCase& c : cases) {
        SCOPED_TRACE(c.glob);
        if (c.error) {
            try {
                RcloneFilter::globToRegExp(s(c.glob));
                ADD_FAILURE() << "accepted";
            } catch (const FilterFormatError& error) {
                EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith(s(c.error))) << error.what();
            }
            continue;
        }
        const QRegularExpression expression = RcloneFilter::globToRegExp(s(c.glob));
        for (const QString& path : c.matches)
            EXPECT_TRUE(expression.match(path).hasMatch()) << path.toStdString() << " " << expression.pattern().toStdString();
        for (const QString& path : c.misses)
            EXPECT_FALSE(expression.match(path).hasMatch()) << path.toStdString() << " " << expression.pattern().toStdString();
    }
    EXPECT_EQ(RcloneFilter::globToPattern(s("*.jpg")), s("(^|/)[^/]*\\.jpg$"));
    EXPECT_EQ(RcloneFilter::globToPattern(s("**")), s("(^|/).*$"));
    EXPECT_EQ(RcloneFilter::globToPattern(s("/a/*.txt")), s("^/a/[^/]*\\.txt$"));
    EXPECT_EQ(RcloneFilter::globToPattern(s("{a,b}.txt")), s("(^|/)(a|b)\\.txt$"));
    EXPECT_EQ(RcloneFilter::globToPattern(s("{{.*\\.bak}}")), s("(^|/)([^/]*\\.bak)$"));
}

TEST(RcloneFilterRuleTest, SignsCommentsAndTheLastMatch)
{
    RcloneFilter filter;
    filter.addRules({ s("- *.tmp"), s("-*.tmp"), s("  -  *.tmp  "), s("# a comment"), s(""), s("   ") });
    ASSERT_EQ(filter.rules().size(), 3);
    for (const FilterRule& rule : filter.rules()) {
        EXPECT_FALSE(rule.isInclude);
        EXPECT_EQ(rule.toString(), s("- *.tmp"));
    }
    EXPECT_FALSE(filter.hasIncludeRules());
    EXPECT_TRUE(filter.shouldExclude(s("base/x.tmp"), s("base"), false, s("mem")));
    EXPECT_FALSE(filter.shouldExclude(s("base/x.tmpl"), s("base"), false, s("mem")));
    EXPECT_FALSE(filter.shouldExclude(s("base/x.tmp"), s("base"), true, s("mem")));

    filter.clearRules();
    filter.addRules({ s("*.tmp"), s("+ *.tmp") });
    ASSERT_EQ(filter.rules().size(), 2);
    EXPECT_TRUE(filter.rules()[0].isInclude && filter.rules()[1].isInclude);
    EXPECT_TRUE(filter.hasIncludeRules());

    filter.clearRules();
    filter.addRules({ s("- *.txt"), s("+ a.txt") });
    EXPECT_FALSE(filter.shouldExclude(s("d/a.txt"), s("d"), false, s("mem")));
    EXPECT_TRUE(filter.shouldExclude(s("d/b.txt"), s("d"), false, s("mem")));
    EXPECT_TRUE(filter.shouldExclude(s("d/other.bin"), s("d"), false, s("mem")));
    filter.clearRules();
    filter.addRules({ s("+ a.txt"), s("- *.txt") });
    EXPECT_TRUE(filter.shouldExclude(s("d/a.txt"), s("d"), false, s("mem")));

    // An error stops the list; what came before it stays.
    filter.clearRules();
    EXPECT_THROW(filter.addRules({ s("- a"), s("- [b"), s("- c") }), FilterFormatError);
    EXPECT_EQ(filter.rules().size(), 1);
}

// Plain names, plain paths from the top and "*" endings are decided by a
// look-up, the other globs by their expression: with both kinds and both
// signs interleaved, the last matching rule still decides exactly as
// matching every rule's expression in order does.
TEST(RcloneFilterRuleTest, LookedUpAndMatchedRulesKeepTheLastMatchOrder)
{
    const QStringList rules { s("- x.tmp"),      s("+ a/x.tmp"),   s("- *.tmp"),    s("+ /top/keep.tmp"),
                              s("- /top/*"),     s("+ *"),         s("- b/c"),      s("- *.{jpg,png}"),
                              s("+ /top/c.jpg"), s("- *.jpg"),     s("+ *.txt"),    s("- /top/a.txt"),
                              s("- deep/"),      s("+ **/keep/*"), s("- keep"),     s("- *.tar.gz"),
                              s("+ /x.tar.gz"),  s("- a-b+(c).d"), s("+ lo[gt]s/x"), s("- {{.*\\.bak}}"),
                              s("+ \\*.md"),    s("- *"),         s("+ *.md") };
    const QStringList paths { s("/x.tmp"),        s("/a/x.tmp"),       s("/b/a/x.tmp"),   s("/y.tmp"),
                              s("/top/keep.tmp"), s("/top/other"),     s("/top/c.jpg"),   s("/c.jpg"),
                              s("/b/c"),          s("/a/b/c"),         s("/b/cc"),        s("/q.png"),
                              s("/top/a.txt"),    s("/a.txt"),         s("/deep/x"),      s("/a/deep/x/y"),
                              s("/keep/x"),       s("/keep"),          s("/z/keep"),      s("/x.tar.gz"),
                              s("/y/x.tar.gz"),   s("/a-b+(c).d"),     s("/m/a-b+(c).d"), s("/readme.md"),
                              s("/"),             s("/x.tmp/inside"),  s("/.tmp"),        s("/noext"),
                              s("/a/logs/x"),     s("/lots/x"),        s("/w.bak"),       s("/*.md") };
    for (int count = 1; count <= int(rules.size()); ++count) {
        SCOPED_TRACE(count);
        RcloneFilter filter;
        filter.addRules(rules.mid(0, count));
        for (const QString& path : paths) {
            // Each rule's own expression, in order: the last match decides.
            bool expected = filter.hasIncludeRules();
            for (const QString& text : rules.mid(0, count)) {
                const bool include = text.startsWith(QLatin1Char('+'));
                if (RcloneFilter::globToRegExp(text.mid(1).trimmed()).match(path).hasMatch())
                    expected = !include;
            }
            const QString full = path == s("/") ? s("base") : s("base") + path;
            EXPECT_EQ(filter.shouldExclude(full, s("base"), false, s("mem")), expected) << path.toStdString();
        }
    }
}

// Globs matched by their expression are tried only on paths that hold their
// plainest text: texts that overlap, repeat, occur twice in a path, lie
// inside one another or are not ASCII, and globs with no such text at all,
// still give the decision of trying every rule's expression in order.
TEST(RcloneFilterRuleTest, ExpressionRulesTriedByTheirTextsKeepTheLastMatchOrder)
{
    const QStringList rules { s("- ab*/"),     s("+ **/abc/*"), s("- *b*c*"),   s("+ abc*"),     s("- {x,y}*"),
                              s("+ ?bc?"),     s("- **/été*/"), s("+ c[ab]/*"), s("- **/abc*"),  s("+ aa*a"),
                              s("- ab*/"),     s("+ [xy]*"),    s("- *bc*/*"),  s("+ **/b*/*c"), s("- **/aaa*"),
                              s("+ {{a+b}}") };
    const QStringList paths { s("/abc"),       s("/abc/x"),     s("/x/abc/y"),  s("/abcabc"),    s("/ab/c"),
                              s("/xbc"),       s("/y/z"),       s("/abcd"),     s("/été1/x"),    s("/a/été/x"),
                              s("/ca/x"),      s("/cb/x/y"),    s("/aaaa"),     s("/aa/aaa/q"),  s("/ab"),
                              s("/aab"),       s("/b1/zc"),     s("/q/bcq/r"),  s("/"),          s("/été") };
    for (int count = 1; count <= int(rules.size()); ++count) {
        SCOPED_TRACE(count);
        RcloneFilter filter;
        filter.addRules(rules.mid(0, count));
        for (const QString& path : paths) {
            bool expected = filter.hasIncludeRules();
            for (const QString& text : rules.mid(0, count)) {
                if (RcloneFilter::globToRegExp(text.mid(1).trimmed()).match(path).hasMatch())
                    expected = !text.startsWith(QLatin1Char('+'));
            }
            const QString full = path == s("/") ? s("base") : s("base") + path;
            EXPECT_EQ(filter.shouldExclude(full, s("base"), false, s("mem")), expected) << path.toStdString();
        }
    }
}

TEST(RcloneFilterRuleTest, PathsAreCutFromTheBaseBySegments)
{
    RcloneFilter filter;
    filter.addRule(s("- /2020/*"));
    // Cut from "photos", "photos2020/x" would read "2020/x".
    EXPECT_FALSE(filter.shouldExclude(s("photos2020/x"), s("photos"), false, s("mem")));
    EXPECT_TRUE(filter.shouldExclude(s("photos/2020/x"), s("photos"), false, s("mem")));
    // Local paths come with or without the leading "/".
    EXPECT_TRUE(filter.shouldExclude(s("tmp/p/2020/x"), s("/tmp/p"), false, s("/")));
    filter.clearRules();
    // The compared folder itself reads as "/".
    filter.addRule(s("- /"));
    EXPECT_TRUE(filter.shouldExclude(s("same"), s("same"), false, s("mem")));
    EXPECT_FALSE(filter.shouldExclude(s("same/x"), s("same"), false, s("mem")));

    EXPECT_EQ(RcloneFilter::normalizeFilterPath(s("a/./b//c/../d/"), false), s("/a/b/d"));
    EXPECT_EQ(RcloneFilter::normalizeFilterPath(s("/"), false), s("/"));
    EXPECT_EQ(RcloneFilter::normalizeFilterPath(s("a\\b\\c"), true), s("/a/b/c"));
    EXPECT_EQ(RcloneFilter::normalizeFilterPath(s("a\\b"), false), s("/a\\b"));
    EXPECT_TRUE(RcloneFilter::isHostFilesystemPath(s("/")));
    EXPECT_TRUE(RcloneFilter::isHostFilesystemPath(s("C:/")));
    EXPECT_TRUE(RcloneFilter::isHostFilesystemPath(s("D:\\data")));
    EXPECT_FALSE(RcloneFilter::isHostFilesystemPath(QString()));
}

class RcloneFilterDaemonTest : public test::ApiDaemonTest {
protected:
    void SetUp() override
    {
        test::ApiDaemonTest::SetUp();
        FetchRemoteList::setInstance(&list);
        ASSERT_TRUE(test::awaitTask(list.fetchAllRemoteDetails()));
    }
    void TearDown() override
    {
        FetchRemoteList::setInstance(nullptr);
        test::ApiDaemonTest::TearDown();
    }
    QSet<QString> daemonKeeps(const QStringList& excludeRules)
    {
        json filter = json::object();
        filter["ExcludeRule"] = json::array();
        for (const QString& rule : excludeRules)
            filter["ExcludeRule"].push_back(rule.toStdString());
        const auto result = daemon.call(s("operations/list"),
                                        { { "fs", "local:ftree" },
                                          { "remote", "" },
                                          { "opt", { { "recurse", true }, { "filesOnly", true } } },
                                          { "_filter", filter } });
        EXPECT_TRUE(result.ok()) << result.body.dump();
        QSet<QString> kept;
        for (const json& entry : result.body.value("list", json::array()))
            kept.insert(QString::fromStdString(entry.value("Path", std::string())));
        return kept;
    }

    FetchRemoteList list;
};

// Ordinary patterns give what the daemon's own filter gives on the same tree.
// (Paths are matched with a leading "/", so a pattern that can begin with an
// empty segment and "/" also matches at the top level, where the daemon's does
// not.)
TEST_F(RcloneFilterDaemonTest, AgreesWithTheDaemonOnOrdinaryPatterns)
{
    const QStringList files { s("x.jpg"), s("x.jpeg"), s("a/x.txt"), s("a/c/x.txt"), s("b/a/x.txt"), s("a.txt"),
                              s("ab.txt"), s("c/b.txt"), s("x1.log"), s("x12.log"), s("d/deep/y"), s("deep/z"),
                              s("e/.git/config"), s(".git/HEAD"), s("f.bak"), s("g/h.bak"), s("a-b.txt"),
                              s("photos/2020/p.jpg"), s("photos2020/q.jpg") };
    for (const QString& file : files)
        writeFile(daemon.localRoot() + s("/ftree/") + file, "data");
    const QSet<QString> all = daemonKeeps({});
    ASSERT_EQ(all.size(), files.size());

    const QStringList patterns { s("*.jpg"), s("/a/*.txt"), s("a/"), s("/a/"), s("{a,b}.txt"), s("x?.log"),
                                 s("c/*.txt"), s(".git/"), s("/.git/*"), s("*.{bak,log}"), s("a-b.txt"),
                                 s("[ab]*.txt"), s("photos/**"), s("/photos/"), s("**") };
    for (const QString& pattern : patterns) {
        SCOPED_TRACE(pattern.toStdString());
        RcloneFilter filter;
        filter.addRule(s("- ") + pattern);
        QSet<QString> ours;
        for (const QString& path : all) {
            if (!filter.shouldExclude(s("ftree/") + path, s("ftree"), false, s("local")))
                ours.insert(path);
        }
        EXPECT_EQ(ours, daemonKeeps({ pattern }));
    }
}

// On a Windows host a local path with backslashes is matched with "/".
TEST_F(RcloneFilterDaemonTest, WindowsLocalPathsUseForwardSlashes)
{
    ConnectionPtr windows = select(s("http://127.0.0.1:9"));
    windows->setOs(s("windows"));
    RcloneFilter filter;
    filter.addRule(s("- /sub/*.tmp"));
    EXPECT_TRUE(filter.shouldExclude(s("C:\\data\\sub\\x.tmp"), s("C:\\data"), false, s("C:/")));
    EXPECT_FALSE(filter.shouldExclude(s("C:\\data\\sub\\deeper\\x.tmp"), s("C:\\data"), false, s("C:/")));
    // Not the host's file system: a backslash stays a character of the name.
    EXPECT_FALSE(filter.shouldExclude(s("data\\sub\\x.tmp"), s("data"), false, s("mem")));
}

} // namespace
