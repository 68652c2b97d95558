// The job manager window, its history and details dialogs, offscreen over a
// real job database; the rerun against a real daemon with a slowed job.
#include "core/jobs/job_monitor_support.h"
#include "support/job_database_statement.h"
#include "support/rclone_daemon_fixture.h"
#include "support/text.h"

#include "db/history.h"
#include "db/job.h"
#include "job_manager/job_history_model.h"
#include "job_manager/job_list_entries.h"
#include "job_manager/job_list_model.h"
#include "job_manager/job_manager_operations.h"
#include "jobs/core_transferred_notifier.h"
#include "jobs/job_run_hooks.h"
#include "jobs/job_start.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "l10n/ui_language.h"
#include "l10n/texts.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/custom_dialog.h"
#include "ui/components/dialogs.h"
#include "ui/components/form_rows.h"
#include "ui/job_manager/job_details_dialog.h"
#include "ui/job_manager/job_history_dialog.h"
#include "ui/job_manager/job_list_view.h"
#include "ui/job_manager/job_manager_hooks.h"
#include "ui/job_manager/job_manager.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Drives the job manager window, its history dialog and its run details dialog through real
// widgets, and checks both what they show and what the database holds afterwards. The window
// fixture replaces the function that presents dialogs, so each one is shown without blocking and
// recorded; tests then find a dialog by its text and press a button by its label. Jobs are stored
// before the window opens, because it reads its rows while loading. Actions run asynchronously, so
// tests wait for a dialog, a row count or a zero count of actions in flight before judging the
// result. The rerun fixture adds a daemon with limited bandwidth, so that a copy is still running
// when the window acts on it.
class JobManagerWindowTest : public JobMonitorTest {
protected:
    void SetUp() override
    {
        // The hook becomes a coroutine that ends at once, so code awaiting it carries on and
        // nothing is rescheduled during a test.
        JobRunHooks::rescheduleTasks = []() -> QCoro::Task<void> { co_return; };
        // Read before the override below, because TearDown puts this value back. The new function
        // captures the fixture and must not stay installed once the fixture is gone.
        savedPresent = DialogPresenter::present.function();
        DialogPresenter::present = [this](QDialog* dialog) {
            // Appended in order of appearance; dialogShowing depends on that when it searches from
            // the end for the newest match.
            presented.append(dialog);
            dialog->show();
        };
        // The display name equals the default connection of store(), so a job stored without
        // naming a connection shows up in the window.
        select(s("http://127.0.0.1:1"), s("u"), s("p")); // display name "test"
    }
    void TearDown() override
    {
        // Put back before the dialogs are deleted, so that nothing presented during their
        // destruction is appended to the list being walked.
        DialogPresenter::present = savedPresent;
        for (const QPointer<QDialog>& dialog : std::as_const(presented))
            delete dialog.data();
        // The timing is static, so a value set by one test would otherwise carry over into the
        // next.
        JobManager::rerunTiming = {};
    }

    // Inserts a job and returns it with the id the database gave it. A null config means
    // "scheduling disabled", not "no configuration"; a test that needs a missing field clears it
    // on the returned job and calls Job::update.
    Job store(const char* title, qint64 type, const char* connection = "test", const char* config = nullptr)
    {
        Job job;
        job.title = s(title);
        job.type = type;
        job.srcRemote = s("local");
        job.srcPath = s("src");
        job.dstRemote = s("local");
        job.dstPath = s("dst");
        job.configJson = s(config ? config : R"({"enableScheduling": false})");
        job.created = s("2025-03-07 14:05:09");
        job.isChildJob = s("false");
        job.connectionName = s(connection);
        job.id = awaitTask(Job::insert(job));
        return job;
    }

    // Links the two rows both ways: the child holds the parent's id as text, and the parent's list
    // gains the child's id in a JSON array, for example [2] and after a second call [2,3]. The
    // parent is taken by reference and changed in memory as well as in the database, so the next
    // call starts from the longer list.
    Job storeChildOf(Job& parent, const char* dstPath)
    {
        Job child = parent;
        // The child starts as a copy of the parent. Without these two resets it would go into the
        // insert with the parent's own id and claim the parent's children.
        child.id.unset();
        child.anotherAddTargetList.unset();
        child.dstPath = s(dstPath);
        child.isChildJob = s("true");
        child.parentId = QString::number(*parent.id);
        child.id = awaitTask(Job::insert(child));
        QList<qint64> ids = jobListChildIds(parent);
        ids.append(*child.id);
        nlohmann::json list = nlohmann::json::array();
        for (qint64 id : ids)
            list.push_back(id);
        parent.anotherAddTargetList = QString::fromStdString(list.dump());
        awaitTask(Job::update(parent));
        return child;
    }

    // Opens the window, on a given job if there is one, and waits up to ten seconds for loading to
    // end, so that callers can read the model and the selection straight away.
    JobManager* open(std::optional<qint64> jobId = std::nullopt)
    {
        CustomDialog* dialog = JobManager::show(nullptr, jobId);
        auto* window = dialog->findChild<JobManager*>();
        EXPECT_TRUE(window);
        EXPECT_TRUE(QTest::qWaitFor([window] { return !window->isLoading(); }, 10000));
        return window;
    }

