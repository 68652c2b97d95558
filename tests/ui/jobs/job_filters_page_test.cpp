/*
 * Exercises the filters step of the job dialog by clicking, typing and setting fields, then checks
 * what arrives in the dialog's form state, in the JSON built from it and in the stored presets.
 * The fixture sends preferences, database folders and dialog display through replaceable hooks, so
 * each test works on its own temporary data and can reach the dialogs it opened. A test shows a
 * JobDialog, moves to the step with filtersOf, and uses clickRow for the hand-painted tree.
 * Database work and some dialogs finish later, so such results are polled with qWaitFor.
 */
#include "ui/jobs/job_filters_page.h"

#include "base/preferences.h"
#include "db/filter_preset.h"
#include "db/job.h"
#include "db/job_database.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "l10n/texts.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/dialogs.h"
#include "ui/components/kx_tree_view.h"
#include "ui/jobs/filter_preset_dialogs.h"
#include "ui/jobs/job_dialog.h"
#include "ui/jobs/job_dialog_hooks.h"
#include "ui/jobs/step_indicator.h"

#include "support/await_task.h"
#include "support/job_database_statement.h"
#include "support/temp_environment.h"
#include "support/text.h"

#include <QAccessible>
#include <QCheckBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <optional>

#include <nlohmann/json.hpp>

namespace cirrodesk::test {

namespace {

using FilterTreeListView = KxTreeView<FilterTreeNodePtr, const FilterTreeNode*>;

// The rules ticked in a new, untouched job. The list is compared as a whole, so the order matters
// as well as the content.
const QStringList kFiltersPageDefaultRules { s("*.gdoc"),    s("*.gdraw"),  s("*.gjam"),    s("*.gform"),
                                             s("*.gscript"), s("*.gsheet"), s("*.gslides"), s("*.gtable"),
                                             s("*.boxnote"), s("*.webdoc") };

class JobFiltersPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset here and again in TearDown, so no preference carries over from one test to the
        // next.
        Preferences::resetInstance();
        // Both database folders lie under the temporary environment. The lambdas capture the
        // fixture, so TearDown clears them while it still exists.
        JobDatabase::debugSupportDirectory = [this] { return environment.root() + QStringLiteral("/support"); };
        JobDatabase::debugDocumentsDirectory = [this] { return environment.root() + QStringLiteral("/documents"); };
        savedPresent = DialogPresenter::present.function();
        DialogPresenter::present = [this](QDialog* dialog) {
            shown.append(dialog);
            dialog->show();
        };
        // Makes the dialog build a real JobFiltersPage for this step; filtersOf depends on it when
        // it casts the page.
        JobDialogHooks::buildFiltersPage
            = [](JobEditorState& state, QWidget* parent) -> QWidget* { return new JobFiltersPage(state, parent); };
        page = new QWidget;
        page->resize(1000, 800);
        page->show();
        DialogPresenter::mainPage = [this] { return page.data(); };
    }
    // The order matters: widgets are deleted first, while the hooks are still in place, and the
    // database is closed before the functions that name its folders are cleared.
    void TearDown() override
    {
        for (const QPointer<QDialog>& dialog : shown)
            delete dialog.data();
        delete page.data();
        DialogPresenter::mainPage = [] { return static_cast<QWidget*>(nullptr); };
        JobDialogHooks::buildFiltersPage = nullptr;
        DialogPresenter::present = savedPresent;
        awaitTask(JobDatabase::closeDatabase());
        JobDatabase::debugSupportDirectory = nullptr;
        JobDatabase::debugDocumentsDirectory = nullptr;
        Preferences::resetInstance();
    }

    // Moves the dialog to the filters step and returns its page. The step's position is looked up
    // among the steps shown, since the marks are indexed by that position and not by the step's
    // own value. A page of another type records a failure and yields null, which callers can
    // assert on.
    JobFiltersPage* filtersOf(JobDialog* dialog)
    {
        const qsizetype mark = dialog->state().shownSteps().indexOf(kFiltersStep);
        EXPECT_GE(mark, 0);
        // Emits the mark's signal directly instead of simulating a mouse click, then lets pending
        // events run before the page is read.
        emit dialog->stepMarks().at(mark)->clicked();
        QCoreApplication::processEvents();
        auto* filters = qobject_cast<JobFiltersPage*>(dialog->filtersPage());
        EXPECT_TRUE(filters);
        return filters;
    }

