// A compare session against a real daemon over temporary trees, through a
// forwarding proxy that counts (and may hold) what the session asks: the
// counts of a run, the exclude rules, the refusals that list nothing, a stop,
// a new folder for a side, late expected counts, and which rows the display
// toggles show.
#include "base/preferences.h"
#include "compare/compare_retrieving_notifier.h"
#include "compare/compare_session.h"
#include "compare/filter_settings_notifier.h"
#include "rc/api_info.h"
#include "rc/api_listings.h"
#include "remotes/fetch_remote_list.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/forwarding_rc_proxy.h"
#include "support/text.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

class CompareSessionTest : public test::ApiDaemonTest {
protected:
    void SetUp() override
    {
        test::ApiDaemonTest::SetUp();
        // The process-wide preferences outlive a test: start without toggles.
        CompareDisplayToggles {}.save();
        API::ListingHooks::wait = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
        savedCount = API::addCompareFileCount.function();
        API::addCompareFileCount = [this](QPointer<QObject>, qint64 count) { counter.addFileCount(count); };
        CompareRetrievingNotifier::setInstance(&counter);
        FilterSettingsNotifier::setInstance(&filters);
        filters.clearFilters();
        FetchRemoteList::setInstance(&list);
        ASSERT_TRUE(proxy.listen());
        select(proxy.url(), daemon.user(), daemon.password());
        ASSERT_TRUE(test::awaitTask(list.fetchAllRemoteDetails(true)));
        proxy.clearRequests();
    }
    void TearDown() override
    {
        FetchRemoteList::setInstance(nullptr);
        FilterSettingsNotifier::setInstance(nullptr);
        CompareRetrievingNotifier::setInstance(nullptr);
        API::addCompareFileCount = savedCount;
        CompareDisplayToggles {}.save();
        test::ApiDaemonTest::TearDown();
    }
    void put(const QString& path, const QByteArray& data) { writeFile(daemon.localRoot() + QLatin1Char('/') + path, data); }
    void run(CompareSession& session) { test::awaitTask(session.startComparison()); }
    int sent(const char* command) const { return int(proxy.requestsTo(QString::fromLatin1(command)).size()); }
    // "L" and "R" under local:, with changes in two folders.
    void twoTrees()
    {
        put(s("L/same.txt"), "12345");
        put(s("R/same.txt"), "12345");
        put(s("L/top-left.txt"), "x");
        put(s("L/a/one.txt"), "1");
        put(s("R/a/one.txt"), "22");
        put(s("L/a/left.bin"), "abc");
        put(s("R/b/right1.txt"), "r");
        put(s("R/b/right2.txt"), "rr");
        put(s("R/b/right3.txt"), "rrr");
        put(s("L/c/eq.txt"), "e");
        put(s("R/c/eq.txt"), "e");
        ASSERT_TRUE(QDir(daemon.localRoot()).mkpath(s("L/c/onlysub/deeper")));
    }

    CompareRetrievingNotifier counter;
    FilterSettingsNotifier filters;
    FetchRemoteList list;
    test::ForwardingRcProxy proxy { daemon };
    std::function<void(QPointer<QObject>, qint64)> savedCount;
};

QStringList shownNames(const CompareSession& session)
{
    QStringList names;
    for (int i = 0; i < session.shownCount(); ++i) {
        const CompareItem* row = session.shownItem(i);
        names.append(row->left ? row->left->Name : row->right->Name);
    }
    return names;
}

