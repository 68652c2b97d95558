// The compare's copy queue and delete runner against a real rclone daemon
// (local remote), reached through a forwarding proxy that records what was
// asked and can answer chosen commands itself, with the real job monitor; a
// read-only `rclone serve webdav` with a password as the peer that refuses
// writes. Plus the tables of the pure steps and texts.
#include "compare/transfer_items_notifier.h"
#include "compare/compare_delete_item_notifier.h"
#include "compare/compare_session.h"
#include "compare/compare_transfer_texts.h"
#include "transfers/transfer_job.h"

#include "compare/compare_retrieving_notifier.h"
#include "compare/filter_settings_notifier.h"
#include "db/job_database.h"
#include "jobs/core_stats_notifier.h"
#include "jobs/core_transferred_notifier.h"
#include "jobs/job_group_manager.h"
#include "jobs/job_status_notifier.h"
#include "jobs/job_status_source.h"
#include "rc/stats_item.h"
#include "rc/transferred_item.h"
#include "l10n/app_localizations_en.h"
#include "rc/file_item.h"
#include "remotes/fetch_remote_list.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/forwarding_rc_proxy.h"
#include "support/text.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace cirrodesk::test {
namespace {

using Json = nlohmann::ordered_json;

// Keeps this thread's Qt event loop turning while it waits, because timers, network replies and
// coroutines of the code under test run on it; a plain sleep would stall them. The condition is
// read before the deadline, so one that already holds succeeds even with a timeout of 0.
bool ccqWaitUntil(const std::function<bool()>& condition, int timeoutMs = 60000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A read-only `rclone serve webdav` with a user and password on loopback.
class CcqReadOnlyWebDav {
public:
    // Ends the server even when a failed ASSERT leaves the test early.
    ~CcqReadOnlyWebDav() { stop(); }
    // Starts the server and returns true once its port accepts a connection. Each of the five
    // attempts picks a new port, as another process can take a free port before rclone binds it.
    // An executable that cannot be started gives false at once, since another port would not help.
    bool start(const QString& folder)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            port = pickFreeLoopbackPort();
            process = std::make_unique<QProcess>();
            process->setStandardOutputFile(QProcess::nullDevice());
            process->setStandardErrorFile(QProcess::nullDevice());
            // The config path lies beside the served folder, not in it: for served/files it is
            // served/none.conf. This keeps the user's own rclone configuration out of the test.
            process->start(RcloneDaemonFixture::rcloneExecutable(),
                           { s("serve"), s("webdav"), folder, s("--read-only"), s("--addr"),
                             QStringLiteral("127.0.0.1:%1").arg(port), s("--user"), s("me"), s("--pass"), password,
                             s("--config"), folder + s("/../none.conf") });
            if (!process->waitForStarted(10000))
                return false;
            // Until it listens, or it ended (the port was taken meanwhile, say).
            bool listening = false;
            (void)QTest::qWaitFor([&] {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, port);
                listening = socket.waitForConnected(200);
                return listening || process->state() != QProcess::Running;
            }, 30000);
            if (listening)
                return true;
            stop();
        }
        return false;
    }
    // Can be called repeatedly: the pointer is null after the first call. It waits for the process
    // to end, so that the next attempt does not overlap with the old server.
    void stop()
    {
        if (!process)
            return;
        process->kill();
        process->waitForFinished(10000);
        process.reset();
    }
    quint16 port = 0;
    // Made once per object, so it stays the same across the attempts of start() and the test can
    // hand it to the daemon afterwards.
    QString password = randomToken(16);
    std::unique_ptr<QProcess> process;
};

