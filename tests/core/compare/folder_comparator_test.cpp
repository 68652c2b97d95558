// The folder comparison against a real daemon over temporary trees, and
// through a forwarding proxy in front of it for listing failures, a stop
// during a listing and a newer rclone's capabilities.
#include "compare/compare_retrieving_notifier.h"
#include "compare/folder_comparator.h"
#include "rc/api_info.h"
#include "rc/api_listings.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_item.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/forwarding_rc_proxy.h"
#include "support/text.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using cirrodesk::test::s;
using json = nlohmann::ordered_json;

namespace {

// One row as text: "<type> <left name>|<right name>" with "-" for a
// missing side, and "!" after a row whose listing failed.
QString rowText(const CompareItem& row)
{
    static const char* const kTypes[] = { "copyToRight", "none", "copyToLeft", "equal", "notEqual" };
    QString text = QString::fromLatin1(kTypes[int(row.type)]) + QLatin1Char(' ')
        + (row.left ? row.left->Name : s("-")) + QLatin1Char('|') + (row.right ? row.right->Name : s("-"));
    if (row.hasError)
        text += QLatin1Char('!');
    return text;
}

struct CompareOutcome {
    QList<QStringList> batches;
    QList<CompareItem> rows;
    std::optional<QString> error;
};

QCoro::Task<CompareOutcome> collectComparison(FolderComparator* comparator, std::optional<QString> left,
                                              std::optional<QString> right, std::optional<QString> hashType)
{
    CompareOutcome outcome;
    try {
        QCoro::AsyncGenerator<QList<CompareItem>> stream = comparator->compareFolders(left, right, hashType);
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            QStringList batch;
            for (const CompareItem& row : *it) {
                batch.append(rowText(row));
                outcome.rows.append(row);
            }
            outcome.batches.append(batch);
            co_await ++it;
        }
    } catch (const FolderListingException& error) {
        outcome.error = error.toString();
    }
    co_return outcome;
}

class FolderComparatorTest : public test::ApiDaemonTest {
protected:
    void SetUp() override
    {
        test::ApiDaemonTest::SetUp();
        // Retries of a failed listing follow at once.
        API::ListingHooks::wait = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
        FetchRemoteList::setInstance(&list);
        ASSERT_TRUE(test::awaitTask(list.fetchAllRemoteDetails()));
    }
    void TearDown() override
    {
        FetchRemoteList::setInstance(nullptr);
        test::ApiDaemonTest::TearDown();
    }
    void put(const QString& root, const QString& path, const QByteArray& data)
    {
        writeFile(root + QLatin1Char('/') + path, data);
    }
    void folderOnly(const QString& root, const QString& path)
    {
        ASSERT_TRUE(QDir(root).mkpath(path));
    }
    CompareOutcome compare(FolderComparator& comparator, std::optional<QString> left, std::optional<QString> right,
                           std::optional<QString> hashType = std::nullopt)
    {
        return test::awaitTask(collectComparison(&comparator, std::move(left), std::move(right), std::move(hashType)));
    }

    FetchRemoteList list;
};

// Two trees on the local alias: three levels, a file against a folder of the
// same name, empty folders, a subtree on the right only and "photos" beside
// "photos2020"; every row and every batch exactly.
TEST_F(FolderComparatorTest, PairsTwoTreesIntoBatchesPerLevel)
{
    const QString root = daemon.localRoot();
    put(root, s("L/photos/same.txt"), "12345");
    put(root, s("R/photos/same.txt"), "12345");
    put(root, s("L/photos/size.txt"), "1");
    put(root, s("R/photos/size.txt"), "22");
    put(root, s("L/photos/leftonly.txt"), "x");
    put(root, s("R/photos/rightonly.txt"), "y");
    put(root, s("L/photos/clash"), "file on the left");
    put(root, s("R/photos/clash/inside.txt"), "z");
    put(root, s("L/photos/a/b/c/deep.txt"), "d");
    put(root, s("R/photos/a/b/c/deep.txt"), "d");
    folderOnly(root, s("L/photos/empty"));
    folderOnly(root, s("R/photos/empty"));
    put(root, s("R/photos/newtree/x/one.txt"), "1");
    put(root, s("L/photos2020/other.txt"), "o");

    FolderComparator comparator(s("local"), s("L/photos"), s("local"), s("R/photos"));
    const CompareOutcome outcome = compare(comparator, s("L/photos"), s("R/photos"));
    ASSERT_FALSE(outcome.error) << outcome.error->toStdString();

    // Listing order within a level is rclone's (by name); folders descend in
    // left order, then right-only folders in right order.
    const QList<QStringList> expected {
        { s("copyToRight clash|-"), s("copyToRight leftonly.txt|-"), s("equal same.txt|same.txt"),
          s("notEqual size.txt|size.txt"), s("copyToLeft -|rightonly.txt") },
        { s("none a/b/c|a/b/c"), s("equal deep.txt|deep.txt") },
        { s("none -|clash"), s("copyToLeft -|inside.txt") },
        { s("none -|newtree/x"), s("copyToLeft -|one.txt") },
    };
    EXPECT_EQ(outcome.batches, expected);
    EXPECT_TRUE(comparator.listingFailures().isEmpty());

    // Every row has its own identity from the moment it is made.
    QSet<quint64> ids;
    for (const CompareItem& row : outcome.rows)
        ids.insert(row.id);
    EXPECT_EQ(ids.size(), outcome.rows.size());
    EXPECT_FALSE(ids.contains(0));
    // A folder row keeps where it was found.
    const CompareItem& deepFolder = outcome.rows[5];
    ASSERT_TRUE(deepFolder.left && deepFolder.right);
    EXPECT_EQ(deepFolder.left->ParentPath, s("L/photos/a/b"));
    EXPECT_EQ(deepFolder.right->Path, s("R/photos/a/b/c"));
}