    // Clicks the part of the row titled title that lies x pixels into the row.
    static bool clickRow(JobFiltersPage* filters, const QString& title, int x)
    {
        auto* view = static_cast<FilterTreeListView*>(filters->treeView());
        const auto& entries = view->rows()->entries();
        // Rows are matched by the node's title, and the first match wins. A title that stands in
        // two groups therefore reaches the upper row only.
        for (int row = 0; row < entries.size(); ++row) {
            if (entries.at(row).node->title != title)
                continue;
            // Scrolls before measuring, because visualRect gives viewport coordinates and a click
            // outside the viewport would miss the row.
            view->scrollTo(view->model()->index(row, 0));
            const QRect shownRect = view->visualRect(view->model()->index(row, 0));
            // Each tree level is indented by 22 pixels and x counts from after the indent: at
            // depth 1 an x of 30 lands 52 pixels from the row's left edge.
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                              QPoint(shownRect.left() + entries.at(row).depth * 22 + x, shownRect.center().y()));
            return true;
        }
        return false;
    }

    // With QDialog as the type this returns the newest dialog still alive, whatever its class.
    template <class T>
    T* lastShown() const
    {
        for (auto it = shown.crbegin(); it != shown.crend(); ++it)
            if (auto* dialog = qobject_cast<T*>(it->data()))
                return dialog;
        return nullptr;
    }

    TempEnvironment environment;
    QPointer<QWidget> page;
    // Entries turn null when their dialog is destroyed, so loops over the list must test them.
    QList<QPointer<QDialog>> shown;
    std::function<void(QDialog*)> savedPresent;
};

// Horizontal positions inside a row, counted from after its indent, for use as the x of clickRow.
constexpr int kTickX = 30;
constexpr int kExpanderX = 8;

} // namespace

