// The remote list of the selected connection against a real daemon: order,
// look-ups, alias resolution, shared loads and the one reload that follows
// several writes; failed loads against a stopped daemon and a failing fake.
#include "remotes/fetch_remote_list.h"

#include "base/secure_storage.h"
#include "rc/api_config.h"
#include "rc/api_info.h"
#include "rc/api_job_options.h"
#include "rc/api_listings.h"
#include "rc/remote_list_access.h"
#include "remotes/remote_list_hooks.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <qcoro/qcorotimer.h>

using namespace cirrodesk;
using cirrodesk::test::s;
using json = nlohmann::ordered_json;

namespace {

// Loads can be held after reading the names until the test opens the gate;
// every load is counted.
struct NamesGate {
    // Counted when a load starts, before the daemon is asked.
    int loads = 0;
    // Counted when the daemon's answer is in but before the gate, so a test can tell that a load
    // holds its names and is waiting.
    int namesRead = 0;
    bool open = true;
    // Taken by the next load to start, which then answers as failed once the gate lets it go.
    bool failNext = false;
};

class RemoteListTest : public test::ApiDaemonTest {
protected:
    // Routes each reading of the names through the gate and still asks the real daemon. The
    // sign-in hook answers at once, so a load is held up by nothing but the gate.
    void SetUp() override
    {
        test::ApiDaemonTest::SetUp();
        API::SignInHooks::admit = [](QString, bool) -> QCoro::Task<SignInGate> { co_return SignInGate(); };
        FetchRemoteList::setInstance(&list);
        auto* state = &gate;
        FetchRemoteList::Hooks::fetchRemoteNames = [state]() -> QCoro::Task<std::optional<QStringList>> {
            // The outer lambda is no coroutine; it passes the pointer to an inner one as a
            // parameter. Parameters are copied into the coroutine's frame, while captures stay in
            // the lambda object, which may be gone when the coroutine resumes.
            return [](NamesGate* g) -> QCoro::Task<std::optional<QStringList>> {
                ++g->loads;
                // Reads and clears the flag in one step at the start, so a load that follows this
                // one is not failed as well.
                const bool fail = std::exchange(g->failNext, false);
                std::optional<QStringList> names = co_await API::fetchRemoteNames();
                ++g->namesRead;
                // Sleeping in short steps hands control back to the event loop, so the test body
                // can go on, write remotes and open the gate meanwhile.
                while (!g->open)
                    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
                if (fail)
                    co_return std::nullopt;
                co_return names;
            }(state);
        };
    }

    // Writes straight to the daemon, past the application's own API, so the list learns of the new
    // remote no sooner than the next load a test asks for.
    void create(const QString& name, const QString& type, const json& parameters = json::object())
    {
        const auto result = daemon.call(s("config/create"),
                                        { { "name", name.toStdString() },
                                          { "type", type.toStdString() },
                                          { "parameters", parameters },
                                          { "opt", { { "nonInteractive", true }, { "obscure", false } } } });
        ASSERT_TRUE(result.ok()) << result.body.dump();
    }

    QStringList names() const { return list.remoteNames(); }