    // The last presented dialog whose texts include text.
    QDialog* dialogShowing(const QString& text)
    {
        // Newest first, skipping deleted and hidden dialogs, so a text that appears again in a
        // later step is not matched by a dialog already closed. Null when nothing matches, which
        // lets callers poll this until the dialog appears.
        for (auto it = presented.rbegin(); it != presented.rend(); ++it) {
            if (!*it || !(*it)->isVisible())
                continue;
            for (QLabel* label : (*it)->findChildren<QLabel*>()) {
                if (label->text().contains(text))
                    return *it;
            }
        }
        return nullptr;
    }
    // Matches the exact label among the filled buttons only. A missing button is recorded as a
    // failure, but the calling test goes on.
    static void press(QDialog* dialog, const QString& label)
    {
        for (CustomFilledButton* button : dialog->findChildren<CustomFilledButton*>()) {
            if (button->label() == label) {
                button->click();
                // Leaves the loop at once, since the click may close the dialog that owns the
                // buttons still in the list.
                return;
            }
        }
        ADD_FAILURE() << "no button " << label.toStdString();
    }

    std::function<void(QDialog*)> savedPresent;
    // Guarded pointers, because a dialog may be deleted before TearDown; its entry then reads
    // null, and deleting null does nothing.
    QList<QPointer<QDialog>> presented;
};