// Both sides counted, the changes per folder ranked, the expected count
// asked with each side's full rclone path, and the summary.
TEST_F(CompareSessionTest, RunCountsTwoTreesAndRanksTheirChangedFolders)
{
    twoTrees();
    CompareSession session(s("local:"), s("L"), s("local"), s("R"));
    QSignalSpy completed(&session, &CompareSession::completed);
    run(session);

    const CompareCounts& c = session.counts();
    EXPECT_EQ(c.leftFileCount, 5);
    EXPECT_EQ(c.rightFileCount, 6);
    // Folders without files of their own (c/onlysub) bring no row.
    EXPECT_EQ(c.leftFolderCount, 2);
    EXPECT_EQ(c.rightFolderCount, 3);
    EXPECT_EQ(c.leftTotalSize, 5 + 1 + 1 + 3 + 1);
    EXPECT_EQ(c.rightTotalSize, 5 + 2 + 1 + 2 + 3 + 1);
    EXPECT_EQ(c.leftChangedCount, 3);  // top-left, a/one (differs), a/left.bin
    EXPECT_EQ(c.rightChangedCount, 4); // a/one, three in b
    EXPECT_FALSE(session.isComparing());

    ASSERT_EQ(completed.size(), 1);
    const auto summary = completed.at(0).at(0).value<CompareSummary>();
    EXPECT_EQ(summary.leftOnly, 2);
    EXPECT_EQ(summary.rightOnly, 3);
    EXPECT_EQ(summary.different, 1);
    EXPECT_EQ(summary.identical, 2);

    // b has three changed files, a two; the file at the top counts in none.
    const QList<CompareFolderRank>& byCount = session.foldersByChangedCount();
    ASSERT_EQ(byCount.size(), 2);
    EXPECT_EQ(session.itemById(byCount[0].rowId)->left->Name, s("a"));
    EXPECT_EQ(byCount[0].value, 2);
    EXPECT_EQ(session.itemById(byCount[1].rowId)->right->Name, s("b"));
    EXPECT_EQ(byCount[1].value, 3);
    const QList<CompareFolderRank>& bySize = session.foldersByChangedSize();
    ASSERT_EQ(bySize.size(), 2);
    EXPECT_EQ(bySize[0].value, 4); // a: one.txt (left 1) + left.bin (3)
    EXPECT_EQ(bySize[1].value, 6);

    // The expected counts: operations/size for "local:L" and "local:R".
    ASSERT_TRUE(QTest::qWaitFor([this] { return counter.value() == 11; }, 20000)) << counter.value();
    QStringList sizeFs;
    for (const auto& request : proxy.requestsTo(s("/operations/size")))
        sizeFs.append(QString::fromStdString(request.json().value("fs", std::string())));
    sizeFs.sort();
    EXPECT_EQ(sizeFs, (QStringList { s("local:L"), s("local:R") }));
    EXPECT_EQ(session.leftExtensionStats().value(s("txt")), 4);
    EXPECT_EQ(session.leftExtensionStats().value(s("bin")), 1);
    const QMap<QString, int> rightExtensions = session.rightExtensionStats();
    EXPECT_EQ(rightExtensions, (QMap<QString, int> { { s("txt"), 6 } }));

    // A second run over the same trees counts afresh: nothing of the first
    // run is added to its statistics or its rankings.
    run(session);
    EXPECT_EQ(session.leftExtensionStats().value(s("txt")), 4);
    EXPECT_EQ(session.leftExtensionStats().value(s("bin")), 1);
    EXPECT_EQ(session.rightExtensionStats(), rightExtensions);
    EXPECT_EQ(session.foldersByChangedCount().size(), 2);
    EXPECT_EQ(session.foldersByChangedSize().size(), 2);
}

// "-*.tmp" and a limit of 1 MB: a file of exactly 1 MB stays, one byte more
// is left out, and a pair left out counts two.
TEST_F(CompareSessionTest, ExcludeRulesAndSizeLimitFilterRows)
{
    put(s("L/keep.bin"), QByteArray(1048576, 'k'));
    put(s("L/big.bin"), QByteArray(1048577, 'b'));
    put(s("L/skip.tmp"), "t");
    put(s("R/skip.tmp"), "t");
    put(s("L/small.txt"), "s");
    filters.addFilter({ ExcludeRuleType::customRule, s("*.tmp"), true, 0 });
    filters.addFilter({ ExcludeRuleType::customRule, s("*.txt"), false, 0 }); // unchecked: no rule
    filters.addFilter({ ExcludeRuleType::maxSize, QString(), true, 1 });
    filters.saveFilters();

    CompareSession session(s("local"), s("L"), s("local"), s("R"));
    run(session);
    QStringList names = shownNames(session);
    names.sort();
    EXPECT_EQ(names, (QStringList { s("keep.bin"), s("small.txt") }));
    EXPECT_EQ(session.counts().excludedCount, 3);
    EXPECT_EQ(session.counts().leftFileCount, 2);
}

struct RefusalCase {
    const char* name;
    QString leftRemote;
    QString leftPath;
    QString rightRemote;
    QString rightPath;
    CompareRefusal refusal;
};

class CompareSessionRefusalTest : public CompareSessionTest, public ::testing::WithParamInterface<RefusalCase> {};

