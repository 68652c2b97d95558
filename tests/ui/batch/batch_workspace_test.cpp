// The batch workspace on a real job database file: what a new and a stored
// batch open with, a stored batch whose steps cannot be read, the question
// before unsaved changes are dropped, and the step strip and tab bar as the
// user works them (add, drop onto another node, delete, wheel, badges).
#include "ui/batch/batch_editor_tab_bar.h"
#include "ui/batch/batch_stepper.h"
#include "ui/batch/batch_suggestion_list.h"
#include "ui/batch/batch_workspace_dialog.h"
#include "ui/batch/batch_workspace_view.h"
#include "ui/batch/remote_text_field.h"
#include "ui/batch/variable_autocomplete_field.h"
#include "base/preferences.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/dialogs.h"
#include "db/job_database.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_en.h"
#include "l10n/localization_scope.h"
#include "l10n/texts.h"
#include "l10n/ui_language.h"

#include "support/await_task.h"
#include "support/temp_environment.h"
#include "support/text.h"

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Gives each test its own database and preferences and keeps the dialogs it opens in a list. Tests
// open a workspace with openNew or openStored, work on its view and then find the resulting
// question with questionShowing and answer it with press.
class BatchWorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Preferences::resetInstance();
        // The hooks capture the fixture, so they are valid only until TearDown clears them.
        // Nothing may ask for the database directory through them after that.
        JobDatabase::debugSupportDirectory = [this] { return environment.root() + QStringLiteral("/support"); };
        JobDatabase::debugDocumentsDirectory = [this] { return environment.root() + QStringLiteral("/documents"); };
        savedPresent = DialogPresenter::present.function();
        // Showing instead of running the dialog returns control to the test at once, which can
        // then press the dialog's buttons itself.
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
        // Dialogs that closed themselves have become null in the list and are passed over by
        // delete. The rest have to go before the page and before the database they work on is
        // closed.
        for (const QPointer<QDialog>& dialog : presented)
            delete dialog.data();
        delete page.data();
        DialogPresenter::present = savedPresent;
        awaitTask(JobDatabase::closeDatabase());
        JobDatabase::debugSupportDirectory = nullptr;
        JobDatabase::debugDocumentsDirectory = nullptr;
        Preferences::resetInstance();
    }

    // Writes a row straight into the file, as another program would.
    qint64 insertRaw(const QString& statement)
    {
        // Opening the database through JobDatabase first creates the file and its table. Without
        // this the insert below would find no batch_job table.
        awaitTask(JobDatabase::database());
        const QString path = JobDatabase::getDatabasePath() + u'/' + JobDatabase::kFileName;
        qint64 id = -1;
        {
            // A second connection under its own name, so it does not replace the connection
            // JobDatabase uses. The block around it destroys the QSqlDatabase and QSqlQuery
            // objects before removeDatabase; while one of them exists, Qt warns that the
            // connection is still in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("batchWorkspaceRaw"));
            db.setDatabaseName(path);
            EXPECT_TRUE(db.open());
            QSqlQuery query(db);
            EXPECT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
            // After a failed insert there is no valid id and the conversion gives 0, so a caller
            // can test for an id above 0.
            id = query.lastInsertId().toLongLong();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("batchWorkspaceRaw"));
        return id;
    }

    // Goes through the asynchronous path that loads the row by id, so awaitTask is needed. A
    // missing dialog is reported here and returned as null, and callers still assert before using
    // it.
    BatchWorkspaceDialog* openStored(std::optional<qint64> id)
    {
        const QPointer<BatchWorkspaceDialog> dialog
            = awaitTask(BatchWorkspaceDialog::showStored(QPointer<QWidget>(page), id, {}, {}));
        EXPECT_TRUE(dialog);
        return dialog.data();
    }

    // The defaults are source remote, source path, destination remote and destination path, in
    // this order. Without them the workspace opens with one step that has nothing filled in.
    BatchWorkspaceDialog* openNew(BatchWorkspaceDefaults defaults = {})
    {
        return BatchWorkspaceDialog::show(page, std::nullopt, {}, std::move(defaults));
    }

    // The newest visible dialog (other than the workspace) showing text.
    QDialog* questionShowing(const QString& text) const
    {
        // Searched from the end, because one test may open the same question several times and the
        // answered ones can remain in the list. Invisible ones are skipped for the same reason.
        for (auto it = presented.rbegin(); it != presented.rend(); ++it) {
            if (!*it || !(*it)->isVisible() || qobject_cast<BatchWorkspaceDialog*>(it->data()))
                continue;
            for (QLabel* label : (*it)->findChildren<QLabel*>())
                if (label->text().contains(text))
                    return *it;
        }
        return nullptr;
    }
    // Reports a failure when the label is not found but does not stop the test. The dialog must
    // not be null, so callers assert on it first.
    static void press(QDialog* dialog, const QString& label)
    {
        for (CustomFilledButton* button : dialog->findChildren<CustomFilledButton*>())
            if (button->label() == label) {
                button->click();
                return;
            }
        ADD_FAILURE() << "no button " << label.toStdString();
    }

    // A drop of node from onto node to, as a finished drag delivers it.
    static void dropNode(BatchStepper* stepper, int from, int to)
    {
        QMimeData mime;
        // The payload is the index of the dragged node as decimal digits, under the type the strip
        // uses for its own drags.
        mime.setData(BatchStepNode::dragMimeType(), QByteArray::number(from));
        BatchStepNode* target = stepper->nodes().at(to);
        const QPointF centre = QRectF(target->rect()).center();
        QDragEnterEvent enter(centre.toPoint(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // A node accepts a drag from any other node and refuses its own. The drop is sent in both
        // cases, so the target also has to ignore a drop of itself; in a real drag Qt would not
        // deliver one after a refusal.
        EXPECT_EQ(enter.isAccepted(), from != to);
        QDropEvent drop(centre, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    }

    TempEnvironment environment;
    QPointer<QWidget> page;
    QList<QPointer<QDialog>> presented;
    std::function<void(QDialog*)> savedPresent;
};

TEST_F(BatchWorkspaceTest, AStoredRowWithoutStepsOpensWithOneStepAndNothingToSave)
{
    // Only title and steps are given and the other columns keep their defaults, as in a row
    // written by a program that knows fewer of them. The empty array is readable, which sets this
    // case apart from the unreadable steps below.
    const qint64 id = insertRaw(s("insert into batch_job(title,stepsJson) values('t','[]')"));
    ASSERT_GT(id, 0);
    BatchWorkspaceDialog* dialog = openStored(id);
    ASSERT_TRUE(dialog);
    BatchWorkspaceView* view = dialog->view();
    // The editor needs at least one step to show, so an empty list gets a default Copy Folder
    // step. Adding it must not count as a change, or closing would ask about work the user never
    // did.
    ASSERT_EQ(view->steps().size(), 1);
    EXPECT_EQ(view->steps()[0].id, s("step1"));
    EXPECT_EQ(view->steps()[0].type, BatchStepType::copyFolder);
    EXPECT_EQ(view->title(), s("t"));
    EXPECT_EQ(view->savedBatchJobId(), id);
    EXPECT_EQ(view->risk(), TemplateRisk::medium);
    EXPECT_FALSE(view->hasChanges());
    // There is nothing to save yet: no change was made, and the added step still lacks its
    // remotes.
    EXPECT_FALSE(view->canSave());
    EXPECT_FALSE(view->errorBanner()->isVisible());
    // A stored batch opens with the template panel collapsed.
    EXPECT_TRUE(view->templatePanelCollapsed());

    // Closing without changes asks nothing.
    dialog->closeButton()->click();
    // The lambda holds its own QPointer, since closing may delete the dialog. Either a null
    // pointer or a hidden dialog means that it has closed.
    ASSERT_TRUE(QTest::qWaitFor([dialog = QPointer<BatchWorkspaceDialog>(dialog)] { return !dialog || !dialog->isVisible(); }));
}

TEST_F(BatchWorkspaceTest, StoredStepsThatCannotBeReadShowTheErrorAndBlockSaving)
{
    // Each case breaks at a different depth: text cut off in the middle, valid JSON that is not an
    // array, an unknown step type, and a parameter that is a number where text is needed. The
    // reason is a word the banner must contain.
    const struct {
        const char* stepsJson;
        const char* reason;
    } cases[] = {
        { "[{\"id\":\"a\",", "not valid JSON" },
        { "{\"id\":\"a\"}", "not a JSON array" },
        { "[{\"id\":\"a\",\"type\":\"teleport\",\"parameters\":{},\"order\":0}]", "teleport" },
        { "[{\"id\":\"a\",\"type\":\"mkdir\",\"parameters\":{\"remote\":1},\"order\":0}]", "remote" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stepsJson);
        // presented.size() grows by one with each dialog opened, which makes the titles differ.
        // Single quotes are doubled for SQL, and the blank after high checks that the stored risk
        // is trimmed when it is read.
        const qint64 id = insertRaw(QStringLiteral("insert into batch_job(title,stepsJson,risk) values('b%1','%2','high ')")
                                        .arg(presented.size())
                                        .arg(QString::fromUtf8(c.stepsJson).replace(u'\'', QStringLiteral("''"))));
        BatchWorkspaceDialog* dialog = openStored(id);
        ASSERT_TRUE(dialog);
        BatchWorkspaceView* view = dialog->view();
        ASSERT_TRUE(view->stepsUnreadable());
        EXPECT_TRUE(view->errorBanner()->isVisible());
        EXPECT_TRUE(view->errorBanner()->text().contains(s(c.reason))) << view->errorBanner()->text().toStdString();
        // The editor shows a default step in place of the steps it could not read. Because the
        // stored text is still in the row, saving has to stay blocked.
        EXPECT_EQ(view->steps().size(), 1);
        EXPECT_EQ(view->risk(), TemplateRisk::high);
        // Filled in completely and changed, it still cannot be saved.
        BatchEditorStep step = view->steps()[0];
        step.srcRemote = s("/a");
        step.dstRemote = s("/b");
        view->updateStep(0, step);
        view->titleField()->setText(s("renamed"));
        EXPECT_TRUE(view->hasChanges());
        // Both remotes are filled in and the title is changed, so the unreadable steps are the
        // only reason left for refusing. A save would put the editor's one step in the place of
        // the stored ones.
        EXPECT_FALSE(view->canSave());
    }
}

TEST_F(BatchWorkspaceTest, ANewBatchTakesTheDefaultsOnlyWithTheirRemotes)
{
    // The source has a path but an empty remote, the destination has both. A path means nothing
    // without its remote, so ignored/path is dropped while bucket/x is taken over.
    BatchWorkspaceDialog* dialog = openNew({ s(""), s("ignored/path"), s("s3"), s("bucket/x") });
    BatchWorkspaceView* view = dialog->view();
    ASSERT_EQ(view->steps().size(), 1);
    const BatchEditorStep& step = view->steps()[0];
    EXPECT_TRUE(step.srcRemote.isEmpty());
    EXPECT_TRUE(step.srcPath.isEmpty());
    EXPECT_EQ(step.dstRemote, s("s3"));
    EXPECT_EQ(step.dstPath, s("bucket/x"));
    // Defaults filled in by the application do not make the workspace the user's work: it still
    // counts as blank and has no changes.
    EXPECT_TRUE(view->isBlankWorkspace());
    EXPECT_EQ(view->jobDescription(), s("Custom workflow"));
    EXPECT_FALSE(view->savedBatchJobId());
    EXPECT_FALSE(view->hasChanges());
    // Typing a title and deleting it again leaves nothing to save.
    QTest::keyClicks(view->titleField(), s("ab"));
    EXPECT_TRUE(view->hasChanges());
    view->titleField()->clear();
    // Changes are judged by comparing with the starting state, not by remembering that something
    // was typed. The title goes from empty to \"ab\" and back to empty.
    EXPECT_FALSE(view->hasChanges());
}

TEST_F(BatchWorkspaceTest, ClosingAfterAnEditAsksBeforeDroppingIt)
{
    // A QPointer, because the last step of the test closes the dialog and may delete it.
    QPointer<BatchWorkspaceDialog> dialog = openNew();
    BatchWorkspaceView* view = dialog->view();
    view->addStep(BatchStepType::sleep);
    ASSERT_TRUE(view->hasChanges());
    const QString question = textsOf(view).batchUnsavedChangesMessage();

    // The close button asks; Cancel keeps everything.
    dialog->closeButton()->click();
    // No waiting is needed: the question is presented before the click returns.
    QDialog* ask = questionShowing(question);
    ASSERT_TRUE(ask);
    EXPECT_TRUE(dialog->isVisible());
    press(ask, textsOf(view).cancel());
    // The answer is handled by a coroutine that continues in the event loop. The next request to
    // close is made only after this flag has fallen, so that it opens a question of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isAskingToClose(); }));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(view->steps().size(), 2);

    // Escape (the desktop's click outside) and the window's close ask too.
    QTest::keyClick(dialog, Qt::Key_Escape);
    ask = questionShowing(question);
    ASSERT_TRUE(ask);
    press(ask, textsOf(view).cancel());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isAskingToClose(); }));
    // close() reports false because the close event is refused while the question is open. The
    // window stays visible and it is the answer that decides.
    EXPECT_FALSE(dialog->close());
    ask = questionShowing(question);
    ASSERT_TRUE(ask);
    EXPECT_TRUE(dialog->isVisible());

    // Discard closes.
    press(ask, textsOf(view).discardChanges());
    // Discard closes the dialog without a second question; the pointer may be null by then, so it
    // is tested first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }));
}

