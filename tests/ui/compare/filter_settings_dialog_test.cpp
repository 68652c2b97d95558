// The compare's exclude-rule dialog, offscreen, over private preferences.
#include "ui/compare/filter_settings_dialog.h"

#include "base/preferences.h"
#include "compare/filter_settings_notifier.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/dialogs.h"
#include "ui/components/kx_tree_view.h"

#include "support/temp_environment.h"
#include "support/dialog_recorder.h"
#include "support/text.h"
#include "support/unnamed_controls.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace cirrodesk::test {

namespace {

// Drives the filter settings dialog through ticking, adding, saving, resetting and reopening, and
// checks both the rule tree on screen and the JSON texts left under the excludedFilters key. Each
// test gets a fresh preferences object, notifier and main page from the fixture, and the notifier
// and page are reached through static hooks, so they are installed before a dialog opens and
// withdrawn before their targets die. Tests that save usually open a second dialog, which shows
// only what was stored. The last tests call the notifier directly and check accessible names. The
// patterns below stand in tree order, because they are compared as lists.
const QStringList kCompareDefaultSelection { s("*.gdoc"),    s("*.gdraw"),  s("*.gjam"),    s("*.gform"),
                                             s("*.gscript"), s("*.gsheet"), s("*.gslides"), s("*.gtable"),
                                             s("*.boxnote"), s("*.webdoc") };

// Owns everything the static hooks point to. Members are destroyed in reverse order, so the
// environment declared first outlives the notifier and the recorded dialogs.
class FilterSettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Preferences::resetInstance();
        notifier = std::make_unique<FilterSettingsNotifier>();
        FilterSettingsNotifier::setInstance(notifier.get());
        page = new QWidget;
        page->resize(900, 700);
        page->show();
        // The lambda captures this fixture, so TearDown has to replace it; left in place it would
        // refer to a destroyed object in the next test.
        DialogPresenter::mainPage = [this] { return page.data(); };
    }
    void TearDown() override
    {
        dialogs.release();
        // The page is held by a QPointer, so this is a harmless delete of null if the widget has
        // already gone.
        delete page.data();
        DialogPresenter::mainPage = [] { return static_cast<QWidget*>(nullptr); };
        // The static instance is a plain pointer to the object owned here, so it is cleared before
        // the notifier is destroyed.
        FilterSettingsNotifier::setInstance(nullptr);
        notifier.reset();
        Preferences::resetInstance();
    }

    // A dialog opened as the user opens it, once its rules are loaded.
    std::unique_ptr<FilterSettingsDialog> open()
    {
        // The dialog has two owners, the returned pointer and its Qt parent. The pointer goes out
        // of scope in the test body, before TearDown deletes the page, and a destroyed child
        // removes itself from its parent, so it is deleted once.
        auto dialog = std::make_unique<FilterSettingsDialog>(page);
        dialog->show();
        // Loading finishes in the event loop, so the tree must not be read before this. EXPECT is
        // used since ASSERT cannot return from a function with a result.
        EXPECT_TRUE(QTest::qWaitFor([&dialog] { return dialog->isLoaded(); }));
        return dialog;
    }
    // Returns the first node with this title in walk order, or null if there is none. The walk
    // does not stop at a match, so the check on found keeps a later node with the same title from
    // replacing it.
    static FilterTreeNodePtr node(FilterSettingsDialog& dialog, const QString& title)
    {
        FilterTreeNodePtr found;
        dialog.tree().walk([&](const FilterTreeNodePtr& candidate) {
            if (!found && candidate->title == title)
                found = candidate;
        });
        return found;
    }
    static QStringList checkedPatterns(FilterSettingsDialog& dialog)
    {
        return dialog.tree().enabledRules();
    }
    // A missing key reads as an empty list here, so a test that must tell the two apart asks
    // containsKey instead.
    static QStringList storedTexts()
    {
        return Preferences::instance().getStringList(s("excludedFilters")).value_or(QStringList());
    }
    // Clicks the first button with this label and returns at once, as the click may close the
    // dialog. If no button matches, the test fails and the dialog is rejected, so that code
    // waiting for an answer can go on.
    static void press(QDialog* dialog, const QString& label)
    {
        for (CustomFilledButton* button : dialog->findChildren<CustomFilledButton*>()) {
            if (button->label() == label) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << label.toStdString();
        dialog->reject();
    }
    // The text of the newest message dialog, or "" when none was shown.
    QString lastMessage() const
    {
        // Goes from the newest dialog backwards and skips entries whose dialog has been destroyed.
        // All label texts are joined, so callers search with contains.
        for (auto it = dialogs.shown.crbegin(); it != dialogs.shown.crend(); ++it) {
            if (!*it)
                continue;
            QStringList texts;
            for (const QLabel* label : (*it)->findChildren<QLabel*>())
                texts.append(label->text());
            return texts.join(QLatin1Char('\n'));
        }
        return QString();
    }

    TempEnvironment environment;
    std::unique_ptr<FilterSettingsNotifier> notifier;
    QPointer<QWidget> page;
    DialogRecorder dialogs;
};

} // namespace

