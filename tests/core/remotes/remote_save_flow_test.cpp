// Saving remotes against the real daemon: rclone's questions for a new drive
// remote (answered offline, then cancelled), a new sftp remote whose server
// accepts or rejects the password, and an edit that sends only what changed.
#include "connections/connection_controller.h"
#include "connections/remote_sign_in_guard.h"
#include "connections/remote_sign_in_store.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/api_listings.h"
#include "remotes/backend_catalogues.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_form_rules.h"
#include "remotes/remote_list_hooks.h"
#include "remotes/remote_save_flow.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/rclone_daemon_fixture.h"
#include "support/text.h"

#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace cirrodesk;
using json = nlohmann::ordered_json;
using cirrodesk::test::s;

namespace {

// A real daemon selected as an external connection, the real backend
// catalogue, the remote list and a sign-in guard of the test's own.
class RemoteSaveFlowTest : public test::ApiDaemonTest {
protected:
    // Puts the fixture's own objects in place of the global ones before anything uses them; the
    // catalogue is loaded last, once the daemon is selected.
    void SetUp() override
    {
        test::ApiDaemonTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before going on without a daemon.
        if (HasFatalFailure())
            return;
        FetchRemoteList::setInstance(&list);
        Providers::setInstance(&providers);
        store.currentConnectionKey = [] { return s("external"); };
        // No throttle, so a refresh that comes right after another is not held back.
        store.refreshThrottle = std::chrono::milliseconds(0);
        RemoteSignInStore::setInstance(&store);
        RemoteSignInGuard::setInstance(&guard);
        installRemoteListHooks();
        guard.hostIsWindows = [] { return false; };
        test::awaitTask(providers.init());
        // entryFor searches this catalogue, so an empty one would make each test fail later with a
        // less clear message.
        ASSERT_FALSE(providers.providerList().isEmpty());
    }
    void TearDown() override
    {
        // Takes the global pointers back in the reverse order of SetUp, while the fixture's
        // members they point to still exist.
        RemoteSignInGuard::setInstance(nullptr);
        RemoteSignInStore::setInstance(nullptr);
        Providers::setInstance(nullptr);
        FetchRemoteList::setInstance(nullptr);
        test::ApiDaemonTest::TearDown();
    }

    // Gives a form's starting state for a backend: the first catalogue entry of that name, with
    // its options laid out. It works on a deep copy, so values set by one request do not reach the
    // catalogue or the next request.
    NewRemoteProviderItem entryFor(const char* backend)
    {
        for (const NewRemoteProviderItem& item : providers.getNewRemoteProviderItems()) {
            if (item.name == s(backend)) {
                NewRemoteProviderItem copy = deepCloneForDialog(item);
                layOutProviderOptions(copy.providerInfo, copy.options);
                return copy;
            }
        }
        ADD_FAILURE() << "no entry for " << backend;
        return {};
    }
    // Does what typing into a field does: sets the value and marks it modified, because only
    // marked values count as changed. An unknown name fails the test, as a misspelt option would
    // otherwise go unnoticed.
    static void setOption(NewRemoteProviderItem& entry, const char* name, const QString& value)
    {
        for (Option& option : entry.options) {
            if (option.name == s(name)) {
                option.value = value;
                option.modified = true;
                return;
            }
        }
        ADD_FAILURE() << "no option " << name;
    }
    // Asks the daemon itself and not the app's list, so it shows what is really in rclone's
    // config.
    QStringList listRemotes() const
    {
        const auto answer = daemon.call(s("config/listremotes"));
        EXPECT_TRUE(answer.ok());
        QStringList names;
        for (const json& name : answer.body.value("remotes", json::array()))
            names.append(QString::fromStdString(name.get<std::string>()));
        return names;
    }
    // Returns the config as rclone stores it, with passwords in obscured form.
    json stored(const char* name) const
    {
        return daemon.call(s("config/get"), json { { "name", name } }).body;
    }