// Tab in a remote field with its suggestions open goes on to the path
// field: the path typed next is the path, and the remote stays.
TEST_F(BatchWorkspaceTest, TabFromAnOpenRemoteListGoesOnToThePath)
{
    QPointer<BatchWorkspaceDialog> dialog = openNew();
    ASSERT_TRUE(dialog);
    dialog->activateWindow();
    // Keyboard focus exists only in the active window, so without this wait the focus checks below
    // would depend on timing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.data()));
    BatchWorkspaceView* view = dialog->view();
    view->addStep(BatchStepType::copyFolder);
    view->selectStep(1);
    const QString id = view->steps()[1].id;
    // The inline fields are registered under a name with the step's id in it. The second step is
    // used here, so its id is read from the view instead of being assumed.
    auto* remote = qobject_cast<BatchSuggestionLineEdit*>(view->inlineField(s("remote-Source-") + id));
    ASSERT_TRUE(remote);
    remote->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([remote] { return remote->hasFocus(); }));
    // Typing opens the suggestion list, which is the situation under test: Tab must leave the
    // field and not stay caught in the list.
    QTest::keyClicks(remote, s("local"));
    // Sent to whichever widget has the focus, as a keyboard would, instead of to the remote field
    // directly.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QApplication::processEvents();
    QWidget* next = QApplication::focusWidget();
    ASSERT_NE(next, remote);
    QTest::keyClicks(next, s("docs"));
    QApplication::processEvents();
    // If Tab had stayed in the remote field, the second text would have ended up there, giving
    // \"localdocs\" and an empty path.
    EXPECT_EQ(view->steps()[1].srcRemote, s("local"));
    EXPECT_EQ(view->steps()[1].srcPath, s("docs"));
}

