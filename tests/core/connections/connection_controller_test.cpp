/*
 * Checks how connection records are parsed, compared, stored and selected, and how mount keys are
 * matched to them. Most controller tests build a controller on private preferences, await init()
 * and then add, edit, remove or select records. What a selection sets off is seen through static
 * hooks, which the fixture replaces with recorders and puts back afterwards. Restarts are played
 * by opening a second store on the same preferences file. Hooks that the fixture does not save
 * have to be restored by the test that replaces them.
 */
#include "connections/connection_controller.h"
#include "support/text.h"

#include "base/global.h"
#include "base/app_logger.h"
#include "base/preferences.h"
#include "base/secure_storage.h"

#include "support/temp_environment.h"

#include <QFile>
#include <QTest>

#include <QCoro/QCoroTimer>

#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace cirrodesk;

namespace {

using cirrodesk::test::s;

// The default password doubles as a marker that the storage test looks for in the raw file. The
// fixed "linux" also shows up later, in the mount keys and in isLinux().
ConnectionInfo external(const QString& name, const QString& address, const QString& password = s("hunter2"))
{
    ConnectionInfo info;
    info.setDisplayName(name);
    info.setRemoteAddress(address);
    info.setUserName(s("user"));
    info.setPassword(password);
    info.setOs(s("linux"));
    return info;
}

// Copies the messages out of the logger's history, so a test can filter them as a plain string
// list.
QStringList logMessages()
{
    QStringList out;
    for (const auto& record : Global::appLogger().history())
        out.append(record.message);
    return out;
}

// Each test gets private preferences, a fresh process state and hooks that
// record what the selection did.
class ConnectionControllerTest : public ::testing::Test {
protected:
    // The hooks are static and the new lambdas hold this fixture's address. take() has to run
    // before the first one is replaced, or TearDown() would put the recorders back instead of the
    // earlier functions.
    void SetUp() override
    {
        Global::resetForTests();
        savedHooks = SavedHooks::take();
        // The coroutine has no suspension point, so its answer is ready when the call returns.
        // This is why tests can check the result of a selection on the very next line.
        ConnectionController::Hooks::probeVersion = [this](ConnectionPtr record, bool refusedCounts) -> QCoro::Task<bool> {
            probes.append({ record->remoteAddress(), refusedCounts });
            co_return probeAnswer;
        };
        ConnectionController::Hooks::forgetAllVerifiedSignIns = [this] { ++forgetCalls; };
        ConnectionController::Hooks::configWatcherConnectionChanged = [this](bool changed) { watcherCalls.append(changed); };
        ConnectionController::broadcastToWindows = [this](const QString& message) { broadcasts.append(message); };
        // The flag is read at each call, so a test may change it after SetUp(), as the one with
        // the stored embedded selection does.
        ConnectionController::embeddedRcloneRunning = [this] { return embeddedRunning; };
    }

    // Has to happen before the fixture is destroyed, because the recorders write to its members.
    void TearDown() override { savedHooks.restore(); }

    // The controller gets plain pointers to the fixture's stores, so it must not outlive the
    // fixture. Tests keep it in a local variable.
    std::unique_ptr<ConnectionController> makeController()
    {
        return std::make_unique<ConnectionController>(&preferences, &secure);
    }

    // A snapshot of the five hooks that SetUp() replaces. A further hook replaced there needs a
    // member here and a line in both take() and restore().
    struct SavedHooks {
        decltype(ConnectionController::Hooks::probeVersion)::Function probe;
        decltype(ConnectionController::Hooks::forgetAllVerifiedSignIns)::Function forget;
        decltype(ConnectionController::Hooks::configWatcherConnectionChanged)::Function watcher;
        decltype(ConnectionController::broadcastToWindows)::Function broadcast;
        decltype(ConnectionController::embeddedRcloneRunning)::Function running;
        static SavedHooks take()
        {
            // The values are matched to the members by position, so this order must stay that of
            // the declarations above.
            return { ConnectionController::Hooks::probeVersion.function(),
                     ConnectionController::Hooks::forgetAllVerifiedSignIns.function(),
                     ConnectionController::Hooks::configWatcherConnectionChanged.function(),
                     ConnectionController::broadcastToWindows.function(),
                     ConnectionController::embeddedRcloneRunning.function() };
        }
        void restore() const
        {
            ConnectionController::Hooks::probeVersion = probe;
            ConnectionController::Hooks::forgetAllVerifiedSignIns = forget;
            ConnectionController::Hooks::configWatcherConnectionChanged = watcher;
            ConnectionController::broadcastToWindows = broadcast;
            ConnectionController::embeddedRcloneRunning = running;
        }
    };