// Puts its own queue, delete runner and remote list in place of the shared instances and sends the
// calls of the code under test through the proxy. Checks on the outcome read the disk or ask the
// daemon directly, so a proxy rule cannot falsify them.
class CompareCopyQueueTest : public ApiDaemonTest {
protected:
    void SetUp() override
    {
        // Both directory hooks capture this fixture, so TearDown has to clear them before the
        // object goes away. They point the job database into the test's own environment instead of
        // the user's folders.
        JobDatabase::debugSupportDirectory = [this] { return environment.root() + QStringLiteral("/support/Cirrodesk"); };
        JobDatabase::debugDocumentsDirectory = [this] { return environment.root() + QStringLiteral("/home/Documents"); };
        resetMonitoring();
        ApiDaemonTest::SetUp();
        // The intervals are static and outlive the fixture; TearDown sets them back to 500 ms.
        TransferItemsNotifier::pollInterval = std::chrono::milliseconds(100);
        CompareDeleteItemNotifier::pollInterval = std::chrono::milliseconds(100);
        TransferItemsNotifier::setInstance(&queue);
        CompareDeleteItemNotifier::setInstance(&runner);
        FetchRemoteList::setInstance(&list);
        useProxy();
    }
    // Takes the fixture's objects out of the shared instances while they still exist. The database
    // is closed before the directory hooks are cleared, so it is shut while its location still
    // lies in the test environment. The base class comes last, mirroring SetUp, where the hooks
    // are set before it.
    void TearDown() override
    {
        TransferItemsNotifier::pollInterval = std::chrono::milliseconds(500);
        CompareDeleteItemNotifier::pollInterval = std::chrono::milliseconds(500);
        TransferItemsNotifier::setInstance(nullptr);
        CompareDeleteItemNotifier::setInstance(nullptr);
        FetchRemoteList::setInstance(nullptr);
        resetMonitoring();
        JobStatusSource::useDaemon();
        awaitTask(JobDatabase::closeDatabase());
        JobDatabase::debugSupportDirectory = nullptr;
        JobDatabase::debugDocumentsDirectory = nullptr;
        ApiDaemonTest::TearDown();
    }
    // Gives the process-wide monitors a fresh state with intervals of a few hundredths of a
    // second. It runs before and after each test, so jobs watched by one test do not reach the
    // next one and the end of a job is noticed quickly.
    static void resetMonitoring()
    {
        JobStatusNotifier::Timing timing;
        timing.tick = std::chrono::milliseconds(20);
        timing.cycle = std::chrono::milliseconds(20);
        timing.statusInterval = std::chrono::milliseconds(20);
        timing.publishDelay = std::chrono::milliseconds(30);
        timing.removePathDelay = std::chrono::milliseconds(30);
        JobStatusNotifier::resetForTests(timing);
        CoreTransferredNotifier::resetForTests();
        CoreStatsNotifier::resetForTests();
        JobGroupManager::resetForTests();
    }
    // Every call goes through a new proxy in front of the daemon.
    void useProxy()
    {
        // Replacing the proxy also drops its rule and its request log, so a test has to set its
        // rule after this call, not before.
        proxy = std::make_unique<ForwardingRcProxy>(daemon);
        ASSERT_TRUE(proxy->listen());
        select(proxy->url(), daemon.user(), daemon.password());
        ASSERT_TRUE(awaitTask(list.fetchAllRemoteDetails(true)));
        // Fetching the remotes went through the proxy too. Clearing the log here makes the counts
        // of requestsTo() start with the test's own calls.
        proxy->clearRequests();
    }
    // Restarts the daemon with other command line flags. The old proxy was made for the stopped
    // daemon, so a new one is built and selected; rules set earlier are gone afterwards.
    void restartDaemon(const QStringList& arguments)
    {
        daemon.stop();
        QString error;
        ASSERT_TRUE(daemon.start(&error, arguments)) << error.toStdString();
        useProxy();
    }
    // Turns a path of the local remote into the file on disk: src/a.txt becomes a.txt in the src
    // folder under the daemon's root.
    QString local(const QString& path) const { return daemon.localRoot() + QLatin1Char('/') + path; }
    void put(const QString& path, const QByteArray& data) { writeFile(local(path), data); }

    // One queued copy of local:<folder>/<name> into local:<target> as the
    // action bar makes it.
    static TransferItem copyOf(const QString& remote, const QString& folder, const QString& name, qint64 size,
                               const QString& targetRemote, const QString& target, quint64 rowId)
    {
        FileItem source;
        source.remote = remote;
        source.name = name;
        // With an empty folder the path is the bare name; joining regardless would give it a
        // leading slash.
        source.path = folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
        source.size = size;
        auto parent = std::make_shared<FileItem>();
        parent->isDir = true;
        parent->path = folder;
        parent->remote = remote;
        parent->size = -1;
        source.parent = parent;
        FileItem destination;
        destination.remote = targetRemote;
        destination.name = name;
        // The destination's path is the folder to copy into, not the path of the new file; the
        // file name travels in the name field. The source's path, in contrast, includes the file
        // name.
        destination.path = target;
        destination.size = size;
        auto item = std::make_shared<CompareTransferItem>();
        item->leftItem = source;
        item->rightItem = destination;
        // The direction is fixed: the left item is the source, the right one the destination.
        item->comparisonType = FileComparisonType::copyToRight;
        TransferItem copy;
        copy.item = item;
        copy.rowId = rowId;
        copy.size = size;
        return copy;
    }
    // Starts the copies without awaiting them, so a test can act while the queue is still reading
    // the daemon's limit. The tasks are kept in the fixture until the test ends.
    void addAll(const QList<TransferItem>& copies)
    {
        for (const TransferItem& copy : copies)
            tasks.push_back(queue.addTransferItem(QPointer<QObject>(&view), copy));
    }
    // Decided includes failed and cancelled copies, so true says only that the queue has finished
    // with every copy. Tests check success or the error count separately.
    bool waitDecided(int timeoutMs = 90000)
    {
        return ccqWaitUntil([this] { return queue.info().allDecided(); }, timeoutMs);
    }
    // How many copies each job carried, ascending.
    QList<int> copiesPerJob() const
    {
        // Counts the copies by job id. A new key starts at 0, and the counts are sorted because
        // the hash has no fixed order: job ids 9, 9 and 4 give 1, 2.
        QHash<qint64, int> perJob;
        for (const TransferItem& copy : queue.info().transferItems)
            perJob[copy.jobid] += 1;
        QList<int> counts = perJob.values();
        std::sort(counts.begin(), counts.end());
        return counts;
    }
    // Counts requests by path, including those that a rule answered and that never reached the
    // daemon.
    int requestsTo(const char* path) const { return int(proxy->requestsTo(QString::fromLatin1(path)).size()); }

