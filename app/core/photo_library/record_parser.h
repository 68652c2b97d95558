#pragma once

#include "photo_library/photo_models.h"

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <utility>
#include <vector>

namespace cirrodesk {

// One half of a photo whose other half was not in the same list of records:
// an asset record whose master is missing, or a master without its asset.
struct UnpairedRecord {
    QString recordType;       // "CPLAsset" or "CPLMaster"
    QString recordName;
    QString masterRecordName; // the master an asset names; a master's own name
    std::shared_ptr<const nlohmann::ordered_json> record;
};

// The photos of one list of records, and the halves left without a partner.
struct ParsedRecordPage {
    QList<PhotoAsset> assets;
    QList<UnpairedRecord> unpaired; // in the order the records came
};

// Turns CloudKit records into photos: every photo comes as a CPLMaster record
// (the file) and a CPLAsset record (its place in the library), joined here by
// the master's record name.
class RecordParser {
public:
    // One photo per master that has an asset in the same list, in master
    // order; records that cannot be used are dropped. Throws
    // std::invalid_argument for an element that is no JSON object, or whose
    // "recordType" or "recordName" is present but no text.
    static QList<PhotoAsset> parseAssets(const nlohmann::ordered_json& records);
    // The same, and the halves whose partner was not in the list.
    static ParsedRecordPage parsePage(const nlohmann::ordered_json& records);
    // The asset and master records of each photo of the list, in the order
    // parseAssets reads them, without reading them yet (each points into
    // records). Throws as parseAssets does.
    using RecordPairs = std::vector<std::pair<const nlohmann::ordered_json*, const nlohmann::ordered_json*>>;
    static RecordPairs pairAssets(const nlohmann::ordered_json& records);
    // The photos of pairAssets' pairs that can be parsed, in their order.
    static QList<PhotoAsset> parsePairs(const RecordPairs& pairs);
    // One photo from an asset record and a master record; none when the pair
    // cannot be parsed.
    static std::optional<PhotoAsset> parsePair(const nlohmann::ordered_json& assetRecord,
                                               const nlohmann::ordered_json& masterRecord);

    // Decodes an encoded text field: "STRING" is the text itself,
    // "ENCRYPTED_BYTES" base64 of UTF-8. Throws std::invalid_argument for
    // another type ("Unsupported filenameEnc type: <type>"), a value that is
    // no text, or malformed base64 or UTF-8. The result is the raw name: see
    // safeFileName for its use as a file name.
    static QString decodeFilename(const nlohmann::ordered_json& value, const QString& type);
    // The master record name with every character other than an ASCII letter
    // or digit as "_", cut to 12 characters, then "." and the item type's
    // extension.
    static QString fallbackFilename(const QString& masterRecordName, const QString& itemType);
    static AssetType assetTypeFromItemType(const QString& itemType);
    // "HEIC", "MOV", ...; "JPG" for an unknown or empty item type.
    static QString extensionFromItemType(const QString& itemType);

    // A name that is safe as one file name: "/", "\", NUL and other control
    // characters become "_"; an empty name, "." or ".." gives fallback; at most
    // 255 bytes of UTF-8, cut before the extension so that it stays.
    static QString safeFileName(const QString& name, const QString& fallback);
    // An album name: "/" stays as the separator of its segments, and each
    // segment follows safeFileName's rules, with "_" for an empty, "." or ".."
    // segment; a name that is empty as a whole gives fallback.
    static QString safeAlbumName(const QString& name, const QString& fallback);
};

} // namespace cirrodesk
