/*
 * Drives JobDryRunDialog::run from its start to its answer, first with jobs run through a daemon,
 * then against a fake HTTP server, and last with neither. Each test starts run in a small
 * coroutine that sets local flags when it returns, then spins the Qt event loop until a flag or
 * the dialog reaches the wanted state. DryRunDialogRecorder takes over the DialogPresenter hooks,
 * so the tests can find the dialog by type and read error notices. It has to exist before run is
 * called, because its page is the widget passed in.
 */
#include "ui/jobs/job_dry_run_dialog.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/components/dialogs.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QRegularExpression>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace cirrodesk::test {

namespace {

// Records every dialog shown and shows it.
class DryRunDialogRecorder {
public:
    // The current presenter is copied in the initializer list, before the body replaces it, so
    // that the destructor can put it back.
    DryRunDialogRecorder()
        : _saved(DialogPresenter::present.function())
    {
        DialogPresenter::present = [this](QDialog* dialog) {
            shown.append(dialog);
            dialog->show();
        };
        page.resize(900, 700);
        page.show();
        // Both hooks capture this, so they must be replaced before the recorder dies; the
        // destructor does that.
        DialogPresenter::mainPage = [this] { return static_cast<QWidget*>(&page); };
    }
    ~DryRunDialogRecorder()
    {
        // A dialog that is already gone reads as null here, and deleting null does nothing. This
        // runs before the page member is destroyed, so no dialog is deleted twice.
        for (const QPointer<QDialog>& dialog : shown)
            delete dialog.data();
        DialogPresenter::present = _saved;
        DialogPresenter::mainPage = [] { return static_cast<QWidget*>(nullptr); };
    }
    // Searches from the newest dialog back, so a type shown twice yields the later one. Destroyed
    // dialogs give null in the cast and are passed over.
    template <class T>
    T* last() const
    {
        for (auto it = shown.crbegin(); it != shown.crend(); ++it)
            if (auto* dialog = qobject_cast<T*>(it->data()))
                return dialog;
        return nullptr;
    }
    // The text of the rich-text notices shown so far.
    QString noticeText() const
    {
        // The texts are joined without a separator, which is enough for the contains and isEmpty
        // checks made on them.
        QString text;
        for (const QPointer<QDialog>& dialog : shown)
            if (dialog)
                for (QTextEdit* view : dialog->findChildren<QTextEdit*>(QStringLiteral("richTextView")))
                    text += view->toPlainText();
        return text;
    }

    QWidget page;
    // QPointer entries turn null when a dialog is destroyed elsewhere, so the list may hold nulls
    // and readers must check for them.
    QList<QPointer<QDialog>> shown;

private:
    std::function<void(QDialog*)> _saved;
};

// Searches the whole widget tree and takes in hidden labels too, so a match proves that the text
// exists, not that it is visible.
QStringList dryRunLabelTexts(QWidget* widget)
{
    QStringList texts;
    for (QLabel* label : widget->findChildren<QLabel*>())
        texts.append(label->text());
    return texts;
}

// Both remotes are "/", with absolute local paths, so source and destination lie on the local
// disk. The type is the bare number stored in the job.
Job dryRunLocalJob(int type, const QString& src, const QString& dst, const QString& config = s("{}"))
{
    Job job;
    job.type = type;
    job.title = s("dry");
    job.srcRemote = s("/");
    job.srcPath = src;
    job.dstRemote = s("/");
    job.dstPath = dst;
    job.configJson = config;
    return job;
}

class JobDryRunDialogDaemonTest : public ApiDaemonTest {
protected:
    // The base set-up runs first because the paths below are built from daemon.root().
    void SetUp() override
    {
        ApiDaemonTest::SetUp();
        src = daemon.root() + s("/dry-src");
        dst = daemon.root() + s("/dry-dst");
        // The destination starts empty, so a file found there later would mean that the dry run
        // had really copied something.
        QDir().mkpath(dst);
        writeFile(src + s("/a.txt"), "alpha");
        writeFile(src + s("/b.txt"), "bravo!");
        writeFile(src + s("/c.iso"), "a disc image");
    }
    QString src;
    QString dst;
};

} // namespace

