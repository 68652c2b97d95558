// Batches on a first start's profile: no rclone.conf chosen, the remotes only
// in rclone's own default file, the embedded daemon of rclone 1.60.1 (which
// cannot be asked for its file) started by its supervision. The dry run of
// every step kind rclone runs for it, a real run with a Check step, and the
// refusal for another daemon that cannot say, in the interface language.
#include "ui/batch/batch_dry_run_dialog.h"
#include "ui/batch/batch_execution_monitor.h"

#include "base/detached_task.h"
#include "batch/batch_job.h"
#include "batch/batch_run.h"
#include "batch/batch_run_lock.h"
#include "db/batch_job_history.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "l10n/texts.h"
#include "l10n/ui_language.h"
#include "ui/components/dialogs.h"

#include "ui/default_profile_daemon.h"

#include "support/text.h"

#include <QPointer>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

namespace cirrodesk::test {

namespace {

// Parameters are taken by value and moved in, so a shared set such as kSrcToDst stays intact for
// the next step that uses it.
BatchStep defaultProfileStep(const QString& id, BatchStepType type, qint64 order, BatchParameters parameters)
{
    BatchStep step;
    step.id = id;
    step.type = type;
    step.order = order;
    step.parameters = std::move(parameters);
    return step;
}

// A copy with these takes src/a.txt to dst/a.txt, as the run with the Check step asserts.
const BatchParameters kSrcToDst { { QStringLiteral("src_remote"), QStringLiteral("src") },
                                  { QStringLiteral("src_path"), QStringLiteral("") },
                                  { QStringLiteral("dst_remote"), QStringLiteral("dst") },
                                  { QStringLiteral("dst_path"), QStringLiteral("") } };

// Joins summary and details, so that one search covers both, also where a text must be absent.
QString resultText(const DryRunStepResult& result)
{
    return result.summary + u'\n' + result.details.join(u'\n');
}

} // namespace

// Puts known files into the two remotes on top of the base fixture's daemon and default profile,
// so that the counts rclone reports can be predicted.
class BatchDefaultProfileTest : public DefaultProfileDaemonTest {
protected:
    void SetUp() override
    {
        DefaultProfileDaemonTest::SetUp();
        // A fatal assertion in the base's SetUp returns from that function alone; without this
        // check the files would be written for a daemon that failed to start.
        if (HasFatalFailure())
            return;
        // One file on each side with no name in common: a copy has one transfer to make, and a
        // sync one file to delete.
        writeFile(remoteFile(s("src/a.txt")), "alpha");
        writeFile(remoteFile(s("dst/old/old.txt")), "old");
    }

