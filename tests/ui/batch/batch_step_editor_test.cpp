// The step editor's Basic, Error Policy and Output tabs in a real batch
// workspace, driven with key and mouse events: the variable suggestions of
// the path fields, the remote names of the remote fields, the operation
// selector, the number fields and the Select buttons.
#include "ui/batch/batch_step_sections.h"
#include "ui/batch/batch_suggestion_list.h"
#include "ui/batch/batch_workspace_view.h"
#include "ui/batch/remote_text_field.h"
#include "ui/batch/variable_autocomplete_field.h"
#include "ui/explorer/google_photos_notices.h"
#include "base/preferences.h"
#include "batch/batch_output_vars.h"
#include "platform/linux_platform.h"
#include "remotes/fetch_remote_list.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"

#include <QFile>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Matches the browser callback once its first two arguments are bound, so the one left to the
// editor is the widget pointer. The answer is a by-value parameter, so the coroutine frame holds
// its own copy of it.
QCoro::Task<std::optional<BrowsedEntry>> stepEditorFakeBrowse(std::optional<BrowsedEntry> answer, int* calls,
                                                              QPointer<QWidget>)
{
    // Counted before the answer is returned, so a test can wait on the counter even when the
    // answer is empty and the step does not change.
    ++*calls;
    co_return answer;
}

// Fills just the remote and the path of the item; the other members keep their defaults.
BrowsedEntry stepEditorEntry(const char* remote, const char* path)
{
    BrowsedEntry entry;
    entry.item.remote = s(remote);
    entry.item.path = s(path);
    return entry;
}

// An empty result means a closed list. The popup is asked for its rows only while it is shown, so
// rows left over from an earlier opening are not reported.
QStringList stepEditorRowTexts(const BatchSuggestionLineEdit* field)
{
    QStringList texts;
    if (field->isPopupShown())
        for (const SuggestionRow& row : field->popup()->rows())
            texts.append(row.chip);
    return texts;
}

// Holds one top-level page with one workspace in it. The page is the parent of the workspace, so
// deleting the page ends both. Tests swap the workspace through newView() or setSteps(), after
// which field pointers taken from the old one must not be used.
class BatchStepEditorTest : public ::testing::Test {
protected:
    // The preferences are reset before the workspace is built, so it starts without the state of
    // an earlier test. The page is 1500 wide, which gives the wide layout; a width of 1100 gives
    // the compact one.
    void SetUp() override
    {
        Preferences::resetInstance();
        page = new QWidget;
        page->resize(1500, 1000);
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        newView();
        page->show();
        page->activateWindow();
        // A widget reports hasFocus() only in the active window, so the focus checks depend on
        // this. A fatal failure here keeps the test body from running, while TearDown still runs.
        ASSERT_TRUE(QTest::qWaitForWindowActive(page, 30000));
        browseCalls = 0;
    }
    void TearDown() override
    {
        // Takes the workspace with it as its child, before the preferences are reset under it.
        delete page.data();
        Preferences::resetInstance();
    }

    // A new workspace in the page, in place of the last one.
    void newView()
    {
        // Harmless on the first call, when the pointer is still null. Deleting the widget also
        // takes it out of the page's layout, so the new one does not share the room with it.
        delete view.data();
        view = new BatchWorkspaceView(std::nullopt, {}, {}, page);
        page->layout()->addWidget(view);
        // A child created under a page that is already visible starts hidden. Showing it here
        // makes isVisible() checks and focus work without waiting for the event loop.
        view->show();
    }

    // A new batch of steps of these types, ids step1.., with the step at
    // index selected on the tab.
    void setSteps(std::initializer_list<BatchStepType> types, int index, EditorTab tab = EditorTab::basic)
    {
        // A new workspace already holds one step. The first type therefore overwrites that step
        // and the rest are appended: { mkdir, copyFolder, copyFolder } gives step1, step2 and
        // step3 with no spare step in front.
        newView();
        bool first = true;
        for (BatchStepType type : types) {
            if (first) {
                BatchEditorStep step = BatchEditorStep::fromType(type);
                // The id of the existing step is kept, because the field keys end in it, as in
                // "path-Source-step1".
                step.id = view->steps()[0].id;
                view->updateStep(0, step);
                first = false;
            } else {
                view->addStep(type);
            }
        }
        view->selectStep(index);
        view->selectEditorTab(tab);
    }

    // Finds an editor field by its key and casts it to T. A missing field or a wrong type is
    // recorded as a non-fatal failure and gives null, so callers that go on to use the result
    // assert on it themselves.
    template<typename T = QLineEdit>
    T* field(const QString& key) const
    {
        auto* widget = qobject_cast<T*>(view->inlineField(key));
        EXPECT_TRUE(widget) << key.toStdString();
        return widget;
    }
    BatchSuggestionLineEdit* suggestionField(const QString& key) const
    {
        return field<BatchSuggestionLineEdit>(key);
    }
    // Waits until the focus has really arrived. The assertion is fatal for this helper alone: it
    // returns from here, and the calling test carries on after the recorded failure.
    static void focus(QWidget* widget)
    {
        widget->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([widget] { return widget->hasFocus(); }, 30000));
    }
    // Selects everything in the field and types text over it.
    static void retype(QLineEdit* line, const QString& text)
    {
        // The focus comes first, then the selection, so the first key replaces the old text. The
        // keys arrive one by one and each edit is handled by itself: typing "100" passes through
        // "1" and "10".
        focus(line);
        line->selectAll();
        QTest::keyClicks(line, text);
    }
    // Dereferences without a check, so a step must be selected. Call it again after a change
    // instead of keeping the reference across it.
    const BatchEditorStep& current() const { return *view->currentStep(); }
    // Picks a Select button of the current tab by its place among the tab's children. For a copy
    // step 0 is the source and 1 the destination; an index out of range fails the test and gives
    // null.
    QPushButton* selectButton(int index) const
    {
        const QList<QPushButton*> buttons = view->tabContent()->findChildren<QPushButton*>(s("batchSelectButton"));
        EXPECT_LT(index, buttons.size());
        return index < buttons.size() ? buttons[index] : nullptr;
    }

    // Guarded pointers: they turn null when the widget is deleted, also when that happens through
    // its parent.
    QPointer<QWidget> page;
    QPointer<BatchWorkspaceView> view;
    int browseCalls = 0;
};

