/*
 * Joins the master and asset records of a JSON list by master record name and turns each pair into
 * a PhotoAsset. recordPairing indexes the list in one pass, holding pointers to its records and
 * views of its strings, so the list must stay alive and unchanged while a pairing or its pairs are
 * in use. parseAssets runs pairAssets and then parsePairs; parsePage walks the same index itself,
 * because it also copies out the halves without a partner. Failures have two levels: a malformed
 * list element throws std::invalid_argument to the caller, while a malformed field costs only its
 * own pair, which parsePair answers with no photo.
 */
#include "photo_library/record_parser.h"

#include <QHash>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cirrodesk {

namespace {

using RecordJson = nlohmann::ordered_json;

// extensionFromItemType compares these exactly and with case, so "public.HEIC" would miss its row
// and get "JPG".
const std::pair<const char*, const char*> kItemTypeExtensions[] = {
    {"public.heic", "HEIC"},
    {"public.heif", "HEIF"},
    {"public.jpeg", "JPG"},
    {"public.png", "PNG"},
    {"com.apple.quicktime-movie", "MOV"},
    {"com.adobe.raw-image", "DNG"},
    {"com.canon.cr2-raw-image", "CR2"},
    {"com.canon.crw-raw-image", "CRW"},
    {"com.sony.arw-raw-image", "ARW"},
    {"com.fuji.raw-image", "RAF"},
    {"com.panasonic.rw2-raw-image", "RW2"},
    {"com.nikon.nrw-raw-image", "NRW"},
    {"com.pentax.raw-image", "PEF"},
    {"com.nikon.raw-image", "NEF"},
    {"com.olympus.raw-image", "ORF"},
    {"com.canon.cr3-raw-image", "CR3"},
    {"com.olympus.or-raw-image", "ORI"},
    {"public.mpeg-4", "MP4"},
    {"com.apple.m4v-video", "M4V"},
};

// A pair that cannot be parsed.
struct RecordPairError {};

// The longest extension that is kept when a name is cut to length.
constexpr qsizetype kRecordKeptExtensionBytes = 32;
// Counted in UTF-8 bytes, not in QChars: a name of 100 characters at three bytes each has 300
// bytes and is cut.
constexpr qsizetype kRecordMaxNameBytes = 255;

// Static, because recordFields hands out a reference that must stay valid after the call.
const RecordJson& recordEmptyObject()
{
    static const RecordJson empty = RecordJson::object();
    return empty;
}

// Missing or null "fields" count as an empty object, so every later lookup finds its field absent.
// Any other type that is no object gives up the pair.
const RecordJson& recordFields(const RecordJson& record)
{
    const auto it = record.find("fields");
    if (it == record.end() || it->is_null())
        return recordEmptyObject();
    if (!it->is_object())
        throw RecordPairError {};
    return *it;
}

// The "value" of a field, or null when the field is absent.
const RecordJson* recordFieldValue(const RecordJson& fields, const char* name)
{
    // Null counts as absent on both levels, for the field and for its "value". A field that is
    // present but no object throws instead, which drops the whole pair.
    const auto it = fields.find(name);
    if (it == fields.end() || it->is_null())
        return nullptr;
    if (!it->is_object())
        throw RecordPairError {};
    const auto value = it->find("value");
    if (value == it->end() || value->is_null())
        return nullptr;
    return &*value;
}

// The value object of a resource field, or null.
const RecordJson* recordResField(const RecordJson& fields, const char* name)
{
    const RecordJson* value = recordFieldValue(fields, name);
    if (value && !value->is_object())
        throw RecordPairError {};
    return value;
}

// Absent gives 0, but a present value of another type drops the pair. That includes 12.0, which
// the JSON library holds as a float, not as an integer.
qint64 recordIntegerOr0(const RecordJson* value)
{
    if (!value)
        return 0;
    if (!value->is_number_integer())
        throw RecordPairError {};
    return value->get<qint64>();
}

std::optional<QString> recordOptionalText(const RecordJson* value)
{
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        throw RecordPairError {};
    return QString::fromStdString(value->get<std::string>());
}

// For members that lie directly in the object, such as "size" in a resource, without the "value"
// wrapper that recordFieldValue unwraps.
qint64 recordMemberInteger(const RecordJson& object, const char* key)
{
    const auto it = object.find(key);
    return recordIntegerOr0(it == object.end() || it->is_null() ? nullptr : &*it);
}

// A wrong type here costs one pair through RecordPairError, whereas recordTextMember's
// std::invalid_argument ends the reading of the whole list.
std::optional<QString> recordMemberText(const RecordJson& object, const char* key)
{
    const auto it = object.find(key);
    return recordOptionalText(it == object.end() || it->is_null() ? nullptr : &*it);
}

// The master an asset record names: fields -> masterRef -> value -> recordName.
const std::string* recordMasterRefName(const RecordJson& record)
{
    // Answers null for any unexpected shape instead of throwing, so recordPairing skips such an
    // asset and goes on. An asset skipped this way does not show up among a page's unpaired
    // records either.
    const auto fields = record.find("fields");
    if (fields == record.end() || !fields->is_object())
        return nullptr;
    const auto ref = fields->find("masterRef");
    if (ref == fields->end() || !ref->is_object())
        return nullptr;
    const auto value = ref->find("value");
    if (value == ref->end() || !value->is_object())
        return nullptr;
    const auto name = value->find("recordName");
    if (name == value->end() || !name->is_string())
        return nullptr;
    // A reference into the record, not a copy: recordPairing keeps a view of this very string as
    // its key.
    return &name->get_ref<const std::string&>();
}

// The text of a record's member; none when absent or null.
const std::string* recordTextMember(const RecordJson& record, const char* key)
{
    const auto it = record.find(key);
    if (it == record.end() || it->is_null())
        return nullptr;
    if (!it->is_string())
        throw std::invalid_argument(std::string("a record's \"") + key + "\" is no text");
    return &it->get_ref<const std::string&>();
}

// Replaces one UTF-16 unit by one "_", so "a/b" becomes "a_b" and the number of QChars stays the
// same. Surrogates match none of the ranges and pass through whole.
QString recordReplaceUnsafe(const QString& segment)
{
    QString out;
    out.reserve(segment.size());
    for (const QChar c : segment) {
        const char16_t u = c.unicode();
        if (u == u'/' || u == u'\\' || u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            out.append(u'_');
        else
            out.append(c);
    }
    return out;
}

// The longest start of text whose UTF-8 form fits into bytes (never cutting a
// character or a surrogate pair).
QString recordUtf8Prefix(const QString& text, qsizetype bytes)
{
    // With text "aé" and 2 bytes, "a" brings used to 1, "é" would bring it to 3, and the loop
    // stops with "a".
    qsizetype used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        // Both halves of a surrogate pair are measured together, since neither half has a UTF-8
        // form of its own.
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const qsizetype size = text.mid(i, units).toUtf8().size();
        if (used + size > bytes)
            break;
        used += size;
        i += units;
    }
    return text.left(i);
}

// Takes the bytes from the stem and keeps the extension: 300 ASCII letters plus ".HEIC" leave 255
// - 5 = 250 letters and the extension, 255 bytes in all.
QString recordCutToLength(const QString& name)
{
    if (name.toUtf8().size() <= kRecordMaxNameBytes)
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at position 0 has no stem before it, and -1 means no dot; both names are cut as a
    // whole.
    if (dot > 0) {
        const QString extension = name.mid(dot);
        const qsizetype extensionBytes = extension.toUtf8().size();
        // A longer tail after the last dot is not treated as an extension. The limit also leaves
        // the stem at least 255 - 32 = 223 bytes.
        if (extensionBytes <= kRecordKeptExtensionBytes)
            return recordUtf8Prefix(name.left(dot), kRecordMaxNameBytes - extensionBytes) + extension;
    }
    return recordUtf8Prefix(name, kRecordMaxNameBytes);
}

// "." and ".." would name the folder itself or its parent rather than a new entry in it.
bool recordIsBadSegment(const QString& segment)
{
    return segment.isEmpty() || segment == u"." || segment == u"..";
}

} // namespace

