#include "rc/api_listings.h"
#include "rc/listing_parts.h"
#include "rc/listing_status.h"
#include "support/api_test_fixture.h"
#include "support/text.h"

#include <QTest>
#include <QThreadPool>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>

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
         "IsDir":true,"ID":null,"DisplayName":null,"Extra":[{"Size":"not mine"}]},
        {"Path":"dir/b","Name":"b","Size":0,"MimeType":"text/plain","ModTime":"2024-01-01T00:00:00Z",
         "IsDir":false,"DisplayName":"","Hashes":{}}
    ],"other":{"list":[]}})");
    auto status = std::make_shared<ListingStatus>();
    const QList<FileItem> items = list(QByteArray::fromStdString(answer.dump()), status);
    EXPECT_FALSE(status->failed);
    ASSERT_EQ(items.size(), 3);
    for (int i = 0; i < 3; ++i) {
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
        EXPECT_EQ(got.hashes(), expected.hashes());
        EXPECT_EQ(got.dirty, expected.dirty);
        EXPECT_EQ(got.displayName, expected.displayName);
        EXPECT_EQ(got.remote, s("r"));
        ASSERT_TRUE(got.parent);
        EXPECT_EQ(got.parent->path, s("dir"));
    }
    // An empty display name or hash map that is given stays apart from one
    // that is absent or null.
    EXPECT_EQ(items.at(0).hashes(), (QMap<QString, QString> { { s("md5"), s("abc") }, { s("sha1"), s("def") } }));
    EXPECT_FALSE(items.at(1).hashes());
    EXPECT_FALSE(items.at(1).displayName);
    ASSERT_TRUE(items.at(2).hashes());
    EXPECT_TRUE(items.at(2).hashes()->isEmpty());
    ASSERT_TRUE(items.at(2).displayName);
    EXPECT_TRUE(items.at(2).displayName->isEmpty());
    EXPECT_EQ(items.at(0).parent, items.at(2).parent);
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

namespace {

// A large answer as the daemon writes it (indented or not), with names that
// look like the places where the list is cut apart.
nlohmann::ordered_json largeListingAnswer(int entries)
{
    const char* tricky[] = { "Path", "a\",{\"Path\":\"b", "ends\\", "},{\"Path\": \"x", "{", "\xC3\xA9t\xC3\xA9" };
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int i = 0; i < entries; ++i) {
        const std::string name = i % 97 == 0 ? std::string(tricky[(i / 97) % 6]) + std::to_string(i)
                                             : "file_" + std::to_string(i) + ".dat";
        nlohmann::ordered_json entry { { "Path", "dir/" + name }, { "Name", name }, { "Size", i * 3 },
                                       { "MimeType", i % 5 ? "application/octet-stream" : "text/plain" },
                                       { "ModTime", "2024-01-02T03:04:05.123456789Z" }, { "IsDir", i % 11 == 0 } };
        if (i % 13 == 0)
            entry["Hashes"] = { { "md5", std::to_string(i) } };
        if (i % 17 == 0)
            entry["Metadata"] = { { "inner", { { "Path", "not an entry" } } } };
        if (i % 19 == 0)
            entry["ID"] = "id-" + std::to_string(i);
        if (i % 23 == 0)
            entry["Extra"] = nlohmann::ordered_json::array({ { { "x", 1 } }, { { "Path", "nested" } } });
        list.push_back(std::move(entry));
    }
    return { { "list", std::move(list) } };
}

// The fields of two entries that a listing reads, compared.
testing::AssertionResult sameEntry(const FileItem& got, const FileItem& expected)
{
    const auto text = [](const FileItem& item) {
        return (item.path + u'|' + item.name + u'|' + item.id + u'|' + QString::number(item.size) + u'|'
                + QString::number(item.isDir) + u'|' + item.mimeType)
            .toStdString();
    };
    if (text(got) != text(expected) || got.hashes() != expected.hashes())
        return testing::AssertionFailure() << text(got) << " instead of " << text(expected);
    return testing::AssertionSuccess();
}

} // namespace

