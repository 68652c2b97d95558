#pragma once

// The exclusion tree of a job's filters: file-type categories with their
// patterns, then the "Others" group holding the user's own rules. A ticked
// row without children excludes what matches its title; a category is ticked
// when all its patterns are, indeterminate when some are. The tree turns into
// the job's stored rule lists and back, and a filter preset is the same values
// as one JSON text.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace cirrodesk {

class AppLocalizations;
struct JobConfigForm;

struct FilterTreeNode {
    QString title;
    bool isChecked = false;
    bool isCustom = false;
    bool isIndeterminate = false;
    QList<std::shared_ptr<FilterTreeNode>> children;

    // A new node with the same title, tick, custom flag and copied children,
    // not indeterminate.
    std::shared_ptr<FilterTreeNode> deepCopy() const;
    // Removes the child and sets this node's own tick from what is left.
    void removeChildAndRefresh(const FilterTreeNode* child);
};
using FilterTreeNodePtr = std::shared_ptr<FilterTreeNode>;

// The seven default categories (never changed: take deepCopy()s).
const QList<std::shared_ptr<const FilterTreeNode>>& defaultFilters();
// The title of the group of the user's own rules.
inline constexpr const char* kFilterTreeOthersTitle = "Others";
// The title a row shows: a default category and the Others group by their
// name in the interface language, every pattern and rule as it is written
// (the rule lists keep the stored titles).
QString filterTreeShownTitle(const FilterTreeNode& node, const AppLocalizations& texts);

class JobFilterTree {
public:
    // Copies of the default categories and a new, empty Others group.
    JobFilterTree();

    const QList<FilterTreeNodePtr>& roots() const { return _roots; }
    const FilterTreeNodePtr& others() const { return _others; }
    // Back to a fresh default tree (every row collapsed is the view's part).
    void reset();

    // Every node, level by level: the roots in order, then their children.
    void walk(const std::function<void(const FilterTreeNodePtr&)>& visit) const;
    // A node with children is ticked when all are, unticked when none is,
    // and indeterminate otherwise; a node without children keeps its tick.
    void updateIndeterminateState();
    // Flips the node's tick, gives it to its direct children and refreshes.
    void toggle(FilterTreeNode* node);
    // Adds a rule of the user's, trimmed, unticked, to the Others group.
    // False for an empty text or one that is already there.
    bool addRule(const QString& text);
    // addRule for each text, in order, with one look-up per text.
    void addRules(const QStringList& texts);
    // Removes a rule of the user's; false when the node is none.
    bool removeRule(const FilterTreeNode* node);

    // The titles of the ticked rows without children, in walk order. The
    // top-level groups never count, even when ticked without children: an
    // empty group is no rule.
    QStringList enabledRules() const;
    // The user's own rules in order, ticked or not.
    QStringList customRules() const;
    // Ticks exactly the rows whose title is in the list (at any level), then
    // refreshes; an empty list leaves every tick as it is.
    void checkEnabledRules(const QStringList& enabled);
    // The stored lists of a job: each rule added to Others (unticked), then
    // the enabled ticks.
    void loadStored(const QStringList& customRules, const QStringList& enabledRules);

    // Writes the rule lists of the tree into the form.
    void storeInto(JobConfigForm& form) const;

private:
    QList<FilterTreeNodePtr> _roots;
    FilterTreeNodePtr _others;
};

// The JSON text of a filter preset from the form's limits and the tree's
// rules: maxSize, maxSizeEnabled, maxAge, maxAgeEnabled, maxDepth,
// maxDepthEnabled, excludeRules, excludeRulesEnabled, in that order.
QString buildFilterPresetJson(const JobConfigForm& form, const JobFilterTree& tree);
// Applies a preset: the limits to the form (empty texts and off when
// missing), a fresh tree with the preset's rules and ticks, and the form's
// rule lists from it. A text that is no JSON object changes nothing (false).
bool applyFilterPresetJson(const QString& json, JobConfigForm& form, JobFilterTree& tree);

} // namespace cirrodesk
