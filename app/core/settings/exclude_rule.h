#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace cirrodesk {

enum class ExcludeRuleType { customRule, existRule, maxSize };

// One rule of the filter settings: a filter-tree rule that applies when
// checked, a rule that always applies, or the size limit.
struct ExcludeRule {
    ExcludeRuleType type = ExcludeRuleType::customRule;
    QString rule;
    bool isChecked = false;
    qint64 size = 0;

    bool operator==(const ExcludeRule&) const = default;

    // {"type": name, "rule": text, "isChecked": flag, "size": integer}.
    nlohmann::ordered_json toJson() const;
    // Throws std::invalid_argument for an unknown type or a missing or
    // mistyped value.
    static ExcludeRule fromJson(const nlohmann::ordered_json& json);
    QString toString() const;
};

QString excludeRuleTypeName(ExcludeRuleType type);

} // namespace cirrodesk
