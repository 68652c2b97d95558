/*
 * Drives the connection manager dialog over real rclone daemons: connections are listed, switched
 * and deleted, and the outcome is checked in the controller as well as in the dialog's labels and
 * buttons. The tests start their daemons through the fixture, store records with the controller,
 * then call the dialog's tasks directly and wait for them. Questions are answered by the fixture
 * from the answers list, which must be filled before the call that asks; what was shown is read
 * back with lastShown().
 */
#include "connection_dialogs_fixture.h"

#include "support/await_task.h"
#include "support/text.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

class ConnectionManagerDialogTest : public test::ConnectionDialogsTest {
protected:
    // Stores a record with the daemon's own credentials and returns the controller's entry for it.
    // This relies on a new record going to the end of the list, so that last() is the one just
    // added.
    ConnectionPtr add(const QString& name, const test::RcloneDaemonFixture& daemon)
    {
        ConnectionInfo record;
        record.setDisplayName(name);
        record.setRemoteAddress(addressOf(daemon));
        record.setUserName(daemon.user());
        record.setPassword(daemon.password());
        EXPECT_TRUE(test::awaitTask(controller.addConnection(record)));
        return controller.connections().last();
    }
    // Looks the record up afresh, so a test needs no pointer that would outlive a deletion. Null
    // when no record bears the name, which the deletion test takes as the sign of removal.
    ConnectionPtr byName(const QString& name) const
    {
        for (const ConnectionPtr& record : controller.connections())
            if (record->displayName() == name)
                return record;
        return nullptr;
    }
    // Empty when nothing is selected, so a comparison with a name also fails on a lost selection.
    QString selectedName() const
    {
        return controller.selectedConnection() ? controller.selectedConnection()->displayName() : QString();
    }
};

TEST_F(ConnectionManagerDialogTest, ShowsTheRecordsAndMarksTheSelectedOne)
{
    test::RcloneDaemonFixture daemon;
    startDaemon(daemon);
    // An ASSERT inside startDaemon() leaves that function alone, so a failed start has to be
    // caught here before the test goes on.
    if (HasFatalFailure())
        return;
    add(s("first"), daemon); // selected: nothing was
    add(s("second"), daemon);

    ConnectionManagerDialog dialog;
    dialog.show();
    EXPECT_EQ(dialog.cardNames(), (QStringList { s("first"), s("second") }));
    EXPECT_EQ(dialog.selectedLabel()->text(), s("Selected: first"));
    EXPECT_EQ(dialog.embeddedConnectButton(), nullptr) << "no embedded record, no embedded card";
    ASSERT_NE(dialog.cardButton(s("first"), s("connect")), nullptr);
    // The button also shows the state: the selected connection's card reads differently from the
    // other one.
    EXPECT_EQ(dialog.cardButton(s("first"), s("connect"))->text(), s("Connected"));
    EXPECT_EQ(dialog.cardButton(s("second"), s("connect"))->text(), s("Connect"));
}

