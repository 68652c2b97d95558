// The onboarding wizard's dialog on the offscreen platform: its size in
// windows of several sizes, the stepper and footer on the welcome step, what
// closing records and wipes, the asynchronous wait for a running verification,
// and the clean-up of the remotes a session created against the real daemon.
#include "ui/wizard/onboarding_wizard.h"
#include "ui/wizard/remote_path_steps.h"
#include "ui/wizard/wizard_scaffold.h"
#include "ui/wizard/welcome_step.h"
#include "ui/wizard/wizard_handoff.h"

#include "base/preferences.h"
#include "base/secure_storage.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_list_hooks.h"
#include "settings/settings_controller.h"
#include "wizard/wizard_controller.h"
#include "wizard/wizard_remote_service.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/temp_environment.h"
#include "support/text.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>

using namespace cirrodesk;
using cirrodesk::test::s;
using json = nlohmann::ordered_json;

namespace {

// Runs the event loop in slices of up to 10 ms until the condition holds or the time is up. The
// condition is evaluated once more for the result, so one that becomes true during the last slice
// still counts. Unlike an assertion, a timeout only returns false, and callers decide whether it
// matters.
template <typename Predicate>
bool wizardSpinUntil(Predicate done, int ms = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

struct RecordedWizardEvent {
    QString name;
    QVariantMap parameters;
};

// Records the hand-overs instead of opening the compare or the explorer.
class RecordingWizardHandoff : public WizardHandoff {
public:
    // One line of text for each hand-over, in order, such as "compare left:a -> right:b". A test
    // can then check the target, its details and the number of calls in a single comparison.
    QStringList calls;
    void openCompare(QWidget*, const WizardState& state) override
    {
        calls.append(s("compare ") + state.srcRemote + s(":") + state.srcPath + s(" -> ") + state.dstRemote + s(":")
                     + state.dstPath);
    }
    void openBrowse(const WizardState& state) override { calls.append(s("browse ") + state.browseRemote); }
    void openMount(const WizardState& state) override { calls.append(s("mount ") + state.mountRemote); }
    void openCrypt(const WizardState& state) override { calls.append(s("crypt ") + state.cryptName); }
    void openJobManager(QWidget*, qint64 jobId) override { calls.append(s("jobs %1").arg(jobId)); }
};

// A window, the wizard's controller and a private settings store.
class OnboardingWizardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Preferences::resetInstance();
        SecureSharedPreferences::resetInstance();
        SettingsController::resetForTests();
        // The settings have to be loaded before a wizard opens, because closing it writes the
        // completed flag through this controller.
        test::awaitTask(SettingsController::instance().loadSettings());
        // The fixture's own controller becomes the shared one, so a test can drive the wizard
        // through it and see the open dialog follow.
        WizardController::setInstance(&controller);
        WizardHandoff::setInstance(&handoff);
        WizardController::Hooks::logUsageEvent = [this](const QString& name, const QVariantMap& parameters) {
            events.append({ name, parameters });
        };
        window = std::make_unique<QWidget>();
        window->resize(1600, 1000);
        window->show();
    }
    void TearDown() override
    {
        // A test that stops at a failed assertion can leave its wizard open. It is rejected here
        // and given up to five seconds to go away, since its parent window and the controller it
        // uses are removed next.
        if (OnboardingWizard* open = OnboardingWizard::current())
            open->reject();
        wizardSpinUntil([] { return OnboardingWizard::current() == nullptr; }, 5000);
        window.reset();
        WizardHandoff::setInstance(nullptr);
        WizardController::setInstance(nullptr);
        // Static, and lowered to 200 ms by one test; put back so that later tests wait the full
        // ten seconds again.
        OnboardingWizard::verifyWaitLimit = std::chrono::seconds(10);
        SettingsController::resetForTests();
        SecureSharedPreferences::resetInstance();
        Preferences::resetInstance();
    }

    // Opens the wizard; the returned task completes once it has cleaned up.
    QCoro::Task<void> open()
    {
        // The call returns while the dialog is still open, so the test can work with it. The
        // caller keeps the task and awaits it after closing. A dialog that fails to appear is only
        // recorded as a failure here, so tests check wizard() before using it.
        QCoro::Task<void> task = OnboardingWizard::show(window.get());
        EXPECT_TRUE(wizardSpinUntil([] { return OnboardingWizard::current() != nullptr; }, 5000));
        return task;
    }
    OnboardingWizard* wizard() const { return OnboardingWizard::current(); }
    // Valid only while a wizard is open, as wizard() is null otherwise.
    WizardFooter* footer() const { return wizard()->scaffold()->footer(); }

