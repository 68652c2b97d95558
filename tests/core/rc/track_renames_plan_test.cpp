#include "rc/track_renames_plan.h"
#include "support/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;

namespace {

using cirrodesk::test::s;

RemoteFsInfo info(std::optional<QStringList> hashes, std::optional<qint64> precision = 1,
                  std::optional<QMap<QString, bool>> features = QMap<QString, bool> { { s("Move"), true } })
{
    return RemoteFsInfo { features, hashes, precision };
}

TEST(TrackRenamesPlan, RootsOfFsStrings)
{
    const std::pair<const char*, const char*> cases[] = {
        { "/home/me/docs", "/" },  { "C:\\Users\\me", "/" }, { "d:/data", "/" },     { "\\\\server\\share", "/" },
        { "relative/folder", "/" }, { "gdrive:Photos/2024", "gdrive:" }, { "mem:", "mem:" },
        { "s3,region=x:bucket", "s3,region=x:" }, { "C:", "C:" },
    };
    for (const auto& [path, root] : cases)
        EXPECT_EQ(fsInfoRootOf(s(path)), s(root)) << path;
}

TEST(TrackRenamesPlan, OutcomeByHashesPrecisionAndServerSideMoves)
{
    using Kind = TrackRenamesPlan::Kind;
    const qint64 never = kModTimeNotSupportedNs;
    const QMap<QString, bool> noMoveNoCopy { { s("Move"), false }, { s("Copy"), false } };
    const QString noServerSide = s("the destination cannot move or copy files server-side");
    const QString noModTimes = s("no common hash, and one side does not keep modification times");
    struct Case {
        const char* name;
        std::optional<RemoteFsInfo> destination;
        std::optional<RemoteFsInfo> source;
        bool strategyGiven;
        TrackRenamesPlan expected;
    };
    const Case cases[] = {
        { "unknown destination", std::nullopt, info(QStringList { s("md5") }), false, {} },
        { "unknown source", info(QStringList { s("md5") }), std::nullopt, false, {} },
        { "common hash", info(QStringList { s("sha1"), s("md5") }), info(QStringList { s("md5") }), false, {} },
        { "no common hash", info(QStringList {}), info(QStringList { s("md5") }), false,
          { Kind::useStrategy, {}, s("modtime,leaf") } },
        { "precision unknown on both", info(QStringList { s("crc32") }, std::nullopt),
          info(QStringList { s("md5") }, std::nullopt), false, { Kind::useStrategy, {}, s("modtime,leaf") } },
        { "strategy already given", info(QStringList {}), info(QStringList { s("md5") }), true, {} },
        { "hashes unknown", info(std::nullopt), info(QStringList { s("md5") }), false, {} },
        { "destination keeps no times", info(QStringList {}, never), info(QStringList { s("md5") }), false,
          { Kind::ignored, noModTimes, {} } },
        { "source keeps no times", info(QStringList {}), info(QStringList { s("md5") }, never), false,
          { Kind::ignored, noModTimes, {} } },
        { "just below the limit", info(QStringList {}, never - 1), info(QStringList { s("md5") }), false,
          { Kind::useStrategy, {}, s("modtime,leaf") } },
        { "no server-side move or copy", info(QStringList { s("md5") }, 1, noMoveNoCopy),
          info(QStringList { s("md5") }), true, { Kind::ignored, noServerSide, {} } },
        { "copy alone is enough", info(QStringList {}, 1, QMap<QString, bool> { { s("Copy"), true } }),
          info(QStringList { s("md5") }), false, { Kind::useStrategy, {}, s("modtime,leaf") } },
        { "features unknown", info(QStringList { s("md5") }, 1, std::nullopt), info(QStringList { s("md5") }), false,
          {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(trackRenamesPlan(c.destination, c.source, c.strategyGiven), c.expected) << c.name;
}

TEST(TrackRenamesPlan, FsInfoAnswersAreReadStrictly)
{
    const RemoteFsInfo read = RemoteFsInfo::fromJson(nlohmann::ordered_json::parse(
        R"({"Name":"secret","Root":"","String":"secret:","Precision":1,"Hashes":[],)"
        R"("Features":{"Move":true,"Copy":false},"MetadataInfo":null})"));
    EXPECT_EQ(read.hashes, QStringList());
    EXPECT_EQ(read.precision, 1);
    EXPECT_EQ(read.features->value(s("Move")), true);
    EXPECT_FALSE(read.features->value(s("Copy"), true));
    EXPECT_FALSE(RemoteFsInfo::fromJson(nlohmann::ordered_json::object()).hashes);
    for (const char* wrong : { R"({"Hashes":"md5"})", R"({"Features":{"Move":1}})", R"({"Precision":"1ns"})",
                               R"({"Name":3})" })
        EXPECT_THROW(RemoteFsInfo::fromJson(nlohmann::ordered_json::parse(wrong)), std::invalid_argument) << wrong;
}

} // namespace
