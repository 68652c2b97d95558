// The wizard controller: navigation and its usage events through a recording
// usage hook, the setters, the remote bookkeeping and the two pending holders.
#include "wizard/wizard_controller.h"

#include "support/await_task.h"
#include "support/text.h"

#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// Comparing by value lets one EXPECT_EQ check a whole list of events: names, parameters, order and
// count.
struct WizardUsageEvent {
    QString name;
    QVariantMap parameters;
    bool operator==(const WizardUsageEvent&) const = default;
};

// GoogleTest uses this to print events when a comparison fails. QVariantMap iterates in key order,
// so a step event reads "wizard_step step=provider task=sync".
std::ostream& operator<<(std::ostream& out, const WizardUsageEvent& event)
{
    out << event.name.toStdString();
    for (auto it = event.parameters.cbegin(); it != event.parameters.cend(); ++it)
        out << ' ' << it.key().toStdString() << '=' << it.value().toString().toStdString();
    return out;
}

// GoogleTest builds a new fixture for each test, so every test starts with a default wizard and an
// empty event list.
class WizardControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hook is static, not part of one wizard, so each test installs its own lambda, which
        // appends to this fixture's list.
        WizardController::Hooks::logUsageEvent = [this](const QString& name, const QVariantMap& parameters) {
            events.append({ name, parameters });
        };
    }

    static WizardUsageEvent step(const char* task, const char* id)
    {
        return { s("wizard_step"), { { s("task"), s(task) }, { s("step"), s(id) } } };
    }
    static WizardUsageEvent start(const char* task) { return { s("wizard_start"), { { s("task"), s(task) } } }; }

    WizardController wizard;
    // Tests clear this between phases, so a comparison covers just what was sent since the last
    // clear.
    QList<WizardUsageEvent> events;
};

TEST_F(WizardControllerTest, ForwardMovesSendOneStartThenOneStepEach)
{
    // Without a task: nothing moves, nothing is sent.
    wizard.goNext();
    EXPECT_EQ(wizard.state().stepIndex, 0);
    EXPECT_TRUE(wizard.steps().isEmpty());
    // With no task the step list is empty, yet currentStep() still answers with the welcome step.
    EXPECT_EQ(wizard.currentStep().id, s("welcome"));
    EXPECT_TRUE(events.isEmpty());

    wizard.selectTask(WizardTask::sync);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(wizard.totalSteps(), 10);
    EXPECT_TRUE(wizard.canGoNext());
    EXPECT_FALSE(wizard.canGoBack());

    wizard.goNext();
    wizard.goNext();
    // Two moves give three events: the first sends the start and then the step it reaches, the
    // second sends its step alone.
    EXPECT_EQ(events, (QList<WizardUsageEvent> { start("sync"), step("sync", "provider"), step("sync", "configure") }));
    EXPECT_TRUE(wizard.state().startLogged);

    events.clear();
    // The index goes from 2 to 1 to 0, and the third call leaves it at 0. Backward moves send no
    // events.
    wizard.goBack();
    wizard.goBack();
    EXPECT_EQ(wizard.state().stepIndex, 0);
    wizard.goBack(); // on the welcome step
    EXPECT_EQ(wizard.state().stepIndex, 0);
    EXPECT_TRUE(events.isEmpty());

    // Another task keeps the session: no second "wizard_start".
    wizard.selectTask(WizardTask::browse);
    wizard.goNext();
    EXPECT_EQ(events, (QList<WizardUsageEvent> { step("browse", "provider") }));

    // skipRemote puts the wizard on its first operation step, silently.
    events.clear();
    wizard.skipRemote();
    EXPECT_TRUE(wizard.state().skipRemoteSetup);
    EXPECT_EQ(wizard.currentStep().id, s("browse_path"));
    // With the remote steps left out, the three steps are welcome, browse_path and done, so going
    // back from browse_path lands directly on welcome.
    EXPECT_EQ(wizard.totalSteps(), 3);
    wizard.goBack();
    EXPECT_EQ(wizard.currentStep().id, s("welcome"));
    wizard.goNext();
    wizard.goNext();
    EXPECT_EQ(wizard.currentStep().id, s("done"));
    wizard.goNext(); // the last step
    EXPECT_EQ(wizard.currentStep().id, s("done"));
    // The browse_path event comes from the forward move off welcome, not from skipRemote. The
    // extra goNext on the last step adds nothing.
    EXPECT_EQ(events, (QList<WizardUsageEvent> { step("browse", "browse_path"), step("browse", "done") }));

    // After a successful execution there is no way back.
    wizard.markCompletedSuccessfully();
    EXPECT_FALSE(wizard.canGoBack());
    // The wizard is on the last of three steps, index 2, where going back would otherwise be
    // possible; the completed mark alone blocks it.
    const int index = wizard.state().stepIndex;
    wizard.goBack();
    EXPECT_EQ(wizard.state().stepIndex, index);

    // A reset starts a new session: "wizard_start" again.
    events.clear();
    wizard.reset();
    EXPECT_EQ(wizard.state(), WizardState());
    wizard.selectTask(WizardTask::mount);
    wizard.skipRemote();
    wizard.goNext();
    // skipRemote left the wizard on a step before mount_point and sent no step event for it, so
    // mount_point is the first step reported.
    EXPECT_EQ(events, (QList<WizardUsageEvent> { start("mount"), step("mount", "mount_point") }));

    // skipRemote without a task does nothing.
    wizard.reset();
    wizard.skipRemote();
    EXPECT_FALSE(wizard.state().skipRemoteSetup);

    // A missing task is sent as "unknown", and the flag chooses between "cancel" and "success".
    // Only the last two events are compared because the mount events are still in the list.
    WizardController::logWizardDone(std::nullopt, false);
    WizardController::logWizardDone(WizardTask::crypt, true);
    EXPECT_EQ(events.mid(events.size() - 2),
              (QList<WizardUsageEvent> { { s("wizard_done"), { { s("task"), s("unknown") }, { s("result"), s("cancel") } } },
                                         { s("wizard_done"), { { s("task"), s("crypt") }, { s("result"), s("success") } } } }));
}

