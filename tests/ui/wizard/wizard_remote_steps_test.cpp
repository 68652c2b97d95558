// The wizard's provider, configure and verify steps in the real wizard frame
// on the offscreen platform, against the real daemon with `rclone serve sftp`
// and `rclone serve webdav` peers that ask for a password (the sftp one with
// host keys made by ssh-keygen), and the loopback fake where rclone's
// questions and the browser sign-in are needed.
#include "ui/components/custom_buttons.h"
#include "rc/api_config.h"
#include "ui/components/dialogs.h"
#include "ui/remotes/rclone_config_question_dialog.h"
#include "ui/wizard/configure_remote_step.h"
#include "ui/wizard/provider_step.h"
#include "ui/wizard/verify_step.h"
#include "ui/wizard/wizard_banners.h"
#include "ui/wizard/wizard_scaffold.h"

#include "connections/connection_controller.h"
#include "rc/connection_info.h"
#include "connections/remote_sign_in_guard.h"
#include "connections/remote_sign_in_store.h"
#include "remotes/backend_catalogues.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_list_hooks.h"
#include "wizard/wizard_controller.h"
#include "wizard/wizard_remote_service.h"
#include "wizard/wizard_sftp_host_key.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/rclone_daemon_fixture.h"
#include "support/text.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTcpServer>
#include <QTest>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace cirrodesk;
using json = nlohmann::ordered_json;
using cirrodesk::test::s;

namespace {

// Pumps the Qt event loop by hand until done() holds or ms has passed, then asks done() once more,
// so a condition met in the last round still counts. done() runs again in each round; many callers
// therefore also use it to store the step or dialog they are looking for.
bool remoteStepsSpinUntil(const std::function<bool()>& done, int ms = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents() does not carry out deleteLater() for a caller that pumps events by hand,
        // so those events are sent here. Without it a step that was replaced could stay alive, and
        // a wait such as the one for step.isNull() further down could run out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

// A click as the mouse makes it, press and release, or a double click:
// press, release, double click, release. It stops when the widget goes.
void remoteStepsClick(QWidget* widget, bool twice = false)
{
    // An earlier event of the sequence may delete the widget, as when choosing a provider tile
    // moves the wizard to its next step. The QPointer turns null then, and the loop tests it
    // before each further event.
    QPointer<QWidget> target(widget);
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    const QList<QEvent::Type> sequence = twice
        ? QList<QEvent::Type> { QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                QEvent::MouseButtonRelease }
        : QList<QEvent::Type> { QEvent::MouseButtonPress, QEvent::MouseButtonRelease };
    for (const QEvent::Type type : sequence) {
        if (!target)
            return;
        // The last button argument is the set of buttons held after the event: none on a release,
        // the left one on a press or double click, as a real mouse reports it.
        QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
}

// With CIRRODESK_WIZARD_SHOTS set to a path prefix, the window is saved as a
// picture for a person to look at.
void remoteStepsShot(QWidget* widget, const char* name)
{
    const QByteArray prefix = qgetenv("CIRRODESK_WIZARD_SHOTS");
    if (prefix.isEmpty() || !widget)
        return;
    // A few rounds of event handling let pending layout and painting happen before the picture is
    // taken.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The prefix is put straight before the name, with no separator: "/tmp/run-" and "provider"
    // give "/tmp/run-provider.png". A failed save is ignored, so pictures do not decide a test's
    // result.
    widget->window()->grab().save(QString::fromLocal8Bit(prefix) + s(name) + s(".png"));
}

// An `rclone serve sftp|webdav` with a user and password on a loopback port.
class RemoteStepsPeer {
public:
    // A failed ASSERT returns from the test early, and the destructor then still ends the server
    // process.
    ~RemoteStepsPeer() { stop(); }

    // Makes up to five attempts and returns true once something accepts connections on the port.
    // With wantedPort 0 each attempt picks a new free port; any other value is kept for all
    // attempts, so a server can come back at the same address. It returns false at once when the
    // executable does not start. The arguments in extra go to the end of the command line, such as
    // --key for the sftp host key.
    bool start(const QString& protocol, const QString& folder, const QString& password, const QStringList& extra = {},
               quint16 wantedPort = 0)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            // Another process may take the free port between this choice and rclone binding it,
            // which is why a new one is picked for each attempt.
            port = wantedPort ? wantedPort : test::pickFreeLoopbackPort();
            process = std::make_unique<QProcess>();
            process->setStandardOutputFile(QProcess::nullDevice());
            // The log lies beside the served folder, not in it, so it does not show up among the
            // served files. Appending keeps the output of earlier attempts and of a server that
            // was stopped and started again.
            process->setStandardErrorFile(folder + s("/../serve-%1.log").arg(protocol), QIODevice::Append);
            // --config names a file beside the served folder, so the peer does not use the rclone
            // configuration of the user who runs the tests.
            process->start(test::RcloneDaemonFixture::rcloneExecutable(),
                           QStringList { s("serve"), protocol, folder, s("--addr"), s("127.0.0.1:%1").arg(port),
                                         s("--user"), s("me"), s("--pass"), password, s("--config"),
                                         folder + s("/../none.conf") }
                               + extra);
            if (!process->waitForStarted(10000))
                return false;
            // Until it listens, or it ended (the port was taken meanwhile, say).
            bool listening = false;
            (void)QTest::qWaitFor([&] {
                QTcpSocket socket;
                // A TCP connection is enough to call the server ready; no sftp or WebDAV login is
                // tried. Each round uses a new socket, because the attempts before rclone listens
                // are refused.
                socket.connectToHost(QHostAddress::LocalHost, port);
                listening = socket.waitForConnected(200);
                return listening || process->state() != QProcess::Running;
            }, 30000);
            if (listening)
                return true;
            stop();
            if (wantedPort) // the old server may still hold the port
                (void)QTest::qWaitFor([this] {
                    // The port is tested by binding it. The probe closes at the end of each round,
                    // so the port is free again for rclone. After five seconds the next attempt
                    // starts whatever the result.
                    QTcpServer probe;
                    return probe.listen(QHostAddress::LocalHost, port);
                }, 5000);
        }
        return false;
    }

    // Does nothing when no process is held, so start(), the test and the destructor may each call
    // it. The port field keeps its value, which lets a test start the next server on the same
    // port.
    void stop()
    {
        if (!process)
            return;
        process->kill();
        process->waitForFinished(10000);
        process.reset();
    }

    quint16 port = 0;
    std::unique_ptr<QProcess> process;
};

// An ed25519 host key made by ssh-keygen; the path of its private half.
QString remoteStepsHostKey(const QString& folder, const QString& name)
{
    const QString path = folder + s("/") + name;
    QProcess keygen;
    // The empty value after -N means no passphrase, so rclone can load the key without asking for
    // one. ssh-keygen asks before it overwrites a file, so each name must be new in its folder.
    // The public half is written next to it, with ".pub" added.
    keygen.start(s("ssh-keygen"), { s("-q"), s("-t"), s("ed25519"), s("-N"), QString(), s("-f"), path });
    // The caller gets an empty path when ssh-keygen cannot be started, takes too long or fails,
    // and has to test for that before using the key.
    if (!keygen.waitForFinished(30000) || keygen.exitCode() != 0)
        return {};
    return path;
}

// Runs the wizard's own controller, service and frame against the daemon of the base fixture.
// Tests reach the steps through the frame's body and footer, and find dialogs in the presented
// list, which the replaced DialogPresenter hook fills.
class WizardRemoteStepsTest : public test::ApiDaemonTest {
protected:
    void SetUp() override
    {
        test::ApiDaemonTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so it has to be
        // looked for here before anything talks to the daemon.
        if (HasFatalFailure())
            return;
        // The setInstance calls hand out pointers to members of this fixture. TearDown sets each
        // of them back to null before the members are destroyed; a pointer left behind would
        // dangle in the next test.
        FetchRemoteList::setInstance(&list);
        Providers::setInstance(&providers);
        store.currentConnectionKey = [] { return s("external"); };
        store.refreshThrottle = std::chrono::milliseconds(0);
        RemoteSignInStore::setInstance(&store);
        RemoteSignInGuard::setInstance(&guard);
        installRemoteListHooks();
        // A fixed answer gives the guard the same host kind on each platform the tests run on.
        guard.hostIsWindows = [] { return false; };
        WizardRemoteService::setInstance(&service);
        WizardController::setInstance(&wizard);
        savedPresent = DialogPresenter::present.function();
        // Dialogs are opened with show() instead of a nested event loop, so the test keeps control
        // and can look for the dialog and press its buttons. The hook outlives the fixture, so the
        // earlier function is kept and put back in TearDown.
        DialogPresenter::present = [this](QDialog* dialog) {
            presented.append(QPointer<QDialog>(dialog));
            dialog->show();
        };
        ProviderStep::resetCatalog();
        // The file is not part of the fixture object and would carry keys from one test to the
        // next. With a key already stored for an address, the question about the server's key that
        // the sftp tests wait for would not come.
        QFile::remove(WizardKnownHosts::path());
        test::awaitTask(providers.init());
        // With an empty provider list the provider step would have no tiles, and each later wait
        // for them would run to its time limit. Stopping here shows the cause at once.
        ASSERT_FALSE(providers.providerList().isEmpty());
        test::awaitTask(list.fetchAllRemoteDetails());
        served = environment.makeDir(s("served/files"));
    }
    void TearDown() override
    {
        // The frame goes first because it works on the wizard and the shared instances. The event
        // round after it lets what is still queued run while those instances are set, and the base
        // fixture is taken down last.
        scaffold.reset();
        QCoreApplication::processEvents();
        DialogPresenter::present = savedPresent;
        ProviderStep::resetCatalog();
        QFile::remove(WizardKnownHosts::path());
        WizardController::setInstance(nullptr);
        WizardRemoteService::setInstance(nullptr);
        RemoteSignInGuard::setInstance(nullptr);
        RemoteSignInStore::setInstance(nullptr);
        Providers::setInstance(nullptr);
        FetchRemoteList::setInstance(nullptr);
        test::ApiDaemonTest::TearDown();
    }