TEST_F(ConnectionManagerDialogTest, ConnectingChecksTheDaemonAndAFailureKeepsTheSelection)
{
    test::RcloneDaemonFixture daemon;
    startDaemon(daemon);
    if (HasFatalFailure())
        return;
    add(s("first"), daemon);
    const ConnectionPtr second = add(s("second"), daemon);
    // Address and user are those of the working records, so the password is the one thing the
    // daemon can refuse.
    ConnectionInfo wrong;
    wrong.setDisplayName(s("wrong"));
    wrong.setRemoteAddress(addressOf(daemon));
    wrong.setUserName(daemon.user());
    wrong.setPassword(s("nope"));
    // The record is expected to be taken although its password is wrong: the check comes with
    // connecting, not with adding.
    ASSERT_TRUE(test::awaitTask(controller.addConnection(wrong)));

    ConnectionManagerDialog dialog;
    dialog.show();
    test::awaitTask(dialog.connectExternal(byName(s("wrong"))));
    EXPECT_EQ(selectedName(), s("first"));
    EXPECT_TRUE(lastShown().contains(s("Connection failed"))) << lastShown().toStdString();
    // rclone answered (a refused password): the general advice alone.
    EXPECT_TRUE(lastShown().contains(s("Please check your connection settings and server status and try again.")))
        << lastShown().toStdString();
    // The message is meant for the user, so the name getVersion must not turn up in it.
    EXPECT_FALSE(lastShown().contains(s("getVersion"))) << lastShown().toStdString();
    EXPECT_EQ(byName(s("wrong"))->rcloneVersion(), s("N/A"));

    // The same dialog then switches normally: a failed attempt leaves nothing behind that blocks
    // the next.
    test::awaitTask(dialog.connectExternal(byName(s("second"))));
    EXPECT_EQ(selectedName(), s("second"));
    EXPECT_EQ(dialog.selectedLabel()->text(), s("Selected: second"));
    EXPECT_EQ(dialog.cardButton(s("second"), s("connect"))->text(), s("Connected"));
}

TEST_F(ConnectionManagerDialogTest, ASwitchThatStopsSchedulesAsksFirst)
{
    test::RcloneDaemonFixture daemon;
    startDaemon(daemon);
    if (HasFatalFailure())
        return;
    add(s("first"), daemon);
    add(s("second"), daemon);
    // Three running schedules without setting any up; the number must come back in the question
    // below.
    ConnectionManagerDialog::activeScheduleCount = []() -> QCoro::Task<int> { co_return 3; };

    ConnectionManagerDialog dialog;
    dialog.show();
    // Connecting again to the selected one never asks.
    test::awaitTask(dialog.connectExternal(byName(s("first"))));
    // lastShown() is empty when nothing was shown, so this holds for no dialog at all as well as
    // for one about something else.
    EXPECT_FALSE(lastShown().contains(s("Active schedules will stop")));

    // The fixture takes one entry for one dialog, so a single label answers the single question
    // expected.
    answers = { s("Cancel") };
    test::awaitTask(dialog.connectExternal(byName(s("second"))));
    EXPECT_TRUE(lastShown().contains(s("This connection has 3 active schedule(s)."))) << lastShown().toStdString();
    EXPECT_EQ(selectedName(), s("first"));

    // With no entry left the fixture rejects the dialog. Closing the question must count as a
    // refusal, not as consent.
    answers = {}; // dismissed
    test::awaitTask(dialog.connectExternal(byName(s("second"))));
    EXPECT_EQ(selectedName(), s("first"));

    answers = { s("Switch anyway") };
    test::awaitTask(dialog.connectExternal(byName(s("second"))));
    EXPECT_EQ(selectedName(), s("second"));
}