TEST_F(JobManagerWindowTest, SeededRowsRenderAsTheTablesSay)
{
    // The only job here with scheduling enabled, so the only one expected to show a date under the
    // upcoming schedule.
    Job parent = store("Photos", 7, "test", R"({"enableScheduling": true, "minutes": "0", "hours": "2"})");
    storeChildOf(parent, "copy-a");
    storeChildOf(parent, "copy-b");
    const Job removal = store("Clean up", 3);
    store("Elsewhere", 9, "office");
    Job bisync = store("Mirror", 8);
    bisync.lastExecution = s("2025-04-01 09:30:00");
    awaitTask(Job::update(bisync));

    JobManager* window = open(*removal.id);
    JobListModel* model = window->model();
    QStringList titles;
    for (const Job& row : model->allJobs())
        titles.append(row.title.valueOr(s("?")) + u'/' + row.connectionName.valueOr(s("-")));
    // Six rows are stored. The two children stay folded under Photos, and Elsewhere belongs to the
    // connection "office", which leaves Photos, Clean up and Mirror.
    ASSERT_EQ(model->rowCount(), 3) << titles.join(u',').toStdString();
    auto cell = [model](int row, JobListColumn column) { return model->index(row, int(column)).data().toString(); };
    const QStringList headers { s(""), s("Job Name"), s("Job Type"), s("Details"), s("Upcoming Schedule"),
                                s("Last execution"), s("Created At"), s("History") };
    // The columns keep their widths once shown, long titles or not; a
    // narrower list scrolls sideways.
    QApplication::processEvents();
    // These add up to 1090 pixels, which is what makes the list sizes used below either scroll or
    // fit.
    const int widths[] = { 40, 220, 90, 300, 150, 120, 100, 70 };
    for (int column = 0; column < headers.size(); ++column) {
        EXPECT_EQ(model->headerData(column, Qt::Horizontal).toString(), headers[column]);
        EXPECT_EQ(window->list()->columnWidth(column), widths[column]) << headers[column].toStdString();
    }
    // 700 is less than the 1090 of all columns, so there must be something to scroll to.
    window->list()->resize(700, 400);
    QApplication::processEvents();
    EXPECT_TRUE(window->list()->horizontalScrollBar()->isVisible());
    EXPECT_GT(window->list()->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(window->list()->verticalHeader()->defaultSectionSize(), 70);

    EXPECT_EQ(cell(0, JobListColumn::name), s("Photos"));
    EXPECT_EQ(cell(0, JobListColumn::type), s("Sync"));
    EXPECT_EQ(cell(0, JobListColumn::details), s("local:src \u2192 local:dst"));
    // The next run depends on the current time, so only the format is checked and not a fixed
    // value.
    EXPECT_TRUE(QDateTime::fromString(cell(0, JobListColumn::upcoming), s("yyyy-MM-dd HH:mm")).isValid());
    // Stored as 2025-03-07 14:05:09; the cell leaves out the year and the seconds.
    EXPECT_EQ(cell(0, JobListColumn::created), s("03-07 14:05"));
    EXPECT_TRUE(model->index(0, 0).data(JobListModel::hasChildrenRole).toBool());
    EXPECT_EQ(cell(1, JobListColumn::type), s("Delete"));
    // store() gave this job a destination as well, but a delete job shows only its source.
    EXPECT_EQ(cell(1, JobListColumn::details), s("local:src"));
    EXPECT_EQ(cell(1, JobListColumn::upcoming), s("Unscheduled"));
    EXPECT_EQ(cell(2, JobListColumn::type), s("Bi-sync"));
    EXPECT_EQ(cell(2, JobListColumn::lastExecution), s("04-01 09:30"));

    // The history column shows only a glyph; its cells read out the column's word.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(window->list());
    ASSERT_TRUE(table && table->tableInterface());
    EXPECT_EQ(table->tableInterface()->cellAt(0, int(JobListColumn::history))->text(QAccessible::Name), s("History"));
    EXPECT_EQ(table->tableInterface()->cellAt(0, int(JobListColumn::name))->text(QAccessible::Name), s("Photos"));

    const auto* close = window->window()->findChild<QWidget*>(s("jobManagerClose"));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->accessibleName(), s("Close"));
    // The gear says what its menu does, and the list what it lists.
    EXPECT_EQ(window->window()->findChild<QWidget*>(s("jobImportExportMenu"))->accessibleName(), s("Export or import jobs"));
    EXPECT_EQ(table->text(QAccessible::Name), s("Jobs"));

    // Opened on a job: its row is the selection without a click.
    EXPECT_TRUE(model->index(1, 0).data(JobListModel::selectedRole).toBool());
    ASSERT_TRUE(window->selectedJob());
    EXPECT_EQ(*window->selectedJob()->id, *removal.id);

    // The expand control shows the children; a click on one selects nothing.
    JobListView* list = window->list();
    // Wider than the 1090 of the columns, so the cells clicked below lie inside the viewport and
    // not beyond its right edge.
    list->resize(1200, 400);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(model->index(0, int(JobListColumn::expand))).center());
    // The three rows from before plus the two children, which now stand at rows 1 and 2, below
    // their parent and above Clean up.
    ASSERT_EQ(model->rowCount(), 5);
    EXPECT_EQ(model->index(1, 0).data(JobListModel::jobIdRole).toLongLong(), jobListChildIds(parent)[0]);
    // Row 2 is the second child, so the selection has to stay on Clean up. The same click on row
    // 0, a parent, moves it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model->index(2, 2)).center());
    EXPECT_EQ(*window->selectedJob()->id, *removal.id);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model->index(0, 2)).center());
    EXPECT_EQ(*window->selectedJob()->id, *parent.id);

    // A picture of the window for a person to look at, when asked for.
    if (const QString shot = qEnvironmentVariable("CIRRODESK_JOB_MANAGER_SHOT"); !shot.isEmpty())
        window->window()->grab().save(shot);

    // Progress of transfers does not read the rows again; only an ended run
    // does.
    for (int i = 0; i < 50; ++i)
        emit CoreTransferredNotifier::instance().notifier().changed();
    // Lets queued work run first; otherwise a reread that was only scheduled would not show in the
    // counter.
    QCoreApplication::processEvents();
    EXPECT_EQ(window->rereadCount(), 0);

    // Narrower than the columns: the sideways scrollbar stays.
    list->resize(1000, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

// The history cell shows only an icon: assistive technology reads it as
// "History", and a click on it opens the job's history.
TEST_F(JobManagerWindowTest, TheHistoryCellIsNamedAndOpensTheHistory)
{
    store("Nightly", 9);
    JobManager* window = open();
    JobListView* list = window->list();
    list->resize(1200, 400);
    ASSERT_EQ(window->model()->rowCount(), 1);
    const QModelIndex cell = window->model()->index(0, int(JobListColumn::history));
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(table && table->tableInterface());
    QAccessibleInterface* named = table->tableInterface()->cellAt(0, cell.column());
    ASSERT_TRUE(named);
    EXPECT_EQ(named->text(QAccessible::Name), s("History"));

    // The click goes to the viewport, because visualRect gives the cell's place in viewport
    // coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(cell).center());
    EXPECT_TRUE(QTest::qWaitFor([this] { return dialogShowing(s("History of Nightly")) != nullptr; }, 5000));
}

// The only stored job belongs to "office" while the window works on "test". Even when the window
// is opened on that job's id it lists and selects nothing, so the actions have no job to act on.
TEST_F(JobManagerWindowTest, ActionsOnlyReachJobsOfTheWindowsConnection)
{
    const Job foreign = store("Elsewhere", 9, "office");
    JobManager* window = open(*foreign.id);
    EXPECT_EQ(window->model()->rowCount(), 0);
    EXPECT_FALSE(window->selectedJob());
    int dialogs = 0;
    // Counts requests for the job dialog instead of opening one, so that edit or duplicate
    // reaching it would show in the count.
    JobManagerHooks::showJobDialog = [&dialogs](QWidget*, JobManagerHooks::JobDialogRequest) { ++dialogs; };
    window->editSelected();
    window->duplicateSelected();
    window->deleteSelected();
    window->runSelected();
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(window->actionsInFlight(), 0);
    // The job is still in the database, so deleteSelected did not reach it through the id passed
    // to open().
    EXPECT_EQ(awaitTask(Job::getAll()).size(), 1);
    EXPECT_FALSE(window->dryRunButton()->isEnabled());
}

TEST_F(JobManagerWindowTest, BisyncRunAsksAboutResyncByItsNewestRun)
{
    const Job job = store("Mirror", 8);
    // Runs pile up over the cases: none for the first, a skipped one for the second, and a skipped
    // and a failed one for the third.
    auto addRun = [&job](const char* status) {
        History row;
        row.jobId = *job.id;
        row.startTime = s("2025-03-07T10:00:00.000");
        row.status = s(status);
        awaitTask(History::insert(row));
    };
    JobManager* window = open(*job.id);
    const struct {
        const char* addedRun;
        const char* question;
    } cases[] = {
        { nullptr, "This is the first run of the bisync job." },
        { "skipped", "This is the first run of the bisync job." },
        { "error", "The bisync job failed on the last run." },
    };
    for (const auto& c : cases) {
        if (c.addedRun)
            addRun(c.addedRun);
        window->runSelected();
        QDialog* question = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (question = dialogShowing(s(c.question))); })) << c.question;
        EXPECT_TRUE(question->findChild<QLabel*>(s("resyncHelpLink")));
        press(question, s("Cancel"));
        // Cancel has to finish the action before the next case starts one on the same window.
        ASSERT_TRUE(QTest::qWaitFor([window] { return window->actionsInFlight() == 0; }));
    }
    // The two rows are the ones the cases added themselves; a cancelled question leaves no run
    // behind.
    EXPECT_EQ(awaitTask(History::getHistoryOfJob(*job.id)).size(), 2);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(JobManagerWindowTest, DuplicateAndDeleteThroughTheBar)
{
    Job parent = store("Backup", 7);
    storeChildOf(parent, "second");
    JobManager* window = open(*parent.id);
    EXPECT_TRUE(window->dryRunButton()->isEnabled());

    window->duplicateButton()->click();
    // Two top-level rows, the original and its copy; both children stay folded and are not
    // counted.
    ASSERT_TRUE(QTest::qWaitFor([window] { return window->model()->rowCount() == 2; }, 10000));
    const Job copy = *window->model()->jobAt(1);
    EXPECT_EQ(*copy.title, s("Backup (1)"));
    // The copy must have a child row of its own that points back to the copy. Sharing the
    // original's child would let a deletion of one job take the other's child with it.
    const QList<qint64> copyChildren = jobListChildIds(copy);
    ASSERT_EQ(copyChildren.size(), 1);
    EXPECT_NE(copyChildren.first(), jobListChildIds(parent).first());
    EXPECT_EQ(*awaitTask(Job::get(copyChildren.first())).parentId, QString::number(*copy.id));

    // The original is still selected after duplicating, as the question naming Backup and not
    // Backup (1) shows.
    window->deleteButton()->click();
    QDialog* confirm = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (confirm = dialogShowing(s("Are you sure you want to delete Backup?"))); }));
    press(confirm, s("Delete"));
    ASSERT_TRUE(QTest::qWaitFor([window] { return window->model()->rowCount() == 1; }, 10000));
    EXPECT_EQ(awaitTask(Job::getAll()).size(), 2); // the copy and its child
    EXPECT_FALSE(window->selectedJob());
}