TEST_F(FilterSettingsDialogTest, FirstUseShowsNothingChosen)
{
    auto dialog = open();
    EXPECT_TRUE(checkedPatterns(*dialog).isEmpty());
    EXPECT_TRUE(dialog->tree().others()->children.isEmpty());
    EXPECT_TRUE(dialog->sizeField()->text().isEmpty());
    EXPECT_FALSE(dialog->sizeBox()->isChecked());
    // OK on the untouched dialog stores an empty list.
    dialog->okButton()->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(storedTexts().isEmpty());
}

TEST_F(FilterSettingsDialogTest, TicksOfGroupsAndPatterns)
{
    auto dialog = open();
    const FilterTreeNodePtr music = node(*dialog, s("Music"));
    ASSERT_TRUE(music);
    dialog->toggleTick(music);
    EXPECT_TRUE(music->isChecked);
    for (const FilterTreeNodePtr& child : music->children)
        EXPECT_TRUE(child->isChecked);
    // One pattern unticked out of a full group turns the group from checked to indeterminate.
    dialog->toggleTick(node(*dialog, s("*.mp3")));
    EXPECT_FALSE(music->isChecked);
    EXPECT_TRUE(music->isIndeterminate);
    for (const FilterTreeNodePtr& child : music->children) {
        // Only patterns still ticked are toggled; toggling "*.mp3" again would tick it and leave
        // the group indeterminate.
        if (child->isChecked)
            dialog->toggleTick(child);
    }
    EXPECT_FALSE(music->isChecked);
    EXPECT_FALSE(music->isIndeterminate);
}

TEST_F(FilterSettingsDialogTest, AddingPatternsAndRefusingBadOnes)
{
    auto dialog = open();
    // The blanks around the pattern are trimmed, which is why the second "*.iso" counts as a
    // duplicate and the group keeps one child.
    dialog->addField()->setText(s(" *.iso "));
    dialog->addButton()->click();
    dialog->addField()->setText(s("*.iso"));
    EXPECT_FALSE(dialog->addRule());
    ASSERT_EQ(dialog->tree().others()->children.size(), 1);
    const FilterTreeNodePtr iso = dialog->tree().others()->children.first();
    EXPECT_EQ(iso->title, s("*.iso"));
    EXPECT_FALSE(iso->isChecked);
    EXPECT_TRUE(iso->isCustom);
    EXPECT_TRUE(dialog->treeController()->getExpansionState(dialog->tree().others()));
    // A refused duplicate still empties the field, unlike the malformed pattern below, which stays
    // for correction.
    EXPECT_TRUE(dialog->addField()->text().isEmpty());

    // A pattern that is no glob is refused with its error and stays typed.
    dialog->addField()->setText(s("[abc"));
    EXPECT_FALSE(dialog->addRule());
    EXPECT_EQ(dialog->tree().others()->children.size(), 1);
    EXPECT_EQ(dialog->addField()->text(), s("[abc"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return lastMessage().contains(s("Mismatched '[' and ']' in glob [abc")); }));

    dialog->removeRule(iso);
    EXPECT_TRUE(dialog->tree().others()->children.isEmpty());
}

