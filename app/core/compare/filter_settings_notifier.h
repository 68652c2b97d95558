#pragma once

// The folder compare's exclude rules: the checked patterns of the filter
// tree, the user's own patterns under "Others" and the maximum file size,
// kept as ExcludeRule records under the preference "excludedFilters" (one
// JSON text per rule).

#include "base/observable.h"
#include "jobs/job_filter_tree.h"
#include "settings/exclude_rule.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <limits>
#include <optional>

namespace cirrodesk {

class FilterSettingsNotifier {
public:
    // The installed notifier (AppServices or a test), else the process-wide one.
    static FilterSettingsNotifier& instance();
    // Installs a notifier owned elsewhere; nullptr brings the process-wide one back.
    static void setInstance(FilterSettingsNotifier* notifier);

    // Loads the preference.
    FilterSettingsNotifier();
    FilterSettingsNotifier(const FilterSettingsNotifier&) = delete;
    FilterSettingsNotifier& operator=(const FilterSettingsNotifier&) = delete;

    Observable<QList<ExcludeRule>>& state() { return _state; }
    const QList<ExcludeRule>& filters() const { return _state.value(); }

    // Reads the preference (absent: no rules) into the state: every rule
    // that can be read, in order. A text that cannot be read is left out and
    // named in unreadableFilters(); so is a stored value that is no list of
    // texts at all (then no rule is read). Never throws. Answers the state.
    QList<ExcludeRule> loadFilters();
    // The saved texts the last load could not read, each with its error.
    const QStringList& unreadableFilters() const { return _unreadable; }
    // Stores the state, one JSON text per rule, in order.
    void saveFilters();
    // Appends unless a rule of the same type and text is there.
    void addFilter(const ExcludeRule& rule);
    // Empties the state and removes the preference at once.
    void clearFilters();

    // Every checked node, groups included, depth first (a node before its
    // children), as an existRule rule with the node's name.
    static QList<ExcludeRule> extractCheckedFilters(const QList<FilterTreeNodePtr>& nodes);

private:
    Observable<QList<ExcludeRule>> _state;
    QStringList _unreadable;
};

// The largest size in MB whose byte count fits a 64-bit signed integer.
inline constexpr qint64 kCompareMaxSizeMbLimit = std::numeric_limits<qint64>::max() / (1024 * 1024);

// The size field's text as MB: none for a text that is not a whole number or
// whose byte count would not fit 64 bits.
std::optional<qint64> parseCompareMaxSizeMb(const QString& text);

// What the filter dialog edits besides the tree.
struct CompareFilterForm {
    bool isMaxSizeChecked = false;
    QString maxSizeText; // digits only; empty for no size rule
};

// Rebuilds the tree from saved rules: the default groups with nothing
// checked but the saved patterns, the user's own patterns under "Others"
// (checked when saved checked), then the group states. Answers the size
// row's values (the first maxSize rule).
CompareFilterForm loadCompareFilterTree(JobFilterTree& tree, const QList<ExcludeRule>& rules);

// The rules the dialog saves: the user's patterns (customRule, checked or
// not), then every checked pattern (existRule), then the size rule when the
// size field is not empty. None when the size does not fit (see
// parseCompareMaxSizeMb).
std::optional<QList<ExcludeRule>> buildCompareExcludeRules(const JobFilterTree& tree, const CompareFilterForm& form);

} // namespace cirrodesk
