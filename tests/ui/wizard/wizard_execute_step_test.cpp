// The execute step: a crypt remote created on the real daemon from the
// wizard frame, and the retry rules of jobs and mounts with an operation
// service whose answers the test decides (refusals, failures, a store stage
// that answers after its time limit).
#include "ui/wizard/execute_step.h"
#include "ui/wizard/wizard_scaffold.h"
#include "wizard/wizard_controller.h"
#include "wizard/wizard_operation_service.h"

#include "core/mounts/mount_state_support.h"
#include "mounts/mount.h"
#include "rc/api_mount.h"
#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QLabel>
#include <QPushButton>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// Runs the execute step to its end and checks the phase, the error and the rows it leaves behind.
// Some tests use a fake operation service with queued answers, the others the real service with
// the daemon, a FUSE mount or a local backup. In each case a service is registered, the wizard is
// filled and moved on to its execute step, and the step is built and shown. The step stores a row
// for a job or mount, starts it and writes the result into the wizard's state. What an attempt
// leaves there decides whether a retry reuses the row or stores a new one.
bool executeSpinUntil(const std::function<bool()>& done, int ms = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

// Answers as the test says; counts stored and deleted rows.
class ExecuteFakeOperations : public WizardOperationServiceImpl {
public:
    // Answers are taken from the front, one for each startJob call. Once the list is empty, starts
    // succeed, so a test queues just the answers it cares about.
    QList<bool> jobStarts;
    // Used up like jobStarts, with mounted as the answer when nothing is queued.
    QList<MountOutcome> mountOutcomes;
    // Read when a store call begins, so a change affects later calls and not one that is already
    // waiting.
    std::chrono::milliseconds storeDelay { 0 };
    bool storeFails = false;
    // Also the source of the row ids: the first stored job gets id 1, the next one 2.
    int jobsStored = 0;
    int mountsStored = 0;
    QList<qint64> jobsDeleted;
    QList<qint64> mountsDeleted;
    // Filled on each start in call order, whatever the outcome, so failed attempts are listed too.
    QStringList mountedPoints;

    // The delay comes before the counter is raised, so a slow store has no row until the wait is
    // over. The state and type passed in are ignored.
    QCoro::Task<Job> persistJob(WizardState, JobType) override
    {
        if (storeDelay.count() > 0)
            co_await QCoro::sleepFor(storeDelay);
        Job job;
        job.id = qint64(++jobsStored);
        job.title = s("job %1").arg(jobsStored);
        co_return job;
    }
    QCoro::Task<bool> startJob(Job, QPointer<QObject>) override
    {
        co_return jobStarts.isEmpty() ? true : jobStarts.takeFirst();
    }
    QCoro::Task<void> discardJob(Job job) override
    {
        jobsDeleted.append(*job.id);
        co_return;
    }
    // A failing store throws before it counts or builds a row. Otherwise the row takes its mount
    // point from the state passed in, which lets a test see whether the step trimmed it.
    QCoro::Task<Mount> persistMount(WizardState state) override
    {
        if (storeDelay.count() > 0)
            co_await QCoro::sleepFor(storeDelay);
        if (storeFails)
            throw WizardOperationError(s("The mount could not be saved in the database."));
        Mount mount;
        mount.id = qint64(++mountsStored);
        mount.mountPoint = state.mountPoint;
        co_return mount;
    }
    QCoro::Task<MountOutcome> startMount(Mount mount, QPointer<QObject>, QPointer<QObject>) override
    {
        mountedPoints.append(*mount.mountPoint);
        co_return mountOutcomes.isEmpty() ? MountOutcome::mounted : mountOutcomes.takeFirst();
    }
    QCoro::Task<void> discardMount(Mount mount) override
    {
        mountsDeleted.append(*mount.id);
        co_return;
    }
    // Neither this answer nor the one below holds the step up, so the mount tests get as far as
    // storing a row.
    QCoro::Task<std::optional<MountPointProblemRecord>> checkMountPoint(WizardState) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> prepareMountPoint(WizardState) override { co_return std::nullopt; }
};

// Registers the controller but no operation service: each test chooses the fake or a real one
// before it builds the step.
class WizardExecuteStepTest : public test::ApiDaemonTest {
protected:
    void SetUp() override
    {
        test::ApiDaemonTest::SetUp();
        WizardController::setInstance(&wizard);
    }
    void TearDown() override
    {
        // The step refers to the wizard, so it is destroyed before the instances are cleared.
        step.reset();
        QCoreApplication::processEvents();
        WizardOperationService::setInstance(nullptr);
        WizardController::setInstance(nullptr);
        test::ApiDaemonTest::TearDown();
    }

    // The wizard at its execute step for the task, with the fake service.
    void openExecute(WizardTask task, std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        // Registered before the step is built, so the step finds the fake whenever it begins its
        // run.
        WizardOperationService::setInstance(&fake);
        wizard.selectTask(task);
        wizard.skipRemote();
        // Mount and job values are both filled in, so the helper serves either task.
        WizardMountChange mount;
        mount.remote = s("cloud");
        // The spaces are deliberate: the mount test expects the trimmed /mnt/cloud in the started
        // mounts and in the state.
        mount.mountPoint = s("  /mnt/cloud  ");
        wizard.setMount(mount);
        WizardJobChange job;
        job.srcRemote = s("/");
        job.dstRemote = s("cloud");
        wizard.setJob(job);
        // The steps on the way differ by task, so they are not counted. The loop ends only at a
        // step with the id execute.
        while (wizard.currentStep().id != s("execute"))
            wizard.goNext();
        step = std::make_unique<ExecuteStep>(wizard, limit);
        step->show();
    }

    // Before the first run isRunning is false as well, so hasStarted keeps the wait from ending
    // too early. It says nothing about success. After a retry hasStarted is still true from the
    // first run, so those tests wait for the success phase instead.
    bool ended()
    {
        return executeSpinUntil([&] { return step->hasStarted() && !step->isRunning(); });
    }

    WizardController wizard;
    ExecuteFakeOperations fake;
    std::unique_ptr<ExecuteStep> step;
};

} // namespace