TEST_F(JobDryRunDialogDaemonTest, ResultsOfTheJobAndItsDestinationsThenRun)
{
    DryRunDialogRecorder recorder;
    const QString other = daemon.root() + s("/dry-other");
    QDir().mkpath(other);
    const QString config = s(R"({"excludeRulesEnabled": ["*.iso"]})");
    Job child = dryRunLocalJob(9, src, other, config);
    Job rename = dryRunLocalJob(4, s("/x/old"), s("/x/new"));
    bool done = false;
    bool answer = false;
    // The lambda captures nothing because the closure object is gone once this statement ends,
    // while the coroutine may still be suspended. Its parameters live in the coroutine frame, and
    // the two pointers refer to locals that must last until done is set.
    auto running = [](QPointer<QWidget> page, Job job, QList<Job> children, bool* answer,
                      bool* done) -> QCoro::Task<> {
        *answer = co_await JobDryRunDialog::run(page, job, children, true, true);
        *done = true;
    }(&recorder.page, dryRunLocalJob(9, src, dst, config), { child, rename }, &answer, &done);
    // The dialog is looked up again at each poll, since it may not exist yet at the first one.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* dialog = recorder.last<JobDryRunDialog>();
        return dialog && !dialog->isLoading();
    }, 60000));
    JobDryRunDialog* dialog = recorder.last<JobDryRunDialog>();
    // One outcome for the job itself and one for each of the two children.
    ASSERT_EQ(dialog->outcomes().size(), 3);
    const QStringList texts = dryRunLabelTexts(dialog->resultList());
    // The source holds three files and the rule drops c.iso, so a.txt and b.txt give 2/2 rather
    // than 2/3. The line appears twice, for the two type 9 jobs; the rename has a preview text
    // instead.
    EXPECT_EQ(texts.count(s("2/2 (100.0%) files will be transferred")), 2) << texts.join(s(" | ")).toStdString();
    EXPECT_TRUE(texts.contains(s("On '") + dst + s("'"))) << texts.join(s(" | ")).toStdString();
    EXPECT_TRUE(texts.contains(s("0 files, 0 dirs will be deleted")));
    // The elapsed time carries its unit.
    static const QRegularExpression elapsed(s(R"(^Elapsed Time: (\d+(h|m|s|ms))+$)"));
    // The pattern wants one or more pairs of whole number and unit: "1m30s" and "120ms" match, a
    // bare "120" does not.
    EXPECT_EQ(texts.filter(elapsed).size(), 2) << texts.join(s(" | ")).toStdString();
    EXPECT_TRUE(texts.contains(textsOf().dryRunRenamePreview(s("/x/old"), s("/x/new"))));
    EXPECT_TRUE(dialog->runButton()->isVisible());
    EXPECT_TRUE(dialog->cancelButton()->isVisible());
    EXPECT_FALSE(dialog->okButton()->isVisible());
    EXPECT_TRUE(QDir(dst).isEmpty());
    EXPECT_TRUE(QDir(other).isEmpty());

    // The details of the first job: one row per log entry, split at the first ":".
    QDialog* details = dialog->showDetails(dialog->outcomes().first().result.logDetails);
    auto* table = details->findChild<QTableView*>(QStringLiteral("dryRunDetailsTable"));
    ASSERT_TRUE(table);
    // Only a lower bound is checked, which leaves room for further log entries.
    EXPECT_GE(table->model()->rowCount(), 2);
    details->close();

    // The click is what lets run return, here with true.
    dialog->runButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    EXPECT_TRUE(answer);
}

TEST_F(JobDryRunDialogDaemonTest, AFailureClosesTheDialogAndShowsRclonesErrorsInstead)
{
    DryRunDialogRecorder recorder;
    bool done = false;
    // Starts as true, so the later check for false proves that run delivered an answer.
    bool answer = true;
    const QString later = daemon.root() + s("/never");
    auto running = [](QPointer<QWidget> page, Job job, QList<Job> children, bool* answer,
                      bool* done) -> QCoro::Task<> {
        *answer = co_await JobDryRunDialog::run(page, job, children, true, false);
        *done = true;
    }(&recorder.page, dryRunLocalJob(9, daemon.root() + s("/missing"), dst), { dryRunLocalJob(9, src, later) },
      &answer, &done);
    // No button is pressed in this test: run has to finish by itself once the first job fails.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
    EXPECT_FALSE(answer);
    // The notice gets a wait of its own, because it may appear only after run has returned.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.noticeText().isEmpty(); }, 5000));
    EXPECT_TRUE(recorder.noticeText().contains(s("directory not found"))) << recorder.noticeText().toStdString();
    EXPECT_FALSE(QDir(later).exists()); // the second destination was not tried
}

class JobDryRunDialogFakeTest : public ApiFakeServerTest { };