// Escape in a step field closes the field's suggestion list, and with no
// list open it does nothing: the workspace neither asks nor closes.
TEST_F(BatchWorkspaceTest, EscapeInAStepFieldClosesOnlyItsSuggestions)
{
    QPointer<BatchWorkspaceDialog> dialog = openNew();
    ASSERT_TRUE(dialog);
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.data()));
    BatchWorkspaceView* view = dialog->view();
    view->addStep(BatchStepType::copyFolder);
    view->selectStep(1);
    // The added step is an unsaved change. This matters for the checks below: an Escape that got
    // through to the dialog would now open the question and be noticed.
    ASSERT_TRUE(view->hasChanges());
    auto* remote = qobject_cast<BatchSuggestionLineEdit*>(view->inlineField(s("remote-Source-") + view->steps()[1].id));
    ASSERT_TRUE(remote);
    remote->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([remote] { return remote->hasFocus(); }));
    // One row is put in by hand, so the list is open whatever remotes are configured on the
    // machine.
    remote->showRows({ { s("gdrive"), QString(), false } });
    ASSERT_TRUE(remote->isPopupShown());
    const QString question = textsOf(view).batchUnsavedChangesMessage();

    // The first Escape is used up by the open list. The second finds no list and must stop at the
    // field as well, leaving the focus where it was.
    QTest::keyClick(remote, Qt::Key_Escape);
    EXPECT_FALSE(remote->isPopupShown());
    QTest::keyClick(remote, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(questionShowing(question));
    EXPECT_FALSE(dialog->isAskingToClose());
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), remote);
}