TEST_F(BatchStepEditorTest, VariableSuggestionsFollowTheTypingAndTheKeysWithoutTakingTheFocus)
{
    // Index 2 selects step3, which has two steps before it whose outputs it can refer to.
    setSteps({ BatchStepType::mkdir, BatchStepType::copyFolder, BatchStepType::copyFolder }, 2);
    BatchSuggestionLineEdit* path = suggestionField(s("path-Source-step3"));
    ASSERT_TRUE(path);
    focus(path);

    // Two braces open a variable. With nothing typed after them the four general names come first,
    // then one entry for each earlier step. The edited step3 is not offered to itself.
    QTest::keyClicks(path, s("{{"));
    EXPECT_EQ(stepEditorRowTexts(path), (QStringList { s("current_date"), s("current_time"), s("current_datetime"),
                                             s("execution_start"), s("step1."), s("step2.") }));
    // The list is a window that does not take the focus: typing goes on.
    EXPECT_TRUE(path->popup()->isWindow());
    EXPECT_EQ(QApplication::focusWidget(), path);
    QTest::keyClicks(path, s("cur"));
    EXPECT_EQ(path->text(), s("{{cur"));
    EXPECT_EQ(stepEditorRowTexts(path), (QStringList { s("current_date"), s("current_time"), s("current_datetime") }));
    // The step follows each key, so it holds even a variable that is not finished yet.
    EXPECT_EQ(current().srcPath, s("{{cur"));

    // Down from none to the first, Up from the first to the last, Down from
    // the last back to the first; Enter inserts the highlighted one.
    QTest::keyClick(path, Qt::Key_Down);
    EXPECT_EQ(path->highlighted(), 0);
    QTest::keyClick(path, Qt::Key_Up);
    EXPECT_EQ(path->highlighted(), 2);
    QTest::keyClick(path, Qt::Key_Down);
    EXPECT_EQ(path->highlighted(), 0);
    QTest::keyClick(path, Qt::Key_Down);
    // The highlight has moved from row 0 to row 1, current_time. Enter replaces the typed "{{cur"
    // with the whole variable and adds the closing braces, which ends the variable and so closes
    // the list.
    QTest::keyClick(path, Qt::Key_Return);
    EXPECT_EQ(path->text(), s("{{current_time}}"));
    EXPECT_FALSE(path->isPopupShown());
    EXPECT_EQ(current().srcPath, s("{{current_time}}"));

    // A step id and a dot list that step's outputs from the engine's table.
    path->selectAll();
    // step1 is a mkdir step with the outputs is_success, full_path, folder_name and created_at.
    // The "f" after the dot leaves the two that begin with it.
    QTest::keyClicks(path, s("{{step1.f"));
    EXPECT_EQ(stepEditorRowTexts(path), (QStringList { s("full_path"), s("folder_name") }));
    // Enter with nothing highlighted is left to the field; Escape hides.
    QTest::keyClick(path, Qt::Key_Return);
    EXPECT_TRUE(path->isPopupShown());
    QTest::keyClick(path, Qt::Key_Escape);
    EXPECT_FALSE(path->isPopupShown());
    // Escape hides the list for the moment only: the next key opens it again, narrowed to the new
    // text "fu".
    QTest::keyClick(path, Qt::Key_U);
    EXPECT_EQ(path->text(), s("{{step1.fu"));
    EXPECT_EQ(stepEditorRowTexts(path), (QStringList { s("full_path") }));
    // A click on a row inserts it after the dot.
    QTest::mouseClick(path->popup()->rowWidget(0), Qt::LeftButton);
    EXPECT_EQ(path->text(), s("{{step1.full_path}}"));
    EXPECT_EQ(current().srcPath, s("{{step1.full_path}}"));
    EXPECT_FALSE(path->popup()->isVisible());

    // Picking a step id lists its outputs at once.
    path->selectAll();
    // No general name begins with "st", so the rows are step1. and step2. and Down highlights the
    // first. The inserted "step1." has no closing braces, which leaves the variable open for the
    // next choice. The "a/" in front is untouched.
    QTest::keyClicks(path, s("a/{{st"));
    QTest::keyClick(path, Qt::Key_Down);
    QTest::keyClick(path, Qt::Key_Return);
    EXPECT_EQ(path->text(), s("a/{{step1."));
    EXPECT_EQ(stepEditorRowTexts(path),
              (QStringList { s("is_success"), s("full_path"), s("folder_name"), s("created_at") }));

    // Leaving the field closes the list 200 ms later, not at once.
    QLineEdit* name = field(s("step-name-step3"));
    QElapsedTimer clock;
    // Started before the focus moves, so the measured time covers the whole delay.
    clock.start();
    name->setFocus(Qt::OtherFocusReason);
    // No events have been processed since the focus moved, so a timer cannot have fired yet. A
    // list closed at this point would have been closed by the focus change itself.
    EXPECT_TRUE(path->isPopupShown());
    ASSERT_TRUE(QTest::qWaitFor([path] { return !path->isPopupShown(); }, 10000));
    // A coarse timer may fire up to 5% early, and the clock counts whole
    // milliseconds.
    EXPECT_GE(clock.elapsed(), 180);
}

// A click elsewhere in the window while a remote or path field's list shows
// reaches what was clicked, and the list closes: another field takes the
// focus, a button fires.
TEST_F(BatchStepEditorTest, AClickBesideAnOpenSuggestionListReachesItsTarget)
{
    setSteps({ BatchStepType::mkdir, BatchStepType::copyFolder }, 1);
    // Select must not open a real browser here. The fake one gives no entry, which leaves the step
    // as it was.
    view->setFolderBrowser(std::bind_front(&stepEditorFakeBrowse, std::nullopt, &browseCalls));
    // A remote field placed directly on the page, outside the step editor, with its names supplied
    // by the callback. Typing "dr" matches gdrive and not s3, so its list opens.
    auto* remote = new RemoteTextField([] { return QSet<QString> { s("gdrive"), s("s3") }; }, {}, page);
    page->layout()->addWidget(remote);
    remote->show();
    QLineEdit* destination = field(s("path-Destination-step2"));
    QPushButton* select = selectButton(1);
    ASSERT_TRUE(destination && select);
    bool clicked = false;
    // The click is recorded through the button's own signal, which fires only when both the press
    // and the release reached it.
    QObject::connect(select, &QPushButton::clicked, select, [&clicked] { clicked = true; });

    // Both kinds of field are tried against both targets, which makes four rounds. The typed text
    // is one that opens the list of that field.
    const struct {
        BatchSuggestionLineEdit* field;
        const char* typed;
    } fields[] = { { suggestionField(s("path-Source-step2")), "{{" }, { remote->lineEdit(), "dr" } };
    for (const auto& f : fields) {
        ASSERT_TRUE(f.field);
        SCOPED_TRACE(f.typed);
        for (QWidget* target : { static_cast<QWidget*>(destination), static_cast<QWidget*>(select) }) {
            // Cleared for each round, or a click from an earlier round would count for this one.
            clicked = false;
            focus(f.field);
            f.field->selectAll();
            QTest::keyClicks(f.field, s(f.typed));
            ASSERT_TRUE(f.field->isPopupShown());
            QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
            // The button is judged by its signal and the line edit by its focus, because a button
            // need not take the focus to have been clicked.
            if (target == select)
                EXPECT_TRUE(clicked);
            else
                EXPECT_TRUE(destination->hasFocus());
            // The list closes some time after the focus leaves, so its end is waited for and not
            // checked at once.
            EXPECT_TRUE(QTest::qWaitFor([&f] { return !f.field->isPopupShown(); }, 10000));
        }
    }
}

