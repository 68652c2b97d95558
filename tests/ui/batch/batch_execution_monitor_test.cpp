// The execution monitor against a real rclone daemon and a real job database
// file: a saved batch run to its end and its one history row, a second show
// that re-attaches instead of starting again, the refusal while the batch is
// held by its schedule, a retry of a stored run that runs only the step
// that failed (also through the history dialog's buttons), and the one notice
// on the main page of a run sent to the background.
#include "core/jobs/job_monitor_support.h"

#include "batch/batch_job.h"
#include "batch/batch_retry.h"
#include "batch/batch_run.h"
#include "batch/batch_run_lock.h"
#include "db/batch_job_history.h"
#include "ui/batch/batch_execution_monitor.h"
#include "ui/batch/batch_job_history_dialog.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/dialogs.h"
#include "ui/components/transient_notice.h"
#include "ui/theme/app_colors.h"

#include "support/rclone_daemon_fixture.h"
#include "support/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Gives each test its own rclone daemon, lock folder and main page, and takes over the two
// DialogPresenter hooks. Tests thereby get at the monitors the code under test opens, which show
// does not hand back.
class BatchExecutionMonitorTest : public JobMonitorTest {
protected:
    void SetUp() override
    {
        // The registry of runs outlives a single test, so it is emptied here and again in
        // TearDown; a leftover run or claim would make a batch look busy.
        BatchRuns::resetForTests();
        BatchRunLock::folderOverride = environment.makeDir(s("locks"));
        QString error;
        ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
        select(daemon.address().chopped(1), daemon.user(), daemon.password());
        // Kept before the hooks are replaced, for TearDown to put back.
        savedPresent = DialogPresenter::present.function();
        savedMainPage = DialogPresenter::mainPage.function();
        // Records what is shown without blocking. Monitors go into both lists, in the order they
        // appear, so monitors[1] is the one from the second show.
        DialogPresenter::present = [this](QDialog* dialog) {
            if (auto* monitor = qobject_cast<BatchExecutionMonitor*>(dialog))
                monitors.append(monitor);
            presented.append(dialog);
            dialog->show();
        };
        // Held by a QPointer, so that the hook below gives null rather than a dangling pointer
        // once the page is gone.
        page = new QWidget;
        page->resize(1200, 900);
        page->show();
        DialogPresenter::mainPage = [this] { return page.data(); };
    }

    // The order matters: open monitors are rejected first, so that the calls of show waiting for
    // them can end, then the dialogs and the page are deleted. The replaced hooks capture this
    // fixture and must be gone before it is.
    void TearDown() override
    {
        for (const QPointer<BatchExecutionMonitor>& monitor : monitors)
            if (monitor)
                monitor->reject();
        waitUntil([] { return true; }, 50);
        // A dialog that was deleted earlier has become null here, and deleting null does nothing.
        for (const QPointer<QDialog>& dialog : presented)
            delete dialog.data();
        delete page.data();
        DialogPresenter::present = savedPresent;
        DialogPresenter::mainPage = savedMainPage;
        BatchRuns::resetForTests();
        BatchRunLock::folderOverride.clear();
    }

    static BatchStep step(const QString& id, BatchStepType type, qint64 order, BatchParameters parameters)
    {
        BatchStep step;
        step.id = id;
        step.type = type;
        step.order = order;
        step.parameters = std::move(parameters);
        return step;
    }

