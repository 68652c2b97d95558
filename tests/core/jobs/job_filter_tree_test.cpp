/*
 * Checks the tree of exclude rules in the job editor, from ticking to storing. A JobFilterTree has
 * category nodes with patterns as children and an Others group for the user's own rules. toggle
 * spreads a tick down and refreshes the category above, and enabledRules walks the tree in order
 * to collect the ticked patterns. storeInto and loadStored carry this to and from two string
 * lists, the user's rules and the enabled ones, and a preset packs the same lists with the size,
 * age and depth limits as JSON. Nodes are shared pointers, so one fetched before a change shows
 * the state after it.
 */
#include "jobs/job_filter_tree.h"

#include "jobs/job_config.h"
#include "l10n/app_localizations.h"
#include "rc/job_filter_rules.h"
#include "support/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace cirrodesk::test {

namespace {

using Json = nlohmann::ordered_json;

// Hands out the tree's own node, not a copy, so a write through it changes the tree even when the
// tree is const. An unknown title gives nullptr, and since many callers use the result directly,
// the title must match the stored one exactly.
FilterTreeNodePtr filterTreeRoot(const JobFilterTree& tree, const char* title)
{
    for (const FilterTreeNodePtr& root : tree.roots())
        if (root->title == s(title))
            return root;
    return nullptr;
}

// Looks only at direct children, and the parent must not be null.
FilterTreeNodePtr filterTreeChild(const FilterTreeNodePtr& parent, const char* title)
{
    for (const FilterTreeNodePtr& child : parent->children)
        if (child->title == s(title))
            return child;
    return nullptr;
}

// The patterns ticked in a fresh tree, eight of Google Docs and then two of Box Docs. Lists are
// compared with order, so these must stand in the order of the walk. They are also the 10 in the
// sums below.
const QStringList kGoogleAndBoxPatterns { s("*.gdoc"),    s("*.gdraw"),   s("*.gjam"),   s("*.gform"),
                                          s("*.gscript"), s("*.gsheet"),  s("*.gslides"), s("*.gtable"),
                                          s("*.boxnote"), s("*.webdoc") };

} // namespace

TEST(JobFilterTreeTest, TheDefaultTreeHasItsCategoriesPatternsAndStartTicks)
{
    const JobFilterTree tree;
    QStringList titles;
    QList<qsizetype> counts;
    for (const FilterTreeNodePtr& root : tree.roots()) {
        titles.append(root->title);
        counts.append(root->children.size());
    }
    EXPECT_EQ(titles, (QStringList { s("Music"), s("Video"), s("Image"), s("Document"), s("Google Docs"),
                                     s("Box Docs"), s("System files"), s("Others") }));
    // Others is the last root and starts empty, hence the 0.
    EXPECT_EQ(counts, (QList<qsizetype> { 33, 52, 72, 20, 8, 2, 11, 0 }));
    EXPECT_EQ(filterTreeRoot(tree, "System files")->children.first()->title, systemFilePresetPatterns().first());
    EXPECT_EQ(filterTreeChild(filterTreeRoot(tree, "Music"), "*.mp3")->isChecked, false);
    EXPECT_TRUE(filterTreeRoot(tree, "Google Docs")->isChecked);
    // A new job saved untouched enables the Google Docs and Box Docs patterns.
    JobConfigForm form;
    // The two lists have different content: excludeRulesEnabled gets every ticked pattern, default
    // or not, while excludeRules gets only the rules the user added.
    tree.storeInto(form);
    EXPECT_EQ(form.excludeRulesEnabled, kGoogleAndBoxPatterns);
    EXPECT_TRUE(form.excludeRules.isEmpty());
    // Copies never write back into the constant tree.
    filterTreeRoot(tree, "Video")->children.first()->isChecked = true;
    // Index 1 is Video, the category whose first pattern was just ticked in the tree's copy.
    EXPECT_FALSE(defaultFilters().at(1)->children.first()->isChecked);
}