TEST_F(BatchStepEditorTest, SuggestionsFollowTheTextTheCaretAndTheStepOrder)
{
    // These checks call the static functions directly, with a step list built by hand. The six
    // steps get the ids step1 to step6 in the order of the loop.
    QList<BatchEditorStep> steps;
    for (BatchStepType type : { BatchStepType::mkdir, BatchStepType::deleteFile, BatchStepType::shellCommand,
                                BatchStepType::copyFolder, BatchStepType::sleep, BatchStepType::copyFolder }) {
        steps.append(BatchEditorStep::fromType(type));
        // The size is read after the append, so the first step gets "step1" and index 3 below
        // means step4.
        steps.last().id = s("step") + QString::number(steps.size());
    }
    // Returns the names offered for a text, a caret and the zero-based index of the edited step.
    // Without a selectionEnd the selection is empty and ends at the caret.
    const auto shown = [&](const char* text, int caret, int index, int selectionEnd = -1) {
        QStringList names;
        for (const VarSuggestion& suggestion : VariableAutocompleteField::computeSuggestions(
                 s(text), caret, selectionEnd < 0 ? caret : selectionEnd, steps, index))
            names.append(suggestion.shown);
        return names;
    };
    // The first step has none before it, so only the general names remain.
    EXPECT_EQ(shown("{{", 2, 0), (QStringList { s("current_date"), s("current_time"), s("current_datetime"),
                                                s("execution_start") }));
    // "step" begins no general name, and the first step has no earlier ids to offer.
    EXPECT_TRUE(shown("{{step", 6, 0).isEmpty());
    // Variable names are matched with their case: "Cur" does not find current_date. The remote
    // field, by contrast, ignores case.
    EXPECT_TRUE(shown("{{Cur", 5, 3).isEmpty());
    // Position 16 is behind the closing braces, since 2 + 12 + 2 = 16, so the caret is no longer
    // inside a variable.
    EXPECT_TRUE(shown("{{current_date}}", 16, 3).isEmpty());
    // Position 6 is behind "{{curr". Only the text up to the caret counts, so all three names
    // beginning with "curr" are offered although one is already written out.
    EXPECT_EQ(shown("{{current_date}}", 6, 3),
              (QStringList { s("current_date"), s("current_time"), s("current_datetime") }));
    // A selection from 2 to 5 gives no suggestions, even though its start lies inside an open
    // variable.
    EXPECT_TRUE(shown("{{cur", 2, 3, 5).isEmpty());
    // Index 1 is step2. step4 runs later, so its outputs are not offered there.
    EXPECT_TRUE(shown("{{step4.", 8, 1).isEmpty());
    EXPECT_TRUE(shown("{{nosuch.", 9, 3).isEmpty());
    // Every output offered is one the engine fills (delete file and shell
    // outputs included).
    EXPECT_EQ(shown("{{step2.", 8, 3), (QStringList { s("is_success"), s("deleted_path") }));
    EXPECT_EQ(shown("{{step3.", 8, 3), (QStringList { s("is_success"), s("exit_code"), s("stdout"), s("stderr"),
                                                      s("command"), s("execution_time") }));
    // The typed part must begin the name: is_success contains an "s" but is left out.
    EXPECT_EQ(shown("{{step5.s", 9, 5), QStringList { s("sleep_seconds") });

    // Picking inside a closed variable replaces only up to the caret.
    VariableAutocompleteField field([steps] { return steps; }, [] { return 3; }, {});
    field.lineEdit()->setText(s("{{current_date}}"));
    field.lineEdit()->setCursorPosition(6);
    // The caret at 6 splits the text into "{{curr" and "ent_date}}". The part typed after the
    // braces becomes "current_date}}" and the rest stays, which gives the doubled ending expected
    // below.
    field.insertSuggestion({ s("current_date"), s("current_date}}"), QString() });
    EXPECT_EQ(field.lineEdit()->text(), s("{{current_date}}ent_date}}"));

    // Errors: the variable as written and the engine's message.
    EXPECT_EQ(VariableAutocompleteField::validationErrors(s("a/{{unknown_var}}"), steps, 3),
              QStringList { s("{{unknown_var}}: Invalid variable syntax") });
    // A variable without closing braces is still being typed and is not reported.
    EXPECT_TRUE(VariableAutocompleteField::validationErrors(s("{{abc"), steps, 3).isEmpty());
    // Index 1 is step2, which cannot use an output of the later step4. That gives one error.
    EXPECT_EQ(VariableAutocompleteField::validationErrors(s("{{step4.is_success}}"), steps, 1).size(), 1);
}