    // The declaration order matters: the preferences path is taken from environment and secure is
    // built on preferences. Destruction runs the other way round, so the directory goes after the
    // stores that use it.
    test::TempEnvironment environment;
    Preferences preferences { environment.root() + s("/prefs/preferences.ini") };
    SecureSharedPreferences secure { preferences };
    SavedHooks savedHooks;
    // One entry for each probe: the address asked and the refusedCounts flag passed with it.
    QList<QPair<QString, bool>> probes;
    bool probeAnswer = true;
    int forgetCalls = 0;
    QList<bool> watcherCalls;
    QStringList broadcasts;
    bool embeddedRunning = true;
};

// A controller that goes while its selection's version probe and remote list
// are still on their way: neither touches it nor publishes anything later.
TEST_F(ConnectionControllerTest, WorkOfAControllerThatIsGoneEndsQuietly)
{
    // SavedHooks does not cover this hook, so it is saved here and put back on the last line. The
    // probe hook replaced next is left to TearDown().
    const auto savedFetch = ConnectionController::Hooks::fetchRemoteList.function();
    // Unlike the fixture's probe this one really suspends, which leaves work in flight when the
    // controller goes. It captures nothing, so the sleeping coroutine does not depend on the
    // test's objects.
    ConnectionController::Hooks::probeVersion = [](ConnectionPtr, bool) -> QCoro::Task<bool> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        co_return true;
    };
    ConnectionController::Hooks::fetchRemoteList = []() -> QCoro::Task<bool> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        co_return true;
    };
    auto controller = makeController();
    controller->setSelectedConnection(std::make_shared<ConnectionInfo>(external(s("far"), s("http://127.0.0.1:1"))));
    // No event loop has run since the selection, so a sleep begun by it is still pending at this
    // point.
    controller.reset();
    // qWait() runs the event loop, so the timers do fire. Even if the two 50 ms sleeps ran one
    // after the other they would end after about 100 ms, half of the wait.
    QTest::qWait(200); // quiet period: the late work would have ended in this time
    EXPECT_FALSE(Global::remotesLoaded().value());
    ConnectionController::Hooks::fetchRemoteList = savedFetch;
}

TEST(ConnectionInfoTest, ReadsMissingKeysAsDefaultsAndWritesTheFixedOrder)
{
    ConnectionInfo info = ConnectionInfo::fromJsonText(s(R"({"displayName":"nas"})"));
    EXPECT_EQ(info.remoteAddress(), s("http://127.0.0.1:5572"));
    EXPECT_TRUE(info.useAccount);
    EXPECT_FALSE(info.disableSSLVerification);
    EXPECT_FALSE(info.isInternal);

    // Form text goes into a buffer beside the record. It has to reach the record when the record
    // is written, or a save would store the old password.
    info.editBuffers().password = s("from the form");
    const auto json = info.toJson();
    std::vector<std::string> keys;
    for (const auto& item : json.items())
        keys.push_back(item.key());
    // ordered_json keeps the order of insertion, so comparing the key list checks the layout as
    // well as the names. No pin is set, hence no certificateSha256.
    EXPECT_EQ(keys, (std::vector<std::string> { "isInternal", "disableSSLVerification", "displayName", "remoteAddress",
                                                 "userName", "password", "useAccount", "os", "rcloneVersion" }));
    EXPECT_EQ(info.password(), s("from the form")); // the buffers were applied

    // "darwin" is turned into "macos" on the way in, while a name such as "freebsd" passes
    // unchanged. Mount keys contain this value, so both spellings lead to the same key.
    info.setOs(s("darwin"));
    EXPECT_EQ(info.os(), s("macos"));
    info.setOs(s("freebsd"));
    EXPECT_EQ(info.os(), s("freebsd"));

    // The text form names the type but must leave the password out, since such text easily ends up
    // in a log.
    EXPECT_FALSE(info.toString().contains(s("from the form")));
    EXPECT_TRUE(info.toString().startsWith(s("ConnectionInfo(")));

    // A known key of the wrong type throws, and so does valid JSON that is not an object. Code
    // that loads stored records has to catch this for each record, as the malformed record test
    // expects of init().
    EXPECT_THROW(ConnectionInfo::fromJsonText(s(R"({"useAccount":"yes"})")), nlohmann::json::exception);
    EXPECT_THROW(ConnectionInfo::fromJsonText(s("[1]")), nlohmann::json::exception);
}

