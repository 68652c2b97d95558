#include "connections/remote_sign_in_store.h"
#include "support/text.h"
#include "rc/connection_info.h"
#include "base/preferences.h"

#include "support/await_task.h"
#include "support/temp_environment.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace cirrodesk;

namespace {

using cirrodesk::test::s;

// Two stores over two preference objects on one file: two window processes.
class SignInStoreTest : public ::testing::Test {
protected:
    std::unique_ptr<RemoteSignInStore> makeStore(Preferences& preferences, bool* broken = nullptr)
    {
        auto store = std::make_unique<RemoteSignInStore>([&preferences, broken]() -> Preferences* {
            if (broken && *broken)
                throw std::runtime_error("preferences unavailable");
            return &preferences;
        });
        store->currentConnectionKey = [this] { return key; };
        return store;
    }
    QString path() const { return environment.root() + s("/prefs.ini"); }

    test::TempEnvironment environment;
    QString key = s("embedded");
};

TEST_F(SignInStoreTest, TheEarlierFormIsMigratedOnTheFirstWrite)
{
    Preferences preferences(path());
    preferences.setString(RemoteSignInStore::kLegacyKey,
                          s(R"({"a":{"reason":"bad","at":"2024-01-02T03:04:05.006007"},
                                "b":{"at":"2024-01-02T03:04:05.000"},
                                "c":{"reason":"x","at":"not a date"}})"));
    auto store = makeStore(preferences);
    test::awaitTask(store->load());
    ASSERT_TRUE(store->isFailed(s("a")));
    EXPECT_EQ(store->failureOf(s("a"))->reason, s("bad"));
    EXPECT_EQ(RemoteSignInStore::formatTime(*store->failureOf(s("a"))), s("2024-01-02T03:04:05.006007"));
    ASSERT_TRUE(store->isFailed(s("b")));
    EXPECT_EQ(store->failureOf(s("b"))->reason, s(""));
    EXPECT_FALSE(store->isFailed(s("c")));

    test::awaitTask(store->markFailed(s("d"), s("nope")));
    EXPECT_FALSE(preferences.containsKey(RemoteSignInStore::kLegacyKey));
    const auto written = nlohmann::ordered_json::parse(preferences.getString(RemoteSignInStore::kKey)->toStdString());
    EXPECT_EQ(written["embedded"].size(), 3u);
    EXPECT_EQ(written["embedded"]["a"]["at"], "2024-01-02T03:04:05.006007");

    // With both keys, the earlier one is ignored, even when the new one is unreadable.
    preferences.setString(RemoteSignInStore::kKey, s("{broken"));
    preferences.setString(RemoteSignInStore::kLegacyKey, s(R"({"z":{"reason":"r","at":"2024-01-02T03:04:05"}})"));
    auto other = makeStore(preferences);
    test::awaitTask(other->load());
    EXPECT_FALSE(other->isFailed(s("z")));
}

TEST_F(SignInStoreTest, TwoWindowsShareTheRecord)
{
    Preferences first(path());
    Preferences second(path());
    auto one = makeStore(first);
    auto two = makeStore(second);
    two->refreshThrottle = std::chrono::milliseconds(0);
    test::awaitTask(one->load());
    test::awaitTask(two->load());

    QSignalSpy spy(one.get(), &RemoteSignInStore::changed);
    const auto pending = one->markFailed(s("box"), s("auth failed for sftp://me:secret@host.example/x"));
    EXPECT_TRUE(one->isFailed(s("box"))); // before any write completed
    EXPECT_EQ(one->failureOf(s("box"))->reason, s("auth failed for sftp://host.example/x"));
    EXPECT_GE(spy.count(), 1);

    test::awaitTask(two->refreshFromDisk());
    ASSERT_TRUE(two->isFailed(s("box")));
    EXPECT_FALSE(first.getString(RemoteSignInStore::kKey)->contains(s("secret")));

    // Another connection does not see it.
    key = s("http://10.0.0.1:5572");
    EXPECT_FALSE(two->isFailed(s("box")));
    key = s("embedded");

    // The second window clears what only the first recorded.
    test::awaitTask(two->markFailed(s("web"), s("401")));
    test::awaitTask(one->clear(s("web")));
    EXPECT_FALSE(one->isFailed(s("web")));
    test::awaitTask(two->refreshFromDisk());
    EXPECT_FALSE(two->isFailed(s("web")));
    EXPECT_TRUE(two->isFailed(s("box")));
}

TEST_F(SignInStoreTest, UnreadableOrUnwritablePreferencesKeepTheMemory)
{
    Preferences preferences(path());
    bool broken = true;
    auto store = makeStore(preferences, &broken);
    test::awaitTask(store->markFailed(s("a"), s("bad")));
    EXPECT_TRUE(store->isFailed(s("a")));
    EXPECT_FALSE(preferences.containsKey(RemoteSignInStore::kKey));
    EXPECT_EQ(store->unsaved().value(s("embedded")).size(), 1);

    // Clearing a remote this process does not hold changes nothing.
    test::awaitTask(store->clear(s("elsewhere")));
    EXPECT_FALSE(preferences.containsKey(RemoteSignInStore::kKey));

    broken = false;
    test::awaitTask(store->markFailed(s("b"), s("bad too")));
    const auto written = nlohmann::ordered_json::parse(preferences.getString(RemoteSignInStore::kKey)->toStdString());
    EXPECT_TRUE(written["embedded"].contains("a"));
    EXPECT_TRUE(written["embedded"].contains("b"));
    EXPECT_TRUE(store->unsaved().isEmpty());
}

TEST(SignInReason, SanitisingAndConnectionKeys)
{
    EXPECT_EQ(sanitizeSignInReason(s("x https://user:pw@h:1/p and ftp://h2/ y")), s("x https://h:1/p and ftp://h2/ y"));
    EXPECT_EQ(sanitizeSignInReason(QString(400, QLatin1Char('a'))).size(), 300);

    EXPECT_EQ(signInConnectionKey(nullptr), s("embedded"));
    ConnectionInfo outside;
    outside.setRemoteAddress(s(" http://host:5572// "));
    EXPECT_EQ(signInConnectionKey(&outside), s("http://host:5572"));
    outside.isInternal = true;
    EXPECT_EQ(signInConnectionKey(&outside), s("embedded"));
}

} // namespace
