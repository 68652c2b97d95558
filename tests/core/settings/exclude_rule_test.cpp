/*
 * Pins down the JSON form of ExcludeRule in both directions. toJson must write a fixed text that
 * fromJson turns back into an equal rule, and an unknown type, a missing field or a mistyped value
 * must end in std::invalid_argument.
 */
#include "settings/exclude_rule.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;

namespace {

TEST(ExcludeRule, JsonRoundTripKeepsEveryFieldInOrder)
{
    const ExcludeRule rule { ExcludeRuleType::maxSize, QStringLiteral("maxSize"), true, 1048576 };
    const auto json = rule.toJson();
    // Comparing the dumped text makes the key order and the numeric size part of the stored form.
    EXPECT_EQ(json.dump(), R"({"type":"maxSize","rule":"maxSize","isChecked":true,"size":1048576})");
    EXPECT_EQ(ExcludeRule::fromJson(json), rule);
    EXPECT_EQ(ExcludeRule::fromJson(ExcludeRule { ExcludeRuleType::existRule, QStringLiteral("*.tmp"), false, 0 }.toJson()).type,
              ExcludeRuleType::existRule);
}

TEST(ExcludeRule, UnknownTypeOrMistypedValueIsRefused)
{
    // Each text must be well-formed JSON, because a parse error is another exception type and
    // would fail EXPECT_THROW before fromJson is reached.
    const auto parse = [](const char* text) { return ExcludeRule::fromJson(nlohmann::ordered_json::parse(text)); };
    EXPECT_THROW(parse(R"({"type":"sizeLimit","rule":"x","isChecked":true,"size":1})"), std::invalid_argument);
    EXPECT_THROW(parse(R"({"type":"maxSize","rule":"maxSize","isChecked":true,"size":"1"})"), std::invalid_argument);
    EXPECT_THROW(parse(R"({"type":"customRule","rule":"x","size":1})"), std::invalid_argument);
    EXPECT_THROW(parse(R"({"type":"customRule","rule":3,"isChecked":false,"size":1})"), std::invalid_argument);
    EXPECT_NO_THROW(parse(R"({"type":"customRule","rule":"- *.bak","isChecked":false,"size":0})"));
}

} // namespace