// Return in the add field adds the typed rule and stays on the step: it does
// not also press the dialog's Next.
TEST_F(JobFiltersPageTest, ReturnInTheAddFieldAddsTheRuleAndStaysOnTheStep)
{
    JobDialog* dialog = JobDialog::show(page, JobDialogMode::add, JobDialogType::copy);
    JobFiltersPage* filters = filtersOf(dialog);
    ASSERT_TRUE(filters);
    // Noted before any key is sent, so that the checks below can tell whether Return or Enter
    // moved the dialog on.
    const int step = dialog->state().currentStep();
    filters->addField()->setFocus();
    QTest::keyClicks(filters->addField(), s("*.iso"));
    QTest::keyClick(filters->addField(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->state().form.excludeRules, QStringList { s("*.iso") });
    EXPECT_TRUE(filters->addField()->text().isEmpty());
    EXPECT_EQ(dialog->state().currentStep(), step);
    // The field is empty by now, so Enter has nothing to add; it still must not reach the Next
    // button.
    QTest::keyClick(filters->addField(), Qt::Key_Enter);
    EXPECT_EQ(dialog->state().currentStep(), step);
}

TEST_F(JobFiltersPageTest, TheStepWritesTicksRulesAndLimitsIntoTheJob)
{
    JobDialog* dialog = JobDialog::show(page, JobDialogMode::add, JobDialogType::sync);
    JobFiltersPage* filters = filtersOf(dialog);
    ASSERT_TRUE(filters);
    // Untouched: the start ticks are the job's rules.
    EXPECT_EQ(dialog->state().form.excludeRulesEnabled, kFiltersPageDefaultRules);

    ASSERT_TRUE(clickRow(filters, s("Music"), kTickX));
    // Ticking a group enables all the rules in it: the 10 start rules grow to 43, so Music brings
    // 33. Unticking *.mp3 below takes away just one, leaving 42.
    EXPECT_EQ(dialog->state().form.excludeRulesEnabled.size(), 43);
    // The group is opened first so that the *.mp3 row can be found and clicked.
    ASSERT_TRUE(clickRow(filters, s("Music"), kExpanderX));
    ASSERT_TRUE(clickRow(filters, s("*.mp3"), kTickX));
    EXPECT_EQ(dialog->state().form.excludeRulesEnabled.size(), 42);
    EXPECT_FALSE(dialog->state().form.excludeRulesEnabled.contains(s("*.mp3")));

    // A ticked empty Others group adds no rule.
    ASSERT_TRUE(clickRow(filters, s("Others"), kTickX));
    EXPECT_FALSE(dialog->state().form.excludeRulesEnabled.contains(s("Others")));

    // The blanks around the rule are cut off on adding: "  *.iso " is stored as "*.iso".
    filters->addField()->setText(s("  *.iso "));
    filters->addButton()->click();
    EXPECT_TRUE(filters->addField()->text().isEmpty());
    // Adding a rule opens the Others group, which brings the new row into view for the clicks that
    // follow.
    EXPECT_TRUE(filters->treeController()->getExpansionState(filters->tree().others()));
    // A new rule enters excludeRules at once, but joins excludeRulesEnabled only when its own row
    // is ticked.
    EXPECT_EQ(dialog->state().form.excludeRules, QStringList { s("*.iso") });
    ASSERT_TRUE(clickRow(filters, s("*.iso"), kTickX));
    EXPECT_EQ(dialog->state().form.excludeRulesEnabled.last(), s("*.iso"));
    // The remove button at the row's end.
    auto* view = static_cast<FilterTreeListView*>(filters->treeView());
    // clickRow adds the indent of 22 again for this row at depth 1, so the click ends 10 pixels
    // short of the viewport's right edge.
    ASSERT_TRUE(clickRow(filters, s("*.iso"), view->viewport()->width() - 22 - 10));
    // Removing a rule has to clear it from both lists; otherwise a deleted rule would go on
    // filtering.
    EXPECT_TRUE(dialog->state().form.excludeRules.isEmpty());
    EXPECT_FALSE(dialog->state().form.excludeRulesEnabled.contains(s("*.iso")));

    // Value and switch are independent: the size gets text without its tick, the age a tick
    // without text.
    filters->sizeField()->setText(s("100"));
    filters->ageBox()->setChecked(true);
    // Typed key by key because setText bypasses a line edit's validator. The "x" is refused, so
    // "4x2" leaves "42".
    QTest::keyClicks(filters->depthField(), s("4x2"));
    EXPECT_EQ(dialog->state().form.maxSize, s("100"));
    EXPECT_FALSE(dialog->state().form.maxSizeEnabled);
    EXPECT_TRUE(dialog->state().form.maxAgeEnabled);
    EXPECT_EQ(dialog->state().form.maxDepth, s("42"));
    const nlohmann::ordered_json config = nlohmann::ordered_json::parse(dialog->state().buildConfigJson().toStdString());
    // The limit is written as a string and is kept in the JSON even though its switch is off.
    EXPECT_EQ(config["maxSize"], "100");
    EXPECT_EQ(config["excludeRulesEnabled"].size(), 42u);
}

// The rows are painted by hand; assistive technology still reads each row's
// name and tick, so that a user who cannot see the tree finds the rule just
// added and hears that clicking its tick switched it on.
TEST_F(JobFiltersPageTest, EachRowTellsAssistiveTechnologyItsNameAndTick)
{
    JobDialog* dialog = JobDialog::show(page, JobDialogMode::add, JobDialogType::copy);
    JobFiltersPage* filters = filtersOf(dialog);
    ASSERT_TRUE(filters);
    filters->addField()->setFocus();
    QTest::keyClicks(filters->addField(), s("*.log"));
    QTest::keyClick(filters->addField(), Qt::Key_Return);
    QCoreApplication::processEvents();

    // Returns the state by value, so a result stays usable after the next call throws the
    // interface away. An empty result means that no row has the name.
    const auto rowState = [filters](const QString& name) -> std::optional<QAccessible::State> {
        // Read afresh, as a screen reader does after the model's reset (which
        // the offscreen platform, with no accessibility bridge, never reports).
        if (QAccessibleInterface* stale = QAccessible::queryAccessibleInterface(filters->treeView()))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(stale));
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(filters->treeView());
        for (int i = 0; list && i < list->childCount(); ++i)
            if (QAccessibleInterface* row = list->child(i); row && row->text(QAccessible::Name) == name)
                return row->state();
        return std::nullopt;
    };
    // A rule just added can be ticked but is not ticked yet.
    const std::optional<QAccessible::State> added = rowState(s("*.log"));
    ASSERT_TRUE(added);
    EXPECT_TRUE(added->checkable);
    EXPECT_FALSE(added->checked);
    // A row that is ticked from the start serves as the counterpart, so the unticked state above
    // cannot come from a flag that is never set.
    ASSERT_TRUE(rowState(s("Google Docs")));
    EXPECT_TRUE(rowState(s("Google Docs"))->checked);

    ASSERT_TRUE(clickRow(filters, s("*.log"), kTickX));
    QCoreApplication::processEvents();
    ASSERT_TRUE(rowState(s("*.log")));
    EXPECT_TRUE(rowState(s("*.log"))->checked);
    EXPECT_TRUE(dialog->state().form.excludeRulesEnabled.contains(s("*.log")));
}