    // Members are destroyed from the last to the first, so the tasks and the proxy go before the
    // list, the runner and the queue.
    TransferItemsNotifier queue;
    CompareDeleteItemNotifier runner;
    FetchRemoteList list;
    std::unique_ptr<ForwardingRcProxy> proxy;
    std::vector<QCoro::Task<void>> tasks;
};

// Builds an entry for the delete runner from its path alone: L/gone.txt gets the name gone.txt and
// the parent L, while keep.txt gets an empty parent path, the root of the remote.
FileItem ccqFileEntry(const QString& remote, const QString& path)
{
    FileItem item;
    item.remote = remote;
    item.path = path;
    item.name = path.section(QLatin1Char('/'), -1);
    auto parent = std::make_shared<FileItem>();
    parent->isDir = true;
    parent->path = path.section(QLatin1Char('/'), 0, -2);
    parent->remote = remote;
    item.parent = parent;
    return item;
}

} // namespace

// ---- jobs and the daemon's limit ---------------------------------------------------------------

// With the daemon's limit unreadable, 120 copies of one folder travel as
// three jobs of 52, 52 and 16 copies, one after another, and all arrive.
TEST_F(CompareCopyQueueTest, UnreadableLimitSendsOneFolderAsThreeJobsOneAtATime)
{
    // Only the read of the limit is answered here. Returning nullopt forwards the request, so the
    // copies themselves are done by the real daemon.
    proxy->setRule([](const FakeHttpServer::Request& request) -> std::optional<ForwardingRcProxy::Decision> {
        if (request.path != s("/options/get"))
            return std::nullopt;
        return ForwardingRcProxy::Decision { FakeHttpServer::Response::json({ { "error", "unreadable" } }, 500) };
    });
    QList<TransferItem> copies;
    for (int i = 0; i < 120; ++i) {
        // The number is padded to three digits, f000.txt to f119.txt. The content is the number
        // itself, so the files are 1 to 3 bytes long and each copy states its real size.
        const QString name = QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
        put(s("src/") + name, QByteArray::number(i));
        copies.append(copyOf(s("local"), s("src"), name, QByteArray::number(i).size(), s("local"), s("dst"), quint64(i + 1)));
    }
    addAll(copies);
    ASSERT_TRUE(waitDecided());
    // An unreadable limit falls back to 4, and a limit of 4 allows 52 rows per job: 120 = 52 + 52
    // + 16. Four jobs could run at once, yet these run one at a time because they share their
    // folders.
    EXPECT_EQ(queue.concurrencyLimit(), 4);
    EXPECT_EQ(copiesPerJob(), (QList<int> { 16, 52, 52 }));
    EXPECT_EQ(queue.mostJobsAtOnce(), 1);
    EXPECT_EQ(requestsTo("/sync/copy"), 3);
    EXPECT_EQ(queue.info().totalErrorCount, 0);
    // Equal sizes do not prove that data arrived, since cancelled copies are counted into the
    // received size as well. The file count at the destination is the actual proof.
    EXPECT_EQ(queue.info().totalReceivedSize, queue.info().totalSize);
    EXPECT_EQ(QDir(local(s("dst"))).entryList(QDir::Files).size(), 120);
}