// A large answer is read by several workers side by side, to the same items
// the document reader gives, in the same order, whether the daemon indents
// it or not; a wrong entry anywhere still fails the whole listing.
TEST_F(ListingDecodeTest, ALargeAnswerReadInPartsGivesEveryEntryInOrder)
{
    const nlohmann::ordered_json answer = largeListingAnswer(30000);
    for (const int indent : { -1, 1 }) {
        const QByteArray body = QByteArray::fromStdString(indent < 0 ? answer.dump() : answer.dump(indent, '\t'));
        // Large enough to be cut into parts.
        ASSERT_GE(body.size(), 2 * API::kListingBytesPerReader) << indent;
        auto status = std::make_shared<ListingStatus>();
        const QList<FileItem> items = list(body, status);
        EXPECT_FALSE(status->failed);
        ASSERT_EQ(items.size(), 30000) << indent;
        for (int i = 0; i < int(items.size()); ++i) {
            FileItem expected = FileItem::fromJson(answer["list"][std::size_t(i)]);
            if (expected.id.isEmpty())
                expected.id = expected.path;
            ASSERT_TRUE(sameEntry(items.at(i), expected)) << i;
        }
    }

    nlohmann::ordered_json broken = answer;
    broken["list"][29990]["Size"] = "12";
    auto status = std::make_shared<ListingStatus>();
    const QByteArray body = QByteArray::fromStdString(broken.dump(1, '\t'));
    ASSERT_GE(body.size(), 2 * API::kListingBytesPerReader);
    EXPECT_TRUE(list(body, status).isEmpty());
    EXPECT_TRUE(status->failed);
    EXPECT_TRUE(status->errorText.has_value());
}

// A name read from the answer shares the text of its path: changing either
// one, or letting the path go, leaves the other as it was.
TEST_F(ListingDecodeTest, ANameAndItsPathChangeApart)
{
    const QByteArray body = R"({"list":[
        {"Path":"dir/a.txt","Name":"a.txt","Size":1,"MimeType":"text/plain","ModTime":"2024-01-02T03:04:05Z","IsDir":false},
        {"Path":"dir/b.txt","Name":"b.txt","Size":1,"MimeType":"text/plain","ModTime":"2024-01-02T03:04:05Z","IsDir":false},
        {"Path":"dirc.txt","Name":"c.txt","Size":1,"MimeType":"text/plain","ModTime":"2024-01-02T03:04:05Z","IsDir":false}
    ]})";
    QList<FileItem> items = list(body, std::make_shared<ListingStatus>());
    ASSERT_EQ(items.size(), 3);
    items[0].name.append(u"~");
    items[0].name[0] = u'X';
    EXPECT_EQ(items[0].name, s("X.txt~"));
    EXPECT_EQ(items[0].path, s("dir/a.txt"));
    EXPECT_EQ(items[0].id, s("dir/a.txt"));

    items[1].path.replace(s("b"), s("q"));
    items[1].id.clear();
    EXPECT_EQ(items[1].path, s("dir/q.txt"));
    EXPECT_EQ(items[1].name, s("b.txt"));
    items[1].path = QString();
    EXPECT_EQ(items[1].name, s("b.txt"));
    // The text ends where the name ends, for readers that need it so.
    EXPECT_EQ(QString(reinterpret_cast<const QChar*>(items[1].name.utf16())), s("b.txt"));
    // Not at a folder boundary: the name is a text of its own.
    EXPECT_EQ(items[2].name, s("c.txt"));
    EXPECT_EQ(items[2].path, s("dirc.txt"));
}