    FetchRemoteList list;
    Providers providers;
    // The lambda looks up the preferences when called, so the store holds no pointer of its own
    // from construction.
    RemoteSignInStore store { [this] { return &preferences; } };
    RemoteSignInGuard guard;
};

// One call of the asker as the save flow made it: the question and the error left by the answer
// before it.
struct AskedQuestion {
    ConfigQuestionFields question;
    std::optional<QString> previousError;
};

// The walk is answered twice and cancelled at the third question. It checks the order of the
// questions, the error that is passed on, and the clean-up.
TEST_F(RemoteSaveFlowTest, DriveQuestionsAreWalkedAndACancelLeavesNothing)
{
    RemoteSaveRequest request;
    request.name = s("gd");
    request.entry = entryFor("drive");
    request.isInternal = false; // an external daemon: every question comes to the app
    // Shared ownership, since the asker and each coroutine it starts need the list, and the test
    // reads it after the save.
    auto asked = std::make_shared<QList<AskedQuestion>>();
    const RemoteQuestionAsker ask = [asked](ConfigQuestionFields question, std::optional<QString> previousError) {
        // Everything the coroutine needs is handed over as parameters, which its frame keeps;
        // references to the outer lambda's arguments would not outlast that call.
        return [](std::shared_ptr<QList<AskedQuestion>> asked, ConfigQuestionFields question,
                  std::optional<QString> previousError) -> QCoro::Task<std::optional<QString>> {
            asked->append({ question, previousError });
            std::optional<QString> answer;
            // The question was appended just before, so a size of 1 means this is the first one.
            if (asked->size() == 1)
                answer = s("false"); // no browser here
            else if (asked->size() == 2)
                answer = s("not a token");
            co_return answer; // the third question is cancelled
        }(asked, std::move(question), std::move(previousError));
    };
    const RemoteSaveOutcome outcome = test::awaitTask(RemoteSaveFlow::save(request, ask));
    // A cancel is an outcome of its own and not a failure.
    EXPECT_EQ(outcome.kind, RemoteSaveOutcome::Kind::cancelled);
    EXPECT_FALSE(remoteSaveFailureMessage(textsOf(), outcome)) << "a cancel shows no error";
    // Later checks index this list up to 2, so a wrong count has to stop the test here.
    ASSERT_EQ(asked->size(), 3);
    EXPECT_EQ(asked->at(0).question.name, s("config_is_local"));
    EXPECT_FALSE(asked->at(0).previousError);
    // The token is asked for because the first answer said that there is no local browser.
    EXPECT_EQ(asked->at(1).question.name, s("config_token"));
    // The rejected token comes back as the next question's previous error.
    ASSERT_TRUE(asked->at(2).previousError);
    EXPECT_TRUE(asked->at(2).previousError->contains(s("decode"))) << asked->at(2).previousError->toStdString();
    EXPECT_FALSE(listRemotes().contains(s("gd"))) << "the half-written remote is removed again";
}

// An sftp server with a password on a loopback port of the system's choice.
class SftpServer {
public:
    // password and port are set in the initializer list, before the body puts both on the command
    // line. The server gets a config path of its own, so it does not touch the daemon's.
    explicit SftpServer(const QString& root, const QString& folder)
        : password(test::randomToken(16))
        , port(test::pickFreeLoopbackPort())
    {
        process.start(test::RcloneDaemonFixture::rcloneExecutable(),
                      { s("serve"), s("sftp"), folder, s("--addr"), QStringLiteral("127.0.0.1:%1").arg(port),
                        s("--user"), s("me"), s("--pass"), password, s("--config"), root + s("/none.conf") });
    }
    // Waits after the kill, because a QProcess must not be destroyed while its process is still
    // running.
    ~SftpServer()
    {
        process.kill();
        process.waitForFinished();
    }
    // False means that the program did not start or took no connection within 20 s. Being started
    // is not enough: the port opens some time later, so it is tried repeatedly, up to 100 ms per
    // attempt.
    bool waitUntilUp()
    {
        if (!process.waitForStarted())
            return false;
        return QTest::qWaitFor([this] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            return socket.waitForConnected(100);
        }, 20000);
    }
    QString password;
    quint16 port;
    QProcess process;
};

