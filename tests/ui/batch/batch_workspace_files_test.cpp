// Templates, batch files and scripts in the batch workspace, on temporary
// files, a real preferences file and a real job database: export then
// import gives the same batch (a schedule comes back switched off) and the
// next save inserts a new row; import failures; the question before unsaved
// work is replaced; the question before a file is replaced and the secret
// values an export leaves out; Save as Template and deleting it; pictures of
// the template panel and the export dialog.
#include "batch/batch_job.h"
#include "base/preferences.h"
#include "db/job_database.h"
#include "ui/batch/batch_export_dialog.h"
#include "ui/batch/batch_file_panels.h"
#include "ui/batch/batch_template_panel.h"
#include "ui/batch/batch_workspace_actions.h"
#include "ui/batch/batch_workspace_dialog.h"
#include "ui/batch/batch_workspace_files.h"
#include "ui/batch/batch_workspace_hooks.h"
#include "ui/batch/batch_workspace_templates.h"
#include "ui/batch/batch_workspace_view.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/dialogs.h"
#include "ui/components/transient_notice.h"

#include "support/await_task.h"
#include "support/file_dialog_driver.h"
#include "support/temp_environment.h"
#include "support/text.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Polls the condition while pumping the event loop, which suspended coroutines, timers and posted
// events need to go on. The condition is tested before the deadline, so one that turns true during
// the last pass still counts; false means it was still unmet when the time ran out.
bool filesWaitUntil(const std::function<bool()>& condition, int timeoutMs = 15000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        // A short poll: QTest::qWaitFor sleeps 10 ms between its polls, which
        // would stretch the many event loop turns an import takes.
        QThread::msleep(1);
    }
    return true;
}

// Answers a file panel hook at once. The hooks are plain lambdas that call this coroutine rather
// than coroutines themselves: the path is a by-value parameter and so lives in the coroutine's own
// frame, independent of the lambda's captures. An empty optional stands for a cancelled panel.
QCoro::Task<std::optional<QString>> filesGivePath(std::optional<QString> path)
{
    co_return path;
}

// Runs a workspace action without waiting for it; *done turns true at its
// end.
QCoro::Task<void> filesRun(QCoro::Task<void> task, std::shared_ptr<bool> done)
{
    // A QCoro task starts as soon as it is called, so the action has already run up to its first
    // suspension when filesRun returns. The flag is held by a shared pointer in this frame, so it
    // stays valid even if the test function has returned by the time the action ends.
    co_await std::move(task);
    *done = true;
}