// The paths and times of a listing lie side by side in shared blocks of
// text: each still reads as its own string, ends in '\0', and changes apart
// from its neighbours, also when it alone outlives the listing.
TEST_F(ListingDecodeTest, TextsSharingABlockChangeApart)
{
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    const std::string longName(700, 'L');
    for (int i = 0; i < 600; ++i) {
        const std::string name = i == 7 ? longName : i % 50 == 3 ? "\xC3\xA9t\xC3\xA9_" + std::to_string(i) : "f" + std::to_string(i);
        entries.push_back({ { "Path", "dir/" + name }, { "Name", name }, { "Size", i }, { "MimeType", "text/plain" },
                         { "ModTime", "2024-01-02T03:04:" + std::to_string(10 + i % 50) + ".123456789Z" },
                         { "IsDir", false } });
    }
    const nlohmann::ordered_json answer { { "list", entries } };
    QList<FileItem> items = list(QByteArray::fromStdString(answer.dump()), std::make_shared<ListingStatus>());
    ASSERT_EQ(items.size(), 600);
    const auto expectedPath = [&answer](int i) { return QString::fromStdString(answer["list"][std::size_t(i)]["Path"]); };
    const auto expectedTime = [&answer](int i) { return QString::fromStdString(answer["list"][std::size_t(i)]["ModTime"]); };
    const auto terminated = [](const QString& text) {
        return QString(reinterpret_cast<const QChar*>(text.utf16())) == text;
    };
    for (int i = 0; i < 600; ++i) {
        ASSERT_EQ(items.at(i).path, expectedPath(i)) << i;
        ASSERT_EQ(items.at(i).modTime, expectedTime(i)) << i;
        ASSERT_EQ(items.at(i).name, QString::fromStdString(answer["list"][std::size_t(i)]["Name"])) << i;
        ASSERT_TRUE(terminated(items.at(i).path) && terminated(items.at(i).modTime)) << i;
    }

    // Growing or changing one text in place leaves the texts after it.
    items[10].modTime.append(u" and more text than there was room for");
    items[10].modTime[0] = u'X';
    items[11].path.prepend(u"up/");
    items[12].path.resize(2);
    EXPECT_EQ(items[10].path, expectedPath(10));
    EXPECT_EQ(items[11].modTime, expectedTime(11));
    EXPECT_EQ(items[11].path, s("up/") + expectedPath(11));
    EXPECT_EQ(items[12].path, s("di"));
    EXPECT_EQ(items[12].modTime, expectedTime(12));
    EXPECT_EQ(items[13].path, expectedPath(13));
    EXPECT_EQ(items[13].name, s("f13"));

    // One entry kept alone: its texts outlive the others and change in
    // place without reaching a neighbour's old place.
    FileItem kept = items.at(300);
    items.clear();
    EXPECT_EQ(kept.path, expectedPath(300));
    kept.name = QString();
    kept.id = QString();
    kept.path.append(s("/deeper/and/deeper"));
    kept.modTime.append(s("!"));
    EXPECT_EQ(kept.path, expectedPath(300) + s("/deeper/and/deeper"));
    EXPECT_EQ(kept.modTime, expectedTime(300) + s("!"));
    EXPECT_TRUE(terminated(kept.path) && terminated(kept.modTime));
}

namespace {

// The answer given to a reader that takes it while it arrives, in pieces of
// the given size.
API::DecodedListingBody readWhileItArrives(const QByteArray& body, qsizetype pieceSize, qsizetype bytesPerPart,
                                           const std::shared_ptr<const FileItem>& parent)
{
    api_detail::ListingStreamReader reader(parent->remote, parent, bytesPerPart);
    for (qsizetype at = 0; at < body.size(); at += pieceSize)
        reader.take(body.mid(at, pieceSize));
    return reader.finish();
}

} // namespace

// An answer read while it arrives, cut apart between the pieces it came in,
// gives what the whole text gives: the same rows in the same order, or the
// same failure, for answers in the daemon's layout (with names and nested
// values that look like the places where it is cut), with a wrong entry, cut
// short, or no listing at all.
TEST_F(ListingDecodeTest, AnAnswerReadWhileItArrivesReadsAsItsWholeText)
{
    const nlohmann::ordered_json answer = largeListingAnswer(3000);
    nlohmann::ordered_json wrongEntry = answer;
    wrongEntry["list"][2990]["Size"] = "12";
    const QByteArray compact = QByteArray::fromStdString(answer.dump());
    const QByteArray indented = QByteArray::fromStdString(answer.dump(1, '\t'));
    // The rows each gives; none for a failure.
    const struct {
        const char* what;
        QByteArray body;
        qsizetype rows;
    } cases[] = {
        { "compact", compact, 3000 },
        { "indented", indented, 3000 },
        { "a wrong entry near the end", QByteArray::fromStdString(wrongEntry.dump()), -1 },
        { "cut short", compact.first(compact.size() - 300), -1 },
        { "cut short after the list", compact.chopped(1), -1 },
        { "more after the list", compact.chopped(1) + R"(,"other":{"list":[]}})", 3000 },
        { "blanks before the list", "  \n{ \"list\" :\n [" + compact.mid(9), 3000 },
        { "another member first", R"({"other":1,)" + compact.mid(1), 3000 },
        { "a list of no entries", R"({"list":[]})", 0 },
        { "no JSON", "<html>" + compact + "</html>", -1 },
        { "empty", QByteArray(), -1 },
    };
    const auto parent = folder(s("r"), s("dir"));
    for (const auto& c : cases) {
        const API::DecodedListingBody whole = API::decodeListingBody(c.body, s("r"), parent);
        ASSERT_EQ(whole.error ? -1 : whole.rows.size(), c.rows) << c.what;
        // Pieces too small to hold the start of an entry are never cut.
        for (const qsizetype pieceSize : { qsizetype(3), qsizetype(977), qsizetype(64 * 1024) }) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(pieceSize));
            const API::DecodedListingBody read = readWhileItArrives(c.body, pieceSize, 4096, parent);
            ASSERT_EQ(read.error, whole.error);
            ASSERT_EQ(read.rows.size(), whole.rows.size());
            for (qsizetype row = 0; row < whole.rows.size(); ++row) {
                const FileItem got = read.rows.at(row);
                ASSERT_TRUE(sameEntry(got, whole.rows.at(row))) << row;
                ASSERT_EQ(got.remote, s("r"));
                ASSERT_EQ(got.parent, FileItemLink(parent));
            }
        }
    }
}