TEST_F(WizardControllerTest, SettersChangeOnlyTheirFieldsAndPublishOnce)
{
    QSignalSpy published(&wizard, &WizardController::changed);
    WizardJobChange job;
    job.srcRemote = s("a");
    job.dstPath = s("/x");
    wizard.setJob(job);
    WizardState expected;
    expected.srcRemote = s("a");
    expected.dstPath = s("/x");
    // Comparing with a default state plus two fields shows that fields left unset in the change
    // are not touched. One call with two fields emits one signal.
    EXPECT_EQ(wizard.state(), expected);
    EXPECT_EQ(published.count(), 1);

    WizardMountChange mount;
    mount.mountPoint = s("/mnt/a");
    mount.readOnly = true;
    wizard.setMount(mount);
    // This second change carries just the cache mode. The mount point and read-only flag from the
    // first must survive, so an unset field means "keep", not "reset to default".
    WizardMountChange cache;
    cache.cacheMode = s("full");
    wizard.setMount(cache);
    EXPECT_EQ(wizard.state().mountPoint, s("/mnt/a"));
    EXPECT_TRUE(wizard.state().readOnly);
    EXPECT_EQ(wizard.state().cacheMode, s("full"));

    WizardCryptChange crypt;
    crypt.name = s("safe");
    crypt.password = crypt.password2 = s("p");
    crypt.encryptFolderNames = false;
    wizard.setCrypt(crypt);
    EXPECT_EQ(wizard.state().cryptName, s("safe"));
    EXPECT_FALSE(wizard.state().encryptFolderNames);
    EXPECT_TRUE(wizard.state().encryptFileContents);

    // setExec without an error clears the old one; the status defaults to "".
    wizard.setExec(WizardExecPhase::error, s("Failed"), s("boom"));
    EXPECT_EQ(wizard.state().errorMessage, s("boom"));
    wizard.setExec(WizardExecPhase::running, s("Saving"));
    EXPECT_FALSE(wizard.state().errorMessage);
    EXPECT_EQ(wizard.state().statusLine, s("Saving"));
    wizard.setExec(WizardExecPhase::success);
    EXPECT_EQ(wizard.state().statusLine, s(""));

    wizard.setDryRun(WizardDryRunResult { {}, 2, 0, 0, 5 });
    EXPECT_TRUE(wizard.state().dryRun);
    wizard.setDryRun(std::nullopt);
    EXPECT_FALSE(wizard.state().dryRun);

    // The verified remote becomes every task's remote but the destination.
    wizard.setProvider(s("sftp"));
    // The destination is filled in first so that the check below can tell "left alone" from "was
    // empty anyway".
    WizardJobChange destination;
    destination.dstRemote = s("dst");
    wizard.setJob(destination);
    // The name is trimmed before it is stored and copied, and the provider recorded with it is the
    // one set above.
    wizard.setCreatedRemoteName(s(" box "));
    EXPECT_EQ(wizard.state().createdRemoteName, s("box"));
    EXPECT_EQ(wizard.state().createdRemoteProvider, s("sftp"));
    EXPECT_EQ(wizard.state().mountRemote, s("box"));
    EXPECT_EQ(wizard.state().srcRemote, s("box"));
    EXPECT_EQ(wizard.state().cryptSourceRemote, s("box"));
    EXPECT_EQ(wizard.state().browseRemote, s("box"));
    EXPECT_EQ(wizard.state().dstRemote, s("dst"));

    wizard.setBrowse(s("/docs"), s("other"));
    EXPECT_EQ(wizard.state().browseRemote, s("other"));
    wizard.adoptExistingRemote(); // no task: only the remote is set
    EXPECT_EQ(wizard.state().browseRemote, s("icloud-photos"));
    wizard.selectTask(WizardTask::browse);
    wizard.adoptExistingRemote();
    // With a task chosen, the same call also moves to the first operation step, as skipRemote
    // does.
    EXPECT_EQ(wizard.currentStep().id, s("browse_path"));

    // These two are members of the controller, not of the state, so comparing state() with a
    // default would not show whether reset cleared them.
    wizard.persistedJob = Job();
    wizard.persistedMountSettings = WizardMountSettings::of(wizard.state());
    wizard.reset();
    EXPECT_FALSE(wizard.persistedJob);
    EXPECT_FALSE(wizard.persistedMountSettings);
    EXPECT_EQ(wizard.state(), WizardState());
}

