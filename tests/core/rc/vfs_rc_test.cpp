#include "support/text.h"
#include "rc/vfs_rc.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;

namespace {

using cirrodesk::test::s;

struct RefreshCase {
    const char* body;
    std::optional<const char*> expected;
};

class VfsRefreshResultTest : public ::testing::TestWithParam<RefreshCase> {};

TEST_P(VfsRefreshResultTest, ReadsTheAnswer)
{
    const auto& c = GetParam();
    const std::optional<QString> error = vfsRefreshResultError(
        nlohmann::ordered_json::parse(c.body, nullptr, false), QByteArray(c.body));
    if (c.expected)
        EXPECT_EQ(error, s(*c.expected));
    else
        EXPECT_EQ(error, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, VfsRefreshResultTest,
    ::testing::Values(RefreshCase { R"({"result":{"gdrive:":"OK"}})", std::nullopt },
                      RefreshCase { R"({"result":{"a":"OK","b":"file does not exist"}})", "b: file does not exist" },
                      RefreshCase { R"({"result":{"":"bad\r\nthing","c":"x\ny"}})", "bad thing; c: x y" },
                      RefreshCase { R"({"result":{"n":5}})", "n: 5" },
                      RefreshCase { R"({"result":{}})", R"(unexpected vfs/refresh answer: {"result":{}})" },
                      RefreshCase { R"({"result":"OK"})", R"(unexpected vfs/refresh answer: {"result":"OK"})" },
                      RefreshCase { "[1]", "unexpected vfs/refresh answer: [1]" },
                      RefreshCase { "oops\nmore", "unexpected vfs/refresh answer: oops more" }));

TEST(VfsRc, RequestBodySendsRecursiveAsText)
{
    EXPECT_EQ(vfsRefreshRequestBody(s("drive:")).dump(), R"({"fs":"drive:","recursive":"true"})");
}

TEST(VfsRc, CountsInstancesOfAnFs)
{
    const QStringList names { s("drive:"), s("drive:[1]"), s("drive:x"), s("gdrive:"), s("drive:[a]"),
                              s("drive:[12]") };
    EXPECT_EQ(activeVfsCount(names, s("drive:")), 3);
    EXPECT_EQ(activeVfsCount(names, s("gdrive:")), 1);
    EXPECT_EQ(activeVfsCount(names, s("other:")), 0);
    EXPECT_EQ(activeVfsCount({ s("drive:[1]x") }, s("drive:")), 0);
}

TEST(VfsRc, OneLine)
{
    EXPECT_EQ(_oneLine(s("  a\r\n\r\nb\nc \r")), s("a b c"));
}

} // namespace
