/*
 * Checks how JSON values turn into text: jsonText gives strings bare and other kinds as compact
 * JSON, with null as "null" or, on request, as nothing, while jsonString throws for the number and
 * the null tried here. The ordered JSON type matters, since the expected object text keeps "b"
 * before "a", as inserted.
 */
#include "base/text.h"
#include "support/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using Json = nlohmann::ordered_json;

namespace {

using cirrodesk::test::s;

TEST(JsonText, EachKindOfValue)
{
    struct Case {
        Json value;
        const char* asJson;
        const char* asEmpty;
    };
    const Case cases[] = {
        { "plain \"text\"", "plain \"text\"", "plain \"text\"" },
        { "", "", "" },
        { 42, "42", "42" },
        { -1.5, "-1.5", "-1.5" },
        { true, "true", "true" },
        { nullptr, "null", "" },
        { Json::array({ 1, "a" }), "[1,\"a\"]", "[1,\"a\"]" },
        { Json { { "b", 2 }, { "a", 1 } }, "{\"b\":2,\"a\":1}", "{\"b\":2,\"a\":1}" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jsonText(c.value), s(c.asJson)) << c.value.dump();
        // Only the null case gives a different text in this mode.
        EXPECT_EQ(jsonText(c.value, JsonNull::asEmpty), s(c.asEmpty)) << c.value.dump();
    }
}

TEST(JsonText, JsonStringTakesOnlyText)
{
    EXPECT_EQ(jsonString(Json("ünï")), s("ünï"));
    EXPECT_THROW(jsonString(Json(3)), nlohmann::json::type_error);
    EXPECT_THROW(jsonString(Json()), nlohmann::json::type_error);
}

} // namespace
