/*
 * Fills in, tests and saves the connection form against real daemons and checks what reaches the
 * controller. The order of calls is the form's own rule: test() has to pass for the present
 * entries before save() stores them, and a change after the test withdraws the pass. A form made
 * by newForm() adds a connection, while one built from a listed record edits it. Messages are read
 * back with lastShown(), and a second controller over the same storage shows what was really
 * written.
 */
#include "connection_dialogs_fixture.h"

#include "support/await_task.h"
#include "support/text.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

class NewConnectionDialogTest : public test::ConnectionDialogsTest {
protected:
    // A form for a new connection whose save adds to the test's controller.
    std::unique_ptr<NewConnectionDialog> newForm()
    {
        // std::nullopt stands for no record to edit. The callback holds the test object's pointer,
        // so the form must be gone before the test object is; the unique_ptr sees to that at the
        // end of the test body.
        return std::make_unique<NewConnectionDialog>(std::nullopt, [this](ConnectionInfo record) {
            return controller.addConnection(std::move(record));
        });
    }
    // Goes through the widgets, so the form reacts as to any other change of its entries. Call it
    // before test(), since a change afterwards withdraws the result.
    static void fill(NewConnectionDialog& form, const QString& name, const QString& address, const QString& user,
                     const QString& password)
    {
        form.displayNameField()->setText(name);
        form.addressField()->setText(address);
        form.userField()->setText(user);
        form.passwordField()->setText(password);
    }
    // The message by which the tests recognise that save() refused for want of a passed test.
    const QString mustTest = s("Test connection must be successful before saving.");
};

TEST_F(NewConnectionDialogTest, StartsEmptyWithTheDefaultsAndRequiredMarks)
{
    auto form = newForm();
    // isVisible() is true only when the window around a widget is shown too, so the form must be
    // on screen before the marks are checked.
    form->show();
    EXPECT_EQ(form->addressField()->text(), s("http://127.0.0.1:5572"));
    EXPECT_TRUE(form->accountBox()->isChecked());
    EXPECT_FALSE(form->sslBox()->isChecked());
    EXPECT_TRUE(form->requiredLabel(form->displayNameField())->isVisible());
    EXPECT_TRUE(form->requiredLabel(form->userField())->isVisible());
    EXPECT_TRUE(form->requiredLabel(form->passwordField())->isVisible());
    // The address comes prefilled, so its mark has nothing to ask for.
    EXPECT_FALSE(form->requiredLabel(form->addressField())->isVisible());
    EXPECT_EQ(form->requiredLabel(form->userField())->text(), s("This field is required"));

    // A daemon without an account needs neither field, so unticking hides both.
    form->accountBox()->setChecked(false);
    EXPECT_FALSE(form->userField()->isVisible());
    EXPECT_FALSE(form->passwordField()->isVisible());
}

TEST_F(NewConnectionDialogTest, WrongPasswordIsRefusedAndTheRightOneSaves)
{
    test::RcloneDaemonFixture daemon;
    startDaemon(daemon);
    if (HasFatalFailure())
        return;
    auto form = newForm();
    form->show();
    // Everything but the password is right, so the failure can only come from the login.
    fill(*form, s("office"), addressOf(daemon), daemon.user(), s("not-the-password"));

    test::awaitTask(form->test());
    EXPECT_FALSE(form->testPassed());
    EXPECT_TRUE(lastShown().contains(s("Connection Test"))) << lastShown().toStdString();
    EXPECT_FALSE(lastShown().contains(s("Successfully connected"))) << lastShown().toStdString();
    ASSERT_FALSE(calls.isEmpty());
    // 401 is the HTTP status for missing or wrong credentials: the daemon was reached and turned
    // the login down.
    EXPECT_EQ(calls.last().text, s("Status Code: 401"));

    // Saving after a failed test stores nothing and leaves the form open, so the entry can be
    // corrected.
    test::awaitTask(form->save());
    EXPECT_TRUE(lastShown().contains(mustTest)) << lastShown().toStdString();
    EXPECT_TRUE(controller.connections().isEmpty());
    EXPECT_TRUE(form->isVisible());

    // Only the password changes; the other entries stay from the first attempt.
    form->passwordField()->setText(daemon.password());
    test::awaitTask(form->test());
    EXPECT_TRUE(form->testPassed());
    EXPECT_TRUE(lastShown().contains(s("Successfully connected to the server"))) << lastShown().toStdString();

    test::awaitTask(form->save());
    ASSERT_EQ(controller.connections().size(), 1);
    const ConnectionPtr saved = controller.connections().first();
    EXPECT_EQ(saved->displayName(), s("office"));
    EXPECT_EQ(saved->password(), daemon.password());
    EXPECT_FALSE(saved->rcloneVersion().isEmpty());
    EXPECT_EQ(form->result(), QDialog::Accepted);
}

