/*
 * Builds pages of JSON records, runs them through RecordParser and checks the photo assets,
 * leftover records and file names that come out. A photo arrives in two halves, a CPLMaster and a
 * CPLAsset whose masterRef names that master, so the helpers below give a pair only when the names
 * passed to them agree. Tests that need a complete photo must therefore supply both halves, even
 * when they look at nothing but the file name. parsePage is used where the leftovers matter,
 * parseAssets where complete pairs are enough. The tests share no state and can run in any order.
 */
#include "photo_library/record_parser.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace cirrodesk;
using Json = nlohmann::ordered_json;

namespace {

// The default is an explicit empty object because a default-constructed Json is null, and "fields"
// would then be null instead of {}.
Json parserMaster(const std::string& name, Json fields = Json::object())
{
    return Json {{"recordName", name}, {"recordType", "CPLMaster"}, {"fields", std::move(fields)}};
}

// The default date of 1709854200000 ms is 2024-03-07T23:30:00Z, which the pairing test checks as
// text.
Json parserAsset(const std::string& name, const std::string& master, qint64 dateMs = 1709854200000)
{
    // A braced list made up of pairs that start with a string becomes a JSON object, so the
    // doubled braces are needed. The master's name ends up at fields.masterRef.value.recordName.
    return Json {{"recordName", name},
                 {"recordType", "CPLAsset"},
                 {"fields", {{"assetDate", {{"value", dateMs}}}, {"masterRef", {{"value", {{"recordName", master}}}}}}}};
}

// The item type matters when the name is rejected: public.heic is what gives the fallback name its
// .HEIC ending.
Json parserNamed(const std::string& encoded, const char* type)
{
    Json field = {{"value", encoded}};
    // A null type leaves the key out altogether, which is a different input from an unknown type:
    // the first takes the text as it is, the second leads to the fallback name.
    if (type)
        field["type"] = type;
    return Json {{"filenameEnc", field}, {"itemType", {{"value", "public.heic"}}}};
}

// std::string and fromStdString both carry the length, so a text with a NUL inside or with bytes
// that are not UTF-8 is encoded whole.
std::string parserBase64(const std::string& text)
{
    return QByteArray::fromStdString(text).toBase64().toStdString();
}

} // namespace

TEST(RecordParser, PairsMastersWithTheirAssetsAndReturnsLoneHalves)
{
    const Json records = Json::array({
        parserAsset("A1", "M1"),                                   // asset before its master
        parserMaster("M1", parserNamed("IMG_1.HEIC", "STRING")),
        parserMaster("M2"),                                        // no asset
        parserAsset("A3", "M3"),                                   // no master
        parserMaster("M4"),
        parserAsset("A4-old", "M4"),
        parserAsset("A4-new", "M4"),                               // the later asset wins
        Json {{"recordName", "X"}, {"recordType", "CPLAlbum"}},     // other types are skipped
        Json {{"recordType", "CPLMaster"}},                         // no name: skipped
    });
    // A1 joins M1 and A4-new joins M4, which leaves M2 and A3 over. A4-old is replaced and turns
    // up in neither list, as both sizes are checked exactly.
    const ParsedRecordPage page = RecordParser::parsePage(records);
    ASSERT_EQ(page.assets.size(), 2);
    EXPECT_EQ(page.assets[0].recordName, QStringLiteral("A1"));
    EXPECT_EQ(page.assets[0].filename, QStringLiteral("IMG_1.HEIC"));
    // Qt writes the trailing Z for a UTC time, so a result in local time would fail here even if
    // it meant the same instant.
    EXPECT_EQ(page.assets[0].assetDate.toString(Qt::ISODate), QStringLiteral("2024-03-07T23:30:00Z"));
    EXPECT_EQ(page.assets[1].recordName, QStringLiteral("A4-new"));
    ASSERT_EQ(page.unpaired.size(), 2);
    EXPECT_EQ(page.unpaired[0].recordType, QStringLiteral("CPLMaster"));
    EXPECT_EQ(page.unpaired[0].recordName, QStringLiteral("M2"));
    EXPECT_EQ(page.unpaired[1].recordType, QStringLiteral("CPLAsset"));
    EXPECT_EQ(page.unpaired[1].recordName, QStringLiteral("A3"));
    EXPECT_EQ(page.unpaired[1].masterRecordName, QStringLiteral("M3"));
    // The leftover carries its raw JSON as well as the parsed names. ASSERT stops the test before
    // an empty pointer or optional could be dereferenced.
    ASSERT_TRUE(page.unpaired[1].record);
    EXPECT_EQ((*page.unpaired[1].record)["recordName"], "A3");

    // A record that is no object, or whose name is not a string, throws for the whole call. A
    // missing name is milder: such a record is skipped, as above.
    EXPECT_THROW(RecordParser::parseAssets(Json::array({1})), std::invalid_argument);
    EXPECT_THROW(RecordParser::parseAssets(Json::array({Json {{"recordName", 5}, {"recordType", "CPLMaster"}}})),
                 std::invalid_argument);
}