// Another window deleted the job after this one listed it: each action on
// the stale row reads the job again, says it is gone and refreshes the list.
TEST_F(JobManagerWindowTest, EveryActionOnAJobDeletedElsewhereSaysItIsGone)
{
    int dialogs = 0;
    int dryRuns = 0;
    JobManagerHooks::showJobDialog = [&dialogs](QWidget*, JobManagerHooks::JobDialogRequest) { ++dialogs; };
    // Answers as a successful dry run, but the count must stay zero: the missing job has to be
    // noticed before this hook is called.
    JobManagerHooks::showJobDryRun = [&dryRuns](QPointer<QWidget>, Job, QList<Job>) -> QCoro::Task<bool> {
        ++dryRuns;
        co_return true;
    };
    const struct {
        const char* name;
        void (JobManager::*action)();
    } cases[] = {
        { "run", &JobManager::runSelected },
        { "dry run", &JobManager::dryRunSelected },
        { "edit", &JobManager::editSelected },
        { "duplicate", &JobManager::duplicateSelected },
        { "delete", &JobManager::deleteSelected },
    };
    for (const auto& c : cases) {
        // Each case needs a fresh job with a child, because the previous case ended with both
        // gone.
        Job job = store("Gone", 7);
        storeChildOf(job, "second");
        JobManager* stale = open(*job.id);
        ASSERT_TRUE(stale->selectedJob()) << c.name;
        // Deletes straight through the database layer, so the open window is not the one doing it
        // and still holds its old row and selection.
        awaitTask(deleteJobWithChildren(job)); // in the other window

        (stale->*c.action)();
        QDialog* notice = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (notice = dialogShowing(s("\"Gone\" no longer exists"))); }))
            << c.name;
        // The notice can appear before the list has been read again, so the row count is checked
        // only once both have ended.
        ASSERT_TRUE(QTest::qWaitFor([stale] { return stale->actionsInFlight() == 0 && !stale->isLoading(); }))
            << c.name;
        EXPECT_EQ(stale->model()->rowCount(), 0) << c.name;
        EXPECT_TRUE(awaitTask(Job::getAll()).isEmpty()) << c.name;
        // Running a missing job must not leave a history row for an id that no longer exists.
        EXPECT_TRUE(awaitTask(History::getAll()).isEmpty()) << c.name;
        // The next case waits for the very same text, so this notice has to be out of the way or
        // it would be found in its place.
        notice->close();
        stale->window()->close();
    }
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(dryRuns, 0);
}