TEST_F(FilterSettingsDialogTest, SavedChoiceComesBackOnTheNextOpening)
{
    {
        auto dialog = open();
        // This text is also a default pattern of the Music group; a user pattern may repeat it.
        dialog->addField()->setText(s("*.mp3"));
        dialog->addRule();
        dialog->addField()->setText(s("cache/"));
        dialog->addRule();
        // Ticking the user's "*.mp3" yields two stored entries: the customRule with isChecked
        // true, and an existRule among the ticked patterns. The second one is what ticks the Music
        // default on the next opening. An existRule means ticked by being present, and its own
        // isChecked stays false.
        dialog->toggleTick(dialog->tree().others()->children.first());
        dialog->toggleTick(node(*dialog, s("Box Docs")));
        // The size is typed without ticking its box, so 250 is stored with isChecked false and
        // must come back with the box still clear.
        dialog->sizeField()->setText(s("250"));
        ASSERT_TRUE(dialog->save());
    }
    // The user's patterns, then the checked ones, then the size; each as
    // one JSON text with its keys in order.
    EXPECT_EQ(storedTexts(), (QStringList {
                                 s(R"({"type":"customRule","rule":"*.mp3","isChecked":true,"size":0})"),
                                 s(R"({"type":"customRule","rule":"cache/","isChecked":false,"size":0})"),
                                 s(R"({"type":"existRule","rule":"*.boxnote","isChecked":false,"size":0})"),
                                 s(R"({"type":"existRule","rule":"*.webdoc","isChecked":false,"size":0})"),
                                 s(R"({"type":"existRule","rule":"*.mp3","isChecked":false,"size":0})"),
                                 s(R"({"type":"maxSize","rule":"maxSize","isChecked":false,"size":250})"),
                             }));

    auto again = open();
    // The checked user pattern once under Others, and the default "*.mp3"
    // of the Music group checked as well.
    ASSERT_EQ(again->tree().others()->children.size(), 2);
    EXPECT_TRUE(again->tree().others()->children[0]->isChecked);
    EXPECT_FALSE(again->tree().others()->children[1]->isChecked);
    EXPECT_TRUE(node(*again, s("*.mp3"))->isChecked);
    // Only one of the Music patterns came back ticked, so the group is neither checked nor clear.
    EXPECT_TRUE(node(*again, s("Music"))->isIndeterminate);
    EXPECT_TRUE(node(*again, s("Box Docs"))->isChecked);
    EXPECT_EQ(again->sizeField()->text(), s("250"));
    EXPECT_FALSE(again->sizeBox()->isChecked());
}

TEST_F(FilterSettingsDialogTest, SizeThatDoesNotFitIsRefused)
{
    {
        auto dialog = open();
        dialog->sizeBox()->setChecked(true);
        // The limit itself is accepted; one more is the first value refused below.
        dialog->sizeField()->setText(QString::number(kCompareMaxSizeMbLimit));
        ASSERT_TRUE(dialog->save());
    }
    // The size rule is stored after the patterns, so it is the last filter.
    EXPECT_EQ(notifier->filters().last().size, kCompareMaxSizeMbLimit);
    const QStringList before = storedTexts();

    auto dialog = open();
    // Eighty nines exceed any 64-bit integer, so this also covers a number that cannot be
    // converted, at the greatest length the field takes.
    for (const QString& tooLarge : { QString::number(kCompareMaxSizeMbLimit + 1), s("9").repeated(80) }) {
        dialog->sizeField()->setText(tooLarge);
        EXPECT_FALSE(dialog->save());
        EXPECT_TRUE(dialog->isVisible());
    }
    // A refused save leaves the stored rules as they were, without writing a part of them.
    EXPECT_EQ(storedTexts(), before);
    ASSERT_TRUE(QTest::qWaitFor([this] { return lastMessage().contains(textsOf().compareMaxSizeTooLarge()); }));
    // The field takes digits only, at most 80.
    dialog->sizeField()->clear();
    // Keys are sent one by one because QLineEdit's setText does not consult a validator; "a" and
    // "-" are dropped from the input.
    QTest::keyClicks(dialog->sizeField(), s("1a2-3"));
    EXPECT_EQ(dialog->sizeField()->text(), s("123"));
    EXPECT_EQ(dialog->sizeField()->maxLength(), 80);
}

TEST_F(FilterSettingsDialogTest, ResetThenCancelForgetsTheSavedRules)
{
    {
        auto dialog = open();
        dialog->toggleTick(node(*dialog, s("Video")));
        ASSERT_TRUE(dialog->save());
    }
    ASSERT_FALSE(storedTexts().isEmpty());
    auto dialog = open();
    // The answer is set before the question appears. The zero timer delays the click until the
    // event loop runs, and with the dialog as its context it does not fire once that dialog is
    // destroyed.
    dialogs.answer = [](QDialog* choice) { QTimer::singleShot(0, choice, [choice] { press(choice, s("OK")); }); };
    // Runs the event loop until the reset is finished, which also lets the timer above press the
    // button.
    QCoro::waitFor(dialog->resetToDefault());
    // The default selection shows at once; the saved rules are gone already.
    EXPECT_EQ(checkedPatterns(*dialog), kCompareDefaultSelection);
    EXPECT_FALSE(Preferences::instance().containsKey(s("excludedFilters")));
    // Cancel drops the selection on screen but does not bring back the rules the reset removed.
    dialog->cancelButton()->click();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);

    auto next = open();
    EXPECT_TRUE(checkedPatterns(*next).isEmpty());
}

