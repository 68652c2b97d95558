// The run history of a batch job on a real job database file: rows listed
// without their logs and the log read when opened, the whole last second of
// the range's end day, the empty state, deleting, the retry button of a
// failed row, the retry confirmation's note on changed steps, what the
// dialog shows when the rows cannot be read or deleted, and the date fields
// written as the interface language writes dates.
#include "batch/batch_job.h"
#include "batch/batch_retry.h"
#include "base/preferences.h"
#include "db/batch_job_history.h"
#include "db/paged_table_model.h"
#include "db/job_database.h"
#include "l10n/localization_scope.h"
#include "ui/batch/batch_job_history_dialog.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/form_rows.h"
#include "ui/components/dialogs.h"
#include "ui/components/transient_notice.h"

#include "support/await_task.h"
#include "support/temp_environment.h"
#include "support/text.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QItemSelectionModel>
#include <QTableView>

#include <gtest/gtest.h>

#include <functional>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Runs the event loop until the condition holds or the time is up.
bool historyWaitUntil(const std::function<bool()>& condition, int timeoutMs = 15000)
{
    // The condition is tested before the deadline, so a state already reached returns true without
    // a turn of the event loop, whatever the timeout.
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // The limit of 10 ms caps one turn; with no events pending the call returns at once, which
        // is why a sleep follows it.
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        // A short poll: QTest::qWaitFor sleeps 10 ms between its polls, which
        // would stretch the many event loop turns an import takes.
        QThread::msleep(1);
    }
    // False comes back when the time runs out, so callers wrap the result in an assertion or check
    // afterwards what they waited for.
    return true;
}