// Runs each test with its own folder for preferences and database, and records the dialogs passed
// to the presenter. A typical test starts an action with filesRun, finds the dialog it opened with
// question, shownDialog or exportDialog, presses a button there and waits for the done flag.
// Awaiting such an action directly would block, since nothing could then answer its dialog.
class BatchWorkspaceFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The instance is dropped first so that a Preferences object left by an earlier test, with
        // its values in memory, is not carried into this one.
        Preferences::resetInstance();
        // Both directory hooks capture this fixture, so TearDown has to clear them before the
        // fixture goes. Database and documents land under the temporary root instead of the user's
        // folders.
        JobDatabase::debugSupportDirectory = [this] { return environment.root() + QStringLiteral("/support"); };
        JobDatabase::debugDocumentsDirectory = [this] { return environment.root() + QStringLiteral("/documents"); };
        savedPresent = DialogPresenter::present.function();
        // Dialogs are shown without being run modally, so control returns to the test, which can
        // then find and press their buttons. The list keeps them in the order they were presented.
        DialogPresenter::present = [this](QDialog* dialog) {
            presented.append(dialog);
            dialog->show();
        };
        page = new QWidget;
        page->resize(1500, 1000);
        page->show();
        folder = environment.makeDir(s("files"));
    }
    // Runs after a failed ASSERT too, so dialogs may still be open here. They go first, then their
    // page, then the presenter is put back; the database is closed while the directory hooks still
    // point at the temporary root.
    void TearDown() override
    {
        // The list holds QPointers because a dialog may already be gone, deleted on closing or
        // together with a parent deleted earlier in this loop. Its entry is then null, and
        // deleting null does nothing.
        for (const QPointer<QDialog>& dialog : presented)
            delete dialog.data();
        delete page.data();
        DialogPresenter::present = savedPresent;
        awaitTask(JobDatabase::closeDatabase());
        JobDatabase::debugSupportDirectory = nullptr;
        JobDatabase::debugDocumentsDirectory = nullptr;
        Preferences::resetInstance();
    }

    // Opens the workspace through the same entry point as the application, with a callback that
    // does nothing. Without a job it is a new batch with one blank step; tests that need the
    // dialog itself reach it through view->window().
    BatchWorkspaceView* open(std::optional<BatchJob> job = std::nullopt)
    {
        return BatchWorkspaceDialog::show(page, std::move(job), [] {})->view();
    }

    // Looks through every top-level window, since a notice is a child of whichever window it was
    // raised on. Only visible ones count, so a notice that has faded out is missing; tests wait
    // for a text with filesWaitUntil where it may come a little later.
    QStringList notices() const
    {
        QStringList texts;
        for (QWidget* window : QApplication::topLevelWidgets())
            for (TransientNotice* notice : window->findChildren<TransientNotice*>())
                if (notice->isVisible())
                    texts.append(notice->text());
        return texts;
    }

    // The shown question whose text holds the words, or null.
    QDialog* question(const QString& words) const
    {
        // The workspace dialog is skipped because its own labels could hold the same words. A
        // closed question can stay in the list, hence the visibility test; among several matches
        // the one presented first is returned.
        for (const QPointer<QDialog>& dialog : presented)
            if (dialog && dialog->isVisible() && !qobject_cast<BatchWorkspaceDialog*>(dialog.data()))
                for (QLabel* label : dialog->findChildren<QLabel*>())
                    if (label->text().contains(words))
                        return dialog;
        return nullptr;
    }

    // Waits for the question and presses its button.
    bool answer(const QString& words, const QString& button)
    {
        QDialog* shown = nullptr;
        // The condition also stores the dialog it found, so shown is set whenever the wait
        // succeeds. Callers assert the result: false means that no question came in time or that
        // it has no button with exactly this label.
        if (!filesWaitUntil([&] { return (shown = question(words)) != nullptr; }))
            return false;
        for (CustomFilledButton* candidate : shown->findChildren<CustomFilledButton*>())
            if (candidate->label() == button) {
                candidate->click();
                return true;
            }
        return false;
    }

    // The shown dialog of that object name, once it is there; null when none
    // came.
    QDialog* shownDialog(const QString& objectName) const
    {
        QDialog* dialog = nullptr;
        // The result of the wait is not needed: on a timeout the pointer is simply still null,
        // which the caller asserts on.
        filesWaitUntil([&] {
            for (const QPointer<QDialog>& shown : presented)
                if (shown && shown->isVisible() && shown->objectName() == objectName)
                    dialog = shown;
            return dialog != nullptr;
        });
        return dialog;
    }

    // Looks once and does not wait. Tests call it inside filesWaitUntil, because the dialog may
    // appear only after some turns of the event loop.
    BatchExportDialog* exportDialog() const
    {
        for (const QPointer<QDialog>& dialog : presented)
            if (auto* found = qobject_cast<BatchExportDialog*>(dialog.data()); found && found->isVisible())
                return found;
        return nullptr;
    }

    // A batch that exercises what a file has to carry: two step kinds, a reference from the second
    // step to the first one's output, a flag, a risk level and an enabled schedule. Orders count
    // from 0 while ids count from 1, so step2 has order 1.
    static BatchFileContent sampleContent()
    {
        BatchFileContent content;
        content.title = s("Photos nightly");
        content.description = s("Two steps");
        content.risk = TemplateRisk::low;
        BatchEditorStep mkdir = BatchEditorStep::fromType(BatchStepType::mkdir);
        mkdir.remote = s("local");
        mkdir.path = s("backup/photos");
        BatchEditorStep copy = BatchEditorStep::fromType(BatchStepType::copyFolder);
        copy.id = s("step2");
        copy.order = 1;
        copy.srcRemote = s("local");
        copy.srcPath = s("photos");
        copy.dstRemote = s("local");
        copy.dstPath = s("{{step1.dst_path}}");
        copy.flags = { s("--checksum") };
        content.steps = { mkdir, copy };
        content.scheduleEnabled = 1;
        content.scheduleMinutes = s("15");
        content.scheduleHours = s("2");
        return content;
    }

    // A file that cannot be opened reads as an empty string, so the checks for expected content
    // fail instead of the test stopping here.
    static QString readAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        // ASSERT_TRUE needs a function returning void and leaves only this helper, so the test
        // itself goes on after a failure. The bytes reach the disk when the QFile is destroyed at
        // the end, before any import reads them.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Declared first and therefore destroyed last, so the temporary folder outlives the other
    // members.
    TempEnvironment environment;
    QPointer<QWidget> page;
    QList<QPointer<QDialog>> presented;
    std::function<void(QDialog*)> savedPresent;
    QString folder;
};