TEST(RecordParser, ReadsFieldsVersionsAndDropsMalformedPairs)
{
    // The thumbnail resource is an empty object without a file type, so its version must still
    // exist, with size 0 and nothing else set.
    Json fields = {{"itemType", {{"value", "com.apple.m4v-video"}}},
                   {"resOriginalWidth", {{"value", 1920}}},
                   {"resOriginalHeight", {{"value", 1080}}},
                   {"resOriginalRes", {{"value", {{"size", 1234}, {"fileChecksum", "sum"}}}}},
                   {"resOriginalFileType", {{"value", "com.apple.m4v-video"}}},
                   {"resJPEGThumbRes", {{"value", Json::object()}}}};
    Json asset = parserAsset("A", "M");
    // Without a date the pair is kept and the asset gets the epoch, checked as 0 ms below.
    asset["fields"].erase("assetDate");
    // This video sits on the asset while the other resources sit on the master, so the versions
    // have to be gathered from both halves.
    asset["fields"]["resOriginalVidComplRes"] = {{"value", {{"size", 7}}}};
    asset["fields"]["resOriginalVidComplFileType"] = {{"value", "com.apple.quicktime-movie"}};
    const QList<PhotoAsset> photos = RecordParser::parseAssets(Json::array({parserMaster("M", fields), asset}));
    ASSERT_EQ(photos.size(), 1);
    const PhotoAsset& photo = photos[0];
    EXPECT_EQ(photo.assetType, AssetType::movie);
    EXPECT_EQ(photo.assetDate.toMSecsSinceEpoch(), 0);
    EXPECT_EQ(photo.size, 1234);
    EXPECT_EQ(photo.width, 1920);
    EXPECT_TRUE(photo.isLivePhoto);
    // The master has no filenameEnc, so the name is built from its record name M and the ending
    // for the item type.
    EXPECT_EQ(photo.filename, QStringLiteral("M.M4V"));
    EXPECT_EQ(photo.versions.keys(), (QList<PhotoVersion> {PhotoVersion::original, PhotoVersion::thumb, PhotoVersion::livePhotoVideo}));
    EXPECT_EQ(photo.versions[PhotoVersion::original], (AssetVersionInfo {1234, QStringLiteral("sum"), QStringLiteral("com.apple.m4v-video")}));
    EXPECT_EQ(photo.versions[PhotoVersion::thumb].size, 0);
    EXPECT_EQ(photo.versions[PhotoVersion::livePhotoVideo].fileType, QStringLiteral("com.apple.quicktime-movie"));
    // An unset checksum and file type leave no key in the JSON, where empty strings might have
    // been expected.
    EXPECT_EQ(QString::fromStdString(photo.versions[PhotoVersion::thumb].toJson().dump()), QStringLiteral("{\"size\":0}"));

    // A value of the wrong kind drops the pair, not the page.
    Json badDate = parserAsset("B", "MB");
    badDate["fields"]["assetDate"]["value"] = "yesterday";
    EXPECT_TRUE(RecordParser::parseAssets(Json::array({parserMaster("MB"), badDate})).isEmpty());
}