    // Leaves the wizard on the step after the task choice, with frame actions that do nothing. The
    // frame is really shown, because the tests ask for isVisible() and move the keyboard focus.
    void openFrame(WizardTask task)
    {
        WizardFrameActions actions { [] {}, [](WizardState) {}, [](WizardState) {}, nullptr };
        scaffold = std::make_unique<WizardScaffold>(wizard, actions);
        scaffold->resize(1100, 760);
        scaffold->show();
        wizard.selectTask(task);
        wizard.goNext();
        QCoreApplication::processEvents();
    }

    template <typename Step>
    Step* body()
    {
        // Gives null while the frame shows some other step. The waits depend on this: they call it
        // again until the wanted step has become the body.
        return qobject_cast<Step*>(scaffold->body());
    }

    ProviderStep* providerStep()
    {
        ProviderStep* step = nullptr;
        // The step alone is not enough, as its tiles may come later; the wait ends when the tab
        // with all providers has some. After a timeout the last value is returned, which is null
        // or a step that still has no tiles.
        remoteStepsSpinUntil([&] { return (step = body<ProviderStep>()) && !step->cellNames(RemoteTabCategory::all).isEmpty(); });
        return step;
    }

    // Chooses the provider with a double click and fills the configure form.
    ConfigureRemoteStep* configure(const QString& displayName, const QString& name,
                                   const QList<std::pair<const char*, QString>>& values)
    {
        ProviderStep* step = providerStep();
        if (!step)
            return nullptr;
        WizardProviderCell* cell = step->cell(RemoteTabCategory::all, displayName);
        if (!cell)
            return nullptr;
        remoteStepsClick(cell, true);
        ConfigureRemoteStep* form = nullptr;
        // Besides the form, the wait needs a pending remote in the wizard, since that is where the
        // values typed below have to arrive.
        remoteStepsSpinUntil([&] { return (form = body<ConfigureRemoteStep>()) && wizard.pendingRemote().has_value(); });
        if (!form)
            return nullptr;
        form->nameField()->setText(name);
        // The first half of each pair is the rclone option name, such as "host" or "pass". An
        // option without a line edit is reported as a failure, but the others are still filled in
        // and the form is returned.
        for (const auto& [option, value] : values) {
            auto* field = qobject_cast<QLineEdit*>(form->optionControl(s(option)));
            EXPECT_TRUE(field) << option;
            if (field)
                field->setText(value);
        }
        return form;
    }