TEST(ConnectionInfoTest, EqualityAndTheEmbeddedName)
{
    ConnectionInfo a = external(s("nas"), s("http://10.0.0.2:5572"));
    ConnectionInfo b;
    b.copy(a);
    // The connected flag is passing state and counts neither for equality nor for the hash, which
    // have to agree. The rclone version does count.
    b.connected = true;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.setRcloneVersion(s("v1.60.1"));
    EXPECT_NE(a, b);

    // Records of earlier versions had no "isInternal": the name decides.
    EXPECT_TRUE(ConnectionInfo::fromJsonText(s(R"({"displayName":"Embedded Rclone"})")).isInternal);
    // A stored "isInternal" is never overridden by the name.
    EXPECT_FALSE(ConnectionInfo::fromJsonText(s(R"({"displayName":"Embedded Rclone","isInternal":false})")).isInternal);

    const ConnectionInfo embedded = ConnectionInfo::embedded(5583, s("u"), s("p"));
    EXPECT_EQ(embedded.os(), s("linux"));
    EXPECT_EQ(embedded.remoteAddress(), s("http://127.0.0.1:5583"));
    EXPECT_TRUE(embedded.isInternal);
}

TEST_F(ConnectionControllerTest, RecordsLiveOnlyInTheEncryptedStoreAndSurviveARestart)
{
    {
        // The inner block ends the first controller before the file is opened again, so the second
        // one can only know what was stored.
        auto controller = makeController();
        QCoro::waitFor(controller->init());
        EXPECT_TRUE(QCoro::waitFor(controller->addConnection(external(s("nas"), s("http://10.0.0.2:5572")))));
        EXPECT_TRUE(QCoro::waitFor(controller->addConnection(external(s("box"), s("https://box:5572")))));
        ASSERT_TRUE(controller->selectedConnection());
        EXPECT_EQ(controller->selectedConnection()->displayName(), s("nas")); // the first added is selected
    }
    // Reads the raw bytes rather than going through Preferences, so a password in clear would be
    // found under whatever key it was written.
    QFile file(preferences.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("hunter2"));

    Preferences reopened(preferences.filePath());
    SecureSharedPreferences reopenedSecure(reopened);
    ConnectionController controller(&reopened, &reopenedSecure);
    QCoro::waitFor(controller.init());
    // The size is asserted, not just expected, because at(1) below needs two entries.
    ASSERT_EQ(controller.connections().size(), 2);
    EXPECT_EQ(controller.connections().at(1)->displayName(), s("box"));
    EXPECT_EQ(controller.connections().at(1)->password(), s("hunter2"));
    ASSERT_TRUE(controller.selectedConnection());
    EXPECT_EQ(controller.selectedConnection()->displayName(), s("nas"));
}