// The strip is built once: an added or deleted step adds or removes the last
// node, the other nodes stay the same widgets, and typing in the job name
// draws none of them again.
TEST_F(BatchWorkspaceTest, TheStripKeepsItsNodesWhenStepsComeAndGo)
{
    BatchWorkspaceDialog* dialog = openNew({ s("/src"), s(""), s("/dst"), s("") });
    BatchWorkspaceView* view = dialog->view();
    BatchStepper* stepper = view->stepper();
    // The count at the start is the reference: later checks demand the same number, so a strip
    // that rebuilt itself completely would be found even if it looked right.
    const int builds = stepper->rebuildCount();
    const QPointer<BatchStepNode> first = stepper->nodes().value(0);
    for (int i = 0; i < 4; ++i)
        view->addStep(BatchStepType::mkdir);
    ASSERT_EQ(stepper->nodes().size(), 5);
    EXPECT_EQ(stepper->nodes().first(), first.data());
    EXPECT_EQ(stepper->rebuildCount(), builds);
    // Four steps added to the first give nodes 0 to 4. This last one is remembered because it is
    // the widget expected to go, whichever step is deleted.
    const QPointer<BatchStepNode> last = stepper->nodes().last();
    EXPECT_EQ(view->selectedStepIndex(), 4);
    EXPECT_TRUE(QTest::qWaitFor([&] { return last && last->isVisible(); }));

    view->titleField()->setText(s("Nightly"));
    EXPECT_EQ(stepper->rebuildCount(), builds);

    QPointer<BatchWorkspaceView> viewPtr(view);
    // The deletion starts at once and stops at its question, so the task is kept and awaited only
    // after the button is pressed. Awaiting it here would wait for an answer that nobody gives.
    auto deletion = BatchWorkspaceView::deleteStepAt(viewPtr, 1);
    QDialog* ask = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (ask = questionShowing(s("\"Mkdir\""))) != nullptr; }));
    press(ask, textsOf(view).delete_());
    EXPECT_TRUE(awaitTask(std::move(deletion)));
    ASSERT_EQ(stepper->nodes().size(), 4);
    // Step 1 was deleted, yet the first node is the same widget and the last one goes: the nodes
    // stay in place and take over the texts of the steps that moved up.
    EXPECT_EQ(stepper->nodes().first(), first.data());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !last; })) << "the last node goes";
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(stepper->nodes()[i]->nameText(), view->steps()[i].name);
    EXPECT_EQ(stepper->rebuildCount(), builds);
}