// Each test gets its own temporary folder, a shown parent widget and a stored job with two steps.
// The hooks set in SetUp are process-wide and capture the fixture, so TearDown has to put them
// back before the fixture is gone.
class BatchJobHistoryDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Preferences::resetInstance();
        // Both directory hooks are set before the first database call further down, so the job
        // file is created inside the temporary environment.
        JobDatabase::debugSupportDirectory = [this] { return environment.root() + QStringLiteral("/support"); };
        JobDatabase::debugDocumentsDirectory = [this] { return environment.root() + QStringLiteral("/documents"); };
        // The presenter in force is kept so that TearDown can restore it for tests that run later
        // in the same process.
        savedPresent = DialogPresenter::present.function();
        // Dialogs are shown without blocking and remembered. A test can then go on while a dialog
        // is open and find it again in the list, as the delete confirmation test does.
        DialogPresenter::present = [this](QDialog* dialog) {
            presented.append(dialog);
            dialog->show();
        };
        page = new QWidget;
        page->resize(1500, 1000);
        page->show();
        job.title = s("Nightly");
        BatchStep one;
        one.id = s("step1");
        one.type = BatchStepType::mkdir;
        one.order = 0;
        one.parameters = { { s("remote"), s("local") }, { s("path"), s("a") } };
        // The second step starts as a copy of the first and keeps its type; id, order and
        // parameters are replaced.
        BatchStep two = one;
        two.id = s("step2");
        two.order = 1;
        two.parameters = { { s("remote"), s("local") }, { s("path"), s("b") } };
        job.setSteps({ one, two });
        // The id given by the database is written back into the job, because addRun dereferences
        // it and the dialog is opened for this job.
        job.id = awaitTask(BatchJob::insert(job));
    }
    void TearDown() override
    {
        // Entries of dialogs that a test has already deleted are null by now, and deleting null
        // does nothing. Dialogs go before the page, and both go before the database is closed.
        for (const QPointer<QDialog>& dialog : presented)
            delete dialog.data();
        delete page.data();
        DialogPresenter::present = savedPresent;
        // The close is awaited while the directory hooks still stand; after that they can be
        // cleared.
        awaitTask(JobDatabase::closeDatabase());
        JobDatabase::debugSupportDirectory = nullptr;
        JobDatabase::debugDocumentsDirectory = nullptr;
        Preferences::resetInstance();
    }

    // Stores one run of the fixture's job and returns its row id. The status decides whether the
    // failure fields are filled: a failed run names step2 and an error message, other runs leave
    // both unset.
    qint64 addRun(const QDateTime& start, const QString& status, const QString& log = s("[10:00:00] line"))
    {
        BatchJobHistory row;
        row.batchJobId = *job.id;
        // The start is stored as text with milliseconds. The range test depends on them, since it
        // tells 23:59:59.500 from the following midnight.
        row.startTime = start.toString(s("yyyy-MM-ddTHH:mm:ss.zzz"));
        // In seconds: 3725 is 1 hour, 2 minutes and 5 seconds, which the duration column shows as
        // 01:02:05.
        row.elapsedTime = 3725;
        row.status = status;
        row.stepsCompleted = 1;
        row.totalSteps = 2;
        row.executionLog = log;
        if (status == s("failed")) {
            row.failedStepId = s("step2");
            row.errorMessage = s("boom");
        }
        return awaitTask(BatchJobHistory::insert(row));
    }

    // Opens the dialog on the fixture's job and returns once the first read has finished, so tests
    // may look at the rows right away.
    BatchJobHistoryDlg* openDialog()
    {
        BatchJobHistoryDlg* dialog = BatchJobHistoryDlg::show(page, job);
        waitLoaded(dialog);
        return dialog;
    }
    // A void function, as ASSERT_TRUE requires. A failure ends this helper but not the test that
    // called it, which goes on with the dialog as it is.
    static void waitLoaded(BatchJobHistoryDlg* dialog)
    {
        ASSERT_TRUE(historyWaitUntil([dialog] { return !dialog->isLoading(); }));
    }
    // Runs an action that makes the dialog read its rows again and waits for the loaded signal.
    // Polling isLoading instead could succeed too early if the read had not begun.
    template <class F>
    static void reloadThrough(BatchJobHistoryDlg* dialog, F action)
    {
        bool done = false;
        // Connected before the action runs, so that a read which finishes quickly is not missed.
        auto connection = QObject::connect(dialog, &BatchJobHistoryDlg::loaded, [&done] { done = true; });
        action();
        const bool loaded = historyWaitUntil([&done] { return done; });
        // The connection is cut before the assertion, which may return early; the slot writes to a
        // local variable that dies with this call.
        QObject::disconnect(connection);
        ASSERT_TRUE(loaded);
    }
    // Reads the text of a cell through the view's model, as the table itself does. The tests use
    // column 1 for the duration, 3 for the step count and 4 for the failed step.
    static QString cell(BatchJobHistoryDlg* dialog, int row, int column)
    {
        QAbstractItemModel* model = dialog->table()->model();
        return model->data(model->index(row, column)).toString();
    }

    // Declared first and therefore destroyed last, after the members below it.
    TempEnvironment environment;
    QPointer<QWidget> page;
    // Guarded pointers, because a test may delete a dialog itself, as the date field test does on
    // each pass.
    QList<QPointer<QDialog>> presented;
    std::function<void(QDialog*)> savedPresent;
    BatchJob job;
};

TEST(BatchJobHistoryFormatTest, DurationsAndStatusNames)
{
    // 3725 = 1 × 3600 + 2 × 60 + 5, and each part is padded to two digits.
    EXPECT_EQ(BatchJobHistoryDlg::formatDuration(std::chrono::seconds(3725)), s("01:02:05"));
    EXPECT_EQ(BatchJobHistoryDlg::formatDuration(std::chrono::seconds(0)), s("00:00:00"));
    // 360000 seconds are exactly 100 hours: hours do not roll over into days and may take more
    // than two digits.
    EXPECT_EQ(BatchJobHistoryDlg::formatDuration(std::chrono::seconds(360000)), s("100:00:00"));
    EXPECT_EQ(BatchJobHistoryDlg::statusDisplayName(s("success")), s("Success"));
    EXPECT_EQ(BatchJobHistoryDlg::statusDisplayName(s("cancelled")), s("Cancelled"));
    // A status without a display name is shown as it is stored, and a missing status gives an
    // empty text.
    EXPECT_EQ(BatchJobHistoryDlg::statusDisplayName(s("weird")), s("weird"));
    EXPECT_EQ(BatchJobHistoryDlg::statusDisplayName(std::nullopt), QString());
}