TEST_F(ConnectionManagerDialogTest, DeletingAsksAndSaysWhatGoesWithIt)
{
    test::RcloneDaemonFixture daemon;
    startDaemon(daemon);
    if (HasFatalFailure())
        return;
    add(s("first"), daemon);
    add(s("second"), daemon);
    QStringList deletedJobsOf;
    // Notes the name in place of a real job store, so the test sees whose jobs would be deleted
    // and how often.
    ConnectionController::Hooks::deleteJobsOfConnection = [&deletedJobsOf](QString name) {
        deletedJobsOf.append(name);
        // The inner lambda captures nothing on purpose: a coroutine reads captures through its
        // closure, and this closure is a temporary.
        return []() -> QCoro::Task<void> { co_return; }();
    };
    // Four jobs for whichever name is asked; the question below must quote that figure.
    ConnectionManagerDialog::jobCountOfConnection = [](QString) -> QCoro::Task<int> { co_return 4; };

    ConnectionManagerDialog dialog;
    dialog.show();
    // The selected connection cannot go.
    test::awaitTask(dialog.deleteConnection(byName(s("first"))));
    EXPECT_TRUE(lastShown().contains(s("Cannot delete selected connection"))) << lastShown().toStdString();
    EXPECT_TRUE(byName(s("first")));

    answers = { s("Cancel") };
    test::awaitTask(dialog.deleteConnection(byName(s("second"))));
    EXPECT_TRUE(lastShown().contains(s("The connection “second” will be removed. Its 4 saved job(s) will be deleted")))
        << lastShown().toStdString();
    EXPECT_TRUE(byName(s("second")));
    // The jobs may go only after consent, so the hook has not run yet.
    EXPECT_TRUE(deletedJobsOf.isEmpty());

    answers = { s("Delete") };
    test::awaitTask(dialog.deleteConnection(byName(s("second"))));
    EXPECT_FALSE(byName(s("second")));
    // A single entry: the hook ran once, for the deleted connection and not for the remaining one.
    EXPECT_EQ(deletedJobsOf, QStringList { s("second") });
    EXPECT_EQ(dialog.cardNames(), QStringList { s("first") });

    // Gone from the stored list too.
    ConnectionController later(&preferences, &secure);
    // A second controller over the same preferences and secure storage plays the next start: it
    // knows just what was written there.
    test::awaitTask(later.init());
    EXPECT_EQ(later.connections().size(), 1);
}

TEST_F(ConnectionManagerDialogTest, APinnedConnectionMeetingAnotherCertificateIsNotSelected)
{
    // Two daemons with a self-signed certificate of their own, so the pin taken from one does not
    // fit the other.
    test::RcloneDaemonFixture first;
    test::RcloneDaemonFixture second;
    startDaemon(first, true);
    startDaemon(second, true);
    if (HasFatalFailure())
        return;
    ConnectionInfo record;
    record.setDisplayName(s("tls"));
    record.setRemoteAddress(addressOf(first));
    record.setUserName(first.user());
    record.setPassword(first.password());
    // Set here with no pin beside it, so the first connect below meets a record that has yet to
    // learn its certificate.
    record.disableSSLVerification = true;
    ASSERT_TRUE(test::awaitTask(controller.addConnection(record)));
    // The first record added is selected by itself. Clearing that makes the connect below a real
    // change of selection.
    controller.setSelectedConnection(nullptr);

    ConnectionManagerDialog dialog;
    dialog.show();
    // A record of an earlier version without a pin takes one on first use,
    // and keeps it stored.
    test::awaitTask(dialog.connectExternal(byName(s("tls"))));
    EXPECT_EQ(selectedName(), s("tls"));
    const QString pin = byName(s("tls"))->certificateSha256();
    // A SHA-256 digest has 32 bytes, two hex digits for each, which makes 64 characters.
    EXPECT_EQ(pin.size(), 64);
    ConnectionController later(&preferences, &secure);
    test::awaitTask(later.init());
    ASSERT_EQ(later.connections().size(), 1);
    EXPECT_EQ(later.connections().first()->certificateSha256(), pin);

    // The server at that address now shows another certificate.
    ConnectionInfo other;
    // The copy brings the first daemon's pin along, so the second daemon is met with a pin that
    // belongs to another certificate.
    other.copy(*byName(s("tls")));
    other.setDisplayName(s("tls moved"));
    other.setRemoteAddress(addressOf(second));
    ASSERT_TRUE(test::awaitTask(controller.addConnection(other)));
    test::awaitTask(dialog.connectExternal(byName(s("tls moved"))));
    EXPECT_EQ(selectedName(), s("tls"));
    // The dialog says why: not a plain failure to connect.
    EXPECT_TRUE(lastShown().contains(s("Connection failed"))) << lastShown().toStdString();
    EXPECT_TRUE(lastShown().contains(s("the server's certificate is not the one accepted for this connection before")))
        << lastShown().toStdString();
    // The refused certificate must not replace the pin, or a second attempt would be let through.
    EXPECT_EQ(byName(s("tls moved"))->certificateSha256(), pin);
}

} // namespace
