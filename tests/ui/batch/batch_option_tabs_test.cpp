// The step editor's Flags, Transfer and Filters tabs, the command-line panel
// and the schedule page of the batch workspace, worked as a user works them,
// with saves going to a real job database file.
#include "batch/batch_job.h"
#include "batch/batch_step_command.h"
#include "base/preferences.h"
#include "db/job_database.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/batch/batch_cli_panel.h"
#include "ui/batch/batch_schedule_page.h"
#include "ui/batch/batch_stepper.h"
#include "ui/batch/batch_workspace_actions.h"
#include "ui/batch/batch_workspace_dialog.h"
#include "ui/batch/batch_workspace_view.h"
#include "ui/components/dialogs.h"
#include "ui/components/flag_warnings.h"
#include "ui/components/transient_notice.h"
#include "ui/schedule/schedule_preview_views.h"
#include "ui/schedule/scheduling_widget.h"

#include "support/await_task.h"
#include "support/temp_environment.h"
#include "support/text.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Opens real workspace dialogs over a temporary job database. The helpers find widgets by object
// name and read the step behind them, so a test can compare what is shown with what is stored in
// the step.
class BatchOptionTabsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Preferences::resetInstance();
        // The hooks lead the database into the temporary environment. They capture the fixture, so
        // they must not outlive it.
        JobDatabase::debugSupportDirectory = [this] { return environment.root() + QStringLiteral("/support"); };
        JobDatabase::debugDocumentsDirectory = [this] { return environment.root() + QStringLiteral("/documents"); };
        savedPresent = DialogPresenter::present.function();
        // Replaces the way dialogs are presented with a plain show, so that opening a workspace
        // does not block the test, and keeps each dialog for TearDown.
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
        // Widgets are destroyed first, then the database is closed, and the directory hooks are
        // cleared last.
        for (const QPointer<QDialog>& dialog : presented)
            delete dialog.data();
        delete page.data();
        DialogPresenter::present = savedPresent;
        awaitTask(JobDatabase::closeDatabase());
        JobDatabase::debugSupportDirectory = nullptr;
        JobDatabase::debugDocumentsDirectory = nullptr;
        Preferences::resetInstance();
    }

    // Opens a workspace for no stored job. It begins with one step, which the tests address as
    // step1 or by index 0.
    BatchWorkspaceView* openNew()
    {
        BatchWorkspaceDialog* dialog = BatchWorkspaceDialog::show(page, std::nullopt, {}, {});
        return dialog->view();
    }

    // A new workspace whose step was given the operation, on a tab.
    BatchWorkspaceView* openWith(BatchStepType type, EditorTab tab)
    {
        BatchWorkspaceView* view = openNew();
        // changeOperation names no step, so the step is selected first; the tab is chosen last,
        // when the operation is already set.
        view->selectStep(0);
        view->changeOperation(type);
        view->selectEditorTab(tab);
        return view;
    }

    // Looks a widget up below the content of the tab on show. A missing one is reported here but
    // still returned as null, so callers assert before they use the pointer.
    template <typename T>
    static T* part(BatchWorkspaceView* view, const QString& name)
    {
        T* found = view->tabContent()->findChild<T*>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }

    // Needs at least one step. The tests call it anew after each edit instead of holding on to the
    // reference.
    static const BatchEditorStep& first(BatchWorkspaceView* view) { return view->steps()[0]; }

    // Searches all top-level windows, because a notice may belong to a workspace dialog and not to
    // the page. Hidden notices are left out.
    QStringList notices() const
    {
        QStringList texts;
        for (QWidget* window : QApplication::topLevelWidgets())
            for (TransientNotice* notice : window->findChildren<TransientNotice*>())
                if (notice->isVisible())
                    texts.append(notice->text());
        return texts;
    }

    // Saves a picture of the widget when CIRRODESK_SHOTS_DIR names a folder.
    static void shoot(QWidget* widget, const char* name)
    {
        const QString folder = qEnvironmentVariable("CIRRODESK_SHOTS_DIR");
        if (folder.isEmpty())
            return;
        // Lets pending layout and paint events run first, so the picture shows the state just
        // reached.
        QApplication::processEvents();
        widget->grab().save(QDir(folder).filePath(QString::fromLatin1(name)));
    }

    TempEnvironment environment;
    QPointer<QWidget> page;
    QList<QPointer<QDialog>> presented;
    std::function<void(QDialog*)> savedPresent;
};