TEST_F(WizardExecuteStepTest, ARefusedJobIsStartedAgainFromTheSameRow)
{
    fake.jobStarts = { false, true };
    openExecute(WizardTask::backup);
    ASSERT_TRUE(ended());
    EXPECT_EQ(wizard.state().execPhase, WizardExecPhase::error);
    EXPECT_EQ(wizard.state().errorMessage, s("Something went wrong while running this operation."));
    // The row's id is kept although the start was refused. The retry depends on it.
    EXPECT_EQ(wizard.state().createdJobId, qint64(1));
    auto* retry = step->findChild<QPushButton*>(s("wizardExecuteRetry"));
    ASSERT_TRUE(retry);
    retry->click();
    ASSERT_TRUE(executeSpinUntil([&] { return wizard.state().execPhase == WizardExecPhase::success; }));
    // A second store would have made this 2, so the retry started row 1 again.
    EXPECT_EQ(fake.jobsStored, 1);
    EXPECT_TRUE(fake.jobsDeleted.isEmpty());
    EXPECT_TRUE(wizard.state().completedSuccessfully);
    EXPECT_EQ(wizard.currentStep().id, s("done"));
}

TEST_F(WizardExecuteStepTest, AStoreStagePastItsLimitIsKeptAndReused)
{
    // The store takes 600 ms against a limit of 100 ms, so the step reports an error well before
    // the row exists.
    fake.storeDelay = std::chrono::milliseconds(600);
    fake.jobStarts = { true };
    openExecute(WizardTask::backup, std::chrono::milliseconds(100));
    ASSERT_TRUE(ended());
    EXPECT_EQ(wizard.state().execPhase, WizardExecPhase::error);
    // The late row arrives and is kept for the retry.
    ASSERT_TRUE(executeSpinUntil([&] { return wizard.persistedJob.has_value(); }));
    // Without the delay a second store would finish at once and raise the counter to 2. The count
    // of 1 below thus shows that the late row was used.
    fake.storeDelay = std::chrono::milliseconds(0);
    step->retry();
    ASSERT_TRUE(executeSpinUntil([&] { return wizard.state().execPhase == WizardExecPhase::success; }));
    EXPECT_EQ(fake.jobsStored, 1);
    EXPECT_TRUE(fake.jobsDeleted.isEmpty());
}

TEST_F(WizardExecuteStepTest, MountRowsFollowTheOutcome)
{
    // A failed mount removes the row its attempt made; the retry stores a new
    // one and mounts the trimmed point that was checked.
    fake.mountOutcomes = { MountOutcome::failed, MountOutcome::mounted };
    openExecute(WizardTask::mount);
    ASSERT_TRUE(ended());
    EXPECT_EQ(wizard.state().execPhase, WizardExecPhase::error);
    EXPECT_EQ(fake.mountsDeleted, QList<qint64>({ 1 }));
    EXPECT_FALSE(wizard.persistedMount.has_value());
    // A failed mount must not leave its remote marked as persisted.
    EXPECT_FALSE(wizard.state().persistedRemotes.contains(s("cloud")));
    step->retry();
    ASSERT_TRUE(executeSpinUntil([&] { return wizard.state().execPhase == WizardExecPhase::success; }));
    // Row 1 was discarded after the failure, so the retry had to store row 2.
    EXPECT_EQ(fake.mountsStored, 2);
    EXPECT_EQ(fake.mountedPoints, QStringList({ s("/mnt/cloud"), s("/mnt/cloud") }));
    EXPECT_EQ(wizard.state().mountPoint, s("/mnt/cloud"));
}

