// Alias creation through the real daemon's alias backend.
#include "remotes/remote_controller.h"
#include "rc/api_config.h"
#include "rc/api_listings.h"

#include "remotes/backend_catalogues.h"
#include "remotes/fetch_remote_list.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// Creates aliases against a live daemon and reads the outcome back through the in-process remote
// list. SetUp installs the fixture's own list and provider catalogue as the global instances, then
// makes a config write refetch that same list, so a test can look at a new alias as soon as its
// task has finished. The catalogue is not loaded there: a test has to await providers.init()
// itself.
class RemoteControllerTest : public test::ApiDaemonTest {
protected:
    void SetUp() override
    {
        test::ApiDaemonTest::SetUp();
        API::SignInHooks::admit = [](QString, bool) -> QCoro::Task<SignInGate> { co_return SignInGate(); };
        FetchRemoteList::setInstance(&list);
        Providers::setInstance(&providers);
        auto* shared = &list;
        API::ConfigHooks::reloadRemoteListAfterWrite = [shared] { return shared->fetchAllRemoteDetails(true); };
        ASSERT_TRUE(test::awaitTask(list.fetchAllRemoteDetails()));
    }

    // Looks in the cached list and not at the daemon, so a match also proves the list was
    // refreshed; a name the list lacks gives nullopt.
    std::optional<QString> aliasTarget(const QString& name) const
    {
        const auto item = list.getRemoteItem(name);
        return item ? item->getTextOption(s("remote")) : std::nullopt;
    }

    FetchRemoteList list;
    Providers providers;
};

TEST_F(RemoteControllerTest, AnAliasPointsAtTheFolderAndIsListedAtOnce)
{
    // Without the backend list there is no alias backend to create with.
    EXPECT_FALSE(test::awaitTask(RemoteController::createAlias(s("early"), s("x"), s("mem"))));
    test::awaitTask(providers.init());

    // The space in the name becomes an underscore, and the target is joined with a colon: mem and
    // Pictures/2024 give mem:Pictures/2024.
    EXPECT_TRUE(test::awaitTask(RemoteController::createAlias(s("My Photos"), s("Pictures/2024"), s("mem"))));
    EXPECT_TRUE(RemoteController::remoteNameExists(s("My_Photos")));
    EXPECT_FALSE(RemoteController::remoteNameExists(s("My Photos")));
    EXPECT_EQ(aliasTarget(s("My_Photos")), s("mem:Pictures/2024"));
    // The type is that of the remote behind the alias, not "alias".
    EXPECT_EQ(list.getRemoteType(s("My_Photos")), s("memory"));

    // The local root takes no colon: "/" and Users/me give /Users/me.
    EXPECT_TRUE(test::awaitTask(RemoteController::createAlias(s("home"), s("Users/me"), s("/"))));
    EXPECT_EQ(aliasTarget(s("home")), s("/Users/me"));

    // A taken name is refused without asking rclone.
    EXPECT_FALSE(test::awaitTask(RemoteController::createAlias(s("My Photos"), s("other"), s("mem"))));
    EXPECT_EQ(aliasTarget(s("My_Photos")), s("mem:Pictures/2024"));
}

} // namespace