// Local folders named with a leading "/" (rclone lists them with or without
// it) and a base that is a text prefix of its neighbour ("photos" and
// "photos2020"): names are cut by whole segments.
TEST_F(FolderComparatorTest, CutsLocalPathsByWholeSegments)
{
    const QString root = daemon.localRoot();
    put(root, s("photos/a/b/c/x.txt"), "1");
    put(root, s("photos2020/a/b/c/x.txt"), "22");

    FolderComparator comparator(s("/"), root + s("/photos"), s("/"), root + s("/photos2020"));
    const CompareOutcome outcome = compare(comparator, root + s("/photos"), root + s("/photos2020"));
    ASSERT_FALSE(outcome.error) << outcome.error->toStdString();
    const QList<QStringList> expected { { s("none a/b/c|a/b/c"), s("notEqual x.txt|x.txt") } };
    EXPECT_EQ(outcome.batches, expected);

    EXPECT_EQ(compareRelativePath(s("photos2020/x"), s("photos")), s("photos2020/x"));
    EXPECT_EQ(compareRelativePath(s("tmp/d/photos/a/b"), s("/tmp/d/photos/")), s("a/b"));
    EXPECT_EQ(compareRelativePath(s("/tmp/d/photos/a/b"), s("tmp//d/photos")), s("a/b"));
    EXPECT_EQ(compareRelativePath(s("a/b"), QString()), s("a/b"));
}

// With a hash type the listing carries hashes: same size, other bytes differ.
TEST_F(FolderComparatorTest, HashTypeTellsSameSizedFilesApart)
{
    const QString root = daemon.localRoot();
    put(root, s("L/f.txt"), "aaaa");
    put(root, s("R/f.txt"), "bbbb");
    put(root, s("L/g.txt"), "same");
    put(root, s("R/g.txt"), "same");

    FolderComparator comparator(s("local"), s("L"), s("local"), s("R"));
    const QList<QStringList> withoutHash { { s("equal f.txt|f.txt"), s("equal g.txt|g.txt") } };
    EXPECT_EQ(compare(comparator, s("L"), s("R")).batches, withoutHash);
    const CompareOutcome hashed = compare(comparator, s("L"), s("R"), s("md5"));
    const QList<QStringList> withHash { { s("notEqual f.txt|f.txt"), s("equal g.txt|g.txt") } };
    EXPECT_EQ(hashed.batches, withHash);
    ASSERT_TRUE(hashed.rows[1].left->Hash);
    EXPECT_EQ(hashed.rows[1].left->Hash, hashed.rows[1].right->Hash);
    EXPECT_NE(hashed.rows[0].left->Hash, hashed.rows[0].right->Hash);
}