TEST_F(BatchJobHistoryDialogTest, AJobWithoutRunsShowsTheEmptyState)
{
    BatchJobHistoryDlg* dialog = openDialog();
    // Page 1 of the body is the empty state. The range test expects the same page when its dates
    // match no run.
    EXPECT_EQ(dialog->body()->currentIndex(), 1);
    bool emptyText = false;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        emptyText = emptyText || label->text() == s("No execution history yet");
    EXPECT_TRUE(emptyText);
}

TEST_F(BatchJobHistoryDialogTest, RowsComeWithoutLogsAndTheLogIsReadWhenOpened)
{
    const QDate today = QDate::currentDate();
    const qint64 id = addRun(QDateTime(today, QTime(9, 0)), s("failed"), s("[09:00:00] ✗ Failed step: step2"));
    BatchJobHistoryDlg* dialog = openDialog();
    ASSERT_EQ(dialog->rowCount(), 1);
    // The listed row leaves the log unset, although the stored run has one. A long history can
    // therefore be listed without loading its logs.
    EXPECT_FALSE(dialog->rowAt(0)->executionLog.hasValue());
    EXPECT_EQ(cell(dialog, 0, 1), s("01:02:05"));
    EXPECT_EQ(cell(dialog, 0, 3), s("1 / 2"));
    EXPECT_EQ(cell(dialog, 0, 4), s("step2"));
    // The full text is fetched separately by the row's id, and the symbol in it must survive the
    // round trip through the database.
    EXPECT_EQ(awaitTask(BatchJobHistory::logOf(id)), s("[09:00:00] ✗ Failed step: step2"));

}

TEST_F(BatchJobHistoryDialogTest, TheRangeTakesInTheWholeLastSecondOfItsEndDay)
{
    const QDate today = QDate::currentDate();
    // The four runs sit on both sides of today's two borders: the last millisecond of yesterday,
    // today's midnight, half a second before today ends, and tomorrow's midnight.
    addRun(QDateTime(today.addDays(-1), QTime(23, 59, 59, 999)), s("success"));
    addRun(QDateTime(today, QTime(0, 0)), s("success"));
    addRun(QDateTime(today, QTime(23, 59, 59, 500)), s("failed"));
    addRun(QDateTime(today.addDays(1), QTime(0, 0)), s("success"));
    BatchJobHistoryDlg* dialog = openDialog();
    // Without a range all four are listed, so the smaller count that follows comes from the dates
    // and not from a failed insert.
    EXPECT_EQ(dialog->rowCount(), 4);
    reloadThrough(dialog, [dialog] { dialog->showToday(); });
    // Today's midnight and 23:59:59.500 remain. An end compared as 23:59:59 would lose the second
    // of them, and an end that included the next midnight would give three rows.
    ASSERT_EQ(dialog->rowCount(), 2);
    EXPECT_EQ(dialog->rowAt(0)->status.valueOr(QString()), s("failed")); // newest first
    // The start date stays at today, so the range now ends before it begins. That matches nothing
    // and leads to the empty state rather than to an error.
    reloadThrough(dialog, [dialog, today] { dialog->setEndDate(today.addDays(-1)); });
    EXPECT_EQ(dialog->rowCount(), 0); // from today to yesterday
    EXPECT_EQ(dialog->body()->currentIndex(), 1);
}

