#include "rc/api_listings.h"
#include "rc/connection_info.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/listing_body_reader.h"
#include "rc/listing_stream_reader.h"
#include "rc/listing_status.h"
#include "support/api_test_fixture.h"
#include "support/text.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThreadPool>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <latch>
#include <optional>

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

namespace {

// The answer given to a reader that takes it while it arrives, in pieces of
// the given size.
API::DecodedListingBody readWhileItArrives(const QByteArray& body, qsizetype pieceSize, qsizetype bytesPerPart,
                                           const std::shared_ptr<const FileItem>& parent,
                                           std::optional<std::size_t> mostBytes = std::nullopt)
{
    api_detail::ListingStreamReader reader(parent->remote, parent, bytesPerPart, mostBytes);
    for (qsizetype at = 0; at < body.size(); at += pieceSize)
        reader.take(body.mid(at, pieceSize));
    return reader.finish();
}

// The answer given to the reader in one piece.
API::DecodedListingBody readWhole(const QByteArray& body, const std::shared_ptr<const FileItem>& parent)
{
    return readWhileItArrives(body, std::max<qsizetype>(1, body.size()), API::kListingBytesPerReader, parent);
}

} // namespace

TEST_F(ListingDecodeTest, AnEntryOfTheWrongShapeFailsTheListing)
{
    const AppLocalizations& texts = textsOf();
    const struct {
        const char* body;
        QString reason;
    } cases[] = {
        { R"({"list":[{"Path":"a","Name":"a","Size":"12","MimeType":"","ModTime":"","IsDir":false}]})",
          texts.listingAnswerWrongShape() },
        { R"({"list":[{"Path":"a","Name":"a","MimeType":"","ModTime":"","IsDir":false}]})",
          texts.listingAnswerWrongShape() },
        { R"({"nolist":[]})", texts.listingAnswerWrongShape() },
        { R"(not json)", texts.listingAnswerNotJson() },
    };
    for (const auto& c : cases) {
        auto status = std::make_shared<ListingStatus>();
        EXPECT_TRUE(list(QByteArray(c.body), status).isEmpty()) << c.body;
        EXPECT_TRUE(status->failed) << c.body;
        // Said in the catalogue's words, naming the folder and the connection,
        // never in the JSON library's.
        EXPECT_EQ(status->errorText, texts.listingAnswerRefused(s("r:dir"), s("test"), c.reason)) << c.body;
    }
}

// Another connection selected while a refused answer arrives: the message
// names the connection that gave the answer.
TEST_F(ListingDecodeTest, ARefusedAnswerNamesTheConnectionThatGaveIt)
{
    ConnectionPtr other = connectionRecord(s("http://127.0.0.1:9"));
    other->setDisplayName(s("other"));
    server.route("POST", s("/operations/list"), [this, other](const test::FakeHttpServer::Request&) {
        controller.setSelectedConnection(other);
        return test::FakeHttpServer::Response::text(R"({"nolist":[]})", 200, "application/json");
    });
    auto status = std::make_shared<ListingStatus>();
    API::ListingOptions options;
    options.status = status;
    options.maxRetries = 1;
    EXPECT_TRUE(QCoro::waitFor(API::fetchChildFileItems(folder(s("r"), s("dir")), false, options)).isEmpty());
    ASSERT_EQ(controller.selectedConnection(), other);
    EXPECT_TRUE(status->failed);
    const AppLocalizations& texts = textsOf();
    EXPECT_EQ(status->errorText, texts.listingAnswerRefused(s("r:dir"), s("test"), texts.listingAnswerWrongShape()));
}

namespace {

// An answer of one entry in the daemon's layout, with more members after its
// own.
QByteArray oneEntryAnswer(const QByteArray& name, const QByteArray& more = QByteArray())
{
    return R"({"list":[{"Path":"dir/)" + name + R"(","Name":")" + name
        + R"(","Size":1,"MimeType":"text/plain","ModTime":"2024-01-01T00:00:00Z","IsDir":false)" + more + "}]}";
}

} // namespace