    // Uses EXPECT because an ASSERT cannot stand in a function that returns a value. click() on a
    // disabled button does nothing, so in that case the wait runs out and the result is null;
    // callers have to check it.
    VerifyStep* goVerify()
    {
        EXPECT_TRUE(scaffold->footer()->primaryButton()->isEnabled());
        scaffold->footer()->primaryButton()->click();
        VerifyStep* step = nullptr;
        remoteStepsSpinUntil([&] { return (step = body<VerifyStep>()) != nullptr; });
        return step;
    }

    // Waits until the attempt has ended.
    bool settled(VerifyStep* step)
    {
        // All three conditions are needed. Before the first attempt the step is not running
        // either, so hasStarted() has to hold. With an attempt queued behind another,
        // verifyPending stays above zero in the gap between them. A null step gives false, but
        // only after the full wait.
        return remoteStepsSpinUntil(
            [&] { return step && step->hasStarted() && !step->isRunning() && wizard.state().verifyPending == 0; });
    }

    QDialog* nextDialog()
    {
        QDialog* found = nullptr;
        remoteStepsSpinUntil([&] {
            // The search does not stop at the first hit, so of several visible dialogs the one
            // presented last is returned. Closed dialogs stay in the list and are skipped, as are
            // deleted ones, whose pointers are null.
            for (const QPointer<QDialog>& dialog : presented) {
                if (dialog && dialog->isVisible())
                    found = dialog;
            }
            return found != nullptr;
        });
        return found;
    }

    static CustomFilledButton* buttonLabelled(QDialog* dialog, const QString& label)
    {
        for (CustomFilledButton* button : dialog->findChildren<CustomFilledButton*>()) {
            if (button->label() == label)
                return button;
        }
        return nullptr;
    }

    // part is the object name of the label inside the banner. Without a banner or without that
    // label the result is empty, so a comparison with the expected text fails instead of reading a
    // null pointer.
    static QString bannerText(VerifyStep* step, const char* part)
    {
        if (!step->banner())
            return {};
        auto* label = step->banner()->findChild<QLabel*>(s(part));
        return label ? label->text() : QString();
    }

    // Asks the daemon itself on each call, so the tests see what rclone has saved and not what the
    // wizard believes it saved.
    json configDump() const { return daemon.call(s("config/dump")).body; }

    FetchRemoteList list;
    Providers providers;
    RemoteSignInStore store { [this] { return &preferences; } };
    RemoteSignInGuard guard;
    WizardRemoteServiceImpl service;
    WizardController wizard;
    // Built on the wizard above and declared after it, so it is destroyed before the wizard even
    // when TearDown has not reset it.
    std::unique_ptr<WizardScaffold> scaffold;
    std::function<void(QDialog*)> savedPresent;
    // Entries are added but not taken out, and turn null when their dialog is deleted. The size
    // therefore counts the dialogs presented so far, which the changed-key test uses.
    QList<QPointer<QDialog>> presented;
    QString served;
};

TEST_F(WizardRemoteStepsTest, ProviderTilesFollowTheTaskTabsAndSearch)
{
    // Crypt: no Crypt tile, the other virtual providers stay in their tab.
    openFrame(WizardTask::crypt);
    ProviderStep* step = providerStep();
    ASSERT_TRUE(step);
    remoteStepsShot(scaffold.get(), "provider");
    EXPECT_FALSE(step->cellNames(RemoteTabCategory::all).contains(s("Crypt")));
    ASSERT_TRUE(step->tabs().contains(RemoteTabCategory::virtual_));
    const QStringList virtuals = step->cellNames(RemoteTabCategory::virtual_);
    EXPECT_TRUE(virtuals.contains(s("Alias")));
    EXPECT_FALSE(virtuals.contains(s("Crypt")));
    EXPECT_FALSE(step->cellNames(RemoteTabCategory::all).contains(s("iCloud Photos")));

    // "s3" finds every S3 vendor, by backend name when the display name lacks it.
    QStringList vendors;
    // The expected vendors are read from the catalogue itself, so the test follows the rclone in
    // use without a list of names of its own.
    for (const NewRemoteProviderItem& entry : ProviderStep::catalog()) {
        if (entry.name == s("s3"))
            vendors.append(entry.providerInfo.displayName);
    }
    // The loop over the vendors below would pass without checking anything if the list were empty.
    ASSERT_GT(vendors.size(), 10);
    const QList<RemoteTabCategory> tabsBefore = step->tabs();
    // The spaces and the capital letter are part of the test: the search has to trim its text and
    // ignore case to find backends named "s3".
    step->searchField()->setText(s("  S3 "));
    const QStringList found = step->cellNames(RemoteTabCategory::all);
    for (const QString& vendor : vendors)
        EXPECT_TRUE(found.contains(vendor)) << vendor.toStdString();
    EXPECT_TRUE(found.contains(s("Wasabi")));
    remoteStepsShot(scaffold.get(), "provider-search");
    // Nothing matches: every tab stays, each grid empty.
    step->searchField()->setText(s("no-such-provider-xyz"));
    EXPECT_EQ(step->tabs(), tabsBefore);
    EXPECT_EQ(step->tabBar()->count(), tabsBefore.size());
    for (RemoteTabCategory tab : tabsBefore)
        EXPECT_TRUE(step->cellNames(tab).isEmpty());
    step->searchField()->clear();

    // A double click chooses like a click: the key is recorded and the wizard moves on.
    WizardProviderCell* wasabi = step->cell(RemoteTabCategory::all, s("Wasabi"));
    ASSERT_TRUE(wasabi);
    remoteStepsClick(wasabi, true);
    EXPECT_EQ(wizard.state().providerBaseName, s("Wasabi"));
    EXPECT_EQ(wizard.currentStep().id, s("configure"));

    // Back again, the keyboard chooses as well: Tab from the search field
    // reaches the tiles, each a named button, and Space chooses one.
    scaffold->footer()->backButton()->click();
    ASSERT_TRUE(remoteStepsSpinUntil([&] { return providerStep() != nullptr; }));
    step = providerStep();
    step->searchField()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(step->searchField(), Qt::Key_Tab);
    QWidget* reached = QApplication::focusWidget();
    // Other controls may take the focus between the search field and the tiles, so up to ten more
    // presses are allowed. If no tile is reached, the message below names the class of the widget
    // where the focus stopped.
    for (int press = 0; press < 10 && !qobject_cast<WizardProviderCell*>(reached); ++press) {
        QTest::keyClick(reached, Qt::Key_Tab);
        reached = QApplication::focusWidget();
    }
    auto* tile = qobject_cast<WizardProviderCell*>(reached);
    ASSERT_TRUE(tile) << (reached ? reached->metaObject()->className() : "nothing");
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(tile);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->role(), QAccessible::Button);
    EXPECT_EQ(read->text(QAccessible::Name), tile->displayName());
    // Copied before the key press, because choosing the tile leaves the step and may delete the
    // tile.
    const QString chosen = tile->displayName();
    QTest::keyClick(tile, Qt::Key_Space);
    ASSERT_TRUE(remoteStepsSpinUntil([&] { return wizard.currentStep().id == s("configure"); }));
    ASSERT_TRUE(wizard.state().providerBaseName);
    // The recorded key is not always spelled like the tile: Wasabi is kept as "Wasabi", while the
    // WebDAV tile is recorded as "webdav". Which tile the focus reaches first is left open, so the
    // case is ignored.
    EXPECT_EQ(wizard.state().providerBaseName->compare(chosen, Qt::CaseInsensitive), 0);
}