TEST_F(BatchStepEditorTest, TheRemoteFieldListsConfiguredNamesAndFlagsUnknownOnes)
{
    const QSet<QString> remotes { s("gdrive"), s("Dropbox"), s("onedrive"), s("s3") };
    // Collects the texts passed to the change callback, so the pick further down can be shown to
    // reach the owner of the field.
    QStringList changes;
    auto* field = new RemoteTextField([remotes] { return remotes; },
                                      [&changes](const QString& text) { changes.append(text); }, page);
    auto* other = new QLineEdit(page);
    page->layout()->addWidget(field);
    page->layout()->addWidget(other);
    field->show();
    other->show();
    BatchSuggestionLineEdit* line = field->lineEdit();

    // Changed from outside while unfocused: no list.
    line->setText(s("g"));
    EXPECT_FALSE(line->isPopupShown());
    line->clear();

    // An empty field lists the configured names as soon as it gets the focus. They come in
    // alphabetical order, although the set they are read from has no order of its own.
    focus(line);
    EXPECT_EQ(stepEditorRowTexts(line), (QStringList { s("Dropbox"), s("gdrive"), s("onedrive"), s("s3") }));
    // The text may stand anywhere in the name and its case is ignored: "dr" finds Dropbox, gdrive
    // and onedrive, but not s3.
    QTest::keyClicks(line, s("dr"));
    EXPECT_EQ(stepEditorRowTexts(line), (QStringList { s("Dropbox"), s("gdrive"), s("onedrive") }));
    EXPECT_EQ(QApplication::focusWidget(), line);
    line->selectAll();
    QTest::keyClicks(line, s("DR"));
    EXPECT_EQ(stepEditorRowTexts(line), (QStringList { s("Dropbox"), s("gdrive"), s("onedrive") }));
    // The text is now "DRz" or "DRZ", which no name contains, and an empty list is hidden.
    QTest::keyClick(line, Qt::Key_Z);
    EXPECT_FALSE(line->isPopupShown());
    line->selectAll();
    // Searching ignores case but the check for a configured name does not. "GDrive" therefore
    // still offers gdrive and shows the message at the same time.
    QTest::keyClicks(line, s("GDrive"));
    EXPECT_EQ(stepEditorRowTexts(line), QStringList { s("gdrive") });
    EXPECT_TRUE(field->errorLabel()->isVisible());
    EXPECT_EQ(field->errorLabel()->text(), s("Remote \"GDrive\" is not configured"));

    // Up from none highlights the last; Enter picks it and the list opens
    // again on the picked name.
    line->selectAll();
    QTest::keyClicks(line, s("dr"));
    QTest::keyClick(line, Qt::Key_Up);
    EXPECT_EQ(line->highlighted(), 2);
    // Emptied so that the last entry below can come only from the pick and not from the typing
    // before it.
    changes.clear();
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(line->text(), s("onedrive"));
    EXPECT_EQ(changes.last(), s("onedrive"));
    EXPECT_FALSE(field->errorLabel()->isVisible());
    // Fatal because the next check reads row 0. The full name "onedrive" matches just itself, so
    // one row is left.
    ASSERT_EQ(stepEditorRowTexts(line), QStringList { s("onedrive") });
    EXPECT_TRUE(line->popup()->rows()[0].emphasised);

    // The focus moves away and the list is waited for before the table below, which needs no
    // widget.
    other->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([line] { return !line->isPopupShown(); }, 10000));

    // Accepted are an empty text, a configured name with or without spaces around it, absolute and
    // home paths, Windows drive paths with either slash, and a variable. Flagged are a name with a
    // colon, a relative path and a name whose case differs.
    const struct {
        const char* text;
        bool error;
    } cases[] = {
        { "", false },          { "gdrive", false },  { " gdrive ", false },        { "/Users/me", false },
        { "~", false },         { "~/docs", false },  { "C:\\data", false },        { "d:/backup", false },
        { "{{step1.dst_path}}", false },              { "gdrive:", true },          { "docs/x", true },
        { "GDrive", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(!RemoteTextField::remoteError(remotes, s(c.text)).isEmpty(), c.error) << c.text;
}

// A message under a remote or path field appears in room kept for it: the
// fields below stay where the pointer is about to click.
TEST_F(BatchStepEditorTest, AMessageUnderAFieldDoesNotMoveTheFieldsBelow)
{
    // The second step is selected, so the keys below end in step2.
    setSteps({ BatchStepType::copyFolder, BatchStepType::copyFolder }, 1);
    const struct {
        const char* key;
        const char* text;
    } cases[] = {
        { "remote-Source-step2", "nosuchremote" },
        { "path-Source-step2", "a/{{unknown_var}}" },
    };
    // Serves as the marker for both cases. It lies under the remote field in the first; in the
    // second it is the edited field itself, which must not move either.
    QWidget* below = view->inlineField(s("path-Source-step2"));
    ASSERT_TRUE(below);
    // Handling a layout request can post further ones to the parent widgets, so several rounds are
    // run before any position is measured.
    const auto settle = [this] {
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::sendPostedEvents();
            QApplication::processEvents();
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        QLineEdit* line = field(s(c.key));
        ASSERT_TRUE(line);
        // The field with its message line.
        QWidget* box = line->parentWidget();
        auto* error = box->findChild<QLabel*>();
        ASSERT_TRUE(error);
        focus(line);
        line->selectAll();
        // Clears the field through a real key, so that no message shows when the first measurement
        // is taken.
        QTest::keyClick(line, Qt::Key_Backspace);
        settle();
        ASSERT_FALSE(error->isVisible());
        // Taken while the message is hidden. The height must already include the room for it, or
        // the box would grow when the text appears.
        const int height = box->height();
        // Measured against the page and not the direct parent, so a shift of any container in
        // between is noticed too.
        const QPoint pathAt = below->mapTo(page, QPoint());
        QTest::keyClicks(line, s(c.text));
        settle();
        ASSERT_TRUE(error->isVisible());
        EXPECT_FALSE(error->text().isEmpty());
        EXPECT_EQ(box->height(), height);
        EXPECT_EQ(below->mapTo(page, QPoint()), pathAt);
    }
}

TEST_F(BatchStepEditorTest, ChangingTheOperationRebuildsTheStepAndFocusesItsName)
{
    // A default name follows the operation; endpoints and the chips Sync
    // offers stay, the focus lands on the name with its text selected.
    // A chip Copy Folder and Sync offer and Mkdir does not.
    const QString kept = operationMetaByType(BatchStepType::sync).flags.first();
    // These two checks keep the table below meaningful: the chip has to survive the change to Sync
    // and has to disappear with the change to Mkdir. If the operation table changes, they fail
    // first.
    ASSERT_TRUE(operationMetaByType(BatchStepType::copyFolder).flags.contains(kept));
    ASSERT_FALSE(operationMetaByType(BatchStepType::mkdir).flags.contains(kept));

    struct Case {
        BatchStepType from;
        const char* name; // null: the default
        BatchStepType to;
        const char* expectedName;
    };
    // A name left at its default is exchanged for the default of the new operation, while
    // "Nightly", which the user typed, stays. The last case starts from a step kind without
    // endpoints.
    const Case cases[] = {
        { BatchStepType::copyFolder, nullptr, BatchStepType::sync, "Sync" },
        { BatchStepType::copyFolder, "Nightly", BatchStepType::sync, "Nightly" },
        { BatchStepType::copyFolder, nullptr, BatchStepType::mkdir, "Mkdir" },
        { BatchStepType::sleep, nullptr, BatchStepType::copyFolder, "Copy Folder" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(operationMetaByType(c.from).label.toStdString() + " -> "
                     + operationMetaByType(c.to).label.toStdString());
        BatchEditorStep step = BatchEditorStep::fromType(c.from);
        // The cases reuse the one step of the workspace, so its id is carried over to each new
        // step.
        step.id = view->steps()[0].id;
        if (c.name)
            step.name = s(c.name);
        // The values differ from the defaults, so a field that is reset can be told from one that
        // is kept. They are set even where the starting operation does not show them.
        step.srcRemote = s("gdrive");
        step.srcPath = s("photos");
        step.dstRemote = s("/");
        step.dstPath = s("/backup");
        step.flags = { kept };
        step.existingOnly = true;
        step.sleepSeconds = 60;
        step.errorPolicy = s("retry");
        step.retryCount = 7;
        view->updateStep(0, step);
        view->selectStep(0);
        view->selectEditorTab(EditorTab::basic);
        // Takes the focus out of the editor, so finding it on the name later is the work of the
        // operation change.
        view->window()->setFocus();

        auto* selector = view->tabContent()->findChild<QComboBox*>(s("batchOperationSelector"));
        ASSERT_TRUE(selector);
        // The signal a user's pick sends; changing the index by code alone would not send it. The
        // index is looked up by the type, which the entries hold as an int.
        emit selector->activated(selector->findData(int(c.to)));
        // The change is not made during the signal but later, from the event loop, so it has to be
        // waited for.
        ASSERT_TRUE(QTest::qWaitFor([&] { return current().type == c.to; }, 10000));

        const BatchEditorStep& now = current();
        EXPECT_EQ(now.type, c.to);
        EXPECT_EQ(now.id, step.id);
        EXPECT_EQ(now.name, s(c.expectedName));
        EXPECT_EQ(now.srcRemote, s("gdrive"));
        EXPECT_EQ(now.dstPath, s("/backup"));
        EXPECT_EQ(now.errorPolicy, s("retry"));
        EXPECT_EQ(now.retryCount, 7);
        // The delay goes from 60 back to its default of 10 in all four cases, unlike the error
        // policy and the retry count, which are carried over.
        EXPECT_EQ(now.sleepSeconds, 10);
        // existingOnly survives only a change to Copy Folder. In the table that is the last case;
        // the changes to Sync and Mkdir clear it.
        EXPECT_EQ(now.existingOnly, c.to == BatchStepType::copyFolder);
        EXPECT_EQ(now.flags.contains(kept), operationMetaByType(c.to).flags.contains(kept));
        // Looked up after the change, because the fields have been built again for the new
        // operation.
        QLineEdit* name = field(s("step-name-") + step.id);
        ASSERT_TRUE(name);
        ASSERT_TRUE(QTest::qWaitFor([name] { return name->hasFocus(); }, 10000));
        EXPECT_EQ(name->selectedText(), now.name);
    }

    // The operation the step already has changes nothing.
    const BatchEditorStep before = current();
    auto* selector = view->tabContent()->findChild<QComboBox*>(s("batchOperationSelector"));
    // Remembered so that the check at the end can tell an untouched tab from one that was built
    // again with the same values.
    QWidget* content = view->tabContent();
    emit selector->activated(selector->findData(int(before.type)));
    QCoreApplication::processEvents();
    EXPECT_EQ(current(), before);
    EXPECT_EQ(view->tabContent(), content);
}

// A person opens the operation list and picks the next one with the keys:
// the section is built again for it, its list included, once the list has
// handled the pick.
TEST_F(BatchStepEditorTest, AnOperationPickedInTheOpenListWithTheKeysChangesTheStep)
{
    // Works on the step that a new workspace starts with, so the operation wanted is taken from
    // the list and not written here.
    view->selectStep(0);
    view->selectEditorTab(EditorTab::basic);
    auto* selector = view->tabContent()->findChild<QComboBox*>(s("batchOperationSelector"));
    ASSERT_TRUE(selector);
    // There must be an entry below the current one, or Down would have nothing to go to.
    ASSERT_LT(selector->currentIndex() + 1, selector->count());
    const auto wanted = BatchStepType(selector->itemData(selector->currentIndex() + 1).toInt());
    ASSERT_NE(wanted, current().type);
    selector->showPopup();
    QAbstractItemView* list = selector->view();
    ASSERT_TRUE(QTest::qWaitFor([list] { return list->isVisible(); }, 10000));
    // The keys go to the view of the open list, which handles them while it is shown, and not to
    // the combo box.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return current().type == wanted; }, 10000));
    // Searched again: the selector used above belongs to the section that was replaced, and its
    // pointer may no longer be valid.
    auto* rebuilt = view->tabContent()->findChild<QComboBox*>(s("batchOperationSelector"));
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(BatchStepType(rebuilt->currentData().toInt()), wanted);
}

TEST_F(BatchStepEditorTest, NumberFieldsStoreOnlyValidWholeNumbers)
{
    // One entry is typed into three fields. The numbers are what the step should hold afterwards,
    // so an unchanged default means that the entry was refused.
    struct Case {
        const char* entry;
        int retry;   // retry count after the entry (from 3)
        int sleep;   // sleep seconds (from 10)
        int timeout; // shell timeout (from 300)
    };
    // Zero is a valid retry count, but the sleep and the timeout keep 10 and 300. "010" is read as
    // decimal: the retry count passes through 0 and 1 to 10, while the other two refuse the first
    // "0" and then take 1 and 10.
    const Case cases[] = {
        { "-1", 3, 10, 300 }, { "abc", 3, 10, 300 }, { "0", 0, 10, 300 }, { "1000", 1000, 1000, 1000 },
        { "010", 10, 10, 10 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // Retry count: a plain row that keeps what is typed.
        setSteps({ BatchStepType::copyFolder }, 0, EditorTab::errorPolicy);
        // The retry rows belong to the retry policy, so that is set before the field is used.
        view->editStep(s("step1"), [](BatchEditorStep& step) { step.errorPolicy = s("retry"); });
        QLineEdit* retry = view->tabContent()->findChild<QLineEdit*>(s("Retry count-step1"));
        ASSERT_TRUE(retry);
        retype(retry, s(c.entry));
        EXPECT_EQ(current().retryCount, c.retry);
        // The typed text stays as it is, even when it was refused or is written differently from
        // the stored number, as "010" is.
        EXPECT_EQ(retry->text(), s(c.entry));

        setSteps({ BatchStepType::sleep }, 0);
        QLineEdit* sleep = field(s("sleep-sec-step1"));
        ASSERT_TRUE(sleep);
        retype(sleep, s(c.entry));
        EXPECT_EQ(current().sleepSeconds, c.sleep);
        // The next redraw shows the stored value again.
        view->refresh();
        EXPECT_EQ(sleep->text(), QString::number(c.sleep));

        setSteps({ BatchStepType::shellCommand }, 0);
        QLineEdit* timeout = field(s("shell-timeout-step1"));
        ASSERT_TRUE(timeout);
        retype(timeout, s(c.entry));
        EXPECT_EQ(current().shellTimeout, c.timeout);
    }

    // Spaces around the number and a sign are accepted, and hexadecimal after 0x or 0X: 0x1A is 16
    // + 10 = 26. A prefix without digits, an exponent, trailing letters and a number beyond the
    // range of int give no value; 2147483647 is the largest that fits. Negative numbers are parsed
    // here and refused by the fields themselves.
    const struct {
        const char* text;
        std::optional<int> value;
    } parsed[] = {
        { "010", 10 }, { " 42 ", 42 }, { "+5", 5 }, { "-3", -3 }, { "0x1A", 26 }, { "0X10", 16 }, { "0x", std::nullopt },
        { "", std::nullopt }, { "1e3", std::nullopt }, { "12a", std::nullopt }, { "99999999999", std::nullopt },
        { "2147483647", 2147483647 },
    };
    for (const auto& p : parsed)
        EXPECT_EQ(parseStepWholeNumber(s(p.text)), p.value) << p.text;
}

TEST_F(BatchStepEditorTest, SelectFillsTheEndpointOfItsCard)
{
    // The browser's answer for one Select button, followed by the values expected in all six
    // endpoint fields, so a write to the wrong one is noticed.
    struct Case {
        BatchStepType type;
        int button;
        std::optional<BrowsedEntry> answer;
        const char* srcRemote;
        const char* srcPath;
        const char* dstRemote;
        const char* dstPath;
        const char* remote;
        const char* path;
    };
    // The entry "/" with "Users/me" becomes "/Users/me", while "a/b" on a remote stays relative.
    // An empty answer leaves everything as it was. Mkdir uses the single remote and path and does
    // not touch the source and destination pairs.
    const Case cases[] = {
        // A local root gives an absolute path.
        { BatchStepType::copyFolder, 0, stepEditorEntry("/", "Users/me"), "/", "/Users/me", "d", "dp", "", "" },
        { BatchStepType::copyFolder, 1, stepEditorEntry("gdrive", "a/b"), "s", "sp", "gdrive", "a/b", "", "" },
        { BatchStepType::copyFolder, 0, std::nullopt, "s", "sp", "d", "dp", "", "" },
        { BatchStepType::mkdir, 0, stepEditorEntry("gdrive", "new"), "s", "sp", "d", "dp", "gdrive", "new" },
        // The rename card fills both remotes and leaves the To Path.
        { BatchStepType::rename, 0, stepEditorEntry("/", "Users/me/a.txt"), "/", "/Users/me/a.txt", "/", "dp", "",
          "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(operationMetaByType(c.type).label.toStdString());
        BatchEditorStep step = BatchEditorStep::fromType(c.type);
        step.id = s("step1");
        // Short values that differ from one another, so an endpoint that should be left alone can
        // be recognised by its old text.
        step.srcRemote = s("s");
        step.srcPath = s("sp");
        step.dstRemote = s("d");
        step.dstPath = s("dp");
        view->updateStep(0, step);
        view->selectStep(0);
        view->selectEditorTab(EditorTab::basic);
        // The answer is bound for each case, while the counter is shared and keeps growing.
        view->setFolderBrowser(std::bind_front(&stepEditorFakeBrowse, c.answer, &browseCalls));
        // The wait below compares with this number and not with 1, since the count includes
        // earlier cases. With an empty answer the counter is the only sign that the browser ran.
        const int calls = browseCalls;
        QPushButton* select = selectButton(c.button);
        ASSERT_TRUE(select);
        select->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return browseCalls > calls; }, 10000));
        // Gives the editor a turn of the event loop to take over the answer before the step is
        // read.
        QCoreApplication::processEvents();
        const BatchEditorStep& now = current();
        EXPECT_EQ(now.srcRemote, s(c.srcRemote));
        EXPECT_EQ(now.srcPath, s(c.srcPath));
        EXPECT_EQ(now.dstRemote, s(c.dstRemote));
        EXPECT_EQ(now.dstPath, s(c.dstPath));
        EXPECT_EQ(now.remote, s(c.remote));
        EXPECT_EQ(now.path, s(c.path));
        // The fields show what was chosen.
        if (c.type == BatchStepType::copyFolder && c.button == 0) {
            EXPECT_EQ(field(s("path-Source-step1"))->text(), now.srcPath);
        }
        if (c.type == BatchStepType::rename) {
            EXPECT_EQ(field(s("path-RenameFrom-step1"))->text(), now.srcPath);
        }
    }
    // Typing in the rename card's remote field sets both remotes.
    QLineEdit* remote = field(s("remote-Rename-step1"));
    ASSERT_TRUE(remote);
    retype(remote, s("gdrive"));
    EXPECT_EQ(current().srcRemote, s("gdrive"));
    EXPECT_EQ(current().dstRemote, s("gdrive"));
}

TEST_F(BatchStepEditorTest, ErrorPolicyAndOutputTabsShowTheStepsChoicesAndOutputs)
{
    // The step type is chosen for its extra check box, batchLeaveRoot, which is tested at the end
    // of this part.
    setSteps({ BatchStepType::rmdirs }, 0, EditorTab::errorPolicy);
    QWidget* content = view->tabContent();
    // The cards are found by object name, a fixed prefix followed by the value of the policy.
    auto card = [&](const char* value) { return content->findChild<QFrame*>(s("batchErrorPolicy_") + s(value)); };
    QWidget* rows = content->findChild<QWidget*>(s("batchRetryRows"));
    ASSERT_TRUE(card("stop") && card("retry") && rows);
    EXPECT_TRUE(card("stop")->property("selected").toBool());
    EXPECT_FALSE(rows->isVisible());
    // Changing the policy updates the cards and rows in place. The content pointer taken above is
    // used across these clicks and relies on the tab not being built again.
    QTest::mouseClick(card("retry"), Qt::LeftButton);
    EXPECT_EQ(current().errorPolicy, s("retry"));
    EXPECT_TRUE(rows->isVisible());
    EXPECT_TRUE(card("retry")->property("selected").toBool());
    EXPECT_EQ(content->findChild<QLineEdit*>(s("Retry count-step1"))->text(), s("3"));
    EXPECT_EQ(content->findChild<QLineEdit*>(s("Retry delay (sec)-step1"))->text(), s("30"));
    QTest::mouseClick(card("skip"), Qt::LeftButton);
    EXPECT_FALSE(rows->isVisible());
    // Leaving the retry policy hides the rows but keeps their numbers in the step.
    EXPECT_EQ(current().retryCount, 3);
    auto* leave = content->findChild<QCheckBox*>(s("batchLeaveRoot"));
    ASSERT_TRUE(leave);
    EXPECT_TRUE(leave->isChecked());
    // The box is ticked for a new step, so one click clears it and the step must follow.
    leave->click();
    EXPECT_FALSE(current().leaveRoot);

    // An Output tab lists exactly the engine's outputs of the step type.
    setSteps({ BatchStepType::mkdir, BatchStepType::copyFolder, BatchStepType::check }, 2, EditorTab::output);
    QList<QLabel*> chips = view->tabContent()->findChildren<QLabel*>(s("batchOutputChip"));
    // Fatal because the first chip is read next. The chips carry the id of the selected step, here
    // step3.
    ASSERT_EQ(chips.size(), 9);
    EXPECT_EQ(chips[0]->text(), s("{{step3.is_success}}"));
    EXPECT_TRUE(view->tabContent()->findChild<QLabel*>(s("batchOutputVarsDescription"))->text().contains(
        s("{{step3.variable}}")));
    // (A sleep step has no Output tab; its outputs show in the suggestions.)
    for (BatchStepType type : { BatchStepType::deleteFile, BatchStepType::purge, BatchStepType::rmdirs,
                                BatchStepType::shellCommand, BatchStepType::filelist }) {
        SCOPED_TRACE(operationMetaByType(type).label.toStdString());
        setSteps({ type }, 0, EditorTab::output);
        QStringList shown;
        for (QLabel* chip : view->tabContent()->findChildren<QLabel*>(s("batchOutputChip")))
            shown.append(chip->text());
        QStringList expected;
        // The expected texts come from the engine's own table and in its order, so an output added
        // there is expected here without a change to the test.
        for (const OutputVarInfo& output : outputVarsByType(type)) {
            expected.append(s("{{step1.") + output.name + s("}}"));
            EXPECT_FALSE(output.description.isEmpty()) << output.name.toStdString();
        }
        EXPECT_EQ(shown, expected);
        // Two empty lists would also be equal, so a minimum is asked for as well.
        EXPECT_GE(shown.size(), 2);
    }
}

TEST_F(BatchStepEditorTest, BasicTabLayoutFollowsTheOperationAndTheWidth)
{
    setSteps({ BatchStepType::copyFolder }, 0);
    QWidget* content = view->tabContent();
    // The badge counts what is still missing. A new copy step shows 2, and filling in the source
    // remote alone brings it to 1 with the source path still empty.
    auto* badge = content->findChild<QLabel*>(s("batchBasicMissingBadge"));
    ASSERT_TRUE(badge);
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->text(), s("2"));
    QLineEdit* remote = field(s("remote-Source-step1"));
    retype(remote, s("/data"));
    EXPECT_EQ(badge->text(), s("1"));
    EXPECT_TRUE(content->findChild<QWidget*>(s("batchVariableHelp"))->isVisible());
    // The notice is part of the tab even when it does not apply, and is merely hidden. That is why
    // this asks for visibility and not for existence.
    EXPECT_FALSE(content->findChild<QWidget*>(s("batchGooglePhotosNotice"))->isVisible());
    auto* cards = content->findChild<BatchResponsiveRow*>(s("batchEndpointCards"));
    ASSERT_TRUE(cards);
    EXPECT_TRUE(cards->isSideBySide());
    // The compact layout stacks the destination under the source.
    page->resize(1100, 900);
    ASSERT_TRUE(QTest::qWaitFor([this] { return view->isCompactLayout(); }, 10000));
    // Searched again in the current tab after the layout has switched, instead of relying on the
    // earlier pointer.
    auto* stacked = view->tabContent()->findChild<BatchResponsiveRow*>(s("batchEndpointCards"));
    ASSERT_TRUE(stacked);
    // Waits for the row to get a real width, so its direction is not read before the layout has
    // been applied.
    ASSERT_TRUE(QTest::qWaitFor([stacked] { return stacked->width() > 480; }, 10000));
    EXPECT_FALSE(stacked->isSideBySide());
    // Back to the wide page for the layouts below.
    page->resize(1500, 1000);

    // Whether the variable help and the Pattern field are present, and how many Select buttons
    // there are. Here the widgets must be absent from the tab, not just hidden. Rename has one
    // button although it fills two remotes.
    const struct {
        BatchStepType type;
        bool help;
        bool pattern;
        int selects;
    } layouts[] = {
        { BatchStepType::mkdir, true, false, 1 },      { BatchStepType::deleteFolder, false, false, 1 },
        { BatchStepType::filelist, false, true, 1 },   { BatchStepType::rename, true, false, 1 },
        { BatchStepType::sleep, false, false, 0 },     { BatchStepType::shellCommand, false, false, 0 },
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(operationMetaByType(l.type).label.toStdString());
        setSteps({ l.type }, 0);
        QWidget* tab = view->tabContent();
        EXPECT_EQ(tab->findChild<QWidget*>(s("batchVariableHelp")) != nullptr, l.help);
        EXPECT_EQ(tab->findChild<QLineEdit*>(s("Pattern-step1")) != nullptr, l.pattern);
        EXPECT_EQ(tab->findChildren<QPushButton*>(s("batchSelectButton")).size(), l.selects);
        EXPECT_EQ(tab->findChild<QLabel*>(s("batchOperationExplanation"))->text(),
                  batchOperationExplanation(l.type));
    }
}