// With --transfers=8, copies of three folders (5 + 2 + 1 files) run as three
// jobs at the same time, each one in the daemon's job list. The looks at the
// jobs are held back until the third has started, so that a small job seen
// ending early on a busy machine cannot hide a queue that waits for it.
TEST_F(CompareCopyQueueTest, DaemonLimitOfEightRunsThreeFoldersSideBySide)
{
    // Comes before setRule, because the restart replaces the proxy and its rule with it.
    restartDaemon({ s("--transfers=8") });
    QList<TransferItem> copies;
    quint64 row = 1;
    for (const auto& [folder, count] : { std::pair { "a", 5 }, std::pair { "b", 2 }, std::pair { "c", 1 } }) {
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("%1%2.txt").arg(QString::fromLatin1(folder)).arg(i);
            put(QString::fromLatin1(folder) + QLatin1Char('/') + name, "12345");
            copies.append(copyOf(s("local"), QString::fromLatin1(folder), name, 5, s("local"),
                                 s("out/") + QString::fromLatin1(folder), row++));
        }
    }
    // A decision without a response and with true holds the request open until releaseHeld().
    // While no status read is answered, the queue cannot see a job end, so the jobs it has started
    // stay counted as running.
    proxy->setRule([](const FakeHttpServer::Request& request) -> std::optional<ForwardingRcProxy::Decision> {
        if (request.path == QStringLiteral("/job/status"))
            return ForwardingRcProxy::Decision { std::nullopt, true };
        return std::nullopt;
    });
    addAll(copies);
    // An EXPECT rather than an ASSERT, so that the held requests are released even when the third
    // job never starts.
    EXPECT_TRUE(ccqWaitUntil([this] { return queue.mostJobsAtOnce() == 3; }, 30000));
    // The rule goes first; otherwise the status reads that follow the release would be held again
    // and the copies would never be decided.
    proxy->setRule({});
    proxy->releaseHeld();
    ASSERT_TRUE(waitDecided());
    EXPECT_EQ(queue.concurrencyLimit(), 8);
    EXPECT_EQ(queue.mostJobsAtOnce(), 3);
    EXPECT_EQ(copiesPerJob(), (QList<int> { 1, 2, 5 }));
    // Asks the daemon directly, not through the proxy, so that the job ids kept by the queue are
    // compared with the daemon's own list.
    const auto listed = daemon.call(s("job/list"));
    ASSERT_TRUE(listed.ok());
    QSet<qint64> daemonJobs;
    for (const auto& id : listed.body.value("jobids", Json::array()))
        daemonJobs.insert(id.get<qint64>());
    for (const TransferItem& copy : queue.info().transferItems) {
        EXPECT_TRUE(copy.isSuccess) << copy.toString().toStdString() << " " << copy.error.toStdString();
        EXPECT_TRUE(daemonJobs.contains(copy.jobid)) << copy.jobid;
    }
    EXPECT_TRUE(QFile::exists(local(s("out/a/a4.txt"))));
    EXPECT_TRUE(QFile::exists(local(s("out/c/c0.txt"))));
}

// Names full of filter characters copy exactly themselves: the files they
// would match as patterns stay where they are, and a1.txt already at the
// destination keeps its content.
TEST_F(CompareCopyQueueTest, FilterCharactersInNamesCopyOnlyThatFile)
{
    // Read as patterns, a[1].txt would match a1.txt, * would match every name in the folder, {a,b}
    // would match a and b, and x?y would match xzy. The bystanders below are chosen to be caught
    // by exactly that.
    const QStringList tricky { s("a[1].txt"), s("*"), s("{a,b}"), s("x?y") };
    for (const QString& name : tricky)
        put(s("src/") + name, "tricky:" + name.toUtf8());
    for (const char* bystander : { "a1.txt", "a", "b", "xzy", "other.txt" })
        put(s("src/") + s(bystander), "new");
    put(s("dst/a1.txt"), "old");
    QList<TransferItem> copies;
    quint64 row = 1;
    // The stated size is that of the real content: 7 bytes for "tricky:" plus the name, so {a,b}
    // has 7 + 5 = 12.
    for (const QString& name : tricky)
        copies.append(copyOf(s("local"), s("src"), name, 7 + name.toUtf8().size(), s("local"), s("dst"), row++));
    addAll(copies);
    ASSERT_TRUE(waitDecided());
    EXPECT_EQ(queue.info().totalErrorCount, 0);
    QStringList found = QDir(local(s("dst"))).entryList(QDir::Files);
    found.sort();
    // a1.txt is expected only because it was at the destination beforehand. Its content "old"
    // shows below that the "new" one from the source did not replace it.
    QStringList expected = tricky + QStringList { s("a1.txt") };
    expected.sort();
    EXPECT_EQ(found, expected);
    EXPECT_EQ(readFile(local(s("dst/a1.txt"))), QByteArray("old"));
    EXPECT_EQ(readFile(local(s("dst/{a,b}"))), QByteArray("tricky:{a,b}"));
}