TEST(JobFilterTreeTest, TicksSpreadDownAndTheCategoryFollowsItsPatterns)
{
    JobFilterTree tree;
    const FilterTreeNodePtr music = filterTreeRoot(tree, "Music");
    tree.toggle(music.get());
    // All 33 music patterns join the 10 that are ticked from the start, which makes 43.
    EXPECT_EQ(tree.enabledRules().size(), 33 + 10);
    tree.toggle(filterTreeChild(music, "*.mp3").get());
    // One pattern of 33 is now off, so the category is neither fully on nor off: its tick goes and
    // the indeterminate mark takes over.
    EXPECT_FALSE(music->isChecked);
    EXPECT_TRUE(music->isIndeterminate);
    const QStringList enabled = tree.enabledRules();
    EXPECT_EQ(enabled.size(), 32 + 10);
    EXPECT_FALSE(enabled.contains(s("*.mp3")));
    EXPECT_EQ(enabled.first(), s("*.aac")); // walk order: Music first
    // Tapping an indeterminate category ticks all its patterns.
    tree.toggle(music.get());
    EXPECT_TRUE(music->isChecked);
    EXPECT_FALSE(music->isIndeterminate);
    // From fully ticked, the next toggle clears all 33 and only the start ticks are left.
    tree.toggle(music.get());
    EXPECT_EQ(tree.enabledRules(), kGoogleAndBoxPatterns);
}

TEST(JobFilterTreeTest, ATickedEmptyGroupIsNoRule)
{
    JobFilterTree tree;
    // The group has no children yet, so the tick changes nothing but the group itself.
    tree.toggle(tree.others().get());
    EXPECT_TRUE(tree.others()->isChecked);
    EXPECT_EQ(tree.enabledRules(), kGoogleAndBoxPatterns);
    // A category emptied of its patterns is no rule either, ticked or not.
    const FilterTreeNodePtr box = filterTreeRoot(tree, "Box Docs");
    box->children.clear();
    box->isChecked = true;
    // Without children the category looks like a pattern. If the walk told the two apart by an
    // empty child list, the title "Box Docs" would be passed on as an exclude rule.
    EXPECT_FALSE(tree.enabledRules().contains(s("Box Docs")));
    // A stored list that names the group ticks it, still without a rule.
    JobFilterTree loaded;
    loaded.loadStored({}, { s("Others"), s("*.mp3") });
    // A stored enabled list that is not empty replaces the start ticks, so the Google Docs and Box
    // Docs patterns are off here.
    EXPECT_EQ(loaded.enabledRules(), QStringList { s("*.mp3") });
}

TEST(JobFilterTreeTest, RulesOfTheUserAreTrimmedUniqueAndRemovable)
{
    JobFilterTree tree;
    EXPECT_TRUE(tree.addRule(s("  *.iso  ")));
    // Trimming comes before the comparison, so this equals the padded rule above. The return value
    // tells whether a rule was added; a blank one is not.
    EXPECT_FALSE(tree.addRule(s("*.iso")));
    EXPECT_FALSE(tree.addRule(s("   ")));
    EXPECT_EQ(tree.customRules(), QStringList { s("*.iso") });
    // This keeps its own reference to the node, so the pointer is still valid for the removal
    // further down.
    const FilterTreeNodePtr iso = tree.others()->children.first();
    EXPECT_TRUE(iso->isCustom);
    EXPECT_FALSE(tree.enabledRules().contains(s("*.iso"))); // unticked until ticked
    ASSERT_TRUE(tree.addRule(s("/.git/")));
    tree.toggle(tree.others()->children.last().get());
    EXPECT_TRUE(tree.others()->isIndeterminate);
    // Others is walked after the categories, so a ticked user rule comes at the end.
    EXPECT_EQ(tree.enabledRules().last(), s("/.git/"));
    // A default pattern is not the user's to remove.
    EXPECT_FALSE(tree.removeRule(filterTreeRoot(tree, "Music")->children.first().get()));
    EXPECT_TRUE(tree.removeRule(tree.others()->children.last().get()));
    // The ticked rule is gone and the unticked *.iso is left, so the group must drop its
    // indeterminate mark. It is worked out anew from the remaining children.
    EXPECT_FALSE(tree.others()->isChecked);
    EXPECT_FALSE(tree.others()->isIndeterminate);
    EXPECT_TRUE(tree.removeRule(iso.get()));
    EXPECT_TRUE(tree.others()->children.isEmpty());
    // "All children ticked" would hold trivially for an empty group, so this case has to end
    // unticked.
    EXPECT_FALSE(tree.others()->isChecked);
    EXPECT_FALSE(tree.others()->isIndeterminate);

    // Many at once: the same trimming and the same one of each.
    ASSERT_TRUE(tree.addRule(s("*.iso")));
    // Five entries add two rules: *.iso is already there, the empty one is dropped, and "*.bak "
    // repeats an entry of the same call once trimmed.
    tree.addRules({ s(" *.bak"), s("*.iso"), s(""), s("*.bak "), s("*.tmp") });
    EXPECT_EQ(tree.customRules(), QStringList({ s("*.iso"), s("*.bak"), s("*.tmp") }));
}