TEST_F(WizardRemoteStepsTest, PhotoLibraryTileOnlyInBrowseAndItsSignInDecides)
{
    auto answer = std::make_shared<bool>(false);
    auto calls = std::make_shared<int>(0);
    // The hook is a static member and can outlive the test body, so it shares ownership of the
    // counter and the answer instead of referring to locals. The answer is read on each call,
    // which lets the test change it between two clicks.
    ProviderStep::wizardICloudAuthProvider = [answer, calls](QPointer<QWidget>) -> QCoro::Task<bool> {
        ++*calls;
        co_return *answer;
    };
    openFrame(WizardTask::browse);
    ProviderStep* step = providerStep();
    ASSERT_TRUE(step);
    WizardProviderCell* photos = step->cell(RemoteTabCategory::all, s("iCloud Photos"));
    ASSERT_TRUE(photos);
    EXPECT_TRUE(photos->hasBetaBadge());
    // A sign-in that answers false leaves the step as it was.
    remoteStepsClick(photos);
    // Nothing visible changes after a refused sign-in, so the wait is for the call itself. The
    // extra event round lets a wrong step change, if there were one, happen before the checks.
    remoteStepsSpinUntil([&] { return *calls == 1; });
    QCoreApplication::processEvents();
    EXPECT_EQ(wizard.currentStep().id, s("provider"));
    EXPECT_FALSE(wizard.state().providerBaseName);
    // Signed in: the photo remote is the browse remote, the remote steps are left out.
    *answer = true;
    remoteStepsClick(photos);
    remoteStepsSpinUntil([&] { return wizard.currentStep().id != s("provider"); });
    EXPECT_EQ(wizard.state().browseRemote, s("icloud-photos"));
    EXPECT_EQ(wizard.currentStep().id, s("browse_path"));
}

TEST_F(WizardRemoteStepsTest, ConfigureFormNameRulesAndRequiredOptions)
{
    // The remote is created behind the wizard's back, straight in the daemon. SetUp has already
    // loaded the remote list, so it is fetched again below; otherwise the name check would not
    // know "taken".
    ASSERT_TRUE(daemon.call(s("config/create"), json { { "name", "taken" }, { "type", "memory" }, { "parameters", json::object() } })
                    .ok());
    test::awaitTask(list.fetchAllRemoteDetails(true));
    openFrame(WizardTask::sync);
    ConfigureRemoteStep* form = configure(s("SFTP"), QString(), {});
    ASSERT_TRUE(form);
    const QPushButton* next = scaffold->footer()->primaryButton();
    struct NameCase {
        const char* name;
        const char* feedback;
    };
    // A space inside a name is accepted, as in "my box", while one at either end is an error, like
    // a leading dash or a slash. An empty name gets the same hint as a good one, not an error.
    for (const NameCase& c : { NameCase { "", "wizardRemoteNameHint" }, NameCase { "my box", "wizardRemoteNameHint" },
                               NameCase { " lead", "wizardRemoteNameError" }, NameCase { "trail ", "wizardRemoteNameError" },
                               NameCase { "-dash", "wizardRemoteNameError" }, NameCase { "a/b", "wizardRemoteNameError" },
                               NameCase { "taken", "wizardRemoteNameTaken" } }) {
        form->nameField()->setText(s(c.name));
        EXPECT_EQ(form->nameFeedback(), s(c.feedback)) << c.name;
        EXPECT_FALSE(next->isEnabled()) << c.name; // host is still empty
    }
    // A required option of spaces counts as filled; an empty one keeps Next off.
    form->nameField()->setText(s("my box"));
    auto* host = qobject_cast<QLineEdit*>(form->optionControl(s("host")));
    ASSERT_TRUE(host);
    host->setText(s("   "));
    EXPECT_TRUE(next->isEnabled());
    host->clear();
    EXPECT_FALSE(next->isEnabled());
    host->setText(s("example.invalid"));
    EXPECT_TRUE(next->isEnabled());
    // The typed values reach the pending remote.
    ASSERT_TRUE(wizard.pendingRemote());
    EXPECT_EQ(wizard.pendingRemote()->name, s("my box"));
    EXPECT_EQ(wizard.pendingRemote()->provider.option(s("host"))->value, s("example.invalid"));
    // The password field is obscured.
    auto* pass = qobject_cast<QLineEdit*>(form->optionControl(s("pass")));
    ASSERT_TRUE(pass);
    EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
}

