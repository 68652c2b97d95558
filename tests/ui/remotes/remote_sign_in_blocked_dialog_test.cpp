/*
 * Checks the wording of the dialog for a remote whose sign-in was rejected, then drives its retry
 * and edit paths. The wording cases are a plain table; the dialog cases run on a fixture that
 * starts a local sftp server and registers it as the remote "box" with a wrong password. A check
 * made by the guard therefore gets a real verdict, which lands in the fixture's store and is read
 * back by the tests. setPassword moves the remote from rejected to accepted. The dialog's
 * questions to the user go through static hooks, which a test sets and TearDown clears.
 */
#include "ui/remotes/remote_sign_in_blocked_dialog.h"

#include "connections/remote_sign_in_guard.h"
#include "connections/remote_sign_in_store.h"
#include "rc/api_listings.h"
#include "ui/components/dialogs.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/dialog_recorder.h"
#include "support/text.h"

#include <QHostAddress>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

TEST(RemoteSignInBlockedDialogMessage, TellsTheRecordedReasonOrTheLastRetry)
{
    struct Case {
        const char* name;
        QString reason;
        std::optional<SignInGate> gate;
        QString expected;
    };
    // The trailing space belongs to the expected text: with an empty reason the message is this
    // lead unchanged, space included.
    const QString lead = s("Cirrodesk did not connect to \"box\" this time. Its sign-in failed earlier: ");
    // The rows fix the precedence. Without a gate the recorded reason is used, trimmed at both
    // ends; a blocked gate replaces "old" with its own reason; an unreachable gate drops the lead
    // altogether, because no rejected sign-in is being reported.
    const Case cases[] = {
        { "empty reason", QString(), std::nullopt, lead },
        { "recorded reason", s("  permission denied \n"), std::nullopt, lead + s("permission denied") },
        { "rejected again", s("old"), SignInGate::blocked(s("box"), s("new reason")), lead + s("new reason") },
        // The check could not reach the server behind an alias: its name and
        // the reason, not the alias's.
        { "unreachable", s("old"), SignInGate::unreachable(s("nas-sftp"), s("connection refused")),
          s("nas-sftp: connection refused") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RemoteSignInBlockedDialog::messageFor(s("box"), c.reason, c.gate), c.expected);
    }
}

// A real sftp server with a password and a remote whose sign-in it rejected.
class RemoteSignInBlockedDialogTest : public test::ApiDaemonTest {
protected:
    // The base fixture goes first, since the daemon and the environment used below come from it.
    // The guard is wired up before the remote is created, so its hooks are in place when the first
    // API call runs.
    void SetUp() override
    {
        test::ApiDaemonTest::SetUp();
        store.currentConnectionKey = [] { return s("embedded"); };
        store.refreshThrottle = std::chrono::milliseconds(0);
        RemoteSignInStore::setInstance(&store);
        RemoteSignInGuard::setInstance(&guard);
        // The guard must write to the same store that the tests ask with isFailed.
        guard.store = [this]() -> RemoteSignInStore& { return store; };
        guard.hostIsWindows = [] { return false; };
        // "box" is the one remote with a type here; other names give no value.
        guard.typeOf = [](const QString& name) -> std::optional<QString> {
            if (name == s("box"))
                return s("sftp");
            return std::nullopt;
        };
        // No remote wraps another in these tests, so a check concerns the named remote itself.
        guard.wrappedRemoteOf = [](const QString&) -> std::optional<QString> { return std::nullopt; };
        // The probe is not faked: it goes through the API with a new tag per call, so the outcome
        // depends on the password the daemon holds at that moment.
        guard.probe = [](QString remote) { return API::checkRemoteConnection(remote, 1, newSignInProbeTag()); };
        guard.remoteListReady = []() -> QCoro::Task<void> { co_return; };
        API::SignInHooks::admit = [this](QString text, bool flag) { return guard.admit(text, flag); };

        // The port is kept in the member because setPassword writes it into the remote's
        // parameters, on creation and on update.
        port = test::pickFreeLoopbackPort();
        ASSERT_TRUE(test::startSftpPeer(
            sftp, environment.makeDir(s("served")), port, s("me"), password, environment.root() + s("/none.conf")));
        // The remote starts with a password other than the server's, which makes the first check
        // fail.
        setPassword(s("wrong-") + test::randomToken(8), "config/create");
    }
    void TearDown() override
    {
        // Waiting after the kill makes sure the process has ended before its QProcess member is
        // destroyed.
        sftp.kill();
        sftp.waitForFinished();
        dialogs.release();
        // A test's hook may capture its local variables by reference. Those are gone by now, so
        // the static hooks must not survive into the next test.
        RemoteSignInBlockedDialog::confirmRetry = nullptr;
        RemoteSignInBlockedDialog::editInForm = nullptr;
        // Both instances point at members of this fixture, which is destroyed right after
        // TearDown, so the pointers are withdrawn first.
        RemoteSignInGuard::setInstance(nullptr);
        RemoteSignInStore::setInstance(nullptr);
        test::ApiDaemonTest::TearDown();
    }
    // Creates or updates "box" depending on the command; the parameters are the same for both. The
    // password goes out in plain text with "obscure" set, which leaves the obscuring to the
    // daemon.
    void setPassword(const QString& pass, const char* command)
    {
        nlohmann::ordered_json parameters { { "host", "127.0.0.1" },
                                            { "port", QString::number(port).toStdString() },
                                            { "user", "me" },
                                            { "pass", pass.toStdString() } };
        ASSERT_TRUE(daemon
                        .call(s(command), { { "name", "box" },
                                            { "type", "sftp" },
                                            { "parameters", parameters },
                                            { "opt", { { "obscure", true }, { "nonInteractive", true } } } })
                        .ok());
    }