TEST_F(BatchOptionTabsTest, ChipsChooseOneDeleteModeAndDropTheirValues)
{
    BatchWorkspaceView* view = openWith(BatchStepType::sync, EditorTab::flags);
    // A chip's object name ends with the flag it stands for, so the tests find it without
    // depending on its label.
    QPushButton* after = part<QPushButton>(view, s("batchSyncFlagChip_--delete-after"));
    ASSERT_TRUE(after);
    after->click();
    EXPECT_EQ(first(view).syncFlags, QStringList({ s("--delete-after") }));
    QPushButton* before = part<QPushButton>(view, s("batchSyncFlagChip_--delete-before"));
    ASSERT_TRUE(before);
    // The chip is looked up again rather than reached through the old pointer, so the check holds
    // whether the click kept the buttons or built new ones.
    EXPECT_TRUE(part<QPushButton>(view, s("batchSyncFlagChip_--delete-after"))->isChecked());
    before->click();
    // The second delete mode replaces the first. The whole list is compared, so a leftover
    // --delete-after would fail.
    EXPECT_EQ(first(view).syncFlags, QStringList({ s("--delete-before") }));
    EXPECT_FALSE(part<QPushButton>(view, s("batchSyncFlagChip_--delete-after"))->isChecked());
    EXPECT_TRUE(part<QPushButton>(view, s("batchSyncFlagChip_--delete-before"))->isChecked());

    // With --track-renames typed on a sync with --delete-before, the warning
    // says they cannot go together.
    auto* custom = part<QPlainTextEdit>(view, s("custom-step1"));
    ASSERT_TRUE(custom);
    // The custom flags are free text, separate from the chips. The warning has to combine both:
    // --track-renames from here and --delete-before from the chip.
    custom->setPlainText(s("--track-renames"));
    EXPECT_EQ(first(view).customFlags, s("--track-renames"));
    auto* renames = part<TrackRenamesWarning>(view, s("batchTrackRenamesWarning"));
    ASSERT_TRUE(renames);
    EXPECT_EQ(renames->lines(), QStringList({ textsOf(view).trackRenamesDeleteBefore() }));
    // Clicking a chosen chip takes its flag away. The typed --track-renames stays, and on a sync
    // it needs no warning by itself.
    part<QPushButton>(view, s("batchSyncFlagChip_--delete-before"))->click();
    EXPECT_TRUE(first(view).syncFlags.isEmpty());
    EXPECT_TRUE(renames->lines().isEmpty());

    // A value flag: chosen, its value typed (trimmed), then deselected.
    part<QPushButton>(view, s("batchFlagChip_--backup-dir"))->click();
    // The value field is looked up after the chip was clicked, since it belongs to a chosen flag.
    // The end of this test checks that it is gone again.
    auto* value = part<QLineEdit>(view, s("batchFlagValue_--backup-dir"));
    ASSERT_TRUE(value);
    // The placeholder tells the user the kind of value the flag takes; --checkers in the next test
    // shows int.
    EXPECT_EQ(value->placeholderText(), s("string"));
    value->setFocus();
    QTest::keyClicks(value, s("  old files  "));
    // The step gets the trimmed value while the field keeps the spaces. Writing the trimmed text
    // back during typing would make it impossible to type a space between two words.
    EXPECT_EQ(first(view).flagValue(s("--backup-dir")), s("old files"));
    EXPECT_EQ(value->text(), s("  old files  ")); // what is typed stays as typed
    shoot(view->window(), "i66-sync-flags.png");
    part<QPushButton>(view, s("batchFlagChip_--backup-dir"))->click();
    // Both the flag and its value must go, so that choosing the flag again does not bring back an
    // old value.
    EXPECT_FALSE(first(view).flags.contains(s("--backup-dir")));
    EXPECT_FALSE(first(view).flagValue(s("--backup-dir")));
    // Gives the event loop a turn before checking that the field is gone.
    QApplication::processEvents();
    EXPECT_FALSE(view->tabContent()->findChild<QLineEdit*>(s("batchFlagValue_--backup-dir")));
}