TEST_F(WizardRemoteStepsTest, BrowserSignInProvidersShowTheSummaryCardAndTheirNotice)
{
    openFrame(WizardTask::sync);
    ConfigureRemoteStep* form = configure(s("Google Drive"), s("gd"), {});
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->showsOAuthCard());
    // No client id field among the shown options: the notice points to editing later.
    EXPECT_FALSE(form->optionControl(s("client_id")));
    EXPECT_EQ(form->noticeNames(), QStringList { s("wizardDriveClientIdNotice") });
    // No option has to be filled in for a browser sign-in, so the name alone is enough to turn
    // Next on.
    EXPECT_TRUE(scaffold->footer()->primaryButton()->isEnabled());
    remoteStepsShot(scaffold.get(), "configure-oauth");
    // Going back and choosing another provider starts from a fresh copy.
    scaffold->footer()->backButton()->click();
    // The name "gd" can be used a second time because nothing has been created in the daemon yet;
    // that happens in the verify step.
    ConfigureRemoteStep* other = configure(s("WebDAV"), s("gd"), {});
    ASSERT_TRUE(other);
    EXPECT_EQ(wizard.state().providerBaseName, s("webdav"));
    EXPECT_FALSE(other->showsOAuthCard());
    EXPECT_TRUE(other->noticeNames().isEmpty());
    EXPECT_TRUE(other->optionControl(s("url")));
}

TEST_F(WizardRemoteStepsTest, SftpKeyAcceptedVerifiesAndAChangedKeyIsRefused)
{
    selectedIsEmbedded(); // rclone runs on this machine
    const QString keys = environment.makeDir(s("keys"));
    const QString first = remoteStepsHostKey(keys, s("first"));
    const QString second = remoteStepsHostKey(keys, s("second"));
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    const QString password = s("pw-") + test::randomToken(16);
    RemoteStepsPeer sftp;
    ASSERT_TRUE(sftp.start(s("sftp"), served, password, { s("--key"), first }));

    openFrame(WizardTask::sync);
    ASSERT_TRUE(configure(s("SFTP"), s("box"),
                          { { "host", s("127.0.0.1") }, { "port", QString::number(sftp.port) }, { "user", s("me") },
                            { "pass", password } }));
    remoteStepsShot(scaffold.get(), "configure");
    VerifyStep* verify = goVerify();
    ASSERT_TRUE(verify);

    // The key's SHA-256 fingerprint is shown to accept.
    QDialog* ask = nextDialog();
    ASSERT_TRUE(ask);
    remoteStepsShot(ask, "hostkey");
    QProcess fingerprint;
    // The fingerprint is worked out by ssh-keygen, independently of the wizard. Its output looks
    // like "256 SHA256:... comment (ED25519)", so the second word is the one wanted. value(1)
    // gives an empty string when there is no such word, and the ASSERT below catches that.
    fingerprint.start(s("ssh-keygen"), { s("-l"), s("-E"), s("sha256"), s("-f"), first + s(".pub") });
    ASSERT_TRUE(fingerprint.waitForFinished(30000));
    const QString expected = QString::fromUtf8(fingerprint.readAllStandardOutput()).split(u' ').value(1);
    ASSERT_TRUE(expected.startsWith(s("SHA256:")));
    bool shown = false;
    for (QLabel* label : ask->findChildren<QLabel*>())
        shown = shown || label->text().contains(expected);
    EXPECT_TRUE(shown) << expected.toStdString();
    CustomFilledButton* trust = buttonLabelled(ask, s("Trust"));
    ASSERT_TRUE(trust);
    trust->click();

    ASSERT_TRUE(settled(verify));
    // Each row is compared as its title, a colon and its state, in the order shown.
    EXPECT_EQ(verify->rowTexts(), (QStringList { s("Connect:ok"), s("Authenticate:ok"), s("List root:ok") }));
    EXPECT_FALSE(verify->retryButton()->isVisible());
    remoteStepsShot(scaffold.get(), "verify-passed");
    EXPECT_EQ(wizard.state().createdRemoteName, s("box"));
    // The new remote is entered as source, mount and browse remote alike, although the task chosen
    // here is sync.
    EXPECT_EQ(wizard.state().srcRemote, s("box"));
    EXPECT_EQ(wizard.state().mountRemote, s("box"));
    EXPECT_EQ(wizard.state().browseRemote, s("box"));
    EXPECT_EQ(wizard.state().sessionCreatedRemotes, QStringList { s("box") });
    // The remote names the application's own known-hosts file, which holds the key.
    EXPECT_EQ(QString::fromStdString(configDump()["box"].value("known_hosts_file", "")), WizardKnownHosts::path());
    // "[host]:port" is the known-hosts notation for a server that is not on port 22, so the lookup
    // has to use the same form.
    const QList<SshHostKey> stored = WizardKnownHosts::keysFor(s("[127.0.0.1]:%1").arg(sftp.port));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().fingerprint(), expected);
    EXPECT_FALSE(QFile::permissions(WizardKnownHosts::path()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther));

    // The server comes back with another key on the same address: refused, explained.
    sftp.stop();
    // The key is stored under address and port together. On another port the server would be an
    // unknown one and lead to the question instead of the refusal.
    const quint16 port = sftp.port;
    ASSERT_TRUE(sftp.start(s("sftp"), served, password, { s("--key"), second }, port));
    const int dialogsBefore = int(presented.size());
    verify->retry();
    ASSERT_TRUE(settled(verify));
    // The count is taken before retry(), and entries are not removed from the list, so equal
    // numbers mean that no dialog came up in between, not even one that has closed again.
    EXPECT_EQ(int(presented.size()), dialogsBefore) << "a known server is not asked about again";
    EXPECT_EQ(bannerText(verify, "wizardErrorBannerTitle"), s("The server's identity has changed"));
    remoteStepsShot(scaffold.get(), "verify-identity");
    EXPECT_TRUE(verify->retryButton()->isVisible());
}