QList<PhotoAsset> RecordParser::parseAssets(const RecordJson& records)
{
    return parsePairs(pairAssets(records));
}

namespace {

// The records of a list by the master they belong to, with the order in
// which each master name first came as a master and as an asset. The names
// are those in the records' own text, which outlives the pairing.
struct RecordPairing {
    // One record per name: a later record with the same name replaces the earlier one.
    std::unordered_map<std::string_view, const RecordJson*> masters;
    // Keyed by the name of the master the asset points to, not by the asset's own record name, so
    // each master has at most one asset.
    std::unordered_map<std::string_view, const RecordJson*> assets;
    std::vector<std::string_view> masterOrder;
    std::vector<std::string_view> assetOrder;

    const RecordJson* masterOf(std::string_view name) const
    {
        const auto found = masters.find(name);
        return found == masters.end() ? nullptr : found->second;
    }
    const RecordJson* assetOf(std::string_view name) const
    {
        const auto found = assets.find(name);
        return found == assets.end() ? nullptr : found->second;
    }
};

// A list that is no JSON array gives an empty pairing and does not throw, unlike an array element
// that is no object.
RecordPairing recordPairing(const RecordJson& records)
{
    RecordPairing pairing;
    if (!records.is_array())
        return pairing;
    pairing.masters.reserve(records.size());
    pairing.assets.reserve(records.size());
    for (const RecordJson& record : records) {
        if (!record.is_object())
            throw std::invalid_argument("a record is no JSON object");
        const std::string* type = recordTextMember(record, "recordType");
        const std::string* name = recordTextMember(record, "recordName");
        // Records without a type or a name are passed over. parsePage relies on this when it reads
        // an asset's "recordName" without checking.
        if (!type || !name)
            continue;
        if (*type == "CPLMaster") {
            // The last duplicate supplies the record, but the first fixes the position, as added
            // is false for a repeat. Masters A, B and a second A give the order A, B, with A read
            // from the second record.
            const auto [placed, added] = pairing.masters.insert_or_assign(*name, &record);
            if (added)
                pairing.masterOrder.push_back(placed->first);
        } else if (*type == "CPLAsset") {
            // Records of other types fall through both branches and are ignored.
            const std::string* master = recordMasterRefName(record);
            if (!master)
                continue;
            const auto [placed, added] = pairing.assets.insert_or_assign(*master, &record);
            if (added)
                pairing.assetOrder.push_back(placed->first);
        }
    }
    return pairing;
}

} // namespace