TEST_F(BatchWorkspaceTest, TheStripAddsMovesAndDeletesStepsAndTheirReferencesFollow)
{
    BatchWorkspaceDialog* dialog = openNew({ s("/src"), s(""), s("/dst"), s("") });
    BatchWorkspaceView* view = dialog->view();
    BatchStepper* stepper = view->stepper();
    view->addStep(BatchStepType::mkdir);
    view->addStep(BatchStepType::shellCommand);
    ASSERT_EQ(stepper->nodes().size(), 3);
    // A newly added step is selected, here the third one at index 2. Its id is counted from 1 and
    // its order from 0.
    EXPECT_EQ(view->selectedStepIndex(), 2);
    EXPECT_EQ(view->steps()[2].id, s("step3"));
    EXPECT_EQ(view->steps()[2].order, 2);

    BatchEditorStep shell = view->steps()[2];
    // Both references name earlier steps, step1 for the copy and step2 for the mkdir, so the step
    // has no issue yet. After the move below one of them points forward.
    shell.shellCommand = s("ls {{step1.dst_path}} {{step2.full_path}}");
    view->updateStep(2, shell);
    EXPECT_EQ(view->stepIssues(2).total(), 0);

    // A node refuses its own drop; a drop on another moves the step there.
    dropNode(stepper, 2, 2);
    EXPECT_EQ(view->steps()[2].name, s("Shell Command"));
    // Moves the copy step behind the other two: copy, mkdir, shell becomes mkdir, shell, copy. The
    // ids are given out again by position, so copy turns from step1 into step3 and mkdir from
    // step2 into step1.
    dropNode(stepper, 0, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->steps()[2].name == s("Copy Folder"); }));
    // The references follow the steps and not the numbers, so the command still means the same two
    // steps. The selection also stays with the shell step, whose index went from 2 to 1.
    EXPECT_EQ(view->steps()[1].shellCommand, s("ls {{step3.dst_path}} {{step1.full_path}}"));
    EXPECT_EQ(view->selectedStepIndex(), 1);
    EXPECT_EQ(stepper->nodes()[1]->nameText(), s("Shell Command"));
    // The shell step now refers to a later step: its node shows it.
    EXPECT_EQ(view->stepIssues(1).total(), 1);
    EXPECT_FALSE(stepper->nodes()[1]->issueBadge()->isHidden());
    EXPECT_EQ(stepper->nodes()[1]->issueBadge()->text(), s("1"));
    EXPECT_EQ(stepper->nodes()[1]->issueBadge()->toolTip(), textsOf(view).batchConfigurationIssuesFound(1));

    // Deleting the mkdir step names the shell step in the question and the
    // reference stops naming any step.
    QPointer<BatchWorkspaceView> viewPtr(view);
    // Index 0 is the mkdir step after the move. The shell step refers to it, so the question must
    // name that step before anything is deleted.
    auto deletion = BatchWorkspaceView::deleteStepAt(viewPtr, 0);
    QDialog* ask = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (ask = questionShowing(s("\"Mkdir\""))) != nullptr; }));
    bool named = false;
    for (QLabel* label : ask->findChildren<QLabel*>())
        named = named || label->text().contains(s("step2 (Shell Command)"));
    EXPECT_TRUE(named);
    press(ask, textsOf(view).delete_());
    EXPECT_TRUE(awaitTask(std::move(deletion)));
    ASSERT_EQ(view->steps().size(), 2);
    // Copy moved up from step3 to step2 and its reference with it. The reference to the deleted
    // step is marked deleted_step1, because a plain step1 would now mean the shell step itself.
    EXPECT_EQ(view->steps()[0].shellCommand, s("ls {{step2.dst_path}} {{deleted_step1.full_path}}"));
    EXPECT_EQ(view->steps()[0].id, s("step1"));
    // The selected index stays 1, which is the Copy Folder step now that the shell step has moved
    // to 0.
    EXPECT_EQ(view->selectedStepIndex(), 1);

    // Cancel deletes nothing; the last step cannot go.
    auto refused = BatchWorkspaceView::deleteStepAt(viewPtr, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (ask = questionShowing(s("\"Copy Folder\""))) != nullptr; }));
    press(ask, textsOf(view).cancel());
    EXPECT_FALSE(awaitTask(std::move(refused)));
    EXPECT_EQ(view->steps().size(), 2);
    // Index 5 is outside the two remaining steps. The result is false without a question, or
    // awaitTask would be left waiting for an answer.
    EXPECT_TRUE(awaitTask(BatchWorkspaceView::deleteStepAt(viewPtr, 5)) == false);
}