// Three saves against one server: the right password, a wrong one that is rolled back, and a wrong
// one where the rollback fails.
TEST_F(RemoteSaveFlowTest, NewSftpRemoteIsKeptOnlyWhenTheServerTakesThePassword)
{
    SftpServer server(environment.root(), environment.makeDir(s("served")));
    ASSERT_TRUE(server.waitUntilUp());
    // Builds a fresh request per call, so that the three saves differ only in name and password.
    const auto sftpRequest = [&](const char* name, const QString& password) {
        RemoteSaveRequest request;
        request.name = s(name);
        request.entry = entryFor("sftp");
        setOption(request.entry, "host", s("127.0.0.1"));
        setOption(request.entry, "port", QString::number(server.port));
        setOption(request.entry, "user", s("me"));
        setOption(request.entry, "pass", password);
        return request;
    };
    // An asker that fails the test when called. It still returns a proper task with nullopt, so
    // the flow ends as a cancel and does not hang.
    const RemoteQuestionAsker noQuestions = [](ConfigQuestionFields, std::optional<QString>) {
        return []() -> QCoro::Task<std::optional<QString>> {
            ADD_FAILURE() << "sftp asks nothing";
            co_return std::nullopt;
        }();
    };

    const RemoteSaveOutcome good = test::awaitTask(RemoteSaveFlow::save(sftpRequest("good", server.password), noQuestions));
    EXPECT_EQ(good.kind, RemoteSaveOutcome::Kind::saved) << good.errorText.toStdString();
    EXPECT_TRUE(listRemotes().contains(s("good")));
    // Compares with the plain password: what is stored has to differ from it.
    EXPECT_NE(stored("good").value("pass", ""), server.password.toStdString()) << "stored obscured";

    // The random part makes the text unique, so finding it in the log can only mean that this
    // password was written there.
    const QString wrong = s("wrong-") + test::randomToken(8);
    const RemoteSaveOutcome bad = test::awaitTask(RemoteSaveFlow::save(sftpRequest("bad", wrong), noQuestions));
    EXPECT_EQ(bad.kind, RemoteSaveOutcome::Kind::signInRejected);
    EXPECT_FALSE(listRemotes().contains(s("bad"))) << "rolled back";
    // The outcome carries the server's reason, and the message has to be built from exactly that.
    const std::optional<QString> message = remoteSaveFailureMessage(textsOf(), bad);
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, textsOf().newRemoteSignInFailed(bad.reason));
    // Goes through everything logged so far, so the successful save is covered as well as the
    // rejected one.
    for (const QString& line : test::appLogMessages())
        EXPECT_FALSE(line.contains(wrong) || line.contains(server.password)) << line.toStdString();
    EXPECT_TRUE(test::appLogMessages().contains(s("new remote \"bad\": sign-in rejected, removed it again")));

    // A rejected sign-in whose removal fails is a failure too, and says the
    // remote is still there: the daemon goes away right after the probe.
    guard.probe = [this](QString remote) -> QCoro::Task<void> {
        // As with the askers, the daemon pointer and the name are passed as parameters, so the
        // coroutine does not rely on the lambda's captures.
        return [](test::RcloneDaemonFixture* daemon, QString remote) -> QCoro::Task<void> {
            QCoro::Task<void> probing = API::checkRemoteConnection(remote, 1, newSignInProbeTag());
            try {
                // The task can only be moved, so it is handed over to the await.
                co_await std::move(probing);
            } catch (...) {
                // Stopping the daemon at this point lets the probe get its real answer but makes
                // the removal that follows fail. The exception is thrown on, because the rejection
                // has to reach the guard.
                daemon->stop();
                throw;
            }
            daemon->stop();
        }(&daemon, std::move(remote));
    };
    const RemoteSaveOutcome kept = test::awaitTask(RemoteSaveFlow::save(sftpRequest("kept", wrong), noQuestions));
    EXPECT_EQ(kept.kind, RemoteSaveOutcome::Kind::signInRejectedKept);
    // The remote is still in the config, yet this does not count as saved.
    EXPECT_FALSE(kept.isSaved());
    const std::optional<QString> keptMessage = remoteSaveFailureMessage(textsOf(), kept);
    ASSERT_TRUE(keptMessage);
    // Only the start is compared, since the reason for the rejection follows it.
    EXPECT_TRUE(keptMessage->startsWith(textsOf().newRemoteSignInFailedNotRemoved()));
    EXPECT_TRUE(test::appLogMessages().contains(
        s("new remote \"kept\": sign-in rejected, and removing it failed -- keeping it")));
}

// Three fields show three cases: user is changed, host is typed back to its old value, and
// md5sum_command is changed by rclone while the form is open.
TEST_F(RemoteSaveFlowTest, AnEditSendsOnlyWhatTheUserChanged)
{
    // Created directly through the daemon, so the remote exists without the app's save flow and
    // its sign-in check; obscure makes rclone store the password as it would for a real remote.
    ASSERT_TRUE(daemon
                    .call(s("config/create"),
                          json { { "name", "ed" },
                                 { "type", "sftp" },
                                 { "parameters",
                                   { { "host", "example.invalid" }, { "user", "me" }, { "pass", "secret" },
                                     { "md5sum_command", "old" } } },
                                 { "opt", { { "obscure", true }, { "nonInteractive", true } } } })
                    .ok());
    // Taken before the update below, so it holds "old" for md5sum_command: the state that the form
    // was opened with.
    const json opened = stored("ed");
    // While the form is open, rclone rewrites a value itself (as it does
    // when it refreshes an OAuth token).
    ASSERT_TRUE(daemon
                    .call(s("config/update"), json { { "name", "ed" },
                                                     { "parameters", { { "md5sum_command", "refreshed" } } } })
                    .ok());

    RemoteSaveRequest request;
    request.name = s("ed");
    request.isEdit = true;
    request.entry = entryFor("sftp");
    // The save compares the fields with this snapshot, not with what the daemon holds by then.
    request.storedConfig = opened;
    // Has to come before the two changes below, because filling overwrites the values and clears
    // the marks.
    fillOptionsFromStoredConfig(request.entry.options, opened);
    setOption(request.entry, "user", s("you"));
    setOption(request.entry, "host", s(" example.invalid ")); // typed back to what it was
    // No asker is passed, so this save has to get through without a question.
    const RemoteSaveOutcome outcome = test::awaitTask(RemoteSaveFlow::save(request, nullptr));
    EXPECT_EQ(outcome.kind, RemoteSaveOutcome::Kind::saved) << outcome.errorText.toStdString();
    // Read again from the daemon, as only that shows what the save really wrote.
    const json after = stored("ed");
    EXPECT_EQ(after.value("user", ""), "you");
    EXPECT_EQ(after.value("md5sum_command", ""), "refreshed") << "the value read when the form opened is not sent back";
    // Both sides are in stored form. Sending the old text back could have obscured it a second
    // time and changed it.
    EXPECT_EQ(after.value("pass", ""), opened.value("pass", "")) << "the stored password is untouched";
    EXPECT_EQ(after.value("host", ""), "example.invalid");
}

} // namespace