TEST_F(JobDryRunDialogFakeTest, AFailedRequestIsAFailureNotAnEmptyResultWithRun)
{
    DryRunDialogRecorder recorder;
    // Answers the command with status 502 and plain text, so the reply carries no result that
    // could be read as JSON.
    server.route("POST", s("/core/command"), [](const auto&) {
        return FakeHttpServer::Response::text("Bad Gateway", 502);
    });
    bool done = false;
    bool answer = true;
    auto running = [](QPointer<QWidget> page, Job job, bool* answer, bool* done) -> QCoro::Task<> {
        *answer = co_await JobDryRunDialog::run(page, job, {}, true, true);
        *done = true;
    }(&recorder.page, dryRunLocalJob(7, s("/a"), s("/b")), &answer, &done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
    EXPECT_FALSE(answer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.noticeText().isEmpty(); }, 5000));
    // Checked together, these show that the failure is reported as such and not as a summary of
    // zero files.
    EXPECT_TRUE(recorder.noticeText().contains(textsOf().dryRunNoAnswer()));
    EXPECT_FALSE(recorder.noticeText().contains(s("will be transferred")));
}

TEST_F(JobDryRunDialogFakeTest, CancelWhileRunningClosesAtOnceWithoutAnError)
{
    DryRunDialogRecorder recorder;
    server.route("POST", s("/core/command"), [](const auto&) {
        return FakeHttpServer::Response { 200, "{}", "text/plain", {}, 20000 };
    });
    bool done = false;
    bool answer = true;
    auto running = [](QPointer<QWidget> page, Job job, bool* answer, bool* done) -> QCoro::Task<> {
        *answer = co_await JobDryRunDialog::run(page, job, {}, false, false);
        *done = true;
    }(&recorder.page, dryRunLocalJob(9, s("/a"), s("/b")), &answer, &done);
    // Waits until the server has received the command, so that Cancel is pressed while a request
    // is under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requestsTo(s("/core/command")).isEmpty(); }, 10000));
    JobDryRunDialog* dialog = recorder.last<JobDryRunDialog>();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isLoading());
    dialog->cancelButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 3000));
    EXPECT_FALSE(answer);
    QTest::qWait(200); // quiet period: a late error would show in this time
    EXPECT_TRUE(recorder.noticeText().isEmpty());
    // An error could surface in two places: as a notice caught by the recorder, or as a logged
    // call whose dialog flag is set.
    EXPECT_TRUE(std::none_of(calls.cbegin(), calls.cend(), [](const LoggedApiCall& call) { return call.dialog; }));
}

// Uses plain TEST without a fixture, so no server is set up; the previews have to come from the
// job fields alone.
TEST(JobDryRunDialogTest, PreviewsNeedNoDaemonAndDetailsSplitAtTheFirstColon)
{
    DryRunDialogRecorder recorder;
    Job folder;
    folder.type = 6;
    folder.dstRemote = s("mem");
    folder.dstPath = s("dir");
    folder.createFolderName = s("New");
    folder.createFolderAutoGenerate = s("false");
    Job remove;
    remove.type = 3;
    remove.srcRemote = s("mem");
    remove.srcPath = s("old");
    bool done = false;
    auto running = [](QPointer<QWidget> page, Job job, QList<Job> children, bool* done) -> QCoro::Task<> {
        // The fourth argument is false here and the dialog is expected to offer OK without Run;
        // the first test passes true and expects Run and Cancel.
        co_await JobDryRunDialog::run(page, job, children, false, true);
        *done = true;
    }(&recorder.page, folder, { remove }, &done);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* dialog = recorder.last<JobDryRunDialog>();
        return dialog && !dialog->isLoading();
    }, 5000));
    JobDryRunDialog* dialog = recorder.last<JobDryRunDialog>();
    const QStringList texts = dryRunLabelTexts(dialog->resultList());
    const AppLocalizations& l = textsOf();
    // Remote and path are joined with a colon for display: "mem" and "dir" become "mem:dir".
    EXPECT_TRUE(texts.contains(l.dryRunNewFolderWillBeCreated(s("New"), s("mem:dir"))))
        << texts.join(s(" | ")).toStdString();
    EXPECT_TRUE(texts.contains(l.dryRunDeletePreview(s("mem:old"))));
    EXPECT_TRUE(dialog->okButton()->isVisible());
    EXPECT_FALSE(dialog->runButton()->isVisible());
    dialog->okButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 3000));

    // Only the first colon splits, so "Skipped copy: x" keeps its own. A leading colon gives an
    // empty first column, an entry without one fills the first column alone, and terminal colour
    // sequences are removed from both parts.
    EXPECT_EQ(JobDryRunDialog::detailRows({ s("a.txt:Skipped copy: x"), s(":... (1000 more entries omitted)"),
                                            s("no colon"), s("\x1b[31mred:text\x1b[0m") }),
              (QList<std::pair<QString, QString>> { { s("a.txt"), s("Skipped copy: x") },
                                                    { s(""), s("... (1000 more entries omitted)") },
                                                    { s("no colon"), s("") },
                                                    { s("red"), s("text") } }));
}

} // namespace cirrodesk::test