// A run that cannot start, and a delete or copy that fails midway, are
// said; the database keeps what it had.
TEST_F(JobManagerWindowTest, FailedRunsDeletesAndCopiesAreShownAndChangeNothing)
{
    Job noTarget = store("No target", 9);
    // store() fills in every remote, so the field is cleared in a second step. The next job loses
    // its configuration in the same way.
    noTarget.dstRemote = std::nullopt;
    awaitTask(Job::update(noTarget));
    Job unreadable = store("Unreadable", 9);
    unreadable.configJson = std::nullopt;
    awaitTask(Job::update(unreadable));
    const struct {
        const Job* job;
        const char* shown;
    } runs[] = {
        { &noTarget, "The job \"No target\" has no source or no destination remote" },
        { &unreadable, "The job could not be run: the job has no configuration" },
    };
    for (const auto& run : runs) {
        JobManager* window = open(*run.job->id);
        window->runSelected();
        QDialog* shown = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (shown = dialogShowing(s(run.shown))); })) << run.shown;
        ASSERT_TRUE(QTest::qWaitFor([window] { return window->actionsInFlight() == 0; }));
        EXPECT_TRUE(window->isVisible());
        // A run that is refused before it starts is reported in a dialog only and leaves no
        // history row.
        EXPECT_TRUE(awaitTask(History::getHistoryOfJob(*run.job->id)).isEmpty());
        shown->close();
        window->window()->close();
    }

    Job parent = store("Backup", 7);
    const Job child = storeChildOf(parent, "second");
    // One finished run each for parent and child, so that a deletion undone only for the jobs
    // would show up in the history count.
    for (qint64 id : { *parent.id, *child.id }) {
        History row;
        row.jobId = id;
        row.startTime = s("2025-03-07T10:00:00.000");
        row.status = s("completed");
        awaitTask(History::insert(row));
    }
    // Taken once all four jobs are stored, child included; both the failed delete and the failed
    // copy are compared with it.
    const QList<Job> before = awaitTask(Job::getAll());
    JobManager* window = open(*parent.id);

    // The parent's row cannot go once its child's already went.
    failJobDatabaseWrites(s("keep_parent"), s("DELETE"), s("job"), s("OLD.id = ") + QString::number(*parent.id));
    window->deleteSelected();
    QDialog* confirm = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (confirm = dialogShowing(s("Are you sure you want to delete Backup?"))); }));
    press(confirm, s("Delete"));
    QDialog* failure = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (failure = dialogShowing(s("The job could not be deleted"))); }));
    EXPECT_TRUE(dialogShowing(s("database or disk is full")));
    ASSERT_TRUE(QTest::qWaitFor([window] { return window->actionsInFlight() == 0 && !window->isLoading(); }));
    // Equality with the earlier list shows that the child's row came back as well: a job and its
    // children are deleted together or not at all.
    EXPECT_EQ(awaitTask(Job::getAll()), before);
    EXPECT_EQ(awaitTask(History::getAll()).size(), 2);
    failure->close();
    // Lifted by the name it was set under, so that the copy below fails only through its own
    // condition.
    allowJobDatabaseWrites(s("keep_parent"));

    // The copy's parent row cannot be written after its children were.
    failJobDatabaseWrites(s("no_parent_copy"), s("INSERT"), s("job"), s("NEW.isChildJob = 'false'"));
    window->duplicateSelected();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogShowing(s("The job could not be duplicated")); }));
    ASSERT_TRUE(QTest::qWaitFor([window] { return window->actionsInFlight() == 0 && !window->isLoading(); }));
    EXPECT_EQ(awaitTask(Job::getAll()), before);
    EXPECT_EQ(window->model()->rowCount(), 3) << "no copy listed beside the three jobs";
}