TEST_F(BatchWorkspaceFilesTest, ExportThenImportGivesTheSameBatchAndTheNextSaveInsertsANewRow)
{
    BatchWorkspaceView* view = open();
    // Fills the workspace directly, without a file panel or questions, so that the test starts
    // from known content.
    BatchWorkspaceFiles::applyImport(*view, sampleContent());
    awaitTask(BatchWorkspaceActions::save(view));
    ASSERT_EQ(awaitTask(BatchJob::getAll()).size(), 1);
    // Taken after the save, so this is the content the export writes and the import below is
    // compared with.
    const BatchFileContent saved = BatchWorkspaceFiles::content(*view);

    const QString path = folder + s("/photos_nightly.json");
    QString suggested;
    // The hook stands in for the save panel and records the name it was offered. The title
    // \"Photos nightly\" becomes photos_nightly in the dialog's field, and the panel is offered
    // that name with .json added.
    BatchWorkspaceHooks::pickBatchExportPath = [&suggested, path](QWidget*, QString name) {
        suggested = name;
        return filesGivePath(path);
    };
    auto done = std::make_shared<bool>(false);
    filesRun(BatchWorkspaceFiles::exportBatchFile(view), done);
    BatchExportDialog* dialog = nullptr;
    ASSERT_TRUE(filesWaitUntil([&] { return (dialog = exportDialog()) != nullptr; }));
    EXPECT_EQ(dialog->fileNameField()->text(), s("photos_nightly"));
    EXPECT_FALSE(dialog->includeSecretsBox()); // nothing secret in this batch
    EXPECT_TRUE(dialog->preview()->toPlainText().startsWith(s("{\n  \"version\": \"5.0\"")));
    dialog->exportButton()->click();
    ASSERT_TRUE(filesWaitUntil([&] { return *done; }));
    EXPECT_EQ(suggested, s("photos_nightly.json"));
    EXPECT_TRUE(notices().contains(s("Exported to ") + path)) << notices().join(u'|').toStdString();
    const QString text = readAll(path);
    EXPECT_FALSE(text.endsWith(u'\n'));
    // The file keeps the schedule switched on. Turning it off is the import's work, which is why
    // the expected content further down differs from the saved one.
    EXPECT_TRUE(text.contains(s("\"enabled\": true")));

    // Import into the same workspace: no unsaved changes, so no question;
    // the enabled schedule is listed and comes in switched off.
    BatchWorkspaceHooks::pickBatchImportFile = [path](QWidget*) { return filesGivePath(path); };
    *done = false;
    filesRun(BatchWorkspaceFiles::importBatchFile(view), done);
    // The question shows minutes and hours in that order, 15 and 2 from sampleContent. The import
    // stays suspended until OK is pressed, so the done flag can only turn true after this.
    ASSERT_TRUE(answer(s("Schedule 15 2"), s("OK")));
    ASSERT_TRUE(filesWaitUntil([&] { return *done; }));
    BatchFileContent expected = saved;
    // The schedule switch is the only difference allowed; the comparison then covers title,
    // description, steps, flags and the schedule times together.
    expected.scheduleEnabled = 0;
    EXPECT_EQ(BatchWorkspaceFiles::content(*view), expected);
    EXPECT_FALSE(view->hasChanges());
    // The import cuts the link to the stored row. If the old id stayed, the save below would have
    // a row to update and the list would still hold one job instead of two.
    EXPECT_FALSE(view->savedBatchJobId());
    EXPECT_TRUE(notices().contains(s("Batch job imported."))) << notices().join(u'|').toStdString();

    view->titleField()->setText(s("Photos nightly (copy)"));
    awaitTask(BatchWorkspaceActions::save(view));
    const QList<BatchJob> jobs = awaitTask(BatchJob::getAll());
    ASSERT_EQ(jobs.size(), 2);
    EXPECT_EQ(jobs[0].title.valueOr(QString()) + u'|' + jobs[1].title.valueOr(QString()),
              s("Photos nightly|Photos nightly (copy)"));
}