    // Runs the steps in the dry-run dialog, as the batch editor's Dry Run
    // opens it, until it ends.
    QList<DryRunStepResult> dryRunInDialog(const QList<BatchStep>& steps)
    {
        BatchDryRunDialog dialog(s("default profile"), steps);
        dialog.resize(900, 600);
        dialog.show();
        // The wait runs the event loop in which the dry run proceeds. It is an EXPECT because
        // gtest's ASSERT macros need a function that returns void.
        EXPECT_TRUE(QTest::qWaitFor([&dialog] { return dialog.engine().endTime().has_value(); }, 120000));
        return dialog.engine().results();
    }
};

TEST_F(BatchDefaultProfileTest, EveryStepRcloneRunsIsPreviewedAndNothingChanges)
{
    const QStringList before = tree();
    struct Case {
        BatchStepType type;
        BatchParameters parameters;
    };
    // The order matters: results are read by position below, 0 for copyFolder, 2 for sync, 4 for
    // deleteFile and 7 for check.
    const QList<Case> cases {
        { BatchStepType::copyFolder, kSrcToDst },
        { BatchStepType::copyFile,
          { { s("src_remote"), s("src") }, { s("src_path"), s("a.txt") }, { s("dst_remote"), s("dst") },
            { s("dst_path"), s("") } } },
        { BatchStepType::sync, kSrcToDst },
        { BatchStepType::move, kSrcToDst },
        { BatchStepType::deleteFile, { { s("remote"), s("dst") }, { s("path"), s("old/old.txt") } } },
        { BatchStepType::deleteFolder, { { s("remote"), s("dst") }, { s("src_path"), s("old") } } },
        { BatchStepType::purge, { { s("remote"), s("dst") }, { s("path"), s("old") } } },
        { BatchStepType::check, kSrcToDst },
    };
    QList<BatchStep> steps;
    for (const Case& c : cases)
        steps.append(defaultProfileStep(QString::number(steps.size()), c.type, steps.size(), c.parameters));

    const QList<DryRunStepResult> results = dryRunInDialog(steps);

    ASSERT_EQ(results.size(), cases.size());
    for (const DryRunStepResult& result : results) {
        SCOPED_TRACE(batchStepTypeName(result.type).toStdString() + ": " + resultText(result).toStdString());
        // Success is not demanded here, since the check step rightly ends as a warning.
        EXPECT_NE(result.status, DryRunStatus::failed);
        EXPECT_NE(result.status, DryRunStatus::pending);
        EXPECT_FALSE(resultText(result).contains(s("configuration file")));
    }
    // What rclone found through the user's own file.
    EXPECT_EQ(results.at(0).stats.value(s("transfers")).toLongLong(), 1);
    // Sync would remove old/old.txt, which src does not have.
    EXPECT_EQ(results.at(2).stats.value(s("deletes")).toLongLong(), 1);
    EXPECT_TRUE(resultText(results.at(4)).contains(s("old.txt")));
    // The two sides differ in both directions: a.txt is missing on dst and old/old.txt on src.
    EXPECT_EQ(results.at(7).status, DryRunStatus::warning);
    // Sync, move, purge and the two deletes would each have altered the tree had they run for
    // real.
    EXPECT_EQ(tree(), before);
}

TEST_F(BatchDefaultProfileTest, ARunWithACheckStepChecksWhatItCopied)
{
    BatchRuns::resetForTests();
    BatchRunLock::folderOverride = environment.makeDir(s("locks"));
    QList<QPointer<QDialog>> presented;
    QPointer<BatchExecutionMonitor> monitor;
    // Stands in for the application's way of showing dialogs: it keeps a pointer to what is shown,
    // for the clean-up, and picks out the monitor that the test waits for.
    DialogPresenter::present = [&presented, &monitor](QDialog* dialog) {
        if (auto* shown = qobject_cast<BatchExecutionMonitor*>(dialog))
            monitor = shown;
        presented.append(dialog);
        dialog->show();
    };
    auto page = std::make_unique<QWidget>();
    page->resize(1200, 900);
    page->show();
    QPointer<QWidget> pageContext(page.get());
    DialogPresenter::mainPage = [pageContext] { return pageContext.data(); };
    // Declared after page, the guard runs before page is destroyed. The monitor is rejected first,
    // and the 50 ms of event loop let whatever waits for it finish before the dialogs are deleted.
    const auto cleanup = qScopeGuard([&] {
        if (monitor)
            monitor->reject();
        waitUntil([] { return false; }, 50);
        for (const QPointer<QDialog>& dialog : presented)
            delete dialog.data();
        BatchRuns::resetForTests();
        BatchRunLock::folderOverride.clear();
    });

    BatchJob job;
    job.title = s("copy and check");
    // The copy leaves dst/old/old.txt in place, which src lacks. With --one-way the check looks
    // only for source files missing or different on dst, so that extra file does not spoil the
    // success expected below.
    job.setSteps({ defaultProfileStep(s("step1"), BatchStepType::copyFolder, 0, kSrcToDst),
                   defaultProfileStep(s("step2"), BatchStepType::check, 1,
                                      { { s("src_remote"), s("src") }, { s("src_path"), s("") },
                                        { s("dst_remote"), s("dst") }, { s("dst_path"), s("") },
                                        { s("_flags"), s(R"(["--one-way"])") } }) });
    job.id = awaitTask(BatchJob::insert(job));
    ASSERT_GT(*job.id, 0);

    // Detached, because the task of show goes on while the monitor is open; awaiting it here would
    // block the test.
    runDetached(BatchExecutionMonitor::show(page.get(), job, std::nullopt), s("batch run"));
    ASSERT_TRUE(waitUntil([&] { return monitor && monitor->run(); }));
    QPointer<BatchRun> run = monitor->run();
    // The end of the run and the saving of its history are separate conditions; the row can be
    // read once both hold.
    ASSERT_TRUE(waitUntil([&] { return run && run->isFinished() && run->historySaved(); }, 120000));
    const QList<BatchJobHistory> rows = awaitTask(BatchJobHistory::getHistoryOfBatchJob(*job.id));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().status.valueOr(QString()), s("success"))
        << rows.first().errorMessage.valueOr(QString()).toStdString() << "\n"
        << run->logs().join(u'\n').toStdString();
    EXPECT_EQ(rows.first().stepsCompleted.valueOr(-1), 2);
    EXPECT_TRUE(QFileInfo(remoteFile(s("dst/a.txt"))).isFile());
}

// Another daemon of rclone 1.60.1 cannot say which file it reads, and no
// guess is made for it: the step says so, wholly in the interface language.
TEST_F(BatchDefaultProfileTest, AnotherDaemonThatCannotNameItsFileIsRefusedInTheInterfaceLanguage)
{
    RcloneDaemonFixture other;
    QString error;
    ASSERT_TRUE(other.start(&error)) << error.toStdString();
    select(other.address().chopped(1), other.user(), other.password());
    // Set up before the switch to German, so that a failed ASSERT also leaves English to the tests
    // that follow.
    const auto english = qScopeGuard([] { LocalizationScope::instance().applyUiLanguage(int(UILanguage::english)); });
    LocalizationScope::instance().applyUiLanguage(int(UILanguage::german));
    // Had the switch failed, the expected text below would be English too and the comparison would
    // prove nothing.
    ASSERT_EQ(LocalizationScope::instance().locale().languageCode, s("de"));
    const AppLocalizations& german = textsOf();

    const QList<DryRunStepResult> results = dryRunInDialog(
        { defaultProfileStep(s("c"), BatchStepType::copyFolder, 0,
                             { { s("src_remote"), s("local") }, { s("src_path"), s("") },
                               { s("dst_remote"), s("mem") }, { s("dst_path"), s("") } }) });

    ASSERT_EQ(results.size(), 1);
    const QString shown = resultText(results.first());
    EXPECT_EQ(results.first().status, DryRunStatus::failed) << shown.toStdString();
    // The message is nested: the sentence about the method and the version it needs is itself an
    // argument of the outer one, so both must come from the German texts.
    EXPECT_TRUE(shown.contains(german.daemonConfigFileUnknown(german.rcloneMethodNeedsVersion(s("config/paths"), s("1.66.0")))))
        << shown.toStdString();
    EXPECT_FALSE(shown.contains(s("configuration file"))) << shown.toStdString();
}

} // namespace cirrodesk::test