TEST_F(ConnectionControllerTest, PlainValuesOfEarlierVersionsAreReadAndMovedAtTheNextSave)
{
    ConnectionInfo old = external(s("old"), s("http://10.0.0.9:5572"));
    // Puts a record where earlier versions kept it: as plain JSON text in the ordinary
    // preferences, not in the secure store.
    preferences.setStringList(s("connections"), { old.toJsonText() });
    auto controller = makeController();
    QCoro::waitFor(controller->init());
    ASSERT_EQ(controller->connections().size(), 1);
    EXPECT_EQ(controller->connections().first()->password(), s("hunter2"));

    // Loading alone reads the plain list. The save writes it to the secure store and must also
    // remove the plain key, or the password would stay readable there.
    QCoro::waitFor(controller->saveConnections());
    EXPECT_FALSE(preferences.containsKey(s("connections")));
    EXPECT_TRUE(secure.getString(s("connections")).has_value());
}

TEST_F(ConnectionControllerTest, AMalformedRecordIsSkippedAndLoggedWithoutItsContent)
{
    const QString good = external(s("good"), s("http://10.0.0.2:5572")).toJsonText();
    // The stored value is one JSON array whose items are JSON texts of their own, so each can fail
    // alone. The first is cut off, the second parses but has a string for a bool, and the third is
    // good.
    const nlohmann::ordered_json list = { s(R"({"displayName":"bad","password":"s3cret-pw)").toStdString(),
                                          s(R"({"displayName":"typed","useAccount":"s3cret-pw"})").toStdString(),
                                          good.toStdString() };
    ASSERT_TRUE(secure.setString(s("connections"), QString::fromStdString(list.dump())));
    ASSERT_TRUE(secure.setString(s("internalConnection"), s("{not json s3cret-pw")));
    // This is valid JSON but not an object, so it fails at a later step than the cut-off texts do.
    ASSERT_TRUE(secure.setString(Global::selectedConnectionKey(), s("[]")));

    auto controller = makeController();
    QCoro::waitFor(controller->init()); // completes: the embedded daemon can still be started
    ASSERT_EQ(controller->connections().size(), 1);
    EXPECT_EQ(controller->connections().first()->displayName(), s("good"));
    EXPECT_FALSE(controller->internalConnection());
    // The unreadable selection stays empty; init() does not fall back to the good record it has
    // loaded.
    EXPECT_FALSE(controller->selectedConnection());
    const QStringList logs = logMessages();
    // Four values are bad: two list items, the internal connection and the selection. Each must
    // leave at least one line.
    EXPECT_GE(logs.filter(s("Skipping")).size(), 4);
    // Parse errors of nlohmann::json quote the text last read, so logging such an error as it is
    // could put a password in the log.
    EXPECT_TRUE(logs.filter(s("s3cret")).isEmpty());
}

TEST_F(ConnectionControllerTest, DisplayNamesStayUnique)
{
    auto controller = makeController();
    QCoro::waitFor(controller->init());
    EXPECT_TRUE(QCoro::waitFor(controller->addConnection(external(s("nas"), s("http://a:1")))));
    // The name alone decides; a different address does not help.
    EXPECT_FALSE(QCoro::waitFor(controller->addConnection(external(s("nas"), s("http://b:1")))));
    // The embedded daemon's name is reserved even though no internal connection has been set here.
    EXPECT_FALSE(QCoro::waitFor(controller->addConnection(external(s("Embedded Rclone"), s("http://c:1")))));
    EXPECT_TRUE(QCoro::waitFor(controller->addConnection(external(s("other"), s("http://d:1")))));
    // An edit has to pass the same test as an add, otherwise a rename could bring in the
    // duplicate.
    EXPECT_FALSE(QCoro::waitFor(controller->editConnection(external(s("other"), s("http://d:1")),
                                                           external(s("nas"), s("http://d:1")))));
    EXPECT_EQ(controller->connections().size(), 2);
}