TEST_F(JobFiltersPageTest, AnEditedJobReopensWithItsRulesAndTicks)
{
    Job stored;
    stored.title = s("filtered");
    stored.type = 9;
    stored.srcRemote = s("a");
    stored.srcPath = s("x");
    stored.dstRemote = s("b");
    stored.dstPath = s("y");
    // The configuration JSON is built from this form, so source and target are given here as well
    // as in the job's own fields.
    JobConfigForm form;
    form.source = s("a");
    form.sourcePath = s("x");
    form.target = s("b");
    form.targetPath = s("y");
    // "*.mp3" is also a built-in Music rule, while "tmp/" exists only as a custom one and is left
    // unticked.
    form.excludeRules = { s("*.mp3"), s("tmp/") };
    form.excludeRulesEnabled = { s("*.mp3") };
    form.maxDepth = s("3");
    form.maxDepthEnabled = true;
    stored.configJson = buildJobConfigJson(form);
    // The dialog is opened on the stored job, so the id returned by the insert has to be set
    // first.
    stored.id = awaitTask(Job::insert(stored));
    JobDialog* dialog = JobDialog::show(page, JobDialogMode::edit, JobDialogType::copy, { stored, 0, {} });
    // Loading the job takes turns of the event loop; the step is opened only once its values are
    // there.
    ASSERT_TRUE(QTest::qWaitFor([dialog] { return dialog->isLoaded(); }, 5000));
    JobFiltersPage* filters = filtersOf(dialog);
    ASSERT_TRUE(filters);
    EXPECT_EQ(filters->tree().customRules(), (QStringList { s("*.mp3"), s("tmp/") }));
    // The one stored tick matches two rows, the built-in rule and the custom one, so the pattern
    // is listed twice. The form below takes over the same doubled list.
    EXPECT_EQ(filters->tree().enabledRules(), (QStringList { s("*.mp3"), s("*.mp3") }));
    EXPECT_TRUE(filters->depthBox()->isChecked());
    EXPECT_EQ(filters->depthField()->text(), s("3"));
    EXPECT_EQ(dialog->state().form.excludeRulesEnabled, (QStringList { s("*.mp3"), s("*.mp3") }));
}