TEST_F(BatchJobHistoryDialogTest, TheDateFieldsAreWrittenAsTheInterfaceLanguageWritesDates)
{
    // The interface language is shared by the whole process, so the guard returns it to English
    // even if the test leaves early through an assertion.
    const auto english = qScopeGuard([] { LocalizationScope::instance().applyUiLanguage(int(UILanguage::english)); });
    const QDate today = QDate::currentDate();
    // Day and month both have one digit and differ, so padding and order show: 7/3/2026 in
    // Spanish, 07.03.2026 in German and 3/7/2026 in English.
    const QDate march7(2026, 3, 7);
    const struct {
        UILanguage language;
        const char* pattern;
    } cases[] = { { UILanguage::spanish, "d/M/yyyy" }, { UILanguage::german, "dd.MM.yyyy" },
                  { UILanguage::english, "M/d/yyyy" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        // The language is applied before the dialog is opened, so its fields are created under it.
        LocalizationScope::instance().applyUiLanguage(int(c.language));
        BatchJobHistoryDlg* dialog = openDialog();
        reloadThrough(dialog, [dialog] { dialog->showToday(); });
        EXPECT_EQ(dialog->fromField()->field()->text(), today.toString(QString::fromLatin1(c.pattern)));
        EXPECT_EQ(dialog->toField()->field()->text(), today.toString(QString::fromLatin1(c.pattern)));
        // Changes the start date alone, which checks the text after a date set from code as well
        // as after the Today range.
        reloadThrough(dialog, [dialog, march7] { dialog->setStartDate(march7); });
        EXPECT_EQ(dialog->fromField()->field()->text(), march7.toString(QString::fromLatin1(c.pattern)));
        // Closes this pass's dialog before the language changes again. Its entry in the presented
        // list becomes null, so TearDown does not delete it twice.
        delete dialog;
    }
}

TEST_F(BatchJobHistoryDialogTest, SelectingAFailedRowOffersARetryAndRowsAreDeleted)
{
    const QDate today = QDate::currentDate();
    // The failed run starts an hour after the successful one, so newest first puts it in row 0.
    // Its id is kept for the deletion.
    const qint64 failed = addRun(QDateTime(today, QTime(10, 0)), s("failed"));
    addRun(QDateTime(today, QTime(9, 0)), s("success"));
    BatchJobHistoryDlg* dialog = openDialog();
    ASSERT_EQ(dialog->rowCount(), 2);
    dialog->selectRow(0);
    // A picture is saved when the environment variable names a folder; an ordinary run skips this.
    if (const QString folder = qEnvironmentVariable("BATCH_MONITOR_SCREENSHOTS"); !folder.isEmpty())
        dialog->grab().save(folder + QStringLiteral("/history.png"));
    EXPECT_TRUE(dialog->retryButton()->isVisible());
    // Moving the selection to the successful run has to take the retry button away again.
    dialog->selectRow(1);
    EXPECT_FALSE(dialog->retryButton()->isVisible());

    // The row count is checked straight after the await, without polling, so the task has to
    // finish with the list already updated.
    awaitTask(BatchJobHistoryDlg::deleteRow(dialog, failed));
    ASSERT_EQ(dialog->rowCount(), 1);
    EXPECT_EQ(dialog->rowAt(0)->status.valueOr(QString()), s("success"));

    bool done = false;
    // The confirmation waits for an answer, so it is started here without being awaited, and the
    // test presses the button meanwhile. The lambda captures nothing and takes its values as
    // parameters: those are kept in the coroutine's frame, whereas captures would die with the
    // temporary lambda.
    [](QPointer<BatchJobHistoryDlg> d, bool* out) -> QCoro::Task<void> {
        co_await BatchJobHistoryDlg::confirmDeleteAll(d);
        *out = true;
    }(dialog, &done);
    QDialog* question = nullptr;
    // The history dialog is in the presented list as well, so it is excluded; another visible
    // dialog is the question.
    historyWaitUntil([&] {
        for (const QPointer<QDialog>& d : presented)
            if (d && d->isVisible() && d.data() != static_cast<QDialog*>(dialog))
                question = d;
        return question != nullptr;
    });
    ASSERT_TRUE(question);
    bool pressed = false;
    // The button is found by its label, and pressed records that there was one. Without it a
    // missing button would show up as a timeout further down.
    for (CustomFilledButton* button : question->findChildren<CustomFilledButton*>())
        if (button->label() == s("Delete")) {
            button->click();
            pressed = true;
        }
    ASSERT_TRUE(pressed) << question->metaObject()->className();
    // The flag is set after confirmDeleteAll has returned, so the deletion is over when the rows
    // are counted.
    ASSERT_TRUE(historyWaitUntil([&done] { return done; }));
    EXPECT_TRUE((dialog->rowCount() == 0));
    // Asks the database too, since an empty table in the dialog would not prove that the runs are
    // gone.
    EXPECT_TRUE(awaitTask(BatchJobHistory::getHistoryOfBatchJob(*job.id)).isEmpty());
}

// A long history is read a page at a time in the order of start and id:
// runs that share a start time are neither lost nor shown twice where pages
// meet, a jump to the end reads the oldest runs, and the selected run keeps
// its selection when the history is read again, wherever it stands.
TEST_F(BatchJobHistoryDialogTest, ALongHistoryIsReadPageByPageWithoutLosingRunsOfTheSameStart)
{
    const int runs = 2 * PagedTableModel<BatchJobHistory>::kPageRows + 301; // three pages, the last one short
    QList<qint64> ids;
    {
        // A connection with its own name writes straight to the job file and leaves other
        // connections alone. The inner block ends the life of the connection object and the query
        // before removeDatabase, which must not be called while they are in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("batchHistorySeed"));
        db.setDatabaseName(JobDatabase::getDatabasePath() + u'/' + JobDatabase::kFileName);
        ASSERT_TRUE(db.open());
        // One transaction around all the inserts avoids a commit for each row.
        db.transaction();
        QSqlQuery insert(db);
        ASSERT_TRUE(insert.prepare(s("INSERT INTO batch_job_history (batchJobId, startTime, status, stepsCompleted, "
                                     "totalSteps) VALUES (?, ?, ?, 2, 2)")));
        const QDateTime first(QDate::currentDate().addDays(-10), QTime(0, 0));
        for (int i = 0; i < runs; ++i) {
            // Every three runs share one start time.
            insert.addBindValue(*job.id);
            // Integer division forms the groups: i = 0, 1, 2 start at 00:00, i = 3, 4, 5 at 00:01,
            // and i = 700 at 233 minutes, which is 03:53.
            insert.addBindValue(first.addSecs(qint64(i / 3) * 60).toString(s("yyyy-MM-ddTHH:mm:ss.zzz")));
            insert.addBindValue(i == 700 ? s("failed") : s("success"));
            ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
            ids.append(insert.lastInsertId().toLongLong());
        }
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("batchHistorySeed"));

    BatchJobHistoryDlg* dialog = openDialog();
    // The row count covers the whole history before all its pages are read; rowAt stays empty for
    // a row whose page has not arrived.
    ASSERT_TRUE(historyWaitUntil([&] { return dialog->rowCount() == runs; }));
    EXPECT_FALSE(dialog->rowAt(runs - 1).has_value());
    dialog->table()->scrollToBottom();
    ASSERT_TRUE(historyWaitUntil([&] { return dialog->rowAt(runs - 1).has_value(); }));
    EXPECT_EQ(dialog->rowAt(runs - 1)->id.valueOr(0), ids.first()); // the oldest

    // Scrolled through from the top, as the user does.
    QList<qint64> shown;
    for (int row = 0; row < runs; ++row) {
        // Scrolling happens when the row is not there yet, and its page is then waited for. Rows
        // that came with an earlier page are taken directly.
        if (!dialog->rowAt(row)) {
            dialog->table()->scrollTo(dialog->table()->model()->index(row, 0), QAbstractItemView::PositionAtTop);
            ASSERT_TRUE(historyWaitUntil([&] { return dialog->rowAt(row).has_value(); })) << "row " << row;
        }
        shown.append(dialog->rowAt(row)->id.valueOr(0));
    }
    // Ids grow in the order of insertion and start times never go down, so the reversed list is
    // the order by start and id, both descending. A run lost or repeated at a page border would
    // break the equality.
    QList<qint64> expected(ids.rbegin(), ids.rend()); // newest first, ties by id
    EXPECT_EQ(shown, expected);

    const int failedRow = int(shown.indexOf(ids[700]));
    dialog->selectRow(failedRow);
    EXPECT_TRUE(dialog->retryButton()->isVisible());
    // Thirty days take in all the seeded runs, which begin ten days ago, so the rows stay the same
    // while the history is read again.
    reloadThrough(dialog, [dialog] { dialog->showLastDays(30); });
    ASSERT_EQ(dialog->rowCount(), runs);
    // With nothing selected, value(0) gives an invalid index whose row is -1, so a lost selection
    // fails the check instead of crashing.
    EXPECT_EQ(dialog->table()->selectionModel()->selectedRows().value(0).row(), failedRow);
    EXPECT_TRUE(dialog->retryButton()->isVisible());
}

TEST_F(BatchJobHistoryDialogTest, ReadAndDeleteFailuresAreShownNotAnEmptyHistory)
{
    const qint64 id = addRun(QDateTime(QDate::currentDate(), QTime(10, 0)), s("failed"));
    BatchJobHistoryDlg* dialog = openDialog();
    ASSERT_EQ(dialog->rowCount(), 1);
    // Another process breaks the table under the open database.
    {
        // Renaming the table through a second connection makes later reads and deletes fail while
        // the dialog keeps its open database.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("batchHistoryBreak"));
        db.setDatabaseName(JobDatabase::getDatabasePath() + u'/' + JobDatabase::kFileName);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(s("ALTER TABLE batch_job_history RENAME TO batch_job_history_moved")))
            << query.lastError().text().toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("batchHistoryBreak"));

    // The loaded signal has to come after a failed read too, otherwise this wait would time out.
    reloadThrough(dialog, [dialog] { dialog->showToday(); });
    // Page 3 is the load error, distinct from page 1, which would wrongly tell the user that there
    // are no runs.
    EXPECT_EQ(dialog->body()->currentIndex(), 3);
    // Just the fixed beginning is compared; what follows it is the error's own text.
    EXPECT_TRUE(dialog->loadErrorLabel()->text().startsWith(s("The run history could not be loaded: ")))
        << dialog->loadErrorLabel()->text().toStdString();

    // The task completes in spite of the failure, which reaches the user as a notice on the
    // dialog.
    awaitTask(BatchJobHistoryDlg::deleteRow(dialog, id));
    QStringList notices;
    for (TransientNotice* notice : dialog->findChildren<TransientNotice*>())
        notices.append(notice->text());
    // Exactly one notice: the failed read is reported on its page and adds none here.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().startsWith(s("The run could not be deleted: "))) << notices.first().toStdString();
}