// The same folder written differently, one inside the other, or reached
// through the alias on the other side: refused, and neither a listing nor
// a size request reaches the daemon.
TEST_P(CompareSessionRefusalTest, SameOrNestedFolderSendsNoListing)
{
    put(s("A/b/file.txt"), "f");
    const RefusalCase& c = GetParam();
    // "local" is an alias of <root>/local, so "/" + that folder is the same.
    const auto expand = [this](QString text) { return text.replace(s("<root>"), daemon.localRoot()); };
    CompareSession session(c.leftRemote, expand(c.leftPath), c.rightRemote, expand(c.rightPath));
    QSignalSpy refused(&session, &CompareSession::refused);
    QSignalSpy completed(&session, &CompareSession::completed);
    run(session);
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused.at(0).at(0).value<CompareRefusal>(), c.refusal);
    EXPECT_FALSE(session.isComparing());
    EXPECT_EQ(completed.size(), 0);
    EXPECT_EQ(sent("/operations/list"), 0);
    EXPECT_EQ(sent("/operations/size"), 0);
    EXPECT_TRUE(session.compareItems().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, CompareSessionRefusalTest,
    ::testing::Values(
        RefusalCase { "IdenticalText", s("local"), s("A"), s("local:"), s("A"), CompareRefusal::sameFolder },
        RefusalCase { "TrailingSlash", s("local"), s("A/"), s("local"), s("A"), CompareRefusal::sameFolder },
        RefusalCase { "LeadingSlash", s("local"), s("/A"), s("local"), s("A"), CompareRefusal::sameFolder },
        RefusalCase { "DotPrefix", s("local"), s("./A"), s("local"), s("A"), CompareRefusal::sameFolder },
        RefusalCase { "DoubleSlash", s("local"), s("A//b"), s("local"), s("A/b"), CompareRefusal::sameFolder },
        RefusalCase { "RightInsideLeft", s("local"), s("A"), s("local"), s("A/b"), CompareRefusal::nestedFolders },
        RefusalCase { "LeftInsideRight", s("local"), s("A/b"), s("local"), s(""), CompareRefusal::nestedFolders },
        RefusalCase { "AliasOfTheOtherSide", s("local"), s("A"), s("/"), s("<root>/A"), CompareRefusal::sameFolder },
        RefusalCase { "AliasInsideTheOtherSide", s("/"), s("<root>"), s("local"), s("A/b"),
                      CompareRefusal::nestedFolders }),
    [](const auto& info) { return std::string(info.param.name); });

// A saved pattern that is no valid glob ends the run before any listing,
// with the pattern's error; the session can run again afterwards.
TEST_F(CompareSessionTest, InvalidSavedRuleEndsTheRunWithItsError)
{
    put(s("L/x.txt"), "x");
    put(s("R/y.txt"), "y");
    filters.addFilter({ ExcludeRuleType::customRule, s("[unclosed"), true, 0 });
    filters.saveFilters();
    CompareSession session(s("local"), s("L"), s("local"), s("R"));
    QSignalSpy refused(&session, &CompareSession::refused);
    run(session);
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused.at(0).at(0).value<CompareRefusal>(), CompareRefusal::invalidRule);
    EXPECT_FALSE(refused.at(0).at(1).toString().isEmpty());
    EXPECT_FALSE(session.isComparing());
    EXPECT_EQ(sent("/operations/list"), 0);

    filters.clearFilters();
    run(session);
    EXPECT_EQ(session.counts().leftFileCount, 1);
}