// A daemon the user started on this computer: the key is asked about as for
// the embedded one, and the remote names the known-hosts file it can read.
TEST_F(WizardRemoteStepsTest, AnExternalDaemonOnThisComputerGetsTheKeyChecked)
{
    // Here selectedIsEmbedded() is not called and the connection is marked as not internal. The
    // key check must then still happen, because the daemon runs on this computer and can read the
    // same known-hosts file.
    controller.selectedConnection()->isInternal = false; // its address is the loopback
    const QString key = remoteStepsHostKey(environment.makeDir(s("keys")), s("host"));
    ASSERT_FALSE(key.isEmpty());
    const QString password = s("pw-") + test::randomToken(16);
    RemoteStepsPeer sftp;
    ASSERT_TRUE(sftp.start(s("sftp"), served, password, { s("--key"), key }));
    openFrame(WizardTask::sync);
    ASSERT_TRUE(configure(s("SFTP"), s("outside"),
                          { { "host", s("127.0.0.1") }, { "port", QString::number(sftp.port) }, { "user", s("me") },
                            { "pass", password } }));
    VerifyStep* verify = goVerify();
    ASSERT_TRUE(verify);
    QDialog* ask = nextDialog();
    ASSERT_TRUE(ask) << "no question about the server's key";
    CustomFilledButton* trust = buttonLabelled(ask, s("Trust"));
    ASSERT_TRUE(trust);
    trust->click();
    ASSERT_TRUE(settled(verify));
    EXPECT_EQ(verify->rowTexts(), (QStringList { s("Connect:ok"), s("Authenticate:ok"), s("List root:ok") }));
    EXPECT_EQ(QString::fromStdString(configDump()["outside"].value("known_hosts_file", "")), WizardKnownHosts::path());
    EXPECT_EQ(WizardKnownHosts::keysFor(s("[127.0.0.1]:%1").arg(sftp.port)).size(), 1);
}

TEST_F(WizardRemoteStepsTest, DecliningTheSftpKeyCreatesNothing)
{
    selectedIsEmbedded();
    const QString key = remoteStepsHostKey(environment.makeDir(s("keys")), s("host"));
    ASSERT_FALSE(key.isEmpty());
    const QString password = s("pw-") + test::randomToken(16);
    RemoteStepsPeer sftp;
    ASSERT_TRUE(sftp.start(s("sftp"), served, password, { s("--key"), key }));
    openFrame(WizardTask::sync);
    ASSERT_TRUE(configure(s("SFTP"), s("declined"),
                          { { "host", s("127.0.0.1") }, { "port", QString::number(sftp.port) }, { "user", s("me") },
                            { "pass", password } }));
    VerifyStep* verify = goVerify();
    ASSERT_TRUE(verify);
    QDialog* ask = nextDialog();
    ASSERT_TRUE(ask);
    CustomFilledButton* cancel = buttonLabelled(ask, s("Cancel"));
    ASSERT_TRUE(cancel);
    cancel->click();
    ASSERT_TRUE(settled(verify));
    // A single row stands here instead of the three checks, because the attempt ended before there
    // was a remote to check.
    EXPECT_EQ(verify->rowTexts(), QStringList { s("Create remote:failed") });
    EXPECT_EQ(bannerText(verify, "wizardErrorBannerMessage"),
              s("The server's key was not trusted, so no remote was created."));
    // Declining must leave nothing in the daemon's configuration, in the session's list or in the
    // known-hosts file. A key left in the file would count as accepted the next time.
    EXPECT_FALSE(configDump().contains("declined"));
    EXPECT_TRUE(wizard.state().sessionCreatedRemotes.isEmpty());
    EXPECT_TRUE(WizardKnownHosts::keysFor(s("[127.0.0.1]:%1").arg(sftp.port)).isEmpty());
}

TEST_F(WizardRemoteStepsTest, WebDavWrongPasswordIsExplained)
{
    const QString password = s("pw-") + test::randomToken(16);
    RemoteStepsPeer webdav;
    ASSERT_TRUE(webdav.start(s("webdav"), served, password));
    openFrame(WizardTask::backup);
    // The address and user are right and only the password differs. The real one starts with "pw-"
    // and this one with "wrong-", so the two random values cannot be equal by chance.
    ASSERT_TRUE(configure(s("WebDAV"), s("dav"),
                          { { "url", s("http://127.0.0.1:%1/").arg(webdav.port) }, { "user", s("me") },
                            { "pass", s("wrong-") + test::randomToken(8) } }));
    VerifyStep* verify = goVerify();
    ASSERT_TRUE(verify);
    ASSERT_TRUE(settled(verify));
    EXPECT_TRUE(verify->rowTexts().contains(s("Authenticate:failed"))) << verify->rowTexts().join(u' ').toStdString();
    EXPECT_EQ(bannerText(verify, "wizardErrorBannerTitle"), s("Sign-in failed (401 Unauthorized)"));
    EXPECT_EQ(bannerText(verify, "wizardErrorBannerMessage"), s("Check the user name and password."));
    auto* banner = qobject_cast<WizardErrorBanner*>(verify->banner());
    ASSERT_TRUE(banner);
    banner->toggle();
    QLabel* details = nullptr;
    remoteStepsSpinUntil([&] {
        // The title also contains "401", so it is left out of the search; only another visible
        // label with that number shows that the details have opened. The wait gives the banner
        // time to open.
        for (QLabel* label : banner->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text().contains(s("401"))
                && label->objectName() != s("wizardErrorBannerTitle"))
                details = label;
        }
        return details != nullptr;
    });
    EXPECT_TRUE(details) << "the raw error behind Show details";
    remoteStepsShot(scaffold.get(), "verify-401");
    EXPECT_TRUE(verify->retryButton()->isVisible());
    // The remote does not count as created while a check on it has failed.
    EXPECT_FALSE(wizard.state().createdRemoteName);
}