// In Spanish and in German the step kinds keep their fixed English texts
// (the picker's labels, a new step's name and description, the card's tag,
// the operation selector and the explanation under it), and so do the
// remote field's error and the descriptions of the variable suggestions;
// the variable check's messages speak the interface language.
TEST_F(BatchWorkspaceTest, StepPickerCardAndValidationSpeakTheInterfaceLanguage)
{
    const AppLocalizationsEn en;
    // Restores the language on every way out, including a failed ASSERT in the loop. The language
    // is shared by the whole process, so later tests would otherwise see German or Spanish texts.
    const auto backToEnglish = qScopeGuard([] { LocalizationScope::instance().applyUiLanguage(0); });
    for (const UILanguage language : { UILanguage::spanish, UILanguage::german }) {
        SCOPED_TRACE(int(language));
        LocalizationScope::instance().applyUiLanguage(int(language));
        const AppLocalizations& l = textsOf();
        // Makes sure that the language really changed. Without this, comparing translated with
        // English texts further down would say nothing.
        ASSERT_NE(l.batchAddStep(), en.batchAddStep());
        BatchWorkspaceDialog* dialog = openNew();
        ASSERT_TRUE(dialog);
        BatchWorkspaceView* view = dialog->view();

        // Suspended until a kind is chosen in the picker. It is awaited after the click on Sync,
        // when the step has been chosen.
        auto adding = BatchWorkspaceView::promptAddStep(QPointer<BatchWorkspaceView>(view));
        QPointer<QDialog> picker;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (const QPointer<QDialog>& shown : presented)
                if (shown && shown->isVisible() && shown->objectName() == s("batchAddStepDialog"))
                    picker = shown;
            return picker != nullptr;
        }));
        QStringList offered;
        // Gives the picker a turn to lay itself out, as the button widths are compared with their
        // size hints next.
        QApplication::processEvents();
        for (const QPushButton* button : picker->findChildren<QPushButton*>()) {
            offered << button->text();
            // Each label shows whole.
            EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
        }
        for (const char* label : { "Mkdir", "Copy Folder", "Sync", "Rmdirs", "Shell Command" })
            EXPECT_TRUE(offered.contains(s(label))) << label;
        EXPECT_TRUE(offered.contains(l.cancel()));
        auto* sync = picker->findChild<QPushButton*>(s("batchAddStep_sync"));
        ASSERT_TRUE(sync);
        sync->click();
        awaitTask(std::move(adding));
        ASSERT_EQ(view->steps().size(), 2);
        EXPECT_EQ(view->steps()[1].name, s("Sync"));
        EXPECT_EQ(view->steps()[1].description, s("Synchronize destination with source."));
        view->selectStep(1);
        auto* explanation = view->tabContent()->findChild<QLabel*>(s("batchOperationExplanation"));
        ASSERT_TRUE(explanation);
        EXPECT_EQ(explanation->text(),
                  s("Sync a directory from source remote to destination remote. Makes source and dest identical, "
                    "modifying destination only. Deletes files from destination if not in source. Can cause data "
                    "loss. Supports filters. Duplicate objects are not handled."));
        auto* selector = view->tabContent()->findChild<QComboBox*>(s("batchOperationSelector"));
        ASSERT_TRUE(selector);
        EXPECT_EQ(selector->currentText(), s("Sync"));
        EXPECT_EQ(selector->itemText(selector->count() - 1), s("Shell Command"));

        // The card: the step's name and its kind's tag.
        BatchStepNode* card = view->stepper()->nodes().value(1);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->nameText(), s("Sync"));
        auto* tag = card->findChild<QLabel*>(s("batchStepNodeTag"));
        ASSERT_TRUE(tag);
        EXPECT_EQ(tag->text(), s("Sync"));

        // A remote that is not configured and three bad variables, typed.
        RemoteTextField* remote = nullptr;
        VariableAutocompleteField* path = nullptr;
        // The view can hold fields that are not on show, so the first visible one is taken. For
        // the selected Sync step that is an empty field the test can type into.
        for (RemoteTextField* field : view->findChildren<RemoteTextField*>())
            if (!remote && field->isVisible())
                remote = field;
        for (VariableAutocompleteField* field : view->findChildren<VariableAutocompleteField*>())
            if (!path && field->isVisible())
                path = field;
        ASSERT_TRUE(remote && path);
        remote->lineEdit()->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(remote->lineEdit(), s("nowhere"));
        EXPECT_EQ(remote->errorLabel()->text(), s("Remote \"nowhere\" is not configured"));
        const QString first = view->steps()[0].id;
        path->lineEdit()->setFocus(Qt::OtherFocusReason);
        // Three faults in one text: step9 is not an earlier step, the first step has no output
        // called nope, and {{nope}} has no dot between a step and an output. The open {{ at the
        // end brings up the suggestions that are checked below.
        QTest::keyClicks(path->lineEdit(), s("{{step9.x}} {{") + first + s(".nope}} {{nope}} {{"));
        const QString errors = path->errorLabel()->text();
        const QStringList translated { l.batchVarStepNotEarlier(s("step9")), l.batchVarNoSuchOutput(first, s("nope")),
                                       l.batchVarInvalidSyntax() };
        const QStringList english { en.batchVarStepNotEarlier(s("step9")), en.batchVarNoSuchOutput(first, s("nope")),
                                    en.batchVarInvalidSyntax() };
        for (qsizetype i = 0; i < translated.size(); ++i) {
            // The two languages must differ for each message; otherwise finding the translated
            // text and not the English one could not both hold.
            EXPECT_NE(translated[i], english[i]);
            EXPECT_TRUE(errors.contains(translated[i])) << errors.toStdString();
            EXPECT_FALSE(errors.contains(english[i])) << errors.toStdString();
        }
        QStringList described;
        for (const VarSuggestion& suggestion : path->suggestions())
            described << suggestion.description;
        // Four general variables and then one entry for the only earlier step, the Copy Folder
        // step. The Sync step being edited does not offer its own outputs.
        EXPECT_EQ(described, (QStringList { s("Today (yyyy-MM-dd)"), s("Now (HH-mm-ss)"),
                                            s("Now (yyyy-MM-dd_HH-mm-ss)"), s("Batch start time"),
                                            s("Copy Folder outputs") }));

        // A name that is its kind's default follows a change of kind; a name
        // of the user's own stays.
        view->selectStep(0);
        // The first step still has its default name \"Copy Folder\", so it becomes \"Move\"
        // together with the kind. After the rename to \"Nightly photos\" the change to check
        // leaves the name alone.
        view->changeOperation(BatchStepType::move);
        EXPECT_EQ(view->steps()[0].name, s("Move"));
        BatchEditorStep renamed = view->steps()[0];
        renamed.name = s("Nightly photos");
        view->updateStep(0, renamed);
        view->changeOperation(BatchStepType::check);
        EXPECT_EQ(view->steps()[0].name, s("Nightly photos"));
    }
}