// A title in Japanese, which breaks between any two characters, keeps to one
// line while the dialog has room for it.
// On a 1280-wide screen (the test runs itself again on an offscreen screen of
// that size) the job manager opened from a main window at its minimum width
// takes its room from the screen: with enough jobs for a vertical scroll bar
// every column shows beside that bar, and the History column, scrolled fully
// right, stands whole left of it.
TEST_F(JobManagerWindowTest, TheHistoryColumnStandsLeftOfTheScrollBarOnA1280WideScreen)
{
    const QRect screenArea = QGuiApplication::primaryScreen()->availableGeometry();
    // The offscreen platform reads its screens when the application starts, so the size cannot be
    // changed from inside this process. The child process starts with a 1280-wide screen, skips
    // this branch and runs the checks below.
    if (screenArea.width() != 1280) {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        QFile config(folder.filePath(s("screen.json")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(R"({"screens": [{"name": "wide", "x": 0, "y": 0, "width": 1280, "height": 800,
                         "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        // Closing flushes the text to disk before the child process reads it.
        config.close();
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(s("QT_QPA_PLATFORM"), s("offscreen:configfile=") + config.fileName());
        child.setProcessEnvironment(environment);
        // Both output channels end up in one text, which the checks below print when the child
        // fails.
        child.setProcessChannelMode(QProcess::MergedChannels);
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The filter names only the current test, so the child does not run the whole suite.
        child.start(QCoreApplication::applicationFilePath(),
                    { s("--gtest_filter=%1.%2").arg(QString::fromLatin1(test->test_suite_name()),
                                                     QString::fromLatin1(test->name())) });
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // An exit code of zero could also come from a filter that matched nothing; this line shows
        // that the one test really ran.
        EXPECT_TRUE(output.contains(s("[  PASSED  ] 1 test"))) << output.toStdString();
        return;
    }
    // Eight rows of 70 pixels need 560, more than the list gets on this screen, so the vertical
    // bar appears.
    for (int i = 0; i < 8; ++i)
        store(QStringLiteral("Job %1").arg(i).toUtf8().constData(), 9);
    QWidget mainWindow;
    // 1024 is narrower than the 1090 pixels of the columns, so a dialog limited to the main
    // window's width could not show them all.
    mainWindow.resize(1024, 745);
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
    CustomDialog* dialog = JobManager::show(&mainWindow);
    auto* window = dialog->findChild<JobManager*>();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitFor([window] { return !window->isLoading(); }, 10000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    JobListView* list = window->list();
    ASSERT_EQ(window->model()->rowCount(), 8);
    ASSERT_TRUE(QTest::qWaitFor([list] { return list->verticalScrollBar()->isVisible(); }, 5000));
    EXPECT_LE(dialog->frameGeometry().width(), screenArea.width());
    // The screen has room for every column beside the vertical bar.
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << "list " << list->width() << " wide";
    // With the maximum at zero this moves nothing. The check above does not stop the test, so if
    // there is something to scroll, the checks below judge the fully scrolled position.
    list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const QRect history = list->visualRect(window->model()->index(0, int(JobListColumn::history)));
    const QRect viewport = list->viewport()->rect();
    EXPECT_TRUE(viewport.contains(history)) << "History at " << history.left() << ".." << history.right()
                                            << ", viewport " << viewport.width() << " wide";
    // The bar and the cell report positions in different coordinates; both are mapped to the list
    // before they are compared.
    const int barLeft = list->verticalScrollBar()->mapTo(list, QPoint(0, 0)).x();
    const QPoint historyRight = list->viewport()->mapTo(list, history.topRight());
    EXPECT_LT(historyRight.x(), barLeft);
    // The column must keep its full width; being squeezed to fit beside the bar would satisfy the
    // checks above.
    EXPECT_EQ(history.width(), JobListView::columnWidth(int(JobListColumn::history)));
}

TEST_F(JobManagerWindowTest, TheHistoryTitleTakesTheRowsWidth)
{
    LocalizationScope::instance().applyUiLanguage(int(UILanguage::japanese));
    // The language applies to the whole process, so it is reset even when an assertion leaves the
    // test early.
    const auto backToEnglish = qScopeGuard([] { LocalizationScope::instance().applyUiLanguage(0); });
    const Job job = store("Nightly", 7);
    CustomDialog* dialog = JobHistoryDlg::show(nullptr, { job }, 0);
    ASSERT_TRUE(dialog);
    dialog->show();
    QLabel* title = nullptr;
    // Looks the title up by the localized text, so the test does not depend on the wording of the
    // translation.
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->text() == textsOf(dialog).historyOfJobName(s("Nightly")))
            title = label;
    ASSERT_TRUE(title);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    const int oneLine = title->fontMetrics().lineSpacing();
    // Less than two line heights means a single line; the next check makes sure the text fits that
    // line in full.
    EXPECT_LT(title->height(), 2 * oneLine) << "width " << title->width();
    EXPECT_GE(title->width(), title->fontMetrics().horizontalAdvance(title->text()));
    dialog->close();
}

TEST_F(JobManagerWindowTest, HistoryDialogFiltersByDayAndDeletesOneJobsRuns)
{
    Job parent = store("Backup", 7);
    const Job child = storeChildOf(parent, "second");
    const QDate today = QDate::currentDate();
    const QString yesterday = today.addDays(-1).toString(s("yyyy-MM-dd"));
    auto run = [](qint64 jobId, const QString& start, const char* status, const char* failure = nullptr) {
        History row;
        row.jobId = jobId;
        row.startTime = start;
        row.status = s(status);
        // 3725 seconds are 1 hour, 2 minutes and 5 seconds, shown as 01:02:05. With 3725 * 1024
        // bytes the speed is 1024 bytes a second, shown as 1 KB/s.
        row.elapsedTime = qint64(3725);
        row.numBytes = qint64(3725 * 1024);
        if (failure)
            row.failureDetails = s(failure);
        awaitTask(History::insert(row));
    };
    // Half a second before midnight, so a range that ended at the start of the day's last second
    // would lose this run.
    run(*parent.id, yesterday + s("T23:59:59.500"), "error", "a.txt : permission denied\nno details");
    run(*parent.id, today.addDays(-3).toString(s("yyyy-MM-dd")) + s("T10:00:00.000"), "completed");
    run(*child.id, yesterday + s("T08:00:00.000"), "completed");

    CustomDialog* dialog = JobHistoryDlg::show(nullptr, { parent, child }, 1);
    auto* history = dialog->findChild<JobHistoryDlg*>();
    ASSERT_TRUE(history);
    EXPECT_EQ(history->selectedTab(), 1);
    ASSERT_EQ(history->tabs().size(), 2);
    JobHistoryTabContent* first = history->tabs()[0];
    JobHistoryTabContent* second = history->tabs()[1];
    // The two tabs fill separately, so both counts are awaited before a cell is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->model()->rowCount() == 2 && second->model()->rowCount() == 1; }));
    EXPECT_EQ(first->model()->index(0, int(HistoryColumn::elapsedTime)).data().toString(), s("01:02:05"));
    EXPECT_EQ(first->model()->index(0, int(HistoryColumn::speed)).data().toString(), s("1 KB/s"));

    // The run from three days ago drops out of the first tab, and the child's run of yesterday
    // morning stays. The same "today" is passed in that dated the runs, so midnight passing during
    // the test changes nothing.
    history->applyQuickRange(HistoryQuickRange::yesterday, today);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->model()->rowCount() == 1; }));
    EXPECT_EQ(history->fromField()->field()->text(), today.addDays(-1).toString(s("M/d/yyyy")));
    EXPECT_EQ(second->model()->rowCount(), 1);

    // The failed run's details list its file; a text without ":" lines has none.
    awaitTask(first->showErrorDetails(0));
    ASSERT_TRUE(presented.last());
    auto* failures = presented.last()->findChild<QTableWidget*>(s("failureTable"));
    ASSERT_TRUE(failures);
    EXPECT_EQ(failures->rowCount(), 1);
    EXPECT_EQ(failures->item(0, 0)->text(), s("a.txt"));
    // The message sits in the cell's own widgets; the cell still reads it out.
    QAccessibleInterface* failureCells = QAccessible::queryAccessibleInterface(failures);
    ASSERT_TRUE(failureCells && failureCells->tableInterface());
    QAccessibleInterface* messageCell = failureCells->tableInterface()->cellAt(0, 1);
    ASSERT_TRUE(messageCell);
    EXPECT_EQ(messageCell->text(QAccessible::Name), s("permission denied"));
    showJobHistoryErrorDetails(nullptr, s("nothing to split"));
    EXPECT_TRUE(presented.last()->findChild<QLabel*>(s("noDetails")));

    // Delete all on the second tab: only the child's runs go, and every tab
    // shows all its remaining runs although the fields keep their dates.
    history->deleteAllOfSelected();
    QDialog* confirm = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (confirm = dialogShowing(s("delete all history of local:second"))); }));
    press(confirm, s("Delete"));
    // The first tab goes back from one row to two, because the reload after the deletion is not
    // limited to yesterday.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->model()->rowCount() == 0 && first->model()->rowCount() == 2; }));
    EXPECT_FALSE(history->fromField()->field()->text().isEmpty());

    // The row's trash button deletes that run only.
    awaitTask(first->deleteRow(0));
    EXPECT_EQ(first->model()->rowCount(), 1);
    EXPECT_EQ(awaitTask(History::getHistoryOfJob(*parent.id)).size(), 1);
}