TEST(JobFilterTreeTest, RemovingAChildSetsTheParentsTickFromWhatIsLeft)
{
    // The first child listed is the one removed; the two flags at the end are what the parent must
    // show for the rest. In the last case one ticked and one unticked child remain, which gives
    // indeterminate.
    struct Case {
        QList<std::pair<bool, bool>> children; // checked, indeterminate
        bool checked;
        bool indeterminate;
    };
    const QList<Case> cases {
        { { { true, false } }, false, false },                                   // nothing left
        { { { false, false }, { true, false }, { true, false } }, true, false }, // all left ticked
        { { { true, false }, { false, true }, { false, false } }, false, true }, // none ticked, one indeterminate
        { { { true, false }, { false, false }, { false, false } }, false, false },
        { { { false, false }, { true, false }, { false, false } }, false, true },
    };
    for (const Case& c : cases) {
        FilterTreeNode parent;
        for (const auto& [checked, indeterminate] : c.children) {
            auto child = std::make_shared<FilterTreeNode>();
            child->isChecked = checked;
            child->isIndeterminate = indeterminate;
            parent.children.append(child);
        }
        parent.removeChildAndRefresh(parent.children.first().get());
        // The number printed on failure is the count after the removal, 0 for the first case and 2
        // for the others.
        EXPECT_EQ(parent.isChecked, c.checked) << parent.children.size();
        EXPECT_EQ(parent.isIndeterminate, c.indeterminate) << parent.children.size();
    }
}

TEST(JobFilterTreeTest, AStoredJobComesBackWithItsRulesAndTicks)
{
    // An empty enabled list keeps the start ticks.
    JobFilterTree untouched;
    untouched.loadStored({ s("*.iso") }, {});
    EXPECT_EQ(untouched.enabledRules(), kGoogleAndBoxPatterns);
    EXPECT_EQ(untouched.customRules(), QStringList { s("*.iso") });

    // A rule equal to a default pattern ticks both.
    JobFilterTree tree;
    tree.loadStored({ s("*.mp3"), s("tmp/") }, { s("*.mp3"), s("*.gdoc") });
    // Ticks are matched by title, so *.mp3 is on both in Music and among the user's rules and is
    // listed twice. The order is that of the walk: Music, Google Docs, Others.
    EXPECT_EQ(tree.enabledRules(), (QStringList { s("*.mp3"), s("*.gdoc"), s("*.mp3") }));
    EXPECT_TRUE(filterTreeRoot(tree, "Music")->isIndeterminate);
    EXPECT_FALSE(filterTreeRoot(tree, "Box Docs")->isChecked);
    // Of the two user rules only *.mp3 is in the enabled list; tmp/ stays unticked.
    EXPECT_TRUE(tree.others()->isIndeterminate);
}

