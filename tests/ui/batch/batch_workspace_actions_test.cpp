// Saving and running from the batch workspace on a real job database file:
// the checks before a save, insert then update of the same row, a save after
// the row was deleted elsewhere, the connection name written, a stored
// every-minute schedule previewed and saved, and the steps
// a single step's run takes with it.
#include "batch/batch_job.h"
#include "base/preferences.h"
#include "db/job_database.h"
#include "ui/batch/batch_workspace_action_bar.h"
#include "ui/batch/batch_workspace_actions.h"
#include "ui/batch/batch_workspace_dialog.h"
#include "ui/batch/batch_workspace_view.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/dialogs.h"
#include "ui/components/transient_notice.h"

#include "support/await_task.h"
#include "support/temp_environment.h"
#include "support/text.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Runs the event loop until the condition holds or the time is up.
bool actionsWaitUntil(const std::function<bool()>& condition, int timeoutMs = 15000)
{
    // The deadline starts once and covers the whole wait. The condition is tested before the
    // deadline, so one that holds at the start, or after the last turn, still counts as met.
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // Without waiting for new events this call returns at once when the queue is empty, so the
        // pause below keeps the loop from spinning.
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        // A short poll: QTest::qWaitFor sleeps 10 ms between its polls, which
        // would stretch the many event loop turns an import takes.
        QThread::msleep(1);
    }
    return true;
}

// Gives each test a database under a temporary directory, a page to open workspaces on, and a
// dialog presenter that shows dialogs without blocking and records them. Tests can therefore press
// buttons in a question while the code that asked it is still waiting.
class BatchWorkspaceActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Preferences::resetInstance();
        // These hooks and the presenter below capture the fixture, so TearDown has to take them
        // out before the fixture is destroyed. A later call would reach a dead object.
        JobDatabase::debugSupportDirectory = [this] { return environment.root() + QStringLiteral("/support"); };
        JobDatabase::debugDocumentsDirectory = [this] { return environment.root() + QStringLiteral("/documents"); };
        // Kept so that TearDown can put the same presenter back for tests outside this fixture.
        savedPresent = DialogPresenter::present.function();
        DialogPresenter::present = [this](QDialog* dialog) {
            presented.append(dialog);
            dialog->show();
        };
        page = new QWidget;
        page->resize(1500, 1000);
        page->show();
    }
    void TearDown() override
    {
        // A dialog that was already deleted has left a null QPointer here, and deleting null does
        // nothing.
        for (const QPointer<QDialog>& dialog : presented)
            delete dialog.data();
        delete page.data();
        DialogPresenter::present = savedPresent;
        // The close is awaited while the directory hooks are still set and the temporary directory
        // still exists, since that member is destroyed only after TearDown.
        awaitTask(JobDatabase::closeDatabase());
        JobDatabase::debugSupportDirectory = nullptr;
        JobDatabase::debugDocumentsDirectory = nullptr;
        Preferences::resetInstance();
    }

    // The id is the name that placeholders in other steps use, as in {{step1.full_path}}, and the
    // order counts from 0.
    static BatchStep mkdirStep(const QString& id, qint64 order, const QString& path)
    {
        BatchStep step;
        step.id = id;
        step.type = BatchStepType::mkdir;
        step.order = order;
        step.parameters = { { s("remote"), s("local") }, { s("path"), path } };
        return step;
    }

    // Without a job the workspace opens for a new one. The returned view belongs to the dialog, so
    // it must not be used once the dialog is deleted.
    BatchWorkspaceView* open(std::optional<BatchJob> job)
    {
        auto* dialog = BatchWorkspaceDialog::show(page, std::move(job), [this] { ++savedCalls; });
        return dialog->view();
    }

    // Takes the texts visible at this moment, which can include those of an earlier save. A window
    // that is a child of another is searched twice and may give a text twice, so the tests ask
    // whether a text is contained and don't count.
    QStringList notices() const
    {
        QStringList texts;
        for (QWidget* window : QApplication::topLevelWidgets())
            for (TransientNotice* notice : window->findChildren<TransientNotice*>())
                if (notice->isVisible())
                    texts.append(notice->text());
        return texts;
    }

    static QList<BatchJob> allJobs() { return awaitTask(BatchJob::getAll()); }

    TempEnvironment environment;
    QPointer<QWidget> page;
    QList<QPointer<QDialog>> presented;
    std::function<void(QDialog*)> savedPresent;
    // Counts the calls of the callback given to the dialog. A refused save must leave it
    // unchanged.
    int savedCalls = 0;
};