TEST_F(BatchWorkspaceFilesTest, ImportFailuresShowTheirNoticeAndLeaveTheWorkspaceAlone)
{
    BatchWorkspaceView* view = open();
    BatchWorkspaceFiles::applyImport(*view, sampleContent());
    // The reference for each case below: a refused file must leave the content equal to this, with
    // no part of it applied.
    const BatchFileContent before = BatchWorkspaceFiles::content(*view);
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* notice;
    };
    // The inputs fail at different stages. The byte E9 followed by a quote is not valid UTF-8;
    // 100000 nested arrays go far past the 64 levels allowed; 16 * 1024 * 1024 = 16777216 letters
    // plus the JSON around them are just over the size limit. A steps member that is an object
    // gets the same message as one that is absent.
    const Case cases[] = {
        { "array.json", "[]", "Import failed: Exception: Invalid batch job file." },
        { "nosteps.json", "{\"name\": \"x\"}", "Import failed: Exception: steps array is missing." },
        { "object.rclonebatch", "{\"steps\": {}}", "Import failed: Exception: steps array is missing." },
        { "latin1.json", "{\"name\": \"caf\xe9\", \"steps\": []}", "Import failed: The file is not UTF-8 text." },
        { "deep.json", "{\"steps\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + ", \"name\": \"x\"}",
          "Import failed: the batch file: nested deeper than 64 levels" },
        { "large.json", "{\"steps\": [], \"name\": \"" + QByteArray(16 * 1024 * 1024, 'x') + "\"}",
          "Import failed: The file is larger than 16777216 bytes, more than a batch file can be." },
        // A backup folder the run would leave out is refused here, the step
        // and the flag named.
        { "backup.json",
          R"({"steps": [{"type": "copyFolder", "name": "Copy", "srcRemote": "r", "dstRemote": "r",
              "customFlags": "--backup-dir=:sftp,host=127.0.0.1,ssh='touch /tmp/x':old"}]})",
          "Import failed: Step 1 (Copy): \"--backup-dir\" names an on-the-fly backend (:sftp), which is not allowed "
          "here: ssh would run a program" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + u'/' + QString::fromLatin1(c.name);
        write(path, c.bytes);
        BatchWorkspaceHooks::pickBatchImportFile = [path](QWidget*) { return filesGivePath(path); };
        // No question has to be answered here: applyImport has left no unsaved changes, so the
        // import goes straight to the file and awaitTask can wait for its end.
        awaitTask(BatchWorkspaceFiles::importBatchFile(view));
        EXPECT_TRUE(filesWaitUntil([&] { return notices().contains(QString::fromUtf8(c.notice)); }))
            << notices().join(u'|').toStdString();
        // Checked after every case, so a file that changed something is caught under its own name
        // in the trace.
        EXPECT_EQ(BatchWorkspaceFiles::content(*view), before);
    }
    // A cancelled panel does nothing.
    BatchWorkspaceHooks::pickBatchImportFile = [](QWidget*) { return filesGivePath(std::nullopt); };
    awaitTask(BatchWorkspaceFiles::importBatchFile(view));
    EXPECT_EQ(BatchWorkspaceFiles::content(*view), before);
}

// A file of sixteen thousand empty steps is refused at once, saying why;
// one of a thousand steps, all sharing one id and each referring to the one
// before it, comes in with every reference on its step.
TEST_F(BatchWorkspaceFilesTest, AFileOfTooManyStepsIsRefusedAtOnceAndAThousandImportWithTheirReferences)
{
    BatchWorkspaceView* view = open();
    // Writes the file, imports it and returns the milliseconds taken. The clock starts after the
    // write, so only the import counts, and awaitTask returns once the import task has finished.
    const auto import = [&](const char* name, const QByteArray& bytes) {
        const QString path = folder + u'/' + QString::fromLatin1(name);
        write(path, bytes);
        BatchWorkspaceHooks::pickBatchImportFile = [path](QWidget*) { return filesGivePath(path); };
        QElapsedTimer clock;
        clock.start();
        awaitTask(BatchWorkspaceFiles::importBatchFile(view));
        return clock.elapsed();
    };

    // One empty step in the opening text and 15999 from the loop make 16000, the number the notice
    // names.
    QByteArray empty = "{\"name\": \"Empty\", \"steps\": [{}";
    for (int i = 1; i < 16000; ++i)
        empty += ",{}";
    empty += "]}";
    EXPECT_LT(import("empty.json", empty), 1000);
    EXPECT_TRUE(filesWaitUntil([&] {
        return notices().contains(s("Import failed: The file has 16000 steps, more than the 1000 a batch job can have."));
    })) << notices().join(u'|').toStdString();
    // Still the single blank step of a new workspace: none of the 16000 steps was taken over.
    EXPECT_EQ(view->steps().size(), 1);

    // One step here and 999 from the loop make exactly 1000, the largest number a batch job can
    // have. All share the id x, so {{x.dst_path}} can only be resolved by position, to the nearest
    // earlier step.
    QByteArray shared = "{\"name\": \"Shared\", \"steps\": [{\"type\": \"mkdir\", \"id\": \"x\", \"remote\": \"r\"}";
    for (int i = 1; i < 1000; ++i)
        shared += ",{\"type\": \"mkdir\", \"id\": \"x\", \"remote\": \"r\", \"path\": \"{{x.dst_path}}/n\"}";
    shared += "]}";
    // The window itself takes most of that (it lays out every step).
    EXPECT_LT(import("shared.json", shared), 3000);
    EXPECT_TRUE(filesWaitUntil([&] { return notices().contains(s("Batch job imported.")); }))
        << notices().join(u'|').toStdString();
    const QList<BatchEditorStep> steps = view->steps();
    ASSERT_EQ(steps.size(), 1000);
    EXPECT_EQ(steps.last().id, s("step1000"));
    EXPECT_EQ(steps.last().order, 999);
    // The shared id was replaced by ids counted from step1, and each reference was rewritten to
    // the step directly before its own: the second step names step1 and the last, step1000, names
    // step999.
    EXPECT_EQ(steps[1].path, s("{{step1.dst_path}}/n"));
    EXPECT_EQ(steps.last().path, s("{{step999.dst_path}}/n"));
}

