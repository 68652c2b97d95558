/*
 * Reads listing entries and disk usage answers from JSON and checks what the resulting records
 * hold. Valid input comes first and fixes how absent fields read; variants with a wrong type or a
 * missing field must then throw instead of falling back to a default. The disk usage test also
 * takes the record back to JSON and to text.
 */
#include "rc/disk_usage.h"
#include "rc/file_item.h"
#include "support/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace cirrodesk::test {
namespace {

using Json = nlohmann::ordered_json;

TEST(FileItemRecord, ListingEntriesAreReadStrictly)
{
    const Json entry = Json::parse(R"({"IsDir": false, "MimeType": "text/plain", "ModTime": "2025-01-01T00:00:00Z",
        "Name": "a", "Path": "x/a", "Size": -1})");
    const FileItem item = FileItem::fromJson(entry);
    EXPECT_TRUE(item.id.isEmpty());
    EXPECT_FALSE(item.dirty);
    EXPECT_FALSE(item.hashes());
    EXPECT_EQ(item.size, -1);
    Json more = entry;
    more["Dirty"] = true;
    more["Hashes"] = Json::object();
    EXPECT_TRUE(FileItem::fromJson(more).dirty);
    // An empty map that is given stays apart from an absent one, which line by line above reads as
    // no hashes.
    EXPECT_TRUE(FileItem::fromJson(more).hashes()->isEmpty());
    // Each fragment is laid over the valid entry, so only that one member can cause the throw: 0
    // is not taken for false, nor "1" for a number.
    for (const char* bad : { R"({"Size": 1.5})", R"({"Size": "1"})", R"({"IsDir": 0})", R"({"Hashes": {"md5": 1}})" }) {
        Json broken = entry;
        broken.update(Json::parse(bad));
        EXPECT_ANY_THROW(FileItem::fromJson(broken)) << bad;
    }
    Json missing = entry;
    missing.erase("Path");
    EXPECT_ANY_THROW(FileItem::fromJson(missing));
    EXPECT_EQ(kErrorFileItem.name, s("Error"));
    EXPECT_EQ(kErrorFileItem.size, -1);
    EXPECT_FALSE(kErrorFileItem.isDir);
}

TEST(DiskUsageRecord, ValueEqualityAndJson)
{
    const Json answer = Json::parse(R"({"dir": "/d", "info": {"Free": 10, "Total": 20, "Available": 5}})");
    const DiskUsage a = DiskUsage::fromJson(answer);
    // The same numbers in another member order; ordered_json keeps that order, so equality and
    // hash must not depend on it.
    const DiskUsage b = DiskUsage::fromJson(Json::parse(R"({"dir": "/d", "info": {"Available": 5, "Total": 20, "Free": 10}})"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, DiskUsage(s("/e"), a.info()));
    EXPECT_EQ(a.toJson()["dir"], "/d");
    EXPECT_EQ(a.toJson()["info"]["Total"], 20);
    EXPECT_EQ(a.toJson()["info"].size(), 3u);
    // The text lists the names sorted, although the answer began with Free.
    EXPECT_EQ(a.toString(), s("DiskUsage(dir: /d, info: {Available: 5, Free: 10, Total: 20})"));
    for (const char* bad : { R"({"dir": 1, "info": {}})", R"({"dir": "/d", "info": []})",
                             R"({"dir": "/d", "info": {"Free": 1.5}})", R"({"dir": "/d"})" })
        EXPECT_ANY_THROW(DiskUsage::fromJson(Json::parse(bad))) << bad;
}

} // namespace
} // namespace cirrodesk::test