TEST_F(BatchWorkspaceActionsTest, ASaveChecksTitleAndStepsThenInsertsOnceAndUpdatesAfterwards)
{
    // This row occupies the title that the view tries to take below.
    BatchJob other;
    other.title = s("Taken");
    other.setSteps({ mkdirStep(s("step1"), 0, s("a")) });
    ASSERT_GT(awaitTask(BatchJob::insert(other)), 0);

    BatchWorkspaceView* view = open(std::nullopt);
    view->titleField()->setText(s("   "));
    awaitTask(BatchWorkspaceActions::save(view));
    EXPECT_TRUE(notices().contains(s("Please enter a batch job title"))) << notices().join(u'|').toStdString();
    view->titleField()->setText(s("Taken"));
    awaitTask(BatchWorkspaceActions::save(view));
    EXPECT_TRUE(notices().contains(s("A batch job with this name already exists")));
    // Neither refused save wrote a row: the one found is the row inserted at the start.
    EXPECT_EQ(allJobs().size(), 1);
    EXPECT_EQ(savedCalls, 0);

    view->titleField()->setText(s("  taken  ")); // differs in case only: accepted, stored trimmed
    awaitTask(BatchWorkspaceActions::save(view));
    // The first successful save leaves the row's id in the view, and the next save has to go to
    // that row.
    ASSERT_TRUE(view->savedBatchJobId());
    const qint64 id = *view->savedBatchJobId();
    EXPECT_TRUE(notices().contains(s("Batch job created")));
    EXPECT_EQ(savedCalls, 1);
    EXPECT_FALSE(view->hasChanges());
    std::optional<BatchJob> stored = awaitTask(BatchJob::get(id));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->title.valueOr(QString()), s("taken"));
    // The test set none of the next three values, so the save itself has to fill them in.
    EXPECT_EQ(stored->connectionName.valueOr(QString()), s("Embedded Rclone"));
    EXPECT_EQ(stored->risk.valueOr(QString()), s("MEDIUM"));
    EXPECT_FALSE(stored->created.valueOr(QString()).isEmpty());

    view->titleField()->setText(s("taken again"));
    awaitTask(BatchWorkspaceActions::save(view));
    EXPECT_TRUE(notices().contains(s("Batch job updated")));
    // An unchanged id and two rows in all, the other job and this one, show that the second save
    // updated and did not insert again.
    EXPECT_EQ(view->savedBatchJobId(), id);
    EXPECT_EQ(allJobs().size(), 2);
    EXPECT_EQ(awaitTask(BatchJob::get(id))->title.valueOr(QString()), s("taken again"));
}

TEST_F(BatchWorkspaceActionsTest, ASaveAfterTheRowWasDeletedElsewhereInsertsOneNewRowAndSaysSo)
{
    BatchJob job;
    job.title = s("Nightly");
    job.setSteps({ mkdirStep(s("step1"), 0, s("a")) });
    // The id from the insert goes into the job before it is opened, so the view starts out tied to
    // a stored row.
    job.id = awaitTask(BatchJob::insert(job));
    BatchWorkspaceView* view = open(job);
    ASSERT_EQ(view->savedBatchJobId(), *job.id);

    awaitTask(BatchJob::remove(*job.id)); // another window deletes it
    view->titleField()->setText(s("Nightly 2"));
    awaitTask(BatchWorkspaceActions::save(view));
    const QList<BatchJob> rows = allJobs();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().title.valueOr(QString()), s("Nightly 2"));
    EXPECT_EQ(view->savedBatchJobId(), *rows.first().id);
    // The table was empty after the removal, so a scheme that hands out the highest id plus one
    // would give the old id again. The new row must have its own.
    EXPECT_NE(*rows.first().id, *job.id);
    EXPECT_FALSE(notices().contains(s("Batch job updated")));
    // The phrase is only part of the notice. Searching the list itself would need the whole text,
    // so the texts are joined first.
    EXPECT_TRUE(notices().join(u'|').contains(s("saved as a new batch job"))) << notices().join(u'|').toStdString();
    EXPECT_EQ(savedCalls, 1);
}