TEST_F(WizardExecuteStepTest, AnUnknownOutcomeKeepsTheRowAndAStoreFailureMountsNothing)
{
    // Unlike failed, unknown does not remove the row. The retry mounts the same one, so the store
    // count stays at 1.
    fake.mountOutcomes = { MountOutcome::unknown, MountOutcome::mounted };
    openExecute(WizardTask::mount);
    ASSERT_TRUE(ended());
    EXPECT_EQ(wizard.state().execPhase, WizardExecPhase::error);
    EXPECT_TRUE(fake.mountsDeleted.isEmpty());
    step->retry();
    ASSERT_TRUE(executeSpinUntil([&] { return wizard.state().execPhase == WizardExecPhase::success; }));
    EXPECT_EQ(fake.mountsStored, 1);

    // A new run whose row cannot be stored stops with that error.
    step.reset();
    // Forgets the row kept by the first run. A new attempt could otherwise reuse it and never
    // reach the failing store.
    wizard.reset();
    fake.storeFails = true;
    // The runs above left their mount points here, which would spoil the check that nothing was
    // mounted.
    fake.mountedPoints.clear();
    openExecute(WizardTask::mount);
    ASSERT_TRUE(ended());
    EXPECT_EQ(wizard.state().execPhase, WizardExecPhase::error);
    // The text of the thrown error reaches the state unchanged, not the general message of a
    // refused job.
    EXPECT_EQ(wizard.state().errorMessage, s("The mount could not be saved in the database."));
    EXPECT_TRUE(fake.mountedPoints.isEmpty());
}

TEST_F(WizardExecuteStepTest, ACryptRemoteIsCreatedOnTheDaemonAndTheWizardMovesOn)
{
    WizardOperationServiceImpl real;
    WizardOperationService::setInstance(&real);
    wizard.selectTask(WizardTask::crypt);
    wizard.skipRemote();
    WizardCryptChange crypt;
    crypt.sourceRemote = s("nowhere");
    crypt.name = s("safe");
    crypt.password = crypt.password2 = s("pw");
    // The create step, which normally supplies the salt, is never opened here, so the test sets
    // one itself.
    crypt.salt = wizardRandomCryptSalt();
    wizard.setCrypt(crypt);
    while (wizard.currentStep().id != s("execute"))
        wizard.goNext();
    step = std::make_unique<ExecuteStep>(wizard, std::chrono::seconds(60));
    step->show();
    ASSERT_TRUE(executeSpinUntil([&] {
        // Waiting for either end lets a failure show at once with its message instead of after the
        // full time.
        return wizard.state().execPhase == WizardExecPhase::success || wizard.state().execPhase == WizardExecPhase::error;
    }));
    // rclone accepts a crypt over any remote name: the remote now exists.
    const nlohmann::ordered_json dump = daemon.call(s("config/dump")).body;
    EXPECT_EQ(wizard.state().execPhase, WizardExecPhase::success) << wizard.state().errorMessage.value_or(QString()).toStdString();
    ASSERT_TRUE(dump.contains("safe")) << dump.dump();
    EXPECT_FALSE(dump["safe"].value("password2", "").empty());
    EXPECT_EQ(wizard.currentStep().id, s("done"));
    EXPECT_TRUE(wizard.state().persistedRemotes.contains(s("nowhere")));
}

// ---- A real mount through FUSE ----------------------------------------------------------