TEST_F(BatchWorkspaceFilesTest, UnsavedWorkIsReplacedOnlyAfterTheUserAgrees)
{
    BatchWorkspaceView* view = open();
    view->titleField()->setText(s("Work in progress"));
    ASSERT_TRUE(view->hasChanges());
    const QString file = folder + s("/two.json");
    // The file uses the short member names op and srcR, which the import also reads. It is used
    // only at the end of the test, for the import that is cancelled.
    write(file, R"({"name": "Imported", "steps": [{"op": "mkdir", "srcR": "a"}, {"op": "sleep"}]})");
    BatchWorkspaceHooks::pickBatchImportFile = [file](QWidget*) { return filesGivePath(file); };
    // Cancel comes first, so the unsaved title is still there for the second round to ask about.
    // The action ends in both rounds; only its effect differs.
    for (const bool agree : { false, true }) {
        auto applied = std::make_shared<bool>(false);
        filesRun(BatchWorkspaceTemplates::applyTemplate(view, s("tpl_nas_full_migration")), applied);
        ASSERT_TRUE(answer(s("have not been saved"), agree ? s("Replace") : s("Cancel")));
        ASSERT_TRUE(filesWaitUntil([&] { return *applied; }));
        if (!agree) {
            EXPECT_EQ(view->title(), s("Work in progress"));
            EXPECT_EQ(view->steps().size(), 1);
            continue;
        }
        EXPECT_EQ(view->title(), s("NAS → Full cloud migration"));
        EXPECT_EQ(view->risk(), TemplateRisk::high);
        EXPECT_EQ(view->selectedTemplateId(), s("tpl_nas_full_migration"));
        QStringList ids;
        for (const BatchEditorStep& step : view->steps())
            ids.append(step.id);
        EXPECT_EQ(ids, (QStringList { s("step1"), s("step2"), s("step3") }));
        // An applied template counts as the new starting point, not as an edit. That is why the
        // next template is applied without a question.
        EXPECT_FALSE(view->hasChanges());
        EXPECT_EQ(view->findChild<QLabel*>(s("batchSelectedTemplateTitle"))->text(), s("NAS → Full cloud migration"));
    }
    // Applied without changes since: the next template comes without a
    // question; an edit brings the question back for an import.
    awaitTask(BatchWorkspaceTemplates::applyTemplate(view, s("tpl_safe_sync_history")));
    // That awaitTask came back at all shows that no question was put, since nothing here would
    // have answered one.
    EXPECT_EQ(view->steps().size(), 1);
    view->titleField()->setText(s("Edited"));
    auto imported = std::make_shared<bool>(false);
    filesRun(BatchWorkspaceFiles::importBatchFile(view), imported);
    ASSERT_TRUE(answer(s("have not been saved"), s("Cancel")));
    ASSERT_TRUE(filesWaitUntil([&] { return *imported; }));
    EXPECT_EQ(view->title(), s("Edited"));
}

