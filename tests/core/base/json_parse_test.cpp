#include "base/json_parse.h"

#include <gtest/gtest.h>

#include <string>

using namespace cirrodesk;
using Json = nlohmann::ordered_json;

namespace {

Json parsed(const std::string& text)
{
    return parseJsonText(text.data(), text.data() + text.size());
}

// The tree, member order and value kinds are those of nlohmann's own parser.
TEST(JsonParseText, GivesTheTreeOfTheReferenceParser)
{
    const char* const texts[] = {
        R"({"records":[{"recordName":"A1","fields":{"assetDate":{"value":1704067200000},"masterRef":{"value":{"recordName":"M1"}}}},{"recordName":"M1","fields":{"z":{"value":1},"a":{"value":2},"m":{"value":[1,2,{"k":null}]}}}],"syncToken":"t"})",
        R"({"b":1,"a":2,"b":3})",
        R"({"x":{"y":1},"x":{"z":2}})",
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
        const Json ours = parsed(text);
        EXPECT_EQ(ours, reference) << text;
        EXPECT_EQ(ours.dump(), reference.dump()) << text;
        EXPECT_EQ(ours.type(), reference.type()) << text;
    }
}

TEST(JsonParseText, TextThatIsNoJsonIsDiscarded)
{
    for (const char* text : {"", "   ", "{", "{\"a\":}", "[1,]", "{\"a\":1} x", "nul", "{\"a\" 1}", "\"open"})
        EXPECT_TRUE(parsed(text).is_discarded()) << text;
}

} // namespace
