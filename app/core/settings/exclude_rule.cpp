/*
 * Converts filter rules to and from JSON and to a readable text. excludeRuleTypeName() supplies
 * the type names for both directions, so writing and reading cannot drift apart. Reading is
 * strict: fromJson() checks each member and throws at the first one that does not fit, so a caller
 * gets a complete rule or none.
 */
#include "settings/exclude_rule.h"

#include <stdexcept>
#include <nlohmann/json.hpp>

namespace cirrodesk {

// These names are what toJson() writes, so changing one makes rules saved under the old name fail
// to load.
QString excludeRuleTypeName(ExcludeRuleType type)
{
    switch (type) {
    case ExcludeRuleType::customRule:
        return QStringLiteral("customRule");
    case ExcludeRuleType::existRule:
        return QStringLiteral("existRule");
    case ExcludeRuleType::maxSize:
        return QStringLiteral("maxSize");
    }
    // Reached just for a value outside the enumeration.
    return {};
}

nlohmann::ordered_json ExcludeRule::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["type"] = excludeRuleTypeName(type).toStdString();
    json["rule"] = rule.toStdString();
    json["isChecked"] = isChecked;
    json["size"] = size;
    return json;
}

ExcludeRule ExcludeRule::fromJson(const nlohmann::ordered_json& json)
{
    if (!json.is_object())
        throw std::invalid_argument("ExcludeRule: not an object");
    const auto typeIt = json.find("type");
    if (typeIt == json.end() || !typeIt->is_string())
        throw std::invalid_argument("ExcludeRule: missing type");
    const QString typeName = QString::fromStdString(typeIt->get<std::string>());
    ExcludeRule result;
    bool found = false;
    // A new rule type must be added to this list as well, or fromJson() rejects what toJson()
    // writes for it. The comparison is exact, including case.
    for (ExcludeRuleType candidate : { ExcludeRuleType::customRule, ExcludeRuleType::existRule, ExcludeRuleType::maxSize }) {
        if (excludeRuleTypeName(candidate) == typeName) {
            result.type = candidate;
            found = true;
        }
    }
    if (!found)
        throw std::invalid_argument("ExcludeRule: unknown type " + typeName.toStdString());
    // Every member is required whatever the type: a size limit still needs a rule text, and a text
    // rule still needs a size. toJson() writes all four.
    const auto ruleIt = json.find("rule");
    if (ruleIt == json.end() || !ruleIt->is_string())
        throw std::invalid_argument("ExcludeRule: \"rule\" must be a text");
    const auto checkedIt = json.find("isChecked");
    if (checkedIt == json.end() || !checkedIt->is_boolean())
        throw std::invalid_argument("ExcludeRule: \"isChecked\" must be a boolean");
    const auto sizeIt = json.find("size");
    // Numbers with a fraction part are refused even when whole: 10 is accepted, 10.0 and "10"
    // throw.
    if (sizeIt == json.end() || !sizeIt->is_number_integer())
        throw std::invalid_argument("ExcludeRule: \"size\" must be an integer");
    result.rule = QString::fromStdString(ruleIt->get<std::string>());
    result.isChecked = checkedIt->get<bool>();
    result.size = sizeIt->get<qint64>();
    return result;
}

QString ExcludeRule::toString() const
{
    return QStringLiteral("ExcludeRule(type: %1, rule: \"%2\", isChecked: \"%3\", size: \"%4\")")
        .arg(excludeRuleTypeName(type), rule, isChecked ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(size);
}

} // namespace cirrodesk