TEST_F(BatchWorkspaceTest, TabsFollowTheStepAndCarryTheirIssues)
{
    BatchWorkspaceDialog* dialog = openNew();
    BatchWorkspaceView* view = dialog->view();
    BatchEditorTabBar* tabs = view->tabBar();
    // A new copy folder step lacks both remotes.
    ASSERT_EQ(tabs->pills().size(), 6);
    EXPECT_EQ(tabs->pill(EditorTab::basic)->badge()->text(), s("2"));
    EXPECT_FALSE(tabs->pill(EditorTab::basic)->badge()->isHidden());

    BatchEditorStep step = view->steps()[0];
    step.srcRemote = s("/a");
    step.dstRemote = s("/b");
    // --backup-dir is chosen without a value and the filter names step9, which does not exist.
    // That puts one issue on the Flags tab and one on Filters, while the two remotes clear the 2
    // on Basic.
    step.flags = { s("--backup-dir") };
    step.include = s("{{step9.x}}");
    view->updateStep(0, step);
    EXPECT_TRUE(tabs->pill(EditorTab::basic)->badge()->isHidden());
    EXPECT_EQ(tabs->pill(EditorTab::flags)->badge()->text(), s("1"));
    EXPECT_EQ(tabs->pill(EditorTab::filters)->badge()->text(), s("1"));
    EXPECT_TRUE(tabs->pill(EditorTab::transfer)->badge()->isHidden());

    // Filters chosen on the copy step; a mkdir step shows Basic, and the
    // copy step shows Filters again.
    view->selectEditorTab(EditorTab::filters);
    EXPECT_TRUE(tabs->pill(EditorTab::filters)->isShown());
    view->addStep(BatchStepType::sleep);
    // Adding the sleep step selects it, and a sleep step has only the Basic tab. Six tabs for a
    // copy step, one for sleep and four for a shell command show that the bar follows the kind of
    // step.
    ASSERT_EQ(tabs->pills().size(), 1);
    EXPECT_EQ(tabs->pills()[0]->labelText(), textsOf(view).batchTabBasic());
    EXPECT_EQ(view->shownEditorTab(), EditorTab::basic);
    view->addStep(BatchStepType::shellCommand);
    EXPECT_EQ(tabs->pills().size(), 4);
    view->selectStep(0);
    // The choice of Filters survived two steps that could not show it, so the shown tab is worked
    // out from the chosen one for each step and does not overwrite it.
    EXPECT_EQ(view->shownEditorTab(), EditorTab::filters);
    EXPECT_EQ(view->editorTabIndex(), int(EditorTab::filters));
    EXPECT_EQ(view->tabContent()->objectName(), s("batchTabContent_filters"));

    // The schedule node hides the tab header.
    view->stepper()->scheduleNode()->click();
    // Index 3 is one past the last of the three steps and stands for the schedule node. There is
    // no current step then, so code using currentStep has to expect null.
    EXPECT_EQ(view->selectedStepIndex(), 3);
    EXPECT_FALSE(view->currentStep());
    EXPECT_TRUE(view->tabBar()->isHidden() || !view->tabBar()->isVisibleTo(view));
    EXPECT_EQ(view->tabContent()->objectName(), s("batchScheduleSection"));
}

