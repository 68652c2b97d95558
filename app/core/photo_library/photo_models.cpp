/*
 * Translates the photo library's enumerations to and from their names, and a photo version's
 * details to and from JSON. The name tables are indexed by the enumerators' integer values, and
 * the lookups by name go through the kAll lists of the header, so enumerations, tables and lists
 * have to change together.
 */
#include "photo_library/photo_models.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace cirrodesk {

namespace {

// Each table follows the declaration order of its enumeration, with nothing to check it: an
// enumerator added in the middle shifts the names after it, and one added without a name makes
// nameOf read past the table's end.
const char* const kAssetTypeNames[] = {"image", "movie"};
const char* const kPhotoVersionNames[] = {"original", "alternative", "adjusted", "medium", "thumb", "livePhotoVideo"};
const char* const kAlbumTypeNames[] = {"user", "smartFolder"};
const char* const kSmartFolderNames[] = {"favorites", "videos", "livePhotos", "screenshots", "panoramas",
                                         "bursts",    "timeLapse", "sloMo",   "hidden",      "recentlyDeleted"};
const char* const kLibraryTypeNames[] = {"personal", "shared"};

QString photoEnumText(const char* enumeration, const QString& name)
{
    return QString::fromLatin1(enumeration) + u'.' + name;
}

} // namespace

QString nameOf(AssetType value) { return QString::fromLatin1(kAssetTypeNames[int(value)]); }
QString nameOf(PhotoVersion value) { return QString::fromLatin1(kPhotoVersionNames[int(value)]); }
QString nameOf(AlbumType value) { return QString::fromLatin1(kAlbumTypeNames[int(value)]); }
QString nameOf(SmartFolderType value) { return QString::fromLatin1(kSmartFolderNames[int(value)]); }
QString nameOf(LibraryType value) { return QString::fromLatin1(kLibraryTypeNames[int(value)]); }

QString toString(AssetType value) { return photoEnumText("AssetType", nameOf(value)); }
QString toString(PhotoVersion value) { return photoEnumText("PhotoVersion", nameOf(value)); }
QString toString(AlbumType value) { return photoEnumText("AlbumType", nameOf(value)); }
QString toString(SmartFolderType value) { return photoEnumText("SmartFolderType", nameOf(value)); }
QString toString(LibraryType value) { return photoEnumText("LibraryType", nameOf(value)); }

// The comparison is exact, so "Original" finds nothing while "original" gives
// PhotoVersion::original. A version missing from kAllPhotoVersions is never found, even if it has
// a name.
std::optional<PhotoVersion> photoVersionNamed(const QString& name)
{
    for (PhotoVersion version : kAllPhotoVersions)
        if (name == QLatin1StringView(kPhotoVersionNames[int(version)]))
            return version;
    return std::nullopt;
}

std::optional<SmartFolderType> smartFolderTypeNamed(const QString& name)
{
    for (SmartFolderType type : kAllSmartFolderTypes)
        if (nameOf(type) == name)
            return type;
    return std::nullopt;
}

const VersionField& versionFieldOf(PhotoVersion version)
{
    for (const VersionField& field : kVersionFields)
        if (field.version == version)
            return field;
    // Reached only by a version without a row in kVersionFields; it is then treated as the
    // original.
    return kVersionFields[0];
}

nlohmann::ordered_json AssetVersionInfo::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["size"] = size;
    // An absent value writes no key rather than null; fromJson reads both as none, so a written
    // version reads back equal.
    if (fileChecksum)
        json["fileChecksum"] = fileChecksum->toStdString();
    if (fileType)
        json["fileType"] = fileType->toStdString();
    return json;
}

AssetVersionInfo AssetVersionInfo::fromJson(const nlohmann::ordered_json& json)
{
    if (!json.is_object())
        throw std::invalid_argument("a version is no JSON object");
    const auto size = json.find("size");
    // A number with a fraction part is refused too: 12 passes, 12.0 does not.
    if (size == json.end() || !size->is_number_integer())
        throw std::invalid_argument("a version's \"size\" is no integer");
    AssetVersionInfo info;
    info.size = size->get<qint64>();
    const auto optionalText = [&json](const char* key) -> std::optional<QString> {
        const auto it = json.find(key);
        // Missing and null mean the same here; a value of another type throws instead of being
        // dropped silently.
        if (it == json.end() || it->is_null())
            return std::nullopt;
        if (!it->is_string())
            throw std::invalid_argument(std::string("a version's \"") + key + "\" is no text");
        return QString::fromStdString(it->get<std::string>());
    };
    info.fileChecksum = optionalText("fileChecksum");
    info.fileType = optionalText("fileType");
    return info;
}

} // namespace cirrodesk