// The rules of a row's type, on entries made by hand.
TEST(CompareItemTypeTest, NameSizeAndHashDecide)
{
    const auto entry = [](const char* name, qint64 size, std::optional<QString> hash, bool dir = false) {
        CompactFileItem item;
        item.Name = s(name);
        item.Size = size;
        item.Hash = std::move(hash);
        item.IsDir = dir;
        item.ModTime = QString::number(size);
        return item;
    };
    struct Case {
        std::optional<CompactFileItem> left;
        std::optional<CompactFileItem> right;
        bool isDir;
        FileComparisonType type;
    };
    const QList<Case> cases {
        { entry("a", 1, std::nullopt), std::nullopt, false, FileComparisonType::copyToRight },
        { std::nullopt, entry("a", 1, std::nullopt), false, FileComparisonType::copyToLeft },
        { entry("a", 1, std::nullopt), entry("a", 1, std::nullopt), false, FileComparisonType::equal },
        { entry("a", 1, s("h")), entry("a", 1, std::nullopt), false, FileComparisonType::notEqual },
        { entry("a", 1, s("h")), entry("a", 1, s("h")), false, FileComparisonType::equal },
        { entry("a", 1, s("h")), entry("a", 2, s("h")), false, FileComparisonType::notEqual },
        { entry("a", 1, std::nullopt, true), entry("a", 1, std::nullopt, true), true, FileComparisonType::none },
        { std::nullopt, entry("a", 1, std::nullopt, true), true, FileComparisonType::none },
    };
    for (const Case& c : cases) {
        const CompareItem row(c.left, c.right, c.isDir);
        EXPECT_EQ(row.type, c.type) << rowText(row).toStdString();
    }
    CompareItem folder(std::nullopt, entry("d", -1, std::nullopt, true), true);
    EXPECT_FALSE(keepCompareBatch(folder));
    folder.hasError = true;
    EXPECT_TRUE(keepCompareBatch(folder));
    EXPECT_TRUE(keepCompareBatch(CompareItem(entry("a", 1, std::nullopt), std::nullopt)));
}

// The hash choice against the daemon's own capabilities: two local disks,
// a local disk and the memory backend, memory and crypt.
TEST_F(FolderComparatorTest, ChoosesHashFromTheDaemonsCapabilities)
{
    ASSERT_TRUE(list.getRemoteItem(s("mem")) && list.getRemoteItem(s("secret")));
    const RemoteItem localDisk = *list.getRemoteItem(s("/"));
    ASSERT_TRUE(localDisk.isLocal);
    const RemoteItem memory = *list.getRemoteItem(s("mem"));
    const RemoteItem crypt = *list.getRemoteItem(s("secret"));
    EXPECT_EQ(test::awaitTask(hashTypeForCompare(localDisk, localDisk)), std::optional<QString>(s("crc32")));
    EXPECT_EQ(test::awaitTask(hashTypeForCompare(localDisk, memory)), std::optional<QString>(s("md5")));
    EXPECT_EQ(test::awaitTask(hashTypeForCompare(memory, crypt)), std::nullopt);
}

TEST(CompareHashChoiceTest, RulesOnKnownLists)
{
    const QStringList md5sha1 { s("md5"), s("sha1") };
    const QStringList sha1md5 { s("sha1"), s("md5") };
    EXPECT_EQ(chooseCompareHash(true, {}, false, md5sha1), std::optional<QString>(s("md5")));
    EXPECT_EQ(chooseCompareHash(false, md5sha1, true, {}), std::optional<QString>(s("md5")));
    EXPECT_EQ(chooseCompareHash(false, { s("sha1"), s("crc32") }, true, {}), std::optional<QString>(s("crc32")));
    EXPECT_EQ(chooseCompareHash(true, {}, false, {}), std::nullopt);
    EXPECT_EQ(chooseCompareHash(false, md5sha1, false, sha1md5), std::optional<QString>(s("md5")));
    EXPECT_EQ(chooseCompareHash(false, { s("sha1") }, false, { s("md5") }), std::nullopt);
    EXPECT_EQ(chooseCompareHash(false, { s("sha1"), s("crc32") }, false, { s("crc32"), s("sha1") }),
              std::optional<QString>(s("crc32")));
    EXPECT_EQ(chooseCompareHash(false, { s("whirlpool"), s("sha1") }, false, { s("sha1"), s("whirlpool") }),
              std::optional<QString>(s("whirlpool")));
    EXPECT_EQ(chooseCompareHash(false, {}, false, md5sha1), std::nullopt);
}

