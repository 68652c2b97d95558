/*
 * Checks how a selection of files and folders becomes rclone include rules, and that a real daemon
 * copies by those rules exactly what was selected. The first tests compare planned batches,
 * escaped names and filter lists with fixed expectations and need no daemon. The daemon tests
 * write files to disk, plan one batch from file items, hand its rules to a copy job over the whole
 * source folder and list what arrived. Neighbouring files left out of the selection show when a
 * rule matches too much. The two large tests also time the job, since the shape and order of the
 * rules decide how soon it starts.
 */
#include "file_ops/transfer_selection.h"
#include "rc/job_filter_rules.h"
#include "rc/rclone_config_values.h"
#include "rc/api_job_options.h"
#include "rc/api_jobs.h"
#include "rc/file_item.h"
#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace cirrodesk::test {
namespace {

using Json = nlohmann::ordered_json;

// The name is the last path segment, so "a/x.txt" gives "x.txt" and "top" stays "top". No parent
// is set, which leaves the path as the only source for the folder.
FileItem entry(const char* remote, const char* path, bool isDir = false)
{
    FileItem item;
    item.remote = s(remote);
    item.path = s(path);
    item.name = s(path).section(QLatin1Char('/'), -1);
    item.isDir = isDir;
    return item;
}

TEST(TransferSelection, OneBatchPerRemoteAndSourceFolderInSelectionOrder)
{
    // Its path says "elsewhere" but its parent is the folder "a", and the item must land in the
    // batch of "a": a set parent wins over the path.
    FileItem withParent = entry("r", "elsewhere/c.txt");
    auto parent = std::make_shared<FileItem>(entry("r", "a", true));
    withParent.parent = parent;
    const QList<TransferBatch> batches = planTransferBatches({ entry("r", "a/x.txt"), entry("r", "b/y.txt"),
                                                               entry("q", "a/z.txt"), entry("r", "a/sub", true),
                                                               withParent, entry("r", "a/sub", true), entry("r", "top") });
    ASSERT_EQ(batches.size(), 4);
    EXPECT_EQ(batches[0].remote, s("r"));
    EXPECT_EQ(batches[0].parentPath, s("a"));
    // x.txt, sub, c.txt and the repeated sub: duplicates stay in the items but yield their rules
    // only once.
    EXPECT_EQ(batches[0].items.size(), 4);
    // A folder needs two rules, one for itself and one for everything below it. The files share a
    // single brace rule with their names sorted, so c.txt comes before x.txt although it was
    // selected later.
    EXPECT_EQ(batches[0].includeRules, (QStringList { s("/sub/"), s("/sub/**"), s("/{c.txt,x.txt}") }));
    EXPECT_EQ(batches[1].parentPath, s("b"));
    EXPECT_EQ(batches[2].remote, s("q"));
    EXPECT_EQ(batches[2].parentPath, s("a"));
    EXPECT_EQ(batches[3].parentPath, s(""));
    // A leading slash does not count as a folder, so "/top" has the same empty parent as "top".
    EXPECT_EQ(transferParentPath(entry("r", "/top")), s(""));
}

TEST(TransferSelection, NamesAreEscapedForRclonesFilterSyntax)
{
    struct Case {
        const char* name;
        bool isDir;
        QStringList rules;
    };
    // A lone file gets a plain rule without the brace group, so a brace in the expected text is
    // always an escaped part of the name.
    const Case cases[] = {
        { "a[1].txt", false, { s("/a\\[1\\].txt") } },
        { "*?{x}", false, { s("/\\*\\?\\{x\\}") } },
        { "back\\slash*", false, { s("/back\\\\slash\\*") } },
        { "dir[2]", true, { s("/dir\\[2\\]/"), s("/dir\\[2\\]/**") } },
        { "plain name.txt", false, { s("/plain name.txt") } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(buildSelectionIncludeRules({ entry("r", c.name, c.isDir) }), c.rules) << c.name;
    // Doubled and trailing slashes are dropped before the rule is built, and an empty path leaves
    // just the root slash.
    EXPECT_EQ(buildPathIncludeRule(s("//a//b*/")), buildPathIncludeRule(s("a/b*")));
    EXPECT_EQ(buildPathIncludeRule(s("a/b*")), s("/a/b\\*"));
    EXPECT_EQ(buildPathIncludeRule(s("")), s("/"));
}

TEST(FilterRules, DeleteModesDotFilesAndSystemFiles)
{
    EXPECT_TRUE(isDeleteModeFlag(s("delete-after")));
    EXPECT_TRUE(isDeleteModeFlag(s("--delete-after")));
    EXPECT_FALSE(isDeleteModeFlag(s("delete")));
    // Choosing a delete mode removes the other modes, written with or without dashes, and appends
    // the new one at the end. A flag that is no delete mode, as in the next check, removes
    // nothing.
    EXPECT_EQ(withDeleteModeChip({ s("--a"), s("--delete-before"), s("delete-during"), s("--b") }, s("--delete-after")),
              (QStringList { s("--a"), s("--b"), s("--delete-after") }));
    EXPECT_EQ(withDeleteModeChip({ s("--delete-before") }, s("--checksum")),
              (QStringList { s("--delete-before"), s("--checksum") }));
    // A flag given both "false" and "true" counts as on and is listed once. The text "yes" does
    // not turn a flag on, nor does the entry with an empty value list.
    CustomFlagMap flags;
    flags.add(s("delete-during"), FlagValue::text(s("false")));
    flags.add(s("delete-during"), FlagValue::text(s("true")));
    flags.set(CustomFlag { s("delete-after"), {}, true });
    flags.add(s("delete-before"), FlagValue::text(s("yes")));
    EXPECT_EQ(deleteModeFlagsOn(flags), QStringList { s("delete-during") });

    for (const char* name : { ".", "..", "", "a.b" })
        EXPECT_FALSE(isDotEntryName(s(name))) << name;
    for (const char* name : { ".git", "..x" })
        EXPECT_TRUE(isDotEntryName(s(name))) << name;

    Json filter = Json::parse(R"({"IncludeRule": ["/a"]})");
    excludeDotFilesInFilter(filter);
    EXPECT_EQ(filter, Json::parse(R"({"FilterRule": ["- .*", "- .*/**", "+ /a", "- /**"]})"));
    EXPECT_EQ(excludeDotFilesInArgs({ s("src:"), s("--filter=- x"), s("--include=/a"), s("dst:") }),
              (QStringList { s("src:"), s("dst:"), s("--filter=- .*"), s("--filter=- .*/**"), s("--filter=- x"),
                             s("--filter=+ /a"), s("--filter=- /**") }));
    EXPECT_EQ(excludeDotFilesInArgs({ s("src:") }).last(), s("--filter=- .*/**"));

    // Names match whole and in either case, and the kind counts as well: "$recycle.bin" is hidden
    // as a folder, while a file called .Trashes and a folder called .DS_Store stay visible.
    const QList<FileItem> items { entry("r", "$recycle.bin", true), entry("r", "THUMBS.DB"), entry("r", "Thumbs.db.bak"),
                                  entry("r", ".Trashes"), entry("r", ".DS_Store", true), entry("r", "keep") };
    QStringList shown;
    for (const FileItem& item : explorerVisibleItems(items, true))
        shown.append(item.name);
    EXPECT_EQ(shown, (QStringList { s("Thumbs.db.bak"), s(".Trashes"), s(".DS_Store"), s("keep") }));
    EXPECT_EQ(explorerVisibleItems(items, false).size(), items.size());
    EXPECT_EQ(systemFilePresetPatterns().size(), 11);
    EXPECT_EQ(systemFilePresetPatterns().first(), s("{{(?i)\\$RECYCLE\\.BIN}}/**"));
    EXPECT_EQ(systemFileExclusionRules().last(), s("- {{(?i)\\.DS_Store}}"));
}

// ---- the real daemon ----------------------------------------------------------

class SelectionCopyTest : public ApiDaemonTest {
protected:
    // Returns paths relative to root, sorted because the iterator promises no order. Only files
    // are listed, so an empty folder left in the destination would not show up.
    QStringList filesUnder(const QString& root)
    {
        QStringList out;
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(it.next().mid(root.size() + 1));
        out.sort();
        return out;
    }
};

TEST_F(SelectionCopyTest, IncludeRulesOfTrickyNamesCopyExactlyTheSelectedFiles)
{
    const QString src = daemon.root() + s("/src");
    const QString dst = daemon.root() + s("/dst");
    // Each selected name has neighbours its unescaped rule would also match.
    const QStringList selected { s("a[1].txt"), s("star*.txt"), s("q?.txt"), s("{b,c}.txt"), s("back\\slash"),
                                 s("dir[x]") };
    const QStringList decoys { s("a1.txt"), s("starry.txt"), s("qx.txt"), s("b.txt"), s("c.txt"), s("backslash"),
                               s("dirx"), s("dir[x]x") };
    for (const QString& name : selected + decoys) {
        // Names starting with "dir" become folders holding one inner.txt, among the decoys as
        // well, so folder rules are tested against neighbouring folders.
        const QString path = src + QLatin1Char('/') + name + (name.startsWith(s("dir")) ? s("/inner.txt") : QString());
        writeFile(path, path.toUtf8());
    }
    QDir().mkpath(dst);

    QList<FileItem> items;
    for (const QString& name : selected) {
        FileItem item;
        item.remote = s("/");
        item.name = name;
        // Remote "/" takes paths without the leading slash, so mid(1) cuts it off. The check on
        // parentPath below puts it back and must arrive at src again.
        item.path = src.mid(1) + QLatin1Char('/') + name;
        item.isDir = name.startsWith(s("dir"));
        items.append(item);
    }
    const QList<TransferBatch> batches = planTransferBatches(items);
    ASSERT_EQ(batches.size(), 1);
    ASSERT_EQ(QLatin1Char('/') + batches.first().parentPath, src);
    API::JobOptions options;
    options.includeRules = batches.first().includeRules;
    // The job is given the whole source folder; the include rules alone keep the decoys out.
    const qint64 id = awaitTask(API::syncCopyJob(src, dst, JobGroupType::copy, &view, options));
    ASSERT_GT(id, 0);
    ASSERT_TRUE(waitForJob(id).success.value_or(false));
    EXPECT_EQ(filesUnder(dst), (QStringList { s("a[1].txt"), s("back\\slash"), s("dir[x]/inner.txt"), s("q?.txt"),
                                              s("star*.txt"), s("{b,c}.txt") }));
}

// Ten thousand selected files of a folder: the copy starts at once and
// takes exactly them, not the files beside them nor the folder's own
// subfolder.
TEST_F(SelectionCopyTest, TenThousandSelectedFilesCopyExactlyThemAndStartAtOnce)
{
    const QString src = daemon.root() + s("/many");
    const QString dst = daemon.root() + s("/many-copy");
    ASSERT_TRUE(QDir().mkpath(src + s("/inner")));
    writeFile(src + s("/inner/left.txt"), "x");
    QList<FileItem> items;
    QStringList expected;
    for (int i = 0; i < 10011; ++i) {
        // The comma and braces have a meaning inside a brace rule and must be escaped there.
        // Padding to five digits makes name order equal number order.
        const QString name = s("f,%1{x}.dat").arg(i, 5, 10, QLatin1Char('0'));
        writeFile(src + QLatin1Char('/') + name, QByteArray());
        // Skips 7, 1007 and so on up to 10007, which is 11 of the 10011 files and leaves exactly
        // 10000.
        if (i % 1000 == 7)
            continue; // left out of the selection
        FileItem item;
        item.remote = s("/");
        item.name = name;
        item.path = src.mid(1) + QLatin1Char('/') + name;
        items.append(item);
        expected.append(name);
    }
    ASSERT_EQ(items.size(), 10000);
    QDir().mkpath(dst);
    const QList<TransferBatch> batches = planTransferBatches(items);
    ASSERT_EQ(batches.size(), 1);
    API::JobOptions options;
    options.includeRules = batches.first().includeRules;
    // Started after planning, so the time covers the job and the listing of the destination, but
    // not the building of the rules.
    QElapsedTimer clock;
    clock.start();
    const qint64 id = awaitTask(API::syncCopyJob(src, dst, JobGroupType::copy, &view, options));
    ASSERT_GT(id, 0);
    ASSERT_TRUE(waitForJob(id).success.value_or(false));
    expected.sort();
    EXPECT_EQ(filesUnder(dst), expected);
    // One rule per file kept the daemon matching for about half a minute
    // before the first file went.
    EXPECT_LT(clock.elapsed(), 25000);
}

// The same ten thousand files selected in the order of a listing sorted by
// size (no relation to their names) and in name order: both copies take
// exactly them, and the scrambled one starts as soon as the sorted one.
TEST_F(SelectionCopyTest, SelectionOrderChangesNeitherTheFilesCopiedNorTheStart)
{
    const QString src = daemon.root() + s("/orders");
    ASSERT_TRUE(QDir().mkpath(src));
    QList<FileItem> sorted;
    QStringList expected;
    for (int i = 0; i < 10000; ++i) {
        // Shared beginnings, commas, braces, brackets and a name beyond the
        // basic plane, as the brace rules must keep them apart.
        const QString name = s("f,%1{x}[%2]\u00e9\U0001F600.dat").arg(i, 5, 10, QLatin1Char('0')).arg(i % 7);
        writeFile(src + QLatin1Char('/') + name, QByteArray());
        FileItem item;
        item.remote = s("/");
        item.name = name;
        item.path = src.mid(1) + QLatin1Char('/') + name;
        sorted.append(item);
        expected.append(name);
    }
    // The first decoy is the name of file 1 with an ending added, the second is that name without
    // its braces, and the third is the beginning shared by all names.
    for (const char* decoy : { "f,00001{x}[1]\u00e9\U0001F600.dat.bak", "f,00001x[1]\u00e9\U0001F600.dat", "f" })
        writeFile(src + QLatin1Char('/') + s(decoy), QByteArray());
    QList<FileItem> scrambled;
    for (int i = 0; i < 10000; ++i)
        scrambled.append(sorted.at((i * 7919) % 10000));
    expected.sort();

    // Uses EXPECT throughout, because ASSERT returns without a value and cannot stand in a lambda
    // that returns one. Each call needs a fresh dst, or files already there would shorten the
    // second copy.
    const auto copyTook = [&](const QList<FileItem>& items, const QString& dst) -> qint64 {
        QDir().mkpath(dst);
        const QList<TransferBatch> batches = planTransferBatches(items);
        EXPECT_EQ(batches.size(), 1);
        API::JobOptions options;
        options.includeRules = batches.first().includeRules;
        QElapsedTimer clock;
        clock.start();
        const qint64 id = awaitTask(API::syncCopyJob(src, dst, JobGroupType::copy, &view, options));
        EXPECT_GT(id, 0);
        EXPECT_TRUE(waitForJob(id).success.value_or(false));
        // Read before the destination is listed, so the listing does not count towards the time.
        const qint64 took = clock.elapsed();
        EXPECT_EQ(filesUnder(dst), expected) << dst.toStdString();
        return took;
    };
    const qint64 inNameOrder = copyTook(sorted, daemon.root() + s("/by-name"));
    const qint64 inSizeOrder = copyTook(scrambled, daemon.root() + s("/by-size"));
    // In selection order the daemon spent five to eight times as long on
    // the rules before the first file went.
    EXPECT_LT(inSizeOrder, 2 * inNameOrder + 1000) << "name order " << inNameOrder << " ms";
}

} // namespace
} // namespace cirrodesk::test
