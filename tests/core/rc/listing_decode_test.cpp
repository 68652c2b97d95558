#include "rc/api_listings.h"
#include "rc/listing_status.h"
#include "support/api_test_fixture.h"
#include "support/text.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

class ListingDecodeTest : public test::ApiFakeServerTest {
protected:
    QList<FileItem> list(const QByteArray& body, std::shared_ptr<ListingStatus> status)
    {
        server.route("POST", s("/operations/list"),
                     [body](const test::FakeHttpServer::Request&) { return test::FakeHttpServer::Response::text(body, 200, "application/json"); });
        API::ListingOptions options;
        options.status = status;
        options.maxRetries = 1;
        return QCoro::waitFor(API::fetchChildFileItems(folder(s("r"), s("dir")), false, options));
    }
};

} // namespace

// Every entry reads as the document reader reads it, whatever else the
// daemon puts beside the fields.
TEST_F(ListingDecodeTest, EntriesReadAsTheDocumentSays)
{
    const nlohmann::ordered_json answer = nlohmann::ordered_json::parse(R"({"list":[
        {"Path":"dir/a.txt","Name":"a.txt","Size":12,"MimeType":"text/plain","ModTime":"2024-01-02T03:04:05Z",
         "IsDir":false,"ID":"id-1","OrigID":"o","Hashes":{"md5":"abc","sha1":"def"},"Metadata":{"x":{"y":[1,2]}},
         "Tier":"hot","Remote":"ignored","Dirty":true,"DisplayName":"A"},
        {"Path":"dir/sub","Name":"sub","Size":-1,"MimeType":"inode/directory","ModTime":"2024-01-01T00:00:00Z",
         "IsDir":true,"ID":null,"DisplayName":null,"Extra":[{"Size":"not mine"}]}
    ],"other":{"list":[]}})");
    auto status = std::make_shared<ListingStatus>();
    const QList<FileItem> items = list(QByteArray::fromStdString(answer.dump()), status);
    EXPECT_FALSE(status->failed);
    ASSERT_EQ(items.size(), 2);
    for (int i = 0; i < 2; ++i) {
        FileItem expected = FileItem::fromJson(answer["list"][std::size_t(i)]);
        if (expected.id.isEmpty())
            expected.id = expected.path;
        const FileItem& got = items.at(i);
        EXPECT_EQ(got.id, expected.id);
        EXPECT_EQ(got.isDir, expected.isDir);
        EXPECT_EQ(got.mimeType, expected.mimeType);
        EXPECT_EQ(got.modTime, expected.modTime);
        EXPECT_EQ(got.name, expected.name);
        EXPECT_EQ(got.path, expected.path);
        EXPECT_EQ(got.size, expected.size);
        EXPECT_EQ(got.hashes, expected.hashes);
        EXPECT_EQ(got.dirty, expected.dirty);
        EXPECT_EQ(got.displayName, expected.displayName);
        EXPECT_EQ(got.remote, s("r"));
    }
}

TEST_F(ListingDecodeTest, AnEntryOfTheWrongShapeFailsTheListing)
{
    for (const char* body : { R"({"list":[{"Path":"a","Name":"a","Size":"12","MimeType":"","ModTime":"","IsDir":false}]})",
                              R"({"list":[{"Path":"a","Name":"a","MimeType":"","ModTime":"","IsDir":false}]})",
                              R"({"nolist":[]})", R"(not json)" }) {
        auto status = std::make_shared<ListingStatus>();
        EXPECT_TRUE(list(QByteArray(body), status).isEmpty()) << body;
        EXPECT_TRUE(status->failed) << body;
        EXPECT_TRUE(status->errorText.has_value()) << body;
    }
}