TEST_F(WizardRemoteStepsTest, VerifyBackRenameVerifyReplacesTheFirstRemote)
{
    const QString password = s("pw-") + test::randomToken(16);
    RemoteStepsPeer webdav;
    ASSERT_TRUE(webdav.start(s("webdav"), served, password));
    openFrame(WizardTask::sync);
    ASSERT_TRUE(configure(s("WebDAV"), s("first"),
                          { { "url", s("http://127.0.0.1:%1/").arg(webdav.port) }, { "user", s("me") },
                            { "pass", password } }));
    VerifyStep* verify = goVerify();
    ASSERT_TRUE(settled(verify));
    // The replacement below means something only if the first remote really exists, both in the
    // wizard's state and in the daemon.
    ASSERT_EQ(wizard.state().createdRemoteName, s("first"));
    ASSERT_TRUE(configDump().contains("first"));

    // Back to the form: the values typed before are still there.
    scaffold->footer()->backButton()->click();
    ConfigureRemoteStep* form = nullptr;
    ASSERT_TRUE(remoteStepsSpinUntil([&] { return (form = body<ConfigureRemoteStep>()) != nullptr; }));
    auto* url = qobject_cast<QLineEdit*>(form->optionControl(s("url")));
    ASSERT_TRUE(url);
    EXPECT_EQ(url->text(), s("http://127.0.0.1:%1/").arg(webdav.port));
    form->nameField()->setText(s("second"));
    verify = goVerify();
    ASSERT_TRUE(settled(verify));
    // Each round asks the daemon again, so the removal of the old remote may also finish a little
    // after the second attempt has settled.
    ASSERT_TRUE(remoteStepsSpinUntil([&] { return !configDump().contains("first"); }));
    EXPECT_TRUE(configDump().contains("second"));
    EXPECT_EQ(wizard.state().createdRemoteName, s("second"));
    // The new name takes the place of the old one in the session's list; it is not added behind
    // it.
    EXPECT_EQ(wizard.state().sessionCreatedRemotes, QStringList { s("second") });
}

TEST_F(WizardRemoteStepsTest, RetryWaitsForTheEarlierAttempt)
{
    const QString password = s("pw-") + test::randomToken(16);
    RemoteStepsPeer webdav;
    ASSERT_TRUE(webdav.start(s("webdav"), served, password));
    openFrame(WizardTask::sync);
    ASSERT_TRUE(configure(s("WebDAV"), s("twice"),
                          { { "url", s("http://127.0.0.1:%1/").arg(webdav.port) }, { "user", s("me") },
                            { "pass", password } }));
    VerifyStep* verify = goVerify();
    ASSERT_TRUE(verify);
    ASSERT_TRUE(remoteStepsSpinUntil([&] { return verify->isRunning(); }));
    // A second attempt while the first runs: it only starts once the first ended.
    std::shared_ptr<WizardVerifyRun> firstRun = wizard.pendingVerify();
    ASSERT_TRUE(firstRun);
    bool overlapped = false;
    int runningChecks = 0;
    // Looks at the checks at each change of the wizard's state, not just at the end, since two
    // attempts side by side could overlap for a moment and leave no trace in the final rows. One
    // attempt has at most one check running at a time, so a count above one means overlap.
    QObject::connect(&wizard, &WizardController::changed, verify, [&] {
        int running = 0;
        for (const WizardCheck& check : wizard.state().verifyChecks)
            running += check.status == WizardCheckStatus::running ? 1 : 0;
        runningChecks = std::max(runningChecks, running);
        overlapped = overlapped || running > 1;
    });
    verify->retry();
    // Both attempts are counted: the one that runs and the one that waits for it. settled()
    // therefore returns only after the second has ended too.
    EXPECT_EQ(wizard.state().verifyPending, 2);
    ASSERT_TRUE(settled(verify));
    EXPECT_TRUE(firstRun->isFinished());
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(verify->rowTexts(), (QStringList { s("Connect:ok"), s("Authenticate:ok"), s("List root:ok") }));
    // Two attempts under the same name leave one entry in the list.
    EXPECT_EQ(wizard.state().sessionCreatedRemotes, QStringList { s("twice") });
}

// rclone's questions and the browser sign-in, with the loopback fake.
class WizardRemoteStepsOAuthTest : public test::ApiFakeServerTest {
protected:
    void SetUp() override
    {
        test::ApiFakeServerTest::SetUp();
        if (HasFatalFailure())
            return;
        selectedIsEmbedded();
        // The fake answers as a daemon with an empty configuration, so "gd" is a free name and
        // there is no earlier remote to deal with.
        server.route("POST", s("/config/get"), [](const auto&) { return test::FakeHttpServer::Response::json(json::object()); });
        server.route("POST", s("/config/listremotes"),
                     [](const auto&) { return test::FakeHttpServer::Response::json({ { "remotes", json::array() } }); });
        server.route("POST", s("/config/dump"), [](const auto&) { return test::FakeHttpServer::Response::json(json::object()); });
        // In rclone's non-interactive setup a filled State together with an Option means that an
        // answer is needed before the remote is finished. Each create request gets this same
        // question, so the attempt stays open until the test cancels it or leaves the step.
        server.route("POST", s("/config/create"), [](const auto&) {
            return test::FakeHttpServer::Response::json(
                { { "State", "*oauth-islocal,teamdrive,," },
                  { "Option", { { "Name", "config_is_local" }, { "Help", "Use web browser to automatically authenticate?" },
                                { "Default", true }, { "Type", "bool" }, { "Required", false }, { "IsPassword", false } } },
                  { "Error", "" } });
        });
        FetchRemoteList::setInstance(&list);
        WizardRemoteService::setInstance(&service);
        WizardController::setInstance(&wizard);
        savedPresent = DialogPresenter::present.function();
        DialogPresenter::present = [this](QDialog* dialog) {
            presented.append(QPointer<QDialog>(dialog));
            dialog->show();
        };
        // The port is shared by the whole process. One test points it at its own listener, so the
        // value is kept here and restored in TearDown.
        savedPort = API::authWebServerPort;
        // Only the result of each remote_auth event is recorded. The tests compare the whole list,
        // so they check both the kind of ending and that it was reported once.
        WizardController::Hooks::logUsageEvent = [this](const QString& event, const QVariantMap& parameters) {
            if (event == s("remote_auth"))
                authResults.append(parameters.value(s("result")).toString());
        };
    }
    void TearDown() override
    {
        step.clear();
        scaffold.reset();
        QCoreApplication::processEvents();
        API::authWebServerPort = savedPort;
        DialogPresenter::present = savedPresent;
        WizardController::setInstance(nullptr);
        WizardRemoteService::setInstance(nullptr);
        FetchRemoteList::setInstance(nullptr);
        test::ApiFakeServerTest::TearDown();
    }