TEST(BatchJobHistoryRetryTextTest, TheConfirmationSaysWhenTheStepsAreNotThoseOfTheRun)
{
    BatchJob job;
    BatchStep one;
    one.id = s("step1");
    one.type = BatchStepType::mkdir;
    one.order = 0;
    one.parameters = { { s("path"), s("a") } };
    BatchStep two = one;
    two.id = s("step2");
    two.order = 1;
    // This path uses an output of step1. Retrying step2 therefore needs step1 again, although the
    // log below says that it completed.
    two.parameters = { { s("path"), s("{{step1.full_path}}/b") } };
    job.setSteps({ one, two });
    BatchJobHistory row;
    row.failedStepId = s("step2");
    row.executionLog = s("[1] ✓ Completed step: step1\n[2] ✗ Failed step: step2");
    // The first list holds what will run, the second the steps to retry for their own sake. step1
    // is in the first alone, so the text has to explain why it runs again.
    const QStringList retry { s("step1"), s("step2") };
    const QStringList base { s("step2") };
    const QString note = s("The steps have changed since this run");

    // The fingerprint is taken from the job's present steps, so run and job agree and the note
    // must be absent.
    row.stepsFingerprint = batchStepsFingerprint(job.steps());
    QString text = BatchJobHistoryDlg::retryConfirmationText(job, row, retry, base);
    EXPECT_TRUE(text.startsWith(s("These steps will run again:")));
    EXPECT_TRUE(text.contains(s("•  step1 · ")));
    EXPECT_TRUE(text.contains(s("(runs again: a later step uses its output)")));
    EXPECT_FALSE(text.contains(note));

    // The job now has a different path in step2 while the row keeps the old fingerprint, so the
    // two no longer match.
    BatchStep changed = two;
    changed.parameters = { { s("path"), s("c") } };
    BatchJob edited = job;
    edited.setSteps({ one, changed });
    EXPECT_TRUE(BatchJobHistoryDlg::retryConfirmationText(edited, row, retry, base).contains(note));
    // A run without a fingerprint cannot be shown to match, so the note appears even though these
    // steps are unchanged.
    row.stepsFingerprint = DbField<QString> {};
    EXPECT_TRUE(BatchJobHistoryDlg::retryConfirmationText(job, row, retry, base).contains(note));
}

} // namespace