TEST_F(WizardControllerTest, RemoteBookkeepingTrimsAndKeepsOrder)
{
    // An end without a begin leaves the count at 0 rather than -1. Two begins and one end then
    // leave 1.
    wizard.endVerifyAttempt();
    EXPECT_EQ(wizard.state().verifyPending, 0);
    wizard.beginVerifyAttempt();
    wizard.beginVerifyAttempt();
    wizard.endVerifyAttempt();
    EXPECT_EQ(wizard.state().verifyPending, 1);

    wizard.addSessionCreatedRemote(s(" b "));
    wizard.addSessionCreatedRemote(s("a"));
    wizard.addSessionCreatedRemote(s("b"));
    // Names are trimmed before they are compared, so the later "b" is a duplicate of " b " and the
    // first one keeps its place.
    EXPECT_EQ(wizard.state().sessionCreatedRemotes, (QStringList { s("b"), s("a") }));
    wizard.removeSessionCreatedRemote(s("b  "));
    EXPECT_EQ(wizard.state().sessionCreatedRemotes, (QStringList { s("a") }));

    // Missing, empty and blank names are dropped. " src " is stored as "src", which makes the last
    // entry a duplicate, leaving src and dst in order of first appearance.
    wizard.addPersistedRemotes({ std::nullopt, s(""), s("  "), s(" src "), s("dst"), s("src") });
    EXPECT_EQ(wizard.state().persistedRemotes, (QStringList { s("src"), s("dst") }));
    wizard.removePersistedRemote(s("\tsrc "));
    EXPECT_EQ(wizard.state().persistedRemotes, (QStringList { s("dst") }));

    wizard.addSessionCreatedRemote(s("old"));
    wizard.setCreatedRemoteName(s("new"));
    EXPECT_EQ(wizard.remoteReplacedBy(s("old"), s("new")), s("old"));
    // "dst" is in the persisted list but was not added as a session remote, so it is not reported
    // as replaced, while "old" was.
    EXPECT_EQ(wizard.remoteReplacedBy(s("dst"), s("new")), std::nullopt); // not made by this session
    // The result holds both session remotes, but neither "new", the current created name, nor the
    // persisted "dst".
    EXPECT_EQ(unverifiedAttemptedRemotes(wizard.state()), (QStringList { s("a"), s("old") }));
}

TEST_F(WizardControllerTest, PendingHoldersAndTheVerifyRunWait)
{
    QSignalSpy remoteChanged(&wizard, &WizardController::pendingRemoteChanged);
    PendingRemote pending;
    pending.name = s("box");
    pending.provider.name = s("sftp");
    wizard.setPendingRemote(pending);
    // ASSERT stops the test here if the holder is empty, because the next line dereferences it.
    ASSERT_TRUE(wizard.pendingRemote());
    EXPECT_EQ(wizard.pendingRemote()->provider.name, s("sftp"));
    wizard.setPendingRemote(std::nullopt);
    EXPECT_FALSE(wizard.pendingRemote());
    // One signal for setting the remote and one for clearing it.
    EXPECT_EQ(remoteChanged.count(), 2);

    // No run, or a finished run: no wait.
    EXPECT_TRUE(test::awaitTask(WizardVerifyRun::waitFor(nullptr, std::chrono::milliseconds(1))));
    auto run = std::make_shared<WizardVerifyRun>();
    wizard.setPendingVerify(run);
    // This compares pointers: the controller hands back the same run, not a copy.
    EXPECT_EQ(wizard.pendingVerify(), run);
    // A run that does not end within the limit.
    EXPECT_FALSE(test::awaitTask(WizardVerifyRun::waitFor(run, std::chrono::milliseconds(50))));
    // A run that ends while waited for.
    QTimer::singleShot(20, run.get(), [run] { run->finish(); });
    EXPECT_TRUE(test::awaitTask(WizardVerifyRun::waitFor(run, std::chrono::seconds(30))));
    EXPECT_TRUE(run->isFinished());
}

} // namespace