TEST_F(ConnectionControllerTest, SelectionRenewsTheRunOnlyWhenTheAddressChanges)
{
    auto controller = makeController();
    QCoro::waitFor(controller->init());
    controller->setSelectedConnection(std::make_shared<ConnectionInfo>(external(s("a"), s("http://10.0.0.2:5572"))));
    const QString run = Global::rcloneRunId();
    // The first selection may already have been counted, so later checks compare with this number
    // and not with zero.
    const int forgets = forgetCalls;

    // Only the display name differs. Address and account are the same, so the run id and the
    // verified sign-ins stay valid.
    controller->setSelectedConnection(std::make_shared<ConnectionInfo>(external(s("a2"), s("http://10.0.0.2:5572"))));
    EXPECT_EQ(Global::rcloneRunId(), run);
    EXPECT_EQ(forgetCalls, forgets); // same sign-in key

    // The port is the same but the host is new, so this is another daemon: new run id, one more
    // forget call, and true for the config watcher.
    controller->setSelectedConnection(std::make_shared<ConnectionInfo>(external(s("b"), s("http://10.0.0.3:5572"))));
    EXPECT_NE(Global::rcloneRunId(), run);
    EXPECT_EQ(forgetCalls, forgets + 1);
    EXPECT_EQ(watcherCalls.last(), true);

    // The probe answered: the record selected then is connected.
    EXPECT_TRUE(controller->selectedConnection()->connected);
    const auto stored = secure.getString(Global::selectedConnectionKey());
    ASSERT_TRUE(stored);
    EXPECT_EQ(ConnectionInfo::fromJsonText(*stored).displayName(), s("b"));
    // The selected record holds a password too, so it must not appear in the plain preferences.
    EXPECT_FALSE(preferences.containsKey(Global::selectedConnectionKey()));
}

TEST_F(ConnectionControllerTest, AStoredEmbeddedSelectionWaitsForTheStartSequence)
{
    ConnectionInfo embedded = ConnectionInfo::embedded(5590, s("u"), s("p"));
    secure.setString(s("internalConnection"), embedded.toJsonText());
    secure.setString(Global::selectedConnectionKey(), embedded.toJsonText());
    // Has to be set before init(), which decides there whether the stored selection may be used at
    // once.
    embeddedRunning = false;

    auto controller = makeController();
    QCoro::waitFor(controller->init());
    // Nothing is asked at the saved address before the daemon's start has
    // proven who listens there.
    EXPECT_TRUE(probes.isEmpty());
    ASSERT_TRUE(controller->internalConnection());
    EXPECT_EQ(controller->internalConnection()->remoteAddress(), s("http://127.0.0.1:5590"));
    EXPECT_TRUE(controller->startupSelectionPending());
    // The record is already shown as selected while its side effects, the probe and the watcher
    // call, are still held back.
    ASSERT_TRUE(controller->selectedConnection());
    EXPECT_TRUE(watcherCalls.isEmpty());

    // Carries out what init() held back: exactly one probe, with refusedCounts false, and one
    // watcher call.
    controller->finishStartupSelection(); // also when the daemon failed to start
    EXPECT_FALSE(controller->startupSelectionPending());
    ASSERT_EQ(probes.size(), 1);
    EXPECT_FALSE(probes.first().second);
    EXPECT_EQ(watcherCalls.size(), 1);
}

