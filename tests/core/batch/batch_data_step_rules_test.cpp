// The rules behind the data steps that need no daemon: wildcard paths and
// their expressions, destination naming, the loopback test, the list file of
// the existing-only mode and the bandwidth holds of overlapping steps.
#include "batch/batch_data_steps.h"
#include "batch/bw_limit_coordinator.h"
#include "batch/existing_files_list.h"

#include "support/await_task.h"
#include "support/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

TEST(BatchWildcardRules, PathsSplitIntoFolderAndPatternAndBecomeAnchoredExpressions)
{
    const struct {
        const char* path;
        const char* folder;
        const char* pattern;
        const char* regex;
        QStringList matching;
        QStringList notMatching;
    } cases[] = {
        { "photos/2024/*.JPG", "photos/2024", "*.JPG", R"(^[^/]*\.JPG$)", { s("a.jpg"), s("B.JPG") }, { s("a.jpeg"), s("x/a.jpg") } },
        { "docs/**/*.pdf", "docs", "**/*.pdf", R"(^.*/[^/]*\.pdf$)", { s("x/y/r.pdf"), s("x/r.PDF") }, { s("top.pdf") } },
        { "**/*.pdf", "", "**/*.pdf", R"(^.*/[^/]*\.pdf$)", { s("x/y/r.pdf") }, { s("r.pdf") } },
        { "a+b(1).txt?", "", "a+b(1).txt?", R"(^a\+b\(1\)\.txt[^/]$)", { s("a+b(1).txt2") }, { s("aab1.txt2"), s("a+b(1).txt") } },
        { "data/*/part?.csv", "data", "*/part?.csv", R"(^[^/]*/part[^/]\.csv$)", { s("x/part1.csv") }, { s("part1.csv") } },
        { "in/[x]{y}^$|.txt*", "in", "[x]{y}^$|.txt*", R"(^\[x\]\{y\}\^\$\|\.txt[^/]*$)", { s("[x]{y}^$|.txt.bak") }, { s("x") } },
        { "plain/file.txt", "plain", "file.txt", R"(^file\.txt$)", {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto [folder, pattern] = BatchDataSteps::parseWildcardPath(s(c.path));
        EXPECT_EQ(folder, s(c.folder));
        EXPECT_EQ(pattern, s(c.pattern));
        const QString regex = BatchDataSteps::globToRegexForPath(pattern);
        EXPECT_EQ(regex, s(c.regex));
        // Case is ignored through this option and not through the expression text, so "*.JPG"
        // takes "a.jpg" only when the caller passes it.
        const QRegularExpression expression(regex, QRegularExpression::CaseInsensitiveOption);
        // An invalid expression matches nothing, so without this stop the notMatching rows would
        // pass for the wrong reason.
        ASSERT_TRUE(expression.isValid());
        for (const QString& text : c.matching)
            EXPECT_TRUE(expression.match(text).hasMatch()) << text.toStdString();
        for (const QString& text : c.notMatching)
            EXPECT_FALSE(expression.match(text).hasMatch()) << text.toStdString();
    }
    EXPECT_TRUE(BatchDataSteps::containsWildcard(s("a?b")));
    // Brackets and braces are ordinary characters here, in line with the "[x]{y}" row above, where
    // the expression escapes them.
    EXPECT_FALSE(BatchDataSteps::containsWildcard(s("a[b]{c}")));
}

TEST(BatchWildcardRules, DestinationsThatLookLikeFiles)
{
    // What decides is the last segment alone: it needs a dot that is neither its first nor its
    // last character. "x/.a.b" passes through its second dot, "a.b/c" fails because its dot sits
    // in the folder, and "folder/" has an empty last segment.
    const struct {
        const char* path;
        bool file;
    } cases[] = {
        { "archive/report.v2", true }, { "archive/.old", false }, { "archive/old.", false }, { "", false },
        { "backup.2024", true },       { "a.b/c", false },       { "x/.a.b", true },         { "folder/", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(BatchDataSteps::looksLikeFile(s(c.path)), c.file) << c.path;
}

TEST(BatchExistingOnly, LoopbackAddressesAndTheModeSwitch)
{
    // Scheme, port, letter case and a final slash make no difference, only the host does. Another
    // address of the loopback range counts as remote, and the daemon test of the existing-only
    // copy relies on that to provoke a refusal.
    const struct {
        const char* address;
        bool loopback;
    } cases[] = {
        { "http://127.0.0.1:5582/", true },  { "http://localhost:5582", true },   { "http://[::1]:5582/", true },
        { "https://LOCALHOST:1/", true },    { "http://127.0.0.2:5582/", false }, { "http://192.168.1.10:5582", false },
        { "http://my-mac.local:5582", false }, { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isLoopbackRcloneUrl(s(c.address)), c.loopback) << c.address;

    // Only the exact text "true" switches the mode on, with no trimming and no folding of case.
    // The bandwidth limit of a step differs: its blanks are trimmed.
    EXPECT_TRUE(batchStepExistingOnly({ { s("_existingOnly"), s("true") } }));
    EXPECT_FALSE(batchStepExistingOnly({ { s("_existingOnly"), s("True") } }));
    EXPECT_FALSE(batchStepExistingOnly({ { s("_existingOnly"), s(" true") } }));
    EXPECT_FALSE(batchStepExistingOnly({}));

    // A message that already names the mode loses just its "Exception: " prefix, while other
    // messages get the mode's name put in front.
    EXPECT_EQ(existingOnlyErrorText(s("Exception: Update existing files only needs rclone running on this computer")),
              s("Update existing files only needs rclone running on this computer"));
    EXPECT_EQ(existingOnlyErrorText(s("Failed to list the destination (HTTP 500).")),
              s("Update existing files only: Failed to list the destination (HTTP 500)."));
}

TEST(BatchExistingOnly, TheListIsPrivateLeavesOutLineBreaksAndIsRemovedWhole)
{
    // The list holds one path per line, so a name with a line break would be read as two entries,
    // "evil" and "other.txt". Such names are dropped whole, and the rest are written in UTF-8 in
    // the order given.
    const ExistingFilesList list = writeExistingFilesListFile(
        { s("a.txt"), s("sub/b.txt"), s("evil\nother.txt"), s("cr\rname"), s("ü ß.txt") });
    ASSERT_TRUE(QFileInfo(list.folder).isDir());
    EXPECT_TRUE(QFileInfo(list.folder).fileName().startsWith(s("cirrodesk_existing_")));
    EXPECT_EQ(QFileInfo(list.path).fileName(), s("files.txt"));
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Qt also reports separate bits for the current user, so the mask reduces the value to owner,
    // group and others before the comparison. The owner needs the execute bit to enter the folder.
    EXPECT_EQ(QFileInfo(list.folder).permissions() & (owner | others), owner);
    EXPECT_EQ(QFileInfo(list.path).permissions() & others, QFileDevice::Permissions());
    QFile file(list.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), s("a.txt\nsub/b.txt\nü ß.txt\n"));
    file.close();
    deleteExistingFilesList(list);
    EXPECT_FALSE(QFileInfo::exists(list.folder));

    // With nothing to list the file has no bytes, not even a lone line break, and it is removed
    // through the same call as a filled one.
    const ExistingFilesList empty = writeExistingFilesListFile({});
    EXPECT_EQ(QFileInfo(empty.path).size(), 0);
    deleteExistingFilesList(empty);
    EXPECT_FALSE(QFileInfo::exists(empty.folder));
}

// A daemon limit kept in memory that records every set.
struct BwScript {
    QString current = s("off");
    // Holds every rate that was asked for, refused ones included, in call order.
    QStringList sets;
    bool readFails = false;
    // Rates that bwScriptSet answers with an empty value, leaving current as it was.
    QSet<QString> refused;
};

// The script is taken by value so that the coroutine's frame shares ownership of it and a
// suspended read cannot outlive its data.
QCoro::Task<std::optional<QString>> bwScriptRead(std::shared_ptr<BwScript> script)
{
    if (script->readFails)
        co_return std::nullopt;
    co_return script->current;
}

QCoro::Task<std::optional<QString>> bwScriptSet(std::shared_ptr<BwScript> script, QString rate)
{
    // Recorded before the refusal check, so a test can see the attempt itself as well as what was
    // set again afterwards.
    script->sets.append(rate);
    if (script->refused.contains(rate))
        co_return std::nullopt;
    script->current = rate;
    co_return rate;
}

class BwLimitHolds : public ::testing::Test {
protected:
    BwLimitHolds()
    {
        // The lambdas capture the script and not the fixture, and hand it to a named coroutine
        // that keeps its own reference. The member initialisers have run by now, so the pointer is
        // already set.
        coordinator.read = [script = script] { return bwScriptRead(script); };
        coordinator.set = [script = script](QString rate) { return bwScriptSet(script, std::move(rate)); };
    }
    std::shared_ptr<BwScript> script = std::make_shared<BwScript>();
    BwLimitCoordinator coordinator;
};

TEST_F(BwLimitHolds, TheLatestHoldRulesAndTheDaemonLimitComesBackAfterTheLast)
{
    // Both orders start from 3M with holds of 10M and then 1M. If the newer one ends first, the
    // limit steps back to 10M and then to 3M. If the older one ends first, nothing is sent, since
    // 1M is still on top, and only the last release sets 3M.
    for (const bool newerEndsFirst : { false, true }) {
        SCOPED_TRACE(newerEndsFirst ? "1M ends first" : "10M ends first");
        // The coordinator is kept between the rounds. The new starting limit counts because a
        // first hold reads the daemon again once no holds are left.
        script->sets.clear();
        script->current = s("3M");
        const auto a = awaitTask(coordinator.acquire(s("10M")));
        const auto b = awaitTask(coordinator.acquire(s("1M")));
        ASSERT_TRUE(a && b);
        EXPECT_EQ(script->current, s("1M"));
        awaitTask(coordinator.release(newerEndsFirst ? *b : *a));
        EXPECT_EQ(script->current, newerEndsFirst ? s("10M") : s("1M"));
        awaitTask(coordinator.release(newerEndsFirst ? *a : *b));
        EXPECT_EQ(script->current, s("3M"));
        EXPECT_EQ(coordinator.holdCount(), 0);
        EXPECT_EQ(script->sets, newerEndsFirst ? QStringList({ s("10M"), s("1M"), s("10M"), s("3M") })
                                               : QStringList({ s("10M"), s("1M"), s("3M") }));
        // A hold released twice changes nothing.
        awaitTask(coordinator.release(*a));
        EXPECT_EQ(script->current, s("3M"));
    }
}

TEST_F(BwLimitHolds, FailedReadsAndSetsLeaveTheStepUnlimited)
{
    // Without the daemon's own limit there would be nothing to give back later, so a failed read
    // makes acquire return empty before it sets a rate.
    script->readFails = true;
    EXPECT_FALSE(awaitTask(coordinator.acquire(s("5M"))));
    EXPECT_TRUE(script->sets.isEmpty());
    // The next first hold reads afresh.
    script->readFails = false;
    const auto a = awaitTask(coordinator.acquire(s("5M")));
    ASSERT_TRUE(a);
    script->refused.insert(s("bogus"));
    EXPECT_FALSE(awaitTask(coordinator.acquire(s("bogus"))));
    // The limit of the hold on top is set again.
    EXPECT_EQ(script->sets, QStringList({ s("5M"), s("bogus"), s("5M") }));
    // One release is enough to return to "off", which shows that the refused rate left no hold
    // behind.
    awaitTask(coordinator.release(*a));
    EXPECT_EQ(script->current, s("off"));
}

QCoro::Task<int> bwThrowingWork()
{
    // The co_return below is not reached, but it makes this function a coroutine. The exception is
    // therefore kept in the task and comes out where the task is awaited, not at the call.
    throw std::runtime_error("step blew up");
    co_return 0;
}

QCoro::Task<int> bwPlainWork(std::shared_ptr<BwScript> script, QString* seen)
{
    *seen = script->current;
    co_return 7;
}

// Through the process-wide coordinator: the daemon's limit comes back also
// when the work throws, and a blank limit never touches the daemon.
TEST(BwLimitStepWork, TheLimitIsReleasedWhenTheWorkThrows)
{
    // This instance is shared by the whole process, so its read and set are saved here and put
    // back at the end. The checks in between are EXPECT, because a failed ASSERT would leave the
    // test before the restore.
    auto& coordinator = BwLimitCoordinator::instance();
    const auto savedRead = coordinator.read;
    const auto savedSet = coordinator.set;
    auto script = std::make_shared<BwScript>();
    coordinator.read = [script] { return bwScriptRead(script); };
    coordinator.set = [script](QString rate) { return bwScriptSet(script, std::move(rate)); };

    // The blanks around " 2M " are trimmed before the rate is sent, and "off" is the value the
    // script gave when the hold was taken.
    EXPECT_THROW(awaitTask(withStepBwLimit<int>({ { s("_bwLimit"), s(" 2M ") } }, [] { return bwThrowingWork(); })),
                 std::runtime_error);
    EXPECT_EQ(script->sets, QStringList({ s("2M"), s("off") }));
    EXPECT_EQ(coordinator.holdCount(), 0);

    QString seen;
    script->sets.clear();
    EXPECT_EQ(awaitTask(withStepBwLimit<int>({ { s("_bwLimit"), s("   ") } },
                                             [script, &seen] { return bwPlainWork(script, &seen); })),
              7);
    EXPECT_TRUE(script->sets.isEmpty());

    coordinator.read = savedRead;
    coordinator.set = savedSet;
}

TEST(BwLimitStepWork, OnlyALimitedLocalToLocalCopyStreamsItsDestination)
{
    // With all four flags on, the path gets a connection string whose no_clone option makes
    // rclone's local backend write the bytes instead of cloning the file, so there is a stream to
    // slow down. Turning off one of the last three flags, or a path with a drive letter, gives no
    // value.
    EXPECT_EQ(bwLimitedLocalDstFs(s("/Volumes/b"), true, true, true, true), s(":local,no_clone=true:/Volumes/b"));
    EXPECT_FALSE(bwLimitedLocalDstFs(s("/Volumes/b"), true, false, true, true));
    EXPECT_FALSE(bwLimitedLocalDstFs(s("/Volumes/b"), true, true, false, true));
    EXPECT_FALSE(bwLimitedLocalDstFs(s("/Volumes/b"), true, true, true, false));
    EXPECT_FALSE(bwLimitedLocalDstFs(s("C:/b"), true, true, true, true));
}

} // namespace