TEST(RecordParser, FileNamesAreSafeBaseNames)
{
    struct Case {
        std::string encoded;
        const char* type;
        QString expected;
    };
    // Derived from the record name AbC-12/xyz.9999: its first twelve characters are AbC-12/xyz.9,
    // and the -, / and . in them become underscores.
    const QString fallback = QStringLiteral("AbC_12_xyz_9.HEIC");
    // Separators and control characters are replaced one for one, so ../../x.jpg keeps its dots
    // and loses its slashes. A name that is empty, or just . or .., gives the fallback, as do bad
    // base64, bytes that are not UTF-8 and an unknown type. The length 8 in the NUL row is needed
    // because the literal would otherwise end after "nul".
    const Case cases[] = {
        {parserBase64("Ferien 2024 🌴.HEIC"), "ENCRYPTED_BYTES", QStringLiteral("Ferien 2024 🌴.HEIC")},
        {"plain.jpg", nullptr, QStringLiteral("plain.jpg")},
        {"../../x.jpg", "STRING", QStringLiteral(".._.._x.jpg")},
        {"a/b", "STRING", QStringLiteral("a_b")},
        {"a\\b\tc", "STRING", QStringLiteral("a_b_c")},
        {"..", "STRING", fallback},
        {".", "STRING", fallback},
        {"", "STRING", fallback},
        {parserBase64(std::string("nul\0.jpg", 8)), "ENCRYPTED_BYTES", QStringLiteral("nul_.jpg")},
        {"not base64!", "ENCRYPTED_BYTES", fallback},
        {parserBase64("\xff\xfe"), "ENCRYPTED_BYTES", fallback},
        {"x", "FANCY", fallback},
    };
    for (const Case& c : cases) {
        const QList<PhotoAsset> photos = RecordParser::parseAssets(
            Json::array({parserMaster("AbC-12/xyz.9999", parserNamed(c.encoded, c.type)), parserAsset("A", "AbC-12/xyz.9999")}));
        ASSERT_EQ(photos.size(), 1) << c.encoded;
        EXPECT_EQ(photos[0].filename, c.expected) << c.encoded;
    }

    // At most 255 bytes of UTF-8, the extension kept, no character cut.
    const QString cut = RecordParser::safeFileName(QString(300, u'x') + QStringLiteral(".jpeg"), fallback);
    // The input has 305 bytes. The five bytes of .jpeg leave room for 250 x, which makes exactly
    // 255.
    EXPECT_EQ(cut.toUtf8().size(), 255);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("x.jpeg")));
    const QString wide = RecordParser::safeFileName(QString(200, QChar(0x00e9)) + QStringLiteral(".png"), fallback);
    // Here an upper bound is the right check: é takes two bytes and .png four, so 251 bytes
    // remain, 125 characters fill 250 of them, and the name ends at 254.
    EXPECT_LE(wide.toUtf8().size(), 255);
    EXPECT_TRUE(wide.endsWith(QStringLiteral("\u00e9.png")));
    EXPECT_EQ(QString::fromUtf8(wide.toUtf8()), wide);

    // Unlike in a file name, slashes stay as levels of a path. Each level is cleaned by itself, so
    // the .. level turns into a single underscore.
    EXPECT_EQ(RecordParser::safeAlbumName(QStringLiteral("Trips/2024/../Alps\\x"), QStringLiteral("R")),
              QStringLiteral("Trips/2024/_/Alps_x"));
    EXPECT_EQ(RecordParser::safeAlbumName(QString(), QStringLiteral("R")), QStringLiteral("R"));
}

TEST(RecordParser, FallbackNamesAndTypes)
{
    EXPECT_EQ(RecordParser::fallbackFilename(QStringLiteral("AbC-12/xyz.9999"), QStringLiteral("public.png")),
              QStringLiteral("AbC_12_xyz_9.PNG"));
    // A record name shorter than twelve characters is kept whole, and a type without a known
    // ending gets .JPG.
    EXPECT_EQ(RecordParser::fallbackFilename(QStringLiteral("abcde"), QStringLiteral("com.example.unknown")),
              QStringLiteral("abcde.JPG"));
    EXPECT_EQ(RecordParser::assetTypeFromItemType(QStringLiteral("public.heic")), AssetType::image);
    EXPECT_EQ(RecordParser::assetTypeFromItemType(QStringLiteral("com.apple.quicktime-movie")), AssetType::movie);
    EXPECT_EQ(RecordParser::assetTypeFromItemType(QStringLiteral("public.mpeg-4")), AssetType::movie);
    // An empty type counts as an image, so a missing item type does not make a photo a movie.
    EXPECT_EQ(RecordParser::assetTypeFromItemType(QString()), AssetType::image);
}