// A saved rule that cannot be read (a size past any integer, a text that is
// no JSON) ends the run as an invalid pattern does, naming the rule; the
// rules that can be read stay loaded.
TEST_F(CompareSessionTest, UnreadableSavedRuleEndsTheRunAndTheOthersStay)
{
    put(s("L/x.txt"), "x");
    put(s("R/y.txt"), "y");
    const QString hugeSize
        = s(R"({"type":"maxSize","rule":"maxSize","isChecked":true,"size":12345678901234567890123456789012345678901234567890123456789012345678901234567890})");
    struct Case {
        const char* name;
        QStringList saved;
        QString readable;
    };
    const Case cases[] = {
        { "HugeSizeBesideAnInvalidPattern",
          { s(R"({"type":"customRule","rule":"[unclosed","isChecked":true,"size":0})"), hugeSize }, s("[unclosed") },
        { "NoJsonBesideAGoodPattern",
          { s(R"({"type":"customRule","rule":"*.tmp","isChecked":true,"size":0})"), s("{not json") }, s("*.tmp") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Preferences::instance().setStringList(s("excludedFilters"), c.saved);
        CompareSession session(s("local"), s("L"), s("local"), s("R"));
        QSignalSpy refused(&session, &CompareSession::refused);
        QSignalSpy completed(&session, &CompareSession::completed);
        run(session);
        ASSERT_EQ(refused.size(), 1);
        EXPECT_EQ(refused.at(0).at(0).value<CompareRefusal>(), CompareRefusal::invalidRule);
        EXPECT_TRUE(refused.at(0).at(1).toString().startsWith(c.saved.at(1) + s(": ")))
            << refused.at(0).at(1).toString().toStdString();
        EXPECT_EQ(completed.size(), 0);
        EXPECT_EQ(sent("/operations/list"), 0);
        ASSERT_EQ(filters.filters().size(), 1);
        EXPECT_EQ(filters.filters().first().rule, c.readable);
    }
}

// A fault that is no listing failure (here a listing hook that throws on
// the third folder) ends the run failed with its reason: no summary, and no
// rows of the half-done run are left to act on.
TEST_F(CompareSessionTest, AFaultEndsTheRunFailedWithItsReason)
{
    twoTrees();
    const auto savedTargets = API::ListingHooks::signInTargetsOf.function();
    int listed = 0;
    API::ListingHooks::signInTargetsOf = [&listed](const QString&) -> QStringList {
        if (++listed == 3)
            throw std::runtime_error("the listing hook broke");
        return {};
    };
    CompareSession session(s("local"), s("L"), s("local"), s("R"));
    QSignalSpy failed(&session, &CompareSession::failed);
    QSignalSpy completed(&session, &CompareSession::completed);
    QSignalSpy finished(&session, &CompareSession::finished);
    run(session);
    API::ListingHooks::signInTargetsOf = savedTargets;
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), s("the listing hook broke"));
    EXPECT_EQ(completed.size(), 0);
    EXPECT_EQ(finished.size(), 1);
    EXPECT_FALSE(session.isComparing());
    EXPECT_TRUE(session.compareItems().isEmpty());
    EXPECT_EQ(session.shownCount(), 0);
}

// With hashes on, a remote that is not in the list ends the run with its
// name, before any listing.
TEST_F(CompareSessionTest, UnknownRemoteWithHashesEndsTheRun)
{
    CompareSession session(s("local"), s("L"), s("nosuchremote"), s(""));
    session.setUseHashes(true);
    QSignalSpy refused(&session, &CompareSession::refused);
    run(session);
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused.at(0).at(0).value<CompareRefusal>(), CompareRefusal::remoteNotFound);
    EXPECT_EQ(refused.at(0).at(1).toString(), s("nosuchremote"));
    EXPECT_EQ(sent("/operations/list"), 0);
}

// Stop while a listing is held: the run ends without summary and without
// the listing-failed dialog, keeping the rows it had.
TEST_F(CompareSessionTest, StopEndsWithoutSummary)
{
    twoTrees();
    proxy.setRule([](const test::FakeHttpServer::Request& request) -> std::optional<test::ForwardingRcProxy::Decision> {
        if (request.path == s("/operations/list") && request.json().value("remote", std::string()) == "R/b")
            return test::ForwardingRcProxy::Decision { std::nullopt, true };
        return std::nullopt;
    });
    CompareSession session(s("local"), s("L"), s("local"), s("R"));
    QSignalSpy completed(&session, &CompareSession::completed);
    QSignalSpy failed(&session, &CompareSession::listingFailed);
    QSignalSpy finished(&session, &CompareSession::finished);
    QCoro::Task<void> task = session.startComparison();
    ASSERT_TRUE(QTest::qWaitFor([this] { return proxy.heldCount() == 1; }, 20000));
    const int rowsBefore = int(session.compareItems().size());
    EXPECT_GT(rowsBefore, 0);
    session.stopComparison();
    EXPECT_FALSE(session.isComparing());
    proxy.releaseHeld();
    test::awaitTask(std::move(task));
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(completed.size(), 0);
    EXPECT_EQ(failed.size(), 0);
    EXPECT_EQ(int(session.compareItems().size()), rowsBefore);
}

// A new folder for a side empties every row, count and ranking at once and
// ends the old run: nothing of the old folder can be acted on afterwards.
TEST_F(CompareSessionTest, NewFolderForASideClearsTheRows)
{
    twoTrees();
    CompareSession session(s("local"), s("L"), s("local"), s("R"));
    run(session);
    ASSERT_GT(session.shownCount(), 0);
    session.selection().tap(session.shownIds(), 0, {});
    QSignalSpy cleared(&session, &CompareSession::rowsCleared);
    session.setSide(false, s("local:"), s("L/a"));
    EXPECT_EQ(cleared.size(), 1);
    EXPECT_EQ(session.shownCount(), 0);
    EXPECT_TRUE(session.compareItems().isEmpty());
    EXPECT_TRUE(session.selection().isEmpty());
    EXPECT_EQ(session.selection().anchor(), std::nullopt);
    EXPECT_TRUE(session.foldersByChangedCount().isEmpty());
    EXPECT_EQ(session.counts().leftFileCount, 0);
    EXPECT_EQ(session.rightRemote(), s("local"));
    EXPECT_EQ(session.rightPath(), s("L/a"));
}