// The daemon's folder size feeds the expected-file counter through the hook.
TEST_F(FolderComparatorTest, FolderSizesFeedTheExpectedFileCount)
{
    CompareRetrievingNotifier counter;
    CompareRetrievingNotifier::setInstance(&counter);
    API::addCompareFileCount = [](QPointer<QObject>, qint64 count) {
        CompareRetrievingNotifier::instance().addFileCount(count);
    };
    const QString root = daemon.localRoot();
    put(root, s("count/a.txt"), "1");
    put(root, s("count/b/c.txt"), "2");
    test::awaitTask(API::getTotalSize(s("local:count"), QPointer<QObject>(&view)));
    test::awaitTask(API::getTotalSize(s("local:count/b"), QPointer<QObject>(&view)));
    EXPECT_EQ(counter.value(), 3);
    counter.clearValue();
    EXPECT_EQ(counter.value(), 0);
    CompareRetrievingNotifier::setInstance(nullptr);
}

// The proxy between the application and the daemon.
class FolderComparatorProxyTest : public FolderComparatorTest {
protected:
    void SetUp() override
    {
        FolderComparatorTest::SetUp();
        ASSERT_TRUE(proxy.listen());
        select(proxy.url(), daemon.user(), daemon.password());
        ASSERT_TRUE(test::awaitTask(list.fetchAllRemoteDetails(true)));
        proxy.clearRequests();
    }
    static bool isListingOf(const test::FakeHttpServer::Request& request, const char* remote)
    {
        if (request.path != s("/operations/list"))
            return false;
        const json body = request.json();
        return body.is_object() && body.value("remote", std::string()) == remote;
    }
    static test::FakeHttpServer::Response failure()
    {
        return test::FakeHttpServer::Response::json({ { "error", "simulated listing failure" } }, 500);
    }
    int listingsSent() const { return int(proxy.requestsTo(s("/operations/list")).size()); }

    test::ForwardingRcProxy proxy { daemon };
};

TEST_F(FolderComparatorProxyTest, SubfolderThatCannotBeListedIsSkipped)
{
    const QString root = daemon.localRoot();
    put(root, s("L/top.txt"), "t");
    put(root, s("L/bad/x.txt"), "x");
    put(root, s("R/bad/x.txt"), "x");
    put(root, s("L/good/y.txt"), "y");
    proxy.setRule([](const test::FakeHttpServer::Request& request) -> std::optional<test::ForwardingRcProxy::Decision> {
        if (isListingOf(request, "R/bad"))
            return test::ForwardingRcProxy::Decision { failure(), false };
        return std::nullopt;
    });

    FolderComparator comparator(s("local"), s("L"), s("local"), s("R"));
    const CompareOutcome outcome = compare(comparator, s("L"), s("R"));
    ASSERT_FALSE(outcome.error);
    const QList<QStringList> expected {
        { s("copyToRight top.txt|-") },
        { s("none bad|bad!") },
        { s("none good|-"), s("copyToRight y.txt|-") },
    };
    EXPECT_EQ(outcome.batches, expected);
    ASSERT_EQ(comparator.listingFailures().size(), 1);
    EXPECT_EQ(comparator.listingFailures().first().location(), s("local:R/bad"));
    EXPECT_TRUE(comparator.listingFailures().first().reason.value_or(QString()).contains(s("simulated listing failure")));
}

TEST_F(FolderComparatorProxyTest, TopFolderThatCannotBeListedEmitsNothing)
{
    const QString root = daemon.localRoot();
    put(root, s("L/a.txt"), "a");
    put(root, s("R/a.txt"), "a");
    proxy.setRule([](const test::FakeHttpServer::Request& request) -> std::optional<test::ForwardingRcProxy::Decision> {
        if (isListingOf(request, "R"))
            return test::ForwardingRcProxy::Decision { failure(), false };
        return std::nullopt;
    });
    FolderComparator comparator(s("local"), s("L"), s("local"), s("R"));
    const CompareOutcome outcome = compare(comparator, s("L"), s("R"));
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->startsWith(s("FolderListingException(local:R, "))) << outcome.error->toStdString();
    EXPECT_TRUE(outcome.batches.isEmpty());
    EXPECT_TRUE(comparator.listingFailures().isEmpty());
}

TEST_F(FolderComparatorProxyTest, StopDuringAListingSendsNothingAfterIt)
{
    const QString root = daemon.localRoot();
    put(root, s("L/a/x.txt"), "a");
    put(root, s("R/a/x.txt"), "a");
    put(root, s("L/b/y.txt"), "b");
    proxy.setRule([](const test::FakeHttpServer::Request& request) -> std::optional<test::ForwardingRcProxy::Decision> {
        if (isListingOf(request, "R"))
            return test::ForwardingRcProxy::Decision { std::nullopt, true };
        return std::nullopt;
    });
    FolderComparator comparator(s("local"), s("L"), s("local"), s("R"));
    QCoro::Task<CompareOutcome> running = collectComparison(&comparator, s("L"), s("R"), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([this] { return proxy.heldCount() == 1; }));
    const int sentBeforeStop = listingsSent();
    comparator.stop();
    proxy.releaseHeld();
    const CompareOutcome outcome = test::awaitTask(std::move(running));
    EXPECT_FALSE(outcome.error);
    EXPECT_TRUE(outcome.batches.isEmpty());
    EXPECT_EQ(listingsSent(), sentBeforeStop);
    // reset() lets the next comparison run in full.
    proxy.setRule({});
    comparator.reset();
    EXPECT_EQ(compare(comparator, s("L"), s("R")).batches.size(), 2);
}