    QList<RecordedWizardEvent> eventsNamed(const QString& name) const
    {
        QList<RecordedWizardEvent> out;
        for (const RecordedWizardEvent& event : events) {
            if (event.name == name)
                out.append(event);
        }
        return out;
    }

    // Declared first and so destroyed last: the settings files' surroundings remain until the
    // controller, the window and everything else here is gone.
    test::TempEnvironment environment;
    WizardController controller;
    RecordingWizardHandoff handoff;
    std::unique_ptr<QWidget> window;
    QList<RecordedWizardEvent> events;
};

TEST_F(OnboardingWizardTest, DialogSizeFollowsTheWindowWithinItsLimits)
{
    struct Case {
        QSize window;
        QSize dialog;
    };
    // The dialog takes the window's size less 32 in each direction, up to 900 by 650. For 800 by
    // 600 that gives 768 by 568; for 1600 by 1000 it would be 1568 by 968, so the upper limit
    // applies.
    const Case cases[] = { { QSize(1600, 1000), QSize(900, 650) },
                           { QSize(800, 600), QSize(768, 568) },
                           { QSize(700, 500), QSize(668, 468) } };
    for (const Case& c : cases) {
        // Checked twice, first as the bare calculation and then as the size of a dialog really
        // opened over the window, which also shows that the result is applied.
        EXPECT_EQ(OnboardingWizard::dialogSize(c.window), c.dialog) << c.window.width();
        window->resize(c.window);
        QCoro::Task<void> task = open();
        ASSERT_NE(wizard(), nullptr);
        EXPECT_EQ(wizard()->size(), c.dialog) << c.window.width();
        wizard()->scaffold()->header()->findChild<QToolButton*>(s("wizardCloseButton"))->click();
        // The clean-up has to finish before the next round, or its open() could find the old
        // dialog still current and go on with that one.
        test::awaitTask(std::move(task));
    }
}