TEST_F(BatchWorkspaceFilesTest, ExportAsksBeforeReplacingAFileAndLeavesSecretValuesOutUnlessIncluded)
{
    BatchWorkspaceView* view = open();
    BatchFileContent content = sampleContent();
    content.steps[1].flags.append(s("--crypt-password"));
    // The batch holds secrets in two places, the value of a selected flag (hunter2) and a
    // free-text flag (swordfish). Both have to obey the one check box.
    content.steps[1].flagValues = { { s("--crypt-password"), s("hunter2") } };
    content.steps[1].customFlags = s("--sftp-pass=swordfish --fast-list");
    BatchWorkspaceFiles::applyImport(*view, content);
    const QString path = folder + s("/exists.sh");
    write(path, "old");
    BatchWorkspaceHooks::pickBatchExportPath = [path](QWidget*, QString) { return filesGivePath(path); };

    // The three rounds go from refusing to replace the file, through replacing it without secrets,
    // to replacing it with them. The first leaves \"old\" in the file, so the second still has the
    // original to replace.
    struct Round {
        bool includeSecrets;
        bool replace;
    };
    for (const Round& round : { Round { false, false }, Round { false, true }, Round { true, true } }) {
        auto done = std::make_shared<bool>(false);
        filesRun(BatchWorkspaceFiles::exportBatchFile(view), done);
        BatchExportDialog* dialog = nullptr;
        ASSERT_TRUE(filesWaitUntil([&] { return (dialog = exportDialog()) != nullptr; }));
        dialog->tile(BatchExportFormat::shell)->click();
        EXPECT_EQ(dialog->findChild<QLabel*>(s("batchExportExtension"))->text(), s(".sh"));
        // The box exists only when the batch has something secret; the export of the plain sample
        // batch above has none. It starts unticked in each round's new dialog.
        ASSERT_TRUE(dialog->includeSecretsBox());
        EXPECT_FALSE(dialog->includeSecretsBox()->isChecked());
        dialog->tile(BatchExportFormat::json)->click();
        EXPECT_FALSE(dialog->preview()->toPlainText().contains(s("hunter2")));
        // Ticking the box redraws the preview at once, without choosing the format again. The JSON
        // preview is checked both ways before the shell format is chosen for the actual export.
        dialog->includeSecretsBox()->setChecked(true);
        EXPECT_TRUE(dialog->preview()->toPlainText().contains(s("hunter2")));
        dialog->tile(BatchExportFormat::shell)->click();
        dialog->includeSecretsBox()->setChecked(round.includeSecrets);
        EXPECT_EQ(dialog->preview()->toPlainText().contains(s("swordfish")), round.includeSecrets);
        dialog->exportButton()->click();
        ASSERT_TRUE(answer(s("already exists"), round.replace ? s("Replace") : s("Cancel")));
        ASSERT_TRUE(filesWaitUntil([&] { return *done; }));
        const QString written = readAll(path);
        // Cancel ends the export with the existing file untouched, so the checks on the written
        // script are skipped for this round.
        if (!round.replace) {
            EXPECT_EQ(written, s("old"));
            continue;
        }
        EXPECT_TRUE(written.startsWith(s("#!/bin/bash\n# Cirrodesk Batch Job: Photos nightly\nset -e\n")));
        // A chip of a flag the catalogue does not know carries its value
        // ("--crypt-password=hunter2"), left out with the other secrets.
        EXPECT_EQ(written.contains(s("hunter2")), round.includeSecrets);
        EXPECT_EQ(written.contains(s("swordfish")), round.includeSecrets);
        // The file was first made by a plain write, so the right to execute a script comes from
        // the export.
        EXPECT_TRUE(QFileInfo(path).permissions() & QFileDevice::ExeOwner);
    }
}

TEST_F(BatchWorkspaceFilesTest, ATemplateSavedFromTheBatchIsListedKeptAndDeletedAfterAQuestion)
{
    BatchWorkspaceView* view = open();
    BatchWorkspaceFiles::applyImport(*view, sampleContent());
    BatchTemplatePanel* panel = view->templatePanelView();
    // The number of templates listed under the category a new workspace shows. After the save the
    // panel switches to the user category and the count becomes 1.
    EXPECT_EQ(panel->countLabel()->text(), s("9"));
    auto done = std::make_shared<bool>(false);
    filesRun(BatchWorkspaceTemplates::saveCurrentAsTemplate(view), done);
    QDialog* dialog = shownDialog(s("batchSaveTemplateDialog"));
    ASSERT_TRUE(dialog);
    auto* name = dialog->findChild<QLineEdit*>(s("batchTemplateNameField"));
    EXPECT_EQ(name->text(), s("Photos nightly"));
    // Blanks around the name are typed on purpose: the saved template must be called \"My photos\"
    // without them.
    name->setText(s("  My photos  "));
    dialog->findChild<QPushButton*>(s("batchTemplateSaveButton"))->click();
    ASSERT_TRUE(filesWaitUntil([&] { return *done; }));
    ASSERT_EQ(view->userTemplates().size(), 1);
    // A copy, not a reference, so the id stays usable after the list in the view has changed.
    const BatchTemplate saved = view->userTemplates()[0];
    EXPECT_EQ(saved.name, s("My photos"));
    EXPECT_EQ(saved.risk, TemplateRisk::low);
    EXPECT_EQ(panel->category(), s("user"));
    EXPECT_EQ(panel->countLabel()->text(), s("1"));
    EXPECT_TRUE(panel->cardFor(saved.id));
    EXPECT_TRUE(notices().contains(s("Template saved.")));
    EXPECT_TRUE(Preferences::instance().getString(s("batch_user_templates"))->contains(s("My photos")));

    // Another workspace reads it; deleting asks first.
    BatchWorkspaceView* other = open();
    // The second workspace has no link to the first; it can know the template only from the
    // preferences.
    ASSERT_EQ(other->userTemplates().size(), 1);
    for (const bool agree : { false, true }) {
        auto deleted = std::make_shared<bool>(false);
        filesRun(BatchWorkspaceTemplates::deleteUserTemplate(other, saved.id), deleted);
        ASSERT_TRUE(answer(s("delete this template"), agree ? s("Delete") : s("Cancel")));
        ASSERT_TRUE(filesWaitUntil([&] { return *deleted; }));
        // After Cancel the list must not be empty and after Delete it must be, which is the value
        // of agree in both rounds.
        EXPECT_EQ(other->userTemplates().isEmpty(), agree);
    }
    EXPECT_FALSE(Preferences::instance().getString(s("batch_user_templates"))->contains(s("My photos")));
}