// Walks the masters only, so an asset whose master is not in the list is left out here; parsePage
// is the way to get at it.
RecordParser::RecordPairs RecordParser::pairAssets(const RecordJson& records)
{
    const RecordPairing pairing = recordPairing(records);
    RecordPairs pairs;
    pairs.reserve(pairing.masterOrder.size());
    for (const std::string_view master : pairing.masterOrder)
        if (const RecordJson* asset = pairing.assetOf(master))
            pairs.emplace_back(asset, pairing.masterOf(master));
    return pairs;
}

// Both pointers of a pair must be non-null, which pairAssets ensures. Pairs that fail are left
// out, so positions in the result need not match those in pairs.
QList<PhotoAsset> RecordParser::parsePairs(const RecordPairs& pairs)
{
    QList<PhotoAsset> photos;
    photos.reserve(qsizetype(pairs.size()));
    for (const auto& [asset, master] : pairs)
        if (std::optional<PhotoAsset> photo = parsePair(*asset, *master))
            photos.append(std::move(*photo));
    return photos;
}

// Goes through the masters first and the left-over assets second, so unpaired holds all lone
// masters before all lone assets, even where an asset came earlier in the list.
ParsedRecordPage RecordParser::parsePage(const RecordJson& records)
{
    ParsedRecordPage page;
    const RecordPairing pairing = recordPairing(records);
    for (const std::string_view master : pairing.masterOrder) {
        const RecordJson* asset = pairing.assetOf(master);
        if (!asset) {
            const QString name = QString::fromUtf8(master.data(), qsizetype(master.size()));
            // The record is copied, so the page stays usable after records is gone.
            page.unpaired.append({QStringLiteral("CPLMaster"), name, name,
                                  std::make_shared<const RecordJson>(*pairing.masterOf(master))});
            continue;
        }
        // A pair that is complete but cannot be parsed goes into neither list.
        if (std::optional<PhotoAsset> photo = parsePair(*asset, *pairing.masterOf(master)))
            page.assets.append(std::move(*photo));
    }
    for (const std::string_view master : pairing.assetOrder) {
        if (pairing.masterOf(master))
            continue;
        const RecordJson* asset = pairing.assetOf(master);
        page.unpaired.append({QStringLiteral("CPLAsset"),
                              QString::fromStdString(asset->at("recordName").get<std::string>()),
                              QString::fromUtf8(master.data(), qsizetype(master.size())),
                              std::make_shared<const RecordJson>(*asset)});
    }
    return page;
}