TEST_F(JobFiltersPageTest, PresetsAreSavedOverwrittenAppliedAndDeleted)
{
    JobDialog* dialog = JobDialog::show(page, JobDialogMode::add, JobDialogType::copy);
    JobFiltersPage* filters = filtersOf(dialog);
    ASSERT_TRUE(filters);
    filters->sizeField()->setText(s("5"));
    // The switch is saved along with the value, which is checked later on the job that loads the
    // preset.
    filters->sizeBox()->setChecked(true);
    filters->addField()->setText(s("*.iso"));
    filters->addButton()->click();

    // Save under a name typed with blanks around it.
    filters->savePresetButton()->click();
    QDialog* nameDialog = lastShown<QDialog>();
    ASSERT_TRUE(nameDialog);
    auto* field = nameDialog->findChild<QLineEdit*>(QStringLiteral("filterPresetName"));
    ASSERT_TRUE(field);
    field->setText(s("  Media  "));
    nameDialog->findChild<QPushButton*>(QStringLiteral("filterPresetNameSave"))->click();
    // Saving finishes some time after the click, so the database is polled. The trimmed name is
    // the one looked up.
    ASSERT_TRUE(QTest::qWaitFor([] { return awaitTask(FilterPreset::getByName(s("Media"))).has_value(); }, 5000));
    EXPECT_TRUE(awaitTask(FilterPreset::isNameUnique(s("media")))); // letter case counts

    // The same name again: Overwrite replaces the stored filters.
    filters->sizeField()->setText(s("7"));
    // Two more dialogs are expected after this count, the name dialog and then the question. With
    // 2 before, the name dialog makes 3, and the wait ends at 4, when the last entry is the
    // question.
    const qsizetype before = shown.size();
    filters->savePresetButton()->click();
    nameDialog = lastShown<QDialog>();
    nameDialog->findChild<QLineEdit*>(QStringLiteral("filterPresetName"))->setText(s("Media"));
    nameDialog->findChild<QPushButton*>(QStringLiteral("filterPresetNameSave"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() > before + 1 && shown.last(); }, 5000));
    QDialog* question = shown.last();
    // The button is picked by its translated label, so the search follows the current language.
    ThemedButton* overwrite = nullptr;
    for (ThemedButton* button : question->findChildren<ThemedButton*>())
        if (button->label() == textsOf().overwrite())
            overwrite = button;
    ASSERT_TRUE(overwrite);
    overwrite->click();
    // The quotes are part of the search because the size is stored as a string; a bare 7 could
    // also match inside another number.
    ASSERT_TRUE(QTest::qWaitFor([] {
        const auto preset = awaitTask(FilterPreset::getByName(s("Media")));
        return preset && preset->filterJson.valueOr(QString()).contains(s("\"7\""));
    }, 5000));
    // Still one preset, so the second save replaced the first instead of adding a twin.
    EXPECT_EQ(awaitTask(FilterPreset::getAll()).size(), 1);

    // Applied to another job: the limits and rules replace that step's.
    JobDialog* other = JobDialog::show(page, JobDialogMode::add, JobDialogType::sync);
    JobFiltersPage* otherFilters = filtersOf(other);
    // Gives the second job a rule that the preset lacks. Finding only *.iso afterwards proves that
    // the rules are replaced and not merged.
    otherFilters->addField()->setText(s("old/"));
    otherFilters->addButton()->click();
    otherFilters->loadPresetButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* list = lastShown<FilterPresetListDialog>();
        return list && !list->isLoading();
    }, 5000));
    auto* list = lastShown<FilterPresetListDialog>();
    ASSERT_EQ(list->presets().size(), 1);
    list->choose(0);
    // Choosing a preset takes effect later, so the first changed value is awaited before the
    // others are read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->state().form.maxSize == s("7"); }, 5000));
    EXPECT_TRUE(other->state().form.maxSizeEnabled);
    EXPECT_EQ(other->state().form.excludeRules, QStringList { s("*.iso") });
    EXPECT_EQ(otherFilters->sizeField()->text(), s("7"));
    // Adding "old/" had opened the group; applying a preset leaves it closed.
    EXPECT_FALSE(otherFilters->treeController()->getExpansionState(otherFilters->tree().others()));

    // Deleting the last preset shows the empty-list text.
    otherFilters->loadPresetButton()->click();
    // The first list dialog may still be among those shown, so the wait also demands a different
    // one.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* again = lastShown<FilterPresetListDialog>();
        return again && again != list && !again->isLoading();
    }, 5000));
    auto* again = lastShown<FilterPresetListDialog>();
    again->deletePreset(0);
    // isHidden reads the label's own flag, so the check does not depend on whether the windows
    // around it are visible.
    ASSERT_TRUE(QTest::qWaitFor([&] { return again->presets().isEmpty() && !again->emptyLabel()->isHidden(); }, 5000));
    EXPECT_EQ(again->emptyLabel()->text(), textsOf().noFilterPresets());
    again->reject();
}