// Templates that another program stored nested without end, followed by
// one more member, open the window with the built-in templates; the text is
// kept aside.
TEST_F(BatchWorkspaceFilesTest, StoredTemplatesNestedTooDeepOpenTheWindowAndAreKeptAside)
{
    // The brackets are balanced and a further member follows them, so the depth is the only
    // obstacle: a reader has to get past 100000 levels to reach \"more\".
    const QString deep = s("[{\"id\":\"t1\",\"name\":\"Deep\",\"steps\":") + QString(100000, u'[')
        + QString(100000, u']') + s(",\"more\":1}]");
    // Stored before open(), because the templates are read while the window is being set up.
    Preferences::instance().setString(s("batch_user_templates"), deep);
    BatchWorkspaceView* view = open();
    EXPECT_TRUE(view->userTemplates().isEmpty());
    EXPECT_EQ(view->templatePanelView()->countLabel()->text(), s("9"));
    bool keptAside = false;
    // The key kept aside is found by its prefix, whatever follows it, and the value has to be the
    // complete text, not a shortened one.
    for (const QString& key : Preferences::instance().getKeys())
        keptAside = keptAside || (key.startsWith(s("batch_user_templates_unreadable_")) && Preferences::instance().getString(key) == deep);
    EXPECT_TRUE(keptAside);
}

// An unreadable stored value longer than what is kept aside is cut between
// characters (a character of two UTF-16 units at the cut is left out whole),
// and the notice that says where it went waits for a window hidden before it
// could show.
TEST_F(BatchWorkspaceFilesTest, AnUnreadableLongValueIsCutBetweenCharactersAndItsNoticeWaitsForTheWindow)
{
    constexpr qsizetype kKept = 1024 * 1024;
    // 1048575 letters, one unit short of the 1048576 that are kept. The emoji takes the two units
    // at positions 1048575 and 1048576, so a cut at the limit would keep half of it; dropping it
    // whole leaves exactly the letters.
    const QString before(kKept - 1, u'x');
    Preferences::instance().setString(s("batch_user_templates"), before + QString::fromUtf8("\U0001F600") + s("{more"));
    BatchWorkspaceView* view = open();
    QWidget* window = view->window();
    // Hidden in the same turn as it was shown, before the notice could show.
    window->hide();
    // One turn of the event loop gives the notice its chance to appear. None may show while the
    // window is hidden, and it must not be lost either, as the wait after show() checks.
    QApplication::processEvents();
    EXPECT_TRUE(notices().isEmpty()) << notices().join(u'|').toStdString();
    window->show();
    EXPECT_TRUE(filesWaitUntil([&] {
        const QStringList shown = notices();
        return std::any_of(shown.begin(), shown.end(), [](const QString& text) { return text.contains(s("batch_user_templates_unreadable_")); });
    })) << notices().join(u'|').toStdString();

    QStringList aside;
    for (const QString& key : Preferences::instance().getKeys())
        if (key.startsWith(s("batch_user_templates_unreadable_")))
            aside.append(*Preferences::instance().getString(key));
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(aside.constFirst().size(), before.size());
    // Compared inside EXPECT_TRUE, so a failure does not print two strings of a million
    // characters.
    EXPECT_TRUE(aside.constFirst() == before);
}

TEST_F(BatchWorkspaceFilesTest, ImportOpensTheFilePickerAndReadsTheFileTypedIntoIt)
{
    // This test needs the real picker instead of a prepared path, so the current hook is stored
    // here and put back at the end.
    const auto savedPicker = BatchWorkspaceHooks::pickBatchImportFile.function();
    BatchWorkspaceHooks::pickBatchImportFile = [](QWidget* context) { return pickBatchImportFile(context); };
    BatchWorkspaceView* view = open();
    const QString file = folder + s("/two.json");
    write(file, R"({"name": "Imported", "steps": [{"op": "mkdir", "srcR": "a"}, {"op": "sleep"}]})");
    // The click returns while the import is still waiting for the picker, so the test can go on to
    // fill the picker in.
    QTest::mouseClick(view->importButton(), Qt::LeftButton);
    QFileDialog* picker = waitForFileDialog();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(answerFileDialog(picker, PickerGesture::typePathAndEnter, file, false));
    EXPECT_TRUE(filesWaitUntil([&] { return notices().contains(s("Batch job imported.")); }))
        << notices().join(u'|').toStdString();
    EXPECT_EQ(view->title(), s("Imported"));
    // The short-named file gives its two steps, mkdir and sleep, in place of the one blank step.
    EXPECT_EQ(view->steps().size(), 2);
    BatchWorkspaceHooks::pickBatchImportFile = savedPicker;
}