TEST_F(BatchOptionTabsTest, AStepsOwnFlagOutsideItsOperationStaysChoosable)
{
    BatchWorkspaceView* view = openWith(BatchStepType::deleteFolder, EditorTab::flags);
    // Writes the flag into the step directly, as a loaded job might hold it, instead of clicking a
    // chip.
    view->editStep(s("step1"), [](BatchEditorStep& step) {
        step.flags = { s("--checkers") };
        step.setFlagValue(s("--checkers"), s("16"));
    });
    // The chip must be there and checked because the step uses the flag; without it the user could
    // neither see nor remove the flag.
    QPushButton* chip = part<QPushButton>(view, s("batchFlagChip_--checkers"));
    ASSERT_TRUE(chip);
    EXPECT_TRUE(chip->isChecked());
    auto* value = part<QLineEdit>(view, s("batchFlagValue_--checkers"));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->placeholderText(), s("int"));
    EXPECT_EQ(value->text(), s("16"));
    // Deselecting clears the list of flags and the map of values together.
    chip->click();
    EXPECT_TRUE(first(view).flags.isEmpty());
    EXPECT_TRUE(first(view).flagValues.isEmpty());

    // Copy Folder: --track-renames typed there is not a sync.
    BatchWorkspaceView* copy = openWith(BatchStepType::copyFolder, EditorTab::flags);
    // The same flag gets a different warning here: on a copy the trouble is the operation itself,
    // not a delete mode.
    part<QPlainTextEdit>(copy, s("custom-step1"))->setPlainText(s("--track-renames"));
    EXPECT_EQ(part<TrackRenamesWarning>(copy, s("batchTrackRenamesWarning"))->lines(),
              QStringList({ textsOf(copy).trackRenamesNotSync() }));
    // An explicit false switches the flag off, so looking for the flag's name alone would warn
    // wrongly.
    part<QPlainTextEdit>(copy, s("custom-step1"))->setPlainText(s("--track-renames=false"));
    EXPECT_TRUE(part<TrackRenamesWarning>(copy, s("batchTrackRenamesWarning"))->lines().isEmpty());
}

TEST_F(BatchOptionTabsTest, TransferAndFilterRowsWriteTheStep)
{
    BatchWorkspaceView* view = openWith(BatchStepType::copyFolder, EditorTab::transfer);
    const AppLocalizations& l = textsOf(view);
    // These fields are named after their translated label and the step id, so the name is built
    // from the texts of the same view.
    auto* transfers = part<QLineEdit>(view, l.batchTransfers() + s("-step1"));
    ASSERT_TRUE(transfers);
    // Keys are sent one by one, as in real typing, and the step must hold the value without the
    // field being left.
    QTest::keyClicks(transfers, s("8"));
    EXPECT_EQ(first(view).transfers, s("8"));
    EXPECT_TRUE(part<QLabel>(view, s("batchBandwidthLimitNote")));

    // The tab content changes here, so the fields of the Filters tab are looked up afterwards.
    view->selectEditorTab(EditorTab::filters);
    auto* existing = part<QCheckBox>(view, s("batchExistingOnlyCheckbox"));
    ASSERT_TRUE(existing);
    existing->click();
    EXPECT_TRUE(first(view).existingOnly);
    auto* include = part<QLineEdit>(view, l.batchInclude() + s("-step1"));
    ASSERT_TRUE(include);
    QTest::keyClicks(include, s("*.jpg"));
    EXPECT_EQ(first(view).include, s("*.jpg"));

    // A sync has filters but no existing-only box.
    BatchWorkspaceView* sync = openWith(BatchStepType::sync, EditorTab::filters);
    // Searched without the part helper, because that one reports a missing widget as a failure and
    // here its absence is expected.
    EXPECT_FALSE(sync->tabContent()->findChild<QCheckBox*>(s("batchExistingOnlyCheckbox")));
    EXPECT_TRUE(sync->tabContent()->findChild<QWidget*>(s("batchFilterSection")));
}