TEST_F(JobManagerWindowTest, DetailsDialogOfAStoredRun)
{
    // An item is passed but no group information; the dialog must say so instead of showing the
    // item under empty headings.
    showJobDetailsDialog(nullptr, std::nullopt, { DbTransferredItem {} });
    EXPECT_TRUE(dialogShowing(s("Job group information not found")));

    DbJobGroupInfo run;
    run.jobGroupIdString = s("job/7");
    run.jobGroupType = s("Copy");
    // More transfers than the 100 items listed below, which is what brings up the "Showing 100 of
    // 250" line.
    run.transfers = qint64(250);
    run.transferTime = 3.14159;
    run.errors = qint64(2);
    // 2^52 bytes are 4 times 2^50, shown as 4.00 PB; a 32-bit integer could not hold the value.
    run.totalBytes = qint64(1) << 52;
    QList<DbTransferredItem> items;
    for (int i = 0; i < 100; ++i) {
        DbTransferredItem item;
        item.name = s("f") + QString::number(i);
        // An unchecked item is listed as Transferred in the second column.
        item.checked = false;
        // A negative size must come out as -5.00 B, with its sign kept.
        item.size = qint64(-5);
        item.started_at = s("2025-01-31T13:45:07Z");
        items.append(item);
    }
    CustomDialog* dialog = showJobDetailsDialog(nullptr, run, items);
    QStringList values;
    for (QLabel* label : dialog->findChildren<QLabel*>(s("jobDetailsValue")))
        values.append(label->text());
    EXPECT_TRUE(values.contains(s("3.14s")));
    EXPECT_TRUE(values.contains(s("4.00 PB")));
    EXPECT_TRUE(values.contains(s("Copy")));
    EXPECT_TRUE(dialogShowing(s("Changed Items (100)")));
    EXPECT_TRUE(dialogShowing(s("Showing 100 of 250 transferred files.")));
    auto* table = dialog->findChild<QTableWidget*>(s("changedItems"));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->item(0, 2)->text(), s("-5.00 B"));
    EXPECT_EQ(table->item(0, 1)->text(), s("Transferred"));
}