// Records the links and reports success, so the test opens no browser on the machine it runs on.
class StepEditorLinkPlatform : public LinuxPlatform {
public:
    bool openUrl(const QUrl& url) override
    {
        opened.append(url.toString());
        return true;
    }
    // In the order of the calls, which the test uses to tell the two buttons apart.
    QStringList opened;
};

// The Google Photos notice under the endpoint cards, with a remote list read
// from a real daemon whose configuration holds a Google Photos remote.
class BatchStepEditorPhotosTest : public ApiDaemonTest {
protected:
    // The order matters: the base class provides the daemon whose configuration path is used, the
    // platform and the list are installed before the workspace is built, and the remotes are
    // fetched before it can ask for them.
    void SetUp() override
    {
        ApiDaemonTest::SetUp();
        Preferences::resetInstance();
        Platform::setInstance(&platform);
        FetchRemoteList::setInstance(&list);
        QFile config(daemon.configPath());
        // Appends, so whatever the fixture has already written to the configuration stays.
        ASSERT_TRUE(config.open(QIODevice::Append));
        config.write("\n[gp]\ntype = google photos\n");
        // Closing writes the buffered text to disk, which has to happen before the list is
        // fetched.
        config.close();
        ASSERT_TRUE(awaitTask(list.fetchAllRemoteDetails()));
        page = new QWidget;
        page->resize(1400, 900);
        auto* layout = new QVBoxLayout(page);
        view = new BatchWorkspaceView(std::nullopt, {}, {}, page);
        layout->addWidget(view);
        // The window need not be active here, as the keys are sent straight to the field and no
        // check asks for the focus.
        page->show();
    }
    void TearDown() override
    {
        // The workspace goes first, while the list and the platform are still installed. Both are
        // members of this fixture, so the global pointers to them are cleared before they are
        // destroyed, and the base class comes last.
        delete page.data();
        FetchRemoteList::setInstance(nullptr);
        Platform::setInstance(nullptr);
        Preferences::resetInstance();
        ApiDaemonTest::TearDown();
    }
    // Searched on each call, so it finds the notice of the tab that is current after a step
    // change.
    QWidget* notice() const { return view->tabContent()->findChild<QWidget*>(s("batchGooglePhotosNotice")); }