TEST_F(BatchOptionTabsTest, TheCliPanelShowsAndCopiesTheMaskedLines)
{
    BatchWorkspaceView* view = openNew();
    // One remote is given without a colon and the other with one. Both must come out with a single
    // colon: gdrive:/Photos and s3:backup.
    view->editStep(s("step1"), [](BatchEditorStep& step) {
        step.srcRemote = s("gdrive");
        step.srcPath = s("/Photos");
        step.dstRemote = s("s3:");
        step.dstPath = s("backup");
        step.customFlags = s("--s3-secret-access-key hush");
    });
    BatchCliPanel* panel = view->cliPanel();
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->isExpanded());
    // The number of builds is noted first; a refresh of the collapsed panel must not raise it,
    // which spares the work while nobody sees the text.
    const int builds = panel->buildCount();
    view->refresh();
    EXPECT_EQ(panel->buildCount(), builds); // nothing built while collapsed

    // Copy works while collapsed.
    QGuiApplication::clipboard()->clear();
    // The clipboard was cleared just before, so the text read next can come from this click alone.
    panel->copyButton()->click();
    const QString copied = QGuiApplication::clipboard()->text();
    // Checks the beginning exactly, including the line continuation and the mask in place of the
    // value.
    EXPECT_TRUE(copied.startsWith(s("# Step 1: Copy Folder\nrclone copy \"gdrive:/Photos\" \"s3:backup\" \\\n  "
                                    "--s3-secret-access-key \"***\"\n# Error policy: stop\n")))
        << copied.toStdString();
    // The value must be missing from the whole text, not just from the line that was compared.
    EXPECT_FALSE(copied.contains(s("hush")));
    EXPECT_TRUE(notices().contains(s("CLI copied."))) << notices().join(u'|').toStdString();

    // A click on the header expands it; edits follow at once.
    QWidget* header = panel->findChild<QWidget*>(s("batchCliHeader"));
    ASSERT_TRUE(header);
    // Clicks near the left end of the header, halfway down. The same point is used below to
    // collapse the panel.
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(40, header->height() / 2));
    ASSERT_TRUE(panel->isExpanded());
    // Expanding shows the same masked text that was copied while the panel was collapsed.
    EXPECT_EQ(panel->previewText()->toPlainText(), copied);
    // The text is compared right after the edit with no event loop turn between, so the panel has
    // to update within the call.
    view->editStep(s("step1"), [](BatchEditorStep& step) { step.transfers = s("8"); });
    EXPECT_TRUE(panel->previewText()->toPlainText().contains(s("--transfers 8")));
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(40, header->height() / 2));
    EXPECT_FALSE(panel->isExpanded());
    EXPECT_TRUE(panel->previewText()->isHidden());
}