// Three failed status reads in a row give a job up: it is stopped in rclone
// before the next batch starts, and its copies fail.
TEST_F(CompareCopyQueueTest, JobGivenUpAfterThreeFailedStatusReadsIsStoppedAndItsCopiesFail)
{
    // A limit of 1 makes the two source folders run as two jobs in turn, which gives the order of
    // stop and next start a meaning. Starts and stops are still forwarded, so real jobs are
    // stopped.
    proxy->setRule([](const FakeHttpServer::Request& request) -> std::optional<ForwardingRcProxy::Decision> {
        if (request.path == s("/options/get"))
            return ForwardingRcProxy::Decision { FakeHttpServer::Response::json({ { "main", { { "Transfers", 1 } } } }) };
        if (request.path == s("/job/status"))
            return ForwardingRcProxy::Decision { FakeHttpServer::Response::json({ { "error", "proxy trouble" } }, 502) };
        return std::nullopt;
    });
    put(s("one/a.txt"), "a");
    put(s("one/b.txt"), "b");
    put(s("two/c.txt"), "c");
    addAll({ copyOf(s("local"), s("one"), s("a.txt"), 1, s("local"), s("dst"), 1),
             copyOf(s("local"), s("one"), s("b.txt"), 1, s("local"), s("dst"), 2),
             copyOf(s("local"), s("two"), s("c.txt"), 1, s("local"), s("dst"), 3) });
    ASSERT_TRUE(waitDecided());
    EXPECT_EQ(queue.concurrencyLimit(), 1);
    EXPECT_EQ(queue.info().totalErrorCount, 3);
    for (const TransferItem& copy : queue.info().transferItems)
        EXPECT_TRUE(copy.error.startsWith(s("Failed to get job status"))) << copy.error.toStdString();
    // Each job was stopped, the first before the second job started.
    const QList<FakeHttpServer::Request> requests = proxy->requests();
    QList<int> stops;
    QList<int> copiesStarted;
    for (int i = 0; i < requests.size(); ++i) {
        if (requests[i].path == s("/job/stop"))
            stops.append(i);
        if (requests[i].path == s("/sync/copy"))
            copiesStarted.append(i);
    }
    ASSERT_EQ(copiesStarted.size(), 2);
    // At least two, as a job may be asked to stop more than once; what counts is that the first
    // stop precedes the second start.
    ASSERT_GE(stops.size(), 2);
    EXPECT_LT(stops.first(), copiesStarted.last());
    // Two jobs with three failed reads each make at least 6.
    EXPECT_GE(requestsTo("/job/status"), 6);
}