    // Declared before the guard, whose store hook refers to it: members are destroyed in reverse
    // order, so the store outlives the guard.
    RemoteSignInStore store { [this] { return &preferences; } };
    RemoteSignInGuard guard;
    QProcess sftp;
    quint16 port = 0;
    QString password = test::randomToken(16);
    test::DialogRecorder dialogs;
};

TEST_F(RemoteSignInBlockedDialogTest, RetryAfterThePasswordIsCorrectedSignsIn)
{
    // The guard's own check is rejected and recorded.
    const SignInGate first = test::awaitTask(guard.admit(s("box")));
    // The gate's text is streamed so that a failure shows which verdict came back instead of the
    // rejection.
    ASSERT_EQ(first.kind, SignInGateKind::blocked) << first.toString().toStdString();
    ASSERT_TRUE(store.isFailed(s("box")));

    // Both variables live in the test body and are written by the coroutine below, so they must
    // stay in scope until the dialog has ended.
    RemoteSignInBlockedChoice choice = RemoteSignInBlockedChoice::dismissed;
    bool ended = false;
    // The lambda takes pointers as parameters instead of capturing. Parameters are copied into the
    // coroutine frame, while captures would vanish with the temporary lambda at the first
    // suspension. The returned task is dropped on purpose: the coroutine goes on by itself and
    // reports through ended.
    [](RemoteSignInBlockedChoice* choice, bool* ended, QString reason) -> QCoro::Task<void> {
        *choice = co_await RemoteSignInBlockedDialog::show(nullptr, s("box"), reason);
        *ended = true;
    }(&choice, &ended, first.reason.value_or(QString()));
    RemoteSignInBlockedDialog* dialog = nullptr;
    // show() hands back a task and not the dialog, so the dialog is looked up among the open
    // top-level windows.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<RemoteSignInBlockedDialog*>(widget))
            dialog = found;
    }
    ASSERT_NE(dialog, nullptr);
    // The comparison stops at the lead because the rest is the failure text of the real check.
    EXPECT_TRUE(dialog->messageLabel()->text().startsWith(
        s("Cirrodesk did not connect to \"box\" this time. Its sign-in failed earlier: ")));
    EXPECT_EQ(dialog->retryButton()->objectName(), s("remoteSignInRetry"));
    EXPECT_EQ(dialog->editButton()->objectName(), s("remoteSignInEditRemote"));
    EXPECT_EQ(dialog->messageLabel()->objectName(), s("remoteSignInBlockedMessage"));

    // A cancelled confirmation sends no check; a confirmed retry with the
    // password still wrong keeps the dialog open with the new reason.
    int asked = 0;
    bool answer = false;
    RemoteSignInBlockedDialog::confirmRetry = [&](QWidget*, QString remote) -> QCoro::Task<bool> {
        EXPECT_EQ(remote, s("box"));
        ++asked;
        co_return answer;
    };
    dialog->retryButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked == 1; }, 5000));
    // The hook has answered false by the time asked is 1, so no check may be under way.
    EXPECT_FALSE(dialog->isRetrying());
    EXPECT_TRUE(dialog->isVisible());
    answer = true;
    dialog->retryButton()->click();
    // The answer is now true. The running state is awaited first; otherwise the wait for its end
    // below could succeed before the check had begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isRetrying(); }, 5000));
    EXPECT_FALSE(dialog->editButton()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isRetrying(); }, 30000));
    // A rejected retry must not finish the coroutine that awaits the dialog.
    EXPECT_FALSE(ended);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(store.isFailed(s("box")));

    // With the password corrected the retry signs in and ends the dialog.
    setPassword(password, "config/update");
    // The hook still answers true, so this click goes straight on to the check, now with the
    // server's own password.
    dialog->retryButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));
    EXPECT_EQ(choice, RemoteSignInBlockedChoice::signedIn);
    EXPECT_FALSE(store.isFailed(s("box")));
    // Asks the guard once more: the success must have lifted the block for later calls, not just
    // closed the dialog.
    EXPECT_TRUE(test::awaitTask(guard.admit(s("box"))).isAllowed());
}

TEST_F(RemoteSignInBlockedDialogTest, ClosingOrAnUnsavedEditLeavesTheChoiceDismissed)
{
    RemoteSignInBlockedDialog::editInForm = [](QWidget*, QString) -> QCoro::Task<bool> { co_return false; };
    RemoteSignInBlockedDialog dialog(s("box"), s("denied"));
    // The qualified call is needed because the class declares its own static show(), which hides
    // the one inherited from QDialog.
    dialog.QDialog::show();
    test::awaitTask(RemoteSignInBlockedDialog::editRemote(&dialog));
    EXPECT_TRUE(dialog.isVisible());
    // An edit that reports false leaves the dialog open and its choice unset.
    EXPECT_FALSE(dialog.choice().has_value());

    RemoteSignInBlockedDialog::editInForm = [](QWidget*, QString) -> QCoro::Task<bool> { co_return true; };
    test::awaitTask(RemoteSignInBlockedDialog::editRemote(&dialog));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.choice(), RemoteSignInBlockedChoice::edited);
    // The result code is the choice's number plus one, so even a choice numbered 0 differs from
    // QDialog::Rejected, which is 0.
    EXPECT_EQ(dialog.result(), int(RemoteSignInBlockedChoice::edited) + 1);
}

} // namespace