TEST_F(ConnectionControllerTest, EmbeddedPortMovesAreAnnouncedOnce)
{
    auto controller = makeController();
    QCoro::waitFor(controller->init());
    QCoro::waitFor(controller->setInternalConnection(ConnectionInfo::embedded(5582, s("u"), s("p"))));
    ASSERT_TRUE(controller->selectedConnection());
    EXPECT_TRUE(controller->selectedConnection()->isInternal); // nothing was selected: it follows

    // The port is already 5582, so nothing has moved and the other windows are not told.
    QCoro::waitFor(controller->updateInternalConnectionPort(5582));
    EXPECT_TRUE(broadcasts.isEmpty());
    QCoro::waitFor(controller->updateInternalConnectionPort(5590));
    // The message carries the new port between the colon and the closing semicolon.
    EXPECT_EQ(broadcasts, QStringList { s("internal_connection_changed:5590;") });
    EXPECT_EQ(controller->internalConnection()->remoteAddress(), s("http://127.0.0.1:5590"));
    // The internal record has moved to 5590 while the selection still says 5582, so the port
    // update must not change the selected record in place.
    EXPECT_EQ(controller->selectedConnection()->remoteAddress(), s("http://127.0.0.1:5582")); // not re-selected

    // This is the stored copy, which has to follow the move as well.
    ASSERT_TRUE(controller->storedInternalConnection());
    EXPECT_EQ(controller->storedInternalConnection()->remoteAddress(), s("http://127.0.0.1:5590"));

    // A secondary window follows the move and reconnects.
    QCoro::waitFor(controller->reloadInternalConnection(5591));
    EXPECT_EQ(controller->selectedConnection()->remoteAddress(), s("http://127.0.0.1:5591"));
    EXPECT_TRUE(logMessages().contains(s("Embedded rclone moved to http://127.0.0.1:5591; reconnecting")));
}

TEST_F(ConnectionControllerTest, EditAndRemoveFollowTheSelection)
{
    QStringList renamed;
    QStringList deleted;
    // These two hooks are outside SavedHooks, and the replacements refer to local lists. They must
    // be restored before the test returns, so the checks in between use EXPECT, which does not
    // leave early.
    const auto savedRename = ConnectionController::Hooks::renameJobsConnection.function();
    const auto savedDelete = ConnectionController::Hooks::deleteJobsOfConnection.function();
    ConnectionController::Hooks::renameJobsConnection = [&](QString from, QString to) -> QCoro::Task<void> {
        renamed << from + s("->") + to;
        co_return;
    };
    ConnectionController::Hooks::deleteJobsOfConnection = [&](QString name) -> QCoro::Task<void> {
        deleted << name;
        co_return;
    };

    auto controller = makeController();
    QCoro::waitFor(controller->init());
    const ConnectionInfo nas = external(s("nas"), s("http://10.0.0.2:5572"));
    QCoro::waitFor(controller->addConnection(nas));
    const ConnectionInfo renamedNas = external(s("nas2"), s("http://10.0.0.2:5572"));
    // Renaming goes by the old record's value. The jobs are moved to the new name, and since nas
    // was selected the selection takes the edited record.
    EXPECT_TRUE(QCoro::waitFor(controller->editConnection(nas, renamedNas)));
    EXPECT_EQ(renamed, QStringList { s("nas->nas2") });
    EXPECT_EQ(controller->selectedConnection()->displayName(), s("nas2"));
    EXPECT_FALSE(QCoro::waitFor(controller->editConnection(nas, renamedNas))); // old is gone

    // Removing the selected record deletes its jobs, clears the selection and erases the stored
    // copy, so the next start cannot bring it back.
    QCoro::waitFor(controller->removeConnection(renamedNas));
    EXPECT_EQ(deleted, QStringList { s("nas2") });
    EXPECT_TRUE(controller->connections().isEmpty());
    EXPECT_FALSE(controller->selectedConnection());
    EXPECT_FALSE(secure.getString(Global::selectedConnectionKey()).has_value());

    ConnectionController::Hooks::renameJobsConnection = savedRename;
    ConnectionController::Hooks::deleteJobsOfConnection = savedDelete;
}

TEST_F(ConnectionControllerTest, HostQueries)
{
    auto controller = makeController();
    // With nothing selected, both questions are answered with false.
    EXPECT_FALSE(controller->isRcloneHostLocal());
    EXPECT_FALSE(controller->isLinux());
    // Only loopback hosts count as local, whatever the port, and text that is no usable address
    // counts as not local.
    const std::pair<const char*, bool> addresses[] = {
        { "http://127.0.0.1:5572", true }, { "http://localhost:1", true }, { "http://[::1]:5572", true },
        { "http://10.0.0.2:5572", false }, { "not a url at all ::", false },
    };
    for (const auto& [address, local] : addresses) {
        controller->setSelectedConnection(std::make_shared<ConnectionInfo>(external(s("x"), s(address))));
        EXPECT_EQ(controller->isRcloneHostLocal(), local) << address;
    }
    // The last selected record has an unusable address, yet the answer is still Linux: it comes
    // from the record's os and not from its address.
    EXPECT_TRUE(controller->isLinux());
    EXPECT_FALSE(controller->isWindows());
}

