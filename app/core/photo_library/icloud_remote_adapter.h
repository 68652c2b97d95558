#pragma once

#include "photo_library/photo_models.h"
#include "rc/file_item.h"
#include "remotes/remote_item.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace cirrodesk {

class ICloudPhotoCacheDb;

// The photo library as the read-only remote "icloud-photos": a virtual folder
// tree answered from the local photo cache without a network request. Photos
// by date (All Photos/2024/03/07), by album (Albums/Trips/Rome), by smart
// folder (Favorites), and the same tree of the shared library below
// "Shared Library", which the root does not list.
//
// Photos of one folder whose file names are equal (ignoring case) get unique
// names: the earliest (by date, then record name) keeps its name, the others
// take a suffix from their record name before the extension, so that a copy
// of the folder keeps every photo.
class ICloudRemoteAdapter {
public:
    ICloudRemoteAdapter(ICloudPhotoCacheDb& cache, RemoteItem remoteItem);

    ICloudPhotoCacheDb& cache() const { return *_cache; }
    const RemoteItem& remoteItem() const { return _remoteItem; }

    // The entries of one folder; a path that names no folder gives an empty
    // list. Cache errors reach the caller, as does a cache that started anew
    // in place of a damaged file until a full read has filled it.
    QCoro::Task<QList<FileItem>> listDirectory(QString path) const;

    // The root folder names in order; the root lists all but the last.
    static const QStringList& rootFolderNames();
    static std::optional<SmartFolderType> smartFolderTypeOf(const QString& folderName);
    static QString smartFolderNameOf(SmartFolderType type);
    static QString mimeTypeFor(const QString& fileName);
    // The path without empty segments.
    static QStringList splitPath(const QString& path);
    // "YYYY-MM-DDTHH:MM:SS.mmmZ" of a UTC time.
    static QString modTimeText(const QDateTime& date);
    // The album the segments name below Albums (names may hold "/"); none
    // when they name none.
    static std::optional<PhotoAlbum> resolveAlbumPath(const QList<PhotoAlbum>& albums, const QStringList& segments);
    // The photos in listing order with names unique within the folder
    // (ignoring case); see the class comment.
    static QList<PhotoAsset> withUniqueNames(QList<PhotoAsset> photos);

private:
    QCoro::Task<QList<FileItem>> dispatch(QStringList segments, LibraryType library, QString prefix) const;
    QCoro::Task<QList<FileItem>> handleAllPhotos(QStringList rest, LibraryType library, QString folderPath) const;
    QCoro::Task<QList<FileItem>> handleAlbums(QStringList rest, LibraryType library, QString folderPath) const;
    QList<FileItem> rootFolders(const QString& prefix) const;
    FileItem makeFolder(const QString& name, const QString& path) const;
    FileItem assetToFileItem(const PhotoAsset& asset, const QString& folderPath) const;
    QList<FileItem> photoEntries(QList<PhotoAsset> photos, const QString& folderPath) const;

    ICloudPhotoCacheDb* _cache;
    RemoteItem _remoteItem;
};

// The remote list's entry for the library: "iCloud Photos (<Apple ID>)", or
// "iCloud Photos" without an Apple ID.
RemoteItem buildICloudRemoteItem(const std::optional<QString>& appleId);

} // namespace cirrodesk