std::optional<PhotoAsset> RecordParser::parsePair(const RecordJson& assetRecord, const RecordJson& masterRecord)
{
    // The helpers below report bad data by throwing, so any of them can end the pair from any
    // depth. Both handlers at the end turn that into "no photo".
    try {
        const RecordJson& assetFields = recordFields(assetRecord);
        const RecordJson& masterFields = recordFields(masterRecord);
        PhotoAsset photo;
        const std::optional<QString> recordName = recordMemberText(assetRecord, "recordName");
        const std::optional<QString> masterName = recordMemberText(masterRecord, "recordName");
        // Both names must be present, though they may be empty; without them the photo has no
        // identity.
        if (!recordName || !masterName)
            return std::nullopt;
        photo.recordName = *recordName;
        photo.masterRecordName = *masterName;
        // Milliseconds since 1970 in UTC: 86400000 is 2 January 1970. A missing date reads as 0
        // and so gives 1 January 1970, not an invalid QDateTime.
        photo.assetDate = QDateTime::fromMSecsSinceEpoch(recordIntegerOr0(recordFieldValue(assetFields, "assetDate")), Qt::UTC);
        photo.addedDate = QDateTime::fromMSecsSinceEpoch(recordIntegerOr0(recordFieldValue(assetFields, "addedDate")), Qt::UTC);
        photo.itemType = recordOptionalText(recordFieldValue(masterFields, "itemType")).value_or(QString());

        // Built before decoding, as it serves both when decoding fails and when safeFileName
        // refuses the decoded name.
        const QString fallback = fallbackFilename(photo.masterRecordName, photo.itemType);
        QString decoded = fallback;
        const auto nameField = masterFields.find("filenameEnc");
        // Checked by hand rather than with recordFieldValue, which would throw for a field that is
        // no object. A bad name should cost only the name, not the photo.
        if (nameField != masterFields.end() && nameField->is_object()) {
            const auto value = nameField->find("value");
            if (value != nameField->end() && !value->is_null()) {
                const auto typeIt = nameField->find("type");
                const QString type = typeIt != nameField->end() && typeIt->is_string()
                                         ? QString::fromStdString(typeIt->get<std::string>())
                                         : QStringLiteral("STRING");
                // The inner handler keeps decodeFilename's exceptions away from the outer ones:
                // std::invalid_argument is caught by neither of those and would leave parsePair.
                try {
                    decoded = decodeFilename(*value, type);
                } catch (const std::exception&) {
                    decoded = fallback;
                }
            }
        }
        photo.filename = safeFileName(decoded, fallback);

        photo.width = int(recordIntegerOr0(recordFieldValue(masterFields, "resOriginalWidth")));
        photo.height = int(recordIntegerOr0(recordFieldValue(masterFields, "resOriginalHeight")));
        if (const RecordJson* original = recordResField(masterFields, "resOriginalRes"))
            photo.size = recordMemberInteger(*original, "size");
        photo.assetType = assetTypeFromItemType(photo.itemType);
        // The key's presence is enough, in either record; its value is not looked at and may even
        // be null.
        photo.isLivePhoto = masterFields.contains("resOriginalVidComplRes") || assetFields.contains("resOriginalVidComplRes");

        for (const VersionField& field : kVersionFields) {
            // The master decides as soon as it has the key. If its value there is null, the
            // version is skipped and the asset is not asked.
            const RecordJson* resource = masterFields.contains(field.resourceField)
                                             ? recordResField(masterFields, field.resourceField)
                                             : recordResField(assetFields, field.resourceField);
            if (!resource)
                continue;
            AssetVersionInfo info;
            info.size = recordMemberInteger(*resource, "size");
            info.fileChecksum = recordMemberText(*resource, "fileChecksum");
            // Unlike the resource itself, the file type is also looked up in the asset when the
            // master's field is present but null.
            info.fileType = recordOptionalText(recordFieldValue(masterFields, field.fileTypeField));
            if (!info.fileType)
                info.fileType = recordOptionalText(recordFieldValue(assetFields, field.fileTypeField));
            photo.versions.insert(field.version, info);
        }
        return photo;
    } catch (const RecordPairError&) {
        // RecordPairError has no base class, so a handler for std::exception would not catch it.
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

QString RecordParser::decodeFilename(const RecordJson& value, const QString& type)
{
    if (!value.is_string())
        throw std::invalid_argument("the encoded name is no text");
    const QByteArray raw = QByteArray::fromStdString(value.get<std::string>());
    // Lenient: QString::fromUtf8 puts replacement characters where bytes are malformed, while the
    // base64 branch treats them as an error.
    if (type == u"STRING")
        return QString::fromUtf8(raw);
    if (type == u"ENCRYPTED_BYTES") {
        // "SU1HLkpQRw==" gives "IMG.JPG". The abort flag makes an illegal character an error; by
        // default Qt would skip it and return a different name.
        const auto decoded = QByteArray::fromBase64Encoding(raw, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw std::invalid_argument("the encoded name is no base64");
        // Stateless makes a character cut off at the end count as an error, instead of being held
        // back for a next call.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The conversion to QString is what runs the decoder, so hasError() has a meaning only
        // after this line.
        const QString text = utf8.decode(*decoded);
        if (utf8.hasError())
            throw std::invalid_argument("the encoded name is no UTF-8");
        return text;
    }
    throw std::invalid_argument(("Unsupported filenameEnc type: " + type).toStdString());
}

// "AB+c/12xyz9876" with "public.heic" gives "AB_c_12xyz98.HEIC". Names that agree in their first
// 12 characters and their extension get the same result, so it is not unique.
QString RecordParser::fallbackFilename(const QString& masterRecordName, const QString& itemType)
{
    QString stem;
    for (const QChar c : masterRecordName) {
        if (stem.size() == 12)
            break;
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
        stem.append(plain ? c : QChar(u'_'));
    }
    return stem + u'.' + extensionFromItemType(itemType);
}

// Looks for a marker anywhere in the text and ignores case, so "com.apple.quicktime-movie" and
// "public.mpeg-4" are movies. Everything else, an empty type included, is an image.
AssetType RecordParser::assetTypeFromItemType(const QString& itemType)
{
    const QString lower = itemType.toLower();
    for (const char* marker : {"movie", "video", "mpeg-4", "m4v"})
        if (lower.contains(QLatin1String(marker)))
            return AssetType::movie;
    return AssetType::image;
}

QString RecordParser::extensionFromItemType(const QString& itemType)
{
    for (const auto& [type, extension] : kItemTypeExtensions)
        if (itemType == QLatin1String(type))
            return QString::fromLatin1(extension);
    return QStringLiteral("JPG");
}

// The test can come before the replacement, because replacing only ever adds "_" and cannot
// produce an empty name, "." or "..". The fallback is returned as given, neither cleaned nor cut.
QString RecordParser::safeFileName(const QString& name, const QString& fallback)
{
    if (recordIsBadSegment(name))
        return fallback;
    return recordCutToLength(recordReplaceUnsafe(name));
}

// "Trips//2024" becomes "Trips/_/2024", and "/" alone becomes "_/_". The byte limit holds for each
// segment, not for the joined name.
QString RecordParser::safeAlbumName(const QString& name, const QString& fallback)
{
    if (name.isEmpty())
        return fallback;
    QStringList segments = name.split(u'/');
    for (QString& segment : segments)
        segment = recordIsBadSegment(segment) ? QStringLiteral("_") : recordCutToLength(recordReplaceUnsafe(segment));
    return segments.join(u'/');
}

} // namespace cirrodesk