TEST(ConnectionMountKeys, KeysAndEarlierEmbeddedKeys)
{
    Global::resetForTests();
    ConnectionInfo embedded = ConnectionInfo::embedded(5583, s("u"), s("p"));
    embedded.setOs(s("macos"));
    // The embedded key leaves out the address, so mounts still match after the daemon has moved to
    // another port. Other records use the address followed by the os.
    EXPECT_EQ(ConnectionController::mountKeyFor(&embedded), s("embedded_(macos)"));
    ConnectionInfo local = external(s("x"), s("http://127.0.0.1:5572"));
    EXPECT_EQ(ConnectionController::mountKeyFor(&local), s("http://127.0.0.1:5572_(linux)"));
    EXPECT_EQ(ConnectionController::mountKeyFor(nullptr), s("N/A"));

    const QList<ConnectionPtr> none;
    // Binds the embedded macOS record, so the cases below vary just the key and the list of other
    // connections.
    const auto belongs = [&](const char* key, const QList<ConnectionPtr>& list) {
        return ConnectionController::mountKeyBelongsTo(s(key), &embedded, list);
    };
    EXPECT_TRUE(belongs("embedded_(macos)", none));
    EXPECT_TRUE(belongs("http://127.0.0.1:5590_(macos)", none));
    // Earlier embedded keys held the loopback address. Ports 5582 to 5681 are accepted, 100 in
    // all; these cases test both ends and the first port outside each.
    EXPECT_TRUE(belongs("http://127.0.0.1:5582_(macos)", none));
    EXPECT_TRUE(belongs("http://127.0.0.1:5681_(macos)", none));
    EXPECT_FALSE(belongs("http://127.0.0.1:5581_(macos)", none));
    EXPECT_FALSE(belongs("http://127.0.0.1:5682_(macos)", none));
    // The port is in range, but the os in the key has to match that of the record.
    EXPECT_FALSE(belongs("http://127.0.0.1:5590_(linux)", none));
    EXPECT_FALSE(ConnectionController::mountKeyBelongsTo(std::nullopt, &embedded, none));
    // Os and port would fit here, but the record is not internal, so the rule for earlier keys
    // does not apply to it.
    EXPECT_FALSE(ConnectionController::mountKeyBelongsTo(s("http://127.0.0.1:5590_(linux)"), &local, none));

    // An external record at that very address makes the owner unclear, so the embedded daemon does
    // not claim the key. The os of this record is linux and the key says macos; the address alone
    // makes the clash.
    const QList<ConnectionPtr> clash { std::make_shared<ConnectionInfo>(external(s("y"), s("http://127.0.0.1:5590"))) };
    EXPECT_FALSE(belongs("http://127.0.0.1:5590_(macos)", clash));
    // Asked twice on purpose: the count below expects the log line about this key once, not once
    // for each question.
    EXPECT_FALSE(belongs("http://127.0.0.1:5590_(macos)", clash));
    int lines = 0;
    for (const auto& record : Global::appLogger().history())
        lines += record.message.startsWith(s("mount key \"http://127.0.0.1:5590_(macos)\" looks like")) ? 1 : 0;
    EXPECT_EQ(lines, 1);

    // The same rule without a record: with no other connections and the same os, loopback on port
    // 5600 is taken as embedded, while another host with that port is not.
    EXPECT_EQ(ConnectionController::classifyLegacyMountKey(s("http://127.0.0.1:5600_(macos)"), {}, s("macos")),
              LegacyMountKey::embedded);
    EXPECT_EQ(ConnectionController::classifyLegacyMountKey(s("http://10.0.0.1:5600_(macos)"), {}, s("macos")),
              LegacyMountKey::other);
}

} // namespace