    // The verify step of a Drive remote, shown in the wizard frame.
    void openVerify()
    {
        // This fixture loads no provider list from a daemon, so the Drive entry is put together by
        // hand with the few fields set below.
        NewRemoteProviderItem item;
        item.name = s("drive");
        item.providerInfo.remoteType = s("drive");
        item.providerInfo.provider = s("drive");
        item.providerInfo.displayName = s("Google Drive");
        Option clientId;
        clientId.name = s("client_id");
        clientId.help = s("OAuth Client Id. Leave blank normally.");
        item.options = { clientId };
        // The controller is moved to the configure step before the frame exists, so no tile or
        // form has to be operated. Name and pending remote are set as the form would leave them.
        // The last goNext() follows once the frame is shown, so the verify step opens inside a
        // visible window.
        wizard.selectTask(WizardTask::sync);
        wizard.goNext();
        wizard.setProvider(s("drive"));
        wizard.goNext();
        wizard.setRemoteName(s("gd"));
        wizard.setPendingRemote(PendingRemote { s("gd"), item });
        WizardFrameActions actions { [] {}, [](WizardState) {}, [](WizardState) {}, nullptr };
        scaffold = std::make_unique<WizardScaffold>(wizard, actions);
        scaffold->resize(1100, 760);
        scaffold->show();
        wizard.goNext();
        remoteStepsSpinUntil([&] { return (step = qobject_cast<VerifyStep*>(scaffold->body())) != nullptr; });
    }

    RcloneConfigQuestionDialog* question()
    {
        RcloneConfigQuestionDialog* found = nullptr;
        remoteStepsSpinUntil([&] {
            for (const QPointer<QDialog>& dialog : presented) {
                // Other dialogs may be presented too; only a visible question from rclone counts
                // here.
                if (auto* q = qobject_cast<RcloneConfigQuestionDialog*>(dialog.data()); q && q->isVisible())
                    found = q;
            }
            return found != nullptr;
        });
        return found;
    }

    FetchRemoteList list;
    WizardRemoteServiceImpl service;
    WizardController wizard;
    std::unique_ptr<WizardScaffold> scaffold;
    QPointer<VerifyStep> step;
    std::function<void(QDialog*)> savedPresent;
    QList<QPointer<QDialog>> presented;
    quint16 savedPort = 0;
    QStringList authResults;
};

TEST_F(WizardRemoteStepsOAuthTest, CancellingRclonesQuestionEndsTheAttempt)
{
    openVerify();
    ASSERT_TRUE(step);
    RcloneConfigQuestionDialog* dialog = question();
    ASSERT_TRUE(dialog);
    // While rclone asks, the rows are not there yet and Next waits.
    EXPECT_TRUE(step->rowTexts().isEmpty());
    EXPECT_FALSE(scaffold->footer()->primaryButton()->isEnabled());
    dialog->cancelButton()->click();
    // The attempt is ended by the dialog's answer alone; the test sends nothing to the fake server
    // for it.
    ASSERT_TRUE(remoteStepsSpinUntil([&] { return !step->isRunning(); }));
    EXPECT_EQ(step->rowTexts(), QStringList { s("Create remote:failed") });
    auto* message = step->banner()->findChild<QLabel*>(s("wizardErrorBannerMessage"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), s("Configuration cancelled."));
    remoteStepsShot(scaffold.get(), "verify-cancelled");
    // A failed attempt does not lock the user in: Next, which was off while rclone asked, is on
    // again.
    EXPECT_TRUE(scaffold->footer()->primaryButton()->isEnabled());
    EXPECT_EQ(authResults, QStringList { s("fail") });
}

TEST_F(WizardRemoteStepsOAuthTest, LeavingDuringTheSignInReleasesRcloneOnce)
{
    // Stands in for the small web server rclone runs during a browser sign-in. The wizard sends it
    // a request to make rclone stop waiting.
    test::FakeHttpServer listener;
    ASSERT_TRUE(listener.listen());
    listener.route("GET", s("/"), [](const auto&) { return test::FakeHttpServer::Response::text("released"); });
    // Set before the verify step opens, so that the attempt sees the listener's port from its
    // start.
    API::authWebServerPort = listener.port();
    openVerify();
    ASSERT_TRUE(step);
    ASSERT_TRUE(question()); // the attempt waits for the user
    ASSERT_EQ(wizard.state().verifyPending, 1);
    scaffold->footer()->backButton()->click();
    // Leaving the step destroys its widget, while the run itself is held by the controller and can
    // still be looked at below.
    ASSERT_TRUE(remoteStepsSpinUntil([&] { return step.isNull(); }));
    ASSERT_TRUE(remoteStepsSpinUntil([&] { return listener.requestsTo(s("/")).size() >= 1; }));
    // The abandoned attempt stops counting at once; later events add no request.
    ASSERT_TRUE(remoteStepsSpinUntil([&] { return wizard.state().verifyPending == 0; }));
    ASSERT_TRUE(remoteStepsSpinUntil([&] { return wizard.pendingVerify() && wizard.pendingVerify()->isFinished(); }));
    // The first wait asked only for at least one request. The exact count is checked after the run
    // has finished, when a second request from its clean-up would have been seen as well.
    EXPECT_EQ(listener.requestsTo(s("/")).size(), 1);
    EXPECT_EQ(listener.requests().first().method, QByteArray("GET"));
    // Leaving the step is reported as "cancel", unlike cancelling rclone's question, which the
    // test above expects as "fail".
    EXPECT_EQ(authResults, QStringList { s("cancel") });
}

} // namespace