TEST_F(OnboardingWizardTest, FooterAndCounterOnTheWelcomeStepWithAndWithoutATaskAndAfterSkippingTheRemote)
{
    QCoro::Task<void> task = open();
    ASSERT_NE(wizard(), nullptr);
    // No task: Skip, 1 / 1 and a disabled Next; no Back.
    EXPECT_FALSE(footer()->backButton()->isVisible());
    EXPECT_TRUE(footer()->skipButton()->isVisible());
    EXPECT_EQ(footer()->counter()->text(), s("1 / 1"));
    EXPECT_FALSE(footer()->primaryButton()->isEnabled());
    EXPECT_TRUE(footer()->primaryButton()->text().endsWith(s("Next")));
    EXPECT_EQ(wizard()->scaffold()->shownStepId(), s("welcome"));

    // A tap on the mount card chooses it: Next enabled, ten steps.
    auto* step = wizard()->findChild<WelcomeStep*>();
    ASSERT_NE(step, nullptr);
    WizardTaskCard* mountCard = step->card(WizardTask::mount);
    ASSERT_NE(mountCard, nullptr);
    // Clicks near the corner instead of the centre, so the card's own surface has to take the
    // click.
    QTest::mouseClick(mountCard, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(controller.state().task, WizardTask::mount);
    EXPECT_TRUE(footer()->primaryButton()->isEnabled());
    EXPECT_EQ(footer()->counter()->text(), s("1 / 10"));
    // The card is looked up again on each pass, and may be null for a while, instead of using
    // mountCard. The check therefore holds even if choosing a task rebuilds the cards.
    wizardSpinUntil([&] { return step->card(WizardTask::mount) && step->card(WizardTask::mount)->isSelected(); }, 2000);
    EXPECT_TRUE(step->card(WizardTask::mount)->isSelected());
    EXPECT_FALSE(step->card(WizardTask::crypt)->isSelected());

    // Chosen on the controller this time, not by a click: the footer must follow the state however
    // it was changed.
    controller.selectTask(WizardTask::browse);
    EXPECT_EQ(footer()->counter()->text(), s("1 / 6"));

    // Sync: Next moves to the provider step, then the remote is skipped.
    controller.selectTask(WizardTask::sync);
    // Taken before the remote is skipped, because totalSteps() is smaller by three afterwards
    // while the footer goes on showing this number.
    const int fullCount = controller.totalSteps();
    footer()->primaryButton()->click();
    EXPECT_EQ(controller.currentStep().id, s("provider"));
    EXPECT_TRUE(footer()->backButton()->isVisible());
    EXPECT_EQ(footer()->counter()->text(), s("2 / %1").arg(fullCount));
    controller.skipRemote();
    EXPECT_EQ(controller.currentStep().phase, WizardPhase::operation);
    // Skipping happens on step 2 and drops steps 2, 3 and 4, so the first step of the operation
    // phase is shown as number 5 of the full count.
    EXPECT_EQ(controller.totalSteps(), fullCount - 3);
    // The counter keeps the whole way and moves past the skipped steps.
    EXPECT_EQ(footer()->counter()->text(), s("5 / %1").arg(fullCount));
    const QList<WizardPhaseColumn> columns = WizardStepperHeader::columns(controller);
    ASSERT_EQ(columns.size(), 4);
    EXPECT_EQ(columns[0].state, WizardPhaseState::completed);
    EXPECT_EQ(columns[1].state, WizardPhaseState::completed);
    // The skipped phase counts as completed but has no dots, as none of its steps remain.
    EXPECT_EQ(columns[1].dotCount, 0);
    EXPECT_EQ(columns[2].state, WizardPhaseState::active);
    EXPECT_EQ(columns[2].currentDot, 0);
    EXPECT_EQ(columns[3].state, WizardPhaseState::upcoming);
    // The first step of the task's own shows its view.
    ASSERT_EQ(controller.currentStep().id, s("source"));
    EXPECT_NE(qobject_cast<WizardRemotePathStep*>(wizard()->scaffold()->body()), nullptr);

    // Skip also closes the dialog, so the task can complete.
    footer()->skipButton()->click();
    test::awaitTask(std::move(task));
}

TEST_F(OnboardingWizardTest, ClosingSendsTheOutcomeMarksTheWizardCompletedAndWipesTheSecrets)
{
    // Without a task the event has to say "unknown". Choosing one changes only the task name; the
    // result stays "cancel" unless the run was marked successful.
    struct Case {
        std::optional<WizardTask> task;
        bool success;
        QString expectedTask;
        QString expectedResult;
    };
    const Case cases[] = { { std::nullopt, false, s("unknown"), s("cancel") },
                           { WizardTask::crypt, false, s("crypt"), s("cancel") },
                           { WizardTask::sync, true, s("sync"), s("success") } };
    for (const Case& c : cases) {
        // Both are reset in each round, so that one recorded event and a true flag can only come
        // from this round's closing.
        events.clear();
        SettingsController::instance().updateWizardCompleted(false);
        QCoro::Task<void> task = open();
        ASSERT_NE(wizard(), nullptr);
        // Every opening starts from the initial state.
        EXPECT_EQ(controller.state(), WizardState());
        if (c.task)
            controller.selectTask(*c.task);
        if (c.success)
            controller.markCompletedSuccessfully();
        // Fills every place that can hold a secret, the three crypt fields and the pending remote,
        // so that the checks after closing do not pass merely because they were empty.
        WizardCryptChange crypt;
        crypt.password = s("hunter2-secret");
        crypt.password2 = s("hunter2-secret");
        crypt.salt = s("hunter2-salt");
        controller.setCrypt(crypt);
        PendingRemote pending;
        pending.name = s("pending");
        controller.setPendingRemote(pending);

        wizard()->scaffold()->header()->findChild<QToolButton*>(s("wizardCloseButton"))->click();
        test::awaitTask(std::move(task));

        const QList<RecordedWizardEvent> done = eventsNamed(s("wizard_done"));
        ASSERT_EQ(done.size(), 1);
        EXPECT_EQ(done[0].parameters.value(s("task")).toString(), c.expectedTask);
        EXPECT_EQ(done[0].parameters.value(s("result")).toString(), c.expectedResult);
        EXPECT_TRUE(SettingsController::instance().state().wizardCompleted());
        // Reads the stored preference as well as the controller's state, since only the stored
        // value survives a restart of the program.
        EXPECT_EQ(Preferences::instance().getBool(s("tovir.wizardCompleted")), std::optional<bool>(true));
        EXPECT_TRUE(controller.state().cryptPassword.isEmpty());
        EXPECT_TRUE(controller.state().cryptPassword2.isEmpty());
        EXPECT_TRUE(controller.state().cryptSalt.isEmpty());
        EXPECT_FALSE(controller.pendingRemote().has_value());
    }
}

TEST_F(OnboardingWizardTest, CompareHandOffClosesFirstReportsCancelAndOpensAfterTheFrame)
{
    QCoro::Task<void> task = open();
    controller.selectTask(WizardTask::compare);
    // Leaves out the remote phase, so only the job's own steps lie between here and the review.
    controller.skipRemote();
    WizardJobChange job;
    job.srcRemote = s("left");
    job.srcPath = s("a");
    job.dstRemote = s("right");
    job.dstPath = s("b");
    controller.setJob(job);
    // Stops as well when the controller will not go further, so an incomplete job ends in the
    // assertion below and not in an endless loop.
    while (controller.currentStep().id != s("compare_review") && controller.canGoNext())
        controller.goNext();
    ASSERT_EQ(controller.currentStep().id, s("compare_review"));
    EXPECT_TRUE(footer()->primaryButton()->text().endsWith(s("Open Compare")));
    footer()->primaryButton()->click();
    EXPECT_TRUE(handoff.calls.isEmpty()); // not before the dialog has gone
    test::awaitTask(std::move(task));
    // The task completing does not yet mean that the compare has opened, so the loop keeps running
    // until the call is recorded.
    EXPECT_TRUE(wizardSpinUntil([&] { return !handoff.calls.isEmpty(); }, 5000));
    EXPECT_EQ(handoff.calls, QStringList { s("compare left:a -> right:b") });
    const QList<RecordedWizardEvent> done = eventsNamed(s("wizard_done"));
    ASSERT_EQ(done.size(), 1);
    // Handing over to the compare does not mark the wizard as successful, so the outcome sent is
    // the same as for closing it.
    EXPECT_EQ(done[0].parameters.value(s("result")).toString(), s("cancel"));
}

TEST_F(OnboardingWizardTest, ClosingWaitsForARunningVerificationWithoutFreezingTheWindow)
{
    QCoro::Task<void> task = open();
    // Shared with the controller, so the test can finish the very run that closing waits for.
    auto run = std::make_shared<WizardVerifyRun>();
    controller.setPendingVerify(run);
    bool shownDone = false;
    // The task and the flag are passed as parameters because a coroutine keeps its parameters in
    // its own frame. Captures would live in this temporary lambda, which is destroyed at the end
    // of the statement while the coroutine is still suspended.
    auto showDone = [](QCoro::Task<void> inner, bool* flag) -> QCoro::Task<void> {
        co_await std::move(inner);
        *flag = true;
    }(std::move(task), &shownDone);
    footer()->skipButton()->click();

    // The event loop keeps running while closing waits: a timer fires.
    bool ticked = false;
    QTimer::singleShot(50, [&ticked] { ticked = true; });
    EXPECT_TRUE(wizardSpinUntil([&] { return ticked; }, 5000));
    EXPECT_FALSE(shownDone);
    // The event has already been sent although closing is still waiting, so usage reporting does
    // not depend on the verification.
    EXPECT_EQ(eventsNamed(s("wizard_done")).size(), 1);
    run->finish();
    EXPECT_TRUE(wizardSpinUntil([&] { return shownDone; }, 5000));

    // A run that never ends is given up after the limit.
    OnboardingWizard::verifyWaitLimit = std::chrono::milliseconds(200);
    QCoro::Task<void> second = open();
    // No pointer is kept, so nothing can finish this run. The await below returns only because
    // closing stops waiting after 200 ms.
    controller.setPendingVerify(std::make_shared<WizardVerifyRun>());
    footer()->skipButton()->click();
    test::awaitTask(std::move(second));
}

// ---- Clean-up against the real daemon --------------------------------------

class OnboardingWizardDaemonTest : public test::ApiDaemonTest {
protected:
    void SetUp() override
    {
        test::ApiDaemonTest::SetUp();
        // A failed assertion in the base SetUp only leaves that function. Without this check the
        // code would carry on without a working daemon.
        if (HasFatalFailure())
            return;
        SettingsController::resetForTests();
        test::awaitTask(SettingsController::instance().loadSettings());
        // The fixture's list is put in place before the hooks, so that they work with this
        // instance and not with one left from elsewhere.
        FetchRemoteList::setInstance(&list);
        installRemoteListHooks();
        WizardController::setInstance(&controller);
        WizardRemoteService::setInstance(&service);
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        window->show();
    }
    void TearDown() override
    {
        // Undone in the opposite order: the window goes while the shared instances still exist,
        // and the base class cleans up last.
        window.reset();
        WizardRemoteService::setInstance(nullptr);
        WizardController::setInstance(nullptr);
        FetchRemoteList::setInstance(nullptr);
        SettingsController::resetForTests();
        test::ApiDaemonTest::TearDown();
    }
    void createRemote(const QString& name)
    {
        // A memory remote needs no credentials or parameters, so it can be created at once. A
        // failed assertion ends only this helper; the test itself continues with the failure
        // recorded.
        const auto reply = daemon.call(s("config/create"),
                                       json { { "name", name.toStdString() }, { "type", "memory" }, { "parameters", json::object() } });
        ASSERT_TRUE(reply.ok()) << name.toStdString();
    }
    QStringList remoteNames()
    {
        // Asks the daemon directly and not the application's own list, so the checks see what
        // really exists. A reply without an array of remotes gives an empty list.
        const json body = daemon.call(s("config/listremotes")).body;
        QStringList names;
        if (body.contains("remotes") && body["remotes"].is_array()) {
            for (const auto& name : body["remotes"])
                names.append(QString::fromStdString(name.get<std::string>()));
        }
        return names;
    }

    FetchRemoteList list;
    WizardController controller;
    WizardRemoteServiceImpl service;
    std::unique_ptr<QWidget> window;
};

TEST_F(OnboardingWizardDaemonTest, ClosingDeletesOnlyTheSessionRemotesNothingKeeps)
{
    createRemote(s("older"));
    // Fetched after "older" was created, so the application already knows this remote before the
    // session begins. It is never added to the session's remotes.
    test::awaitTask(list.fetchAllRemoteDetails());
    QCoro::Task<void> task = OnboardingWizard::show(window.get());
    ASSERT_TRUE(wizardSpinUntil([] { return OnboardingWizard::current() != nullptr; }, 5000));
    controller.selectTask(WizardTask::sync);
    // All three belong to the session, but two are then claimed: "kept" as the remote the wizard
    // created and "jobremote" as one that is persisted. Only "abandoned" is left for the clean-up.
    for (const char* name : { "abandoned", "kept", "jobremote" }) {
        createRemote(s(name));
        controller.addSessionCreatedRemote(s(name));
    }
    controller.setCreatedRemoteName(s("kept"));
    controller.addPersistedRemotes({ s("jobremote") });
    // A verification that creates a remote just after the close still counts.
    auto run = std::make_shared<WizardVerifyRun>();
    controller.setPendingVerify(run);
    OnboardingWizard::current()->reject();
    // Fires while closing is waiting for the run, well within the ten-second limit. The remote is
    // registered before finish(), so the clean-up finds it when it goes on. The lambda holds its
    // own reference to the run.
    QTimer::singleShot(200, [this, run] {
        createRemote(s("late"));
        controller.addSessionCreatedRemote(s("late"));
        run->finish();
    });
    // The deletions belong to the closing that this task covers, so the daemon is asked for its
    // remotes only afterwards.
    test::awaitTask(std::move(task));

    const QStringList names = remoteNames();
    EXPECT_TRUE(names.contains(s("older"))) << names.join(',').toStdString();
    EXPECT_TRUE(names.contains(s("kept"))) << names.join(',').toStdString();
    EXPECT_TRUE(names.contains(s("jobremote"))) << names.join(',').toStdString();
    EXPECT_FALSE(names.contains(s("abandoned"))) << names.join(',').toStdString();
    EXPECT_FALSE(names.contains(s("late"))) << names.join(',').toStdString();
    EXPECT_TRUE(test::appLogMessages().join('\n').contains(
        s("Wizard: removed unverified remote 'abandoned' left by an unfinished session")));
}

} // namespace