TEST_F(BatchWorkspaceTest, TheStripScrollsSidewaysWithTheWheelAndShowsItsEdges)
{
    BatchWorkspaceDialog* dialog = openNew();
    BatchWorkspaceView* view = dialog->view();
    for (int i = 0; i < 12; ++i)
        view->addStep(BatchStepType::mkdir);
    BatchStepper* stepper = view->stepper();
    QScrollBar* bar = stepper->horizontalScrollBar();
    // The scroll range is only known once the strip has been laid out; until then the maximum can
    // be 0 and each later value would stay at 0.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0; }));
    bar->setValue(0);
    EXPECT_FALSE(stepper->canScrollBack());
    EXPECT_TRUE(stepper->canScrollForward());

    // A turn over the strip (nodes pass wheel events up to its viewport).
    const auto turn = [&](QPoint angle) {
        QWidget* viewport = stepper->viewport();
        // The pixel delta is empty, so only the angle delta counts, as with an ordinary mouse
        // wheel. One notch is 120.
        QWheelEvent wheel(QPointF(5, 5), viewport->mapToGlobal(QPointF(5, 5)), QPoint(), angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    };
    turn(QPoint(0, -120)); // a vertical turn scrolls sideways
    // The value moves against the delta: 0 - (-120) = 120.
    EXPECT_EQ(bar->value(), 120);
    EXPECT_TRUE(stepper->canScrollBack());
    turn(QPoint(120, -120)); // the horizontal delta wins
    // The horizontal delta of 120 gives 120 - 120 = 0. Had the vertical -120 been used, the strip
    // would have moved on from 120 instead.
    EXPECT_EQ(bar->value(), 0);
    turn(QPoint(0, 120)); // at the start it stays there
    EXPECT_EQ(bar->value(), 0);
    turn(QPoint(0, -100000));
    // A huge turn ends at the maximum, just as the turn before it stopped at 0. At this end only
    // scrolling back is possible.
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_FALSE(stepper->canScrollForward());
}

TEST_F(BatchWorkspaceTest, TheLayoutIsCompactBelowItsWidths)
{
    // The view is used without its dialog, so its width can be set freely and does not pass
    // through the dialog's size limits.
    BatchWorkspaceView view(std::nullopt, {}, {});
    view.show();
    // The limit depends on the template panel. Collapsed, the layout turns compact somewhere
    // between 990 and 1100; with the panel open, between 1100 and 1300. The width 1100 is tried in
    // both states to show the difference.
    const struct {
        int width;
        bool collapsed;
        bool compact;
    } cases[] = { { 990, true, true }, { 1100, true, false }, { 1100, false, true }, { 1300, false, false } };
    for (const auto& c : cases) {
        view.setTemplatePanelCollapsed(c.collapsed);
        view.resize(c.width, 800);
        EXPECT_EQ(view.isCompactLayout(), c.compact) << c.width << " " << c.collapsed;
        // The narrow strip stands in for the collapsed panel only in the wide layout. In the
        // compact one neither of them is shown while the panel is collapsed.
        EXPECT_EQ(view.templateStrip()->isVisible(), !c.compact && c.collapsed);
        EXPECT_EQ(view.templatePanel()->isVisible(), !c.collapsed);
    }
    // The panel state of a new batch is kept in the preferences.
    EXPECT_EQ(Preferences::instance().getBool(s("batch_template_panel_collapsed")), false);
    // The three results show the bounds: the height is kept between 700 and 980, the width does
    // not fall below 980, and a wide window gives 1180 or 1460 depending on the flag. In the last
    // case 800 - 48 = 752 is the height, which lies within the bounds.
    EXPECT_EQ(BatchWorkspaceDialog::sizeFor(QSize(1600, 1200), true), QSize(1180, 980));
    EXPECT_EQ(BatchWorkspaceDialog::sizeFor(QSize(1600, 600), false), QSize(1460, 700));
    EXPECT_EQ(BatchWorkspaceDialog::sizeFor(QSize(800, 800), false), QSize(980, 752));
}

// Above the editor the template list keeps only a share of the height: the
// step editor gets the larger part at the default window size, and the list
// keeps room for its search, categories and a card on a low workspace.
TEST_F(BatchWorkspaceTest, TheStepEditorKeepsTheLargerShareUnderTheTemplateList)
{
    BatchWorkspaceView view(std::nullopt, {}, {});
    view.show();
    view.setTemplatePanelCollapsed(false);
    QScrollArea* editor = view.findChild<QScrollArea*>(s("batchEditorScroll"));
    ASSERT_TRUE(editor);
    // A 1280 x 800 window's dialog (1232 x 752) without its header, the
    // highest dialog, then the lowest.
    for (const QSize size : { QSize(1232, 704), QSize(1232, 932), QSize(1000, 652) }) {
        view.resize(size);
        // The heights below are read from the laid-out widgets, so the resize has to be processed
        // first.
        QApplication::processEvents();
        ASSERT_TRUE(view.isCompactLayout()) << size.height();
        // Only from a height of 704 must the editor be the larger part. At 652 the two minimums,
        // 160 for the list and 150 for the editor, matter more than the share.
        if (size.height() >= 704) {
            EXPECT_GT(editor->height(), view.templatePanel()->height()) << size.height();
        }
        EXPECT_GE(view.templatePanel()->height(), 160) << size.height();
        EXPECT_GE(editor->height(), 150) << size.height();
    }
}

// Saves a picture of a three-step workspace when CIRRODESK_BATCH_SCREENSHOT
// names a file (run under a real display server to look at it).
TEST_F(BatchWorkspaceTest, ThreeStepScreenshot)
{
    page->resize(1400, 950);
    BatchWorkspaceDialog* dialog = openNew({ s("gdrive"), s("Photos"), s("/backup"), s("photos") });
    BatchWorkspaceView* view = dialog->view();
    view->titleField()->setText(s("Nightly photos"));
    view->addStep(BatchStepType::filelist);
    view->addStep(BatchStepType::shellCommand);
    BatchEditorStep shell = view->steps()[2];
    // One reference is to the file list step before it and one to a step4 that does not exist, so
    // the picture also shows a node with an issue badge.
    shell.shellCommand = s("echo {{step2.file_count}} {{step4.x}}");
    view->updateStep(2, shell);
    view->selectStep(0);
    // Checked whether or not a picture is wanted, so the test still builds the workspace and
    // verifies its three nodes when the variable is not set.
    ASSERT_EQ(view->stepper()->nodes().size(), 3);
    const QString target = qEnvironmentVariable("CIRRODESK_BATCH_SCREENSHOT");
    if (!target.isEmpty()) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        EXPECT_TRUE(dialog->grab().save(target));
    }
}

} // namespace