TEST_F(FilterSettingsDialogTest, ResetThenOkStoresTheDefaultSelection)
{
    auto dialog = open();
    // A ticked box and a typed size give the reset something visible to clear.
    dialog->sizeBox()->setChecked(true);
    dialog->sizeField()->setText(s("5"));
    // Cancelling the question changes nothing.
    dialogs.answer = [](QDialog* choice) { QTimer::singleShot(0, choice, [choice] { press(choice, s("Cancel")); }); };
    QCoro::waitFor(dialog->resetToDefault());
    EXPECT_TRUE(dialog->sizeBox()->isChecked());
    dialogs.answer = [](QDialog* choice) { QTimer::singleShot(0, choice, [choice] { press(choice, s("OK")); }); };
    QCoro::waitFor(dialog->resetToDefault());
    EXPECT_FALSE(dialog->sizeBox()->isChecked());
    EXPECT_TRUE(dialog->sizeField()->text().isEmpty());
    ASSERT_TRUE(dialog->save());
    QStringList expected;
    for (const QString& pattern : kCompareDefaultSelection)
        expected.append(s(R"({"type":"existRule","rule":"%1","isChecked":false,"size":0})").arg(pattern));
    // The list has no maxSize entry, since the size field was emptied.
    EXPECT_EQ(storedTexts(), expected);
}

TEST_F(FilterSettingsDialogTest, StoredTextThatDoesNotParseIsNamedAndTheOthersStay)
{
    Preferences::instance().setStringList(
        s("excludedFilters"), { s(R"({"type":"existRule","rule":"*.iso","isChecked":false,"size":0})") });
    EXPECT_EQ(notifier->loadFilters().size(), 1);
    EXPECT_TRUE(notifier->unreadableFilters().isEmpty());
    // Three ways to fail: no JSON at all, an unknown type, and a text where isChecked needs a
    // boolean.
    for (const QString& bad : { s("not json"), s(R"({"type":"otherRule","rule":"x","isChecked":false,"size":0})"),
                                s(R"({"type":"existRule","rule":"x","isChecked":"yes","size":0})") }) {
        Preferences::instance().setStringList(
            s("excludedFilters"), { s(R"({"type":"existRule","rule":"*.bak","isChecked":false,"size":0})"), bad });
        const QList<ExcludeRule> state = notifier->loadFilters();
        ASSERT_EQ(state.size(), 1);
        EXPECT_EQ(state.first().rule, s("*.bak"));
        // Each load starts this list anew; otherwise the second pass would find two entries.
        ASSERT_EQ(notifier->unreadableFilters().size(), 1);
        EXPECT_TRUE(notifier->unreadableFilters().first().startsWith(bad + s(": ")));
    }
    Preferences::instance().setStringList(
        s("excludedFilters"), { s(R"({"type":"existRule","rule":"*.iso","isChecked":false,"size":0})") });
    EXPECT_EQ(notifier->loadFilters().size(), 1);
    EXPECT_TRUE(notifier->unreadableFilters().isEmpty());
    // addFilter keeps one rule per type and text.
    notifier->addFilter({ ExcludeRuleType::existRule, s("*.iso"), false, 0 });
    notifier->addFilter({ ExcludeRuleType::customRule, s("*.iso"), true, 0 });
    EXPECT_EQ(notifier->filters().size(), 2);
    // extractCheckedFilters walks depth first, groups included.
    const JobFilterTree defaults;
    QStringList checked;
    for (const ExcludeRule& rule : FilterSettingsNotifier::extractCheckedFilters(defaults.roots()))
        checked.append(rule.rule);
    QStringList expected { s("Google Docs") };
    // The first eight default patterns belong to Google Docs and the remaining two to Box Docs, so
    // each group title comes before its own slice.
    expected += kCompareDefaultSelection.mid(0, 8);
    expected += s("Box Docs");
    expected += kCompareDefaultSelection.mid(8);
    EXPECT_EQ(checked, expected);
}

TEST_F(FilterSettingsDialogTest, EveryButtonReadsAName)
{
    auto dialog = open();
    // Comparing with an empty list makes a failure print the buttons that lack a name.
    EXPECT_EQ(test::unnamedButtons(*dialog), std::vector<std::string>());
    // The size box is named by the text of its row.
    EXPECT_EQ(dialog->sizeBox()->accessibleName(), textsOf().dontCompareFilesOver());
}

} // namespace cirrodesk::test
