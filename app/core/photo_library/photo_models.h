#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>

namespace cirrodesk {

// The enumerations of the photo library. Values are stored by name; toString
// gives "<Enumeration>.<name>".
enum class AssetType { image, movie };
enum class PhotoVersion { original, alternative, adjusted, medium, thumb, livePhotoVideo };
enum class AlbumType { user, smartFolder };
enum class SmartFolderType {
    favorites,
    videos,
    livePhotos,
    screenshots,
    panoramas,
    bursts,
    timeLapse,
    sloMo,
    hidden,
    recentlyDeleted,
};
enum class LibraryType { personal, shared };

QString nameOf(AssetType value);
QString nameOf(PhotoVersion value);
QString nameOf(AlbumType value);
QString nameOf(SmartFolderType value);
QString nameOf(LibraryType value);

QString toString(AssetType value);
QString toString(PhotoVersion value);
QString toString(AlbumType value);
QString toString(SmartFolderType value);
QString toString(LibraryType value);

// The value of that name; none for a name that is no value.
std::optional<PhotoVersion> photoVersionNamed(const QString& name);
std::optional<SmartFolderType> smartFolderTypeNamed(const QString& name);

inline constexpr std::array<PhotoVersion, 6> kAllPhotoVersions {
    PhotoVersion::original, PhotoVersion::alternative, PhotoVersion::adjusted,
    PhotoVersion::medium,   PhotoVersion::thumb,       PhotoVersion::livePhotoVideo,
};
inline constexpr std::array<SmartFolderType, 10> kAllSmartFolderTypes {
    SmartFolderType::favorites, SmartFolderType::videos,   SmartFolderType::livePhotos, SmartFolderType::screenshots,
    SmartFolderType::panoramas, SmartFolderType::bursts,   SmartFolderType::timeLapse,  SmartFolderType::sloMo,
    SmartFolderType::hidden,    SmartFolderType::recentlyDeleted,
};

// The record field that holds a version's resource and the one that holds
// its file type.
struct VersionField {
    PhotoVersion version;
    const char* resourceField;
    const char* fileTypeField;
};
inline constexpr std::array<VersionField, 6> kVersionFields {{
    {PhotoVersion::original, "resOriginalRes", "resOriginalFileType"},
    {PhotoVersion::alternative, "resOriginalAltRes", "resOriginalAltFileType"},
    {PhotoVersion::adjusted, "resJPEGFullRes", "resJPEGFullFileType"},
    {PhotoVersion::medium, "resJPEGMedRes", "resJPEGMedFileType"},
    {PhotoVersion::thumb, "resJPEGThumbRes", "resJPEGThumbFileType"},
    {PhotoVersion::livePhotoVideo, "resOriginalVidComplRes", "resOriginalVidComplFileType"},
}};
const VersionField& versionFieldOf(PhotoVersion version);

// One downloadable version of a photo.
struct AssetVersionInfo {
    qint64 size = 0;
    std::optional<QString> fileChecksum;
    std::optional<QString> fileType;

    // "size" always, then "fileChecksum" and "fileType" when present.
    nlohmann::ordered_json toJson() const;
    // Throws std::invalid_argument when "size" is no integer or an optional
    // key holds no text.
    static AssetVersionInfo fromJson(const nlohmann::ordered_json& json);

    bool operator==(const AssetVersionInfo&) const = default;
};

// One photo or video of the library; recordName is its identity everywhere.
struct PhotoAsset {
    QString recordName;
    QString masterRecordName;
    QString filename;
    QDateTime assetDate; // UTC
    QDateTime addedDate; // UTC
    qint64 size = 0;
    int width = 0;
    int height = 0;
    AssetType assetType = AssetType::image;
    QString itemType;
    bool isLivePhoto = false;
    QMap<PhotoVersion, AssetVersionInfo> versions; // ordered as kVersionFields

    bool operator==(const PhotoAsset&) const = default;
};

// One album or album folder.
struct PhotoAlbum {
    QString recordName;
    QString name;
    AlbumType albumType = AlbumType::user;
    std::optional<SmartFolderType> smartType;
    std::optional<QString> parentRecordName;
    bool isFolder = false;

    bool operator==(const PhotoAlbum&) const = default;
};

} // namespace cirrodesk