TEST_F(WizardExecuteStepTest, AMemoryRemoteIsMountedThroughFuseAndAFailedMountLeavesNoRow)
{
    ASSERT_TRUE(QFileInfo::exists(s("/dev/fuse"))) << "FUSE is not usable: /dev/fuse is missing";
    test::MountStateDatabase database(environment.makeDir(s("db")));
    const auto made = daemon.call(s("config/create"), { { "name", "mem" }, { "type", "memory" },
                                                         { "parameters", nlohmann::ordered_json::object() } });
    ASSERT_TRUE(made.ok()) << made.body.dump();
    WizardOperationServiceImpl real;
    WizardOperationService::setInstance(&real);
    // The last mount error is global, so one left by an earlier mount must not reach this test.
    API::lastMountError.reset();
    // Only the parent folder exists at this point; mem itself is not made here.
    const QString point = environment.makeDir(s("mnt")) + s("/mem");
    // Unmounts when the test body is left, also after a failed assertion, and so before TearDown.
    // mountpoint -q exits with 0 only for a mounted path, and -uz detaches it even if it is still
    // busy.
    struct Unmount {
        QString point;
        ~Unmount()
        {
            if (QProcess::execute(s("mountpoint"), { s("-q"), point }) == 0)
                QProcess::execute(s("fusermount3"), { s("-uz"), point });
        }
    } unmount { point };

    // Starts a fresh run each time, dropping the old step before the wizard it refers to is reset.
    // It returns true when the run ended, even with an error, so callers check the phase
    // themselves.
    const auto runMount = [&](const QString& mountPoint) {
        step.reset();
        wizard.reset();
        wizard.selectTask(WizardTask::mount);
        wizard.skipRemote();
        WizardMountChange change;
        change.remote = s("mem");
        change.mountPoint = mountPoint;
        change.mountType = s("mount");
        wizard.setMount(change);
        while (wizard.currentStep().id != s("execute"))
            wizard.goNext();
        step = std::make_unique<ExecuteStep>(wizard, std::chrono::seconds(60));
        step->show();
        // The wait is longer than the step's own limit of 60 seconds, so the step can report its
        // timeout first.
        return executeSpinUntil([&] { return step->hasStarted() && !step->isRunning(); }, 90000);
    };

    // A mount point under a file cannot be made: the row of that attempt goes.
    const QString blocker = environment.makeDir(s("blocked")) + s("/file");
    // A regular file cannot have a folder beneath it, so creating file/mem fails whatever the
    // user's rights.
    writeFile(blocker, "x");
    ASSERT_TRUE(runMount(blocker + s("/mem")));
    EXPECT_EQ(wizard.state().execPhase, WizardExecPhase::error);
    EXPECT_TRUE(test::awaitTask(Mount::getAll()).isEmpty());

    ASSERT_TRUE(runMount(s(" ") + point + s(" ")));
    EXPECT_EQ(wizard.state().execPhase, WizardExecPhase::success) << wizard.state().errorMessage.value_or(QString()).toStdString();
    EXPECT_EQ(QProcess::execute(s("mountpoint"), { s("-q"), point }), 0);
    const QList<Mount> rows = test::awaitTask(Mount::getAll());
    // Just the second run's row is left, and it holds the point without the spaces.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(*rows.first().mountPoint, point);
}

// ---- A real backup --------------------------------------------------------------------

TEST_F(WizardExecuteStepTest, ABackupStoresOneJobRowAndTheFilesArrive)
{
    test::MountStateDatabase database(environment.makeDir(s("jobdb")));
    WizardOperationServiceImpl real;
    WizardOperationService::setInstance(&real);
    const QString source = environment.makeDir(s("backup-src"));
    const QString target = environment.makeDir(s("backup-dst"));
    writeFile(source + s("/notes/a.txt"), "alpha");
    wizard.selectTask(WizardTask::backup);
    wizard.skipRemote();
    WizardJobChange job;
    job.srcRemote = s("/");
    // The remote is the root "/", so the path is given without its leading slash: /tmp/a becomes
    // tmp/a.
    job.srcPath = source.mid(1);
    job.dstRemote = s("/");
    job.dstPath = target.mid(1);
    wizard.setJob(job);
    wizard.setDryRunSkipped(true);
    while (wizard.currentStep().id != s("execute"))
        wizard.goNext();
    step = std::make_unique<ExecuteStep>(wizard, std::chrono::seconds(60));
    step->show();
    ASSERT_TRUE(executeSpinUntil([&] { return step->hasStarted() && !step->isRunning(); }, 90000));
    EXPECT_EQ(wizard.state().execPhase, WizardExecPhase::success) << wizard.state().errorMessage.value_or(QString()).toStdString();
    const QList<Job> rows = test::awaitTask(Job::getAll());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(wizard.state().createdJobId, *rows.first().id);
    // Success need not mean that the copy is over, so the target is polled. Comparing the content
    // also rules out a file that is still incomplete.
    EXPECT_TRUE(executeSpinUntil([&] { return readFile(target + s("/notes/a.txt")) == "alpha"; }, 60000));
}
