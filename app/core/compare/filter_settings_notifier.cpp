/*
 * Keeps the compare's exclude rules in an observable state, reads and writes them as JSON texts in
 * the preferences, and converts them to and from the filter tree. Construction loads the saved
 * rules at once; later additions change only the state until saveFilters is called, while clearing
 * also removes the preference. loadCompareFilterTree and buildCompareExcludeRules are opposite
 * directions: one spreads a rule list over the tree and the size field, the other gathers both
 * into a new list. Neither touches the notifier, so their caller passes the rules on.
 */
#include "compare/filter_settings_notifier.h"

#include "base/dprint.h"
#include "base/json_parse.h"
#include "base/preferences.h"
#include "base/service_slot.h"

#include <QSet>

#include <nlohmann/json.hpp>

#include <functional>

namespace cirrodesk {

namespace {

ServiceSlot<FilterSettingsNotifier> g_filterSettingsSlot;

const QString kExcludedFiltersKey = QStringLiteral("excludedFilters");

void collectCheckedFilterNodes(const FilterTreeNodePtr& node, QList<ExcludeRule>& out)
{
    if (!node)
        return;
    // An existRule is written with its checked flag false: being in the list is what marks the
    // pattern as checked, and loadCompareFilterTree reads only its text.
    if (node->isChecked)
        out.append(ExcludeRule { ExcludeRuleType::existRule, node->title, false, 0 });
    for (const FilterTreeNodePtr& child : std::as_const(node->children))
        collectCheckedFilterNodes(child, out);
}

} // namespace

FilterSettingsNotifier& FilterSettingsNotifier::instance()
{
    return g_filterSettingsSlot.get();
}

void FilterSettingsNotifier::setInstance(FilterSettingsNotifier* notifier)
{
    g_filterSettingsSlot.install(notifier);
}

FilterSettingsNotifier::FilterSettingsNotifier()
{
    loadFilters();
}

QList<ExcludeRule> FilterSettingsNotifier::loadFilters()
{
    QList<ExcludeRule> rules;
    QStringList unreadable;
    QStringList texts;
    try {
        texts = Preferences::instance().getStringList(kExcludedFiltersKey).value_or(QStringList());
    } catch (const std::exception& error) {
        // A stored value that is no list of rules at all: nothing of it can
        // be read, and it is named like a rule that cannot be read.
        const QString detail = QString::fromUtf8(error.what());
        appLogWarning(QStringLiteral("The saved compare filters could not be read: ") + detail);
        unreadable.append(detail);
    }
    // Each text has its own try, so one broken rule costs only itself. After a failed read of the
    // whole value the list is empty and the loop does nothing.
    for (const QString& text : std::as_const(texts)) {
        try {
            rules.append(ExcludeRule::fromJson(readOutsideJsonOrThrow(text, "a saved compare filter", kStoredJsonLimits)));
        } catch (const std::exception& error) {
            const QString detail = text + QStringLiteral(": ") + QString::fromUtf8(error.what());
            appLogWarning(QStringLiteral("A saved compare filter could not be read: ") + detail);
            unreadable.append(detail);
        }
    }
    // Set before the state, so code that reacts to the new state finds the failures of the same
    // load.
    _unreadable = unreadable;
    _state.set(rules);
    return _state.value();
}

void FilterSettingsNotifier::saveFilters()
{
    QStringList texts;
    for (const ExcludeRule& rule : _state.value())
        texts.append(QString::fromStdString(rule.toJson().dump()));
    Preferences::instance().setStringList(kExcludedFiltersKey, texts);
}

void FilterSettingsNotifier::addFilter(const ExcludeRule& rule)
{
    // Checked flag and size play no part: an existing rule with the same type and text stays as it
    // is.
    for (const ExcludeRule& existing : _state.value()) {
        if (existing.type == rule.type && existing.rule == rule.rule)
            return;
    }
    QList<ExcludeRule> next = _state.value();
    next.append(rule);
    _state.set(next);
}

void FilterSettingsNotifier::clearFilters()
{
    _unreadable.clear();
    _state.set({});
    Preferences::instance().remove(kExcludedFiltersKey);
}

QList<ExcludeRule> FilterSettingsNotifier::extractCheckedFilters(const QList<FilterTreeNodePtr>& nodes)
{
    QList<ExcludeRule> out;
    for (const FilterTreeNodePtr& node : nodes)
        collectCheckedFilterNodes(node, out);
    return out;
}

std::optional<qint64> parseCompareMaxSizeMb(const QString& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    // 8796093022207 is the last value accepted; one more, times 1048576, would be 2 to the power
    // of 63 and overflow.
    if (!ok || value < 0 || value > kCompareMaxSizeMbLimit)
        return std::nullopt;
    return value;
}

CompareFilterForm loadCompareFilterTree(JobFilterTree& tree, const QList<ExcludeRule>& rules)
{
    CompareFilterForm form;
    QSet<QString> checked;
    bool sizeSeen = false;
    for (const ExcludeRule& rule : rules) {
        // The first size rule fills the form; later ones match neither branch and are ignored.
        if (rule.type == ExcludeRuleType::maxSize && !sizeSeen) {
            sizeSeen = true;
            form.isMaxSizeChecked = rule.isChecked;
            form.maxSizeText = QString::number(rule.size);
        } else if (rule.type == ExcludeRuleType::existRule) {
            checked.insert(rule.rule);
        }
    }
    tree.reset();
    for (const FilterTreeNodePtr& group : tree.roots()) {
        if (group == tree.others())
            continue;
        group->isChecked = false;
        group->isIndeterminate = false;
        for (const FilterTreeNodePtr& pattern : std::as_const(group->children))
            pattern->isChecked = checked.contains(pattern->title);
    }
    QSet<QString> checkedCustom;
    for (const ExcludeRule& rule : rules) {
        if (rule.type == ExcludeRuleType::customRule && rule.isChecked)
            checkedCustom.insert(rule.rule);
    }
    QStringList custom;
    for (const ExcludeRule& rule : rules) {
        if (rule.type == ExcludeRuleType::customRule)
            custom.append(rule.rule);
    }
    tree.addRules(custom);
    // addRules is given only texts, so the checks are set afterwards by title. A text saved twice
    // counts as checked if either rule was.
    for (const FilterTreeNodePtr& custom : std::as_const(tree.others()->children))
        custom->isChecked = checkedCustom.contains(custom->title);
    tree.updateIndeterminateState();
    return form;
}

std::optional<QList<ExcludeRule>> buildCompareExcludeRules(const JobFilterTree& tree, const CompareFilterForm& form)
{
    QList<ExcludeRule> rules;
    QSet<QString> added; // type and text
    const auto add = [&rules, &added](const ExcludeRule& rule) {
        // The type is part of the key, so the same text may stand once as a customRule and once as
        // an existRule. Of two equal keys the first rule wins, with its checked flag.
        const QString key = QString::number(int(rule.type)) + QLatin1Char(':') + rule.rule;
        if (added.contains(key))
            return;
        added.insert(key);
        rules.append(rule);
    };
    for (const FilterTreeNodePtr& custom : std::as_const(tree.others()->children))
        add(ExcludeRule { ExcludeRuleType::customRule, custom->title, custom->isChecked, 0 });
    for (const QString& pattern : tree.enabledRules())
        add(ExcludeRule { ExcludeRuleType::existRule, pattern, false, 0 });
    // The checkbox does not matter here: a size of 50 left unchecked is still saved, with its flag
    // false, and an unreadable size rejects the whole list even then.
    if (!form.maxSizeText.trimmed().isEmpty()) {
        const std::optional<qint64> size = parseCompareMaxSizeMb(form.maxSizeText);
        if (!size)
            return std::nullopt;
        add(ExcludeRule { ExcludeRuleType::maxSize, QStringLiteral("maxSize"), form.isMaxSizeChecked, *size });
    }
    return rules;
}

} // namespace cirrodesk