// The next subfolders are listed while one is compared; a comparison that
// was stopped leaves none of those listings to the next one, which sees the
// folders as they are then.
TEST_F(FolderComparatorProxyTest, ListingsStartedAheadDoNotOutliveAStop)
{
    const QString root = daemon.localRoot();
    for (const char* folder : { "a", "b", "c", "d", "e" }) {
        put(root, s("L/") + s(folder) + s("/x.txt"), "x");
        put(root, s("R/") + s(folder) + s("/x.txt"), "x");
    }
    proxy.setRule([](const test::FakeHttpServer::Request& request) -> std::optional<test::ForwardingRcProxy::Decision> {
        if (isListingOf(request, "R/c"))
            return test::ForwardingRcProxy::Decision { std::nullopt, true };
        return std::nullopt;
    });
    FolderComparator comparator(s("local"), s("L"), s("local"), s("R"));
    QCoro::Task<CompareOutcome> running = collectComparison(&comparator, s("L"), s("R"), std::nullopt);
    // R/c is asked for before its turn, with the folders after it.
    ASSERT_TRUE(QTest::qWaitFor([this] { return proxy.heldCount() == 1; }));
    ASSERT_TRUE(QTest::qWaitFor([this] {
        for (const auto& request : proxy.requestsTo(s("/operations/list")))
            if (isListingOf(request, "L/d"))
                return true;
        return false;
    }));
    comparator.stop();
    put(root, s("L/d/new.txt"), "n");
    proxy.releaseHeld();
    test::awaitTask(std::move(running));

    proxy.setRule({});
    comparator.reset();
    const CompareOutcome outcome = compare(comparator, s("L"), s("R"));
    ASSERT_FALSE(outcome.error);
    ASSERT_EQ(outcome.batches.size(), 5);
    EXPECT_EQ(outcome.batches[3], (QStringList { s("none d|d"), s("copyToRight new.txt|-"), s("equal x.txt|x.txt") }));
}

// A newer daemon lists more hash types, in its own order.
TEST_F(FolderComparatorProxyTest, HashChoiceReadsANewerDaemonsLists)
{
    proxy.setRule([](const test::FakeHttpServer::Request& request) -> std::optional<test::ForwardingRcProxy::Decision> {
        if (request.path != s("/operations/fsinfo"))
            return std::nullopt;
        const std::string fs = request.json().value("fs", std::string());
        json hashes;
        if (fs == "mem:")
            hashes = { "md5", "sha1", "whirlpool", "sha256", "sha512", "blake3", "xxh3", "xxh128" };
        else if (fs == "secret:")
            hashes = { "whirlpool", "sha1" };
        else
            hashes = json::array();
        return test::ForwardingRcProxy::Decision {
            test::FakeHttpServer::Response::json({ { "Name", fs }, { "Root", "" }, { "Hashes", hashes },
                                                   { "Precision", 1 }, { "Features", json::object() } }),
            false };
    });
    ASSERT_TRUE(list.getRemoteItem(s("mem")) && list.getRemoteItem(s("secret")));
    const RemoteItem localDisk = *list.getRemoteItem(s("/"));
    const RemoteItem memory = *list.getRemoteItem(s("mem"));
    const RemoteItem crypt = *list.getRemoteItem(s("secret"));
    EXPECT_EQ(test::awaitTask(hashTypeForCompare(localDisk, memory)), std::optional<QString>(s("md5")));
    // No crc32 or md5 on both sides: the first of the left list the right has.
    EXPECT_EQ(test::awaitTask(hashTypeForCompare(memory, crypt)), std::optional<QString>(s("sha1")));
    EXPECT_EQ(test::awaitTask(hashTypeForCompare(crypt, memory)), std::optional<QString>(s("whirlpool")));
    EXPECT_EQ(proxy.requestsTo(s("/operations/fsinfo")).size(), 2);
}

} // namespace