TEST_F(NewConnectionDialogTest, EveryChangeOfAddressAccountOrCertificateSettingNeedsANewTest)
{
    test::RcloneDaemonFixture daemon;
    startDaemon(daemon);
    if (HasFatalFailure())
        return;
    // One change for each entry that the test result hangs on, with a label for the failure trace.
    // The name counts too, although it plays no part in reaching the server, and so does a mere
    // "/" added to the address.
    const std::vector<std::pair<const char*, std::function<void(NewConnectionDialog&)>>> changes {
        { "name", [](NewConnectionDialog& f) { f.displayNameField()->setText(f.displayNameField()->text() + s("x")); } },
        { "address", [](NewConnectionDialog& f) { f.addressField()->setText(f.addressField()->text() + s("/")); } },
        { "user", [](NewConnectionDialog& f) { f.userField()->setText(s("other")); } },
        { "password", [](NewConnectionDialog& f) { f.passwordField()->setText(s("other")); } },
        { "account box", [](NewConnectionDialog& f) { f.accountBox()->setChecked(false); } },
        { "certificate box", [](NewConnectionDialog& f) { f.sslBox()->setChecked(true); } },
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        // A new form for each round, so a pass withdrawn by one change cannot hide that the next
        // one fails to withdraw it.
        auto form = newForm();
        fill(*form, s("office"), addressOf(daemon), daemon.user(), daemon.password());
        test::awaitTask(form->test());
        // An ASSERT, because without a pass at this point the check after the change would hold
        // for nothing.
        ASSERT_TRUE(form->testPassed());
        change(*form);
        EXPECT_FALSE(form->testPassed());
        test::awaitTask(form->save());
        EXPECT_TRUE(lastShown().contains(mustTest)) << lastShown().toStdString();
        // The list stays empty through all rounds; a single save slipping through would show here.
        EXPECT_TRUE(controller.connections().isEmpty());
    }
}

TEST_F(NewConnectionDialogTest, SelfSignedCertificateFailsAndPassesWithTheSettingPinned)
{
    test::RcloneDaemonFixture daemon;
    startDaemon(daemon, true);
    if (HasFatalFailure())
        return;
    auto form = newForm();
    fill(*form, s("tls"), addressOf(daemon), daemon.user(), daemon.password());
    // With the box unticked the certificate is verified as usual, and a self-signed one has no
    // trusted issuer behind it.
    test::awaitTask(form->test());
    EXPECT_FALSE(form->testPassed());
    EXPECT_FALSE(lastShown().contains(s("Successfully"))) << lastShown().toStdString();

    // Ticking the box is itself a change of the entries, so a second test() has to come before
    // save().
    form->sslBox()->setChecked(true);
    test::awaitTask(form->test());
    ASSERT_TRUE(form->testPassed()) << lastShown().toStdString();
    test::awaitTask(form->save());
    ASSERT_EQ(controller.connections().size(), 1);
    const QString pin = controller.connections().first()->certificateSha256();
    // The hex form of a SHA-256 digest. The user merely ticked a box: the value comes from the
    // certificate the server showed.
    EXPECT_EQ(pin.size(), 64);

    // Stored with the record, and read back by a later start.
    ConnectionController later(&preferences, &secure);
    test::awaitTask(later.init());
    ASSERT_EQ(later.connections().size(), 1);
    EXPECT_EQ(later.connections().first()->certificateSha256(), pin);
    EXPECT_TRUE(later.connections().first()->disableSSLVerification);
}

