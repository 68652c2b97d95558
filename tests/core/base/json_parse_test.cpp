#include "base/json_parse.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <string>

using namespace cirrodesk;
using Json = nlohmann::ordered_json;

namespace {

constexpr JsonLimits kTestLimits { 64 * 1024 * 1024 };

std::optional<Json> parsed(const std::string& text, JsonReadFailure* failure = nullptr,
                           const JsonLimits& limits = kTestLimits)
{
    return readOutsideJson(std::string_view(text), limits, failure);
}

// depth arrays around a value, then one more member: {"deep":[[...1...]],"after":2}
std::string nestedText(int depth)
{
    return "{\"deep\":" + std::string(std::size_t(depth), '[') + "1" + std::string(std::size_t(depth), ']')
        + ",\"after\":2}";
}

// The tree, member order and value kinds are those of nlohmann's own parser.
TEST(OutsideJson, GivesTheTreeOfTheReferenceParser)
{
    const char* const texts[] = {
        R"({"records":[{"recordName":"A1","fields":{"assetDate":{"value":1704067200000},"masterRef":{"value":{"recordName":"M1"}}}},{"recordName":"M1","fields":{"z":{"value":1},"a":{"value":2},"m":{"value":[1,2,{"k":null}]}}}],"syncToken":"t"})",
        R"({"b":1,"a":2,"b":3})",
        R"({"x":{"y":1},"x":{"z":2}})",
        R"({"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k3":30,"k10":10,"k1":10})",
        R"([])",
        R"({})",
        R"([[],[{}],[[1]],{"":""}])",
        R"(  "text"  )",
        R"(-12.5e3)",
        R"(18446744073709551615)",
        R"(-9223372036854775808)",
        R"({"t":true,"f":false,"n":null,"u":"\u00e9\ud83d\ude00","e":"a\"b\\c\n"})",
    };
    for (const char* text : texts) {
        const Json reference = Json::parse(text);
        const std::optional<Json> ours = parsed(text);
        ASSERT_TRUE(ours) << text;
        EXPECT_EQ(*ours, reference) << text;
        EXPECT_EQ(ours->dump(), reference.dump()) << text;
        EXPECT_EQ(ours->type(), reference.type()) << text;
    }
}

TEST(OutsideJson, RefusesTextByWhatIsWrongWithIt)
{
    struct Case {
        std::string text;
        JsonLimits limits;
        JsonReadFault fault;
        std::string reason;
    };
    const Case cases[] = {
        { "", kTestLimits, JsonReadFault::notJson, "not valid JSON" },
        { "{\"a\":}", kTestLimits, JsonReadFault::notJson, "not valid JSON" },
        { "{\"a\":1} x", kTestLimits, JsonReadFault::notJson, "not valid JSON" },
        { "[1,]", kTestLimits, JsonReadFault::notJson, "not valid JSON" },
        { "\"open", kTestLimits, JsonReadFault::notJson, "not valid JSON" },
        { "[1,2,3]", JsonLimits { 6 }, JsonReadFault::tooLarge, "7 bytes, more than the 6 accepted" },
        { nestedText(64), kTestLimits, JsonReadFault::tooDeep, "nested deeper than 64 levels" },
        { nestedText(100000), kTestLimits, JsonReadFault::tooDeep, "nested deeper than 64 levels" },
        { "{\"a\":{\"b\":{}}}", JsonLimits { 100, 2 }, JsonReadFault::tooDeep, "nested deeper than 2 levels" },
    };
    for (const Case& c : cases) {
        JsonReadFailure failure;
        EXPECT_FALSE(parsed(c.text, &failure, c.limits)) << c.text.substr(0, 40);
        EXPECT_EQ(failure.fault, c.fault) << c.text.substr(0, 40);
        EXPECT_EQ(failure.reason, c.reason) << c.text.substr(0, 40);
    }
    // The deepest text taken: a value inside 64 containers.
    const std::optional<Json> deepest = parsed(nestedText(63));
    ASSERT_TRUE(deepest);
    EXPECT_EQ((*deepest)["after"], 2);

    // The throwing form names the source.
    try {
        readOutsideJsonOrThrow(std::string_view(nestedText(1000)), "the job file", kTestLimits);
        ADD_FAILURE() << "no error";
    } catch (const OutsideJsonError& error) {
        EXPECT_STREQ(error.what(), "the job file: nested deeper than 64 levels");
        EXPECT_EQ(error.fault(), JsonReadFault::tooDeep);
    }
    EXPECT_TRUE(readOutsideJsonOrDiscarded(QString::fromStdString(nestedText(1000)), kTestLimits).is_discarded());
    // A text of more characters than bytes allowed is refused unconverted.
    JsonReadFailure failure;
    EXPECT_FALSE(readOutsideJson(QStringLiteral("[\"\u00e9\u00e9\"]"), JsonLimits { 6 }, &failure));
    EXPECT_EQ(failure.fault, JsonReadFault::tooLarge);
}

// An object of a million members, each name once and a tenth of them twice,
// is read in a time linear in its members (a lookup of every new member
// among those before it takes minutes); the repeated ones keep their first
// place and their last value.
TEST(OutsideJson, ReadsAnObjectOfAMillionMembersInLinearTime)
{
    constexpr int kMembers = 1000000;
    std::string text = "{";
    for (int i = 0; i < kMembers; ++i)
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    for (int i = 0; i < kMembers; i += 10)
        text += "\"k" + std::to_string(i) + "\":-1,";
    text.back() = '}';
    QElapsedTimer timer;
    timer.start();
    const std::optional<Json> object = parsed(text);
    ASSERT_TRUE(object);
    EXPECT_LT(timer.elapsed(), 60000);
    ASSERT_EQ(object->size(), std::size_t(kMembers));
    auto member = object->begin();
    EXPECT_EQ(member.key(), "k0");
    EXPECT_EQ(member.value(), -1);
    ++member;
    EXPECT_EQ(member.key(), "k1");
    EXPECT_EQ(member.value(), 1);
    EXPECT_EQ(object->at("k999999"), 999999);
}

} // namespace