// Points the window fixture at a running daemon with a slowed copy. The source file has 600 KiB
// and the limit is 50 KiB a second, so a copy takes about 12 seconds, which leaves time to open
// the window and act while it runs.
class JobManagerRerunTest : public JobManagerWindowTest {
protected:
    void SetUp() override
    {
        // The base goes first because it selects an address of its own, which the daemon's address
        // then replaces.
        JobManagerWindowTest::SetUp();
        QString error;
        ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
        select(daemon.address().chopped(1), daemon.user(), daemon.password());
        const QString source = daemon.localRoot() + s("/src");
        QDir().mkpath(source);
        QFile file(source + s("/big.bin"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(600 * 1024, 'x'));
        file.close();
        // Set before any job starts, so the copy is slow from its first byte.
        ASSERT_TRUE(daemon.call(s("core/bwlimit"), { { "rate", "50K" } }).ok());
    }
    // A member outlives TearDown, so the dialogs are deleted while the daemon object still exists.
    RcloneDaemonFixture daemon;
};

TEST_F(JobManagerRerunTest, RunAgainOnASlowedJobStopsItAndStartsANewOne)
{
    int completions = 0;
    // Counts ended runs. The function refers to a local variable, so both runs have to end before
    // the test returns.
    JobRunHooks::logSyncResult = [&completions](const JobRunResultEvent&) { ++completions; };
    const Job job = store("Slow copy", 9);
    // Started directly and not through the window, so the window opens on a job that is already
    // running.
    ASSERT_TRUE(awaitTask(runJob(job)));
    JobManager* window = open(*job.id);
    // The window finds the running job on its own after opening, so its ids are awaited first and
    // the button's label after that.
    ASSERT_TRUE(QTest::qWaitFor([window] { return !window->runningRcloneJobIdsOfSelection().isEmpty(); }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([window] { return window->runButton()->label() == s("Running"); }, 5000));
    // Kept for the question to the daemon at the end; after the rerun the window would no longer
    // report these ids.
    const QList<qint64> firstRun = window->runningRcloneJobIdsOfSelection();

    // Deleting it now asks about the running job first; cancelled, it stays.
    window->deleteSelected();
    QDialog* confirm = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (confirm = dialogShowing(s("is running. Stop it and delete it?"))); }));
    press(confirm, s("Cancel"));

    // The dialog may be hidden or deleted when it closes. The guarded pointer lets the wait below
    // accept either.
    QPointer<QWidget> dialog = window->window();
    window->runSelected();
    QDialog* warning = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (warning = dialogShowing(s("already in progress"))); }));
    press(warning, s("Proceed"));

    // The first run is stopped, a new one starts and the window closes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }, 30000));
    QList<History> runs;
    // Two rows mean that the rerun added a run of its own and did not reuse the first one's row.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        runs = awaitTask(History::getHistoryOfJob(*job.id));
        return runs.size() == 2;
    }, 15000)) << runs.size() << " " << (runs.isEmpty() ? "" : runs.first().status.valueOr(s("?")).toStdString());
    EXPECT_NE(*runs[0].status, s("running"));
    EXPECT_EQ(*runs[1].status, s("running"));
    const auto status = daemon.call(s("job/status"), { { "jobid", firstRun.first() } });
    ASSERT_TRUE(status.ok());
    // The defaults are the failing values: if the daemon's answer lacked either field, the check
    // would fail. Finished without success is what a stopped copy reports.
    EXPECT_TRUE(status.body.value("finished", false));
    EXPECT_FALSE(status.body.value("success", true));
    // The rerun uses the same job and stores no second one.
    EXPECT_TRUE(awaitTask(Job::getAll()).size() == 1);

    // The new run is stopped and has ended before the test's database goes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !jobManagerRunningRcloneJobIds(job, { job }).isEmpty(); }, 15000));
    for (qint64 id : jobManagerRunningRcloneJobIds(job, { job }))
        EXPECT_TRUE(awaitTask(cancelJobForRerun(id)));
    // Two completions, one for the stopped first run and one for the run cancelled here.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !awaitTask(History::isJobRunning(*job.id)) && completions == 2; }, 20000))
        << completions;
}

} // namespace