// The pieces of an answer are let go as soon as the entries in them are read,
// before the answer has ended: only the unfinished last entry is kept.
TEST_F(ListingDecodeTest, APieceIsLetGoOnceItsEntriesAreRead)
{
    // Without nested values that look like an entry's start, where a part
    // cut in the wrong place keeps its text until the end.
    nlohmann::ordered_json answer = largeListingAnswer(3000);
    for (nlohmann::ordered_json& entry : answer["list"])
        entry.erase("Extra");
    const QByteArray body = QByteArray::fromStdString(answer.dump());
    const auto parent = folder(s("r"), s("dir"));
    api_detail::ListingStreamReader reader(s("r"), parent, 4096);
    QList<QByteArray> given;
    for (qsizetype at = 0; at < body.size(); at += 1000) {
        given.append(body.mid(at, 1000));
        reader.take(given.last());
    }
    QThreadPool::globalInstance()->waitForDone();
    qsizetype kept = 0;
    for (const QByteArray& piece : std::as_const(given))
        kept += piece.isDetached() ? 0 : piece.size();
    // What is still held: the pieces since the last cut.
    EXPECT_LE(kept, 4096 + 2000) << "of " << body.size();
    given.clear();
    EXPECT_EQ(reader.finish().rows.size(), 3000);
}

// While the workers are behind by more than a few megabytes of cut text the
// reader holds back, and it wakes the transport up once, when they have
// caught up; what it read then is the whole answer.
TEST_F(ListingDecodeTest, AReaderAheadOfItsWorkersHoldsBackUntilTheyCatchUp)
{
    nlohmann::ordered_json answer = largeListingAnswer(80000);
    for (nlohmann::ordered_json& entry : answer["list"])
        entry.erase("Extra");
    const QByteArray body = QByteArray::fromStdString(answer.dump());
    ASSERT_GT(body.size(), qsizetype(12) << 20);
    const auto parent = folder(s("r"), s("dir"));
    api_detail::ListingStreamReader reader(s("r"), parent, 64 * 1024);
    std::atomic<int> wakeUps = 0;
    reader.setWakeUp([&wakeUps] { ++wakeUps; });

    // Every worker busy elsewhere until the answer has been taken.
    QThreadPool* pool = QThreadPool::globalInstance();
    std::latch workersFree(1);
    for (int i = 0; i < pool->maxThreadCount(); ++i)
        pool->start([&workersFree] { workersFree.wait(); });
    qsizetype heldBackAt = -1;
    qsizetype at = 0;
    for (; at < body.size(); at += 64 * 1024) {
        if (reader.holdsBack()) {
            heldBackAt = at;
            break;
        }
        reader.take(body.mid(at, 64 * 1024));
    }
    EXPECT_GT(heldBackAt, qsizetype(4) << 20);
    EXPECT_LT(heldBackAt, qsizetype(12) << 20);
    EXPECT_TRUE(reader.holdsBack());
    EXPECT_EQ(wakeUps, 0);
    workersFree.count_down();
    ASSERT_TRUE(QTest::qWaitFor([&wakeUps] { return wakeUps > 0; }, 30000));
    EXPECT_FALSE(reader.holdsBack());
    for (; at < body.size(); at += 64 * 1024)
        reader.take(body.mid(at, 64 * 1024));
    const API::DecodedListingBody read = reader.finish();
    EXPECT_EQ(wakeUps, 1);
    reader.setWakeUp({});
    ASSERT_FALSE(read.error);
    ASSERT_EQ(read.rows.size(), 80000);
    EXPECT_EQ(read.rows.at(79999).name, s("file_79999.dat"));
}