    StepEditorLinkPlatform platform;
    FetchRemoteList list;
    QPointer<QWidget> page;
    QPointer<BatchWorkspaceView> view;
};

TEST_F(BatchStepEditorPhotosTest, TheNoticeShowsForAGooglePhotosSourceAndOpensItsLinks)
{
    // Fatal, because without the fetched remote the visible cases below could not succeed and the
    // hidden ones would prove nothing.
    ASSERT_TRUE(view->configuredRemotes().contains(s("gp")));
    // What counts is the side that is read. A copy with the remote as its destination shows no
    // notice, while a copy from it does.
    const struct {
        BatchStepType type;
        const char* srcRemote;
        const char* dstRemote;
        bool shown;
    } cases[] = {
        { BatchStepType::copyFolder, "gp", "local", true },
        { BatchStepType::copyFolder, "local", "gp", false },
        // A check reads both sides.
        { BatchStepType::check, "local", "gp", true },
        { BatchStepType::sync, "/", "local", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(operationMetaByType(c.type).label.toStdString() + " " + c.srcRemote + " -> " + c.dstRemote);
        BatchEditorStep step = BatchEditorStep::fromType(c.type);
        step.id = s("step1");
        step.srcRemote = s(c.srcRemote);
        step.dstRemote = s(c.dstRemote);
        view->updateStep(0, step);
        view->selectEditorTab(EditorTab::basic);
        // The notice exists for each of these step types; the cases differ only in whether it is
        // visible.
        ASSERT_TRUE(notice());
        EXPECT_EQ(notice()->isVisible(), c.shown);
    }
    // Typing the remote's name shows it at once.
    auto* remote = qobject_cast<QLineEdit*>(view->inlineField(s("remote-Source-step1")));
    ASSERT_TRUE(remote);
    remote->selectAll();
    QTest::keyClicks(remote, s("gp"));
    EXPECT_EQ(view->steps()[0].srcRemote, s("gp"));
    EXPECT_TRUE(notice()->isVisible());

    auto* box = notice()->findChild<GooglePhotosSourceNotice*>();
    ASSERT_TRUE(box);
    // The two clicks are in the order in which the recorded links are compared.
    box->takeoutButton()->click();
    box->learnMoreButton()->click();
    ASSERT_EQ(platform.opened.size(), 2);
    EXPECT_EQ(platform.opened[0], GooglePhotosSourceNotice::takeoutUrl().toString());
    EXPECT_TRUE(platform.opened[1].startsWith(s("https://rclone.org/googlephotos/")));
}

TEST_F(BatchStepEditorTest, EachStepKeepsItsFieldsCaretAcrossRedrawsAndSwitches)
{
    setSteps({ BatchStepType::copyFolder, BatchStepType::mkdir }, 0);
    QLineEdit* name = field(s("step-name-step1"));
    ASSERT_TRUE(name);
    retype(name, s("Nightly"));
    // A place inside the text, so a redraw that set the text again would show by moving the caret.
    name->setCursorPosition(3);
    view->refresh();
    // The same widget as before: the redraw updates the fields and does not replace them.
    EXPECT_EQ(field(s("step-name-step1")), name);
    EXPECT_EQ(name->cursorPosition(), 3);

    view->selectStep(1);
    QLineEdit* other = field(s("step-name-step2"));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->text(), s("Mkdir"));
    view->selectStep(0);
    // Looked up again after the switch, and it need not be the same widget. The caret must have
    // been kept for the step, whichever widget shows it.
    QLineEdit* again = field(s("step-name-step1"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->text(), s("Nightly"));
    EXPECT_EQ(again->cursorPosition(), 3);

    // A change from elsewhere replaces the text, the caret at its end.
    view->editStep(s("step1"), [](BatchEditorStep& step) { step.name = s("Weekly run"); });
    EXPECT_EQ(again->text(), s("Weekly run"));
    // The length of "Weekly run", 6 + 1 + 3 = 10. The old place 3 is not kept, because the text it
    // belonged to is gone.
    EXPECT_EQ(again->cursorPosition(), 10);
}

// Screenshots of the Basic tab of three kinds of step, written when
// CIRRODESK_STEP_EDITOR_SHOTS names a folder.
TEST_F(BatchStepEditorTest, BasicTabScreenshots)
{
    // Without the variable the steps are still set up, typed into and shown, and only the saving
    // of pictures is left out.
    const QString folder = qEnvironmentVariable("CIRRODESK_STEP_EDITOR_SHOTS");
    page->resize(1400, 950);
    const struct {
        BatchStepType type;
        const char* file;
    } shots[] = { { BatchStepType::copyFolder, "copy-folder" },
                  { BatchStepType::rename, "rename" },
                  { BatchStepType::shellCommand, "shell" } };
    for (const auto& shot : shots) {
        // A mkdir step comes first, so the references to step1 in the fields below have a step to
        // point at.
        setSteps({ BatchStepType::mkdir, shot.type }, 1);
        view->editStep(s("step2"), [](BatchEditorStep& step) {
            if (step.type == BatchStepType::shellCommand) {
                // A shell step has no endpoints to fill, so it gets only its command.
                step.shellCommand = s("echo \"{{step1.folder_name}}\"");
                return;
            }
            step.srcRemote = s("gdrive");
            step.srcPath = s("Photos/{{current_date}}");
            step.dstRemote = s("nosuch");
            step.dstPath = s("backup/{{step1.full_path}}");
        });
        // The search gives null for the shell step, which has no such field, unlike field(), which
        // would record a failure.
        auto* path = view->findChild<BatchSuggestionLineEdit*>(
            shot.type == BatchStepType::rename ? s("path-RenameTo-step2") : s("path-Source-step2"));
        if (path) {
            focus(path);
            path->selectAll();
            // The open braces bring up the suggestion list, so the picture shows it as well.
            QTest::keyClicks(path, s("x/{{"));
        }
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page, 30000));
        // Lets queued shows and layouts settle before the picture.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        if (!folder.isEmpty()) {
            QPixmap image = page->grab();
            if (path && path->isPopupShown()) {
                // The floating list is a window of its own: paint it in.
                QPainter painter(&image);
                // The popup's position is in screen coordinates and is turned into the page's own,
                // which are those of the picture.
                painter.drawPixmap(page->mapFromGlobal(path->popup()->pos()), path->popup()->grab());
            }
            EXPECT_TRUE(image.save(folder + s("/i65-") + s(shot.file) + s(".png")));
        }
    }
    // The other two tabs of this issue, for a look.
    if (!folder.isEmpty()) {
        // These two tabs are set up only when pictures are wanted, since nothing but the saving is
        // checked here.
        setSteps({ BatchStepType::mkdir, BatchStepType::check }, 1, EditorTab::output);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_TRUE(page->grab().save(folder + s("/i65-output.png")));
        setSteps({ BatchStepType::rmdirs }, 0, EditorTab::errorPolicy);
        // Under the default policy the retry rows are hidden; this brings them into the picture.
        view->editStep(s("step1"), [](BatchEditorStep& step) { step.errorPolicy = s("retry"); });
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_TRUE(page->grab().save(folder + s("/i65-error-policy.png")));
    }
}

} // namespace