    // A saved two-step batch: make a folder, then copy src to dst.
    BatchJob savedTwoStepBatch()
    {
        // The files of the remote "local" lie under daemon.localRoot(), so the batch's results can
        // be checked directly on disk.
        QDir().mkpath(daemon.localRoot() + s("/src"));
        QFile file(daemon.localRoot() + s("/src/a.txt"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("payload");
        // Closing flushes the text to disk before rclone, another process, reads the file.
        file.close();
        BatchJob job;
        job.title = s("two steps");
        // The ids step1 and step2 matter beyond this job: retries select steps by them, and the
        // log lines name them.
        job.setSteps({ step(s("step1"), BatchStepType::mkdir, 0, { { s("remote"), s("local") }, { s("path"), s("made") } }),
                       step(s("step2"), BatchStepType::copyFolder, 1,
                            { { s("src_remote"), s("local") }, { s("src_path"), s("src") },
                              { s("dst_remote"), s("local") }, { s("dst_path"), s("dst") } }) });
        // The id comes from the insert and is set on the job returned; history and the lookup of
        // running batches go by it.
        job.id = awaitTask(BatchJob::insert(job));
        EXPECT_GT(*job.id, 0);
        return job;
    }

    // Reads the database anew at each call, so it can be polled inside waitUntil.
    QList<BatchJobHistory> historyOf(qint64 id) { return awaitTask(BatchJobHistory::getHistoryOfBatchJob(id)); }

    // Packs status, completed steps and total into one comparable text, such as "success|2|2". A
    // missing count shows as -1 and cannot pass for a real 0.
    static QString summary(const BatchJobHistory& row)
    {
        return row.status.valueOr(QString()) + u'|' + QString::number(row.stepsCompleted.valueOr(-1)) + u'|'
            + QString::number(row.totalSteps.valueOr(-1));
    }

    // Starts show without awaiting it; the answer lands in *answer.
    static QCoro::Task<void> showInto(std::shared_ptr<std::optional<bool>> answer, QPointer<QWidget> context,
                                      BatchJob job, std::optional<QSet<QString>> only)
    {
        *answer = co_await BatchExecutionMonitor::show(context, std::move(job), std::move(only));
    }
    // The outer optional stays empty while show is still waiting and then holds its answer, hence
    // the tests' has_value() followed by **answer. The shared pointer keeps that place alive for
    // the coroutine even if the test has returned early.
    std::shared_ptr<std::optional<bool>> startShow(const BatchJob& job, std::optional<QSet<QString>> only = std::nullopt)
    {
        auto answer = std::make_shared<std::optional<bool>>();
        // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
        // it. That is also why showInto takes its arguments by value, as references could dangle
        // after its first suspension.
        showInto(answer, page, job, std::move(only));
        return answer;
    }

    QString noticeText() const
    {
        return noticeTexts(page).join(u'\n');
    }
    // Searches from the widget's top-level window, because a notice need not be a child of the
    // page itself. Notices that exist but are hidden are left out.
    static QStringList noticeTexts(QWidget* widget)
    {
        QStringList texts;
        for (TransientNotice* notice : widget->window()->findChildren<TransientNotice*>())
            if (notice->isVisible())
                texts.append(notice->text());
        return texts;
    }

    // The visible dialog other than those given, or null.
    QDialog* visibleDialogBesides(const QList<QDialog*>& known) const
    {
        // Goes in the order of presentation and passes over dialogs that were deleted or hidden
        // meanwhile.
        for (const QPointer<QDialog>& dialog : presented)
            if (dialog && dialog->isVisible() && !known.contains(dialog.data()))
                return dialog.data();
        return nullptr;
    }
    // Finds the button by its label, so the label is part of what is tested: false means that no
    // filled button carries it, and nothing was clicked.
    static bool pressFilled(QDialog* dialog, const QString& label)
    {
        for (CustomFilledButton* button : dialog->findChildren<CustomFilledButton*>())
            if (button->label() == label) {
                button->click();
                return true;
            }
        return false;
    }

    // Pictures of the monitor, written when BATCH_MONITOR_SCREENSHOTS names a
    // folder.
    static void picture(QWidget* widget, const QString& name)
    {
        const QString folder = qEnvironmentVariable("BATCH_MONITOR_SCREENSHOTS");
        if (!folder.isEmpty())
            widget->grab().save(folder + u'/' + name + QStringLiteral(".png"));
    }

    RcloneDaemonFixture daemon;
    QPointer<QWidget> page;
    // Separate from presented to spare the tests a cast; the deletion in TearDown goes by
    // presented, which holds these too.
    QList<QPointer<BatchExecutionMonitor>> monitors;
    QList<QPointer<QDialog>> presented;
    std::function<void(QDialog*)> savedPresent;
    std::function<QWidget*()> savedMainPage;
};

// Follows one saved run through everything that reports it: the files, the history row, the
// banner, the log view and show's answer.
TEST_F(BatchExecutionMonitorTest, ASavedBatchRunsToItsEndAndASecondShowReattaches)
{
    const BatchJob job = savedTwoStepBatch();
    auto first = startShow(job);
    ASSERT_TRUE(waitUntil([&] { return !monitors.isEmpty(); }));
    // A QPointer, because the run may be deleted while the test still waits on it; the conditions
    // below test it before use.
    QPointer<BatchRun> run = monitors.first()->run();
    ASSERT_TRUE(run);
    picture(monitors.first(), s("monitor-running"));
    // A second show while it runs (or before its runner returned) follows
    // the same run.
    if (BatchRuns::manualRunOf(*job.id)) {
        // Asks for step2 alone, which would be a different run if one started. The same run
        // pointer, and one history row at the end, show that the request was answered by joining.
        auto second = startShow(job, QSet<QString> { s("step2") });
        ASSERT_TRUE(waitUntil([&] { return monitors.size() == 2; }));
        EXPECT_EQ(monitors[1]->run(), run.data());
        // Closing the second monitor ends its show, while the run and the first monitor go on.
        monitors[1]->reject();
        ASSERT_TRUE(waitUntil([&] { return second->has_value(); }));
    }
    // isFinished alone would be too early, as the history row is written as a step of its own.
    ASSERT_TRUE(waitUntil([&] { return run && run->isFinished() && run->historySaved(); }, 60000));
    ASSERT_TRUE(waitUntil([&] { return historyOf(*job.id).size() == 1; }, 20000));
    const QList<BatchJobHistory> rows = historyOf(*job.id);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(summary(rows.first()), s("success|2|2")) << rows.first().errorMessage.valueOr(QString()).toStdString();
    EXPECT_TRUE(QFileInfo(daemon.localRoot() + s("/made")).isDir());
    EXPECT_TRUE(QFileInfo(daemon.localRoot() + s("/dst/a.txt")).isFile());

    BatchExecutionMonitor* monitor = monitors.first();
    EXPECT_EQ(monitor->bannerText(), s("All 2 steps completed"));
    // The view must hold the run's log line for line, including lines written before the monitor
    // was opened.
    EXPECT_EQ(monitor->logView()->toPlainText(), run->logs().join(u'\n'));
    // Each line has the colour of its kind, also where lines of one colour
    // went in together.
    int completedLines = 0;
    for (QTextBlock block = monitor->logView()->document()->begin(); block.isValid(); block = block.next()) {
        // Looks at the first piece of text in the line, which stands for the whole line's colour.
        const QColor colour = block.begin().fragment().charFormat().foreground().color();
        if (block.text().contains(s("✓"))) {
            ++completedLines;
            EXPECT_EQ(colour, AppColors::current().success) << block.text().toStdString();
        } else if (!block.text().contains(s("▶")) && !block.text().contains(s("✗"))
                   && !block.text().contains(s("Error"))) {
            EXPECT_EQ(colour, AppColors::current().muted) << block.text().toStdString();
        }
    }
    // Two steps make two such lines. The count also guards the loop, which would pass on an empty
    // log.
    EXPECT_EQ(completedLines, 2);
    EXPECT_TRUE(monitor->closeButton()->isVisible());
    monitor->reject();
    ASSERT_TRUE(waitUntil([&] { return first->has_value(); }));
    // True, because the run had ended successfully when the monitor was closed.
    EXPECT_TRUE(**first);
    // Neither the second show nor the closing has added a row.
    EXPECT_EQ(historyOf(*job.id).size(), 1);
}

// A claim taken beforehand plays the schedule. The refusal must come before anything visible or
// lasting happens: no monitor, no registered run and no folder made.
TEST_F(BatchExecutionMonitorTest, ABatchHeldByItsScheduleIsRefusedWithANoticeAndNothingStarts)
{
    const BatchJob job = savedTwoStepBatch();
    ASSERT_TRUE(BatchRuns::claim(*job.id)); // the scheduler's claim
    auto answer = startShow(job);
    // The answer arrives without any dialog being closed, since none was opened.
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
    EXPECT_FALSE(**answer);
    EXPECT_TRUE(monitors.isEmpty());
    EXPECT_EQ(BatchRuns::manualRunOf(*job.id), nullptr);
    EXPECT_TRUE(noticeText().contains(s("already running from its schedule"))) << noticeText().toStdString();
    EXPECT_FALSE(QFileInfo(daemon.localRoot() + s("/made")).exists());

    // One step of the saved batch, run from the editor, is refused as well.
    BatchJob single;
    single.title = s("Step");
    single.setSteps({ job.steps().first() });
    auto singleAnswer = std::make_shared<std::optional<bool>>();
    // The lambda captures nothing and takes everything as parameters by value: the closure object
    // is gone at the end of this statement, while the coroutine may still be suspended. The job
    // itself has no id; the last argument names the saved batch it belongs to, and the refusal
    // rests on that.
    [](std::shared_ptr<std::optional<bool>> out, QPointer<QWidget> context, BatchJob j, qint64 id) -> QCoro::Task<void> {
        *out = co_await BatchExecutionMonitor::show(context, std::move(j), std::nullopt, id);
    }(singleAnswer, page, single, *job.id);
    ASSERT_TRUE(waitUntil([&] { return singleAnswer->has_value(); }));
    EXPECT_FALSE(**singleAnswer);
    EXPECT_TRUE(monitors.isEmpty());
    // Gives back the claim taken at the start, which no run here took over.
    BatchRuns::release(*job.id);
}

// The row is built in memory and not inserted, so the single history row found at the end belongs
// to the retry.
TEST_F(BatchExecutionMonitorTest, ARetryOfAStoredRunRunsOnlyTheFailedStep)
{
    const BatchJob job = savedTwoStepBatch();
    BatchJobHistory row;
    row.batchJobId = *job.id;
    row.status = s("failed");
    row.failedStepId = s("step2");
    // Says that step1 completed and step2 failed; together with failedStepId this is what the
    // retry is worked out from.
    row.executionLog = s("[10:00:00] ▶ Starting step: step1\n[10:00:01] ✓ Completed step: step1\n"
                         "[10:00:01] ▶ Starting step: step2\n[10:00:02] ✗ Failed step: step2");
    // Ties the row to the steps as they are now, so that its step ids can be matched to the
    // present batch.
    row.stepsFingerprint = batchStepsFingerprint(job.steps());
    const QStringList retry = resolveRetryStepIdsFromHistory(row, job.steps());
    ASSERT_EQ(retry, QStringList { s("step2") });

    auto answer = startShow(job, QSet<QString>(retry.cbegin(), retry.cend()));
    ASSERT_TRUE(waitUntil([&] { return !monitors.isEmpty(); }));
    QPointer<BatchRun> run = monitors.first()->run();
    ASSERT_TRUE(run);
    // The step that is not repeated is still entered in the new log as done, marked as coming from
    // the earlier run.
    EXPECT_TRUE(run->logs().first().endsWith(s("✓ Completed step: step1 (earlier run)"))) << run->logs().first().toStdString();
    ASSERT_TRUE(waitUntil([&] { return run && run->isFinished() && run->historySaved(); }, 60000));
    const QString log = run->logs().join(u'\n');
    EXPECT_FALSE(log.contains(s("Starting step: step1")));
    EXPECT_TRUE(log.contains(s("Starting step: step2")));
    // The stored run was made up, so the folder of step1 does not exist, and its absence proves
    // that step1 was skipped.
    EXPECT_FALSE(QFileInfo(daemon.localRoot() + s("/made")).exists());
    EXPECT_TRUE(QFileInfo(daemon.localRoot() + s("/dst/a.txt")).isFile());
    ASSERT_TRUE(waitUntil([&] { return historyOf(*job.id).size() == 1; }, 20000));
    // The step carried over counts as completed: one step ran, yet the row says 2 of 2.
    EXPECT_EQ(summary(historyOf(*job.id).first()), s("success|2|2"));
}

// The first step succeeds and the second fails on a source folder that does not exist, so the
// failure comes in the middle of a real run.
TEST_F(BatchExecutionMonitorTest, AFailedStepShowsInTheHeaderTheBannerAndTheRetryButton)
{
    BatchJob job;
    job.title = s("broken");
    job.setSteps({ step(s("step1"), BatchStepType::mkdir, 0, { { s("remote"), s("local") }, { s("path"), s("ok") } }),
                   step(s("step2"), BatchStepType::copyFolder, 1,
                        { { s("src_remote"), s("local") }, { s("src_path"), s("missing") },
                          { s("dst_remote"), s("local") }, { s("dst_path"), s("dst") } }) });
    auto answer = startShow(job); // never saved: no id, no history
    ASSERT_TRUE(waitUntil([&] { return !monitors.isEmpty(); }));
    QPointer<BatchRun> run = monitors.first()->run();
    // Does not wait for historySaved as the other tests do, because an unsaved job has no history
    // to write.
    ASSERT_TRUE(waitUntil([&] { return run && run->isFinished(); }, 60000));
    BatchExecutionMonitor* monitor = monitors.first();
    EXPECT_EQ(monitor->subtitleLabel()->text(), s("Failed"));
    EXPECT_TRUE(monitor->bannerText().startsWith(s("Failed: "))) << monitor->bannerText().toStdString();
    EXPECT_TRUE(monitor->retryButton()->isVisible());
    EXPECT_TRUE(monitor->retryButton()->isEnabled());
    picture(monitor, s("monitor-failed"));
    monitor->reject();
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
    // Closing after a failure gives false, unlike the closing of a completed run.
    EXPECT_FALSE(**answer);
}

// Sending a run to the background ends show but not the run, and the main page then reports its
// end. Doing so twice must not produce two reports.
TEST_F(BatchExecutionMonitorTest, ARunSentToTheBackgroundTwiceIsReportedOnceOnTheMainPage)
{
    QDir().mkpath(daemon.localRoot());
    BatchJob job;
    job.title = s("nightly");
    // The two-second sleep keeps the run alive long enough for the monitor to be closed, reopened
    // and closed again; the folder made afterwards proves that the run went on unwatched.
    job.setSteps({ step(s("step1"), BatchStepType::sleep, 0, { { s("sleep_seconds"), s("2") } }),
                   step(s("step2"), BatchStepType::mkdir, 1, { { s("remote"), s("local") }, { s("path"), s("made") } }) });
    job.id = awaitTask(BatchJob::insert(job));

    auto first = startShow(job);
    ASSERT_TRUE(waitUntil([&] { return !monitors.isEmpty(); }));
    QPointer<BatchRun> run = monitors.first()->run();
    ASSERT_TRUE(run && run->isRunning());
    ASSERT_TRUE(monitors.first()->backgroundButton()->isVisible());
    monitors.first()->backgroundButton()->click();
    ASSERT_TRUE(waitUntil([&] { return first->has_value(); }));
    // False although nothing failed: the run had not completed when its monitor went away.
    EXPECT_FALSE(**first);

    // Reopened during the same run and sent back again: still one report.
    auto second = startShow(job);
    ASSERT_TRUE(waitUntil([&] { return monitors.size() == 2; }));
    ASSERT_EQ(monitors[1]->run(), run.data());
    // Stops the test on a slow machine with a clear reason, as a run that has ended could not be
    // sent to the background.
    ASSERT_TRUE(run->isRunning()) << "the sleep step ended before the second close";
    monitors[1]->backgroundButton()->click();
    ASSERT_TRUE(waitUntil([&] { return second->has_value(); }));
    EXPECT_FALSE(**second);
    // The notice belongs to the end of the run, so neither closing may have shown one.
    EXPECT_TRUE(noticeTexts(page).isEmpty());

    const QString finished = s("Batch job \"nightly\" finished.");
    ASSERT_TRUE(waitUntil([&] { return noticeTexts(page).contains(finished); }, 60000)) << noticeText().toStdString();
    // Whatever else was still pending has had its chance to show.
    waitUntil([] { return false; }, 1500);
    // Compares the whole list, so that a second copy of the same notice fails the test.
    EXPECT_EQ(noticeTexts(page), QStringList { finished });
    EXPECT_TRUE(QFileInfo(daemon.localRoot() + s("/made")).isDir());
    ASSERT_TRUE(waitUntil([&] { return historyOf(*job.id).size() == 1; }, 20000));
    EXPECT_EQ(summary(historyOf(*job.id).first()), s("success|2|2"));
}

// Goes the user's way from a stored failure to its retry: select the row, press Retry, confirm,
// watch the monitor, and find both runs in the reloaded list.
TEST_F(BatchExecutionMonitorTest, TheHistoryDialogsRetryButtonRunsTheFailedStepInTheMonitor)
{
    const BatchJob job = savedTwoStepBatch();
    BatchJobHistory row;
    row.batchJobId = *job.id;
    // A minute in the past, so that the retry's run is clearly the newer one and is listed before
    // it.
    row.startTime = QDateTime::currentDateTime().addSecs(-60).toString(Qt::ISODateWithMs);
    row.elapsedTime = 2;
    row.status = s("failed");
    row.stepsCompleted = 1;
    row.totalSteps = 2;
    row.failedStepId = s("step2");
    row.errorMessage = s("directory not found");
    row.executionLog = s("[10:00:00] ▶ Starting step: step1\n[10:00:01] ✓ Completed step: step1\n"
                         "[10:00:01] ▶ Starting step: step2\n[10:00:02] ✗ Failed step: step2");
    row.stepsFingerprint = batchStepsFingerprint(job.steps());
    // Inserted this time, since the dialog reads its rows from the database.
    awaitTask(BatchJobHistory::insert(row));

    QPointer<BatchJobHistoryDlg> history = BatchJobHistoryDlg::show(page, job);
    // show returns while the rows are still loading, so the count is read once loading has ended.
    ASSERT_TRUE(waitUntil([&] { return history && !history->isLoading(); }));
    ASSERT_EQ(history->rowCount(), 1);
    history->selectRow(0);
    ASSERT_TRUE(history->retryButton()->isVisible());
    history->retryButton()->click();

    // The confirmation lists the step that runs again; its filled button runs it.
    QDialog* confirmation = nullptr;
    // The condition also stores what it finds. The history dialog is excluded by name because it
    // stays visible behind the confirmation.
    ASSERT_TRUE(waitUntil([&] { return (confirmation = visibleDialogBesides({ history.data() })) != nullptr; }));
    // Pressing Retry alone must not start a run; that takes the confirmation.
    EXPECT_TRUE(monitors.isEmpty());
    ASSERT_TRUE(pressFilled(confirmation, s("Retry Failed Steps")));
    ASSERT_TRUE(waitUntil([&] { return !monitors.isEmpty(); }));
    QPointer<BatchRun> run = monitors.first()->run();
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->logs().first().endsWith(s("✓ Completed step: step1 (earlier run)"))) << run->logs().first().toStdString();
    ASSERT_TRUE(waitUntil([&] { return run && run->isFinished() && run->historySaved(); }, 60000));
    const QString log = run->logs().join(u'\n');
    EXPECT_FALSE(log.contains(s("Starting step: step1")));
    EXPECT_TRUE(log.contains(s("Starting step: step2")));
    EXPECT_FALSE(QFileInfo(daemon.localRoot() + s("/made")).exists());
    EXPECT_TRUE(QFileInfo(daemon.localRoot() + s("/dst/a.txt")).isFile());

    // Closing the monitor reloads the history: the retry's run is listed first.
    bool reloaded = false;
    // Connected before the monitor is closed, so that the signal of the reload cannot be missed.
    QObject::connect(history.data(), &BatchJobHistoryDlg::loaded, [&reloaded] { reloaded = true; });
    monitors.first()->closeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return reloaded; }));
    ASSERT_EQ(history->rowCount(), 2);
    EXPECT_EQ(summary(*history->rowAt(0)), s("success|2|2"));
    // The stored failure stays as it was: the retry adds a row instead of rewriting the old one.
    EXPECT_EQ(summary(*history->rowAt(history->rowCount() - 1)), s("failed|1|2"));
}

// 150 is the floor. Five steps and no log lines get 385 when the third argument is 1000, but fall
// to the floor, not to 200, when it is 200. The values fit a ceiling of half that argument: 500
// for 1000, and 100 for 200, which is then raised to 150.
TEST(BatchExecutionMonitorLayoutTest, StepAndLogAreaHeight)
{
    EXPECT_EQ(BatchExecutionMonitor::computeContentHeight(3, 40, 1000), 500);
    EXPECT_EQ(BatchExecutionMonitor::computeContentHeight(1, 1, 1000), 150);
    EXPECT_EQ(BatchExecutionMonitor::computeContentHeight(5, 0, 1000), 385);
    EXPECT_EQ(BatchExecutionMonitor::computeContentHeight(5, 0, 200), 150);
}

} // namespace