TEST_F(NewConnectionDialogTest, NamesOfOtherConnectionsAndOfTheEmbeddedOneAreRefused)
{
    test::RcloneDaemonFixture daemon;
    startDaemon(daemon);
    if (HasFatalFailure())
        return;
    ConnectionInfo existing;
    existing.setDisplayName(s("nas"));
    existing.setRemoteAddress(addressOf(daemon));
    existing.setUserName(daemon.user());
    existing.setPassword(daemon.password());
    ASSERT_TRUE(test::awaitTask(controller.addConnection(existing)));
    // The first record added became the selected one; the forms below are tried with nothing
    // selected.
    controller.setSelectedConnection(nullptr);

    struct Case {
        const char* name;
        bool refused;
    };
    // Names are compared exactly: "NAS" and " nas" differ from "nas" by case and by a leading
    // space and are accepted. The embedded connection's name is refused although no record in the
    // list bears it.
    const Case cases[] = { { "nas", true }, { "Embedded Rclone", true }, { "NAS", false }, { " nas", false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // lastShown() must speak for this round; a message left from the round before would answer
        // in its place.
        shown.clear();
        auto form = newForm();
        fill(*form, s(c.name), addressOf(daemon), daemon.user(), daemon.password());
        test::awaitTask(form->test());
        ASSERT_TRUE(form->testPassed());
        test::awaitTask(form->save());
        // One check for both outcomes: the message has to appear exactly when the case is marked
        // as refused.
        EXPECT_EQ(lastShown().contains(s("Display name already exists")), c.refused) << lastShown().toStdString();
        EXPECT_EQ(form->result() == QDialog::Accepted, !c.refused);
    }
    // The existing record and the two accepted names, "NAS" and " nas", make three.
    EXPECT_EQ(controller.connections().size(), 3);

    // Editing: keeping the name saves, taking another's is refused.
    NewConnectionDialog keep(*controller.connections().first(), {});
    test::awaitTask(keep.test());
    test::awaitTask(keep.save());
    // The record's own name is in the list as well, so the check for taken names has to leave out
    // the record being edited.
    EXPECT_EQ(keep.result(), QDialog::Accepted);
    NewConnectionDialog rename(*controller.connections().first(), {});
    // "NAS" was stored by the third case above, so it belongs to another record by now.
    rename.displayNameField()->setText(s("NAS"));
    test::awaitTask(rename.test());
    test::awaitTask(rename.save());
    EXPECT_TRUE(lastShown().contains(s("Display name already exists"))) << lastShown().toStdString();
    EXPECT_NE(rename.result(), QDialog::Accepted);
}

TEST_F(NewConnectionDialogTest, RenamingMovesTheJobsAndKeepsTheSelection)
{
    test::RcloneDaemonFixture daemon;
    startDaemon(daemon);
    if (HasFatalFailure())
        return;
    QStringList renames;
    // Notes both names in place of a real job store; the task it returns has nothing left to do.
    ConnectionController::Hooks::renameJobsConnection = [&renames](QString oldName, QString newName) {
        renames.append(oldName + s("->") + newName);
        return []() -> QCoro::Task<void> { co_return; }();
    };
    ConnectionInfo existing;
    existing.setDisplayName(s("nas"));
    existing.setRemoteAddress(addressOf(daemon));
    existing.setUserName(daemon.user());
    existing.setPassword(daemon.password());
    ASSERT_TRUE(test::awaitTask(controller.addConnection(existing)));
    // Selected by itself as the first record added. This is the selection the rename has to keep.
    ASSERT_TRUE(controller.selectedConnection());

    // A record as the first argument makes this an edit form; newForm() passes std::nullopt there.
    NewConnectionDialog form(*controller.connections().first(), {});
    EXPECT_TRUE(form.isEditMode());
    form.displayNameField()->setText(s("nas at home"));
    test::awaitTask(form.test());
    // The listed record's version is read again while the form is open.
    controller.connections().first()->setRcloneVersion(s("v9.9.9"));
    // The listed record now differs in its version from the one the form was opened with. save()
    // has to find and rename it all the same.
    test::awaitTask(form.save());
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // A single call carrying the old and the new name moves the jobs.
    EXPECT_EQ(renames, QStringList { s("nas->nas at home") });
    EXPECT_EQ(controller.connections().first()->displayName(), s("nas at home"));
    // The selection has to follow the record to its new name; a selection kept by the old name
    // would be lost here.
    ASSERT_TRUE(controller.selectedConnection());
    EXPECT_EQ(controller.selectedConnection()->displayName(), s("nas at home"));
}

TEST_F(NewConnectionDialogTest, WarnsWhileCredentialsWouldTravelInClear)
{
    auto form = newForm();
    form->show();
    // The prefilled address is the loopback one: nothing leaves the machine, so plain http gives
    // no warning although an account is ticked.
    EXPECT_FALSE(form->clearTextWarning()->isVisible());
    // Plain http to another machine with an account ticked: now the password would cross the
    // network readable.
    form->addressField()->setText(s("http://192.168.1.20:5572"));
    EXPECT_TRUE(form->clearTextWarning()->isVisible());
    // Without an account no credentials are sent, so the same address is fine.
    form->accountBox()->setChecked(false);
    EXPECT_FALSE(form->clearTextWarning()->isVisible());
    // Ticked again first, so that https alone explains why the warning stays away.
    form->accountBox()->setChecked(true);
    form->addressField()->setText(s("https://192.168.1.20:5572"));
    EXPECT_FALSE(form->clearTextWarning()->isVisible());
}

} // namespace