// A read-only WebDAV peer with a password refuses both: the copies to it
// fail and the deletion on it is reported failed, its file still there.
TEST_F(CompareCopyQueueTest, CopiesToAndDeletionsOnAReadOnlyPeerFail)
{
    const QString served = environment.makeDir(s("served/files"));
    {
        QFile file(served + s("/keep.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    CcqReadOnlyWebDav peer;
    ASSERT_TRUE(peer.start(served));
    // rclone keeps passwords in its configuration in obscured form, so the plain one is converted
    // by the daemon before the remote is created with it.
    const auto obscured = daemon.call(s("core/obscure"), { { "clear", peer.password.toStdString() } });
    ASSERT_TRUE(obscured.ok());
    ASSERT_TRUE(daemon
                    .call(s("config/create"),
                          { { "name", "ro" },
                            { "type", "webdav" },
                            { "parameters",
                              { { "url", QStringLiteral("http://127.0.0.1:%1/").arg(peer.port).toStdString() },
                                { "vendor", "other" },
                                { "user", "me" },
                                { "pass", obscured.body.value("obscured", std::string()) } } },
                            { "opt", { { "nonInteractive", true } } } })
                    .ok());
    // The remote was created after SetUp had read the list, so the list has to be fetched again to
    // contain it.
    ASSERT_TRUE(awaitTask(list.fetchAllRemoteDetails(true)));
    put(s("src/one.txt"), "one");
    put(s("src/two.txt"), "two");
    // The empty target is the root of the peer, which is the served folder itself.
    addAll({ copyOf(s("local"), s("src"), s("one.txt"), 3, s("ro"), QString(), 1),
             copyOf(s("local"), s("src"), s("two.txt"), 3, s("ro"), QString(), 2) });
    ASSERT_TRUE(waitDecided());
    EXPECT_EQ(queue.info().totalErrorCount, 2);
    EXPECT_FALSE(QFile::exists(served + s("/one.txt")));

    tasks.push_back(runner.addTransferItem(QPointer<QObject>(&view), { ccqFileEntry(s("ro"), s("keep.txt")) }, 7, false));
    // Waits for the outcome and for the runner to come to rest, so the list no longer changes
    // while it is checked.
    ASSERT_TRUE(ccqWaitUntil([this] { return !runner.value().completed.isEmpty() && !runner.value().isLoading; }));
    ASSERT_EQ(runner.value().completed.size(), 1);
    EXPECT_EQ(runner.value().completed.first().rowId, 7u);
    EXPECT_FALSE(runner.value().completed.first().success);
    EXPECT_TRUE(QFile::exists(served + s("/keep.txt")));
}

// Deleting the left side of three of five left-only rows removes exactly
// those files and rows; the two others stay.
TEST_F(CompareCopyQueueTest, DeletingThreeOfFiveLeftOnlyRowsRemovesExactlyThose)
{
    for (int i = 1; i <= 5; ++i)
        put(QStringLiteral("L/f%1.txt").arg(i), "x");
    // The right folder has to exist but stay empty, so that all five files are found on the left
    // only.
    ASSERT_TRUE(QDir().mkpath(local(s("R"))));
    CompareRetrievingNotifier counter;
    FilterSettingsNotifier filters;
    // These two are locals of this test and not of the fixture, so the test itself takes them out
    // of the shared instances at its end.
    CompareRetrievingNotifier::setInstance(&counter);
    FilterSettingsNotifier::setInstance(&filters);
    filters.clearFilters();
    CompareSession session(s("local"), s("L"), s("local"), s("R"));
    awaitTask(session.startComparison());
    QList<quint64> doomed;
    QStringList kept;
    for (const CompareItem& row : session.compareItems()) {
        if (row.type != FileComparisonType::copyToRight)
            continue;
        // Picks f1, f3 and f5 by name rather than the first three rows, so the deleted rows lie
        // between the kept ones and a mix-up of neighbours would show.
        if (doomed.size() < 3 && row.left->Name != s("f2.txt") && row.left->Name != s("f4.txt"))
            doomed.append(row.id);
        else
            kept.append(row.left->Name);
    }
    ASSERT_EQ(doomed.size(), 3);
    for (const quint64 id : doomed) {
        const CompareItem* row = session.itemById(id);
        FileItem entry = ccqFileEntry(s("local"), row->left->Path);
        awaitTask(runner.addTransferItem(QPointer<QObject>(&view), { entry }, id, true));
    }
    // Awaiting the calls above does not guarantee that the deletions have finished; their outcomes
    // can arrive later through polling.
    ASSERT_TRUE(ccqWaitUntil([this] { return runner.value().completed.size() == 3 && !runner.value().isLoading; }));
    // clearRow changes the runner's list: walk a copy of it.
    const QList<CompareDeleteOutcome> outcomes = runner.value().completed;
    for (const CompareDeleteOutcome& outcome : outcomes) {
        EXPECT_TRUE(outcome.success) << outcome.error.toStdString();
        // Two separate steps: the session drops its row, then the runner forgets the outcome.
        // Without clearRow the outcome would stay in the completed list.
        EXPECT_TRUE(session.applyDeleted(outcome.rowId, outcome.isLeftSide));
        runner.clearRow(outcome.rowId);
    }
    EXPECT_TRUE(runner.value().completed.isEmpty());
    QStringList files = QDir(local(s("L"))).entryList(QDir::Files);
    files.sort();
    EXPECT_EQ(files, (QStringList { s("f2.txt"), s("f4.txt") }));
    QStringList rows;
    for (const CompareItem& row : session.compareItems())
        if (row.type == FileComparisonType::copyToRight)
            rows.append(row.left->Name);
    rows.sort();
    EXPECT_EQ(rows, (QStringList { s("f2.txt"), s("f4.txt") }));
    // The kept names were gathered in row order and never sorted, so this also requires the
    // session to list the rows by name.
    EXPECT_EQ(kept, rows);
    FilterSettingsNotifier::setInstance(nullptr);
    CompareRetrievingNotifier::setInstance(nullptr);
}

// A job the daemon does not know (it was restarted meanwhile) and a start
// that rclone refuses both keep the row, reported failed, and nothing is
// left in progress.
TEST_F(CompareCopyQueueTest, UnknownJobAndRefusedStartReportTheRowFailed)
{
    put(s("L/gone.txt"), "x");
    // The deletion itself is forwarded and only the look at its job is answered with an error. The
    // row is therefore reported failed whatever happened to the file, because its result cannot be
    // known.
    proxy->setRule([](const FakeHttpServer::Request& request) -> std::optional<ForwardingRcProxy::Decision> {
        if (request.path == s("/job/status"))
            return ForwardingRcProxy::Decision { FakeHttpServer::Response::json(
                { { "error", "job not found" }, { "status", 500 } }, 500) };
        return std::nullopt;
    });
    awaitTask(runner.addTransferItem(QPointer<QObject>(&view), { ccqFileEntry(s("local"), s("L/gone.txt")) }, 1, true));
    ASSERT_TRUE(ccqWaitUntil([this] { return !runner.value().completed.isEmpty(); }));
    EXPECT_FALSE(runner.value().completed.first().success);
    // Lets the first deletion come fully to rest before the rule is swapped, so none of its polls
    // falls into the second half of the test.
    EXPECT_TRUE(ccqWaitUntil([this] { return !runner.value().isLoading && !runner.isPolling(); }));

    proxy->setRule([](const FakeHttpServer::Request& request) -> std::optional<ForwardingRcProxy::Decision> {
        if (request.path == s("/operations/deletefile"))
            return ForwardingRcProxy::Decision { FakeHttpServer::Response::json({ { "error", "refused" } }, 500) };
        return std::nullopt;
    });
    awaitTask(runner.addTransferItem(QPointer<QObject>(&view), { ccqFileEntry(s("local"), s("L/gone.txt")) }, 2, true));
    // No waiting is needed: a refused start has no job to poll, so its outcome is recorded by the
    // time the call returns. The first outcome is still listed because nothing cleared its row,
    // which makes two.
    ASSERT_EQ(runner.value().completed.size(), 2);
    EXPECT_EQ(runner.value().completed.last().rowId, 2u);
    EXPECT_FALSE(runner.value().completed.last().success);
    EXPECT_FALSE(runner.value().isLoading);
}

// Cancelling while the daemon's limit is still being read starts no job and
// decides every copy as cancelled at once.
TEST_F(CompareCopyQueueTest, CancelWhileTheLimitIsReadStartsNothing)
{
    // Holds the read of the limit open, so the queue is still without a limit when the cancel
    // arrives.
    proxy->setRule([](const FakeHttpServer::Request& request) -> std::optional<ForwardingRcProxy::Decision> {
        if (request.path == s("/options/get"))
            return ForwardingRcProxy::Decision { std::nullopt, true };
        return std::nullopt;
    });
    put(s("src/a.txt"), "a");
    addAll({ copyOf(s("local"), s("src"), s("a.txt"), 1, s("local"), s("dst"), 1),
             copyOf(s("local"), s("src"), s("a.txt"), 1, s("local"), s("dst2"), 2) });
    // The limit is still unanswered here, so the cancel has to decide the copies by itself and
    // must not wait for that read.
    awaitTask(queue.cancelTransferring());
    EXPECT_TRUE(queue.info().allDecided());
    for (const TransferItem& copy : queue.info().transferItems) {
        EXPECT_TRUE(copy.isCancelled);
        EXPECT_FALSE(copy.isSuccess);
    }
    // Cancelled copies count with their full size, so the progress reaches its end although
    // nothing was copied.
    EXPECT_EQ(queue.info().totalReceivedSize, queue.info().totalSize);
    // The read of the limit may go on only now, after the cancel, and it must not start the copies
    // that were waiting for it.
    proxy->releaseHeld();
    QCoreApplication::processEvents();
    EXPECT_EQ(requestsTo("/sync/copy"), 0);
}

// ---- pure steps and texts ----------------------------------------------------------------------

TEST(CompareCopyQueueSteps, LimitAndRowsPerJob)
{
    // A missing limit or one of 0 falls back to 4, and 64 is capped at 32. The rows in this table
    // equal 50 plus half the limit, rounded down: 1 gives 50, 8 gives 54 and 32 gives 66.
    const struct {
        std::optional<qint64> transfers;
        int limit;
        int rows;
    } cases[] = { { std::nullopt, 4, 52 }, { 0, 4, 52 }, { 1, 1, 50 }, { 8, 8, 54 }, { 32, 32, 66 }, { 64, 32, 66 } };
    for (const auto& c : cases) {
        EXPECT_EQ(TransferItemsNotifier::limitFor(c.transfers), c.limit);
        EXPECT_EQ(TransferItemsNotifier::maxRowsFor(c.limit), c.rows);
    }
}

TEST(CompareCopyQueueSteps, DestinationFolderComesFromTheRelativePath)
{
    // The base is cut from the front of the path, the file name from its end, and the rest is
    // appended to the other base: photos/2020/a.jpg less photos leaves 2020, giving
    // backup/photos/2020. The base must end at a whole segment, so photos2020 is not inside photos
    // and yields no folder.
    const struct {
        const char* path;
        const char* base;
        const char* other;
        std::optional<QString> folder;
    } cases[] = {
        { "photos/2020/a.jpg", "photos", "backup/photos", s("backup/photos/2020") },
        { "photos/a.jpg", "", "backup", s("backup/photos") },
        // A file named like its folder: only the last segment goes.
        { "x/b/x", "", "", s("x/b") },
        // The base text inside a deeper path is not replaced.
        { "data/data/data.txt", "data", "data/data", s("data/data/data") },
        { "/home/u/L/s/f.txt", "/home/u/L", "/home/u/R", s("/home/u/R/s") },
        { "photos2020/a.jpg", "photos", "backup", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(compareCopyDestinationFolder(s(c.path), s(c.base), s(c.other)), c.folder) << c.path;
}

TEST(CompareCopyQueueSteps, RowOutcomeFromJobAndRecords)
{
    const auto record = [](const char* name, bool checked, const char* error = "") {
        TransferredItem item;
        item.name = s(name);
        item.checked = checked;
        // The error is set only when there is one, so records without an error keep the field as
        // it was constructed.
        if (*error)
            item.error = s(error);
        return item;
    };
    const QList<TransferredItem> records { record("bad.txt", false, "permission denied"), record("sent.txt", false),
                                           record("same.txt", true), record("dir/in.txt", false) };
    // No answer means not decided yet. A copy alone in its job follows the job. In a shared job an
    // error record fails the row and a sent record passes it, even if the job later fails. A
    // record that was merely checked, or none at all, waits for the end of the job and takes its
    // result. A folder waits too, even though dir/in.txt has already been sent.
    const struct {
        bool isDir;
        const char* jobError;
        bool finished;
        const char* name;
        bool solo;
        std::optional<bool> answer;
    } cases[] = {
        { false, "", false, "one.txt", true, std::nullopt },
        { false, "", true, "one.txt", true, true },
        { false, "boom", true, "one.txt", true, false },
        { false, "", false, "bad.txt", false, false },
        { false, "", false, "sent.txt", false, true },
        { false, "boom", true, "sent.txt", false, true },
        { false, "", false, "same.txt", false, std::nullopt },
        { false, "boom", true, "same.txt", false, false },
        { false, "", true, "same.txt", false, true },
        { false, "boom", true, "silent.txt", false, false },
        { true, "", false, "dir", false, std::nullopt },
        { true, "", true, "dir", false, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TransferItemsNotifier::rowSucceeded(c.isDir, s(c.jobError), c.finished, s(c.name), c.solo, records),
                  c.answer)
            << c.name << " " << c.jobError;
}

// Equality sees the cancel flag, but the text does not, so the text cannot serve to detect a
// change. Items are compared by pointer: b shares the item of a, while c holds an equal copy at
// another address and is therefore different.
TEST(CompareCopyQueueSteps, TransferItemsDifferingInCancelOnlyAreUnequalWithTheSameText)
{
    TransferItem a;
    a.item = std::make_shared<CompareTransferItem>();
    TransferItem b = a;
    b.isCancelled = true;
    EXPECT_NE(a, b);
    EXPECT_EQ(a.toString(), b.toString());
    TransferItem c = a;
    c.item = std::make_shared<CompareTransferItem>(*a.item);
    EXPECT_NE(a, c); // another copy of the same entries
}

TEST(CompareTransferTexts, SpeedAndTimeLeft)
{
    // The units step by 1024, so 1023 is still in bytes, and 1572864 = 1.5 * 1024 * 1024 becomes
    // 1.50 MB/s.
    const struct {
        double speed;
        const char* text;
    } speeds[] = { { 0, "0.00 B/s" }, { 1023, "1023.00 B/s" }, { 1024, "1.00 kB/s" }, { 1572864, "1.50 MB/s" } };
    for (const auto& c : speeds)
        EXPECT_EQ(TransferJob::transferSpeedText(c.speed), s(c.text));
    // The time is the remaining size divided by the speed: 187 bytes at 1 B/s are 3 minutes 7
    // seconds. A speed of 0 and more received than expected both give zero instead of a division
    // by zero or a negative time. Hours run past 24, as 360000 seconds are 100 hours, and 3601 / 2
    // = 1800.5 loses its fraction.
    const struct {
        qint64 total;
        qint64 received;
        double speed;
        const char* text;
    } times[] = { { 187, 0, 1, "00:03:07" }, { 100, 100, 5, "00:00:00" }, { 100, 0, 0, "00:00:00" },
                  { 50, 100, 1, "00:00:00" }, { 360000, 0, 1, "100:00:00" }, { 3601, 0, 2, "00:30:00" } };
    for (const auto& c : times)
        EXPECT_EQ(compareRemainingTime(c.total, c.received, c.speed), s(c.text));
}

TEST(CompareTransferTexts, SummaryAndProgressLines)
{
    const AppLocalizationsEn en;
    const auto info = [](int count, int complete, int errors) {
        TransferItemsInfo i;
        i.totalCount = count;
        i.totalCompleteCount = complete;
        i.totalErrorCount = errors;
        return i;
    };
    // The complete count includes the errors, so 3 complete with 1 error reads 2/3. While copies
    // remain, the line shows the one in progress, complete plus one: 2 of 5 done reads 3/5. The
    // cancel wording appears only once all are complete, so the last case still says Copying.
    const struct {
        TransferItemsInfo info;
        bool cancelled;
        const char* text;
    } cases[] = {
        { info(5, 5, 0), false, "5/5 copied." },
        { info(3, 3, 1), false, "2/3, 1 errors." },
        { info(4, 4, 3), true, "1/4, 3 Cancel." },
        { info(5, 2, 0), false, "Copying 3/5 items." },
        { info(5, 4, 1), true, "Copying 5/5 items." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(compareCopyStatusText(c.info, c.cancelled, en), s(c.text)) << c.text;
    // A total of 0 must give 0% and not a division by zero.
    EXPECT_EQ(comparePercentText(0, 0), s("0%"));
    EXPECT_EQ(comparePercentText(2, 5), s("40%"));
    // Only the start and the end of the line are checked; the text inside the parentheses is left
    // open.
    EXPECT_TRUE(compareCopyProgressText(5, 5, en).startsWith(s("100%(")));
    EXPECT_TRUE(compareCopyProgressText(5, 5, en).endsWith(s(") Completed.")));
}

} // namespace cirrodesk::test