// The expanded panel replaces only the part of its text that changed: after
// every kind of edit it shows exactly the preview of the steps, with the
// caret and any selection back at the start.
TEST_F(BatchOptionTabsTest, TheExpandedCliPanelFollowsEveryKindOfEdit)
{
    BatchWorkspaceView* view = openNew();
    BatchCliPanel* panel = view->cliPanel();
    // The panel is expanded before the steps are added, so each of these additions already passes
    // through its update.
    panel->setExpanded(true);
    // Shell commands at i = 0 and 2 and syncs at i = 1 and 3 give five steps together with the one
    // already there.
    for (int i = 0; i < 4; ++i)
        view->addStep(i % 2 ? BatchStepType::sync : BatchStepType::shellCommand);
    QPlainTextEdit* text = panel->previewText();
    // The expected text is built afresh from the steps. An update that replaced too much or too
    // little would differ from it.
    ASSERT_EQ(text->toPlainText(), buildBatchCliPreview(view->steps()));

    BatchWorkspaceState* state = view->state();
    // Makes an edit that runs later in the loop. It captures by value, since the id and the
    // function passed in are gone by then.
    const auto change = [view](const char* id, std::function<void(BatchEditorStep&)> edit) {
        return [view, id, edit] { view->editStep(s(id), edit); };
    };
    // The edits run in this order on one workspace, each on the result of the one before. The
    // steps go from five to six with the addition, stay six through the changes and the move, and
    // end at four after two deletions. The two symbols share the first of their two UTF-16 units,
    // so a replaced part that began at the first differing unit would cut a symbol in half.
    const struct {
        const char* what;
        std::function<void()> edit;
    } edits[] = {
        { "a step added at the end", [view] { view->addStep(BatchStepType::copyFolder); } },
        { "the first step changed", change("step1", [](BatchEditorStep& step) { step.srcPath = s("/a"); }) },
        { "a middle step changed", change("step3", [](BatchEditorStep& step) { step.dstPath = s("x/y"); }) },
        { "a name with a symbol",
          change("step2", [](BatchEditorStep& step) { step.name = QString::fromUtf8("Sync \xF0\x9F\x98\x80"); }) },
        { "the symbol's second half changed",
          change("step2", [](BatchEditorStep& step) { step.name = QString::fromUtf8("Sync \xF0\x9F\x98\x81"); }) },
        { "a step moved", [state] { state->moveStep(4, 1); } },
        { "a middle step deleted", [state] { state->deleteStep(2, state->steps()[2]); } },
        { "the last step deleted",
          [state] { state->deleteStep(int(state->steps().size()) - 1, state->steps().last()); } },
    };
    for (const auto& edit : edits) {
        // Selects characters 3 to 20 before each edit. Without this the caret would already be at
        // 0 and the checks after the edit would prove nothing.
        QTextCursor selection(text->document());
        selection.setPosition(3);
        selection.setPosition(20, QTextCursor::KeepAnchor);
        text->setTextCursor(selection);
        edit.edit();
        // The loop goes on after a mismatch, and the label says which kind of edit caused it.
        EXPECT_EQ(text->toPlainText(), buildBatchCliPreview(view->steps())) << edit.what;
        EXPECT_EQ(text->textCursor().position(), 0) << edit.what;
        EXPECT_FALSE(text->textCursor().hasSelection()) << edit.what;
    }
}