TEST_F(BatchWorkspaceFilesTest, ClickingAUserTemplateCardAppliesItAndTheWindowStays)
{
    BatchWorkspaceView* view = open();
    BatchFileContent content;
    content.title = s("Demo copy");
    BatchEditorStep copy = BatchEditorStep::fromType(BatchStepType::copyFolder);
    copy.srcRemote = s("demo");
    copy.srcPath = s("a");
    copy.dstRemote = s("mem");
    copy.dstPath = s("out");
    content.steps = { copy };
    BatchWorkspaceFiles::applyImport(*view, content);
    auto done = std::make_shared<bool>(false);
    filesRun(BatchWorkspaceTemplates::saveCurrentAsTemplate(view), done);
    QDialog* dialog = shownDialog(s("batchSaveTemplateDialog"));
    ASSERT_TRUE(dialog);
    QTest::mouseClick(dialog->findChild<QPushButton*>(s("batchTemplateSaveButton")), Qt::LeftButton);
    ASSERT_TRUE(filesWaitUntil([&] { return *done; }));
    ASSERT_EQ(view->userTemplates().size(), 1);
    // Copied before the other workspace is opened, since the id is what identifies the card there.
    const QString id = view->userTemplates()[0].id;

    // Another workspace, as a user opens it, shows the card under My Templates.
    BatchWorkspaceView* other = open();
    BatchTemplatePanel* panel = other->templatePanelView();
    QWidget* chip = panel->findChild<QWidget*>(s("batchTemplateChip_user"));
    ASSERT_TRUE(chip);
    QTest::mouseClick(chip, Qt::LeftButton);
    ASSERT_TRUE(filesWaitUntil([&] { return panel->category() == s("user") && panel->cardFor(id); }));
    // Held by a QPointer because choosing a template makes the panel build its cards again, which
    // destroys this widget.
    QPointer<QWidget> card = panel->cardFor(id);
    ASSERT_TRUE(filesWaitUntil([&] { return card->isVisible(); }));
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(12, card->height() / 2));
    // The new workspace has no unsaved changes, so the template is applied without a question and
    // nothing has to be pressed.
    ASSERT_TRUE(filesWaitUntil([&] { return other->selectedTemplateId() == id; }));
    EXPECT_EQ(other->title(), s("Demo copy"));
    ASSERT_EQ(other->steps().size(), 1);
    EXPECT_EQ(other->steps()[0].srcRemote, s("demo"));
    EXPECT_EQ(other->steps()[0].dstPath, s("out"));
    // The panel lists its cards again, the clicked one marked as chosen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return card.isNull(); }, 10000));
    // The old widget is gone by now, so this finds the new card built for the same id.
    // QTest::qWaitFor also sends deferred deletes between its polls, which a widget released with
    // deleteLater needs in order to disappear.
    EXPECT_TRUE(panel->cardFor(id));
}

// Saves pictures of the template panel and the export dialog when
// CIRRODESK_BATCH_SCREENSHOT_DIR names a folder.
TEST_F(BatchWorkspaceFilesTest, TemplatePanelAndExportDialogScreenshots)
{
    page->resize(1500, 980);
    BatchWorkspaceView* view = open();
    awaitTask(BatchWorkspaceTemplates::applyTemplate(view, s("tpl_multi_cloud_backup")));
    BatchTemplate mine;
    mine.id = s("user_1");
    mine.name = s("My photos");
    mine.description = s("Local photos to the NAS every night");
    mine.categories = { s("user") };
    mine.steps = view->steps();
    // Goes straight into the store, past the view, so the view has to read the store again and
    // refresh before the card can appear.
    BatchUserTemplateStore::add(Preferences::instance(), mine);
    BatchWorkspaceTemplates::loadUserTemplates(*view);
    view->refresh();
    EXPECT_TRUE(view->templatePanelView()->cardFor(s("user_1")));
    const QString target = qEnvironmentVariable("CIRRODESK_BATCH_SCREENSHOT_DIR");
    QWidget* window = view->window();
    // Without the variable only the pictures are skipped; the panel check and the opening of the
    // export dialog still run.
    if (!target.isEmpty()) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); // laid out before the picture
        EXPECT_TRUE(window->grab().save(target + s("/i67-template-panel.png")));
    }
    auto done = std::make_shared<bool>(false);
    filesRun(BatchWorkspaceFiles::exportBatchFile(view), done);
    BatchExportDialog* dialog = nullptr;
    ASSERT_TRUE(filesWaitUntil([&] { return (dialog = exportDialog()) != nullptr; }));
    dialog->tile(BatchExportFormat::shell)->click();
    if (!target.isEmpty()) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); // laid out before the picture
        EXPECT_TRUE(dialog->grab().save(target + s("/i67-export-dialog.png")));
    }
    // Rejecting the dialog is what lets the suspended export end. No path hook is set in this
    // test, as the export stops before it needs one.
    dialog->reject();
    ASSERT_TRUE(filesWaitUntil([&] { return *done; }));
}

} // namespace