TEST_F(BatchWorkspaceActionsTest, AStoredEveryMinuteScheduleIsPreviewedAndSavedAsTheSchedulerRunsIt)
{
    BatchJob job;
    job.title = s("Every minute");
    job.setSteps({ mkdirStep(s("step1"), 0, s("a")) });
    job.scheduleEnabled = 1;
    job.scheduleMinutes = s("*");
    job.scheduleHours = s("*");
    job.scheduleDaysOfWeek = s("*");
    job.scheduleDaysOfMonth = s("*");
    job.scheduleMonths = s("*");
    job.id = awaitTask(BatchJob::insert(job));
    BatchWorkspaceView* view = open(job);

    view->previewSchedule();
    const QList<QDateTime> runs = view->schedulePreview().nextRunTimes;
    ASSERT_GE(runs.size(), 2);
    // Neighbouring runs are one minute apart, for example 10:00 and 10:01.
    EXPECT_EQ(runs.at(0).secsTo(runs.at(1)), 60);

    view->titleField()->setText(s("Every minute, renamed"));
    awaitTask(BatchWorkspaceActions::save(view));
    EXPECT_FALSE(notices().contains(s("Please enter valid values for scheduling."))) << notices().join(u'|').toStdString();
    EXPECT_TRUE(notices().contains(s("Batch job updated"))) << notices().join(u'|').toStdString();
    const std::optional<BatchJob> stored = awaitTask(BatchJob::get(*job.id));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->title.valueOr(QString()), s("Every minute, renamed"));
    EXPECT_EQ(stored->scheduleEnabled.valueOr(0), 1);
    // The star is stored as it was and not spelled out as a list of minutes.
    EXPECT_EQ(stored->scheduleMinutes.valueOr(QString()), s("*"));
}

TEST_F(BatchWorkspaceActionsTest, ASingleStepRunTakesTheEarlierStepsOnlyWhenItUsesTheirOutputsAndTheUserAgrees)
{
    BatchJob job;
    job.title = s("Refs");
    // The path names two earlier steps, one id that no step has, and the step itself.
    BatchStep third = mkdirStep(s("step3"), 2, s("{{step1.full_path}}/{{step2.folder_name}}/{{step9.x}}/{{step3.y}}"));
    BatchStep fourth = mkdirStep(s("step4"), 3, s("{{step1.full_path}}"));
    job.setSteps({ mkdirStep(s("step1"), 0, s("a")), mkdirStep(s("step2"), 1, s("b")), third, fourth });
    BatchWorkspaceView* view = open(job);
    ASSERT_EQ(view->steps().size(), 4);
    // The ids are collected as written: neither the unknown step9 nor the step's own id is
    // filtered out here.
    EXPECT_EQ(BatchWorkspaceActions::referencedStepIds(view->steps()[2]),
              (QSet<QString> { s("step1"), s("step2"), s("step9"), s("step3") }));

    // Step 2 uses nothing: it runs alone, with order 0, without a question.
    std::optional<QList<BatchStep>> alone = awaitTask(BatchWorkspaceActions::resolveStepsForSingleRun(view, 1));
    ASSERT_TRUE(alone);
    ASSERT_EQ(alone->size(), 1);
    EXPECT_EQ(alone->first().id, s("step2"));
    EXPECT_EQ(alone->first().order, 0);

    // Step 4 uses step 1: Run All runs steps 1 to 4; Cancel runs nothing.
    for (const bool runAll : { true, false }) {
        // The outer optional stays empty until the coroutine has finished, and the inner one is
        // empty when the user cancels. Shared ownership keeps the result alive if an assertion
        // leaves the test early.
        auto result = std::make_shared<std::optional<std::optional<QList<BatchStep>>>>();
        // The coroutine is started without waiting, because the test itself must answer the
        // question. It takes parameters and no captures: parameters are copied into the
        // coroutine's frame, while captures would die with the temporary lambda.
        [](std::shared_ptr<std::optional<std::optional<QList<BatchStep>>>> out,
           QPointer<BatchWorkspaceView> v) -> QCoro::Task<void> {
            *out = co_await BatchWorkspaceActions::resolveStepsForSingleRun(v, 3);
        }(result, view);
        QDialog* question = nullptr;
        // The visibility check passes over the question answered in the previous round, and the
        // type check passes over the workspace itself.
        actionsWaitUntil([&] {
            for (const QPointer<QDialog>& dialog : presented)
                if (dialog && dialog->isVisible() && !qobject_cast<BatchWorkspaceDialog*>(dialog.data()))
                    for (QLabel* label : dialog->findChildren<QLabel*>())
                        if (label->text().contains(s("step1")))
                            question = dialog;
            return question != nullptr;
        });
        ASSERT_TRUE(question);
        bool pressed = false;
        for (CustomFilledButton* button : question->findChildren<CustomFilledButton*>())
            if (button->label() == (runAll ? s("Run All") : s("Cancel"))) {
                // The loop ends right after the click, since the answer may close the dialog and
                // delete the buttons still in the list.
                button->click();
                pressed = true;
                break;
            }
        ASSERT_TRUE(pressed);
        ASSERT_TRUE(actionsWaitUntil([&result] { return result->has_value(); }));
        if (!runAll) {
            EXPECT_FALSE(result->value());
            continue;
        }
        ASSERT_TRUE(result->value());
        QStringList ids;
        for (const BatchStep& step : *result->value())
            ids.append(step.id + u'@' + QString::number(step.order));
        // Step 3 is included although step 4 doesn't use it: everything up to the chosen step
        // runs, with its order kept.
        EXPECT_EQ(ids, (QStringList { s("step1@0"), s("step2@1"), s("step3@2"), s("step4@3") }));
    }
}