TEST(JobFilterTreeTest, APresetCarriesTheLimitsAndRulesAndReplacesTheStep)
{
    JobConfigForm form;
    JobFilterTree tree;
    form.maxSize = s(" 100");
    form.maxSizeEnabled = true;
    // An age is given but its switch stays off. A preset stores value and switch separately, so
    // neither may be derived from the other.
    form.maxAge = s("2y30d");
    form.maxDepth = s("3");
    tree.addRule(s("*.iso"));
    tree.addRule(s("*.bak"));
    tree.toggle(tree.others()->children.first().get());
    const QString json = buildFilterPresetJson(form, tree);
    // The ordered JSON type keeps the keys as written. The default nlohmann type would sort them,
    // and the check of their order below would mean nothing.
    const Json decoded = Json::parse(json.toStdString());
    QStringList keys;
    for (auto it = decoded.begin(); it != decoded.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    EXPECT_EQ(keys, (QStringList { s("maxSize"), s("maxSizeEnabled"), s("maxAge"), s("maxAgeEnabled"), s("maxDepth"),
                                   s("maxDepthEnabled"), s("excludeRules"), s("excludeRulesEnabled") }));
    EXPECT_EQ(decoded["maxSize"], " 100");
    // Both user rules are stored, although only *.iso is ticked.
    EXPECT_EQ(decoded["excludeRules"], Json::parse(R"(["*.iso", "*.bak"])"));
    EXPECT_EQ(decoded["excludeRulesEnabled"].back(), "*.iso");

    // Applied elsewhere: everything of the step is replaced.
    JobConfigForm other;
    JobFilterTree otherTree;
    // A rule, a ticked category and a depth switch that the preset does not have: each must be
    // gone after it is applied.
    otherTree.addRule(s("old/"));
    otherTree.toggle(filterTreeRoot(otherTree, "Video").get());
    other.maxDepthEnabled = true;
    ASSERT_TRUE(applyFilterPresetJson(json, other, otherTree));
    EXPECT_EQ(other.maxSize, s(" 100"));
    EXPECT_TRUE(other.maxSizeEnabled);
    EXPECT_FALSE(other.maxDepthEnabled);
    EXPECT_EQ(other.excludeRules, (QStringList { s("*.iso"), s("*.bak") }));
    // Applying a preset fills the form as well as the tree, so the form's lists are right without
    // another storeInto.
    EXPECT_EQ(other.excludeRulesEnabled, tree.enabledRules());
    EXPECT_FALSE(filterTreeRoot(otherTree, "Video")->isChecked);

    // A preset without enabled rules leaves the start ticks; a broken one
    // changes nothing.
    ASSERT_TRUE(applyFilterPresetJson(s(R"({"excludeRules": ["x"]})"), other, otherTree));
    EXPECT_EQ(other.excludeRulesEnabled, kGoogleAndBoxPatterns);
    // A key the preset lacks resets its field instead of keeping it: the size was " 100" before
    // this call.
    EXPECT_EQ(other.maxSize, QString());
    // This parses, but it is an array and not an object. The preset is refused before anything is
    // written, so the rule x from the previous one is still there.
    EXPECT_FALSE(applyFilterPresetJson(s("[1]"), other, otherTree));
    EXPECT_EQ(other.excludeRules, QStringList { s("x") });
}

} // namespace cirrodesk::test

namespace cirrodesk::test {

// The tree shows its default categories and the Others group by their names
// in the interface language; patterns and the user's rules, and the titles the
// rule lists store, stay as written.
TEST(JobFilterTreeTest, CategoriesShowTheirNameInTheInterfaceLanguage)
{
    const auto spanish = lookupAppLocalizations(AppLocale(QStringLiteral("es")));
    const auto german = lookupAppLocalizations(AppLocale(QStringLiteral("de")));
    JobFilterTree tree;
    // A user rule with the same title as a category. It must be shown as typed, so the title alone
    // cannot decide what gets translated.
    ASSERT_TRUE(tree.addRule(s("Music")));
    const struct {
        FilterTreeNodePtr node;
        const char* spanish;
        const char* german;
    } cases[] = {
        { filterTreeRoot(tree, "Music"), "Música", "Musik" },
        { filterTreeRoot(tree, "Video"), "Vídeo", "Video" },
        { filterTreeRoot(tree, "Image"), "Imagen", "Bild" },
        { filterTreeRoot(tree, "Document"), "Documento", "Dokument" },
        { filterTreeRoot(tree, "System files"), "Archivos del sistema", "Systemdateien" },
        { tree.others(), "Otros", "Sonstige" },
        { filterTreeRoot(tree, "Google Docs"), "Google Docs", "Google Docs" },
        { filterTreeChild(filterTreeRoot(tree, "Music"), "*.mp3"), "*.mp3", "*.mp3" },
        { filterTreeChild(tree.others(), "Music"), "Music", "Music" },
    };
    for (const auto& c : cases) {
        // The lookups give nullptr for a missing title, and the lines below dereference the node,
        // so the test has to stop here.
        ASSERT_TRUE(c.node) << c.spanish;
        EXPECT_EQ(filterTreeShownTitle(*c.node, *spanish), QString::fromUtf8(c.spanish));
        EXPECT_EQ(filterTreeShownTitle(*c.node, *german), QString::fromUtf8(c.german));
    }
    // Asking for the shown name leaves the title alone. Stored lists are matched against the
    // title, so a translated one would break jobs saved under another language.
    EXPECT_EQ(filterTreeRoot(tree, "Music")->title, s("Music"));
}

} // namespace cirrodesk::test