// The answers to the first run's size requests arrive after a second run
// started: they are dropped, only the second run's count remains.
TEST_F(CompareSessionTest, LateExpectedCountsOfAnEarlierRunAreDropped)
{
    twoTrees();
    bool holdSizes = true;
    proxy.setRule([&holdSizes](const test::FakeHttpServer::Request& request)
                      -> std::optional<test::ForwardingRcProxy::Decision> {
        if (holdSizes && request.path == s("/operations/size"))
            return test::ForwardingRcProxy::Decision { std::nullopt, true };
        return std::nullopt;
    });
    CompareSession session(s("local"), s("L"), s("local"), s("R"));
    run(session);
    ASSERT_TRUE(QTest::qWaitFor([this] { return proxy.heldCount() == 2; }, 20000));
    holdSizes = false;
    run(session);
    ASSERT_TRUE(QTest::qWaitFor([this] { return counter.value() == 11; }, 20000));
    proxy.releaseHeld();
    ASSERT_TRUE(QTest::qWaitFor([this] { return sent("/operations/size") == 4 && proxy.heldCount() == 0; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([this] { return proxy.forwardingCount() == 0; }, 20000));
    // Quiet period: the released answers reach the session in this time.
    QTest::qWait(500);
    EXPECT_EQ(counter.value(), 11);
}

// After a toggle only the chosen kinds are shown, and a folder row only
// when a shown file lies directly in it; the selection keeps its rows.
TEST_F(CompareSessionTest, TogglesShowKindsAndTheFoldersHoldingThem)
{
    twoTrees();
    Preferences::instance().setBool(s("isShowDelete"), true);
    CompareSession session(s("local"), s("L"), s("local"), s("R"));
    session.setToggles(CompareDisplayToggles::load());
    run(session);
    EXPECT_EQ(session.shownCount(), int(session.compareItems().size()));
    // Select the not-equal row "one.txt".
    int onePosition = -1;
    for (int i = 0; i < session.shownCount(); ++i) {
        if (session.shownItem(i)->left && session.shownItem(i)->left->Name == s("one.txt"))
            onePosition = i;
    }
    ASSERT_GE(onePosition, 0);
    session.selection().tap(session.shownIds(), onePosition, {});

    CompareDisplayToggles toggles = session.toggles();
    toggles.isShowNotEqual = true;
    toggles.isShowCopyToLeft = true;
    session.changeToggles(toggles);
    EXPECT_EQ(shownNames(session), (QStringList { s("a"), s("one.txt"), s("b"), s("right1.txt"), s("right2.txt"),
                                                  s("right3.txt") }));
    EXPECT_EQ(session.selection().shownPositions(session.shownIds()), (QList<int> { 1 }));
    EXPECT_TRUE(CompareDisplayToggles::load().isShowNotEqual);
    EXPECT_TRUE(CompareDisplayToggles::load().isShowDelete);

    // All off again: every row is shown again.
    session.changeToggles(CompareDisplayToggles { false, true, false, false, false, false });
    EXPECT_EQ(shownNames(session), (QStringList { s("same.txt"), s("top-left.txt"), s("a"), s("left.bin"),
                                                  s("one.txt"), s("c"), s("eq.txt"), s("b"), s("right1.txt"),
                                                  s("right2.txt"), s("right3.txt") }));

    // Navigation by folder rows from the anchor (still one.txt).
    const std::optional<quint64> lower = session.lowerFolder();
    ASSERT_TRUE(lower);
    EXPECT_EQ(session.itemById(*lower)->left->Name, s("c"));
    session.selectOne(*lower);
    const std::optional<quint64> upper = session.upperFolder();
    ASSERT_TRUE(upper);
    EXPECT_EQ(session.itemById(*upper)->left->Name, s("a"));
    session.selectOne(*upper);
    EXPECT_EQ(session.upperFolder(), std::nullopt);
    session.selection().clear();
    const std::optional<quint64> last = session.upperFolder();
    ASSERT_TRUE(last);
    EXPECT_EQ(session.itemById(*last)->right->Name, s("b"));
}

} // namespace