// The action bar: the file group beside the main group when wide, above it
// when compact, buttons wrapping in a narrow bar, and the saving state.
TEST(BatchWorkspaceActionBarTest, GroupsArrangeAndWrapAndSavingShowsOnSave)
{
    BatchWorkspaceActionBar bar;
    for (const QString& text : { s("Import"), s("Export"), s("Save as Template") })
        bar.addFileAction(new QPushButton(text));
    QWidget* files = bar.fileGroup();
    QPushButton* dryRun = bar.dryRunButton();
    QPushButton* run = bar.runButton();
    QPushButton* save = bar.saveButton();
    // A layout without height for width returns -1, and the size hint then gives the height.
    // Showing the bar, processing events and activating the layout put the buttons in place before
    // positions are read.
    const auto settle = [&bar](int width) {
        bar.setFixedWidth(width);
        bar.setFixedHeight(bar.layout()->heightForWidth(width) > 0 ? bar.layout()->heightForWidth(width)
                                                                  : bar.sizeHint().height());
        bar.show();
        QApplication::processEvents();
        bar.layout()->activate();
    };
    // Positions are mapped to the bar because widgets in different groups have different parents.
    const auto top = [&bar](QWidget* widget) { return widget->mapTo(&bar, QPoint(0, 0)).y(); };
    const auto left = [&bar](QWidget* widget) { return widget->mapTo(&bar, QPoint(0, 0)).x(); };

    settle(1100);
    EXPECT_FALSE(bar.isCompact());
    EXPECT_EQ(top(dryRun), top(save));
    EXPECT_LT(left(dryRun), left(run));
    EXPECT_LT(left(run), left(save));
    // A group at 0 with width 300 covers pixels 0 to 299, so the button may start at 300 at the
    // earliest.
    EXPECT_GT(left(dryRun), left(files) + files->width() - 1) << "the main group follows the file group";

    bar.setCompact(true);
    settle(1100);
    EXPECT_GE(top(dryRun), top(files) + files->height()) << "the file group stands above";

    // Too narrow for three buttons on one line: they wrap.
    settle(dryRun->sizeHint().width() + run->sizeHint().width() + 30);
    EXPECT_GT(top(save), top(dryRun));
    EXPECT_GE(bar.height(), 2 * save->height());

    // The first argument marks a save in progress, which disables all three buttons. The second
    // decides whether Save is enabled otherwise.
    bar.setState(true, true);
    EXPECT_FALSE(dryRun->isEnabled());
    EXPECT_FALSE(run->isEnabled());
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(save->text(), s("Save..."));
    // The spinner turns in place of the icon.
    const qint64 first = save->icon().cacheKey();
    // An icon's cache key differs once the icon is replaced, so a new key within two seconds shows
    // that the spinner has moved on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return save->icon().cacheKey() != first; }, 2000));
    bar.setState(false, true);
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(run->isEnabled());
    EXPECT_EQ(save->text(), s("Save"));
    // With nothing being saved, a false second argument disables Save but leaves the dry run
    // available.
    bar.setState(false, false);
    EXPECT_FALSE(save->isEnabled());
    EXPECT_TRUE(dryRun->isEnabled());
}

} // namespace