// The database refuses the preset: the user is told why, and nothing is stored.
TEST_F(JobFiltersPageTest, APresetThatCannotBeStoredIsShown)
{
    JobDialog* dialog = JobDialog::show(page, JobDialogMode::add, JobDialogType::copy);
    JobFiltersPage* filters = filtersOf(dialog);
    ASSERT_TRUE(filters);
    awaitTask(FilterPreset::getAll());
    // The call names only INSERT on filter_preset, so the query at the end can still read the
    // table and show that it is empty.
    failJobDatabaseWrites(s("full_presets"), s("INSERT"), s("filter_preset"));

    filters->savePresetButton()->click();
    QDialog* nameDialog = lastShown<QDialog>();
    ASSERT_TRUE(nameDialog);
    nameDialog->findChild<QLineEdit*>(QStringLiteral("filterPresetName"))->setText(s("Media"));
    nameDialog->findChild<QPushButton*>(QStringLiteral("filterPresetNameSave"))->click();
    // Built with an empty reason, this is the fixed beginning of the message. The label is matched
    // by that beginning, and the database's reason is then looked for in the full text.
    const QString expected = textsOf().filterPresetSaveFailed(QString());
    QString alert;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // Reading through as_const keeps the loop from detaching the list. Dialogs closed in the
        // meantime are null and are skipped.
        for (const QPointer<QDialog>& candidate : std::as_const(shown)) {
            if (!candidate)
                continue;
            for (QLabel* label : candidate->findChildren<QLabel*>()) {
                if (label->text().startsWith(expected))
                    alert = label->text();
            }
        }
        return !alert.isEmpty();
    }, 5000));
    EXPECT_TRUE(alert.contains(s("database or disk is full"))) << alert.toStdString();
    EXPECT_TRUE(awaitTask(FilterPreset::getAll()).isEmpty());
}

// In Spanish the categories and the Others group carry Spanish names, while a
// tick still stores the patterns as they are written.
TEST_F(JobFiltersPageTest, TheCategoriesAreNamedInTheInterfaceLanguage)
{
    // Set up before the language changes, so English returns even if an assertion leaves the test
    // early.
    const auto english = qScopeGuard([] { LocalizationScope::instance().applyUiLanguage(int(UILanguage::english)); });
    // Applied before the dialog is created, so the page is built in Spanish from the start.
    LocalizationScope::instance().applyUiLanguage(int(UILanguage::spanish));
    JobDialog* dialog = JobDialog::show(page, JobDialogMode::add, JobDialogType::sync);
    JobFiltersPage* filters = filtersOf(dialog);
    ASSERT_TRUE(filters);
    auto* view = static_cast<FilterTreeListView*>(filters->treeView());
    // Finds the row by its node title, which stays English, and returns the tooltip, which carries
    // the displayed name. The help event is sent directly, so the tooltip text is set when the
    // call returns. A missing row yields a marker text that no expected name equals.
    const auto tooltipOf = [view](const QString& title) {
        const auto& entries = view->rows()->entries();
        for (int row = 0; row < entries.size(); ++row) {
            if (entries.at(row).node->title != title)
                continue;
            view->scrollTo(view->model()->index(row, 0));
            const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
            QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
            QCoreApplication::sendEvent(view->viewport(), &help);
            return QToolTip::text();
        }
        return s("<no row>");
    };
    EXPECT_EQ(tooltipOf(s("Music")), s("Música"));
    EXPECT_EQ(tooltipOf(s("System files")), s("Archivos del sistema"));
    EXPECT_EQ(tooltipOf(s("Others")), s("Otros"));
    // This name is the same in both languages.
    EXPECT_EQ(tooltipOf(s("Google Docs")), s("Google Docs"));
    // The tooltip is shared by the whole application, so it is hidden before the test goes on to
    // click.
    QToolTip::hideText();

    // The English title still finds the row, since translation affects the shown name and not the
    // node.
    ASSERT_TRUE(clickRow(filters, s("Music"), kTickX));
    EXPECT_TRUE(dialog->state().form.excludeRulesEnabled.contains(s("*.mp3")));
    EXPECT_FALSE(dialog->state().form.excludeRulesEnabled.contains(s("Música")));
}

} // namespace cirrodesk::test