TEST_F(BatchOptionTabsTest, SimulateTidiesTheInputsAndSaveRefusesAnEmptyEnabledSchedule)
{
    BatchWorkspaceView* view = openNew();
    const AppLocalizations& l = textsOf(view);
    view->titleField()->setText(s("Nightly"));
    BatchStepper* stepper = view->stepper();
    // The schedule's state shows in two places, the stepper's badge and the indicator button, and
    // both are checked from the start.
    EXPECT_EQ(stepper->scheduleBadge()->text(), s("OFF"));
    EXPECT_EQ(view->scheduleIndicator()->text(), l.batchNoSchedule());
    EXPECT_EQ(view->scheduleIndicator()->toolTip(), l.batchNoScheduleConfigured());

    // The indicator also leads to the schedule page, which then becomes the tab content. The cast
    // gives null if another page is there.
    view->scheduleIndicator()->click();
    auto* schedule = qobject_cast<BatchSchedulePage*>(view->tabContent());
    ASSERT_TRUE(schedule);
    EXPECT_FALSE(schedule->enableSwitch()->isChecked());
    // Visibility is asked relative to the page, so the answer does not depend on whether the
    // windows around it are shown.
    EXPECT_TRUE(schedule->findChild<QLabel*>(s("batchScheduleDescription"))->isVisibleTo(schedule));
    schedule->enableSwitch()->click();
    EXPECT_TRUE(view->scheduleEnabled());
    EXPECT_EQ(stepper->scheduleBadge()->text(), s("ON"));
    // Until a schedule has been simulated the summary says no more than that scheduling is
    // enabled.
    EXPECT_EQ(view->scheduleSummaryText(), l.batchScheduleEnabled());

    // Nothing typed: Save refuses, says why and stores nothing.
    awaitTask(BatchWorkspaceActions::save(view));
    EXPECT_TRUE(notices().contains(l.schedulingPleaseEnterValidValuesForScheduling()))
        << notices().join(u'|').toStdString();
    // Neither the view nor the database may know a job now: the id stays unset and the table stays
    // empty.
    EXPECT_FALSE(view->savedBatchJobId());
    EXPECT_TRUE(awaitTask(BatchJob::getAll()).isEmpty());

    // Typing leaves the summary alone; Simulate tidies and takes over.
    SchedulingWidget* scheduling = schedule->scheduling();
    // The text holds spaces and an empty item between two commas, the untidy input that Simulate
    // has to clean up.
    scheduling->minutesField()->setText(s(" 5, ,10"));
    EXPECT_EQ(view->scheduleSummaryText(), l.batchScheduleEnabled());
    scheduling->simulateButton()->click();
    // Simulate drops the empty item and the spaces, giving 5,10, and writes the result both to the
    // field and to the view's own copy.
    EXPECT_EQ(scheduling->minutesField()->text(), s("5,10"));
    EXPECT_EQ(view->scheduleFields().minutes, s("5,10"));
    EXPECT_EQ(view->scheduleSummaryText(), s("min: 5,10"));
    EXPECT_EQ(view->scheduleIndicator()->text(), s("min: 5,10"));
    const QList<QDateTime> runs = view->schedulePreview().nextRunTimes;
    // The list must not be empty, or the loop over the run times would pass without checking one.
    ASSERT_FALSE(runs.isEmpty());
    for (const QDateTime& run : runs)
        EXPECT_TRUE(run.time().minute() == 5 || run.time().minute() == 10) << run.toString().toStdString();
    shoot(view->window(), "i66-schedule.png");

    // A value that does not parse is refused too.
    scheduling->hoursField()->setText(s("25"));
    awaitTask(BatchWorkspaceActions::save(view));
    EXPECT_FALSE(view->savedBatchJobId());

    // Corrected without pressing Simulate again: the save has to take the hour from the field as
    // it now stands.
    scheduling->hoursField()->setText(s("2"));
    awaitTask(BatchWorkspaceActions::save(view));
    ASSERT_TRUE(view->savedBatchJobId());
    // Read back from the database, so the checks cover what was stored and not what the view still
    // holds.
    const std::optional<BatchJob> stored = awaitTask(BatchJob::get(*view->savedBatchJobId()));
    ASSERT_TRUE(stored);
    // The fallback is the opposite of the expected value, so an unset column fails here; the check
    // for the switched-off schedule uses 1 for the same reason.
    EXPECT_EQ(stored->scheduleEnabled.valueOr(0), 1);
    EXPECT_EQ(stored->scheduleMinutes.valueOr(QString()), s("5,10"));
    EXPECT_EQ(stored->scheduleHours.valueOr(QString()), s("2"));

    // Switched off, the fields stay and a save keeps them with 0.
    qobject_cast<BatchSchedulePage*>(view->tabContent())->enableSwitch()->click();
    // The indicator returns to its first text although the fields still hold 5,10 and 2.
    EXPECT_EQ(view->scheduleIndicator()->text(), l.batchNoSchedule());
    awaitTask(BatchWorkspaceActions::save(view));
    // Read by the same id after the second save: the switch is stored as 0 and the minutes are
    // kept, so the schedule can be enabled again without retyping.
    const std::optional<BatchJob> off = awaitTask(BatchJob::get(*view->savedBatchJobId()));
    EXPECT_EQ(off->scheduleEnabled.valueOr(1), 0);
    EXPECT_EQ(off->scheduleMinutes.valueOr(QString()), s("5,10"));
}

} // namespace