    // Declared before the list and therefore destroyed after it, because loads of the list reach
    // the gate through a plain pointer.
    NamesGate gate;
    FetchRemoteList list;
};

TEST_F(RemoteListTest, OrderAndLookupsOfARealDaemonsRemotes)
{
    create(s("b"), s("memory"));
    create(s("A"), s("memory"));
    create(s("a"), s("memory"));
    create(s("zz"), s("alias"), { { "remote", "mem:inner/dir" } });
    create(s("outer"), s("alias"), { { "remote", "zz:" } });

    EXPECT_EQ(list.state(), RemoteListState::initial);
    // Waiting does not count as asking for a load: with nothing loaded yet the answer is false.
    EXPECT_FALSE(test::awaitTask(list.waitUntilLoaded()));
    ASSERT_TRUE(test::awaitTask(list.fetchAllRemoteDetails()));
    EXPECT_EQ(list.state(), RemoteListState::success);
    EXPECT_TRUE(test::awaitTask(list.waitUntilLoaded()));

    // Aliases first (the fixture's "local" is one), then by UTF-16 code units.
    EXPECT_EQ(names(), (QStringList { s("local"), s("outer"), s("zz"), s("A"), s("a"), s("b"), s("mem"), s("secret") }));

    // A trailing colon is accepted in the name, as it is in rclone's own notation.
    const auto mem = list.getRemoteItem(s("mem:"));
    ASSERT_TRUE(mem);
    EXPECT_EQ(mem->remoteType, s("memory"));
    EXPECT_EQ(mem->getTextOption(s("remoteName")), s("mem"));
    EXPECT_EQ(mem->provider, s(""));
    EXPECT_FALSE(list.getRemoteItem(s("nosuch")));
    EXPECT_FALSE(list.getRemoteItem(QString()));

    // An alias of a remote: its target; an alias of an alias: one step only.
    EXPECT_EQ(list.resolveRemoteItem(s("zz"))->remoteName, s("mem"));
    EXPECT_EQ(list.getRemoteType(s("zz")), s("memory"));
    // outer points to zz, which is an alias itself, so its type stays "alias" and does not become
    // the "memory" two steps away.
    EXPECT_EQ(list.resolveRemoteItem(s("outer"))->remoteName, s("zz"));
    EXPECT_EQ(list.getRemoteType(s("outer")), s("alias"));

    // The fixture's "local" aliases an absolute folder: a local entry.
    const auto local = list.resolveRemoteItem(s("local"));
    ASSERT_TRUE(local);
    EXPECT_TRUE(local->isLocal);
    EXPECT_EQ(local->remoteName, daemon.localRoot());
    // The path option drops the leading slash: a root of /tmp/x gives "tmp/x", while the entry's
    // name keeps the full folder.
    EXPECT_EQ(local->getTextOption(s("path")), daemon.localRoot().mid(1));
    EXPECT_EQ(list.getRemoteType(s("local")), s("local"));
    EXPECT_EQ(list.getRemoteType(s("secret")), s("crypt"));
    EXPECT_FALSE(list.isDropboxBusiness(s("mem")));

    // The readers of the remote-control client see the same list.
    installRemoteListHooks();
    EXPECT_EQ(RemoteListAccess::getRemoteItem(s("zz:"))->remoteOption, s("mem:inner/dir"));
    EXPECT_EQ(API::JobOptionHooks::getRemoteType(s("zz")), s("memory"));

    // Remotes without a password sign-in get their capabilities after a load.
    ASSERT_TRUE(test::awaitTask(list.fetchAllRemoteDetails()));
    // The capabilities arrive after the load has already answered, so the test polls while the
    // event loop runs. The item is fetched anew in each round, since the entry found earlier need
    // not be the one that gets filled in.
    ASSERT_TRUE(QTest::qWaitFor([this] {
        const auto item = list.getRemoteItem(s("mem"));
        return item && item->fsInfo;
    }));
    EXPECT_TRUE(list.getRemoteItem(s("mem"))->getHashes().contains(s("md5")));
}

TEST_F(RemoteListTest, LocalRootsAreLocalEntriesEvenWithoutALoad)
{
    // No load has run in this test, so these names are recognised by their form: a slash or a
    // drive letter with its slash, also with a colon behind the plain slash.
    for (const QString& name : { s("/"), s("C:/"), s("C:\\"), s("/:") }) {
        const auto entry = list.getRemoteItem(name);
        ASSERT_TRUE(entry) << name.toStdString();
        EXPECT_TRUE(entry->isLocal);
        EXPECT_EQ(entry->remoteType, s("local"));
        EXPECT_TRUE(entry->path.isEmpty());
        EXPECT_EQ(entry->getTextOption(s("path")), entry->remoteName);
    }
    // Text after the colon without a slash makes it no drive root, and no remote has that name.
    EXPECT_FALSE(list.getRemoteItem(s("C:x")));
}

TEST_F(RemoteListTest, CallersShareALoadAndWritesDuringItCauseExactlyOneMore)
{
    ASSERT_TRUE(test::awaitTask(list.fetchAllRemoteDetails()));
    // The load above merely brings the list into a settled state; counting starts from here.
    gate.loads = 0;

    // Two readers during one load share it.
    gate.open = false;
    gate.failNext = true; // the first load answers false, the next one true
    auto first = list.fetchAllRemoteDetails();
    auto second = list.fetchAllRemoteDetails();
    // The state changes during the call itself, before the event loop has had a turn.
    EXPECT_EQ(list.state(), RemoteListState::loading);

    // Three writes while it runs: their reloads are one further load.
    create(s("w1"), s("memory"));
    create(s("w2"), s("memory"));
    create(s("w3"), s("memory"));
    // The argument marks a reload after a write. It must not join the running load, whose names
    // may have been read before the write; it waits for the one after, and all three share that.
    auto w1 = list.fetchAllRemoteDetails(true);
    auto w2 = list.fetchAllRemoteDetails(true);
    auto w3 = list.fetchAllRemoteDetails(true);
    gate.open = true;

    // The failed load answers the two plain readers, while the writers below get true. That
    // difference proves they were served by another load.
    EXPECT_FALSE(test::awaitTask(std::move(first)));
    EXPECT_FALSE(test::awaitTask(std::move(second)));
    EXPECT_TRUE(test::awaitTask(std::move(w1)));
    EXPECT_TRUE(test::awaitTask(std::move(w2)));
    EXPECT_TRUE(test::awaitTask(std::move(w3)));
    // The held load and one more for three writes; one per write would make four.
    EXPECT_EQ(gate.loads, 2);
    EXPECT_TRUE(names().contains(s("w1")) && names().contains(s("w3")));

    // A write when nothing runs loads at once.
    ASSERT_TRUE(test::awaitTask(list.fetchAllRemoteDetails(true)));
    EXPECT_EQ(gate.loads, 3);
}

TEST_F(RemoteListTest, TheApisWritesReloadTheListOnceForSeveral)
{
    auto* shared = &list;
    auto reloads = std::make_shared<int>(0);
    API::ConfigHooks::reloadRemoteListAfterWrite = [shared, reloads] {
        // Counts how often a reload is asked for, while the gate counts the loads that run. The
        // test expects 3 requests but 2 loads.
        ++*reloads;
        return shared->fetchAllRemoteDetails(true);
    };
    ASSERT_TRUE(test::awaitTask(list.fetchAllRemoteDetails()));
    gate.loads = 0;
    gate.open = false;
    auto running = list.fetchAllRemoteDetails();

    ProviderItem memory;
    memory.name = s("memory");
    API::CreateRemoteOptions options;
    options.nonInteractive = true;
    // Collects the error text of the writes, so that a timeout below can print why a write did not
    // get through.
    options.errorBuffer = std::make_shared<QString>();
    auto c1 = API::createRemote(s("n1"), memory, options);
    auto c2 = API::createRemote(s("n2"), memory, options);
    auto deleted = API::deleteRemote(s("mem"));
    // Every write has asked for its reload while the first load still runs.
    ASSERT_TRUE(QTest::qWaitFor([reloads] { return *reloads == 3; }, 15000)) << options.errorBuffer->toStdString();
    // The three requests are waiting; none of them has started a load beside the held one.
    EXPECT_EQ(gate.loads, 1);
    gate.open = true;
    EXPECT_TRUE(test::awaitTask(std::move(c1)));
    EXPECT_TRUE(test::awaitTask(std::move(c2)));
    EXPECT_TRUE(test::awaitTask(std::move(deleted)));
    EXPECT_TRUE(test::awaitTask(std::move(running)));
    EXPECT_EQ(gate.loads, 2);
    EXPECT_TRUE(names().contains(s("n1")) && names().contains(s("n2")));
    EXPECT_FALSE(names().contains(s("mem")));
}

TEST_F(RemoteListTest, ASwitchOfConnectionDuringALoadIsServedByALoadOfTheNewOne)
{
    test::FakeHttpServer other;
    ASSERT_TRUE(other.listen());
    other.route("POST", s("/config/listremotes"),
                [](const auto&) { return test::FakeHttpServer::Response::json({ { "remotes", { "elsewhere" } } }); });
    other.route("POST", s("/config/get"),
                [](const auto&) { return test::FakeHttpServer::Response::json({ { "type", "memory" } }); });

    gate.open = false;
    auto before = list.fetchAllRemoteDetails();
    // Waits until the load holds the old daemon's names. Switching sooner could let it read from
    // the new daemon, and the stale result this test is about would never exist.
    ASSERT_TRUE(QTest::qWaitFor([this] { return gate.namesRead == 1; }));
    select(other.url());
    auto after = list.fetchAllRemoteDetails();
    gate.open = true;
    // The early caller gets true as well, although the connection changed under its load: it is
    // answered from the load that followed.
    EXPECT_TRUE(test::awaitTask(std::move(before)));
    EXPECT_TRUE(test::awaitTask(std::move(after)));
    EXPECT_EQ(gate.loads, 2);
    // None of the names read from the first daemon may show up here.
    EXPECT_EQ(names(), QStringList { s("elsewhere") });
}

TEST_F(RemoteListTest, AnUnreachableDaemonIsAFailedLoadThatKeepsTheList)
{
    ASSERT_TRUE(test::awaitTask(list.fetchAllRemoteDetails()));
    const QStringList before = names();
    ASSERT_FALSE(before.isEmpty());

    daemon.stop();
    // Created after the first load, so it counts the signals of the failing one alone.
    QSignalSpy changed(&list, &FetchRemoteList::changed);
    EXPECT_FALSE(test::awaitTask(list.fetchAllRemoteDetails()));
    EXPECT_EQ(list.state(), RemoteListState::error);
    // A failed load changes the state but leaves the entries, so the remotes known so far stay
    // visible.
    EXPECT_EQ(names(), before);
    EXPECT_FALSE(test::awaitTask(list.waitUntilLoaded()));
    EXPECT_EQ(changed.count(), 2); // loading, then error
}

TEST_F(RemoteListTest, WaitingGivesUpAfterItsLimit)
{
    // Shortened so the test runs into the limit quickly.
    list.waitLimit = std::chrono::milliseconds(300);
    gate.open = false;
    auto load = list.fetchAllRemoteDetails();
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(test::awaitTask(list.waitUntilLoaded()));
    // Checks a lower bound only, because a busy machine may take longer than the limit.
    EXPECT_GE(timer.elapsed(), 300);
    gate.open = true;
    // Running out of time ended the wait and not the load, which finishes normally once the gate
    // opens.
    EXPECT_TRUE(test::awaitTask(std::move(load)));
    EXPECT_TRUE(test::awaitTask(list.waitUntilLoaded()));
}

// A daemon whose answers are chosen by the test.
class RemoteListFakeTest : public test::ApiFakeServerTest {
protected:
    void SetUp() override
    {
        test::ApiFakeServerTest::SetUp();
        FetchRemoteList::setInstance(&list);
    }
    QStringList names() const { return list.remoteNames(); }
    // Takes remote names as keys and their stored settings as values, and answers both calls a
    // load makes. The routes stay in place, so a test can queue single answers on top of them.
    void serve(const json& remotes)
    {
        json names = json::array();
        for (auto it = remotes.begin(); it != remotes.end(); ++it)
            names.push_back(it.key());
        // Both handlers capture copies, since they run long after this function has returned.
        server.route("POST", s("/config/listremotes"),
                     [names](const auto&) { return test::FakeHttpServer::Response::json({ { "remotes", names } }); });
        server.route("POST", s("/config/get"), [remotes](const test::FakeHttpServer::Request& request) {
            const std::string name = request.json().value("name", "");
            // Fails whatever settings were served for it, yet the name still appears in the list,
            // which gives a remote that is listed but cannot be read.
            if (name == "broken")
                return test::FakeHttpServer::Response::json({ { "error", "broken" } }, 500);
            // The check is needed because indexing a constant JSON object with a missing key is
            // undefined behaviour.
            return test::FakeHttpServer::Response::json(remotes.contains(name) ? remotes[name] : json::object());
        });
    }
    FetchRemoteList list;
};

TEST_F(RemoteListFakeTest, RemotesThatCannotBeReadAreLeftOutAndTypesAreReadAsStored)
{
    // Seven remotes are served and six are expected. A failed read drops "broken", while
    // "typeless" was read well and stays with the type "unknown".
    serve({ { "team", { { "type", "dropbox" }, { "dropbox_business", "true" } } },
            { "cased", { { "type", "dropbox" }, { "dropbox_business", "True" } } },
            { "gdrive", { { "type", "drive" } } },
            { "typeless", { { "x", "1" } } },
            { "broken", { { "type", "s3" } } },
            { "bucket", { { "type", "s3" }, { "provider", "Wasabi" }, { "storage_class", "GLACIER" } } },
            { "archive", { { "type", "alias" }, { "remote", "bucket:photos" } } } });
    // One unreadable remote does not fail the load as a whole.
    ASSERT_TRUE(test::awaitTask(list.fetchAllRemoteDetails()));
    EXPECT_EQ(names(), (QStringList { s("archive"), s("bucket"), s("cased"), s("gdrive"), s("team"), s("typeless") }));
    EXPECT_TRUE(list.isDropboxBusiness(s("team")));
    // The stored text is compared exactly, so "True" with a capital does not count.
    EXPECT_FALSE(list.isDropboxBusiness(s("cased")));
    EXPECT_FALSE(list.isDropboxBusiness(s("nosuch")));
    EXPECT_EQ(list.getRemoteItem(s("gdrive:"))->remoteType, s("drive"));
    EXPECT_EQ(list.getRemoteType(s("typeless")), s("unknown"));
    EXPECT_EQ(list.getRemoteItem(s("bucket"))->provider, s("Wasabi"));

    // A job's s3 storage class comes from the remote, also through an alias.
    installRemoteListHooks();
    // archive points to bucket:photos, so both the type and the option are looked up on bucket,
    // one step on.
    for (const QString& remote : { s("bucket"), s("archive") }) {
        EXPECT_EQ(API::JobOptionHooks::getRemoteType(remote), s("s3"));
        EXPECT_EQ(API::JobOptionHooks::remoteOption(remote, s("storage_class")), s("GLACIER"));
    }
}

TEST_F(RemoteListFakeTest, AStoredPhotoLibrarySessionAddsItsReadOnlyRemote)
{
    serve(json::object());
    // Must be stored before the load, because the extra remote is added while loading. The daemon
    // serves no remotes, so whatever is listed comes from this session.
    ASSERT_TRUE(SecureSharedPreferences::instance().setString(s("icloud_session"), s(R"({"appleId":"me@example.com"})")));
    ASSERT_TRUE(test::awaitTask(list.fetchAllRemoteDetails()));
    ASSERT_EQ(names(), QStringList { s("icloud-photos") });
    EXPECT_EQ(list.getRemoteItem(s("icloud-photos"))->displayName, s("iCloud Photos (me@example.com)"));
    EXPECT_EQ(list.getRemoteType(s("icloud-photos")), s("skyalbum"));

    // Takes the entry out at once, without another load.
    list.removeICloudRemote();
    EXPECT_TRUE(names().isEmpty());

    // A session that is no JSON adds nothing and fails nothing.
    ASSERT_TRUE(SecureSharedPreferences::instance().setString(s("icloud_session"), s("not json")));
    EXPECT_TRUE(test::awaitTask(list.fetchAllRemoteDetails()));
    EXPECT_TRUE(names().isEmpty());
    // The store is shared by the whole process, so the key is removed to keep it out of tests that
    // load a list later.
    SecureSharedPreferences::instance().remove(s("icloud_session"));
}

TEST_F(RemoteListFakeTest, AFailingListOfNamesIsAFailedLoadNotAnEmptyList)
{
    serve({ { "mem", { { "type", "memory" } } } });
    // Fills the list first, so that the failures below have something to keep; on failure the
    // application's log is printed.
    ASSERT_TRUE(test::awaitTask(list.fetchAllRemoteDetails())) << test::appLogMessages().join(s("\n")).toStdString();
    // 404 is tried as well because it could be taken for "there are no remotes". Both must count
    // as errors and leave "mem" in place.
    for (int status : { 500, 404 }) {
        server.enqueue("POST", s("/config/listremotes"), test::FakeHttpServer::Response::json({ { "error", "boom" } }, status));
        EXPECT_FALSE(test::awaitTask(list.fetchAllRemoteDetails()));
        EXPECT_EQ(list.state(), RemoteListState::error);
        EXPECT_EQ(names(), QStringList { s("mem") });
    }
    // A daemon with no remotes is a successful empty list.
    server.enqueue("POST", s("/config/listremotes"), test::FakeHttpServer::Response::json({ { "remotes", json::array() } }));
    EXPECT_TRUE(test::awaitTask(list.fetchAllRemoteDetails()));
    EXPECT_TRUE(names().isEmpty());
}

} // namespace