// An answer is read within the bounds of every daemon answer (nesting) and of
// an entry (the length of a text, the number of members), up to them and
// not past them, whether it is read whole or while it arrives; past them
// it is refused at once with its fault.
TEST_F(ListingDecodeTest, AnAnswerPastItsBoundsIsRefusedWithItsFault)
{
    // An entry's own six members and the opening of the answer's two levels
    // and the entry's one.
    const auto members = [](int count) {
        QByteArray more;
        for (int i = 6; i < count; ++i)
            more += ",\"m" + QByteArray::number(i) + "\":0";
        return more;
    };
    const auto nested = [](int levels) {
        return R"(,"Extra":)" + QByteArray(levels - 3, '[') + QByteArray(levels - 3, ']');
    };
    const qsizetype longest = qsizetype(api_detail::kListingTextMostBytes);
    const struct {
        const char* what;
        QByteArray body;
        ListingAnswerFault fault;
        const char* reason;
    } cases[] = {
        { "nested as deep as allowed", oneEntryAnswer("a", nested(64)), ListingAnswerFault::none, "" },
        { "nested deeper", oneEntryAnswer("a", nested(65)), ListingAnswerFault::tooDeep, "nested deeper than 64 levels" },
        { "nested 100,000 deep", R"({"x":)" + QByteArray(100000, '[') + QByteArray(100000, ']') + R"(,"y":1})",
          ListingAnswerFault::tooDeep, "nested deeper than 64 levels" },
        // The path is "dir/" and the name.
        { "the longest path", oneEntryAnswer(QByteArray(longest - 4, 'n')), ListingAnswerFault::none, "" },
        { "a longer path", oneEntryAnswer(QByteArray(longest - 3, 'n')), ListingAnswerFault::tooLarge,
          "a text of 131073 bytes, more than the 131072 accepted" },
        { "a longer member name", oneEntryAnswer("a", ",\"" + QByteArray(longest + 1, 'k') + "\":1"),
          ListingAnswerFault::tooLarge, "a text of 131073 bytes" },
        { "as many members as allowed", oneEntryAnswer("a", members(4096)), ListingAnswerFault::none, "" },
        { "more members", oneEntryAnswer("a", members(4097)), ListingAnswerFault::tooLarge,
          "an entry has more than 4096 members" },
        { "members in an object of the entry",
          oneEntryAnswer("a", R"(,"Metadata":{"x":0)" + members(4096).mid(0) + "}"), ListingAnswerFault::tooLarge,
          "an entry has more than 4096 members" },
        { "a field of another type", oneEntryAnswer("a", R"(,"Dirty":"yes")"), ListingAnswerFault::wrongShape,
          "an entry's \"Dirty\" is of an unexpected type" },
        { "a field missing", R"({"list":[{"Path":"a","Name":"a","MimeType":"","ModTime":"","IsDir":false}]})",
          ListingAnswerFault::wrongShape, "an entry has no \"Size\"" },
        { "no list", R"({"nolist":[]})", ListingAnswerFault::wrongShape, "the answer holds no list of entries" },
        { "no JSON", "{\"list\":[", ListingAnswerFault::notJson, "the answer is no JSON" },
    };
    const auto parent = folder(s("r"), s("dir"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const API::DecodedListingBody whole = readWhole(c.body, parent);
        EXPECT_EQ(whole.fault, c.fault);
        if (c.fault == ListingAnswerFault::none) {
            EXPECT_FALSE(whole.error);
            ASSERT_EQ(whole.rows.size(), 1);
        } else {
            ASSERT_TRUE(whole.error);
            EXPECT_TRUE(whole.error->startsWith(s(c.reason))) << whole.error->toStdString();
            EXPECT_TRUE(whole.rows.isEmpty());
        }
        const API::DecodedListingBody read = readWhileItArrives(c.body, 977, 4096, parent);
        EXPECT_EQ(read.fault, whole.fault);
        EXPECT_EQ(read.error, whole.error);
        EXPECT_EQ(read.rows.size(), whole.rows.size());
    }

    // The bound of a whole answer holds while it arrives too, whether it is
    // cut into parts (the daemon's layout) or kept whole (any other): up to
    // it the answer reads as it does whole, past it it is refused. A small
    // bound stands for the daemon answers' 512 MiB.
    QByteArray listing = R"({"list":[)";
    for (int i = 0; i < 600; ++i)
        listing += (i ? "," : "") + oneEntryAnswer("e" + QByteArray::number(i)).mid(9).chopped(2);
    listing += "]}";
    const QByteArray other = R"({"x":")" + QByteArray(40000, 'x') + R"("})";
    for (const QByteArray& body : { listing, other }) {
        SCOPED_TRACE(body.left(12).toStdString());
        const API::DecodedListingBody whole = readWhole(body, parent);
        const API::DecodedListingBody upTo = readWhileItArrives(body, 977, 4096, parent, std::size_t(body.size()));
        EXPECT_EQ(upTo.fault, whole.fault);
        EXPECT_EQ(upTo.rows.size(), whole.rows.size());
        const API::DecodedListingBody past = readWhileItArrives(body, 977, 4096, parent, std::size_t(body.size() - 1));
        EXPECT_EQ(past.fault, ListingAnswerFault::tooLarge);
        ASSERT_TRUE(past.error);
        EXPECT_EQ(*past.error, s("more than the %1 bytes accepted").arg(body.size() - 1));
        EXPECT_TRUE(past.rows.isEmpty());
    }
    EXPECT_EQ(readWhole(listing, parent).rows.size(), 600);
}

// An entry that arrives without end, with no place to cut the answer, is
// refused while it arrives: nothing of it is kept past the bound, whatever
// more comes.
TEST_F(ListingDecodeTest, AnEntryWithoutEndIsLetGoWhileItArrives)
{
    const auto parent = folder(s("r"), s("dir"));
    api_detail::ListingStreamReader reader(s("r"), parent);
    reader.take(R"({"list":[{"Path":"dir/a","Name":")");
    const QByteArray piece(1 << 20, 'n');
    for (int i = 0; i < 64; ++i)
        reader.take(piece);
    // Only this test holds the piece again: the reader let go of every copy.
    EXPECT_TRUE(piece.isDetached());
    reader.take(R"(","Size":1,"MimeType":"","ModTime":"","IsDir":false}]})");
    const API::DecodedListingBody read = reader.finish();
    EXPECT_EQ(read.fault, ListingAnswerFault::tooLarge);
    EXPECT_TRUE(read.rows.isEmpty());
}

// A folder whose entries each have a MIME type of their own is read in time
// linear in its entries.
TEST_F(ListingDecodeTest, ManyDifferentTypesAreReadInLinearTime)
{
    constexpr int kEntries = 200000;
    QByteArray body = R"({"list":[)";
    for (int i = 0; i < kEntries; ++i) {
        const QByteArray n = QByteArray::number(i);
        body += QByteArray(i ? ",{" : "{") + R"("Path":"dir/)" + n + R"(","Name":")" + n + R"(","Size":1,"MimeType":"x/t)" + n
            + R"(","ModTime":"","IsDir":false})";
    }
    body += "]}";
    QElapsedTimer clock;
    clock.start();
    const API::DecodedListingBody read = readWhole(body, folder(s("r"), s("dir")));
    // A search through the types read so far takes minutes here.
    EXPECT_LT(clock.elapsed(), 20000);
    ASSERT_EQ(read.rows.size(), kEntries);
    for (const int row : { 0, 7, 12345, kEntries - 1 })
        EXPECT_EQ(read.rows.mimeType(row), s("x/t") + QString::number(row));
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
        const API::DecodedListingBody whole = readWhole(c.body, parent);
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
